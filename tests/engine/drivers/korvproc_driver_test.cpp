/*
 * Runs the 16-bit, float and 8-bit keying drivers on small generated frames and compares the
 * results byte for byte with a reference: another driver call, the bare kernel, or values worked
 * out by hand. A Key ties preparing and finishing of the key record to a scope, and Threads does
 * the same for the engine's thread count, so a test that stops early still puts both back. Many
 * tests fill the output with a marker first or count the pixels they checked, so that a driver
 * that writes nothing, or a frame with no transparent pixels, cannot pass. The last tests key a
 * frame in bands of rows to show which flag words allow that.
 */
#include "engine/drivers/korvproc_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "engine/drivers/defocus.h"
#include "engine/kernels/korvcoef_prep.h"
#include "engine/kernels/korvproc16.h"
#include "engine/kernels/korvproc8.h"
#include "engine/model/runtime.h"
#include "tests/engine/support/test_keyer.h"

namespace {

using korvtest::CountingAllocator;
namespace ff = fixcoef_flag;

// A prepared key for the length of a test.
struct Key {
    // Held by value and open to the tests, which change fields such as grain_on or center after
    // korvcoef_begin has run. Pass it by address: a copied Key would bring a second
    // korvcoef_finish for the same prepared record.
    fixcoef c;
    explicit Key(uint32_t flag) : c(korvtest::makeGreenKey(flag)) { korvcoef_begin(&c); }
    ~Key() { korvcoef_finish(&c); }
    fixcoef* operator&() { return &c; }  // so that &key reads like the record it wraps
};

// Runs the body with the engine thread count set, putting 1 back however it ends.
struct Threads {
    explicit Threads(int n) { setKorvantaRenderThreads(n); }
    ~Threads() { setKorvantaRenderThreads(1); }
};

// Compares bits, not values: in float frames 0.0f and -0.0f differ, while two NaNs with the same
// bits are equal. The size test comes first so that memcmp stays inside both buffers.
template <class P>
bool same(const std::vector<P>& a, const std::vector<P>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(P)) == 0;
}

// Keeps the high byte of each colour channel, so 30000 becomes 117, and drops alpha. G survives,
// so a matte made by make_matte still works at 8 bits.
std::vector<pixel_bgr8> to8(const std::vector<pixeli>& f) {
    std::vector<pixel_bgr8> r(f.size());
    for (size_t i = 0; i < f.size(); ++i)
        r[i] = {uint8_t(f[i].b >> 8), uint8_t(f[i].g >> 8), uint8_t(f[i].r >> 8)};
    return r;
}

// A matte whose G channel runs through 0, partial values and 65535.
std::vector<pixeli> make_matte(size_t n) {
    std::vector<pixeli> m(n);
    for (size_t i = 0; i < n; ++i) {
        // Indices 0, 5, 10... give 65535 and 1, 6, 11... give 0, so even a small frame holds both
        // ends. The rest wrap at 65536: index 2 gives 1954, index 68 gives 66436 - 65536 = 900.
        const uint16_t v = i % 5 == 0 ? 65535 : i % 5 == 1 ? 0 : uint16_t(i * 977 % 65536);
        m[i] = {0, v, 0, 0};
    }
    return m;
}

TEST(WorkingRect, MarginsAreLimitedToTheFrame) {
    // Margins come in the order left, right, top, bottom. Negative ones count as 0, and active is
    // set only if some margin is still above 0 after limiting.
    struct Case {
        std::vector<int> margins;  // empty: null array
        int w, h;
        KorvRect want;
    };
    // Left and top are limited first, and right and bottom get what remains: {8, 8, 9, 9} on 10 x
    // 10 keeps left 8, leaving 2 for right, and top 9, leaving 1 for bottom. The INT_MAX and
    // INT_MIN row catches sums or differences that would overflow before the limiting.
    const Case cases[] = {
        {{}, 10, 10, {0, 0, 0, 0, false}},
        {{0, 0, 0, 0}, 10, 10, {0, 0, 0, 0, false}},
        {{1, 2, 3, 4}, 10, 10, {1, 2, 3, 4, true}},
        {{-5, -1, -3, 0}, 10, 10, {0, 0, 0, 0, false}},
        {{8, 8, 9, 9}, 10, 10, {8, 2, 9, 1, true}},
        {{20, 5, 0, 0}, 10, 10, {10, 0, 0, 0, true}},
        {{INT_MAX, INT_MIN, INT_MIN, INT_MAX}, 7, 3, {7, 0, 0, 3, true}},
        {{1, 1, 1, 1}, 0, 0, {0, 0, 0, 0, false}},
    };
    for (const Case& c : cases) {
        // The null pointer is passed explicitly because data() of an empty vector need not be
        // null.
        const KorvRect r =
            korv_working_rect(c.margins.empty() ? nullptr : c.margins.data(), c.w, c.h);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.bottom, c.want.bottom);
        EXPECT_EQ(r.active, c.want.active);
    }
}

