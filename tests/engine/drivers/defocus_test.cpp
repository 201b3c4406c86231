/*
 * Checks the matte and colour defocus filters in their 16-bit, 8-bit and float forms, mainly
 * against a slow scalar model. win derives the weights, filter_line applies them to one line, and
 * ref_blur pads a plane, runs rows and then columns, and crops the result. Matte filters may
 * change alpha alone and colour filters colour alone, so the comparisons look at both halves of a
 * pixel. The filters work in place, so a test that needs its input later keeps a copy. Later tests
 * cover level mapping, refused arguments, failed allocations and float alpha sent through the
 * 16-bit filter.
 */
#include "engine/drivers/defocus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "engine/model/support/korv_fault_alloc.h"

namespace {

using korv_test::for_each_failure;
using korv_test::ScopedFaultAlloc;
using korv_test::ScopedThreads;

// ---- Scalar reference: one line at a time, straight from the window's definition. ----

struct Win {
    // Reach of the window in samples. It must be at least 1, because win divides by it and would
    // get a zero weight sum.
    int r;
    // b is the decay per step, q the weight taken off when a sample leaves a running sum, s2 the
    // weight of both directions together, and inv its single-precision reciprocal.
    float b, q, s2, inv;
};

// Picks b so that b to the power r is 0.04, whatever the radius. For r = 2: b = 0.2, q = 0.2^3 =
// 0.008, the one-sided sum is 0.2 + 0.04 = 0.24 and s2 = 0.48.
Win win(int r) {
    Win w{r, 0, 0, 0, 0};
    w.b = float(std::pow(0.04, 1.0 / r));
    // q and the sum below start from b after its rounding to float, so they belong to the decay
    // that the recursion really uses.
    w.q = float(std::pow(double(w.b), r + 1));
    double s = 0;
    for (int k = 1; k <= r; ++k) s += std::pow(double(w.b), k);
    w.s2 = float(2 * s);
    w.inv = 1.0f / w.s2;
    return w;
}

// full: a window lying within the line with every sample at least full gives at least full
// (exact arithmetic would; single precision may not). Infinity for none.
std::vector<float> filter_line(const std::vector<float>& P, const Win& w, bool matte, float full) {
    // F gathers samples from the left and B from the right, each in one pass. The line needs at
    // least one sample, since both ends are read unconditionally.
    const int n = int(P.size());
    std::vector<float> F(n), B(n), out(n);
    F[0] = w.b * P[0];
    for (int j = 1; j < n; ++j) {
        // On a flat line of ones F settles where F = b * (1 + F) - q, so F = (b - q) / (1 - b),
        // which is b + b^2 + ... + b^r. Dividing F + B by s2 therefore gives the flat level back.
        F[j] = w.b * (P[j] + F[j - 1]);
        // The first index with a sample to take off is j = r + 1, where P[0] is read; starting
        // earlier would index before the line.
        if (j > w.r) F[j] -= w.q * P[j - w.r - 1];
    }
    B[n - 1] = w.b * P[n - 1];
    // Mirror image of the forward pass: n - 1 - i is the distance from the right end and plays the
    // part of j.
    for (int i = n - 2; i >= 0; --i) {
        B[i] = w.b * (P[i] + B[i + 1]);
        if (n - 1 - i > w.r) B[i] -= w.q * P[i + w.r + 1];
    }
    for (int i = 0; i < n; ++i) {
        // Both forms are equal on paper but round differently in single precision. The tests
        // compare for exact equality, so matte and colour each need their own order of operations.
        out[i] = matte ? (F[i] + B[i]) * w.inv : F[i] / w.s2 + B[i] / w.s2;
        // Full level is restored only where the whole window fits in the line. ref_blur pads by at
        // least r, so this holds for every sample that survives the crop. With full at infinity,
        // finite input is never altered here.
        if (i < w.r || i + w.r >= n || out[i] >= full) continue;
        bool all = true;
        for (int k = i - w.r; k <= i + w.r; ++k) all = all && P[k] >= full;
        if (all) out[i] = full;
    }
    return out;
}

// Truncates instead of rounding, so 65534.99 becomes 65534. That is why filter_line has to put a
// full window back to exactly 65535 before this conversion.
float to16(float v) {
    return v >= 65535.0f ? 65535.0f : v <= 0.0f ? 0.0f : std::trunc(v);
}
// Same rule for 8 bits: 254.99 becomes 254, and results outside 0 to 255 are limited.
float to8(float v) {
    return v > 255.0f ? 255.0f : v < 0.0f ? 0.0f : std::trunc(v);
}
// The float forms keep fractions and overshoot between the passes, so their conversion does
// nothing.
float as_is(float v) {
    return v;
}

// One channel plane, padded by p with its edge samples, filtered along rows then columns
// with conv after each pass, cropped back.
std::vector<float> ref_blur(const std::vector<float>& img, int w, int h, int r, int p, bool matte,
                            float (*conv)(float), float full = INFINITY) {
    // p is counted per side: a 13 x 5 plane with p = 1 becomes 15 x 7. The tests pass r for mattes
    // and 2 * r for colour.
    const int W = w + 2 * p, H = h + 2 * p;
    std::vector<float> pad(size_t(W) * H);
    // Clamping both coordinates repeats the nearest edge sample, and in the corners the corner
    // sample.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            pad[size_t(y) * W + x] =
                img[size_t(std::clamp(y - p, 0, h - 1)) * w + std::clamp(x - p, 0, w - 1)];
    const Win wn = win(r);
    // Padding rows are filtered too, because the column pass reads them.
    for (int y = 0; y < H; ++y) {
        std::vector<float> line(pad.begin() + size_t(y) * W, pad.begin() + size_t(y + 1) * W);
        const auto f = filter_line(line, wn, matte, full);
        // The conversion happens before the columns are read. With truncation in between, swapping
        // the two passes or converting only once would change the integer results.
        for (int x = 0; x < W; ++x) pad[size_t(y) * W + x] = conv(f[x]);
    }
    for (int x = 0; x < W; ++x) {
        // Each column is copied out first, so the filter never reads samples that were already
        // replaced.
        std::vector<float> line(H);
        for (int y = 0; y < H; ++y) line[y] = pad[size_t(y) * W + x];
        const auto f = filter_line(line, wn, matte, full);
        for (int y = 0; y < H; ++y) pad[size_t(y) * W + x] = conv(f[y]);
    }
    std::vector<float> out(size_t(w) * h);
    // Output pixel (0, 0) is taken from (p, p) of the padded plane.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out[size_t(y) * w + x] = pad[size_t(y + p) * W + x + p];
    return out;
}

// The seed fixes the whole image, and the braces evaluate the four rng() calls from left to right,
// so r, g, b and a get the same draws on each run. The alpha ramp touches every third pixel and
// wraps: index 3 gives 2931, index 69 gives 67413 - 65536 = 1877.
std::vector<pixeli> random_pixels(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<pixeli> v(size_t(w) * h);
    for (auto& p : v) p = {uint16_t(rng()), uint16_t(rng()), uint16_t(rng()), uint16_t(rng())};
    // Smooth regions as well as noise: a ramp in part of the alpha.
    for (size_t i = 0; i < v.size(); i += 3) v[i].a = uint16_t(i * 977 % 65536);
    return v;
}

// The sizes are compared first so that memcmp cannot run past the shorter vector.
bool same(const std::vector<pixeli>& a, const std::vector<pixeli>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(pixeli)) == 0;
}

