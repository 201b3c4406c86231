// The vector form of the scanline key, written once over a lane type. Each instruction-set
// file defines, in its unnamed namespace, kLanes, the float, integer and mask lane types VF,
// VI and VM with their operations (comparisons give VM; isel chooses by a VM, vsel_pair gives
// both choices at once; vclear / iclear (m, x) is 0 where m is set and x elsewhere; ifirst is
// lane 0 in every lane; sets without integer masks define ibits(m, v), v where m is set and 0
// elsewhere, and sets without a float blend vkeep(m, x), likewise, and vor, the bitwise or), load16
// / store16 (kLanes pixeli <-> channels, lanes in an order of the file's own) and load_quantity
// (one quantity of kLanes face entries, one vector per shell); files with byte shuffles also define
// widen_bytes / narrow_bytes and KORV_KERNEL_BYTE_SHUFFLE for the 8-bit pixels; files that read two
// quantities at once define load_quantity_pair and KORV_KERNEL_QUANTITY_PAIRS; files whose masks
// are integer lanes define imask(m) (the lanes, -1 where set) and ishl<n>(v) with
// KORV_KERNEL_MASK_INT; files with a one-instruction blend define it as mask_blend(m, a, b) (masks)
// with KORV_KERNEL_MASK_BLEND and vsel(m, a, b) (floats) with KORV_KERNEL_FLOAT_BLEND, both m ? a :
// b. Then they include this file; everything here lands in that file's unnamed namespace, so the
// copies built for different instruction sets never meet at link time.
//
// The instruction-set files hold only single instructions and their own shuffle sequences;
// every helper composed of those lives here, so the paths cannot drift apart.
//
// Include korvkernel_run.h before switching the instruction set (it holds ordinary inline
// functions that must keep the baseline code generation).
//
// Every lane computes exactly what run_reference computes for its pixel: the same single
// precision operations in the same order, the same NaN rules (ordered comparisons, max/min
// returning their second operand), and only the choice between results made by masks.
#pragma once

#include <cstdint>
#include <type_traits>

#include "engine/kernels/korvkernel_run.h"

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

#ifdef KORV_KERNEL_BYTE_SHUFFLE
// The 3 * kLanes bytes of kLanes pixel_bgr8 as 16-byte chunks (a last half chunk in the low 8
// bytes); nothing past the pixels is read or written.
constexpr int kBgrBytes = 3 * kLanes, kBgrChunks = (kBgrBytes + 15) / 16;
static_assert(kLanes == 8 || kLanes == 16);

// Shuffle masks per 16-byte chunk and channel: split takes, for the lanes' bytes 0..15, byte
// 3 * lane + ch of the chunk; merge puts channel ch's lane bytes at their places in the chunk.
struct ByteMasks {
    alignas(16) int8_t split[kBgrChunks][3][16];
    alignas(16) int8_t merge[kBgrChunks][3][16];
};

constexpr ByteMasks make_byte_masks() {
    ByteMasks m{};
    for (int chunk = 0; chunk < kBgrChunks; ++chunk) {
        for (int ch = 0; ch < 3; ++ch) {
            for (int i = 0; i < 16; ++i) {
                const int k = 3 * i + ch - 16 * chunk;
                m.split[chunk][ch][i] = static_cast<int8_t>(k >= 0 && k < 16 ? k : -128);
                const int j = 16 * chunk + i;
                m.merge[chunk][ch][i] = static_cast<int8_t>(j % 3 == ch ? j / 3 : -128);
            }
        }
    }
    return m;
}

constexpr ByteMasks kByteMasks = make_byte_masks();

inline __m128i split_mask(int chunk, int ch) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kByteMasks.split[chunk][ch]));
}
inline __m128i merge_mask(int chunk, int ch) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kByteMasks.merge[chunk][ch]));
}