TEST(DoKorvProc, RectangleKeysOnlyItsRowsAndColumns) {
    for (const bool withBg : {false, true}) {
        SCOPED_TRACE(withBg ? "background" : "no background");
        // With replace_complement the background has no part in the keyed pixels, so the one
        // reference made without a background serves both rounds of the loop.
        Key key(ff::replace_complement);
        auto src = korvtest::makeFrame(10, 10, 3);
        auto bg = korvtest::makeFrame(10, 10, 4);
        // The marker {1, 2, 3, 4} shows up any pixel outside the rectangle that the driver fails
        // to write.
        std::vector<pixeli> whole(100), out(100, pixeli{1, 2, 3, 4});
        ASSERT_EQ(doKorvProc(src.data(), whole.data(), nullptr, nullptr, 10, 10, &key, nullptr),
                  kKorvOk);
        int margins[4] = {1, 2, 3, 4};
        ASSERT_EQ(doKorvProc(src.data(), out.data(), withBg ? bg.data() : nullptr, nullptr, 10, 10,
                             &key, margins),
                  kKorvOk);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                const size_t i = size_t(y) * 10 + size_t(x);
                // Margins {1, 2, 3, 4} on 10 x 10 leave columns 1 to 10 - 2 - 1 = 7 and rows 3 to
                // 10 - 4 - 1 = 5.
                const bool inside = y >= 3 && y <= 5 && x >= 1 && x <= 7;
                // Outside the rectangle the background comes through with its own alpha as well,
                // since all the bytes of the pixel are compared; without a background the pixel is
                // cleared.
                const pixeli want = inside ? whole[i] : withBg ? bg[i] : pixeli{0, 0, 0, 0};
                EXPECT_EQ(std::memcmp(&out[i], &want, sizeof(want)), 0) << x << "," << y;
            }
    }
}

TEST(DoKorvProc, ZeroMarginsKeyLikeNoRectangleAndMarginsOffTheFrameAreSafe) {
    Key key(0);
    auto src = korvtest::makeFrame(33, 21, 5);
    auto bg = korvtest::makeFrame(33, 21, 6);
    std::vector<pixeli> a(src.size()), b(src.size()), c(src.size());
    // A non-null array of zeros gives an inactive rectangle, which has to take the same path as a
    // null one.
    int zeros[4] = {0, 0, 0, 0};
    ASSERT_EQ(doKorvProc(src.data(), a.data(), bg.data(), nullptr, 33, 21, &key, nullptr), kKorvOk);
    ASSERT_EQ(doKorvProc(src.data(), b.data(), bg.data(), nullptr, 33, 21, &key, zeros), kKorvOk);
    EXPECT_TRUE(same(a, b));
    // Margins wider than the frame: nothing is keyed, every pixel is the background, and
    // nothing outside the frames is touched (ASan).
    int wide[4] = {30, 30, 2, 40};
    // Left 30 leaves 3 of the 33 columns for right, and top 2 leaves 19 of the 21 rows for bottom,
    // so the limited margins use up the frame exactly.
    ASSERT_EQ(doKorvProc(src.data(), c.data(), bg.data(), nullptr, 33, 21, &key, wide), kKorvOk);
    EXPECT_TRUE(same(c, bg));
}

TEST(DoKorvProc, ShowBackgroundCopiesTheSourceWithFullAlpha) {
    fixcoef c =
        korvtest::makeGreenKey(ff::adjust_lighting_show_bg);  // not prepared: no kernel runs
    auto src = korvtest::makeFrame(7, 5, 7);
    // An alpha other than 65535 in the source tells a driver that sets full alpha from one that
    // merely copies the pixel.
    for (pixeli& p : src) p.a = 123;
    std::vector<pixeli> out(src.size());
    ASSERT_EQ(doKorvProc(src.data(), out.data(), nullptr, nullptr, 7, 5, &c, nullptr), kKorvOk);
    for (size_t i = 0; i < src.size(); ++i) {
        EXPECT_EQ(out[i].r, src[i].r);
        EXPECT_EQ(out[i].b, src[i].b);
        EXPECT_EQ(out[i].a, 65535);
    }
}

