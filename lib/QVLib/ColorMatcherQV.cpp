/*
 * Recolours a frame by sending each of its red, green and blue values through a curve of two
 * straight lines that meet at the midtone. ColorMatcher first moves the targets toward the
 * references by the amount, still in 8 bits, then converts all six colours to the frame's channel
 * type and hands them to MatchColors. Integer frames get one table per channel from
 * BuildLUTForChannel, built once before the rows are walked; float frames evaluate MatchFloat for
 * each value. Alpha passes through unchanged, except that transparent pixels are replaced by the
 * zero pixel.
 */
#include "lib/QVLib/ColorMatcherQV.h"

#include <algorithm>
#include <cmath>

#include "lib/QVLib/ChannelMath.h"

namespace QVLib {

namespace {

// An 8-bit colour value in channel type C.
template <ChannelType C>
typename C::Storage FromByte(int c) {
    // Full scale is met exactly by the integer forms: 255 * 65795 >> 9 is 32768 and 255 * 257 is
    // 65535. The float form is clamped so that rounding in the reciprocal cannot lift 255 above 1.
    if constexpr (kFloatChannel<C>)
        return std::clamp(static_cast<float>(c) * (1.0f / 255.0f), 0.0f, 1.0f);
    else if constexpr (C::kFullScale == 32768)
        return static_cast<uint16_t>((c * 65795) >> 9);
    else if constexpr (C::kFullScale == 65535)
        return static_cast<uint16_t>(c * 257);
    else
        return static_cast<uint8_t>(c);
}

template <ChannelType C>
Pixel<C> FromBytes(const Pixel<Channel8>& p) {
    return Pixel<C>(FromByte<C>(p.alpha), FromByte<C>(p.red), FromByte<C>(p.green),
                    FromByte<C>(p.blue));
}

// t moved toward s: s + (t - s) x amount, rounded half away from zero.
uint8_t Toward(int s, int t, float amount) {
    // With s = 100, t = 200 and an amount of 0.25 the result is 125; with s = 10, t = 15 and 0.5
    // it is 12.5, rounded to 13.
    const float v = std::roundf(static_cast<float>(s) + static_cast<float>(t - s) * amount);
    return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

// The alpha is the target's own and has no effect on the match, as MatchColors reads only the
// colours of its references and targets.
Pixel<Channel8> MovedTarget(const Pixel<Channel8>& reference, const Pixel<Channel8>& target,
                            float amount) {
    return Pixel<Channel8>(target.alpha, Toward(reference.red, target.red, amount),
                           Toward(reference.green, target.green, amount),
                           Toward(reference.blue, target.blue, amount));
}

// The float curve of one channel value.
float MatchFloat(float x, float sH, float sM, float sS, float tH, float tM, float tS) {
    double y;
    if (x < sM) {
        // The lower line runs through (sS, tS) and (sM, tM) and carries on below sS. When shadow
        // and midtone references coincide, the divisor 1 avoids a division by zero and the line
        // still passes through (sM, tM).
        float d1 = sM - sS;
        if (d1 == 0.0f) d1 = 1.0f;
        const double k1 = static_cast<double>(tM - tS) / d1;
        const float b = static_cast<float>(tM - sM * k1);
        y = static_cast<float>(b + x * k1);
    } else {
        // The upper line starts at (sM, tM), so the two segments meet there without a jump. A NaN
        // x also comes here, because the comparison with sM is false.
        float d2 = sH - sM;
        if (d2 == 0.0f) d2 = 1.0f;
        y = static_cast<float>(tM + (x - sM) * (static_cast<double>(tH - tM) / d2));
    }
    const float f = static_cast<float>(y);
    return f > 0.0f ? std::min(f, 1.0f) : 0.0f;  // NaN to 0
}

template <ChannelType C>
void MatchColors(Context& context, const PixelBuf<Pixel<C>>& dst, const PixelBuf<Pixel<C>>& src,
                 const Pixel<C>& sH, const Pixel<C>& sM, const Pixel<C>& sS, const Pixel<C>& tH,
                 const Pixel<C>& tM, const Pixel<C>& tS) {
    if constexpr (kFloatChannel<C>) {
        for (int y = 0; y < dst.height; ++y) {
            context.checkAbort();
            const Pixel<C>* in = src.row(y);
            Pixel<C>* out = dst.row(y);
            for (int x = 0; x < dst.width; ++x) {
                // The pixel is copied before its place is written, so this loop also works when
                // dst and src are the same buffer.
                const Pixel<C> p = in[x];
                // Written as a negated comparison so that a NaN alpha counts as transparent, along
                // with zero and negative ones.
                if (!(p.alpha > 0.0f)) {
                    out[x] = Pixel<C>::kZeroValue;
                    continue;
                }
                out[x] = Pixel<C>(
                    p.alpha, MatchFloat(p.red, sH.red, sM.red, sS.red, tH.red, tM.red, tS.red),
                    MatchFloat(p.green, sH.green, sM.green, sS.green, tH.green, tM.green, tS.green),
                    MatchFloat(p.blue, sH.blue, sM.blue, sS.blue, tH.blue, tM.blue, tS.blue));
            }
        }
    } else {
        // The tables cost one pass over the channel's range each, after which a pixel needs three
        // lookups instead of three curve evaluations.
        const auto red = BuildLUTForChannel<C>(sH.red, sM.red, sS.red, tH.red, tM.red, tS.red);
        const auto green =
            BuildLUTForChannel<C>(sH.green, sM.green, sS.green, tH.green, tM.green, tS.green);
        const auto blue =
            BuildLUTForChannel<C>(sH.blue, sM.blue, sS.blue, tH.blue, tM.blue, tS.blue);
        // A damaged value above full scale reads the table's last entry.
        const auto look = [](const ChannelLUT<C>& t, typename C::Storage v) {
            return t.table[static_cast<std::size_t>(Capped<C>(v))];
        };
        for (int y = 0; y < dst.height; ++y) {
            context.checkAbort();
            const Pixel<C>* in = src.row(y);
            Pixel<C>* out = dst.row(y);
            for (int x = 0; x < dst.width; ++x) {
                const Pixel<C> p = in[x];
                if (p.alpha == 0) {
                    out[x] = Pixel<C>::kZeroValue;
                    continue;
                }
                out[x] = Pixel<C>(p.alpha, look(*red, p.red), look(*green, p.green),
                                  look(*blue, p.blue));
            }
        }
    }
}

}  // namespace

template <ChannelType C>
std::unique_ptr<ChannelLUT<C>> BuildLUTForChannel(int32_t sH, int32_t sM, int32_t sS, int32_t tH,
                                                  int32_t tM, int32_t tS) {
    constexpr int32_t M = C::kFullScale;
    auto lut = std::make_unique<ChannelLUT<C>>();
    const auto entry = [](double v) { return LimitedTrunc<typename C::Storage>(v, 0, M); };
    // The two loops together fill each entry from 0 to M once, whatever sM is: at or below 0 only
    // the upper line is used, above M only the lower one.
    if (sM > 0) {
        const double k1 = double(tM - tS) / (sM == sS ? 1.0 : double(sM - sS));
        // Offset and result are both truncated. With shadow 10 to 0 and midtone 100 to 120, k1 is
        // 1.333 and b is -13, so entry 55 is 73.33 - 13 = 60 and entry 5 falls below zero and is
        // stored as 0.
        const double b = std::trunc(double(tM) - double(sM) * k1);
        for (int32_t i = 0; i < std::min(sM, M + 1); ++i)
            lut->table[i] = entry(std::trunc(i * k1 + b));
    }
    if (sM <= M) {
        const double k2 = double(tH - tM) / (sH == sM ? 1.0 : double(sH - sM));
        // With midtone 100 to 120 and highlight 200 to 255, k2 is 1.35: entry 150 becomes 187, and
        // entry 240 would be 309 and is limited to 255 at 8 bits.
        for (int32_t i = std::max(sM, 0); i <= M; ++i)
            lut->table[i] = entry(double(i - sM) * k2 + tM);
    }
    return lut;
}

void ColorMatcher(Context& context, const PixelBuffer& destination, const PixelBuffer& source,
                  float amount, const Pixel<Channel8>& refHighlight,
                  const Pixel<Channel8>& refMidtone, const Pixel<Channel8>& refShadow,
                  Pixel<Channel8> highlight, Pixel<Channel8> midtone, Pixel<Channel8> shadow,
                  bool /*unused*/) {
    _Assert(amount >= 0.0f && amount <= 1.0f, __LINE__, kColorMatcherFile);
    _Assert(destination.sameSize(source), __LINE__, kColorMatcherFile);
    Dispatch<PixelTypes>(destination, "ColorMatcher", [&]<class P>(const FrameBuf<P>& typed) {
        using C = typename P::Channel;
        const auto& dst = dynamic_cast<const PixelBuf<P>&>(typed);
        const auto& src = dynamic_cast<const PixelBuf<P>&>(source);
        if (amount < 0.01f) {
            dst.load(src, kAlignTopLeft);
            return;
        }
        // Moving the targets before the conversion means they travel in 8-bit steps even for
        // deeper frames: at an amount of 0.01 a distance of 40 rounds to no move at all.
        const Pixel<Channel8> h = MovedTarget(refHighlight, highlight, amount);
        const Pixel<Channel8> s = MovedTarget(refShadow, shadow, amount);
        const Pixel<Channel8> m = MovedTarget(refMidtone, midtone, amount);
        MatchColors<C>(context, dst, src, FromBytes<C>(refHighlight), FromBytes<C>(refMidtone),
                       FromBytes<C>(refShadow), FromBytes<C>(h), FromBytes<C>(m), FromBytes<C>(s));
    });
}

// The template's body is in this source file, so other sources can link only to these three
// integer forms; float frames do not use a table.
template std::unique_ptr<ChannelLUT<Channel8>> BuildLUTForChannel<Channel8>(int32_t, int32_t,
                                                                            int32_t, int32_t,
                                                                            int32_t, int32_t);
template std::unique_ptr<ChannelLUT<Channel15>> BuildLUTForChannel<Channel15>(int32_t, int32_t,
                                                                              int32_t, int32_t,
                                                                              int32_t, int32_t);
template std::unique_ptr<ChannelLUT<Channel16>> BuildLUTForChannel<Channel16>(int32_t, int32_t,
                                                                              int32_t, int32_t,
                                                                              int32_t, int32_t);

}  // namespace QVLib
