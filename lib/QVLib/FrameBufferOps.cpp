/*
 * Rewrites the elements of a library buffer in place through its row pointers, so a const buffer
 * reference does not protect the pixels. Each public function passes a generic lambda to Dispatch,
 * which calls it with the concrete element type or fails when that type is not listed. The lambda
 * does its remaining type, size or amount checks before its loops. Integer and float channels take
 * separate compile-time branches, because only integers need limiting to their storage range.
 */
#include "lib/QVLib/FrameBufferOps.h"

#include <cmath>

#include "lib/QVLib/ChannelMath.h"

namespace QVLib {

namespace {

// The integer product stays in 64 bits until it is limited to full scale. Two Channel15 values
// above 32768 can give a product above 32768, which is stored as 32768. Float products are not
// limited.
template <ChannelType C>
typename C::Storage AlphaProduct(typename C::Storage a, typename C::Storage b) {
    if constexpr (kFloatChannel<C>)
        return a * b;
    else
        return static_cast<typename C::Storage>(
            std::min<int64_t>(MulScaled<C>(a, b), C::kFullScale));
}

// The line of the same-type check of MultAlphaChannels for each pixel type.
template <ChannelType C>
constexpr int kMultTypeLine = std::is_same_v<C, Channel8>    ? FrameBufferOpsLine::kMultType8
                              : std::is_same_v<C, Channel15> ? FrameBufferOpsLine::kMultType15
                              : std::is_same_v<C, Channel16> ? FrameBufferOpsLine::kMultType16
                                                             : FrameBufferOpsLine::kMultTypeFloat;

// v moved by the factor k toward full scale (up) or zero, in single precision, truncated.
template <ChannelType C>
typename C::Storage Brightened(typename C::Storage v, float k, bool up) {
    constexpr float M = static_cast<float>(C::kFullScale);
    const float value = static_cast<float>(v);
    // The factor k is the share of the distance that remains. For 8-bit v = 100 and k = 0.625, up
    // gives 255 - 155 x 0.625 = 158.125, stored as 158, and down gives 62.5, stored as 62.
    const float moved = up ? M - (M - value) * k : value * k;
    if constexpr (kFloatChannel<C>)
        return moved;
    else
        return StoreTrunc<C>(moved);
}

// Magnitude 0.5 gives 0.625 and magnitude 1 gives 0.25. Multiplying and dividing by M cancels
// except for float rounding, which the powers of two 32768 and 1 do not cause.
template <ChannelType C>
float BrightenFactor(float magnitude) {
    constexpr float M = static_cast<float>(C::kFullScale);
    return (1.0f - 0.75f * magnitude) * M / M;
}

}  // namespace

void MultAlphaChannels(const PixelBuffer& dst, const PixelBuffer& src) {
    Dispatch<PixelTypes>(dst, "MultAlphaChannels", [&]<class P>(const FrameBuf<P>& typed) {
        using C = typename P::Channel;
        // Comparing keys before the casts makes a src of another pixel type fail this check
        // instead of throwing std::bad_cast.
        _Assert(src.elementKey() == typed.elementKey(), kMultTypeLine<C>, kFrameBufferOpsFile);
        const auto& d = dynamic_cast<const PixelBuf<P>&>(typed);
        const auto& s = dynamic_cast<const PixelBuf<P>&>(src);
        _Assert(d.sameSize(s), FrameBufferOpsLine::kMultSize, kFrameBufferOpsFile);
        for (int y = 0; y < d.height; ++y) {
            P* out = d.row(y);
            const P* in = s.row(y);
            for (int x = 0; x < d.width; ++x)
                out[x].alpha = AlphaProduct<C>(out[x].alpha, in[x].alpha);
        }
    });
}

void MaskAlpha(const PixelBuffer& pixels, const ChannelBuffer& mask) {
    Dispatch<PixelTypes>(pixels, "MaskAlpha", [&]<class P>(const FrameBuf<P>& typed) {
        using C = typename P::Channel;
        // Only float pixels get this check; for integer pixels a mask of another channel type
        // fails at the reference cast below.
        if constexpr (kFloatChannel<C>)
            _Assert(mask.elementKey() == Channel32f::kKey, FrameBufferOpsLine::kMaskFloatType,
                    kFrameBufferOpsFile);
        const auto& m = dynamic_cast<const ChannelBuf<C>&>(mask);
        const auto& d = dynamic_cast<const PixelBuf<P>&>(typed);
        _Assert(d.sameSize(m), FrameBufferOpsLine::kMaskSize, kFrameBufferOpsFile);
        for (int y = 0; y < d.height; ++y) {
            P* out = d.row(y);
            const auto* in = m.row(y);
            for (int x = 0; x < d.width; ++x) out[x].alpha = AlphaProduct<C>(out[x].alpha, in[x]);
        }
    });
}

void Brighten(const FrameBuffer& buffer, float amount) {
    const float magnitude = std::fabs(amount);
    // NaN compares false, so a pixel buffer given NaN is darkened: 8-bit 100 becomes 25.
    const bool up = amount > 0.0f;
    Dispatch<BufferTypes>(buffer, "Brighten", [&]<class T>(const FrameBuf<T>& typed) {
        using C = typename Element<T>::Channel;
        float k;
        if constexpr (Element<T>::kMultiChannel) {
            if (!(magnitude <= 1.0f)) {
                k = 0.25f;  // beyond the range (or NaN) acts as the full amount
            } else {
                // Returning early also avoids truncation loss: at amount -0.005, 8-bit 100 would
                // become 99.6 and be stored as 99.
                if (magnitude < 0.01f) return;
                k = BrightenFactor<C>(magnitude);
            }
        } else {
            // NaN fails this comparison too, so no separate test is needed.
            _Assert(magnitude <= 1.0f, FrameBufferOpsLine::kBrightenAmount, kFrameBufferOpsFile);
            if (magnitude < 0.01f) return;
            k = BrightenFactor<C>(magnitude);
        }
        for (int y = 0; y < typed.height; ++y) {
            auto* row = typed.row(y);
            for (int x = 0; x < typed.width; ++x) {
                if constexpr (Element<T>::kMultiChannel) {
                    row[x].red = Brightened<C>(row[x].red, k, up);
                    row[x].green = Brightened<C>(row[x].green, k, up);
                    row[x].blue = Brightened<C>(row[x].blue, k, up);
                } else {
                    row[x] = Brightened<C>(row[x], k, up);
                }
            }
        }
    });
}

void Invert(const ChannelBuffer& channel) {
    Dispatch<ChannelTypes>(channel, "Invert", [&]<class C>(const FrameBuf<C>& typed) {
        constexpr auto M = C::kFullScale;
        for (int y = 0; y < typed.height; ++y) {
            auto* row = typed.row(y);
            for (int x = 0; x < typed.width; ++x) {
                // Float values are not capped, so 1.25 inverts to -0.25.
                if constexpr (kFloatChannel<C>)
                    row[x] = M - row[x];
                else  // a damaged value above full scale inverts to 0, never wraps
                    row[x] = static_cast<typename C::Storage>(M - Capped<C>(row[x]));
            }
        }
    });
}

}  // namespace QVLib
