// Numeric helpers of the filters; the float-to-integer conversions are the shared ones.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/os/numeric.h"

// v when finite, else 0: one NaN or infinity would otherwise spread through a running sum or
// a recursive filter into the rest of its row and column.
inline float korv_finite_or_zero(float v) {
    return std::isfinite(v) ? v : 0.0f;
}
