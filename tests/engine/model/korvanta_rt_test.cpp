/*
 * Exercises the RT colour-key model on hand-built records and compares its output with values
 * worked out in the tests. A record holds the backing, tolerance, replacement settings and the
 * thresholds base, key and col. translate turns the backing and thresholds into rows, slopes and
 * offsets kept in the model, and the pixel calls combine these with the replacement flag, which is
 * read from the record at call time. The tests therefore translate again after editing thresholds
 * but not after changing the flag. The later tests edit thresholds through the tools and check the
 * resulting values and their order.
 */
#include "engine/model/korvanta_rt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "support/korv_model_fixture.h"

using korv_test::green_key_distance;
using korv_test::luminance;
using korv_test::make_key;
using korv_test::px;
using korv_test::set_rt;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Pure green backing, thresholds base 0.1, key 0.5, col 0.8, replacement by back_color.
struct GreenKey : ::testing::Test {
    // GoogleTest builds a new fixture object for each test, so a test may change the flag,
    // thresholds or tolerance without affecting the next one. The three back_color channels differ
    // from one another, which makes a swapped channel visible in the results.
    void SetUp() override {
        key = make_key(0, 65535, 0);
        set_rt(key.get(), 0.1f, 0.5f, 0.8f);
        key->flag = fixcoef_flag::replace_color;
        key->back_color[0] = 1000;
        key->back_color[1] = 2000;
        key->back_color[2] = 3000;
        model.translate(key.get());
    }
    // Passes the same pixel as source and as test pixel, so alpha and colour come from one input.
    // The output starts at 1 in its channels because a channel that was not written would
    // otherwise look like a correct transparent 0.
    pixeli key16(const pixeli& in) const {
        pixeli out{1, 1, 1, 1};
        model.pixelproc(&in, &in, nullptr, &out, key.get());
        return out;
    }
    pixelf keyf(const pixelf& in) const {
        pixelf out{1, 1, 1, 1};
        model.pixelproc(&in, &in, nullptr, &out, key.get());
        return out;
    }
    std::unique_ptr<fixcoef> key;
    KorvantaRT model;
};

// The key distance of a normalised colour is its dot product with key_row plus key_offset. For the
// backing that is -2/sqrt(6) + sqrt(2/3) = 0. For a grey the row's terms cancel and the offset,
// 0.816, remains, so the neutral axis lies 0.816 from the backing.
TEST_F(GreenKey, RowsRunFromTheBackingTowardsTheNeutralAxis) {
    const double s6 = std::sqrt(6.0);
    const double s2 = std::sqrt(2.0);
    EXPECT_EQ(model.bw_mode, korv_bw::chromatic);
    EXPECT_NEAR(model.key_row[0], 1 / s6, 1e-6);
    EXPECT_NEAR(model.key_row[1], -2 / s6, 1e-6);
    EXPECT_NEAR(model.key_row[2], 1 / s6, 1e-6);
    EXPECT_NEAR(model.key_offset, std::sqrt(2.0 / 3.0), 1e-6);
    EXPECT_NEAR(model.perp_row[0], -1 / s2, 1e-6);
    EXPECT_NEAR(model.perp_row[1], 0, 1e-6);
    EXPECT_NEAR(model.perp_row[2], 1 / s2, 1e-6);
    // A normalised channel sum of 1, which the backing has, lands on 0 with this scale and offset,
    // so the luminance coordinate is also measured from the backing.
    EXPECT_FLOAT_EQ(model.lum_scale, 0.57735026f);
    EXPECT_FLOAT_EQ(model.lum_offset, -0.57735026f);
    // The pix_ versions work on channels in 0..65535. The map is linear, so the row keeps its
    // values and the constant term alone is scaled by 65535.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(model.pix_key_row[i], model.key_row[i]);
    EXPECT_FLOAT_EQ(model.pix_key_offset, model.key_offset * 65535.0f);
    // The ramp is 0 at base and 65535 at key: the slope is 1 / (0.5 - 0.1) = 2.5 and the offset
    // -0.25 * 65535 = -16383.75. The spill ramp starts at the same base but ends at col, hence 0.8
    // - 0.1 = 0.7 below.
    EXPECT_FLOAT_EQ(model.alpha_slope, 1.0f / 0.4f);
    EXPECT_FLOAT_EQ(model.alpha_offset, -0.1f / 0.4f * 65535.0f);
    EXPECT_FLOAT_EQ(model.spill_slope, 1.0f / 0.7f);
    EXPECT_FLOAT_EQ(model.spill_offset, -0.1f / 0.7f * 65535.0f);
}

