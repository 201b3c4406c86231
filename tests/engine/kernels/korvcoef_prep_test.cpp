/*
 * Checks what preparing a key record derives from its flags, radii and centre, and that the
 * kernels then key as that preparation says. Most tests fill a record, prepare it, and either read
 * the derived fields or run korvproc and compare with key_npm or with the model object's own span
 * call. Centre, radii and grain must be set before the preparation, because planes, tolerances and
 * the face table are computed there. Two failure paths are forced, one through the library's
 * allocation table and one through the replaced operator new, and both switches are restored
 * before anything else is checked. The last tests hold several prepared records at once to show
 * that they share no state.
 */
#include "engine/kernels/korvcoef_prep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/kernels/key_npm.h"
#include "engine/kernels/korvproc16.h"
#include "engine/kernels/korvproc8.h"
#include "engine/model/korvanta_rt.h"
#include "engine/model/korvanta_rtplus.h"
#include "engine/model/runtime.h"
#include "engine/model/shell_geometry.h"
#include "tests/engine/support/kernel_fixture.h"

// This test program's allocation can be made to fail, to reach the model-creation failure.
static bool g_fail_new = false;

// malloc(0) may return null, which would look like a failure here, so a request for 0 bytes asks
// for 1.
void* operator new(std::size_t n) {
    if (g_fail_new) throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The replaced pair allocates with malloc, so free is its match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
// The size is dropped because free finds the block from its address alone.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using kernel_fixture::along;
using kernel_fixture::Key;
using kernel_fixture::same;
namespace flag = fixcoef_flag;

// Tolerance is amount * full scale + 1, in 16-bit and in 8-bit units, and the integer forms drop
// the fraction. For amount 0.1 that is 6553.5 + 1 = 6554.5, kept as 6554, and 25.5 + 1 = 26.5,
// kept as 26. The rows use grain_on 1, 2 and 3 to show that these nonzero values all switch the
// amount on.
TEST(KorvcoefBegin, CentreTolerances) {
    struct Case {
        int32_t grain_on;
        float amount;
        float tol, tol8;
        int32_t tol_i, tol8_i;
    } cases[] = {
        {0, 0.5f, 1.0f, 1.0f, 1, 1},  // grain off: the amount is not read
        {1, 0.1f, 0.1f * 65535.0f + 1.0f, 26.5f, 6554, 26},
        {3, 0.0f, 1.0f, 1.0f, 1, 1},
        {2, 1.0f, 65536.0f, 256.0f, 65536, 256},
    };
    for (const Case& c : cases) {
        Key key;
        key->grain_on = c.grain_on;
        key->grain_amount = c.amount;
        ASSERT_EQ(key.prepare(0), kKorvPrepared);
        EXPECT_EQ(key->center_tol, c.tol) << c.grain_on << " " << c.amount;
        EXPECT_EQ(key->center_tol8, c.tol8);
        EXPECT_EQ(key->center_tol_i, c.tol_i);
        EXPECT_EQ(key->center_tol8_i, c.tol8_i);
    }
    EXPECT_EQ(0.1f * 65535.0f + 1.0f, 6554.5f);  // the half unit center_tol_i drops
}

// Converting NaN to an integer is undefined in C++, so the preparation has to settle the value
// itself; both integer tolerances are pinned to 0.
TEST(KorvcoefBegin, NaNGrainAmountGivesDefinedTolerances) {
    Key key;
    key->grain_on = 1;
    key->grain_amount = std::nanf("");
    ASSERT_EQ(key.prepare(0), kKorvPrepared);
    EXPECT_EQ(key->center_tol_i, 0);
    EXPECT_EQ(key->center_tol8_i, 0);
}

// For the classic kernels, bits 0x10000, 0x10 and 0x4 give the three digits of the name in that
// order, so 0x10014 is 1_1_1. Bit 0x2 in 0x10012 does not alter the choice. A model bit overrides
// the digits, leaves only 0x4 to matter, and has no 8-bit kernel. With both model bits, as in
// 0x11810, the RT+ kernel is taken.
TEST(KorvcoefBegin, KernelTable) {
    struct Case {
        uint32_t flag;
        korv_kernel16_fn k16;
        korv_kernel8_fn k8;
    } cases[] = {
        {0, korvproc_0_0_0, korvproc8_0_0_0},       {0x4, korvproc_0_0_1, korvproc8_0_0_1},
        {0x10, korvproc_0_1_0, korvproc8_0_1_0},    {0x14, korvproc_0_1_1, korvproc8_0_1_1},
        {0x10000, korvproc_1_0_0, korvproc8_1_0_0}, {0x10014, korvproc_1_1_1, korvproc8_1_1_1},
        {0x10012, korvproc_1_1_0, korvproc8_1_1_0}, {0x800, korvproc_rt, nullptr},
        {0x804, korvproc_rt_extmask, nullptr},      {0x1000, korvproc_rtplus, nullptr},
        {0x1804, korvproc_rtplus_extmask, nullptr}, {0x11810, korvproc_rtplus, nullptr},
    };
    for (const Case& c : cases) {
        Key key;
        ASSERT_EQ(key.prepare(c.flag), kKorvPrepared) << std::hex << c.flag;
        EXPECT_EQ(key->kernel16, c.k16) << std::hex << c.flag;
        EXPECT_EQ(key->kernel8, c.k8) << std::hex << c.flag;
        // The choice depends on the flag word alone, so asking for it directly must agree with
        // what the preparation stored in the record.
        const KorvKernels chosen = korv_choose_kernels(c.flag);
        EXPECT_EQ(chosen.kernel16, c.k16);
        EXPECT_EQ(chosen.kernel8, c.k8);
    }
}

// What the choice computes: a backing pixel through korvproc is the replacement colour with
// alpha 0 (flag 0), transparent black (0x10014, complement), and a model key (0x1804) keys
// exactly as the RT+ model's span with the matte.
TEST(KorvcoefBegin, ChosenKernelsKeyAsTheirModeSays) {
    const pixeli backing = along(0, 0.0f);
    const pixeli plate = {5, 6, 7, 8};
    const pixeli matte = {0, 0, 0, 0};
    // Starts at values neither mode produces, so a kernel that wrote nothing would fail the
    // comparison.
    pixeli out = {1, 1, 1, 1};
    Key key;
    key.prepare(0);
    korvproc(&backing, nullptr, &backing, &plate, &matte, &out, 1, key.get());
    // The plate gives its three colours but not its alpha: 8 goes in and 0 comes out.
    EXPECT_TRUE(same(out, {5, 6, 7, 0}));
    key.prepare(0x10014);
    korvproc(&backing, nullptr, &backing, &plate, &matte, &out, 1, key.get());
    EXPECT_TRUE(same(out, {0, 0, 0, 0}));

    key.prepare(0x1804);
    const std::vector<pixeli> px = {
        along(1, 3000.0f), along(0, 9000.0f), along(2, -20000.0f), {65535, 0, 65535, 65535}};
    // The matte works through its green channel: none, a partial value, full, and a small value,
    // so a kernel that ignored it would differ from the model's span.
    const std::vector<pixeli> mt = {
        {0, 0, 0, 0}, {0, 30000, 0, 0}, {0, 65535, 0, 0}, {0, 100, 0, 0}};
    std::vector<pixeli> got(4), want(4);
    korvproc(px.data(), nullptr, px.data(), nullptr, mt.data(), got.data(), 4, key.get());
    // The cast checks the real type of the object before its own span method is called. That
    // method takes the record before the pixel count, the reverse of korvproc.
    auto* model = dynamic_cast<KorvantaRTPlus*>(key->model_instance);
    ASSERT_NE(model, nullptr);
    model->pixelproc(px.data(), px.data(), nullptr, mt.data(), want.data(), key.get(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(same(got[i], want[i])) << i;
}

// With both model bits the RT+ object is made (RT+ wins) and released as what it is.
TEST(KorvcoefBegin, BothModelBitsMakeOneRtPlusObject) {
    Key key;
    ASSERT_EQ(key.prepare(flag::model_rt | flag::model_rtplus | flag::ext_mask), kKorvPrepared);
    ASSERT_NE(key->model_instance, nullptr);
    EXPECT_NE(dynamic_cast<KorvantaRTPlus*>(key->model_instance), nullptr);
    // The RT+ class must not pass as the RT one, otherwise this pair of casts could not tell which
    // object was made.
    EXPECT_EQ(dynamic_cast<KorvantaRT*>(key->model_instance), nullptr);
    // Released by finish even when the flag lost its model bits meanwhile.
    key->flag = 0;
    EXPECT_EQ(korvcoef_finish(key.get()), 1);
    EXPECT_EQ(key->model_instance, nullptr);
    EXPECT_EQ(key->simd_planes, nullptr);
    EXPECT_EQ(korvcoef_finish(key.get()), 1);  // twice is harmless
}

TEST(KorvcoefBegin, ModelKeysGetAPerRenderObjectOfTheirKind) {
    Key key;
    key.prepare(flag::model_rt);
    EXPECT_NE(dynamic_cast<KorvantaRT*>(key->model_instance), nullptr);
    // Preparing again replaces what the earlier preparation left, so a record that turns classic
    // must not keep its old model object.
    key.prepare(0);
    EXPECT_EQ(key->model_instance, nullptr);
}

// Every face plane passes through its three vertices and its normal points at the centre.
TEST(KorvcoefBegin, PlanesPassThroughTheFaceVerticesTowardTheCentre) {
    Key key;
    kernel_fixture::rough_radii(key.get(), 19);
    key.prepare(0);
    const fixcoef& k = *key.get();
    // Views into the prepared record that let one loop check the three shells against the radii
    // each was built from.
    struct Shell {
        const float* radius;
        const float (*plane)[4];
        const float* gap;
        const float* dot;
    } shells[] = {{k.inner_radius, k.inner_plane, k.inner_gap, k.inner_dot},
                  {k.mid_radius, k.mid_plane, k.mid_gap, k.mid_dot},
                  {k.outer_radius, k.outer_plane, k.outer_gap, k.outer_dot}};
    int checked = 0;
    for (const Shell& s : shells) {
        for (int f = 0; f < kNumFaces; ++f) {
            const float* n = s.plane[f];
            // The stored normal is not assumed to have unit length. Dividing by it turns the plane
            // equation into a distance in colour units, and double keeps rounding of the large
            // products out of the result.
            const double len =
                std::sqrt(double{n[0]} * n[0] + double{n[1]} * n[1] + double{n[2]} * n[2]);
            // A zero normal means the three vertices span no area. Dividing by its length would
            // give NaN, so only the zero gap and dot are checked.
            if (len == 0.0) {  // a degenerate face: nothing crosses it
                EXPECT_EQ(s.gap[f], 0.0f);
                EXPECT_EQ(s.dot[f], 0.0f);
                continue;
            }
            for (int v = 0; v < 3; ++v) {
                float p[3];
                getcoord(s.radius, surax[f][v], p, k.center);
                const double dist =
                    (double{n[0]} * p[0] + double{n[1]} * p[1] + double{n[2]} * p[2] + n[3]) / len;
                EXPECT_NEAR(dist, 0.0, 0.05) << f << " " << v;
            }
            // gap = -(plane at the centre) < 0 when the normal points toward the centre (a face
            // with a vertex at the centre has its plane through it).
            const bool through_centre = s.radius[surax[f][0]] == 0.0f ||
                                        s.radius[surax[f][1]] == 0.0f ||
                                        s.radius[surax[f][2]] == 0.0f;
            // With a vertex at the centre the gap is ideally 0 and rounding may give it either
            // sign, so the strict test would be unreliable.
            if (!through_centre) {
                EXPECT_LT(s.gap[f], 0.0f) << f;
            }
            const double dot = double{n[0]} * k.center[0] + double{n[1]} * k.center[1] +
                               double{n[2]} * k.center[2];
            // The bound grows with the value because a float's rounding step does; the constant
            // part covers dots near 0.
            EXPECT_NEAR(s.dot[f], dot, std::fabs(dot) * 1e-6 + 1e-3);
            ++checked;
        }
    }
    // Guards against a run in which so many faces are skipped as degenerate that the loop proves
    // little.
    EXPECT_GT(checked, 300);
}

// single_shell builds all three shells from the middle radii, while no_spill_shell does so for the
// outer shell only. Equality is exact because the same inputs pass through the same arithmetic.
TEST(KorvcoefBegin, SingleAndNoSpillShellFlagsChooseTheRadii) {
    Key key;
    kernel_fixture::rough_radii(key.get(), 23);
    key.prepare(flag::single_shell);
    const fixcoef& k = *key.get();
    for (int f = 0; f < kNumFaces; ++f) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(k.inner_plane[f][c], k.mid_plane[f][c]);
            EXPECT_EQ(k.outer_plane[f][c], k.mid_plane[f][c]);
        }
        EXPECT_EQ(k.inner_gap[f], k.mid_gap[f]);
        EXPECT_EQ(k.outer_dot[f], k.mid_dot[f]);
    }
    // Saved by value, since k refers to the live record and the next preparation rewrites its
    // planes.
    const float mid_plane0 = k.mid_plane[0][3];
    key.prepare(flag::no_spill_shell);
    EXPECT_EQ(k.mid_plane[0][3], mid_plane0);
    for (int f = 0; f < kNumFaces; ++f) {
        EXPECT_EQ(k.outer_gap[f], k.mid_gap[f]);
        EXPECT_EQ(k.outer_plane[f][3], k.mid_plane[f][3]);
    }
    // One differing face is enough to show that the inner shell kept its own radii; without this
    // check, no_spill_shell could behave like single_shell unnoticed.
    bool inner_differs = false;
    for (int f = 0; f < kNumFaces; ++f) inner_differs |= k.inner_gap[f] != k.mid_gap[f];
    EXPECT_TRUE(inner_differs);
}

// Each face is five groups of four floats: the normal's three components, then the dots, then the
// gaps. Within a group the lanes are inner, outer, middle and a constant 1. For example, e[4 * 1 +
// 2] is the second normal component of the middle shell, and e[16] is the inner gap.
TEST(KorvcoefBegin, FaceTableHoldsTheShellsSideBySide) {
    Key key;
    kernel_fixture::rough_radii(key.get(), 29);
    key.prepare(0);
    const fixcoef& k = *key.get();
    ASSERT_NE(k.simd_planes, nullptr);
    // Aligned four-float SSE loads fault on an address that is not a multiple of 16.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(k.simd_planes) % 16, 0u);
    for (int f = 0; f < kNumFaces; ++f) {
        const float* e = k.simd_planes + f * kSimdFloatsPerFace;
        // The lane order puts outer before middle, unlike the radii order used elsewhere; swapping
        // them would exchange the opaque and spill limits.
        const float* planes[3] = {k.inner_plane[f], k.outer_plane[f], k.mid_plane[f]};
        const float dots[3] = {k.inner_dot[f], k.outer_dot[f], k.mid_dot[f]};
        const float gaps[3] = {k.inner_gap[f], k.outer_gap[f], k.mid_gap[f]};
        for (int lane = 0; lane < 3; ++lane) {
            for (int v = 0; v < 3; ++v) EXPECT_EQ(e[4 * v + lane], planes[lane][v]);
            EXPECT_EQ(e[12 + lane], dots[lane]);
            EXPECT_EQ(e[16 + lane], gaps[lane]);
        }
        for (int v = 0; v < 5; ++v) EXPECT_EQ(e[4 * v + 3], 1.0f);
    }
    // The record also keeps the centre its planes were built for, equal to the current one right
    // after preparing.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(k.prepared_center[c], k.center[c]);
}

void* failing_allocate(size_t) {
    return nullptr;
}

// Without the face table no kernel that reads it is chosen: the runs go through key_npm.
TEST(KorvcoefBegin, NoTableFallsBackToThePerPixelKey) {
    // Copied by value so the exact working pair can be put back afterwards.
    const korv_alloc_table saved = *gKorvCB;
    const korv_alloc_table failing = {failing_allocate, std::free};
    Key key;
    korvanta_memory_funcs_callback(&failing);
    const int result = key.prepare(flag::ext_mask);
    // Restored before the first ASSERT, because a failing ASSERT leaves the test at once and later
    // tests would inherit the failing allocator.
    korvanta_memory_funcs_callback(&saved);
    ASSERT_EQ(result, kKorvPrepared);
    EXPECT_EQ(key->simd_planes, nullptr);
    EXPECT_EQ(key->kernel16, nullptr);
    EXPECT_EQ(key->kernel8, nullptr);
    const pixeli px[3] = {along(1, 4000.0f), along(0, 0.0f), along(2, 9000.0f)};
    const pixeli matte[3] = {{0, 0, 0, 0}, {0, 100, 0, 0}, {0, 65535, 0, 0}};
    pixeli out[3], want[3];
    korvproc(px, nullptr, px, nullptr, matte, out, 3, key.get());
    key_npm(&px[0], &px[0], nullptr, &want[0], key.get());
    key_npm(&px[1], &px[1], nullptr, &want[1], key.get());
    EXPECT_TRUE(same(out[0], want[0]));
    EXPECT_TRUE(same(out[1], want[1]));  // alpha 0 scaled stays 0
    // A full matte clears the whole pixel, colours included, not only its alpha.
    EXPECT_TRUE(same(out[2], {0, 0, 0, 0}));
    pixel_bgr8 px8[1] = {{40, 160, 40}}, out8[1];
    unsigned char alpha8[1] = {7};
    korvproc_8(px8, nullptr, px8, nullptr, nullptr, out8, alpha8, 1, key.get());
    // Multiplying by 257 widens 8 bits to 16 so that 255 becomes exactly 65535; 40 becomes 10280
    // and 160 becomes 41120. The alpha returns by a shift of 8, so 65535 gives 255.
    const pixeli wide = {40 * 257, 160 * 257, 40 * 257, 0};
    pixeli keyed;
    key_npm(&wide, &wide, nullptr, &keyed, key.get());
    EXPECT_EQ(alpha8[0], keyed.a >> 8);
}

// A model object that cannot be made fails the preparation cleanly: nothing is left that a
// kernel could read through, and keying leaves the output as it was.
TEST(KorvcoefBegin, ModelCreationFailureLeavesNoKernel) {
    for (uint32_t model : {flag::model_rt, flag::model_rtplus | flag::ext_mask}) {
        Key key;
        // Releases whatever the record holds first. The flag is then set by hand and
        // korvcoef_begin called directly, which keeps the failing window down to that one call.
        korvcoef_finish(key.get());
        key->flag = model;
        g_fail_new = true;
        const int result = korvcoef_begin(key.get());
        // Cleared before any check, since the test framework itself allocates with new and would
        // throw while the switch is on.
        g_fail_new = false;
        EXPECT_EQ(result, kKorvPrepNoModel);
        EXPECT_EQ(key->model_instance, nullptr);
        EXPECT_EQ(key->kernel16, nullptr);
        EXPECT_EQ(key->kernel8, nullptr);
        EXPECT_EQ(key->simd_planes, nullptr);
        const pixeli px = along(1, 4000.0f);
        pixeli out = {1, 2, 3, 4};
        // Unlike a missing face table, a missing model has no per-pixel fallback: the classic key
        // would give a different matte, so the output is left alone.
        korvproc(&px, nullptr, &px, nullptr, nullptr, &out, 1, key.get());
        EXPECT_TRUE(same(out, {1, 2, 3, 4}));
        pixel_bgr8 px8 = {40, 160, 40}, out8 = {9, 8, 7};
        unsigned char alpha8 = 6;
        korvproc_8(&px8, nullptr, &px8, nullptr, nullptr, &out8, &alpha8, 1, key.get());
        EXPECT_EQ(out8.b, 9);
        EXPECT_EQ(out8.r, 7);
        EXPECT_EQ(alpha8, 6);
    }
}

}  // namespace

