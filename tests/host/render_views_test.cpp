// The render end to end through the harness, at each depth and for each view: what the
// default state, a key, the split screen, the alpha levels and the smart render give on a small
// synthetic green-screen frame, each scenario ending with nothing left open.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/support/render_fixture.h"

namespace {

using namespace korv::test;
using korv::ViewChoice;
namespace pid = korv::pid;

// The first test loops over this list, so a new view is checked there once it is added here. The
// expected pixel comes from expectedUnkeyed, whose default case would then apply to it.
constexpr ViewChoice kAllViews[] = {ViewChoice::Comp,
                                    ViewChoice::Matte,
                                    ViewChoice::Foreground,
                                    ViewChoice::Background,
                                    ViewChoice::ProcessedForeground,
                                    ViewChoice::AdjustLightForeground,
                                    ViewChoice::HybridMatte};

// Expected pixel of a view over an opaque input, from the frame alone, with no key made: the
// keyed frame is the input made opaque.
Px expectedUnkeyed(ViewChoice view, A_long x) {
    // The frame colour has 8-bit channels. Dividing by 255 brings them to the 0 to 1 scale on
    // which readPx results are compared, whatever the render depth.
    const PF_Pixel c = frameColour(x);
    // Alpha comes first in Px and is set to 1 here whatever alpha the frame colour carries.
    const Px in{1, c.red / 255.0, c.green / 255.0, c.blue / 255.0};
    switch (view) {
        case ViewChoice::Matte:
        case ViewChoice::HybridMatte:  // the unkeyed core is opaque everywhere
            return {1, 1, 1, 1};
        case ViewChoice::Background:
            return {0, 0, 0, 0};
        default:
            // Comp and the three foreground views land here: with no key made they must all show
            // the input colour.
            return in;
    }
}

// Each pair of depth and view gets a fresh host, so no setting, histogram or output carries over
// from one pair to the next.
TEST(RenderViews, TheDefaultStateGivesAnOpaqueFrameInEveryView) {
    for (PF_PixelFormat depth : kDepths)
        for (ViewChoice view : kAllViews) {
            SCOPED_TRACE(std::string(depthName(depth)) + " view " + std::to_string(int(view)));
            auto host = startHost(depth);
            setView(*host, view);
            ASSERT_EQ(host->render(), PF_Err_NONE) << host->lastMessage();
            for (A_long y = 0; y < kFrameH; ++y)
                for (A_long x = 0; x < kFrameW; ++x) {
                    const Px got = readPx(host->output(), x, y);
                    // The expected pixel depends on the column alone, so every row of the output
                    // has to match the same values.
                    const Px want = expectedUnkeyed(view, x);
                    // One unit: the unkeyed record lifts a colour by at most one 16-bit step.
                    const double tol = 1.0 / 255.0;
                    // Alpha is held far tighter than colour because the expected values are just 0
                    // and 1, which every depth stores exactly.
                    ASSERT_NEAR(got.a, want.a, 1e-9) << x << "," << y;
                    ASSERT_NEAR(got.r, want.r, tol) << x << "," << y;
                    ASSERT_NEAR(got.g, want.g, tol) << x << "," << y;
                    ASSERT_NEAR(got.b, want.b, tol) << x << "," << y;
                }
            // All counts in the top bin of the depth's histogram.
            const KORVANTA_DATA* d = sequenceOf(*host);
            ASSERT_NE(d, nullptr);
            // The 16-bit depth counts alpha from 0 to 32768, while the 8-bit and float depths
            // share a 256-step scale whose top bin is 255.
            const int top = depth == PF_PixelFormat_ARGB64 ? 32768 : 255;
            // This holds for Foreground and Background too while no key is loaded. Once a key is
            // loaded, a Foreground render leaves the histogram empty, as a later test checks.
            EXPECT_EQ(d->alphaHistogram[top], uint32_t(kFrameW * kFrameH));
            EXPECT_EQ(d->histogramIs16Bit, depth == PF_PixelFormat_ARGB64);
            expectCleanShutdown(*host);
        }
}

TEST(RenderViews, AKeyMakesTheBackingTransparentAndKeepsTheForeground) {
    for (PF_PixelFormat depth : kDepths) {
        SCOPED_TRACE(depthName(depth));
        // These two views expose the matte directly, Comp in its alpha and Matte in its grey, so
        // one set of region checks serves both.
        for (ViewChoice view : {ViewChoice::Comp, ViewChoice::Matte}) {
            auto host = startHost(depth);
            loadKey(*host, greenKeyState());
            setView(*host, view);
            ASSERT_EQ(host->render(), PF_Err_NONE) << host->lastMessage();
            for (A_long y = 0; y < kFrameH; ++y)
                for (A_long x = 0; x < kFrameW; ++x) {
                    const Px p = readPx(host->output(), x, y);
                    // The matte view shows the alpha as grey, opaque.
                    const double matte = view == ViewChoice::Matte ? p.r : p.a;
                    if (view == ViewChoice::Matte) {
                        ASSERT_EQ(p.a, 1.0);
                        ASSERT_EQ(p.g, p.r);
                        ASSERT_EQ(p.b, p.r);
                    }
                    // The ends are compared exactly: a backing column must reach 0 and a
                    // foreground column 1 with no residue, while an edge column must lie strictly
                    // between them.
                    switch (regionOf(x)) {
                        case Region::Backing:
                            ASSERT_EQ(matte, 0.0) << x;
                            break;
                        case Region::Edge:
                            ASSERT_GT(matte, 0.0) << x;
                            ASSERT_LT(matte, 1.0) << x;
                            break;
                        case Region::Foreground:
                            ASSERT_EQ(matte, 1.0) << x;
                            break;
                    }
                }
            if (view == ViewChoice::Comp) {
                // The foreground keeps its colour.
                const Px fg = readPx(host->output(), kFrameW - 1, 0);
                EXPECT_NEAR(fg.r, 1.0, 1.0 / 255);
                EXPECT_NEAR(fg.g, 0.0, 1.0 / 255);
            }
            expectCleanShutdown(*host);
        }
    }
}

// One host renders three views in turn with the key loaded once, so the later renders also show
// that a change of view takes effect on a host that has already rendered.
TEST(RenderViews, ForegroundBackgroundAndProcessedForegroundOfAKey) {
    for (PF_PixelFormat depth : kDepths) {
        SCOPED_TRACE(depthName(depth));
        auto host = startHost(depth);
        loadKey(*host, greenKeyState());

        setView(*host, ViewChoice::Foreground);
        ASSERT_EQ(host->render(), PF_Err_NONE);
        for (A_long x = 0; x < kFrameW; ++x) {
            // The comparison is exact and against the host's own input, because this view has to
            // pass the source through without rounding it.
            const Px got = readPx(host->output(), x, 2), in = readPx(host->input(), x, 2);
            ASSERT_EQ(got.a, in.a);
            ASSERT_EQ(got.g, in.g);
            ASSERT_EQ(got.r, in.r);
        }
        // The key wrote nothing for this view: the histogram holds no counts.
        const KORVANTA_DATA* d = sequenceOf(*host);
        // The bins are 32-bit counts; the 64-bit total cannot wrap round to a false zero. It is
        // taken before the next render can write to the histogram.
        uint64_t counted = 0;
        for (uint32_t c : d->alphaHistogram) counted += c;
        EXPECT_EQ(counted, 0u);

        setView(*host, ViewChoice::Background);
        ASSERT_EQ(host->render(), PF_Err_NONE);
        for (A_long x = 0; x < kFrameW; ++x) {
            const Px got = readPx(host->output(), x, 3);
            ASSERT_EQ(got.a + got.r + got.g + got.b, 0.0);
        }

        setView(*host, ViewChoice::ProcessedForeground);
        ASSERT_EQ(host->render(), PF_Err_NONE);
        for (A_long x = 0; x < kFrameW; ++x) {
            const Px got = readPx(host->output(), x, 1);
            ASSERT_EQ(got.a, 1.0);
            // Over backing and edge columns just the alpha is checked; the colour is compared
            // where the foreground is unmixed.
            if (regionOf(x) == Region::Foreground) {
                ASSERT_NEAR(got.r, 1.0, 1.0 / 255);
            }
        }
        expectCleanShutdown(*host);
    }
}

TEST(RenderViews, SplitScreenShowsTheRightViewFromTheSplitColumn) {
    struct Case {
        // The split column is the amount as a percentage of the width: 50 gives 8 and 25 gives 4
        // on a 16-column row. At 0 no column is left of the split, so the right-hand view fills
        // the whole row.
        double amount;
        A_long split;  // first column of the right-hand view
    } cases[] = {{50, 8}, {0, 0}, {25, 4}};
    for (PF_PixelFormat depth : kDepths)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(depthName(depth)) + " amount " + std::to_string(c.amount));
            auto host = startHost(depth);
            // With no key loaded the matte is opaque white and the background view is all zeros,
            // so a single pixel tells which half wrote it.
            setView(*host, ViewChoice::Matte);
            setCheck(*host, pid::SplitScreen, true);
            setPopup(*host, pid::Right, int(ViewChoice::Background));
            setFloat(*host, pid::Amount, c.amount);
            ASSERT_EQ(host->render(), PF_Err_NONE);
            for (A_long x = 0; x < kFrameW; ++x) {
                const Px p = readPx(host->output(), x, 0);
                // The split column is written by both halves, the right-hand view last.
                const bool left = x < c.split;
                // At amount 50, column 7 must read 1 and column 8 must already read 0.
                ASSERT_EQ(p.a, left ? 1.0 : 0.0) << x;
                ASSERT_EQ(p.r, left ? 1.0 : 0.0) << x;
            }
            expectCleanShutdown(*host);
        }
}

