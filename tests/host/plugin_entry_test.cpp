// The loaded plug-in's entry function end to end: version and capability flags, the about
// text, commands it does not handle, the exception boundary, global data and its failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "host/harness.h"
#include "host/support/korv_leaks.h"
#include "plugin/Globals.h"

namespace {

using korv::host::Host;
using korv::host::HostOptions;
using korv::test::expectClean;

TEST(PluginEntry, GlobalSetupSetsVersionFlagsAndGlobalData) {
    Host host(KORV_PLUGIN_PATH);
    ASSERT_EQ(host.globalSetup(), PF_Err_NONE);
    const PF_OutData& out = host.lastOut();
    EXPECT_EQ(out.my_version, 0x280600u);
    // Masked, so the listed capabilities must all be present while further bits are allowed.
    EXPECT_EQ(out.out_flags & 0x2008451, 0x2008451);
    EXPECT_EQ(out.out_flags2 & 0x1408, 0x1408);
    ASSERT_NE(host.globalData(), nullptr);
    const auto* globals = reinterpret_cast<const KorvantaGlobals*>(*host.globalData());
    // Each picture slot starts out holding its own number.
    for (int i = 0; i < kKorvPictureSlots; ++i) EXPECT_EQ(globals->pictureIndex[i], i);
    EXPECT_EQ(globals->whileSampling, 0);
    // The map stays empty until parameter set-up fills it.
    EXPECT_EQ(globals->paramMap.count, 0);
    ASSERT_EQ(host.shutDown(), PF_Err_NONE);
    EXPECT_EQ(host.globalData(), nullptr);
    expectClean(host);
}

TEST(PluginEntry, AboutText) {
    Host host(KORV_PLUGIN_PATH);
    // Sent without any set-up first, so the about text must not depend on global data.
    ASSERT_EQ(host.about(), PF_Err_NONE);
    EXPECT_EQ(host.lastMessage(), "Korvanta Keyer for After Effects\rVersion 5.0.0");
    expectClean(host);
}

TEST(PluginEntry, UnhandledCommandsAnswerZeroAndTouchNothing) {
    Host host(KORV_PLUGIN_PATH);
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    const PF_Handle globals = host.globalData();
    const PF_Handle sequence = host.sequenceData();
    // Two kinds of count are kept: open shows what is still held, totals also catches a handle or
    // lock taken and given back within a single command.
    const auto openBefore = host.open();
    const auto totalsBefore = host.totals();
    for (PF_Cmd cmd : {2, 9, 10, 12, 14, 16, 17, 18, 19, 20, 21, 25, 26, 99}) {
        EXPECT_EQ(host.command(cmd), PF_Err_NONE) << cmd;
        EXPECT_EQ(host.lastOut().out_flags, 0) << cmd;
        EXPECT_EQ(host.lastMessage(), "") << cmd;
        // The handles themselves are compared, so data freed and made anew would be noticed as
        // well as data lost.
        EXPECT_EQ(host.globalData(), globals);
        EXPECT_EQ(host.sequenceData(), sequence);
    }
    EXPECT_EQ(host.open().handles, openBefore.handles);
    EXPECT_EQ(host.open().locks, 0u);
    EXPECT_EQ(host.totals().handlesMade, totalsBefore.handlesMade);
    EXPECT_EQ(host.totals().locksTaken, totalsBefore.locksTaken);
    ASSERT_EQ(host.shutDown(), PF_Err_NONE);
    expectClean(host);
}

// Parameter set-up without global data has no map to fill: the int 512 thrown below reaches
// the host as the command's result, not as an exception.
TEST(PluginEntry, IntThrownBelowBecomesTheResult) {
    Host host(KORV_PLUGIN_PATH);
    EXPECT_EQ(host.paramsSetup(), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_TRUE(host.misuses().empty()) << "an exception left the plug-in";
    // The one parameter left is the host's own input layer.
    EXPECT_EQ(host.paramCount(), 1) << "nothing was declared";
    expectClean(host);
}

TEST(PluginEntry, SystemHandlesWhenTheHostHasNoHandleCallbacks) {
    HostOptions options;
    options.handleCallbacks = false;
    Host host(KORV_PLUGIN_PATH, options);
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    EXPECT_EQ(host.paramCount(), 104);
    // The total is checked, not the open count, so a host handle made and already released would
    // fail too.
    EXPECT_EQ(host.totals().handlesMade, 0u) << "no host handle was asked for";
    ASSERT_EQ(host.shutDown(), PF_Err_NONE);
    expectClean(host);
}

TEST(PluginEntry, GlobalSetupWithoutMemoryIsAnError) {
    HostOptions options;
    // Zero makes the first handle request fail, which is the one for the global data.
    options.failHandleAfter = 0;
    Host host(KORV_PLUGIN_PATH, options);
    EXPECT_EQ(host.globalSetup(), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(host.globalData(), nullptr);
    // Shut-down must also succeed when set-up left no global data behind.
    EXPECT_EQ(host.shutDown(), PF_Err_NONE);
    expectClean(host);
}

// Copies the visible pixels row by row and leaves out any padding after a row, whose bytes are not
// part of the picture.
std::vector<uint8_t> outputPixels(Host& host) {
    std::vector<uint8_t> px;
    korv::host::World& w = host.output();
    for (A_long y = 0; y < w.height(); ++y)
        px.insert(px.end(), w.row(y), w.row(y) + size_t(w.width()) * w.bytesPerPixel());
    return px;
}

// Renders sent from two host threads at once into the same output run one after the other:
// the frame they leave is the one a single render makes, and nothing stays open.
TEST(PluginEntry, RendersFromTwoThreadsGiveTheSingleThreadFrame) {
    Host host(KORV_PLUGIN_PATH);
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    korv::host::World& in = host.input();
    // The gradients vary with x, y and their product, so shifted or mixed-up rows change the
    // frame. The casts wrap: x = 100 gives 300, stored as 44.
    for (A_long y = 0; y < in.height(); ++y)
        for (A_long x = 0; x < in.width(); ++x)
            in.at<PF_Pixel>(x, y) =
                PF_Pixel{255, A_u_char(x * 3), A_u_char(200 - y), A_u_char((x * y) & 0xFF)};
    ASSERT_EQ(host.render(), PF_Err_NONE);
    const std::vector<uint8_t> single = outputPixels(host);
    // Several rounds give the two threads different chances to overlap.
    for (int round = 0; round < 4; ++round) {
        // Clearing first keeps a frame left by an earlier render from passing as this round's
        // result.
        host.output().clear();
        // The vector has its full size before the threads start, and each writes its own element,
        // so they need no lock. The value -1 marks a render that gave no result.
        std::vector<PF_Err> results(2, -1);
        std::thread a([&] { results[0] = host.render(); });
        std::thread b([&] { results[1] = host.render(); });
        // Both threads must be finished before the results and the output are read.
        a.join();
        b.join();
        EXPECT_EQ(results[0], PF_Err_NONE);
        EXPECT_EQ(results[1], PF_Err_NONE);
        EXPECT_EQ(outputPixels(host), single) << "round " << round;
    }
    EXPECT_TRUE(host.worldsIntact());
    ASSERT_EQ(host.shutDown(), PF_Err_NONE);
    const korv::host::OpenCounts open = host.open();
    // The counts are unsigned, so one comparison of the sum with zero covers them all.
    EXPECT_EQ(open.handles + open.locks + open.worlds + open.suites + open.checkouts, 0u);
}

}  // namespace
