/*
 * Checks colour correction of 16-bit and 8-bit pixels from the bottom up: single table entries and
 * gamma limits, then the hue/saturation/brightness matrix, then whole runs of pixels. Whole runs
 * go either through colorcorr16, which takes each setting as an argument, or through the
 * foreground and background calls, which read theirs from a fixcoef. The anonymous-namespace
 * helpers supply a default fixcoef, a one-pixel correction and a scoped thread count. The closing
 * test compares threaded and in-place output with a single-threaded result byte for byte.
 */
#include "engine/drivers/color_correct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/drivers/korvproc_driver.h"
#include "engine/model/runtime.h"

namespace {

namespace cc = color_correction;

// The render thread count is global state, so the destructor puts it back to 1 even when a test
// leaves early. It restores 1, not the earlier value, so nested instances would not unwind
// correctly.
struct Threads {
    explicit Threads(int n) { setKorvantaRenderThreads(n); }
    ~Threads() { setKorvantaRenderThreads(1); }
};

fixcoef defaults() {
    fixcoef c{};
    init_fg_col(&c);
    init_bg_col(&c);
    return c;
}

// Black, white and gamma go to all three channels alike. EXPECT is needed here because gtest's
// ASSERT macros only work in functions returning void; after a failed call the zeroed pixel or
// whatever was written is returned.
pixeli correct(const pixeli& p, float hue, float sat, float bright, int black = 0,
               int white = 65535, float gamma = 1.0f) {
    pixeli out{};
    EXPECT_EQ(colorcorr16(&out, &p, 1, hue, sat, bright, black, black, black, white, white, white,
                          gamma, gamma, gamma),
              kKorvOk);
    return out;
}

TEST(ColourCorrection, TableEntries) {
    struct Case {
        int k, black, white;
        float gamma;
        int expected;
    } cases[] = {
        {16384, 0, 65535, 1.0f, 16383},  // 1/65535 held in single precision
        {39321, 0, 65535, 1.0f, 39321},     {65535, 0, 65535, 1.0f, 65535},
        {16384, 0, 65535, 2.0f, 32767},     {0, 32767, 65535, 1.0f, 32767},  // black 0.5
        {65535, 32767, 65535, 1.0f, 65535}, {0, 0, 65535, 1.0f, 0},
    };
    // The curve's exponent is 1/gamma: entry 16384 is about 0.25 of full scale, and gamma 2 gives
    // 0.25^0.5 = 0.5, hence 32767.
    for (const Case& c : cases)
        EXPECT_EQ(korv_cc_table16_entry(c.k, c.black, c.white, c.gamma), c.expected)
            << c.k << " black " << c.black << " gamma " << c.gamma;
}

TEST(ColourCorrection, GammaIsLimited) {
    EXPECT_EQ(korv_cc_gamma(std::numeric_limits<float>::quiet_NaN()), 1.0f);
    EXPECT_EQ(korv_cc_gamma(0.0f), 0.01f);
    EXPECT_EQ(korv_cc_gamma(-3.0f), 0.01f);
    EXPECT_EQ(korv_cc_gamma(2.5f), 2.5f);
    // Gamma 0 and below give the steepest defined curve, never pow(0, negative).
    for (float g : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        // Only the end points are asserted, since 0 and 1 stay put under any positive exponent,
        // while the middle value 30000 depends on the gamma chosen.
        const pixeli p = correct({0, 30000, 65535, 77}, 0.0f, 1.0f, 1.0f, 0, 65535, g);
        EXPECT_EQ(p.a, 77);
        EXPECT_EQ(p.r, 0);
        EXPECT_EQ(p.b, 65535);
    }
}

TEST(ColourCorrection, MatrixVectors) {
    float m[9];
    makehsvmatrix(m, 0.0f, 1.0f, 1.0f);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-6f) << i;

