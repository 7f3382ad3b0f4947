// Text layout. Conventions a reader of the output needs:
// - Lines: the first line's cap line (its tallest run's height) is at y = 0;
//   baselines then follow 5/3 x height x spacing factor apart, the height
//   being the MTEXT's own ("exactly") or the taller of it and the line's
//   tallest run ("at least").
// - The block runs from that top to the last line's baseline; attachment
//   rows place its top, middle or last baseline on the origin, columns its
//   left edge, centre or right edge (the box is `rect_width` wide when
//   given, else as wide as the widest line).
// - Stacked text is drawn at 0.7 of the height: fractions centred over a
//   bar at half the height, tolerances left-aligned without a bar, diagonal
//   fractions with a slash between the parts.
// - Wrapping breaks after spaces and before and after CJK characters (not
//   before closing punctuation), never inside a word: a word wider than the
//   line has a line of its own and runs past the box.
#include "engine/plot/text_layout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "engine/model/utf8.h"
#include "engine/plot/mtext_parse.h"

namespace velloran::engine::plot {

using mtext::append_utf8;

// ---- TEXT -------------------------------------------------------------------

std::vector<LaidOutRun> text_runs(const std::string& content, const LaidOutRun& base) {
  std::vector<LaidOutRun> runs;
  LaidOutRun cur = base;
  cur.text.clear();
  auto flush = [&] {
    if (!cur.text.empty()) runs.push_back(cur);
    cur.text.clear();
  };
  const std::size_t n = content.size();
  std::size_t i = 0;
  while (i < n) {
    if (content[i] != '%' || i + 2 >= n || content[i + 1] != '%') {
      cur.text += content[i++];
      continue;
    }
    const char k = content[i + 2];
    switch (char(k | 0x20)) {
      case 'c':
        append_utf8(cur.text, 0x2300);
        i += 3;
        continue;
      case 'd':
        append_utf8(cur.text, 0xB0);
        i += 3;
        continue;
      case 'p':
        append_utf8(cur.text, 0xB1);
        i += 3;
        continue;
      case 'u':
      case 'o':
      case 'k': {
        flush();
        bool& flag = (k | 0x20) == 'u' ? cur.underline : (k | 0x20) == 'o' ? cur.overline : cur.strike;
        flag = !flag;
        i += 3;
        continue;
      }
      default:
        break;
    }
    if (k == '%') {
      cur.text += '%';
      i += 3;
      continue;
    }
    // %%nnn: the character with that (three-digit) code.
    if (i + 4 < n && std::isdigit(static_cast<unsigned char>(content[i + 2])) &&
        std::isdigit(static_cast<unsigned char>(content[i + 3])) &&
        std::isdigit(static_cast<unsigned char>(content[i + 4]))) {
      const int code = (content[i + 2] - '0') * 100 + (content[i + 3] - '0') * 10 + (content[i + 4] - '0');
      if (code >= 32) append_utf8(cur.text, char32_t(code));
      i += 5;
      continue;
    }
    // Not a code: drawn as written.
    cur.text += "%%";
    i += 2;
  }
  flush();
  return runs;
}

// ---- MTEXT ------------------------------------------------------------------

namespace {

using mtext::Format;
using mtext::Item;

// Stacked text is drawn at this share of the text height.
constexpr double kStackScale = 0.7;
// Tab stops beyond the given ones repeat at this many text heights.
constexpr double kDefaultTabStep = 4;
constexpr double kMaxAdvance = 1e15;


// Ideographs, kana, hangul and their punctuation: a line may break
// before or after each of them.
bool is_cjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Punctuation that must not start a line.
bool closes(char32_t c) {
  switch (c) {
    case 0x3001: case 0x3002: case 0xFF0C: case 0xFF0E: case 0xFF1A: case 0xFF1B: case 0xFF01: case 0xFF1F:
    case 0xFF09: case 0x300D: case 0x300F: case 0x3011: case 0x300B: case 0x3009: case 0xFF3D: case 0xFF5D:
    case 0x2019: case 0x201D: case ',': case '.': case ';': case ':': case '!': case '?': case ')': case ']':
      return true;
    default:
      return false;
  }
}

// A piece of a paragraph between break opportunities' decisions.
struct Frag {
  enum class Kind { Text, Space, Tab, Stack };
  Kind kind = Kind::Text;
  std::size_t format = 0;
  std::string text;
  const Item* stack = nullptr;
  bool break_before = false;  // a line may end before this piece
  double width = 0;
};

// A placed piece of a line.
struct Placed {
  Frag frag;
  double x = 0;  // from the line's start
};

struct Line {
  std::vector<Placed> pieces;
  double content_width = 0;  // without trailing spaces
  double height = 0;         // tallest text height on the line
  double indent = 0;         // left indent of this line
  bool has_content = false;  // anything but spaces
  bool wrapped = false;      // ended by wrapping, not by the paragraph's end
  std::size_t paragraph = 0;
};

class Layouter {
 public:
  Layouter(const mtext::Parsed& parsed, const MTextEnt& m, double base_height, const MeasureFn& measure)
      : p_(parsed), m_(m), h0_(base_height), measure_(measure) {}