struct Case {
    int w, h, r;
};
// The sizes include a single pixel, a single column and a radius of 30 on a frame only 20 high,
// where the window is wider than the picture. Widths and heights must stay above zero for the
// reference.
const Case kCases[] = {{1, 1, 1},   {1, 7, 2},    {13, 5, 1}, {40, 33, 3},
                       {97, 61, 7}, {64, 20, 30}, {9, 9, 4}};

// Inward and shrink are both 0, so no level mapping hides a difference in the blur itself.
// Equality is exact, as a 16-bit value converts to float without loss.
TEST(DefocusMask, MatchesTheScalarReferenceAndKeepsColourForAnyThreadCount) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r" << c.r);
        const auto src = random_pixels(c.w, c.h, c.w * 100 + c.h);
        std::vector<float> alpha(src.size());
        for (size_t i = 0; i < src.size(); ++i) alpha[i] = src[i].a;
        const auto ref = ref_blur(alpha, c.w, c.h, c.r, c.r, true, to16, 65535.0f);
        std::vector<pixeli> one;
        // One thread has to come first, since its result is what the other counts are compared
        // with. On the small frames 32 threads outnumber the rows.
        for (int threads : {1, 2, 5, 8, 32}) {
            ScopedThreads st(threads);
            auto img = src;
            ASSERT_EQ(doDefocusMask(img.data(), c.w, c.h, c.r, 0, 0.0f), kFilterDone);
            for (size_t i = 0; i < img.size(); ++i) {
                ASSERT_EQ(img[i].a, ref[i]) << "threads " << threads << " @" << i;
                ASSERT_TRUE(img[i].r == src[i].r && img[i].g == src[i].g && img[i].b == src[i].b);
            }
            if (threads == 1) one = img;
            EXPECT_TRUE(same(img, one)) << threads;
        }
    }
}