    // Saturation 0: every colour becomes its grey 0.3 R + 0.59 G + 0.11 B (pure red: 19660.5).
    const pixeli grey = correct({65535, 0, 0, 5}, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(grey.r, grey.g);
    EXPECT_EQ(grey.g, grey.b);
    EXPECT_NEAR(grey.r, 19660.5, 2.0);
    EXPECT_EQ(grey.a, 5);

    // Hue pi negates both colour differences: red's negative red is clamped to 0.
    const pixeli turned = correct({65535, 0, 0, 65535}, float(M_PI), 1.0f, 1.0f);
    EXPECT_EQ(turned.r, 0);
    EXPECT_NEAR(turned.g, 39321, 2.0);
    EXPECT_NEAR(turned.b, 39321, 2.0);

    // Brightness 3 on white runs past full scale and is clamped before the lookup.
    const pixeli bright = correct({65535, 65535, 65535, 0}, 0.0f, 1.0f, 3.0f);
    EXPECT_EQ(bright.r, 65535);
    // Non-finite settings give defined pixels.
    const pixeli bad =
        correct({1000, 2000, 3000, 9}, std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f);
    EXPECT_EQ(bad.r, 0);
    EXPECT_EQ(bad.a, 9);
}

TEST(ColourCorrection, DefaultsLeaveTheRunExactlyAsItIs) {
    fixcoef c = defaults();
    // 16384 is chosen because even an identity table entry turns it into 16383, so the exact
    // comparison fails if default settings still go through the table.
    std::vector<pixeli> src = {{16384, 39321, 1, 2}, {65535, 0, 12345, 7}};
    std::vector<pixeli> dst(2, pixeli{9, 9, 9, 9});
    EXPECT_EQ(fg_colcor(dst.data(), src.data(), 2, &c), kKorvOk);
    EXPECT_EQ(std::memcmp(dst.data(), src.data(), sizeof(pixeli) * 2), 0);
    EXPECT_EQ(bg_colcor(src.data(), src.data(), 2, &c), kKorvOk);
    EXPECT_EQ(src[0].r, 16384);

    c.fg_correction[cc::gamma + 1] = 2.0f;  // green only
    EXPECT_EQ(fg_colcor(dst.data(), src.data(), 2, &c), kKorvOk);
    EXPECT_NE(dst[0].g, src[0].g);
    // Levels in a fixcoef are fractions of full scale, unlike the 0 to 65535 arguments of
    // colorcorr16, so 0.5 becomes 32767.
    for (int i = 0; i < 3; ++i) c.bg_correction[cc::black + i] = 0.5f;
    EXPECT_EQ(bg_colcor(dst.data(), src.data(), 2, &c), kKorvOk);
    EXPECT_EQ(dst[1].g, 32767) << "input 0 maps to the black level";
    EXPECT_EQ(dst[1].r, 65535);
    EXPECT_EQ(fg_colcor(nullptr, src.data(), 2, &c), kKorvErrArgs);
    EXPECT_EQ(fg_colcor(dst.data(), src.data(), 2, nullptr), kKorvErrArgs);
}

TEST(ColourCorrection, EightBitPixelsAreAlphaBlueGreenRed) {
    fixcoef c = defaults();
    c.fg_correction[cc::saturation] = 0.0f;
    // Initialisers run alpha, blue, green, red, so the first pixel is pure red with alpha 200.
    const std::vector<pixel_abgr8> src = {{200, 0, 0, 255}, {17, 255, 255, 255}};
    std::vector<pixel_abgr8> dst(2);
    ASSERT_EQ(guifg_colcor(dst.data(), src.data(), 2, &c), kKorvOk);
    EXPECT_EQ(dst[0].a, 200);
    EXPECT_EQ(dst[0].r, dst[0].g);
    EXPECT_EQ(dst[0].g, dst[0].b);
    EXPECT_NEAR(dst[0].r, 76, 1);  // 0.3 x 255, each product truncated
    EXPECT_EQ(dst[1].a, 17);
    // White may lose a little at saturation 0: truncated products give 76 + 150 + 28 = 254, not
    // 255.
    EXPECT_GE(dst[1].r, 253);
    ASSERT_EQ(guibg_colcor(dst.data(), src.data(), 2, &c), kKorvOk);
    EXPECT_EQ(dst[0].r, 255) << "the background set is at its defaults";
}

TEST(ColourCorrection, ThreadsGiveTheSameRun) {
    std::mt19937 rng(7);
    std::vector<pixeli> src(70001);  // long enough to be split
    for (pixeli& p : src) p = {uint16_t(rng()), uint16_t(rng()), uint16_t(rng()), uint16_t(rng())};
    const auto run = [&](int threads) {
        const Threads t(threads);
        std::vector<pixeli> out(src.size());
        // Each channel gets its own black, white and gamma, so mixing channels up would alter the
        // output.
        EXPECT_EQ(colorcorr16(out.data(), src.data(), int(src.size()), 0.7f, 1.4f, 0.9f, 1000, 0,
                              500, 60000, 65535, 64000, 1.8f, 0.6f, 1.0f),
                  kKorvOk);
        return out;
    };
    const auto one = run(1);
    for (int t : {2, 5, 32}) {
        const auto many = run(t);
        EXPECT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(pixeli)), 0) << t;
    }
    // Source and destination are the same buffer here, so a pixel must be read in full before it
    // is overwritten. The thread count is back at 1 by now.
    auto inPlace = src;
    ASSERT_EQ(colorcorr16(inPlace.data(), inPlace.data(), int(src.size()), 0.7f, 1.4f, 0.9f, 1000,
                          0, 500, 60000, 65535, 64000, 1.8f, 0.6f, 1.0f),
              kKorvOk);
    EXPECT_EQ(std::memcmp(one.data(), inPlace.data(), one.size() * sizeof(pixeli)), 0);
}

}  // namespace
