// The engine's tune face and sliders: registration (and its refusal), the slider steps of the
// models from the registered references, mode 1 on the face, and a face kept by a caller and
// put back.
#include "engine/model/tune_axis.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/model/korvanta_rt.h"
#include "engine/model/korvanta_rtplus.h"
#include "engine/model/shell_crossings.h"
#include "engine/model/shell_geometry.h"
#include "engine/model/shell_tuning.h"

namespace {

constexpr float kCentre = 30000.0f;

// Grey backing at 30000, shells 2000 / 14000 / 40000, RT and RT+ thresholds set.
fixcoef tune_key() {
    // gen_axtable runs first. Shell 0 is the inner radius, 1 the middle and 2 the outer; they grow
    // in that order, which gives the nesting the slider tests check.
    gen_axtable();
    fixcoef key{};
    key.center[0] = key.center[1] = key.center[2] = kCentre;
    makesphereshape(2000, 0, &key);
    makesphereshape(14000, 1, &key);
    makesphereshape(40000, 2, &key);
    key.rt_threshold[0] = 0.1f;
    key.rt_threshold[1] = 0.5f;
    key.rt_threshold[2] = 0.8f;
    for (int i = 0; i < 7; ++i) {
        key.rtplus_threshold[i][0] = 0.1f;
        key.rtplus_threshold[i][1] = 0.5f;
        key.rtplus_threshold[i][2] = 0.8f;
    }
    return key;
}

// The sums are made in float and then cast to 16 bits, so each offset must lie between -30000 and
// 35535: a sum outside 0..65535 has no defined conversion. Offsets (900, 400, 250) give the colour
// (30900, 30400, 30250).
pixeli grey_plus(int dr, int dg, int db) {
    return {uint16_t(kCentre + dr), uint16_t(kCentre + dg), uint16_t(kCentre + db), 0};
}

// Compares raw bytes, so floats must match to the last bit and 0.0 differs from -0.0.
bool same_face(const KorvTuneFace& a, const KorvTuneFace& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(TuneFace, RegistrationTakesTheFaceRadiiAndTheModelReferences) {
    fixcoef key = tune_key();
    const pixeli colour = grey_plus(900, 400, 250);
    int axes[3];
    float w[3];
    // Running getcontrib on the same colour and key supplies the expected axes and weights. The
    // test checks that registration agrees with it, not that the weights themselves are right.
    ASSERT_EQ(getcontrib(&colour, axes, w, &key), kContribOk);
    EXPECT_EQ(korvanta_registtuneaxis(colour, &key), 1);
    const KorvTuneFace& f = korvanta_tuneface();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.axis[i], axes[i]);
        EXPECT_EQ(f.contrib[i], w[i]);
        EXPECT_EQ(f.core_in[i], key.inner_radius[axes[i]]);
        EXPECT_EQ(f.core_mid[i], key.mid_radius[axes[i]]);
        EXPECT_EQ(f.core_out[i], key.outer_radius[axes[i]]);
    }
    EXPECT_EQ(f.rt_tune[1], 0.5f);
    EXPECT_EQ(f.rtplus_tune[3][2], 0.8f);
    EXPECT_EQ(g_korvRt->tune_key, 0.5f);
}

TEST(TuneFace, AColourAtTheCentreIsRefusedAndThePreviousFaceStays) {
    fixcoef key = tune_key();
    ASSERT_EQ(korvanta_registtuneaxis(grey_plus(0, 0, 1200), &key), 1);
    // Copied by value, so the later comparison is against a snapshot and not against the live face
    // itself.
    const KorvTuneFace before = korvanta_tuneface();
    fixcoef other = tune_key();
    other.rt_threshold[1] = 0.6f;  // a registration would capture this
    const fixcoef other_before = other;
    EXPECT_EQ(korvanta_registtuneaxis(grey_plus(0, 0, 0), &other), kContribAtCenter);
    EXPECT_TRUE(same_face(korvanta_tuneface(), before));
    // 0.5 comes from the first key. Had the thresholds been captured before the colour was
    // refused, this would read 0.6.
    EXPECT_EQ(g_korvRt->tune_key, 0.5f);
    EXPECT_EQ(std::memcmp(&other, &other_before, sizeof other), 0);
}

