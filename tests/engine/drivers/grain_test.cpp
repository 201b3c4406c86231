/*
 * Checks the box blur on packed RGB and the grain removal built around it. naive_box sums each
 * window afresh and serves as the exact reference for the integer forms; the float form is held to
 * a tolerance. The grain tests share a fixture with a random frame and a backing colour, and build
 * their expected result by painting the margins, packing three channels and calling naive_box.
 * Alpha never enters the blur: the 16-bit and float forms must come back fully opaque. Failure
 * tests require a frame or destination to stay as it was until all memory has been obtained.
 */
#include "engine/drivers/grain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/model/support/korv_fault_alloc.h"

namespace {

using korv_test::for_each_failure;

// Window mean with repeated edges, summed exactly, scaled by the double reciprocal and
// truncated: what the running sum must reproduce.
template <class T>
std::vector<T> naive_box(const std::vector<T>& src, int w, int h, float fraction) {
    // Half the size less one, times the fraction, truncated. Width 70 at 0.03 gives 34 * 0.03 =
    // 1.02, so radius 1; sizes 1 to 3 give 0. The product stays in float, as a double could
    // truncate to another radius.
    auto radius = [&](int size) {
        const float v = float((size >> 1) - 1) * fraction;
        return v > 0.0f ? int(v) : 0;
    };
    const int rh = radius(w), rv = radius(h);
    // A zero horizontal radius skips the vertical pass as well, so the frame comes back unchanged
    // however tall it is.
    if (rh == 0) return src;
    auto pass = [](const std::vector<T>& in, int w, int h, int r, bool horizontal) {
        std::vector<T> out(in.size());
        // The divisor is the same at the borders, because clamping repeats edge samples and the
        // window always has 2 * r + 1 entries.
        const double inv = 1.0 / (2 * r + 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    // An integer sum keeps the result free of the order of additions, which allows
                    // an exact comparison with a running sum.
                    int64_t s = 0;
                    for (int d = -r; d <= r; ++d) {
                        const int xx = horizontal ? std::clamp(x + d, 0, w - 1) : x;
                        const int yy = horizontal ? y : std::clamp(y + d, 0, h - 1);
                        s += in[(size_t(yy) * w + xx) * 3 + c];
                    }
                    // Multiplying by the reciprocal and truncating can land one below the true
                    // mean, so replacing this by a division would break the match.
                    out[(size_t(y) * w + x) * 3 + c] = T(double(s) * inv);
                }
        return out;
    };
    std::vector<T> t = pass(src, w, h, rh, true);
    // The vertical pass reads the truncated output of the horizontal one, so the order of the
    // passes is part of the result.
    return rv == 0 ? t : pass(t, w, h, rv, false);
}

// max is inclusive. The float version still gets whole numbers, since the remainder is taken
// before the conversion.
template <class T>
std::vector<T> random_frame(int w, int h, int max, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<T> v(size_t(w) * h * 3);
    for (auto& x : v) x = T(rng() % (max + 1));
    return v;
}

TEST(BoxBlur, IntegerFormsMatchTheWindowMeanForManySizes) {
    struct Row {
        int w, h;
        float fraction;
    } rows[] = {{70, 70, 0.03f}, {71, 3, 0.5f},    {1, 9, 1.0f},      {2, 2, 1.0f},
                {9, 40, 1.0f},   {150, 33, 0.1f},  {1100, 80, 0.03f},  // two column blocks
                {64, 64, 0.3f},  {200, 200, 0.2f}, {5, 5, 7.0f}};      // oversize fraction
    // For the fraction of 7 the reference is not compared; the 16-bit form is then checked only
    // for success and for equal results in place and out of place.
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " f " << r.fraction);
        auto s16 = random_frame<uint16_t>(r.w, r.h, 65535, r.w * 31 + r.h);
        auto ref16 = naive_box(s16, r.w, r.h, std::min(r.fraction, 1.0f));
        std::vector<uint16_t> d16(s16.size(), 0);
        ASSERT_EQ(boxBlurRGB16(r.fraction, s16.data(), d16.data(), r.w, r.h), kFilterDone);
        if (r.fraction <= 1.0f) {
            EXPECT_EQ(d16, ref16);
        }
        // In place gives the same.
        ASSERT_EQ(boxBlurRGB16(r.fraction, s16.data(), s16.data(), r.w, r.h), kFilterDone);
        // s16 has been overwritten by now, which is why the reference was computed from it
        // beforehand.
        EXPECT_EQ(s16, d16);

