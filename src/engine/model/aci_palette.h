// The AutoCAD Color Index palette: the 256 RGB values CAD programs show for
// ACI numbers 0..255 (0 and 256 are BYBLOCK/BYLAYER, listed as black).
#pragma once

#include <cstdint>

namespace velloran::engine {

// 0xRRGGBB of an ACI number; indexes outside 0..255 give black.
std::uint32_t aci_rgb(int index);

// The ACI number 1..255 whose palette colour is exactly `rgb`, or 0 when no
// palette entry matches (the lowest number wins where two entries match).
int aci_exact(std::uint32_t rgb);

// The ACI number 1..255 nearest to `rgb` (squared RGB distance).
int aci_nearest(std::uint32_t rgb);

}  // namespace velloran::engine
