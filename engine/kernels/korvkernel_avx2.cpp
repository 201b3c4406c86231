// The scanline key on 8 lanes of AVX2. Only this file is built for AVX2 (by the pragma below,
// not by a compile flag, so that no inline function of a shared header is ever compiled for
// it); its entry points run only after a run-time CPU check. No FMA: every multiply and add is
// rounded on its own, as in the scalar form.
#include <immintrin.h>

#include <cstdint>

#include "engine/kernels/korvkernel_run.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

constexpr int kLanes = 8;

struct VF {
    __m256 v;
};
struct VI {
    __m256i v;
};
struct VM {  // all bits set in a lane where the condition holds
    __m256 v;
};

inline VF vzero() {
    return {_mm256_setzero_ps()};
}
inline VF vset(float x) {
    return {_mm256_set1_ps(x)};
}
inline VI iset(int32_t x) {
    return {_mm256_set1_epi32(x)};
}

inline VF operator+(VF a, VF b) {
    return {_mm256_add_ps(a.v, b.v)};
}
inline VF operator-(VF a, VF b) {
    return {_mm256_sub_ps(a.v, b.v)};
}
inline VF operator*(VF a, VF b) {
    return {_mm256_mul_ps(a.v, b.v)};
}
inline VF operator/(VF a, VF b) {
    return {_mm256_div_ps(a.v, b.v)};
}
inline VF vabs(VF a) {
    return {_mm256_and_ps(a.v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)))};
}
// a > b ? a : b and a < b ? a : b, the second operand on NaN.
inline VF vmax(VF a, VF b) {
    return {_mm256_max_ps(a.v, b.v)};
}
inline VF vmin(VF a, VF b) {
    return {_mm256_min_ps(a.v, b.v)};
}

// Ordered comparisons: false when either side is NaN, as in C++.
inline VM cmp_lt(VF a, VF b) {
    return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)};
}
inline VM cmp_le(VF a, VF b) {
    return {_mm256_cmp_ps(a.v, b.v, _CMP_LE_OQ)};
}
inline VM cmp_gt(VF a, VF b) {
    return {_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)};
}
inline VM cmp_ge(VF a, VF b) {
    return {_mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ)};
}
inline VM cmp_eq(VF a, VF b) {
    return {_mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ)};
}
inline VM icmp_eq(VI a, VI b) {
    return {_mm256_castsi256_ps(_mm256_cmpeq_epi32(a.v, b.v))};
}
inline VM operator&(VM a, VM b) {
    return {_mm256_and_ps(a.v, b.v)};
}
inline VM operator|(VM a, VM b) {
    return {_mm256_or_ps(a.v, b.v)};
}
inline VM operator^(VM a, VM b) {
    return {_mm256_xor_ps(a.v, b.v)};
}
inline VM andnot(VM a, VM b) {
    return {_mm256_andnot_ps(a.v, b.v)};
}  // b and not a
inline VF vclear(VM m, VF a) {
    return {_mm256_andnot_ps(m.v, a.v)};
}
// m ? a : b between masks.
inline VM mask_blend(VM m, VM a, VM b) {
    return {_mm256_blendv_ps(b.v, a.v, m.v)};
}
// m ? a : b between floats.
inline VF vsel(VM m, VF a, VF b) {
    return {_mm256_blendv_ps(b.v, a.v, m.v)};
}
inline VI isel(VM m, VI a, VI b) {
    return {_mm256_blendv_epi8(b.v, a.v, _mm256_castps_si256(m.v))};
}
// Whether the condition holds in every lane.
inline bool all_lanes(VM m) {
    return _mm256_movemask_ps(m.v) == 0xff;
}
inline VI iclear(VM m, VI a) {
    return {_mm256_andnot_si256(_mm256_castps_si256(m.v), a.v)};
}
// first = m ? a : b and second = m ? b : a, by one exchange of the differing bits.
inline void vsel_pair(VM m, VF a, VF b, VF& first, VF& second) {
    const __m256 d = _mm256_and_ps(m.v, _mm256_xor_ps(a.v, b.v));
    first.v = _mm256_xor_ps(b.v, d);
    second.v = _mm256_xor_ps(a.v, d);
}

