// The keyer's fine tuning: the Fine Tuning tool's registration, the sliders on the records of
// their shells, the slider unit, two keyers that must not steer each other, sampling one
// source pixel by position, and the backing sample setter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/keyer/korvanta_wrapper.h"
#include "engine/model/korvanta_rt.h"
#include "engine/model/shell_geometry.h"
#include "engine/model/tune_axis.h"
#include "tests/engine/support/test_keyer.h"

namespace {

using korvtest::TestKeyer;

pixeli px(uint16_t r, uint16_t g, uint16_t b, uint16_t a = 0) {
    return {r, g, b, a};
}

// Between the middle and outer shells of the green test key.
const pixeli kEdge = px(12000, 40000, 14000);

std::unique_ptr<TestKeyer> make_keyer(bool floatRows = false) {
    auto k = std::make_unique<TestKeyer>(4, 3, floatRows, false);
    for (fixcoef& c : k->coef) {
        c = korvtest::makeGreenKey(0);
        // Both models get the same rising thresholds on all three records, so a later difference
        // between records comes from a slider.
        c.rt_threshold[0] = 0.1f;
        c.rt_threshold[1] = 0.5f;
        c.rt_threshold[2] = 0.8f;
        for (auto& t : c.rtplus_threshold) {
            t[0] = 0.1f;
            t[1] = 0.5f;
            t[2] = 0.8f;
        }
    }
    return k;
}

// Registers a face from a single colour. The restart drops earlier samples, so the average is
// exactly that colour.
void fine_tune(TestKeyer& k, pixeli colour) {
    k.SamplePixel(kKorvSampleRestart, colour);
    k.currentTool = 3;
    pixeli unused{};
    k.SamplePixel(kKorvSampleApply, unused);
}

TEST(FineTuning, RegistersTheFaceOfTheAverageOnTheMainRecord) {
    auto k = make_keyer();
    k->coef[0].inner_radius[3] = 5000.0f;  // the main record's radii are the ones taken
    k->SamplePixel(kKorvSampleRestart, const_cast<pixeli&>(kEdge));
    // The average is (12001, 40000, 14001), which was not sampled itself, so the face checked
    // below cannot come from the first or the last sample alone.
    pixeli second = px(12002, 40000, 14002);
    k->SamplePixel(kKorvSampleAppend, second);
    k->currentTool = 3;
    pixeli unused{};
    k->SamplePixel(kKorvSampleApply, unused);
    EXPECT_EQ(k->tuneAxisSet, 1);
    EXPECT_EQ(k->fgdPixSample.r, 12001);
    int axes[3];
    float w[3];
    ASSERT_EQ(getcontrib(&k->fgdPixSample, axes, w, &k->coef[0]), kContribOk);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(k->tuneAxis[i], axes[i]);
        EXPECT_EQ(k->tuneWeight[i], w[i]);
        EXPECT_EQ(k->tuneInner[i], k->coef[0].inner_radius[axes[i]]);
        EXPECT_EQ(k->tuneMid[i], 14000.0f);
        EXPECT_EQ(k->tuneOuter[i], 26000.0f);
    }
    // With all three middle radii at 14000, the weighted mean is 14000 whichever face is hit,
    // provided the weights add up to one.
    EXPECT_GT(k->getAve_mid(&k->coef[0]), 13999);
    EXPECT_LE(k->getAve_mid(&k->coef[0]), 14000);
}

TEST(FineTuning, NothingBeforeARegistrationAndARefusedOneKeepsTheFace) {
    auto k = make_keyer();
    EXPECT_EQ(k->getAve_mid(&k->coef[0]), 0);
    const fixcoef before = k->coef[0];
    // With no face registered there are no axes to move, so a slider has to leave the record
    // alone.
    k->modify_mid(20000.0f);
    EXPECT_TRUE(korvtest::sameShape(k->coef[0], before));
    // An empty list registers nothing.
    k->currentTool = 3;
    pixeli unused{};
    k->SamplePixel(kKorvSampleApply, unused);
    EXPECT_EQ(k->tuneAxisSet, 0);

    fine_tune(*k, kEdge);
    ASSERT_EQ(k->tuneAxisSet, 1);
    // Copies of both the model face and the axes, because a refused registration must not replace
    // one and keep the other.
    const KorvTuneFace face = k->tuneFace;
    int32_t axes[3];
    std::memcpy(axes, k->tuneAxis, sizeof axes);
    // The backing colour itself has no face.
    pixeli centre = px(4000, 52000, 6000);
    // A colour at the centre has no direction from it, so no face can be chosen. The call reports
    // this in its result and leaves the stored state alone.
    EXPECT_EQ(k->RegistTuneaxis(centre, &k->coef[0]), kContribAtCenter);
    EXPECT_EQ(std::memcmp(&k->tuneFace, &face, sizeof face), 0);
    EXPECT_EQ(std::memcmp(k->tuneAxis, axes, sizeof axes), 0);
}

