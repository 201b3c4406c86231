#include "engine/kernels/key_npm.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/kernels/korvcoef_prep.h"
#include "tests/engine/support/kernel_fixture.h"

namespace {

using kernel_fixture::along;
using kernel_fixture::kCentre;
using kernel_fixture::Key;
using kernel_fixture::kSentinel;
using kernel_fixture::same;
namespace flag = fixcoef_flag;

pixeli keyed(fixcoef* coef, const pixeli& px, const pixeli* plate = nullptr) {
    pixeli out = kSentinel;
    key_npm(&px, &px, plate, &out, coef);
    return out;
}

pixelf widen(const pixeli& p) {
    return {static_cast<float>(p.r), static_cast<float>(p.g), static_cast<float>(p.b),
            static_cast<float>(p.a)};
}

// Along +green the ray meets each shell at its vertex: t = radius / distance.
TEST(KeyNpm, ShellsDecideAlphaAndColour) {
    Key key;
    key.prepare(flag::replace_complement);
    EXPECT_TRUE(same(keyed(key.get(), along(1, 0.0f)), {0, 0, 0, 0}));
    EXPECT_TRUE(same(keyed(key.get(), along(1, 1000.0f)), {0, 0, 0, 0}));  // inside the inner
    // Halfway between the inner (2000) and middle (6000) crossings.
    EXPECT_EQ(keyed(key.get(), along(1, 4000.0f)).a, 32767);
    // Between the middle and outer shell: opaque, moved onto the outer shell along its ray.
    const pixeli spill = keyed(key.get(), along(1, 8000.0f));
    EXPECT_EQ(spill.a, 65535);
    EXPECT_NEAR(spill.g, kCentre[1] + kernel_fixture::kOuter, 1);
    EXPECT_NEAR(spill.r, kCentre[0], 1);
    EXPECT_NEAR(spill.b, kCentre[2], 1);
    // Outside the outer shell: unchanged, also with a plate.
    const pixeli far = along(2, 30000.0f, 123);
    const pixeli plate = {1, 2, 3, 4};
    EXPECT_TRUE(same(keyed(key.get(), far), {far.r, far.g, far.b, 65535}));
    key.prepare(0);
    EXPECT_TRUE(same(keyed(key.get(), far, &plate), {far.r, far.g, far.b, 65535}));
    // Plate mode: just outside the inner shell almost the plate, at the outer crossing the
    // spill-free colour.
    const pixeli edge = keyed(key.get(), along(1, 2005.0f), &plate);
    EXPECT_LE(edge.r, 60);
    EXPECT_LE(edge.g, 200);
    const pixeli outer = keyed(key.get(), along(1, 11999.0f), &plate);
    EXPECT_NEAR(outer.g, kCentre[1] + kernel_fixture::kOuter, 8);
}

TEST(KeyNpm, BackingToleranceThenNormalKeying) {
    Key key;
    key.set_radii(0.0f, 6000.0f, 12000.0f);  // no inner shell: one step away is transition
    key.prepare(flag::replace_complement);
    EXPECT_TRUE(same(keyed(key.get(), along(1, 0.0f)), {0, 0, 0, 0}));
    const pixeli step = keyed(key.get(), along(1, 1.0f));
    EXPECT_EQ(step.a, static_cast<int>(65535.0f / 6000.0f));
    // A wider tolerance from grain removal: 0.001 * 65535 + 1 = 66.5, truncated to 66.
    key->grain_on = 1;
    key->grain_amount = 0.001f;
    key.prepare(flag::replace_complement);
    EXPECT_TRUE(same(keyed(key.get(), along(0, 65.0f)), {0, 0, 0, 0}));
    EXPECT_TRUE(same(keyed(key.get(), along(2, -65.0f)), {0, 0, 0, 0}));
    EXPECT_GT(keyed(key.get(), along(0, 66.0f)).a, 0);
}

TEST(KeyNpm, KeyInputDecidesTransparencyFirst) {
    Key key;
    key.prepare(flag::replace_complement);
    const pixeli backing = along(1, 0.0f), fg = along(1, 30000.0f);
    pixeli out = kSentinel;
    key_npm(&fg, &backing, nullptr, &out, key.get());
    EXPECT_TRUE(same(out, {0, 0, 0, 0}));
    // A distinct source equal to the backing is transparent too, whatever the key input.
    key_npm(&backing, &fg, nullptr, &out, key.get());
    EXPECT_TRUE(same(out, {0, 0, 0, 0}));
}

TEST(KeyNpm, ModelKeyWithoutItsObjectLeavesTheOutput) {
    Key key;
    key.prepare(0);
    key->flag = flag::model_rt;  // as a record that lost its per-render object
    const pixeli px = along(1, 4000.0f);
    const pixelf pf = widen(px);
    pixeli out = kSentinel, factors = kSentinel;
    pixelf outf = {1.0f, 2.0f, 3.0f, 4.0f};
    key_npm(&px, &px, nullptr, &out, key.get());
    key_npm3(&px, &out, &factors, key.get());
    key_npm_status(&px, &out, key.get());
    super_key_npm(&pf, &pf, nullptr, &outf, key.get());
    EXPECT_TRUE(same(out, kSentinel));
    EXPECT_TRUE(same(factors, kSentinel));
    EXPECT_EQ(outf.r, 1.0f);
    EXPECT_EQ(outf.a, 4.0f);
}

TEST(KeyNpm, StatusViewColoursTheThreeZones) {
    Key key;
    key.prepare(0);
    pixeli out;
    key_npm_status(&kSentinel, &out, key.get());  // far from the backing: foreground
    EXPECT_TRUE(same(out, {0, 65535, 65535, 65535}));
    const pixeli backing = along(0, 0.0f);
    key_npm_status(&backing, &out, key.get());
    EXPECT_TRUE(same(out, {0, 0, 0, 0}));
    // t_in 0.5, t_mid 1.5, t_out 3: blend 0.5 / 2.5, matte 0.5.
    const pixeli half = along(1, 4000.0f);
    key_npm_status(&half, &out, key.get());
    EXPECT_EQ(out.r, 0);
    EXPECT_EQ(out.g, 0);
    EXPECT_NEAR(out.b, 13107, 1);
    EXPECT_EQ(out.a, 32767);
    // The row form is the pixel form on each source pixel.
    const std::vector<pixeli> row = {backing, half, kSentinel, along(2, 7000.0f)};
    std::vector<pixeli> got(row.size()), want(row.size());
    korvstatproc(row.data(), nullptr, nullptr, nullptr, got.data(), 4, key.get());
    for (int i = 0; i < 4; ++i) {
        key_npm_status(&row[i], &want[i], key.get());
        EXPECT_TRUE(same(got[i], want[i])) << i;
    }
}

TEST(KeyNpm3, WritesMatteAndBlendFactors) {
    Key key;
    key.prepare(0);
    const pixeli half = along(1, 4000.0f);
    pixeli out, factors = kSentinel;
    key_npm3(&half, &out, &factors, key.get());
    EXPECT_EQ(out.a, 32767);
    EXPECT_EQ(factors.a, 32767);
    EXPECT_NEAR(factors.b, 13107, 1);
    EXPECT_EQ(factors.r, 0);
    EXPECT_EQ(factors.g, kSentinel.g);  // never written by the classic key
    EXPECT_NEAR(out.g, kCentre[1] + kernel_fixture::kOuter, 1);
    const pixeli backing = along(0, 0.0f);
    factors = kSentinel;
    key_npm3(&backing, &out, &factors, key.get());
    EXPECT_TRUE(same(out, {0, 0, 0, 0}));
    EXPECT_EQ(factors.a, 0);
    EXPECT_EQ(factors.b, 0);
    key_npm3(&kSentinel, &out, &factors, key.get());
    EXPECT_TRUE(same(out, {kSentinel.r, kSentinel.g, kSentinel.b, 65535}));
    EXPECT_EQ(factors.b, 65535);
}

TEST(SuperKeyNpm, AgreesWithThe16BitKeyOnAlpha) {
    Key key;
    kernel_fixture::rough_radii(key.get(), 5);
    key.prepare(flag::replace_complement);
    const auto px = kernel_fixture::adversarial_pixels(*key.get(), 3, 500);
    for (const pixeli& p : px) {
        const pixeli i16 = keyed(key.get(), p);
        const pixelf f = widen(p);
        pixelf out;
        super_key_npm(&f, &f, nullptr, &out, key.get());
        ASSERT_EQ(static_cast<int>(out.a), i16.a) << p.r << "," << p.g << "," << p.b;
    }
}

// Float frames may hold NaN and infinities: they are rounded to 16 bits as 0 and 65535 for
// the tests, so the alpha is that of the limited colour.
TEST(SuperKeyNpm, NonFiniteChannelsKeyAsTheirLimits) {
    Key key;
    key.prepare(flag::replace_complement);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        pixelf in;
        pixeli as16;
    } cases[] = {
        {{nan, kCentre[1] + 4000.0f, kCentre[2], 0.0f}, {0, 44000, 12000, 0}},
        {{kCentre[0], inf, kCentre[2], 0.0f}, {10000, 65535, 12000, 0}},
        {{-inf, 1e30f, nan, 0.0f}, {0, 65535, 0, 0}},
    };
    for (const Case& c : cases) {
        pixelf out;
        super_key_npm(&c.in, &c.in, nullptr, &out, key.get());
        const pixeli want = keyed(key.get(), c.as16);
        EXPECT_EQ(static_cast<int>(out.a), want.a);
    }
}