inline VI operator+(VI a, VI b) {
    return {_mm256_add_epi32(a.v, b.v)};
}
inline VI operator-(VI a, VI b) {
    return {_mm256_sub_epi32(a.v, b.v)};
}
// Lane 0 in every lane.
inline VI ifirst(VI a) {
    return {_mm256_broadcastd_epi32(_mm256_castsi256_si128(a.v))};
}
// The mask as integer lanes, -1 where set; each lane shifted left by N bits.
inline VI imask(VM m) {
    return {_mm256_castps_si256(m.v)};
}
template <int N>
inline VI ishl(VI a) {
    return {_mm256_slli_epi32(a.v, N)};
}
inline VF to_float(VI a) {
    return {_mm256_cvtepi32_ps(a.v)};
}
// Toward zero; callers limit the value into range first.
inline VI trunc_int(VF a) {
    return {_mm256_cvttps_epi32(a.v)};
}
inline void istore(int32_t* p, VI a) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a.v);
}

inline VF vloadu(const float* p) {
    return {_mm256_loadu_ps(p)};
}
inline void vstoreu(float* p, VF a) {
    _mm256_storeu_ps(p, a.v);
}
// The 4 x 4 transpose of the rows a, b, c, d within each 128-bit half.
inline void vtranspose4(VF& a, VF& b, VF& c, VF& d) {
    const __m256d t0 = _mm256_castps_pd(_mm256_unpacklo_ps(a.v, b.v));
    const __m256d t1 = _mm256_castps_pd(_mm256_unpacklo_ps(c.v, d.v));
    const __m256d t2 = _mm256_castps_pd(_mm256_unpackhi_ps(a.v, b.v));
    const __m256d t3 = _mm256_castps_pd(_mm256_unpackhi_ps(c.v, d.v));
    a.v = _mm256_castpd_ps(_mm256_unpacklo_pd(t0, t1));
    b.v = _mm256_castpd_ps(_mm256_unpackhi_pd(t0, t1));
    c.v = _mm256_castpd_ps(_mm256_unpacklo_pd(t2, t3));
    d.v = _mm256_castpd_ps(_mm256_unpackhi_pd(t2, t3));
}

// Eight pixeli to their R, G, B channels. The lanes hold pixels 0 1 4 5 | 2 3 6 7: the
// order only has to be the same for every array of the block, and store16 puts it back.
inline void load16(const pixeli* p, VI& r, VI& g, VI& b) {
    const __m256 v0 = _mm256_loadu_ps(reinterpret_cast<const float*>(p));      // px 0 1 | 2 3
    const __m256 v1 = _mm256_loadu_ps(reinterpret_cast<const float*>(p + 4));  // px 4 5 | 6 7
    const __m256i rg = _mm256_castps_si256(_mm256_shuffle_ps(v0, v1, 0x88));   // R | G << 16
    const __m256i ba = _mm256_castps_si256(_mm256_shuffle_ps(v0, v1, 0xdd));
    const __m256i low = _mm256_set1_epi32(0xffff);
    r.v = _mm256_and_si256(rg, low);
    g.v = _mm256_srli_epi32(rg, 16);
    b.v = _mm256_and_si256(ba, low);
}

// Channels 0..65535 in the lane order of load16 back to eight pixeli.
inline void store16(pixeli* p, VI r, VI g, VI b, VI a) {
    const __m256i rg = _mm256_or_si256(r.v, _mm256_slli_epi32(g.v, 16));
    const __m256i ba = _mm256_or_si256(b.v, _mm256_slli_epi32(a.v, 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_unpacklo_epi32(rg, ba));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 4), _mm256_unpackhi_epi32(rg, ba));
}

