// The scanline key shared by the 16-bit and 8-bit kernels: the per-run constants, the scalar
// form of one run (the reference every vector form must match bit for bit) and the entry
// points of the vector forms. Internal to the kernels; callers use korvproc16.h / korvproc8.h.
//
// One body serves both pixel types: an 8-bit kernel is the 16-bit kernel with the backing
// test and the colour on the 8-bit scale, the face lookup on 16-bit differences and the dot
// product scaled by 257. With the 16-bit constants (scale 1) every extra step is exact, so the
// one body gives both kernels' arithmetic to the unit.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/kernels/korvproc16.h"
#include "engine/model/fixcoef.h"
#include "engine/model/gen_geometry.h"
#include "engine/model/pixels.h"
#include "engine/model/shell_geometry.h"

namespace korv_kernel {

// Per-run constants, read from the prepared record once per run.
struct KeyRun {
    float tc[3];      // centre of the backing test and of the spill-free colour (kernel scale)
    float fc[3];      // centre the face lookup measures from (16-bit scale)
    float tol;        // backing tolerance of the key input (kernel scale)
    float dot_scale;  // 1 for 16-bit pixels; 257 turns an 8-bit dot product into 16-bit units
    float full;       // 65535 or 255
    float matte_k;    // 1 / full in single precision
    int32_t full_i;
    const float* planes;  // simd_planes: 128 entries of five 4-lane vectors
    bool foreground;      // foreground kernel (replace_complement) instead of the replace kernel
    bool masked;          // ext_mask kernel: the matte pass runs
    bool back_colour;     // replacement colour is `back` instead of the plate pixel
    int32_t back[3];      // back_color on the kernel's scale
    // Set for a key on the generated geometry: the face lookup is getsegment_libkorv4 of this
    // record. Only run_reference reads it (the vector forms look up the fixed faces).
    const fixcoef* generated;
};

// One run of a scanline kernel. plate and matte may be null; alpha is the 8-bit alpha plane
// (null for 16-bit pixels).
template <class Px>
struct RunArgs {
    const Px* source;
    const Px* key;
    const Px* plate;
    const Px* matte;
    Px* out;
    unsigned char* alpha;
    int count;
};

// Per-pixel-type facts: channel access and the constants a run takes from the record.
template <class Px>
struct PixelTraits;

template <>
struct PixelTraits<pixeli> {
    static constexpr int32_t kFull = 65535;
    static constexpr float kMatteK = kKorv16ToUnit;
    static constexpr float kDotScale = 1.0f;
    static int32_t r(const pixeli& p) { return p.r; }
    static int32_t g(const pixeli& p) { return p.g; }
    static int32_t b(const pixeli& p) { return p.b; }
    static void put(pixeli* out, unsigned char*, int i, int32_t r, int32_t g, int32_t b,
                    int32_t a) {
        out[i] = {static_cast<uint16_t>(r), static_cast<uint16_t>(g), static_cast<uint16_t>(b),
                  static_cast<uint16_t>(a)};
    }
};

template <>
struct PixelTraits<pixel_bgr8> {
    static constexpr int32_t kFull = 255;
    static constexpr float kMatteK = 0.003921569f;  // 1/255 in single precision
    static constexpr float kDotScale = 257.0f;
    static int32_t r(const pixel_bgr8& p) { return p.r; }
    static int32_t g(const pixel_bgr8& p) { return p.g; }
    static int32_t b(const pixel_bgr8& p) { return p.b; }
    static void put(pixel_bgr8* out, unsigned char* alpha, int i, int32_t r, int32_t g, int32_t b,
                    int32_t a) {
        out[i] = {static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)};
        alpha[i] = static_cast<unsigned char>(a);
    }
};

// max(x, 0) and min(x, hi) exactly as the vector max/min instructions compute them:
// NaN gives the second operand, so a NaN is limited to 0.
inline float max0(float x) {
    return x > 0.0f ? x : 0.0f;
}
inline float limit(float x, float hi) {
    const float m = max0(x);
    return m < hi ? m : hi;
}

// The centre truncated toward zero and kept on the colour scale: a damaged key's NaN or huge
// centre is defined here and cannot overflow the byte arithmetic of the 8-bit kernels.
inline int32_t limit_centre(float c) {
    return korv_trunc_limit(c, 65535);
}

