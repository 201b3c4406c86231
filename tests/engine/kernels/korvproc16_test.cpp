/*
 * Runs the 16-bit keying kernels over generated frames and compares the results pixel by pixel,
 * mainly with the scalar path as the reference for the vector paths. A typical test shapes a key
 * record, derives pixels from it, calls prepare with the mode flags, selects a kernel path and
 * then keys. That order matters: the pixels depend on the record, prepare sets up the kernel for a
 * mode, and the selected path is shared state that stays in force until the next switch. Other
 * tests check korvproc against outputs worked out from the shell radii, against key_npm, and
 * against the model objects.
 */
#include "engine/kernels/korvproc16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "engine/kernels/key_npm.h"
#include "engine/kernels/korvcoef_prep.h"
#include "engine/model/korvanta_rt.h"
#include "engine/model/korvanta_rtplus.h"
#include "engine/model/runtime.h"
#include "tests/engine/support/kernel_fixture.h"

namespace {

using kernel_fixture::along;
using kernel_fixture::Key;
using kernel_fixture::kSentinel;
using kernel_fixture::PathGuard;
using kernel_fixture::same;
namespace flag = fixcoef_flag;

// Four parallel arrays of equal length: index i describes the same pixel in each. run_kernel moves
// all of them by the same offset, so a length that differed would make the kernel read past the
// shortest one.
struct Inputs {
    std::vector<pixeli> source, key, plate, matte;
};

// The result depends only on the record and the seed, so a failing pixel index can be reproduced.
// The key must already have its final radii and centre, because the source pixels are generated
// from it.
Inputs make_inputs(const fixcoef& key, uint32_t seed) {
    Inputs in;
    in.source = kernel_fixture::adversarial_pixels(key, seed, 3000);
    const size_t n = in.source.size();
    std::mt19937 rng(seed + 1);
    std::uniform_int_distribution<int> any(0, 65535), noise(-300, 300), pick(0, 5);
    in.key = in.source;  // a grain-removed copy: the same colour moved a little, or not at all
    for (size_t i = 0; i < n; ++i) {
        // pick gives 0 to 5, so about a third of the pixels keep a key input identical to the
        // source and the rest differ in green only.
        if (pick(rng) < 2) continue;
        // The sum is an int and can leave the 16-bit range: green 100 with noise -300 gives -200,
        // which a plain conversion would wrap to 65336, a very different colour.
        in.key[i].g = kernel_fixture::clamp16(in.key[i].g + noise(rng));
    }
    in.plate.resize(n);
    in.matte.resize(n);
    for (size_t i = 0; i < n; ++i) {
        in.plate[i] = {static_cast<uint16_t>(any(rng)), static_cast<uint16_t>(any(rng)),
                       static_cast<uint16_t>(any(rng)), static_cast<uint16_t>(any(rng))};
        const int k = pick(rng);
        // The two end values are the special cases of the matte, leave the pixel and remove it.
        // Drawn at random they would each turn up about once in 65536 pixels, so each is forced
        // for about one pixel in six.
        const uint16_t m = k == 0 ? 0 : k == 1 ? 65535 : static_cast<uint16_t>(any(rng));
        // The matte value sits in green. Red and blue hold unrelated noise, so a path that picked
        // up the wrong channel would disagree with one that read green.
        in.matte[i] = {static_cast<uint16_t>(any(rng)), m, static_cast<uint16_t>(any(rng)), 0};
    }
    return in;
}

// One run through kernel16 into a buffer guarded by sentinels; checks the guards.
std::vector<pixeli> run_kernel(korv_kernel16_fn kernel, fixcoef* coef, const Inputs& in,
                               bool distinct, bool with_plate, bool with_matte, size_t first,
                               size_t count) {
    // Only the slice starting at first, count pixels long, is keyed. A nonzero first also shifts
    // the addresses of all the inputs, which exercises loads at different alignments.
    return kernel_fixture::guarded_run(
        count, kSentinel, [](const pixeli& a, const pixeli& b) { return same(a, b); },
        [&](pixeli* out) {
            kernel(in.source.data() + first,
                   distinct ? in.key.data() + first : in.source.data() + first,
                   with_plate ? in.plate.data() + first : nullptr,
                   with_matte ? in.matte.data() + first : nullptr, out, static_cast<int>(count),
                   coef);
        });
}

// A named way to alter a fresh record. The shape function runs before prepare, and the name
// appears only in failure messages.
struct KeyCase {
    const char* name;
    void (*shape)(fixcoef*);
};

// Leaves the record as the Key fixture builds it, as the plain case beside the altered ones.
void sphere(fixcoef*) {}
void rough(fixcoef* k) {
    kernel_fixture::rough_radii(k, 7);
}
void grainy(fixcoef* k) {
    kernel_fixture::rough_radii(k, 11);
    k->grain_on = 1;
    k->grain_amount = 0.004f;
}
void off_grid_centre(fixcoef* k) {
    kernel_fixture::rough_radii(k, 13);
    // The fractions make pixel minus centre a non-integer, so a path that rounded the centre to
    // whole codes would drift from the reference. The comparison with key_npm at the end of the
    // tests relies on an integer centre, so this shape is not used there.
    k->center[0] = 10000.37f, k->center[1] = 39999.61f, k->center[2] = 12000.5f;
}
void flat_inner(fixcoef* k) {
    for (float& r : k->inner_radius) r = 0.0f;  // no inner shell: every face degenerate
}
// NaN, infinity, a huge value and a negative radius. Comparisons with NaN are false, and vector
// min and max depend on operand order, so the paths agree here only if they treat such values in
// the same way. Preparation must still succeed, since the test asserts it.
void damaged(fixcoef* k) {
    kernel_fixture::rough_radii(k, 17);
    k->inner_radius[5] = std::numeric_limits<float>::quiet_NaN();
    k->mid_radius[9] = std::numeric_limits<float>::infinity();
    k->outer_radius[20] = 1e30f;
    k->mid_radius[30] = -5000.0f;
}

const KeyCase kKeys[] = {{"sphere", sphere},         {"rough", rough},
                         {"grainy", grainy},         {"off_grid_centre", off_grid_centre},
                         {"flat_inner", flat_inner}, {"damaged", damaged}};

// The digits in each name are the binary form of its index, so entry 5 is 1_0_1. kClassicNames is
// indexed with the same k and must keep this order, or failures name the wrong kernel.
const korv_kernel16_fn kClassic[] = {korvproc_0_0_0, korvproc_0_0_1, korvproc_0_1_0,
                                     korvproc_0_1_1, korvproc_1_0_0, korvproc_1_0_1,
                                     korvproc_1_1_0, korvproc_1_1_1};
const char* const kClassicNames[] = {"0_0_0", "0_0_1", "0_1_0", "0_1_1",
                                     "1_0_0", "1_0_1", "1_1_0", "1_1_1"};

// The reference (one pixel at a time) and every vector path give the same output on every
// pixel, for every kernel, key, background mode, matte and plate, and key input.
TEST(Korvproc16, VectorPathsMatchTheScalarFormOnEveryPixel) {
    // Taken before the first switch, because a selected path outlasts the loop that set it.
    PathGuard guard;
    for (const KeyCase& kc : kKeys) {
        Key key;
        // The shape must be applied before both the pixels and the prepared data are derived from
        // the record.
        kc.shape(key.get());
        const Inputs in = make_inputs(*key.get(), 42);
        for (uint32_t mode : {0u, flag::replace_color, flag::replace_complement}) {
            ASSERT_EQ(key.prepare(mode), kKorvPrepared);
            for (int k = 0; k < 8; ++k) {
                for (int variant = 0; variant < 8; ++variant) {
                    // Each bit of variant switches one input: 5 is binary 101, so it has a
                    // separate key input and a matte but no plate. With 6 keys, 3 modes, 8 kernels
                    // and 8 variants this makes 1152 reference runs, each repeated on the vector
                    // paths.
                    const bool distinct = variant & 1, plate = variant & 2, matte = variant & 4;
                    // Selected again for each variant, since the loop below leaves a vector path
                    // active and the reference would otherwise come from that.
                    korv_set_kernel_path(KorvKernelPath::scalar);
                    const auto ref = run_kernel(kClassic[k], key.get(), in, distinct, plate, matte,
                                                0, in.source.size());
                    for (KorvKernelPath path : kernel_fixture::kVectorPaths) {
                        korv_set_kernel_path(path);
                        const auto got = run_kernel(kClassic[k], key.get(), in, distinct, plate,
                                                    matte, 0, in.source.size());
                        for (size_t i = 0; i < ref.size(); ++i) {
                            ASSERT_TRUE(same(ref[i], got[i]))
                                << kc.name << " mode " << mode << " kernel " << kClassicNames[k]
                                << " distinct " << distinct << " plate " << plate << " matte "
                                << matte << " path " << static_cast<int>(path) << " pixel " << i
                                << " (" << in.source[i].r << "," << in.source[i].g << ","
                                << in.source[i].b << "): ref " << ref[i].r << "," << ref[i].g << ","
                                << ref[i].b << "," << ref[i].a << " got " << got[i].r << ","
                                << got[i].g << "," << got[i].b << "," << got[i].a;
                        }
                    }
                }
            }
        }
    }
}

// Which paths this CPU runs and which of them the checks above ran as a narrower one: a path
// never run here shows in every CI log (scripts/test.sh prints these lines).
TEST(KernelPaths, ReportWhichRanAndWhichWereCheckedAsANarrowerOne) {
    PathGuard guard;
    // Indexed by the numeric value of the path, so the order must follow the enum.
    const char* const names[] = {"scalar", "sse2", "avx2", "avx512"};
    for (KorvKernelPath path : {KorvKernelPath::scalar, KorvKernelPath::sse2, KorvKernelPath::avx2,
                                KorvKernelPath::avx512}) {
        // The setter returns the path really in force. Asking for avx512 on a CPU that stops at
        // avx2 returns avx2, and the line printed then names both.
        const KorvKernelPath ran = korv_set_kernel_path(path);
        // A fallback may only go to a narrower path; this relies on the enum values rising with
        // vector width.
        ASSERT_LE(ran, path);
        if (ran == path) {
            std::printf("kernel path %s: ran\n", names[static_cast<int>(path)]);
        } else {
            std::printf("kernel path %s: not on this CPU, checked as %s\n",
                        names[static_cast<int>(path)], names[static_cast<int>(ran)]);
        }
    }
    // The x86-64 baseline runs everywhere.
    EXPECT_EQ(korv_set_kernel_path(KorvKernelPath::sse2), KorvKernelPath::sse2);
}

// Runs of every short length at every offset, and long runs that end just before, on and just
// after the lengths the vector paths key in one go: the tails go through the vector block on
// padded copies and never touch memory outside the run, and a run keyed in place (output on
// the source, key input apart) equals one keyed into a separate buffer.
TEST(Korvproc16, ShortRunsAndTailsMatchTheScalarForm) {
    PathGuard guard;
    Key key;
    kernel_fixture::rough_radii(key.get(), 3);
    Inputs in = make_inputs(*key.get(), 5);
    // Shuffled, so that every stretch of a long run mixes backing, transition and foreground.
    std::shuffle(in.source.begin(), in.source.end(), std::mt19937(6));
    ASSERT_EQ(key.prepare(flag::ext_mask), kKorvPrepared);
    std::vector<size_t> counts;
    for (size_t count = 1; count <= 19; ++count) counts.push_back(count);
    for (size_t chunk : {32, 64, 128, 256, 512}) {
        // For chunk 32 this adds 31, 32, 33 and 71: one short of a block, a full block, one over,
        // and two blocks with a tail of 7. The longest run is 2 * 512 + 7 = 1031, so with an
        // offset of 8 the inputs must hold at least 1039 pixels.
        for (size_t count : {chunk - 1, chunk, chunk + 1, 2 * chunk + 7}) counts.push_back(count);
    }
    for (size_t count : counts) {
        for (size_t first = 0; first < 9; ++first) {
            korv_set_kernel_path(KorvKernelPath::scalar);
            const auto ref =
                run_kernel(korvproc_0_0_1, key.get(), in, true, true, true, first, count);
            for (KorvKernelPath path : kernel_fixture::kVectorPaths) {
                korv_set_kernel_path(path);
                const auto got =
                    run_kernel(korvproc_0_0_1, key.get(), in, true, true, true, first, count);
                for (size_t i = 0; i < count; ++i) {
                    ASSERT_TRUE(same(ref[i], got[i])) << "count " << count << " first " << first
                                                      << " path " << static_cast<int>(path);
                }
                // A fresh copy for each path, because the run overwrites its own source. The
                // kernel has to load the pixels of a block before it stores their results, or
                // later reads would see keyed values.
                std::vector<pixeli> frame(in.source.begin() + first,
                                          in.source.begin() + first + count);
                korvproc_0_0_1(frame.data(), in.key.data() + first, in.plate.data() + first,
                               in.matte.data() + first, frame.data(), static_cast<int>(count),
                               key.get());
                for (size_t i = 0; i < count; ++i) {
                    ASSERT_TRUE(same(ref[i], frame[i])) << "in place, count " << count;
                }
            }
        }
    }
}

// Runs whose every stretch of 16 pixels lies on one ray from the backing, at distances from
// inside the inner shell to past the outer one: the blocks whose lanes all fall on one face
// (smooth foreground, soft edges) read their face once, and still match the reference, with
// and without a plate and a matte, whatever the kernel and the key input.
TEST(Korvproc16, BlocksOnOneFaceMatchTheScalarForm) {
    PathGuard guard;
    Key key;
    kernel_fixture::rough_radii(key.get(), 19);
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), reach(0.2f, 1.6f);
    Inputs in = make_inputs(*key.get(), 29);
    // Only whole groups of 16 are rewritten; a remainder at the end keeps its generated pixels and
    // is still compared.
    for (size_t start = 0; start + 16 <= in.source.size(); start += 16) {
        float v[3] = {unit(rng), unit(rng), unit(rng)};
        const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A direction this short cannot be normalised reliably, so the group keeps the pixels
        // make_inputs gave it.
        if (len < 1e-3f) continue;
        // This is the step between neighbouring pixels, not the farthest distance. A reach of 1.0
        // gives a step of 1000, so the 16 pixels lie at 1000, 2000 and so on up to 16000; over the
        // whole range of reach the last one lies between 3200 and 25600.
        const float far = reach(rng) * 16000.0f / 16.0f;
        for (size_t i = 0; i < 16; ++i) {
            pixeli& p = in.source[start + i];
            uint16_t* const channel[3] = {&p.r, &p.g, &p.b};
            for (int c = 0; c < 3; ++c) {
                // Counting from i + 1 keeps the first pixel off the centre itself, where there is
                // no direction. Clamping and conversion to 16 bits can move a point slightly off
                // the exact ray.
                const float x = key->center[c] + v[c] / len * far * static_cast<float>(i + 1);
                *channel[c] = kernel_fixture::clamp16(x);
            }
            // Both inputs get the same colour, so the whole group stays on the ray whichever one a
            // kernel reads.
            in.key[start + i] = p;
        }
    }
    for (uint32_t mode : {0u, flag::replace_color, flag::replace_complement}) {
        ASSERT_EQ(key.prepare(mode), kKorvPrepared);
        for (int k = 0; k < 8; ++k) {
            for (int variant = 0; variant < 8; ++variant) {
                const bool distinct = variant & 1, plate = variant & 2, matte = variant & 4;
                korv_set_kernel_path(KorvKernelPath::scalar);
                const auto ref = run_kernel(kClassic[k], key.get(), in, distinct, plate, matte, 0,
                                            in.source.size());
                for (KorvKernelPath path : kernel_fixture::kVectorPaths) {
                    korv_set_kernel_path(path);
                    const auto got = run_kernel(kClassic[k], key.get(), in, distinct, plate, matte,
                                                0, in.source.size());
                    for (size_t i = 0; i < ref.size(); ++i) {
                        ASSERT_TRUE(same(ref[i], got[i]))
                            << "mode " << mode << " kernel " << kClassicNames[k] << " variant "
                            << variant << " path " << static_cast<int>(path) << " pixel " << i;
                    }
                }
            }
        }
    }
}