// Quantity v (0 nx, 1 ny, 2 nz, 3 dot, 4 gap) of eight lanes' face entries, turned from
// shells in lanes into one vector per shell (inner, outer, middle) with pixels in lanes. Each
// 256-bit row holds lane i in its low half and lane i + 4 in its high half.
inline void load_quantity(const float* const e[kLanes], int v, VF out[3]) {
    __m256 r[4];
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(e[i] + 4 * v)),
                                    _mm_loadu_ps(e[i + 4] + 4 * v), 1);
    }
    const __m256d t0 = _mm256_castps_pd(_mm256_unpacklo_ps(r[0], r[1]));
    const __m256d t1 = _mm256_castps_pd(_mm256_unpacklo_ps(r[2], r[3]));
    const __m256d t2 = _mm256_castps_pd(_mm256_unpackhi_ps(r[0], r[1]));
    const __m256d t3 = _mm256_castps_pd(_mm256_unpackhi_ps(r[2], r[3]));
    out[0].v = _mm256_castpd_ps(_mm256_unpacklo_pd(t0, t1));
    out[1].v = _mm256_castpd_ps(_mm256_unpackhi_pd(t0, t1));
    out[2].v = _mm256_castpd_ps(_mm256_unpacklo_pd(t2, t3));
}

// Quantities v and v + 1 of eight lanes' face entries as load_quantity gives them, from one
// 32-byte row per lane: vector loads are the scarce resource here (two a cycle), shuffles are
// not. The rows are transposed within their 128-bit halves, then the halves regrouped.
inline void load_quantity_pair(const float* const e[kLanes], int v, VF first[3], VF second[3]) {
    __m256 row[kLanes];
    for (int i = 0; i < kLanes; ++i) {
        row[i] = _mm256_loadu_ps(e[i] + 4 * v);
        // Held in a register: the compiler would otherwise load it again for each shuffle.
        __asm__("" : "+x"(row[i]));
    }
    __m256 lanes[2][3];  // [lanes 0-3, 4-7][shell]: quantity v | quantity v + 1
    for (int h = 0; h < 2; ++h) {
        const __m256* r = row + 4 * h;
        const __m256d s0 = _mm256_castps_pd(_mm256_unpacklo_ps(r[0], r[1]));
        const __m256d s1 = _mm256_castps_pd(_mm256_unpackhi_ps(r[0], r[1]));
        const __m256d s2 = _mm256_castps_pd(_mm256_unpacklo_ps(r[2], r[3]));
        const __m256d s3 = _mm256_castps_pd(_mm256_unpackhi_ps(r[2], r[3]));
        lanes[h][0] = _mm256_castpd_ps(_mm256_unpacklo_pd(s0, s2));
        lanes[h][1] = _mm256_castpd_ps(_mm256_unpackhi_pd(s0, s2));
        lanes[h][2] = _mm256_castpd_ps(_mm256_unpacklo_pd(s1, s3));
    }
    for (int j = 0; j < 3; ++j) {
        first[j].v = _mm256_permute2f128_ps(lanes[0][j], lanes[1][j], 0x20);
        second[j].v = _mm256_permute2f128_ps(lanes[0][j], lanes[1][j], 0x31);
    }
}

// Bytes 0..7 to eight lanes, and each lane's low byte back to bytes 0..7.
inline VI widen_bytes(__m128i x) {
    return {_mm256_cvtepu8_epi32(x)};
}
inline __m128i narrow_bytes(VI a) {
    const __m256i low = _mm256_shuffle_epi8(
        a.v, _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8,
                              12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    return _mm_unpacklo_epi32(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1));
}

}  // namespace

#define KORV_KERNEL_BYTE_SHUFFLE
#define KORV_KERNEL_MASK_BLEND
#define KORV_KERNEL_FLOAT_BLEND
#define KORV_KERNEL_QUANTITY_PAIRS
#define KORV_KERNEL_MASK_INT
#include "engine/kernels/korvkernel_simd_body.h"

namespace korv_kernel {

void run_avx2(const KeyRun& run, const RunArgs<pixeli>& a) {
    run_vector(run, a);
}
void run_avx2(const KeyRun& run, const RunArgs<pixel_bgr8>& a) {
    run_vector(run, a);
}
void run_float_avx2(const FloatRun& run, const RunArgs<pixelf>& a) {
    run_float_vector(run, a);
}

}  // namespace korv_kernel

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