TEST_F(GreenKey, KeysAlongTheKeyAxis) {
    const pixeli cases[] = {px(0, 45875, 0), px(3000, 50000, 2000), px(10000, 52000, 8000),
                            px(5000, 60000, 5000)};
    for (const auto& in : cases) {
        const double d = green_key_distance(in.r, in.g, in.b);
        const double alpha = 65535.0 * (d - 0.1) / 0.4;
        // k is the share of the backing to take out and of the replacement to put in. It counts
        // down from 65536, not 65535, so a spill value of exactly 65535 still leaves k at 1/65535.
        const double k = (65536.0 - 65535.0 * (d - 0.1) / 0.7) / 65535.0;
        // Guards the sample choice: at either end of the ramp the alpha would be limited and the
        // formula would no longer be tested.
        ASSERT_GT(alpha, 0.0);
        ASSERT_LT(alpha, 65535.0);
        const pixeli out = key16(in);
        EXPECT_NEAR(out.a, alpha, 2.0) << in.r << " " << in.g << " " << in.b;
        auto lim = [](double v) { return std::clamp(v, 0.0, 65535.0); };
        EXPECT_NEAR(out.r, lim(in.r + (1000.0 - 0.0) * k), 2.0);
        EXPECT_NEAR(out.g, lim(in.g + (2000.0 - 65535.0) * k), 2.0);
        EXPECT_NEAR(out.b, lim(in.b + (3000.0 - 0.0) * k), 2.0);
    }
}

// At distance 0.816 the spill ramp is past 65535, so k from the previous test would be negative.
// It must count as 0, or the grey pixel would gain some of the backing colour and lose some of the
// replacement.
TEST_F(GreenKey, BelowBaseIsTransparentBeyondKeyOpaqueAndUnchanged) {
    // Distance 0.816 (grey) is past key and col: opaque, no spill removed.
    const pixeli grey = px(32768, 32768, 32768);
    const pixeli out = key16(grey);
    EXPECT_EQ(out.a, 65535);
    EXPECT_EQ(out.r, 32768);
    EXPECT_EQ(out.g, 32768);
    EXPECT_EQ(out.b, 32768);
    // Distance 0.05 is below base.
    const pixeli near_backing = px(2000, 63535, 2000);
    ASSERT_LT(green_key_distance(2000, 63535, 2000), 0.1);
    // Below base the colour is cleared along with the alpha. back_color is set and replacement is
    // on, yet none of it is added to a transparent pixel.
    const pixeli t = key16(near_backing);
    EXPECT_EQ(t.r, 0);
    EXPECT_EQ(t.g, 0);
    EXPECT_EQ(t.b, 0);
    EXPECT_EQ(t.a, 0);
}

// With base -0.5 and key 0.5 the ramp is 1.0 wide and distance 0 gives an alpha of about 32767. A
// zero alpha near the backing can then come from the tolerance alone, not from the ramp.
TEST_F(GreenKey, PixelsWithinTheToleranceAreTransparentWhateverTheirAlpha) {
    set_rt(key.get(), -0.5f, 0.5f, 0.8f);  // the backing itself keys half opaque
    key->center_tol = 100.0f;
    model.translate(key.get());
    // The channels are off by 50, 99 and 30. Each is under 100 but their sum, 179, is not, so a
    // tolerance applied to the sum would fail here.
    const pixeli inside = key16(px(50, 65535 - 99, 30));
    EXPECT_EQ(inside.a, 0);
    EXPECT_EQ(inside.g, 0);
    // Red alone is 150 off, past the tolerance, so the pixel falls back to the ramp and gets about
    // 32830.
    const pixeli outside = key16(px(150, 65535, 0));
    EXPECT_GT(outside.a, 30000);
}

// The grey test pixel is far past key and would make the result opaque. The zero alpha must come
// from the separate check of the source against the backing, which works even with center_tol at
// 0.
TEST_F(GreenKey, ADistinctSourceNearTheBackingIsTransparent) {
    set_rt(key.get(), -0.5f, 0.5f, 0.8f);
    key->center_tol = 0.0f;
    model.translate(key.get());
    const pixeli test = px(32768, 32768, 32768);
    const pixeli src = px(0, 65535, 0);
    pixeli out{1, 1, 1, 1};
    model.pixelproc(&src, &test, nullptr, &out, key.get());
    EXPECT_EQ(out.a, 0);
    EXPECT_EQ(out.g, 0);
    const pixelf testf{32768, 32768, 32768, 0};
    // No channel is a full unit away from the backing, and that is still close enough for the
    // distinct-source check although the values are not equal to it.
    const pixelf srcf{0.5f, 65534.2f, 0.9f, 0};
    pixelf outf{1, 1, 1, 1};
    model.pixelproc(&srcf, &testf, nullptr, &outf, key.get());
    EXPECT_EQ(outf.a, 0.0f);
    EXPECT_EQ(outf.g, 0.0f);
    // The same source keyed against itself is not within the (zero) tolerance.
    model.pixelproc(&srcf, &srcf, nullptr, &outf, key.get());
    EXPECT_GT(outf.a, 30000.0f);
}

// Alpha is keyed from the test pixel and the colour is taken from the source. The grey source
// would be opaque if keyed by itself, so a swap of the two arguments shows up at once.
TEST_F(GreenKey, ATransparentTestPixelMakesTheSourceTransparent) {
    const pixeli test = px(0, 65535, 0);  // below base
    const pixeli src = px(32768, 32768, 32768);
    pixeli out{1, 1, 1, 1};
    model.pixelproc(&src, &test, nullptr, &out, key.get());
    EXPECT_EQ(out.a, 0);
    EXPECT_EQ(out.r, 0);
}

