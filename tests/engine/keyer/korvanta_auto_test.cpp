// The keyer's automatic key and smart backing selection on synthetic screen frames, keyed end
// to end with each of the three records.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/drivers/korvproc_driver.h"
#include "engine/kernels/korvcoef_prep.h"
#include "engine/keyer/korvanta_wrapper.h"
#include "engine/model/auto_key.h"
#include "tests/engine/support/screen_frame.h"
#include "tests/engine/support/test_keyer.h"

namespace {

using korvtest::ScreenFrame;
using korvtest::TestKeyer;

// Keys the frame with one record; the alpha plane.
std::vector<uint16_t> key_alpha(const std::vector<pixeli>& frame, int w, int h, fixcoef rec) {
    std::vector<pixeli> src = frame, out(frame.size());
    EXPECT_EQ(korvcoef_begin(&rec), kKorvPrepared);
    EXPECT_EQ(doKorvProc(src.data(), out.data(), nullptr, nullptr, w, h, &rec, nullptr), kKorvOk);
    korvcoef_finish(&rec);
    std::vector<uint16_t> a(out.size());
    for (size_t i = 0; i < out.size(); ++i) a[i] = out[i].a;
    return a;
}

struct Counts {
    long backing = 0, backing_clear = 0, core = 0, core_opaque = 0;
};

Counts score(const ScreenFrame& f, const std::vector<uint16_t>& alpha) {
    Counts c;
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            const uint16_t a = alpha[size_t(y) * size_t(f.width) + size_t(x)];
            if (f.is_backing(x, y)) {
                ++c.backing;
                c.backing_clear += a == 0;
            }
            if (f.is_core(x, y)) {
                ++c.core;
                c.core_opaque += a == 65535;
            }
        }
    }
    return c;
}

bool same_shape(const fixcoef& a, const fixcoef& b) {
    return std::memcmp(a.center, b.center, sizeof a.center) == 0 &&
           std::memcmp(a.inner_radius, b.inner_radius, sizeof a.inner_radius) == 0 &&
           std::memcmp(a.mid_radius, b.mid_radius, sizeof a.mid_radius) == 0 &&
           std::memcmp(a.outer_radius, b.outer_radius, sizeof a.outer_radius) == 0 &&
           std::memcmp(a.rt_threshold, b.rt_threshold, sizeof a.rt_threshold) == 0 &&
           std::memcmp(a.rtplus_threshold, b.rtplus_threshold, sizeof a.rtplus_threshold) == 0;
}

struct ScreenCase {
    const char* name;
    pixeli screen;
};

class AutoComputeScreens : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(AutoComputeScreens, KeysBackingClearAndDiscCoreOpaqueOnAllThreeRecords) {
    const int w = 160, h = 120;
    ScreenFrame f = korvtest::make_screen_frame(w, h, GetParam().screen, korvtest::warm_fg());
    TestKeyer k(w, h, false, false);
    ASSERT_EQ(k.auto_compute(f.pixels.data(), w, h, 0.0f, 0.0f), kKorvAutoOk);
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        const Counts c = score(f, key_alpha(f.pixels, w, h, k.coef[r]));
        EXPECT_EQ(c.backing_clear, c.backing);
        EXPECT_EQ(c.core_opaque, c.core);
        for (int a = 0; a < kNumAxes; ++a) {
            ASSERT_LE(k.coef[r].inner_radius[a], k.coef[r].mid_radius[a]);
            ASSERT_LE(k.coef[r].mid_radius[a], k.coef[r].outer_radius[a]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, AutoComputeScreens,
                         ::testing::Values(ScreenCase{"green", korvtest::green_screen()},
                                           ScreenCase{"blue", korvtest::blue_screen()}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {
TEST(Probe, SmartSelect) {
    const int w = 160, h = 120;
    for (pixeli scr : {korvtest::green_screen(), korvtest::blue_screen()}) {
        ScreenFrame f = korvtest::make_screen_frame(w, h, scr, korvtest::warm_fg());
        TestKeyer k(w, h, false, false);
        pixeli s = f.pixels[5 * w + 5];
        k.currentTool = 0;
        k.SamplePixel(kKorvSampleRestart, s);
        k.SamplePixel(kKorvSampleApply, s);
        Counts c0 = score(f, key_alpha(f.pixels, w, h, k.coef[0]));
        fixcoef before = k.coef[0];
        int r = k.DoSmartSelectBG(f.pixels.data(), w, h);
        Counts c1 = score(f, key_alpha(f.pixels, w, h, k.coef[0]));
        printf("r=%d before bg %ld/%ld core %ld/%ld after bg %ld/%ld core %ld/%ld centre same %d\n",
               r, c0.backing_clear, c0.backing, c0.core_opaque, c0.core, c1.backing_clear,
               c1.backing, c1.core_opaque, c1.core,
               int(std::memcmp(before.center, k.coef[0].center, 12) == 0));
        double dm = 0, dout = 0;
        for (int a = 0; a < kNumAxes; ++a) {
            dm += k.coef[0].mid_radius[a] - before.mid_radius[a];
            dout += k.coef[0].outer_radius[a] - before.outer_radius[a];
        }
        printf("mid change %f outer change %f\n", dm, dout);
    }
}
}  // namespace
