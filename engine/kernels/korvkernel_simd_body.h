// The vector form of the scanline key, written once over a lane type. Each instruction-set
// file defines, in its unnamed namespace, kLanes, the float, integer and mask lane types VF,
// VI and VM with their operations (comparisons give VM; isel chooses by a VM, vsel_pair gives
// both choices at once; ibits(m, v) / vkeep(m, x) is v (x) where m is set and 0 elsewhere;
// vclear / iclear (m, x) is 0 where m is set and x elsewhere; vor is the bitwise or), load16 /
// store16 (kLanes pixeli <-> channels) and load_quantity (one quantity of kLanes face entries, one
// vector per shell); files with byte shuffles also define widen_bytes / narrow_bytes and
// KORV_KERNEL_BYTE_SHUFFLE for the 8-bit pixels; files with a one-instruction blend of masks
// define it as mask_blend(m, a, b) (m ? a : b) and KORV_KERNEL_MASK_BLEND. Then they include this
// file; everything here lands in that file's unnamed namespace, so the copies built for different
// instruction sets never meet at link time.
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
KORV_BLOCK_INLINE VI face_offset(VF dR, VF dG, VF dB) {
    constexpr int32_t kEntry = kSimdFloatsPerFace * static_cast<int32_t>(sizeof(float));
    const VF zero = vzero(), three = vset(3.0f);
    const VM pr = cmp_gt(dR, zero), pg = cmp_gt(dG, zero), pb = cmp_gt(dB, zero);
    const VF x = vabs(dR), y = vabs(dG), z = vabs(dB);
    const VM odd = pr ^ pg ^ pb;  // octants 1, 2, 4, 7 measure U on red
    VF u, w;
    vsel_pair(odd, x, z, u, w);
    // The pairs (y, U + W), (W, y + U), (U, y + W).
    const VF a1 = y, b1 = u + w, a2 = w, b2 = y + u, a3 = u, b3 = y + w;
    const VM c1 = cmp_gt(a1, b1), c2 = cmp_gt(a2, b2), c3 = cmp_gt(a3, b3);
    const VM o12 = c1 | c2, o123 = o12 | c3;  // none of the three holds outside o123
    const VM is1 = andnot(c1, c2);            // c2 and not c1
    const VM is2 = andnot(o12, c3);
    const VM p1 = cmp_gt(three * a1, b1), q1 = cmp_gt(a1, three * b1), r1 = cmp_gt(b1, three * a1);
    const VM p2 = cmp_gt(three * a2, b2), q2 = cmp_gt(a2, three * b2), r2 = cmp_gt(b2, three * a2);
    const VM p3 = cmp_gt(three * a3, b3), q3 = cmp_gt(a3, three * b3), r3 = cmp_gt(b3, three * a3);
    const VM t1 = msel(c1, q1, msel(o123, p1, r1));
    const VM t2 = msel(is1, q2, msel(o123, p2, r2));
    const VM t3 = msel(is2, q3, msel(o123, p3, r3));
    const VM u12 = t1 | t2, u123 = u12 | t3;
    const VI octant = ibits(pr, kEntry) + ibits(pg, 2 * kEntry) + ibits(pb, 4 * kEntry);
    const VI held = (ibits(c1, 8 * kEntry) + ibits(o12, 8 * kEntry)) + ibits(o123, 8 * kEntry) +
                    ((ibits(t1, 32 * kEntry) + ibits(u12, 32 * kEntry)) + ibits(u123, 32 * kEntry));
    return octant + (iset(3 * 8 * kEntry + 3 * 32 * kEntry) - held);
}

// The middle shell's ray parameter is kept as its gap and divisor: only the transition math
// divides them.
struct VCross {
    VM backing;
    VF t_in, t_out;
    VF mid_gap, mid_q;
};

// den with its zero lanes (either sign) made 1 of that sign, so every lane may divide.
inline VF nonzero(VF den) {
    return vor(den, vkeep(cmp_eq(den, vzero()), vset(1.0f)));
}

