// Backing detection from the hue histogram: hue bins of pure colours, the peak choice, the
// frames with no screen, and averages that hold on whole HD frames.
#include "engine/model/hue_detect.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/support/screen_frame.h"

namespace {

TEST(HueDetect, HueBinsOfPureColours) {
    const struct {
        pixeli p;
        int bin;
    } cases[] = {
        {{0, 0, 65535, 0}, 42},
        {{0, 65535, 0, 0}, 85},
        {{0, 65535, 65535, 0}, 63},
        {{65535, 0, 65535, 0}, 21},
        {{65535, 65535, 0, 0}, 106},
        {{65535, 0, 0, 0}, 0},
        {{30000, 30000, 30000, 0}, kKorvNoHue},  // grey: no chroma
        {{30000, 32000, 30000, 0}, kKorvNoHue},  // chroma of 3000 or less
    };
    for (const auto& c : cases) EXPECT_EQ(korv_hue_bin(c.p), c.bin) << c.p.r << " " << c.p.g;
}

TEST(HueDetect, HalfBlueHalfGreyGivesTheBlue) {
    std::vector<pixeli> f(200);
    for (size_t i = 0; i < f.size(); ++i) {
        f[i] = i < 100 ? pixeli{0, 0, 65535, 5} : pixeli{20000, 20000, 20000, 5};
    }
    pixeli out{1, 1, 1, 77};
    EXPECT_EQ(qel_autodetection(f.data(), 20, 10, &out), kKorvHueFound);
    EXPECT_EQ(out.r, 0);
    EXPECT_EQ(out.g, 0);
    EXPECT_EQ(out.b, 65535);
    EXPECT_EQ(out.a, 77);  // alpha left
}

TEST(HueDetect, APeakOfFivePercentOrLessLosesToALargerOne) {
    // 4 % vivid green against 96 % duller blue: green scores higher per pixel but is too small.
    std::vector<pixeli> f(1000);
    for (size_t i = 0; i < f.size(); ++i) {
        f[i] = i < 40 ? pixeli{0, 65535, 0, 0} : pixeli{12000, 14000, 36000, 0};
    }
    pixeli out{};
    EXPECT_EQ(qel_autodetection(f.data(), 100, 10, &out), kKorvHueFound);
    EXPECT_EQ(out.b, 36000);
}

TEST(HueDetect, NoScreenHueIsNotFound) {
    pixeli out{5, 5, 5, 9};
    const std::vector<pixeli> reds(64, pixeli{60000, 3000, 2000, 0});
    EXPECT_EQ(qel_autodetection(reds.data(), 8, 8, &out), kKorvHueNotFound);
    EXPECT_EQ(out.r + out.g + out.b, 0);
    const std::vector<pixeli> mix = korvtest::make_no_screen_frame(64, 48);
    out = {5, 5, 5, 9};
    EXPECT_EQ(qel_autodetection(mix.data(), 64, 48, &out), kKorvHueNotFound);
    EXPECT_EQ(qel_autodetection(nullptr, 0, 7, &out), kKorvHueNotFound);  // no pixels
    EXPECT_EQ(qel_autodetection(nullptr, 3, 3, &out), kKorvHueBadArgs);
    EXPECT_EQ(qel_autodetection(mix.data(), -1, 3, &out), kKorvHueBadArgs);
    EXPECT_EQ(qel_autodetection(mix.data(), 3, 3, nullptr), kKorvHueBadArgs);
}

TEST(HueDetect, UniformHdAnd4kRegionsAverageToTheirOwnValue) {
    // Single-precision sums gave 46769 for the HD frame and 63677 for the 4K one.
    struct Case {
        int w, h;
        pixeli screen;
    } cases[] = {{1920, 1080, {0, 0, 46340, 0}}, {3840, 2160, {0, 60000, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        std::vector<pixeli> f(size_t(c.w) * size_t(c.h), c.screen);
        pixeli out{};
        EXPECT_EQ(qel_autodetection(f.data(), c.w, c.h, &out), kKorvHueFound);
        EXPECT_EQ(out.r, c.screen.r);
        EXPECT_EQ(out.g, c.screen.g);
        EXPECT_EQ(out.b, c.screen.b);
    }
}

TEST(HueDetect, FindsTheScreenOfNoisyFrames) {
    for (pixeli screen : {korvtest::green_screen(), korvtest::blue_screen()}) {
        const auto f = korvtest::make_screen_frame(120, 90, screen, korvtest::warm_fg());
        pixeli out{};
        ASSERT_EQ(qel_autodetection(f.pixels.data(), 120, 90, &out), kKorvHueFound);
        EXPECT_NEAR(out.r, screen.r, 1500);
        EXPECT_NEAR(out.g, screen.g, 1500);
        EXPECT_NEAR(out.b, screen.b, 1500);
    }
}

}  // namespace
