// The keyer's automatic key and smart backing selection on synthetic screen frames, keyed end
// to end with each of the three records.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/drivers/adjust_light.h"
#include "engine/drivers/korvproc_driver.h"
#include "engine/kernels/korvcoef_prep.h"
#include "engine/keyer/korvanta_wrapper.h"
#include "engine/model/auto_key.h"
#include "tests/engine/support/screen_frame.h"
#include "tests/engine/support/test_keyer.h"

namespace {

using korvtest::ScreenFrame;
using korvtest::TestKeyer;

// Keys the frame with one record; the alpha plane.
std::vector<uint16_t> key_alpha(const std::vector<pixeli>& frame, int w, int h, fixcoef rec) {
    // rec is a copy, so preparing and finishing it leaves the caller's record as it was and the
    // same record can be compared or keyed again.
    std::vector<pixeli> src = frame, out(frame.size());
    EXPECT_EQ(korvcoef_begin(&rec), kKorvPrepared);
    EXPECT_EQ(doKorvProc(src.data(), out.data(), nullptr, nullptr, w, h, &rec, nullptr), kKorvOk);
    korvcoef_finish(&rec);
    std::vector<uint16_t> a(out.size());
    for (size_t i = 0; i < out.size(); ++i) a[i] = out[i].a;
    return a;
}

// Totals paired with the pixels that came out perfect; a pair of equal numbers means that no pixel
// of that region failed.
struct Counts {
    long backing = 0, backing_clear = 0, core = 0, core_opaque = 0;
};

Counts score(const ScreenFrame& f, const std::vector<uint16_t>& alpha) {
    Counts c;
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            // Both factors are widened before the multiplication, so the row offset is not
            // computed in int.
            const uint16_t a = alpha[size_t(y) * size_t(f.width) + size_t(x)];
            if (f.is_backing(x, y)) {
                ++c.backing;
                // The comparison adds 0 or 1. Only an alpha of exactly 0 counts as clear, and
                // below only 65535 as opaque; 1 or 65534 would already fail the tests. Pixels in
                // neither region are not scored.
                c.backing_clear += a == 0;
            }
            if (f.is_core(x, y)) {
                ++c.core;
                c.core_opaque += a == 65535;
            }
        }
    }
    return c;
}

// name becomes the suffix of the generated test names, so it must be unique and made of letters,
// digits or underscores.
struct ScreenCase {
    const char* name;
    pixeli screen;
};

class AutoComputeScreens : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(AutoComputeScreens, KeysBackingClearAndDiscCoreOpaqueOnAllThreeRecords) {
    const int w = 160, h = 120;
    ScreenFrame f = korvtest::make_screen_frame(w, h, GetParam().screen, korvtest::warm_fg());
    TestKeyer k(w, h, false, false);
    ASSERT_EQ(k.auto_compute(f.pixels.data(), w, h, 0.0f, 0.0f), kKorvAutoOk);
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        const Counts c = score(f, key_alpha(f.pixels, w, h, k.coef[r]));
        // Of the 19200 pixels more than 1000 must be backing and more than 500 core. Without these
        // floors the equalities below would also hold for empty regions, as 0 == 0.
        ASSERT_GT(c.backing, 1000);
        ASSERT_GT(c.core, 500);
        EXPECT_EQ(c.backing_clear, c.backing);
        EXPECT_EQ(c.core_opaque, c.core);
        for (int a = 0; a < kNumAxes; ++a) {
            ASSERT_LE(k.coef[r].inner_radius[a], k.coef[r].mid_radius[a]);
            ASSERT_LE(k.coef[r].mid_radius[a], k.coef[r].outer_radius[a]);
        }
    }
}

TEST_P(AutoComputeScreens, EachRecordEqualsItsOwnAutomaticKey) {
    const int w = 80, h = 60;
    ScreenFrame f = korvtest::make_screen_frame(w, h, GetParam().screen, korvtest::warm_fg());
    TestKeyer k(w, h, false, false);
    // Copied before auto_compute changes the records, so both ways start from the same state.
    fixcoef own[3] = {k.coef[0], k.coef[1], k.coef[2]};
    ASSERT_EQ(k.auto_compute(f.pixels.data(), w, h, 0.1f, 0.2f), kKorvAutoOk);
    for (int r = 0; r < 3; ++r) {
        pixeli d{}, s{};
        // Only the third record gets true here, matching the extra matte pass that auto_compute
        // gives it.
        ASSERT_EQ(autocompute_pixel(f.pixels.data(), w, h, &d, &s, &own[r], r == 2, 0.1f, 0.2f),
                  kKorvAutoOk);
        EXPECT_TRUE(korvtest::sameShape(own[r], k.coef[r])) << r;
    }
    // The matte pass of the third record dents its middle shell further.
    EXPECT_FALSE(korvtest::sameShape(k.coef[1], k.coef[2]));
}

