// The custom UI end to end through the harness: the tool grids' hit test, point and rectangle
// strokes, Auto Compute, the histogram knots, the draw events and parameter supervision, each
// ending with balanced suites, drawing objects and locks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "host/raster.h"
#include "host/support/render_fixture.h"
#include "plugin/KeyerOps.h"

namespace {

using namespace korv::test;
namespace pid = korv::pid;

std::vector<uint8_t> state(Host& host) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(host.saveArb(host.findParamById(pid::Select), bytes), PF_Err_NONE);
    return bytes;
}
int toolOf(Host& host) {
    return getU16(state(host), 2420);
}
float backingGreen(Host& host) {
    return std::bit_cast<float>(getU32(state(host), 4));
}
bool changed(Host& host, int id) {
    const auto& c = host.changedParams();
    return std::find(c.begin(), c.end(), host.findParamById(id)) != c.end();
}
bool infoContains(Host& host, const std::string& text) {
    for (const auto& [a, b] : host.infoTexts())
        if (a.find(text) != std::string::npos) return true;
    return false;
}

// ---- the grids ---------------------------------------------------------------------------

TEST(CustomUIGrid, AClickInACellChoosesItsTool) {
    constexpr int L = 10, T = 20;
    struct Case {
        int grid;
        int dx, dy;
        int tool;  // 0: the stored tool (1) stays
    } cases[] = {
        {pid::Select, 0, 0, 1},    {pid::Select, 50, 10, 2},    {pid::Select, 149, 49, 3},
        {pid::Select, 199, 25, 4}, {pid::Select, 200, 25, 0},   {pid::Select, 120, 50, 3},
        {pid::Select, 120, 51, 0}, {pid::Correct, 0, 5, 5},     {pid::Correct, 60, 5, 6},
        {pid::Correct, 100, 5, 7}, {pid::Correct, 199, 5, 8},   {pid::Refine, 10, 50, 17},
        {pid::Refine, 60, 10, 18}, {pid::Refine, 149, 0, 19},   {pid::Refine, 10, 51, 20},
        {pid::Refine, 60, 99, 21}, {pid::Refine, 149, 100, 22}, {pid::Refine, 150, 60, 0},
        {pid::Refine, 10, 101, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.grid) + " at +" + std::to_string(c.dx) + ",+" +
                     std::to_string(c.dy));
        auto host = startHost(PF_PixelFormat_ARGB32);
        const int index = host->findParamById(c.grid);
        host->setControlFrame(index, {L, T, L + 200, T + 100});
        ASSERT_EQ(host->click(PF_Window_EFFECT, {L + c.dx, T + c.dy}, index), PF_Err_NONE);
        EXPECT_EQ(changed(*host, pid::Select), c.tool > 1);
        EXPECT_EQ(toolOf(*host), c.tool == 0 ? 1 : c.tool);
        EXPECT_TRUE(host->lastEvent().evt_out_flags & PF_EO_HANDLED_EVENT);
        expectCleanShutdown(*host);
    }
}

TEST(CustomUIGrid, OnlyANewToolClearsTheFineTuningValues) {
    auto host = startHost(PF_PixelFormat_ARGB32);
    std::vector<uint8_t> s = greenKeyState();
    putU16(s, 2420, 2);
    putF32(s, 24, 0.25f);
    putU16(s, 2424, 1);
    loadKey(*host, s);
    const int index = host->findParamById(pid::Select);
    host->setControlFrame(index, {0, 0, 200, 50});
    ASSERT_EQ(host->click(PF_Window_EFFECT, {60, 10}, index), PF_Err_NONE);  // tool 2 again
    EXPECT_EQ(state(*host), s);
    ASSERT_EQ(host->click(PF_Window_EFFECT, {110, 10}, index), PF_Err_NONE);  // tool 3
    const std::vector<uint8_t> now = state(*host);
    EXPECT_EQ(getU16(now, 2420), 3);
    EXPECT_EQ(getU32(now, 24), 0u);
    EXPECT_EQ(getU16(now, 2424), 0);
    expectCleanShutdown(*host);
}

// ---- strokes -------------------------------------------------------------------------------

std::unique_ptr<Host> renderedHost(A_long w = kFrameW, A_long h = kFrameH) {
    auto host = startHost(PF_PixelFormat_ARGB32, w, h);
    setCheck(*host, pid::SmartSample, false);
    EXPECT_EQ(host->render(), PF_Err_NONE) << host->lastMessage();
    return host;
}

