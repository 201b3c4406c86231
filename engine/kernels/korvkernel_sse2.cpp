// The scanline key on 4 lanes of the x86-64 baseline (SSE2): the path every CPU can run.
#include <emmintrin.h>

#include <cstdint>

#include "engine/kernels/korvkernel_run.h"

namespace {

constexpr int kLanes = 4;

struct VF {
    __m128 v;
};
struct VI {
    __m128i v;
};
struct VM {  // all bits set in a lane where the condition holds
    __m128 v;
};

inline VF vzero() {
    return {_mm_setzero_ps()};
}
inline VF vset(float x) {
    return {_mm_set1_ps(x)};
}
inline VI iset(int32_t x) {
    return {_mm_set1_epi32(x)};
}

inline VF operator+(VF a, VF b) {
    return {_mm_add_ps(a.v, b.v)};
}
inline VF operator-(VF a, VF b) {
    return {_mm_sub_ps(a.v, b.v)};
}
inline VF operator*(VF a, VF b) {
    return {_mm_mul_ps(a.v, b.v)};
}
inline VF operator/(VF a, VF b) {
    return {_mm_div_ps(a.v, b.v)};
}
inline VF vabs(VF a) {
    return {_mm_and_ps(a.v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)))};
}
// a > b ? a : b and a < b ? a : b, the second operand on NaN.
inline VF vmax(VF a, VF b) {
    return {_mm_max_ps(a.v, b.v)};
}
inline VF vmin(VF a, VF b) {
    return {_mm_min_ps(a.v, b.v)};
}

// Ordered comparisons: false when either side is NaN, as in C++.
inline VM cmp_lt(VF a, VF b) {
    return {_mm_cmplt_ps(a.v, b.v)};
}
inline VM cmp_le(VF a, VF b) {
    return {_mm_cmple_ps(a.v, b.v)};
}
inline VM cmp_gt(VF a, VF b) {
    return {_mm_cmpgt_ps(a.v, b.v)};
}
inline VM cmp_ge(VF a, VF b) {
    return {_mm_cmpge_ps(a.v, b.v)};
}
inline VM cmp_eq(VF a, VF b) {
    return {_mm_cmpeq_ps(a.v, b.v)};
}
inline VM icmp_eq(VI a, VI b) {
    return {_mm_castsi128_ps(_mm_cmpeq_epi32(a.v, b.v))};
}
inline VM operator&(VM a, VM b) {
    return {_mm_and_ps(a.v, b.v)};
}
inline VM operator|(VM a, VM b) {
    return {_mm_or_ps(a.v, b.v)};
}
inline VM operator^(VM a, VM b) {
    return {_mm_xor_ps(a.v, b.v)};
}
inline VM andnot(VM a, VM b) {
    return {_mm_andnot_ps(a.v, b.v)};
}  // b and not a
inline VF vclear(VM m, VF a) {
    return {_mm_andnot_ps(m.v, a.v)};
}
inline VI isel(VM m, VI a, VI b) {
    const __m128i mi = _mm_castps_si128(m.v);
    return {_mm_or_si128(_mm_and_si128(mi, a.v), _mm_andnot_si128(mi, b.v))};
}
// a where m is set, 0 elsewhere; the bitwise or of two lanes' bits.
inline VF vkeep(VM m, VF a) {
    return {_mm_and_ps(m.v, a.v)};
}
inline VF vor(VF a, VF b) {
    return {_mm_or_ps(a.v, b.v)};
}
// Whether the condition holds in every lane.
inline bool all_lanes(VM m) {
    return _mm_movemask_ps(m.v) == 0xf;
}
inline VI iclear(VM m, VI a) {
    return {_mm_andnot_si128(_mm_castps_si128(m.v), a.v)};
}
// first = m ? a : b and second = m ? b : a, by one exchange of the differing bits.
inline void vsel_pair(VM m, VF a, VF b, VF& first, VF& second) {
    const __m128 d = _mm_and_ps(m.v, _mm_xor_ps(a.v, b.v));
    first.v = _mm_xor_ps(b.v, d);
    second.v = _mm_xor_ps(a.v, d);
}

