/*
 * Exercises the RT+ model, which keeps a base, key and col threshold for seven vertices, a centre
 * and six corners, where the RT model has one triple. A colour is placed on a plane around the
 * backing, falls into one of six triangular sectors, and is keyed with thresholds interpolated
 * from that triangle's vertices. translate builds the sector tables, so it has to come before
 * keying. The tests compare the tables with the vertex values, the pixel forms with one another
 * and with the RT model, and the threshold tools with weights or a separately fitted Hexagon.
 */
#include "engine/model/korvanta_rtplus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/model/hexagon.h"
#include "engine/model/korvanta_rt.h"
#include "support/korv_model_fixture.h"

using korv_test::luminance;
using korv_test::make_key;
using korv_test::px;
using korv_test::set_rt;
using korv_test::set_rtplus_flat;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Triangle P, Q, R of each sector.
constexpr int kTri[6][3] = {{0, 1, 2}, {3, 2, 0}, {0, 4, 3}, {0, 1, 6}, {5, 6, 0}, {0, 4, 5}};

// For the pure green backing the plane coordinates are A = (r + g + b - 65535) / sqrt3 and
// B = (b - r) / sqrt2 (normalised); one colour per sector, each at least 0.2 from the centre.
struct SectorColour {
    pixeli colour;
    int sector;
    // The two outer vertices of the sector's triangle; the third is the centre, vertex 0.
    int corners[2];
};
// For px(0, 65535, 20000) the plane coordinates are A = 0.176 and B = 0.216. B is positive and
// less than 2A, which is sector 0, between corners 1 and 2.
const SectorColour kGreenSectors[] = {
    {px(0, 65535, 20000), 0, {1, 2}}, {px(0, 55535, 20000), 1, {2, 3}},
    {px(0, 20000, 10000), 2, {3, 4}}, {px(12000, 65535, 12000), 3, {6, 1}},
    {px(20000, 45535, 0), 4, {5, 6}}, {px(20000, 30000, 0), 5, {4, 5}},
};

// The sector borders are the lines b = 0, b = 2a and b = -2a. Points exactly on them are fixed
// here too: b = 0 belongs to the lower half, (0.5, 1) goes to sector 1 and (-0.5, 1) to sector 2.
// NaN fails every comparison and ends in sector 5, so the result is still a valid table index.
TEST(RtPlusSectors, LinesAndMirroredLowerHalf) {
    struct Case {
        double a, b;
        int sector;
    };
    const Case cases[] = {{1, 1, 0},     {0.2, 1, 1},   {-1, 1, 2},     {1, 0, 3},
                          {1, -1, 3},    {0.2, -1, 4},  {-1, -1, 5},    {0, 0, 3},
                          {-1, 0, 5},    {0.5, 1, 1},   {-0.5, 1, 2},   {0.5, -1, 3},
                          {-0.5, -1, 4}, {-0.6, -1, 5}, {kNaN, kNaN, 5}};
    for (const auto& c : cases) {
        EXPECT_EQ(KorvantaRTPlus::sector_of(c.a, c.b), c.sector) << c.a << ", " << c.b;
    }
}

TEST(RtPlusSectors, EachColourFindsItsSectorColour) {
    static const float kColour[6][3] = {{65535, 0, 0},     {0, 65535, 0},     {0, 0, 65535},
                                        {65535, 65535, 0}, {65535, 0, 65535}, {0, 65535, 65535}};
    auto key = make_key(0, 65535, 0);
    KorvantaRTPlus model;
    // The plane is laid out around the backing, so pixelstat needs the translated record to place
    // a colour.
    model.translate(key.get());
    for (const auto& c : kGreenSectors) {
        float r = 0, g = 0, b = 0, a = 0;
        const int s = model.pixelstat(c.colour.r, c.colour.g, c.colour.b, &r, &g, &b, &a);
        EXPECT_EQ(s, c.sector) << c.colour.r << " " << c.colour.g << " " << c.colour.b;
        EXPECT_EQ(r, kColour[c.sector][0]);
        EXPECT_EQ(g, kColour[c.sector][1]);
        EXPECT_EQ(b, kColour[c.sector][2]);
        EXPECT_EQ(a, 65535.0f);
    }
}

// Equal thresholds at the vertices leave nothing to interpolate, so the u and v terms vanish and
// the constants can be read off directly.
TEST(RtPlusTranslate, FlatThresholdsGiveConstantTables) {
    auto key = make_key(0, 65535, 0);
    set_rtplus_flat(key.get(), 0.1f, 0.5f, 0.8f);
    KorvantaRTPlus model;
    model.translate(key.get());
    // These pairs are factor and offset that fold a sector onto one local triangle with vertices
    // (0, 0), (2, 0) and (1, 2). Take sector 1, with u = a + 1 and v = 2 - b in units of 65535:
    // corner 3 at (-1, 2) maps to (0, 0), corner 2 at (1, 2) to (2, 0) and the centre to (1, 2).
    const float cu[6][2] = {{1, 0}, {1, 65535}, {-1, 0}, {1, 0}, {1, 65535}, {-1, 0}};
    const float cv[6][2] = {{1, 0}, {-1, 131070}, {1, 0}, {-1, 0}, {1, 131070}, {-1, 0}};
    for (int s = 0; s < 6; ++s) {
        EXPECT_EQ(model.sector_u[s][0], cu[s][0]);
        EXPECT_EQ(model.sector_u[s][1], cu[s][1]);
        EXPECT_EQ(model.sector_v[s][0], cv[s][0]);
        EXPECT_EQ(model.sector_v[s][1], cv[s][1]);
        // The plane's coefficients apply to u, v, the key distance and 1, so with flat thresholds
        // it is the distance minus base. The spill plane is the same because both ramps start at
        // base; 16 bytes are its four floats.
        EXPECT_EQ(model.alpha_plane[s][0], 0.0f);
        EXPECT_EQ(model.alpha_plane[s][1], 0.0f);
        EXPECT_EQ(model.alpha_plane[s][2], 1.0f);
        EXPECT_FLOAT_EQ(model.alpha_plane[s][3], -0.1f * 65535.0f);
        EXPECT_EQ(std::memcmp(model.alpha_plane[s], model.spill_plane[s], 16), 0);
        // The reciprocal's terms are for u * v, u, v and 1. The first three are differences that
        // cancel, so they are compared with 0 within a small rounding allowance.
        EXPECT_NEAR(model.alpha_recip[s][0], 0.0f, 1e-3);
        EXPECT_NEAR(model.alpha_recip[s][1], 0.0f, 1e-6);
        EXPECT_NEAR(model.alpha_recip[s][2], 0.0f, 1e-3);
        EXPECT_FLOAT_EQ(model.alpha_recip[s][3], 65535.0f / 0.4f);
        EXPECT_FLOAT_EQ(model.spill_recip[s][3], 65535.0f / 0.7f);
    }
}

