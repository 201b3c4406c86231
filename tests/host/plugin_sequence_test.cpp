// Sequence data end to end: set-up, a set-up over existing data, flatten and resetup,
// set-down, and the failures of each.
#include <gtest/gtest.h>

#include "engine/adapter/korv_wrap_sa.h"
#include "host/harness.h"
#include "host/support/korv_leaks.h"

namespace {

using korv::host::Host;
using korv::host::HostOptions;
using korv::test::expectClean;

// Null when the host holds no sequence data. Otherwise the handle is followed to the live block,
// so a write through the result changes the plug-in's own state. Fetch it again after each
// command, since a set-up or flatten frees the block behind an earlier pointer.
KORVANTA_DATA* sequence(const Host& host) {
    return host.sequenceData() ? reinterpret_cast<KORVANTA_DATA*>(*host.sequenceData()) : nullptr;
}

bool histogramEmpty(const KORVANTA_DATA* d) {
    for (uint32_t c : d->alphaHistogram)
        if (c != 0) return false;
    return true;
}

TEST(PluginSequence, SetupBuildsFreshDataWithTheHistogramScaleOfTheLayer) {
    // In these cases the limit is the layer's pixel count, capped at 5000: 70 x 71 gives 4970, 50
    // x 100 lands exactly on 5000, and 1920 x 1080 is held at 5000.
    struct Case {
        A_long width, height;
        int32_t limit;
    } cases[] = {{100, 40, 4000}, {1920, 1080, 5000}, {70, 71, 4970}, {50, 100, 5000}};
    for (const Case& c : cases) {
        HostOptions options;
        options.width = c.width;
        options.height = c.height;
        Host host(KORV_PLUGIN_PATH, options);
        ASSERT_EQ(host.startUp(), PF_Err_NONE);
        const KORVANTA_DATA* d = sequence(host);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->histogramLimit, c.limit) << c.width << "x" << c.height;
        EXPECT_FALSE(d->histogramIs16Bit);
        EXPECT_FALSE(d->dragging);
        EXPECT_FALSE(d->renderedDuringDrag);
        EXPECT_TRUE(histogramEmpty(d));
        // The same 640 is expected for all four layer sizes, so a fresh keyer's width does not
        // follow the layer.
        EXPECT_EQ(d->keyer.frameWidth, 640);
        EXPECT_EQ(d->cachedFrame.world, nullptr);
        EXPECT_EQ(d->alphaLevels, (TWS::Gamma{1, 0, 1, 0, 1}));
        EXPECT_EQ(host.open().locks, 0u) << "sequence data left locked";
        ASSERT_EQ(host.shutDown(), PF_Err_NONE);
        expectClean(host);
    }
}

TEST(PluginSequence, SetupOverExistingDataAndResetupAfterFlattenStartFresh) {
    Host host(KORV_PLUGIN_PATH);
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    // Taken while the sequence data is live, so the count includes its handle.
    const size_t handlesWithData = host.open().handles;
    // Marks that fresh data cannot have: a set-up that kept the old block would still show them.
    sequence(host)->alphaHistogram[77] = 5;
    sequence(host)->histogramIs16Bit = true;

    // A second set-up over the data the host still names destroys it and builds anew.
    ASSERT_EQ(host.sequenceSetup(), PF_Err_NONE);
    EXPECT_EQ(host.open().handles, handlesWithData) << "the old sequence data leaked";
    EXPECT_TRUE(histogramEmpty(sequence(host)));
    EXPECT_FALSE(sequence(host)->histogramIs16Bit);

    sequence(host)->alphaHistogram[3] = 9;
    ASSERT_EQ(host.sequenceFlatten(), PF_Err_NONE);
    EXPECT_EQ(host.sequenceData(), nullptr);
    // Flatten gives back exactly one handle, so the resetup below has no old block to draw on and
    // must build defaults.
    EXPECT_EQ(host.open().handles, handlesWithData - 1);
    ASSERT_EQ(host.sequenceResetup(), PF_Err_NONE);
    ASSERT_NE(sequence(host), nullptr);
    EXPECT_TRUE(histogramEmpty(sequence(host)));
    EXPECT_EQ(sequence(host)->cachedFrame.world, nullptr);
    EXPECT_EQ(host.open().handles, handlesWithData);

    ASSERT_EQ(host.sequenceSetdown(), PF_Err_NONE);
    EXPECT_EQ(host.sequenceData(), nullptr);
    EXPECT_EQ(host.sequenceSetdown(), PF_Err_NONE) << "a set-down without data is harmless";
    ASSERT_EQ(host.shutDown(), PF_Err_NONE);
    expectClean(host);
}

TEST(PluginSequence, SetupWithoutMemoryLeavesNoSequenceData) {
    Host host(KORV_PLUGIN_PATH);
    ASSERT_EQ(host.globalSetup(), PF_Err_NONE);
    ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
    ASSERT_EQ(host.sequenceSetup(), PF_Err_NONE);
    // The allowance equals the handles made so far, so the next request fails. It is set after the
    // first set-up, which needs its handle; -1 below lifts the limit.
    host.options().failHandleAfter = long(host.totals().handlesMade);
    // Over existing data: the old data goes, no new data comes.
    EXPECT_EQ(host.sequenceSetup(), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(host.sequenceData(), nullptr);
    // The plug-in's answer must be null too, or it would still name the destroyed block.
    EXPECT_EQ(host.lastOut().sequence_data, nullptr);
    host.options().failHandleAfter = -1;
    ASSERT_EQ(host.sequenceResetup(), PF_Err_NONE);
    ASSERT_EQ(host.shutDown(), PF_Err_NONE);
    expectClean(host);
}

TEST(PluginSequence, SystemHandlesToo) {
    HostOptions options;
    options.handleCallbacks = false;
    Host host(KORV_PLUGIN_PATH, options);
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    // startUp has already made sequence data, so this also covers replacement with the handle
    // callbacks switched off.
    ASSERT_EQ(host.sequenceSetup(), PF_Err_NONE);
    ASSERT_EQ(host.sequenceFlatten(), PF_Err_NONE);
    ASSERT_EQ(host.sequenceResetup(), PF_Err_NONE);
    ASSERT_EQ(host.shutDown(), PF_Err_NONE);
    expectClean(host);
}

}  // namespace