// Grey lies past key and the pure backing below base, so the float alpha has to stop at 65535 and
// 0 without the help of an integer conversion. The status view shows red and blue at full for the
// opaque pixel, and blue equal to alpha with red and green 0 for a partial one.
TEST_F(GreenKey, FloatAlphaIsLimitedAndTheStatusViewStaysDefined) {
    pixelf beyond = keyf(pixelf{32768, 32768, 32768, 0});
    EXPECT_EQ(beyond.a, 65535.0f);
    pixelf below = keyf(pixelf{0, 65535, 0, 0});
    EXPECT_EQ(below.a, 0.0f);
    EXPECT_EQ(below.g, 0.0f);
    pixelf st{};
    const pixelf grey{32768, 32768, 32768, 0};
    model.status_pixelproc(&grey, &grey, nullptr, &st, key.get());
    EXPECT_EQ(st.r, 65535.0f);
    EXPECT_EQ(st.b, 65535.0f);
    // Distance 0.245 lies between base and key, which gives a partial alpha of about 23750.
    const pixelf mid{0, 45875, 0, 0};
    model.status_pixelproc(&mid, &mid, nullptr, &st, key.get());
    EXPECT_EQ(st.r, 0.0f);
    EXPECT_EQ(st.g, 0.0f);
    EXPECT_EQ(st.b, st.a);
    EXPECT_GT(st.a, 0.0f);
    EXPECT_LT(st.a, 65535.0f);
}

// The single and span forms must match bit for bit, and the float form must give the same integers
// once truncated. A change to the order of the arithmetic in one form can break this even when the
// formula stays the same.
TEST_F(GreenKey, SixteenBitFloatSpanAndMaskedFormsAgree) {
    std::vector<pixeli> in = korv_test::near_green(97);
    const int n = static_cast<int>(in.size());
    std::vector<pixeli> span(in.size());
    model.pixelproc(in.data(), in.data(), nullptr, span.data(), key.get(), n);
    // The mask removes alpha, so a mask of zeros keeps the keyed alpha whole and the masked form
    // can be compared with the plain one.
    std::vector<pixeli> zero_mask(in.size(), px(0, 0, 0, 0));
    std::vector<pixeli> masked(in.size());
    model.pixelproc_mask(in.data(), in.data(), nullptr, zero_mask.data(), masked.data(), key.get(),
                         n);
    for (int i = 0; i < n; ++i) {
        const pixeli one = key16(in[i]);
        EXPECT_EQ(std::memcmp(&one, &span[i], sizeof one), 0) << i;
        const pixelf f = keyf(pixelf{float(in[i].r), float(in[i].g), float(in[i].b), 0});
        EXPECT_EQ(one.r, static_cast<uint16_t>(f.r)) << i;
        EXPECT_EQ(one.g, static_cast<uint16_t>(f.g)) << i;
        EXPECT_EQ(one.b, static_cast<uint16_t>(f.b)) << i;
        EXPECT_EQ(one.a, static_cast<uint16_t>(f.a)) << i;
        // The masked form uses the single-precision 1/65535: colours within a unit.
        EXPECT_EQ(masked[i].a, one.a) << i;
        EXPECT_NEAR(masked[i].r, one.r, 1) << i;
        EXPECT_NEAR(masked[i].g, one.g, 1) << i;
        EXPECT_NEAR(masked[i].b, one.b, 1) << i;
    }
    // In place gives the same as into a separate buffer.
    std::vector<pixeli> inplace = in;
    model.pixelproc(inplace.data(), inplace.data(), nullptr, inplace.data(), key.get(), n);
    EXPECT_EQ(std::memcmp(inplace.data(), span.data(), span.size() * sizeof(pixeli)), 0);
}

// The written alpha is scaled by (65535 - mask green) / 65535. The three masks remove the alpha
// fully, by about half and not at all; the half case leaves 32767 of an opaque grey.
TEST_F(GreenKey, MaskScalesTheWrittenAlpha) {
    const pixeli in[3] = {px(0, 45875, 0), px(32768, 32768, 32768), px(32768, 32768, 32768)};
    const pixeli mask[3] = {px(0, 65535, 0), px(0, 32768, 0), px(0, 0, 0)};
    pixeli out[3];
    model.pixelproc_mask(in, in, nullptr, mask, out, key.get(), 3);
    EXPECT_EQ(out[0].a, 0);
    // 1.5259022e-05 is 1/65535 in single precision. The product is written in float and truncated,
    // as rounding before the cast may change the integer.
    EXPECT_EQ(out[1].a, static_cast<uint16_t>(32767.0f * 1.5259022e-05f * 65535.0f));
    EXPECT_EQ(out[2].a, 65535);
    // A null mask keys as the plain span form.
    pixeli plain[3];
    pixeli nomask[3];
    model.pixelproc(in, in, nullptr, plain, key.get(), 3);
    model.pixelproc_mask(in, in, nullptr, nullptr, nomask, key.get(), 3);
    EXPECT_EQ(std::memcmp(plain, nomask, sizeof plain), 0);
}

