/*
 * Runs the test host against a small fake plug-in and checks both the answers and the books the
 * host keeps of handles, locks, worlds, suites, checkouts and drawing objects. A typical test
 * makes a Host, calls startUp, sends commands, calls shutDown and then asks that nothing is left
 * open. The fake's faults and its record of what it saw are global state, so the fixtures reset
 * them before a test, and a fault is switched on before the command that commits it. Tests with a
 * fault look for its text in the leak report, which also lists misused callbacks.
 */
#include "host/harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/os/memory.h"
#include "support/fake_plugin.h"

namespace {

using korv::host::Host;
using korv::host::HostOptions;
using korv::host::OpenCounts;
using korv::host::World;

// The leak report as one text, for assertion messages.
std::string report(const Host& host) {
    return host.leaks().text();
}

bool contains(const korv::host::LeakReport& r, const std::string& what) {
    for (const auto& p : r.problems)
        if (p.find(what) != std::string::npos) return true;
    return false;
}

// Call it after shutDown: global and sequence data stay open until then. The kinds are compared
// one by one so that a failure shows which of them is off; the last check also catches misuses,
// which leave no count behind.
void expectNothingOpen(const Host& host) {
    const OpenCounts c = host.open();
    EXPECT_EQ(c.handles, 0u);
    EXPECT_EQ(c.locks, 0u);
    EXPECT_EQ(c.worlds, 0u);
    EXPECT_EQ(c.suites, 0u);
    EXPECT_EQ(c.checkouts, 0u);
    EXPECT_EQ(c.drawObjects, 0u);
    EXPECT_EQ(c.systemHandles, 0u);
    EXPECT_TRUE(host.leaks().clean()) << report(host);
}

// Fills the world with a pattern that differs between neighbours in both directions, so a pixel
// taken from the next row or column has another value. At (3, 2) v is 3 * 7 + 2 * 3 = 27.
void paintGradient(World& w) {
    for (A_long y = 0; y < w.height(); ++y)
        for (A_long x = 0; x < w.width(); ++x) {
            const auto v = A_u_char((x * 7 + y * 3) & 0xff);
            switch (w.format()) {
                case PF_PixelFormat_ARGB64:
                    // Full scale is 32768 here, so v is multiplied by 128: 255 gives 32640 and
                    // stays in range.
                    w.at<PF_Pixel16>(x, y) = PF_Pixel16{32768, A_u_short(v * 128), 0, 32768};
                    break;
                case PF_PixelFormat_ARGB128:
                    w.at<PF_PixelFloat>(x, y) = PF_PixelFloat{1.0f, v / 255.0f, 0.0f, 1.0f};
                    break;
                default:
                    w.at<PF_Pixel>(x, y) = PF_Pixel{255, v, 0, 255};
            }
        }
}

class Harness : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
};

// ---- the whole command sequence ----------------------------------------------------------------

TEST_F(Harness, EveryCommandRunsAndEverythingIsReleased) {
    Host host(fake::Entry);
    ASSERT_EQ(host.startUp(), PF_Err_NONE) << report(host);
    ASSERT_EQ(host.paramCount(), fake::kCount);
    EXPECT_EQ(host.paramId(0), 0);
    // Ids and indexes are separate numbers: paramId goes from the index to the id, while findParam
    // and findParamById go from a name or an id back to the index.
    EXPECT_EQ(host.paramId(fake::kState), 15);
    EXPECT_EQ(host.findParam("Mode"), fake::kMode);
    EXPECT_EQ(host.findParamById(17), fake::kBackground);
    ASSERT_TRUE(host.customUI().has_value());
    EXPECT_EQ(host.customUI()->events, PF_CustomEFlag_COMP | PF_CustomEFlag_EFFECT);
    ASSERT_NE(host.param(fake::kState).u.arb_d.value, nullptr) << "value made from the default";
    EXPECT_NE(host.globalData(), nullptr);
    EXPECT_NE(host.sequenceData(), nullptr);

    EXPECT_EQ(host.about(), PF_Err_NONE);
    EXPECT_EQ(host.lastMessage(), "Fake\rVersion 1.2.0");

    paintGradient(host.input());
    EXPECT_EQ(host.render(), PF_Err_NONE) << report(host);
    // The fake inverts red: the input holds 27 at (3, 2), so 228 is expected.
    EXPECT_EQ(host.output().at<PF_Pixel>(3, 2).red, 255 - ((3 * 7 + 2 * 3) & 0xff));

    PF_PreRenderOutput answer{};
    // The asked rectangle reaches past the 64 x 48 world on the left and top, so the result starts
    // at 0; its bottom 30 lies inside and is kept. The largest possible result still has the full
    // width.
    EXPECT_EQ(host.smartPreRender(PF_LRect{-5, -5, 20, 30}, &answer), PF_Err_NONE);
    EXPECT_EQ(answer.max_result_rect.right, 64);
    EXPECT_EQ(answer.result_rect.left, 0);
    EXPECT_EQ(answer.result_rect.bottom, 30);
    EXPECT_EQ(host.smartRender(), PF_Err_NONE) << report(host);

    // The value is set first and then reported, as when a user moves the slider. The plug-in
    // answers with one interface update, which disables the mode parameter.
    host.param(fake::kAmount).u.fs_d.value = 80;
    EXPECT_EQ(host.userChangedParam(fake::kAmount), PF_Err_NONE);
    ASSERT_EQ(host.uiUpdates().size(), 1u);
    EXPECT_EQ(host.param(fake::kMode).ui_flags, PF_PUI_DISABLED);

    EXPECT_EQ(host.click(PF_Window_COMP, PF_Point{10, 12}), PF_Err_NONE);
    EXPECT_TRUE(host.dragRequested());
    // The flag marks the last drag: after it the request for drags made by the click is over.
    EXPECT_EQ(host.drag(PF_Point{11, 12}, false), PF_Err_NONE);
    EXPECT_EQ(host.drag(PF_Point{12, 12}, true), PF_Err_NONE);
    EXPECT_FALSE(host.dragRequested());
    host.setControlFrame(fake::kButton, PF_LRect{5, 6, 55, 26});
    EXPECT_EQ(host.draw(PF_Window_EFFECT, fake::kButton), PF_Err_NONE);

    std::vector<uint8_t> flat;
    EXPECT_EQ(host.saveArb(fake::kState, flat), PF_Err_NONE);
    EXPECT_EQ(host.loadArb(fake::kState, flat), PF_Err_NONE);

    // Flattening leaves the host without sequence data. The resetup follows it, and the render
    // after that shows the plug-in can go on working.
    EXPECT_EQ(host.sequenceFlatten(), PF_Err_NONE);
    EXPECT_EQ(host.sequenceData(), nullptr);
    EXPECT_EQ(host.sequenceResetup(), PF_Err_NONE);
    EXPECT_EQ(host.render(), PF_Err_NONE);

    EXPECT_EQ(host.shutDown(), PF_Err_NONE);
    expectNothingOpen(host);
    const auto totals = host.totals();
    // These totals show the books were used: without them, empty counts would also pass for a
    // plug-in that took nothing.
    EXPECT_GT(totals.handlesMade, 0u);
    EXPECT_GT(totals.suitesAcquired, 0u);
    EXPECT_GT(totals.checkoutsMade, 0u);
    EXPECT_GT(totals.iterateCalls, 0u);
    // Two plain renders and one smart render ran; only the smart one checks out layer pixels.
    EXPECT_EQ(totals.layerPixelCheckouts, 1u);
    EXPECT_TRUE(host.worldsIntact());
}

