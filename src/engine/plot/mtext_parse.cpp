#include "engine/plot/mtext_parse.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>

namespace velloran::engine::plot::mtext {

bool same_format(const Format& a, const Format& b) {
  const LaidOutRun &x = a.run, &y = b.run;
  auto same_color = [](const std::optional<Color>& p, const std::optional<Color>& q) {
    if (p.has_value() != q.has_value()) return false;
    return !p || (p->aci == q->aci && p->rgb == q->rgb);
  };
  return a.valign == b.valign && x.font == y.font && x.big_font == y.big_font && x.family == y.family &&
         x.bold == y.bold && x.italic == y.italic && x.underline == y.underline && x.overline == y.overline &&
         x.strike == y.strike && x.height == y.height && x.width_factor == y.width_factor &&
         x.oblique_deg == y.oblique_deg && x.tracking == y.tracking && same_color(x.color, y.color);
}

namespace {

// A number at the start of `s` (leading spaces allowed); `rest` is what
// follows it.
std::optional<double> leading_number(std::string_view s, std::string_view* rest = nullptr) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  if (rest) *rest = std::string_view(r.ptr, std::size_t(s.data() + s.size() - r.ptr));
  return v;
}

// Absolute or relative ("0.5x") value applied to `current`, clamped.
void set_scaled(double& current, std::string_view arg, double lo, double hi) {
  std::string_view rest;
  const auto v = leading_number(arg, &rest);
  if (!v) return;
  const bool relative = !rest.empty() && (rest.front() == 'x' || rest.front() == 'X');
  const double value = relative ? current * *v : *v;
  if (!std::isfinite(value) || value <= 0) return;
  current = std::clamp(value, lo, hi);
}

class Parser {
 public:
  Parser(std::string_view s, const Format& initial) : s_(s), state_(initial) {
    base_height_ = initial.run.height;
    semi_ = s_.find(';');
    out_.formats.push_back(initial);
    out_.paragraphs.emplace_back();
  }

  Parsed run() {
    while (i_ < s_.size()) step();
    out_.paragraphs.back().end_format = format_index();
    return std::move(out_);
  }

 private:
  void step() {
    const char c = s_[i_];
    if (c == '\\') {
      code();
    } else if (c == '{') {
      ++i_;
      if (stack_.size() < std::size_t(kMaxGroupDepth)) {
        stack_.push_back(state_);
      } else {
        ++overflow_;
      }
    } else if (c == '}') {
      ++i_;
      if (overflow_ > 0) {
        --overflow_;
      } else if (!stack_.empty()) {
        state_ = std::move(stack_.back());
        stack_.pop_back();
        dirty_ = true;
      }
    } else if (c == '^' && i_ + 1 < s_.size()) {
      // Control characters stored in caret form: ^I tab, ^J line feed,
      // "^ " a caret of its own.
      const char n = s_[i_ + 1];
      i_ += 2;
      if (n == 'I') {
        tab();
      } else if (n == 'J') {
        new_paragraph();
      } else if (n == ' ') {
        text("^");
      } else if (n >= '@' && n <= '_') {
        // Other control characters draw nothing.
      } else {
        --i_;
        text("^");
      }
    } else if (c == '\t') {
      ++i_;
      tab();
    } else if (c == '\n') {
      ++i_;
      new_paragraph();
    } else if (c == '\r') {
      ++i_;
    } else if (c == '%' && i_ + 2 < s_.size() && s_[i_ + 1] == '%') {
      percent_code();
    } else {
      // Plain text up to the next character with a meaning.
      const std::size_t start = i_;
      while (i_ < s_.size()) {
        const char d = s_[i_];
        if (d == '\\' || d == '{' || d == '}' || d == '^' || d == '\t' || d == '\n' || d == '\r' || d == '%') break;
        ++i_;
      }
      if (i_ == start) ++i_;  // a lone '%' or trailing '^'
      text(s_.substr(start, i_ - start));
    }
  }