// The constants of one run of a prepared record. foreground / masked name the kernel.
template <class Px>
KeyRun make_run(const fixcoef* coef, bool foreground, bool masked) {
    using T = PixelTraits<Px>;
    KeyRun run{};
    const bool eight = T::kFull == 255;
    for (int ch = 0; ch < 3; ++ch) {
        if (eight) {
            // The 8-bit centre is the high byte of the truncated 16-bit centre.
            const int32_t c16 = limit_centre(coef->center[ch]);
            run.fc[ch] = static_cast<float>(c16);
            run.tc[ch] = static_cast<float>(c16 >> 8);
            run.back[ch] = coef->back_color[ch] >> 8;
        } else {
            run.fc[ch] = coef->center[ch];
            run.tc[ch] = coef->center[ch];
            run.back[ch] = coef->back_color[ch];
        }
    }
    run.tol = eight ? coef->center_tol8 : coef->center_tol;
    run.dot_scale = T::kDotScale;
    run.full = static_cast<float>(T::kFull);
    run.full_i = T::kFull;
    run.matte_k = T::kMatteK;
    run.planes = coef->simd_planes;
    run.foreground = foreground;
    run.masked = masked;
    run.back_colour =
        (coef->flag & (fixcoef_flag::replace_color | fixcoef_flag::replace_complement)) ==
        fixcoef_flag::replace_color;
    return run;
}

// Where a colour's ray crosses the three shells, and whether it is backing.
struct Crossing {
    bool backing;
    float t_in, t_out, t_mid;
};

// Ray parameter gap / q of one shell; a plane the ray runs along (q exactly 0) crosses at 0.
inline float ray_param(float gap, float q) {
    return q == 0.0f ? 0.0f : gap / q;
}

// Face of the fixed geometry whose cone holds the differences d (16-bit scale), through the
// reference lookup; always 0..127.
inline int reference_face(float dR, float dG, float dB) {
    const int o = (dR > 0.0f ? 1 : 0) | (dG > 0.0f ? 2 : 0) | (dB > 0.0f ? 4 : 0);
    const float x = std::fabs(dR), y = std::fabs(dG), z = std::fabs(dB);
    const bool odd = o == 1 || o == 2 || o == 4 || o == 7;
    const float u = odd ? x : z, w = odd ? z : x;
    const int face = drawtritable(o, y, u + w, w, y + u, u, y + w);
    return face < 0 ? 0 : face > kNumFaces - 1 ? kNumFaces - 1 : face;
}

inline Crossing reference_crossing(const KeyRun& run, float r, float g, float b, float tol) {
    Crossing c{};
    c.backing = std::fabs(r - run.tc[0]) < tol && std::fabs(g - run.tc[1]) < tol &&
                std::fabs(b - run.tc[2]) < tol;
    const float s = run.dot_scale;
    const int face = run.generated
                         ? getsegment_libkorv4(r * s, g * s, b * s, run.generated)
                         : reference_face(r * s - run.fc[0], g * s - run.fc[1], b * s - run.fc[2]);
    const float* e = run.planes + kSimdFloatsPerFace * face;
    float t[3];
    for (int j = 0; j < 3; ++j) {
        const float q = ((r * e[j] + g * e[4 + j]) + b * e[8 + j]) * s - e[12 + j];
        t[j] = ray_param(e[16 + j], q);
    }
    c.t_in = t[0];
    c.t_out = t[1];
    c.t_mid = t[2];
    return c;
}

