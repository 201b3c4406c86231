// The scanline key on 16 lanes of AVX-512 (F and BW), with conditions in mask registers. Only
// this file is built for AVX-512 (by the pragma below, not by a compile flag, so that no inline
// function of a shared header is ever compiled for it); its entry points run only after a
// run-time CPU check. No FMA: every multiply and add is rounded on its own, as in the scalar
// form.
// This compiler's AVX-512 intrinsics start from a deliberately undefined register and draw false
// "uninitialized" warnings where they are inlined; the warnings are off for that header only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cstdint>

#include "engine/kernels/korvkernel_run.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
#endif

namespace {

constexpr int kLanes = 16;

struct VF {
    __m512 v;
};
struct VI {
    __m512i v;
};
struct VM {  // one bit per lane
    __mmask16 m;
};

inline VF vzero() {
    return {_mm512_setzero_ps()};
}
inline VF vset(float x) {
    return {_mm512_set1_ps(x)};
}
inline VI iset(int32_t x) {
    return {_mm512_set1_epi32(x)};
}

inline VF operator+(VF a, VF b) {
    return {_mm512_add_ps(a.v, b.v)};
}
inline VF operator-(VF a, VF b) {
    return {_mm512_sub_ps(a.v, b.v)};
}
inline VF operator*(VF a, VF b) {
    return {_mm512_mul_ps(a.v, b.v)};
}
inline VF operator/(VF a, VF b) {
    return {_mm512_div_ps(a.v, b.v)};
}
inline VF vabs(VF a) {
    return {_mm512_castsi512_ps(
        _mm512_and_si512(_mm512_castps_si512(a.v), _mm512_set1_epi32(0x7fffffff)))};
}
// a > b ? a : b and a < b ? a : b, the second operand on NaN.
inline VF vmax(VF a, VF b) {
    return {_mm512_max_ps(a.v, b.v)};
}
inline VF vmin(VF a, VF b) {
    return {_mm512_min_ps(a.v, b.v)};
}

// Ordered comparisons: false when either side is NaN, as in C++.
inline VM cmp_lt(VF a, VF b) {
    return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_LT_OQ)};
}
inline VM cmp_le(VF a, VF b) {
    return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_LE_OQ)};
}
inline VM cmp_gt(VF a, VF b) {
    return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_GT_OQ)};
}
inline VM cmp_ge(VF a, VF b) {
    return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_GE_OQ)};
}
inline VM cmp_eq(VF a, VF b) {
    return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_EQ_OQ)};
}
inline VM icmp_eq(VI a, VI b) {
    return {_mm512_cmpeq_epi32_mask(a.v, b.v)};
}
inline VM operator&(VM a, VM b) {
    return {_kand_mask16(a.m, b.m)};
}
inline VM operator|(VM a, VM b) {
    return {_kor_mask16(a.m, b.m)};
}
inline VM operator^(VM a, VM b) {
    return {_kxor_mask16(a.m, b.m)};
}
inline VM andnot(VM a, VM b) {
    return {_kandn_mask16(a.m, b.m)};
}  // b and not a
inline VF vclear(VM m, VF a) {
    return {_mm512_maskz_mov_ps(_knot_mask16(m.m), a.v)};
}
// m ? a : b between floats.
inline VF vsel(VM m, VF a, VF b) {
    return {_mm512_mask_blend_ps(m.m, b.v, a.v)};
}
inline VI isel(VM m, VI a, VI b) {
    return {_mm512_mask_blend_epi32(m.m, b.v, a.v)};
}
// Whether the condition holds in every lane.
inline bool all_lanes(VM m) {
    return m.m == 0xffff;
}
inline VI iclear(VM m, VI a) {
    return {_mm512_maskz_mov_epi32(_knot_mask16(m.m), a.v)};
}
// first = m ? a : b and second = m ? b : a.
inline void vsel_pair(VM m, VF a, VF b, VF& first, VF& second) {
    first.v = _mm512_mask_blend_ps(m.m, b.v, a.v);
    second.v = _mm512_mask_blend_ps(m.m, a.v, b.v);
}
inline VI ibits(VM m, int32_t bits) {
    return {_mm512_maskz_mov_epi32(m.m, _mm512_set1_epi32(bits))};
}

inline VI operator+(VI a, VI b) {
    return {_mm512_add_epi32(a.v, b.v)};
}
inline VI operator-(VI a, VI b) {
    return {_mm512_sub_epi32(a.v, b.v)};
}
// Lane 0 in every lane.
inline VI ifirst(VI a) {
    return {_mm512_broadcastd_epi32(_mm512_castsi512_si128(a.v))};
}
inline VF to_float(VI a) {
    return {_mm512_cvtepi32_ps(a.v)};
}
// Toward zero; callers limit the value into range first.
inline VI trunc_int(VF a) {
    return {_mm512_cvttps_epi32(a.v)};
}
inline void istore(int32_t* p, VI a) {
    _mm512_storeu_si512(p, a.v);
}