// With flag 0 a plate is used when one is given and back_color otherwise; replace_color and
// replace_complement take back_color even though a plate is passed. The flag changes between calls
// without a new translate, so it has to be read from the record while keying.
TEST_F(GreenKey, ReplacementComesFromThePlateOrFromBackColor) {
    const pixeli in = px(0, 45875, 0);
    const pixeli plate = px(60000, 60000, 60000);
    pixeli with_flag{}, no_plate{}, from_plate{}, complement{};
    model.pixelproc(&in, &in, &plate, &with_flag, key.get());
    key->flag = 0;
    model.pixelproc(&in, &in, nullptr, &no_plate, key.get());  // no plate: back_color
    model.pixelproc(&in, &in, &plate, &from_plate, key.get());
    key->flag = fixcoef_flag::replace_complement;
    model.pixelproc(&in, &in, &plate, &complement, key.get());
    EXPECT_EQ(std::memcmp(&with_flag, &no_plate, sizeof(pixeli)), 0);
    EXPECT_EQ(std::memcmp(&with_flag, &complement, sizeof(pixeli)), 0);
    // k is about 0.793 here, so the plate adds some 47600 to red where back_color adds 793. Alpha
    // does not depend on the replacement.
    EXPECT_GT(from_plate.r, with_flag.r + 10000);
    EXPECT_EQ(from_plate.a, with_flag.a);
    // The float forms take the same fallback.
    const pixelf inf{0, 45875, 0, 0};
    pixelf a{}, b{};
    key->flag = 0;
    model.pixelproc(&inf, &inf, nullptr, &a, key.get());
    key->flag = fixcoef_flag::replace_color;
    model.pixelproc(&inf, &inf, nullptr, &b, key.get());
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(pixelf)), 0);
}

// Puts NaN, infinities and huge values into one channel at a time, with the other channels left at
// an ordinary partial pixel.
TEST_F(GreenKey, NonFiniteFloatPixelsGiveDefinedResults) {
    const float bad[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 3e38f};
    for (float v : bad) {
        for (int ch = 0; ch < 3; ++ch) {
            pixelf in{0, 45875, 0, 0};
            (&in.r)[ch] = v;
            pixelf out{}, st{}, sup{};
            model.pixelproc(&in, &in, nullptr, &out, key.get());
            model.status_pixelproc(&in, &in, nullptr, &st, key.get());
            model.super_pixelproc(&in, &in, nullptr, &sup, key.get());
            // For the super form the alpha alone is checked, not its colours. The range test also
            // catches NaN, because a comparison with NaN is false.
            for (float c : {out.r, out.g, out.b, out.a, st.r, st.g, st.b, st.a, sup.a}) {
                EXPECT_TRUE(c >= 0.0f && c <= 65535.0f) << v << " ch " << ch << " -> " << c;
            }
        }
    }
}

// With base, key and col equal, both ramp widths are 0 and a plain reciprocal would be infinite.
// The model must use a finite slope steep enough that 0.01 past base is already opaque.
TEST(RtTranslate, DegenerateSpanIsAStepAtBase) {
    auto key = make_key(0, 65535, 0);
    KorvantaRT model;
    for (float base : {0.0f, 0.3f}) {
        set_rt(key.get(), base, base, base);
        model.translate(key.get());
        EXPECT_TRUE(std::isfinite(model.alpha_slope));
        EXPECT_TRUE(std::isfinite(model.alpha_offset));
        EXPECT_TRUE(std::isfinite(model.spill_offset));
        // Pixels at distance base -/+ 0.01 along the green axis.
        for (double delta : {-0.01, 0.01}) {
            const double d = base + delta;
            // With base 0 the lower sample would have a negative distance, which would need a
            // green above 65535.
            if (d < 0) continue;
            // Inverts distance = sqrt(2/3) * (1 - g / 65535) for a pixel with green alone.
            // Distance 0.31 gives a green of about 40653.
            const double g = 65535.0 * (1.0 - d / std::sqrt(2.0 / 3.0));
            const pixeli in = px(0, static_cast<uint16_t>(g), 0);
            pixeli out{};
            model.pixelproc(&in, &in, nullptr, &out, key.get());
            EXPECT_EQ(out.a, delta < 0 ? 0 : 65535) << base << " " << delta;
        }
    }
}

// A black backing counts as unset: slope 0 and offset 65535 make alpha full at any distance. The
// tolerance around black still applies, so px(5, 5, 5), within 10 of it, comes out transparent.
TEST(RtTranslate, UnsetBackingPassesEveryPixelOpaque) {
    auto key = make_key(0, 0, 0);
    key->center_tol = 10.0f;
    key->flag = fixcoef_flag::replace_color;
    key->back_color[0] = key->back_color[1] = key->back_color[2] = 65535;
    KorvantaRT model;
    model.initialize(key.get());
    EXPECT_EQ(model.alpha_slope, 0.0f);
    EXPECT_EQ(model.alpha_offset, 65535.0f);
    const pixeli in = px(100, 200, 300);
    pixeli out{};
    model.pixelproc(&in, &in, nullptr, &out, key.get());
    EXPECT_EQ(out.a, 65535);
    // The spill value is exactly 65535, which leaves k at 1/65535. A back_color of 65535 then adds
    // 1 to each channel, so 100 becomes 101.
    EXPECT_EQ(out.r, 101);
    EXPECT_EQ(out.g, 201);
    EXPECT_EQ(out.b, 301);
    const pixeli black = px(5, 5, 5);
    model.pixelproc(&black, &black, nullptr, &out, key.get());
    EXPECT_EQ(out.a, 0);
    EXPECT_EQ(out.r, 0);
}

