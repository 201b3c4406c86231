// The float key of a run on the vector paths against the per-pixel form (the scalar path).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/kernels/key_npm.h"
#include "engine/kernels/korvproc16.h"
#include "tests/engine/support/kernel_fixture.h"

namespace {

using kernel_fixture::Key;
using kernel_fixture::PathGuard;
namespace flag = fixcoef_flag;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Equal bits, or NaN on both sides (which NaN comes out is the compiler's choice of operand
// order, not the key's).
bool same(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}
bool same(const pixelf& a, const pixelf& b) {
    return same(a.r, b.r) && same(a.g, b.g) && same(a.b, b.b) && same(a.a, b.a);
}

// A float frame's channel near a 16-bit value: on it, between two, on the rounding edge, or
// off the scale (negative, past 65535, infinite, NaN).
float float_channel(uint16_t v, std::mt19937& rng) {
    std::uniform_int_distribution<int> pick(0, 19);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float f = static_cast<float>(v);
    switch (pick(rng)) {
        case 0:
            return f + 0.5f;
        case 1:
            return f + 0.49999f;
        case 2:
            return -f - 0.25f;
        case 3:
            return f + 65536.0f;
        case 4:
            return kNaN;
        case 5:
            return kInf;
        case 6:
            return -kInf;
        case 7:
            return 1e30f;
        default:
            return pick(rng) < 10 ? f : f + unit(rng);
    }
}

struct Inputs {
    std::vector<pixelf> source, key, plate, matte;
};

Inputs make_inputs(const fixcoef& key, uint32_t seed) {
    const std::vector<pixeli> px = kernel_fixture::adversarial_pixels(key, seed, 3000);
    std::mt19937 rng(seed + 1);
    std::uniform_real_distribution<float> any(0.0f, 65535.0f), noise(-300.0f, 300.0f);
    std::uniform_int_distribution<int> pick(0, 7);
    Inputs in;
    for (const pixeli& p : px) {
        // Most pixels as they are; some with float fractions and values off the scale.
        const bool rough = pick(rng) == 0;
        auto ch = [&](uint16_t v) { return rough ? float_channel(v, rng) : float(v); };
        const pixelf s = {ch(p.r), ch(p.g), ch(p.b), 65535.0f};
        in.source.push_back(s);
        pixelf k = s;  // a grain-removed copy: the same colour moved a little, or not at all
        if (pick(rng) < 3) k.g += noise(rng);
        in.key.push_back(k);
        in.plate.push_back({any(rng), pick(rng) == 0 ? kNaN : any(rng), any(rng), any(rng)});
        const int m = pick(rng);
        const float g = m == 0   ? 0.0f
                        : m == 1 ? 65535.0f
                        : m == 2 ? kNaN
                        : m == 3 ? 70000.0f
                                 : any(rng);
        in.matte.push_back({any(rng), g, any(rng), 0.0f});
    }
    return in;
}

constexpr pixelf kSentinel = {-1234.5f, 4321.0f, -7.0f, 99.0f};

// One run through super_korvproc into a buffer guarded by sentinels; checks the guards.
std::vector<pixelf> run(fixcoef* coef, const Inputs& in, bool distinct, bool with_plate,
                        bool with_matte, size_t first, size_t count) {
    return kernel_fixture::guarded_run(
        count, kSentinel, [](const pixelf& a, const pixelf& b) { return same(a, b); },
        [&](pixelf* out) {
            super_korvproc(in.source.data() + first, nullptr,
                           distinct ? in.key.data() + first : in.source.data() + first,
                           with_plate ? in.plate.data() + first : nullptr,
                           with_matte ? in.matte.data() + first : nullptr, out,
                           static_cast<int>(count), coef);
        });
}

struct KeyCase {
    const char* name;
    void (*shape)(fixcoef*);
};

const KeyCase kKeys[] = {
    {"sphere", [](fixcoef*) {}},
    {"rough", [](fixcoef* k) { kernel_fixture::rough_radii(k, 7); }},
    {"grainy",
     [](fixcoef* k) {
         kernel_fixture::rough_radii(k, 11);
         k->grain_on = 1;
         k->grain_amount = 0.004f;
     }},
    {"off_grid_centre",
     [](fixcoef* k) {
         kernel_fixture::rough_radii(k, 13);
         k->center[0] = 10000.37f, k->center[1] = 39999.61f, k->center[2] = 12000.5f;
     }},
    {"flat_inner",
     [](fixcoef* k) { std::fill(std::begin(k->inner_radius), std::end(k->inner_radius), 0.0f); }},
    {"damaged",
     [](fixcoef* k) {
         kernel_fixture::rough_radii(k, 17);
         k->inner_radius[5] = kNaN;
         k->mid_radius[9] = kInf;
         k->outer_radius[20] = 1e30f;
         k->mid_radius[30] = -5000.0f;
     }},
    // Off the cube: the differences would not be exact in float; keyed pixel by pixel.
    {"far_centre", [](fixcoef* k) { k->center[1] = 3e6f; }},
};

// Every vector path gives the per-pixel form's output on every pixel, for every key, background
// mode, matte mode, key input, plate and matte, with float colours off the 16-bit grid and off
// the scale.
TEST(FloatKernel, VectorPathsMatchThePerPixelFormOnEveryPixel) {
    PathGuard guard;
    for (const KeyCase& kc : kKeys) {
        Key key;
        kc.shape(key.get());
        const Inputs in = make_inputs(*key.get(), 42);
        for (uint32_t mode : {0u, flag::replace_complement, flag::ext_mask,
                              flag::ext_mask | flag::replace_complement}) {
            ASSERT_EQ(key.prepare(mode), kKorvPrepared);
            for (int variant = 0; variant < 8; ++variant) {
                const bool distinct = variant & 1, plate = variant & 2, matte = variant & 4;
                korv_set_kernel_path(KorvKernelPath::scalar);
                const auto ref = run(key.get(), in, distinct, plate, matte, 0, in.source.size());
                for (KorvKernelPath path : kernel_fixture::kVectorPaths) {
                    korv_set_kernel_path(path);
                    const auto got =
                        run(key.get(), in, distinct, plate, matte, 0, in.source.size());
                    for (size_t i = 0; i < ref.size(); ++i) {
                        const pixelf& s = in.source[i];
                        ASSERT_TRUE(same(ref[i], got[i]))
                            << kc.name << " mode " << mode << " distinct " << distinct << " plate "
                            << plate << " matte " << matte << " path " << static_cast<int>(path)
                            << " pixel " << i << " (" << s.r << "," << s.g << "," << s.b
                            << "): ref " << ref[i].r << "," << ref[i].g << "," << ref[i].b << ","
                            << ref[i].a << " got " << got[i].r << "," << got[i].g << "," << got[i].b
                            << "," << got[i].a;
                    }
                }
            }
        }
    }
}

// Runs of every short length at several offsets: the tails go through the vector block on
// padded copies and never touch memory outside the run, and a run keyed in place equals one
// keyed into a separate buffer.
TEST(FloatKernel, ShortRunsTailsAndInPlaceMatchThePerPixelForm) {
    PathGuard guard;
    Key key;
    kernel_fixture::rough_radii(key.get(), 3);
    Inputs in = make_inputs(*key.get(), 5);
    std::shuffle(in.source.begin(), in.source.end(), std::mt19937(6));
    ASSERT_EQ(key.prepare(flag::ext_mask), kKorvPrepared);
    for (size_t count = 1; count <= 40; ++count) {
        for (size_t first = 0; first < 5; ++first) {
            korv_set_kernel_path(KorvKernelPath::scalar);
            const auto ref = run(key.get(), in, true, true, true, first, count);
            for (KorvKernelPath path : kernel_fixture::kVectorPaths) {
                korv_set_kernel_path(path);
                const auto got = run(key.get(), in, true, true, true, first, count);
                std::vector<pixelf> frame(in.source.begin() + first,
                                          in.source.begin() + first + count);
                super_korvproc(frame.data(), nullptr, in.key.data() + first,
                               in.plate.data() + first, in.matte.data() + first, frame.data(),
                               static_cast<int>(count), key.get());
                for (size_t i = 0; i < count; ++i) {
                    ASSERT_TRUE(same(ref[i], got[i])) << "count " << count << " first " << first
                                                      << " path " << static_cast<int>(path);
                    ASSERT_TRUE(same(ref[i], frame[i])) << "in place, count " << count;
                }
            }
        }
    }
}

}  // namespace