// The scanline key of one run, one pixel at a time in the order of its steps. This is the
// reference form: every vector form gives these outputs bit for bit.
template <class Px>
void run_reference(const KeyRun& run, const RunArgs<Px>& a) {
    using T = PixelTraits<Px>;
    const bool distinct = a.source != a.key;
    for (int i = 0; i < a.count; ++i) {
        int32_t rep[3] = {0, 0, 0};  // a missing plate counts as black
        if (run.back_colour) {
            rep[0] = run.back[0], rep[1] = run.back[1], rep[2] = run.back[2];
        } else if (a.plate) {
            rep[0] = T::r(a.plate[i]), rep[1] = T::g(a.plate[i]), rep[2] = T::b(a.plate[i]);
        }
        const int32_t trans_rgb[3] = {run.foreground ? 0 : rep[0], run.foreground ? 0 : rep[1],
                                      run.foreground ? 0 : rep[2]};
        int32_t out[4] = {trans_rgb[0], trans_rgb[1], trans_rgb[2], 0};
        const int32_t m = a.matte ? T::g(a.matte[i]) : 0;

        const Px& kp = a.key[i];
        const Px& sp = a.source[i];
        const float p[3] = {static_cast<float>(T::r(sp)), static_cast<float>(T::g(sp)),
                            static_cast<float>(T::b(sp))};
        bool transparent = false;
        Crossing c =
            reference_crossing(run, static_cast<float>(T::r(kp)), static_cast<float>(T::g(kp)),
                               static_cast<float>(T::b(kp)), run.tol);
        transparent = c.backing || c.t_in >= 1.0f;
        if (!transparent && distinct) {
            c = reference_crossing(run, p[0], p[1], p[2], 1.0f);
            transparent = c.backing || c.t_in >= 1.0f;
        }
        if (a.matte && m == run.full_i) transparent = true;  // removed by the matte
        if (!transparent) {
            if (c.t_out <= 1.0f) {
                out[0] = T::r(sp), out[1] = T::g(sp), out[2] = T::b(sp), out[3] = run.full_i;
            } else {
                int32_t alpha = run.full_i;
                if (c.t_mid > 1.0f) {
                    alpha = static_cast<int32_t>(
                        limit(run.full * (1.0f - c.t_in) / (c.t_mid - c.t_in), run.full));
                }
                if (alpha == 0 && !run.foreground) {
                    transparent = true;
                } else {
                    const float blend = (1.0f - c.t_in) / (c.t_out - c.t_in);
                    for (int ch = 0; ch < 3; ++ch) {
                        const float s = run.tc[ch] + (p[ch] - run.tc[ch]) * c.t_out;
                        float v;
                        if (run.foreground) {
                            v = s;
                        } else {
                            const float r = static_cast<float>(rep[ch]);
                            v = (max0(s) - r) * blend + r;
                        }
                        out[ch] = static_cast<int32_t>(limit(v, run.full));
                    }
                    out[3] = alpha;
                }
            }
            if (!transparent && run.masked && a.matte && m != 0) {
                out[3] = static_cast<int32_t>(static_cast<float>(out[3]) *
                                              static_cast<float>(run.full_i - m) * run.matte_k);
                if (out[3] == 0 && !run.foreground) {
                    out[0] = rep[0], out[1] = rep[1], out[2] = rep[2];
                }
            }
        }
        if (transparent) {
            out[0] = trans_rgb[0], out[1] = trans_rgb[1], out[2] = trans_rgb[2], out[3] = 0;
        }
        T::put(a.out, a.alpha, i, out[0], out[1], out[2], out[3]);
    }
}

// The float key of a run (super_key_npm on each pixel, then the matte's scale) on the vector
// paths. Its reference form is super_key_npm itself. The key input and a distinct source are
// tested against the key rounded to 16 bits, so the face lookup, backing test and crossings
// are those of integer colours; the colour written is the float source's.
struct FloatRun {
    KeyRun key;       // tc: the centre truncated toward zero; tol: the backing tolerance
    float pc[3];      // centre of the spill-free colour (prepared_center)
    bool complement;  // replace_complement: no blend toward the plate
    bool masked;      // ext_mask with a matte: the alpha is scaled by the matte
};

// The float run of a prepared record, or false where only the per-pixel form keys it: a
// model key, the generated geometry, a record without a face table, or a centre so far off
// the colour cube that the float differences would not be exact.
bool make_float_run(const fixcoef* coef, bool masked, FloatRun* run);

// Vector forms of run_reference, one per instruction set (same outputs on every pixel).
void run_sse2(const KeyRun& run, const RunArgs<pixeli>& a);
void run_sse2(const KeyRun& run, const RunArgs<pixel_bgr8>& a);
void run_avx2(const KeyRun& run, const RunArgs<pixeli>& a);
void run_avx2(const KeyRun& run, const RunArgs<pixel_bgr8>& a);
void run_avx512(const KeyRun& run, const RunArgs<pixeli>& a);
void run_avx512(const KeyRun& run, const RunArgs<pixel_bgr8>& a);

void run_float_sse2(const FloatRun& run, const RunArgs<pixelf>& a);
void run_float_avx2(const FloatRun& run, const RunArgs<pixelf>& a);
void run_float_avx512(const FloatRun& run, const RunArgs<pixelf>& a);

// The run on the kernel path in effect.
template <class Px>
void run_on_path(const KeyRun& run, const RunArgs<Px>& a) {
    switch (korv_kernel_path()) {
        case KorvKernelPath::scalar:
            run_reference(run, a);
            break;
        case KorvKernelPath::sse2:
            run_sse2(run, a);
            break;
        case KorvKernelPath::avx2:
            run_avx2(run, a);
            break;
        case KorvKernelPath::avx512:
            run_avx512(run, a);
            break;
    }
}

// The float run on the vector path in effect; false on the scalar path, which keys pixel by
// pixel.
inline bool run_float_on_path(const FloatRun& run, const RunArgs<pixelf>& a) {
    switch (korv_kernel_path()) {
        case KorvKernelPath::scalar:
            return false;
        case KorvKernelPath::sse2:
            run_float_sse2(run, a);
            return true;
        case KorvKernelPath::avx2:
            run_float_avx2(run, a);
            return true;
        case KorvKernelPath::avx512:
            run_float_avx512(run, a);
            return true;
    }
    return false;
}

}  // namespace korv_kernel