// A grey backing has no key axis; the model keys on the luminance distance from it.
struct NeutralCase {
    uint16_t backing;
    pixeli fg;  // foreground towards the far end of the grey axis
};

// selectBGColor stores the backing, sets its class and writes starting thresholds; translate must
// follow before keying. For backing 8000 and pixel 36000 the distance is 28000 / 65535 * sqrt(3) =
// 0.740 and the top 1.5206, so alpha is 65535 * 0.690 / 1.4706, about 30750.
TEST(RtNeutralBacking, KeysOnLuminanceAwayFromTheBacking) {
    const NeutralCase cases[] = {{8000, px(36000, 36000, 36000)},
                                 {8000, px(65535, 65535, 65535)},
                                 {60000, px(5000, 5000, 5000)},
                                 {60000, px(0, 0, 0)}};
    for (const auto& c : cases) {
        auto key = make_key(0, 0, 0);
        key->center_tol = 50.0f;
        KorvantaRT model;
        const pixeli backing = px(c.backing, c.backing, c.backing);
        model.selectBGColor(&backing, 1, key.get());
        ASSERT_NE(model.bw_mode, korv_bw::chromatic);
        model.translate(key.get());
        const double g = c.backing / 65535.0;
        // The key threshold reaches to the farther end of the grey axis: white for a dark backing,
        // black for a light one. 1.732 is slightly under sqrt(3), so that end lies just past key
        // and the expected alpha is limited to 65535.
        const double top = (c.backing < 32768 ? 1.0 - g : g) * 1.732;
        EXPECT_NEAR(key->rt_threshold[1], top, 1e-6);
        const double d = std::fabs(luminance(c.fg.r, c.fg.g, c.fg.b) -
                                   luminance(c.backing, c.backing, c.backing));
        const double alpha = std::min(65535.0, 65535.0 * (d - 0.05) / (top - 0.05));
        pixeli out{};
        model.pixelproc(&c.fg, &c.fg, nullptr, &out, key.get());
        EXPECT_NEAR(out.a, alpha, 3.0) << c.backing << " " << c.fg.r;
        model.pixelproc(&backing, &backing, nullptr, &out, key.get());
        EXPECT_EQ(out.a, 0);
    }
}

// Shape operators followed by keying: a sponged sample ends up opaque, a jutted base sample
// transparent, for chromatic and grey backings alike.
TEST(RtShapeOperators, SampledColoursKeyAsTheToolsPromise) {
    struct Case {
        pixeli backing, sample;
    };
    const Case cases[] = {{px(0, 65535, 0), px(10000, 50000, 12000)},
                          {px(8000, 8000, 8000), px(30000, 30000, 30000)},
                          {px(60000, 60000, 60000), px(30000, 30000, 30000)}};
    for (const auto& c : cases) {
        KorvantaRT model;
        pixeli out{};
        // The two tools pull in opposite directions, so each starts from a record of its own.
        // selectBGColor replaces the zero backing and the thresholds before the tool runs.
        auto sponged = make_key(0, 0, 0);
        model.selectBGColor(&c.backing, 1, sponged.get());
        model.matteSponge(&c.sample, 1, sponged.get());
        model.translate(sponged.get());
        model.pixelproc(&c.sample, &c.sample, nullptr, &out, sponged.get());
        // A threshold moved to the sample's own distance puts the sample right at an end of the
        // ramp, where rounding can cost a unit. The same holds for the limit of 1 after cleaning.
        EXPECT_GE(out.a, 65534) << c.backing.r;
        auto cleaned = make_key(0, 0, 0);
        model.selectBGColor(&c.backing, 1, cleaned.get());
        model.cleanBGColor(&c.sample, 1, cleaned.get());
        model.translate(cleaned.get());
        model.pixelproc(&c.sample, &c.sample, nullptr, &out, cleaned.get());
        EXPECT_LE(out.a, 1) << c.backing.r;
    }
}

struct Thresholds {
    float base, key, col;
};

// Compares the record's three thresholds within 1e-6, which leaves room for float rounding. The
// label names the failing case in loops.
void expect_thresholds(const fixcoef* c, Thresholds t, const char* what) {
    EXPECT_NEAR(c->rt_threshold[0], t.base, 1e-6) << what;
    EXPECT_NEAR(c->rt_threshold[1], t.key, 1e-6) << what;
    EXPECT_NEAR(c->rt_threshold[2], t.col, 1e-6) << what;
}

using ShapeOp = int (KorvantaRT::*)(const pixeli*, int, fixcoef*);