// Outputs that follow from the key's geometry alone, on every path.
class Korvproc16Paths : public ::testing::TestWithParam<KorvKernelPath> {
  protected:
    // A path the CPU lacks is replaced by a narrower one, so every instance of the suite still
    // runs and the expected outputs stay the same.
    void SetUp() override { korv_set_kernel_path(GetParam()); }
    void TearDown() override { korv_set_kernel_path(m_saved); }

    // Keys one pixel as both source and key input, preparing the record afresh so that changes a
    // test made to it take effect. The output starts as the sentinel, so a pixel that was never
    // written does not pass for a result. EXPECT is used because a fatal ASSERT cannot appear in a
    // function that returns a value.
    pixeli key_one(uint32_t mode, const pixeli& px, const pixeli* plate = nullptr,
                   const pixeli* matte = nullptr) {
        EXPECT_EQ(m_key.prepare(mode), kKorvPrepared);
        pixeli out = kSentinel;
        korvproc(&px, nullptr, &px, plate, matte, &out, 1, m_key.get());
        return out;
    }

    Key m_key;
    // Initialised when the fixture is constructed, which comes before SetUp, so it holds the path
    // from before the switch.
    KorvKernelPath m_saved = korv_kernel_path();
};

TEST_P(Korvproc16Paths, BackingBecomesTheReplacementColourOrTransparentBlack) {
    // Set before key_one prepares the record, and with values unlike the plate, so the result
    // shows which of the two was used.
    m_key->back_color[0] = 100, m_key->back_color[1] = 200, m_key->back_color[2] = 300;
    // Distance zero is the centre of the key, deep inside the inner shell.
    const pixeli backing = along(0, 0.0f);
    const pixeli plate = {7, 8, 9, 10};
    // The back colour wins although a plate is passed too. In the next case the plate supplies the
    // colour, but its own alpha of 10 is dropped for 0.
    const pixeli colour = key_one(flag::replace_color, backing, &plate);
    EXPECT_TRUE(same(colour, {100, 200, 300, 0}));
    const pixeli from_plate = key_one(0, backing, &plate);
    EXPECT_TRUE(same(from_plate, {7, 8, 9, 0}));
    const pixeli complement = key_one(flag::replace_complement, backing, &plate);
    EXPECT_TRUE(same(complement, {0, 0, 0, 0}));
}

