#pragma once
// The culture-invariant number texts of the result tables and the motion readout.
#include <cstdint>
#include <string>

namespace fishtap {

// Plain decimal digits, a leading "-" for negative values, no grouping.
std::string FormatInt(int32_t value);

// General format with 7 significant digits: the float's exact value is rounded to 7 significant digits (ties
// away from zero); fixed notation when the rounded value's decimal exponent is in (-5, 7), else scientific
// with "E", a sign and at least two exponent digits; no trailing zeros, no point for whole numbers. "NaN",
// "Infinity", "-Infinity"; negative zero is written "0".
std::string FormatFloat(float value);

// Fixed point with two decimals ("F2"). As for the general format, the value is first rounded to 7
// significant digits and that is rounded to two decimals, ties away from zero (1.005f, exactly 1.00499999523,
// gives "1.01"). A value that rounds to zero has no sign ("0.00").
std::string FormatFixed2(float value);

}  // namespace fishtap