// The tables evaluated at the sector's vertices, (u, v) = (0, 0), (2, 0), (1, 2) in
// full-channel units, give the base surface and 65535 / span of that vertex.
TEST(RtPlusTranslate, TablesInterpolateTheVertexThresholds) {
    // The fixed seed repeats the same thresholds from run to run. Spans start at 0.02, above the
    // 1/64 (0.0156) to which translate raises smaller ones, so that limit does not disturb the
    // comparison.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> base(0.0f, 0.5f), span(0.02f, 0.6f);
    for (int trial = 0; trial < 20; ++trial) {
        auto key = make_key(0, 65535, 0);
        for (auto& t : key->rtplus_threshold) {
            t[0] = base(rng);
            t[1] = t[0] + span(rng);
            t[2] = t[1] + span(rng);
        }
        KorvantaRTPlus model;
        model.translate(key.get());
        const double U[3] = {0, 2 * 65535.0, 65535.0};
        const double V[3] = {0, 0, 2 * 65535.0};
        for (int s = 0; s < 6; ++s) {
            for (int j = 0; j < 3; ++j) {
                // kTri gives the vertex behind each local corner, in the order of the U and V
                // positions above. A wrong order in the tables would return a neighbour's
                // thresholds.
                const float* t = key->rtplus_threshold[kTri[s][j]];
                auto eval = [&](const float* c, double a, double b, double d) {
                    return c[0] * a + c[1] * b + c[2] * d + c[3];
                };
                // With the distance set to 0, the plane gives minus the base threshold of that
                // vertex.
                const double z = eval(model.alpha_plane[s], U[j], V[j], 0.0);
                EXPECT_NEAR(z, -65535.0 * t[0], 0.05) << s << " " << j;
                // The product is divided by 65535 to bring it back to the scale of u and v, the
                // form in which the first coefficient expects it.
                const double uv = U[j] * V[j] / 65535.0;
                const double wk = eval(model.alpha_recip[s], uv, U[j], V[j]);
                const double wc = eval(model.spill_recip[s], uv, U[j], V[j]);
                // The allowance is relative because the expected value runs from about 110000 for
                // a span of 0.6 to 3.3 million for a span of 0.02.
                EXPECT_NEAR(wk, 65535.0 / (t[1] - t[0]), 65535.0 / (t[1] - t[0]) * 1e-4);
                EXPECT_NEAR(wc, 65535.0 / (t[2] - t[0]), 65535.0 / (t[2] - t[0]) * 1e-4);
            }
        }
    }
}

// The key span is 0 and the col span is -0.1. Both become 1/64, so the reciprocal is 65535 * 64
// and neither infinite nor negative.
TEST(RtPlusTranslate, SpansBelowOneSixtyFourthAreRaised) {
    auto key = make_key(0, 65535, 0);
    set_rtplus_flat(key.get(), 0.3f, 0.3f, 0.2f);  // zero and negative spans
    KorvantaRTPlus model;
    model.translate(key.get());
    for (int s = 0; s < 6; ++s) {
        EXPECT_FLOAT_EQ(model.alpha_recip[s][3], 65535.0f * 64.0f);
        EXPECT_FLOAT_EQ(model.spill_recip[s][3], 65535.0f * 64.0f);
    }
}

// With the same threshold at every vertex RT+ is the RT model.
TEST(RtPlusKeying, FlatThresholdsKeyAsTheRtModel) {
    // The same record carries both sets of thresholds, so the two models can be translated from it
    // and run on the same pixels. Up to 2 units of difference are allowed, as the models reach the
    // result by different arithmetic.
    auto key = make_key(0, 65535, 0);
    set_rt(key.get(), 0.1f, 0.5f, 0.8f);
    set_rtplus_flat(key.get(), 0.1f, 0.5f, 0.8f);
    key->center_tol = 300.0f;
    key->flag = fixcoef_flag::replace_color;
    key->back_color[0] = 30000;
    key->back_color[1] = 2000;
    key->back_color[2] = 50000;
    KorvantaRT rt;
    KorvantaRTPlus rtplus;
    rt.translate(key.get());
    rtplus.translate(key.get());
    std::vector<pixeli> in = korv_test::near_green(200);
    // Its channels are off by 100, 135 and 50, all under 300. It is put in last so that b.back()
    // finds its result.
    in.push_back(px(100, 65400, 50));  // within the tolerance
    const int n = static_cast<int>(in.size());
    std::vector<pixeli> a(in.size()), b(in.size());
    rt.pixelproc(in.data(), in.data(), nullptr, a.data(), key.get(), n);
    // Here the mask is an argument of the span form, between plate and output. The RT model has a
    // separate pixelproc_mask for it.
    rtplus.pixelproc(in.data(), in.data(), nullptr, nullptr, b.data(), key.get(), n);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(a[i].a, b[i].a, 2) << i;
        EXPECT_NEAR(a[i].r, b[i].r, 2) << i;
        EXPECT_NEAR(a[i].g, b[i].g, 2) << i;
        EXPECT_NEAR(a[i].b, b[i].b, 2) << i;
    }
    EXPECT_EQ(b.back().a, 0);
}