TEST(SuperKorvproc, MatteScalesAlpha) {
    Key key;
    key.prepare(flag::replace_complement | flag::ext_mask);
    const std::vector<pixelf> px = {widen(along(1, 4000.0f)), widen(along(1, 30000.0f))};
    const std::vector<pixelf> matte = {{0.0f, 32768.0f, 0.0f, 0.0f}, {0.0f, 65535.0f, 0.0f, 0.0f}};
    std::vector<pixelf> out(2);
    EXPECT_EQ(super_korvproc(px.data(), nullptr, px.data(), nullptr, matte.data(), out.data(), 2,
                             key.get()),
              1);
    pixelf plain;
    super_key_npm(&px[0], &px[0], nullptr, &plain, key.get());
    EXPECT_EQ(out[0].a, (65535.0f - 32768.0f) * plain.a * 1.5259022e-05f);
    EXPECT_EQ(out[1].a, 0.0f);
    // Without ext_mask the matte is not read.
    key.prepare(flag::replace_complement);
    super_korvproc(px.data(), nullptr, px.data(), nullptr, matte.data(), out.data(), 2, key.get());
    EXPECT_EQ(out[1].a, 65535.0f);
}

TEST(KeyNpmProcd, PlateIsBackColourUnlessComplement) {
    Key key;
    key->back_color[0] = 100, key->back_color[1] = 200, key->back_color[2] = 300;
    const pixeli px = along(1, 2500.0f);
    const pixeli plate = {100, 200, 300, 0};
    for (uint32_t mode : {0u, flag::replace_color, flag::replace_complement}) {
        key.prepare(mode);
        pixeli a, b, want;
        key_npm_procd(&px, &a, key.get());
        key_npm_procd_nm(&px, &b, key.get());
        key_npm(&px, &px, mode == flag::replace_complement ? &px : &plate, &want, key.get());
        EXPECT_TRUE(same(a, want)) << mode;
        EXPECT_TRUE(same(b, want)) << mode;
    }
}

