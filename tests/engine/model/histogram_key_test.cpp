// The histogram key: the key plane and reach bins, the bleach walk, the windows of a frame,
// the degenerate frames, the float entry and the one-call-per-list passes.
#include "engine/model/histogram_key.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/model/fixcoef.h"
#include "engine/model/select_bg.h"
#include "engine/model/shell_crossings.h"
#include "engine/model/shell_tuning.h"
#include "tests/engine/support/screen_frame.h"

namespace {

bool same_key(const fixcoef& a, const fixcoef& b) {
    // The whole record is compared byte by byte, so a change to a field that no test names is
    // noticed as well.
    return std::memcmp(&a, &b, sizeof(fixcoef)) == 0;
}

// Zeroing comes first and the backing is selected last, on a key that already holds its initial
// values. Tests copy this key to give both sides of a comparison the same start.
fixcoef start_key(pixeli backing) {
    fixcoef k{};
    initialize_data(&k);
    korvanta_select_bg_chromascreen(&backing, &k);
    return k;
}

int32_t K_of(const float row[4], const pixeli& p) {
    // The row is a plane: three channel factors and an offset, cut towards zero. The brackets fix
    // the order of the float additions, on which the last digit can depend.
    return static_cast<int32_t>(
        ((row[0] * float(p.r) + row[1] * float(p.g)) + row[2] * float(p.b)) + row[3]);
}

TEST(HistogramKey, KeyPlaneIsZeroAtTheBackingAndConstantOnGrey) {
    for (pixeli b :
         {pixeli{0, 0, 65535, 0}, pixeli{9000, 44000, 10000, 0}, pixeli{30000, 30000, 30000, 0}}) {
        float key[4], cross[4];
        pix_backcolor_proc(&b, key, cross);
        EXPECT_LE(std::abs(K_of(key, b)), 1);
        EXPECT_LE(std::abs(K_of(cross, b)), 1);
        // Black leaves just the offset of the row, so the key plane must stay near key[3] along
        // the whole grey line while the cross plane stays near 0. The small tolerances allow for
        // float rounding and the cut to an integer.
        for (uint16_t v : {uint16_t(0), uint16_t(20000), uint16_t(65535)}) {
            const pixeli g{v, v, v, 0};
            EXPECT_NEAR(K_of(key, g), key[3], 2.0);
            EXPECT_LE(std::abs(K_of(cross, g)), 1);
        }
    }
    const pixeli blue{0, 0, 65535, 0};
    float key[4], cross[4];
    pix_backcolor_proc(&blue, key, cross);
    // Blue at full strength lies sqrt(2 / 3) = 0.8165 of 65535 away from the grey line, which is
    // 53509.1 and is cut to 53509.
    EXPECT_EQ(static_cast<int32_t>(key[3]), 53509);  // N = trunc(65535 L)
}

TEST(HistogramKey, ReachBins) {
    // The cases fit 128 - n / 8 rounded down, with n = reach / 64. For 53509, n is 836 and 128 -
    // 104.5 = 23.5 gives bin 23. Rounding down, not towards zero, is what separates -1 from bin 0
    // at n = 1025, where the value is -0.125.
    const struct {
        int32_t reach;
        int bin;
    } cases[] = {{-5, 128},       {0, 128},       {63, 128},          {64, 127},
                 {512 * 64, 64},  {1024 * 64, 0}, {1025 * 64 - 1, 0}, {1025 * 64, -1},
                 {1033 * 64, -2}, {53509, 23}};
    for (const auto& c : cases) EXPECT_EQ(korv_reach_bin(c.reach), c.bin) << c.reach;
}

TEST(HistogramKey, AllBackingFrameHasTheDegenerateDirectionAndGreyBin23) {
    const pixeli blue{0, 0, 65535, 0};
    std::vector<pixeli> frame(64, blue);
    KorvHistogramPasses p;
    p.fg_pass = p.spill_pass = true;
    KorvHistogramPlan plan;
    ASSERT_EQ(korv_histogram_analyse(&blue, frame.data(), 8, 8, p, &plan), kKorvHistOk);
    // A frame made of backing alone offers no direction to measure, so the plan must fall back to
    // (1, 0) instead of dividing by a zero length.
    EXPECT_EQ(plan.dK, 1.0f);
    EXPECT_EQ(plan.dA, 0.0f);
    EXPECT_EQ(plan.grey_bin, 23);
    // Integer division matters here: (132 - 23) / 2 is 54, so the middle bin is 78.
    EXPECT_EQ(plan.mid_bin, 132 - (132 - 23) / 2);
}

TEST(HistogramKey, FramesThatSelectNothingLeaveTheKeyUnchanged) {
    const pixeli blue{0, 0, 65535, 0};
    const fixcoef before = start_key(blue);
    // No pixels; and every pixel beyond the last bin (yellow seen from a blue backing), whose
    // histogram sums to 0.
    const std::vector<pixeli> yellow(100, pixeli{65535, 65535, 0, 0});
    // The null images come with an area of 0; the yellow frame has pixels, yet none that fall into
    // a bin.
    struct {
        const pixeli* image;
        int w, h;
    } cases[] = {{nullptr, 0, 0}, {nullptr, 5, 0}, {yellow.data(), 10, 10}};
    for (const auto& c : cases) {
        fixcoef k = before;
        EXPECT_FALSE(
            histogram_proc(&blue, c.image, c.w, c.h, &k, true, true, 0.5f, 0.5f, false, true));
        EXPECT_TRUE(same_key(k, before));
    }
    fixcoef k = before;
    // Here the sizes do not excuse the input: a null image that claims 4 by 4 pixels, and a
    // negative width with real pixels.
    EXPECT_FALSE(histogram_proc(&blue, nullptr, 4, 4, &k, false, true, 0, 0, false, false));
    EXPECT_FALSE(histogram_proc(&blue, yellow.data(), -1, 4, &k, false, true, 0, 0, false, false));
    EXPECT_TRUE(same_key(k, before));
}

TEST(HistogramKey, AWindowWidenedBelowBinZeroTakesThePixelsPastTheLastBin) {
    const pixeli blue{0, 0, 65535, 0};
    std::vector<pixeli> f(100);
    // The frame holds 50 backing pixels, 30 near grey and 20 yellow ones.
    for (int i = 0; i < 100; ++i) {
        f[size_t(i)] = i < 50   ? blue
                       : i < 80 ? pixeli{30000, 30000, 40000, 0}
                                : pixeli{65535, 65535, 0, 0};  // reach past bin 0
    }
    for (float widen : {0.0f, 100.0f}) {
        KorvHistogramPasses p;
        p.fg_pass = p.spill_pass = true;
        p.fg_widen = widen;
        KorvHistogramPlan plan;
        ASSERT_EQ(korv_histogram_analyse(&blue, f.data(), 10, 10, p, &plan), kKorvHistOk);
        EXPECT_EQ(plan.fg_start<0, widen> 0.0f);
        // Only the widened window starts below bin 0, and then the clean list must hold exactly
        // the 20 yellow pixels; with no widening it stays empty.
        EXPECT_EQ(plan.clean_count, widen > 0.0f ? 20 : 0);
    }
}

TEST(HistogramKey, BleachWalksAwayFromTheBackingAndStaysDominated) {
    const pixeli green{9000, 44000, 10000, 0};
    const pixeli spill{30000, 50000, 28000, 7};
    // The alpha of 99 is set beforehand and differs from the 7 of the input, so a copied alpha
    // would show.
    pixeli out{1, 2, 3, 99};
    bleach(&spill, &green, &out, 0.0f, 1.02f);
    EXPECT_EQ(out.r, spill.r);
    EXPECT_EQ(out.g, spill.g);
    EXPECT_EQ(out.b, spill.b);
    EXPECT_EQ(out.a, 99);                       // alpha is not written
    bleach(&green, &green, &out, 1.0f, 1.02f);  // no direction: the colour itself
    EXPECT_EQ(out.r, green.r);
    EXPECT_EQ(out.g, green.g);
    EXPECT_EQ(out.b, green.b);
    bleach(&spill, &green, &out, 1.0f, 1.02f);
    EXPECT_GT(out.r, spill.r);  // moved along colour - backing
    // Even at full strength the walk has to end on a colour that passes the dominance test with
    // the same factor, 1.02, and whose channels add up to 30720 or more.
    EXPECT_TRUE(korv_backing_dominated(&out, &green, 1.02f));
    EXPECT_GE(int(out.r) + out.g + out.b, 30720);
}

TEST(HistogramKey, ShapesTheShellsAroundTheFrameForeground) {
    const int w = 96, h = 64;
    const auto f = korvtest::make_screen_frame(w, h, korvtest::green_screen(), korvtest::warm_fg());
    const pixeli backing = korvtest::green_screen();
    fixcoef k = start_key(backing);
    const fixcoef before = k;
    EXPECT_TRUE(
        histogram_proc(&backing, f.pixels.data(), w, h, &k, false, true, 0, 0, false, true));
    EXPECT_FALSE(same_key(k, before));
    // The passes move the three shells separately, so the order inner, mid, outer has to be
    // checked on each axis after the final repair.
    for (int a = 0; a < kNumAxes; ++a) {
        ASSERT_LE(k.inner_radius[a], k.mid_radius[a]);
        ASSERT_LE(k.mid_radius[a], k.outer_radius[a]);
    }
}

// The background pass juts the inner shell once over its list; the key must end as it would
// after one call and one repair per pixel, in image order. The same holds for the clean dent,
// which the clean-up keys run per pixel. (The matte dent and the spill jut are list calls in
// any case: their model steps are per call, not per colour.)
TEST(HistogramKey, OneCallPerListEqualsOneCallPerPixel) {
    const int w = 48, h = 32;
    const auto f = korvtest::make_screen_frame(w, h, korvtest::green_screen(), korvtest::warm_fg());
    const pixeli backing = korvtest::green_screen();
    KorvHistogramPasses p;
    p.bg_pass = p.fg_pass = p.spill_pass = p.matte_pass = true;
    p.bg_widen = 0.1f;
    KorvHistogramPlan plan;
    ASSERT_EQ(korv_histogram_analyse(&backing, f.pixels.data(), w, h, p, &plan), kKorvHistOk);
    // An empty list would make the two ways agree without testing anything, so the lists behind
    // the claim must hold pixels.
    ASSERT_GT(plan.bg_count, 0);
    ASSERT_GT(plan.clean_count, 0);
    ASSERT_GT(plan.spill_count, 0);
    const fixcoef start = start_key(backing);

    fixcoef batched = start;
    korv_histogram_apply(&plan, &batched, true);

    fixcoef single = start;
    auto each = [&](const KorvBuffer<pixeli>& list, int n, int (*op)(pixeli*, int, int, fixcoef*),
                    int mode) {
        for (int i = 0; i < n; ++i) {
            // The operator takes a mutable pixel, so it works on a copy and the plan's list stays
            // fit for the later apply calls.
            pixeli px = list[size_t(i)];
            op(&px, 1, 1, &single);
            remove_inconsistence(mode, &single);
        }
    };
    // The order has to mirror the batched apply: background jut, matte dent, clean dent, spill
    // jut. Each operator starts from the radii that the one before it and its repair left, so
    // another order can give another key.
    if (plan.passes.bg_pass) each(plan.bg_list, plan.bg_count, &jut_in, 0);
    auto whole = [&](const KorvBuffer<pixeli>& list, int n,
                     int (*op)(pixeli*, int, int, fixcoef*)) {
        // The whole list goes through one operator call, as n pixels by 1 row, followed by a
        // single repair in mode 2.
        std::vector<pixeli> copy(list.get(), list.get() + n);
        op(copy.data(), n, 1, &single);
        remove_inconsistence(2, &single);
    };
    ASSERT_TRUE(plan.passes.fg_pass && plan.passes.spill_pass);
    whole(plan.matte_list, plan.matte_count, &dnt_mid);
    each(plan.clean_list, plan.clean_count, &dnt_out, 2);
    whole(plan.spill_list, plan.spill_count, &jut_out);
    EXPECT_TRUE(same_key(batched, single));

    // The plan shapes a second key the same way.
    fixcoef again = start;
    korv_histogram_apply(&plan, &again, true);
    EXPECT_TRUE(same_key(again, batched));
}

TEST(HistogramKey, FloatEntryRefusesABadRangeAndMatchesTheIntegerOne) {
    const int w = 40, h = 30;
    const auto f = korvtest::make_screen_frame(w, h, korvtest::blue_screen(), korvtest::warm_fg());
    const fixcoef start = start_key(korvtest::blue_screen());
    std::vector<pixelf> fl(f.pixels.size());
    for (size_t i = 0; i < fl.size(); ++i) {
        // Division by 4 is exact in binary floats, and so is the range 65535 / 4 = 16383.75. The
        // float frame therefore carries the same colours, and the two keys can be required to
        // match byte for byte.
        fl[i] = {float(f.pixels[i].r) / 4.0f, float(f.pixels[i].g) / 4.0f,
                 float(f.pixels[i].b) / 4.0f, float(f.pixels[i].a) / 4.0f};
    }
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity()}) {
        // A range that cannot scale the samples must be refused before the key is touched.
        fixcoef k = start;
        EXPECT_EQ(select_fg_histogram(bad, fl.data(), w, h, &k, false), -1);
        EXPECT_TRUE(same_key(k, start));
    }
    fixcoef from_float = start, from_int = start;
    EXPECT_EQ(select_fg_histogram(65535.0f / 4.0f, fl.data(), w, h, &from_float, false), 1);
    EXPECT_TRUE(select_fg_histogram(f.pixels.data(), w, h, &from_int, false));
    EXPECT_TRUE(same_key(from_float, from_int));

    // NaN and out-of-range samples are limited, never converted as they stand.
    fl[0] = {std::numeric_limits<float>::quiet_NaN(), -5.0f, 1e30f, 0.0f};
    fixcoef k = start;
    // With a range of 1.0, samples scaled up to 16383.75 also lie far outside it. The test asks
    // only that the call is not refused, not for a particular key.
    EXPECT_GE(select_fg_histogram(1.0f, fl.data(), w, h, &k, false), 0);
}

}  // namespace