  TextLayout run() {
    for (std::size_t i = 0; i < p_.paragraphs.size(); ++i) paragraph(i);
    return place();
  }

 private:
  double advance(std::size_t format, std::string_view text, double height_scale = 1) {
    if (text.empty()) return 0;
    LaidOutRun r = p_.formats[format].run;
    r.height *= height_scale;
    r.text.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      // The non-breaking space is measured and drawn as a space.
      if (text.compare(i, 2, "\xC2\xA0") == 0) {
        r.text += ' ';
        ++i;
      } else {
        r.text += text[i];
      }
    }
    const double w = measure_ ? measure_(r) : 0;
    if (!std::isfinite(w) || w < 0) return 0;
    // A device that reports absurd advances must not push positions to
    // infinity.
    return std::min(w * r.width_factor * r.tracking, kMaxAdvance);
  }

  double height_of(std::size_t format) const { return p_.formats[format].run.height; }

  // Stacked parts: widths and offsets from the piece's origin on the baseline.
  struct StackGeometry {
    double width = 0;
    double top_dx = 0, top_dy = 0, bottom_dx = 0, bottom_dy = 0;
    Vec2 bar0, bar1;
    bool bar = false;
  };
  StackGeometry stack_geometry(const Frag& f) {
    const Item& it = *f.stack;
    const double h = height_of(f.format);
    const double wt = advance(f.format, it.top, kStackScale);
    const double wb = advance(f.format, it.bottom, kStackScale);
    StackGeometry g;
    // Fraction and tolerance: the upper part above the middle of the
    // letters, the lower part below it.
    g.top_dy = 0.65 * h;
    g.bottom_dy = 0.35 * h - kStackScale * h;
    if (it.stack == '/') {
      g.width = std::max(wt, wb);
      g.top_dx = (g.width - wt) / 2;
      g.bottom_dx = (g.width - wb) / 2;
      g.bar = true;
      g.bar0 = {0, 0.5 * h};
      g.bar1 = {g.width, 0.5 * h};
    } else if (it.stack == '#') {
      const double slant = 0.4 * h;
      g.width = wt + slant + wb;
      g.top_dy = h - kStackScale * h + 0.15 * h;
      g.bottom_dy = -0.15 * h;
      g.bottom_dx = wt + slant;
      g.bar = true;
      g.bar0 = {wt, -0.15 * h};
      g.bar1 = {wt + slant, 1.15 * h};
    } else {
      g.width = std::max(wt, wb);
    }
    return g;
  }