        auto s8 = random_frame<uint8_t>(r.w, r.h, 255, r.h * 7 + r.w);
        std::vector<uint8_t> d8(s8.size(), 0);
        ASSERT_EQ(boxBlurRGB8(r.fraction, s8.data(), d8.data(), r.w, r.h), kFilterDone);
        if (r.fraction <= 1.0f) {
            EXPECT_EQ(d8, naive_box(s8, r.w, r.h, r.fraction));
        }
    }
}

TEST(BoxBlur, FloatFormIsTheWindowMeanWithinRounding) {
    const int w = 300, h = 90;
    auto s = random_frame<float>(w, h, 65535, 3);
    std::vector<double> sd(s.begin(), s.end());
    std::vector<float> d(s.size());
    ASSERT_EQ(boxBlurRGBF(0.1f, s.data(), d.data(), w, h), kFilterDone);
    // Reference in double, without the truncations of the integer forms.
    const int rh = int(float((w >> 1) - 1) * 0.1f), rv = int(float((h >> 1) - 1) * 0.1f);
    // The radii are trunc(14.9) = 14 and trunc(4.4) = 4, so the windows hold 29 and 9 samples. t
    // keeps its fractions between the passes.
    std::vector<double> t(sd.size()), ref(sd.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                double acc = 0;
                for (int k = -rh; k <= rh; ++k)
                    acc += sd[(y * w + std::clamp(x + k, 0, w - 1)) * 3 + c];
                t[(y * w + x) * 3 + c] = acc / (2 * rh + 1);
            }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                double acc = 0;
                for (int k = -rv; k <= rv; ++k)
                    acc += t[(std::clamp(y + k, 0, h - 1) * w + x) * 3 + c];
                ref[(y * w + x) * 3 + c] = acc / (2 * rv + 1);
            }
    double worst = 0;
    for (size_t i = 0; i < d.size(); ++i) worst = std::max(worst, std::fabs(d[i] - ref[i]));
    // Half a level on a scale of 65535 leaves room for single-precision rounding but not for a
    // window that is off by one.
    EXPECT_LT(worst, 0.5);
}

// 1.0 / 49 is rounded down in double, so 49 * (1.0 / 49) falls just short of 1 and truncates to 0.
// Only the horizontal pass runs here, so the loss is one level and not two.
TEST(BoxBlur, TruncatedReciprocalLowersAUniformRunByOne) {
    // 1620 wide: rh = trunc(809 * 0.03) = 24, window 49; 3 rows keep rv at 0.
    const int w = 1620, h = 3;
    struct Row {
        uint16_t in, out;
    } rows[] = {{1, 0}, {100, 99}, {65535, 65534}};
    for (const Row& r : rows) {
        std::vector<uint16_t> f(size_t(w) * h * 3, r.in);
        ASSERT_EQ(boxBlurRGB16(0.03f, f.data(), f.data(), w, h), kFilterDone);
        for (uint16_t v : f) ASSERT_EQ(v, r.out) << r.in;
    }
}

TEST(BoxBlur, BrightPixelSpreadsIntoAFlatRunOfTheWindow) {
    const int w = 200, h = 1;  // rh = trunc(99 * 0.1) = 9, window 19
    std::vector<uint16_t> f(w * 3, 0);
    for (int c = 0; c < 3; ++c) f[100 * 3 + c] = 19000;
    std::vector<float> ff(f.begin(), f.end());
    ASSERT_EQ(boxBlurRGB16(0.1f, f.data(), f.data(), w, h), kFilterDone);
    ASSERT_EQ(boxBlurRGBF(0.1f, ff.data(), ff.data(), w, h), kFilterDone);
    // Written as the same product the blur uses, so the expectation holds whether it truncates to
    // 1000 or 999.
    const uint16_t run = uint16_t(19000 * (1.0 / 19));
    for (int x = 0; x < w; ++x) {
        // The bright pixel at 100 is inside the window of each x from 100 - 9 to 100 + 9, 19
        // positions in all, and each of them gets the same share.
        const bool in = x >= 91 && x <= 109;
        EXPECT_EQ(f[x * 3], in ? run : 0) << x;
        EXPECT_NEAR(ff[x * 3 + 2], in ? 1000.0f : 0.0f, 0.01f) << x;
    }
}