TEST(DoKorvProc, TransparentPixelsTakeTheirColourByReplacementMode) {
    const int w = 40, h = 12;
    auto src = korvtest::makeFrame(w, h, 8);
    auto bg = korvtest::makeFrame(w, h, 9);
    auto blurred = bg;
    // The strength 30 has to match the blur the driver gives its own plate under flag 0; with
    // another value the flag 0 case with a background fails.
    ASSERT_EQ(doDefocus(blurred.data(), w, h, 30), kFilterDone);
    struct Case {
        uint32_t flag;
        bool withBg;
    };
    // Flag 0 is the mode that fills from the blurred background, so it runs with and without one.
    // The two replacement modes get a background to show that it does not reach their transparent
    // pixels.
    for (const Case& c : {Case{0, false}, Case{0, true}, Case{ff::replace_complement, true},
                          Case{ff::replace_color, true}}) {
        SCOPED_TRACE(testing::Message() << "flag " << c.flag << (c.withBg ? " bg" : ""));
        Key key(c.flag);
        std::vector<pixeli> out(src.size());
        ASSERT_EQ(doKorvProc(src.data(), out.data(), c.withBg ? bg.data() : nullptr, nullptr, w, h,
                             &key, nullptr),
                  kKorvOk);
        // The kernel alone, for what it writes into transparent pixels.
        std::vector<pixeli> kernel(src.size());
        // Only flag 0 with a background hands the kernel a plate; the replacement modes pass null,
        // as the driver is expected to do.
        korvproc(src.data(), nullptr, src.data(),
                 c.flag == 0 ? (c.withBg ? blurred.data() : nullptr) : nullptr, nullptr,
                 kernel.data(), w * h, &key);
        int transparent = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i].a != 0) continue;
            ++transparent;
            // The kernel's own pixel stays the expected value only for replace_color. Flag 0 and
            // replace_complement override it below, with the blurred background or with zeros.
            pixeli want = kernel[i];
            if (c.flag == 0)
                want = c.withBg ? pixeli{blurred[i].r, blurred[i].g, blurred[i].b, 0}
                                : pixeli{0, 0, 0, 0};
            if (c.flag == ff::replace_complement) want = {0, 0, 0, 0};
            EXPECT_EQ(std::memcmp(&out[i], &want, sizeof(want)), 0) << i;
        }
        // Guards against an empty test: with no transparent pixels in the frame the loop above
        // would check nothing.
        EXPECT_GT(transparent, 20);
    }
}

TEST(DoKorvProc, ExternalMatteAndItsFlagBit) {
    const int w = 16, h = 16;
    auto src = korvtest::makeFrame(w, h, 10);
    auto matte = make_matte(src.size());
    Key plain(ff::replace_complement);
    std::vector<pixeli> ref(src.size()), out(src.size());
    ASSERT_EQ(doKorvProc(src.data(), ref.data(), nullptr, nullptr, w, h, &plain, nullptr), kKorvOk);
    Key masked(ff::replace_complement | ff::ext_mask);
    ASSERT_EQ(doKorvProc(src.data(), out.data(), nullptr, matte.data(), w, h, &masked, nullptr),
              kKorvOk);
    for (size_t i = 0; i < out.size(); ++i) {
        // The matte works as a hold-out on its G channel: 65535 forces alpha to 0, and 0 leaves
        // the alpha of the unmasked key. Partial values lie in the frame but are not checked here.
        if (matte[i].g == 65535) {
            EXPECT_EQ(out[i].a, 0) << i;
        }
        if (matte[i].g == 0) {
            EXPECT_EQ(out[i].a, ref[i].a) << i;
        }
    }
    // Without a matte the bit is ignored for the call and put back.
    ASSERT_EQ(doKorvProc(src.data(), out.data(), nullptr, nullptr, w, h, &masked, nullptr),
              kKorvOk);
    EXPECT_TRUE(same(out, ref));
    // The driver may change the caller's flag word while it runs, so the bit has to be back when
    // it returns.
    EXPECT_EQ(masked.c.flag, ff::replace_complement | ff::ext_mask);
}

TEST(DoKorvProc, ShapeBitWithoutShapesKeysAsWithoutIt) {
    const int w = 12, h = 9;
    auto src = korvtest::makeFrame(w, h, 11);
    Key plain(0);
    std::vector<pixeli> ref(src.size()), out(src.size());
    ASSERT_EQ(doKorvProc(src.data(), ref.data(), nullptr, nullptr, w, h, &plain, nullptr), kKorvOk);
    Key shapes(ff::has_ext_shapes);
    KorvantaShapeImpl* empty[1] = {nullptr};
    // A null list and a list that holds only its null terminator both mean no shapes. The cast
    // gives the two entries one type, without which the braced list would not compile.
    for (KorvantaShapeImpl** list : {static_cast<KorvantaShapeImpl**>(nullptr), empty}) {
        shapes.c.ext_shapes = list;
        // Refilled on each round; otherwise the result of the first list could stand in for a
        // second call that wrote nothing.
        std::fill(out.begin(), out.end(), pixeli{9, 9, 9, 9});
        ASSERT_EQ(doKorvProc(src.data(), out.data(), nullptr, nullptr, w, h, &shapes, nullptr),
                  kKorvOk);
        EXPECT_TRUE(same(out, ref)) << "output always written";
    }
    // The array was declared after the key and so is destroyed before it. Clearing the pointer
    // keeps korvcoef_finish from being handed a record that points at a dead array.
    shapes.c.ext_shapes = nullptr;
}