inline VI operator+(VI a, VI b) {
    return {_mm_add_epi32(a.v, b.v)};
}
inline VI operator-(VI a, VI b) {
    return {_mm_sub_epi32(a.v, b.v)};
}
// Lane 0 in every lane.
inline VI ifirst(VI a) {
    return {_mm_shuffle_epi32(a.v, 0)};
}
// The mask as integer lanes, -1 where set; each lane shifted left by N bits.
inline VI imask(VM m) {
    return {_mm_castps_si128(m.v)};
}
template <int N>
inline VI ishl(VI a) {
    return {_mm_slli_epi32(a.v, N)};
}
inline VF to_float(VI a) {
    return {_mm_cvtepi32_ps(a.v)};
}
// Toward zero; callers limit the value into range first.
inline VI trunc_int(VF a) {
    return {_mm_cvttps_epi32(a.v)};
}
inline VI iload(const int32_t* p) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
}
inline void istore(int32_t* p, VI a) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a.v);
}

inline VF vloadu(const float* p) {
    return {_mm_loadu_ps(p)};
}
inline void vstoreu(float* p, VF a) {
    _mm_storeu_ps(p, a.v);
}
// The 4 x 4 transpose of the rows a, b, c, d.
inline void vtranspose4(VF& a, VF& b, VF& c, VF& d) {
    const __m128 t0 = _mm_unpacklo_ps(a.v, b.v), t1 = _mm_unpacklo_ps(c.v, d.v);
    const __m128 t2 = _mm_unpackhi_ps(a.v, b.v), t3 = _mm_unpackhi_ps(c.v, d.v);
    a.v = _mm_movelh_ps(t0, t1);
    b.v = _mm_movehl_ps(t1, t0);
    c.v = _mm_movelh_ps(t2, t3);
    d.v = _mm_movehl_ps(t3, t2);
}

// Four pixeli to their R, G, B channels.
inline void load16(const pixeli* p, VI& r, VI& g, VI& b) {
    const __m128 v0 = _mm_loadu_ps(reinterpret_cast<const float*>(p));      // px 0 1
    const __m128 v1 = _mm_loadu_ps(reinterpret_cast<const float*>(p + 2));  // px 2 3
    const __m128i rg = _mm_castps_si128(_mm_shuffle_ps(v0, v1, 0x88));      // R | G << 16
    const __m128i ba = _mm_castps_si128(_mm_shuffle_ps(v0, v1, 0xdd));
    const __m128i low = _mm_set1_epi32(0xffff);
    r.v = _mm_and_si128(rg, low);
    g.v = _mm_srli_epi32(rg, 16);
    b.v = _mm_and_si128(ba, low);
}

// Channels 0..65535 back to four pixeli.
inline void store16(pixeli* p, VI r, VI g, VI b, VI a) {
    const __m128i rg = _mm_or_si128(r.v, _mm_slli_epi32(g.v, 16));
    const __m128i ba = _mm_or_si128(b.v, _mm_slli_epi32(a.v, 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi32(rg, ba));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2), _mm_unpackhi_epi32(rg, ba));
}

// Quantity v (0 nx, 1 ny, 2 nz, 3 dot, 4 gap) of four lanes' face entries, turned from
// shells in lanes into one vector per shell (inner, outer, middle) with pixels in lanes.
inline void load_quantity(const float* const e[kLanes], int v, VF out[3]) {
    const __m128 r0 = _mm_loadu_ps(e[0] + 4 * v), r1 = _mm_loadu_ps(e[1] + 4 * v);
    const __m128 r2 = _mm_loadu_ps(e[2] + 4 * v), r3 = _mm_loadu_ps(e[3] + 4 * v);
    const __m128 t0 = _mm_unpacklo_ps(r0, r1), t1 = _mm_unpacklo_ps(r2, r3);
    const __m128 t2 = _mm_unpackhi_ps(r0, r1), t3 = _mm_unpackhi_ps(r2, r3);
    out[0].v = _mm_movelh_ps(t0, t1);
    out[1].v = _mm_movehl_ps(t1, t0);
    out[2].v = _mm_movelh_ps(t2, t3);
}

}  // namespace

#define KORV_KERNEL_MASK_INT
#include "engine/kernels/korvkernel_simd_body.h"

namespace korv_kernel {

void run_sse2(const KeyRun& run, const RunArgs<pixeli>& a) {
    run_vector(run, a);
}
void run_sse2(const KeyRun& run, const RunArgs<pixel_bgr8>& a) {
    run_vector(run, a);
}
void run_float_sse2(const FloatRun& run, const RunArgs<pixelf>& a) {
    run_float_vector(run, a);
}

}  // namespace korv_kernel