struct ShapeCase {
    const char* name;
    ShapeOp op;
    double d;  // key distance of the one sample; < 0: no samples
    Thresholds start, expected;
};

// The dent operators lower a threshold to the sample's distance and the jut operators raise it; a
// sample on the wrong side changes nothing. The neighbours then follow: dent_key to 0.05 pulls
// base down from 0.1, and jut_in_out to 0.7 pushes col up from 0.6. jut_base to 0.6 leaves key at
// 0.5, below base.
TEST(RtShapeOperators, MoveOneThresholdAndApplyTheirOrderRule) {
    const Thresholds s{0.1f, 0.5f, 0.8f};
    const ShapeCase cases[] = {
        {"dent_key", &KorvantaRT::csm_dent_key, 0.3, s, {0.1f, 0.3f, 0.8f}},
        {"dent_key low", &KorvantaRT::csm_dent_key, 0.05, s, {0.05f, 0.05f, 0.8f}},
        {"dent_key none", &KorvantaRT::csm_dent_key, -1, s, s},
        {"dent_base", &KorvantaRT::csm_dent_base, 0.05, s, {0.05f, 0.5f, 0.8f}},
        {"dent_base above", &KorvantaRT::csm_dent_base, 0.3, s, s},
        {"dent_col", &KorvantaRT::csm_dent_col, 0.3, s, {0.1f, 0.3f, 0.3f}},
        {"jut_out", &KorvantaRT::csm_jut_out, 0.7, {0.1f, 0.5f, 0.6f}, {0.1f, 0.5f, 0.7f}},
        {"jut_out inside", &KorvantaRT::csm_jut_out, 0.7, s, s},
        {"jut_out none", &KorvantaRT::csm_jut_out, -1, s, s},
        {"jut_base", &KorvantaRT::csm_jut_base, 0.3, s, {0.3f, 0.5f, 0.8f}},
        {"jut_base no rule", &KorvantaRT::csm_jut_base, 0.6, s, {0.6f, 0.5f, 0.8f}},
        {"jut_in_out", &KorvantaRT::csm_jut_in_out, 0.7, s, {0.1f, 0.7f, 0.8f}},
        {"jut_in_out past col",
         &KorvantaRT::csm_jut_in_out,
         0.7,
         {0.1f, 0.5f, 0.6f},
         {0.1f, 0.7f, 0.7f}},
    };
    for (const auto& c : cases) {
        auto key = make_key(0, 65535, 0);
        set_rt(key.get(), c.start.base, c.start.key, c.start.col);
        // A sample at distance d on the line from the backing towards grey.
        const double d = c.d < 0 ? 0 : c.d;
        const double g = 65535.0 * (1.0 - d / std::sqrt(2.0 / 3.0));
        const pixeli sample = px(0, static_cast<uint16_t>(std::lround(g)), 0);
        // No translate comes first, so the operator has to work out the key axis from the record
        // it is given.
        KorvantaRT model;
        (model.*c.op)(&sample, c.d < 0 ? 0 : 1, key.get());
        Thresholds e = c.expected;
        // Rounding green to a whole unit shifts the sample's distance by up to about 6e-6, so the
        // limit is wider than in expect_thresholds.
        EXPECT_NEAR(key->rt_threshold[0], e.base, 2e-5) << c.name;
        EXPECT_NEAR(key->rt_threshold[1], e.key, 2e-5) << c.name;
        EXPECT_NEAR(key->rt_threshold[2], e.col, 2e-5) << c.name;
    }
}

// The sample lies beyond the backing on the key axis, at about -0.44. Taken as it is, that
// distance would give a negative base.
TEST(RtShapeOperators, NegativeDistancesCountAsZero) {
    auto key = make_key(10000, 40000, 10000);
    set_rt(key.get(), 0.1f, 0.5f, 0.8f);
    const pixeli beyond = px(0, 65535, 0);  // more saturated than the backing
    KorvantaRT model;
    model.csm_dent_base(&beyond, 1, key.get());
    expect_thresholds(key.get(), {0.0f, 0.5f, 0.8f}, "dent_base");
}

TEST(RtShapeOperators, SpillSpongeStepIsSixHundredths) {
    const Thresholds cases[][2] = {{{0.1f, 0.5f, 0.5f}, {0.1f, 0.5f, 0.56f}},
                                   {{0.1f, 0.5f, 0.97f}, {0.1f, 0.5f, 1.0f}},
                                   {{0.05f, 1.732f, 1.732f}, {0.05f, 1.732f, 1.0f}}};
    for (const auto& c : cases) {
        auto key = make_key(0, 65535, 0);
        set_rt(key.get(), c[0].base, c[0].key, c[0].col);
        KorvantaRT model;
        const pixeli sample = px(1, 2, 3);
        model.spillSponge(&sample, 1, key.get());
        expect_thresholds(key.get(), c[1], "spillSponge");
    }
}

using StepOp = int (KorvantaRT::*)(const pixeli*, int, fixcoef*);

struct StepCase {
    const char* name;
    StepOp op;
    Thresholds start, expected;
};

