// Compiled CAD shape fonts (.shx): normal shape fonts, unifonts and big
// fonts, read from their bytes and turned into strokes.
//
// A glyph is a program of shape bytes: vectors by length and direction and
// the special codes 0-14 (pen, scale, stack, sub-shapes, displacements,
// arcs, vertical-only). Glyphs are run when asked for, with bounds on
// sub-shape depth, stack depth, work and strokes, so that a hostile file
// gives a short or empty glyph, never a hang or a crash.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velloran::engine::fonts {

enum class ShxKind { Shapes, Unifont, BigFont };

struct ShxPoint {
  double x = 0, y = 0;
  friend bool operator==(const ShxPoint&, const ShxPoint&) = default;
};

// A glyph as drawn: polylines in font units (the pen starts at the origin
// on the baseline) and where the pen stands afterwards (the advance).
struct ShxGlyph {
  std::vector<std::vector<ShxPoint>> strokes;
  ShxPoint end;
  bool truncated = false;  // a bound was reached or the program was broken
};

class ShxFont {
 public:
  // Reads a font from its bytes; nothing, with the reason in `error`, when
  // the bytes are no shape font at all. Damaged glyphs do not stop the font.
  static std::unique_ptr<ShxFont> parse(std::span<const std::uint8_t> bytes, std::string* error = nullptr);
  // The same from a file (UTF-8 path).
  static std::unique_ptr<ShxFont> load(const std::string& path, std::string* error = nullptr);

  ShxKind kind() const { return kind_; }
  const std::string& name() const { return name_; }  // the font record's name
  // Height above and below the baseline in font units: the capitals are
  // `above` tall. A big font's `above` is its character height.
  double above() const { return above_; }
  double below() const { return below_; }
  // The font record's modes say the font has vertical-only commands.
  bool vertical_capable() const { return modes_ == 2; }

  bool has(std::uint32_t code) const { return glyphs_.count(code) != 0; }
  std::size_t glyph_count() const { return glyphs_.size(); }
  // Every shape number the font defines, in order.
  std::vector<std::uint32_t> codes() const;
  // Big fonts: whether `byte` starts a two-byte code.
  bool is_lead_byte(std::uint8_t byte) const;

  // Runs the glyph's program. `vertical` executes the vertical-only
  // commands (code 14), which are skipped otherwise. Nothing when the font
  // has no such shape.
  std::optional<ShxGlyph> glyph(std::uint32_t code, bool vertical = false) const;

  // Bounds on the work of one glyph.
  static constexpr int kMaxSubshapeDepth = 10;
  static constexpr int kMaxStackDepth = 16;
  static constexpr std::size_t kMaxPoints = 20'000;
  static constexpr std::size_t kMaxSteps = 100'000;

 private:
  struct Run;
  ShxFont() = default;

  ShxKind kind_ = ShxKind::Shapes;
  std::string name_;
  double above_ = 0, below_ = 0;
  int modes_ = 0;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> escapes_;  // big fonts: lead byte ranges
  std::map<std::uint32_t, std::vector<std::uint8_t>> glyphs_;  // shape bytes (name removed)
};

}  // namespace velloran::engine::fonts
