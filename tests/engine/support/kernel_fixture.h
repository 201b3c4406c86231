// Hand-built keys and pixel sets for the keying-kernel tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "engine/kernels/korvcoef_prep.h"
#include "engine/kernels/korvproc16.h"
#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"
#include "engine/model/shell_geometry.h"

namespace kernel_fixture {

// Restores the process's kernel path when a test ends.
class PathGuard {
  public:
    ~PathGuard() { korv_set_kernel_path(m_saved); }

  private:
    KorvKernelPath m_saved = korv_kernel_path();
};

// A green backing with spherical shells: every axis has the same three radii.
inline constexpr float kCentre[3] = {10000.0f, 40000.0f, 12000.0f};
inline constexpr float kInner = 2000.0f, kMid = 6000.0f, kOuter = 12000.0f;

// Owns a zeroed, initialised record and releases its prepared block at the end.
class Key {
  public:
    Key() : m_coef(std::make_unique<fixcoef>()) {
        initialize_data(m_coef.get());
        for (int c = 0; c < 3; ++c) m_coef->center[c] = kCentre[c];
        set_radii(kInner, kMid, kOuter);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { korvcoef_finish(m_coef.get()); }

    fixcoef* get() const { return m_coef.get(); }
    fixcoef* operator->() const { return m_coef.get(); }

    void set_radii(float inner, float mid, float outer) {
        for (int i = 0; i < kNumAxes; ++i) {
            m_coef->inner_radius[i] = inner;
            m_coef->mid_radius[i] = mid;
            m_coef->outer_radius[i] = outer;
        }
    }
    // Prepares (again) with the given flag.
    int prepare(uint32_t flag) {
        korvcoef_finish(m_coef.get());
        m_coef->flag = flag;
        return korvcoef_begin(m_coef.get());
    }

  private:
    std::unique_ptr<fixcoef> m_coef;
};

// The vector paths checked against the scalar form. One the CPU lacks runs as the widest one
// it has (korv_set_kernel_path reports which), so the check still passes there.
inline constexpr KorvKernelPath kVectorPaths[] = {KorvKernelPath::sse2, KorvKernelPath::avx2,
                                                  KorvKernelPath::avx512};

// Fills outputs before a call, so an unwritten pixel shows.
inline constexpr pixeli kSentinel = {0xDEAD, 0xBEEF, 0x1234, 0x5678};

inline bool same(const pixeli& a, const pixeli& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// NaN (from a damaged key's radii) gives 0.
inline uint16_t clamp16(double v) {
    return static_cast<uint16_t>(!(v > 0) ? 0 : v > 65535 ? 65535 : v);
}

// The centre moved by d along one channel (0 red, 1 green, 2 blue).
inline pixeli along(int channel, float d, uint16_t alpha = 65535) {
    float c[3] = {kCentre[0], kCentre[1], kCentre[2]};
    c[channel] += d;
    return {clamp16(c[0]), clamp16(c[1]), clamp16(c[2]), alpha};
}

// Pixels chosen to sit on every decision edge of a key with radii around the given ones:
// near each shell along random directions and along the axes, at the backing and within its
// noise, at 0 and 65535, plus uniform random colours.
inline std::vector<pixeli> adversarial_pixels(const fixcoef& key, uint32_t seed, int random_count) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> any(0, 65535);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<pixeli> px;
    auto add = [&](double r, double g, double b) {
        px.push_back({clamp16(r), clamp16(g), clamp16(b), static_cast<uint16_t>(any(rng))});
    };
    const float* c = key.center;
    for (int i = 0; i < random_count; ++i) add(any(rng), any(rng), any(rng));
    // Backing and its noise.
    for (int d = -3; d <= 3; ++d) {
        add(c[0] + d, c[1], c[2]);
        add(c[0], c[1] + d, c[2]);
        add(c[0], c[1], c[2] + d);
        add(c[0] + d, c[1] - d, c[2] + d);
    }
    for (int i = 0; i < 64; ++i)
        add(c[0] + unit(rng) * 40, c[1] + unit(rng) * 40, c[2] + unit(rng) * 40);
    // Extremes.
    for (int m = 0; m < 8; ++m) {
        add(m & 1 ? 65535 : 0, m & 2 ? 65535 : 0, m & 4 ? 65535 : 0);
    }
    // Near each shell: along every axis and along random directions, just inside, on and just
    // outside each radius.
    const float* shells[3] = {key.inner_radius, key.mid_radius, key.outer_radius};
    for (int a = 0; a < kNumAxes; ++a) {
        for (const float* radius : shells) {
            for (float f : {0.5f, 0.999f, 1.0f, 1.001f, 1.5f}) {
                const float r = radius[a] * f;
                add(c[0] + axtable[a][0] * r, c[1] + axtable[a][1] * r, c[2] + axtable[a][2] * r);
            }
        }
    }
    for (int i = 0; i < 400; ++i) {
        float v[3] = {unit(rng), unit(rng), unit(rng)};
        const float len = korv_vec_length(v[0], v[1], v[2]);
        if (len < 1e-3f) continue;
        const float* radius = shells[i % 3];
        const float r = radius[i % kNumAxes] * (0.9f + 0.2f * (unit(rng) + 1.0f) * 0.5f);
        add(c[0] + v[0] / len * r, c[1] + v[1] / len * r, c[2] + v[2] / len * r);
    }
    // Face borders: directions between two axes of a face.
    for (int f = 0; f < kNumFaces; ++f) {
        const int a0 = surax[f][0], a1 = surax[f][1];
        const float r = key.mid_radius[a0];
        add(c[0] + (axtable[a0][0] + axtable[a1][0]) * 0.5f * r,
            c[1] + (axtable[a0][1] + axtable[a1][1]) * 0.5f * r,
            c[2] + (axtable[a0][2] + axtable[a1][2]) * 0.5f * r);
    }
    return px;
}

// Radii that vary per axis, with degenerate faces: some axes at radius 0 on every shell.
inline void rough_radii(fixcoef* key, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int i = 0; i < kNumAxes; ++i) {
        const float in = 500.0f + 3000.0f * u(rng);
        const float mid = in + 6000.0f * u(rng);
        const float out = mid + 10000.0f * u(rng);
        const bool flat = i % 11 == 3;
        key->inner_radius[i] = flat ? 0.0f : in;
        key->mid_radius[i] = flat ? 0.0f : mid;
        key->outer_radius[i] = flat ? 0.0f : out;
    }
}

// Has write fill a buffer of count pixels with four sentinels on each side, checks that the
// sentinels stayed (equal by same) and gives back the count pixels between them.
template <class Px, class Same, class Write>
std::vector<Px> guarded_run(size_t count, const Px& sentinel, Same same, Write write) {
    std::vector<Px> out(count + 8, sentinel);
    write(out.data() + 4);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(same(out[i], sentinel)) << "wrote before the run";
        EXPECT_TRUE(same(out[count + 4 + i], sentinel)) << "wrote past the run";
    }
    return {out.begin() + 4, out.begin() + 4 + static_cast<long>(count)};
}

}  // namespace kernel_fixture
