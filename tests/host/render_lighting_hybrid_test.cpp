// Adjust lighting and the hybrid matte end to end through the harness, at each depth: a green
// screen lit with a strong gradient keys clean with "Adjust Light On/Off" where the plain key
// leaves a residue, the hybrid matte renders, and every view shows its own picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "host/support/render_fixture.h"
#include "host/world.h"

namespace {

using namespace korv::test;
using korv::ViewChoice;
namespace pid = korv::pid;

constexpr A_long kW = 64, kH = 40;

// Pure green falling to 75 % of its brightness across the frame, with a red block in it.
bool inBlock(A_long x, A_long y) {
    return x >= 38 && x < 54 && y >= 10 && y < 30;
}
// Backing pixels at least 6 pixels from the block: where a residue is a fault of the key.
bool clearBacking(A_long x, A_long y) {
    return !(x >= 32 && x < 60 && y >= 4 && y < 36);
}
PF_Pixel litColour(A_long x, A_long y) {
    if (inBlock(x, y)) return {255, 255, 0, 0};
    const double t = double(x) / double(kW - 1);
    return {255, 0, uint8_t(255.0 - 62.0 * t), 0};
}

std::unique_ptr<korv::host::Host> litHost(PF_PixelFormat depth) {
    auto host = startHost(depth, kW, kH);
    for (A_long y = 0; y < kH; ++y)
        for (A_long x = 0; x < kW; ++x) writePx(host->input(), x, y, litColour(x, y));
    loadKey(*host, greenKeyState());
    return host;
}

struct Residue {
    double backing = 0;    // worst alpha over the clear backing
    double blockCore = 1;  // weakest alpha inside the block, 2 pixels in
};
Residue residueOf(const World& out) {
    Residue r;
    for (A_long y = 0; y < kH; ++y)
        for (A_long x = 0; x < kW; ++x) {
            const double a = readPx(out, x, y).a;
            if (clearBacking(x, y)) r.backing = std::max(r.backing, a);
            if (x >= 40 && x < 52 && y >= 12 && y < 28) r.blockCore = std::min(r.blockCore, a);
        }
    return r;
}

TEST(RenderLighting, AGradientScreenKeysCleanWithAdjustLightOnly) {
    for (PF_PixelFormat depth : kDepths) {
        SCOPED_TRACE(depthName(depth));
        Residue plain, adjusted;
        for (bool on : {false, true}) {
            auto host = litHost(depth);
            setCheck(*host, pid::AdjustLight, on);
            ASSERT_EQ(host->render(), PF_Err_NONE) << host->lastMessage();
            (on ? adjusted : plain) = residueOf(host->output());
            expectCleanShutdown(*host);
        }
        EXPECT_GT(plain.backing, 0.5) << "fixture: the dim side shows without adjust lighting";
        EXPECT_EQ(adjusted.backing, 0.0);
        EXPECT_EQ(plain.blockCore, 1.0);
        EXPECT_EQ(adjusted.blockCore, 1.0);
    }
}

// "Light Strength" is the node key's inner radius: a yellow-green patch is backing to a strong
// setting and foreground to a weak one, which changes the reference the frame is evened to.
TEST(RenderLighting, LightStrengthChangesTheFrame) {
    std::vector<uint8_t> weak, strong;
    for (double strength : {5.0, 200.0}) {
        auto host = litHost(PF_PixelFormat_ARGB64);
        for (A_long y = 0; y < 16; ++y)
            for (A_long x = 0; x < 24; ++x) writePx(host->input(), x, y, PF_Pixel{255, 90, 255, 0});
        setCheck(*host, pid::AdjustLight, true);
        setView(*host, ViewChoice::AdjustLightForeground);
        byId(*host, pid::LightStrength).u.fd.value = PF_Fixed(strength * 65536.0);
        ASSERT_EQ(host->render(), PF_Err_NONE) << host->lastMessage();
        (strength < 10 ? weak : strong) = outputBytes(*host);
        expectCleanShutdown(*host);
    }
    EXPECT_NE(weak, strong);
}

TEST(RenderHybrid, TheHybridMatteRendersAndDiffersFromThePlainKey) {
    for (PF_PixelFormat depth : kDepths) {
        SCOPED_TRACE(depthName(depth));
        std::vector<uint8_t> plain, hybrid;
        for (bool on : {false, true}) {
            auto host = litHost(depth);
            setCheck(*host, pid::HybridOn, on);
            setView(*host, ViewChoice::Matte);
            ASSERT_EQ(host->render(), PF_Err_NONE) << host->lastMessage();
            (on ? hybrid : plain) = outputBytes(*host);
            // The block stays solid either way.
            EXPECT_EQ(readPx(host->output(), 46, 20).r, 1.0);
            expectCleanShutdown(*host);
        }
        EXPECT_NE(plain, hybrid);
    }
}

// With both options on and a background layer, no view fails or comes out blank, and no two
// views give the same picture.
TEST(RenderViewsWithOptions, EachViewShowsItsOwnPicture) {
    constexpr ViewChoice kViews[] = {ViewChoice::Comp,
                                     ViewChoice::Matte,
                                     ViewChoice::Foreground,
                                     ViewChoice::Background,
                                     ViewChoice::ProcessedForeground,
                                     ViewChoice::AdjustLightForeground,
                                     ViewChoice::HybridMatte};
    for (PF_PixelFormat depth : kDepths) {
        SCOPED_TRACE(depthName(depth));
        auto background = World::make(kW, kH, depth);
        ASSERT_NE(background, nullptr);
        for (A_long y = 0; y < kH; ++y)
            for (A_long x = 0; x < kW; ++x)
                writePx(*background, x, y, PF_Pixel{255, uint8_t(4 * x), 40, uint8_t(6 * y)});
        std::set<std::vector<uint8_t>> pictures;
        for (ViewChoice view : kViews) {
            SCOPED_TRACE(int(view));
            auto host = litHost(depth);
            host->attachLayer(host->findParamById(pid::BackgroundLayer), background.get());
            setCheck(*host, pid::AdjustLight, true);
            setCheck(*host, pid::HybridOn, true);
            setView(*host, view);
            ASSERT_EQ(host->render(), PF_Err_NONE) << host->lastMessage();
            const auto bytes = outputBytes(*host);
            // The Background view leaves the frame transparent for the host to fill.
            const bool blank =
                std::none_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; });
            EXPECT_EQ(blank, view == ViewChoice::Background);
            pictures.insert(bytes);
            host->attachLayer(host->findParamById(pid::BackgroundLayer), nullptr);
            expectCleanShutdown(*host);
        }
        EXPECT_EQ(pictures.size(), std::size(kViews));
    }
}

