#include "settings/settings_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include "platform/unicode.h"
#include "settings/settings_manager.h"

namespace velloran::settings {

namespace {

using nlohmann::ordered_json;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Does an integer's text (optional minus, digits) fit the 64-bit types the
// JSON library keeps integers in?
bool integer_fits(std::string_view token) {
  const bool negative = !token.empty() && token.front() == '-';
  const std::string_view digits = negative ? token.substr(1) : token;
  const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
  if (digits.size() != limit.size()) return digits.size() < limit.size();
  return digits <= limit;
}

// One pass over the text that checks the JSON grammar and the depth,
// records the spans of the members at the top level and in the sections,
// and produces the text the JSON library parses: the same text, with the
// values it cannot hold replaced (see the header).
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool run(StoredSettings& out);

 private:
  struct Frame {
    char kind;                            // '{' or '['
    std::vector<StoredMember>* members;   // recorded members, or nullptr
    std::vector<std::size_t>* starts;     // value start of each recorded member
  };
  enum class Expect { Value, ValueOrEnd, Key, KeyOrEnd, Colon, CommaOrEnd, End };

  void skip_ws() {
    while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
  }
  void replace(std::size_t from, std::size_t to, std::string_view with) {
    clean_.append(text_.substr(copied_, from - copied_));
    clean_.append(with);
    copied_ = to;
  }
  // Scans a string; `cleaned`, when given, receives the string's text as
  // the JSON library will read it.
  bool scan_string(std::string* cleaned = nullptr);
  bool scan_number();
  bool scan_literal();
  void value_done();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string clean_;
  std::size_t copied_ = 0;
  std::vector<Frame> stack_;
  Expect expect_ = Expect::Value;
  // Recorded members: the top level's and each section's, with the start
  // offsets of their values (the end is known when the value is done).
  std::vector<StoredMember> top_;
  std::vector<std::size_t> top_starts_;
  std::vector<std::vector<std::size_t>> section_starts_;
};

bool Scanner::scan_string(std::string* cleaned) {
  // At the opening quote.
  const std::size_t start = pos_;
  std::vector<std::size_t> halves;  // escapes of half a surrogate pair
  ++pos_;
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      std::size_t from = start;
      for (const std::size_t at : halves) {
        if (cleaned) cleaned->append(text_.substr(from, at - from)).append("\\ufffd");
        replace(at, at + 6, "\\ufffd");
        from = at + 6;
      }
      if (cleaned) cleaned->append(text_.substr(from, pos_ - from));
      return true;
    }
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c != '\\') {
      ++pos_;
      continue;
    }
    if (pos_ + 1 >= text_.size()) return false;
    const char e = text_[pos_ + 1];
    if (e != 'u') {
      if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) return false;
      pos_ += 2;
      continue;
    }
    const auto unit_at = [&](std::size_t at) -> long {
      if (at + 6 > text_.size() || text_[at] != '\\' || text_[at + 1] != 'u') return -1;
      long v = 0;
      for (std::size_t k = at + 2; k < at + 6; ++k) {
        const int h = hex_value(text_[k]);
        if (h < 0) return -1;
        v = v * 16 + h;
      }
      return v;
    };
    const long unit = unit_at(pos_);
    if (unit < 0) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long next = unit_at(pos_ + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        pos_ += 12;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) halves.push_back(pos_);
    pos_ += 6;
  }
  return false;
}

bool Scanner::scan_number() {
  const std::size_t start = pos_;
  if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
  if (pos_ >= text_.size() || !is_digit(text_[pos_])) return false;
  if (text_[pos_] == '0') {
    ++pos_;
  } else {
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  bool integer = true;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    integer = false;
    ++pos_;
    if (pos_ >= text_.size() || !is_digit(text_[pos_])) return false;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    integer = false;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size() || !is_digit(text_[pos_])) return false;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  const std::string_view token = text_.substr(start, pos_ - start);
  bool keep = true;
  if (integer) {
    keep = integer_fits(token);
  } else {
    // strtod reads the C locale's form unless the program changes
    // LC_NUMERIC, which it does not.
    const std::string copy(token);
    keep = std::isfinite(std::strtod(copy.c_str(), nullptr));
  }
  // The number's own text, as a string: digits and . e E + - need no escape.
  if (!keep) replace(start, pos_, "\"" + std::string(token) + "\"");
  return true;
}

bool Scanner::scan_literal() {
  for (const std::string_view word : {"true", "false", "null"}) {
    if (text_.substr(pos_, word.size()) == word) {
      pos_ += word.size();
      return true;
    }
  }
  return false;
}

// A value has ended at pos_: close the member it belongs to.
void Scanner::value_done() {
  if (stack_.empty()) {
    expect_ = Expect::End;
    return;
  }
  Frame& top = stack_.back();
  if (top.kind == '{' && top.members != nullptr) {
    StoredMember& m = top.members->back();
    const std::size_t start = top.starts->back();
    m.value_text.assign(text_.substr(start, pos_ - start));
  }
  expect_ = Expect::CommaOrEnd;
}

