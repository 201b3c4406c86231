// The keyer's sample list, the tools that apply it, the backing sample and the sample points;
// and the key that a picked backing colour gives, keyed end to end.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/kernels/key_npm.h"
#include "engine/kernels/korvcoef_prep.h"
#include "engine/keyer/korvanta_wrapper.h"
#include "engine/model/korvanta_base.h"
#include "engine/model/shell_tuning.h"
#include "tests/engine/model/support/korv_fault_alloc.h"
#include "tests/engine/support/test_keyer.h"

namespace {

using korvtest::TestKeyer;

pixeli px(uint16_t r, uint16_t g, uint16_t b, uint16_t a = 0) {
    return {r, g, b, a};
}

// Inside every shell of the green test key, and outside every one of them.
const pixeli kNearBacking = px(5000, 49000, 7000);
const pixeli kFarFromBacking = px(30000, 30000, 30000);

std::unique_ptr<TestKeyer> make_keyer() {
    auto k = std::make_unique<TestKeyer>(4, 4, false, false);
    // The three records start out equal. Tests that compare one record with another depend on
    // this, and one test breaks it on purpose.
    for (fixcoef& c : k->coef) c = korvtest::makeGreenKey(0);
    return k;
}

bool nested(const fixcoef& c) {
    for (int a = 0; a < kNumAxes; ++a) {
        // Written as a negated "in order" test so that a NaN radius, for which each comparison is
        // false, counts as not nested.
        if (!(c.inner_radius[a] <= c.mid_radius[a] && c.mid_radius[a] <= c.outer_radius[a])) {
            return false;
        }
    }
    return true;
}

// The first colour restarts the list, so nothing from an earlier call stays in it. An empty colour
// list makes no call and leaves the old samples in place.
void sample(TestKeyer& k, std::initializer_list<pixeli> colours) {
    bool first = true;
    for (pixeli c : colours) {
        k.SamplePixel(first ? kKorvSampleRestart : kKorvSampleAppend, c);
        first = false;
    }
}

void apply(TestKeyer& k, int tool) {
    // The tool is read from currentTool during the apply step, so it has to be set first. The
    // colours come from the list, not from the pixel passed along.
    k.currentTool = tool;
    pixeli unused{};
    k.SamplePixel(kKorvSampleApply, unused);
}

TEST(SampleList, RestartAppendAndClear) {
    auto k = make_keyer();
    pixeli p = px(1, 2, 3, 4);
    k->SamplePixel(kKorvSampleRestart, p);
    // The restart already fills slot 0, so append i goes to slot i, and the last one, i ==
    // kKorvMaxSamples, meets a full list.
    for (int i = 1; i <= kKorvMaxSamples; ++i) {
        pixeli q = px(uint16_t(i), 0, 0);
        k->SamplePixel(kKorvSampleAppend, q);
    }
    EXPECT_EQ(k->sampleCount, kKorvMaxSamples);
    EXPECT_EQ(k->samples[0].a, 4);
    EXPECT_EQ(k->samples[kKorvMaxSamples - 1].r, uint16_t(kKorvMaxSamples - 1));  // last dropped

    p = px(9, 9, 9);
    k->SamplePixel(kKorvSampleRestart, p);
    EXPECT_EQ(k->sampleCount, 1);
    EXPECT_EQ(k->samples[0].r, 9);

    k->SamplePixel(kKorvSampleClear, p);
    EXPECT_EQ(k->sampleCount, 0);
    // Clearing wipes the slots as well as the count, so an old colour cannot come back if the
    // count is later wrong.
    for (int i = 0; i < kKorvMaxSamples; ++i) ASSERT_EQ(k->samples[i].r, 0);

    k->SamplePixel(static_cast<KorvantaSampleType>(7), p);  // unknown step: nothing
    EXPECT_EQ(k->sampleCount, 0);
}

TEST(SampleList, ADamagedCountStaysWithinTheList) {
    auto k = make_keyer();
    pixeli p = px(7, 7, 7);
    k->sampleCount = kKorvMaxSamples + 10;
    k->SamplePixel(kKorvSampleAppend, p);
    EXPECT_EQ(k->sampleCount, kKorvMaxSamples + 10);  // full: ignored
    // A negative count is treated as an empty list: the sample goes into slot 0 and the count
    // becomes 1, instead of a write in front of the array.
    k->sampleCount = -5;
    k->SamplePixel(kKorvSampleAppend, p);
    EXPECT_EQ(k->sampleCount, 1);
    EXPECT_EQ(k->samples[0].r, 7);
}

TEST(SampleList, AverageTruncatesAndKeepsAlpha) {
    auto k = make_keyer();
    // The samples have alpha 0, so 555 surviving shows that alpha takes no part in the average.
    k->fgdPixSample = px(0, 0, 0, 555);
    // Red averages 10.5 and gives 10; blue averages 65534.5 and gives 65534. The blue sum, 131069,
    // does not fit in 16 bits, so the total needs a wider type.
    sample(*k, {px(10, 0, 65535), px(11, 0, 65534)});
    const auto before = k->coef[0];
    apply(*k, 9);  // no tool: only the average
    EXPECT_EQ(k->fgdPixSample.r, 10);
    EXPECT_EQ(k->fgdPixSample.g, 0);
    EXPECT_EQ(k->fgdPixSample.b, 65534);
    EXPECT_EQ(k->fgdPixSample.a, 555);
    EXPECT_TRUE(korvtest::sameShape(k->coef[0], before));
}

TEST(SampleList, AnEmptyListAppliesNothing) {
    for (int tool : {0, 1, 2, 4, 5, 6, 7, 16, 21}) {
        SCOPED_TRACE(tool);
        auto k = make_keyer();
        // Filling the list and then clearing it covers one that has been used, where colours left
        // over from before could still have an effect.
        sample(*k, {kFarFromBacking});
        pixeli unused{};
        k->SamplePixel(kKorvSampleClear, unused);
        k->fgdPixSample = px(1, 2, 3, 4);
        const auto c0 = k->coef[0], c1 = k->coef[1], c2 = k->coef[2];
        apply(*k, tool);
        EXPECT_TRUE(korvtest::sameShape(k->coef[0], c0));
        EXPECT_TRUE(korvtest::sameShape(k->coef[1], c1));
        EXPECT_TRUE(korvtest::sameShape(k->coef[2], c2));
        // The average is left alone too, since an empty list has no mean and the count would be a
        // divisor of zero.
        EXPECT_EQ(k->fgdPixSample.r, 1);
    }
}

// Each tool reshapes exactly the records of its shell and leaves them nested.
TEST(SampleList, ToolsReshapeTheRecordsOfTheirShell) {
    struct Case {
        const char* name;
        int tool;
        pixeli colour;
        // Says whether record r must differ afterwards. Record 0 changes with each tool that
        // reshapes anything; record 1 joins it for tools 1, 7, 18 and 21, record 2 for tools 2, 4,
        // 16 and 19, and both for the remaining reshaping tools.
        bool changes[3];
    };
    const Case cases[] = {
        {"Select BG Color", 0, kNearBacking, {true, true, true}},
        {"Clean BG Noise", 1, kFarFromBacking, {true, true, false}},
        {"Clean FG Noise", 2, kNearBacking, {true, false, true}},
        {"Spill Sponge", 4, kFarFromBacking, {true, false, true}},
        {"Matte Sponge", 5, kNearBacking, {true, true, true}},
        {"Make FG Transparent", 6, kFarFromBacking, {true, true, true}},
        {"Restore Detail", 7, kNearBacking, {true, true, false}},
        {"Spill Plus", 16, kFarFromBacking, {true, false, true}},
        {"Matte Plus", 17, kFarFromBacking, {true, true, true}},
        {"Detail Plus", 18, kFarFromBacking, {true, true, false}},
        {"Spill Minus", 19, kFarFromBacking, {true, false, true}},
        {"Matte Minus", 20, kFarFromBacking, {true, true, true}},
        {"Detail Minus", 21, kFarFromBacking, {true, true, false}},
        {"Fine Tuning (registers a face, no record changes)",
         3,
         kFarFromBacking,
         {false, false, false}},
        {"unused tool 12", 12, kFarFromBacking, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto k = make_keyer();
        // Two equal samples average to the colour itself, so tools that use the average and tools
        // that walk the list see the same input.
        sample(*k, {c.colour, c.colour});
        const fixcoef before[3] = {k->coef[0], k->coef[1], k->coef[2]};
        apply(*k, c.tool);
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(!korvtest::sameShape(k->coef[r], before[r]), c.changes[r]) << "record " << r;
            EXPECT_TRUE(nested(k->coef[r])) << "record " << r;
        }
        EXPECT_EQ(k->samples[0].r, c.colour.r);  // the list stays as sampled
        EXPECT_EQ(k->liveBuffers, 0);
    }
}

// Records equal to one already done take its result; that is exactly what running gives.
TEST(SampleList, EqualRecordsGetWhatRunningThemGives) {
    for (int tool : {0, 1, 2, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21}) {
        SCOPED_TRACE(tool);
        auto shared = make_keyer();
        auto apart = make_keyer();
        // A field no tool reads keeps the records of `apart` from being taken as equal.
        apart->coef[1].back_color[0] ^= 1;
        // A different bit for each record makes all three differ in pairs. Flipping the same bit
        // in both would leave records 1 and 2 equal to each other, and one could still take the
        // other's result.
        apart->coef[2].back_color[0] ^= 2;
        for (TestKeyer* k : {shared.get(), apart.get()}) {
            // These colours lie roughly 41,700, 3,300 and 20,200 from the test key's centre:
            // outside the outer shell at 26000, inside the middle one at 14000, and between the
            // two. Tools that grow a shell and tools that shrink it both find work.
            sample(*k, {kFarFromBacking, kNearBacking, px(20000, 40000, 9000)});
            apply(*k, tool);
        }
        for (int r = 0; r < 3; ++r) {
            EXPECT_TRUE(korvtest::sameShape(shared->coef[r], apart->coef[r])) << "record " << r;
        }
    }
}

TEST(SampleList, SpillSpongeUsesAHostBlockAndFailsCleanly) {
    auto k = make_keyer();
    sample(*k, {kFarFromBacking, kFarFromBacking, kFarFromBacking});
    // Makes the first buffer request fail. The tool asks for one block holding all three samples,
    // and without it must leave the records unchanged rather than partly pushed.
    k->failBufferAt = 1;
    // Records 0 and 2 are the ones the spill sponge reshapes, so they are the ones to watch.
    const auto c0 = k->coef[0], c2 = k->coef[2];
    apply(*k, 4);
    EXPECT_EQ(k->bufferRequests, 1);
    EXPECT_EQ(k->lastBufferSize, 3 * sizeof(pixeli));
    EXPECT_TRUE(korvtest::sameShape(k->coef[0], c0));
    EXPECT_TRUE(korvtest::sameShape(k->coef[2], c2));

    apply(*k, 4);  // second request succeeds
    EXPECT_FALSE(korvtest::sameShape(k->coef[0], c0));
    EXPECT_EQ(k->liveBuffers, 0);
}

// Every record the spill sponge runs on sees the samples pushed once: equal records stay equal.
TEST(SampleList, SpillSpongePushesTheSamplesOnceForEachRecord) {
    auto k = make_keyer();
    sample(*k, {px(20000, 40000, 9000), kFarFromBacking, px(9000, 30000, 30000)});
    apply(*k, 4);
    const fixcoef& a = k->coef[0];
    const fixcoef& c = k->coef[2];
    // If the second record ran on samples the first had already pushed, its outer radii and the
    // thresholds of both models would come out different.
    EXPECT_EQ(std::memcmp(a.outer_radius, c.outer_radius, sizeof a.outer_radius), 0);
    EXPECT_EQ(std::memcmp(a.rtplus_threshold, c.rtplus_threshold, sizeof a.rtplus_threshold), 0);
    EXPECT_EQ(std::memcmp(a.rt_threshold, c.rt_threshold, sizeof a.rt_threshold), 0);
}

TEST(SampleList, SelectBgMakesTheStartingKeyOnAllThreeRecords) {
    auto k = make_keyer();
    // The average is (1, 65535, 2), which the centre of each record must match below.
    sample(*k, {px(0, 65535, 0), px(2, 65535, 4)});
    apply(*k, 0);
    for (const fixcoef& c : k->coef) {
        EXPECT_EQ(c.center[0], 1.0f);
        EXPECT_EQ(c.center[1], 65535.0f);
        EXPECT_EQ(c.center[2], 2.0f);
        // A starting key has no gap between its middle and outer shells and an inner shell of at
        // most 1.0. The other tools widen or narrow it from there.
        for (int a = 0; a < kNumAxes; ++a) {
            ASSERT_EQ(c.mid_radius[a], c.outer_radius[a]);
            ASSERT_LE(c.inner_radius[a], 1.0f);
        }
    }
    EXPECT_TRUE(korvtest::sameShape(k->coef[1], k->coef[0]));
}

TEST(BackingSample, RefreshTakesTheCentreLimitedAndTruncated) {
    auto k = make_keyer();
    k->fgdPixSample = px(1, 2, 3, 444);
    pixeli out{};
    // Without a refresh the stored sample comes back as it is, and the key's centre is not
    // consulted.
    k->GetFgdPixSample(&out, false);
    EXPECT_EQ(out.r, 1);
    EXPECT_EQ(out.a, 444);
    // The centre is float and may lie outside the pixel range. Converting such a value to 16 bits
    // is undefined in C++, so limiting comes first: 1234.9 gives 1234, 70000 gives 65535 and -5
    // gives 0.
    k->coef[0].center[0] = 1234.9f;
    k->coef[0].center[1] = 70000.0f;
    k->coef[0].center[2] = -5.0f;
    k->GetFgdPixSample(&out, true);
    EXPECT_EQ(out.r, 1234);
    EXPECT_EQ(out.g, 65535);
    EXPECT_EQ(out.b, 0);
    EXPECT_EQ(out.a, 444);
    // A refresh also updates the stored sample, so a later call without one returns the same
    // colour.
    EXPECT_EQ(k->fgdPixSample.r, 1234);
}

TEST(SamplePoints, FoundAddGetCountClear) {
    auto k = make_keyer();
    EXPECT_EQ(k->Count_SamplePoints(), 0u);
    EXPECT_EQ(k->Get_SamplePoint(0), nullptr);  // nothing to give
    const PF_Point a{3, 4}, b{5, 6};
    EXPECT_FALSE(k->Found_SamplePoint(a));
    k->Add_SamplePoint(a);
    k->Add_SamplePoint(b);
    EXPECT_TRUE(k->Found_SamplePoint(a));
    // Takes one coordinate from each stored point, so a search that matched the two coordinates
    // separately would wrongly find it.
    EXPECT_FALSE(k->Found_SamplePoint(PF_Point{3, 6}));
    EXPECT_EQ(k->Count_SamplePoints(), 2u);
    EXPECT_EQ(k->Get_SamplePoint(1)->h, 5);
    // An index past the end falls back to the first point and just an empty list gives nullptr, so
    // a non-null result does not prove that the index was valid.
    EXPECT_EQ(k->Get_SamplePoint(2)->h, 3);  // past the end: the first
    k->Clear_SamplePoints();
    EXPECT_EQ(k->Count_SamplePoints(), 0u);
}

// The median pre-filter of the tuning operators: a 5 x 4 image with the key's median bit gives
// 3 x 2 medians, so isolated outliers do not reach the shells.
TEST(MedianPrefilter, OutliersOfAnImageAreFilteredAway) {
    for (bool median : {false, true}) {
        SCOPED_TRACE(median);
        fixcoef key = korvtest::makeGreenKey(median ? fixcoef_flag::median : 0);
        const fixcoef before = key;
        std::vector<pixeli> image(5 * 4, kNearBacking);
        // Pixels (1, 1) and (3, 2) are both away from the border. Each 3 x 3 window then holds at
        // most two outliers among nine pixels, too few to become the median.
        image[6] = image[13] = kFarFromBacking;
        // Must exist before the call below, so that the call's allocations are counted.
        korv_test::ScopedFaultAlloc alloc;
        jut_out(image.data(), 5, 4, &key);
        EXPECT_EQ(alloc.live(), 0);
        if (median) {
            EXPECT_EQ(alloc.largest(), 3 * 2 * sizeof(pixeli));
            EXPECT_EQ(std::memcmp(key.outer_radius, before.outer_radius, sizeof key.outer_radius),
                      0);
            EXPECT_EQ(image[6].r, kFarFromBacking.r);  // pushed in the copy only
        } else {
            EXPECT_NE(std::memcmp(key.outer_radius, before.outer_radius, sizeof key.outer_radius),
                      0);
            // Without the median bit the caller's own pixels are moved, so a caller that still
            // needs the image has to pass a copy.
            EXPECT_NE(image[6].r, kFarFromBacking.r);
        }
    }
}

// A picked backing keys itself transparent and keeps foreground colours opaque and unchanged.
TEST(EndToEnd, PickedGreenBackingKeysAsExpected) {
    struct Case {
        const char* name;
        pixeli backing;
        std::vector<pixeli> opaque;
    };
    const std::vector<pixeli> primaries = {
        px(65535, 0, 0, 65535),          // red
        px(0, 0, 65535, 65535),          // blue
        px(65535, 65535, 65535, 65535),  // white
        px(0, 0, 0, 65535),              // black
    };
    std::vector<pixeli> with_skin = primaries;
    with_skin.push_back(px(60000, 45000, 38000, 65535));  // light skin
    with_skin.push_back(px(52000, 36000, 30000, 65535));  // darker skin
    // Off the pure primary the palette's half circle stops short of the skin hues, which
    // then keep a few percent of transparency: only the primaries are held to opaque there.
    const Case cases[] = {
        {"pure green", px(0, 65535, 0), with_skin},
        {"screen green", px(3000, 60000, 2000), primaries},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto k = make_keyer();
        pixeli pick = c.backing;
        k->SamplePixel(kKorvSampleRestart, pick);
        apply(*k, 0);
        fixcoef& key = k->coef[0];
        // Preparation works on the record in place and has to follow the tool, which changes the
        // radii it is based on. Keying comes after it, and korvcoef_finish closes the pair at the
        // end of each case.
        ASSERT_EQ(korvcoef_begin(&key), kKorvPrepared);
        pixeli screen = c.backing;
        // The input is fully opaque, so an output alpha of 0 can come from the key alone.
        screen.a = 65535;
        pixeli out{};
        key_npm(&screen, &screen, &screen, &out, &key);
        EXPECT_EQ(out.a, 0);
        for (const pixeli& fg : c.opaque) {
            key_npm(&fg, &fg, &fg, &out, &key);
            // Full alpha and exactly equal colour channels together show that neither transparency
            // nor spill removal touched the foreground.
            EXPECT_EQ(out.a, 65535) << fg.r << "," << fg.g << "," << fg.b;
            EXPECT_EQ(out.r, fg.r);
            EXPECT_EQ(out.g, fg.g);
            EXPECT_EQ(out.b, fg.b);
        }
        korvcoef_finish(&key);
    }
}

}  // namespace
