/*
 * Checks the eight 8-bit keying kernels in two ways: each vector path against the scalar path byte
 * for byte, and 8-bit results against those of the 16-bit code. Random input comes from
 * make_inputs8, run8 calls a kernel directly, and key8 goes through korvproc_8 so that the
 * prepared record decides. Centre, radii and back_color are set before prepare, which has to run
 * before anything is keyed. The path chosen with korv_set_kernel_path belongs to no key and
 * outlasts the call, so tests that switch it hold a PathGuard.
 */
#include "engine/kernels/korvproc8.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "engine/kernels/key_npm.h"
#include "engine/kernels/korvcoef_prep.h"
#include "engine/kernels/korvproc16.h"
#include "tests/engine/support/kernel_fixture.h"

namespace {

using kernel_fixture::Key;
using kernel_fixture::PathGuard;
namespace flag = fixcoef_flag;

// Fill values for output not yet written. The members stand in b, g, r order, and the three bytes
// differ so that a partly overwritten or swapped pixel shows.
constexpr pixel_bgr8 kSentinel = {0xAB, 0xCD, 0xEF};
constexpr unsigned char kAlphaSentinel = 0x5A;

bool same(const pixel_bgr8& a, const pixel_bgr8& b) {
    return a.b == b.b && a.g == b.g && a.r == b.r;
}

// A backing whose 16-bit centre is its 8-bit centre widened, so that both scales describe the
// same colours.
constexpr uint8_t kBack8[3] = {40, 160, 46};  // R, G, B

// 257 is 0x101, so the product repeats the byte in both halves: 40 becomes 10280 = 0x2828, whose
// high byte is 40 again. Call it before prepare, and before make_inputs8 when that takes the same
// key.
void centre_on_bytes(fixcoef* key) {
    for (int c = 0; c < 3; ++c) key->center[c] = static_cast<float>(kBack8[c] * 257);
}

// Takes red, green, blue but stores blue first. Values outside 0..255 saturate, so 260 gives 255
// instead of wrapping to 4.
pixel_bgr8 rgb8(int r, int g, int b) {
    auto c = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    return {c(b), c(g), c(r)};
}

// The backing moved by d 8-bit steps along one channel.
pixel_bgr8 along8(int channel, int d) {
    int c[3] = {kBack8[0], kBack8[1], kBack8[2]};
    // channel 0, 1, 2 is R, G, B: along8(1, 25) gives 40, 185, 46. Near either end of the range
    // rgb8 clamps, and the real step is then shorter than d.
    c[channel] += d;
    return rgb8(c[0], c[1], c[2]);
}

// Reorders b, g, r to r, g, b as well as widening; taking the high byte undoes the scaling
// exactly.
pixeli widen(const pixel_bgr8& p) {
    return {static_cast<uint16_t>(p.r * 257), static_cast<uint16_t>(p.g * 257),
            static_cast<uint16_t>(p.b * 257), 0};
}

// Parallel arrays of equal length: index i is the same pixel in all four, which lets run8 apply
// one offset to each of them.
struct Inputs8 {
    std::vector<pixel_bgr8> source, key, plate, matte;
};

// The same seed and coef repeat the same input within a build. Argument evaluation order is not
// fixed in C++, so which draw lands in which channel may vary between compilers; the tests only
// compare runs over one Inputs8, so this does not matter.
Inputs8 make_inputs8(const fixcoef& coef, uint32_t seed) {
    Inputs8 in;
    const auto px16 = kernel_fixture::adversarial_pixels(coef, seed, 3000);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> any(0, 255), pick(0, 4), noise(-3, 3);
    for (const pixeli& p : px16)
        in.source.push_back({uint8_t(p.b >> 8), uint8_t(p.g >> 8), uint8_t(p.r >> 8)});
    in.key = in.source;
    for (auto& k : in.key) {
        // Two draws in five move green by at most 3, so key and source differ slightly in places
        // and agree elsewhere. The sum is an int, and clamping it keeps 254 + 3 at 255 rather than
        // 1.
        if (pick(rng) < 2) k.g = static_cast<uint8_t>(std::clamp(k.g + noise(rng), 0, 255));
    }
    for (size_t i = 0; i < in.source.size(); ++i) {
        in.plate.push_back(rgb8(any(rng), any(rng), any(rng)));
        // About one matte in five has green exactly 0 and one in five exactly 255. A uniform draw
        // alone would hit each end only about once in 256 pixels.
        const int k = pick(rng);
        in.matte.push_back(rgb8(any(rng), k == 0 ? 0 : k == 1 ? 255 : any(rng), any(rng)));
    }
    return in;
}

struct Out8 {
    std::vector<pixel_bgr8> px;
    std::vector<unsigned char> alpha;
};

// Runs the kernel on the window of count pixels starting at first, which must lie inside the
// inputs. Without distinct the key pointer equals the source pointer; without plate or matte the
// kernel gets null for it.
Out8 run8(korv_kernel8_fn kernel, fixcoef* coef, const Inputs8& in, bool distinct, bool plate,
          bool matte, size_t first, size_t count) {
    // Four guard elements stand on each side: results occupy 4 to count + 3, so a vector store
    // that runs past the tail lands in a guard.
    std::vector<pixel_bgr8> out(count + 8, kSentinel);
    std::vector<unsigned char> alpha(count + 8, kAlphaSentinel);
    // Both branches of the key choice are lvalues of one type, so this selects a vector by
    // reference and the pointer stays valid during the call.
    kernel(in.source.data() + first, (distinct ? in.key : in.source).data() + first,
           plate ? in.plate.data() + first : nullptr, matte ? in.matte.data() + first : nullptr,
           out.data() + 4, alpha.data() + 4, static_cast<int>(count), coef);
    for (size_t i = 0; i < 4; ++i) {
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
        EXPECT_TRUE(same(out[i], kSentinel) && same(out[count + 4 + i], kSentinel));
        EXPECT_TRUE(alpha[i] == kAlphaSentinel && alpha[count + 4 + i] == kAlphaSentinel);
    }
    return {{out.begin() + 4, out.begin() + 4 + static_cast<long>(count)},
            {alpha.begin() + 4, alpha.begin() + 4 + static_cast<long>(count)}};
}

const korv_kernel8_fn kKernels[] = {korvproc8_0_0_0, korvproc8_0_0_1, korvproc8_0_1_0,
                                    korvproc8_0_1_1, korvproc8_1_0_0, korvproc8_1_0_1,
                                    korvproc8_1_1_0, korvproc8_1_1_1};

TEST(Korvproc8, VectorPathsMatchTheScalarFormOnEveryPixel) {
    PathGuard guard;
    for (uint32_t seed : {1u, 2u}) {
        Key key;
        kernel_fixture::rough_radii(key.get(), seed);
        // The second seed adds grain and a centre that is not a whole number. This comes before
        // make_inputs8 so that the pixels are generated for the changed centre.
        if (seed == 2) {
            key->grain_on = 1;
            key->grain_amount = 0.01f;
            key->center[1] = 40000.7f;
        }
        const Inputs8 in = make_inputs8(*key.get(), seed);
        for (uint32_t mode : {0u, flag::replace_color, flag::replace_complement}) {
            key->back_color[0] = 1000, key->back_color[1] = 60000, key->back_color[2] = 30000;
            key.prepare(mode);
            for (korv_kernel8_fn kernel : kKernels) {
                for (int variant = 0; variant < 8; ++variant) {
                    // The bits of variant select the optional inputs: 5 is binary 101, a distinct
                    // key and a matte but no plate.
                    const bool distinct = variant & 1, plate = variant & 2, matte = variant & 4;
                    // The path loop below leaves the last vector path active, so scalar has to be
                    // selected again for each reference.
                    korv_set_kernel_path(KorvKernelPath::scalar);
                    const Out8 ref =
                        run8(kernel, key.get(), in, distinct, plate, matte, 0, in.source.size());
                    for (KorvKernelPath path : kernel_fixture::kVectorPaths) {
                        korv_set_kernel_path(path);
                        const Out8 got = run8(kernel, key.get(), in, distinct, plate, matte, 0,
                                              in.source.size());
                        for (size_t i = 0; i < ref.px.size(); ++i) {
                            ASSERT_TRUE(same(ref.px[i], got.px[i]) && ref.alpha[i] == got.alpha[i])
                                << "mode " << mode << " variant " << variant << " path "
                                << static_cast<int>(path) << " pixel " << i;
                        }
                    }
                }
            }
        }
    }
}

TEST(Korvproc8, TailsMatchTheScalarForm) {
    PathGuard guard;
    Key key;
    kernel_fixture::rough_radii(key.get(), 3);
    const Inputs8 in = make_inputs8(*key.get(), 3);
    key.prepare(flag::ext_mask);
    // Lengths 1 to 17 cover every remainder of a 4, 8 or 16 pixel step, and starting at pixel 3
    // moves the inputs off the beginning of their arrays.
    for (size_t count = 1; count <= 17; ++count) {
        korv_set_kernel_path(KorvKernelPath::scalar);
        const Out8 ref = run8(korvproc8_0_0_1, key.get(), in, true, true, true, 3, count);
        for (KorvKernelPath path : kernel_fixture::kVectorPaths) {
            korv_set_kernel_path(path);
            const Out8 got = run8(korvproc8_0_0_1, key.get(), in, true, true, true, 3, count);
            for (size_t i = 0; i < count; ++i) {
                ASSERT_TRUE(same(ref.px[i], got.px[i]) && ref.alpha[i] == got.alpha[i]);
            }
        }
    }
}

// Keying one 8-bit pixel through korvproc_8 with the record's kernel.
struct One8 {
    pixel_bgr8 px;
    unsigned char a;
};

One8 key8(fixcoef* coef, pixel_bgr8 px, const pixel_bgr8* plate = nullptr,
          const pixel_bgr8* matte = nullptr) {
    One8 o = {kSentinel, kAlphaSentinel};
    korvproc_8(&px, nullptr, &px, plate, matte, &o.px, &o.a, 1, coef);
    return o;
}

// Narrowing truncates: 0x12FF becomes 0x12, not 0x13. Expected values must be derived the same
// way.
One8 key16_narrowed(fixcoef* coef, pixel_bgr8 px, const pixel_bgr8* plate = nullptr) {
    const pixeli s = widen(px);
    const pixeli p = plate ? widen(*plate) : pixeli{0, 0, 0, 0};
    pixeli out;
    korvproc(&s, nullptr, &s, plate ? &p : nullptr, nullptr, &out, 1, coef);
    return {{uint8_t(out.b >> 8), uint8_t(out.g >> 8), uint8_t(out.r >> 8)}, uint8_t(out.a >> 8)};
}

// On a centre that is its 8-bit value widened the two kernels see the same colours: backing,
// foreground and removed pixels coincide exactly with the 16-bit result's high bytes, the
// transition to within one step of the 8-bit scale.
TEST(Korvproc8, CoincidesWithThe16BitKernel) {
    Key key;
    centre_on_bytes(key.get());
    // 0x00FF tells truncation from rounding, since its high byte is 0x00 while rounding would give
    // 0x01.
    key->back_color[0] = 0x1234, key->back_color[1] = 0xABCD, key->back_color[2] = 0x00FF;
    const pixel_bgr8 plate = rgb8(9, 99, 199);
    struct Px {
        pixel_bgr8 px;
        bool exact;
    } pixels[] = {
        {along8(0, 0), true},      {along8(1, 90), true},  {along8(0, 100), true},
        {rgb8(255, 0, 255), true}, {along8(1, 16), false}, {along8(1, 30), false},
        {along8(0, 12), false},    {along8(1, 40), false},
    };
    for (uint32_t mode : {0u, flag::replace_color, flag::replace_complement}) {
        key.prepare(mode);
        for (const Px& p : pixels) {
            const One8 a = key8(key.get(), p.px, &plate);
            const One8 b = key16_narrowed(key.get(), p.px, &plate);
            const int tol = p.exact ? 0 : 1;
            EXPECT_NEAR(a.a, b.a, tol) << mode << " " << int(p.px.g);
            EXPECT_NEAR(a.px.r, b.px.r, tol) << mode << " " << int(p.px.g);
            EXPECT_NEAR(a.px.g, b.px.g, tol) << mode << " " << int(p.px.g);
            EXPECT_NEAR(a.px.b, b.px.b, tol) << mode << " " << int(p.px.g);
        }
    }
}

TEST(Korvproc8, EdgeCases) {
    Key key;
    centre_on_bytes(key.get());
    key->back_color[0] = 0x1234, key->back_color[1] = 0xABCD, key->back_color[2] = 0x00FF;
    const pixel_bgr8 backing = along8(0, 0), fg = rgb8(250, 10, 200);
    key.prepare(flag::replace_complement);
    One8 o = key8(key.get(), backing);
    EXPECT_TRUE(same(o.px, {0, 0, 0}));
    EXPECT_EQ(o.a, 0);
    o = key8(key.get(), fg);
    EXPECT_TRUE(same(o.px, fg));
    EXPECT_EQ(o.a, 255);
    // "Color" background mode: a removed pixel takes back_color's high bytes with alpha 0.
    key.prepare(flag::replace_color);
    o = key8(key.get(), backing);
    // Expected bytes are in b, g, r order while back_color is indexed r, g, b, so 0x12 from index
    // 0 comes last.
    EXPECT_TRUE(same(o.px, {0x00, 0xAB, 0x12}));
    EXPECT_EQ(o.a, 0);
    // A matte G byte of 128 roughly halves the alpha; 255 removes the pixel, also without
    // ext_mask.
    const pixel_bgr8 half = {0, 128, 0}, all = {0, 255, 0};
    key.prepare(flag::replace_complement | flag::ext_mask);
    const pixel_bgr8 edge = along8(1, 25);
    const One8 plain = key8(key.get(), edge);
    // With an alpha near 0 the halving check would pass for almost any result within its
    // tolerance.
    ASSERT_GT(plain.a, 20);
    // The matte factor is (255 - 128) / 255, about 0.498, so an alpha of 100 becomes 49.8; the
    // tolerance of 1 absorbs truncation here and in plain.a / 2.
    EXPECT_NEAR(key8(key.get(), edge, nullptr, &half).a, plain.a / 2, 1);
    EXPECT_EQ(key8(key.get(), edge, nullptr, &all).a, 0);
    key.prepare(flag::replace_color);
    o = key8(key.get(), fg, nullptr, &all);
    EXPECT_TRUE(same(o.px, {0x00, 0xAB, 0x12}));
    EXPECT_EQ(o.a, 0);
}

// The RT model has no 8-bit kernel: every pixel is widened, keyed through key_npm (the model)
// and narrowed to its high bytes; with ext_mask the alpha byte is scaled by the matte.
TEST(Korvproc8, ModelKeysAreWidenedThroughKeyNpm) {
    Key key;
    centre_on_bytes(key.get());
    const Inputs8 in = make_inputs8(*key.get(), 8);
    for (uint32_t mode : {flag::model_rt, flag::model_rtplus | flag::ext_mask}) {
        key.prepare(mode);
        // Without this check the comparison below could pass or fail on a different route through
        // korvproc_8.
        ASSERT_EQ(key->kernel8, nullptr);
        const int n = static_cast<int>(in.source.size());
        std::vector<pixel_bgr8> out(n);
        std::vector<unsigned char> alpha(n);
        korvproc_8(in.source.data(), nullptr, in.key.data(), in.plate.data(), in.matte.data(),
                   out.data(), alpha.data(), n, key.get());
        for (int i = 0; i < n; ++i) {
            const pixeli s = widen(in.source[i]), k = widen(in.key[i]), p = widen(in.plate[i]);
            pixeli r;
            key_npm(&s, &k, &p, &r, key.get());
            int a = r.a >> 8;
            if (mode & flag::ext_mask) {
                // Truncates after the float product: alpha 200 with matte green 128 gives 200 *
                // 0.498 = 99.6, so 99. The match is exact, so keep the order of the operations.
                a = static_cast<int>(static_cast<float>(a) *
                                     (static_cast<float>(255 - in.matte[i].g) * 0.003921569f));
            }
            // The matte does not enter the expected colour; it scales alpha alone.
            ASSERT_TRUE(same(out[i], {uint8_t(r.b >> 8), uint8_t(r.g >> 8), uint8_t(r.r >> 8)}));
            ASSERT_EQ(alpha[i], a) << i;
        }
    }
}

}  // namespace
