// The text form of a floating-point answer typed into AutoCAD's command line
// (the scale and rotation of the PDF import).
#pragma once

#include <string>

namespace velloran::autocad {

// Shortest digits that read back to the same double. Decimal exponents from
// -4 to 15 are written out in fixed form with at least one fractional digit
// ("1.0", "0.0001", "9007199254740993.0"); others in exponent form with a
// signed exponent of at least two digits ("1e-05", "1.5e+16"). The special
// values are "inf", "-inf" and "nan"; negative zero is "-0.0".
std::string format_acad_number(double value);

}  // namespace velloran::autocad