TEST(DoKorvProc, BadSizesAreRefusedBeforeAnyAccess) {
    Key key(0);
    // 46341 x 46341 is 2147488281, just over INT_MAX (2147483647), while 46340 squared still fits.
    // The frames are null, so a driver that touched a pixel before testing the size would crash.
    EXPECT_EQ(doKorvProc(nullptr, nullptr, nullptr, nullptr, 46341, 46341, &key, nullptr),
              kKorvErrTooLarge);
    EXPECT_EQ(doKorvProc(nullptr, nullptr, nullptr, nullptr, -1, 5, &key, nullptr), kKorvErrArgs);
    EXPECT_EQ(doKorvProc(nullptr, nullptr, nullptr, nullptr, 5, 5, nullptr, nullptr), kKorvErrArgs);
    // An empty frame is no error: there is nothing to key, so null frames are accepted.
    EXPECT_EQ(doKorvProc(nullptr, nullptr, nullptr, nullptr, 0, 5, &key, nullptr), kKorvOk);
    EXPECT_EQ(
        doKorvProc_Float(1.0f, nullptr, nullptr, nullptr, nullptr, 46341, 46341, &key, nullptr),
        kKorvErrTooLarge);
    EXPECT_EQ(doKorvProcAndDefocus_8bit(nullptr, nullptr, nullptr, 46341, 46341, &key, nullptr, 0,
                                        0, nullptr, nullptr, 0.0f),
              kKorvErrTooLarge);
}

// Each temporary frame fails in turn: the driver reports it, frees everything and leaves the
// flag word as it was.
TEST(Drivers, EveryFailedAllocationIsReportedAndFreed) {
    const int w = 24, h = 18;
    auto src = korvtest::makeFrame(w, h, 13);
    auto bg = korvtest::makeFrame(w, h, 14);
    auto srcF = korvtest::toFloat(src, 1.0f), bgF = korvtest::toFloat(bg, 1.0f);
    auto src8 = to8(src), bg8 = to8(bg);
    // The runs below pass no matte, so ext_mask is a bit the driver sets aside for the call. That
    // makes the flag check after a failed allocation meaningful.
    const uint32_t flag = ff::grain | ff::ext_mask;
    Key key(flag);
    key.c.grain_on = 3;
    key.c.grain_amount = 0.05f;
    int margins[4] = {1, 2, 1, 2};
    std::vector<pixeli> out(src.size());
    std::vector<pixelf> outF(src.size());
    std::vector<pixel_bgr8> out8(src.size());
    std::vector<unsigned char> alpha(src.size());
    // One closure for the three drivers, so that the counting run and the failing runs make
    // exactly the same call.
    const auto run = [&](int which) {
        switch (which) {
            case 0:
                return doKorvProc(src.data(), out.data(), bg.data(), nullptr, w, h, &key, margins);
            case 1:
                // Range 65535 matters here: it leaves srcF as it is, so repeated runs start from
                // the same input. A range of 1 would scale the source again on each run.
                return doKorvProc_Float(65535.0f, srcF.data(), outF.data(), bgF.data(), nullptr, w,
                                        h, &key, nullptr);
            default:
                return doKorvProcAndDefocus_8bit(src8.data(), bg8.data(), nullptr, w, h, &key,
                                                 margins, 3, 1, out8.data(), alpha.data(), 0.1f);
        }
    };
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        int requests = 0;
        {
            // The first run only counts. The inner braces end this allocator before the loop below
            // installs its own.
            CountingAllocator count;
            ASSERT_EQ(run(which), kKorvOk);
            requests = count.requests();
            EXPECT_EQ(count.outstanding(), 0);
        }
        // Without at least two requests the loop below would have little or nothing to fail.
        ASSERT_GE(requests, 2);
        for (int fail = 1; fail <= requests; ++fail) {
            // Request number `fail` is the one refused. If the counting run saw 3 requests, the
            // loop runs three times and refuses the first, the second and then the third.
            CountingAllocator count(fail);
            EXPECT_EQ(run(which), kKorvErrNoMemory) << "allocation " << fail;
            // Frames obtained before the refused one must have been given back on the error path.
            EXPECT_EQ(count.outstanding(), 0);
            EXPECT_EQ(key.c.flag, flag);
        }
    }
}

