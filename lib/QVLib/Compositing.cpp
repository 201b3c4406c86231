/*
 * Combines a base and a layer into a destination, pixel by pixel, under one of several blend
 * modes. The untyped Composite picks the pixel type from the destination and casts all three
 * buffers; the typed one places base and layer over the destination and calls CompositePixel for
 * each position. CompositePixel works on straight colours: the blending modes weight them by
 * alpha, add them up and divide by the result alpha again. CompArith supplies the arithmetic, so
 * one body of mode code serves integer and float channels.
 */
#include "lib/QVLib/Compositing.h"

#include <algorithm>

#include "lib/QVLib/ChannelMath.h"
#include "platform/os/fixmath.h"

namespace QVLib {

namespace {

template <ChannelType C>
struct CompArith {
    using V = ChannelInt<C>;
    static constexpr V M = static_cast<V>(C::kFullScale);

    static V mul(V x, V y) { return MulScaled<C>(x, y); }
    // Float alphas are compared with a small tolerance, so values that are almost 0, and negative
    // ones, count as clear; full likewise accepts values just under 1 and those above it.
    static bool clear(V a) {
        if constexpr (kFloatChannel<C>)
            return static_cast<double>(a) < 1e-7;
        else
            return a == 0;
    }
    static bool full(V a) {
        if constexpr (kFloatChannel<C>)
            return static_cast<double>(a) > 0.9999999;
        else
            return a == M;
    }
    // Whether a mode's result alpha counts as full: the float forms of Over and Multiply ask for
    // exactly 1.
    static bool resultFull(V rA, bool exact) {
        if constexpr (kFloatChannel<C>)
            return exact ? rA == 1.0f : full(rA);
        else
            return rA == M;
    }
    // S / rA on the channel's scale. The 16.16 reciprocal saturates (M / 1 does not fit at 15
    // and 16 bits); where it does, S is 0, so the saturated value never reaches a result.
    static V unpremultiply(V S, V rA) {
        if constexpr (kFloatChannel<C>) {
            return S * (1.0f / rA);
        } else {
            // M / rA as a 16.16 factor: at 8 bits S = 50 and rA = 100 give a factor of about 2.55
            // and a result of 127. The limit to M catches a colour that rounding has carried above
            // full scale.
            const int64_t r = ::FixDiv(static_cast<Fixed>(M), static_cast<Fixed>(rA));
            const int64_t rounding = C::kFullScale == 65535 ? 32768 : 0;
            return std::min<int64_t>((S * r + rounding) >> 16, M);
        }
    }
    // Capping integer inputs keeps differences such as M - aA from going negative, which MulScaled
    // does not allow. Float values pass unlimited, so colours above 1 survive.
    static V value(typename C::Storage v) {
        if constexpr (kFloatChannel<C>)
            return v;
        else
            return Capped<C>(v);
    }
    static typename C::Storage store(V v) {
        if constexpr (kFloatChannel<C>)
            return v;
        else
            return static_cast<typename C::Storage>(std::clamp<int64_t>(v, 0, M));
    }
};

}  // namespace

// A is the base, B the layer and d the pixel already in the destination, which is returned for a
// mode that has no case here.
template <ChannelType C>
Pixel<C> CompositePixel(const Pixel<C>& A, const Pixel<C>& B, const Pixel<C>& d, CompMode mode) {
    using Ar = CompArith<C>;
    using V = typename Ar::V;
    constexpr V M = Ar::M;
    const V aA = Ar::value(A.alpha), bA = Ar::value(B.alpha);
    const V aC[3] = {Ar::value(A.red), Ar::value(A.green), Ar::value(A.blue)};
    const V bC[3] = {Ar::value(B.red), Ar::value(B.green), Ar::value(B.blue)};
    const auto make = [](V alpha, const V* c) {
        return Pixel<C>(Ar::store(alpha), Ar::store(c[0]), Ar::store(c[1]), Ar::store(c[2]));
    };
    V S[3];
    switch (mode) {
        case kCompNone:
            return A;
        case kCompReplace:
            return B;
        case kCompUnder: {
            if (Ar::clear(bA) || Ar::full(aA)) return A;
            if (Ar::clear(aA)) return B;
            // k is the share of the layer that shows through the base. At 8 bits aA = 128 and bA =
            // 255 give k = 127 and rA = 255; base 200 over layer 100 then gives 100 + 50 = 150,
            // with no division because rA is full.
            const V k = Ar::mul(M - aA, bA), rA = aA + k;
            if (Ar::clear(rA)) return Pixel<C>::kZeroValue;
            for (int c = 0; c < 3; ++c) {
                S[c] = Ar::mul(aC[c], aA) + Ar::mul(bC[c], k);
                if (!Ar::resultFull(rA, false)) S[c] = Ar::unpremultiply(S[c], rA);
            }
            return make(rA, S);
        }
        case kCompOver: {
            if (Ar::clear(bA)) return A;
            // Returning B whole for an opaque layer also keeps its colour exact, since a 16-bit
            // product with full scale comes out one lower.
            if (Ar::clear(aA) || Ar::full(bA)) return B;
            const V k = Ar::mul(M - bA, aA), rA = bA + k;
            if (Ar::clear(rA)) return Pixel<C>::kZeroValue;
            for (int c = 0; c < 3; ++c) {
                S[c] = Ar::mul(bC[c], bA) + Ar::mul(aC[c], k);
                if (!Ar::resultFull(rA, true)) S[c] = Ar::unpremultiply(S[c], rA);
            }
            return make(rA, S);
        }
        case kCompAdd: {
            if (Ar::clear(bA)) return A;
            if (Ar::clear(aA)) return B;
            const V rA = bA + Ar::mul(M - bA, aA);
            if (Ar::clear(rA)) return Pixel<C>::kZeroValue;
            for (int c = 0; c < 3; ++c)
                S[c] = Ar::unpremultiply(std::min(Ar::mul(aC[c], aA) + Ar::mul(bC[c], bA), rA), rA);
            return make(rA, S);
        }
        case kCompMultiply: {
            if (Ar::clear(bA)) return A;
            // A full layer does not return early here as it does in Over, because the base still
            // tints it.
            if (Ar::clear(aA)) return B;
            const V k = Ar::mul(M - bA, aA), rA = bA + k;
            if (Ar::clear(rA)) return Pixel<C>::kZeroValue;
            for (int c = 0; c < 3; ++c) {
                V P = Ar::mul(aC[c], bC[c]);
                // Where the base is not opaque, the product is mixed back toward the layer's own
                // colour. At 8 bits aC = 128, bC = 200 and aA = 128 give a product of 100, then
                // 200 - 50 = 150.
                if (!Ar::full(aA)) P = bC[c] - Ar::mul(bC[c] - P, aA);
                S[c] = Ar::mul(P, bA) + Ar::mul(aC[c], k);
                if (!Ar::resultFull(rA, true)) S[c] = Ar::unpremultiply(S[c], rA);
            }
            return make(rA, S);
        }
        case kCompScreen: {
            if (Ar::clear(bA)) return A;
            if (Ar::clear(aA)) return B;
            const V rA = bA + Ar::mul(M - bA, aA);
            if (Ar::clear(rA)) return Pixel<C>::kZeroValue;
            for (int c = 0; c < 3; ++c) {
                // Full alpha skips the product because at 16 bits 40000 * 65535 >> 16 is 39999,
                // which would darken opaque pixels by one step.
                const V pa = Ar::full(aA) ? aC[c] : Ar::mul(aC[c], aA);
                const V pb = Ar::full(bA) ? bC[c] : Ar::mul(bC[c], bA);
                // Screen on premultiplied values: two opaque 8-bit pixels of 128 give 127 * 128 /
                // 255 = 64, plus 128 = 192.
                S[c] = Ar::mul(M - pb, pa) + pb;
                if (!Ar::resultFull(rA, false)) S[c] = Ar::unpremultiply(S[c], rA);
            }
            return make(rA, S);
        }
        default:
            return d;
    }
}

template <class P>
void Composite(const PixelBuf<P>& destination, const PixelBuf<P>& base, const PixelBuf<P>& layer,
               CompMode mode, Alignment alignment) {
    using C = typename P::Channel;
    // Checked before the size and the mode, so a wrong alignment fails even when there is nothing
    // to draw.
    _Assert(alignment == kAlignTopLeft || alignment == kAlignCentered, kCompositingAlignmentLine,
            kCompositingFile);
    const int W = destination.width, H = destination.height;
    if (H < 1 || W < 1) return;
    // These modes return before a row is touched and leave the destination as it was.
    if (mode < kCompNone || mode > kCompScreen || mode == 3) return;
    struct Placed {
        const PixelBuf<P>& buffer;
        int ox, oy;
        const P* row(int y) const {
            const int sy = y - oy;
            return sy >= 0 && sy < buffer.height ? buffer.row(sy) : nullptr;
        }
        // Positions outside a buffer read as the zero pixel, so Replace writes zero pixels
        // wherever the layer does not reach.
        P at(const P* r, int x) const {
            const int sx = x - ox;
            return r != nullptr && sx >= 0 && sx < buffer.width ? r[sx] : P::kZeroValue;
        }
    };
    const auto place = [&](const PixelBuf<P>& s) {
        if (alignment == kAlignTopLeft) return Placed{s, 0, 0};
        // A buffer larger than the destination gets a negative offset and is cropped on both
        // sides: widths 100 and 140 give -20, so column 0 reads column 20.
        return Placed{s, (W - s.width) / 2, (H - s.height) / 2};
    };
    const Placed a = place(base), b = place(layer);
    for (int y = 0; y < H; ++y) {
        const P* ra = a.row(y);
        const P* rb = b.row(y);
        P* out = destination.row(y);
        for (int x = 0; x < W; ++x) {
            // Both inputs are copied before the write. A destination that is also the base or the
            // layer has offset 0 there, so compositing in place works.
            const P pa = a.at(ra, x), pb = b.at(rb, x);
            out[x] = CompositePixel<C>(pa, pb, out[x], mode);
        }
    }
}

void Composite(const PixelBuffer& destination, const PixelBuffer& base, const PixelBuffer& layer,
               CompMode mode, Alignment alignment) {
    const auto run = [&]<class P>() {
        const auto& d = dynamic_cast<const PixelBuf<P>&>(destination);
        const auto& l = dynamic_cast<const PixelBuf<P>&>(layer);
        const auto& b = dynamic_cast<const PixelBuf<P>&>(base);
        Composite<P>(d, b, l, mode, alignment);
    };
    // Other element types fall to the float case, where the cast of the destination throws
    // std::bad_cast. A base or layer of another type than the destination throws the same way,
    // before a pixel is written.
    switch (destination.elementKey()) {
        case Element<Pixel<Channel8>>::kKey:
            return run.template operator()<Pixel<Channel8>>();
        case Element<Pixel<Channel15>>::kKey:
            return run.template operator()<Pixel<Channel15>>();
        case Element<Pixel<Channel16>>::kKey:
            return run.template operator()<Pixel<Channel16>>();
        default:
            return run.template operator()<Pixel<Channel32f>>();
    }
}

// Both templates have their bodies in this source file, so each channel type used elsewhere needs
// its instantiation here.
#define KORV_COMPOSITE(C)                                                                   \
    template Pixel<C> CompositePixel<C>(const Pixel<C>&, const Pixel<C>&, const Pixel<C>&,  \
                                        CompMode);                                          \
    template void Composite<Pixel<C>>(const PixelBuf<Pixel<C>>&, const PixelBuf<Pixel<C>>&, \
                                      const PixelBuf<Pixel<C>>&, CompMode, Alignment);
KORV_COMPOSITE(Channel8)
KORV_COMPOSITE(Channel15)
KORV_COMPOSITE(Channel16)
KORV_COMPOSITE(Channel32f)
#undef KORV_COMPOSITE

}  // namespace QVLib