// Float frames with NaN and over-range colours through adjust lighting and the hybrid matte,
// in every view: no error, and every alpha a number. (The input alpha stays 1: the Comp view
// multiplies by it, so a NaN there is the view's to limit.)
TEST(RenderViewsWithOptions, FloatFramesWithNaNAndHdrValuesRender) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int v = 1; v <= 7; ++v) {
        SCOPED_TRACE(v);
        auto host = litHost(PF_PixelFormat_ARGB128);
        World& in = host->input();
        for (A_long y = 0; y < kH; y += 3)
            for (A_long x = 0; x < kW; x += 4)
                in.at<PF_PixelFloat>(x, y) = (x + y) % 2 ? PF_PixelFloat{1.0f, nan, 3.0f, -1.0f}
                                                         : PF_PixelFloat{1.0f, 9.0f, inf, nan};
        setCheck(*host, pid::AdjustLight, true);
        setCheck(*host, pid::HybridOn, true);
        setView(*host, ViewChoice(v));
        ASSERT_EQ(host->render(), PF_Err_NONE) << host->lastMessage();
        for (A_long y = 0; y < kH; ++y)
            for (A_long x = 0; x < kW; ++x)
                ASSERT_FALSE(std::isnan(host->output().at<PF_PixelFloat>(x, y).alpha))
                    << x << "," << y;
        expectCleanShutdown(*host);
    }
}

}  // namespace
