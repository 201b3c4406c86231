/*
 * Does the integer conversions in 128-bit arithmetic and saturates at the end, so no shift or
 * product overflows before the limit is applied. Conversions from double limit before they cast,
 * and those to double divide by a power of two.
 */
#include "platform/os/fixmath.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using Wide = __int128;

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

int32_t saturate(Wide v) {
    if (v > kMax) return kMax;
    if (v < kMin) return kMin;
    return static_cast<int32_t>(v);
}

// num / den rounded to nearest, halves away from zero, then saturated.
int32_t roundDiv(Wide num, Wide den) {
    if (den == 0) return num < 0 ? kMin : kMax;
    const bool negative = (num < 0) != (den < 0);
    const Wide n = num < 0 ? -num : num;
    const Wide d = den < 0 ? -den : den;
    // Adding half the divisor to the magnitude rounds halves up: 5 / 2 gives (10 + 2) / 4 = 3, and
    // -5 / 2 gives -3 once the sign is restored.
    const Wide q = (2 * n + d) / (2 * d);
    return saturate(negative ? -q : q);
}

// x * scale rounded the same way; NaN gives 0, infinities saturate.
int32_t fromDouble(double x, double scale) {
    if (std::isnan(x)) return 0;
    const double v = x * scale;
    // The limits come before the cast because casting an out-of-range double to int32_t is
    // undefined.
    if (v >= 2147483647.0) return kMax;
    if (v <= -2147483648.0) return kMin;
    return static_cast<int32_t>(std::round(v));  // std::round: halves away from zero
}

}  // namespace

Fixed FixDiv(Fixed x, Fixed y) {
    return roundDiv(Wide(x) << 16, y);
}
Fract FracDiv(Fract x, Fract y) {
    return roundDiv(Wide(x) << 30, y);
}
Fixed FixMul(Fixed a, Fixed b) {
    return roundDiv(Wide(a) * b, Wide(1) << 16);
}
Fract FracMul(Fract x, Fract y) {
    return roundDiv(Wide(x) * y, Wide(1) << 30);
}
Fixed FixRatio(int16_t numer, int16_t denom) {
    return FixDiv(numer, denom);
}

Fixed Frac2Fix(Fract x) {
    return roundDiv(x, Wide(1) << 14);
}
Fract Fix2Frac(Fixed x) {
    // 2.0 is 131072, which shifts to 2^31 and saturates to kMax.
    return saturate(Wide(x) << 14);
}

double Fix2X(Fixed x) {
    return x / 65536.0;
}
Fixed X2Fix(double x) {
    return fromDouble(x, 65536.0);
}
double Frac2X(Fract x) {
    return x / 1073741824.0;
}
Fract X2Frac(double x) {
    return fromDouble(x, 1073741824.0);
}

int32_t Fix2Long(Fixed x) {
    return roundDiv(x, Wide(1) << 16);
}
Fixed Long2Fix(int32_t x) {
    return saturate(Wide(x) << 16);
}
