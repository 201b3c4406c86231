/*
 * Checks how reference colours are taken from one picture and applied to another. ColorGrabber
 * reduces a buffer to a highlight, a midtone and a shadow; ColorMatcher maps one such triple onto
 * a second one; BuildLUTForChannel is tried alone on single-channel references. The pictures are
 * small and filled by formula, so the expected values can be worked out by hand. Refused arguments
 * show up as a thrown int, and the typed suites repeat their tests for the pixel types in
 * qvtest::AllPixels.
 */
#include <gtest/gtest.h>

#include <limits>

#include "lib/QVLib/ColorGrabberQV.h"
#include "lib/QVLib/ColorMatcherQV.h"
#include "support/guarded.h"

namespace {

using namespace QVLib;
using P8 = Pixel<Channel8>;

// Never cancels, so an int that reaches a test comes from the called code's own checks and not
// from an abort.
class NoAbort : public Context {
  public:
    void doProgress(int, int) override {}
    void setProgress(float, float) override {}
    void checkAbort() override {}
};

// Fields run alpha, red, green, blue.
const P8 kWhite{255, 255, 255, 255}, kGrey{255, 128, 128, 128}, kBlack{255, 0, 0, 0};

TEST(ColorGrabberTest, FallsBackWithoutOpaquePixels) {
    SimplePixelBuffer<Pixel<Channel8>> b(50, 50);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) b.at(x, y) = {240, 200, 10, 10};  // 240 is not counted
    NoAbort context;
    // The outputs start swapped, black for the highlight and white for the shadow, so a call that
    // left them alone would fail.
    P8 h = kBlack, m = kBlack, s = kWhite;
    ColorGrabber(context, b, h, m, s, false);
    EXPECT_EQ(h, kWhitePixel);
    EXPECT_EQ(m, kMidPixel);
    EXPECT_EQ(s, kBlackPixel);
}

template <class P>
class ColorGrabberTypes : public ::testing::Test {};
TYPED_TEST_SUITE(ColorGrabberTypes, qvtest::AllPixels);

// 39 x 39 (no border): 100 bright pixels among dark ones; the brightest and darkest 1% (15
// pixels) give the highlight and the shadow.
TYPED_TEST(ColorGrabberTypes, BrightestAndDarkestPercent) {
    using P = TypeParam;
    using C = typename P::Channel;
    SimplePixelBuffer<P> b(39, 39);
    const auto v = [](int byte) { return ChannelFromFloat<C>(byte / 255.0f); };
    // Counts in scan order: the 100 bright pixels fill rows 0 and 1 (78) and 22 places of row 2.
    // With only 15 averaged, no dark pixel belongs in the highlight.
    int bright = 0;
    for (int y = 0; y < 39; ++y)
        for (int x = 0; x < 39; ++x)
            b.at(x, y) =
                bright++ < 100 ? P(v(255), v(200), v(210), v(220)) : P(v(255), v(50), v(50), v(50));
    NoAbort context;
    P8 h, m, s;
    ColorGrabber(context, b, h, m, s, false);
    const auto near = [](const P8& got, int r, int g, int bl) {
        return std::abs(got.red - r) <= 1 && std::abs(got.green - g) <= 1 &&
               std::abs(got.blue - bl) <= 1 && got.alpha == 255;
    };
    EXPECT_TRUE(near(h, 200, 210, 220)) << int(h.red) << " " << int(h.green);
    EXPECT_TRUE(near(s, 50, 50, 50)) << int(s.red);
    // The mean luma is about 60 (50 + 100 / 1521 x 160), so dark pixels at 50 and bright ones at
    // 200 or more both miss 54..66.
    EXPECT_EQ(m, kMidPixel);  // no pixel within 10% of the mean luma
}

// HDR float values are limited before they are summed: a highlight never leaves 0..255.
TEST(ColorGrabberFloat, HdrValuesAreLimited) {
    SimplePixelBuffer<Pixel<Channel32f>> b(39, 39);
    for (int y = 0; y < 39; ++y)
        for (int x = 0; x < 39; ++x) b.at(x, y) = {1.0f, 6.0f, -2.0f, 0.5f};
    b.at(3, 3).red = std::numeric_limits<float>::quiet_NaN();
    NoAbort context;
    P8 h, m, s;
    ColorGrabber(context, b, h, m, s, false);
    EXPECT_EQ(h.red, 255);
    EXPECT_EQ(h.green, 0);
    // 0.5 x 255 = 127.5 loses its fraction.
    EXPECT_EQ(h.blue, 127);
}