TEST_P(Korvproc16Paths, ShellsDecideAlphaAndColour) {
    // Halfway between the inner (2000) and middle (6000) shell along +green.
    const pixeli half = key_one(flag::replace_complement, along(1, 4000.0f));
    // (4000 - 2000) / (6000 - 2000) is 0.5, and 0.5 * 65535 = 32767.5 is cut to 32767, not rounded
    // up.
    EXPECT_EQ(half.a, 32767);
    // Outside the outer shell: copied with full alpha, in plate mode too.
    const pixeli far = along(1, 20000.0f);
    const pixeli plate = {1, 2, 3, 4};
    EXPECT_TRUE(same(key_one(0, far, &plate), {far.r, far.g, far.b, 65535}));
    // Between middle and outer shell: opaque, moved onto the outer shell along its ray.
    const pixeli spill = key_one(flag::replace_complement, along(1, 8000.0f));
    EXPECT_EQ(spill.a, 65535);
    EXPECT_NEAR(spill.g, kernel_fixture::kCentre[1] + kernel_fixture::kOuter, 2);
    EXPECT_NEAR(spill.r, kernel_fixture::kCentre[0], 1);
    // Just outside the inner shell in plate mode: almost the plate colour.
    const pixeli edge = key_one(0, along(1, 2010.0f), &plate);
    // (2010 - 2000) / 4000 is 0.0025, an alpha of about 163, well under the limit of 655. The
    // colour still carries a small share of the foreground, hence the wide tolerance on red.
    EXPECT_LT(edge.a, 65535 / 100);
    EXPECT_NEAR(edge.r, plate.r, 300);
}