// Every threaded path gives the bytes of the single-threaded one.
TEST(Drivers, ThreadedKeyingIsBitIdentical) {
    const int w = 37, h = 23;
    auto src = korvtest::makeFrame(w, h, 15);
    auto bg = korvtest::makeFrame(w, h, 16);
    auto matte = make_matte(src.size());
    for (const uint32_t flag :
         {0u, ff::replace_complement | ff::ext_mask, ff::replace_color | ff::grain,
          ff::simd_kernel | ff::ext_mask | ff::grain}) {
        SCOPED_TRACE(flag);
        Key key(flag);
        key.c.grain_on = 2;
        // These live outside the thread loop because the round with one thread fills them and the
        // later rounds compare against them.
        std::vector<pixeli> ref16;
        std::vector<pixelf> refF;
        std::vector<pixel_bgr8> ref8;
        std::vector<unsigned char> refA;
        // 1 has to stay first, since it makes the reference. 32 is more than the 23 rows of the
        // frame, so the split must also cope with more threads than rows.
        for (const int threads : {1, 2, 3, 7, 32}) {
            SCOPED_TRACE(threads);
            Threads t(threads);
            std::vector<pixeli> out(src.size());
            ASSERT_EQ(
                doKorvProc(src.data(), out.data(), bg.data(), matte.data(), w, h, &key, nullptr),
                kKorvOk);
            // Built anew for each thread count: with range 1 the driver scales the source in
            // place, so a second call on the same frame would see values already multiplied by
            // 65535.
            auto srcF = korvtest::toFloat(src, 1.0f / 65535.0f),
                 bgF = korvtest::toFloat(bg, 1.0f / 65535.0f);
            auto matteF = korvtest::toFloat(matte, 1.0f / 65535.0f);
            std::vector<pixelf> outF(src.size());
            ASSERT_EQ(doKorvProc_Float(1.0f, srcF.data(), outF.data(), bgF.data(), matteF.data(), w,
                                       h, &key, nullptr),
                      kKorvOk);
            auto src8 = to8(src), bg8 = to8(bg), matte8 = to8(matte);
            std::vector<pixel_bgr8> out8(src.size());
            std::vector<unsigned char> alpha(src.size());
            ASSERT_EQ(doKorvProcAndDefocus_8bit(src8.data(), bg8.data(), matte8.data(), w, h, &key,
                                                nullptr, 4, 1, out8.data(), alpha.data(), 0.0f),
                      kKorvOk);
            // Nothing to compare yet: keep these outputs. The continue still ends the scope, so
            // Threads puts the count back to 1.
            if (threads == 1) {
                ref16 = out, refF = outF, ref8 = out8, refA = alpha;
                continue;
            }
            EXPECT_TRUE(same(out, ref16));
            EXPECT_TRUE(same(outF, refF));
            EXPECT_TRUE(same(out8, ref8));
            EXPECT_TRUE(same(alpha, refA));
        }
    }
}

TEST(DoKorvProcFloat, RangeOneScalesInAndOut) {
    Key key(ff::replace_complement);
    const int w = 20, h = 10;
    auto src16 = korvtest::makeFrame(w, h, 17);
    src16[0] = {32767, 32767, 32767, 65535};
    auto unit = korvtest::toFloat(src16, 1.0f / 65535.0f);  // 0..1
    // 0.5 is exact in float and scales to exactly 32767.5, which lets the check below use
    // equality.
    unit[0] = {0.5f, 0.5f, 0.5f, 1.0f};
    // Copied before the call, because the driver overwrites unit with the scaled colours.
    const auto original = unit;
    std::vector<pixelf> out(unit.size());
    ASSERT_EQ(
        doKorvProc_Float(1.0f, unit.data(), out.data(), nullptr, nullptr, w, h, &key, nullptr),
        kKorvOk);

    // The kernel saw the frame on 0..65535: the source keeps the scaled values.
    const float k = (1.0f / 1.0f) * 65535.0f;
    EXPECT_EQ(unit[0].r, 0.5f * k);
    EXPECT_EQ(unit[0].a, 1.0f) << "alpha is not scaled in";
    auto scaled = original;
    // Uses the same float product as the driver's way in, so that the second run gets the same
    // bits; alpha is left out, as the driver leaves it.
    for (pixelf& p : scaled) p.r *= k, p.g *= k, p.b *= k;
    std::vector<pixelf> ref(unit.size());
    ASSERT_EQ(doKorvProc_Float(65535.0f, scaled.data(), ref.data(), nullptr, nullptr, w, h, &key,
                               nullptr),
              kKorvOk);
    for (size_t i = 0; i < out.size(); ++i) {
        // Spelled as a product with the rounded reciprocal, not as a division by 65535: the two
        // can differ in the last bit, and EXPECT_EQ on floats is exact.
        EXPECT_EQ(out[i].r, ref[i].r * (1.0f * 1.5259022e-05f)) << i;
        EXPECT_EQ(out[i].a, ref[i].a) << "alpha stays on 0..65535";
    }
    // Range 65535 touches neither scale.
    auto again = scaled;
    ASSERT_EQ(
        doKorvProc_Float(65535.0f, again.data(), out.data(), nullptr, nullptr, w, h, &key, nullptr),
        kKorvOk);
    EXPECT_TRUE(same(again, scaled));
    EXPECT_TRUE(same(out, ref));
}

