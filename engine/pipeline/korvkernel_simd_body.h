// The vector form of the scanline key, written once over a lane type. Each instruction-set
// file defines, in its unnamed namespace, kLanes, the float, integer and mask lane types VF,
// VI and VM with their operations (comparisons give VM; vsel / isel choose by a VM; ibits(m, v)
// is v where m is set and 0 elsewhere; vclear(m, x) is 0 where m is set and x elsewhere), load16 /
// store16 (kLanes pixeli <-> channels) and load_quantity (one quantity of kLanes face entries, one
// vector per shell), and then includes this file; everything here lands in that file's unnamed
// namespace, so the copies built for different instruction sets never meet at link time.
//
// Include korvkernel_run.h before switching the instruction set (it holds ordinary inline
// functions that must keep the baseline code generation).
//
// Every lane computes exactly what run_reference computes for its pixel: the same single
// precision operations in the same order, the same NaN rules (ordered comparisons, max/min
// returning their second operand), and only the choice between results made by masks.
#pragma once

#include <cstdint>

#include "engine/pipeline/korvkernel_run.h"

namespace {

// The block is one straight run of vector code: inlined whole, so constants are hoisted out of
// the pixel loop and no lane vector goes through memory between the steps.
#define KORV_BLOCK_INLINE inline __attribute__((always_inline))

using korv_kernel::KeyRun;
using korv_kernel::PixelTraits;
using korv_kernel::RunArgs;

// Integer channels of kLanes pixels.
struct Block {
    VI r, g, b;
};

inline void load_block(const pixeli* p, Block& o) {
    load16(p, o.r, o.g, o.b);
}

inline void load_block(const pixel_bgr8* p, Block& o) {
    alignas(64) int32_t r[kLanes], g[kLanes], b[kLanes];
    for (int i = 0; i < kLanes; ++i) r[i] = p[i].r, g[i] = p[i].g, b[i] = p[i].b;
    o.r = iload(r), o.g = iload(g), o.b = iload(b);
}

inline void store_block(pixeli* out, unsigned char*, VI r, VI g, VI b, VI a) {
    store16(out, r, g, b, a);
}

inline void store_block(pixel_bgr8* out, unsigned char* alpha, VI r, VI g, VI b, VI a) {
    alignas(64) int32_t sr[kLanes], sg[kLanes], sb[kLanes], sa[kLanes];
    istore(sr, r), istore(sg, g), istore(sb, b), istore(sa, a);
    for (int i = 0; i < kLanes; ++i) {
        out[i] = {static_cast<uint8_t>(sb[i]), static_cast<uint8_t>(sg[i]),
                  static_cast<uint8_t>(sr[i])};
        alpha[i] = static_cast<unsigned char>(sa[i]);
    }
}

inline VF vlimit(VF x, VF hi) {
    return vmin(vmax(x, vzero()), hi);
}
inline VF vmax0(VF x) {
    return vmax(x, vzero());
}

// m ? a : b between masks.
inline VM msel(VM m, VM a, VM b) {
    return (m & a) | andnot(m, b);
}

// Face of the fixed geometry for each lane's differences, without branches: every test of
// both subdivision levels is evaluated and the first-level triangle picks which ones count.
KORV_BLOCK_INLINE VI face_index(VF dR, VF dG, VF dB) {
    const VF zero = vzero(), three = vset(3.0f);
    const VM pr = cmp_gt(dR, zero), pg = cmp_gt(dG, zero), pb = cmp_gt(dB, zero);
    const VI octant = ibits(pr, 1) | ibits(pg, 2) | ibits(pb, 4);
    const VF x = vabs(dR), y = vabs(dG), z = vabs(dB);
    const VM odd = pr ^ pg ^ pb;  // octants 1, 2, 4, 7 measure U on red
    const VF u = vsel(odd, x, z), w = vsel(odd, z, x);
    // The pairs (y, U + W), (W, y + U), (U, y + W).
    const VF a1 = y, b1 = u + w, a2 = w, b2 = y + u, a3 = u, b3 = y + w;
    const VM c1 = cmp_gt(a1, b1), c2 = cmp_gt(a2, b2), c3 = cmp_gt(a3, b3);
    const VM is1 = andnot(c1, c2);  // c2 and not c1
    const VM is2 = andnot(c1 | c2, c3);
    const VM is3 = vnot(c1 | c2 | c3);
    const VM p1 = cmp_gt(three * a1, b1), q1 = cmp_gt(a1, three * b1), r1 = cmp_gt(b1, three * a1);
    const VM p2 = cmp_gt(three * a2, b2), q2 = cmp_gt(a2, three * b2), r2 = cmp_gt(b2, three * a2);
    const VM p3 = cmp_gt(three * a3, b3), q3 = cmp_gt(a3, three * b3), r3 = cmp_gt(b3, three * a3);
    const VM t1 = msel(c1, q1, msel(is3, r1, p1));
    const VM t2 = msel(is1, q2, msel(is3, r2, p2));
    const VM t3 = msel(is2, q3, msel(is3, r3, p3));
    const VI k1 = ibits(is1, 1) | ibits(is2, 2) | ibits(is3, 3);
    const VM s1 = andnot(t1, t2), s2 = andnot(t1 | t2, t3), s3 = vnot(t1 | t2 | t3);
    const VI k2 = ibits(s1, 1) | ibits(s2, 2) | ibits(s3, 3);
    return octant + ishl<3>(k1) + ishl<5>(k2);
}

struct VCross {
    VM backing;
    VF t_in, t_out, t_mid;
};

// num / den where den is not 0. A lane whose den is exactly 0 divides by 1 instead: every
// lane divides, also those whose result is not used, and none may divide by zero.
inline VF safe_div(VF num, VF den) {
    return num / vsel(cmp_eq(den, vzero()), vset(1.0f), den);
}

// gap / q with 0 where q is exactly 0.
inline VF ray_param(VF gap, VF q) {
    return vclear(cmp_eq(q, vzero()), safe_div(gap, q));
}

// The crossings of kLanes colours. Each quantity of the face entries (nx, ny, nz, dot, gap) is
// gathered for all lanes and folded into the three shells' sums at once, in the scalar order
// ((r nx + g ny) + b nz) * scale - dot.
template <class Px>
KORV_BLOCK_INLINE VCross crossing(const KeyRun& run, VF r, VF g, VF b, VF tol) {
    constexpr bool kScaled = PixelTraits<Px>::kDotScale != 1.0f;  // x * 1 is exact: skip it
    VCross c;
    c.backing = cmp_lt(vabs(r - vset(run.tc[0])), tol) & cmp_lt(vabs(g - vset(run.tc[1])), tol) &
                cmp_lt(vabs(b - vset(run.tc[2])), tol);
    const VF s = vset(run.dot_scale);
    VF dr = r, dg = g, db = b;
    if constexpr (kScaled) dr = r * s, dg = g * s, db = b * s;
    const VI face = face_index(dr - vset(run.fc[0]), dg - vset(run.fc[1]), db - vset(run.fc[2]));
    // Byte offsets of the lanes' entries: face * 80.
    alignas(32) int32_t offset[kLanes];
    istore(offset, ishl<6>(face) + ishl<4>(face));
    const float* e[kLanes];
    const char* base = reinterpret_cast<const char*>(run.planes);
    for (int i = 0; i < kLanes; ++i) e[i] = reinterpret_cast<const float*>(base + offset[i]);

    VF f[3], acc[3];
    load_quantity(e, 0, f);
    for (int j = 0; j < 3; ++j) acc[j] = r * f[j];
    load_quantity(e, 1, f);
    for (int j = 0; j < 3; ++j) acc[j] = acc[j] + g * f[j];
    load_quantity(e, 2, f);
    for (int j = 0; j < 3; ++j) acc[j] = acc[j] + b * f[j];
    if constexpr (kScaled) {
        for (int j = 0; j < 3; ++j) acc[j] = acc[j] * s;
    }
    load_quantity(e, 3, f);
    for (int j = 0; j < 3; ++j) acc[j] = acc[j] - f[j];
    load_quantity(e, 4, f);
    c.t_in = ray_param(f[0], acc[0]);
    c.t_out = ray_param(f[1], acc[1]);
    c.t_mid = ray_param(f[2], acc[2]);
    return c;
}

// kLanes pixels starting at the given pointers (plate and matte may be null).
template <class Px, bool Foreground, bool Distinct>
KORV_BLOCK_INLINE void key_block(const KeyRun& run, const Px* src, const Px* key, const Px* plate,
                                 const Px* matte, Px* out, unsigned char* alpha) {
    const VF one = vset(1.0f), full = vset(run.full);
    const VI full_i = iset(run.full_i), zero_i = iset(0);

    Block kb;
    load_block(key, kb);
    const VF kr = to_float(kb.r), kg = to_float(kb.g), kbl = to_float(kb.b);
    VCross c = crossing<Px>(run, kr, kg, kbl, vset(run.tol));
    VM trans = c.backing | cmp_ge(c.t_in, one);

    Block pb = kb;
    VF p[3] = {kr, kg, kbl};
    if constexpr (Distinct) {
        load_block(src, pb);
        p[0] = to_float(pb.r), p[1] = to_float(pb.g), p[2] = to_float(pb.b);
        c = crossing<Px>(run, p[0], p[1], p[2], one);
        trans = trans | c.backing | cmp_ge(c.t_in, one);
    }

    VI rep[3] = {zero_i, zero_i, zero_i};  // the replacement colour; a missing plate is black
    if constexpr (!Foreground) {
        if (run.back_colour) {
            rep[0] = iset(run.back[0]), rep[1] = iset(run.back[1]), rep[2] = iset(run.back[2]);
        } else if (plate) {
            Block lb;
            load_block(plate, lb);
            rep[0] = lb.r, rep[1] = lb.g, rep[2] = lb.b;
        }
    }

    const VM fg = cmp_le(c.t_out, one);
    // Alpha and blend are used only where t_in < 1 < t_mid (t_out): their divisors are not 0.
    VI a = trunc_int(vlimit(safe_div(full * (one - c.t_in), c.t_mid - c.t_in), full));
    a = isel(cmp_gt(c.t_mid, one), a, full_i);

    VI o[3];
    const VI pi[3] = {pb.r, pb.g, pb.b};
    if constexpr (Foreground) {
        for (int ch = 0; ch < 3; ++ch) {
            const VF tc = vset(run.tc[ch]);
            o[ch] = trunc_int(vlimit(tc + (p[ch] - tc) * c.t_out, full));
        }
    } else {
        const VF blend = safe_div(one - c.t_in, c.t_out - c.t_in);
        for (int ch = 0; ch < 3; ++ch) {
            const VF tc = vset(run.tc[ch]);
            const VF r = to_float(rep[ch]);
            o[ch] = trunc_int(vlimit((vmax0(tc + (p[ch] - tc) * c.t_out) - r) * blend + r, full));
        }
        // Alpha 0 inside the transition makes the pixel transparent, unless it is foreground.
        trans = trans | andnot(fg, icmp_eq(a, zero_i));
    }
    VI oa = isel(fg, full_i, a);
    for (int ch = 0; ch < 3; ++ch) o[ch] = isel(fg, pi[ch], o[ch]);
    const VI tr[3] = {Foreground ? zero_i : rep[0], Foreground ? zero_i : rep[1],
                      Foreground ? zero_i : rep[2]};
    for (int ch = 0; ch < 3; ++ch) o[ch] = isel(trans, tr[ch], o[ch]);
    oa = isel(trans, zero_i, oa);

    if (matte) {
        Block mb;
        load_block(matte, mb);
        const VI m = mb.g;
        if (run.masked) {
            const VI scaled = trunc_int(to_float(oa) * to_float(full_i - m) * vset(run.matte_k));
            oa = isel(icmp_eq(m, zero_i), oa, scaled);
            if constexpr (!Foreground) {
                const VM gone = icmp_eq(oa, zero_i);
                for (int ch = 0; ch < 3; ++ch) o[ch] = isel(gone, rep[ch], o[ch]);
            }
        }
        const VM removed = icmp_eq(m, full_i);
        for (int ch = 0; ch < 3; ++ch) o[ch] = isel(removed, tr[ch], o[ch]);
        oa = isel(removed, zero_i, oa);
    }
    store_block(out, alpha, o[0], o[1], o[2], oa);
}

template <class Px, bool Foreground, bool Distinct>
void run_loop(const KeyRun& run, const RunArgs<Px>& a) {
    int i = 0;
    for (; i + kLanes <= a.count; i += kLanes) {
        key_block<Px, Foreground, Distinct>(
            run, a.source + i, a.key + i, a.plate ? a.plate + i : nullptr,
            a.matte ? a.matte + i : nullptr, a.out + i, a.alpha ? a.alpha + i : nullptr);
    }
    const int rest = a.count - i;
    if (rest <= 0) return;
    // The tail goes through the same block on copies padded with black, so no lane reads or
    // writes past the run.
    Px s[kLanes] = {}, k[kLanes] = {}, pl[kLanes] = {}, mt[kLanes] = {}, o[kLanes] = {};
    unsigned char al[kLanes] = {};
    for (int j = 0; j < rest; ++j) {
        s[j] = a.source[i + j];
        k[j] = a.key[i + j];
        if (a.plate) pl[j] = a.plate[i + j];
        if (a.matte) mt[j] = a.matte[i + j];
    }
    key_block<Px, Foreground, Distinct>(run, s, Distinct ? k : s, a.plate ? pl : nullptr,
                                        a.matte ? mt : nullptr, o, al);
    for (int j = 0; j < rest; ++j) {
        a.out[i + j] = o[j];
        if (a.alpha) a.alpha[i + j] = al[j];
    }
}

template <class Px>
void run_vector(const KeyRun& run, const RunArgs<Px>& a) {
    const bool distinct = a.source != a.key;
    if (run.foreground) {
        distinct ? run_loop<Px, true, true>(run, a) : run_loop<Px, true, false>(run, a);
    } else {
        distinct ? run_loop<Px, false, true>(run, a) : run_loop<Px, false, false>(run, a);
    }
}

#undef KORV_BLOCK_INLINE

}  // namespace