TEST_P(Korvproc16Paths, MatteRemovesScalesOrLeavesThePixel) {
    const pixeli px = along(1, 4000.0f);
    const pixeli plate = {11, 22, 33, 44};
    // Only green differs between the three, as that is the channel the matte is read from.
    const pixeli none = {0, 0, 0, 0}, half = {0, 32768, 0, 0}, all = {0, 65535, 0, 0};
    const uint32_t replace = flag::ext_mask, fg = flag::ext_mask | flag::replace_complement;
    const pixeli unmasked = key_one(replace, px, &plate);
    EXPECT_TRUE(same(key_one(replace, px, &plate, &none), unmasked));
    const pixeli scaled = key_one(replace, px, &plate, &half);
    // A matte of 32768 keeps 32767 / 65535 of the alpha, just under half; the tolerance of 1
    // absorbs the truncation.
    EXPECT_NEAR(scaled.a, unmasked.a / 2, 1);
    // With the matte at full, replacing modes write the plate colour with alpha 0, while the
    // complement mode on the next line writes zero in all four channels.
    EXPECT_TRUE(same(key_one(replace, px, &plate, &all), {11, 22, 33, 0}));
    EXPECT_TRUE(same(key_one(fg, px, &plate, &all), {0, 0, 0, 0}));
    // Without ext_mask the matte is not applied, but a removed pixel is still written.
    EXPECT_TRUE(same(key_one(0, px, &plate, &half), unmasked));
    EXPECT_TRUE(same(key_one(0, px, &plate, &all), {11, 22, 33, 0}));
    EXPECT_TRUE(same(key_one(flag::replace_complement, px, &plate, &all), {0, 0, 0, 0}));
}

