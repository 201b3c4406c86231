// Float-to-integer conversions of the filters: limited first, NaN to 0, then truncated.
#pragma once

#include <cmath>
#include <cstdint>

// Truncation toward zero of v limited to 0..hi; NaN gives 0.
inline int32_t korv_trunc_limit(float v, int32_t hi) {
    if (!(v > 0.0f)) return 0;  // NaN and everything <= 0
    if (v >= float(hi)) return hi;
    return static_cast<int32_t>(v);
}
inline int32_t korv_trunc_limit(double v, int32_t hi) {
    if (!(v > 0.0)) return 0;
    if (v >= double(hi)) return hi;
    return static_cast<int32_t>(v);
}

inline uint16_t korv_to_u16(float v) {
    return static_cast<uint16_t>(korv_trunc_limit(v, 65535));
}
inline uint16_t korv_to_u16(double v) {
    return static_cast<uint16_t>(korv_trunc_limit(v, 65535));
}
inline uint8_t korv_to_u8(float v) {
    return static_cast<uint8_t>(korv_trunc_limit(v, 255));
}
inline uint8_t korv_to_u8(double v) {
    return static_cast<uint8_t>(korv_trunc_limit(v, 255));
}

// v when finite, else 0: one NaN or infinity would otherwise spread through a running sum or
// a recursive filter into the rest of its row and column.
inline float korv_finite_or_zero(float v) {
    return std::isfinite(v) ? v : 0.0f;
}