namespace two_keys {

using kernel_fixture::Key;
namespace flag = fixcoef_flag;

constexpr float kGreen[3] = {10000.0f, 40000.0f, 12000.0f};
constexpr float kBlue[3] = {9000.0f, 12000.0f, 42000.0f};

// Call before prepare; the planes are derived from the centre and do not follow a later change.
void centre_on(Key& key, const float centre[3]) {
    for (int c = 0; c < 3; ++c) key->center[c] = centre[c];
}

// The probe pixel, the backing colours and a spread of colours around both.
std::vector<pixeli> probe_pixels() {
    // The first entry has to stay first, because the two-record test uses index 0 to show that the
    // two keys give different results.
    std::vector<pixeli> px = {{0, 40000, 0, 65535},        {10000, 40000, 12000, 65535},
                              {9000, 12000, 42000, 65535}, {30000, 30000, 30000, 65535},
                              {65535, 0, 0, 65535},        {0, 0, 0, 65535}};
    // The multipliers spread the channels at different rates. Only the third wraps in this range,
    // first at i = 33, where 67287 becomes 1751.
    for (int i = 0; i < 64; ++i) {
        px.push_back({static_cast<uint16_t>(i * 1021 % 65536),
                      static_cast<uint16_t>(i * 977 % 65536),
                      static_cast<uint16_t>(i * 2039 % 65536), 65535});
    }
    return px;
}

// The pixels also serve as their own matte, so records with ext_mask get a matte that varies from
// pixel to pixel. Any pixel the key leaves alone keeps the sentinel.
std::vector<pixeli> key_all(Key& key, const std::vector<pixeli>& px) {
    std::vector<pixeli> out(px.size(), kernel_fixture::kSentinel);
    korvproc(px.data(), nullptr, px.data(), nullptr, px.data(), out.data(),
             static_cast<int>(px.size()), key.get());
    return out;
}

// ASSERT returns only from this helper, so a mismatch reports its first pixel and the calling test
// carries on.
void expect_same(const std::vector<pixeli>& got, const std::vector<pixeli>& want,
                 const char* what) {
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_TRUE(kernel_fixture::same(got[i], want[i])) << what << " pixel " << i;
    }
}

