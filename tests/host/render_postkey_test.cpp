// The post-key stages end to end: each one, turned on, changes the frame as it should (a speck
// removed, a hole plugged, spill pulled down, the background's light on the edge, the colours
// matched to the background), and every post-key parameter reaches its stage.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/support/render_fixture.h"

namespace {

using namespace korv::test;
using korv::host::World;
namespace pid = korv::pid;

// 100 x 100: columns 0..39 backing green with one opaque red speck at (10, 50); columns 40..99
// foreground: a green-spilled yellow with a one-pixel hole of backing green at (60, 50), dark
// grey at 80..89 and white at 90..99.
constexpr A_long kW = 100, kH = 100;
constexpr A_long kSpeckX = 10, kHoleX = 60, kRow = 50;
const PF_Pixel kSpill{255, 200, 180, 50};

PF_Pixel sceneColour(A_long x, A_long y) {
    if (x == kSpeckX && y == kRow) return {255, 255, 0, 0};
    if (x == kHoleX && y == kRow) return {255, 0, 255, 0};
    if (x < 40) return {255, 0, 255, 0};
    if (x >= 90) return {255, 255, 255, 255};
    if (x >= 80) return {255, 30, 30, 30};
    return kSpill;
}

std::unique_ptr<Host> sceneHost(PF_PixelFormat depth) {
    auto host = startHost(depth, kW, kH);
    for (A_long y = 0; y < kH; ++y)
        for (A_long x = 0; x < kW; ++x) writePx(host->input(), x, y, sceneColour(x, y));
    loadKey(*host, greenKeyState());
    return host;
}

// A background with light and dark parts: white columns below whiteEnd, a checker of greys
// from there on.
std::unique_ptr<World> background(PF_PixelFormat depth, A_long whiteEnd) {
    auto w = World::make(kW, kH, depth);
    for (A_long y = 0; y < kH; ++y)
        for (A_long x = 0; x < kW; ++x) {
            const uint8_t v = x < whiteEnd ? 255 : ((x / 5 + y / 5) % 2 ? 200 : 20);
            writePx(*w, x, y, PF_Pixel{255, v, v, uint8_t(v / 2)});
        }
    return w;
}

void attachBackground(Host& host, World* w) {
    host.attachLayer(host.findParamById(pid::BackgroundLayer), w);
}

std::vector<uint8_t> renderBytes(Host& host) {
    EXPECT_EQ(host.render(), PF_Err_NONE) << host.lastMessage();
    EXPECT_EQ(host.open().checkouts, 0u);
    return outputBytes(host);
}

TEST(RenderPostKey, AlphaCleanerRemovesTheSpeckAndPlugsTheHole) {
    for (PF_PixelFormat depth : kDepths) {
        SCOPED_TRACE(depthName(depth));
        auto host = sceneHost(depth);
        const std::vector<uint8_t> off = renderBytes(*host);
        EXPECT_EQ(readPx(host->output(), kSpeckX, kRow).a, 1.0);
        EXPECT_EQ(readPx(host->output(), kHoleX, kRow).a, 0.0);

        setPopup(*host, pid::CleaningMode, int(korv::CleaningModeChoice::Both));
        EXPECT_NE(renderBytes(*host), off);
        // 16-bit hosts keep 0..32768: the library's 15-bit masks leave no one-code rest.
        EXPECT_EQ(readPx(host->output(), kSpeckX, kRow).a, 0.0);
        EXPECT_EQ(readPx(host->output(), kHoleX, kRow).a, 1.0);
        EXPECT_EQ(readPx(host->output(), 70, 20).a, 1.0);
        EXPECT_EQ(readPx(host->output(), 20, 20).a, 0.0);
        expectCleanShutdown(*host);
    }
}

TEST(RenderPostKey, SpillKillerPullsTheGreenDownToItsLimit) {
    for (PF_PixelFormat depth : kDepths) {
        SCOPED_TRACE(depthName(depth));
        auto host = sceneHost(depth);
        setPopup(*host, pid::ColorMode, int(korv::ColorModeChoice::Green));
        setCheck(*host, pid::SpillKillerOn, true);
        setFloat(*host, pid::SpillStrength, 0.0);  // strength 0 runs no spill killer
        const std::vector<uint8_t> off = renderBytes(*host);
        const Px before = readPx(host->output(), 70, 20);
        setFloat(*host, pid::SpillStrength, 100.0);
        EXPECT_NE(renderBytes(*host), off);
        const Px after = readPx(host->output(), 70, 20);
        // Limit 80% of the way from blue to red; every step of the host's scale counts.
        const double limit = before.b + (before.r - before.b) * 0.8;
        ASSERT_GT(before.g, limit);
        EXPECT_NEAR(after.g, limit, 1.5 / 255);
        EXPECT_EQ(after.r, before.r);
        EXPECT_EQ(after.b, before.b);
        EXPECT_EQ(after.a, before.a);
        expectCleanShutdown(*host);
    }
}

TEST(RenderPostKey, LightWrapPutsTheBackgroundsLightOnTheEdge) {
    for (PF_PixelFormat depth : kDepths) {
        SCOPED_TRACE(depthName(depth));
        auto host = sceneHost(depth);
        auto bg = background(depth, kW);
        attachBackground(*host, bg.get());
        setCheck(*host, pid::LightWrapOn, true);
        setPopup(*host, pid::WrapCompMode, int(korv::CompModeChoice::Screen));
        const std::vector<uint8_t> on = renderBytes(*host);
        const Px edge = readPx(host->output(), 41, 20), inside = readPx(host->output(), 60, 20);
        setCheck(*host, pid::LightWrapOn, false);
        EXPECT_NE(renderBytes(*host), on);
        const Px edgeOff = readPx(host->output(), 41, 20);
        // The white background lights the foreground's left edge; far inside nothing changes.
        EXPECT_GT(edge.b, edgeOff.b + 0.05);
        EXPECT_EQ(edge.a, edgeOff.a);
        const Px insideOff = readPx(host->output(), 60, 20);
        EXPECT_NEAR(inside.g, insideOff.g, 1e-6);
        expectCleanShutdown(*host);
    }
}

TEST(RenderPostKey, ColorMatcherMovesTheForegroundTowardTheBackground) {
    for (PF_PixelFormat depth : kDepths) {
        SCOPED_TRACE(depthName(depth));
        auto host = sceneHost(depth);
        auto bg = World::make(kW, kH, depth);
        for (A_long y = 0; y < kH; ++y)
            for (A_long x = 0; x < kW; ++x) writePx(*bg, x, y, PF_Pixel{255, 128, 128, 128});
        attachBackground(*host, bg.get());
        setCheck(*host, pid::MatcherOn, true);
        setFloat(*host, pid::MatcherStrength, 100.0);
        const std::vector<uint8_t> on = renderBytes(*host);
        const Px white = readPx(host->output(), 95, 20), dark = readPx(host->output(), 85, 20);
        setCheck(*host, pid::MatcherOn, false);
        EXPECT_NE(renderBytes(*host), on);
        // A flat grey background: its highlight and shadow are that grey, so white comes down
        // and dark grey goes up toward it.
        EXPECT_LT(white.r, readPx(host->output(), 95, 20).r - 0.2);
        EXPECT_GT(dark.r, readPx(host->output(), 85, 20).r + 0.2);
        expectCleanShutdown(*host);
    }
}

TEST(RenderPostKey, ColourAndWrapNeedTheBackgroundLayer) {
    auto host = sceneHost(PF_PixelFormat_ARGB32);
    const std::vector<uint8_t> off = renderBytes(*host);
    setCheck(*host, pid::MatcherOn, true);
    setCheck(*host, pid::LightWrapOn, true);
    EXPECT_EQ(renderBytes(*host), off);
    EXPECT_GE(host->totals().checkoutsMade, 2u);
    expectCleanShutdown(*host);
}

TEST(RenderPostKey, IntermediateViewsSkipTheStages) {
    auto host = sceneHost(PF_PixelFormat_ARGB32);
    setView(*host, korv::ViewChoice::Matte);
    const std::vector<uint8_t> off = renderBytes(*host);
    setPopup(*host, pid::CleaningMode, int(korv::CleaningModeChoice::Both));
    EXPECT_EQ(renderBytes(*host), off);
    expectCleanShutdown(*host);
}

// A stage that fails ends the render with its result and leaves nothing checked out.
TEST(RenderPostKey, AFailingStageReturnsItsResultAndChecksEverythingIn) {
    auto host = sceneHost(PF_PixelFormat_ARGB32);
    auto bg = World::make(kW, kH, PF_PixelFormat_ARGB64);  // of another depth than the frame
    attachBackground(*host, bg.get());
    setCheck(*host, pid::LightWrapOn, true);
    EXPECT_EQ(host->render(), 999);  // the library's failed check: no transfer between types
    EXPECT_EQ(host->open().checkouts, 0u);
    expectCleanShutdown(*host);
}

// Float frames carry HDR values and NaN: every stage limits before it converts, and the
// render completes with nothing left open.
TEST(RenderPostKey, FloatFramesWithNaNAndHdrValuesPassEveryStage) {
    auto host = sceneHost(PF_PixelFormat_ARGB128);
    World& in = host->input();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (A_long y = 0; y < kH; y += 7)
        for (A_long x = 0; x < kW; x += 5) {
            PF_PixelFloat& p = in.at<PF_PixelFloat>(x, y);
            p = (x + y) % 2 ? PF_PixelFloat{nan, nan, 3.0f, -1.0f}
                            : PF_PixelFloat{9.0f, 40.0f, 2.0f, nan};
        }
    auto bg = background(PF_PixelFormat_ARGB128, 30);
    for (A_long y = 0; y < kH; y += 3) bg->at<PF_PixelFloat>(y % kW, y) = {nan, 12.0f, nan, -5.0f};
    attachBackground(*host, bg.get());
    setPopup(*host, pid::CleaningMode, int(korv::CleaningModeChoice::Both));
    setCheck(*host, pid::SpillKillerOn, true);
    setCheck(*host, pid::MatcherOn, true);
    setCheck(*host, pid::LightWrapOn, true);
    EXPECT_EQ(host->render(), PF_Err_NONE) << host->lastMessage();
    EXPECT_EQ(host->open().checkouts, 0u);
    expectCleanShutdown(*host);
}

// With every stage on, each post-key parameter changes the frame when its value changes.
TEST(RenderPostKey, EveryPostKeyParameterReachesItsStage) {
    struct Change {
        const char* name;
        std::function<void(Host&)> apply;
    };
    const auto popup = [](int id, int v) { return [=](Host& h) { setPopup(h, id, v); }; };
    const auto check = [](int id, bool v) { return [=](Host& h) { setCheck(h, id, v); }; };
    const auto slider = [](int id, double v) { return [=](Host& h) { setFloat(h, id, v); }; };
    const std::vector<Change> changes = {
        {"Cleaning Mode", popup(pid::CleaningMode, int(korv::CleaningModeChoice::None))},
        {"Speck Size Threshold", slider(pid::SpeckSize, 0)},
        {"Speck Level Threshold", slider(pid::SpeckLevel, 100)},
        {"Speck Connection Threshold", slider(pid::SpeckConnection, 0)},
        {"Hole Size Threshold", slider(pid::HoleSize, 0)},
        {"Hole Alpha Threshold", slider(pid::HoleAlpha, 100)},
        {"Hole Connection Threshold", slider(pid::HoleConnection, 0)},
        {"Enable Spill Killer", check(pid::SpillKillerOn, false)},
        {"Color Mode", popup(pid::ColorMode, int(korv::ColorModeChoice::Red))},
        {"Range", slider(pid::SpillRange, 0)},
        {"Tolerance", slider(pid::SpillTolerance, 0)},
        {"Strength (spill)", slider(pid::SpillStrength, 100)},
        {"Enable Color Matcher", check(pid::MatcherOn, false)},
        {"Strength (matcher)", slider(pid::MatcherStrength, 100)},
        {"Highlight Red", slider(pid::HighlightRed, -50)},
        {"Highlight Green", slider(pid::HighlightGreen, -50)},
        {"Highlight Blue", slider(pid::HighlightBlue, -50)},
        {"Midtone Red", slider(pid::MidtoneRed, 50)},
        {"Midtone Green", slider(pid::MidtoneGreen, 50)},
        {"Midtone Blue", slider(pid::MidtoneBlue, 50)},
        {"Shadow Red", slider(pid::ShadowRed, 50)},
        {"Shadow Green", slider(pid::ShadowGreen, 50)},
        {"Shadow Blue", slider(pid::ShadowBlue, 50)},
        {"Enable Light Wrap", check(pid::LightWrapOn, false)},
        {"Operation", popup(pid::WrapOperation, int(korv::WrapOperationChoice::WrapOnly))},
        {"Background Blur", slider(pid::WrapBackgroundBlur, 0)},
        {"Comp Mode", popup(pid::WrapCompMode, int(korv::CompModeChoice::Over))},
        {"Width", slider(pid::WrapWidth, 20)},
        {"Brightness", slider(pid::WrapBrightness, 0.8)},
        {"Background Layer", [](Host& h) { attachBackground(h, nullptr); }},
    };
    auto bg = background(PF_PixelFormat_ARGB32, 30);
    const auto configured = [&] {
        auto host = sceneHost(PF_PixelFormat_ARGB32);
        attachBackground(*host, bg.get());
        setPopup(*host, pid::CleaningMode, int(korv::CleaningModeChoice::Both));
        setCheck(*host, pid::SpillKillerOn, true);
        setPopup(*host, pid::ColorMode, int(korv::ColorModeChoice::Green));
        setFloat(*host, pid::SpillStrength, 50);
        setCheck(*host, pid::MatcherOn, true);
        setCheck(*host, pid::LightWrapOn, true);
        return host;
    };
    auto base = configured();
    const std::vector<uint8_t> all = renderBytes(*base);
    expectCleanShutdown(*base);
    base.reset();
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        auto host = configured();
        c.apply(*host);
        EXPECT_NE(renderBytes(*host), all);
        expectCleanShutdown(*host);
    }
}

}  // namespace