// The alpha-levels curve as the effect defines it, computed here on its own.
double levelsTable(double a, double full, double g, double ib, double iw, double ob, double ow) {
    // The levels are fractions, scaled here to the depth's integer range: with full 255, an input
    // black of 0.1 becomes 25.5 and an output white of 0.95 becomes 242.25.
    const double inB = full * ib, inW = full * iw, outB = full * ob, outW = full * ow;
    const double lo = std::min(inB, inW), hi = std::max(inB, inW);
    // The two end tests also cover equal input black and white: any alpha then returns here or on
    // the next line, before the division by zero below. The ends are truncated, not rounded: at
    // full 32768 an output white of 0.95 is 31129.6 and gives 31129.
    if (a <= lo) return std::trunc(outB);
    if (a >= hi) return std::trunc(outW);
    // Adding 0.5 before truncating rounds to nearest, unlike the ends. With full 255, gamma 0.5,
    // input 0.1 to 0.9 and output 0.2 to 0.95, alpha 128 gives (102.5 / 204) squared, about
    // 0.2525, times 191.25 plus 51.5, about 99.8, so 99.
    double v = std::trunc(std::pow((a - inB) / (inW - inB), 1 / g) * (outW - outB) + outB + 0.5);
    return std::clamp(v, 0.0, full);
}
// The float depth uses the same curve on alphas from 0 to 1, with no rounding and no clamp. With
// the levels of the test below, alpha 0.5 gives 0.75 * 0.25 + 0.2 = 0.3875.
double levelsFloat(double a, double g, double ib, double iw, double ob, double ow) {
    if (a <= std::min(ib, iw)) return ob;
    if (a >= std::max(ib, iw)) return ow;
    return (ow - ob) * std::pow((a - ib) / (iw - ib), 1 / g) + ob;
}