TEST(RtFineTuning, StepsMoveOneThresholdByFourHundredths) {
    const Thresholds s{0.1f, 0.5f, 0.8f};
    const StepCase cases[] = {
        {"detailPlus", &KorvantaRT::detailPlus, s, {0.06f, 0.5f, 0.8f}},
        {"detailPlus floor", &KorvantaRT::detailPlus, {0.02f, 0.5f, 0.8f}, {0, 0.5f, 0.8f}},
        {"detailMinus", &KorvantaRT::detailMinus, s, {0.14f, 0.5f, 0.8f}},
        {"detailMinus past key",
         &KorvantaRT::detailMinus,
         {0.48f, 0.5f, 0.51f},
         {0.52f, 0.52f, 0.52f}},
        {"mattePlus", &KorvantaRT::mattePlus, s, {0.1f, 0.46f, 0.8f}},
        {"mattePlus below base", &KorvantaRT::mattePlus, {0.1f, 0.12f, 0.8f}, {0.1f, 0.1f, 0.8f}},
        {"matteMinus", &KorvantaRT::matteMinus, {0.1f, 0.78f, 0.8f}, {0.1f, 0.82f, 0.82f}},
        {"spillPlus", &KorvantaRT::spillPlus, {0.1f, 0.5f, 0.52f}, {0.1f, 0.5f, 0.5f}},
        {"spillMinus", &KorvantaRT::spillMinus, s, {0.1f, 0.5f, 0.84f}},
    };
    const pixeli sample = px(1, 2, 3);
    for (const auto& c : cases) {
        auto key = make_key(0, 65535, 0);
        set_rt(key.get(), c.start.base, c.start.key, c.start.col);
        KorvantaRT model;
        // The call without samples runs first and must leave the thresholds as they were, since
        // the call with one sample continues from the same record.
        EXPECT_EQ((model.*c.op)(&sample, 0, key.get()), kKorvModelNoSamples) << c.name;
        expect_thresholds(key.get(), c.start, c.name);
        EXPECT_EQ((model.*c.op)(&sample, 1, key.get()), kKorvModelOk) << c.name;
        expect_thresholds(key.get(), c.expected, c.name);
    }
}

// registerTuneColor remembers the thresholds, and a slider value v moves its threshold to the
// remembered value plus v - 0.5. A value of 0.6 takes base from 0.1 to 0.2.
TEST(RtFineTuning, SlidersMoveFromTheRegisteredThresholds) {
    auto key = make_key(0, 65535, 0);
    set_rt(key.get(), 0.1f, 0.5f, 0.8f);
    KorvantaRT model;
    model.registerTuneColor(px(0, 0, 0), key.get());
    model.modify_base(0.6f, key.get());
    expect_thresholds(key.get(), {0.2f, 0.5f, 0.8f}, "base up");
    model.modify_base(0.0f, key.get());
    expect_thresholds(key.get(), {0.0f, 0.5f, 0.8f}, "base floor");
    model.modify_key(0.0f, key.get());
    expect_thresholds(key.get(), {0.0f, 0.0f, 0.8f}, "key floor");
    // Key is 0 at this point. The result is the registered 0.5 + 0.4 = 0.9, not 0 + 0.4, so
    // repeated slider moves do not add up.
    model.modify_key(0.9f, key.get());
    expect_thresholds(key.get(), {0.0f, 0.9f, 0.9f}, "key past col");
    model.modify_col(0.1f, key.get());  // col 0.4 below key: raised to it
    expect_thresholds(key.get(), {0.0f, 0.9f, 0.9f}, "col below key");
    model.modify_col(kNaN, key.get());
    EXPECT_FALSE(std::isnan(key->rt_threshold[2]));
}

struct RuleCase {
    // The members base, key and col hold the full triple expected after the rule that obeys that
    // threshold, not single values.
    Thresholds start, base, key, col;
};

// The obeyed threshold keeps its value and the others give way. From 0.1, 0.7, 0.3 obeying key
// raises col to 0.7, while obeying col lowers key to 0.3. The rule without a suffix acts as
// obey_base.
TEST(RtOrderRules, RestoreBaseKeyColOrder) {
    const RuleCase cases[] = {
        {{0.6f, 0.5f, 0.4f}, {0.6f, 0.6f, 0.6f}, {0.5f, 0.5f, 0.5f}, {0.4f, 0.4f, 0.4f}},
        {{0.1f, 0.7f, 0.3f}, {0.1f, 0.7f, 0.7f}, {0.1f, 0.7f, 0.7f}, {0.1f, 0.3f, 0.3f}},
        {{0.5f, 0.2f, 0.9f}, {0.5f, 0.5f, 0.9f}, {0.2f, 0.2f, 0.9f}, {0.2f, 0.2f, 0.9f}},
        {{0.1f, 0.5f, 0.8f}, {0.1f, 0.5f, 0.8f}, {0.1f, 0.5f, 0.8f}, {0.1f, 0.5f, 0.8f}},
    };
    for (const auto& c : cases) {
        auto key = make_key(0, 65535, 0);
        KorvantaRT model;
        set_rt(key.get(), c.start.base, c.start.key, c.start.col);
        model.csm_remove_inconsistency_obey_base(key.get());
        expect_thresholds(key.get(), c.base, "obey_base");
        // The rules edit the record in place, so the starting triple is written again before the
        // next one.
        set_rt(key.get(), c.start.base, c.start.key, c.start.col);
        model.csm_remove_inconsistency(key.get());
        expect_thresholds(key.get(), c.base, "remove_inconsistency");
        set_rt(key.get(), c.start.base, c.start.key, c.start.col);
        model.csm_remove_inconsistency_obey_key(key.get());
        expect_thresholds(key.get(), c.key, "obey_key");
        set_rt(key.get(), c.start.base, c.start.key, c.start.col);
        model.csm_remove_inconsistency_obey_col(key.get());
        expect_thresholds(key.get(), c.col, "obey_col");
    }
}