inline void load_block(const pixel_bgr8* p, Block& o) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(p);
    __m128i x[kBgrChunks];
    for (int k = 0; k < kBgrChunks; ++k) {
        x[k] = 16 * k + 16 <= kBgrBytes
                   ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k))
                   : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + 16 * k));
    }
    VI* const dst[3] = {&o.b, &o.g, &o.r};  // byte order b, g, r
    for (int ch = 0; ch < 3; ++ch) {
        __m128i c = _mm_shuffle_epi8(x[0], split_mask(0, ch));
        for (int k = 1; k < kBgrChunks; ++k) {
            c = _mm_or_si128(c, _mm_shuffle_epi8(x[k], split_mask(k, ch)));
        }
        *dst[ch] = widen_bytes(c);
    }
}

// The low byte of each channel, as the scalar form's conversion to uint8_t keeps it.
inline void store_block(pixel_bgr8* out, unsigned char* alpha, VI r, VI g, VI b, VI a) {
    const __m128i c[3] = {narrow_bytes(b), narrow_bytes(g), narrow_bytes(r)};
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    for (int k = 0; k < kBgrChunks; ++k) {
        __m128i x = _mm_shuffle_epi8(c[0], merge_mask(k, 0));
        x = _mm_or_si128(x, _mm_shuffle_epi8(c[1], merge_mask(k, 1)));
        x = _mm_or_si128(x, _mm_shuffle_epi8(c[2], merge_mask(k, 2)));
        if (16 * k + 16 <= kBgrBytes) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16 * k), x);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + 16 * k), x);
        }
    }
    const __m128i av = narrow_bytes(a);
    if constexpr (kLanes == 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(alpha), av);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(alpha), av);
    }
}
#else
inline void load_block(const pixel_bgr8* p, Block& o) {
    alignas(64) int32_t r[kLanes], g[kLanes], b[kLanes];
    for (int i = 0; i < kLanes; ++i) r[i] = p[i].r, g[i] = p[i].g, b[i] = p[i].b;
    o.r = iload(r), o.g = iload(g), o.b = iload(b);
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
#endif

inline void store_block(pixeli* out, unsigned char*, VI r, VI g, VI b, VI a) {
    store16(out, r, g, b, a);
}

inline VF vlimit(VF x, VF hi) {
    return vmin(vmax(x, vzero()), hi);
}
inline VF vmax0(VF x) {
    return vmax(x, vzero());
}

// m ? a : b between masks (one instruction where the set has a blend).
inline VM msel(VM m, VM a, VM b) {
#ifdef KORV_KERNEL_MASK_BLEND
    return mask_blend(m, a, b);
#else
    return (m & a) | andnot(m, b);
#endif
}

// Byte offset into the face table of the face of the fixed geometry for each lane's differences,
// without branches: every test of both subdivision levels is evaluated and the first-level
// triangle picks which ones count. The face is octant + 8 k1 + 32 k2, where k1 (k2) is the
// index of the first of three tests of its level that holds, 3 if none does; that index is
// 3 minus the number of the running ors of the tests that hold, so it is summed from masks.
// x, y, z are the differences' absolute values.
KORV_BLOCK_INLINE VI face_offset(VF dR, VF dG, VF dB, VF x, VF y, VF z) {
    constexpr int32_t kEntry = kSimdFloatsPerFace * static_cast<int32_t>(sizeof(float));
    // The sum is built as the tests are made, so each mask dies early (16 registers on AVX2).
    // Where masks are integer lanes (-1 where set), sums of masks count the tests that hold
    // (negated) and shifts scale them, so no constant but one is read; elsewhere each mask
    // selects its share of the offset.
#ifdef KORV_KERNEL_MASK_INT
    static_assert(kEntry == 64 + 16);
    auto sum3 = [](VM a, VM b, VM c) { return (imask(a) + imask(b)) + imask(c); };
#endif
    const VF zero = vzero(), three = vset(3.0f);
    const VM pr = cmp_gt(dR, zero), pg = cmp_gt(dG, zero), pb = cmp_gt(dB, zero);
    const VM odd = pr ^ pg ^ pb;  // octants 1, 2, 4, 7 measure U on red
#ifdef KORV_KERNEL_MASK_INT
    const VI neg_octant = imask(pr) + (ishl<1>(imask(pg)) + ishl<2>(imask(pb)));
#else
    VI offset = iset(3 * 8 * kEntry + 3 * 32 * kEntry) +
                ((ibits(pr, kEntry) + ibits(pg, 2 * kEntry)) + ibits(pb, 4 * kEntry));
#endif
    VF u, w;
    vsel_pair(odd, x, z, u, w);
    // The pairs (y, U + W), (W, y + U), (U, y + W).
    const VF a1 = y, b1 = u + w, a2 = w, b2 = y + u, a3 = u, b3 = y + w;
    const VM c1 = cmp_gt(a1, b1), c2 = cmp_gt(a2, b2), c3 = cmp_gt(a3, b3);
    const VM o12 = c1 | c2, o123 = o12 | c3;  // none of the three holds outside o123
    const VM is1 = andnot(c1, c2);            // c2 and not c1
    const VM is2 = andnot(o12, c3);
#ifdef KORV_KERNEL_MASK_INT
    const VI neg_held1 = sum3(c1, o12, o123);
#else
    offset = offset - ((ibits(c1, 8 * kEntry) + ibits(o12, 8 * kEntry)) + ibits(o123, 8 * kEntry));
#endif
    // Second level: a > 3b on the first level's pair, 3a > b on the others, b > 3a on all when
    // no first-level test held.
    auto second = [&](VM is, VF a, VF b) {
        return msel(is, cmp_gt(a, three * b),
                    msel(o123, cmp_gt(three * a, b), cmp_gt(b, three * a)));
    };
    const VM t1 = second(c1, a1, b1);
    const VM u12 = t1 | second(is1, a2, b2);
    const VM u123 = u12 | second(is2, a3, b3);
#ifdef KORV_KERNEL_MASK_INT
    // face = octant + 8 (3 - held1) + 32 (3 - held2), times kEntry.
    const VI t = ishl<3>(neg_held1 + ishl<2>(sum3(t1, u12, u123))) - neg_octant;
    return iset(3 * 8 * kEntry + 3 * 32 * kEntry) + (ishl<6>(t) + ishl<4>(t));
#else
    return offset - ((ibits(t1, 32 * kEntry) + ibits(u12, 32 * kEntry)) + ibits(u123, 32 * kEntry));
#endif
}

// The middle shell's ray parameter is kept as its gap and divisor: only the transition math
// divides them.
struct VCross {
    VM backing;
    VF t_in, t_out;
    VF mid_gap, mid_q;
};

// den with its zero lanes made 1 (with a blend) or 1 of their sign, so every lane may divide.
// The quotient of such a lane is never used (see safe_div and ray_param), so the sign is free.
inline VF nonzero(VF den) {
#ifdef KORV_KERNEL_FLOAT_BLEND
    return vsel(cmp_eq(den, vzero()), vset(1.0f), den);
#else
    return vor(den, vkeep(cmp_eq(den, vzero()), vset(1.0f)));
#endif
}

// num / den where den is not 0. A lane whose den is exactly 0 divides by 1 instead: every lane
// divides, also those whose result is not used, and none may divide by zero.
inline VF safe_div(VF num, VF den) {
    return num / nonzero(den);
}

// gap / q with 0 where q is exactly 0.
inline VF ray_param(VF gap, VF q) {
    return vclear(cmp_eq(q, vzero()), safe_div(gap, q));
}

// What the backing test and the face lookup found of a block of colours.
enum BlockFaces : uint8_t { kAllBacking, kOneFace, kSeveralFaces };

// The backing test of kLanes colours (within tol of the backing on every channel) and, unless
// every lane is backing, their face table offsets.
template <class Px>
KORV_BLOCK_INLINE BlockFaces backing_and_faces(const KeyRun& run, VF r, VF g, VF b, VF tol,
                                               VM& backing, int32_t* offset) {
    const VF dr = r - vset(run.tc[0]), dg = g - vset(run.tc[1]), db = b - vset(run.tc[2]);
    const VF ar = vabs(dr), ag = vabs(dg), ab = vabs(db);
    backing = cmp_lt(ar, tol) & cmp_lt(ag, tol) & cmp_lt(ab, tol);
    if (all_lanes(backing)) return kAllBacking;
    VI o;
    if constexpr (PixelTraits<Px>::kDotScale == 1.0f) {
        // 16 bits: the face centre is the test centre and x * 1 is exact, so the lookup's
        // differences are the test's.
        o = face_offset(dr, dg, db, ar, ag, ab);
    } else {
        const VF s = vset(run.dot_scale);
        const VF fr = r * s - vset(run.fc[0]), fg = g * s - vset(run.fc[1]),
                 fb = b * s - vset(run.fc[2]);
        o = face_offset(fr, fg, fb, vabs(fr), vabs(fg), vabs(fb));
    }
    istore(offset, o);
    return all_lanes(icmp_eq(o, ifirst(o))) ? kOneFace : kSeveralFaces;
}

// The ray parameters of kLanes colours on the faces at the given offsets. Each quantity of the
// face entries (nx, ny, nz, dot, gap) is gathered for all lanes (OneFace: read once for all)
// and folded into the three shells' sums at once, in the scalar order
// ((r nx + g ny) + b nz) * scale - dot.
template <class Px, bool OneFace>
KORV_BLOCK_INLINE void shell_params(const KeyRun& run, const int32_t* offset, VF r, VF g, VF b,
                                    VCross& c) {
    const float* e[kLanes];
    const char* base = reinterpret_cast<const char*>(run.planes);
    for (int i = 0; i < (OneFace ? 1 : kLanes); ++i) {
        e[i] = reinterpret_cast<const float*>(base + offset[i]);
    }
    auto quantity = [&e](int v, VF out[3]) {
        if constexpr (OneFace) {
            for (int j = 0; j < 3; ++j) out[j] = vset(e[0][4 * v + j]);
        } else {
            load_quantity(e, v, out);
        }
    };

    // Quantities v and v + 1 at once where the set reads them so.
    auto quantities = [&](int v, VF out[3], VF next[3]) {
#ifdef KORV_KERNEL_QUANTITY_PAIRS
        if constexpr (!OneFace) {
            load_quantity_pair(e, v, out, next);
            return;
        }
#endif
        quantity(v, out);
        quantity(v + 1, next);
    };

    VF f[3], f2[3], acc[3];
    quantities(0, f, f2);
    for (int j = 0; j < 3; ++j) acc[j] = r * f[j];
    for (int j = 0; j < 3; ++j) acc[j] = acc[j] + g * f2[j];
    quantities(2, f, f2);
    for (int j = 0; j < 3; ++j) acc[j] = acc[j] + b * f[j];
    if constexpr (PixelTraits<Px>::kDotScale != 1.0f) {
        const VF s = vset(run.dot_scale);
        for (int j = 0; j < 3; ++j) acc[j] = acc[j] * s;
    }
    for (int j = 0; j < 3; ++j) acc[j] = acc[j] - f2[j];
    quantity(4, f);
    c.t_in = ray_param(f[0], acc[0]);
    c.t_out = ray_param(f[1], acc[1]);
    c.mid_gap = f[2], c.mid_q = acc[2];
}

// No crossing: the parameters of a block that is backing in every lane.
inline void no_crossing(VCross& c) {
    c.t_in = c.t_out = c.mid_gap = c.mid_q = vzero();
}

// The crossings of kLanes colours in one go.
template <class Px>
KORV_BLOCK_INLINE VCross crossing(const KeyRun& run, VF r, VF g, VF b, VF tol) {
    VCross c;
    alignas(64) int32_t offset[kLanes];
    switch (backing_and_faces<Px>(run, r, g, b, tol, c.backing, offset)) {
        case kAllBacking:  // every lane is transparent: no crossing is needed
            no_crossing(c);
            break;
        case kOneFace:
            shell_params<Px, true>(run, offset, r, g, b, c);
            break;
        case kSeveralFaces:
            shell_params<Px, false>(run, offset, r, g, b, c);
            break;
    }
    return c;
}

// The channels of kLanes pixels as floats.
struct Colour {
    Block i;
    VF r, g, b;
};

template <class Px>
KORV_BLOCK_INLINE Colour load_colour(const Px* p) {
    Colour c;
    load_block(p, c.i);
    c.r = to_float(c.i.r), c.g = to_float(c.i.g), c.b = to_float(c.i.b);
    return c;
}

// The key of kLanes pixels starting at the given pointers (plate and matte may be null), given
// their key input's colour and crossing. Channels are named values, not arrays: the compiler
// kept the arrays on the stack across the branches.
template <class Px, bool Foreground, bool Distinct>
KORV_BLOCK_INLINE void finish_block(const KeyRun& run, const Colour& kc, const VCross& kx,
                                    const Px* src, const Px* plate, const Px* matte, Px* out,
                                    unsigned char* alpha) {
    const VF one = vset(1.0f), full = vset(run.full);
    const VI full_i = iset(run.full_i), zero_i = iset(0);

    // Field by field: a copy of the whole structure goes through memory in halves.
    VF t_in = kx.t_in, t_out = kx.t_out, mid_gap = kx.mid_gap, mid_q = kx.mid_q;
    VM trans = kx.backing | cmp_ge(t_in, one);
    // The colour keyed: the key input's, read from the chunk where it is used (held in
    // registers over the branches it went to the stack), or the source's.
    Colour sc;
    if constexpr (Distinct) {
        sc = load_colour(src);
        if (!all_lanes(trans)) {  // a lane the key makes transparent stays so
            const VCross sx = crossing<Px>(run, sc.r, sc.g, sc.b, one);
            t_in = sx.t_in, t_out = sx.t_out, mid_gap = sx.mid_gap, mid_q = sx.mid_q;
            trans = trans | sx.backing | cmp_ge(t_in, one);
        }
    }

    VI rr = zero_i, rg = zero_i, rb = zero_i;  // the replacement colour; a missing plate is black
    if constexpr (!Foreground) {
        if (run.back_colour) {
            rr = iset(run.back[0]), rg = iset(run.back[1]), rb = iset(run.back[2]);
        } else if (plate) {
            Block lb;
            load_block(plate, lb);
            rr = lb.r, rg = lb.g, rb = lb.b;
        }
    }

    const VM fg = cmp_le(t_out, one);
    // Where every lane is transparent or foreground, the selects below fix all outputs without
    // alpha or blend; the transition math is then skipped (the face lookup stays branch-free).
    VI a = zero_i, or_ = zero_i, og = zero_i, ob = zero_i;
    if (!all_lanes(trans | fg)) {
        // Alpha and blend are used only where t_in < 1 < t_mid (t_out): their divisors are not 0.
        const VF t_mid = ray_param(mid_gap, mid_q);
        a = trunc_int(vlimit(safe_div(full * (one - t_in), t_mid - t_in), full));
        a = isel(cmp_gt(t_mid, one), a, full_i);
        if constexpr (Foreground) {
            auto spill_free = [&](VF p, float centre) {
                const VF tc = vset(centre);
                return trunc_int(vlimit(tc + (p - tc) * t_out, full));
            };
            or_ = spill_free(Distinct ? sc.r : kc.r, run.tc[0]);
            og = spill_free(Distinct ? sc.g : kc.g, run.tc[1]);
            ob = spill_free(Distinct ? sc.b : kc.b, run.tc[2]);
        } else {
            const VF blend = safe_div(one - t_in, t_out - t_in);
            auto blended = [&](VF p, float centre, VI rep) {
                const VF tc = vset(centre), r = to_float(rep);
                return trunc_int(vlimit((vmax0(tc + (p - tc) * t_out) - r) * blend + r, full));
            };
            or_ = blended(Distinct ? sc.r : kc.r, run.tc[0], rr);
            og = blended(Distinct ? sc.g : kc.g, run.tc[1], rg);
            ob = blended(Distinct ? sc.b : kc.b, run.tc[2], rb);
            // Alpha 0 inside the transition makes the pixel transparent, unless it is foreground.
            trans = trans | andnot(fg, icmp_eq(a, zero_i));
        }
    }
    // Foreground lanes keep the colour; transparent ones get the replacement (foreground
    // kernel: black) with alpha 0.
    auto settle = [&](VI o, VI keep, VI rep) {
        o = isel(fg, keep, o);
        return Foreground ? iclear(trans, o) : isel(trans, rep, o);
    };
    or_ = settle(or_, Distinct ? sc.i.r : kc.i.r, rr);
    og = settle(og, Distinct ? sc.i.g : kc.i.g, rg);
    ob = settle(ob, Distinct ? sc.i.b : kc.i.b, rb);
    VI oa = iclear(trans, isel(fg, full_i, a));

    if (matte) {
        Block mb;
        load_block(matte, mb);
        const VI m = mb.g;
        if (run.masked) {
            const VI scaled = trunc_int(to_float(oa) * to_float(full_i - m) * vset(run.matte_k));
            oa = isel(icmp_eq(m, zero_i), oa, scaled);
            if constexpr (!Foreground) {
                const VM gone = icmp_eq(oa, zero_i);
                or_ = isel(gone, rr, or_), og = isel(gone, rg, og), ob = isel(gone, rb, ob);
            }
        }
        const VM removed = icmp_eq(m, full_i);
        if constexpr (Foreground) {
            or_ = iclear(removed, or_), og = iclear(removed, og), ob = iclear(removed, ob);
        } else {
            or_ = isel(removed, rr, or_), og = isel(removed, rg, og), ob = isel(removed, rb, ob);
        }
        oa = iclear(removed, oa);
    }
    store_block(out, alpha, or_, og, ob, oa);
}

// A run is keyed in chunks of up to kChunkBlocks blocks, in three passes over each chunk: the
// faces of the key input, the crossings on those faces, then the rest of the key. In one pass
// the blocks do not depend on one another, so the long chain of one block (face lookup, table
// loads, divisions) overlaps with the next block's instead of running after it.
constexpr int kChunkBlocks = 8;

struct Chunk {
    alignas(64) int32_t offset[kChunkBlocks][kLanes];
    Colour key[kChunkBlocks];
    VCross cross[kChunkBlocks];
    BlockFaces faces[kChunkBlocks];
};

// `blocks` blocks from pixel `first` of the run (1 <= blocks <= kChunkBlocks).
template <class Px, bool Foreground, bool Distinct>
KORV_BLOCK_INLINE void key_chunk(const KeyRun& run, const RunArgs<Px>& a, int first, int blocks,
                                 Chunk& ch) {
    const VF tol = vset(run.tol);
    for (int k = 0; k < blocks; ++k) {
        Colour& kc = ch.key[k];
        load_block(a.key + first + k * kLanes, kc.i);
        const VF r = to_float(kc.i.r), g = to_float(kc.i.g), b = to_float(kc.i.b);
        kc.r = r, kc.g = g, kc.b = b;
        ch.faces[k] = backing_and_faces<Px>(run, r, g, b, tol, ch.cross[k].backing, ch.offset[k]);
    }
    for (int k = 0; k < blocks; ++k) {
        VCross& c = ch.cross[k];
        const Colour& kc = ch.key[k];
        switch (ch.faces[k]) {
            case kAllBacking:  // every lane is transparent: no crossing is needed
                no_crossing(c);
                break;
            case kOneFace:
                shell_params<Px, true>(run, ch.offset[k], kc.r, kc.g, kc.b, c);
                break;
            case kSeveralFaces:
                shell_params<Px, false>(run, ch.offset[k], kc.r, kc.g, kc.b, c);
                break;
        }
    }
    for (int k = 0; k < blocks; ++k) {
        const int i = first + k * kLanes;
        finish_block<Px, Foreground, Distinct>(
            run, ch.key[k], ch.cross[k], a.source + i, a.plate ? a.plate + i : nullptr,
            a.matte ? a.matte + i : nullptr, a.out + i, a.alpha ? a.alpha + i : nullptr);
    }
}

template <class Px, bool Foreground, bool Distinct>
void run_loop(const KeyRun& run_in, const RunArgs<Px>& a_in) {
    // Local copies: the stores of the passes cannot alias them, so their fields stay in
    // registers.
    const KeyRun run = run_in;
    const RunArgs<Px> a = a_in;
    Chunk ch;
    const int whole = a.count / kLanes;
    for (int b = 0; b < whole; b += kChunkBlocks) {
        const int blocks = whole - b < kChunkBlocks ? whole - b : kChunkBlocks;
        key_chunk<Px, Foreground, Distinct>(run, a, b * kLanes, blocks, ch);
    }
    const int i = whole * kLanes, rest = a.count - i;
    if (rest <= 0) return;
    // The tail goes through the same passes on copies padded with black, so no lane reads or
    // writes past the run.
    Px s[kLanes] = {}, k[kLanes] = {}, pl[kLanes] = {}, mt[kLanes] = {}, o[kLanes] = {};
    unsigned char al[kLanes] = {};
    for (int j = 0; j < rest; ++j) {
        s[j] = a.source[i + j];
        k[j] = a.key[i + j];
        if (a.plate) pl[j] = a.plate[i + j];
        if (a.matte) mt[j] = a.matte[i + j];
    }
    const RunArgs<Px> t = {
        s, Distinct ? k : s, a.plate ? pl : nullptr, a.matte ? mt : nullptr, o, al, kLanes};
    key_chunk<Px, Foreground, Distinct>(run, t, 0, 1, ch);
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

// ---- float pixels --------------------------------------------------------------------------

using korv_kernel::FloatRun;

// m ? a : b between floats.
inline VF fsel(VM m, VF a, VF b) {
#ifdef KORV_KERNEL_FLOAT_BLEND
    return vsel(m, a, b);
#else
    return vor(vkeep(m, a), vclear(m, b));
#endif
}

// The four channels of kLanes float pixels. The lanes are in an order of their own: four
// vectors of consecutive pixels, transposed within each 128-bit block, so that a pixel's four
// channels meet in one block. store_floats puts them back the same way.
struct FloatColour {
    VF r, g, b, a;
};

inline FloatColour load_floats(const pixelf* p) {
    const float* f = &p->r;
    FloatColour c{vloadu(f), vloadu(f + kLanes), vloadu(f + 2 * kLanes), vloadu(f + 3 * kLanes)};
    vtranspose4(c.r, c.g, c.b, c.a);
    return c;
}

inline void store_floats(pixelf* p, VF r, VF g, VF b, VF a) {
    vtranspose4(r, g, b, a);
    float* f = &p->r;
    vstoreu(f, r);
    vstoreu(f + kLanes, g);
    vstoreu(f + 2 * kLanes, b);
    vstoreu(f + 3 * kLanes, a);
}

// A float channel rounded to 16 bits (limited first), kept as a float.
inline VF round16(VF v) {
    return to_float(trunc_int(vlimit(v + vset(0.5f), vset(65535.0f))));
}

// The float key of kLanes pixels from index i of the run.
template <bool Complement, bool Distinct, bool Masked>
KORV_BLOCK_INLINE void float_block(const FloatRun& run, const RunArgs<pixelf>& a, int i) {
    const VF one = vset(1.0f), full = vset(65535.0f), tol = vset(run.key.tol);
    const FloatColour k = load_floats(a.key + i);
    VCross c = crossing<pixeli>(run.key, round16(k.r), round16(k.g), round16(k.b), tol);
    VM trans = c.backing | cmp_ge(c.t_in, one);
    FloatColour s = k;
    if constexpr (Distinct) {
        s = load_floats(a.source + i);
        if (!all_lanes(trans)) {  // a lane the key input makes transparent stays so
            c = crossing<pixeli>(run.key, round16(s.r), round16(s.g), round16(s.b), tol);
            trans = trans | c.backing | cmp_ge(c.t_in, one);
        }
    }
    const VM fg = cmp_le(c.t_out, one);
    VF or_ = s.r, og = s.g, ob = s.b, oa = full;
    if (!all_lanes(trans | fg)) {
        // Alpha and blend are used only where t_in < 1 < t_mid (t_out): their divisors are not 0.
        const VF t_mid = ray_param(c.mid_gap, c.mid_q);
        const VF rise = one - c.t_in;
        const VF alpha = fsel(cmp_gt(t_mid, one), safe_div(rise, t_mid - c.t_in) * full, full);
        VF rr = vzero(), rg = vzero(), rb = vzero();  // a missing plate counts as black
        if (!Complement && a.plate) {
            const FloatColour p = load_floats(a.plate + i);
            rr = p.r, rg = p.g, rb = p.b;
        }
        const VF blend = safe_div(rise, c.t_out - c.t_in);
        auto colour = [&](VF v, float centre, VF rep) {
            const VF pc = vset(centre);
            const VF spill_free = (v - pc) * c.t_out + pc;
            return Complement ? spill_free : rep + (spill_free - rep) * blend;
        };
        or_ = fsel(fg, or_, colour(s.r, run.pc[0], rr));
        og = fsel(fg, og, colour(s.g, run.pc[1], rg));
        ob = fsel(fg, ob, colour(s.b, run.pc[2], rb));
        oa = fsel(fg, oa, alpha);
    }
    or_ = vclear(trans, or_), og = vclear(trans, og), ob = vclear(trans, ob);
    oa = vclear(trans, oa);
    if constexpr (Masked) {
        const VF m = load_floats(a.matte + i).g;
        oa = (full - m) * oa * vset(kKorv16ToUnit);
    }
    store_floats(a.out + i, or_, og, ob, oa);
}

template <bool Complement, bool Distinct, bool Masked>
void float_loop(const FloatRun& run_in, const RunArgs<pixelf>& a_in) {
    const FloatRun run = run_in;
    const RunArgs<pixelf> a = a_in;
    const int whole = a.count / kLanes * kLanes;
    for (int i = 0; i < whole; i += kLanes) float_block<Complement, Distinct, Masked>(run, a, i);
    const int rest = a.count - whole;
    if (rest <= 0) return;
    // The tail on copies padded with black, so no lane reads or writes past the run.
    pixelf s[kLanes] = {}, k[kLanes] = {}, pl[kLanes] = {}, mt[kLanes] = {}, o[kLanes] = {};
    for (int j = 0; j < rest; ++j) {
        s[j] = a.source[whole + j];
        k[j] = a.key[whole + j];
        if (a.plate) pl[j] = a.plate[whole + j];
        if (a.matte) mt[j] = a.matte[whole + j];
    }
    const RunArgs<pixelf> t = {
        s, Distinct ? k : s, a.plate ? pl : nullptr, a.matte ? mt : nullptr, o, nullptr, kLanes};
    float_block<Complement, Distinct, Masked>(run, t, 0);
    for (int j = 0; j < rest; ++j) a.out[whole + j] = o[j];
}

void run_float_vector(const FloatRun& run, const RunArgs<pixelf>& a) {
    const bool distinct = a.source != a.key;
    const bool masked = run.masked && a.matte;
    auto go = [&](auto complement) {
        constexpr bool C = decltype(complement)::value;
        if (distinct) {
            masked ? float_loop<C, true, true>(run, a) : float_loop<C, true, false>(run, a);
        } else {
            masked ? float_loop<C, false, true>(run, a) : float_loop<C, false, false>(run, a);
        }
    };
    run.complement ? go(std::true_type{}) : go(std::false_type{});
}

#undef KORV_BLOCK_INLINE

}  // namespace