inline VF vloadu(const float* p) {
    return {_mm512_loadu_ps(p)};
}
inline void vstoreu(float* p, VF a) {
    _mm512_storeu_ps(p, a.v);
}
// The 4 x 4 transpose of the rows a, b, c, d within each 128-bit block.
inline void vtranspose4(VF& a, VF& b, VF& c, VF& d) {
    const __m512d t0 = _mm512_castps_pd(_mm512_unpacklo_ps(a.v, b.v));
    const __m512d t1 = _mm512_castps_pd(_mm512_unpacklo_ps(c.v, d.v));
    const __m512d t2 = _mm512_castps_pd(_mm512_unpackhi_ps(a.v, b.v));
    const __m512d t3 = _mm512_castps_pd(_mm512_unpackhi_ps(c.v, d.v));
    a.v = _mm512_castpd_ps(_mm512_unpacklo_pd(t0, t1));
    b.v = _mm512_castpd_ps(_mm512_unpackhi_pd(t0, t1));
    c.v = _mm512_castpd_ps(_mm512_unpacklo_pd(t2, t3));
    d.v = _mm512_castpd_ps(_mm512_unpackhi_pd(t2, t3));
}

// Sixteen pixeli to their R, G, B channels. The 128-bit blocks of the lanes hold pixels
// 0 1 8 9 | 2 3 10 11 | 4 5 12 13 | 6 7 14 15: the order only has to be the same for every
// array of the block, and store16 puts it back.
inline void load16(const pixeli* p, VI& r, VI& g, VI& b) {
    const __m512 v0 = _mm512_loadu_ps(p);
    const __m512 v1 = _mm512_loadu_ps(p + 8);
    const __m512i rg = _mm512_castps_si512(_mm512_shuffle_ps(v0, v1, 0x88));  // R | G << 16
    const __m512i ba = _mm512_castps_si512(_mm512_shuffle_ps(v0, v1, 0xdd));
    const __m512i low = _mm512_set1_epi32(0xffff);
    r.v = _mm512_and_si512(rg, low);
    g.v = _mm512_srli_epi32(rg, 16);
    b.v = _mm512_and_si512(ba, low);
}

// Channels 0..65535 in the lane order of load16 back to sixteen pixeli.
inline void store16(pixeli* p, VI r, VI g, VI b, VI a) {
    const __m512i rg = _mm512_or_si512(r.v, _mm512_slli_epi32(g.v, 16));
    const __m512i ba = _mm512_or_si512(b.v, _mm512_slli_epi32(a.v, 16));
    _mm512_storeu_si512(p, _mm512_unpacklo_epi32(rg, ba));
    _mm512_storeu_si512(p + 8, _mm512_unpackhi_epi32(rg, ba));
}

// Quantity v (0 nx, 1 ny, 2 nz, 3 dot, 4 gap) of sixteen lanes' face entries, turned from
// shells in lanes into one vector per shell (inner, outer, middle) with pixels in lanes. Row i
// holds lanes i, i + 4, i + 8 and i + 12 in its four 128-bit blocks.
inline void load_quantity(const float* const e[kLanes], int v, VF out[3]) {
    __m512 r[4];
    for (int i = 0; i < 4; ++i) {
        __m512 row = _mm512_castps128_ps512(_mm_loadu_ps(e[i] + 4 * v));
        row = _mm512_insertf32x4(row, _mm_loadu_ps(e[i + 4] + 4 * v), 1);
        row = _mm512_insertf32x4(row, _mm_loadu_ps(e[i + 8] + 4 * v), 2);
        r[i] = _mm512_insertf32x4(row, _mm_loadu_ps(e[i + 12] + 4 * v), 3);
    }
    const __m512d t0 = _mm512_castps_pd(_mm512_unpacklo_ps(r[0], r[1]));
    const __m512d t1 = _mm512_castps_pd(_mm512_unpacklo_ps(r[2], r[3]));
    const __m512d t2 = _mm512_castps_pd(_mm512_unpackhi_ps(r[0], r[1]));
    const __m512d t3 = _mm512_castps_pd(_mm512_unpackhi_ps(r[2], r[3]));
    out[0].v = _mm512_castpd_ps(_mm512_unpacklo_pd(t0, t1));
    out[1].v = _mm512_castpd_ps(_mm512_unpackhi_pd(t0, t1));
    out[2].v = _mm512_castpd_ps(_mm512_unpacklo_pd(t2, t3));
}

// Bytes 0..15 to sixteen lanes, and each lane's low byte back to bytes 0..15.
inline VI widen_bytes(__m128i x) {
    return {_mm512_cvtepu8_epi32(x)};
}
inline __m128i narrow_bytes(VI a) {
    return _mm512_cvtepi32_epi8(a.v);
}

}  // namespace

#define KORV_KERNEL_BYTE_SHUFFLE
#define KORV_KERNEL_FLOAT_BLEND
#include "engine/kernels/korvkernel_simd_body.h"

namespace korv_kernel {

void run_avx512(const KeyRun& run, const RunArgs<pixeli>& a) {
    run_vector(run, a);
}
void run_avx512(const KeyRun& run, const RunArgs<pixel_bgr8>& a) {
    run_vector(run, a);
}
void run_float_avx512(const FloatRun& run, const RunArgs<pixelf>& a) {
    run_float_vector(run, a);
}

}  // namespace korv_kernel

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