TEST_F(Harness, UnhandledCommandsTouchNothing) {
    Host host(fake::Entry);
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    // PF_Cmd_NUM_CMDS is one past the last command, so a number that is no command at all is tried
    // too.
    for (PF_Cmd cmd : {PF_Cmd_UNUSED_0, PF_Cmd_DO_DIALOG, PF_Cmd_FRAME_SETUP, PF_Cmd_FRAME_SETDOWN,
                       PF_Cmd_UPDATE_PARAMS_UI, PF_Cmd_NUM_CMDS})
        EXPECT_EQ(host.command(cmd), PF_Err_NONE) << cmd;
    EXPECT_EQ(host.shutDown(), PF_Err_NONE);
    expectNothingOpen(host);
}

// ---- leaks and unbalanced calls, each named ---------------------------------------------------

struct FaultCase {
    const char* name;
    // A pointer to a member of Faults, so one test body can switch on a different fault for each
    // row.
    bool fake::Faults::*fault;
    const char* expected;  // part of the problem the report must name
};

class NamedFaults : public ::testing::TestWithParam<FaultCase> {
  protected:
    void SetUp() override { fake::reset(); }
};

TEST_P(NamedFaults, ReportNamesTheFault) {
    const FaultCase& c = GetParam();
    Host host(fake::Entry);
    // Set before startUp, because some faults, such as the lock left on a handle, are committed
    // during it.
    fake::faults().*c.fault = true;
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    // Results are not checked from here on, because a fault may make a command fail, as the
    // exception in render does. The draw has to run as well, since the pen and the state stack are
    // left behind there.
    host.render();
    host.setControlFrame(fake::kButton, PF_LRect{0, 0, 50, 20});
    host.draw(PF_Window_EFFECT, fake::kButton);
    host.shutDown();
    const auto leaks = host.leaks();
    EXPECT_FALSE(leaks.clean()) << c.name;
    EXPECT_TRUE(contains(leaks, c.expected)) << c.name << " gave:\n" << leaks.text();
}

