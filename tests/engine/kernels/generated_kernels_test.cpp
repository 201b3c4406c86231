// Keying a key on the generated geometry (flag generated_geometry): the prepared planes are the
// generated faces', every kernel path and the per-pixel keys look the faces up there, and a key
// renumbered from a fixed-geometry key (the two geometries cut the octants alike) keys a frame
// as its fixed twin does.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/kernels/key_npm.h"
#include "engine/kernels/korvcoef_prep.h"
#include "engine/kernels/korvproc16.h"
#include "engine/kernels/korvproc8.h"
#include "engine/model/gen_geometry.h"
#include "engine/model/shell_crossings.h"
#include "engine/model/shell_geometry.h"
#include "tests/engine/model/support/geometry_map.h"
#include "tests/engine/support/kernel_fixture.h"

namespace {

using kernel_fixture::Key;
using kernel_fixture::kSentinel;
using kernel_fixture::PathGuard;
using kernel_fixture::same;
namespace flag = fixcoef_flag;

constexpr uint32_t kGen = flag::generated_geometry;

constexpr KorvKernelPath kAllPaths[] = {KorvKernelPath::scalar, KorvKernelPath::sse2,
                                        KorvKernelPath::avx2, KorvKernelPath::avx512};

// Every classic mode: background mode, matte pass, vector bit.
std::vector<uint32_t> all_modes() {
    std::vector<uint32_t> modes;
    for (uint32_t bg : {0u, flag::replace_color, flag::replace_complement})
        for (uint32_t mask : {0u, flag::ext_mask})
            for (uint32_t simd : {0u, flag::simd_kernel}) modes.push_back(bg | mask | simd);
    return modes;
}

// Shells that vary per axis but smoothly (no degenerate face), so that the two geometries'
// rounding differences stay small.
void smooth_radii(fixcoef* key) {
    for (int a = 0; a < kNumAxes; ++a) {
        key->inner_radius[a] = 1800.0f + 41.0f * float((a * 7) % 11);
        key->mid_radius[a] = 6000.0f + 67.0f * float((a * 5) % 13);
        key->outer_radius[a] = 12000.0f + 97.0f * float((a * 3) % 17);
    }
}

// A key and its twin on the generated geometry (renumbered before either is prepared).
struct Twins {
    Key fixed, generated;
    explicit Twins(void (*shape)(fixcoef*), const float* centre = nullptr) {
        shape(fixed.get());
        if (centre) {
            for (int c = 0; c < 3; ++c) fixed->center[c] = centre[c];
        }
        *generated.get() = geometry_map::to_generated(*fixed.get());
    }
    void prepare(uint32_t mode) {
        ASSERT_EQ(fixed.prepare(mode), kKorvPrepared);
        ASSERT_EQ(generated.prepare(mode | kGen), kKorvPrepared);
    }
};

struct Inputs {
    std::vector<pixeli> source, key, plate, matte;
};

Inputs make_inputs(const fixcoef& fixed_twin) {
    Inputs in;
    // Pixels near every shell of the fixed twin are near the same shells of the generated key.
    in.source = kernel_fixture::adversarial_pixels(fixed_twin, 77, 2000);
    in.key = in.source;
    for (size_t i = 0; i < in.key.size(); i += 3) in.key[i].g = uint16_t(in.key[i].g ^ 0x3f);
    for (size_t i = 0; i < in.source.size(); ++i) {
        in.plate.push_back({uint16_t(i * 7919), uint16_t(i * 104729), uint16_t(i * 31), 0});
        const uint16_t m = i % 5 == 0 ? 0 : i % 5 == 1 ? 65535 : uint16_t(i * 2654435761u >> 16);
        in.matte.push_back({0, m, 0, 0});
    }
    return in;
}

std::vector<pixeli> key16(fixcoef* coef, const Inputs& in, bool distinct) {
    std::vector<pixeli> out(in.source.size(), kSentinel);
    korvproc(in.source.data(), nullptr, distinct ? in.key.data() : in.source.data(),
             in.plate.data(), in.matte.data(), out.data(), static_cast<int>(out.size()), coef);
    return out;
}

// The backing and colours inside the inner shell, those exactly on the corner axes and on the
// vertices between the green and blue corners included, come out transparent; foreground
// colours far outside the outer shell come out opaque and unchanged.
TEST(GeneratedKernels, TinyFrameBackingTransparentForegroundOpaque) {
    PathGuard guard;
    Key key;  // kernel_fixture's sphere: 2000 / 6000 / 12000 around (10000, 40000, 12000)
    const float* c = kernel_fixture::kCentre;
    const auto at = [&](float dr, float dg, float db) {
        return pixeli{kernel_fixture::clamp16(c[0] + dr), kernel_fixture::clamp16(c[1] + dg),
                      kernel_fixture::clamp16(c[2] + db), 65535};
    };
    const std::vector<pixeli> backing = {at(0, 0, 0),        at(1000, 0, 0),    at(-1000, 0, 0),
                                         at(0, 1000, 0),     at(0, -1000, 0),   at(0, 0, 1000),
                                         at(0, 0, -1000),    at(0, -700, 700),  at(0, 400, 1200),
                                         at(-300, 300, 900), at(500, 500, 500), at(-20, 30, -5)};
    const std::vector<pixeli> foreground = {
        at(30000, 0, 0),    at(0, -30000, 0),         at(0, 0, 30000),         at(0, -14000, 14000),
        at(0, 6000, 18000), at(50000, -35000, 50000), at(-9000, 20000, -11000)};
    std::vector<pixeli> frame = backing;
    frame.insert(frame.end(), foreground.begin(), foreground.end());
    const int n = static_cast<int>(frame.size());
    for (KorvKernelPath path : kAllPaths) {
        korv_set_kernel_path(path);
        for (uint32_t mode : all_modes()) {
            ASSERT_EQ(key.prepare(mode | kGen), kKorvPrepared);
            std::vector<pixeli> out(n, kSentinel);
            korvproc(frame.data(), nullptr, frame.data(), nullptr, nullptr, out.data(), n,
                     key.get());
            for (int i = 0; i < n; ++i) {
                SCOPED_TRACE(testing::Message()
                             << "mode " << mode << " path " << int(path) << " pixel " << i);
                if (i < static_cast<int>(backing.size())) {
                    EXPECT_EQ(out[i].a, 0);
                } else {
                    EXPECT_TRUE(same(out[i], {frame[i].r, frame[i].g, frame[i].b, 65535}));
                }
            }
        }
    }
}

TEST(GeneratedKernels, TinyEightBitFrameBackingTransparentForegroundOpaque) {
    PathGuard guard;
    Key key;
    const int back[3] = {40, 160, 46};  // R, G, B; the 16-bit centre is its widened form
    for (int c = 0; c < 3; ++c) key->center[c] = float(back[c] * 257);
    const auto at = [&](int dr, int dg, int db) {
        const auto b = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
        return pixel_bgr8{b(back[2] + db), b(back[1] + dg), b(back[0] + dr)};
    };
    // Inner shell 2000 / 257: about 7.8 steps.
    const std::vector<pixel_bgr8> backing = {at(0, 0, 0), at(4, 0, 0),  at(0, -5, 0), at(0, 0, 6),
                                             at(0, 3, 3), at(0, -2, 6), at(-2, 2, 2), at(-1, 1, 0)};
    const std::vector<pixel_bgr8> foreground = {at(150, 0, 0), at(0, -150, 0), at(0, 0, 150),
                                                at(0, 60, 60), at(200, -150, 200)};
    std::vector<pixel_bgr8> frame = backing;
    frame.insert(frame.end(), foreground.begin(), foreground.end());
    const int n = static_cast<int>(frame.size());
    for (KorvKernelPath path : kAllPaths) {
        korv_set_kernel_path(path);
        for (uint32_t mode : all_modes()) {
            ASSERT_EQ(key.prepare(mode | kGen), kKorvPrepared);
            std::vector<pixel_bgr8> out(n, pixel_bgr8{1, 2, 3});
            std::vector<unsigned char> alpha(n, 0x5a);
            korvproc_8(frame.data(), nullptr, frame.data(), nullptr, nullptr, out.data(),
                       alpha.data(), n, key.get());
            for (int i = 0; i < n; ++i) {
                SCOPED_TRACE(testing::Message()
                             << "mode " << mode << " path " << int(path) << " pixel " << i);
                if (i < static_cast<int>(backing.size())) {
                    EXPECT_EQ(alpha[i], 0);
                } else {
                    EXPECT_EQ(alpha[i], 255);
                    EXPECT_TRUE(out[i].r == frame[i].r && out[i].g == frame[i].g &&
                                out[i].b == frame[i].b);
                }
            }
        }
    }
}

// Keys of every shape (degenerate and damaged ones included): each vector path gives the
// scalar path's output on every pixel, at 16 and 8 bits.
TEST(GeneratedKernels, EveryPathGivesTheScalarForm) {
    PathGuard guard;
    void (*const shapes[])(fixcoef*) = {
        [](fixcoef*) {}, [](fixcoef* k) { kernel_fixture::rough_radii(k, 7); }, smooth_radii,
        [](fixcoef* k) {
            kernel_fixture::rough_radii(k, 17);
            k->inner_radius[5] = std::nanf("");
            k->mid_radius[9] = 1e30f;
            k->center[0] = 10000.37f;
        }};
    for (auto shape : shapes) {
        Twins keys(shape);
        const Inputs in = make_inputs(*keys.fixed.get());
        std::vector<pixel_bgr8> s8, k8, p8, m8;
        for (size_t i = 0; i < in.source.size(); ++i) {
            const auto narrow = [](const pixeli& p) {
                return pixel_bgr8{uint8_t(p.b >> 8), uint8_t(p.g >> 8), uint8_t(p.r >> 8)};
            };
            s8.push_back(narrow(in.source[i]));
            k8.push_back(narrow(in.key[i]));
            p8.push_back(narrow(in.plate[i]));
            m8.push_back(narrow(in.matte[i]));
        }
        const int n = static_cast<int>(s8.size());
        for (uint32_t mode : all_modes()) {
            ASSERT_EQ(keys.generated.prepare(mode | kGen), kKorvPrepared);
            for (bool distinct : {false, true}) {
                korv_set_kernel_path(KorvKernelPath::scalar);
                const auto ref = key16(keys.generated.get(), in, distinct);
                std::vector<pixel_bgr8> ref8(n);
                std::vector<unsigned char> refa(n);
                korvproc_8(s8.data(), nullptr, (distinct ? k8 : s8).data(), p8.data(), m8.data(),
                           ref8.data(), refa.data(), n, keys.generated.get());
                for (KorvKernelPath path : kernel_fixture::kVectorPaths) {
                    korv_set_kernel_path(path);
                    const auto got = key16(keys.generated.get(), in, distinct);
                    std::vector<pixel_bgr8> got8(n);
                    std::vector<unsigned char> gota(n);
                    korvproc_8(s8.data(), nullptr, (distinct ? k8 : s8).data(), p8.data(),
                               m8.data(), got8.data(), gota.data(), n, keys.generated.get());
                    for (int i = 0; i < n; ++i) {
                        ASSERT_TRUE(same(ref[i], got[i])) << "mode " << mode << " pixel " << i;
                        ASSERT_TRUE(ref8[i].r == got8[i].r && ref8[i].g == got8[i].g &&
                                    ref8[i].b == got8[i].b && refa[i] == gota[i])
                            << "8-bit, mode " << mode << " pixel " << i;
                    }
                }
            }
        }
    }
}

// Worst channel difference between two keyed runs, with where it is.
struct Worst {
    int diff = 0;
    size_t pixel = 0;
    int channel = 0;
    void see(size_t i, const int* a, const int* b, int channels) {
        for (int c = 0; c < channels; ++c) {
            const int d = std::abs(a[c] - b[c]);
            if (d > diff) diff = d, pixel = i, channel = c;
        }
    }
};

// A colour away from every border that the two geometries may decide differently: its
// direction well inside its face (not near an edge or vertex, where the lookups may pick
// neighbouring faces, the off-grid centre measured from its truncation by the generated one),
// and its ray not crossing any shell right at the colour (where a rounding flips transparent,
// partly transparent and opaque). Backing colours depend on no geometry.
bool settled(const pixeli& p, const fixcoef& fixed) {
    int axes[3];
    float w[3] = {1.0f, 1.0f, 1.0f};
    const int r = getcontrib(&p, axes, w, &fixed);
    if (r == kContribAtCenter) return true;
    if (r != kContribOk || *std::min_element(w, w + 3) < 2e-3f) return false;
    float t[3];
    int inside = 0;
    crosspoint(&p, t, &inside, getsegment(&p, &fixed), &fixed);
    return std::all_of(t, t + 3, [](float v) { return std::fabs(v - 1.0f) >= 2e-3f; });
}

// The same shells through either geometry key a frame alike away from the borders above.
// There they differ only where the two geometries round differently: the axes are normalised
// in single and in double precision, so the planes differ in their last bits; the tolerance is
// one unit of either scale.
TEST(GeneratedKernels, KeyAsTheirFixedTwin) {
    PathGuard guard;
    const float off_grid[3] = {10000.37f, 39999.61f, 12000.5f};
    for (const float* centre : {static_cast<const float*>(nullptr), off_grid}) {
        Twins keys(smooth_radii, centre);
        const Inputs in = make_inputs(*keys.fixed.get());
        for (uint32_t mode : all_modes()) {
            keys.prepare(mode);
            for (bool distinct : {false, true}) {
                const auto want = key16(keys.fixed.get(), in, distinct);
                const auto got = key16(keys.generated.get(), in, distinct);
                Worst worst;
                size_t compared = 0;
                for (size_t i = 0; i < want.size(); ++i) {
                    if (!settled(in.source[i], *keys.fixed.get())) continue;
                    if (distinct && !settled(in.key[i], *keys.fixed.get())) continue;
                    ++compared;
                    const int a[4] = {want[i].r, want[i].g, want[i].b, want[i].a};
                    const int b[4] = {got[i].r, got[i].g, got[i].b, got[i].a};
                    worst.see(i, a, b, 4);
                }
                EXPECT_GT(compared, want.size() / 2);
                const pixeli& p = in.source[worst.pixel];
                EXPECT_LE(worst.diff, 1)
                    << "mode " << mode << " pixel " << worst.pixel << " (" << p.r << "," << p.g
                    << "," << p.b << ") channel " << worst.channel;
            }
        }
    }
}

TEST(GeneratedKernels, EightBitKeyAsTheirFixedTwin) {
    const float on_bytes[3] = {40 * 257.0f, 160 * 257.0f, 46 * 257.0f};
    Twins keys(smooth_radii, on_bytes);
    std::vector<pixel_bgr8> frame;
    // Every colour within 40 steps of the backing on a grid of 5, and a coarse grid of all.
    for (int r = 0; r <= 80; r += 5)
        for (int g = 120; g <= 200; g += 5)
            for (int b = 6; b <= 86; b += 5) frame.push_back({uint8_t(b), uint8_t(g), uint8_t(r)});
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15) frame.push_back({uint8_t(b), uint8_t(g), uint8_t(r)});
    const int n = static_cast<int>(frame.size());
    for (uint32_t mode : all_modes()) {
        keys.prepare(mode);
        std::vector<pixel_bgr8> want(n), got(n);
        std::vector<unsigned char> wa(n), ga(n);
        korvproc_8(frame.data(), nullptr, frame.data(), frame.data(), nullptr, want.data(),
                   wa.data(), n, keys.fixed.get());
        korvproc_8(frame.data(), nullptr, frame.data(), frame.data(), nullptr, got.data(),
                   ga.data(), n, keys.generated.get());
        Worst worst;
        int compared = 0;
        for (int i = 0; i < n; ++i) {
            const pixeli wide = {uint16_t(frame[i].r * 257), uint16_t(frame[i].g * 257),
                                 uint16_t(frame[i].b * 257), 0};
            if (!settled(wide, *keys.fixed.get())) continue;
            ++compared;
            const int a[4] = {want[i].r, want[i].g, want[i].b, wa[i]};
            const int b[4] = {got[i].r, got[i].g, got[i].b, ga[i]};
            worst.see(size_t(i), a, b, 4);
        }
        EXPECT_GT(compared, n / 2);
        EXPECT_LE(worst.diff, 1) << "mode " << mode << " pixel " << worst.pixel << " channel "
                                 << worst.channel;
    }
}