  // %%c %%d %%p %%% are drawn in MTEXT as they are in TEXT.
  void percent_code() {
    const char k = char(s_[i_ + 2] | 0x20);
    const char* sub = nullptr;
    if (k == 'c') sub = "\u2300";
    if (k == 'd') sub = "\u00B0";
    if (k == 'p') sub = "\u00B1";
    if (s_[i_ + 2] == '%') sub = "%";
    if (sub) {
      text(sub);
      i_ += 3;
    } else {
      text("%%");
      i_ += 2;
    }
  }

  void code() {
    if (i_ + 1 >= s_.size()) {
      ++i_;
      return;
    }
    const char c = s_[i_ + 1];
    i_ += 2;
    LaidOutRun& r = state_.run;
    switch (c) {
      case 'P':
      case 'X':
      case 'N':  // column break: no columns here, a new paragraph
        new_paragraph();
        return;
      case '~':
        text("\u00A0");
        return;
      case 'U':
        // \U+XXXX left undecoded by a reader: the character itself.
        if (i_ + 5 <= s_.size() && s_[i_] == '+') {
          char32_t cp = 0;
          bool ok = true;
          for (std::size_t k = 1; k <= 4 && ok; ++k) {
            const char h = s_[i_ + k];
            const int v = h >= '0' && h <= '9' ? h - '0' : (h | 0x20) >= 'a' && (h | 0x20) <= 'f' ? (h | 0x20) - 'a' + 10 : -1;
            ok = v >= 0;
            cp = cp * 16 + char32_t(v < 0 ? 0 : v);
          }
          if (ok) {
            std::string u;
            append_utf8(u, cp);
            text(u);
            i_ += 5;
          }
        }
        return;
      case 't':  // a tab written as a code
        tab();
        return;
      case '\\':
      case '{':
      case '}':
        text(std::string_view(&s_[i_ - 1], 1));
        return;
      case 'L': set(r.underline, true); return;
      case 'l': set(r.underline, false); return;
      case 'O': set(r.overline, true); return;
      case 'o': set(r.overline, false); return;
      case 'K': set(r.strike, true); return;
      case 'k': set(r.strike, false); return;
      default:
        break;
    }
    const std::string_view codes_with_argument = "fFHWQTCcApS";
    if (codes_with_argument.find(c) == std::string_view::npos) return;  // unknown: skipped
    const auto arg = argument(c == 'S');
    if (!arg) return;
    dirty_ = true;
    switch (c) {
      case 'f':
      case 'F':
        font(c, *arg);
        break;
      case 'H':
        set_scaled(r.height, *arg, base_height_ / kMaxHeightFactor, base_height_ * kMaxHeightFactor);
        break;
      case 'W':
        set_scaled(r.width_factor, *arg, 0.01, 100);
        break;
      case 'T':
        set_scaled(r.tracking, *arg, 0.1, 10);
        break;
      case 'Q':
        if (const auto v = leading_number(*arg)) r.oblique_deg = std::clamp(*v, -85.0, 85.0);
        break;
      case 'C':
        if (const auto v = leading_number(*arg)) {
          const int aci = int(std::clamp(*v, -1.0, 1000.0));
          // 0 (by block) and 256 (by layer) mean the entity's own colour.
          if (aci >= 1 && aci <= 255) {
            r.color = Color{aci, {}};
          } else {
            r.color.reset();
          }
        }
        break;
      case 'c':
        if (const auto v = leading_number(*arg); v && *v >= 0 && *v <= 16777215) {
          // The editor stores the colour as a Windows colour value: blue in
          // the high byte.
          const auto bgr = std::uint32_t(*v);
          const std::uint32_t rgb = ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
          r.color = Color{Color::kByLayer, rgb};
        }
        break;
      case 'A':
        if (const auto v = leading_number(*arg); v && *v >= 0 && *v <= 2) state_.valign = int(*v);
        break;
      case 'p':
        paragraph(*arg);
        break;
      case 'S':
        stack(*arg);
        break;
    }
  }

