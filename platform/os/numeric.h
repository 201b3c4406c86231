// The numeric vocabulary shared by every layer.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace korv_num {

// The square root of x rounded to the nearest double, as std::sqrt gives it, in a form a
// constant expression may use (std::sqrt is constexpr only as a GCC extension): the exact
// integer square root of the significand. No root lies halfway between two doubles, so the
// remainder alone decides the rounding. NaN, infinity and zero (either sign) come back as
// they are, a negative x gives NaN.
constexpr double sqrt_nearest_exact(double x) {
    if (x != x || x == 0.0 || x == std::numeric_limits<double>::infinity()) return x;
    if (x < 0.0) return std::numeric_limits<double>::quiet_NaN();
    if (x < std::numeric_limits<double>::min()) {  // subnormal: scale by 2^108, root by 2^-54
        return sqrt_nearest_exact(x * 0x1p108) * 0x1p-54;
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
constexpr double sqrt_nearest(double x) {
    if (std::is_constant_evaluated()) return sqrt_nearest_exact(x);
    return std::sqrt(x);
}

}  // namespace korv_num