TEST(CustomUIStroke, APointStrokeSamplesTheCachedFrameAndAppliesOnRelease) {
    for (PF_WindowType window : {PF_Window_LAYER, PF_Window_COMP}) {
        SCOPED_TRACE(window);
        auto host = renderedHost();
        const std::vector<uint8_t> before = state(*host);
        ASSERT_EQ(host->click(window, {2, 2}), PF_Err_NONE);
        ASSERT_TRUE(host->dragRequested());
        ASSERT_EQ(host->drag({3, 2}, false), PF_Err_NONE);
        EXPECT_FALSE(changed(*host, pid::Select));
        EXPECT_EQ(state(*host), before) << "nothing applied while dragging";
        EXPECT_TRUE(infoContains(*host, "Select BG Color  r:   0, g: 65535, b:   0"));
        ASSERT_EQ(host->drag({4, 3}, true), PF_Err_NONE);
        EXPECT_TRUE(changed(*host, pid::Select));
        EXPECT_EQ(backingGreen(*host), 65535.0f);
        EXPECT_NE(state(*host), before);
        const KORVANTA_DATA* data = sequenceOf(*host);
        EXPECT_FALSE(data->dragging);
        EXPECT_EQ(data->keyer.samplePoints.size(), 0u);
        expectCleanShutdown(*host);
    }
}

TEST(CustomUIStroke, TheMedianAtTheFrameCornerStaysInsideTheFrame) {
    auto host = startHost(PF_PixelFormat_ARGB32);
    // A red first column: at (0, 0) the clamped neighbourhood holds six red and three green.
    for (A_long y = 0; y < kFrameH; ++y) writePx(host->input(), 0, y, {255, 255, 0, 0});
    setCheck(*host, pid::SmartSample, false);
    setCheck(*host, pid::MedianSample, true);
    ASSERT_EQ(host->render(), PF_Err_NONE);
    auto lastInfo = [&] { return host->infoTexts().back().first; };
    ASSERT_EQ(host->click(PF_Window_LAYER, {0, 0}), PF_Err_NONE);
    ASSERT_EQ(host->drag({0, 0}, true), PF_Err_NONE);
    EXPECT_EQ(lastInfo(), "Select BG Color  r: 65535, g:   0, b:   0");
    // One column in, the neighbourhood is three red and six green.
    ASSERT_EQ(host->click(PF_Window_LAYER, {1, 0}), PF_Err_NONE);
    ASSERT_EQ(host->drag({1, 0}, true), PF_Err_NONE);
    EXPECT_EQ(lastInfo(), "Select BG Color  r:   0, g: 65535, b:   0");
    // Past the last column and row the point is clamped to the corner (red foreground).
    ASSERT_EQ(host->click(PF_Window_LAYER, {kFrameW, kFrameH}), PF_Err_NONE);
    ASSERT_EQ(host->drag({kFrameW + 5, kFrameH + 5}, true), PF_Err_NONE);
    EXPECT_EQ(lastInfo(), "Select BG Color  r: 65535, g:   0, b:   0");
    expectCleanShutdown(*host);
}

TEST(CustomUIStroke, ARectangleStrokeAppliesOnceOnRelease) {
    auto host = renderedHost();
    setPopup(*host, pid::SamplingStyle, int(korv::SamplingStyleChoice::Rectangle));
    const std::vector<uint8_t> before = state(*host);
    ASSERT_EQ(host->click(PF_Window_LAYER, {0, 0}), PF_Err_NONE);
    ASSERT_EQ(host->drag({0, 0}, false), PF_Err_NONE);
    ASSERT_EQ(host->drag({3, 3}, false), PF_Err_NONE);
    EXPECT_EQ(state(*host), before);
    EXPECT_TRUE(sequenceOf(*host)->dragging);
    ASSERT_EQ(host->drag({5, 5}, true), PF_Err_NONE);
    EXPECT_EQ(backingGreen(*host), 65535.0f);
    EXPECT_EQ(sequenceOf(*host)->keyer.sampleCount, 36) << "the 6 x 6 rectangle, once";
    expectCleanShutdown(*host);
}

TEST(CustomUIStroke, ARectangleOverTheSampleCapIsThinnedEvenly) {
    auto host = renderedHost(300, 200);
    setPopup(*host, pid::SamplingStyle, int(korv::SamplingStyleChoice::Rectangle));
    ASSERT_EQ(host->click(PF_Window_LAYER, {0, 0}), PF_Err_NONE);
    ASSERT_EQ(host->drag({0, 0}, false), PF_Err_NONE);
    ASSERT_EQ(host->drag({299, 199}, true), PF_Err_NONE);
    // 60,000 pixels: every second row and column, 150 x 100.
    EXPECT_EQ(sequenceOf(*host)->keyer.sampleCount, 15000);
    EXPECT_TRUE(infoContains(*host, "thinned to every 2. pixel"));
    expectCleanShutdown(*host);
}