// Gives the seven vertices different thresholds, so that the keying tests depend on the sector and
// on the position within it. Adding positive spans keeps base, key and col in order at each
// vertex.
struct RtPlusKey : ::testing::Test {
    void SetUp() override {
        key = make_key(0, 65535, 0);
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> base(0.0f, 0.3f), span(0.05f, 0.5f);
        for (auto& t : key->rtplus_threshold) {
            t[0] = base(rng);
            t[1] = t[0] + span(rng);
            t[2] = t[1] + span(rng);
        }
        key->flag = fixcoef_flag::replace_color;
        key->back_color[0] = 40000;
        key->back_color[1] = 1000;
        key->back_color[2] = 20000;
        model.translate(key.get());
        in = korv_test::near_green(150);
    }
    std::unique_ptr<fixcoef> key;
    KorvantaRTPlus model;
    std::vector<pixeli> in;
};

// The single form is called without a mask argument and must equal the span form bit for bit. The
// buffer is then keyed in place, which works if a pixel is read before its own result is stored.
TEST_F(RtPlusKey, SixteenBitSpanSingleAndFloatFormsAgree) {
    const int n = static_cast<int>(in.size());
    std::vector<pixeli> span(in.size());
    model.pixelproc(in.data(), in.data(), nullptr, nullptr, span.data(), key.get(), n);
    int partial = 0;
    for (int i = 0; i < n; ++i) {
        pixeli one{};
        model.pixelproc(&in[i], &in[i], nullptr, &one, key.get());
        EXPECT_EQ(std::memcmp(&one, &span[i], sizeof one), 0) << i;
        // The float form runs in double precision: truncated, within a unit of the 16-bit form.
        const pixelf f{float(in[i].r), float(in[i].g), float(in[i].b), 0};
        pixelf o{};
        model.pixelproc(&f, &f, nullptr, &o, key.get());
        EXPECT_NEAR(static_cast<int>(o.a), one.a, 1) << i;
        EXPECT_NEAR(static_cast<int>(o.r), one.r, 1) << i;
        EXPECT_NEAR(static_cast<int>(o.g), one.g, 1) << i;
        EXPECT_NEAR(static_cast<int>(o.b), one.b, 1) << i;
        if (one.a > 0 && one.a < 65535) ++partial;
    }
    EXPECT_GT(partial, 20);  // the sample set really crosses the transition zone
    std::vector<pixeli> inplace = in;
    model.pixelproc(inplace.data(), inplace.data(), nullptr, nullptr, inplace.data(), key.get(), n);
    EXPECT_EQ(std::memcmp(inplace.data(), span.data(), span.size() * sizeof(pixeli)), 0);
}

// Colours must match the plain result exactly, since the mask acts on alpha alone and after
// keying.
TEST_F(RtPlusKey, MaskScalesOnlyTheAlpha) {
    const int n = static_cast<int>(in.size());
    std::vector<pixeli> plain(in.size()), masked(in.size());
    std::vector<pixeli> mask(in.size());
    // The green values cycle through 0, 32767 and 65534. They keep the whole alpha, about half of
    // it, and 1/65535 of it, which is at most 1 for an opaque pixel.
    for (int i = 0; i < n; ++i) mask[i] = px(0, static_cast<uint16_t>((i % 3) * 32767), 0);
    model.pixelproc(in.data(), in.data(), nullptr, nullptr, plain.data(), key.get(), n);
    model.pixelproc(in.data(), in.data(), nullptr, mask.data(), masked.data(), key.get(), n);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(masked[i].r, plain[i].r);
        EXPECT_EQ(masked[i].g, plain[i].g);
        EXPECT_EQ(masked[i].b, plain[i].b);
        // The plain alpha is already truncated: the masked one lies within a unit of it scaled.
        const float keep = static_cast<float>(65535 - mask[i].g) * 1.5259022e-05f;
        EXPECT_NEAR(masked[i].a, keep * plain[i].a, 1.0) << i;
        // Scaling may lower an alpha but must not push it above the plain one by rounding up.
        EXPECT_LE(masked[i].a, plain[i].a);
        if (mask[i].g == 0) {
            EXPECT_EQ(masked[i].a, plain[i].a);
        }
        if (mask[i].g == 65534) {
            EXPECT_LE(masked[i].a, 1);
        }
    }
}

// With replace_color set, the plate is passed but must be ignored, so the result equals that of
// flag 0 without a plate. The plate's value 9 is far from back_color, so using it has to change
// some pixel.
TEST_F(RtPlusKey, ReplacementFallsBackToBackColorWithoutAPlate) {
    const int n = static_cast<int>(in.size());
    std::vector<pixeli> flagged(in.size()), noplate(in.size()), plate(in.size(), px(9, 9, 9));
    std::vector<pixeli> fromplate(in.size());
    model.pixelproc(in.data(), in.data(), plate.data(), nullptr, flagged.data(), key.get(), n);
    key->flag = 0;
    model.pixelproc(in.data(), in.data(), nullptr, nullptr, noplate.data(), key.get(), n);
    model.pixelproc(in.data(), in.data(), plate.data(), nullptr, fromplate.data(), key.get(), n);
    EXPECT_EQ(std::memcmp(flagged.data(), noplate.data(), n * sizeof(pixeli)), 0);
    EXPECT_NE(std::memcmp(flagged.data(), fromplate.data(), n * sizeof(pixeli)), 0);
}

