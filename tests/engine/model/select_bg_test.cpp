/*
 * Checks what is derived from a backing colour: the key with its centre and carved shell radii,
 * the lists of generated foreground colours, and the shifted spill colours. Expectations come from
 * colours with known saturation and value, and from a separate hue and saturation calculation in
 * double. Whether a key was carved is read from its outer radii, which hold one constant in a
 * plain key. The allocation tests fail the allocations of a call in turn and require an error
 * code, with the compared key fields as they were when the allocator returns null.
 */
#include "engine/model/select_bg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/model/korvanta_base.h"
#include "engine/model/shell_crossings.h"
#include "engine/model/shell_geometry.h"
#include "engine/model/shell_tuning.h"
#include "support/korv_fault_alloc.h"

namespace {

pixeli rgb(uint16_t r, uint16_t g, uint16_t b) {
    return {r, g, b, 0};
}

// Hexcone hue (0..6) and saturation, in double, independent of the code under test.
void hue_sat(double r, double g, double b, double* h, double* s) {
    // The hue depends on which channel is largest: red starts at 0, green at 2 and blue at 4, and
    // the other two channels shift it by up to 1 either way. Pure green (0, 65535, 0) gives 2 + 0
    // / 65535 = 2 with saturation 1.
    const double mx = std::fmax(r, std::fmax(g, b)), mn = std::fmin(r, std::fmin(g, b));
    *s = mx > 0 ? (mx - mn) / mx : 0;
    // Equal channels would divide by zero below. Hue 0 is a convention here, so a grey is treated
    // as having the hue of red.
    if (mx == mn) {
        *h = 0;
        return;
    }
    if (mx == r) {
        *h = (g - b) / (mx - mn);
    } else if (mx == g) {
        *h = 2 + (b - r) / (mx - mn);
    } else {
        *h = 4 + (r - g) / (mx - mn);
    }
    // A red with more blue than green comes out negative: (60000, 2000, 31000) gives -29000 /
    // 58000 = -0.5, which is hue 5.5 on the circle of 6.
    if (*h < 0) *h += 6;
}

bool every_radius(const float* r, float v) {
    for (int a = 0; a < kNumAxes; ++a) {
        if (r[a] != v) return false;
    }
    return true;
}

// The starting key of a backing that gives no carving colours.
void expect_plain_key(const fixcoef& key) {
    // Exact comparison is meant, since 1 and 32640 are both representable in float.
    EXPECT_TRUE(every_radius(key.inner_radius, 1.0f));
    EXPECT_TRUE(every_radius(key.mid_radius, 32640.0f));
    EXPECT_TRUE(every_radius(key.outer_radius, 32640.0f));
}

// Compares the centre, the three sets of radii and rt_threshold byte by byte. Other fields, such
// as rtplus_threshold, are not covered, so a change to them goes unnoticed here.
bool same_key(const fixcoef& a, const fixcoef& b) {
    return std::memcmp(a.center, b.center, sizeof a.center) == 0 &&
           std::memcmp(a.inner_radius, b.inner_radius, sizeof a.inner_radius) == 0 &&
           std::memcmp(a.mid_radius, b.mid_radius, sizeof a.mid_radius) == 0 &&
           std::memcmp(a.outer_radius, b.outer_radius, sizeof a.outer_radius) == 0 &&
           std::memcmp(a.rt_threshold, b.rt_threshold, sizeof a.rt_threshold) == 0;
}

// A plain key has 32640 on each axis, which is already below 130560, so the first condition alone
// would accept it. The second one demands that at least one axis differs from the plain value.
bool carved(const fixcoef& key) {
    int lowered = 0;
    for (int a = 0; a < kNumAxes; ++a) lowered += key.outer_radius[a] < 130560.0f;
    return lowered > 0 && !every_radius(key.outer_radius, 32640.0f);
}

// Value 0.05 (g = 3277) with the given saturation: r = b = g * (1 - s).
pixeli dark_green(double s) {
    // Rounds to the nearest 16-bit value. For s = 0.5, g is 3276.75 and becomes 3277, and red and
    // blue are 1638.375 and become 1638.
    const double g = 0.05 * 65535.0;
    const auto rb = static_cast<uint16_t>(g * (1.0 - s) + 0.5);
    return rgb(rb, static_cast<uint16_t>(g + 0.5), rb);
}

TEST(SelectBg, BackingsWithoutAHueGetThePlainKey) {
    struct Case {
        const char* name;
        pixeli colour;
    };
    // Saturation and value decide together. The nearly grey case has saturation 1500 / 31500 =
    // 0.048; the dark and the light green are more saturated than that but lie close to the ends
    // of the value range.
    const Case cases[] = {
        {"mid grey", rgb(30000, 30000, 30000)},
        {"nearly grey (saturation 0.05)", rgb(30000, 31500, 30000)},
        {"dark saturated green (value 0.05, saturation 0.5)", dark_green(0.5)},
        {"light unsaturated green (value 0.95, saturation 0.3)", rgb(43580, 62258, 43580)},
        {"black", rgb(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixcoef key{};
        korvanta_select_bg(&c.colour, &key);
        // The centre is taken from the colour even when no carving follows.
        EXPECT_EQ(key.center[0], c.colour.r);
        EXPECT_EQ(key.center[1], c.colour.g);
        EXPECT_EQ(key.center[2], c.colour.b);
        expect_plain_key(key);
    }
}

TEST(SelectBg, SaturatedBackingsAreCarvedAndNested) {
    struct Case {
        const char* name;
        pixeli colour;
    };
    // The last case has the same value 0.05 as the dark green that stays plain at saturation 0.5,
    // so at this value the limit lies between 0.5 and 0.62.
    const Case cases[] = {
        {"pure green", rgb(0, 65535, 0)},         {"screen green", rgb(6000, 52000, 9000)},
        {"screen blue", rgb(4000, 12000, 50000)}, {"red", rgb(60000, 3000, 2000)},
        {"orange", rgb(60000, 30000, 2000)},      {"dark green, saturation 0.62", dark_green(0.62)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixcoef key{};
        korvanta_select_bg(&c.colour, &key);
        EXPECT_TRUE(carved(key));
        for (int a = 0; a < kNumAxes; ++a) {
            ASSERT_EQ(key.mid_radius[a], key.outer_radius[a]) << "axis " << a;
            // The inner radius is 1 unless carving has pulled the outer shell below 1, in which
            // case it follows it down. That keeps inner <= middle = outer on every axis.
            ASSERT_EQ(key.inner_radius[a], std::fmin(1.0f, key.outer_radius[a])) << "axis " << a;
        }
    }
}

TEST(SelectBg, HandsTheColourToBothModels) {
    // The key starts zeroed, so a positive threshold further down proves that the call wrote it.
    fixcoef key{};
    const pixeli green = rgb(0, 65535, 0);
    EXPECT_EQ(korvanta_select_bg(&green, &key), kKorvTuneOk);
    EXPECT_GT(key.rt_threshold[2], 0.0f);
    EXPECT_GT(key.rtplus_threshold[0][2], 0.0f);
}

TEST(SelectBg, ChromascreenCarvesEvenAGreyBacking) {
    fixcoef key{};
    // The same grey gives a plain key through korvanta_select_bg, so the carving seen here belongs
    // to the chroma-screen form.
    const pixeli grey = rgb(30000, 30000, 30000);
    korvanta_select_bg_chromascreen(&grey, &key);
    EXPECT_TRUE(carved(key));
    for (int a = 0; a < kNumAxes; ++a) {
        ASSERT_EQ(key.mid_radius[a], key.outer_radius[a]);
        ASSERT_LE(key.inner_radius[a], 1.0f);
    }
    // The chroma-screen key leaves the models alone apart from the carving colours.
    EXPECT_EQ(key.rtplus_threshold[0][0], 0.0f);
}

TEST(SelectBg, AFailedListAllocationLeavesTheKeyUnchanged) {
    // The seed has a centre and outer radii that differ from zero, so a key that was cleared on
    // failure can be told from one that was left alone.
    fixcoef seed{};
    seed.center[0] = 1.0f;
    makesphereshape(5000, 2, &seed);
    const pixeli green = rgb(0, 65535, 0);
    korv_ensure_models();  // made once, outside the counted allocator
    using Fn = int (*)(const pixeli*, fixcoef*);
    for (Fn fn : {Fn(&korvanta_select_bg), Fn(&korvanta_select_bg_chromascreen)}) {
        fixcoef key = seed;
        int result = 0;
        korv_test::for_each_failure(
            [&] {
                // Reset on each pass, because the comparison with the seed only means something if
                // the key starts from it.
                key = seed;
                result = fn(&green, &key);
            },
            [&](bool completed) {
                // The pass that completes had no allocation refused, so it must end with a carved
                // key; the other passes must report the lack of memory.
                if (completed) {
                    EXPECT_TRUE(carved(key));
                    return;
                }
                EXPECT_EQ(result, kKorvTuneNoMemory);
                EXPECT_TRUE(same_key(key, seed));
            });
        // The second round lets the allocator throw instead of returning null. The call has to
        // turn that into the same error code; the key itself is not compared in this round.
        korv_test::for_each_failure(
            [&] {
                key = seed;
                result = fn(&green, &key);
            },
            [&](bool completed) {
                if (!completed) {
                    EXPECT_EQ(result, kKorvTuneNoMemory);
                }
            },
            /*throws=*/true);
    }
}

TEST(FakeFg, CountsBySaturationAndValue) {
    struct Case {
        const char* name;
        float center[3];
        int expected;
    };
    // The saturation limit moves with the value. At value 0.05, saturation 0.5 gives no colours
    // but 0.6 gives the full list, and at value 0.95 even 0.59 is not enough: 1 - 25500 / 62258 =
    // 0.59.
    const Case cases[] = {
        {"grey", {20000, 20000, 20000}, 0},
        {"saturation 0.09", {30000, 32967, 30000}, 0},
        {"green", {0, 65535, 0}, kFakeFgCount},
        {"value 0.05, saturation 0.5", {1638, 3277, 1638}, 0},
        {"value 0.05, saturation 0.6", {1300, 3277, 1300}, kFakeFgCount},
        {"value 0.95, saturation 0.59", {25500, 62258, 25500}, 0},
    };
    korv_test::ScopedFaultAlloc alloc;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pixeli* list = nullptr;
        EXPECT_EQ(generate_fakefg(&list, c.center), c.expected);
        ASSERT_NE(list, nullptr);  // allocated also for no colours
        // The caller owns the list even when the count is 0, and has to free it before the next
        // call overwrites the pointer.
        korv_free(list);
        // This form gives the full count for the grey and the other refused backings too.
        EXPECT_EQ(generate_fakefg2(&list, c.center, 0.1f), kFakeFgCount);
        korv_free(list);
    }
    EXPECT_EQ(alloc.live(), 0);
}

// The palette covers the half of the hue circle facing away from the backing, with grid cells
// outside it white.
TEST(ArtColor, PaletteFacesAwayFromTheBackingAndWhiteCellsStayWhite) {
    const float backings[][3] = {{0, 65535, 0},
                                 {4000, 12000, 50000},
                                 {60000, 3000, 2000},
                                 {60000, 30000, 2000},
                                 {30000, 30000, 30000}};
    std::vector<pixeli> out(kFakeFgCount);
    for (const auto& b : backings) {
        SCOPED_TRACE(testing::Message() << b[0] << "," << b[1] << "," << b[2]);
        for (int mode : {3, 4, 5, 6, 7, 8}) {
            ASSERT_EQ(gen_art_color(mode, out.data(), b, 0.1f), kFakeFgCount);
            double bh = 0, bs = 0;
            // For the grey backing the hue is 0 by convention, so its palette is expected around
            // hue 3, the same as for a pure red.
            hue_sat(b[0], b[1], b[2], &bh, &bs);
            int n = 0, coloured = 0;
            // The loops walk the list in its stored order: 2 halves of 50 rows with 100 cells,
            // with n as the running index.
            for (int half = 0; half < 2; ++half) {
                for (int i = 25; i <= 74; ++i) {
                    // Rows are stored from the middle outward and then back: i = 25..49 gives j =
                    // 25..49, and i = 50..74 gives j = 24..0. The cells in a row follow the same
                    // pattern with m = 50..99, then 49..0.
                    const int j = i <= 49 ? i : 74 - i;
                    for (int k = 50; k <= 149; ++k, ++n) {
                        const int m = k <= 99 ? k : 149 - k;
                        const pixeli& p = out[n];
                        // Cells on one side of a diagonal are outside the palette. In row j = 10
                        // the limit is 13374.49, so m = 20 (13239.39) is inside and m = 21
                        // (13901.36) must be white. The 0.01 keeps cells that lie on the diagonal
                        // from being judged.
                        if (j * 1337.449 < m * 661.9697 - 0.01) {
                            ASSERT_EQ(p.r, 65535) << n;
                            ASSERT_EQ(p.g, 65535) << n;
                            ASSERT_EQ(p.b, 65535) << n;
                            continue;
                        }
                        double h = 0, s = 0;
                        hue_sat(p.r, p.g, p.b, &h, &s);
                        // For nearly grey or very dark colours, rounding to 16-bit channels can
                        // turn the hue a long way, so these say nothing about the direction.
                        if (s < 0.05 || std::fmax(p.r, std::fmax(p.g, p.b)) < 2000) continue;
                        ++coloured;
                        double away = std::fabs(h - bh);
                        // Hue is a circle of 6, so the distance between two hues is at most 3: 5.5
                        // and 0.5 differ by 5 directly but by 1 the other way round.
                        if (away > 3) away = 6 - away;
                        ASSERT_GE(away, 2.0 - 0.02) << n;  // palette hues 2..4 turned by bh
                    }
                }
            }
            // Without a minimum the test would also pass if the filters above skipped each cell.
            EXPECT_GT(coloured, 4000);
        }
    }
}

TEST(ArtColor, SaturationFloorOfAWeakBacking) {
    // A grey backing floors the red cut at a = 0.1 - 0 even for amount 0.
    const float grey[3] = {30000, 30000, 30000};
    std::vector<pixeli> out(kFakeFgCount);
    ASSERT_EQ(gen_art_color(5, out.data(), grey, 0.0f), kFakeFgCount);
    for (const pixeli& p : out) {
        double h = 0, s = 0;
        hue_sat(p.r, p.g, p.b, &h, &s);
        const bool white = p.r == 65535 && p.g == 65535 && p.b == 65535;
        // Only bright colours are judged, where rounding to whole channel values hardly moves the
        // saturation. The factor 0.9 below leaves further room, so the limit is 0.09.
        if (!white && std::fmax(p.r, std::fmax(p.g, p.b)) > 20000) {
            ASSERT_GE(s, 0.1 * 0.9) << p.r << "," << p.g << "," << p.b;
        }
    }
}

TEST(ArtColor, SphereModes) {
    std::vector<pixeli> out(kFakeFgCount);
    const float middle[3] = {32768, 32768, 32768};
    EXPECT_EQ(gen_art_color(0, out.data(), middle, 0.1f), kFakeFgCount);
    for (const pixeli& p : out) {
        const double d = std::sqrt(std::pow(p.r - 32768.0, 2) + std::pow(p.g - 32768.0, 2) +
                                   std::pow(p.b - 32768.0, 2));
        // The radius is a quarter of the channel range, 65535 / 4 = 16383.75. Around the middle
        // the whole sphere fits into the cube, so no colour is lost; the tolerance covers rounding
        // to whole values.
        ASSERT_NEAR(d, 16383.75, 2.0);
    }
    const float corner[3] = {0, 0, 0};
    const int n = gen_art_color(2, out.data(), corner, 0.1f);
    EXPECT_GT(n, 0);
    EXPECT_LT(n, kFakeFgCount / 4);  // one octant of the sphere lies in the cube
    // An unknown mode yields no colours.
    EXPECT_EQ(gen_art_color(-1, out.data(), corner, 0.1f), 0);
}

TEST(SupColor, CopiesForBackingsWithoutADominantChannel) {
    const float backings[][3] = {
        {60000, 58000, 2000},   // yellow, hue near 1
        {2000, 60000, 58000},   // cyan
        {58000, 2000, 60000},   // magenta
        {30000, 30000, 30000},  // grey
        {2000, 3277, 2000},     // too dark for its saturation
    };
    const std::vector<pixeli> in = {rgb(20000, 50000, 20000), rgb(65535, 0, 0), rgb(1, 2, 3),
                                    rgb(0, 65535, 0)};
    for (const auto& b : backings) {
        // The outputs start at 9, a value that occurs in none of the inputs, so a channel that was
        // not written would show.
        std::vector<pixeli> out(in.size(), pixeli{9, 9, 9, 77});
        make_sup_color(out.data(), in.data(), int(in.size()), b);
        for (size_t i = 0; i < in.size(); ++i) {
            EXPECT_EQ(out[i].r, in[i].r);
            EXPECT_EQ(out[i].g, in[i].g);
            EXPECT_EQ(out[i].b, in[i].b);
            EXPECT_EQ(out[i].a, 77);  // alpha never written
        }
    }
}

TEST(SupColor, PushesSpillPastTheBackingsDominance) {
    const float green[3] = {0, 65535, 0};
    struct Case {
        const char* name;
        pixeli in;
        bool pushed;
    };
    const Case cases[] = {
        {"greenish spill", rgb(20000, 50000, 20000), true},
        {"grey", rgb(30000, 30000, 30000), true},
        {"too close to the green axis", rgb(2000, 50000, 9000), false},
        {"the backing itself", rgb(0, 65535, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pixeli out{};
        make_sup_color(&out, &c.in, 1, green);
        // Colours that are not pushed must come out exactly as they went in.
        if (!c.pushed) {
            EXPECT_EQ(out.r, c.in.r);
            EXPECT_EQ(out.g, c.in.g);
            EXPECT_EQ(out.b, c.in.b);
            continue;
        }
        // Green no longer dominates, by about the margin, along the colour's own direction.
        EXPECT_GT(out.r, out.g);
        EXPECT_GT(out.b, out.g);
        // Both vectors start at the backing. If the colour only moved along its own line from
        // there, they are parallel and their cross product vanishes.
        const double d0[3] = {double(c.in.r), c.in.g - 65535.0, double(c.in.b)};
        const double d1[3] = {double(out.r), out.g - 65535.0, double(out.b)};
        const double x[3] = {d0[1] * d1[2] - d0[2] * d1[1], d0[2] * d1[0] - d0[0] * d1[2],
                             d0[0] * d1[1] - d0[1] * d1[0]};
        // Dividing by both lengths gives the sine of the angle between them, so one limit serves
        // colours near to and far from the backing. It is not exactly zero because the output is
        // rounded to whole channel values.
        const double cross = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]) /
                             (std::sqrt(d0[0] * d0[0] + d0[1] * d0[1] + d0[2] * d0[2]) *
                              std::sqrt(d1[0] * d1[0] + d1[1] * d1[1] + d1[2] * d1[2]));
        EXPECT_LT(cross, 1e-3);
    }
}

}  // namespace