// The texts are parts of the host's own messages, so a change of wording there must be made here
// too. Some faults are things left open, others are wrong calls booked when they happen, such as
// the release of a suite that is not held.
INSTANTIATE_TEST_SUITE_P(
    Harness, NamedFaults,
    ::testing::Values(
        FaultCase{"checkout", &fake::Faults::skipCheckin,
                  "parameter 8 checked out at time 0 and not checked in"},
        FaultCase{"suite", &fake::Faults::skipSuiteRelease,
                  "suite \"PF World Suite v2\" acquired 1 more time(s) than released"},
        FaultCase{"lock", &fake::Faults::leaveLocked,
                  "host_dispose_handle on a handle still locked 1 time(s)"},
        FaultCase{"world", &fake::Faults::leakWorld, "world 8 x 8 8-bit ARGB not disposed"},
        FaultCase{"handle", &fake::Faults::leakHandle, "host handle of 123 bytes not disposed"},
        FaultCase{"unlock", &fake::Faults::extraUnlock,
                  "host_unlock_handle on a handle that is not locked"},
        FaultCase{"pen", &fake::Faults::leakDrawObject, "drawing object (pen) not released"},
        FaultCase{"stack", &fake::Faults::skipPopState,
                  "draw event ended with 1 state stack(s) still pushed"},
        FaultCase{"throw", &fake::Faults::throwInRender, "exception left EntryPointFunc"},
        FaultCase{"add_param", &fake::Faults::addParamInRender,
                  "add_param outside parameter set-up"},
        FaultCase{"host world", &fake::Faults::disposeHostWorld,
                  "dispose_world of a world the host owns"},
        FaultCase{"release", &fake::Faults::releaseUnheldSuite,
                  "release of PF AE App Suite v6 that is not held"},
        FaultCase{"overrun", &fake::Faults::overrunOutput,
                  "command 11 wrote outside the pixels of the output world (64 x 48)"}),
    [](const auto& info) {
        // googletest wants plain letters and digits in these names, so spaces and underscores are
        // replaced: "host world" becomes hostXworld and "add_param" becomes addXparam.
        std::string n = info.param.name;
        for (char& ch : n)
            if (ch == ' ' || ch == '_') ch = 'X';
        return n;
    });

TEST_F(Harness, LockedHandleIsNamedWithItsLockCount) {
    Host host(fake::Entry);
    fake::faults().leaveLocked = true;
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    EXPECT_EQ(host.open().locks, 1u);
    // Kept open on purpose: the report must name the sequence data and its lock.
    const auto leaks = host.leaks();
    EXPECT_TRUE(contains(leaks, "(the sequence data), still locked 1 time(s)")) << leaks.text();
    host.shutDown();
}

// ---- memory ------------------------------------------------------------------------------------

TEST_F(Harness, HostWithoutHandleCallbacksSeesSystemHandles) {
    HostOptions o;
    // With no handle callbacks to call, the plug-in has to fall back on NewHandle. The host's own
    // count stays at zero and the system handles are counted apart, so the test can still tell at
    // the end whether they were disposed.
    o.handleCallbacks = false;
    Host host(fake::Entry, o);
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    EXPECT_TRUE(fake::seen().usedSystemHandles);
    EXPECT_EQ(host.open().handles, 0u);
    EXPECT_GE(host.open().systemHandles, 3u) << "global, sequence, state value and default";
    EXPECT_EQ(host.render(), PF_Err_NONE);
    EXPECT_EQ(host.shutDown(), PF_Err_NONE);
    expectNothingOpen(host);
}

TEST_F(Harness, SystemHandleLeakIsNamed) {
    HostOptions o;
    o.handleCallbacks = false;
    Host host(fake::Entry, o);
    fake::faults().leakHandle = true;
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    host.shutDown();
    EXPECT_TRUE(contains(host.leaks(), "1 system handle(s) (NewHandle) not disposed"))
        << report(host);
}

TEST_F(Harness, FailedAllocationReachesThePlugin) {
    HostOptions o;
    o.failHandleAfter = 1;  // the global data succeeds, the state default does not
    Host host(fake::Entry, o);
    // The steps of startUp are called one by one, as the second is meant to fail and its own error
    // is wanted.
    EXPECT_EQ(host.globalSetup(), PF_Err_NONE);
    EXPECT_EQ(host.paramsSetup(), PF_Err_OUT_OF_MEMORY);
    // Lifts the limit, so shut-down runs with allocation working again; the check after it shows
    // that the global data made before the failure is still released.
    host.options().failHandleAfter = -1;
    host.shutDown();
    expectNothingOpen(host);
}

TEST_F(Harness, NullAndForeignHandlesAreRefusedNotCrashed) {
    Host host(fake::Entry);
    PF_InData in = host.inData();
    PF_UtilCallbacks* u = in.utils;
    EXPECT_EQ(u->host_lock_handle(nullptr), nullptr);
    u->host_unlock_handle(nullptr);
    u->host_dispose_handle(nullptr);
    EXPECT_EQ(u->host_get_handle_size(nullptr), 0u);
    // A system handle is not the host's: refused, and left alive.
    Handle foreign = NewHandle(16);
    EXPECT_EQ(u->host_lock_handle(foreign), nullptr);
    u->host_dispose_handle(foreign);
    EXPECT_TRUE(IsLiveHandle(foreign));
    DisposeHandle(foreign);
    // A disposed host handle is refused too.
    PF_Handle h = u->host_new_handle(8);
    ASSERT_NE(h, nullptr);
    u->host_dispose_handle(h);
    EXPECT_EQ(u->host_lock_handle(h), nullptr);
    const auto leaks = host.leaks();
    EXPECT_TRUE(contains(leaks, "host_lock_handle on a null handle")) << leaks.text();
    EXPECT_TRUE(contains(leaks, "host_dispose_handle on a handle the host did not make"));
    // Four calls with null, two with the system handle and one with the disposed handle make
    // seven; disposing h the first time was right and is not booked.
    EXPECT_EQ(host.misuses().size(), 7u) << leaks.text();
    EXPECT_EQ(host.open().handles, 0u);
}

