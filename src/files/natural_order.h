// The order in which the file list shows its paths: folder by folder, names
// compared as a person reads them, so that "图2.dwg" comes before "图10.dwg".
#pragma once

#include <string_view>

namespace velloran::files {

// Compares two names: runs of the digits 0-9 by their value, everything else
// character by character with the letters A-Z and a-z alike (other
// characters, Chinese among them, by their code point). Names that differ
// only in case or in leading zeros are ordered by those last, so the order
// is total. Returns <0, 0 or >0.
int natural_compare(std::string_view a, std::string_view b);

// Compares two paths folder by folder ("/" and "\" both separate), each
// component by natural_compare; a path that is a prefix of the other comes
// first.
bool natural_path_less(std::string_view a, std::string_view b);

}  // namespace velloran::files