// Each form has its own full level: 255 for bytes and 1.0 for float, where the same 1.0 is passed
// to the filter as its range.
TEST(DefocusMask, EightBitAndFloatFormsMatchTheReference) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r" << c.r);
        const auto src = random_pixels(c.w, c.h, c.r * 7 + c.h);
        std::vector<uint8_t> plane(src.size());
        std::vector<pixelf> fl(src.size());
        std::vector<float> a8(src.size()), af(src.size());
        for (size_t i = 0; i < src.size(); ++i) {
            // Keeps the high byte, so 65535 becomes 255. The reference starts from this reduced
            // value, not from the 16-bit one.
            plane[i] = uint8_t(src[i].a >> 8);
            a8[i] = plane[i];
            fl[i] = {1.0f, 2.0f, 3.0f, src[i].a / 65535.0f};
            af[i] = fl[i].a;
        }
        const auto ref8 = ref_blur(a8, c.w, c.h, c.r, c.r, true, to8, 255.0f);
        const auto reff = ref_blur(af, c.w, c.h, c.r, c.r, true, as_is, 1.0f);
        ASSERT_EQ(doDefocusMask_8(plane.data(), c.w, c.h, c.r, 0, 0.0f), kFilterDone);
        ASSERT_EQ(doDefocusMask_float(fl.data(), c.w, c.h, c.r, 0, 1.0f, 0.0f), kFilterDone);
        for (size_t i = 0; i < src.size(); ++i) {
            ASSERT_EQ(plane[i], ref8[i]) << i;
            ASSERT_EQ(fl[i].a, reff[i]) << i;
            ASSERT_EQ(fl[i].r, 1.0f);
        }
    }
}