// The per-pixel forms (and a run without a face table) look the faces up where the planes
// were prepared.
TEST(GeneratedKernels, PerPixelKeysUseTheGeneratedFaces) {
    Twins keys(smooth_radii);
    const Inputs in = make_inputs(*keys.fixed.get());
    const int n = static_cast<int>(in.source.size());
    for (uint32_t mode : {0u, flag::replace_complement}) {
        keys.prepare(mode);
        Worst worst;
        for (int i = 0; i < n; ++i) {
            if (!settled(in.source[i], *keys.fixed.get()) ||
                !settled(in.key[i], *keys.fixed.get())) {
                continue;
            }
            pixeli a = kSentinel, b = kSentinel, oa = kSentinel, ob = kSentinel;
            pixeli fa = kSentinel, fb = kSentinel, sa = kSentinel, sb = kSentinel;
            key_npm(&in.source[i], &in.key[i], &in.plate[i], &a, keys.fixed.get());
            key_npm(&in.source[i], &in.key[i], &in.plate[i], &b, keys.generated.get());
            key_npm3(&in.source[i], &oa, &fa, keys.fixed.get());
            key_npm3(&in.source[i], &ob, &fb, keys.generated.get());
            key_npm_status(&in.source[i], &sa, keys.fixed.get());
            key_npm_status(&in.source[i], &sb, keys.generated.get());
            const pixelf src = {float(in.source[i].r), float(in.source[i].g), float(in.source[i].b),
                                0.0f};
            pixelf ff{}, fg{};
            super_key_npm(&src, &src, &src, &ff, keys.fixed.get());
            super_key_npm(&src, &src, &src, &fg, keys.generated.get());
            const int want[16] = {a.r,       a.g,       a.b,       a.a,      oa.r, oa.g,
                                  oa.a,      fa.b,      fa.a,      sa.g,     sa.b, sa.a,
                                  int(ff.r), int(ff.g), int(ff.b), int(ff.a)};
            const int got[16] = {b.r,       b.g,       b.b,       b.a,      ob.r, ob.g,
                                 ob.a,      fb.b,      fb.a,      sb.g,     sb.b, sb.a,
                                 int(fg.r), int(fg.g), int(fg.b), int(fg.a)};
            worst.see(size_t(i), want, got, 16);
        }
        EXPECT_LE(worst.diff, 1) << "mode " << mode << " pixel " << worst.pixel << " value "
                                 << worst.channel;
    }
    // Without a kernel, korvproc and the preview row key through key_npm on the same faces.
    keys.prepare(flag::replace_complement);
    keys.generated->kernel16 = nullptr;
    std::vector<pixeli> row(n), want(n);
    korvproc_procd_nm(in.source.data(), row.data(), n, keys.generated.get());
    EXPECT_TRUE(keys.generated->flag & kGen);
    for (int i = 0; i < n; ++i) {
        key_npm(&in.source[i], &in.source[i], &in.source[i], &want[i], keys.generated.get());
        ASSERT_TRUE(same(row[i], want[i])) << i;
    }
}