// A 64 x 48 green screen with sensor noise and a skin-toned disc in the middle.
void paintNoisyScreen(World& w) {
    uint32_t seed = 12345;
    auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;
        return int(seed >> 27) - 16;
    };
    for (A_long y = 0; y < w.height(); ++y)
        for (A_long x = 0; x < w.width(); ++x) {
            const bool disc = (x - 32) * (x - 32) + (y - 24) * (y - 24) <= 14 * 14;
            const int c[3] = {disc ? 225 : 40, disc ? 175 : 190, disc ? 150 : 70};
            auto ch = [&](int v) { return uint8_t(std::clamp(v + noise(), 0, 255)); };
            writePx(w, x, y, PF_Pixel{255, ch(c[0]), ch(c[1]), ch(c[2])});
        }
}

// The keyer state after a "Select BG Color" stroke of `drags` drag events at one point.
std::vector<uint8_t> selectStroke(bool smart, int drags) {
    auto host = startHost(PF_PixelFormat_ARGB32, 64, 48);
    paintNoisyScreen(host->input());
    setCheck(*host, pid::SmartSample, smart);
    EXPECT_EQ(host->render(), PF_Err_NONE);
    EXPECT_EQ(host->click(PF_Window_LAYER, {4, 4}), PF_Err_NONE);
    for (int i = 0; i < drags; ++i) EXPECT_EQ(host->drag({4, 4}, i + 1 == drags), PF_Err_NONE);
    EXPECT_EQ(host->lastMessage(), "");
    std::vector<uint8_t> s = state(*host);
    expectCleanShutdown(*host);
    return s;
}

TEST(CustomUIStroke, SmartSampleRunsOnceOnTheReleaseOfSelectBgColour) {
    const std::vector<uint8_t> plain = selectStroke(false, 1);
    const std::vector<uint8_t> smart = selectStroke(true, 1);
    EXPECT_NE(smart, plain) << "the frame's histogram shapes the key";
    EXPECT_EQ(selectStroke(true, 4), smart) << "not once per drag event";
}

TEST(CustomUIStroke, NoCachedFrameSamplesNothing) {
    auto host = startHost(PF_PixelFormat_ARGB32);
    const std::vector<uint8_t> before = state(*host);
    ASSERT_EQ(host->click(PF_Window_LAYER, {2, 2}), PF_Err_NONE);
    ASSERT_EQ(host->drag({2, 2}, true), PF_Err_NONE);
    EXPECT_TRUE(infoContains(*host, "Empty Offscreen Buf"));
    EXPECT_EQ(state(*host), before);
    expectCleanShutdown(*host);
}

// The three stored fractions in the sliders' order Spill, Transparency, Detail.
std::array<float, 3> fractions(const std::vector<uint8_t>& s) {
    return {std::bit_cast<float>(getU32(s, 24)), std::bit_cast<float>(getU32(s, 32)),
            std::bit_cast<float>(getU32(s, 28))};
}
std::array<PF_Fixed, 3> sliders(Host& host) {
    return {byId(host, pid::Spill).u.fd.value, byId(host, pid::Transparency).u.fd.value,
            byId(host, pid::Detail).u.fd.value};
}

TEST(CustomUIFineTuning, TheSlidersFollowTheKeyerAfterAStroke) {
    auto host = startHost(PF_PixelFormat_ARGB32);
    setCheck(*host, pid::SmartSample, false);
    loadKey(*host, greenKeyState());
    ASSERT_EQ(host->render(), PF_Err_NONE);
    const int select = host->findParamById(pid::Select);
    host->setControlFrame(select, {0, 0, 200, 50});
    ASSERT_EQ(host->click(PF_Window_EFFECT, {160, 10}, select), PF_Err_NONE);  // Fine Tuning
    // A stroke over the partly keyed green: every drag event moves the sliders.
    ASSERT_EQ(host->click(PF_Window_LAYER, {6, 2}), PF_Err_NONE);
    ASSERT_EQ(host->drag({6, 2}, false), PF_Err_NONE);
    const std::array<PF_Fixed, 3> during = sliders(*host);
    EXPECT_NE(during, (std::array<PF_Fixed, 3>{0, 0, 0}));
    ASSERT_EQ(host->drag({7, 3}, true), PF_Err_NONE);
    const std::vector<uint8_t> s = state(*host);
    EXPECT_EQ(getU16(s, 2424), 1) << "armed";
    const std::array<float, 3> f = fractions(s);
    const std::array<PF_Fixed, 3> now = sliders(*host);
    for (int i = 0; i < 3; ++i) {
        EXPECT_GT(f[i], 0.0f) << i;
        EXPECT_EQ(now[i], PF_Fixed(double(f[i]) * 65536.0)) << i;
    }
    // Moving "Spill" changes the key, and the sliders show what the key took.
    byId(*host, pid::Spill).u.fd.value = now[0] + 0x1000;
    ASSERT_EQ(host->userChangedParam(host->findParamById(pid::Spill)), PF_Err_NONE);
    EXPECT_TRUE(changed(*host, pid::Select));
    const std::vector<uint8_t> after = state(*host);
    EXPECT_NE(after, s);
    const std::array<float, 3> g = fractions(after);
    EXPECT_GT(g[0], f[0]);
    EXPECT_EQ(sliders(*host)[0], PF_Fixed(double(g[0]) * 65536.0));
    EXPECT_EQ(host->lastMessage(), "");
    expectCleanShutdown(*host);
}