TEST_P(Korvproc16Paths, SimdBitChangesNothing) {
    Key key;
    kernel_fixture::rough_radii(key.get(), 23);
    const Inputs in = make_inputs(*key.get(), 9);
    for (uint32_t bits : {0u, flag::ext_mask, flag::replace_complement,
                          flag::replace_complement | flag::ext_mask}) {
        std::vector<pixeli> a(in.source.size()), b(in.source.size());
        const int n = static_cast<int>(a.size());
        key.prepare(bits);
        korvproc(in.source.data(), nullptr, in.key.data(), in.plate.data(), in.matte.data(),
                 a.data(), n, key.get());
        // The same record is prepared a second time, so the first run has to be finished before
        // this line.
        key.prepare(bits | flag::simd_kernel);
        korvproc(in.source.data(), nullptr, in.key.data(), in.plate.data(), in.matte.data(),
                 b.data(), n, key.get());
        for (int i = 0; i < n; ++i) ASSERT_TRUE(same(a[i], b[i])) << bits << " pixel " << i;
    }
}

TEST_P(Korvproc16Paths, InPlaceEqualsSeparateOutput) {
    Key key;
    kernel_fixture::rough_radii(key.get(), 29);
    const Inputs in = make_inputs(*key.get(), 31);
    key.prepare(flag::replace_complement);
    std::vector<pixeli> out(in.source.size()), frame = in.source;
    const int n = static_cast<int>(out.size());
    // The separate run has to come first, since the next call overwrites frame, which is its
    // source, key input and output all at once. In the short-run test the key input stays in a
    // buffer of its own.
    korvproc(frame.data(), nullptr, frame.data(), nullptr, nullptr, out.data(), n, key.get());
    korvproc(frame.data(), nullptr, frame.data(), nullptr, nullptr, frame.data(), n, key.get());
    for (int i = 0; i < n; ++i) ASSERT_TRUE(same(out[i], frame[i]));
}

