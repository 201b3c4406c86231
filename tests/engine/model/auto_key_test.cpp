// The automatic key: the key it makes on screen frames, the out-places, the frames with no
// screen, the adjust-lighting seam, and one prepared plan shaping several keys.
#include "engine/model/auto_key.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/model/fixcoef.h"
#include "engine/model/hue_detect.h"
#include "engine/model/select_bg.h"
#include "engine/model/shell_crossings.h"
#include "tests/engine/support/screen_frame.h"

namespace {

// Compares whole records byte for byte, pointers and any padding included, so one changed byte
// anywhere in the key counts as a difference.
bool same_key(const fixcoef& a, const fixcoef& b) {
    return std::memcmp(&a, &b, sizeof(fixcoef)) == 0;
}

fixcoef fresh() {
    fixcoef k{};
    initialize_data(&k);
    return k;
}

// Tests inner <= mid <= outer on each axis. The comparison is written as a negated "all in order",
// so a NaN radius also makes it return false.
bool nested(const fixcoef& k) {
    for (int a = 0; a < kNumAxes; ++a) {
        if (!(k.inner_radius[a] <= k.mid_radius[a] && k.mid_radius[a] <= k.outer_radius[a])) {
            return false;
        }
    }
    return true;
}

// The frame is built on the first call and then shared by the tests, which get it as const and
// must not change it.
const korvtest::ScreenFrame& green_frame() {
    static const auto f =
        korvtest::make_screen_frame(96, 72, korvtest::green_screen(), korvtest::warm_fg());
    return f;
}

TEST(AutoKey, MakesANestedKeyAroundTheDetectedBacking) {
    const auto& f = green_frame();
    fixcoef k = fresh();
    pixeli d{}, s{};
    ASSERT_EQ(autocompute_pixel(f.pixels.data(), 96, 72, &d, &s, &k, false, 0, 0), kKorvAutoOk);
    pixeli detected{};
    ASSERT_EQ(qel_autodetection(f.pixels.data(), 96, 72, &detected), kKorvHueFound);
    EXPECT_EQ(d.g, detected.g);
    // Exact equality is fine here: a 16-bit channel converts to float without rounding.
    EXPECT_EQ(k.center[0], float(detected.r));
    EXPECT_EQ(k.center[1], float(detected.g));
    EXPECT_EQ(k.center[2], float(detected.b));
    EXPECT_TRUE(nested(k));
    for (float r : k.inner_radius) EXPECT_LE(r, 2550.0f);
}

TEST(AutoKey, OutPlaces) {
    const auto& f = green_frame();
    fixcoef k = fresh();
    const fixcoef before = k;
    // With both out-places null the call has nowhere to put a colour. It must say so and return
    // before it touches the key.
    EXPECT_EQ(autocompute_pixel(f.pixels.data(), 96, 72, nullptr, nullptr, &k, false, 0, 0),
              kKorvAutoNoOut);
    EXPECT_TRUE(same_key(k, before));
    // Without backing_out the key keeps its centre; the histogram still shapes its shells.
    fixcoef shaped = fresh();
    const pixeli g = korvtest::green_screen();
    korvanta_select_bg_chromascreen(&g, &shaped);
    // The centre is moved 500 away from the green it was selected with, so a call that recentred
    // the key on the detected backing would show up in the comparison below.
    shaped.center[1] += 500.0f;
    const float centre = shaped.center[1];
    pixeli second{};
    EXPECT_EQ(autocompute_pixel(f.pixels.data(), 96, 72, nullptr, &second, &shaped, false, 0, 0),
              kKorvAutoOk);
    EXPECT_EQ(shaped.center[1], centre);
    EXPECT_TRUE(nested(shaped));
}

TEST(AutoKey, AFrameWithoutAScreenLeavesTheKeyAsItWas) {
    const auto none = korvtest::make_no_screen_frame(64, 48);
    fixcoef k = fresh();
    const pixeli g = korvtest::green_screen();
    korvanta_select_bg(&g, &k);
    const fixcoef before = k;
    // The sevens are a marker: if the call stored a backing colour before giving up, d.r would no
    // longer be 7.
    pixeli d{7, 7, 7, 7}, s{};
    const int r = autocompute_pixel(none.data(), 64, 48, &d, &s, &k, true, 0, 0);
    EXPECT_EQ(r, kKorvAutoNoBacking);
    EXPECT_EQ(std::string(korv_auto_status_text(r)), "no backing found");
    EXPECT_TRUE(same_key(k, before));
    EXPECT_EQ(d.r, 7);  // nothing stored either
    // A zero size is answered as "no backing" even though the pointer is null. The same null
    // pointer with a 4 x 4 size is an argument error, so the two cases must stay apart.
    EXPECT_EQ(autocompute_pixel(nullptr, 0, 0, &d, &s, &k, true, 0, 0), kKorvAutoNoBacking);
    EXPECT_EQ(autocompute_pixel(nullptr, 4, 4, &d, &s, &k, true, 0, 0), kKorvAutoBadArgs);
    EXPECT_TRUE(same_key(k, before));
}

// A simulation that records its calls and answers with a frame of its own.
int g_simulations = 0;
// Lighting evened out completely: every pixel the key's own backing colour.
int simulate_plain_backing(const pixeli*, pixeli* frame, int w, int h, int, int, fixcoef* key) {
    ++g_simulations;
    // The centre's float channels are cut to 16 bits. The frame therefore depends on the key
    // passed in, which has to be centred before the simulation runs.
    const pixeli c{uint16_t(key->center[0]), uint16_t(key->center[1]), uint16_t(key->center[2]),
                   65535};
    for (int i = 0; i < w * h; ++i) frame[i] = c;
    return 1;
}
// Returns 0 for failure and leaves the frame unwritten, so the caller must not go on to read it.
int simulate_failing(const pixeli*, pixeli*, int, int, int, int, fixcoef*) {
    ++g_simulations;
    return 0;
}

// Installs a simulation for the length of a scope. The destructor clears it even when an ASSERT
// leaves the test early, so no later test runs with it.
struct SimulationScope {
    explicit SimulationScope(korv_simulated_render_fn fn) { korv_set_simulated_render(fn); }
    ~SimulationScope() { korv_set_simulated_render(nullptr); }
};

TEST(AutoKey, AdjustLightingIsRefusedUntilItsSimulationIsThere) {
    const auto& f = green_frame();
    fixcoef k = fresh();
    k.flag |= fixcoef_flag::adjust_lighting;
    // Taken after the flag is set, so the comparisons below also notice a call that drops
    // adjust_lighting from the key.
    const fixcoef before = k;
    pixeli d{}, s{};
    const int r = autocompute_pixel(f.pixels.data(), 96, 72, &d, &s, &k, false, 0, 0);
    EXPECT_EQ(r, kKorvAutoNoAdjustLighting);
    EXPECT_NE(std::string(korv_auto_status_text(r)).find("Adjust Light"), std::string::npos);
    EXPECT_TRUE(same_key(k, before));

    {
        // The inner block ends this scope before the next simulation is installed. Were it to end
        // later, its destructor would clear the newer one.
        SimulationScope scope(&simulate_failing);
        EXPECT_EQ(autocompute_pixel(f.pixels.data(), 96, 72, &d, &s, &k, false, 0, 0),
                  kKorvAutoSimulationFailed);
        EXPECT_TRUE(same_key(k, before));
    }
    // The histogram key works on the simulated frame, never on the image: a plain-backing
    // simulation selects nothing, so the key is the starting key with inner 2550, repaired.
    SimulationScope scope(&simulate_plain_backing);
    // The failing run above counted as well, so the counter restarts to show that one call
    // simulates exactly once.
    g_simulations = 0;
    ASSERT_EQ(autocompute_pixel(f.pixels.data(), 96, 72, &d, &s, &k, false, 0, 0), kKorvAutoOk);
    EXPECT_EQ(g_simulations, 1);
    // Rebuilds the result by hand, in order: select around the backing stored in d, set the inner
    // radii to 2550, then repair the shells. The repair comes last because it has to see the new
    // inner radii.
    fixcoef expected = before;
    korvanta_select_bg_chromascreen(&d, &expected);
    for (float& v : expected.inner_radius) v = 2550.0f;
    remove_inconsistence(2, &expected);
    EXPECT_TRUE(same_key(k, expected));
    // The same image without the flag must give other outer radii, otherwise the match above could
    // not tell the simulated frame from the real one.
    fixcoef unlit = fresh();
    ASSERT_EQ(autocompute_pixel(f.pixels.data(), 96, 72, &d, &s, &unlit, false, 0, 0), kKorvAutoOk);
    EXPECT_NE(std::memcmp(unlit.outer_radius, k.outer_radius, sizeof k.outer_radius), 0);
}

TEST(AutoKey, OnePlanShapesEveryKeyAsItsOwnRunWould) {
    const auto& f = green_frame();
    KorvAutoPlan plan;
    ASSERT_EQ(korv_auto_prepare(f.pixels.data(), 96, 72, 0.1f, 0.2f, &plan), kKorvAutoOk);
    // The third pass repeats the first after a matte pass. If applying the plan changed it, the
    // last key would no longer match a run of its own.
    for (bool matte : {false, true, false}) {
        fixcoef shared = fresh(), own = fresh();
        ASSERT_EQ(korv_auto_apply(&plan, &shared, true, true, matte), kKorvAutoOk);
        pixeli d{}, s{};
        ASSERT_EQ(autocompute_pixel(f.pixels.data(), 96, 72, &d, &s, &own, matte, 0.1f, 0.2f),
                  kKorvAutoOk);
        EXPECT_TRUE(same_key(shared, own)) << matte;
    }
}

}  // namespace