// Repeats the RT model's test for bad floats, as here such a value also has to pass the choice of
// a sector. Of the super form the alpha alone is checked; its colours may leave the 16-bit range.
TEST_F(RtPlusKey, NonFiniteFloatPixelsGiveDefinedResults) {
    const float bad[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 3e38f};
    for (float v : bad) {
        for (int ch = 0; ch < 3; ++ch) {
            pixelf p{0, 45875, 0, 0};
            (&p.r)[ch] = v;
            pixelf out{}, st{}, sup{};
            model.pixelproc(&p, &p, nullptr, &out, key.get());
            model.status_pixelproc(&p, &p, nullptr, &st, key.get());
            model.super_pixelproc(&p, &p, nullptr, &sup, key.get());
            for (float c : {out.r, out.g, out.b, out.a, st.r, st.g, st.b, st.a, sup.a}) {
                EXPECT_TRUE(c >= 0.0f && c <= 65535.0f) << v << " ch " << ch << " -> " << c;
            }
        }
    }
}

// An unset backing skips the tolerance and the mask altogether: px(0, 0, 0) equals the black
// backing and the mask is full, yet both pixels stay opaque. The RT model differs, as it still
// clears pixels within the tolerance of black. The input alpha of 7 is not carried over.
TEST(RtPlusKeying, UnsetBackingPassesEveryPixelThroughEvenWithAMask) {
    auto key = make_key(0, 0, 0);
    key->center_tol = 1000.0f;
    KorvantaRTPlus model;
    model.initialize(key.get());
    EXPECT_EQ(model.bw_mode, korv_bw::unset);
    const pixeli in[2] = {px(100, 200, 300, 7), px(0, 0, 0, 7)};
    const pixeli mask[2] = {px(0, 65535, 0), px(0, 65535, 0)};
    pixeli out[2];
    model.pixelproc(in, in, nullptr, mask, out, key.get(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(out[i].r, in[i].r);
        EXPECT_EQ(out[i].g, in[i].g);
        EXPECT_EQ(out[i].b, in[i].b);
        EXPECT_EQ(out[i].a, 65535);
    }
    // The super form passes colours on without limiting them, so a blue of 1e6 comes back as it
    // went in, and fractions are kept.
    const pixelf f{12.5f, 7.25f, 1e6f, 0};
    pixelf o{};
    model.super_pixelproc(&f, &f, nullptr, &o, key.get());
    EXPECT_EQ(o.r, 12.5f);
    EXPECT_EQ(o.b, 1e6f);
    EXPECT_EQ(o.a, 65535.0f);
}

// For a dark grey the distance starts at black, not at the backing's 8000. Pixel 30000 has
// distance 0.793, so alpha is 65535 * 0.743 / 0.95, about 51250.
TEST(RtPlusKeying, DarkGreyBackingAddsTheReplacementWithoutSubtractingTheBacking) {
    auto key = make_key(8000, 8000, 8000);
    set_rtplus_flat(key.get(), 0.05f, 1.0f, 1.5f);
    key->flag = fixcoef_flag::replace_color;
    key->back_color[0] = key->back_color[1] = key->back_color[2] = 1000;
    KorvantaRTPlus model;
    model.translate(key.get());
    ASSERT_EQ(model.bw_mode, korv_bw::dark_neutral);
    const pixeli in = px(30000, 30000, 30000);
    const double d = luminance(30000, 30000, 30000);  // from black
    const double alpha = 65535.0 * (d - 0.05) / 0.95;
    // 1.45 is col minus base. k comes to about 0.488 and adds 488 to the pixel, giving 30488.
    // Taking out the backing as well, as for a chromatic one, would give about 26586.
    const double k = 1.0 - (d - 0.05) / 1.45;
    pixeli out{};
    model.pixelproc(&in, &in, nullptr, &out, key.get());
    EXPECT_NEAR(out.a, alpha, 2.0);
    EXPECT_NEAR(out.r, 30000 + 1000 * k, 2.0);
    EXPECT_NEAR(out.b, 30000 + 1000 * k, 2.0);
}

// For a light grey the distance starts at white, whose luminance is sqrt(3), and the backing's
// 60000 does not enter the expected value. Pixel 30000 has distance 0.939 and an alpha of about
// 61340.
TEST(RtPlusKeying, LightGreyBackingKeysOnTheDistanceFromWhite) {
    auto key = make_key(60000, 60000, 60000);
    set_rtplus_flat(key.get(), 0.05f, 1.0f, 1.5f);
    KorvantaRTPlus model;
    model.translate(key.get());
    ASSERT_EQ(model.bw_mode, korv_bw::light_neutral);
    const pixeli in = px(30000, 30000, 30000);
    const double d = std::sqrt(3.0) - luminance(30000, 30000, 30000);
    pixeli out{};
    model.pixelproc(&in, &in, nullptr, &out, key.get());
    EXPECT_NEAR(out.a, 65535.0 * (d - 0.05) / 0.95, 2.0);
}

// The weights in contrib say how strongly a tool moves each vertex. A sample close to the centre
// moves the centre alone; one farther out moves its two corners fully and the centre by 0.3.
TEST(RtPlusContribute, CentreAloneNearTheCentreElseTheSectorCorners) {
    auto key = make_key(0, 65535, 0);
    KorvantaRTPlus model;
    model.translate(key.get());
    // The second colour lies about 0.085 from the centre on the plane, still close enough to count
    // as near. Two near samples give a centre weight of 1 and not 2, so weights are not summed.
    const pixeli near[2] = {px(0, 65535, 0), px(4000, 60000, 9000)};
    model.get_contribute(near, 2);
    EXPECT_EQ(model.contrib[0], 1.0f);
    for (int i = 1; i < 7; ++i) EXPECT_EQ(model.contrib[i], 0.0f);
    for (const auto& c : kGreenSectors) {
        model.get_contribute(&c.colour, 1);
        for (int i = 0; i < 7; ++i) {
            const float expected = i == 0                                     ? 0.3f
                                   : (i == c.corners[0] || i == c.corners[1]) ? 1.0f
                                                                              : 0.0f;
            EXPECT_EQ(model.contrib[i], expected) << "sector " << c.sector << " vertex " << i;
        }
    }
    // A call without samples must clear the weights left by the previous one, or the next tool
    // would move the old corners.
    model.get_contribute(near, 0);
    for (float w : model.contrib) EXPECT_EQ(w, 0.0f);
}

using StepOp = int (KorvantaRTPlus::*)(const pixeli*, int, fixcoef*);

struct StepCase {
    const char* name;
    StepOp op;
    // Index into a vertex's threshold triple: 0 is base, 1 is key and 2 is col.
    int layer;
    double sign;
};

// A step is 0.04 times the vertex weight. With detailPlus, base falls from 0.1 to 0.06 at corners
// 1 and 2 and to 0.088 at the centre, and stays as it was at the other four. The thresholds lie
// far enough apart that no order rule changes a neighbour.
TEST(RtPlusFineTuning, StepsMoveTheSampledVerticesByTheirWeight) {
    const StepCase cases[] = {
        {"detailPlus", &KorvantaRTPlus::detailPlus, 0, -1},
        {"detailMinus", &KorvantaRTPlus::detailMinus, 0, 1},
        {"mattePlus", &KorvantaRTPlus::mattePlus, 1, -1},
        {"matteMinus", &KorvantaRTPlus::matteMinus, 1, 1},
        {"spillPlus", &KorvantaRTPlus::spillPlus, 2, -1},
        {"spillMinus", &KorvantaRTPlus::spillMinus, 2, 1},
    };
    const pixeli sample = kGreenSectors[0].colour;  // corners 1 and 2
    const double weight[7] = {0.3, 1, 1, 0, 0, 0, 0};
    for (const auto& c : cases) {
        auto key = make_key(0, 65535, 0);
        set_rtplus_flat(key.get(), 0.1f, 0.5f, 0.8f);
        KorvantaRTPlus model;
        // The model last saw another backing: the step must use its own record's rows.
        auto other = make_key(0, 0, 65535);
        model.translate(other.get());
        EXPECT_EQ((model.*c.op)(&sample, 0, key.get()), kKorvModelNoSamples);
        EXPECT_EQ((model.*c.op)(&sample, 1, key.get()), kKorvModelOk);
        const float start[3] = {0.1f, 0.5f, 0.8f};
        for (int i = 0; i < 7; ++i) {
            for (int l = 0; l < 3; ++l) {
                const double e = l == c.layer ? start[l] + c.sign * 0.04 * weight[i] : start[l];
                EXPECT_NEAR(key->rtplus_threshold[i][l], e, 1e-6) << c.name << " " << i;
            }
        }
    }
}

TEST(RtPlusFineTuning, DetailPlusFloorsAtZeroAndDetailMinusPushesKeyUp) {
    auto key = make_key(0, 65535, 0);
    set_rtplus_flat(key.get(), 0.02f, 0.05f, 0.06f);
    KorvantaRTPlus model;
    const pixeli sample = kGreenSectors[0].colour;
    model.detailPlus(&sample, 1, key.get());
    EXPECT_EQ(key->rtplus_threshold[1][0], 0.0f);
    EXPECT_NEAR(key->rtplus_threshold[0][0], 0.008f, 1e-6);
    set_rtplus_flat(key.get(), 0.02f, 0.05f, 0.06f);
    model.detailMinus(&sample, 1, key.get());
    EXPECT_NEAR(key->rtplus_threshold[1][0], 0.06f, 1e-6);
    EXPECT_NEAR(key->rtplus_threshold[1][1], 0.06f, 1e-6);  // key raised to base
    EXPECT_NEAR(key->rtplus_threshold[1][2], 0.06f, 1e-6);
    EXPECT_NEAR(key->rtplus_threshold[3][0], 0.02f, 1e-6);
}

// A slider moves a vertex by (value - 0.5) times its registered weight, counted from the
// thresholds at registration. At 0.7, key rises by 0.2 on corners 1 and 6 and by 0.06 at the
// centre.
TEST(RtPlusFineTuning, SlidersScaleByTheRegisteredWeights) {
    auto key = make_key(0, 65535, 0);
    set_rtplus_flat(key.get(), 0.1f, 0.5f, 0.8f);
    KorvantaRTPlus model;
    model.registerTuneColor(kGreenSectors[3].colour, key.get());  // corners 6 and 1
    model.modify_key(0.7f, key.get());
    const double w[7] = {0.3, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(key->rtplus_threshold[i][1], 0.5 + 0.2 * w[i], 1e-6);
    model.modify_base(0.0f, key.get());
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(key->rtplus_threshold[i][0], std::max(0.0, 0.1 - 0.5 * w[i]), 1e-6);
    }
    // The full shift would bring col on corners 1 and 6 down to 0.3, below the key of 0.7 set
    // earlier in this test. Vertex 3 is not weighted and keeps 0.8.
    model.modify_col(0.0f, key.get());  // col 0.3 on the moved corners: raised to key
    EXPECT_NEAR(key->rtplus_threshold[1][2], key->rtplus_threshold[1][1], 1e-6);
    EXPECT_NEAR(key->rtplus_threshold[3][2], 0.8f, 1e-6);
}

struct Triple {
    float base, key, col;
};

// The seven vertices start from different triples, ordered and unordered, so a rule that mixed in
// a neighbour's value would show. Vertex 5, with 0.9, 0.1, 0.5, becomes 0.9 throughout when base
// is obeyed, but 0.1, 0.1, 0.5 when key or col is.
TEST(RtPlusOrderRules, ApplyToEachVertexOnItsOwn) {
    const Triple start[7] = {{0.6f, 0.5f, 0.4f}, {0.1f, 0.7f, 0.3f}, {0.5f, 0.2f, 0.9f},
                             {0.1f, 0.5f, 0.8f}, {0.3f, 0.3f, 0.3f}, {0.9f, 0.1f, 0.5f},
                             {0.0f, 0.0f, 0.0f}};
    const Triple base[7] = {{0.6f, 0.6f, 0.6f}, {0.1f, 0.7f, 0.7f}, {0.5f, 0.5f, 0.9f},
                            {0.1f, 0.5f, 0.8f}, {0.3f, 0.3f, 0.3f}, {0.9f, 0.9f, 0.9f},
                            {0.0f, 0.0f, 0.0f}};
    const Triple key[7] = {{0.5f, 0.5f, 0.5f}, {0.1f, 0.7f, 0.7f}, {0.2f, 0.2f, 0.9f},
                           {0.1f, 0.5f, 0.8f}, {0.3f, 0.3f, 0.3f}, {0.1f, 0.1f, 0.5f},
                           {0.0f, 0.0f, 0.0f}};
    const Triple col[7] = {{0.4f, 0.4f, 0.4f}, {0.1f, 0.3f, 0.3f}, {0.2f, 0.2f, 0.9f},
                           {0.1f, 0.5f, 0.8f}, {0.3f, 0.3f, 0.3f}, {0.1f, 0.1f, 0.5f},
                           {0.0f, 0.0f, 0.0f}};
    using Rule = int (KorvantaRTPlus::*)(fixcoef*);
    const struct {
        const char* name;
        Rule rule;
        const Triple* expected;
    } rules[] = {{"obey_base", &KorvantaRTPlus::csm_remove_inconsistency_obey_base, base},
                 {"remove", &KorvantaRTPlus::csm_remove_inconsistency, base},
                 {"obey_key", &KorvantaRTPlus::csm_remove_inconsistency_obey_key, key},
                 {"obey_col", &KorvantaRTPlus::csm_remove_inconsistency_obey_col, col}};
    for (const auto& r : rules) {
        auto c = make_key(0, 65535, 0);
        for (int i = 0; i < 7; ++i) {
            c->rtplus_threshold[i][0] = start[i].base;
            c->rtplus_threshold[i][1] = start[i].key;
            c->rtplus_threshold[i][2] = start[i].col;
        }
        KorvantaRTPlus model;
        (model.*r.rule)(c.get());
        for (int i = 0; i < 7; ++i) {
            // Exact comparison is right here, since the rules pick one of the given values and do
            // no arithmetic on them.
            EXPECT_EQ(c->rtplus_threshold[i][0], r.expected[i].base) << r.name << " " << i;
            EXPECT_EQ(c->rtplus_threshold[i][1], r.expected[i].key) << r.name << " " << i;
            EXPECT_EQ(c->rtplus_threshold[i][2], r.expected[i].col) << r.name << " " << i;
        }
    }
}

// The centre starts like the RT model. For a grey backing the corners start at its distance from
// mid grey times 1.732: 0.25 * 1.732 for a grey at one quarter, and 0 for mid grey itself, which
// puts key and col of those corners below the base of 0.05.
TEST(RtPlusBacking, StartingThresholdsForCentreAndCorners) {
    struct Case {
        float r, g, b;
        double centre, corner;
    };
    const double L = std::sqrt(2.0 / 3.0);
    const Case cases[] = {{0, 65535, 0, L, L},
                          {16383.75f, 16383.75f, 16383.75f, 0.75 * 1.732, 0.25 * 1.732},
                          {49151.25f, 49151.25f, 49151.25f, 0.75 * 1.732, 0.25 * 1.732},
                          {32767.5f, 32767.5f, 32767.5f, 0.5 * 1.732, 0.0}};
    for (const auto& c : cases) {
        auto key = make_key(0, 0, 0);
        KorvantaRTPlus model;
        model.set_center_backing(c.r, c.g, c.b, key.get());
        EXPECT_EQ(key->center[0], c.r);
        for (int i = 0; i < 7; ++i) {
            const double top = i == 0 ? c.centre : c.corner;
            EXPECT_EQ(key->rtplus_threshold[i][0], 0.05f);
            EXPECT_NEAR(key->rtplus_threshold[i][1], top, 1e-6) << c.g << " " << i;
            EXPECT_NEAR(key->rtplus_threshold[i][2], top, 1e-6) << c.g << " " << i;
        }
    }
}

// The values in a differ from slot to slot, and those in b from vertex to vertex, so a blend that
// mixed up its indices would not match. A blend at 0 must copy the first record bit for bit.
TEST(RtPlusBlend, WeightaveBlendsAllTwentyOneThresholds) {
    auto a = make_key(0, 0, 0);
    auto b = make_key(0, 0, 0);
    for (int i = 0; i < 7; ++i) {
        for (int j = 0; j < 3; ++j) {
            a->rtplus_threshold[i][j] = 0.1f * i + 0.01f * j;
            b->rtplus_threshold[i][j] = 1.0f - 0.05f * i;
        }
    }
    KorvantaRTPlus model;
    auto out = make_key(0, 0, 0);
    model.weightave(out.get(), a.get(), b.get(), 0.5f);
    for (int i = 0; i < 7; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_FLOAT_EQ(out->rtplus_threshold[i][j],
                            0.5f * a->rtplus_threshold[i][j] + 0.5f * b->rtplus_threshold[i][j]);
        }
    }
    model.weightave(out.get(), a.get(), b.get(), 0.0f);
    EXPECT_EQ(std::memcmp(out->rtplus_threshold, a->rtplus_threshold, sizeof a->rtplus_threshold),
              0);
}