// Colour uses twice the padding of the matte and has no full level, so the reference is called
// without one.
TEST(Defocus, ColourFormsMatchTheReferenceAndKeepAlpha) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r" << c.r);
        const auto src = random_pixels(c.w, c.h, c.r + c.w);
        auto img = src;
        std::vector<pixel_bgr8> img8(src.size());
        std::vector<pixelf> imgf(src.size());
        for (size_t i = 0; i < src.size(); ++i) {
            // pixel_bgr8 is filled blue first, unlike the other two pixel types.
            img8[i] = {uint8_t(src[i].b >> 8), uint8_t(src[i].g >> 8), uint8_t(src[i].r >> 8)};
            // The alpha of -5 lies outside the normal range, so limiting or blurring alpha would
            // show up.
            imgf[i] = {float(src[i].r), float(src[i].g), float(src[i].b), -5.0f};
        }
        ASSERT_EQ(doDefocus(img.data(), c.w, c.h, c.r), kFilterDone);
        ASSERT_EQ(doDefocus_8(img8.data(), c.w, c.h, c.r), kFilterDone);
        ASSERT_EQ(doDefocus_float(imgf.data(), c.w, c.h, c.r), kFilterDone);
        // The three filters have already run on whole pixels; the reference handles single planes,
        // so it is computed once per channel.
        for (int ch = 0; ch < 3; ++ch) {
            std::vector<float> p16(src.size()), p8(src.size());
            for (size_t i = 0; i < src.size(); ++i) {
                const uint16_t v = ch == 0 ? src[i].r : ch == 1 ? src[i].g : src[i].b;
                p16[i] = v;
                p8[i] = float(v >> 8);
            }
            const auto r16 = ref_blur(p16, c.w, c.h, c.r, 2 * c.r, false, to16);
            const auto r8 = ref_blur(p8, c.w, c.h, c.r, 2 * c.r, false, to8);
            const auto rf = ref_blur(p16, c.w, c.h, c.r, 2 * c.r, false, as_is);
            for (size_t i = 0; i < src.size(); ++i) {
                const pixeli& o = img[i];
                const pixel_bgr8& o8 = img8[i];
                const pixelf& of = imgf[i];
                ASSERT_EQ(ch == 0 ? o.r : ch == 1 ? o.g : o.b, r16[i]) << ch << " @" << i;
                ASSERT_EQ(ch == 0 ? o8.r : ch == 1 ? o8.g : o8.b, r8[i]) << ch << " @" << i;
                ASSERT_EQ(ch == 0 ? of.r : ch == 1 ? of.g : of.b, rf[i]) << ch << " @" << i;
                ASSERT_EQ(o.a, src[i].a);
                ASSERT_EQ(of.a, -5.0f);
            }
        }
    }
}

TEST(Defocus, FlatFrameStaysFlatUpToItsEdges) {
    // Padding the frame with its own edge pixels: no darkening from unwritten padding cells.
    const int w = 120, h = 90;
    for (int r : {1, 5, 30}) {
        std::vector<pixeli> img(w * h, pixeli{40000, 20000, 65535, 77});
        ASSERT_EQ(doDefocus(img.data(), w, h, r), kFilterDone);
        for (const pixeli& p : img) {
            ASSERT_GE(p.r, 40000) << r;
            ASSERT_LE(p.r, 40080) << r;  // within 0.2%
            // A full channel cannot rise any further, because the conversion limits it to 65535.
            ASSERT_EQ(p.b, 65535) << r;
        }
        std::vector<pixelf> f(w * h, pixelf{40000, 20000, 1, 2});
        ASSERT_EQ(doDefocus_float(f.data(), w, h, r), kFilterDone);
        for (const pixelf& p : f) ASSERT_NEAR(p.r, 40000.0f, 80.0f) << r;
    }
}

// A blurred value even slightly below full would be truncated to 65534 or 254, so these checks
// depend on full windows being restored exactly. Radii beyond 30 exceed the frame height. The
// 8-bit and float calls also turn on levels, which must map full to full.
TEST(DefocusMask, OpaqueMatteStaysOpaqueEverywhereIncludingCorners) {
    const int w = 40, h = 30;
    for (int r = 1; r <= 40; ++r) {
        std::vector<pixeli> img(w * h, pixeli{1, 2, 3, 65535});
        ASSERT_EQ(doDefocusMask(img.data(), w, h, r, 0, 0.0f), kFilterDone);
        for (const pixeli& p : img) ASSERT_EQ(p.a, 65535) << r;
        std::vector<uint8_t> plane(w * h, 255);
        ASSERT_EQ(doDefocusMask_8(plane.data(), w, h, r, 1, 0.3f), kFilterDone);
        for (uint8_t v : plane) ASSERT_EQ(v, 255) << r;
        std::vector<pixelf> f(w * h, pixelf{1, 2, 3, 1.0f});
        ASSERT_EQ(doDefocusMask_float(f.data(), w, h, r, 1, 1.0f, 0.0f), kFilterDone);
        for (const pixelf& p : f) ASSERT_EQ(p.a, 1.0f) << r;
    }
}