TEST_F(Harness, HandlesNeverMoveAndSizesAreKept) {
    Host host(fake::Entry);
    PF_UtilCallbacks* u = host.inData().utils;
    PF_Handle h = u->host_new_handle(100);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(u->host_get_handle_size(h), 100u);
    void* first = u->host_lock_handle(h);
    void* second = u->host_lock_handle(h);  // locks nest
    EXPECT_EQ(first, second);
    EXPECT_EQ(host.open().locks, 2u);
    // Refused with an error but not booked as a misuse, since the report at the end must be clean.
    // Two unlocks are needed after it because two locks were taken.
    EXPECT_EQ(u->host_resize_handle(200, &h), PF_Err_BAD_CALLBACK_PARAM) << "locked: may not move";
    u->host_unlock_handle(h);
    u->host_unlock_handle(h);
    EXPECT_EQ(*h, first);
    EXPECT_EQ(host.open().locks, 0u);
    host.options().maxHandleSize = 1000;
    EXPECT_EQ(u->host_new_handle(1001), nullptr);
    u->host_dispose_handle(h);
    EXPECT_TRUE(host.leaks().clean()) << report(host);
}

// ---- worlds
// --------------------------------------------------------------------------------------

class Depths : public ::testing::TestWithParam<PF_PixelFormat> {
  protected:
    void SetUp() override { fake::reset(); }
};

TEST_P(Depths, RowsArePaddedAndRenderStaysInside) {
    HostOptions o;
    o.format = GetParam();
    // The rows are longer than their pixels: 13 pixels take 52, 104 or 208 bytes depending on the
    // depth, and rowBytes is more. A plug-in that steps by width instead of rowBytes writes to the
    // wrong place.
    o.width = 13;
    o.height = 5;
    Host host(fake::Entry, o);
    const int bpp = host.input().bytesPerPixel();
    EXPECT_GT(host.input().rowBytes(), 13 * bpp);
    EXPECT_EQ(host.input().rowBytes() % 4, 0);
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    paintGradient(host.input());
    EXPECT_EQ(host.render(), PF_Err_NONE) << report(host);
    EXPECT_EQ(fake::seen().renderFormat, GetParam());
    EXPECT_EQ(host.smartPreRender(PF_LRect{0, 0, 13, 5}), PF_Err_NONE);
    EXPECT_EQ(host.smartRender(), PF_Err_NONE);
    // Both ways of rendering have run by now; a write past the last pixel of a row would have
    // changed the padding.
    EXPECT_TRUE(host.worldsIntact());
    EXPECT_EQ(host.shutDown(), PF_Err_NONE);
    expectNothingOpen(host);
}

INSTANTIATE_TEST_SUITE_P(Harness, Depths,
                         ::testing::Values(PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64,
                                           PF_PixelFormat_ARGB128));

TEST(HarnessWorlds, ImpossibleSizesFailCleanly) {
    EXPECT_EQ(World::make(0, 10, PF_PixelFormat_ARGB32), nullptr);
    EXPECT_EQ(World::make(10, -1, PF_PixelFormat_ARGB32), nullptr);
    EXPECT_EQ(World::make(10, 10, 0x12345678), nullptr);
    // Each side alone is a positive number, but the byte count is impossible: about 2 to the power
    // 62 pixels of 16 bytes make 2 to the power 66, too much even for 64 bits. A size check that
    // let the product wrap could miss this.
    EXPECT_EQ(World::make(0x7fffffff, 0x7fffffff, PF_PixelFormat_ARGB128), nullptr);
    auto w = World::make(3, 2, PF_PixelFormat_BGRA32);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->paddingIntact());
    w->row(1)[3 * 4] = 0;  // one byte past the last pixel of row 1
    EXPECT_FALSE(w->paddingIntact());
}