TEST(DoKorvProcFloat, RangesThatAreNotPositiveAndFiniteAreRefusedUntouched) {
    Key key(0);
    auto src = korvtest::toFloat(korvtest::makeFrame(6, 6, 18), 1.0f);
    const auto before = src;
    // Filled with 3 so that a refused call that had already cleared or written the output would
    // show.
    std::vector<pixelf> out(src.size(), pixelf{3, 3, 3, 3});
    const auto outBefore = out;
    // NaN fails every ordered comparison, so a bare "range <= 0" test would let it through, and
    // positive infinity passes "range > 0". The driver has to refuse both by other means.
    for (const float range : {0.0f, -0.0f, -1.0f, NAN, INFINITY, -INFINITY}) {
        EXPECT_EQ(
            doKorvProc_Float(range, src.data(), out.data(), nullptr, nullptr, 6, 6, &key, nullptr),
            kKorvErrRange)
            << range;
        EXPECT_TRUE(same(src, before));
        EXPECT_TRUE(same(out, outBefore));
    }
}

TEST(DoKorvProcFloat, ReplacementColourFillsTransparentPixelsAndMatteScalesAlpha) {
    const int w = 30, h = 10;
    // Scale 1 keeps the samples on 0..65535, which matches the range of 65535 passed below, and
    // lets src be used again for the later calls.
    auto src = korvtest::toFloat(korvtest::makeFrame(w, h, 19), 1.0f);
    Key key(ff::replace_color);
    std::vector<pixelf> out(src.size());
    ASSERT_EQ(
        doKorvProc_Float(65535.0f, src.data(), out.data(), nullptr, nullptr, w, h, &key, nullptr),
        kKorvOk);
    int transparent = 0;
    for (const pixelf& p : out) {
        if (p.a != 0.0f) continue;
        ++transparent;
        // The test key's back_color, the same 1000, 2000 and 30000 that the 8-bit test expects as
        // high bytes.
        EXPECT_EQ(p.r, 1000.0f);
        EXPECT_EQ(p.g, 2000.0f);
        EXPECT_EQ(p.b, 30000.0f);
    }
    EXPECT_GT(transparent, 10);

    Key masked(ff::replace_complement | ff::ext_mask);
    Key plain(ff::replace_complement);
    std::vector<pixelf> ref(src.size());
    ASSERT_EQ(
        doKorvProc_Float(65535.0f, src.data(), ref.data(), nullptr, nullptr, w, h, &plain, nullptr),
        kKorvOk);
    // Only the two ends are tried: a full matte gives alpha 0 throughout, and an empty one must
    // give the plain key's alpha exactly.
    for (const float m : {65535.0f, 0.0f}) {
        std::vector<pixelf> matte(src.size(), pixelf{0, m, 0, 0});
        ASSERT_EQ(doKorvProc_Float(65535.0f, src.data(), out.data(), nullptr, matte.data(), w, h,
                                   &masked, nullptr),
                  kKorvOk);
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i].a, m == 0.0f ? ref[i].a : 0.0f) << i;
    }
}