// num / den where den is not 0. A lane whose den is exactly 0 divides by 1 (or -1) instead:
// every lane divides, also those whose result is not used, and none may divide by zero.
inline VF safe_div(VF num, VF den) {
    return num / nonzero(den);
}

// gap / q with 0 where q is exactly 0.
inline VF ray_param(VF gap, VF q) {
    return vclear(cmp_eq(q, vzero()), safe_div(gap, q));
}

// Whether each of kLanes colours is within tol of the backing on every channel.
KORV_BLOCK_INLINE VM backing_test(const KeyRun& run, VF r, VF g, VF b, VF tol) {
    return cmp_lt(vabs(r - vset(run.tc[0])), tol) & cmp_lt(vabs(g - vset(run.tc[1])), tol) &
           cmp_lt(vabs(b - vset(run.tc[2])), tol);
}

// The face table offsets of kLanes colours.
template <class Px>
KORV_BLOCK_INLINE void face_offsets(const KeyRun& run, VF r, VF g, VF b, int32_t* offset) {
    if constexpr (PixelTraits<Px>::kDotScale != 1.0f) {  // x * 1 is exact: skipped for 16 bits
        const VF s = vset(run.dot_scale);
        r = r * s, g = g * s, b = b * s;
    }
    istore(offset, face_offset(r - vset(run.fc[0]), g - vset(run.fc[1]), b - vset(run.fc[2])));
}

