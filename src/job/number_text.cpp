#include "job/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "platform/unicode.h"

namespace velloran::job {

namespace {

// Reads a run of digits from `cps` at `i`, where single underscores may
// separate two digits, appending their ASCII forms to `out`. An underscore
// that is not followed by a digit is left in place for the caller to
// reject. Returns the number of digits read.
std::size_t read_digits(const std::u32string& cps, std::size_t& i, std::string& out) {
  std::size_t count = 0;
  while (i < cps.size()) {
    int value = platform::decimal_digit_value(cps[i]);
    if (value >= 0) {
      out.push_back(static_cast<char>('0' + value));
      ++count;
      ++i;
      continue;
    }
    if (cps[i] == U'_' && count > 0 && i + 1 < cps.size() &&
        platform::decimal_digit_value(cps[i + 1]) >= 0) {
      ++i;
      continue;
    }
    break;
  }
  return count;
}

bool read_sign(const std::u32string& cps, std::size_t& i) {
  if (i < cps.size() && (cps[i] == U'+' || cps[i] == U'-')) {
    return cps[i++] == U'-';
  }
  return false;
}

bool equals_ascii_word(const std::u32string& cps, std::size_t from, std::string_view word) {
  if (cps.size() - from != word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    char32_t c = cps[from + k];
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
    if (c != static_cast<char32_t>(word[k])) return false;
  }
  return true;
}

// Decimal exponent of the leading non-zero digit of the number
// int_digits.frac_digits times ten to `exponent`. Only its sign matters: it
// tells an overflow from an underflow when the value lies outside the range
// of a double, and there it is far from zero either way.
long long decimal_magnitude(std::string_view int_digits, std::string_view frac_digits,
                            long long exponent) {
  const std::size_t lead = int_digits.find_first_not_of('0');
  if (lead != std::string_view::npos) {
    return exponent + static_cast<long long>(int_digits.size() - lead - 1);
  }
  const std::size_t frac_lead = frac_digits.find_first_not_of('0');
  if (frac_lead == std::string_view::npos) return std::numeric_limits<long long>::min();
  return exponent - static_cast<long long>(frac_lead + 1);
}

long long clamped_exponent(std::string_view digits, bool negative) {
  constexpr long long kLimit = 1'000'000'000;
  long long value = 0;
  for (char d : digits) {
    value = value * 10 + (d - '0');
    if (value > kLimit) {
      value = kLimit;
      break;
    }
  }
  return negative ? -value : value;
}

}  // namespace

std::optional<std::int64_t> parse_integer_text(std::string_view text) {
  std::u32string cps;
  if (!platform::utf8_decode(text, cps)) return std::nullopt;
  std::size_t i = 0;
  const bool negative = read_sign(cps, i);
  std::string digits;
  if (read_digits(cps, i, digits) == 0 || i != cps.size()) return std::nullopt;
  // The magnitude of the most negative value is one more than the largest.
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  std::uint64_t magnitude = 0;
  for (char d : digits) {
    const auto digit = static_cast<std::uint64_t>(d - '0');
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (negative) {
    return magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1) - 1;
  }
  return static_cast<std::int64_t>(magnitude);
}

std::optional<double> parse_float_text(std::string_view text) {
  std::u32string cps;
  if (!platform::utf8_decode(text, cps)) return std::nullopt;
  std::size_t i = 0;
  const bool negative = read_sign(cps, i);
  const double sign = negative ? -1.0 : 1.0;
  if (equals_ascii_word(cps, i, "inf") || equals_ascii_word(cps, i, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (equals_ascii_word(cps, i, "nan")) {
    return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
  }

  std::string int_digits;
  std::string frac_digits;
  std::string exp_digits;
  read_digits(cps, i, int_digits);
  bool has_point = false;
  if (i < cps.size() && cps[i] == U'.') {
    has_point = true;
    ++i;
    read_digits(cps, i, frac_digits);
  }
  if (int_digits.empty() && frac_digits.empty()) return std::nullopt;
  bool exp_negative = false;
  bool has_exponent = false;
  if (i < cps.size() && (cps[i] == U'e' || cps[i] == U'E')) {
    has_exponent = true;
    ++i;
    exp_negative = read_sign(cps, i);
    if (read_digits(cps, i, exp_digits) == 0) return std::nullopt;
  }
  if (i != cps.size()) return std::nullopt;

  std::string ascii = int_digits;
  if (has_point) ascii += "." + frac_digits;
  if (has_exponent) ascii += std::string(exp_negative ? "e-" : "e") + exp_digits;
  double value = 0.0;
  const auto [end, ec] =
      std::from_chars(ascii.data(), ascii.data() + ascii.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    const long long magnitude =
        decimal_magnitude(int_digits, frac_digits, clamped_exponent(exp_digits, exp_negative));
    value = magnitude >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != ascii.data() + ascii.size()) {
    return std::nullopt;
  }
  return sign * value;
}

std::string format_acad_number(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out = std::signbit(value) ? "-" : "";
  // Shortest round-trip digits in scientific form: d[.ddd]e±XX.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                                 std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  const bool exp_negative = exp_text.front() == '-';
  exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  if (exp_negative) exponent = -exponent;

  const auto n = static_cast<int>(digits.size());
  if (exponent >= -4 && exponent <= 15) {
    if (exponent < 0) {
      out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else if (exponent + 1 >= n) {
      out += digits + std::string(static_cast<std::size_t>(exponent + 1 - n), '0') + ".0";
    } else {
      out += digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
             digits.substr(static_cast<std::size_t>(exponent + 1));
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (n > 1) out += "." + digits.substr(1);
  out += exponent < 0 ? "e-" : "e+";
  const std::string exp_abs = std::to_string(exponent < 0 ? -exponent : exponent);
  if (exp_abs.size() < 2) out += "0";
  out += exp_abs;
  return out;
}

std::optional<std::pair<double, double>> parse_plot_scale(std::string_view text) {
  std::size_t colon = text.find(':');
  std::size_t width = 1;
  if (colon == std::string_view::npos) {
    colon = text.find("\xEF\xBC\x9A");  // "："
    width = 3;
  }
  if (colon == std::string_view::npos) return std::nullopt;
  const auto number = [](std::string_view part) -> std::optional<double> {
    const std::string t = platform::trim_unicode(std::string(part));
    const auto v = parse_float_text(t);
    if (!v || !std::isfinite(*v) || !(*v > 0)) return std::nullopt;
    return v;
  };
  const auto paper = number(text.substr(0, colon));
  const auto units = number(text.substr(colon + width));
  if (!paper || !units) return std::nullopt;
  return std::pair{*paper, *units};
}

}  // namespace velloran::job
