// Fixed-point helpers: Fixed is 16.16, Fract is 2.30.
//
// One rule for every function here: the result is the exact mathematical value rounded to
// the nearest representable number, halves away from zero; a result outside the 32-bit range
// saturates to 0x7fffffff or -0x80000000. Division by zero saturates toward the sign of the
// numerator (a zero numerator counts as positive). NaN converts to 0.
#pragma once

#include "platform/os/types.h"

inline constexpr Fixed fixed1 = 0x00010000;
inline constexpr Fract fract1 = 0x40000000;

Fixed FixDiv(Fixed x, Fixed y);                // x / y in 16.16 (any common scale of x and y)
Fract FracDiv(Fract x, Fract y);               // x / y in 2.30
Fixed FixMul(Fixed a, Fixed b);                // a * b, both 16.16
Fract FracMul(Fract x, Fract y);               // x * y, both 2.30
Fixed FixRatio(int16_t numer, int16_t denom);  // numer / denom in 16.16

Fixed Frac2Fix(Fract x);  // 2.30 to 16.16
Fract Fix2Frac(Fixed x);  // 16.16 to 2.30

double Fix2X(Fixed x);  // exact
Fixed X2Fix(double x);
double Frac2X(Fract x);  // exact
Fract X2Frac(double x);

int32_t Fix2Long(Fixed x);  // nearest integer
Fixed Long2Fix(int32_t x);