// A damaged key (NaN, infinite and huge centre and radii) keys every pixel to a defined value.
TEST(KeyNpm, DamagedKeyStaysDefined) {
    Key key;
    kernel_fixture::rough_radii(key.get(), 9);
    const auto px = kernel_fixture::adversarial_pixels(*key.get(), 4, 200);
    key->center[0] = 3e9f;
    key->center[1] = -std::numeric_limits<float>::infinity();
    key->mid_radius[4] = std::numeric_limits<float>::quiet_NaN();
    key->outer_radius[7] = 1e38f;
    for (uint32_t mode : {0u, flag::replace_complement}) {
        key.prepare(mode);
        for (const pixeli& p : px) {
            const pixeli plate = {1, 2, 3, 4};
            pixeli a = kSentinel, b = kSentinel, f = kSentinel;
            key_npm(&p, &p, &plate, &a, key.get());
            key_npm(&p, &p, &plate, &b, key.get());
            EXPECT_TRUE(same(a, b));
            EXPECT_FALSE(same(a, kSentinel));
            key_npm3(&p, &a, &f, key.get());
            key_npm_status(&p, &a, key.get());
            const pixelf pf = widen(p);
            pixelf o;
            super_key_npm(&pf, &pf, nullptr, &o, key.get());
        }
    }
}

// Degenerate faces (all radii 0) put t_mid on t_in; the factors still come out without any
// division by zero: 1 / 0 counts as above 1.
TEST(KeyNpm3, DegenerateFacesNeverDivideByZero) {
    Key key;
    key.set_radii(0.0f, 0.0f, 9000.0f);
    key.prepare(0);
    const auto px = kernel_fixture::adversarial_pixels(*key.get(), 2, 300);
    feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_DIVBYZERO);
    for (const pixeli& p : px) {
        pixeli out, factors, status, plain;
        key_npm3(&p, &out, &factors, key.get());
        key_npm_status(&p, &status, key.get());
        key_npm(&p, &p, &p, &plain, key.get());
    }
    fedisableexcept(FE_DIVBYZERO);
    EXPECT_FALSE(fetestexcept(FE_DIVBYZERO));
    const pixeli spill = along(1, 3000.0f);  // inside the outer shell, no inner or middle
    pixeli out, factors;
    key_npm3(&spill, &out, &factors, key.get());
    EXPECT_EQ(out.a, 65535);
    EXPECT_EQ(factors.a, 65535);
}

}  // namespace
