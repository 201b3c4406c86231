/*
 * Checks Deartifacter as a whole and then the MedianHistogram behind its median pass. The test
 * modes expose its stages: Y/U/V alone, Y/U/V after the median pass, the full result, and the
 * conversion there and back without the pass. Most tests fill a small frame from Picture, run a
 * stage through RunDA and compare it with another stage or with ReferenceMedian, which takes the
 * Y/U/V stage as input. In the Y/U/V stages red holds Y, green U and blue V. The last tests drive
 * the histogram by hand: reset first, then add or remove pixels, then calcMedian.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <tuple>

#include "lib/QVLib/DeartifacterQV.h"
#include "platform/os/fixmath.h"
#include "support/guarded.h"

namespace {

using namespace QVLib;
using qvtest::FailsCheckOnLine;
using qvtest::GuardedPixels;
using qvtest::SameElements;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Counts abort checks; throws the given code at the given call.
class CountingContext : public Context {
  public:
    // The default of -1 never cancels, because the count is raised before it is compared and so
    // starts at 1.
    explicit CountingContext(int failAt = -1, int code = 517) : failAt_(failAt), code_(code) {}
    void doProgress(int, int) override {}
    void setProgress(float, float) override {}
    void checkAbort() override {
        if (++calls == failAt_) ThrowIfErr(code_);
    }
    int calls = 0;

  private:
    int failAt_, code_;
};

// Deterministic test pictures: smooth colour ramps with noise, so luma spreads over many bins
// and chroma varies inside each window.
float Noise(int x, int y, int c, unsigned seed) {
    // The int coordinates turn unsigned in these products, so overflow wraps in a defined way. The
    // result depends on the arguments alone, which lets two buffers be filled with the same
    // picture.
    unsigned h = (x * 73856093u) ^ (y * 19349663u) ^ (c * 83492791u) ^ (seed * 2654435761u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<float>(h % 1000) / 1000.0f;
}

float Picture(int x, int y, int c) {
    if (c == 0) return Noise(x, y, 0, 1);  // alpha: anything, it must survive
    // The ramp stays within 0.1..0.9 and the noise adds at most 0.1 either way, so the clamp
    // catches no more than rounding. Using c as a phase makes the three colours differ, which
    // gives the pass chroma to work on.
    const float ramp = 0.5f + 0.4f * std::sin(0.7f * x + 0.3f * c) * std::cos(0.5f * y);
    return std::clamp(ramp + 0.2f * (Noise(x, y, c, 2) - 0.5f), 0.0f, 1.0f);
}

template <class P>
class Deartifact : public ::testing::Test {};
TYPED_TEST_SUITE(Deartifact, qvtest::AllPixels);

// Takes the mode numbers as int so tests can loop over them. Each run gets its own context, which
// never cancels.
void RunDA(const PixelBuffer& dst, const PixelBuffer& src, int colorMode, float amount,
           int testMode) {
    CountingContext context;
    Deartifacter(context, dst, src, DA_ColorMode(colorMode), amount, false, DA_TestMode(testMode));
}

// Reference median pass: a fresh histogram of each pixel's whole window, edges repeated, and
// the chroma pull written out here again.
template <class P>
void ReferenceMedian(const FrameBuf<P>& yuv, const FrameBuf<P>& out, int r, float amount) {
    using C = typename P::Channel;
    using H = MedianHistogram<C>;
    const int w = yuv.width, h = yuv.height;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Starts empty for each pixel, so no error can carry over from a neighbouring window
            // as it could in a histogram that slides.
            H hist;
            hist.reset();
            for (int j = -r; j <= r; ++j)
                for (int i = -r; i <= r; ++i)
                    hist.add(yuv.at(std::clamp(x + i, 0, w - 1), std::clamp(y + j, 0, h - 1)));
            typename H::Sum ym, um, vm;
            hist.calcMedian(ym, um, vm);
            const P p = yuv.at(x, y);
            // Alpha and Y are kept from the source pixel; only U and V are pulled towards the
            // median.
            P o = p;
            if constexpr (std::is_same_v<C, Channel32f>) {
                const float wgt = (1.0f - std::fabs(ym - p.red)) * amount;
                o.green = p.green + (um - p.green) * wgt;
                o.blue = p.blue + (vm - p.blue) * wgt;
            } else {
                // Weights are 16.16 fixed point. With 8-bit values, amount 0.8 gives 52428; a luma
                // distance of 51 gives q = 13107 (0.2), so wgt = 41943 (0.64). U = 100 with a
                // median of 120 then moves by (20 x 41943 + 32768) >> 16 = 13, to 113.
                const int64_t a16 = static_cast<int64_t>(amount * 65536.0f);
                const int64_t q = FixDiv(std::abs(ym - int32_t(p.red)), C::kFullScale);
                // Needs 64 bits: at amount 1 and luma distance 0 the product is 65536 x 65536,
                // which is 2^32.
                const int64_t wgt = ((65536 - q) * a16 + 32768) >> 16;
                o.green = static_cast<typename C::Storage>(
                    p.green + (((um - int64_t(p.green)) * wgt + 32768) >> 16));
                o.blue = static_cast<typename C::Storage>(
                    p.blue + (((vm - int64_t(p.blue)) * wgt + 32768) >> 16));
            }
            out.at(x, y) = o;
        }
}

// Exact for integer types; float sums slide in another order than a fresh window's, so float
// results may differ from the reference by rounding of those sums.
template <class P>
::testing::AssertionResult MatchesReference(const FrameBuf<P>& got, const FrameBuf<P>& expected) {
    if constexpr (!std::is_same_v<P, Pixel<Channel32f>>) {
        return SameElements<P>(got, expected);
    } else {
        // The test is written as "not within 1e-5" so that a NaN on either side counts as a
        // mismatch.
        for (int y = 0; y < got.height; ++y)
            for (int x = 0; x < got.width; ++x)
                for (int c = 0; c < 4; ++c)
                    if (!(std::fabs(got.at(x, y)[c] - expected.at(x, y)[c]) <= 1e-5f))
                        return ::testing::AssertionFailure()
                               << "at (" << x << ", " << y << ") channel " << c << ": "
                               << got.at(x, y)[c] << " vs " << expected.at(x, y)[c];
        return ::testing::AssertionSuccess();
    }
}

TYPED_TEST(Deartifact, MedianPassMatchesAWholeWindowReferenceAtEverySmallSize) {
    for (int mode = 0; mode <= 2; ++mode) {
        const int r = DeartifactRadius(DA_ColorMode(mode));
        // These sizes fall on both sides of the 2 * r limit. For r = 3 a frame 6 wide is still
        // filtered, with repeated edges filling its windows, while one 5 wide is not.
        for (int w = 1; w <= 7; ++w)
            for (int h = 1; h <= 7; ++h) {
                SCOPED_TRACE(::testing::Message() << "mode " << mode << ", " << w << " x " << h);
                const GuardedPixels<TypeParam> src(w, h), yuv(w, h), median(w, h), expected(w, h),
                    normal(w, h);
                qvtest::FillUnit(src, Picture);
                RunDA(yuv, src, mode, 0.8f, kDATestYUV);
                RunDA(median, src, mode, 0.8f, kDATestMedianYUV);
                RunDA(normal, src, mode, 0.8f, kDATestNormal);
                if (w < 2 * r || h < 2 * r) {
                    // No window fits: the frame comes through unchanged (Y/U/V in test mode 1).
                    EXPECT_TRUE(SameElements<TypeParam>(median, yuv));
                    // Equality with src also shows that the colour conversion was skipped: a trip
                    // through Y/U/V would already turn 8-bit white into (254, 255, 254).
                    EXPECT_TRUE(SameElements<TypeParam>(normal, src));
                } else {
                    // The reference starts from the Y/U/V that Deartifacter itself produced, so
                    // this compares the median pass alone. The conversion is pinned by the white
                    // and black examples.
                    ReferenceMedian<TypeParam>(yuv, expected, r, 0.8f);
                    EXPECT_TRUE(MatchesReference<TypeParam>(median, expected));
                }
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        EXPECT_EQ(normal.at(x, y).alpha, src.at(x, y).alpha);
                // The guards are asked only after the runs, so a write outside the frame shows
                // even where the pixels inside are right.
                EXPECT_TRUE(median.guardsIntact());
                EXPECT_TRUE(normal.guardsIntact());
            }
    }
}

TYPED_TEST(Deartifact, LargerFrameMatchesTheReferenceForEveryRadius) {
    // Large enough for many windows clear of the edges: with r = 3 there are 17 x 11 = 187 such
    // pixels, against a single one in a 7 x 7 frame.
    const GuardedPixels<TypeParam> src(23, 17), yuv(23, 17), median(23, 17), expected(23, 17);
    qvtest::FillUnit(src, Picture);
    for (int mode = 0; mode <= 2; ++mode) {
        RunDA(yuv, src, mode, 1.0f, kDATestYUV);
        RunDA(median, src, mode, 1.0f, kDATestMedianYUV);
        ReferenceMedian<TypeParam>(yuv, expected, DeartifactRadius(DA_ColorMode(mode)), 1.0f);
        EXPECT_TRUE(MatchesReference<TypeParam>(median, expected)) << "mode " << mode;
    }
    // Looks at the buffers left by mode 2. Without this check, a pass and a reference that both
    // did nothing would agree.
    EXPECT_FALSE(SameElements<TypeParam>(median, yuv));  // the pass does move chroma
}

// White through Y/U/V and back, per pixel type: 8-bit (255, 255, 255) is stored as Y 255,
// U = V = 127 and comes back as (254, 255, 254).
template <class C>
struct WhiteExample;
template <>
struct WhiteExample<Channel8> {
    static constexpr float yuv[3] = {255, 127, 127}, rgb[3] = {254, 255, 254};
};
// The full scale of 32768 is even, so neutral chroma is exactly 16384; at 8 and 16 bits half of an
// odd full scale is cut to 127 and 32767.
template <>
struct WhiteExample<Channel15> {
    static constexpr float yuv[3] = {32768, 16384, 16384}, rgb[3] = {32766, 32766, 32768};
};
template <>
struct WhiteExample<Channel16> {
    static constexpr float yuv[3] = {65535, 32767, 32767}, rgb[3] = {65530, 65532, 65534};
};
template <>
struct WhiteExample<Channel32f> {
    static constexpr float yuv[3] = {1, 0.5f, 0.5f}, rgb[3] = {0.9999488f, 0.9999488f, 1.0f};
};

TYPED_TEST(Deartifact, WhiteAndBlackExamples) {
    using C = typename TypeParam::Channel;
    using Ex = WhiteExample<C>;
    const GuardedPixels<TypeParam> white(8, 8), black(8, 8), out(8, 8);
    // Alpha cycles through 0, 0.25, 0.5 and 0.75, so the colour of fully transparent pixels must
    // be converted as well.
    qvtest::FillUnit(white, [](int x, int, int c) { return c == 0 ? 0.25f * (x % 4) : 1.0f; });
    qvtest::FillUnit(black, [](int, int, int c) { return c == 0 ? 1.0f : 0.0f; });

    const auto expectAll = [&](const float(&v)[3]) {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const TypeParam& p = out.at(x, y);
                EXPECT_EQ(p.alpha, white.at(x, y).alpha);
                if constexpr (std::is_same_v<C, Channel32f>) {
                    EXPECT_FLOAT_EQ(p.red, v[0]);
                    EXPECT_FLOAT_EQ(p.green, v[1]);
                    EXPECT_FLOAT_EQ(p.blue, v[2]);
                } else {
                    EXPECT_EQ(p.red, v[0]);
                    EXPECT_EQ(p.green, v[1]);
                    EXPECT_EQ(p.blue, v[2]);
                }
            }
    };
    RunDA(out, white, 0, 1.0f, kDATestYUV);
    expectAll(Ex::yuv);
    RunDA(out, white, 0, 1.0f, kDATestRoundTrip);
    expectAll(Ex::rgb);
    // Wider integers miss this because 65536 / 49 is cut to 1337, and 49 x 1337 = 65513 falls
    // short of 65536. A flat 127 still averages to 127, but a flat 16-bit 32767 comes out as
    // 32756.
    if constexpr (std::is_same_v<C, Channel8>) {
        // On a flat 8-bit frame the window mean (sum x (65536 / 49) >> 16) is the pixel itself.
        RunDA(out, white, 0, 1.0f, kDATestNormal);
        expectAll(Ex::rgb);
    }
    // Unlike white, black survives the trip exactly in every type.
    RunDA(out, black, 1, 1.0f, kDATestRoundTrip);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(out.at(x, y), black.at(x, y));
}

TYPED_TEST(Deartifact, AmountZeroEqualsTheRoundTripAndAlphaNeverChanges) {
    // The frame has to hold the window of mode 0. In a smaller one the normal mode would return
    // the source untouched and not the round trip.
    const GuardedPixels<TypeParam> src(12, 9), normal(12, 9), roundTrip(12, 9);
    qvtest::FillUnit(src, Picture);
    // Amount 0 makes each weight 0, so the median pass runs but moves no chroma.
    RunDA(normal, src, 0, 0.0f, kDATestNormal);
    RunDA(roundTrip, src, 0, 0.0f, kDATestRoundTrip);
    EXPECT_TRUE(SameElements<TypeParam>(normal, roundTrip));
    // Here mode is the test mode; the colour mode stays at 2.
    for (int mode = 0; mode <= 3; ++mode) {
        RunDA(normal, src, 2, 0.6f, mode);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(normal.at(x, y).alpha, src.at(x, y).alpha) << mode;
    }
}

TYPED_TEST(Deartifact, APixelAFullScaleAwayFromTheMedianLumaKeepsItsChroma) {
    const GuardedPixels<TypeParam> src(3, 3), yuv(3, 3), out(3, 3);
    qvtest::FillUnit(
        src, [](int x, int y, int c) { return c == 0 ? 1.0f : (x == 1 && y == 1 ? 1.0f : 0.0f); });
    RunDA(yuv, src, 2, 1.0f, kDATestYUV);
    RunDA(out, src, 2, 1.0f, kDATestMedianYUV);
    // In a 3 x 3 window eight of the nine lumas are 0, so the median is 0 and the white centre
    // lies a full scale away. Then q = 65536 and the weight is (0 + 32768) >> 16 = 0.
    EXPECT_EQ(out.at(1, 1), yuv.at(1, 1));
}

TYPED_TEST(Deartifact, RunsInPlaceOnOneBuffer) {
    const GuardedPixels<TypeParam> src(9, 7), inPlace(9, 7), out(9, 7);
    qvtest::FillUnit(src, Picture);
    qvtest::FillUnit(inPlace, Picture);
    RunDA(out, src, 1, 0.7f, kDATestNormal);
    // Each window reads neighbours, so the pass must not pick up pixels it has already
    // overwritten. The run into a separate buffer gives the answer to match.
    RunDA(inPlace, inPlace, 1, 0.7f, kDATestNormal);
    EXPECT_TRUE(SameElements<TypeParam>(inPlace, out));
}

TYPED_TEST(Deartifact, ChecksAbortBeforeTheWorkAndOnEveryRowAndPassesTheCancelOn) {
    const GuardedPixels<TypeParam> src(6, 5), dst(6, 5);
    qvtest::FillUnit(src, Picture);
    // The 5 stands for the rows of the 6 x 5 frame: modes with the median pass check once per row
    // on top of their fixed checks.
    const struct {
        int testMode, calls;
    } cases[] = {
        {kDATestYUV, 1}, {kDATestMedianYUV, 1 + 5}, {kDATestNormal, 2 + 5}, {kDATestRoundTrip, 1}};
    for (const auto& c : cases) {
        CountingContext context;
        Deartifacter(context, dst, src, kDAColorOther, 0.5f, false, DA_TestMode(c.testMode));
        EXPECT_EQ(context.calls, c.calls) << c.testMode;
    }
    // The fourth of the seven checks in normal mode falls among the row checks, so the cancel
    // arrives in the middle of the pass. The code must reach the caller unchanged.
    CountingContext cancelling(4);
    EXPECT_TRUE(qvtest::ThrowsCode(
        [&] { Deartifacter(cancelling, dst, src, kDAColorOther, 0.5f, false, kDATestNormal); },
        517));
    EXPECT_TRUE(dst.guardsIntact());
}

TYPED_TEST(Deartifact, RefusesBadArguments) {
    using C = typename TypeParam::Channel;
    const GuardedPixels<TypeParam> src(6, 6), dst(6, 6), wide(7, 6);
    qvtest::FillUnit(src, Picture);
    CountingContext context;
    // Returns the call without making it, so it can run inside the EXPECT macros. The three
    // numbers are captured by value because run's parameters are gone by the time the returned
    // function is called.
    const auto run = [&](const PixelBuffer& d, int colorMode, float amount, int testMode) {
        return [&, colorMode, amount, testMode] {
            Deartifacter(context, d, src, DA_ColorMode(colorMode), amount, false,
                         DA_TestMode(testMode));
        };
    };
    for (int testMode : {-1, 4}) {
        EXPECT_THROW(run(dst, 0, 0.5f, testMode)(), int);
        // Many checks throw an int; the recorded file name ties this one to Deartifacter.
        EXPECT_STREQ(AssertFile, kDeartifacterFile);
    }
    EXPECT_THROW(run(dst, 3, 0.5f, kDATestNormal)(), int);
    EXPECT_THROW(run(dst, -1, 0.5f, kDATestNormal)(), int);
    EXPECT_THROW(run(wide, 0, 0.5f, kDATestNormal)(), int);
    for (float amount : {-0.01f, 1.01f, kNaN}) {
        if constexpr (std::is_same_v<C, Channel32f>)
            EXPECT_NO_THROW(
                run(dst, 2, amount, kDATestMedianYUV)());  // float amounts are not checked
        else
            EXPECT_THROW(run(dst, 2, amount, kDATestMedianYUV)(), int);
    }
    // Picks a pixel type that differs from the tested one in every instance: 16-bit for 8-bit,
    // 8-bit for the rest.
    const GuardedPixels<
        std::conditional_t<std::is_same_v<C, Channel8>, Pixel<Channel16>, Pixel<Channel8>>>
        other(6, 6);
    EXPECT_THROW(Deartifacter(context, dst, other, kDAColorDV, 0.5f, false, kDATestNormal),
                 std::bad_cast);
    EXPECT_TRUE(dst.guardsIntact());
}

// The two types differ in full scale, 32768 against 65535, so 15-bit white read as 16-bit would be
// about half grey.
TEST(Deartifact, FifteenAndSixteenBitBuffersAreNotMixed) {
    const GuardedPixels<Pixel<Channel15>> p15(6, 6);
    const GuardedPixels<Pixel<Channel16>> p16(6, 6);
    CountingContext context;
    EXPECT_THROW(Deartifacter(context, p15, p16, kDAColorDV, 0.5f, false, kDATestNormal),
                 std::bad_cast);
}

TEST(Deartifact, FloatValuesOutsideTheUnitRangeAndNaNComeOutInRange) {
    const GuardedPixels<Pixel<Channel32f>> src(9, 9), dst(9, 9);
    qvtest::FillUnit(src, Picture);
    // A running sum that once takes in a NaN stays NaN even after that pixel is removed, so a
    // single bad value could spread to later windows unless it is limited first.
    const float wild[] = {kNaN, 1e30f,  -1e30f,
                          1.5f, -0.25f, std::numeric_limits<float>::infinity()};
    for (int i = 0; i < 6; ++i) {
        src.at(i, i).red = wild[i];
        src.at(8 - i, i).green = wild[5 - i];
        src.at(i, 8).blue = wild[i];
    }
    for (int testMode = 0; testMode <= 3; ++testMode) {
        RunDA(dst, src, 0, 1.0f, testMode);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x)
                for (int c = 1; c < 4; ++c) {
                    const float v = dst.at(x, y)[c];
                    // NaN fails both comparisons, so this catches it together with values out of
                    // range.
                    ASSERT_TRUE(v >= 0.0f && v <= 1.0f)
                        << testMode << " at " << x << "," << y << " channel " << c;
                }
    }
}

// ---- the histogram by itself ----------------------------------------------------------------

TEST(MedianHistogram, LumaBinsOfEveryChannelType) {
    // Each type maps to 128 bins, 0..127. The integer types drop their low bits: one bit at 8,
    // eight at 15 and nine at 16.
    EXPECT_EQ(MedianHistogram<Channel8>::bin(255), 127);
    EXPECT_EQ(MedianHistogram<Channel8>::bin(1), 0);
    EXPECT_EQ(MedianHistogram<Channel15>::bin(32768), 127);  // limited to 32767 first
    EXPECT_EQ(MedianHistogram<Channel15>::bin(32767), 127);
    EXPECT_EQ(MedianHistogram<Channel15>::bin(256), 1);
    EXPECT_EQ(MedianHistogram<Channel16>::bin(65535), 127);
    EXPECT_EQ(MedianHistogram<Channel16>::bin(127 * 512), 127);
    EXPECT_EQ(MedianHistogram<Channel16>::bin(511), 0);
    // 0.5 x 127 = 63.5 is cut to 63, so only 1.0 and above reach bin 127.
    EXPECT_EQ(MedianHistogram<Channel32f>::bin(0.5f), 63);
    EXPECT_EQ(MedianHistogram<Channel32f>::bin(1.0f), 127);
    EXPECT_EQ(MedianHistogram<Channel32f>::bin(1e30f), 127);
    EXPECT_EQ(MedianHistogram<Channel32f>::bin(-0.5f), 0);
    EXPECT_EQ(MedianHistogram<Channel32f>::bin(kNaN), 0);  // a NaN never indexes past the table
}

TEST(MedianHistogram, OneLumaBinGivesTheMeanChroma) {
    MedianHistogram<Channel8> h;
    h.reset();
    for (int u : {10, 20, 31}) h.add(Pixel<Channel8>(255, 100, u, 200));
    int32_t y, u, v;
    h.calcMedian(y, u, v);
    EXPECT_EQ(y, 100);  // bin 50, bottom at 100
    EXPECT_EQ(u, 20);   // (61 * (65536 / 3) + 32768) >> 16
    // The added 32768 matters here: 600 x 21845 is just below 200 x 65536 and would be cut to 199
    // without it.
    EXPECT_EQ(v, 200);

    MedianHistogram<Channel16> h16;
    h16.reset();
    for (int i = 0; i < 49; ++i)
        h16.add(Pixel<Channel16>(0, 40000, static_cast<uint16_t>(30000 + i), 5));
    h16.calcMedian(y, u, v);
    // Wide enough for the scaled sum: 49 full-scale samples times 1337 pass the int32_t range.
    // With these values U comes out as 30013 although the true mean is 30024, because of the cut
    // reciprocal.
    int64_t sum = 0;
    for (int i = 0; i < 49; ++i) sum += 30000 + i;
    EXPECT_EQ(y, (40000 >> 9) * 512);
    EXPECT_EQ(u, (sum * (65536 / 49) + 32768) >> 16);
    EXPECT_EQ(v, (5 * 49 * (65536 / 49) + 32768) >> 16);
}

TEST(MedianHistogram, TheMedianBinsLowerGroupGivesTheChromaWhenItsMeanIsTheMedian) {
    // Bins 10, 10, 20: both groups end in bin 10; the lower mean bin is 10 = m, so t = 0 and
    // the median chroma is the lower group's mean, whatever bin 20 holds.
    MedianHistogram<Channel8> h;
    h.reset();
    h.add(Pixel<Channel8>(0, 20, 40, 1));
    h.add(Pixel<Channel8>(0, 21, 60, 3));
    h.add(Pixel<Channel8>(0, 40, 200, 250));
    int32_t y, u, v;
    h.calcMedian(y, u, v);
    EXPECT_EQ(y, 20);
    // (40 + 60) / 2. The upper group also takes in bin 20 and would average 100, so any share of
    // it would show.
    EXPECT_EQ(u, 50);
    EXPECT_EQ(v, 2);
    // Sliding out and back in leaves the same answer.
    h.remove(Pixel<Channel8>(0, 40, 200, 250));
    // A window slides this way. remove has to get the same pixel that add got, or the count and
    // the sums no longer belong together.
    h.add(Pixel<Channel8>(0, 40, 200, 250));
    int32_t y2, u2, v2;
    h.calcMedian(y2, u2, v2);
    EXPECT_EQ(std::tie(y, u, v), std::tie(y2, u2, v2));
}

TEST(MedianHistogram, FloatGroupsAndNaNLuma) {
    MedianHistogram<Channel32f> h;
    h.reset();
    h.add(Pixel<Channel32f>(1, 0.5f, 0.25f, 0.75f));
    h.add(Pixel<Channel32f>(1, 0.5f, 0.75f, 0.25f));
    h.add(Pixel<Channel32f>(1, kNaN, 0.5f, 0.5f));  // bin 0
    float y, u, v;
    h.calcMedian(y, u, v);
    // Lower group: bins 0 and 63 (3 pixels, mean bin 42); upper group: bin 63 (2 pixels).
    EXPECT_FLOAT_EQ(y, 63.0f / 127.0f);
    // The mean bins are (0 + 63 + 63) / 3 = 42 and 63. The median is in bin 63 itself, so t = 1
    // and the chroma is the upper group's mean, 0.5.
    const float mL = 42.0f / 127.0f, mH = 63.0f / 127.0f;
    const float t = (y - mL) / (mH - mL);
    // Serves V as well, whose samples are the U samples in another order. The NaN pixel still
    // counts with its chroma of 0.5; only its luma goes to bin 0.
    const float uL = (0.5f + 0.25f + 0.75f) / 3, uH = (0.25f + 0.75f) / 2;
    EXPECT_FLOAT_EQ(u, uL + t * (uH - uL));
    EXPECT_FLOAT_EQ(v, uL + t * (uH - uL));
}

}  // namespace