// Levels on a flat matte, read in the interior where the blur leaves the level unchanged
// within a unit or two.
TEST(DefocusMask, LevelsPullInwardAndRaiseTheBlackPointButKeepFullOpacity) {
    // With radius 30 and inward set, 52428 gives 2.5 * 52428 - 98302.5 = 32767.5, the middle of
    // its accepted range. The shrink 0.5 rows fit 2a - 65536: 65534 gives 65532 and 32768 gives 0,
    // while 65535 is kept apart and stays full.
    const int w = 200, h = 200;
    struct Row {
        int radius, inward;
        float shrink;
        uint16_t in;
        int lo, hi;  // accepted result range
    } rows[] = {
        {30, 1, 0.0f, 39321, 0, 0},  // at or below 60% becomes transparent
        {30, 1, 0.0f, 65535, 65535, 65535},
        {30, 1, 0.0f, 52428, 32765, 32771},  // 2.5 a - 1.5 * 65535
        {0, 0, 0.5f, 32768, 0, 0},
        {0, 0, 0.5f, 65535, 65535, 65535},  // full stays full
        {0, 0, 0.5f, 65534, 65532, 65532},
        {0, 1, 0.5f, 49152, 32767, 32768},
        {30, 1, 0.25f, 65535, 65535, 65535},
        {30, 0, 1.0f, 65535, 65535, 65535},
        {30, 0, 1.0f, 65534, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "r" << r.radius << " in " << r.inward << " s "
                                        << r.shrink << " a " << r.in);
        std::vector<pixeli> img(w * h, pixeli{0, 0, 0, r.in});
        ASSERT_EQ(doDefocusMask(img.data(), w, h, r.radius, r.inward, r.shrink), kFilterDone);
        // Reads pixel (100, 100), at least 99 pixels from each border and so far outside the reach
        // of radius 30.
        const int a = img[100 * w + 100].a;
        EXPECT_GE(a, r.lo);
        EXPECT_LE(a, r.hi);
    }
}

TEST(DefocusMask, LargeFramesMapLevelsAsSmallOnesDo) {
    // 300 x 300 holds every level and goes through the level table; 256 x 256 does not.
    for (float shrink : {0.1f, 0.5f, 1.0f}) {
        // 256 * 256 is 65536, so the small frame holds each 16-bit level exactly once and its
        // index is the input level. Radius 0 keeps neighbours from mixing, which makes the two
        // frames comparable pixel by pixel.
        std::vector<pixeli> big(300 * 300), small(256 * 256);
        for (size_t i = 0; i < big.size(); ++i) big[i].a = uint16_t(i % 65536);
        for (size_t i = 0; i < small.size(); ++i) small[i].a = uint16_t(i);
        ASSERT_EQ(doDefocusMask(big.data(), 300, 300, 0, 1, shrink), kFilterDone);
        ASSERT_EQ(doDefocusMask(small.data(), 256, 256, 0, 1, shrink), kFilterDone);
        for (size_t i = 0; i < big.size(); ++i) ASSERT_EQ(big[i].a, small[i % 65536].a) << i;
        EXPECT_EQ(small[65535].a, 65535);
    }
}

// The black point moves with the radius: at radius 30 an input of 153, 60% of 255, is gone, while
// at radius 4 an input of 155 still gives about 134. At radius 0 inward has no effect, so 200
// stays 200.
TEST(DefocusMask, EightBitLevelsReachFullOpacity) {
    struct Row {
        int radius, inward;
        float shrink;
        uint8_t in, lo, hi;
    } rows[] = {{0, 1, 0.0f, 200, 200, 200}, {0, 0, 0.5f, 255, 255, 255},
                {0, 0, 0.5f, 128, 0, 0},     {0, 0, 0.5f, 200, 144, 144},
                {4, 1, 0.0f, 255, 255, 255}, {4, 1, 0.0f, 155, 134, 135},
                {4, 1, 0.5f, 255, 255, 255}, {30, 1, 0.0f, 153, 0, 0}};
    for (const Row& r : rows) {
        std::vector<uint8_t> plane(80 * 80, r.in);
        ASSERT_EQ(doDefocusMask_8(plane.data(), 80, 80, r.radius, r.inward, r.shrink), kFilterDone);
        const int v = plane[40 * 80 + 40];
        // The input is printed as an int, since a uint8_t would be streamed as a character.
        EXPECT_GE(v, r.lo) << r.radius << " " << r.inward << " " << r.shrink << " " << int(r.in);
        EXPECT_LE(v, r.hi) << r.radius << " " << r.inward << " " << r.shrink << " " << int(r.in);
    }
}

