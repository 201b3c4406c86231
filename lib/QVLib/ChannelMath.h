// Per-channel-type arithmetic shared by the post-key operations: the product of two channel
// values on the type's own scale, and the limited conversion of a float into a channel value.
//
// One vocabulary, written once per full scale: 8-bit products divide by 255 rounded, 15-bit
// products shift by 15, 16-bit products shift by 16 (so 65535 x 65535 gives 65534), float
// products are single precision.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "lib/QVLib/Pixel.h"

namespace QVLib {

template <ChannelType C>
inline constexpr bool kFloatChannel = std::is_floating_point_v<typename C::Storage>;

// Integer arithmetic type of a channel: wide enough for a product of two values.
template <ChannelType C>
using ChannelInt = std::conditional_t<kFloatChannel<C>, float, int64_t>;

// x * y on the channel's scale. Integer operands must be non-negative; products are formed in
// 64 bits, so even damaged values above full scale cannot wrap.
template <ChannelType C>
constexpr ChannelInt<C> MulScaled(ChannelInt<C> x, ChannelInt<C> y) {
    if constexpr (kFloatChannel<C>) {
        return x * y;
    } else if constexpr (C::kFullScale == 255) {
        const int64_t t = x * y + 128;
        return (t + (t >> 8)) >> 8;  // x * y / 255, rounded to nearest
    } else if constexpr (C::kFullScale == 32768) {
        return (x * y) >> 15;
    } else {
        static_assert(C::kFullScale == 65535);
        return (x * y) >> 16;  // a shift, not a division by 65535
    }
}

// A value limited to lo..hi before it becomes an integer; NaN becomes lo.
template <class Int>
constexpr Int LimitedTrunc(double v, Int lo, Int hi) {
    if (!(v > static_cast<double>(lo))) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<Int>(v);
}

// A float (already on the channel's scale) as a channel value: truncated toward zero and
// limited to 0..full scale, NaN to 0. Float channels keep the value as it is.
template <ChannelType C>
constexpr typename C::Storage StoreTrunc(double v) {
    if constexpr (kFloatChannel<C>)
        return static_cast<float>(v);
    else
        return LimitedTrunc<typename C::Storage>(v, 0, C::kFullScale);
}

// A float on the unit scale (0..1) as an 8-bit code: limited to 0..1 first (NaN to 0), then
// times 255 in single precision, truncated.
constexpr int UnitToByte(float v) {
    const float limited = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return static_cast<int>(limited * 255.0f);
}

// Integer channel values above full scale (a damaged frame) are taken as full scale.
template <ChannelType C>
constexpr int64_t Capped(typename C::Storage v) {
    if constexpr (kFloatChannel<C>)
        return 0;
    else
        return v > C::kFullScale ? int64_t{C::kFullScale} : int64_t{v};
}

}  // namespace QVLib