bool Scanner::run(StoredSettings& out) {
  for (;;) {
    skip_ws();
    if (expect_ == Expect::End) {
      if (pos_ != text_.size()) return false;
      break;
    }
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_];
    switch (expect_) {
      case Expect::ValueOrEnd:
        if (c == ']') {
          ++pos_;
          stack_.pop_back();
          value_done();
          continue;
        }
        [[fallthrough]];
      case Expect::Value: {
        if (c == '{' || c == '[') {
          if (stack_.size() >= kMaxSettingsDepth) return false;
          Frame frame{c, nullptr, nullptr};
          if (c == '{') {
            if (stack_.empty()) {
              frame.members = &top_;
              frame.starts = &top_starts_;
            } else if (stack_.size() == 1 && stack_.back().members == &top_) {
              // A section: an object directly below the top level.
              StoredMember& owner = top_.back();
              owner.is_object = true;
              section_starts_.emplace_back();
              frame.members = &owner.members;
              frame.starts = &section_starts_.back();
            }
          }
          stack_.push_back(frame);
          ++pos_;
          expect_ = c == '{' ? Expect::KeyOrEnd : Expect::ValueOrEnd;
          continue;
        }
        bool ok = false;
        if (c == '"') {
          ok = scan_string();
        } else if (c == '-' || is_digit(c)) {
          ok = scan_number();
        } else {
          ok = scan_literal();
        }
        if (!ok) return false;
        value_done();
        continue;
      }
      case Expect::KeyOrEnd:
        if (c == '}') {
          ++pos_;
          stack_.pop_back();
          value_done();
          continue;
        }
        [[fallthrough]];
      case Expect::Key: {
        if (c != '"') return false;
        std::string key;
        if (!scan_string(&key)) return false;
        Frame& top = stack_.back();
        if (top.members != nullptr) {
          StoredMember m;
          m.name = ordered_json::parse(key).get<std::string>();
          top.members->push_back(std::move(m));
          top.starts->push_back(0);
        }
        expect_ = Expect::Colon;
        continue;
      }
      case Expect::Colon:
        if (c != ':') return false;
        ++pos_;
        skip_ws();
        if (stack_.back().members != nullptr) stack_.back().starts->back() = pos_;
        expect_ = Expect::Value;
        continue;
      case Expect::CommaOrEnd:
        if (c == ',') {
          ++pos_;
          expect_ = stack_.back().kind == '{' ? Expect::Key : Expect::Value;
          continue;
        }
        if ((c == '}' && stack_.back().kind == '{') || (c == ']' && stack_.back().kind == '[')) {
          ++pos_;
          stack_.pop_back();
          value_done();
          continue;
        }
        return false;
      case Expect::End:
        return false;
    }
  }
  clean_.append(text_.substr(copied_));
  ordered_json doc = ordered_json::parse(clean_, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return false;
  out.document = std::move(doc);
  out.members = std::move(top_);
  return true;
}

// Later members of the same name replace earlier ones, in the place of the
// first, as the JSON library reads them.
void keep_last_of_each_name(std::vector<StoredMember>& members) {
  std::vector<StoredMember> unique;
  for (StoredMember& m : members) {
    keep_last_of_each_name(m.members);
    auto it = std::find_if(unique.begin(), unique.end(),
                           [&](const StoredMember& u) { return u.name == m.name; });
    if (it == unique.end()) {
      unique.push_back(std::move(m));
    } else {
      *it = std::move(m);
    }
  }
  members = std::move(unique);
}

std::string crlf_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

}  // namespace

StoredSettings read_settings_text(std::string_view text) {
  StoredSettings out;
  if (text.size() > kMaxSettingsBytes) return out;
  // A byte-order mark is not part of JSON text; such a file counts as
  // malformed, like one that is not UTF-8 at all.
  if (text.starts_with("\xEF\xBB\xBF")) return out;
  std::u32string decoded;
  if (!platform::utf8_decode(text, decoded)) return out;
  Scanner scanner(text);
  try {
    if (!scanner.run(out)) return StoredSettings{};
  } catch (const std::exception&) {
    return StoredSettings{};
  }
  keep_last_of_each_name(out.members);
  out.usable = true;
  return out;
}

std::string write_settings_text(const ordered_json& data, const StoredSettings& stored) {
  if (!data.is_object() || stored.members.empty()) return SettingsManager::dump_document(data);
  // Each kept member goes in as a placeholder string, which the text of the
  // stored value replaces once the document is written.
  std::random_device rd;
  const std::string tag = "velloran-kept-" + std::to_string(rd()) + std::to_string(rd()) + "-";
  std::vector<std::pair<std::string, const std::string*>> kept;
  const auto placeholder = [&](const StoredMember& m) {
    kept.emplace_back(tag + std::to_string(kept.size()), &m.value_text);
    return kept.back().first;
  };
  ordered_json merged = data;
  for (const StoredMember& m : stored.members) {
    const auto it = merged.find(m.name);
    if (it == merged.end()) {
      merged[m.name] = placeholder(m);
    } else if (it->is_object() && m.is_object) {
      for (const StoredMember& sub : m.members) {
        if (!it->contains(sub.name)) (*it)[sub.name] = placeholder(sub);
      }
    }
  }
  std::string text = SettingsManager::dump_document(merged);
  for (const auto& [name, value] : kept) {
    const std::string quoted = "\"" + name + "\"";
    const std::size_t at = text.find(quoted);
    if (at != std::string::npos) text.replace(at, quoted.size(), crlf_lines(*value));
  }
  return text;
}

}  // namespace velloran::settings