TEST(DefocusMask, FloatLevelsKeepFullOpacityExactlyOnAnyRange) {
    for (float range : {1.0f, 255.0f, 65535.0f}) {
        for (float shrink : {0.0f, 0.3f}) {
            std::vector<pixelf> img(30 * 30, pixelf{0, 0, 0, range});
            img[0].a = 0.3f * range;
            img[1].a = NAN;
            // The first call has radius 0 and the second blurs its result, so the checks below
            // cover both in sequence.
            ASSERT_EQ(doDefocusMask_float(img.data(), 30, 30, 0, 1, range, shrink), kFilterDone);
            ASSERT_EQ(doDefocusMask_float(img.data(), 30, 30, 6, 1, range, shrink), kFilterDone);
            // Pixel (15, 15) is more than 6 away from the two altered samples in the first row, so
            // each window it depends on is full.
            EXPECT_EQ(img[15 * 30 + 15].a, range) << range << " " << shrink;
            for (const pixelf& p : img) {
                // NaN fails both comparisons, so these lines also prove that the NaN sample was
                // replaced.
                ASSERT_GE(p.a, 0.0f);
                ASSERT_LE(p.a, range);
            }
        }
    }
}

TEST(DefocusFilters, BadArgumentsAreRefusedAndLeaveTheImage) {
    std::vector<pixeli> img = random_pixels(12, 10, 1);
    const auto before = img;
    std::vector<pixelf> f(120, pixelf{1, 1, 1, 1});
    EXPECT_EQ(doDefocusMask(img.data(), 12, 10, -1, 0, 0.0f), kFilterBadArgs);
    // NaN needs its own case, because a test such as s < 0 || s > 1 is false for it.
    for (float s : {-0.1f, 1.5f, NAN})
        EXPECT_EQ(doDefocusMask(img.data(), 12, 10, 3, 1, s), kFilterBadArgs);
    EXPECT_EQ(doDefocus(img.data(), -12, 10, 3), kFilterBadArgs);
    for (float range : {0.0f, -1.0f, NAN, INFINITY})
        EXPECT_EQ(doDefocusMask_float(f.data(), 12, 10, 3, 1, range, 0.0f), kFilterBadArgs);
    // Compared after the refused calls and again at the end, so neither a refusal nor a call
    // without work may touch a pixel.
    EXPECT_TRUE(same(img, before));
    // Nothing to do.
    EXPECT_EQ(doDefocusMask(nullptr, 12, 10, 3, 1, 0.0f), kFilterDone);
    EXPECT_EQ(doDefocusMask(img.data(), 12, 10, 0, 1, 0.0f), kFilterDone);
    EXPECT_EQ(doDefocus(img.data(), 12, 10, 0), kFilterDone);
    EXPECT_EQ(doDefocus(img.data(), 0, 10, 4), kFilterDone);
    EXPECT_TRUE(same(img, before));
}

// In a recursive sum a single NaN would stay in every later value of the line, and the column pass
// would then carry it over the frame.
TEST(DefocusFilters, NonFiniteFloatSamplesDoNotSpread) {
    std::vector<pixelf> f(60 * 40, pixelf{100, 200, 300, 0.5f});
    f[20 * 60 + 30] = {NAN, INFINITY, -INFINITY, NAN};
    ASSERT_EQ(doDefocus_float(f.data(), 60, 40, 8), kFilterDone);
    // Runs on the output of the colour filter, which keeps alpha, so the NaN alpha is still there
    // for the matte filter to meet.
    ASSERT_EQ(doDefocusMask_float(f.data(), 60, 40, 8, 0, 1.0f, 0.0f), kFilterDone);
    for (const pixelf& p : f)
        ASSERT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b));
    for (size_t i = 0; i < f.size(); ++i) {
        // The alpha of the bad pixel itself is left unchecked; its neighbours must all be finite.
        if (i != 20 * 60 + 30) {
            ASSERT_TRUE(std::isfinite(f[i].a)) << i;
        }
    }
}