TEST(TuneSliders, ModeOneMovesTheFaceAndKeepsTheNesting) {
    // A colour on axis 2 (+blue): weight 1 on that axis, 0 on the face's other two.
    fixcoef key = tune_key();
    const pixeli colour = grey_plus(0, 0, 1200);
    ASSERT_EQ(korvanta_registtuneaxis(colour, &key), 1);
    const KorvTuneFace f = korvanta_tuneface();
    // The order of axes within the face is not assumed: the slot is found by its weight of exactly
    // 1. The assertion after the loop keeps -1 from being used as an index.
    int on = -1;
    for (int i = 0; i < 3; ++i) {
        if (f.contrib[i] == 1.0f) on = i;
    }
    ASSERT_GE(on, 0);
    const int axis = f.axis[on];
    EXPECT_EQ(f.core_out[on], 40000.0f);

    struct Case {
        const char* name;
        int (*slider)(fixcoef*, int, float);
        int shell;  // 0 inner, 1 middle, 2 outer
        float value;
        float want;  // the shell's radius on the axis afterwards
    };
    // At weight 1 a slider moves its radius by (value - 0.5) * 2 * 65535 from the registered one:
    // 0.6 takes the outer shell to 53107, 0.55 the middle to 20553.5 and 0.51 the inner to 3310.7.
    // These stay in order with the other shells, so only the first case needs the nesting
    // correction.
    const Case cases[] = {
        // 40000 - 65535 raised to 1.0, then the outer raised back to the middle.
        {"color, value 0", &korvanta_modify_color, 2, 0.0f, 14000.0f},
        {"color, value 0.5", &korvanta_modify_color, 2, 0.5f, 40000.0f},
        {"color, value 0.6", &korvanta_modify_color, 2, 0.6f, 40000.0f + 0.1f * 2 * 65535},
        {"high, value 0.55", &korvanta_modify_high, 1, 0.55f, 14000.0f + 0.05f * 2 * 65535},
        {"low, value 0.51", &korvanta_modify_low, 0, 0.51f, 2000.0f + 0.01f * 2 * 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixcoef k = key;
        EXPECT_EQ(c.slider(&k, 1, c.value), 1);
        const float* shell = c.shell == 0   ? k.inner_radius
                             : c.shell == 1 ? k.mid_radius
                                            : k.outer_radius;
        // Near 53107 neighbouring floats are about 0.004 apart, so the tolerance allows for
        // rounding but not for a wrong step.
        EXPECT_NEAR(shell[axis], c.want, 0.01f);
        for (int a = 0; a < kNumAxes; ++a) {
            ASSERT_LE(k.inner_radius[a], k.mid_radius[a]);
            ASSERT_LE(k.mid_radius[a], k.outer_radius[a]);
        }
        for (int i = 0; i < 3; ++i) {
            if (i == on) continue;
            // Weight 0: the registered radius, whatever the value.
            const float* orig = c.shell == 0   ? key.inner_radius
                                : c.shell == 1 ? key.mid_radius
                                               : key.outer_radius;
            EXPECT_EQ(shell[f.axis[i]], orig[f.axis[i]]);
        }
    }
}

TEST(TuneSliders, ModeZeroMovesOnlyTheModelsFromTheirReferences) {
    fixcoef key = tune_key();
    ASSERT_EQ(korvanta_registtuneaxis(grey_plus(900, 400, 250), &key), 1);
    struct Case {
        const char* name;
        int (*slider)(fixcoef*, int, float);
        int layer;
    };
    const Case cases[] = {{"low", &korvanta_modify_low, 0},
                          {"high", &korvanta_modify_high, 1},
                          {"color", &korvanta_modify_color, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixcoef k = key;
        EXPECT_EQ(c.slider(&k, 0, 0.52f), 1);
        EXPECT_EQ(std::memcmp(k.inner_radius, key.inner_radius, sizeof k.inner_radius), 0);
        EXPECT_EQ(std::memcmp(k.mid_radius, key.mid_radius, sizeof k.mid_radius), 0);
        EXPECT_EQ(std::memcmp(k.outer_radius, key.outer_radius, sizeof k.outer_radius), 0);
        // In mode 0 the step is the plain distance from 0.5, so 0.52 turns the thresholds 0.1, 0.5
        // and 0.8 into 0.12, 0.52 and 0.82 for low, high and color.
        EXPECT_NEAR(k.rt_threshold[c.layer], key.rt_threshold[c.layer] + 0.02f, 1e-6f);
        // Back at 0.5 the registered thresholds return.
        c.slider(&k, 0, 0.5f);
        // k still held the moved threshold when the slider went back to 0.5. An exact match shows
        // that steps count from the registered reference; adding them to the current value would
        // leave 0.12 in the low case.
        EXPECT_EQ(std::memcmp(k.rt_threshold, key.rt_threshold, sizeof k.rt_threshold), 0);
        EXPECT_EQ(std::memcmp(k.rtplus_threshold, key.rtplus_threshold, sizeof k.rtplus_threshold),
                  0);
    }
}

// A face kept by its owner steers the sliders again after another registration.
TEST(TuneFace, AKeptFaceIsPutBackWithItsModelReferences) {
    fixcoef a = tune_key();
    ASSERT_EQ(korvanta_registtuneaxis(grey_plus(0, 0, 1200), &a), 1);
    const KorvTuneFace kept = korvanta_tuneface();
    fixcoef b = tune_key();
    b.rt_threshold[2] = 0.9f;
    b.outer_radius[5] = 30000.0f;
    ASSERT_EQ(korvanta_registtuneaxis(grey_plus(-1200, 0, 0), &b), 1);
    // The second registration must really have replaced the live face, or the checks after
    // korvanta_use_tuneface would prove nothing.
    ASSERT_FALSE(same_face(korvanta_tuneface(), kept));

    EXPECT_EQ(korvanta_use_tuneface(kept), 1);
    EXPECT_TRUE(same_face(korvanta_tuneface(), kept));
    fixcoef k = a;
    // 0.5 is the zero-step position, so the slider should give back registered values: the
    // threshold then shows which registration the models follow, and the outer radii must equal
    // those of a.
    korvanta_modify_color(&k, 1, 0.5f);
    EXPECT_EQ(k.rt_threshold[2], 0.8f);  // a's registration, not b's 0.9
    EXPECT_EQ(std::memcmp(k.outer_radius, a.outer_radius, sizeof k.outer_radius), 0);
}

}  // namespace
