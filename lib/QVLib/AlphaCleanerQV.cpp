/*
 * Cleans the alpha of an image in place, on a copy of the source. Clean takes the alpha into two
 * 8-bit planes: one keeps the values as they were, the other is worn down by Erode, cut to 0 or 1
 * at a level and rebuilt by Grow to 0 or 255. Mask8Alpha then scales the pixels' own alpha by that
 * result, so a deep image does not lose its depth to the 8-bit work. Plugging holes is the same
 * pass on the inverted alpha, with the transparency scaled instead.
 */
#include "lib/QVLib/AlphaCleanerQV.h"

#include <algorithm>
#include <vector>

#include "lib/QVLib/ChannelMath.h"
#include "lib/QVLib/FrameBufferOps.h"

namespace QVLib {

namespace {

constexpr int32_t kOpaque88 = 65280;  // 255.0 in 8.8

float Unit(float v) {
    return v > 0.0f ? std::min(v, 1.0f) : 0.0f;  // NaN to 0
}

// Alpha of a pixel as an 8-bit code.
template <ChannelType C>
uint8_t AlphaByte(typename C::Storage a) {
    // With full scale 32768, an alpha of 32768 gives 255 and 16384 gives 127; the min stops a
    // value above full scale from wrapping in the narrowing cast.
    if constexpr (kFloatChannel<C>)
        return static_cast<uint8_t>(UnitToByte(a));
    else if constexpr (C::kFullScale == 255)
        return a;
    else if constexpr (C::kFullScale == 32768)
        return static_cast<uint8_t>(std::min<int64_t>((int64_t{a} * 32767) >> 22, 255));
    else
        return static_cast<uint8_t>(a >> 8);
}

template <ChannelType C>
void FillAlphaPlane(const PixelBuf<Pixel<C>>& pixels, const ChannelBuf<Channel8>& plane) {
    for (int y = 0; y < pixels.height; ++y) {
        const Pixel<C>* in = pixels.row(y);
        uint8_t* out = plane.row(y);
        for (int x = 0; x < pixels.width; ++x) out[x] = AlphaByte<C>(in[x].alpha);
    }
}

// New alpha from the mask m (0..255): the normal form scales the alpha by m / 255, the
// inverted form scales the transparency.
template <ChannelType C>
typename C::Storage Masked(typename C::Storage a, int64_t m, bool inverted) {
    if constexpr (kFloatChannel<C>) {
        // A cleaned pixel is exactly clear (or opaque) even when its alpha is infinite.
        if (m == 0) return inverted ? 1.0f : 0.0f;
        const float k = static_cast<float>(m) / 255.0f;
        return inverted ? 1.0f - k * (1.0f - a) : k * a;
    } else if constexpr (C::kFullScale == 255) {
        // a x m / 255, rounded without a division: a = 200 and m = 128 give t = 25728, then (100 +
        // 25728) >> 8 = 100.
        if (!inverted) {
            const int64_t t = a * m + 128;
            return static_cast<uint8_t>(((t >> 8) + t) >> 8);
        }
        const int64_t t = (255 - a) * m + 128;
        return static_cast<uint8_t>(255 - (((t >> 8) + t) >> 8));
    } else if constexpr (C::kFullScale == 32768) {
        // Maps m = 255 to exactly 32768, so the shift by 15 returns a kept pixel's value
        // unchanged.
        const int64_t n = (m * 65795) >> 9;
        const int64_t v = Capped<C>(a);
        return static_cast<uint16_t>(inverted ? 32768 - ((n * (32768 - v)) >> 15) : (n * v) >> 15);
    } else {
        const int64_t n = m * 257;
        return static_cast<uint16_t>(inverted ? 65535 - ((n * (65535 - a)) >> 16) : (n * a) >> 16);
    }
}

template <ChannelType C>
void Mask8Alpha(const PixelBuf<Pixel<C>>& pixels, const ChannelBuf<Channel8>& mask, bool inverted) {
    for (int y = 0; y < pixels.height; ++y) {
        Pixel<C>* p = pixels.row(y);
        const uint8_t* m = mask.row(y);
        for (int x = 0; x < pixels.width; ++x) p[x].alpha = Masked<C>(p[x].alpha, m[x], inverted);
    }
}

// The erosion: four sweeps, each capping a value by the mean of its two scanned neighbours
// plus the step; values in 8.8 carry their fraction along a sweep.
void Erode(Context& context, const ChannelBuf<Channel8>& M, int32_t S) {
    const int w = M.width, h = M.height;
    std::vector<int32_t> previous(static_cast<std::size_t>(w));
    struct Sweep {
        bool down, right;
    };
    // The sweeps look at left and above, right and below, right and above, then left and below, so
    // a pixel is measured from all four corners.
    constexpr Sweep kSweeps[4] = {{true, true}, {false, false}, {true, false}, {false, true}};
    for (const Sweep& sweep : kSweeps) {
        for (int i = 0; i < h; ++i) {
            context.checkAbort();
            const int y = sweep.down ? i : h - 1 - i;
            uint8_t* row = M.row(y);
            // Each row starts against an opaque neighbour, and the first row of a sweep sees
            // opaque pixels too, so a shape cut off by the image edge is not worn down from that
            // side.
            int32_t p = kOpaque88;
            for (int j = 0; j < w; ++j) {
                const int x = sweep.right ? j : w - 1 - j;
                const int32_t m = row[x];
                int32_t produced = 0;
                if (m != 0) {
                    const int32_t v = m * 256;
                    const int32_t r = i == 0 ? kOpaque88 : previous[static_cast<std::size_t>(x)];
                    // With S = 16128 (step 63), a full pixel whose two scanned neighbours are
                    // clear gets c = 16128 and is stored as 63; one with neighbours 16128 and 0
                    // gets 24192, stored as 94 while the remaining half is carried on. As S is at
                    // least 256, a non-zero pixel never drops to 0.
                    const int32_t c = ((p + r) >> 1) + S;
                    if (c < v) {
                        row[x] = static_cast<uint8_t>(c >> 8);
                        produced = c;
                    } else {
                        produced = v;
                    }
                }
                previous[static_cast<std::size_t>(x)] = produced;
                p = produced;
            }
        }
    }
}

// The region growth: every core and every pixel four-connected to one through pixels whose
// alpha reaches C becomes 255, all else 0. The stack of pending positions grows as it must.
void Grow(Context& context, const ChannelBuf<Channel8>& A, const ChannelBuf<Channel8>& M, int C) {
    const int w = M.width, h = M.height;
    struct Position {
        int32_t x, y;
    };
    // Flood fill by horizontal runs: a popped position moves to the left end of its run, which is
    // then filled to the right. In M, 1 is a core not yet reached, 0 an undecided pixel and 255 a
    // finished one.
    std::vector<Position> stack;
    const auto qualifies = [&](int x, int y) { return M.at(x, y) != 255 && A.at(x, y) >= C; };
    for (int y0 = 0; y0 < h; ++y0) {
        context.checkAbort();
        for (int x0 = 0; x0 < w; ++x0) {
            if (M.at(x0, y0) != 1) continue;
            stack.push_back({x0, y0});
            while (!stack.empty()) {
                const Position pos = stack.back();
                stack.pop_back();
                const int y = pos.y;
                int x = pos.x;
                // A position may be pushed more than once, or filled by another run before it is
                // popped.
                if (M.at(x, y) == 255) continue;
                const uint8_t* a = A.row(y);
                uint8_t* m = M.row(y);
                while (x > 0 && a[x - 1] >= C) --x;
                bool aboveOpen = false, belowOpen = false;
                for (int xw = x; xw < w; ++xw) {
                    // A core joins whatever its alpha is, other pixels only from C up. Since every
                    // run is filled as far right as it can go, the walk left from an open pixel
                    // cannot end on a finished one.
                    const bool core = m[xw] == 1, joinable = m[xw] == 0 && a[xw] >= C;
                    if (!core && !joinable) break;
                    m[xw] = 255;
                    if (y > 0) {
                        const bool q = qualifies(xw, y - 1);
                        if (q && !aboveOpen) stack.push_back({xw, y - 1});
                        // Only the first pixel of an open stretch is pushed: ten open pixels in a
                        // row cost one stack entry.
                        aboveOpen = q;
                    }
                    if (y < h - 1) {
                        const bool q = qualifies(xw, y + 1);
                        if (q && !belowOpen) stack.push_back({xw, y + 1});
                        belowOpen = q;
                    }
                }
            }
        }
    }
}

template <ChannelType C>
void Clean(Context& context, const PixelBuf<Pixel<C>>& dst, AC_OpMode mode, float speckSize,
           float speckLevel, float speckConnection, float holeSize, float holeAlpha,
           float holeConnection) {
    const bool specks = mode == kACSpecks || mode == kACBoth;
    const bool holes = mode == kACHoles || mode == kACBoth;
    if (!specks && !holes) return;
    const ChannelBuf<Channel8> alpha(dst.width, dst.height);
    const ChannelBuf<Channel8> mask(dst.width, dst.height);
    if (specks) {
        FillAlphaPlane<C>(dst, alpha);
        // Two planes are needed because the pass overwrites the mask, while Grow still tests the
        // original alpha.
        mask.load(alpha, kAlignTopLeft);
        CleanPass(context, alpha, mask, speckSize, speckLevel, speckConnection);
        Mask8Alpha<C>(dst, mask, false);
    }
    if (holes) {
        // From the alpha as it now stands: in "both" the specks just removed stay removed.
        FillAlphaPlane<C>(dst, alpha);
        Invert(alpha);
        mask.load(alpha, kAlignTopLeft);
        CleanPass(context, alpha, mask, holeSize, holeAlpha, holeConnection);
        Mask8Alpha<C>(dst, mask, true);
    }
}

}  // namespace

void CleanPass(Context& context, const ChannelBuf<Channel8>& alpha,
               const ChannelBuf<Channel8>& mask, float size, float level, float connection) {
    _Assert(alpha.sameSize(mask), __LINE__, kAlphaCleanerFile);
    const int q = alpha.height / 4;
    // A height of 400 and a size of 0.03 give q = 100 and a step of 63. Size 0 gives 255, where no
    // pixel can be capped and the erosion changes nothing; in a very tall image the step may
    // truncate to 0 and is raised to 1.
    const int step =
        static_cast<int>(255.0f / (static_cast<float>(q) * Unit(size) + 1.0f));  // 1..255
    Erode(context, mask, step > 0 ? step * 256 : 256);
    const int L = static_cast<int>(255.0f * Unit(level));
    for (int y = 0; y < mask.height; ++y) {
        uint8_t* m = mask.row(y);
        // Level 0 makes every non-zero pixel a core; level 1 (L = 255) makes none, and the whole
        // mask ends at 0.
        for (int x = 0; x < mask.width; ++x) m[x] = m[x] > L ? 1 : 0;
    }
    // With connection 0 every pixel may join, so a single core keeps the whole plane.
    Grow(context, alpha, mask, static_cast<int>(255.0f * Unit(connection)));
}

void CleanAlpha(Context& context, const PixelBuffer& destination, const PixelBuffer& source,
                AC_OpMode mode, float speckSize, float speckLevel, float speckConnection,
                float holeSize, float holeAlpha, float holeConnection) {
    _Assert(destination.sameSize(source), __LINE__, kAlphaCleanerFile);
    Dispatch<PixelTypes>(source, "CleanAlpha", [&]<class P>(const FrameBuf<P>& typed) {
        using C = typename P::Channel;
        // A cast to a reference, so a destination of another type throws before any pixel is
        // written.
        const auto& dst = dynamic_cast<const PixelBuf<P>&>(destination);
        dst.load(typed, kAlignTopLeft);
        Clean<C>(context, dst, mode, speckSize, speckLevel, speckConnection, holeSize, holeAlpha,
                 holeConnection);
    });
}

}  // namespace QVLib