// Each record keys through its own model: preparing another one, of the same model or not,
// in either order, leaves what it keys unchanged.
TEST(KorvcoefBegin, TwoPreparedRecordsKeyAsEachAloneInEitherOrder) {
    const std::vector<pixeli> px = probe_pixels();
    for (uint32_t model : {flag::model_rt, flag::model_rt | flag::ext_mask, flag::model_rtplus,
                           flag::model_rtplus | flag::ext_mask}) {
        for (uint32_t other : {flag::model_rt, flag::model_rtplus}) {
            Key green, blue;
            centre_on(green, kGreen);
            centre_on(blue, kBlue);
            ASSERT_EQ(green.prepare(model), kKorvPrepared);
            const auto green_alone = key_all(green, px);
            // Released before the other record is prepared, so that each baseline comes from a
            // record that is alone.
            korvcoef_finish(green.get());
            ASSERT_EQ(blue.prepare(other), kKorvPrepared);
            const auto blue_alone = key_all(blue, px);
            korvcoef_finish(blue.get());
            ASSERT_FALSE(kernel_fixture::same(green_alone[0], blue_alone[0]))
                << "the probe must tell the keys apart";

            ASSERT_EQ(green.prepare(model), kKorvPrepared);
            ASSERT_EQ(blue.prepare(other), kKorvPrepared);
            // The record prepared first is checked first: it is the one that state shared between
            // models would have overwritten.
            expect_same(key_all(green, px), green_alone, "green, then blue prepared");
            expect_same(key_all(blue, px), blue_alone, "blue, prepared second");

            // Prepared again without a finish in between, which also covers replacing a live model
            // object.
            ASSERT_EQ(blue.prepare(other), kKorvPrepared);
            ASSERT_EQ(green.prepare(model), kKorvPrepared);
            expect_same(key_all(blue, px), blue_alone, "blue, then green prepared");
            expect_same(key_all(green, px), green_alone, "green, prepared second");
        }
    }
}