TEST(CustomUIStroke, SamplingOffOrAnotherToolIgnoresTheWindows) {
    auto host = renderedHost();
    setCheck(*host, pid::SampleOn, false);
    ASSERT_EQ(host->click(PF_Window_COMP, {2, 2}), PF_Err_NONE);
    EXPECT_FALSE(host->dragRequested());
    EXPECT_FALSE(host->lastEvent().evt_out_flags & PF_EO_HANDLED_EVENT);
    setCheck(*host, pid::SampleOn, true);
    host->options().currentTool = PF_SuiteTool_ROTATE;
    ASSERT_EQ(host->click(PF_Window_COMP, {2, 2}), PF_Err_NONE);
    EXPECT_FALSE(host->dragRequested());
    // A host without the helper suite: the tool counts as the arrow.
    host->options().refusedSuites = {kAEPluginHelperSuite};
    ASSERT_EQ(host->click(PF_Window_COMP, {2, 2}), PF_Err_NONE);
    EXPECT_TRUE(host->dragRequested());
    ASSERT_EQ(host->drag({2, 2}, true), PF_Err_NONE);
    expectCleanShutdown(*host);
}

TEST(CustomUIStroke, AFailedToolQueryCountsAsTheArrowAndGivesTheSuiteBackOnce) {
    auto host = renderedHost();
    host->options().currentTool = PF_SuiteTool_ROTATE;
    host->options().currentToolError = PF_Err_INTERNAL_STRUCT_DAMAGED;
    const korv::host::OpenCounts before = host->open();
    const size_t acquired = host->totals().suitesAcquired;
    ASSERT_EQ(host->click(PF_Window_COMP, {2, 2}), PF_Err_NONE);
    EXPECT_GT(host->totals().suitesAcquired, acquired);
    // Not released: a suite stays held; released twice: a misuse.
    EXPECT_EQ(host->open().suites, before.suites) << host->leaks().text();
    EXPECT_TRUE(host->misuses().empty()) << host->leaks().text();
    EXPECT_TRUE(host->dragRequested()) << "the stroke goes on as with the arrow";
    ASSERT_EQ(host->drag({2, 2}, true), PF_Err_NONE);
    EXPECT_EQ(host->open().suites, before.suites) << host->leaks().text();
    EXPECT_EQ(backingGreen(*host), 65535.0f);
    expectCleanShutdown(*host);
}

// ---- Auto Compute ---------------------------------------------------------------------------

TEST(CustomUIAutoCompute, RunsOnlyOnReleaseInside) {
    auto host = renderedHost();
    const int index = host->findParamById(pid::AutoCompute);
    host->setControlFrame(index, {0, 0, 200, 20});
    const std::vector<uint8_t> before = state(*host);
    ASSERT_EQ(host->click(PF_Window_EFFECT, {50, 10}, index), PF_Err_NONE);
    ASSERT_EQ(host->drag({150, 10}, true), PF_Err_NONE);  // released outside the button
    EXPECT_EQ(host->lastMessage(), "");
    EXPECT_EQ(state(*host), before);
    ASSERT_EQ(host->click(PF_Window_EFFECT, {50, 10}, index), PF_Err_NONE);
    ASSERT_EQ(host->drag({60, 12}, true), PF_Err_NONE);
    EXPECT_TRUE(changed(*host, pid::Select));
    EXPECT_EQ(host->lastMessage(), "");
    EXPECT_NE(state(*host), before);
    expectCleanShutdown(*host);
}