  void set(bool& flag, bool value) {
    if (flag != value) {
      flag = value;
      dirty_ = true;
    }
  }

  // The argument of a code up to its ';', which is consumed. The position
  // of the next ';' is kept, so a text of many codes is read in one pass.
  std::optional<std::string_view> argument(bool allow_escaped_semicolon) {
    std::size_t from = i_;
    for (;;) {
      // semi_ is the first ';' at or after some earlier position: still the
      // first one after `from` unless it lies before it.
      if (semi_ < from) semi_ = s_.find(';', from);
      if (semi_ == std::string_view::npos || semi_ - i_ > kMaxCodeArgument) return std::nullopt;
      if (allow_escaped_semicolon && semi_ > i_ && s_[semi_ - 1] == '\\') {
        from = semi_ + 1;
        continue;
      }
      break;
    }
    const std::string_view a = s_.substr(i_, semi_ - i_);
    i_ = semi_ + 1;
    return a;
  }

  // \fFamily|b1|i0|c134|p34; (a TrueType family) or \Ffile[,bigfont];
  // (an SHX file, or the family form too when it has '|' fields).
  void font(char code, std::string_view arg) {
    LaidOutRun& r = state_.run;
    const auto bar = arg.find('|');
    if (code == 'f' || bar != std::string_view::npos) {
      // An empty name changes only the bold and italic fields.
      const std::string_view name = arg.substr(0, bar);
      if (!name.empty()) {
        r.family = std::string(name);
        r.font = std::string(name);
        r.big_font.clear();
      }
      r.bold = r.italic = false;
      std::string_view rest = bar == std::string_view::npos ? std::string_view() : arg.substr(bar);
      while (!rest.empty()) {
        rest.remove_prefix(1);  // the '|'
        const auto next = rest.find('|');
        const std::string_view field = rest.substr(0, next);
        if (field.size() >= 2 && (field[0] == 'b' || field[0] == 'i')) {
          (field[0] == 'b' ? r.bold : r.italic) = field[1] == '1';
        }
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
      }
    } else {
      const auto comma = arg.find(',');
      r.font = std::string(arg.substr(0, comma));
      r.big_font = comma == std::string_view::npos ? std::string() : std::string(arg.substr(comma + 1));
      r.family.clear();
      r.bold = r.italic = false;
    }
  }

  // \p settings such as "xi-3,l4t4", "qc", "i*,l*,t", "tz".
  void paragraph(std::string_view a) {
    ParagraphProps& p = out_.paragraphs.back().props;
    std::size_t j = 0;
    // A value, or '*' for the default (zero).
    auto number = [&](double& dst, double lo, double hi) {
      if (j < a.size() && a[j] == '*') {
        dst = 0;
        ++j;
        return;
      }
      std::string_view rest;
      if (const auto v = leading_number(a.substr(j), &rest)) {
        dst = std::clamp(*v, lo, hi);
        j = a.size() - rest.size();
      }
    };
    while (j < a.size()) {
      const char k = a[j++];
      switch (k) {
        case 'i':
          number(p.first, -1000, 1000);
          break;
        case 'l':
          number(p.left, 0, 1000);
          break;
        case 'r':
          number(p.right, 0, 1000);
          break;
        case 'q':
          if (j < a.size()) {
            const char q = a[j++];
            p.align = q == '*' ? 0 : (std::string_view("lcrjd").find(q) != std::string_view::npos ? q : p.align);
          }
          break;
        case 't': {
          // "t" or "tz" clears; otherwise a comma-separated list, each stop
          // perhaps marked c (centre), r (right) or d (decimal).
          p.tabs.clear();
          p.tab_kinds.clear();
          std::vector<std::pair<double, char>> stops;
          while (j < a.size()) {
            if (a[j] == 'z' || a[j] == '*') {
              ++j;
              break;
            }
            char kind = 'l';
            if (a[j] == 'c' || a[j] == 'r' || a[j] == 'd') kind = a[j++];
            std::string_view rest;
            const auto v = leading_number(a.substr(j), &rest);
            if (!v) break;
            if (stops.size() < 64 && *v > 0 && *v < 1e5) stops.emplace_back(*v, kind);
            j = a.size() - rest.size();
            if (j < a.size() && a[j] == ',' && j + 1 < a.size() &&
                (std::isdigit(static_cast<unsigned char>(a[j + 1])) || a[j + 1] == '.' || a[j + 1] == 'c' ||
                 a[j + 1] == 'r' || a[j + 1] == 'd')) {
              ++j;
              continue;
            }
            break;
          }
          std::sort(stops.begin(), stops.end());
          for (const auto& [at, kind] : stops) {
            p.tabs.push_back(at);
            p.tab_kinds.push_back(kind);
          }
          break;
        }
        case 'x':
        case ',':
          break;
        default: {
          // Settings not drawn here (spacing before/after, line spacing):
          // skip their value.
          std::string_view rest;
          if (leading_number(a.substr(j), &rest)) j = a.size() - rest.size();
          else if (j < a.size() && a[j] == '*') ++j;
          break;
        }
      }
    }
  }

