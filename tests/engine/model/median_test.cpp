/*
 * Checks the nine-pixel median functions on their own, then the image filter built on the same
 * choice. The pixel tests fill a 3x3 block, call the function and look at the colour and at the
 * luminance it leaves in the a field. The filter tests then use the integer pixel function as
 * their reference. They also pin down who owns the returned buffer: a new one goes back through
 * korv_free, while the input pointer stays with its vector.
 */
#include "engine/model/median.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "engine/model/runtime.h"
#include "engine/model/support/korv_fault_alloc.h"

namespace {

// The 7 in a differs from the luminances expected below, so a result that merely kept the old a
// would fail.
pixeli grey(uint16_t v) {
    return {v, v, v, 7};
}

TEST(MedianPixel, EveryOrderOfNineDistinctLuminancesGivesTheFifth) {
    int order[9];
    // next_permutation visits all orders only when it starts from the sorted one; the final count
    // of 9! = 362880 confirms it did.
    std::iota(order, order + 9, 0);
    long perms = 0;
    do {
        pixeli nine[9];
        for (int i = 0; i < 9; ++i) nine[i] = grey(uint16_t(1000 * order[i]));
        const pixeli m = eval_median_pixel(nine);
        // Luminances run 0, 1000, up to 8000, so the fifth smallest is 4000.
        ASSERT_EQ(m.r, 4000) << "permutation " << perms;
        ASSERT_EQ(m.g, 4000);
        ++perms;
    } while (std::next_permutation(order, order + 9));
    EXPECT_EQ(perms, 362880);
}

TEST(MedianPixel, FloatFormPicksTheFifthToo) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 65535.0f);
    for (int t = 0; t < 2000; ++t) {
        pixelf nine[9];
        std::vector<float> lums;
        for (auto& p : nine) {
            p = {u(rng), u(rng), u(rng), -1.0f};
            // Summed in double and narrowed once, because the comparison below is exact; another
            // rounding order could differ in the last bit.
            lums.push_back(float(0.299 * p.r + 0.5864 * p.g + 0.1146 * p.b));
        }
        std::nth_element(lums.begin(), lums.begin() + 4, lums.end());
        const pixelf m = eval_median_pixelf(nine);
        ASSERT_EQ(m.a, lums[4]);
    }
}

// For example, 510 * 0.5864 = 299.06 and 2612 * 0.1146 = 299.34 both truncate to 299. With all
// keys tied, the result must be the element at index 1, so changing the order or strictness of the
// comparisons can break this.
TEST(MedianPixel, EqualLuminancesNeverSwapSoTheTopMiddlePixelWins) {
    // Different colours whose luminance all truncates to 299.
    pixeli nine[9] = {{1000, 0, 0, 0},  {0, 510, 0, 0},   {0, 0, 2610, 0},
                      {500, 255, 0, 0}, {0, 0, 2612, 0},  {1001, 0, 0, 0},
                      {0, 509, 5, 0},   {100, 459, 0, 0}, {0, 100, 2100, 0}};
    pixeli copy[9];
    std::memcpy(copy, nine, sizeof copy);
    const pixeli m = eval_median_pixel(copy);
    // The call writes the luminance into its argument, hence the working copy.
    for (const pixeli& p : copy) ASSERT_EQ(p.a, 299);
    EXPECT_EQ(m.r, 0);
    EXPECT_EQ(m.g, 510);
    EXPECT_EQ(m.b, 0);
}

TEST(MedianPixel, LuminanceOfGreyAndItsLimits) {
    struct Row {
        uint16_t v, lum;
    } rows[] = {{65535, 65535}, {257, 257}, {0, 0}};
    for (const Row& r : rows) {
        pixeli nine[9];
        for (auto& p : nine) p = grey(r.v);
        EXPECT_EQ(eval_median_pixel(nine).a, r.lum) << r.v;
    }
    pixelf nan9[9];
    for (auto& p : nan9) p = {NAN, 1.0f, 1.0f, 0.0f};
    EXPECT_TRUE(std::isnan(eval_median_pixelf(nan9).a));  // defined, no crash
}

fixcoef with_median(bool on) {
    fixcoef c{};
    c.flag = on ? fixcoef_flag::median : 0;
    return c;
}

TEST(MedianFilter, FiltersEveryInnerNeighbourhoodWithoutTouchingTheInput) {
    const int w = 7, h = 5;
    std::mt19937 rng(2);
    std::vector<pixeli> img(w * h);
    for (auto& p : img) p = {uint16_t(rng()), uint16_t(rng()), uint16_t(rng()), 9};
    const std::vector<pixeli> before = img;
    fixcoef c = with_median(true);
    int count = -1;
    korv_test::ScopedFaultAlloc fa;
    pixeli* out = medianFilter(img.data(), w, h, &c, count);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out, img.data());
    // Only pixels with a full 3x3 neighbourhood yield output: 7x5 gives 5x3 = 15.
    EXPECT_EQ(count, (w - 2) * (h - 2));
    for (int y = 0; y < h - 2; ++y)
        for (int x = 0; x < w - 2; ++x) {
            pixeli nine[9];
            // Output (x, y) is centred on input (x + 1, y + 1); k = 5 reads row y + 1, column x +
            // 2. Copying keeps the reference call from writing into img.
            for (int k = 0; k < 9; ++k) nine[k] = img[(y + k / 3) * w + x + k % 3];
            const pixeli m = eval_median_pixel(nine);
            const pixeli& o = out[y * (w - 2) + x];
            EXPECT_TRUE(o.r == m.r && o.g == m.g && o.b == m.b && o.a == m.a) << x << "," << y;
        }
    EXPECT_EQ(std::memcmp(before.data(), img.data(), img.size() * sizeof(pixeli)), 0);
    korv_free(out);
    EXPECT_EQ(fa.live(), 0);
}

TEST(MedianFilter, SmallImagesAndRecordsWithoutTheBitComeBackAsTheyAre) {
    std::vector<pixeli> img(9, grey(5));
    fixcoef on = with_median(true), off = with_median(false);
    struct Row {
        int w, h;
        fixcoef* c;
        int count;  // expected count; -1 unchanged
    } rows[] = {{3, 3, &on, 1}, {2, 4, &on, -1}, {4, 2, &on, -1}, {3, 3, &off, -1}};
    for (const Row& r : rows) {
        int count = -1;
        pixeli* out = medianFilter(img.data(), r.w, r.h, r.c, count);
        EXPECT_EQ(count, r.count) << r.w << "x" << r.h;
        if (r.count < 0) {
            // This is the vector's own storage, so it must not be passed to korv_free.
            EXPECT_EQ(out, img.data());
        } else {
            EXPECT_NE(out, img.data());
            korv_free(out);
        }
    }
}

TEST(MedianFilter, FailedAllocationIsNullAndLeavesCountAlone) {
    std::vector<pixeli> img(16, grey(5));
    fixcoef c = with_median(true);
    // Both failure modes must end alike: null, no live allocation, and count still -1 rather than
    // the 4 a filtered 4x4 image would give.
    for (bool throws : {false, true}) {
        korv_test::ScopedFaultAlloc fa(1, throws);
        int count = -1;
        EXPECT_EQ(medianFilter(img.data(), 4, 4, &c, count), nullptr);
        EXPECT_EQ(count, -1);
        EXPECT_EQ(fa.live(), 0);
    }
}

}  // namespace