INSTANTIATE_TEST_SUITE_P(AllPaths, Korvproc16Paths,
                         ::testing::Values(KorvKernelPath::scalar, KorvKernelPath::sse2,
                                           KorvKernelPath::avx2, KorvKernelPath::avx512));

TEST(Korvproc16, WithoutAKernelEveryPixelGoesThroughKeyNpm) {
    Key key;
    kernel_fixture::rough_radii(key.get(), 43);
    key.prepare(flag::ext_mask);
    const Inputs in = make_inputs(*key.get(), 47);
    const int n = static_cast<int>(in.source.size());
    // Cleared after prepare, which fills the pointer in; korvproc then has to take its per-pixel
    // route.
    key->kernel16 = nullptr;
    std::vector<pixeli> out(n, kSentinel);
    korvproc(in.source.data(), nullptr, in.key.data(), in.plate.data(), in.matte.data(), out.data(),
             n, key.get());
    for (int i = 0; i < n; ++i) {
        const uint16_t m = in.matte[i].g;
        pixeli want = kSentinel;
        if (m == 65535) {
            // On this route a removed pixel becomes transparent black even though a plate is given
            // and the complement flag is off. With a kernel, the same case writes the plate
            // colour.
            want = {0, 0, 0, 0};
        } else {
            key_npm(&in.source[i], &in.key[i], &in.plate[i], &want, key.get());
            if (m != 0) {
                // The constant is 1 / 65535. An alpha of 40000 under a matte of 32768 gives 40000
                // * 32767 / 65535 = 19999.69, stored as 19999. The comparison is exact, so the
                // order of the float products and the truncation must match korvproc.
                want.a = static_cast<uint16_t>(static_cast<float>(want.a) *
                                               static_cast<float>(65535 - m) * 1.5259022e-05f);
            }
        }
        ASSERT_TRUE(same(out[i], want)) << i;
    }
}

TEST(Korvproc16, ReleasedOrTablelessRecordNeverReadsATable) {
    Key key;
    key.prepare(0);
    // Copied before korvcoef_finish, which sets the field to null.
    const korv_kernel16_fn kernel = key->kernel16;
    korvcoef_finish(key.get());
    EXPECT_EQ(key->kernel16, nullptr);
    EXPECT_EQ(key->simd_planes, nullptr);
    // A stale kernel pointer kept by a caller keys per pixel instead of reading the table.
    const pixeli px = along(1, 4000.0f);
    pixeli a = kSentinel, b = kSentinel;
    // Called directly, because korvproc would find the null kernel16 and never reach the kernel.
    // key_npm still gives a valid expected value, as it can key from a finished record.
    kernel(&px, &px, nullptr, nullptr, &a, 1, key.get());
    key_npm(&px, &px, nullptr, &b, key.get());
    EXPECT_TRUE(same(a, b));
}

