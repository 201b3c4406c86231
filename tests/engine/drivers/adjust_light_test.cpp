/*
 * Checks how uneven light on a backing is measured and evened out, from single helpers up to whole
 * keying runs. A coarse grid of nodes samples the backing colour, nodes that land on foreground
 * are filled from their neighbours, and the interpolated grid becomes a simulated background; the
 * simulated foreground then shifts backing-like pixels by the difference between the key colour
 * and that background. Most cases draw a shaded screen with lit_screen, take a record from
 * green_key and compare frames exactly. The driver cases set the lighting flags first, then key
 * between korvcoef_begin and korvcoef_finish. The render thread count is shared by the whole
 * process, so cases change it through Threads.
 */
#include "engine/drivers/adjust_light.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/drivers/korvproc_driver.h"
#include "engine/kernels/korvcoef_prep.h"
#include "engine/model/runtime.h"
#include "tests/engine/support/test_keyer.h"

namespace {

namespace ff = fixcoef_flag;
using korvtest::CountingAllocator;

constexpr pixeli kBacking = {4000, 52000, 6000, 65535};
constexpr pixeli kMagenta = {60000, 1000, 60000, 65535};

// Sets the thread count for a scope. The destructor goes back to one, not to the earlier count, so
// nesting two of these would leave the outer scope on one thread.
struct Threads {
    explicit Threads(int n) { setKorvantaRenderThreads(n); }
    ~Threads() { setKorvantaRenderThreads(1); }
};

// A key whose centre is exactly kBacking. The grid setting and threshold stored here are read by
// the calls that take just the key; generateSimulatedRender is handed both as arguments as well.
fixcoef green_key(int grid = 12, int threshold = 2550) {
    fixcoef c = korvtest::makeGreenKey(ff::replace_complement);
    c.center[0] = kBacking.r, c.center[1] = kBacking.g, c.center[2] = kBacking.b;
    c.adjust_grid = grid;
    c.adjust_threshold = threshold;
    return c;
}

bool same(const std::vector<pixeli>& a, const std::vector<pixeli>& b) {
    // Compares alpha along with the colours. The sizes are compared first, so memcmp cannot run
    // past the shorter frame.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(pixeli)) == 0;
}

bool same_px(const pixeli& a, const pixeli& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// A green screen whose light falls off across the frame: G from 52000 at the left down to
// 52000 - drop at the right, R and B following a little; a magenta disc in the middle.
std::vector<pixeli> lit_screen(int w, int h, int drop, bool disc = true) {
    std::vector<pixeli> f(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Light falls mostly along x: t is 0 at the top left, 0.7 at the top right and 1 at
            // the bottom right. With a drop of 25000 the top right green is 52000 - 17500 = 34500.
            // Both sides must be at least 2, or this divides by zero, and drop must stay within
            // 52000 for the result to fit 16 bits.
            const float t = float(x) / float(w - 1) * 0.7f + float(y) / float(h - 1) * 0.3f;
            pixeli p = {uint16_t(4000 - 1500 * t), uint16_t(52000 - drop * t),
                        uint16_t(6000 - 2000 * t), 65535};
            const float dx = float(x - w / 2), dy = float(y - h / 2);
            // The disc's radius is a quarter of the height: for h = 20 the limit is 400 / 16 = 25,
            // so 5 pixels.
            if (disc && dx * dx + dy * dy < float(h * h) / 16.0f) p = kMagenta;
            f[size_t(y) * w + x] = p;
        }
    return f;
}

// ---- the 3 x 3 grid, by hand --------------------------------------------------------------

// 21 x 21 pixels and a grid setting of 2: nodes at 5, 10 and 15 on each axis (steps of 10,
// inset 5), each in a flat region of its own colour. Nodes (1, 1), (1, 2) and (2, 2) are
// magenta; the six others are greens of slightly different brightness.
constexpr int kSide = 21;
// Splits an axis into 0..7, 8..12 and 13..20. Nodes at 5, 10 and 15 thus have at least two pixels
// of their own colour on either side, and a small patch around a node measures one flat colour.
int region(int v) {
    return v < 8 ? 0 : v < 13 ? 1 : 2;
}
bool magenta_node(int ix, int iy) {
    return (ix == 1 && iy == 1) || (ix == 1 && iy == 2) || (ix == 2 && iy == 2);
}
pixeli node_colour(int ix, int iy) {
    if (magenta_node(ix, iy)) return kMagenta;
    // The green differs at each of the nine positions, so a swapped axis or a wrong index shows
    // up. Node (2, 1), for example, is 4200, 52000 - 300 * 7 = 49900, 6050.
    return {uint16_t(4000 + 100 * ix), uint16_t(52000 - 300 * (ix * 3 + iy)),
            uint16_t(6000 + 50 * iy), 65535};
}
std::vector<pixeli> node_frame() {
    std::vector<pixeli> f(size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            f[size_t(y) * kSide + x] = node_colour(region(x), region(y));
    return f;
}

// The weighted mean of the fill: edge neighbours weigh 1, diagonal ones 0.70710677, summed
// over dx then dy ascending, each channel truncated.
struct Nb {
    pixeli c;
    bool diagonal;
};
// The list must be non-empty, as wsum divides the sums, and it must be in the order given above:
// float addition depends on order, and the result is compared exactly. Alpha comes out 0, which is
// what a filled node holds in the grid.
pixeli weighted(std::initializer_list<Nb> nbs) {
    float s[3] = {0, 0, 0}, wsum = 0;
    for (const Nb& n : nbs) {
        const float w = n.diagonal ? 0.70710677f : 1.0f;
        s[0] += float(n.c.r) * w, s[1] += float(n.c.g) * w, s[2] += float(n.c.b) * w;
        wsum += w;
    }
    return {uint16_t(s[0] / wsum), uint16_t(s[1] / wsum), uint16_t(s[2] / wsum), 0};
}

TEST(BackingGrid, ThreeByThreeGridIsMeasuredAndFilledInItsOrder) {
    const auto src = node_frame();
    fixcoef key = green_key(2);
    // A setting of n gives n + 1 nodes per axis: 3 x 3 = 9 here, and 13 x 13 = 169 for the setting
    // of 12 used further down.
    std::vector<pixeli> dst(src.size()), grid(9);
    ASSERT_EQ(generateSimulatedRender(src.data(), dst.data(), kSide, kSide, 2, 2550, &key,
                                      grid.data(), kSimBackground),
              kKorvOk);
    // The grid is stored column by column, so ix is the slow index, unlike in the row-ordered
    // frames.
    const auto at = [&](int ix, int iy) { return grid[size_t(ix) * 3 + size_t(iy)]; };
    for (int ix = 0; ix < 3; ++ix)
        for (int iy = 0; iy < 3; ++iy)
            if (!magenta_node(ix, iy)) {
                // Measured nodes carry full alpha, filled ones 0, so this comparison also tells
                // the two kinds apart.
                EXPECT_TRUE(same_px(at(ix, iy), node_colour(ix, iy))) << ix << "," << iy;
            }
    // (1, 1) has six backing neighbours and goes first, then (1, 2) with three (it sees the
    // filled (1, 1)), then (2, 2) with one.
    const auto c = node_colour;
    // Three edge neighbours and three diagonal ones weigh 3 + 3 * 0.7071 = 5.1213 together. For
    // green that is (152700 + 153600 * 0.7071) / 5.1213 = 51024 after truncation.
    const pixeli f11 = weighted({{c(0, 0), true},
                                 {c(0, 1), false},
                                 {c(0, 2), true},
                                 {c(1, 0), false},
                                 {c(2, 0), true},
                                 {c(2, 1), false}});
    // Node (2, 2) also touches (1, 2) but is still unfilled at this point, so it is left out of
    // the mean. A different fill order would change this value.
    const pixeli f12 = weighted({{c(0, 1), true}, {c(0, 2), false}, {f11, false}, {c(2, 1), true}});
    // The last node sees two filled neighbours and one measured one; the filled ones count with
    // the same weights.
    const pixeli f22 = weighted({{f11, true}, {f12, false}, {c(2, 1), false}});
    EXPECT_TRUE(same_px(at(1, 1), f11));
    EXPECT_TRUE(same_px(at(1, 2), f12));
    EXPECT_TRUE(same_px(at(2, 2), f22));

    // The simulated background is the grid interpolated, exact at the nodes (x, y = 0, 10, 20)
    // with full alpha everywhere.
    for (int ix = 0; ix < 3; ++ix)
        for (int iy = 0; iy < 3; ++iy) {
            // The nodes were measured at 5, 10 and 15, yet the interpolation spreads the grid over
            // the full frame, so node (2, 2) is read back at pixel (20, 20).
            const pixeli p = dst[size_t(iy * 10) * kSide + size_t(ix * 10)];
            const pixeli n = at(ix, iy);
            EXPECT_TRUE(p.r == n.r && p.g == n.g && p.b == n.b && p.a == 65535) << ix << "," << iy;
        }
}

TEST(BackingGrid, CountsAndBoundaryRules) {
    // The limit itself still counts as backing; foreground starts one above it.
    EXPECT_FALSE(korv_node_is_foreground(19660));
    EXPECT_TRUE(korv_node_is_foreground(19661));

    auto g = std::make_unique<GRID>();
    g->nodes_x = g->nodes_y = 3;
    // Marks the whole node array, including entries beyond the 3 x 3 part in use, so a count that
    // strayed past the grid could pick up extra foreground nodes.
    for (auto& n : g->nodes) n.state = kNodeForeground;
    grid_node(g.get(), 0, 0).state = kNodeBacking;
    grid_node(g.get(), 2, 2).state = kNodeBacking;
    // The two backing nodes are the corners (0, 0) and (2, 2), both diagonal neighbours of the
    // centre.
    EXPECT_EQ(getCount(g.get(), 1, 1, kNodeBacking), 2);
    EXPECT_EQ(getCount(g.get(), 0, 1, kNodeBacking), 1) << "neighbours outside the grid";
    // A corner has just three neighbours inside the grid: (0, 1), (1, 0) and (1, 1).
    EXPECT_EQ(getCount(g.get(), 0, 0, kNodeForeground), 3);
    grid_node(g.get(), 1, 1).state = kNodeFilled;
    EXPECT_EQ(getCount(g.get(), 1, 1, kNodeBacking), 0) << "a filled node counts nothing";

    // The setter limits its argument to 0..10 and returns the value that took effect.
    EXPECT_EQ(setKorvantaAdjustLightingOuterGridBoundry(-3), 0);
    EXPECT_EQ(setKorvantaAdjustLightingOuterGridBoundry(40), 10);
    EXPECT_EQ(setKorvantaAdjustLightingOuterGridBoundry(5), 5);
    EXPECT_EQ(getKorvantaAdjustLightingOuterGridBoundry(), 5);

    // Grid settings are limited to 0..99; 99 means 100 nodes along an axis.
    EXPECT_EQ(korv_adjust_grid_setting(-7), 0);
    EXPECT_EQ(korv_adjust_grid_setting(12), 12);
    EXPECT_EQ(korv_adjust_grid_setting(99), 99);
    EXPECT_EQ(korv_adjust_grid_setting(100000), 99);
}

TEST(BackingGrid, PureBackingNeedsNoFillAndNoBackingLeavesTheCopy) {
    std::vector<pixeli> backing(size_t(40) * 30, kBacking), dst(backing.size());
    fixcoef key = green_key(12);
    std::vector<pixeli> grid(169);
    ASSERT_EQ(generateSimulatedRender(backing.data(), dst.data(), 40, 30, 12, 2550, &key,
                                      grid.data(), kSimForeground),
              kKorvOk);
    for (const pixeli& n : grid) EXPECT_TRUE(same_px(n, kBacking));
    // The bilinear blend of four equal nodes is truncated, so between nodes the reference may
    // fall one unit short and the backing moves up by that unit.
    for (const pixeli& p : dst) {
        // The sum allows one unit of truncation in each of the three channels.
        ASSERT_LE(std::abs(int(p.r) - int(kBacking.r)) + std::abs(int(p.g) - int(kBacking.g)) +
                      std::abs(int(p.b) - int(kBacking.b)),
                  3);
        ASSERT_EQ(p.a, 65535);
    }

    // The odd alpha of 1234 shows whether the frame is a true copy: a processed pixel would come
    // out with 65535.
    std::vector<pixeli> magenta(backing.size(), {60000, 1000, 60000, 1234});
    // Filled with a marker, so a grid written despite the lack of backing nodes would be noticed.
    std::vector<pixeli> grid2(169, pixeli{1, 2, 3, 4});
    ASSERT_EQ(generateSimulatedRender(magenta.data(), dst.data(), 40, 30, 12, 2550, &key,
                                      grid2.data(), kSimForeground),
              kKorvOk);
    EXPECT_TRUE(same(dst, magenta)) << "no backing node: the copy, alpha included";
    EXPECT_TRUE(same_px(grid2[0], pixeli{1, 2, 3, 4})) << "no grid to hand out";
}

// ---- likelihood and the simulated foreground ----------------------------------------------

TEST(SimulatedFrames, LikelihoodRampAndColourTest) {
    // The ramp is 1 - (1.5 * d - 0.25), held to 0..1: it leaves 1 at d = 1/6, passes 0.5 at d =
    // 0.5 and reaches 0 at d = 5/6. NaN gives 0, so a pixel without a usable distance is treated
    // as foreground.
    EXPECT_EQ(korv_likely_ramp(0.0f), 1.0f);
    EXPECT_EQ(korv_likely_ramp(1.0f / 6.0f), 1.0f);
    EXPECT_EQ(korv_likely_ramp(0.5f), 0.5f);
    EXPECT_EQ(korv_likely_ramp(5.0f / 6.0f), 0.0f);
    EXPECT_EQ(korv_likely_ramp(0.9f), 0.0f);
    EXPECT_EQ(korv_likely_ramp(std::numeric_limits<float>::quiet_NaN()), 0.0f);

    EXPECT_EQ(calculateLikelyBG(kBacking, kBacking), 1.0f);
    // A grey has no chroma, which alone puts it a distance of 1 from the backing, past the end of
    // the ramp.
    EXPECT_EQ(calculateLikelyBG({30000, 30000, 30000, 65535}, kBacking), 0.0f) << "neutral grey";
    EXPECT_EQ(calculateLikelyBG(kMagenta, kBacking), 0.0f);
    // Half as bright is half the chroma: d = 0.5.
    EXPECT_EQ(calculateLikelyBG({2000, 26000, 3000, 65535}, kBacking), 0.5f);
    // A tenth dimmer is within 1/6: backing for certain.
    EXPECT_EQ(calculateLikelyBG({3600, 46800, 5400, 65535}, kBacking), 1.0f);

    float h = 0, s = 0, v = 0;
    rgb_to_hsv({65535, 65535, 65535, 0}, &h, &s, &v);
    EXPECT_EQ(v, 1.0f) << "clamped";
    EXPECT_EQ(s, 0.0f);
}

// The likelihood as written out plainly, every step in the precision it is defined in.
float reference_likely(const pixeli& p, const pixeli& backing) {
    // Treats chroma as a point in a plane: the distance from the origin is the saturation, the
    // angle is the hue in turns.
    const auto hsv = [](const pixeli& c, float* h, float* s) {
        const float r = float(c.r) / 65535.0f, g = float(c.g) / 65535.0f, b = float(c.b) / 65535.0f;
        // The weights of either axis add up to zero, give or take rounding, so equal channels land
        // on the origin whatever their brightness.
        const float Y = -0.81649655f * r + 0.40824828f * g + 0.40824828f * b;
        const float X = -0.70710677f * g + 0.70710677f * b;
        *s = std::min(1.0f, float(std::sqrt(double(Y) * double(Y) + double(X) * double(X))));
        *h = float(double(atan2f(Y, X)) / 6.283);
    };
    float hb, sb, hp, sp;
    hsv(backing, &hb, &sb);
    hsv(p, &hp, &sp);
    // Saturation is measured relative to the backing's, which makes the backing itself 1. For a
    // nearly grey backing the division is skipped, since a tiny or zero divisor would blow the
    // ratio up.
    if (sb >= 0.05f) {
        sp = sp / sb;
        sb = 1.0f;
    }
    // Hue wraps around, so the shorter way is taken. With hp = 0.45 and hb = -0.45 the plain
    // difference is 0.9; hp becomes -0.55 and the difference -0.1.
    if (hp - hb > 0.5f)
        hp = hp - 1.0f;
    else if (hb - hp > 0.5f)
        hp = hp + 1.0f;
    // The factor of 6 makes a sixth of a turn in hue weigh as much as losing the backing's whole
    // saturation.
    const float a = 6.0f * hp - 6.0f * hb, c = sp - sb;
    const float d = sqrtf(a * a + c * c);
    if (d > 1.0f) return 0.0f;
    // Worked out in double and then narrowed; doing it in float could round differently, and the
    // comparison allows no tolerance.
    const float t = float(double(d) * 1.5 - 0.25);
    // For d = 0.5, t is 0.5 and the likelihood 0.5. A negative t, from a d below 1/6, means
    // backing for certain.
    return t < 0.0f ? 1.0f : t > 1.0f ? 0.0f : 1.0f - t;
}

TEST(SimulatedFrames, LikelihoodMatchesItsPlainForm) {
    // A fixed seed makes the pixel sequence repeatable. It must not be zero, because this
    // shift-and-xor generator would then return zero for good.
    uint32_t s = 99;
    const auto next = [&] {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        return s;
    };
    // The grey and black entries have too little saturation to be divided by, so they exercise the
    // branch that skips the scaling.
    const pixeli backings[] = {
        kBacking, {3000, 6000, 50000, 0}, {20000, 20000, 20000, 0}, {65535, 0, 0, 0}, {0, 0, 0, 0}};
    for (const pixeli& b : backings) {
        // The backing's part is worked out once and reused for its 200000 pixels; it must give the
        // same bits as starting afresh for each pixel.
        const KorvLikelyBacking prepared = korv_likely_backing(b);
        for (int i = 0; i < 200000; ++i) {
            const uint32_t v = next();
            // Red and green come from the two halves of one draw, blue from a second draw.
            pixeli p = {uint16_t(v), uint16_t(v >> 16), uint16_t(next()), 0};
            if (i % 2) {  // near the backing, where the ramp is not flat
                // The offsets run from -10000 to 10000 per channel, and the clamp keeps the sum
                // within 16 bits.
                p = {uint16_t(std::clamp(int(b.r) + int(v % 20001) - 10000, 0, 65535)),
                     uint16_t(std::clamp(int(b.g) + int((v >> 8) % 20001) - 10000, 0, 65535)),
                     uint16_t(std::clamp(int(b.b) + int((v >> 16) % 20001) - 10000, 0, 65535)), 0};
            }
            const float want = reference_likely(p, b);
            ASSERT_EQ(korv_likely(prepared, p), want) << p.r << " " << p.g << " " << p.b;
        }
    }
}

TEST(SimulatedFrames, ForegroundMovesBackingByTheReferenceDifference) {
    // Against a plate 1000 darker than the backing, the backing itself is moved 1000 up; a
    // grey is left alone; the moves saturate at 0 and 65535.
    const float backing[3] = {4000, 52000, 6000};
    // The third pixel is greener than the backing but close in hue, so it is still partly backing,
    // with a likelihood of about 0.68.
    const std::vector<pixeli> src = {kBacking, {30000, 30000, 30000, 7}, {100, 65000, 120, 9}};
    // The second plate pixel is black: with any likelihood above zero the grey would move by a
    // large step, so an unchanged grey proves its likelihood is 0.
    const std::vector<pixeli> plate = {{3000, 51000, 5000, 0}, {0, 0, 0, 0}, {9000, 0, 9000, 0}};
    std::vector<pixeli> dst(3);
    ASSERT_EQ(generateDiffKeyBasedAdjustLightingSimulatedFG(src.data(), plate.data(), dst.data(), 3,
                                                            1, backing),
              kKorvOk);
    EXPECT_TRUE(same_px(dst[0], pixeli{5000, 53000, 7000, 65535}));
    // Alpha is written as full even where the colour stays and the source alpha was 7.
    EXPECT_TRUE(same_px(dst[1], pixeli{30000, 30000, 30000, 65535}));
    // The saturation checks below depend on this: with a likelihood of 0 the pixel would not move
    // at all. Green aims at 65000 plus a share of 52000, red at 100 minus a share of 5000.
    ASSERT_GT(calculateLikelyBG(src[2], kBacking), 0.0f);
    EXPECT_EQ(dst[2].g, 65535);
    EXPECT_EQ(dst[2].r, 0);
}

TEST(SimulatedFrames, GridOffOneRowOrColumnAndOtherModes) {
    auto src = lit_screen(30, 20, 20000);
    fixcoef key = green_key();
    // A marker frame tells "nothing written" apart from "source copied", which the next two calls
    // must do respectively.
    const std::vector<pixeli> sentinel(src.size(), pixeli{1, 2, 3, 4});
    auto dst = sentinel;
    EXPECT_EQ(generateSimulatedRender(src.data(), dst.data(), 30, 20, 0, 2550, &key, nullptr, 0),
              kKorvOk);
    EXPECT_TRUE(same(dst, sentinel)) << "grid setting 0 writes nothing";
    EXPECT_EQ(generateSimulatedRender(src.data(), dst.data(), 30, 20, 12, 2550, &key, nullptr, 7),
              kKorvOk);
    EXPECT_TRUE(same(dst, src)) << "an unknown mode leaves the copy";

    // With a single row or column there is no span to interpolate over, and the source comes back
    // as a copy.
    for (auto [w, h] : {std::pair{1, 20}, std::pair{30, 1}, std::pair{1, 1}}) {
        std::vector<pixeli> s(size_t(w) * h, kBacking), d(s.size(), pixeli{1, 2, 3, 4});
        EXPECT_EQ(generateSimulatedRender(s.data(), d.data(), w, h, 12, 2550, &key, nullptr, 0),
                  kKorvOk);
        EXPECT_TRUE(same(d, s)) << w << " x " << h;
    }

    // Mode 2: backing 65535, far colours 0.
    ASSERT_EQ(generateSimulatedRender(src.data(), dst.data(), 30, 20, 12, 2550, &key, nullptr,
                                      kSimLikelihood),
              kKorvOk);
    EXPECT_TRUE(same_px(dst[0], pixeli{65535, 65535, 65535, 65535}));
    // Pixel (15, 10) is the centre of the magenta disc.
    EXPECT_TRUE(same_px(dst[size_t(10) * 30 + 15], pixeli{0, 0, 0, 65535}));

    // A huge grid setting is limited to the 100 nodes the grid holds.
    key.adjust_grid = 5000;
    // The null grid argument means that the caller does not want the nodes back.
    EXPECT_EQ(generateAdjustLightingSimulatedBG(src.data(), dst.data(), 30, 20, &key, nullptr),
              kKorvOk);
}

TEST(SimulatedFrames, ThreadsAndInPlaceGiveTheSameFrame) {
    // Neither side divides evenly by 2, 3 or 7, so the threads cannot all get equal shares of the
    // frame.
    const int w = 97, h = 61;
    const auto src = lit_screen(w, h, 25000);
    fixcoef key = green_key();
    for (int mode : {kSimForeground, kSimBackground, kSimLikelihood}) {
        std::vector<pixeli> one(src.size()), grid1(169), grid4(169);
        ASSERT_EQ(generateSimulatedRender(src.data(), one.data(), w, h, 12, 2550, &key,
                                          grid1.data(), mode),
                  kKorvOk);
        for (int t : {2, 3, 7}) {
            // Ends with this pass of the loop, so the in-place run below is back on one thread.
            const Threads threads(t);
            std::vector<pixeli> many(src.size());
            ASSERT_EQ(generateSimulatedRender(src.data(), many.data(), w, h, 12, 2550, &key,
                                              grid4.data(), mode),
                      kKorvOk);
            EXPECT_TRUE(same(one, many)) << "mode " << mode << ", " << t << " threads";
            EXPECT_TRUE(same(grid1, grid4));
        }
        // Source and destination are the same buffer here, so a pixel that was read again after
        // being overwritten would change the result.
        auto inPlace = src;
        ASSERT_EQ(generateSimulatedRender(inPlace.data(), inPlace.data(), w, h, 12, 2550, &key,
                                          nullptr, mode),
                  kKorvOk);
        EXPECT_TRUE(same(one, inPlace)) << "mode " << mode;
    }
}

// A frame's result depends on its own inputs only: not on what was rendered before it, and
// the threshold counts even when the frame and the backing stay the same.
TEST(SimulatedFrames, NodeKeyDependsOnItsInputsOnly) {
    const int w = 64, h = 40;
    auto a = lit_screen(w, h, 30000);
    const auto b = lit_screen(w, h, 5000, false);
    fixcoef key = green_key();
    fixcoef blue = green_key();
    // A blue key colour for the run in between, so both the frame and the backing differ from the
    // first call.
    blue.center[0] = 3000, blue.center[1] = 6000, blue.center[2] = 50000;
    std::vector<pixeli> first(a.size()), again(a.size()), other(a.size());
    ASSERT_EQ(generateAdjustLightingSimulatedFG(a.data(), first.data(), w, h, &key, nullptr),
              kKorvOk);
    ASSERT_EQ(generateAdjustLightingSimulatedFG(b.data(), other.data(), w, h, &blue, nullptr),
              kKorvOk);
    // Repeats the first call after the unrelated one; anything carried over from that would make
    // the frames differ.
    ASSERT_EQ(generateAdjustLightingSimulatedFG(a.data(), again.data(), w, h, &key, nullptr),
              kKorvOk);
    EXPECT_TRUE(same(first, again));

    std::vector<pixeli> strong(a.size());
    // Same frame and same backing, with just the threshold changed: a stored node key matched on
    // frame and backing alone would wrongly be reused.
    key.adjust_threshold = 40000;
    ASSERT_EQ(generateAdjustLightingSimulatedFG(a.data(), strong.data(), w, h, &key, nullptr),
              kKorvOk);
    EXPECT_FALSE(same(first, strong)) << "Light Strength changes the grid";
}

TEST(SimulatedFrames, AutomaticKeyFrameIsAlwaysWritten) {
    const auto src = lit_screen(30, 20, 9000);
    fixcoef key = green_key();
    std::vector<pixeli> frame(src.size(), pixeli{1, 2, 3, 4}), expected(src.size());
    // Unlike generateSimulatedRender, which leaves the destination untouched at grid setting 0,
    // this call has to fill it, so the marker pixels must be gone.
    ASSERT_EQ(korv_simulated_foreground_for_key(src.data(), frame.data(), 30, 20, 0, 2550, &key),
              kKorvOk);
    EXPECT_TRUE(same(frame, src)) << "grid off: the image itself";
    ASSERT_EQ(korv_simulated_foreground_for_key(src.data(), frame.data(), 30, 20, 12, 2550, &key),
              kKorvOk);
    ASSERT_EQ(generateSimulatedRender(src.data(), expected.data(), 30, 20, 12, 2550, &key, nullptr,
                                      kSimForeground),
              kKorvOk);
    EXPECT_TRUE(same(frame, expected));
}

// ---- float wrappers -----------------------------------------------------------------------

TEST(SimulatedFrames, FloatWrappersLimitFirstAndConvertBack) {
    // Greys only: no backing node, so the frame is the source through 16 bits and back.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<pixelf> src(size_t(12) * 12, pixelf{0.5f, 0.5f, 0.5f, 1.0f});
    src[0] = {1.0f, 0.5f, 0.0f, 1.0f};
    src[1] = {nan, inf, -inf, 1.0f};
    src[2] = {1e30f, -1e30f, 0.25f, nan};
    fixcoef key = green_key();
    std::vector<pixelf> dst(src.size());
    // The first argument is the value that stands for white: 1.0 here, 65535 in the cases that
    // hold 16-bit values in floats.
    ASSERT_EQ(generateAdjustLightingSimulatedFG_Float(1.0f, src.data(), dst.data(), 12, 12, &key,
                                                      nullptr),
              kKorvOk);
    EXPECT_EQ(dst[0].r, 1.0f);
    // Conversion to 16 bits truncates: 0.5 * 65535 = 32767.5 becomes 32767, so the half comes back
    // slightly low.
    EXPECT_EQ(dst[0].g, 32767.0f * (1.0f / 65535.0f));
    EXPECT_FLOAT_EQ(dst[0].g, 0.499992371f);
    EXPECT_EQ(dst[0].b, 0.0f);
    // NaN becomes 0 and the infinities go to the ends of the range, as do the finite values of
    // 1e30 and -1e30 in the next pixel.
    EXPECT_EQ(dst[1].r, 0.0f) << "NaN";
    EXPECT_EQ(dst[1].g, 1.0f);
    EXPECT_EQ(dst[1].b, 0.0f);
    EXPECT_EQ(dst[2].r, 1.0f);
    EXPECT_EQ(dst[2].g, 0.0f);
    EXPECT_EQ(dst[2].a, 0.0f);
    EXPECT_EQ(dst[5].a, 1.0f);

    // A white level of zero or NaN cannot scale anything and is refused as a bad argument.
    EXPECT_EQ(generateAdjustLightingSimulatedFG_Float(0.0f, src.data(), dst.data(), 12, 12, &key,
                                                      nullptr),
              kKorvErrArgs);
    EXPECT_EQ(
        generateAdjustLightingSimulatedBG_Float(nan, src.data(), dst.data(), 12, 12, &key, nullptr),
        kKorvErrArgs);
}

TEST(SimulatedFrames, FloatKeyFrameKeepsTheFloatColourWhereNothingWasEvenedOut) {
    const int w = 40, h = 30;
    const auto lit = lit_screen(w, h, 25000);
    std::vector<pixelf> src(lit.size());
    // The quarter added to red cannot survive 16 bits, so the source is not exactly representable
    // there.
    for (size_t i = 0; i < lit.size(); ++i)
        src[i] = {float(lit[i].r) + 0.25f, float(lit[i].g), float(lit[i].b), 65535.0f};
    const size_t centre = size_t(h / 2) * w + w / 2;
    // This pixel sits in the middle of the disc, where the likelihood is 0 and nothing is shifted.
    // Its red is above white and its green has a fraction, so either loss would show.
    src[centre] = {90000.0f, 1000.5f, 70000.0f, 65535.0f};  // over range, far from the backing
    fixcoef key = green_key();
    std::vector<pixelf> sim(src.size()), plain(src.size());
    ASSERT_EQ(korv_simulated_float_for_key(src.data(), sim.data(), w, h, &key, kSimForeground),
              kKorvOk);
    ASSERT_EQ(generateAdjustLightingSimulatedFG_Float(65535.0f, src.data(), plain.data(), w, h,
                                                      &key, nullptr),
              kKorvOk);
    // The untouched float colour is expected here, not the value that went through 16 bits.
    EXPECT_EQ(sim[centre].r, 90000.0f);
    EXPECT_EQ(sim[centre].g, 1000.5f);
    EXPECT_EQ(plain[centre].r, 65535.0f) << "the wrapper itself goes through 16 bits";
    // The top right corner has a green of 34500 against the key's 52000, so it is backing that
    // must have moved.
    EXPECT_NE(sim[w - 1].g, src[w - 1].g) << "the dim backing corner was evened out";
}

// Each allocation fails in turn, with a new threshold every time so that the node key is
// rebuilt too: the call reports it (or, where only the prepared face table failed, keys the
// same frame without it) and holds nothing afterwards.
TEST(SimulatedFrames, EveryFailedAllocationIsReportedAndFreed) {
    const int w = 24, h = 18;
    const auto src = lit_screen(w, h, 8000);
    std::vector<pixelf> srcF(src.size());
    for (size_t i = 0; i < src.size(); ++i)
        srcF[i] = {float(src[i].r), float(src[i].g), float(src[i].b), 65535.0f};
    for (bool floatFrame : {false, true}) {
        SCOPED_TRACE(floatFrame);
        fixcoef key = green_key();
        key.flag |= ff::adjust_lighting;
        korvcoef_begin(&key);
        std::vector<pixeli> good(src.size()), out(src.size());
        std::vector<pixelf> goodF(src.size()), outF(src.size());
        // Picks the 16-bit or float driver by the outer loop's flag; just the matching pair of
        // buffers is written and compared.
        const auto run = [&](std::vector<pixeli>& o, std::vector<pixelf>& oF) {
            return floatFrame ? doKorvProc_Float(65535.0f, srcF.data(), oF.data(), nullptr, nullptr,
                                                 w, h, &key, nullptr)
                              : doKorvProc(const_cast<pixeli*>(src.data()), o.data(), nullptr,
                                           nullptr, w, h, &key, nullptr);
        };
        int requests = 0;
        // The first pass, with fail = 0, lets everything succeed and counts the requests; the
        // passes after it fail request 1, 2 and so on up to that count. The extra test for 0 is
        // needed because requests is still 0 when the loop starts.
        for (int fail = 0; fail == 0 || fail <= requests; ++fail) {
            SCOPED_TRACE(fail);
            // Thresholds go up in pairs: pass 3 uses 3006 for the frame under test and 3007 for
            // the one in between, so no pass meets a threshold from an earlier one.
            const int threshold = 3000 + 2 * fail;
            key.adjust_threshold = threshold;
            ASSERT_EQ(run(good, goodF), kKorvOk);
            key.adjust_threshold = threshold + 1;  // the cache now holds another node key
            ASSERT_EQ(run(out, outF), kKorvOk);
            key.adjust_threshold = threshold;
            // Created after the two ordinary runs, so their requests are neither counted nor
            // failed.
            CountingAllocator count(fail);
            const int rc = run(out, outF);
            // Must hold on success and on failure alike: an early return may not leave a block
            // behind.
            EXPECT_EQ(count.outstanding(), 0);
            if (fail == 0) {
                requests = count.requests();
                ASSERT_EQ(rc, kKorvOk);
            }
            if (rc == kKorvOk)
                EXPECT_TRUE(floatFrame ? std::memcmp(outF.data(), goodF.data(),
                                                     outF.size() * sizeof(pixelf)) == 0
                                       : same(out, good));
            else
                EXPECT_EQ(rc, kKorvErrNoMemory);
        }
        // Guards the loop itself: with no requests counted, it would end without having failed a
        // single allocation.
        EXPECT_GE(requests, 3);
        korvcoef_finish(&key);
    }
}

// ---- through the driver -------------------------------------------------------------------

// The keyed matte over the backing of a strongly lit screen: with adjust lighting the screen
// keys transparent, without it the dim side keeps a residue. Pixels within a node step of the
// disc are left out: a node whose patch straddles the disc's edge measures a mix.
TEST(AdjustLightingDriver, EvenedScreenKeysCleanWhereThePlainKeyLeavesResidue) {
    const int w = 80, h = 50;
    auto src = lit_screen(w, h, 7000);
    fixcoef key = green_key();
    for (int a = 0; a < kNumAxes; ++a) {
        key.inner_radius[a] = 3000, key.mid_radius[a] = 9000, key.outer_radius[a] = 14000;
    }
    // Works on its own copy of the key and sets the flags before korvcoef_begin, so the
    // preparation sees them and each begin has its finish.
    const auto residue = [&](uint32_t extra) {
        fixcoef k = key;
        k.flag |= extra;
        korvcoef_begin(&k);
        std::vector<pixeli> out(src.size());
        const int rc = doKorvProc(src.data(), out.data(), nullptr, nullptr, w, h, &k, nullptr);
        korvcoef_finish(&k);
        EXPECT_EQ(rc, kKorvOk);
        long worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * w + x;
                const float dx = float(x - w / 2), dy = float(y - h / 2);
                // The disc's radius is 12.5 and the margin 8 pixels. A node step is about 79 / 12
                // = 6.6 across and 49 / 12 = 4.1 down, so the margin covers it both ways.
                const bool nearDisc = std::sqrt(dx * dx + dy * dy) < float(h) / 4.0f + 8.0f;
                // The highest remaining alpha counts, so one visible backing pixel is enough to
                // fail the evened case.
                if (!nearDisc) worst = std::max<long>(worst, out[i].a);
            }
        return worst;
    };
    EXPECT_GT(residue(0), 20000) << "fixture: the plain key leaves the dim side visible";
    EXPECT_EQ(residue(ff::adjust_lighting), 0);

    // The same screen at 8 bits.
    std::vector<pixel_bgr8> src8(src.size()), out8(src.size());
    // Keeps the high byte, so a green of 52000 becomes 203; the 8-bit pixel is stored blue first.
    for (size_t i = 0; i < src.size(); ++i)
        src8[i] = {uint8_t(src[i].b >> 8), uint8_t(src[i].g >> 8), uint8_t(src[i].r >> 8)};
    const auto residue8 = [&](uint32_t extra) {
        fixcoef k = key;
        k.flag |= extra;
        korvcoef_begin(&k);
        std::vector<unsigned char> alpha(src.size());
        // The 8-bit driver writes its matte to a separate plane, which is what gets inspected
        // below.
        EXPECT_EQ(doKorvProcAndDefocus_8bit(src8.data(), nullptr, nullptr, w, h, &k, nullptr, 0, 0,
                                            out8.data(), alpha.data(), 0.0f),
                  kKorvOk);
        korvcoef_finish(&k);
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float dx = float(x - w / 2), dy = float(y - h / 2);
                if (std::sqrt(dx * dx + dy * dy) >= float(h) / 4.0f + 8.0f)
                    worst = std::max<int>(worst, alpha[size_t(y) * w + x]);
            }
        return worst;
    };
    // 80 of 255 is close to the 20000 of 65535 asked of the 16-bit key.
    EXPECT_GT(residue8(0), 80);
    EXPECT_EQ(residue8(ff::adjust_lighting), 0);
}

TEST(AdjustLightingDriver, ThreadsKeyTheSameFrame) {
    const int w = 90, h = 70;
    const auto src = lit_screen(w, h, 9000);
    std::vector<pixelf> srcF(src.size());
    // The half added to red gives the float frame values that 16 bits cannot hold, so the two
    // drivers do not key identical input.
    for (size_t i = 0; i < src.size(); ++i)
        srcF[i] = {float(src[i].r) + 0.5f, float(src[i].g), float(src[i].b), 65535.0f};
    fixcoef key = green_key();
    key.flag |= ff::adjust_lighting;
    // The key is prepared once and shared by all the runs, so they differ in thread count alone.
    korvcoef_begin(&key);
    const auto run = [&](int threads, std::vector<pixeli>* out, std::vector<pixelf>* outF) {
        const Threads t(threads);
        // Each run keys fresh copies, so a driver that wrote to its source could not affect the
        // next run.
        auto s = src;
        auto sF = srcF;
        EXPECT_EQ(doKorvProc(s.data(), out->data(), nullptr, nullptr, w, h, &key, nullptr),
                  kKorvOk);
        EXPECT_EQ(doKorvProc_Float(65535.0f, sF.data(), outF->data(), nullptr, nullptr, w, h, &key,
                                   nullptr),
                  kKorvOk);
    };
    std::vector<pixeli> one(src.size()), many(src.size());
    std::vector<pixelf> oneF(src.size()), manyF(src.size());
    run(1, &one, &oneF);
    for (int t : {2, 6}) {
        run(t, &many, &manyF);
        EXPECT_TRUE(same(one, many)) << t;
        // Compared as raw bytes, which is stricter than float equality: even 0 and -0 would count
        // as different.
        EXPECT_EQ(std::memcmp(oneF.data(), manyF.data(), oneF.size() * sizeof(pixelf)), 0) << t;
    }
    korvcoef_finish(&key);
}

TEST(AdjustLightingDriver, ShowBackgroundOneRowAndFloatFollowTheSameStages) {
    const int w = 40, h = 30;
    const auto src = lit_screen(w, h, 25000);
    fixcoef key = green_key();
    // The second flag makes the driver output the simulated background in place of the keyed
    // picture.
    key.flag |= ff::adjust_lighting | ff::adjust_lighting_show_bg;
    korvcoef_begin(&key);
    std::vector<pixeli> out(src.size()), bg(src.size());
    ASSERT_EQ(doKorvProc(const_cast<pixeli*>(src.data()), out.data(), nullptr, nullptr, w, h, &key,
                         nullptr),
              kKorvOk);
    ASSERT_EQ(generateAdjustLightingSimulatedBG(src.data(), bg.data(), w, h, &key, nullptr),
              kKorvOk);
    EXPECT_TRUE(same(out, bg)) << "the simulated background, full alpha";

    std::vector<pixelf> srcF(src.size()), outF(src.size());
    for (size_t i = 0; i < src.size(); ++i)
        srcF[i] = {float(src[i].r), float(src[i].g), float(src[i].b), 65535.0f};
    ASSERT_EQ(
        doKorvProc_Float(65535.0f, srcF.data(), outF.data(), nullptr, nullptr, w, h, &key, nullptr),
        kKorvOk);
    // The float source holds whole 16-bit values with white at 65535, so the trip through 16 bits
    // loses nothing and the greens must match exactly.
    for (size_t i = 0; i < src.size(); ++i) ASSERT_EQ(outF[i].g, float(bg[i].g)) << i;

    // The 8-bit driver evens out through 16 bits: its simulated background is the 16-bit one
    // of the widened frame, narrowed.
    std::vector<pixel_bgr8> src8(src.size()), out8(src.size());
    std::vector<pixeli> wide(src.size()), wideBg(src.size());
    for (size_t i = 0; i < src.size(); ++i) {
        src8[i] = {uint8_t(src[i].b >> 8), uint8_t(src[i].g >> 8), uint8_t(src[i].r >> 8)};
        // Multiplying by 257 repeats the byte in both halves: 255 becomes 65535 and 203 becomes
        // 52171, which a shift by 8 turns back into 203.
        wide[i] = {uint16_t(src8[i].r * 257), uint16_t(src8[i].g * 257), uint16_t(src8[i].b * 257),
                   65535};
    }
    std::vector<unsigned char> alpha8(src.size());
    ASSERT_EQ(doKorvProcAndDefocus_8bit(src8.data(), nullptr, nullptr, w, h, &key, nullptr, 0, 0,
                                        out8.data(), alpha8.data(), 0.0f),
              kKorvOk);
    ASSERT_EQ(generateAdjustLightingSimulatedBG(wide.data(), wideBg.data(), w, h, &key, nullptr),
              kKorvOk);
    for (size_t i = 0; i < src.size(); ++i) {
        // Narrowing drops the low byte without rounding.
        ASSERT_EQ(out8[i].g, wideBg[i].g >> 8) << i;
        ASSERT_EQ(alpha8[i], 255);
    }

    // One row: nothing to even out, the source is shown.
    std::vector<pixeli> row(src.begin(), src.begin() + w);
    std::vector<pixeli> rowOut(row.size());
    ASSERT_EQ(doKorvProc(row.data(), rowOut.data(), nullptr, nullptr, w, 1, &key, nullptr),
              kKorvOk);
    for (int x = 0; x < w; ++x) EXPECT_EQ(rowOut[size_t(x)].g, row[size_t(x)].g);
    korvcoef_finish(&key);
}

}  // namespace