TEST(GeneratedKernels, PreparedPlanesAreThoseOfTheGeneratedFaces) {
    Twins keys(smooth_radii);
    keys.prepare(0);
    fixcoef direct = *keys.generated.get();
    direct.simd_planes = nullptr;  // a copy, not an owner
    korvcoef_libkorv4(&direct);
    const fixcoef& g = *keys.generated.get();
    const fixcoef& f = *keys.fixed.get();
    const std::array<int, kNumAxes> map = geometry_map::generated_to_fixed();
    const KorvGenGeometry& geo = korv_gen_geometry();
    for (int face = 0; face < kNumFaces; ++face) {
        for (int c = 0; c < 4; ++c) {
            ASSERT_EQ(g.mid_plane[face][c], direct.mid_plane[face][c]);
            ASSERT_EQ(g.inner_plane[face][c], direct.inner_plane[face][c]);
            ASSERT_EQ(g.outer_plane[face][c], direct.outer_plane[face][c]);
        }
        const float* e = g.simd_planes + face * kSimdFloatsPerFace;
        EXPECT_EQ(e[0], g.inner_plane[face][0]);
        EXPECT_EQ(e[1], g.outer_plane[face][0]);
        EXPECT_EQ(e[2], g.mid_plane[face][0]);
        EXPECT_EQ(e[16 + 2], g.mid_gap[face]);
        // The fixed twin's face with the same vertices has the same plane.
        const int* t = geo.surax_libkorv4[face];
        int twin = -1;
        for (int k = 0; k < kNumFaces; ++k) {
            const int* s = surax[k];
            const int want[3] = {map[t[0]], map[t[1]], map[t[2]]};
            if (std::is_permutation(s, s + 3, want)) twin = k;
        }
        ASSERT_GE(twin, 0);
        const float* n = f.mid_plane[twin];
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(g.mid_plane[face][c], n[c], 1e-4f * len) << "face " << face;
        }
        EXPECT_NEAR(g.mid_gap[face], f.mid_gap[twin], 1e-4f * std::fabs(f.mid_gap[twin]));
    }
}

