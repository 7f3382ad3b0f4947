/*
 * Orders names and paths for display. compare_loosely gives the main order and records
 * leading-zero differences in an out-parameter, natural_compare adds the zero and byte-case
 * tie-breaks, and natural_path_less applies it component by component.
 */
#include "files/natural_order.h"

#include <cstddef>

namespace velloran::files {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Works on unsigned bytes, so the bytes of UTF-8 characters sort above ASCII and in code point
// order.
unsigned char folded(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

int sign(int v) { return (v > 0) - (v < 0); }

// The order without the tie-breaks: digit runs by value, the rest folded.
// `zeros` receives the first difference in leading zeros (fewer first).
int compare_loosely(std::string_view a, std::string_view b, int& zeros) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      const std::size_t a_start = i;
      const std::size_t b_start = j;
      while (i < a.size() && a[i] == '0') ++i;
      while (j < b.size() && b[j] == '0') ++j;
      const std::size_t a_digits = i;
      const std::size_t b_digits = j;
      while (i < a.size() && is_digit(a[i])) ++i;
      while (j < b.size() && is_digit(b[j])) ++j;
      const std::size_t a_len = i - a_digits;
      const std::size_t b_len = j - b_digits;
      // Digit runs are never converted to numbers, so any length works: after leading zeros are
      // skipped a shorter run is smaller ("2" before "10"), and runs of equal length compare as
      // text ("12" before "19").
      if (a_len != b_len) return a_len < b_len ? -1 : 1;
      const int by_digits = a.substr(a_digits, a_len).compare(b.substr(b_digits, b_len));
      if (by_digits != 0) return sign(by_digits);
      // Only the first difference counts: "a007" against "a7" stores 1, so "a7" comes first if
      // nothing else differs.
      if (zeros == 0) zeros = sign(static_cast<int>(a_digits - a_start) - static_cast<int>(b_digits - b_start));
      continue;
    }
    const unsigned char ca = folded(a[i]);
    const unsigned char cb = folded(b[j]);
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  // When one name is a prefix of the other, the shorter comes first: "a" before "a1".
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

int natural_compare(std::string_view a, std::string_view b) {
  int zeros = 0;
  if (const int loose = compare_loosely(a, b, zeros); loose != 0) return loose;
  if (zeros != 0) return zeros;
  // Same but for letter case: upper case first, as the bytes say.
  return sign(a.compare(b));
}

bool natural_path_less(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    std::size_t i_end = i;
    while (i_end < a.size() && !is_separator(a[i_end])) ++i_end;
    std::size_t j_end = j;
    while (j_end < b.size() && !is_separator(b[j_end])) ++j_end;
    if (const int c = natural_compare(a.substr(i, i_end - i), b.substr(j, j_end - j)); c != 0) return c < 0;
    i = i_end + (i_end < a.size() ? 1 : 0);
    j = j_end + (j_end < b.size() ? 1 : 0);
  }
  // Whichever path ran out of components first is smaller: "a" before "a/b"; both ending together
  // means equal.
  if (i < a.size() || j < b.size()) return i >= a.size();
  return false;
}

}  // namespace velloran::files