TEST_P(AutoComputeScreens, SmartSelectionShapesTheSampledKeyToTheFrame) {
    const int w = 160, h = 120;
    ScreenFrame f = korvtest::make_screen_frame(w, h, GetParam().screen, korvtest::warm_fg());
    TestKeyer k(w, h, false, false);
    // The pixel at column 5, row 5, index 5 * 160 + 5 = 805, is close to the corner and stands for
    // a click on the screen.
    pixeli picked = f.pixels[5 * w + 5];
    k.currentTool = 0;  // "Select BG Color"
    // Restart comes before apply, so the key is built from this one sample. The snapshots that
    // follow are the baseline for everything below.
    k.SamplePixel(kKorvSampleRestart, picked);
    k.SamplePixel(kKorvSampleApply, picked);
    const fixcoef sampled = k.coef[0];
    const fixcoef hybrid = k.coef[1];

    k.smartSelectBG = false;
    // Switched off, the call returns 0 and leaves the shells alone, which differs from the -1
    // given for a null image.
    EXPECT_EQ(k.DoSmartSelectBG(f.pixels.data(), w, h), 0);
    EXPECT_TRUE(korvtest::sameShape(k.coef[0], sampled));

    k.smartSelectBG = true;
    EXPECT_EQ(k.DoSmartSelectBG(f.pixels.data(), w, h), 1);
    // The picked colour stays the backing; the shells now fit the frame's foreground.
    EXPECT_EQ(std::memcmp(k.coef[0].center, sampled.center, sizeof sampled.center), 0);
    const Counts c = score(f, key_alpha(f.pixels, w, h, k.coef[0]));
    EXPECT_EQ(c.core_opaque, c.core);
    double before = 0, after = 0;
    for (int a = 0; a < kNumAxes; ++a) {
        before += sampled.outer_radius[a];
        after += k.coef[0].outer_radius[a];
    }
    // The radii are summed over all axes, so the shells must shrink on the whole, while a single
    // axis may still grow.
    EXPECT_LT(after, before);
    EXPECT_TRUE(korvtest::sameShape(k.coef[1], hybrid));  // the main key only
    EXPECT_EQ(k.DoSmartSelectBG(nullptr, 4, 4), -1);
}

INSTANTIATE_TEST_SUITE_P(Screens, AutoComputeScreens,
                         ::testing::Values(ScreenCase{"green", korvtest::green_screen()},
                                           ScreenCase{"blue", korvtest::blue_screen()}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Compares whole records byte for byte, so a change in any field counts, not only in the shells.
// The reference to an array of three makes the compiler reject another length.
bool same_records(const TestKeyer& k, const fixcoef (&before)[3]) {
    for (int r = 0; r < 3; ++r) {
        if (std::memcmp(&k.coef[r], &before[r], sizeof(fixcoef)) != 0) return false;
    }
    return true;
}

TEST(AutoCompute, WithoutAScreenEveryRecordStaysAndTheCallerIsTold) {
    const int w = 64, h = 48;
    const std::vector<pixeli> none = korvtest::make_no_screen_frame(w, h);
    TestKeyer k(w, h, false, false);
    // Starting from a real key instead of defaults means that a record reset on failure would be
    // noticed too.
    for (fixcoef& c : k.coef) c = korvtest::makeGreenKey(0);
    const fixcoef before[3] = {k.coef[0], k.coef[1], k.coef[2]};
    const int r = k.auto_compute(const_cast<pixeli*>(none.data()), w, h, 0, 0);
    EXPECT_EQ(r, kKorvAutoNoBacking);
    EXPECT_STREQ(korv_auto_status_text(r), "no backing found");
    EXPECT_TRUE(same_records(k, before));
}

// At namespace scope because the render hook is a plain function pointer, which cannot carry a
// counter of its own.
int g_simulations = 0;
// Counts and then forwards the arguments unchanged, so the keys come out as they would with the
// installed simulation.
int counting_simulation(const pixeli* image, pixeli* frame, int w, int h, int grid, int threshold,
                        fixcoef* key) {
    ++g_simulations;
    return korv_simulated_foreground_for_key(image, frame, w, h, grid, threshold, key);
}

// With adjust lighting every record is shaped on the frame with its lighting evened out, and
// still keys the screen clear and the disc core opaque.
TEST(AutoCompute, AdjustLightingShapesEachRecordOnTheSimulatedFrame) {
    const int w = 160, h = 120;
    ScreenFrame f =
        korvtest::make_screen_frame(w, h, korvtest::green_screen(), korvtest::warm_fg());
    TestKeyer k(w, h, false, false);
    ASSERT_EQ(korv_simulated_render(), &korv_simulated_foreground_for_key)
        << "the keyer installs the simulation";
    for (fixcoef& c : k.coef) c.flag |= fixcoef_flag::adjust_lighting;
    g_simulations = 0;
    // Must follow the construction of k, which installs the standard simulation and would replace
    // this one.
    korv_set_simulated_render(counting_simulation);
    const int rc = k.auto_compute(f.pixels.data(), w, h, 0.0f, 0.0f);
    // Put back before the status is asserted: a failing ASSERT leaves the test at once, and later
    // tests would then run with the counting hook.
    korv_set_simulated_render(korv_simulated_foreground_for_key);
    ASSERT_EQ(rc, kKorvAutoOk);
    // At least one run shows that the lighting route was taken; the test does not fix how many
    // runs the three records share.
    EXPECT_GE(g_simulations, 1);
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        const Counts c = score(f, key_alpha(f.pixels, w, h, k.coef[r]));
        EXPECT_EQ(c.backing_clear, c.backing);
        EXPECT_EQ(c.core_opaque, c.core);
    }
}

}  // namespace
