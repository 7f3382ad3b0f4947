// Numbers typed into the import parameters, and numbers written into
// AutoCAD command texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velloran::job {

// An integer: optional ASCII sign, then decimal digits, where every Unicode
// decimal digit (full-width ones from a Chinese input method included)
// counts as the ASCII digit of the same value, and single underscores may
// stand between two digits (1_0 is 10). The caller trims white space first.
// Malformed text, and values outside 64 bits, give nullopt.
std::optional<std::int64_t> parse_integer_text(std::string_view text);

// A floating-point number: optional ASCII sign, then digits with an optional
// decimal point and an optional exponent (ASCII "e" or "E", optional sign,
// digits), digits and underscores as for integers; or one of the words inf,
// infinity and nan in any letter case. There is no decimal comma. The value
// is the correctly rounded double; magnitudes beyond its range give an
// infinity, below it zero (keeping the sign).
std::optional<double> parse_float_text(std::string_view text);

// A plot scale "M:N" (also with the full-width colon "："): M millimetres of
// paper for N drawing units, both finite and above zero, white space around
// each allowed. Anything else gives nullopt.
std::optional<std::pair<double, double>> parse_plot_scale(std::string_view text);

// The number rule of AutoCAD command texts: the shortest digits that read
// back to the same double, without exponent and with a fractional part
// (1.0, 0.5, 0.0001, 9999999999999998.0) for decimal exponents -4 to 15,
// else d[.ddd]e±XX (1e-05, 1.5e+16, 1e+100); inf, -inf, nan; -0.0.
std::string format_acad_number(double value);

}  // namespace velloran::job