TEST(RenderViews, AlphaLevelsChangeTheMatteAsTheirTablesSay) {
    const double g = 0.5, ib = 0.1, iw = 0.9, ob = 0.2, ow = 0.95;
    for (PF_PixelFormat depth : kDepths) {
        SCOPED_TRACE(depthName(depth));
        auto host = startHost(depth);
        loadKey(*host, greenKeyState());
        setView(*host, ViewChoice::Comp);
        ASSERT_EQ(host->render(), PF_Err_NONE);
        std::vector<double> plain;
        // The alphas before levels are copied out now, since the second render on this host
        // replaces the output. They are the inputs from which the expected values are computed.
        for (A_long x = 0; x < kFrameW; ++x) plain.push_back(rawAlpha(host->output(), x, 0));

        setFloat(*host, pid::Gamma, g);
        // The four black and white parameters are in percent, while gamma is passed as it stands.
        setFloat(*host, pid::InputBlack, ib * 100);
        setFloat(*host, pid::InputWhite, iw * 100);
        setFloat(*host, pid::OutputBlack, ob * 100);
        setFloat(*host, pid::OutputWhite, ow * 100);
        ASSERT_EQ(host->render(), PF_Err_NONE);
        const double full = depth == PF_PixelFormat_ARGB64 ? 32768 : 255;
        bool sawEdge = false;
        for (A_long x = 0; x < kFrameW; ++x) {
            const double got = rawAlpha(host->output(), x, 0);
            if (depth == PF_PixelFormat_ARGB128) {
                ASSERT_NEAR(got,
                            levelsFloat(plain[x], g, ib * 100 * 0.01, iw * 100 * 0.01,
                                        ob * 100 * 0.01, ow * 100 * 0.01),
                            1e-6)
                    << x;
            } else {
                // Integer depths must match the table exactly. The levels are taken to percent and
                // back, so the expected value starts from the same percent figures that were set
                // as parameters.
                ASSERT_EQ(got, levelsTable(plain[x], full, g, ib * 100 * 0.01, iw * 100 * 0.01,
                                           ob * 100 * 0.01, ow * 100 * 0.01))
                    << x << " from " << plain[x];
            }
            // Without a partly transparent pixel the columns would test just the two ends of the
            // curve and never its gamma.
            sawEdge = sawEdge ||
                      (plain[x] > 0 && plain[x] < full && depth != PF_PixelFormat_ARGB128) ||
                      (depth == PF_PixelFormat_ARGB128 && plain[x] > 0 && plain[x] < 1);
        }
        EXPECT_TRUE(sawEdge) << "the frame should hold a partly transparent pixel";
        const KORVANTA_DATA* d = sequenceOf(*host);
        // Gamma is compared exactly, as 0.5 has an exact binary form; output white has been
        // through percent, so a few last-place steps are allowed.
        EXPECT_EQ(d->alphaLevels.gamma, g);
        EXPECT_DOUBLE_EQ(d->alphaLevels.outputWhite, ow);
        expectCleanShutdown(*host);
    }
}