// Every failure point of a filter: a clean failure, the image as it was, nothing leaked.
template <class Pix, class Run>
void expect_clean_failures(const char* name, const std::vector<Pix>& src, Run run) {
    // Both ways of failing are tried: a null return and a thrown exception. Either must come back
    // as kFilterNoMemory.
    for (bool throws : {false, true}) {
        SCOPED_TRACE(testing::Message() << name << (throws ? " throwing" : " null"));
        std::vector<Pix> img;
        int rc = 0;
        const long allocations = for_each_failure(
            [&] {
                // The image is restored before each attempt, so a change left by one attempt
                // cannot be blamed on the next.
                img = src;
                rc = run(img.data());
            },
            [&](bool done) {
                EXPECT_EQ(rc, done ? kFilterDone : kFilterNoMemory);
                if (!done) {
                    // Compares bytes, which works for any pixel type and would also notice a
                    // partly written image.
                    EXPECT_EQ(std::memcmp(img.data(), src.data(), src.size() * sizeof(Pix)), 0);
                }
            },
            throws);
        // More than one request means that failures after a first successful allocation are
        // covered as well.
        EXPECT_GT(allocations, 1);
    }
}

TEST(DefocusFilters, EveryFailedAllocationFailsCleanly) {
    const int w = 37, h = 23, r = 4;
    const auto src = random_pixels(w, h, 3);
    std::vector<pixel_bgr8> src8(src.size());
    std::vector<uint8_t> plane(src.size());
    std::vector<pixelf> srcf(src.size());
    for (size_t i = 0; i < src.size(); ++i) {
        src8[i] = {uint8_t(src[i].b >> 8), uint8_t(src[i].g >> 8), uint8_t(src[i].r >> 8)};
        plane[i] = uint8_t(src[i].a >> 8);
        // Alpha is on the 16-bit scale here, hence the range of 65535 in the float matte call
        // below.
        srcf[i] = {float(src[i].r), float(src[i].g), float(src[i].b), float(src[i].a)};
    }
    for (int threads : {1, 4}) {
        ScopedThreads st(threads);
        SCOPED_TRACE(testing::Message() << threads << " threads");
        expect_clean_failures("mask", src,
                              [&](pixeli* p) { return doDefocusMask(p, w, h, r, 1, 0.2f); });
        expect_clean_failures("colour", src, [&](pixeli* p) { return doDefocus(p, w, h, r); });
        expect_clean_failures("colour8", src8,
                              [&](pixel_bgr8* p) { return doDefocus_8(p, w, h, r); });
        expect_clean_failures("mask8", plane,
                              [&](uint8_t* p) { return doDefocusMask_8(p, w, h, r, 1, 0.2f); });
        expect_clean_failures("colourf", srcf,
                              [&](pixelf* p) { return doDefocus_float(p, w, h, r); });
        expect_clean_failures("maskf", srcf, [&](pixelf* p) {
            return doDefocusMask_float(p, w, h, r, 1, 65535.0f, 0.2f);
        });
    }
}