TEST(FineTuning, SliderSetsTheWeightedRadius) {
    auto k = make_keyer();
    // Weights (0.5, 0.5, 0) on axes 0, 1, 2 with registered inner radii 100, 200, 300.
    k->tuneAxisSet = 1;
    const int32_t axes[3] = {0, 1, 2};
    const float w[3] = {0.5f, 0.5f, 0.0f};
    const float inner[3] = {100.0f, 200.0f, 300.0f};
    std::memcpy(k->tuneAxis, axes, sizeof axes);
    std::memcpy(k->tuneWeight, w, sizeof w);
    std::memcpy(k->tuneInner, inner, sizeof inner);
    // The registered mean is 0.5 * 100 + 0.5 * 200 = 150, so 250 is a step of 100. Axes 0 and 1 go
    // to 200 and 300, while axis 2 has no weight and gets its registered 300. The step starts from
    // the registered radii, not from those in the record.
    k->modify_in(250.0f, &k->coef[0]);
    EXPECT_EQ(k->coef[0].inner_radius[0], 200.0f);
    EXPECT_EQ(k->coef[0].inner_radius[1], 300.0f);
    EXPECT_EQ(k->coef[0].inner_radius[2], 300.0f);
    // Reads the record's new radii: 0.5 * 200 + 0.5 * 300 = 250. The registered ones would still
    // give 150.
    EXPECT_EQ(k->getAve_in(&k->coef[0]), 250);
    // Below the floor every face radius stops at 1.0; NaN changes nothing.
    k->modify_in(-1e6f, &k->coef[0]);
    EXPECT_EQ(k->coef[0].inner_radius[0], 1.0f);
    EXPECT_EQ(k->coef[0].inner_radius[1], 1.0f);
    const fixcoef before = k->coef[0];
    k->modify_in(std::numeric_limits<float>::quiet_NaN(), &k->coef[0]);
    EXPECT_TRUE(korvtest::sameShape(k->coef[0], before));
}