// copy and iterate16 against the pixel-by-pixel rules they are made of: copy places the
// clipped source rectangle at the destination corner, in row and column order (which shows
// when a world is copied onto itself); iterate hands a zero pixel where the source is smaller.
TEST_F(Harness, CopyAndIterateFollowThePixelOrder) {
    HostOptions o;
    o.format = PF_PixelFormat_ARGB64;
    o.width = 9;
    o.height = 6;
    Host host(fake::Entry, o);
    World& in = host.input();
    World& out = host.output();
    // Each pixel holds its own row and column, so a pixel from the wrong place is noticed. The 7
    // in blue keeps the pixel at (0, 0) from looking like the zero pixels expected where nothing
    // was copied.
    for (A_long y = 0; y < 6; ++y)
        for (A_long x = 0; x < 9; ++x)
            in.at<PF_Pixel16>(x, y) = PF_Pixel16{A_u_short(y), A_u_short(x), A_u_short(x * y), 7};
    const PF_InData d = host.inData();
    const auto same = [](const PF_Pixel16& a, const PF_Pixel16& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    };

    // Partly outside both worlds: source from (-2, 1), placed at (5, -1).
    PF_Rect from{-2, 1, 7, 5}, to{5, -1, 14, 3};
    ASSERT_EQ(d.utils->copy(d.effect_ref, &in.def(), &out.def(), &from, &to), PF_Err_NONE);
    for (A_long y = 0; y < 6; ++y)
        for (A_long x = 0; x < 9; ++x) {
            // Works back from an output pixel to its source: sx = x - 7 and sy = y + 2. Output (7,
            // 0) comes from (0, 2), while (6, 0) would need column -1 and stays zero. Only columns
            // 7 and 8 of rows 0 to 2 are filled.
            const A_long sx = x - 5 + (-2), sy = y + 1 - (-1);
            const bool copied = sx >= 0 && sx < 7 && sy >= 1 && sy < 5;
            EXPECT_TRUE(same(out.at<PF_Pixel16>(x, y),
                             copied ? in.at<PF_Pixel16>(sx, sy) : PF_Pixel16{0, 0, 0, 0}))
                << x << "," << y;
        }

    // Onto itself, one pixel right: each pixel is read after the one before it was written, so
    // the first column spreads along its row.
    std::vector<PF_Pixel16> expect(9 * 6);
    for (A_long y = 0; y < 6; ++y)
        for (A_long x = 0; x < 9; ++x) expect[size_t(y * 9 + x)] = in.at<PF_Pixel16>(x, y);
    // Must run left to right in place: column 1 takes column 0, then column 2 takes the new column
    // 1, so the whole row ends up as its first pixel. The ninth source column would land outside
    // the world and is dropped.
    for (A_long y = 0; y < 6; ++y)
        for (A_long x = 0; x < 8; ++x) expect[size_t(y * 9 + x + 1)] = expect[size_t(y * 9 + x)];
    PF_Rect all{0, 0, 9, 6}, shifted{1, 0, 10, 6};
    ASSERT_EQ(d.utils->copy(d.effect_ref, &in.def(), &in.def(), &all, &shifted), PF_Err_NONE);
    for (A_long y = 0; y < 6; ++y)
        for (A_long x = 0; x < 9; ++x)
            EXPECT_TRUE(same(in.at<PF_Pixel16>(x, y), expect[size_t(y * 9 + x)])) << x << "," << y;

    // A smaller source: the pixel function sees zero pixels past its edges.
    PF_EffectWorld small{};
    // Made through the callback, so the host books it; the dispose_world at the end of the test is
    // needed to balance it.
    ASSERT_EQ(d.utils->new_world(d.effect_ref, 4, 3, PF_NewWorldFlag_DEEP_PIXELS, &small),
              PF_Err_NONE);
    for (A_long y = 0; y < 3; ++y)
        for (A_long x = 0; x < 4; ++x)
            reinterpret_cast<PF_Pixel16*>(reinterpret_cast<char*>(small.data) +
                                          y * small.rowbytes)[x] = PF_Pixel16{1, 2, 3, 4};
    const auto mark = [](void*, A_long, A_long, PF_Pixel16* s, PF_Pixel16* o) -> PF_Err {
        o->alpha = A_u_short(s->alpha + 100);
        s->red = 999;  // a fresh zero pixel follows regardless
        return PF_Err_NONE;
    };
    PF_InData di = d;
    ASSERT_EQ(d.utils->iterate16(&di, 0, 6, &small, nullptr, nullptr, mark, &out.def()),
              PF_Err_NONE);
    for (A_long y = 0; y < 6; ++y)
        for (A_long x = 0; x < 9; ++x)
            EXPECT_EQ(out.at<PF_Pixel16>(x, y).alpha, (x < 4 && y < 3) ? 101 : 100)
                << x << "," << y;
    EXPECT_EQ(d.utils->dispose_world(d.effect_ref, &small), PF_Err_NONE);
    EXPECT_TRUE(host.worldsIntact());
}

// ---- suites
// --------------------------------------------------------------------------------------

