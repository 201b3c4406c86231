// 16.16 fixed-point conversions of the parameter records (a value v is stored as v * 65536).
#pragma once

#include <cmath>
#include <cstdint>

namespace TWS {

inline constexpr double kFixedOne = 65536.0;

namespace detail {
// Limits a product to the 32-bit range before it is turned into an integer.
// NaNs become 0; values beyond the range saturate.
inline int32_t saturateToInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);  // truncates toward zero
}
}  // namespace detail

// v * 65536 truncated toward zero (the declaring side).
inline int32_t fixedTruncated(double v) {
    return detail::saturateToInt32(v * kFixedOne);
}

// v * 65536 rounded half away from zero (the writing side): 0.5 / 65536 -> 1, -0.25 -> -16384.
inline int32_t fixedRounded(double v) {
    const double scaled = v * kFixedOne;
    return detail::saturateToInt32(scaled >= 0.0 ? scaled + 0.5 : scaled - 0.5);
}

// Exact: 65536 is a power of two.
inline double fixedToDouble(int32_t raw) {
    return raw / kFixedOne;
}

}  // namespace TWS