TEST(CustomUIAutoCompute, KeysANoisyScreenAndSaysWhenItFindsNoBacking) {
    auto host = startHost(PF_PixelFormat_ARGB32, 64, 48);
    paintNoisyScreen(host->input());
    setView(*host, korv::ViewChoice::Matte);
    ASSERT_EQ(host->render(), PF_Err_NONE);
    const int index = host->findParamById(pid::AutoCompute);
    host->setControlFrame(index, {0, 0, 200, 20});
    ASSERT_EQ(host->click(PF_Window_EFFECT, {50, 10}, index), PF_Err_NONE);
    ASSERT_EQ(host->drag({50, 10}, true), PF_Err_NONE);
    ASSERT_EQ(host->render(), PF_Err_NONE);
    // The automatic key alone leaves the noisy backing nearly clear (strokes clear the rest).
    EXPECT_LE(readPx(host->output(), 2, 2).r, 0.1) << "backing";
    EXPECT_EQ(readPx(host->output(), 32, 24).r, 1.0) << "the disc";
    // A frame with no screen: the key stays and the user is told.
    for (A_long y = 0; y < 48; ++y)
        for (A_long x = 0; x < 64; ++x)
            writePx(host->input(), x, y, PF_Pixel{255, uint8_t(100 + x), uint8_t(100 + x), 90});
    ASSERT_EQ(host->render(), PF_Err_NONE);
    const std::vector<uint8_t> keyed = state(*host);
    ASSERT_EQ(host->click(PF_Window_EFFECT, {50, 10}, index), PF_Err_NONE);
    ASSERT_EQ(host->drag({50, 10}, true), PF_Err_NONE);
    EXPECT_NE(host->lastMessage().find("no backing found"), std::string::npos)
        << host->lastMessage();
    EXPECT_EQ(state(*host), keyed);
    expectCleanShutdown(*host);
}

TEST(CustomUIHistogram, KnotsDragToTheirValues) {
    auto host = renderedHost();
    const int index = host->findParamById(pid::Histogram);
    host->setControlFrame(index, {0, 0, 266, 104});
    const KORVANTA_DATA* data = sequenceOf(*host);
    auto drag = [&](PF_Point from, PF_Point to) {
        ASSERT_EQ(host->click(PF_Window_EFFECT, from, index), PF_Err_NONE);
        ASSERT_TRUE(host->dragRequested());
        ASSERT_EQ(host->drag(to, true), PF_Err_NONE);
    };
    // Identity: the gamma knot spans 128..138, m = 132; x = bl + 10 gives ln 26.4 / ln 2.
    drag({133, 67}, {10, 67});
    EXPECT_NEAR(data->alphaLevels.gamma, std::log(26.4) / std::log(2.0), 1e-12);
    EXPECT_NEAR(data->alphaLevels.gamma, 4.7225, 5e-5);
    EXPECT_TRUE(changed(*host, pid::Histogram));
    EXPECT_DOUBLE_EQ(byId(*host, pid::Gamma).u.fs_d.value, data->alphaLevels.gamma);
    // Left of the input-black knot there is no finite gamma: the top of the range.
    setFloat(*host, pid::Gamma, 1.0);
    const_cast<KORVANTA_DATA*>(data)->alphaLevels.gamma = 1.0;
    drag({133, 67}, {-20, 67});
    EXPECT_EQ(data->alphaLevels.gamma, 5.0);
    // At x = wl + 5 the gamma is 0.
    const_cast<KORVANTA_DATA*>(data)->alphaLevels.gamma = 1.0;
    drag({133, 67}, {260, 67});
    EXPECT_EQ(data->alphaLevels.gamma, 0.0);
    // The input-black knot 256 to the right stops at input white.
    const_cast<KORVANTA_DATA*>(data)->alphaLevels = TWS::Gamma{};
    drag({5, 67}, {261, 67});
    EXPECT_EQ(data->alphaLevels.inputBlack, 1.0);
    EXPECT_DOUBLE_EQ(byId(*host, pid::InputBlack).u.fs_d.value, 100.0);
    // The input-white knot 255 to the left pulls input black down with it.
    const_cast<KORVANTA_DATA*>(data)->alphaLevels = TWS::Gamma{};
    drag({260, 67}, {5, 67});
    EXPECT_EQ(data->alphaLevels.inputWhite, 0.0);
    EXPECT_EQ(data->alphaLevels.inputBlack, 0.0);
    // A click beside every knot catches none and asks for no drag.
    ASSERT_EQ(host->click(PF_Window_EFFECT, {60, 30}, index), PF_Err_NONE);
    EXPECT_FALSE(host->dragRequested());
    expectCleanShutdown(*host);
}

