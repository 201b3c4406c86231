// The white-screen and clean-up automatic keys, against a reference that calls the operator
// once per qualifying pixel; and every whole-frame reader of the automatic key at 8-bit,
// 16-bit and float input and at sizes from one pixel to HD.
#include "engine/keyer/auto_key_frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/drivers/defocus.h"
#include "engine/drivers/korvproc_driver.h"
#include "engine/kernels/korvcoef_prep.h"
#include "engine/model/auto_key.h"
#include "engine/model/color_cluster.h"
#include "engine/model/histogram_key.h"
#include "engine/model/hue_detect.h"
#include "engine/model/select_bg.h"
#include "engine/model/shell_crossings.h"
#include "engine/model/shell_tuning.h"
#include "tests/engine/support/screen_frame.h"
#include "tests/engine/support/test_keyer.h"

namespace {

// What the keys change; the per-render block the frame keying leaves behind is not compared.
bool same_key(const fixcoef& a, const fixcoef& b) {
    // Floats are compared as bytes, so agreement has to be bit for bit and no rounding difference
    // is tolerated. Fields not named here, such as back_color or adjust_grid, can differ
    // unnoticed.
    return std::memcmp(a.center, b.center, sizeof a.center) == 0 && a.flag == b.flag &&
           std::memcmp(a.inner_radius, b.inner_radius, sizeof a.inner_radius) == 0 &&
           std::memcmp(a.mid_radius, b.mid_radius, sizeof a.mid_radius) == 0 &&
           std::memcmp(a.outer_radius, b.outer_radius, sizeof a.outer_radius) == 0 &&
           std::memcmp(a.rt_threshold, b.rt_threshold, sizeof a.rt_threshold) == 0 &&
           std::memcmp(a.rtplus_threshold, b.rtplus_threshold, sizeof a.rtplus_threshold) == 0;
}

// The record is zeroed before initialize_data runs, so a member that call does not set still has a
// known value.
fixcoef fresh() {
    fixcoef k{};
    initialize_data(&k);
    return k;
}

// Keys a copy in place, with one buffer as source and destination, so image itself stays as it
// was. The record is changed by begin and the keying, and finish closes what begin opened, so the
// three calls stay together and in this order.
std::vector<pixeli> keyed(const std::vector<pixeli>& image, int w, int h, fixcoef* key) {
    std::vector<pixeli> out = image;
    EXPECT_EQ(korvcoef_begin(key), kKorvPrepared);
    EXPECT_EQ(doKorvProc(out.data(), out.data(), nullptr, nullptr, w, h, key, nullptr), kKorvOk);
    korvcoef_finish(key);
    return out;
}

TEST(WhiteScreen, KeysAgainstWhiteAndReportsTheForeground) {
    const int w = 64, h = 48;
    // A light foreground, inside the plain shells of a white backing until it is keyed out.
    const auto f =
        korvtest::make_screen_frame(w, h, {62000, 62000, 62000, 0}, {56000, 52000, 50000, 0}, 500);
    fixcoef k = fresh();
    pixeli backing{}, fg{};
    EXPECT_EQ(autocompute_pixel_whitescreen(f.pixels.data(), w, h, &backing, &fg, &k), kKorvAutoOk);
    // The screen in the frame is 62000, yet the reported backing and the centre are full white:
    // the backing is not sampled from the image.
    EXPECT_EQ(backing.r, 65535);
    EXPECT_EQ(k.center[0], 65535.0f);
    // The sum tells foreground from screen: 56000 + 52000 + 50000 = 158000 is below the limit of
    // 180000, while the screen's 186000 is not.
    EXPECT_LT(int(fg.r) + fg.g + fg.b, 3 * 60000);
    fixcoef plain = fresh();
    const pixeli white{65535, 65535, 65535, 0};
    korvanta_select_bg(&white, &plain);
    // plain is keyed on the same white without seeing the frame, so different outer radii show
    // that the foreground shaped the shells.
    EXPECT_NE(std::memcmp(plain.outer_radius, k.outer_radius, sizeof k.outer_radius), 0);
    for (int a = 0; a < kNumAxes; ++a) {
        // The shells must stay nested on every axis, inner within mid within outer; equal radii
        // are allowed.
        ASSERT_LE(k.inner_radius[a], k.mid_radius[a]);
        ASSERT_LE(k.mid_radius[a], k.outer_radius[a]);
    }
    fixcoef untouched = fresh();
    const fixcoef before = untouched;
    // Missing output pointers and a missing image have separate status codes, and both calls must
    // return without touching the key.
    EXPECT_EQ(autocompute_pixel_whitescreen(f.pixels.data(), w, h, nullptr, nullptr, &untouched),
              kKorvAutoNoOut);
    EXPECT_EQ(autocompute_pixel_whitescreen(nullptr, w, h, &backing, &fg, &untouched),
              kKorvAutoBadArgs);
    EXPECT_TRUE(same_key(untouched, before));
}

// The clean-up as one operator call per qualifying pixel, each with its repair.
fixcoef cleaner_per_pixel(const std::vector<pixeli>& image, int w, int h, fixcoef key, float shrink,
                          float level, int radius) {
    // key arrives by value, so the caller's record is kept. b preserves the alpha of this one
    // keying, while a is the buffer that the defocus passes overwrite.
    std::vector<pixeli> a = keyed(image, w, h, &key), b = a;
    EXPECT_EQ(doDefocusMask(a.data(), w, h, radius, 1, shrink), kFilterDone);
    for (size_t i = 0; i < image.size(); ++i) {
        const float ka = b[i].a / 65535.0f, d = a[i].a / 65535.0f;
        // Picks pixels above level whose alpha rose in the defocus. With level 0.2, an alpha of
        // 0.3 softened to 0.4 qualifies; 0.1 never does, nor does a pixel whose alpha stayed
        // equal.
        if (ka > level && d > ka) {
            pixeli p = image[i];
            // The operator gets a copy of the source pixel, not the keyed one. Each call works on
            // the key left by the previous one, so the image order and the repair after every call
            // are part of the result.
            dnt_out(&p, 1, 1, &key);
            remove_inconsistence(2, &key);
        }
    }
    // The second pass softens the already softened a again. The frame is not keyed anew with the
    // changed key, so b still holds the alpha from the start.
    EXPECT_EQ(doDefocusMask(a.data(), w, h, radius, 0, shrink), kFilterDone);
    for (size_t i = 0; i < image.size(); ++i) {
        const float ka = b[i].a / 65535.0f, d = a[i].a / 65535.0f;
        // The mirrored choice: with level 0.2 the bound is 0.8, so an alpha of 0.9 that fell to
        // 0.85 qualifies and 0.7 does not.
        if (ka > 1.0f - level && ka > d) {
            pixeli p = image[i];
            jut_in(&p, 1, 1, &key);
            remove_inconsistence(0, &key);
        }
    }
    return key;
}

TEST(Cleaner, OneCallOverThePixelsEqualsOneCallPerPixel) {
    const int w = 48, h = 36;
    const auto f = korvtest::make_screen_frame(w, h, korvtest::green_screen(), korvtest::warm_fg());
    fixcoef start = fresh();
    pixeli d{}, s{};
    ASSERT_EQ(autocompute_pixel(f.pixels.data(), w, h, &d, &s, &start, false, 0, 0), kKorvAutoOk);

    fixcoef batched = start;
    ASSERT_EQ(autocompute_cleaner(f.pixels.data(), w, h, &d, &s, &batched, 0, 0, 0.1f, 0.2f, 6, 6),
              kKorvAutoOk);
    const fixcoef single = cleaner_per_pixel(f.pixels, w, h, start, 0.1f, 0.2f, 6);
    EXPECT_TRUE(same_key(batched, single));
    // Guards the equality above, which would also hold if neither form had changed anything.
    EXPECT_FALSE(same_key(batched, start));

    fixcoef none = start;  // flags 0: the frame is keyed, the key stays
    EXPECT_EQ(autocompute_cleaner(f.pixels.data(), w, h, &d, &s, &none, 0, 0, 1.5f, 0.2f, 6, 0),
              kKorvAutoOk);
    EXPECT_TRUE(same_key(none, start));
    fixcoef big = start, capped = start;  // shrink above 0.99 is used as 0.99
    autocompute_cleaner(f.pixels.data(), w, h, &d, &s, &big, 0, 0, 1.5f, 0.2f, 6, 6);
    autocompute_cleaner(f.pixels.data(), w, h, &d, &s, &capped, 0, 0, 0.99f, 0.2f, 6, 6);
    EXPECT_TRUE(same_key(big, capped));

    // Adjust lighting is not part of the frame keying here: refused, key unchanged.
    fixcoef lit = start;
    lit.flag |= fixcoef_flag::adjust_lighting;
    lit.adjust_grid = 12;
    const fixcoef lit_before = lit;
    EXPECT_EQ(autocompute_cleaner(f.pixels.data(), w, h, &d, &s, &lit, 0, 0, 0.1f, 0.2f, 6, 7),
              kKorvAutoNoAdjustLighting);
    // same_key includes flag, so the adjust_lighting bit must survive the refusal along with the
    // radii.
    EXPECT_TRUE(same_key(lit, lit_before));
}

// Frames of every input depth the readers see: 8-bit values as they stand, 8-bit widened to
// 16 bits, 16-bit, and float on 0..1 for the float entry.
enum class Depth { raw8, wide8, u16 };

// For a channel of 62000, raw8 gives 242, wide8 gives 242 * 257 = 62194, and u16 leaves 62000. The
// fourth member is not altered.
std::vector<pixeli> frame_of(const korvtest::ScreenFrame& f, Depth d) {
    std::vector<pixeli> out = f.pixels;
    for (pixeli& p : out) {
        for (uint16_t* c : {&p.r, &p.g, &p.b}) {
            const uint16_t v8 = uint16_t(*c >> 8);
            if (d == Depth::raw8) *c = v8;
            if (d == Depth::wide8) *c = uint16_t(v8 * 257);
        }
    }
    return out;
}

struct Size {
    int w, h;
};

TEST(WholeFrameReaders, TakeEveryDepthAtEverySize) {
    // A single pixel, a frame only 3 pixels wide but 1000 high, and full HD: the small ones leave
    // the readers hardly any neighbours or columns to work with.
    for (Size sz : {Size{1, 1}, Size{3, 1000}, Size{1920, 1080}}) {
        const auto f =
            korvtest::make_screen_frame(sz.w, sz.h, korvtest::blue_screen(), korvtest::warm_fg());
        for (Depth d : {Depth::raw8, Depth::wide8, Depth::u16}) {
            SCOPED_TRACE(::testing::Message() << sz.w << "x" << sz.h << " depth " << int(d));
            std::vector<pixeli> img = frame_of(f, d);
            // Kept to prove at the end of the pass that no reader wrote into the frame it was
            // given.
            const std::vector<pixeli> original = img;
            pixeli out{}, second{};
            const int found = qel_autodetection(img.data(), sz.w, sz.h, &out);
            // Whether a hue is found may depend on size and depth, so either answer is accepted
            // but no other status.
            EXPECT_TRUE(found == kKorvHueFound || found == kKorvHueNotFound);

            fixcoef k = fresh();
            // k, out and second are handed on from reader to reader, so each later call starts
            // from what the earlier ones left, even after a missing backing.
            const int a = autocompute_pixel(img.data(), sz.w, sz.h, &out, &second, &k, true, 0, 0);
            EXPECT_TRUE(a == kKorvAutoOk || a == kKorvAutoNoBacking) << a;
            histogram_proc(&out, img.data(), sz.w, sz.h, &k, true, true, 0.2f, 0.2f, false, true);
            select_fg_histogram(img.data(), sz.w, sz.h, &k, true);
            pixeli bg[10], fg[10];
            EXPECT_EQ(korv_analyze(img.data(), sz.w, sz.h, 10, 10, bg, fg), 0);
            EXPECT_EQ(autocompute_pixel_whitescreen(img.data(), sz.w, sz.h, &out, &second, &k),
                      kKorvAutoOk);
            EXPECT_EQ(autocompute_cleaner(img.data(), sz.w, sz.h, &out, &second, &k, 0.1f, 0.1f,
                                          0.2f, 0.3f, 4, 7),
                      kKorvAutoOk);
            // The keyer is built for 1 x 1 whatever the frame size, so it has to work from the
            // dimensions passed with each call.
            korvtest::TestKeyer keyer(1, 1, false, false);
            const int r = keyer.auto_compute(img.data(), sz.w, sz.h, 0.1f, 0.1f);
            EXPECT_TRUE(r == kKorvAutoOk || r == kKorvAutoNoBacking) << r;
            EXPECT_GE(keyer.DoSmartSelectBG(img.data(), sz.w, sz.h), 0);
            EXPECT_EQ(std::memcmp(img.data(), original.data(), img.size() * sizeof(pixeli)), 0);
        }
        std::vector<pixelf> fl(f.pixels.size());
        for (size_t i = 0; i < fl.size(); ++i) {
            // Dividing by 65535 maps the full 16-bit range onto 0..1, with 65535 becoming exactly
            // 1.
            fl[i] = {f.pixels[i].r / 65535.0f, f.pixels[i].g / 65535.0f, f.pixels[i].b / 65535.0f,
                     1.0f};
        }
        fixcoef k = fresh();
        const pixeli blue = korvtest::blue_screen();
        // The float entry takes no backing colour, so the key is given one first.
        korvanta_select_bg(&blue, &k);
        EXPECT_GE(select_fg_histogram(1.0f, fl.data(), sz.w, sz.h, &k, true), 0);
    }
}

}  // namespace