// These calls set a threshold to the given value at one vertex; they do not shift it as the
// sliders do. Valid indices run from 0 to 6.
TEST(RtPlusVertices, ModifyOneVertexAndRejectBadIndices) {
    auto key = make_key(0, 65535, 0);
    set_rtplus_flat(key.get(), 0.1f, 0.5f, 0.8f);
    KorvantaRTPlus model;
    EXPECT_EQ(model.modifyBase(0.2f, 3, key.get()), kKorvModelOk);
    EXPECT_EQ(model.modifyKey(0.6f, 3, key.get()), kKorvModelOk);
    EXPECT_EQ(model.modifyCol(0.9f, 6, key.get()), kKorvModelOk);
    EXPECT_EQ(key->rtplus_threshold[3][0], 0.2f);
    EXPECT_EQ(key->rtplus_threshold[3][1], 0.6f);
    EXPECT_EQ(key->rtplus_threshold[6][2], 0.9f);
    // A copy of the whole record, so that a rejected index is shown to change nothing at all,
    // including fields next to the thresholds.
    const auto before = *key;
    EXPECT_EQ(model.modifyBase(0.2f, 7, key.get()), kKorvModelBadIndex);
    EXPECT_EQ(model.modifyKey(0.2f, -1, key.get()), kKorvModelBadIndex);
    EXPECT_EQ(std::memcmp(&before, key.get(), sizeof before), 0);
}