  // Splits a paragraph's items into pieces at break opportunities.
  std::vector<Frag> fragments(const mtext::Paragraph& para) {
    std::vector<Frag> out;
    bool after_cjk = false;
    for (const Item& it : para.items) {
      if (it.kind == Item::Kind::Tab) {
        out.push_back({Frag::Kind::Tab, it.format, {}, nullptr, true, 0});
        after_cjk = false;
        continue;
      }
      if (it.kind == Item::Kind::Stack) {
        Frag f{Frag::Kind::Stack, it.format, {}, &it, after_cjk, 0};
        out.push_back(f);
        after_cjk = false;
        continue;
      }
      const std::string_view t = it.text;
      std::size_t i = 0;
      while (i < t.size()) {
        const std::size_t start = i;
        const char32_t c = engine::decode_utf8(t, i);
        const bool space = c == ' ';
        const bool cjk = is_cjk(c);
        const bool prev_space = !out.empty() && out.back().kind == Frag::Kind::Space;
        const bool prev_tab = !out.empty() && out.back().kind == Frag::Kind::Tab;
        std::string_view ch = t.substr(start, i - start);
        if (c == 0xFFFD && ch.size() != 3) ch = "\uFFFD";  // broken UTF-8 drawn as the replacement mark
        if (space) {
          if (prev_space && out.back().format == it.format) {
            out.back().text += ch;
          } else {
            out.push_back({Frag::Kind::Space, it.format, std::string(ch), nullptr, false, 0});
          }
          after_cjk = false;
          continue;
        }
        const bool may_break = prev_space || prev_tab || ((cjk || after_cjk) && !closes(c));
        const bool extend = !out.empty() && out.back().kind == Frag::Kind::Text && out.back().format == it.format &&
                            !may_break;
        if (extend) {
          out.back().text += ch;
        } else {
          out.push_back({Frag::Kind::Text, it.format, std::string(ch), nullptr, may_break && !out.empty(), 0});
        }
        after_cjk = cjk;
      }
    }
    for (auto& f : out) {
      if (f.kind == Frag::Kind::Text || f.kind == Frag::Kind::Space) f.width = advance(f.format, f.text);
      if (f.kind == Frag::Kind::Stack) f.width = stack_geometry(f).width;
    }
    return out;
  }

  // The next tab stop after `pos` and its kind ('l' 'c' 'r' 'd').
  double tab_stop(const mtext::ParagraphProps& props, double pos, char* kind = nullptr) const {
    const double eps = 1e-9 * std::max(1.0, std::fabs(pos));
    if (kind) *kind = 'l';
    for (std::size_t k = 0; k < props.tabs.size(); ++k) {
      if (props.tabs[k] * h0_ > pos + eps) {
        if (kind && k < props.tab_kinds.size()) *kind = props.tab_kinds[k];
        return props.tabs[k] * h0_;
      }
    }
    const double step = kDefaultTabStep * h0_;
    const double last = props.tabs.empty() ? 0 : props.tabs.back() * h0_;
    return last + (std::floor((pos - last) / step + 1e-9) + 1) * step;
  }

  void paragraph(std::size_t index) {
    const mtext::Paragraph& para = p_.paragraphs[index];
    const auto& props = para.props;
    const std::vector<Frag> frags = fragments(para);
    const double width = m_.rect_width > 0 && std::isfinite(m_.rect_width) ? m_.rect_width : 0;
    const double right = props.right * h0_;

    Line line;
    line.paragraph = index;
    line.indent = std::max(0.0, (props.left + props.first) * h0_);
    double x = 0;
    auto avail = [&] { return width > 0 ? std::max(width - line.indent - right, 0.0) : HUGE_VAL; };
    auto finish = [&](bool wrapped) {
      if (wrapped) {
        while (!line.pieces.empty() && line.pieces.back().frag.kind == Frag::Kind::Space) line.pieces.pop_back();
      }
      line.wrapped = wrapped;
      line.height = 0;
      for (const auto& pc : line.pieces) line.height = std::max(line.height, height_of(pc.frag.format));
      if (line.height == 0) line.height = height_of(para.end_format);
      lines_.push_back(std::move(line));
      line = Line{};
      line.paragraph = index;
      line.indent = std::max(0.0, props.left * h0_);
      x = 0;
    };
    auto has_content = [&] { return line.has_content; };
    auto put = [&](const Frag& f) {
      line.pieces.push_back({f, x});
      x += f.width;
      if (f.kind != Frag::Kind::Space) {
        line.content_width = x;
        line.has_content = true;
      }
    };

    const double eps = 1e-9 * std::max(1.0, h0_);
    std::size_t i = 0;
    while (i < frags.size()) {
      const Frag& f = frags[i];
      if (f.kind == Frag::Kind::Space) {
        put(f);
        ++i;
        continue;
      }
      if (f.kind == Frag::Kind::Tab) {
        char kind = 'l';
        double stop = tab_stop(props, line.indent + x, &kind);
        if (has_content() && stop - line.indent > avail() + eps) {
          finish(true);
          stop = tab_stop(props, line.indent, &kind);
        }
        // Centre and right (and decimal, taken as right) stops align the
        // text up to the next tab on them.
        double follow = 0;
        if (kind != 'l') {
          for (std::size_t k = i + 1; k < frags.size() && frags[k].kind != Frag::Kind::Tab; ++k) {
            follow += frags[k].width;
          }
          if (kind == 'c') follow /= 2;
        }
        Frag t = f;
        t.width = std::max(0.0, stop - line.indent - x - follow);
        put(t);
        ++i;
        continue;
      }
      // A word: pieces up to the next break opportunity.
      std::size_t j = i + 1;
      double w = f.width;
      while (j < frags.size() && (frags[j].kind == Frag::Kind::Text || frags[j].kind == Frag::Kind::Stack) &&
             !frags[j].break_before) {
        w += frags[j].width;
        ++j;
      }
      // A word that does not fit starts a new line; one wider than the
      // line stays whole and runs past the box's right edge, as CAD keeps
      // it (CAD saves such texts with a width larger than their box's).
      if (has_content() && x + w > avail() + eps) finish(true);
      for (std::size_t k = i; k < j; ++k) put(frags[k]);
      i = j;
    }
    finish(false);
  }