// The destination starts as all ones, so equality proves that the unblurred frame was really
// copied and not just skipped.
TEST(BoxBlur, NarrowFrameIsNotBlurredEvenWhenTall) {
    const int w = 60, h = 4000;  // rh = trunc(29 * 0.03) = 0, rv would be 59
    auto s = random_frame<uint16_t>(w, h, 65535, 9);
    std::vector<uint16_t> d(s.size(), 1);
    ASSERT_EQ(boxBlurRGB16(0.03f, s.data(), d.data(), w, h), kFilterDone);
    EXPECT_EQ(s, d);
}

// A running sum would keep a NaN for good, and an infinity would turn into NaN when it is
// subtracted again, so such samples have to be replaced before they are added.
TEST(BoxBlur, NonFiniteFloatSamplesCountAsZero) {
    const int w = 100, h = 100;
    std::vector<float> f(size_t(w) * h * 3, 1000.0f);
    f[(50 * w + 50) * 3] = NAN;
    f[(10 * w + 80) * 3 + 1] = INFINITY;
    ASSERT_EQ(boxBlurRGBF(0.2f, f.data(), f.data(), w, h), kFilterDone);
    for (float v : f) ASSERT_TRUE(std::isfinite(v));
    // With radius 9 both ways the window holds 361 samples. One of them counts as zero, so the
    // mean is about 1000 * 360 / 361 = 997.2.
    EXPECT_LT(f[(50 * w + 50) * 3], 1000.0f);
}

TEST(BoxBlur, FailedIntermediateLeavesTheDestinationAlone) {
    const int w = 100, h = 80;
    auto s = random_frame<uint16_t>(w, h, 65535, 4);
    const auto ref = naive_box(s, w, h, 0.1f);
    std::vector<uint16_t> d;
    for_each_failure(
        [&] {
            // The destination is refilled with 7 for each attempt, so after a failure any other
            // value means that it was written too early.
            d.assign(s.size(), 7);
            boxBlurRGB16(0.1f, s.data(), d.data(), w, h);
        },
        [&](bool done) { EXPECT_EQ(d, done ? ref : std::vector<uint16_t>(s.size(), 7)); });
    EXPECT_EQ(boxBlurRGB16(0.1f, s.data(), d.data(), -1, h), kFilterBadArgs);
    // A null source is refused here, whereas the defocus matte filter reports a null image as
    // done.
    EXPECT_EQ(boxBlurRGB16(0.1f, nullptr, d.data(), w, h), kFilterBadArgs);
}

// A keyed frame with a backing colour and a bright patch outside a working rectangle.
struct GrainFixture : testing::Test {
    static constexpr int w = 300, h = 200;
    fixcoef coef{};
    std::vector<pixeli> frame;
    void SetUp() override {
        // The centres carry fractions on purpose: painting must truncate them to 1000, 50000 and
        // 2000, and rounding would give 1001 and 2001.
        coef.center[0] = 1000.7f;
        coef.center[1] = 50000.2f;
        coef.center[2] = 2000.9f;
        // Level 3 belongs to the blur fraction of 0.03 used in the expected results. On this 300 x
        // 200 frame it gives radii of 4 and 2.
        coef.grain_on = 3;
        std::mt19937 rng(8);
        frame.resize(size_t(w) * h);
        for (auto& p : frame)
            p = {uint16_t(rng() % 65536), uint16_t(rng() % 65536), uint16_t(rng() % 65536), 123};
    }
};

// Level 0 is a valid request to do nothing, while levels outside the known range are errors.
// Neither may alter the frame, not even its alpha of 123.
TEST_F(GrainFixture, LevelZeroOrAnUnknownLevelLeavesTheFrameAlone) {
    const auto before = frame;
    struct Row {
        int level, result;
    } rows[] = {
        {0, kFilterDone}, {4, kFilterBadArgs}, {-1, kFilterBadArgs}, {1000, kFilterBadArgs}};
    for (const Row& r : rows) {
        coef.grain_on = r.level;
        EXPECT_EQ(remove_grain(frame.data(), w, h, &coef, nullptr), r.result) << r.level;
        EXPECT_EQ(std::memcmp(before.data(), frame.data(), frame.size() * 8), 0) << r.level;
    }
}

