// The numeric vocabulary shared by every layer: the float-to-integer conversions (each limits
// first, NaN to 0, then truncates toward zero, so no conversion is undefined for any input),
// the channel scale constants, and a square root a constant expression may use.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

// Full scales and their reciprocals, in the precision each is used in. Multiplying by a
// reciprocal is not dividing by the full scale: callers that divide keep dividing.
inline constexpr float kKorvFull16 = 65535.0f;           // a 16-bit channel's full scale
inline constexpr float kKorv16ToUnit = 1.0f / 65535.0f;  // 16-bit scale to 0..1, single
inline constexpr double kKorv16ToUnitD = 1.0 / 65535.0;  // 16-bit scale to 0..1, double
inline constexpr float kKorvFull8 = 255.0f;              // an 8-bit channel's full scale
static_assert(kKorv16ToUnit == 1.5259022e-05f && kKorv16ToUnitD == 1.5259021896696422e-5);

// v limited to 0..hi and truncated toward zero; NaN and everything <= 0 give 0.
constexpr int32_t korv_trunc_limit(float v, int32_t hi) {
    if (!(v > 0.0f)) return 0;
    if (v >= static_cast<float>(hi)) return hi;
    return static_cast<int32_t>(v);
}
constexpr int32_t korv_trunc_limit(double v, int32_t hi) {
    if (!(v > 0.0)) return 0;
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<int32_t>(v);
}

// A 16-bit (0..65535) or 8-bit (0..255) channel from a value on that channel's scale.
constexpr uint16_t korv_to_u16(float v) {
    return static_cast<uint16_t>(korv_trunc_limit(v, 65535));
}
constexpr uint16_t korv_to_u16(double v) {
    return static_cast<uint16_t>(korv_trunc_limit(v, 65535));
}
constexpr uint8_t korv_to_u8(float v) {
    return static_cast<uint8_t>(korv_trunc_limit(v, 255));
}
constexpr uint8_t korv_to_u8(double v) {
    return static_cast<uint8_t>(korv_trunc_limit(v, 255));
}
// A 16-bit channel from a unit-scale (0..1) float: v * 65535 in single precision, then limited.
constexpr uint16_t korv_unit_to_u16(float v) {
    return korv_to_u16(v * kKorvFull16);
}

// v truncated toward zero, saturated to the int32 range; NaN gives 0.
constexpr int32_t korv_trunc_i32(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}
constexpr int32_t korv_trunc_i32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The square root of x rounded to the nearest double, as std::sqrt gives it, in a form a
// constant expression may use (std::sqrt is constexpr only as a GCC extension): the exact
// integer square root of the significand. No root lies halfway between two doubles, so the
// remainder alone decides the rounding. NaN, infinity and zero (either sign) come back as
// they are, a negative x gives NaN.
constexpr double korv_sqrt_nearest_exact(double x) {
    if (x != x || x == 0.0 || x == std::numeric_limits<double>::infinity()) return x;
    if (x < 0.0) return std::numeric_limits<double>::quiet_NaN();
    if (x < std::numeric_limits<double>::min()) {  // subnormal: scale by 2^108, root by 2^-54
        return korv_sqrt_nearest_exact(x * 0x1p108) * 0x1p-54;
    }
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    unsigned __int128 m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    int e = static_cast<int>(bits >> 52) - 1075;  // x = m * 2^e
    if (e & 1) m <<= 1, --e;
    const unsigned __int128 n = m << 52;  // 2^104 <= n < 2^106: a root of 53 bits
    unsigned __int128 root = 0, rem = 0;
    for (int i = 104; i >= 0; i -= 2) {  // two bits of n per bit of the root
        rem = (rem << 2) | ((n >> i) & 3);
        const unsigned __int128 trial = (root << 2) | 1;
        root <<= 1;
        if (rem >= trial) rem -= trial, root |= 1;
    }
    if (rem > root) ++root;                                       // n > (root + 1/2)^2
    double r = static_cast<double>(static_cast<uint64_t>(root));  // exact: root <= 2^53
    for (int k = e / 2 - 26; k > 0; --k) r *= 2.0;
    for (int k = e / 2 - 26; k < 0; ++k) r *= 0.5;
    return r;
}

// The same value: computed exactly at compile time, by the hardware at run time.
constexpr double korv_sqrt_nearest(double x) {
    if (std::is_constant_evaluated()) return korv_sqrt_nearest_exact(x);
    return std::sqrt(x);
}