// Base starts at 0.05, and key and col start together at the top. For the green backing the top is
// the distance to the neutral axis; for a grey it is the longer way to black or white, so mid grey
// has the smallest, 0.866.
TEST(RtBacking, StartingThresholdsFollowTheBackingClass) {
    struct Case {
        float r, g, b;
        double top;
    };
    const Case cases[] = {{0, 65535, 0, std::sqrt(2.0 / 3.0)},
                          {16383.75f, 16383.75f, 16383.75f, 0.75 * 1.732},
                          {49151.25f, 49151.25f, 49151.25f, 0.75 * 1.732},
                          {32767.5f, 32767.5f, 32767.5f, 0.5 * 1.732},
                          {0, 0, 0, 1.732}};
    for (const auto& c : cases) {
        auto key = make_key(1, 2, 3);
        KorvantaRT model;
        model.set_center_backing(c.r, c.g, c.b, key.get());
        EXPECT_EQ(key->center[1], c.g);
        expect_thresholds(key.get(), {0.05f, float(c.top), float(c.top)}, "backing");
    }
}

// The result is (1 - t) * a + t * b: for key at 0.25, 0.75 * 0.5 + 0.25 * 0.9 = 0.6. At t of 0 and
// 1 the end record must come back bit for bit, also when the output is one of the inputs.
TEST(RtBlend, WeightaveBlendsTheThresholds) {
    auto a = make_key(0, 0, 0);
    auto b = make_key(0, 0, 0);
    set_rt(a.get(), 0.1f, 0.5f, 0.8f);
    set_rt(b.get(), 0.3f, 0.9f, 1.0f);
    KorvantaRT model;
    auto out = make_key(0, 0, 0);
    model.weightave(out.get(), a.get(), b.get(), 0.25f);
    expect_thresholds(out.get(), {0.15f, 0.6f, 0.85f}, "t 0.25");
    model.weightave(out.get(), a.get(), b.get(), 0.0f);
    EXPECT_EQ(std::memcmp(out->rt_threshold, a->rt_threshold, sizeof a->rt_threshold), 0);
    model.weightave(a.get(), a.get(), b.get(), 1.0f);  // out aliases a
    EXPECT_EQ(std::memcmp(a->rt_threshold, b->rt_threshold, sizeof b->rt_threshold), 0);
}

// In C++, converting NaN or an out-of-range float to an integer is undefined, so bad values in the
// record must be limited before the 16-bit output is written.
TEST(RtDamagedRecord, NonFiniteBackingOrThresholdsKeyToDefinedPixels) {
    struct Case {
        float center[3];
        Thresholds t;
    };
    const Case cases[] = {{{kNaN, kNaN, kNaN}, {0.1f, 0.5f, 0.8f}},
                          {{0, 65535, 0}, {kNaN, 0.5f, 0.8f}},
                          {{0, 65535, 0}, {0.1f, kInf, kNaN}},
                          {{kInf, 0, 0}, {-1e30f, 1e30f, 1e30f}}};
    const pixeli in[3] = {px(0, 45875, 0), px(65535, 65535, 65535), px(0, 0, 0)};
    for (const auto& c : cases) {
        auto key = make_key(c.center[0], c.center[1], c.center[2]);
        set_rt(key.get(), c.t.base, c.t.key, c.t.col);
        KorvantaRT model;
        model.translate(key.get());
        pixeli out[3];
        model.pixelproc(in, in, nullptr, out, key.get(), 3);  // must not trap under UBSan
        // A 16-bit result cannot show a range error, so the float form is checked with the same
        // pixels.
        for (const pixeli& p : in) {
            const pixelf f{float(p.r), float(p.g), float(p.b), 0};
            pixelf o{};
            model.pixelproc(&f, &f, nullptr, &o, key.get());
            for (float v : {o.r, o.g, o.b, o.a}) EXPECT_TRUE(v >= 0.0f && v <= 65535.0f);
        }
    }
}

// The first call creates the model and stores it in g_korvRt; the second must return that same
// object and not a new one.
TEST(RtProcessWide, ModelIsCreatedOnFirstNeed) {
    KorvantaRT* rt = korv_rt_model();
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt, g_korvRt);
    EXPECT_EQ(korv_rt_model(), rt);
}

}  // namespace