// Two threads prepare and key generated keys at once; in this test's own process nothing
// touched the generated tables before, so both may race for their first-need build. Each
// thread's frame equals the one keyed afterwards on this thread alone.
TEST(GeneratedKernels, TwoThreadsPrepareTheirFirstGeneratedKeysAtOnce) {
    Key keys[2];  // made here: the model objects they create are not for concurrent creation
    keys[1]->flag = flag::replace_complement;
    std::vector<pixeli> frame;
    for (int i = 0; i < 3000; ++i) {
        frame.push_back({uint16_t(i * 7919), uint16_t(40000 + (i * 31) % 20000 - 10000),
                         uint16_t(i * 104729), 65535});
    }
    const int n = static_cast<int>(frame.size());
    std::vector<pixeli> out[2] = {std::vector<pixeli>(n), std::vector<pixeli>(n)};
    int prepared[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            prepared[t] = keys[t].prepare(keys[t]->flag | kGen);
            korvproc(frame.data(), nullptr, frame.data(), nullptr, nullptr, out[t].data(), n,
                     keys[t].get());
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 2; ++t) {
        ASSERT_EQ(prepared[t], kKorvPrepared);
        std::vector<pixeli> alone(n);
        ASSERT_EQ(keys[t].prepare(keys[t]->flag), kKorvPrepared);
        korvproc(frame.data(), nullptr, frame.data(), nullptr, nullptr, alone.data(), n,
                 keys[t].get());
        int transparent = 0;
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(same(out[t][i], alone[i])) << "thread " << t << " pixel " << i;
            transparent += alone[i].a == 0;
        }
        EXPECT_GT(transparent, 0);
        EXPECT_LT(transparent, n);
    }
}

}  // namespace