// The ray parameters of kLanes colours on the faces at the given offsets. Each quantity of the
// face entries (nx, ny, nz, dot, gap) is gathered for all lanes and folded into the three
// shells' sums at once, in the scalar order ((r nx + g ny) + b nz) * scale - dot.
template <class Px>
KORV_BLOCK_INLINE void shell_params(const KeyRun& run, const int32_t* offset, VF r, VF g, VF b,
                                    VCross& c) {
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
    if constexpr (PixelTraits<Px>::kDotScale != 1.0f) {
        const VF s = vset(run.dot_scale);
        for (int j = 0; j < 3; ++j) acc[j] = acc[j] * s;
    }
    load_quantity(e, 3, f);
    for (int j = 0; j < 3; ++j) acc[j] = acc[j] - f[j];
    load_quantity(e, 4, f);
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
    c.backing = backing_test(run, r, g, b, tol);
    no_crossing(c);
    if (all_lanes(c.backing)) return c;  // every lane is transparent: no crossing is needed
    alignas(64) int32_t offset[kLanes];
    face_offsets<Px>(run, r, g, b, offset);
    shell_params<Px>(run, offset, r, g, b, c);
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
// their key input's colour and crossing.
template <class Px, bool Foreground, bool Distinct>
KORV_BLOCK_INLINE void finish_block(const KeyRun& run, const Colour& kc, const VCross& kx,
                                    const Px* src, const Px* plate, const Px* matte, Px* out,
                                    unsigned char* alpha) {
    const VF one = vset(1.0f), full = vset(run.full);
    const VI full_i = iset(run.full_i), zero_i = iset(0);

    // Field by field: a copy of the whole structure goes through memory in halves.
    VF t_in = kx.t_in, t_out = kx.t_out, mid_gap = kx.mid_gap, mid_q = kx.mid_q;
    VM trans = kx.backing | cmp_ge(t_in, one);
    VF p[3] = {kc.r, kc.g, kc.b};
    VI pi[3] = {kc.i.r, kc.i.g, kc.i.b};
    if constexpr (Distinct) {
        const Colour sc = load_colour(src);
        p[0] = sc.r, p[1] = sc.g, p[2] = sc.b;
        pi[0] = sc.i.r, pi[1] = sc.i.g, pi[2] = sc.i.b;
        if (!all_lanes(trans)) {  // a lane the key makes transparent stays so
            const VCross sx = crossing<Px>(run, p[0], p[1], p[2], one);
            t_in = sx.t_in, t_out = sx.t_out, mid_gap = sx.mid_gap, mid_q = sx.mid_q;
            trans = trans | sx.backing | cmp_ge(t_in, one);
        }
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

    const VM fg = cmp_le(t_out, one);
    // Where every lane is transparent or foreground, the selects below fix all outputs without
    // alpha or blend; the transition math is then skipped (the face lookup stays branch-free).
    VI a = zero_i;
    VI o[3] = {zero_i, zero_i, zero_i};
    if (!all_lanes(trans | fg)) {
        // Alpha and blend are used only where t_in < 1 < t_mid (t_out): their divisors are not 0.
        const VF t_mid = ray_param(mid_gap, mid_q);
        a = trunc_int(vlimit(safe_div(full * (one - t_in), t_mid - t_in), full));
        a = isel(cmp_gt(t_mid, one), a, full_i);
        if constexpr (Foreground) {
            for (int ch = 0; ch < 3; ++ch) {
                const VF tc = vset(run.tc[ch]);
                o[ch] = trunc_int(vlimit(tc + (p[ch] - tc) * t_out, full));
            }
        } else {
            const VF blend = safe_div(one - t_in, t_out - t_in);
            for (int ch = 0; ch < 3; ++ch) {
                const VF tc = vset(run.tc[ch]);
                const VF r = to_float(rep[ch]);
                o[ch] = trunc_int(vlimit((vmax0(tc + (p[ch] - tc) * t_out) - r) * blend + r, full));
            }
            // Alpha 0 inside the transition makes the pixel transparent, unless it is foreground.
            trans = trans | andnot(fg, icmp_eq(a, zero_i));
        }
    }
    VI oa = isel(fg, full_i, a);
    for (int ch = 0; ch < 3; ++ch) o[ch] = isel(fg, pi[ch], o[ch]);
    const VI tr[3] = {Foreground ? zero_i : rep[0], Foreground ? zero_i : rep[1],
                      Foreground ? zero_i : rep[2]};
    for (int ch = 0; ch < 3; ++ch) {
        o[ch] = Foreground ? iclear(trans, o[ch]) : isel(trans, tr[ch], o[ch]);
    }
    oa = iclear(trans, oa);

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
        for (int ch = 0; ch < 3; ++ch) {
            o[ch] = Foreground ? iclear(removed, o[ch]) : isel(removed, tr[ch], o[ch]);
        }
        oa = iclear(removed, oa);
    }
    store_block(out, alpha, o[0], o[1], o[2], oa);
}

// A run is keyed in chunks of up to kChunkBlocks blocks, in three passes over each chunk: the
// faces of the key input, the crossings on those faces, then the rest of the key. In one pass
// the blocks do not depend on one another, so the long chain of one block (face lookup, table
// loads, divisions) overlaps with the next block's instead of running after it.
constexpr int kChunkBlocks = 16;

struct Chunk {
    alignas(64) int32_t offset[kChunkBlocks][kLanes];
    Colour key[kChunkBlocks];
    VCross cross[kChunkBlocks];
};

// `blocks` blocks from pixel `first` of the run (1 <= blocks <= kChunkBlocks).
template <class Px, bool Foreground, bool Distinct>
KORV_BLOCK_INLINE void key_chunk(const KeyRun& run, const RunArgs<Px>& a, int first, int blocks,
                                 Chunk& ch) {
    const VF tol = vset(run.tol);
    for (int k = 0; k < blocks; ++k) {
        const Colour kc = load_colour(a.key + first + k * kLanes);
        Colour& kept = ch.key[k];
        kept.i.r = kc.i.r, kept.i.g = kc.i.g, kept.i.b = kc.i.b;
        kept.r = kc.r, kept.g = kc.g, kept.b = kc.b;
        VCross& c = ch.cross[k];
        c.backing = backing_test(run, kc.r, kc.g, kc.b, tol);
        if (!all_lanes(c.backing)) face_offsets<Px>(run, kc.r, kc.g, kc.b, ch.offset[k]);
    }
    for (int k = 0; k < blocks; ++k) {
        VCross& c = ch.cross[k];
        no_crossing(c);
        if (all_lanes(c.backing)) continue;  // every lane is transparent: no crossing is needed
        const Colour& kc = ch.key[k];
        shell_params<Px>(run, ch.offset[k], kc.r, kc.g, kc.b, c);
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

#undef KORV_BLOCK_INLINE

}  // namespace