  TextLayout place() {
    constexpr std::size_t kNone = std::size_t(-1);
    TextLayout out;
    if (lines_.empty()) return out;
    const double f = std::isfinite(m_.line_spacing_factor) ? std::clamp(m_.line_spacing_factor, 0.25, 4.0) : 1.0;
    const bool exact = m_.line_spacing_style == 2;
    int attachment = m_.attachment >= 1 && m_.attachment <= 9 ? m_.attachment : 1;
    const int col = (attachment - 1) % 3, row = (attachment - 1) / 3;

    // Baselines: the first line's cap line at 0; then 5/3 of the text
    // height times the spacing factor from baseline to baseline ("at least"
    // grows with a taller line).
    std::vector<double> base(lines_.size());
    base[0] = -lines_[0].height;
    for (std::size_t i = 1; i < lines_.size(); ++i) {
      const double h = exact ? h0_ : std::max(h0_, lines_[i].height);
      base[i] = base[i - 1] - 5.0 / 3.0 * h * f;
    }
    double box_width = m_.rect_width > 0 && std::isfinite(m_.rect_width) ? m_.rect_width : 0;
    if (box_width == 0) {
      for (const auto& l : lines_) {
        const double right = p_.paragraphs[l.paragraph].props.right * h0_;
        box_width = std::max(box_width, l.indent + l.content_width + right);
      }
    }
    const double top = 0, bottom = base.back();
    const double dx = -col * box_width / 2;
    const double dy = row == 0 ? 0 : row == 1 ? -bottom / 2 : -bottom;

    double x0 = dx, x1 = dx + box_width, y0 = bottom + dy, y1 = top + dy;
    auto extend = [&](double x, double y) {
      x0 = std::min(x0, x), x1 = std::max(x1, x);
      y0 = std::min(y0, y), y1 = std::max(y1, y);
    };

    for (std::size_t li = 0; li < lines_.size(); ++li) {
      const Line& l = lines_[li];
      const auto& props = p_.paragraphs[l.paragraph].props;
      const char align = props.align ? props.align : (col == 0 ? 'l' : col == 1 ? 'c' : 'r');
      const double right = props.right * h0_;
      double lx = l.indent;
      if (align == 'c') lx = l.indent + (box_width - l.indent - right - l.content_width) / 2;
      if (align == 'r') lx = box_width - right - l.content_width;
      const double B = base[li] + dy;
      // Justified lines (all but a paragraph's last; distributed: all)
      // spread the remaining width over the spaces between words.
      double extra = 0, shift = 0;
      std::size_t last_content = 0;
      for (std::size_t k = 0; k < l.pieces.size(); ++k) {
        if (l.pieces[k].frag.kind != Frag::Kind::Space) last_content = k;
      }
      if ((align == 'j' && l.wrapped) || align == 'd') {
        std::size_t gaps = 0;
        for (std::size_t k = 0; k < last_content; ++k) gaps += l.pieces[k].frag.kind == Frag::Kind::Space;
        const double room = box_width - l.indent - right - l.content_width;
        if (gaps > 0 && room > 0) extra = room / double(gaps);
      }
      std::size_t open = kNone;  // the run the next piece may join
      double open_end = 0;
      for (const auto& pc : l.pieces) {
        const Frag& fr = pc.frag;
        const Format& fmt = p_.formats[fr.format];
        const double x = dx + lx + pc.x + shift;
        if (fr.kind == Frag::Kind::Space && &pc - l.pieces.data() < std::ptrdiff_t(last_content)) shift += extra;
        const double h = fmt.run.height;
        const double y = B + (fmt.valign == 1 ? (l.height - h) / 2 : fmt.valign == 2 ? l.height - h : 0);
        if (fr.kind == Frag::Kind::Tab) {
          open = kNone;
          continue;
        }
        if (fr.kind == Frag::Kind::Stack) {
          open = kNone;
          const StackGeometry g = stack_geometry(fr);
          auto part = [&](const std::string& text, double px, double py) {
            if (text.empty()) return;
            LaidOutRun r = fmt.run;
            r.text = text;
            r.height = h * kStackScale;
            r.underline = r.overline = r.strike = false;
            r.x = px, r.y = py;
            out.runs.push_back(std::move(r));
            extend(px, py);
            extend(px, py + h * kStackScale);
          };
          part(fr.stack->top, x + g.top_dx, y + g.top_dy);
          part(fr.stack->bottom, x + g.bottom_dx, y + g.bottom_dy);
          if (g.bar) {
            out.lines.push_back({{x + g.bar0.x, y + g.bar0.y}, {x + g.bar1.x, y + g.bar1.y}, fmt.run.color});
            extend(x + g.bar0.x, y + g.bar0.y);
            extend(x + g.bar1.x, y + g.bar1.y);
          }
          extend(x + g.width, y);
          continue;
        }
        std::string text = fr.text;
        for (std::size_t k = 0; (k = text.find("\xC2\xA0", k)) != std::string::npos;) text.replace(k, 2, " ");
        if (open != kNone && std::fabs(open_end - x) <= 1e-9 * std::max(1.0, std::fabs(x)) && mtext::same_format(p_.formats[fr.format], open_fmt_) &&
            out.runs[open].y == y) {
          out.runs[open].text += text;
        } else {
          LaidOutRun r = fmt.run;
          r.text = std::move(text);
          r.x = x, r.y = y;
          out.runs.push_back(std::move(r));
          open = out.runs.size() - 1;
          open_fmt_ = fmt;
        }
        open_end = x + fr.width;
        extend(x, y);
        extend(x + fr.width, y + h);
      }
    }
    out.min_x = x0, out.max_x = x1, out.min_y = y0, out.max_y = y1;
    return out;
  }