// Each slider runs on the records of its shell, tool 3 on none.
TEST(FineTuning, SlidersChangeTheRecordsOfTheirShell) {
    struct Case {
        const char* name;
        // The type selects the overload with one argument, which picks the records itself; the
        // overload with two works on the record it is given.
        void (KorvantaWrapper::*slider)(float);
        float value;
        bool changes[3];
    };
    // The values must differ from the registered positions or nothing would move: 16000 is 2000
    // above the middle radius and 24000 is 2000 below the outer one.
    const Case cases[] = {
        {"Detail (inner)", &KorvantaWrapper::modify_in, 7000.0f, {true, true, false}},
        {"Transparency (middle)", &KorvantaWrapper::modify_mid, 16000.0f, {true, true, true}},
        {"Spill (outer)", &KorvantaWrapper::modify_out, 24000.0f, {true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto k = make_keyer();
        fine_tune(*k, kEdge);
        const fixcoef before[3] = {k->coef[0], k->coef[1], k->coef[2]};
        (k.get()->*c.slider)(c.value);
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(!korvtest::sameShape(k->coef[r], before[r]), c.changes[r]) << "record " << r;
            if (!c.changes[r]) continue;
            // A slider has to shift the model thresholds along with the radii, or the two
            // descriptions of the same shell would drift apart.
            EXPECT_NE(std::memcmp(k->coef[r].rt_threshold, before[r].rt_threshold,
                                  sizeof before[r].rt_threshold),
                      0)
                << "record " << r;
        }
    }
}

// The slider starts where getAve puts it: that position is the registered state of the
// models too, and a step moves them by the slider's own distance.
TEST(FineTuning, TheFirstSliderMoveIsContinuous) {
    auto k = make_keyer();
    fine_tune(*k, kEdge);
    const fixcoef registered = k->coef[0];
    // A whole number, as a slider would show it. Passing it straight back must leave the
    // thresholds identical to the bit.
    const int32_t ave = k->getAve_mid(&k->coef[0]);
    k->modify_mid(float(ave), &k->coef[0]);
    EXPECT_EQ(std::memcmp(k->coef[0].rt_threshold, registered.rt_threshold,
                          sizeof registered.rt_threshold),
              0);
    EXPECT_EQ(std::memcmp(k->coef[0].rtplus_threshold, registered.rtplus_threshold,
                          sizeof registered.rtplus_threshold),
              0);
    // The slider spans 131070, so 1310.7 is a hundredth of it and moves the middle threshold from
    // 0.5 to 0.51.
    k->modify_mid(float(ave) + 1310.7f, &k->coef[0]);  // 1 % of the slider
    EXPECT_NEAR(k->coef[0].rt_threshold[1], 0.51f, 1e-5f);
}

// Two keyers with faces of their own: the second one's registration does not move the
// references of the first one's sliders.
TEST(FineTuning, TwoKeyersNeverSteerEachOther) {
    // The reference run: the same face and the same two slider moves in the same order, with no
    // second keyer involved.
    auto alone = make_keyer();
    fine_tune(*alone, kEdge);
    alone->modify_out(23000.0f);
    alone->modify_mid(15000.0f);

    auto a = make_keyer();
    auto b = make_keyer();
    for (fixcoef& c : b->coef) {
        c.rt_threshold[1] = 0.3f;
        c.rt_threshold[2] = 0.9f;
        for (auto& t : c.rtplus_threshold) t[2] = 0.95f;
    }
    fine_tune(*a, kEdge);
    // Keyer b registers after a and moves its slider before a does, with other thresholds and
    // another face. State shared between keyers would now hold b's values and change what a's
    // sliders do.
    fine_tune(*b, px(30000, 45000, 2000));
    b->modify_out(30000.0f);
    a->modify_out(23000.0f);
    a->modify_mid(15000.0f);
    for (int r = 0; r < 3; ++r) EXPECT_TRUE(korvtest::sameShape(a->coef[r], alone->coef[r])) << r;
}

TEST(SampleByPosition, ReadsOneSourcePixelAndRefusesPointsOutside) {
    for (bool floatRows : {false, true}) {
        SCOPED_TRACE(floatRows);
        auto k = make_keyer(floatRows);
        // Row 1, column 2 of a frame four pixels wide, matching the position (2, 1) sampled below.
        k->hostSource[1 * 4 + 2] = px(100, 200, 300, 400);
        if (floatRows) {
            k->hostSourceFloat.assign(12, pixelf{0, 0, 0, 0});
            // Must arrive as 100, 65535 and 0. Green and blue differ from the integer frame at the
            // same position, so a read from the wrong source would show.
            k->hostSourceFloat[1 * 4 + 2] = pixelf{100.9f, 70000.0f, -3.0f, 400.0f};
            k->hostSourceFloat[2 * 4 + 3] =
                pixelf{std::numeric_limits<float>::quiet_NaN(), 5.5f, 6.0f, 7.0f};
        }
        EXPECT_EQ(k->SamplePixel(kKorvSampleRestart, 2, 1), 1);
        ASSERT_EQ(k->sampleCount, 1);
        const pixeli s = k->samples[0];
        if (floatRows) {
            EXPECT_EQ(s.r, 100);
            EXPECT_EQ(s.g, 65535);
            EXPECT_EQ(s.b, 0);
        } else {
            EXPECT_EQ(s.r, 100);
            EXPECT_EQ(s.g, 200);
            EXPECT_EQ(s.b, 300);
        }
        EXPECT_EQ(s.a, 400);
        EXPECT_EQ(k->SamplePixel(kKorvSampleAppend, 3, 2), 1);
        if (floatRows) {
            EXPECT_EQ(k->samples[1].r, 0);  // NaN
            EXPECT_EQ(k->samples[1].g, 5);
        }
        // The count must not rise below: a point outside is refused before the host is asked for
        // pixels. The four points lie one step beyond each edge of the 4 x 3 frame.
        const int reads = k->countCalls('F');
        for (auto xy : {std::pair{-1, 0}, std::pair{4, 0}, std::pair{0, 3}, std::pair{0, -1}}) {
            EXPECT_EQ(k->SamplePixel(kKorvSampleAppend, xy.first, xy.second), 0);
        }
        EXPECT_EQ(k->countCalls('F'), reads);
        EXPECT_EQ(k->sampleCount, 2);
    }
}

TEST(BackingSample, SetAndApplyToAllThreeRecords) {
    auto k = make_keyer();
    const pixeli p = px(1000, 60000, 2000, 9);
    k->SetFgdPixSample(p, false);
    EXPECT_EQ(k->fgdPixSample.g, 60000);
    EXPECT_EQ(k->coef[0].center[1], 52000.0f);
    // With true, the colour also becomes the centre of all three records; with false, just the
    // stored sample changed and the centre stayed at 52000.
    k->SetFgdPixSample(p, true);
    for (const fixcoef& c : k->coef) {
        EXPECT_EQ(c.center[0], 1000.0f);
        EXPECT_EQ(c.center[1], 60000.0f);
        EXPECT_EQ(c.center[2], 2000.0f);
    }
}

}  // namespace