TEST_F(Harness, RefusedSuiteFailsWithMessage) {
    HostOptions o;
    o.refusedSuites = {kPFWorldSuite};
    Host host(fake::Entry, o);
    // Start-up passes although the world suite is refused; the refusal shows in render, as an
    // error and a message.
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    EXPECT_EQ(host.render(), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(host.lastMessage(), "Couldn't load kPFWorldSuite.");
    EXPECT_TRUE(host.lastOut().out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
    EXPECT_EQ(host.totals().suitesRefused, 1u);
    host.shutDown();
    expectNothingOpen(host);
}

TEST_F(Harness, SuitesAnswerFromTheOptions) {
    HostOptions o;
    o.currentTool = PF_SuiteTool_ROTATE;
    o.mouse = PF_Point{7, 9};
    o.format = PF_PixelFormat_BGRA32;
    Host host(fake::Entry, o);
    PF_InData in = host.inData();
    {
        // The handler releases its suites when this block ends, so the count of open suites
        // checked further down must stay outside it.
        AEGP_SuiteHandler suites(in.pica_basicP);
        PF_App_Color c{};
        EXPECT_EQ(suites.AppSuite6()->PF_AppGetColor(PF_App_Color_FRAME, &c), PF_Err_NONE);
        EXPECT_EQ(c.red, 0x4040);
        EXPECT_NE(suites.AppSuite6()->PF_AppGetColor(99, &c), PF_Err_NONE);
        PF_Point m{};
        suites.AppSuite6()->PF_GetMouse(&m);
        EXPECT_EQ(m.h, 7);
        suites.AppSuite6()->PF_SetCursor(PF_Cursor_EYEDROPPER);
        EXPECT_EQ(host.drawLog().cursors, std::vector<PF_CursorType>{PF_Cursor_EYEDROPPER});
        PF_SuiteTool tool = 0;
        suites.HelperSuite1()->PF_GetCurrentTool(&tool);
        EXPECT_EQ(tool, PF_SuiteTool_ROTATE);
        PF_ParamDef colour{};
        colour.param_type = PF_Param_COLOR;
        colour.u.cd.value = PF_Pixel{255, 51, 0, 255};
        PF_PixelFloat f{};
        EXPECT_EQ(suites.ColorParamSuite1()->PF_GetFloatingPointColorFromColorDef(in.effect_ref,
                                                                                  &colour, &f),
                  PF_Err_NONE);
        EXPECT_FLOAT_EQ(f.red, 0.2f);
        PF_PixelFormat format = 0;
        suites.WorldSuite2()->PF_GetPixelFormat(&host.input().def(), &format);
        EXPECT_EQ(format, PF_PixelFormat_BGRA32);
        // No drawing reference outside a draw event.
        DRAWBOT_DrawRef ref = nullptr;
        PF_Context* ctx = nullptr;
        EXPECT_NE(suites.EffectCustomUISuite1()->PF_GetDrawingReference(&ctx, &ref), PF_Err_NONE);
        EXPECT_EQ(ref, nullptr);
    }
    // Pixel pointers are given only in the world's own depth; the other depth answers null
    // without an error, as callers ask for both.
    PF_Pixel16* p16 = reinterpret_cast<PF_Pixel16*>(1);
    // p16 starts as a non-null value, so the null that follows must have been written by the call.
    EXPECT_EQ(in.utils->get_pixel_data16(&host.input().def(), nullptr, &p16), PF_Err_NONE);
    EXPECT_EQ(p16, nullptr);
    PF_Pixel8* p8 = nullptr;
    EXPECT_EQ(in.utils->get_pixel_data8(&host.input().def(), nullptr, &p8), PF_Err_NONE);
    EXPECT_EQ(p8, host.input().def().data);
    PF_LayerDef empty{};
    EXPECT_EQ(in.utils->get_pixel_data8(&empty, nullptr, &p8), PF_Err_NONE);
    EXPECT_EQ(p8, nullptr);
    EXPECT_EQ(host.open().suites, 0u) << "the handler released what it loaded";
    EXPECT_TRUE(host.misuses().empty()) << report(host);
    // Pixels the host never made, a null world and a null result are booked.
    PF_Pixel stray[4]{};
    // A copy of the real world with only the pixel address changed: size and row bytes are right,
    // so it is by the address that the host tells it is not its own.
    PF_LayerDef foreign = host.input().def();
    foreign.data = stray;
    EXPECT_EQ(in.utils->get_pixel_data8(&foreign, nullptr, &p8), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(in.utils->get_pixel_data8(nullptr, nullptr, &p8), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(in.utils->get_pixel_data16(&host.input().def(), nullptr, nullptr),
              PF_Err_BAD_CALLBACK_PARAM);
    // The calls above that answered null for another depth or an empty layer are not among the
    // three.
    EXPECT_EQ(host.misuses().size(), 3u) << report(host);
}

TEST_F(Harness, NoBasicSuiteMeansNoSuites) {
    HostOptions o;
    o.basicSuite = false;
    Host host(fake::Entry, o);
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    EXPECT_EQ(host.render(), PF_Err_BAD_CALLBACK_PARAM);
    host.shutDown();
    expectNothingOpen(host);
}

TEST_F(Harness, AegpSuitesReportKeyframesAndNameUndisposedStreams) {
    HostOptions o;
    HostOptions::Keyframe k{};
    k.time = A_Time{48, 24};
    k.value.one_d = 42.0;
    o.keyframes[fake::kAmount] = {k};
    Host host(fake::Entry, o);
    // Sequence set-up is left out, but the parameters must be known, as the streams are taken by
    // parameter index.
    ASSERT_EQ(host.globalSetup(), PF_Err_NONE);
    ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
    PF_InData in = host.inData();
    {
        AEGP_SuiteHandler suites(in.pica_basicP);
        AEGP_PluginID id = 0;
        ASSERT_EQ(suites.UtilitySuite7()->AEGP_RegisterWithAEGP(nullptr, "Fake", &id), PF_Err_NONE);
        AEGP_EffectRefH effect = nullptr;
        ASSERT_EQ(
            suites.PFInterfaceSuite1()->AEGP_GetNewEffectForEffect(id, in.effect_ref, &effect),
            PF_Err_NONE);
        AEGP_StreamRefH amount = nullptr, mode = nullptr;
        ASSERT_EQ(suites.StreamSuite7()->AEGP_GetNewEffectStreamByIndex(id, effect, fake::kAmount,
                                                                        &amount),
                  PF_Err_NONE);
        ASSERT_EQ(
            suites.StreamSuite7()->AEGP_GetNewEffectStreamByIndex(id, effect, fake::kMode, &mode),
            PF_Err_NONE);
        A_long n = -1;
        suites.KeyframeSuite4()->AEGP_GetStreamNumKFs(amount, &n);
        EXPECT_EQ(n, 1);
        suites.KeyframeSuite4()->AEGP_GetStreamNumKFs(mode, &n);
        EXPECT_EQ(n, 0);
        AEGP_StreamValue2 v{};
        ASSERT_EQ(suites.KeyframeSuite4()->AEGP_GetNewKeyframeValue(id, amount, 0, &v),
                  PF_Err_NONE);
        EXPECT_EQ(v.val.one_d, 42.0);
        // One keyframe means index 0 is the last, so index 1 must fail.
        EXPECT_NE(suites.KeyframeSuite4()->AEGP_GetNewKeyframeValue(id, amount, 1, &v),
                  PF_Err_NONE);
        suites.StreamSuite7()->AEGP_DisposeStream(amount);
        suites.EffectSuite2()->AEGP_DisposeEffect(effect);
        // mode's stream is kept on purpose.
    }
    host.shutDown();
    const auto leaks = host.leaks();
    EXPECT_TRUE(contains(leaks, "AEGP stream of parameter 4 not disposed")) << leaks.text();
    // Exactly one problem: the amount stream and the effect were given back, and the handler's
    // suites too.
    EXPECT_EQ(leaks.problems.size(), 1u) << leaks.text();
}

// ---- interaction
// ---------------------------------------------------------------------------------

TEST_F(Harness, AbortAndProgressReachThePlugin) {
    HostOptions o;
    o.abortAfter = 1;  // the first check passes, the second cancels
    Host host(fake::Entry, o);
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    EXPECT_EQ(host.render(), PF_Err_NONE);
    // The count of checks runs on from one render to the next, so the same call that passed before
    // is now cancelled.
    EXPECT_EQ(host.render(), PF_Interrupt_CANCEL);
    ASSERT_EQ(host.progressReports().size(), 2u);
    EXPECT_EQ(host.progressReports()[0], (std::pair<A_long, A_long>{1, 2}));
    host.options().progressResult = PF_Interrupt_CANCEL;
    EXPECT_EQ(host.render(), PF_Interrupt_CANCEL);
    host.shutDown();
    expectNothingOpen(host);
}

TEST_F(Harness, DragCarriesContinuationDataAndMarksTheStateChanged) {
    Host host(fake::Entry);
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    const A_long before = host.param(fake::kState).u.arb_d.value ? 0 : -1;
    ASSERT_EQ(before, 0);
    ASSERT_EQ(host.click(PF_Window_LAYER, PF_Point{1, 2}), PF_Err_NONE);
    ASSERT_EQ(host.drag(PF_Point{2, 2}, false), PF_Err_NONE);
    EXPECT_EQ(fake::seen().lastRefcon0, 42);
    // The state is marked changed only by the last drag, not while dragging goes on.
    EXPECT_TRUE(host.changedParams().empty());
    ASSERT_EQ(host.drag(PF_Point{3, 2}, true), PF_Err_NONE);
    EXPECT_EQ(fake::seen().lastRefcon0, 43) << "the host hands back what the plug-in left";
    EXPECT_EQ(host.changedParams(), std::vector<int>{fake::kState});
    ASSERT_EQ(host.infoTexts().size(), 1u);
    EXPECT_EQ(host.infoTexts()[0].first, "stroke");
    EXPECT_TRUE(host.lastEvent().evt_out_flags & PF_EO_HANDLED_EVENT);

    // The stroke is in the state: a saved and reloaded state carries it.
    std::vector<uint8_t> flat;
    ASSERT_EQ(host.saveArb(fake::kState, flat), PF_Err_NONE);
    // Four bytes with the high one first, holding 1 after one stroke.
    EXPECT_EQ(flat, (std::vector<uint8_t>{0, 0, 0, 1}));
    // A drag without a click that asked for one is the host's own misuse.
    host.drag(PF_Point{0, 0}, true);
    EXPECT_TRUE(contains(host.leaks(), "did not ask for drags"));
    // The misuse just booked stays in the report, so this test can't end with expectNothingOpen.
    host.shutDown();
}

TEST_F(Harness, DrawingIsRecordedAndBalanced) {
    Host host(fake::Entry);
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    // Gives the button its rectangle before the draw; the stroke checked below ends at its right
    // edge, 55.
    host.setControlFrame(fake::kButton, PF_LRect{5, 6, 55, 26});
    ASSERT_EQ(host.draw(PF_Window_EFFECT, fake::kButton), PF_Err_NONE);
    const auto& log = host.drawLog();
    ASSERT_EQ(log.ops.size(), 1u);
    EXPECT_EQ(log.ops[0].kind, korv::host::DrawOp::kStroke);
    EXPECT_EQ(log.ops[0].penWidth, 2.0f);
    ASSERT_EQ(log.ops[0].path.size(), 2u);
    EXPECT_EQ(log.ops[0].path[1].v[0], 55.0f);
    EXPECT_EQ(host.open().stateStacks, 0u);
    host.shutDown();
    expectNothingOpen(host);
}

// ---- arbitrary data
// ------------------------------------------------------------------------------

TEST_F(Harness, ArbitraryDataLifeCycle) {
    Host host(fake::Entry);
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    const int i = fake::kState;
    PF_ArbitraryH a = nullptr, b = nullptr, c = nullptr;
    // The length is passed apart from the bytes because the data starts with zeros, which would
    // end a C string at once.
    ASSERT_EQ(host.arbUnflatten(i, "\x00\x00\x01\x02", 4, &a), PF_Err_NONE);
    ASSERT_EQ(host.arbCopy(i, a, &b), PF_Err_NONE);
    PF_ArbCompareResult same = -1;
    ASSERT_EQ(host.arbCompare(i, a, b, &same), PF_Err_NONE);
    EXPECT_EQ(same, PF_ArbCompare_EQUAL);
    // Half-way between two states there is no mixture: the result is the left one, a, so it
    // differs from the parameter's value on the right.
    ASSERT_EQ(host.arbInterpolate(i, a, host.param(i).u.arb_d.value, 0.5, &c), PF_Err_NONE);
    ASSERT_EQ(host.arbCompare(i, c, host.param(i).u.arb_d.value, &same), PF_Err_NONE);
    EXPECT_EQ(same, PF_ArbCompare_NOT_EQUAL) << "interpolation holds the left value";
    A_u_long size = 0;
    ASSERT_EQ(host.arbFlatSize(i, a, &size), PF_Err_NONE);
    EXPECT_EQ(size, fake::kFlatSize);
    uint8_t small[3];
    // The buffer is one byte short of the flat size, so the call must fail with an error.
    EXPECT_EQ(host.arbFlatten(i, a, small, 3), PF_Err_INTERNAL_STRUCT_DAMAGED);
    PF_ArbitraryH bad = nullptr;
    EXPECT_EQ(host.arbUnflatten(i, "\x01", 1, &bad), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(bad, nullptr);
    EXPECT_EQ(host.lastMessage(), "Fake settings have been damaged.");
    EXPECT_EQ(host.loadArb(i, {0x01}), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_NE(host.param(i).u.arb_d.value, nullptr) << "a failed load keeps the old value";
    // a, b and c belong to the test, not to the parameter, so they must be disposed here for the
    // books to be empty after shutDown.
    for (PF_ArbitraryH h : {a, b, c}) EXPECT_EQ(host.arbDispose(i, h), PF_Err_NONE);
    host.shutDown();
    expectNothingOpen(host);
}

TEST_F(Harness, ForgottenArbitraryHandleIsNamed) {
    Host host(fake::Entry);
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    PF_ArbitraryH kept = nullptr;
    // This handle is never given to arbDispose; the state takes 4 bytes, which is how the report
    // shows it.
    ASSERT_EQ(host.arbNew(fake::kState, &kept), PF_Err_NONE);
    host.shutDown();
    EXPECT_TRUE(contains(host.leaks(), "host handle of 4 bytes not disposed")) << report(host);
}

// ---- threads
// -------------------------------------------------------------------------------------

TEST_F(Harness, ConcurrentRendersKeepTheBooksExact) {
    HostOptions o;
    o.width = 31;
    o.height = 17;
    Host host(fake::Entry, o);
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    paintGradient(host.input());
    ASSERT_EQ(host.render(), PF_Err_NONE);
    // Whole rows with their padding are kept, so the comparison after the threads also notices a
    // change between rows.
    std::vector<uint8_t> single(host.output().row(0),
                                host.output().row(0) + host.output().rowBytes() * 17);
    std::vector<std::thread> threads;
    // Filled with -1, so a thread that never stored its result is not taken for a success.
    std::vector<PF_Err> results(6, -1);
    // t is captured by value, because the loop goes on counting while the threads start; each
    // writes to an element of its own.
    for (int t = 0; t < 6; ++t) threads.emplace_back([&, t] { results[t] = host.render(); });
    for (auto& t : threads) t.join();
    for (PF_Err e : results) EXPECT_EQ(e, PF_Err_NONE);
    std::vector<uint8_t> after(host.output().row(0),
                               host.output().row(0) + host.output().rowBytes() * 17);
    EXPECT_EQ(single, after);
    EXPECT_EQ(host.open().checkouts, 0u);
    EXPECT_EQ(host.open().suites, 0u);
    host.shutDown();
    expectNothingOpen(host);
}

// ---- loading
// ---------------------------------------------------------------------------------------

TEST(HarnessLoading, OneHostAtATime) {
    Host first(fake::Entry);
    // The limit holds for living hosts: tests can each make a new one because the last is
    // destroyed first.
    EXPECT_THROW(Host second(fake::Entry), std::logic_error);
}

TEST(HarnessLoading, MissingLibraryOrEntryIsNamed) {
    try {
        Host host(std::string("/nonexistent/plugin.so"));
        FAIL() << "loaded a file that does not exist";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/plugin.so"), std::string::npos);
    }
    try {
        // This library does load, so the message comes from the search for the entry and not from
        // loading.
        korv::host::PluginLibrary lib("libm.so.6");
        FAIL() << "found an entry in the maths library";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("has no EntryPointFunc"), std::string::npos);
    }
}

#ifdef KORV_PLUGIN_PATH
// Compiled only when the build defines the plug-in's path; it loads that library and looks up the
// entry without making a Host.
TEST(HarnessLoading, TheBuiltPluginExportsItsEntry) {
    korv::host::PluginLibrary lib(KORV_PLUGIN_PATH);
    EXPECT_NE(lib.entry(), nullptr);
}
#endif

}  // namespace