// The order rules on one vertex triple, written out for the expectations.
void rule_obey_base(float* t) {
    // Key has to be settled before col is compared with it. For 0.6, 0.5, 0.4 this gives 0.6
    // throughout; in the reverse order col would stop at 0.5.
    t[1] = std::max(t[0], t[1]);
    t[2] = std::max(t[1], t[2]);
}
void rule_obey_key(float* t) {
    // Key is read and not written, so these two lines do not depend on each other's order.
    t[0] = std::min(t[0], t[1]);
    t[2] = std::max(t[2], t[1]);
}
void rule_obey_col(float* t) {
    // The smaller of key and col is the new key and also the upper limit for base. Col itself is
    // left alone.
    const float m = std::min(t[2], t[1]);
    t[0] = std::min(t[0], m);
    t[1] = m;
}

// Each shape operator fits its own layer in its own direction (as a Hexagon fed the samples'
// key-space points does) and then applies its own order rule; nothing else changes.
TEST(RtPlusShapeOperators, EachFitsItsLayerInItsDirectionThenItsOrderRule) {
    using Op = int (KorvantaBase::*)(const pixeli*, int, fixcoef*);
    struct Case {
        const char* name;
        Op op;
        int layer;
        // kHexExclude may lower vertex values and kHexInclude may raise them; the loop below
        // asserts this for each vertex.
        int dir;
        void (*rule)(float*);
    };
    const Case cases[] = {
        {"dent_key", &KorvantaBase::csm_dent_key, 1, kHexExclude, &rule_obey_key},
        {"dent_base", &KorvantaBase::csm_dent_base, 0, kHexExclude, &rule_obey_base},
        {"dent_col", &KorvantaBase::csm_dent_col, 2, kHexExclude, &rule_obey_col},
        {"jut_out", &KorvantaBase::csm_jut_out, 2, kHexInclude, &rule_obey_col},
        {"ljut_out", &KorvantaBase::csm_ljut_out, 2, kHexInclude, &rule_obey_col},
        {"jut_base", &KorvantaBase::csm_jut_base, 0, kHexInclude, &rule_obey_base},
        {"jut_in_out", &KorvantaBase::csm_jut_in_out, 1, kHexInclude, &rule_obey_key},
    };
    // Colours of sectors 0 and 3 at several key distances: some move a layer past another.
    const std::vector<pixeli> sample_sets[] = {
        {kGreenSectors[0].colour},
        {kGreenSectors[3].colour, px(30000, 40000, 30000), px(6000, 60000, 9000)},
        {px(2000, 64000, 3000), px(40000, 50000, 45000), px(50000, 20000, 50000)},
    };
    for (const Case& c : cases) {
        // Counts vertices that changed. The direction check also accepts a vertex that stayed put,
        // so without this count an operator that did nothing could pass it.
        int moved = 0;
        for (const auto& samples : sample_sets) {
            SCOPED_TRACE(c.name);
            auto key = make_key(0, 65535, 0);
            set_rtplus_flat(key.get(), 0.1f, 0.5f, 0.8f);
            key->rtplus_threshold[2][1] = 0.45f;  // a vertex off the flat layer
            KorvantaRTPlus model;
            model.translate(key.get());
            Hexagon hex;
            // The reference Hexagon gets one layer of the record, the one this operator works on.
            // It is loaded before the operator runs, because the operator overwrites the record.
            for (int i = 0; i < 7; ++i) hex.setVertexZ(i, key->rtplus_threshold[i][c.layer]);
            for (const pixeli& p : samples) {
                float x = 0, y = 0, d = 0;
                // Divides in double and then narrows to float. The final comparison is bit for
                // bit, so the sample point must be rounded in the same way as inside the operator.
                model.transfer(float(p.r / 65535.0), float(p.g / 65535.0), float(p.b / 65535.0), &x,
                               &y, &d);
                const double pt[3] = {x, y, d};
                // Samples are fed one after the other in list order, since each one starts from
                // the vertex values the previous one left.
                hex.convergence(pt, c.dir);
            }
            float want[7][3];
            // The copy keeps the two layers the operator does not fit; after that the order rule
            // is the only thing that may change them.
            std::memcpy(want, key->rtplus_threshold, sizeof want);
            for (int i = 0; i < 7; ++i) {
                want[i][c.layer] = float(hex.vertexZ(i));
                c.rule(want[i]);
            }
            const fixcoef before = *key;
            EXPECT_EQ((model.*c.op)(samples.data(), int(samples.size()), key.get()), kKorvModelOk);
            EXPECT_EQ(std::memcmp(want, key->rtplus_threshold, sizeof want), 0);
            // The RT model's thresholds are in the same record and must not be touched by RT+
            // tools.
            EXPECT_EQ(
                std::memcmp(before.rt_threshold, key->rt_threshold, sizeof before.rt_threshold), 0);
            for (int i = 0; i < 7; ++i) {
                const float was = before.rtplus_threshold[i][c.layer];
                const float now = float(hex.vertexZ(i));
                EXPECT_TRUE(c.dir == kHexExclude ? now <= was : now >= was) << "vertex " << i;
                moved += now != was;
            }
        }
        EXPECT_GT(moved, 0) << c.name;
    }
}