  const mtext::Parsed& p_;
  const MTextEnt& m_;
  double h0_;
  const MeasureFn& measure_;
  std::vector<Line> lines_;
  Format open_fmt_;
};

}  // namespace

// Every drawing direction (including "by style" and top to bottom) is laid
// out left to right: vertical MTEXT is rare and would need the device to
// rotate single glyphs.
TextLayout layout_mtext(const MTextEnt& mtext, const TextStyle* style, double default_height,
                        const MeasureFn& measure) {
  double h = mtext.char_height;
  if (!(h > 0) || !std::isfinite(h)) h = style && style->fixed_height > 0 ? style->fixed_height : default_height;
  if (!(h > 0) || !std::isfinite(h)) h = 1;
  h = std::min(h, 1e12);
  Format initial;
  initial.run.height = h;
  if (style) {
    initial.run.font = style->font_file;
    initial.run.big_font = style->big_font_file;
    initial.run.family = style->family;
    initial.run.bold = style->bold;
    initial.run.italic = style->italic;
    if (style->width_factor > 0 && std::isfinite(style->width_factor)) {
      initial.run.width_factor = std::clamp(style->width_factor, 0.01, 100.0);
    }
    if (std::isfinite(style->oblique_deg)) initial.run.oblique_deg = std::clamp(style->oblique_deg, -85.0, 85.0);
  }
  const mtext::Parsed parsed = mtext::parse(mtext.contents, initial);
  return Layouter(parsed, mtext, h, measure).run();
}

}  // namespace velloran::engine::plot