TEST(DoKorvProc8, PlateByModelAndAlphaOutsideTheRectangle) {
    const int w = 20, h = 12;
    auto src = to8(korvtest::makeFrame(w, h, 20));
    std::vector<pixel_bgr8> out(src.size());
    std::vector<unsigned char> alpha(src.size());
    {
        // Three-shell model, replacement colour: no plate, transparent pixels as the kernel
        // left them; the same key with RT fills them with back_color's high bytes.
        Key shell(ff::replace_color);
        std::vector<pixel_bgr8> kernel(src.size());
        std::vector<unsigned char> kernelA(src.size());
        ASSERT_EQ(doKorvProcAndDefocus_8bit(src.data(), nullptr, nullptr, w, h, &shell, nullptr, 0,
                                            0, out.data(), alpha.data(), 0.0f),
                  kKorvOk);
        // The bare kernel with a null plate: equal output shows that the driver neither built a
        // plate nor touched the transparent pixels afterwards.
        korvproc_8(src.data(), nullptr, src.data(), nullptr, nullptr, kernel.data(), kernelA.data(),
                   w * h, &shell);
        EXPECT_TRUE(same(out, kernel));
        Key rt(ff::replace_color | ff::model_rt);
        // Set after the Key is prepared, directly in the record that the driver reads.
        rt.c.center[0] = 4000, rt.c.center[1] = 52000, rt.c.center[2] = 6000;
        ASSERT_EQ(doKorvProcAndDefocus_8bit(src.data(), nullptr, nullptr, w, h, &rt, nullptr, 0, 0,
                                            out.data(), alpha.data(), 0.0f),
                  kKorvOk);
        for (size_t i = 0; i < out.size(); ++i) {
            if (alpha[i] != 0) continue;
            // The high bytes are 30000 >> 8 = 117, 2000 >> 8 = 7 and 1000 >> 8 = 3.
            EXPECT_EQ(out[i].b, 30000 >> 8);
            EXPECT_EQ(out[i].g, 2000 >> 8);
            EXPECT_EQ(out[i].r, 1000 >> 8);
        }
    }
    Key key(ff::replace_complement);
    // A non-zero marker, so that alpha outside the rectangle is 0 only if the driver wrote it.
    std::fill(alpha.begin(), alpha.end(), 0xAB);
    int margins[4] = {2, 3, 4, 1};
    ASSERT_EQ(doKorvProcAndDefocus_8bit(src.data(), nullptr, nullptr, w, h, &key, margins, 0, 0,
                                        out.data(), alpha.data(), 0.0f),
              kKorvOk);
    // Margins {2, 3, 4, 1} on 20 x 12 keep columns 2 to 16 and rows 4 to 10. The condition below
    // picks out the remaining pixels.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (y < 4 || y > h - 2 || x < 2 || x > w - 4) {
                EXPECT_EQ(alpha[size_t(y) * w + size_t(x)], 0) << x << "," << y;
            }
}

TEST(DoKorvProc8, MatteDefocusRunsEvenOnOnePixel) {
    Key key(ff::replace_complement);
    pixel_bgr8 src = {23, 202, 53};  // between the inner and middle shells: partly transparent
    pixel_bgr8 out{};
    unsigned char alpha = 0;
    ASSERT_EQ(doKorvProcAndDefocus_8bit(&src, nullptr, nullptr, 1, 1, &key, nullptr, 0, 0, &out,
                                        &alpha, 0.0f),
              kKorvOk);
    const unsigned char keyed = alpha;
    // Both limits are needed: from an alpha of 0 the last check could not see a decrease, and a
    // value below 255 confirms the pixel really is partly transparent.
    ASSERT_GT(keyed, 0);
    ASSERT_LT(keyed, 255);
    // Same call with only the last argument raised from 0 to 0.3, so a change in alpha can come
    // from nothing else.
    ASSERT_EQ(doKorvProcAndDefocus_8bit(&src, nullptr, nullptr, 1, 1, &key, nullptr, 0, 0, &out,
                                        &alpha, 0.3f),
              kKorvOk);
    EXPECT_LT(alpha, keyed) << "the shrink step ran";
}

TEST(DoKorvProcLayer, WithoutShapesKeysStraightIntoTheOutput) {
    const int w = 15, h = 11;
    auto src = korvtest::makeFrame(w, h, 21);
    // The shape bit is set but no list is given, so the layer driver has to fall back to plain
    // keying and still return the flag word with the bit in place.
    Key key(ff::replace_complement | ff::has_ext_shapes);
    int margins[4] = {1, 1, 2, 2};
    std::vector<pixeli> ref(src.size()), out(src.size());
    Key plain(ff::replace_complement);
    ASSERT_EQ(doKorvProc(src.data(), ref.data(), nullptr, nullptr, w, h, &plain, margins), kKorvOk);
    ASSERT_EQ(doKorvProcLayer(src.data(), out.data(), nullptr, nullptr, w, h, &key, margins),
              kKorvOk);
    EXPECT_TRUE(same(out, ref));
    EXPECT_EQ(key.c.flag, ff::replace_complement | ff::has_ext_shapes);
}

}  // namespace