TEST(ColorHistogramTest, RectangleMustLieInside) {
    SimplePixelBuffer<Pixel<Channel8>> b(10, 10);
    NoAbort context;
    ColorHistogram histogram(context);
    EXPECT_THROW(histogram.BuildHistogram(b, 0, 11, 10, 0), int);
    EXPECT_THROW(histogram.BuildHistogram(b, -1, 10, 10, 0), int);
    EXPECT_THROW(histogram.FindAverageChannelValues(1, ColorHistogram::kUpward, 0), int);
}

template <class P>
class ColorMatcherTypes : public ::testing::Test {};
TYPED_TEST_SUITE(ColorMatcherTypes, qvtest::AllPixels);

TYPED_TEST(ColorMatcherTypes, IdentityCopyAndTransparentPixels) {
    using P = TypeParam;
    using C = typename P::Channel;
    SimplePixelBuffer<P> src(16, 4), dst(16, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            src.at(x, y) =
                P(ChannelFromFloat<C>(y == 3 ? 0.0f : 1.0f), ChannelFromFloat<C>(x / 15.0f),
                  ChannelFromFloat<C>(0.5f), ChannelFromFloat<C>(1.0f - x / 15.0f));
    NoAbort context;
    // Source and target references are the same, so colours must come back as they were; only
    // fully transparent pixels change, to the zero pixel.
    ColorMatcher(context, dst, src, 1.0f, kWhite, kGrey, kBlack, kWhite, kGrey, kBlack, false);
    for (int x = 0; x < 16; ++x) {
        for (int c = 1; c < 4; ++c)
            EXPECT_NEAR(double(dst.at(x, 1)[c]), double(src.at(x, 1)[c]),
                        std::is_floating_point_v<typename C::Storage> ? 1e-5 : 0.0)
                << x;
        EXPECT_EQ(dst.at(x, 3), P::kZeroValue);
    }
    // Below 0.01 the destination is an exact copy, transparent pixels included.
    ColorMatcher(context, dst, src, 0.005f, kWhite, kGrey, kBlack, kBlack, kBlack, kBlack, false);
    // With all three targets black, a mapping that still ran at this amount would show.
    EXPECT_TRUE(qvtest::SameElements(dst, src));
    // The shadow target lifts black.
    ColorMatcher(context, dst, src, 1.0f, kWhite, kGrey, kBlack, kWhite, kGrey, P8{255, 51, 51, 51},
                 false);
    // A red of 0 lands on the new shadow, 51 / 255 = 0.2, while full red stays at the unchanged
    // highlight.
    EXPECT_NEAR(double(dst.at(0, 0).red) / C::kFullScale, 0.2, 0.01);
    EXPECT_NEAR(double(dst.at(15, 0).red) / C::kFullScale, 1.0, 0.001);
}

TEST(ColorMatcherChecks, AmountAndSizes) {
    SimplePixelBuffer<Pixel<Channel8>> a(4, 4), b(4, 3);
    NoAbort context;
    EXPECT_THROW(
        ColorMatcher(context, a, a, 1.5f, kWhite, kGrey, kBlack, kWhite, kGrey, kBlack, false),
        int);
    // NaN compares false with everything, so a plain "below 0 or above 1" test would let it
    // through.
    EXPECT_THROW(ColorMatcher(context, a, a, std::numeric_limits<float>::quiet_NaN(), kWhite, kGrey,
                              kBlack, kWhite, kGrey, kBlack, false),
                 int);
    EXPECT_THROW(
        ColorMatcher(context, a, b, 0.5f, kWhite, kGrey, kBlack, kWhite, kGrey, kBlack, false),
        int);
}

TEST(ChannelLUTTest, Segments) {
    const auto identity = BuildLUTForChannel<Channel8>(255, 128, 0, 255, 128, 0);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(identity->table[i], i);
    // Midtone reference 0: only the upper segment, from 0 on.
    const auto upper = BuildLUTForChannel<Channel8>(255, 0, 0, 255, 100, 0);
    EXPECT_EQ(upper->table[0], 100);
    EXPECT_EQ(upper->table[255], 255);
    // Equal midtone and shadow references divide by 1.
    const auto flat = BuildLUTForChannel<Channel8>(255, 50, 50, 255, 60, 10);
    EXPECT_EQ(flat->table[0], 0);  // 0 x 50 + (60 - 50 x 50) truncated, clamped
    // The same steep line at 50: 50 x 50 - 2440 = 60.
    EXPECT_EQ(flat->table[50], 60);
}

}  // namespace
