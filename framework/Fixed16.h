// 16.16 fixed-point conversions of the parameter records (a value v is stored as v * 65536).
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/os/numeric.h"

namespace TWS {

inline constexpr double kFixedOne = 65536.0;

// v * 65536 truncated toward zero (the declaring side).
inline int32_t fixedTruncated(double v) {
    return korv_trunc_i32(v * kFixedOne);  // NaN 0, beyond the range saturated
}

// v * 65536 rounded half away from zero (the writing side): 0.5 / 65536 -> 1, -0.25 -> -16384.
inline int32_t fixedRounded(double v) {
    const double scaled = v * kFixedOne;
    return korv_trunc_i32(scaled >= 0.0 ? scaled + 0.5 : scaled - 0.5);
}

// Exact: 65536 is a power of two.
inline double fixedToDouble(int32_t raw) {
    return raw / kFixedOne;
}

}  // namespace TWS
