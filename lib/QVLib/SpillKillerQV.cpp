/*
 * Loads the source into the destination, resolves the pixel type at run time and the spill channel
 * from the mode, then runs a loop specialised for both. Each pixel gets a limit L from its two
 * other channels and an upper bound U above it. A spill value within L..U keeps only part of its
 * excess over L; one outside that band stays as it is. Float channels compute directly, the others
 * in int64_t with the factors brought to the channel's scale.
 */
#include "lib/QVLib/SpillKillerQV.h"

#include <algorithm>
#include <cmath>

#include "lib/QVLib/ChannelMath.h"

namespace QVLib {

namespace {

bool UnitFactor(float v) {
    return v >= 0.0f && v <= 1.0f;  // NaN fails
}

// x scaled by the factor F (F on the channel's scale, 0..full scale).
template <ChannelType C>
int64_t Frac(int64_t x, int64_t F) {
    return MulScaled<C>(x, F);
}

// Spill, first other and second other channel as member pointers, fixed per instantiation.
template <ChannelType C, auto kSpill, auto kO1, auto kO2>
void KillSpill(Context& context, const PixelBuf<Pixel<C>>& d, float range, float tolerance,
               float keep) {
    if constexpr (kFloatChannel<C>) {
        for (int y = 0; y < d.height; ++y) {
            context.checkAbort();
            Pixel<C>* row = d.row(y);
            for (int x = 0; x < d.width; ++x) {
                Pixel<C>& p = row[x];
                const float a = p.*kO1, b = p.*kO2;
                const float lo = std::min(a, b), diff = std::fabs(a - b);
                // With others 0.2 and 0.6, range 0.5 and tolerance 0.5, L is 0.4 and U is 0.7. A
                // spill of 0.6 with keep 0.25 becomes 0.45, while 0.8 is above U and stays.
                const float L = lo + diff * range;
                const float U = L + (1.0f - L) * tolerance;
                const float s = p.*kSpill;
                // A NaN in any of the three channels makes these comparisons false, so the pixel
                // is left alone.
                if (L <= s && s <= U) p.*kSpill = L + (s - L) * keep;
            }
        }
    } else {
        constexpr float S = static_cast<float>(C::kFullScale);
        constexpr int64_t M = C::kFullScale;
        // The casts truncate: on a full scale of 255, a factor of 0.5 becomes 127.
        const int64_t R = static_cast<int64_t>(range * S);
        const int64_t T = static_cast<int64_t>(tolerance * S);
        const int64_t K = static_cast<int64_t>(S * keep);
        for (int y = 0; y < d.height; ++y) {
            context.checkAbort();
            Pixel<C>* row = d.row(y);
            for (int x = 0; x < d.width; ++x) {
                Pixel<C>& p = row[x];
                const int64_t a = Capped<C>(p.*kO1), b = Capped<C>(p.*kO2);
                const int64_t lo = std::min(a, b), diff = a > b ? a - b : b - a;
                const int64_t L = lo + Frac<C>(diff, R);
                const int64_t U = L + Frac<C>(M - L, T);
                const int64_t s = p.*kSpill;
                if (L <= s && s <= U)
                    p.*kSpill = static_cast<typename C::Storage>(L + Frac<C>(s - L, K));
            }
        }
    }
}

}  // namespace

void SpillKiller(Context& context, const PixelBuffer& destination, const PixelBuffer& source,
                 SK_ColorMode mode, float range, float tolerance, float strength) {
    destination.load(source, kAlignTopLeft);
    Dispatch<PixelTypes>(destination, "SpillKiller", [&]<class P>(const FrameBuf<P>& typed) {
        using C = typename P::Channel;
        const auto& d = dynamic_cast<const PixelBuf<P>&>(typed);
        const float keep = 1.0f - strength;
        _Assert(UnitFactor(range), SpillKillerLine::kRange, kSpillKillerFile);
        _Assert(UnitFactor(tolerance), SpillKillerLine::kTolerance, kSpillKillerFile);
        // Strength is checked through keep: 1.5 gives -0.5 and fails, and a NaN strength fails as
        // well.
        _Assert(UnitFactor(keep), SpillKillerLine::kKeep, kSpillKillerFile);
        // A destination without rows returns before the mode is looked at, so a bad mode goes
        // unreported there.
        if (d.height < 1) return;
        switch (mode) {
            case kSKRed:
                return KillSpill<C, &P::red, &P::green, &P::blue>(context, d, range, tolerance,
                                                                  keep);
            case kSKGreen:
                return KillSpill<C, &P::green, &P::red, &P::blue>(context, d, range, tolerance,
                                                                  keep);
            case kSKBlue:
                return KillSpill<C, &P::blue, &P::red, &P::green>(context, d, range, tolerance,
                                                                  keep);
            default:
                // A bad mode fails only if there is a pixel to process, and a pending abort is
                // thrown ahead of the failed check.
                if (d.width > 0) {
                    context.checkAbort();
                    _Assert(false, SpillKillerLine::kMode, kSpillKillerFile);
                }
        }
    });
}

}  // namespace QVLib