TEST(CustomUIHistogram, AScaleOfZeroOrLessDrawsNoBars) {
    for (PF_PixelFormat format : {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64}) {
        SCOPED_TRACE(depthName(format));
        auto host = startHost(format);
        setCheck(*host, pid::SmartSample, false);
        ASSERT_EQ(host->render(), PF_Err_NONE);
        const int index = host->findParamById(pid::Histogram);
        host->setControlFrame(index, {0, 0, 266, 104});
        auto* data = const_cast<KORVANTA_DATA*>(sequenceOf(*host));
        ASSERT_GT(std::accumulate(std::begin(data->alphaHistogram), std::end(data->alphaHistogram),
                                  uint64_t(0)),
                  0u);
        // Pixels drawn over the erased frame in the bars' rows (the knots and the gradient lie
        // below them).
        auto barPixels = [&] {
            host->clearDrawLog();
            EXPECT_EQ(host->draw(PF_Window_EFFECT, index), PF_Err_NONE);
            korv::host::Picture pic(266, 104, 255, 0, 255);
            korv::host::rasterize(host->drawLog(), pic);
            const std::vector<uint8_t> erased(pic.at(0, 0), pic.at(0, 0) + 3);
            EXPECT_NE(erased, (std::vector<uint8_t>{255, 0, 255}));
            int drawn = 0;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 266; ++x)
                    drawn += !std::equal(erased.begin(), erased.end(), pic.at(x, y));
            return drawn;
        };
        EXPECT_GT(barPixels(), 20);
        // The scale is the pixel limit times the last render's downsampling: a factor of 0 or
        // less leaves nothing to measure the bins against.
        for (int32_t num : {0, -1}) {
            SCOPED_TRACE(num);
            data->sampleArea[0] = num;
            EXPECT_EQ(barPixels(), 0);
            EXPECT_FALSE(host->drawLog().ops.empty()) << "the knots are still drawn";
        }
        data->sampleArea[0] = 1;
        EXPECT_GT(barPixels(), 100) << data->sampleArea[1] << " " << data->histogramLimit;
        expectCleanShutdown(*host);
    }
}

// ---- drawing ---------------------------------------------------------------------------------

TEST(CustomUIDraw, GridsDrawThePressedPictureOfTheCurrentTool) {
    auto host = startHost(PF_PixelFormat_ARGB32);
    const int index = host->findParamById(pid::Refine);
    host->setControlFrame(index, {10, 20, 160, 120});
    std::vector<uint8_t> s = state(*host);
    putU16(s, 2420, 21);
    loadKey(*host, s);
    host->clearDrawLog();
    ASSERT_EQ(host->draw(PF_Window_EFFECT, index), PF_Err_NONE);
    std::vector<korv::host::DrawOp> images;
    for (const auto& op : host->drawLog().ops)
        if (op.kind == korv::host::DrawOp::kImage) images.push_back(op);
    ASSERT_EQ(images.size(), 6u);
    const float expected[6][2] = {{10, 20}, {60, 20}, {110, 20}, {10, 70}, {60, 70}, {110, 70}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(images[i].origin.x, expected[i][0]);
        EXPECT_EQ(images[i].origin.y, expected[i][1]);
        EXPECT_EQ(images[i].imageWidth, 50);
        EXPECT_EQ(images[i].layout, kDRAWBOT_PixelLayout_32RGB);
    }
    // Tool 21 is slot 20, drawn pressed (slot 26): unlike its neighbours' faces.
    EXPECT_NE(images[4].pixels, images[3].pixels);
    EXPECT_NE(images[4].pixels[4 * 25 * 50 + 1], images[3].pixels[4 * 25 * 50 + 1]);
    EXPECT_TRUE(host->lastEvent().evt_out_flags & PF_EO_HANDLED_EVENT);
    expectCleanShutdown(*host);
}

TEST(CustomUIDraw, EveryControlDrawsBalancedBeforeAndAfterARender) {
    auto host = startHost(PF_PixelFormat_ARGB64);
    for (int pass = 0; pass < 2; ++pass) {
        const korv::host::Picture pic = korv::host::drawControlsPanel(*host);
        EXPECT_GT(pic.width, 260);
        EXPECT_TRUE(host->misuses().empty()) << host->leaks().text();
        ASSERT_EQ(host->render(), PF_Err_NONE);
    }
    // Without the drawing suites nothing is drawn, and nothing is left held.
    host->options().refusedSuites = {kDRAWBOT_SurfaceSuite};
    host->clearDrawLog();
    ASSERT_EQ(host->draw(PF_Window_EFFECT, host->findParamById(pid::Histogram)), PF_Err_NONE);
    EXPECT_TRUE(host->drawLog().ops.empty());
    expectCleanShutdown(*host);
}