TEST(Korvproc16, ProcdNmKeysAsForegroundAndRestoresTheFlag) {
    Key key;
    // The extra high bit has to survive as well: the whole word is compared afterwards, not just
    // the two named flags.
    const uint32_t flagword = flag::replace_complement | flag::grain | 0x40000000u;
    key.prepare(flagword);
    std::vector<pixeli> px = {along(1, 4000.0f), along(0, 0.0f), along(1, 30000.0f)};
    std::vector<pixeli> out(px.size()), want(px.size());
    korvproc_procd_nm(px.data(), out.data(), 3, key.get());
    EXPECT_EQ(key->flag, flagword);
    // The expected output comes from the kernel itself, with the source standing in as key input
    // and plate and with no matte.
    korvproc_1_1_0(px.data(), px.data(), px.data(), nullptr, want.data(), 3, key.get());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(same(out[i], want[i])) << i;
}

TEST(Korvproc16, ProcdUsesBackColourAsThePlate) {
    Key key;
    key->back_color[0] = 1000, key->back_color[1] = 2000, key->back_color[2] = 3000;
    key.prepare(flag::replace_color);
    // Both pixels lie between the inner shell at 2000 and the middle one at 6000, at 2.5% and 75%
    // of the way, so the plate colour contributes to the expected result.
    const pixeli px[2] = {along(1, 2100.0f), along(2, 5000.0f)};
    pixeli out[2], want[2];
    EXPECT_EQ(korvproc_procd(px, out, 2, key.get()), 0);
    const pixeli plate = {1000, 2000, 3000, 0};
    for (int i = 0; i < 2; ++i) {
        key_npm(&px[i], &px[i], &plate, &want[i], key.get());
        EXPECT_TRUE(same(out[i], want[i])) << i;
    }
}

// The model entries hand the run to the record's own model object.
TEST(Korvproc16, ModelEntriesKeyThroughTheRecordsOwnModel) {
    Key key;
    const Inputs in = make_inputs(*key.get(), 53);
    const int n = static_cast<int>(in.source.size());
    // Pairs the flags with the object and the matte use they must lead to. The last case sets both
    // model bits and expects the RTPlus object.
    struct Case {
        uint32_t flag;
        bool rtplus, masked;
    } cases[] = {{flag::model_rt, false, false},
                 {flag::model_rt | flag::ext_mask, false, true},
                 {flag::model_rtplus, true, false},
                 {flag::model_rtplus | flag::model_rt | flag::ext_mask, true, true}};
    for (const Case& c : cases) {
        ASSERT_EQ(key.prepare(c.flag), kKorvPrepared);
        std::vector<pixeli> out(n, kSentinel), want(n, kSentinel);
        korvproc(in.source.data(), nullptr, in.key.data(), in.plate.data(), in.matte.data(),
                 out.data(), n, key.get());
        auto* rtplus = dynamic_cast<KorvantaRTPlus*>(key->model_instance);
        auto* rt = dynamic_cast<KorvantaRT*>(key->model_instance);
        // The casts to void pointer give both branches of the conditional one type. Only the model
        // the case calls for has to be present.
        ASSERT_NE(c.rtplus ? static_cast<void*>(rtplus) : static_cast<void*>(rt), nullptr);
        if (c.rtplus) {
            // This model has one entry that takes a null matte for unmasked runs, while the other
            // has a separate pixelproc_mask. korvproc is handed the matte in all cases, so the
            // unmasked ones also show that it is ignored without ext_mask.
            rtplus->pixelproc(in.source.data(), in.key.data(), in.plate.data(),
                              c.masked ? in.matte.data() : nullptr, want.data(), key.get(), n);
        } else if (c.masked) {
            rt->pixelproc_mask(in.source.data(), in.key.data(), in.plate.data(), in.matte.data(),
                               want.data(), key.get(), n);
        } else {
            rt->pixelproc(in.source.data(), in.key.data(), in.plate.data(), want.data(), key.get(),
                          n);
        }
        for (int i = 0; i < n; ++i) ASSERT_TRUE(same(out[i], want[i])) << c.flag << " " << i;
    }
}