// Three records prepared at once, as the hybrid matte prepares them, each key as it would
// alone, whichever order they were prepared in.
TEST(KorvcoefBegin, ThreeRecordsPreparedTogetherKeyEachAsAlone) {
    const std::vector<pixeli> px = probe_pixels();
    const float* centres[3] = {kGreen, kBlue, kGreen};
    const uint32_t flags[3] = {flag::model_rtplus | flag::ext_mask, flag::model_rt, flag::model_rt};
    Key keys[3];
    std::vector<pixeli> alone[3];
    for (int k = 0; k < 3; ++k) {
        centre_on(keys[k], centres[k]);
        // Factors 1.0, 1.1 and 1.2 make the first and third records differ although they share a
        // centre. This must come before prepare, which reads the radii.
        keys[k]->outer_radius[0] *= 1.0f + 0.1f * static_cast<float>(k);
        ASSERT_EQ(keys[k].prepare(flags[k]), kKorvPrepared);
        alone[k] = key_all(keys[k], px);
        korvcoef_finish(keys[k].get());
    }
    // Each record comes first in one of these orders, so each is followed once by both of the
    // others.
    const int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}};
    for (const auto& order : orders) {
        for (int k : order) ASSERT_EQ(keys[k].prepare(flags[k]), kKorvPrepared);
        for (int k = 0; k < 3; ++k) expect_same(key_all(keys[k], px), alone[k], "hybrid record");
    }
}

}  // namespace two_keys