TEST_F(GrainFixture, MarginsArePaintedWithTheBackingColourBeforeTheBlur) {
    // The entries are margin widths counted inward from each side, not coordinates. Columns 20 to
    // 269 and rows 10 to 159 keep their picture.
    int rect[4] = {20, 30, 10, 40};  // left, right, top, bottom
    // Expected: paint by hand, blur the packed RGB with the level-3 fraction.
    std::vector<uint16_t> packed(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const pixeli& p = frame[y * w + x];
            const bool outside = y < rect[2] || y >= h - rect[3] || x < rect[0] || x >= w - rect[1];
            uint16_t* q = &packed[(size_t(y) * w + x) * 3];
            q[0] = outside ? 1000 : p.r;
            q[1] = outside ? 50000 : p.g;
            q[2] = outside ? 2000 : p.b;
        }
    // The paint goes in before the blur, so the backing colour mixes into kept pixels up to 4
    // columns and 2 rows from a margin. Painting afterwards would leave the bright surroundings in
    // those pixels.
    const auto expect = naive_box(packed, w, h, 0.03f);
    ASSERT_EQ(remove_grain(frame.data(), w, h, &coef, rect), kFilterDone);
    for (size_t i = 0; i < frame.size(); ++i) {
        ASSERT_EQ(frame[i].r, expect[i * 3]) << i;
        ASSERT_EQ(frame[i].g, expect[i * 3 + 1]) << i;
        ASSERT_EQ(frame[i].b, expect[i * 3 + 2]) << i;
        // Alpha was 123 on input, so full opacity has to be written by the filter.
        ASSERT_EQ(frame[i].a, 65535) << i;
    }
}

TEST_F(GrainFixture, MarginsOffTheFrameAreRefused) {
    const auto before = frame;
    // Covers negative margins and pairs that overlap by one: 150 + 151 exceeds the width of 300,
    // and 100 + 101 the height of 200.
    int rows[][4] = {{-1, 0, 0, 0}, {0, 0, -3, 0}, {150, 151, 0, 0}, {0, 0, 100, 101}};
    for (auto& rect : rows) {
        EXPECT_EQ(remove_grain(frame.data(), w, h, &coef, rect), kFilterBadArgs);
        EXPECT_EQ(std::memcmp(before.data(), frame.data(), frame.size() * 8), 0);
    }
    int whole[4] = {150, 150, 100, 100};  // everything painted is still inside the contract
    // Comes last, because this call succeeds and overwrites the frame that the refusals are
    // compared with.
    EXPECT_EQ(remove_grain(frame.data(), w, h, &coef, whole), kFilterDone);
    // All backing colour: windows of 9 across (rh 4) and 5 down (rv 2), each mean truncated.
    const uint16_t across = uint16_t(double(50000 * 9) * (1.0 / 9));
    // Built from across and not from 50000, because the second pass averages values the first has
    // already truncated.
    const uint16_t down = uint16_t(double(across * 5) * (1.0 / 5));
    for (const pixeli& p : frame) ASSERT_EQ(p.g, down);
}

// Alpha does not exist in this form, so each pixel is three bytes and the blurred packed buffer
// can be compared with the frame directly.
TEST_F(GrainFixture, EightBitTwinPaintsBGRAndKeepsAlphaPlaneOut) {
    std::vector<pixel_bgr8> f8(size_t(w) * h);
    for (size_t i = 0; i < f8.size(); ++i)
        f8[i] = {uint8_t(frame[i].b >> 8), uint8_t(frame[i].g >> 8), uint8_t(frame[i].r >> 8)};
    int rect[4] = {5, 6, 7, 8};
    std::vector<uint8_t> packed(f8.size() * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool outside = y < 7 || y >= h - 8 || x < 5 || x >= w - 6;
            const pixel_bgr8& p = f8[y * w + x];
            uint8_t* q = &packed[(size_t(y) * w + x) * 3];
            // The backing colour stays on the 16-bit scale and is reduced by its high byte: 2000,
            // 50000 and 1000 become 7, 195 and 3, stored blue first.
            q[0] = outside ? 2000 >> 8 : p.b;
            q[1] = outside ? 50000 >> 8 : p.g;
            q[2] = outside ? 1000 >> 8 : p.r;
        }
    const auto expect = naive_box(packed, w, h, 0.03f);
    ASSERT_EQ(remove_grain_8(f8.data(), w, h, &coef, rect), kFilterDone);
    EXPECT_EQ(std::memcmp(f8.data(), expect.data(), expect.size()), 0);
}