TEST(CustomUIDraw, ASurfaceThatCannotSaveItsStateFailsTheDrawAndHoldsNothing) {
    auto host = renderedHost();
    const int index = host->findParamById(pid::Select);
    const korv::host::OpenCounts before = host->open();
    host->options().failStatePush = true;
    EXPECT_EQ(host->draw(PF_Window_EFFECT, index), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(host->open().suites, before.suites) << host->leaks().text();
    EXPECT_EQ(host->open().drawObjects, 0u) << host->leaks().text();
    EXPECT_EQ(host->open().locks, before.locks) << host->leaks().text();
    // The next draw finds no drawing left over from the failed one.
    host->options().failStatePush = false;
    host->clearDrawLog();
    ASSERT_EQ(host->draw(PF_Window_EFFECT, index), PF_Err_NONE);
    EXPECT_FALSE(host->drawLog().ops.empty());
    expectCleanShutdown(*host);
}

TEST(CustomUIDraw, WhileSamplingTheEffectControlsDrawNothing) {
    auto host = renderedHost();
    ASSERT_EQ(host->click(PF_Window_COMP, {2, 2}), PF_Err_NONE);
    ASSERT_EQ(host->drag({3, 3}, false), PF_Err_NONE);
    host->clearDrawLog();
    ASSERT_EQ(host->draw(PF_Window_EFFECT, host->findParamById(pid::Select)), PF_Err_NONE);
    EXPECT_TRUE(host->drawLog().ops.empty());
    EXPECT_FALSE(host->lastEvent().evt_out_flags & PF_EO_HANDLED_EVENT);
    // The composition window shows the stroke's markers meanwhile.
    ASSERT_EQ(host->draw(PF_Window_COMP), PF_Err_NONE);
    EXPECT_FALSE(host->drawLog().ops.empty());
    ASSERT_EQ(host->drag({3, 3}, true), PF_Err_NONE);
    expectCleanShutdown(*host);
}

TEST(CustomUIDraw, ThePanelPictureIsNotBlank) {
    auto host = renderedHost();
    const korv::host::Picture pic = korv::host::drawControlsPanel(*host);
    ASSERT_EQ(pic.rgba.size(), size_t(pic.width) * pic.height * 4);
    std::vector<uint32_t> colours;
    for (size_t i = 0; i < pic.rgba.size(); i += 4)
        colours.push_back(uint32_t(pic.rgba[i]) << 16 | uint32_t(pic.rgba[i + 1]) << 8 |
                          pic.rgba[i + 2]);
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    EXPECT_GT(colours.size(), 20u) << "grids, histogram, knots and text in many colours";
    expectCleanShutdown(*host);
}

// ---- supervision -----------------------------------------------------------------------------

TEST(CustomUISupervise, BaseColourSampleMovesAllThreeRecords) {
    auto host = startHost(PF_PixelFormat_ARGB32);
    const std::vector<uint8_t> before = state(*host);
    setColour(*host, pid::BaseColorSample, PF_Pixel{255, 0, 255, 0});
    ASSERT_EQ(host->userChangedParam(host->findParamById(pid::BaseColorSample)), PF_Err_NONE);
    EXPECT_TRUE(changed(*host, pid::Select));
    const std::vector<uint8_t> after = state(*host);
    EXPECT_EQ(backingGreen(*host), 65535.0f);
    // Every record's tables follow the backing, not only the main one's.
    for (int set = 0; set < 3; ++set) {
        bool moved = false;
        for (int t = 0; t < 3; ++t)
            for (int a = 0; a < 66; ++a)
                moved |= getU32(after, radiusAt(set * 3 + t, a)) !=
                         getU32(before, radiusAt(set * 3 + t, a));
        EXPECT_TRUE(moved) << "set " << set;
    }
    // Black is no colour.
    const std::vector<uint8_t> green = state(*host);
    setColour(*host, pid::BaseColorSample, PF_Pixel{255, 0, 0, 0});
    ASSERT_EQ(host->userChangedParam(host->findParamById(pid::BaseColorSample)), PF_Err_NONE);
    EXPECT_EQ(state(*host), green);
    expectCleanShutdown(*host);
}

TEST(CustomUISupervise, SplitScreenEnablesItsControls) {
    auto host = startHost(PF_PixelFormat_ARGB32);
    for (bool on : {true, false}) {
        setCheck(*host, pid::SplitScreen, on);
        ASSERT_EQ(host->userChangedParam(host->findParamById(pid::SplitScreen)), PF_Err_NONE);
        EXPECT_EQ(byId(*host, pid::Right).ui_flags & PF_PUI_DISABLED,
                  on ? 0 : int(PF_PUI_DISABLED));
        EXPECT_EQ(byId(*host, pid::Amount).ui_flags & PF_PUI_DISABLED,
                  on ? 0 : int(PF_PUI_DISABLED));
    }
    expectCleanShutdown(*host);
}

TEST(CustomUISupervise, FineTuningSlidersTouchTheKeyOnlyWithTheirTool) {
    auto host = startHost(PF_PixelFormat_ARGB32);
    loadKey(*host, greenKeyState());
    const std::vector<uint8_t> before = state(*host);
    byId(*host, pid::Spill).u.fd.value = 0x8000;
    ASSERT_EQ(host->userChangedParam(host->findParamById(pid::Spill)), PF_Err_NONE);
    EXPECT_EQ(state(*host), before);
    EXPECT_EQ(host->lastMessage(), "");
    std::vector<uint8_t> s = before;
    putU16(s, 2420, 4);
    loadKey(*host, s);
    // With its tool, but before a stroke registered a tuning colour, nothing moves either.
    ASSERT_EQ(host->userChangedParam(host->findParamById(pid::Spill)), PF_Err_NONE);
    EXPECT_EQ(state(*host), s);
    expectCleanShutdown(*host);
}

TEST(CustomUIStroke, InPremiereTheStrokeFetchesTheLayerAndWritesTheStateOnEveryEvent) {
    HostOptions options;
    options.applId = PF_ApplId_PREMIERE;
    options.width = kFrameW;
    options.height = kFrameH;
    Host host(KORV_PLUGIN_PATH, options);
    paintFrame(host.input());
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    setCheck(host, pid::SmartSample, false);
    ASSERT_EQ(host.click(PF_Window_LAYER, {2, 2}), PF_Err_NONE);
    ASSERT_EQ(host.drag({2, 2}, false), PF_Err_NONE);  // no render: the layer is fetched
    EXPECT_TRUE(changed(host, pid::Select));
    EXPECT_TRUE(infoContains(host, "r:   0, g: 65535, b:   0"));
    ASSERT_EQ(host.drag({3, 2}, true), PF_Err_NONE);
    EXPECT_TRUE(changed(host, pid::Select));
    EXPECT_TRUE(host.lastOut().out_flags & PF_OutFlag_FORCE_RERENDER);
    const std::vector<uint8_t> stroked = state(host);
    EXPECT_EQ(backingGreen(host), 65535.0f);
    // A "Select" change brings back this instance's last stroke.
    loadKey(host, greenKeyState(1000, 2000, 3000));
    ASSERT_EQ(host.userChangedParam(host.findParamById(pid::Select)), PF_Err_NONE);
    EXPECT_EQ(state(host), stroked);
    expectCleanShutdown(host);
}

TEST(CustomUISupervise, InTheSecondHostTwoInstancesEachRestoreOnlyTheirOwnStroke) {
    HostOptions options;
    options.applId = PF_ApplId_PREMIERE;
    options.width = kFrameW;
    options.height = kFrameH;
    Host host(KORV_PLUGIN_PATH, options);
    paintFrame(host.input());
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    setCheck(host, pid::SmartSample, false);
    const int select = host.findParamById(pid::Select);
    auto stroke = [&](PF_Point p) {
        EXPECT_EQ(host.click(PF_Window_LAYER, p), PF_Err_NONE);
        EXPECT_TRUE(host.dragRequested()) << p.h;
        EXPECT_EQ(host.drag(p, false), PF_Err_NONE);
        EXPECT_TRUE(host.dragRequested()) << p.h;
        EXPECT_EQ(host.drag(p, true), PF_Err_NONE);
        return state(host);
    };
    // A "Select" change (an undo, a keyframe) with some other key in the parameter: the
    // instance's own last stroke comes back, or, before one, the key stays.
    const std::vector<uint8_t> other = greenKeyState(1000, 2000, 3000);
    auto afterSelectChange = [&] {
        loadKey(host, other);
        EXPECT_EQ(host.userChangedParam(select), PF_Err_NONE);
        return state(host);
    };

    const std::vector<uint8_t> a = stroke({2, 2});  // instance A on the green
    // Instance B: its own sequence data and key. A's stroke does not reach it.
    PF_Handle dataA = host.swapSequenceData(nullptr);
    ASSERT_EQ(host.sequenceSetup(), PF_Err_NONE);
    EXPECT_EQ(afterSelectChange(), other);
    const std::vector<uint8_t> b = stroke({6, 2});  // on the edge's darker green
    ASSERT_NE(b, a);
    EXPECT_EQ(afterSelectChange(), b);

    // Back to A: B's stroke neither replaced A's nor wiped it.
    PF_Handle dataB = host.swapSequenceData(dataA);
    EXPECT_EQ(afterSelectChange(), a);
    // And a second stroke on A leaves B's alone.
    const std::vector<uint8_t> a2 = stroke({12, 2});
    ASSERT_NE(a2, a);
    dataA = host.swapSequenceData(dataB);
    EXPECT_EQ(afterSelectChange(), b);

    EXPECT_EQ(host.sequenceSetdown(), PF_Err_NONE);  // B
    host.swapSequenceData(dataA);
    EXPECT_EQ(afterSelectChange(), a2);
    expectCleanShutdown(host);
}

TEST(CustomUISupervise, APremiereSelectChangeBeforeAnyStrokeKeepsTheKey) {
    HostOptions options;
    options.applId = PF_ApplId_PREMIERE;
    options.width = kFrameW;
    options.height = kFrameH;
    Host host(KORV_PLUGIN_PATH, options);
    paintFrame(host.input());
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    loadKey(host, greenKeyState());
    const std::vector<uint8_t> before = state(host);
    ASSERT_EQ(host.userChangedParam(host.findParamById(pid::Select)), PF_Err_NONE);
    EXPECT_EQ(state(host), before);
    expectCleanShutdown(host);
}

}  // namespace