  static std::string unescape(std::string_view s) {
    std::string out;
    for (std::size_t k = 0; k < s.size(); ++k) {
      if (s[k] == '\\' && k + 1 < s.size()) ++k;
      out += s[k];
    }
    return out;
  }

  void stack(std::string_view a) {
    std::size_t sep = std::string_view::npos;
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (a[k] == '\\') {
        ++k;
        continue;
      }
      if (a[k] == '^' || a[k] == '/' || a[k] == '#') {
        sep = k;
        break;
      }
    }
    if (sep == std::string_view::npos) {
      text(unescape(a));
      return;
    }
    Item item;
    item.kind = Item::Kind::Stack;
    item.stack = a[sep];
    item.top = unescape(a.substr(0, sep));
    item.bottom = unescape(a.substr(sep + 1));
    // "^ x" writes a space after the caret that is not part of the text.
    if (item.stack == '^' && !item.bottom.empty() && item.bottom.front() == ' ') item.bottom.erase(0, 1);
    if (item.top.empty() && item.bottom.empty()) return;
    item.format = format_index();
    out_.paragraphs.back().items.push_back(std::move(item));
  }

  std::size_t format_index() {
    if (dirty_) {
      if (!same_format(out_.formats.back(), state_)) out_.formats.push_back(state_);
      dirty_ = false;
    }
    return out_.formats.size() - 1;
  }

  void text(std::string_view t) {
    if (t.empty()) return;
    const std::size_t f = format_index();
    auto& items = out_.paragraphs.back().items;
    if (!items.empty() && items.back().kind == Item::Kind::Text && items.back().format == f) {
      items.back().text += t;
      return;
    }
    Item item;
    item.format = f;
    item.text = std::string(t);
    items.push_back(std::move(item));
  }

  void tab() {
    Item item;
    item.kind = Item::Kind::Tab;
    item.format = format_index();
    out_.paragraphs.back().items.push_back(std::move(item));
  }

  void new_paragraph() {
    out_.paragraphs.back().end_format = format_index();
    // Paragraph settings carry on into the next paragraph.
    ParagraphProps props = out_.paragraphs.back().props;
    out_.paragraphs.emplace_back();
    out_.paragraphs.back().props = std::move(props);
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::size_t semi_ = 0;
  Format state_;
  std::vector<Format> stack_;
  int overflow_ = 0;
  bool dirty_ = false;
  double base_height_ = 1;
  Parsed out_;
};

}  // namespace

Parsed parse(std::string_view contents, const Format& initial) { return Parser(contents, initial).run(); }

}  // namespace velloran::engine::plot::mtext