namespace {

// Keys the frame a band of `rows` rows at a time, as a caller that streams the frame would.
template <class P>
std::vector<P> keyInBands(const std::vector<P>& src, const std::vector<P>& bg, int w, int h,
                          int rows, fixcoef* c) {
    // Works on copies: the drivers take writable frames, and the caller's const frames are used
    // again for other band heights.
    std::vector<P> in = src, back = bg, out(src.size());
    for (int y = 0; y < h; y += rows) {
        // The last band may be shorter: 23 rows in bands of 5 end with a band of 3, and in bands
        // of 22 with a single row.
        const int n = std::min(rows, h - y);
        const size_t at = size_t(y) * size_t(w);
        // An empty vector stands for no background and must stay null in later bands too, not
        // become null plus an offset.
        P* b = back.empty() ? nullptr : back.data() + at;
        int rc = 0;
        // The branch not taken is dropped at compile time; with a plain if, both calls would have
        // to accept P's pointers.
        if constexpr (std::is_same_v<P, pixeli>)
            rc = doKorvProc(in.data() + at, out.data() + at, b, nullptr, w, n, c, nullptr);
        else
            rc = doKorvProc_Float(65535.0f, in.data() + at, out.data() + at, b, nullptr, w, n, c,
                                  nullptr);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function
        // returns a frame.
        EXPECT_EQ(rc, kKorvOk);
    }
    return out;
}

}  // namespace

// The flag words whose key is pointwise, and those with a stage of the whole frame.
TEST(PointwiseKey, OnlyKeysWithoutAFrameStageArePointwise) {
    struct Case {
        uint32_t flag;
        bool pointwise;
    };
    // A replacement bit is required, so ext_mask alone fails just as 0 does. One bit with a
    // whole-frame stage then outweighs any replacement bit, while ext_mask and simd_kernel do not
    // matter.
    const Case cases[] = {
        {ff::replace_complement, true},
        {ff::replace_color, true},
        {ff::replace_color | ff::replace_complement | ff::ext_mask | ff::simd_kernel, true},
        {0, false},  // the BG Defocus plate: the background blurred
        {ff::ext_mask, false},
        {ff::replace_complement | ff::grain, false},
        {ff::replace_complement | ff::adjust_lighting, false},
        {ff::replace_complement | ff::adjust_lighting_show_bg, false},
        {ff::replace_complement | ff::has_ext_shapes, false},
        {ff::replace_color | ff::has_obey_shapes, false},
        {ff::replace_complement | ff::model_rt, false},
        {ff::replace_color | ff::model_rtplus, false},
    };
    for (const Case& c : cases) EXPECT_EQ(korv_key_is_pointwise(c.flag), c.pointwise) << c.flag;
}

// A pointwise key made a band of rows at a time gives the frame the whole-frame key gives, at
// 16 bits and in float, with and without a background; a plate blurred from the background
// would not.
TEST(PointwiseKey, BandsOfRowsGiveTheWholeFramesKey) {
    constexpr int w = 37, h = 23;
    const auto src = korvtest::makeFrame(w, h, 7);
    const auto bg = korvtest::makeFrame(w, h, 8);
    const auto srcF = korvtest::toFloat(src, 1.0f), bgF = korvtest::toFloat(bg, 1.0f);
    // The first two are pointwise and the last two are not. For grain, and for flag 0 without a
    // background, neither equality nor difference is asserted.
    const uint32_t flags[] = {ff::replace_complement, ff::replace_color,
                              ff::replace_complement | ff::grain, 0};
    for (const uint32_t flag : flags)
        for (const bool withBg : {false, true})
            for (const int rows : {1, 5, 22}) {
                SCOPED_TRACE(testing::Message()
                             << "flag " << flag << " bg " << withBg << " rows " << rows);
                Key key(flag);
                key.c.grain_on = 2;
                key.c.grain_amount = 0.5f;
                const auto b = withBg ? bg : std::vector<pixeli>{};
                const auto bF = withBg ? bgF : std::vector<pixelf>{};
                // With rows equal to h, keyInBands makes one call over the whole frame, so both
                // sides go through the same code and differ only in the banding.
                const bool banded16 =
                    same(keyInBands(src, b, w, h, rows, &key), keyInBands(src, b, w, h, h, &key));
                const bool bandedF = same(keyInBands(srcF, bF, w, h, rows, &key),
                                          keyInBands(srcF, bF, w, h, h, &key));
                // Asks the driver's own predicate instead of repeating the table, so a flag word
                // wrongly reported as pointwise fails here on its pixels.
                if (korv_key_is_pointwise(flag)) {
                    EXPECT_TRUE(banded16);
                    EXPECT_TRUE(bandedF);
                } else if (flag == 0 && withBg) {
                    // The plate is the background blurred across rows.
                    EXPECT_FALSE(banded16);
                    EXPECT_FALSE(bandedF);
                }
            }
}