TEST_F(GrainFixture, FloatTwinSetsFullAlphaAndKeepsNaNFromSpreading) {
    std::vector<pixelf> ff(frame.size());
    for (size_t i = 0; i < ff.size(); ++i)
        ff[i] = {float(frame[i].r), float(frame[i].g), float(frame[i].b), 0.25f};
    ff[100 * w + 100].g = NAN;
    // A null rectangle means no margins, so the NaN sample is not painted over and reaches the
    // blur.
    ASSERT_EQ(remove_grain_float(ff.data(), w, h, &coef, nullptr), kFilterDone);
    for (const pixelf& p : ff) {
        ASSERT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b));
        // Full opacity is 65535 in the float form too, although the input alpha was 0.25.
        ASSERT_EQ(p.a, 65535.0f);
    }
}

TEST_F(GrainFixture, EveryFailedAllocationLeavesTheFrameUnchanged) {
    int rect[4] = {3, 4, 5, 6};
    const auto original = frame;
    std::vector<pixeli> full = frame;
    // Taken from a run without faults, so a completed attempt below can be compared with the whole
    // frame.
    ASSERT_EQ(remove_grain(full.data(), w, h, &coef, rect), kFilterDone);
    for (bool throws : {false, true}) {
        int rc = 0;
        const long allocs = for_each_failure(
            [&] {
                frame = original;
                rc = remove_grain(frame.data(), w, h, &coef, rect);
            },
            [&](bool done) {
                EXPECT_EQ(rc, done ? kFilterDone : kFilterNoMemory);
                const auto& want = done ? full : original;
                EXPECT_EQ(std::memcmp(want.data(), frame.data(), frame.size() * 8), 0);
            },
            throws);
        // Exactly two requests are expected, so the second failure comes after the first buffer
        // was obtained and the frame must still be unpainted.
        EXPECT_EQ(allocs, 2);
    }
    std::vector<pixel_bgr8> f8(frame.size(), pixel_bgr8{1, 2, 3});
    // The first pixel lies in the margin and differs from the others, so painting or blurring the
    // frame too early would change its bytes.
    f8[0] = {200, 200, 200};
    const auto f8orig = f8;
    for_each_failure(
        [&] {
            f8 = f8orig;
            remove_grain_8(f8.data(), w, h, &coef, rect);
        },
        [&](bool done) {
            if (!done) {
                EXPECT_EQ(std::memcmp(f8.data(), f8orig.data(), f8.size() * 3), 0);
            }
        });
    std::vector<pixelf> ff(frame.size(), pixelf{1, 2, 3, 4});
    for_each_failure(
        [&] {
            std::fill(ff.begin(), ff.end(), pixelf{1, 2, 3, 4});
            remove_grain_float(ff.data(), w, h, &coef, rect);
        },
        [&](bool done) { EXPECT_EQ(ff[0].a, done ? 65535.0f : 4.0f); });
}

TEST_F(GrainFixture, HugeFramesAreSizedInSizeTAndFailCleanly) {
    pixeli dummy[1] = {};
    pixelf dummyf[1] = {};
    // Samples in the packed RGB copy, without any padding: 805306368. At four bytes each that is
    // 3221225472, more than an int can hold.
    const size_t n = size_t(16384) * 16384 * 3;
    {
        // The block ends this fault before the float case sets its own.
        korv_test::ScopedFaultAlloc fa(1);
        EXPECT_EQ(remove_grain(dummy, 16384, 16384, &coef, nullptr), kFilterNoMemory);
        EXPECT_EQ(fa.largest(), n * 2);
        EXPECT_EQ(fa.calls(), 1);
    }
    {
        korv_test::ScopedFaultAlloc fa(1);
        EXPECT_EQ(remove_grain_float(dummyf, 16384, 16384, &coef, nullptr), kFilterNoMemory);
        EXPECT_EQ(fa.largest(), n * 4);
    }
    // The frame is a single pixel, so the size must be requested, and the failure noticed, before
    // any pixel is read or written.
    EXPECT_EQ(dummy[0].a, 0);
}

}  // namespace