// Degenerate faces give zero divisors in lanes whose result is never used; with the division
// trap on, no path may divide by zero anywhere.
TEST(Korvproc16, NoLaneDividesByZero) {
    PathGuard guard;
    Key key;
    const auto px = kernel_fixture::adversarial_pixels(*key.get(), 61, 500);
    std::vector<pixeli> out(px.size());
    const int n = static_cast<int>(px.size());
    for (float inner : {0.0f, 2000.0f}) {
        for (float mid : {0.0f, 6000.0f}) {
            // The four combinations include all radii zero, where each shell has no thickness, and
            // an inner radius of 2000 over a middle of 0, where the shells are in the wrong order.
            key.set_radii(inner, mid, mid * 2.0f);
            for (uint32_t mode : {0u, flag::replace_complement | flag::ext_mask}) {
                key.prepare(mode);
                for (KorvKernelPath path : {KorvKernelPath::scalar, KorvKernelPath::sse2,
                                            KorvKernelPath::avx2, KorvKernelPath::avx512}) {
                    korv_set_kernel_path(path);
                    // The flag is sticky: a division by zero in earlier code, such as prepare,
                    // would otherwise fail the check after the run.
                    feclearexcept(FE_ALL_EXCEPT);
                    // With the trap on, a zero divisor in any lane raises SIGFPE at the
                    // instruction itself. Only the korvproc call is covered; prepare runs outside
                    // the trapped stretch.
                    feenableexcept(FE_DIVBYZERO);
                    korvproc(px.data(), nullptr, px.data(), px.data(), px.data(), out.data(), n,
                             key.get());
                    fedisableexcept(FE_DIVBYZERO);
                    EXPECT_FALSE(fetestexcept(FE_DIVBYZERO));
                }
            }
        }
    }
}

// Workers key disjoint runs of one frame with the same prepared record: bit for bit what one
// call over the whole frame gives.
TEST(Korvproc16, SeveralThreadsMatchOneCall) {
    Key key;
    kernel_fixture::rough_radii(key.get(), 67);
    const Inputs in = make_inputs(*key.get(), 71);
    const int n = static_cast<int>(in.source.size());
    for (uint32_t mode : {flag::ext_mask, flag::replace_complement}) {
        // Done once before the workers start, so they share a finished record. It is prepared
        // again only after all of them have been joined.
        key.prepare(mode);
        std::vector<pixeli> one(n), many(n);
        korvproc(in.source.data(), nullptr, in.key.data(), in.plate.data(), in.matte.data(),
                 one.data(), n, key.get());
        for (int threads : {2, 3, 7}) {
            std::vector<std::thread> workers;
            for (int t = 0; t < threads; ++t) {
                const int first = n / threads * t;
                // The last worker takes the remainder: 100 pixels over 7 threads give six runs of
                // 14 and a last one of 16 starting at 84.
                const int count = t == threads - 1 ? n - first : n / threads;
                // first and count are captured by value because they end with this loop iteration
                // while the thread may still be running. The rest is captured by reference and
                // outlives the join.
                workers.emplace_back([&, first, count] {
                    korvproc(in.source.data() + first, nullptr, in.key.data() + first,
                             in.plate.data() + first, in.matte.data() + first, many.data() + first,
                             count, key.get());
                });
            }
            for (std::thread& w : workers) w.join();
            for (int i = 0; i < n; ++i) ASSERT_TRUE(same(one[i], many[i])) << threads << " " << i;
        }
    }
}

// Two independent routes to the same key: with an integer centre and the default tolerance the
// foreground kernel and key_npm (record planes, geometry's face lookup) agree on every pixel's
// colour and transparency, and on alpha to one unit (they round the matte in other orders).
TEST(Korvproc16, ForegroundKernelAgreesWithKeyNpm) {
    PathGuard guard;
    // The scalar path is enough here, since the tests above tie the vector paths to it.
    korv_set_kernel_path(KorvKernelPath::scalar);
    Key key;
    kernel_fixture::rough_radii(key.get(), 73);
    key.prepare(flag::replace_complement);
    const auto px = kernel_fixture::adversarial_pixels(*key.get(), 79, 4000);
    std::vector<pixeli> out(px.size());
    korvproc(px.data(), nullptr, px.data(), nullptr, nullptr, out.data(),
             static_cast<int>(px.size()), key.get());
    int partial = 0;
    for (size_t i = 0; i < px.size(); ++i) {
        pixeli want;
        key_npm(&px[i], &px[i], nullptr, &want, key.get());
        ASSERT_EQ(out[i].r, want.r) << i;
        ASSERT_EQ(out[i].g, want.g) << i;
        ASSERT_EQ(out[i].b, want.b) << i;
        ASSERT_NEAR(out[i].a, want.a, 1) << i;
        // The tolerance on alpha would accept 0 against 1, so full transparency is compared
        // separately.
        ASSERT_EQ(out[i].a == 0, want.a == 0) << i;
        partial += want.a != 0 && want.a != 65535;
    }
    // Makes sure the agreement was tested on soft edges too, not just on fully clear or opaque
    // pixels, where the alpha is trivial.
    EXPECT_GT(partial, 100);
}

}  // namespace
