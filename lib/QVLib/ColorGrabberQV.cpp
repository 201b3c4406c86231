/*
 * Turns a frame into 256 luma bins and reads three colours back out of them. ColorGrabber fills
 * one ColorHistogram from the frame's inner rectangle, with ToBytes bringing the pixels of each
 * channel type to the same 8-bit scale. Highlight and shadow then come from the two ends of the
 * histogram, and the midtone comes last because its search is centred between their lumas. The
 * bins must be filled before an average is asked for.
 */
#include "lib/QVLib/ColorGrabberQV.h"

#include <algorithm>

#include "lib/QVLib/ChannelMath.h"

namespace QVLib {

const Pixel<Channel8> kWhitePixel{255, 255, 255, 255};
const Pixel<Channel8> kMidPixel{255, 127, 127, 127};
const Pixel<Channel8> kBlackPixel{255, 0, 0, 0};

namespace {

struct Bytes {
    int a, r, g, b, luma;
};

// The luma weights 77, 150 and 29 add up to 256, so full white gives 255 in each branch; the float
// branch uses the same weights divided by 256.
template <ChannelType C>
Bytes ToBytes(const Pixel<C>& p) {
    if constexpr (kFloatChannel<C>) {
        // Limited first: HDR and NaN values must not leave the 8-bit range of the sums.
        const float r = p.red > 0.0f ? std::min(p.red, 1.0f) : 0.0f;
        const float g = p.green > 0.0f ? std::min(p.green, 1.0f) : 0.0f;
        const float b = p.blue > 0.0f ? std::min(p.blue, 1.0f) : 0.0f;
        const float luma = (0.30078125f * r + 0.5859375f * g + 0.11328125f * b) * 255.0f;
        return {UnitToByte(p.alpha), UnitToByte(r), UnitToByte(g), UnitToByte(b),
                static_cast<int>(luma)};
    } else if constexpr (C::kFullScale == 255) {
        return {p.alpha, p.red, p.green, p.blue, (150 * p.green + 77 * p.red + 29 * p.blue) >> 8};
    } else if constexpr (C::kFullScale == 32768) {
        // Multiplying by 32767 keeps full scale inside a byte: 32768 * 32767 >> 22 is 255, where
        // 32768 * 32768 >> 22 would be 256.
        const auto byte = [](int64_t v) {
            return static_cast<int>((std::min<int64_t>(v, 32768) * 32767) >> 22);
        };
        const int64_t R = Capped<C>(p.red), G = Capped<C>(p.green), B = Capped<C>(p.blue);
        return {byte(p.alpha), byte(R), byte(G), byte(B), byte((150 * G + 77 * R + 29 * B) >> 8)};
    } else {
        // One shift by 16 removes both the weight sum of 256 and the step from 16 to 8 bits: white
        // gives 256 * 65535 >> 16 = 255.
        const int64_t luma = (150 * int64_t{p.green} + 77 * int64_t{p.red} + 29 * p.blue) >> 16;
        return {p.alpha >> 8, p.red >> 8, p.green >> 8, p.blue >> 8, static_cast<int>(luma)};
    }
}

int Luma(const Pixel<Channel8>& p) {
    return (150 * p.green + 77 * p.red + 29 * p.blue) >> 8;
}

}  // namespace

ColorHistogram::ColorHistogram(Context& context) : context_(context), total_(0) {
    std::fill(std::begin(counts_), std::end(counts_), 0);
    std::fill(std::begin(red_), std::end(red_), 0);
    std::fill(std::begin(blue_), std::end(blue_), 0);
    std::fill(std::begin(green_), std::end(green_), 0);
}

int32_t ColorHistogram::BuildHistogram(const PixelBuffer& buffer, int32_t top, int32_t right,
                                       int32_t bottom, int32_t left) {
    _Assert(0 <= top && top <= bottom && bottom <= buffer.height && 0 <= left && left <= right &&
                right <= buffer.width,
            __LINE__, kColorGrabberFile);
    Dispatch<PixelTypes>(buffer, "BuildHistogram", [&]<class P>(const FrameBuf<P>& typed) {
        // Counts are added to what the bins already hold, since only the constructor clears them;
        // an abort keeps the rows counted so far.
        for (int y = top; y < bottom; ++y) {
            context_.checkAbort();
            const P* row = typed.row(y);
            for (int x = left; x < right; ++x) {
                const Bytes v = ToBytes<typename P::Channel>(row[x]);
                if (v.a <= 240) continue;
                const int bin = std::clamp(v.luma, 0, 255);
                ++counts_[bin];
                red_[bin] += v.r;
                green_[bin] += v.g;
                blue_[bin] += v.b;
                ++total_;
            }
        }
    });
    return total_;
}

Pixel<Channel8> ColorHistogram::FindAverageChannelValues(int32_t n, SampleDirection direction,
                                                         int32_t skip) {
    // The 64-bit sum keeps a large n and skip from wrapping past the check. The check also ensures
    // that the walk below finds all n pixels, so dividing by n gives a true mean.
    _Assert(n > 0 && skip >= 0 && int64_t{n} + skip <= total_, __LINE__, kColorGrabberFile);
    Pixel<Channel8> result = kBlackPixel;
    int64_t r = 0, g = 0, b = 0;
    int32_t wanted = n;
    for (int i = 0; i < 256 && wanted > 0; ++i) {
        const int bin = direction == kDownward ? 255 - i : i;
        const int32_t c = counts_[bin];
        if (c == 0) continue;
        int32_t offer = c;
        if (skip > 0) {
            if (c <= skip) {
                skip -= c;
                continue;
            }
            offer = c - skip;
            skip = 0;
        }
        const int32_t t = std::min(offer, wanted);
        if (t == c) {
            r += red_[bin];
            g += green_[bin];
            b += blue_[bin];
        } else {
            // Single pixels are not kept, so a partly used bin contributes its truncated mean: 4
            // of 10 pixels with a red sum of 1005 add 4 * 100 = 400.
            r += t * (red_[bin] / c);
            g += t * (green_[bin] / c);
            b += t * (blue_[bin] / c);
        }
        wanted -= t;
    }
    result.red = static_cast<uint8_t>(r / n);
    result.green = static_cast<uint8_t>(g / n);
    result.blue = static_cast<uint8_t>(b / n);
    return result;
}

Pixel<Channel8> ColorHistogram::FindMidpoint(int32_t luma) {
    // A luma of 127 searches bins 114 to 139; for 250 the upper end would be 275 and is held at
    // 255.
    const int lo = std::clamp(static_cast<int>(static_cast<float>(luma) * 0.9f), 0, 255);
    const int hi = std::clamp(static_cast<int>(static_cast<float>(luma) * 1.1f), 0, 255);
    int64_t count = 0, r = 0, g = 0, b = 0;
    for (int bin = lo; bin <= hi; ++bin) {
        count += counts_[bin];
        r += red_[bin];
        g += green_[bin];
        b += blue_[bin];
    }
    if (count <= 0) return kMidPixel;
    return Pixel<Channel8>(255, static_cast<uint8_t>(r / count), static_cast<uint8_t>(g / count),
                           static_cast<uint8_t>(b / count));
}

void ColorGrabber(Context& context, const PixelBuffer& buffer, Pixel<Channel8>& highlight,
                  Pixel<Channel8>& midtone, Pixel<Channel8>& shadow, bool /*unused*/) {
    ColorHistogram histogram(context);
    const int w = buffer.width, h = buffer.height;
    // A 1920 x 1080 frame leaves out 48 columns and 27 rows at each edge; a side under 40 pixels
    // loses nothing.
    const int bx = w / 40, by = h / 40;
    const int32_t n = histogram.BuildHistogram(buffer, by, w - bx, h - by, bx);
    // With 10 to 99 counted pixels p is 0 but q is not, so the midtone is searched around (255 +
    // 0) >> 1 = 127, halfway between the fallback white and black.
    const int32_t p = n / 100, q = n / 10;
    context.checkAbort();
    highlight =
        p > 0 ? histogram.FindAverageChannelValues(p, ColorHistogram::kDownward, 0) : kWhitePixel;
    context.checkAbort();
    shadow =
        p > 0 ? histogram.FindAverageChannelValues(p, ColorHistogram::kUpward, 0) : kBlackPixel;
    context.checkAbort();
    midtone = q > 0 ? histogram.FindMidpoint((Luma(highlight) + Luma(shadow)) >> 1) : kMidPixel;
    context.checkAbort();
}

}  // namespace QVLib