TEST(RenderViews, PlainAndSmartRenderGiveTheSameFrame) {
    for (PF_PixelFormat depth : kDepths)
        for (bool keyed : {false, true})
            for (ViewChoice view : {ViewChoice::Comp, ViewChoice::Matte, ViewChoice::Foreground}) {
                SCOPED_TRACE(std::string(depthName(depth)) + (keyed ? " keyed" : " unkeyed") +
                             " view " + std::to_string(int(view)));
                auto host = startHost(depth);
                if (keyed) loadKey(*host, greenKeyState());
                setView(*host, view);
                ASSERT_EQ(host->render(), PF_Err_NONE);
                const std::vector<uint8_t> plain = outputBytes(*host);
                // The output is cleared after its bytes are saved; otherwise a smart render that
                // wrote nothing would still match the plain one.
                host->output().clear();
                PF_PreRenderOutput answer{};
                // The pre-render comes first, asking for the full frame, and its answer is checked
                // before the smart render runs.
                ASSERT_EQ(host->smartPreRender(PF_LRect{0, 0, kFrameW, kFrameH}, &answer),
                          PF_Err_NONE);
                EXPECT_EQ(answer.result_rect.right, kFrameW);
                EXPECT_EQ(answer.flags & PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS, 1);
                ASSERT_EQ(host->smartRender(), PF_Err_NONE) << host->lastMessage();
                // The frames are compared byte for byte with no tolerance, so both render paths
                // have to compute the same result at each depth.
                EXPECT_EQ(outputBytes(*host), plain);
                expectCleanShutdown(*host);
            }
}

TEST(RenderViews, EveryLayerCheckoutIsCheckedInAlsoWithoutALayer) {
    for (PF_PixelFormat depth : kDepths) {
        SCOPED_TRACE(depthName(depth));
        auto host = startHost(depth);
        loadKey(*host, greenKeyState());
        // This edge colour choice is set without the test giving the effect any layer, so the
        // render meets a checkout that may bring back no image.
        setPopup(*host, pid::EdgeColorReplace, int(korv::EdgeReplaceChoice::BgDefocus));
        ASSERT_EQ(host->render(), PF_Err_NONE) << host->lastMessage();
        EXPECT_EQ(host->open().checkouts, 0u);
        // At least one checkout must have happened, or the zero count of open ones above would
        // prove nothing.
        EXPECT_GE(host->totals().checkoutsMade, 1u);
        expectCleanShutdown(*host);
    }
}

}  // namespace