TEST(DefocusFilters, HugeFramesAreSizedInSizeTAndFailCleanly) {
    // 16384 x 16384 x 8 bytes is 2^31 and x 16 bytes 2^32: 32-bit products would wrap. The
    // first request fails, so the dummy image is never read.
    pixeli dummy[1] = {};
    pixelf dummyf[1] = {};
    // Padding on both sides adds 2 * r for mattes and 4 * r for colour. For the float colour form,
    // 16424 * 16424 * 16 is 4315964416, which cut to 32 bits would leave only 20997120.
    const size_t p1 = 16384 + 2 * 10, p2 = 16384 + 4 * 10;
    struct Row {
        const char* name;
        std::function<int()> run;
        size_t bytes;
    } rows[] = {
        {"mask", [&] { return doDefocusMask(dummy, 16384, 16384, 10, 1, 0.0f); }, p1 * p1 * 8},
        {"maskf", [&] { return doDefocusMask_float(dummyf, 16384, 16384, 10, 1, 1.0f, 0.0f); },
         p1 * p1 * 16},
        {"colourf", [&] { return doDefocus_float(dummyf, 16384, 16384, 10); }, p2 * p2 * 16},
        {"colour", [&] { return doDefocus(dummy, 16384, 16384, 10); }, p2 * p2 * 8},
    };
    for (const Row& r : rows) {
        ScopedFaultAlloc fa(1);
        EXPECT_EQ(r.run(), kFilterNoMemory) << r.name;
        EXPECT_EQ(fa.largest(), r.bytes) << r.name;
        // A single call shows that the filter gives up at once and does not try a smaller or
        // second buffer.
        EXPECT_EQ(fa.calls(), 1) << r.name;
    }
    EXPECT_EQ(dummy[0].a, 0);
    EXPECT_EQ(doDefocus(dummy, 1 << 30, 1 << 30, 1 << 29), kFilterNoMemory);  // padded size > int

    int bytes = -1;
    // 16384 * 16384 * 8 is 2^31, one more than an int can hold, so the size is refused and the
    // output stays at -1. One column less gives 2147352576, which fits.
    EXPECT_FALSE(defocusVia16ScratchBytes(16384, 16384, &bytes));
    EXPECT_EQ(bytes, -1);
    EXPECT_TRUE(defocusVia16ScratchBytes(16383, 16384, &bytes));
    EXPECT_EQ(bytes, 16383 * 16384 * 8);
    EXPECT_FALSE(defocusVia16ScratchBytes(-1, 5, &bytes));
}

// The expected alpha comes from the 16-bit filter run on truncated values: a + 0.75 must enter it
// as a. This function returns 1 or 0, not the filter result codes.
TEST(DefocusVia16, RunsTheSixteenBitMatteDefocusOnFloatAlpha) {
    const int w = 31, h = 17;
    std::vector<pixelf> f(w * h);
    std::vector<pixeli> expect(w * h);
    std::mt19937 rng(6);
    for (int i = 0; i < w * h; ++i) {
        const uint16_t a = uint16_t(rng());
        f[i] = {1.0f, 2.0f, 3.0f, a + 0.75f};
        expect[i] = {0, 0, 0, a};
    }
    f[0].a = NAN;      // limited: 0
    f[1].a = 1e9f;     // limited: 65535
    f[2].a = -300.0f;  // limited: 0
    expect[0].a = 0;
    expect[1].a = 65535;
    expect[2].a = 0;
    ASSERT_EQ(doDefocusMask(expect.data(), w, h, 5, 1, 0.1f), kFilterDone);

    const auto before = f;
    EXPECT_EQ(defocusMaskFloatVia16(nullptr, f.data(), w, h, 5, 1, 0.1f), 0);
    // Bytes are compared because f[0].a is NaN, which never equals itself.
    EXPECT_EQ(std::memcmp(f.data(), before.data(), f.size() * sizeof(pixelf)), 0);

    std::vector<pixeli> scratch(w * h);
    {
        ScopedFaultAlloc fa(1);  // the defocus inside cannot get its padded matte
        EXPECT_EQ(defocusMaskFloatVia16(scratch.data(), f.data(), w, h, 5, 1, 0.1f), 0);
        EXPECT_EQ(std::memcmp(f.data(), before.data(), f.size() * sizeof(pixelf)), 0);
    }
    // Must follow the two failing calls, since success overwrites the alpha they are checked
    // against. The fault scope has ended by now, so allocations work again.
    ASSERT_EQ(defocusMaskFloatVia16(scratch.data(), f.data(), w, h, 5, 1, 0.1f), 1);
    for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ(f[i].a, float(expect[i].a)) << i;
        ASSERT_EQ(f[i].g, 2.0f);
    }
}

}  // namespace