TEST(RtPlusShapeOperators, NoSamplesStillLimitTheLayerAndApplyTheRule) {
    auto key = make_key(0, 65535, 0);
    set_rtplus_flat(key.get(), 0.1f, 0.5f, 1.9f);
    key->rtplus_threshold[0][1] = 1.732f;  // a neutral backing's centre
    key->rtplus_threshold[0][2] = 1.9f;
    key->rtplus_threshold[4][1] = -0.2f;
    KorvantaRTPlus model;
    EXPECT_EQ(model.csm_dent_key(nullptr, 0, key.get()), kKorvModelOk);
    EXPECT_EQ(key->rtplus_threshold[0][1], 1.0f);
    EXPECT_EQ(key->rtplus_threshold[0][2], 1.9f);  // the col layer was not loaded
    EXPECT_EQ(key->rtplus_threshold[4][1], 0.0f);
    EXPECT_EQ(key->rtplus_threshold[4][0], 0.0f);  // obey key: base lowered to the key
}

// Every tool's entry point now reshapes the RT+ thresholds and reports success.
TEST(RtPlusShapeOperators, EntryPointsReachTheOperators) {
    using Op = int (KorvantaBase::*)(const pixeli*, int, fixcoef*);
    struct Case {
        const char* name;
        Op op;
        // With the thresholds used below, the samples have key distances of about 0.27 (between
        // base and key), 0.05 (below base), 0.72 (between key and col) and 1.19 (past col). A tool
        // thus gets a sample that gives it something to move. selectBGColor sets a new backing
        // instead.
        pixeli sample;
    };
    const Case cases[] = {
        {"cleanBGColor", &KorvantaBase::cleanBGColor, px(16000, 60000, 16000)},
        {"cleanFGColor", &KorvantaBase::cleanFGColor, px(2000, 64000, 3000)},
        {"selectBGColor", &KorvantaBase::selectBGColor, px(1000, 50000, 1000)},
        {"matteSponge", &KorvantaBase::matteSponge, px(16000, 60000, 16000)},
        {"restoreDetail", &KorvantaBase::restoreDetail, px(2000, 64000, 3000)},
        {"makeFGTrans", &KorvantaBase::makeFGTrans, px(40000, 50000, 45000)},
        {"popDecolor", &KorvantaBase::popDecolor, px(50000, 20000, 50000)},
        {"spillSponge", &KorvantaBase::spillSponge, px(50000, 20000, 50000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto key = make_key(0, 65535, 0);
        set_rtplus_flat(key.get(), 0.1f, 0.5f, 0.8f);
        const fixcoef before = *key;
        KorvantaRTPlus model;
        EXPECT_EQ((model.*c.op)(&c.sample, 1, key.get()), kKorvModelOk);
        // This asserts only that some threshold changed. By how much is left to the operator tests
        // above.
        EXPECT_NE(std::memcmp(before.rtplus_threshold, key->rtplus_threshold,
                              sizeof before.rtplus_threshold),
                  0);
    }
}

// ljutproc multiplies the base surface by the spill reciprocal and leaves out the division by
// 65535. For this sample the distance is 0.1246, so the product is about 1.5e8, where the scaled
// spill value would be about 2300.
TEST(RtPlusLjut, RawSpillProductOmitsTheScaleFactors) {
    auto key = make_key(0, 65535, 0);
    set_rtplus_flat(key.get(), 0.1f, 0.5f, 0.8f);
    KorvantaRTPlus model;
    model.translate(key.get());
    const pixeli c = kGreenSectors[0].colour;
    float out = 0.0f;
    const int s = model.ljutproc(c.r, c.g, c.b, &out);
    EXPECT_EQ(s, 0);
    const double d = korv_test::green_key_distance(c.r, c.g, c.b);
    const double expected = 65535.0 * (d - 0.1) * 65535.0 / 0.7;
    // At this size neighbouring floats are 16 apart, so the allowance has to be relative.
    EXPECT_NEAR(out, expected, std::fabs(expected) * 1e-4);
}

TEST(RtPlusDamagedRecord, NonFiniteThresholdsKeyToDefinedPixels) {
    // Bad values that may stand in a damaged record: NaN, both infinities and a finite number far
    // out of range.
    const float bad[] = {kNaN, kInf, -kInf, 1e30f};
    const pixeli in[3] = {px(0, 45875, 0), px(65535, 65535, 65535), px(0, 0, 0)};
    for (float v : bad) {
        for (int layer = 0; layer < 3; ++layer) {
            auto key = make_key(0, 65535, 0);
            set_rtplus_flat(key.get(), 0.1f, 0.5f, 0.8f);
            // Vertex 0 belongs to all six triangles, so its bad value can reach any sector. Vertex
            // 4 adds a second one in sectors 2 and 5.
            key->rtplus_threshold[0][layer] = v;
            key->rtplus_threshold[4][layer] = v;
            KorvantaRTPlus model;
            model.translate(key.get());
            pixeli out[3];
            // Nothing is asserted on the 16-bit output, as its type cannot hold a value out of
            // range. The call is there to run the conversions; the float form below is checked for
            // range and NaN.
            model.pixelproc(in, in, nullptr, nullptr, out, key.get(), 3);
            for (const pixeli& p : in) {
                const pixelf f{float(p.r), float(p.g), float(p.b), 0};
                pixelf o{};
                model.pixelproc(&f, &f, nullptr, &o, key.get());
                for (float c : {o.r, o.g, o.b, o.a}) EXPECT_TRUE(c >= 0.0f && c <= 65535.0f);
            }
        }
    }
}

// As with the RT model, the first call creates the object and stores it in g_korvRtPlus, and later
// calls return that same pointer.
TEST(RtPlusProcessWide, ModelIsCreatedOnFirstNeed) {
    KorvantaRTPlus* m = korv_rtplus_model();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m, g_korvRtPlus);
    EXPECT_EQ(korv_rtplus_model(), m);
}

}  // namespace
