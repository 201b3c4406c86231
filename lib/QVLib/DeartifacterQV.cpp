/*
 * Pulls each pixel's chroma toward a median taken from its neighbourhood, with Y, U and V stored
 * in the red, green and blue places of an ordinary pixel buffer. In the normal mode the source is
 * copied to a working buffer and converted there, the median pass writes into the destination, and
 * the destination is converted back to RGB. The pass slides one histogram along each row and asks
 * it for a median at every pixel. It reads the working copy only, so finished pixels never feed
 * later windows.
 */
#include "lib/QVLib/DeartifacterQV.h"

#include <cmath>
#include <cstdlib>

#include "platform/os/fixmath.h"

namespace QVLib {

namespace {

constexpr int kRadius[3] = {3, 2, 1};

template <ChannelType C>
constexpr bool kIsFloat = std::is_floating_point_v<typename C::Storage>;

// Channel value to unit value on the way to Y/U/V, and back from Y/U/V; integer types divide
// by full scale going in and multiply by its single-precision reciprocal coming back.
template <ChannelType C>
float UnitIn(typename C::Storage v) {
    if constexpr (kIsFloat<C>)
        return v;
    else
        return static_cast<float>(v) / static_cast<float>(C::kFullScale);
}

template <ChannelType C>
float UnitOut(typename C::Storage v) {
    if constexpr (kIsFloat<C>)
        return v;
    else
        return static_cast<float>(v) * (1.0f / static_cast<float>(C::kFullScale));
}

// Unit value to storage: below 0 (and NaN) to 0, capped at 1, scaled and truncated.
template <ChannelType C>
typename C::Storage Store(float unit) {
    const float limited = unit > 0.0f ? std::min(unit, 1.0f) : 0.0f;
    if constexpr (kIsFloat<C>)
        return limited;
    else
        return static_cast<typename C::Storage>(limited * static_cast<float>(C::kFullScale));
}

// Replaces positions 1..3 of every pixel by f(unit values) -> three unit values; alpha is kept.
template <ChannelType C, class Unit, class F>
void ConvertInPlace(const PixelBuf<Pixel<C>>& buffer, Unit unit, F formula) {
    for (int y = 0; y < buffer.height; ++y) {
        Pixel<C>* row = buffer.row(y);
        for (int x = 0; x < buffer.width; ++x) {
            // All three results are computed before the first is stored, because each formula uses
            // all three old channel values.
            const auto [a, b, c] = formula(double{unit(row[x].red)}, double{unit(row[x].green)},
                                           double{unit(row[x].blue)});
            row[x].red = Store<C>(a);
            row[x].green = Store<C>(b);
            row[x].blue = Store<C>(c);
        }
    }
}

struct Unit3 {
    float a, b, c;
};

// Each formula in double from single-precision unit values, terms left to right, then rounded
// to single precision.
template <ChannelType C>
void ConvertBufToYUV(const PixelBuf<Pixel<C>>& buffer) {
    ConvertInPlace<C>(buffer, UnitIn<C>, [](double r, double g, double b) {
        // The luma weights add up to 1 and each set of chroma weights to 0, so a grey pixel keeps
        // its value as Y and gets U = V = 0.5. As 0.512 * 0.9765625 = 0.5, chroma spans exactly
        // 0..1: pure red gives U = 1, pure cyan U = 0.
        return Unit3{static_cast<float>(0.301 * r + 0.586 * g + 0.113 * b),
                     static_cast<float>((0.512 * r - 0.43 * g - 0.082 * b) * 0.9765625 + 0.5),
                     static_cast<float>((-0.172 * r - 0.34 * g + 0.512 * b) * 0.9765625 + 0.5)};
    });
}

template <ChannelType C>
void ConvertBufToRGB(const PixelBuf<Pixel<C>>& buffer) {
    ConvertInPlace<C>(buffer, UnitOut<C>, [](double luma, double u, double v) {
        // The factor 1.024 undoes 0.9765625, and the constants remove the 0.5 offset of U and V.
        // For grey, red gets 1.3645 * 0.5 - 0.6812 - 0.0022 * 0.5 = -0.00005, next to nothing.
        // Results outside 0..1 are cut by Store.
        return Unit3{static_cast<float>(luma + (1.3645 * u - 0.6812 - 0.0022 * v) * 1.024),
                     static_cast<float>(luma + (-0.6997 * u + 0.5162 - 0.3328 * v) * 1.024),
                     static_cast<float>(luma + (-0.0062 * u - 0.8626 + 1.7314 * v) * 1.024)};
    });
}

// Moves one Y/U/V pixel's chroma toward the window's median chroma; alpha and Y are kept.
// Integer types in 16.16 with 64-bit products and arithmetic shifts (negative differences
// round toward minus infinity).
template <ChannelType C>
Pixel<C> PullChroma(const Pixel<C>& p, int32_t ym, int32_t um, int32_t vm, int64_t amount16) {
    constexpr int32_t kScale = C::kFullScale;
    // q is the luma distance from the median as a 16.16 fraction of full scale; the farther a
    // pixel's luma is from the median, the less it is pulled. A quarter, q = 16384, with amount
    // 0.5 = 32768 gives w = 24576, or 0.375, and a chroma of 100 with median 180 moves to 130.
    const int64_t q = ::FixDiv(std::abs(ym - static_cast<int32_t>(p.red)), kScale);
    const int64_t w = ((65536 - q) * amount16 + 32768) >> 16;
    const auto pull = [&](int32_t own, int32_t median) {
        const int64_t moved = own + ((static_cast<int64_t>(median - own) * w + 32768) >> 16);
        return static_cast<typename C::Storage>(std::clamp<int64_t>(moved, 0, kScale));
    };
    return Pixel<C>(p.alpha, p.red, pull(p.green, um), pull(p.blue, vm));
}

inline Pixel<Channel32f> PullChroma(const Pixel<Channel32f>& p, float ym, float um, float vm,
                                    float amount) {
    const float w = (1.0f - std::fabs(ym - p.red)) * amount;
    return Pixel<Channel32f>(p.alpha, p.red, p.green + (um - p.green) * w,
                             p.blue + (vm - p.blue) * w);
}

// The median pass from a Y/U/V source into the destination. Returns false, writing nothing,
// when the frame is narrower or lower than twice the radius.
template <ChannelType C>
bool MedianDeartifacter(Context& context, const PixelBuf<Pixel<C>>& source,
                        const PixelBuf<Pixel<C>>& destination, DA_ColorMode colorMode,
                        float amount) {
    int64_t amount16 = 0;
    if constexpr (!kIsFloat<C>) {
        // Checked before the conversion to 16.16, where 0.5 becomes 32768; a NaN amount fails too.
        // Float buffers use amount as given.
        _Assert(amount >= 0.0f && amount <= 1.0f, __LINE__, kDeartifacterFile);
        amount16 = static_cast<int64_t>(amount * 65536.0f);
    }
    _Assert(destination.sameSize(source), __LINE__, kDeartifacterFile);
    const int w = source.width, h = source.height, r = DeartifactRadius(colorMode);
    if (w < 2 * r || h < 2 * r || h < 1) return false;

    const auto column = [w](int x) { return std::clamp(x, 0, w - 1); };
    // Seven is 2 * 3 + 1, the rows of the largest radius in kRadius; a larger radius there needs a
    // larger array.
    const Pixel<C>* window[7];  // rows y - r .. y + r, edges repeated
    MedianHistogram<C> histogram;
    for (int y = 0; y < h; ++y) {
        context.checkAbort();
        for (int j = 0; j <= 2 * r; ++j) window[j] = source.row(std::clamp(y - r + j, 0, h - 1));
        // Starting afresh on each row limits the rounding drift of float sums to one row and drops
        // bin bounds widened by the row above.
        histogram.reset();
        // Fills the window as it stands one step left of column 0, so that x = 0 needs no special
        // case below. With radius 3 the columns are 0,0,0,0,0,1,2; the first step drops one 0 and
        // takes in 3.
        for (int j = 0; j <= 2 * r; ++j)
            for (int i = -r - 1; i <= r - 1; ++i) histogram.add(window[j][column(i)]);

        const Pixel<C>* own = source.row(y);
        Pixel<C>* out = destination.row(y);
        for (int x = 0; x < w; ++x) {
            const int leaving = column(x - r - 1), entering = column(x + r);
            for (int j = 0; j <= 2 * r; ++j) {
                histogram.remove(window[j][leaving]);
                histogram.add(window[j][entering]);
            }
            typename MedianHistogram<C>::Sum ym, um, vm;
            histogram.calcMedian(ym, um, vm);
            if constexpr (kIsFloat<C>)
                out[x] = PullChroma(own[x], ym, um, vm, amount);
            else
                out[x] = PullChroma<C>(own[x], ym, um, vm, amount16);
        }
    }
    return true;
}

}  // namespace

int DeartifactRadius(DA_ColorMode mode) {
    _Assert(mode >= 0 && mode <= 2, __LINE__, kDeartifacterFile);
    return kRadius[mode];
}

template <ChannelType C>
int MedianHistogram<C>::bin(typename C::Storage y) {
    if constexpr (kFloat) {
        const float scaled = 127.0f * y;
        if (!(scaled > 0.0f)) return 0;  // NaN never indexes the histogram
        // Tested before the cast, because converting a float too large for int is undefined.
        if (scaled >= 127.0f) return 127;
        return static_cast<int>(scaled);
    } else {
        // The limit matters for a 15-bit Y of 32768, which would give 32768 >> 8 = 128, one past
        // the last bin. An 8-bit Y of 200 goes to bin 100.
        return std::min<int>(y, MedianBins<C>::kMaxY) >> MedianBins<C>::kShift;
    }
}

template <ChannelType C>
void MedianHistogram<C>::reset() {
    for (int b = 0; b < kBins; ++b) {
        uSum_[b] = 0;
        vSum_[b] = 0;
        count_[b] = 0;
    }
    total_ = 0;
    // With highest below lowest the scans in calcMedian end at once, and the first add sets both
    // bounds.
    highest_ = -1;
    lowest_ = kBins;
}

template <ChannelType C>
void MedianHistogram<C>::add(const Pixel<C>& pixel) {
    const int b = bin(pixel.red);
    uSum_[b] += pixel.green;
    vSum_[b] += pixel.blue;
    ++count_[b];
    ++total_;
    highest_ = std::max(highest_, b);
    lowest_ = std::min(lowest_, b);
}

// The pixel must have been added earlier with the same values, or counts and sums stop matching.
// The bounds are not narrowed, so bins between them may be empty; calcMedian skips those.
template <ChannelType C>
void MedianHistogram<C>::remove(const Pixel<C>& pixel) {
    const int b = bin(pixel.red);
    uSum_[b] -= pixel.green;
    vSum_[b] -= pixel.blue;
    if constexpr (kFloat) {
        // Float sums drift by rounding; a bin's sum never goes below what it can hold.
        uSum_[b] = std::max(uSum_[b], 0.0f);
        vSum_[b] = std::max(vSum_[b], 0.0f);
    }
    --count_[b];
    --total_;
}

template <ChannelType C>
void MedianHistogram<C>::calcMedian(Sum& y, Sum& u, Sum& v) const {
    struct Group {
        int32_t n = 0;
        int64_t binSum = 0;
        Sum u = 0, v = 0;
        int last = -1;
    };
    // Whole bins are gathered from the dark end and from the bright end until each group holds
    // more than half the pixels, at least 25 of 49 for radius 3. Both groups thus reach the median
    // bin, and their mean chromas describe the darker and the brighter part of the window.
    const int32_t half = (total_ >> 1) + 1;
    const auto take = [this](Group& g, int b) {
        g.n += count_[b];
        g.binSum += static_cast<int64_t>(count_[b]) * b;
        g.u += uSum_[b];
        g.v += vSum_[b];
        g.last = b;
    };
    Group lower, upper;
    for (int b = lowest_; b <= highest_ && lower.n < half; ++b)
        if (count_[b] > 0) take(lower, b);
    for (int b = highest_; b >= lowest_ && upper.n < half; --b)
        if (count_[b] > 0) take(upper, b);
    _Assert(lower.n > 0 && upper.n > 0, __LINE__, kDeartifacterFile);
    const int m = lower.last;

    if constexpr (kFloat) {
        const float uL = lower.u / lower.n, vL = lower.v / lower.n;
        const float uH = upper.u / upper.n, vH = upper.v / upper.n;
        // The integer division cuts each mean to a whole bin. No bin in lower is above m and, with
        // a window's odd pixel count, none in upper is below it, so t stays within 0..1.
        const float mL = static_cast<float>(lower.binSum / lower.n) / 127.0f;
        const float mH = static_cast<float>(upper.binSum / upper.n) / 127.0f;
        y = static_cast<float>(m) / 127.0f;
        const float t = (mH - mL == 0.0f) ? 0.5f : (y - mL) / (mH - mL);
        u = uL + t * (uH - uL);
        v = vL + t * (vH - vL);
    } else {
        constexpr int32_t kBinWidth = 1 << MedianBins<C>::kShift;
        // Divides by a 16.16 reciprocal with rounding: 25 pixels give 65536 / 25 = 2621, and a sum
        // of 2500 gives (2500 * 2621 + 32768) >> 16 = 100. The product of a 16-bit chroma sum can
        // exceed int32_t.
        const auto mean = [](int64_t sum, int64_t reciprocal) {
            return static_cast<int32_t>((sum * reciprocal + 32768) >> 16);
        };
        const int64_t rL = 65536 / lower.n, rH = 65536 / upper.n;
        const int32_t mL = mean(lower.binSum, rL), mH = mean(upper.binSum, rH);
        const int32_t uL = mean(lower.u, rL), vL = mean(lower.v, rL);
        const int32_t uH = mean(upper.u, rH), vH = mean(upper.v, rH);
        y = m * kBinWidth;
        // t tells where the median bin lies between the two group means. With mL = 40, m = 50 and
        // mH = 80 it is 16384, a quarter, so uL = 100 and uH = 140 give u = 110. Equal means would
        // divide by zero and take one half instead.
        const int64_t t =
            (mH == mL) ? 32768 : ::FixDiv((m - mL) * kBinWidth, (mH - mL) * kBinWidth);
        u = uL + static_cast<int32_t>((t * (uH - uL) + 32768) >> 16);
        v = vL + static_cast<int32_t>((t * (vH - vL) + 32768) >> 16);
    }
}

template class MedianHistogram<Channel8>;
template class MedianHistogram<Channel15>;
template class MedianHistogram<Channel16>;
template class MedianHistogram<Channel32f>;

void Deartifacter(Context& context, const PixelBuffer& destination, const PixelBuffer& source,
                  DA_ColorMode colorMode, float amount, bool /*unused*/, DA_TestMode testMode) {
    Dispatch<PixelTypes>(
        destination, "Deartifacter", [&]<class P>(const FrameBuf<P>& typedDestination) {
            using C = typename P::Channel;
            const auto& dst = dynamic_cast<const PixelBuf<P>&>(typedDestination);
            const auto& src = dynamic_cast<const PixelBuf<P>&>(source);
            _Assert(testMode >= kDATestYUV && testMode <= kDATestRoundTrip, __LINE__,
                    kDeartifacterFile);
            // Called for its check alone, as the two modes without a median pass would otherwise
            // accept any colour mode.
            DeartifactRadius(colorMode);
            _Assert(dst.sameSize(src), __LINE__, kDeartifacterFile);

            const SimplePixelBuffer<P> work(src);
            context.checkAbort();
            switch (testMode) {
                case kDATestYUV:
                    dst.load(work, kAlignTopLeft);
                    ConvertBufToYUV<C>(dst);
                    break;
                case kDATestMedianYUV:
                    ConvertBufToYUV<C>(work);
                    if (!MedianDeartifacter<C>(context, work, dst, colorMode, amount))
                        dst.load(work, kAlignTopLeft);
                    break;
                case kDATestNormal:
                    ConvertBufToYUV<C>(work);
                    context.checkAbort();
                    // For a frame too small for the window the source is loaded, not work, which
                    // already holds Y/U/V.
                    if (MedianDeartifacter<C>(context, work, dst, colorMode, amount))
                        ConvertBufToRGB<C>(dst);
                    else
                        dst.load(src, kAlignTopLeft);
                    break;
                case kDATestRoundTrip:
                    dst.load(work, kAlignTopLeft);
                    ConvertBufToYUV<C>(dst);
                    ConvertBufToRGB<C>(dst);
                    break;
            }
        });
}

}  // namespace QVLib
