// The view callbacks, the opaque fills, the alpha copies, the float levels callback and the
// view pass over hand-made worlds with a minimal host (its iterate walks the destination and
// hands in the source pixel at the same place, as a host does).
#include "plugin/Views.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/adapter/korv_wrap_sa.h"
#include "platform/records/Gamma.h"
#include "platform/sdk/pf_callbacks.h"

namespace {

using korv::ViewKind;
using korv::ViewRecord;

// A world of P with padded rows, in a block guarded by a sentinel.
template <class P>
struct TestWorld {
    // Fills every byte outside the visible pixels, so a stray write shows up unless it happens to
    // write this same value.
    static constexpr unsigned char kSentinel = 0xC3;
    // The block holds one guard row above and one below the image, and each row ends in at least
    // two pixels of padding. A 5 x 3 world of 4-byte pixels has 7 * 4 + 1 = 29 bytes per row and 5
    // * 29 = 145 bytes in all, with the first pixel at byte 29.
    TestWorld(A_long w, A_long h, P fill, bool deep = false) {
        // 8-bit rows get padding that is no pixel multiple; wider pixels keep their alignment.
        const A_long rowBytes = A_long((w + 2) * sizeof(P)) + (alignof(P) == 1 ? 1 : 0);
        bytes.assign(size_t(rowBytes) * size_t(h + 2), kSentinel);
        // The world points into the vector, so bytes must not be resized afterwards, and a copied
        // TestWorld would still point at the block of the first one.
        def.data = reinterpret_cast<PF_PixelPtr>(bytes.data() + rowBytes);
        def.width = w;
        def.height = h;
        def.rowbytes = rowBytes;
        def.extent_hint = {0, 0, w, h};
        def.world_flags = deep ? PF_WorldFlag_DEEP : 0;
        for (A_long y = 0; y < h; ++y)
            for (A_long x = 0; x < w; ++x) at(x, y) = fill;
    }
    // Steps by rowbytes rather than by width, since rows are padded; there is no bounds check, so
    // x and y must lie inside the world.
    P& at(A_long x, A_long y) {
        return *reinterpret_cast<P*>(reinterpret_cast<unsigned char*>(def.data) +
                                     size_t(y) * size_t(def.rowbytes) + size_t(x) * sizeof(P));
    }
    // Walks the whole block and skips only the visible pixels. Rows count from -1, the guard row
    // above, up to height, the one below. In the 5 x 3 example bytes 29 to 48 are the pixels of
    // row 0 and bytes 49 to 57 must still hold the sentinel. It relies on rowbytes having its
    // constructed value.
    bool guardsIntact() const {
        const size_t rb = size_t(def.rowbytes);
        for (size_t i = 0; i < bytes.size(); ++i) {
            const long row = long(i / rb) - 1;
            const size_t col = i % rb;
            if (row >= 0 && row < def.height && col < size_t(def.width) * sizeof(P)) continue;
            if (bytes[i] != kSentinel) return false;
        }
        return true;
    }
    std::vector<unsigned char> bytes;
    PF_LayerDef def{};
};

// Visits the destination row by row and finds the source pixel with the source's own rowbytes, so
// the two worlds may have different padding. The source must be at least as large as the
// destination, because only the destination's size bounds the loops.
template <class P, class Fn>
PF_Err walk(PF_LayerDef* src, void* refcon, Fn fn, PF_LayerDef* dst) {
    // Without a source the callback gets the same pixel as input and output.
    if (!src) src = dst;
    for (A_long y = 0; y < dst->height; ++y)
        for (A_long x = 0; x < dst->width; ++x) {
            auto* base = reinterpret_cast<unsigned char*>(dst->data);
            auto* sb = reinterpret_cast<unsigned char*>(src->data);
            P* out = reinterpret_cast<P*>(base + size_t(y) * dst->rowbytes + x * sizeof(P));
            P* in = reinterpret_cast<P*>(sb + size_t(y) * src->rowbytes + x * sizeof(P));
            // The first non-zero result ends the walk and goes back to the caller, leaving the
            // later pixels untouched.
            if (PF_Err e = fn(refcon, x, y, in, out)) return e;
        }
    return PF_Err_NONE;
}

// Keeps counting across tests, so a test that checks it sets it to zero first.
int gIterateCalls = 0;
// The progress values and the area rectangle are ignored: the whole destination is walked, and any
// column limit has to come from the callback's own record.
PF_Err iterate8(PF_InData*, A_long, A_long, PF_EffectWorld* src, const PF_Rect*, void* refcon,
                PF_IteratePixel8Func fn, PF_EffectWorld* dst) {
    ++gIterateCalls;
    return walk<PF_Pixel>(src, refcon, fn, dst);
}
PF_Err iterate16(PF_InData*, A_long, A_long, PF_EffectWorld* src, const PF_Rect*, void* refcon,
                 PF_IteratePixel16Func fn, PF_EffectWorld* dst) {
    ++gIterateCalls;
    return walk<PF_Pixel16>(src, refcon, fn, dst);
}
PF_Err pixelData8(PF_EffectWorld* w, PF_PixelPtr, PF_Pixel8** out) {
    *out = reinterpret_cast<PF_Pixel8*>(w->data);
    return PF_Err_NONE;
}
PF_Err pixelData16(PF_EffectWorld* w, PF_PixelPtr, PF_Pixel16** out) {
    *out = reinterpret_cast<PF_Pixel16*>(w->data);
    return PF_Err_NONE;
}
// Reports success but hands back a null pointer, so the code under test has to look at the pointer
// and not only at the error code.
PF_Err noPixelData8(PF_EffectWorld*, PF_PixelPtr, PF_Pixel8** out) {
    *out = nullptr;
    return PF_Err_NONE;
}

// Value initialisation leaves every other callback and the basic suite pointer null, so only the
// four functions set here can be called. The input data points at the host's own utils member, so
// a MiniHost should not be copied.
struct MiniHost {
    MiniHost() {
        utils.iterate = iterate8;
        utils.iterate16 = iterate16;
        utils.get_pixel_data8 = pixelData8;
        utils.get_pixel_data16 = pixelData16;
        in.utils = &utils;
        in.version = {13, 28};
        in.appl_id = PF_ApplId_AE;
    }
    PF_UtilCallbacks utils{};
    PF_InData in{};
    PF_OutData out{};
};

// The end column is inclusive, so width reaches one past the last pixel; that does no harm while
// the callers stay inside the row. The copy flag is set for the Foreground cases.
ViewRecord wholeRow(A_long width) {
    ViewRecord r;
    r.endColumn = width;
    r.copy = true;
    return r;
}

// ---- callbacks -----------------------------------------------------------------------------

TEST(ViewCallbacks, IntegerViewsGiveTheSinglePrecisionResults) {
    // The out pixel is both the current result and the target. Comp multiplies the two alphas and
    // keeps the colours: 200 * 128 / 255 = 100.4 gives 100. Matte writes that product to the
    // colours and makes alpha opaque. ProcessedForeground scales the colours by the input alpha
    // alone: 51 / 255 = 0.2 turns 100 into 20, and the old alpha of 7 plays no part.
    struct Case {
        ViewKind view;
        PF_Pixel in, out, want;
    } cases8[] = {
        {ViewKind::Comp, {200, 9, 9, 9}, {128, 1, 2, 3}, {100, 1, 2, 3}},
        {ViewKind::Comp, {255, 9, 9, 9}, {255, 1, 2, 3}, {255, 1, 2, 3}},
        {ViewKind::Matte, {200, 9, 9, 9}, {128, 1, 2, 3}, {255, 100, 100, 100}},
        {ViewKind::Matte, {255, 0, 0, 0}, {255, 0, 0, 0}, {255, 255, 255, 255}},
        {ViewKind::ProcessedForeground, {51, 0, 0, 0}, {7, 100, 255, 0}, {255, 20, 51, 0}},
        {ViewKind::Foreground, {1, 2, 3, 4}, {9, 9, 9, 9}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases8) {
        ViewRecord r = wholeRow(10);
        PF_Pixel in = c.in, out = c.out;
        EXPECT_EQ(korv::viewCallback8(int(c.view))(&r, 3, 0, &in, &out), PF_Err_NONE);
        EXPECT_EQ(std::memcmp(&out, &c.want, sizeof out), 0) << "8-bit view " << int(c.view);
    }
    // Full scale is 32768 here, and fractions are dropped: 10000 * 20000 / 32768 = 6103.5 gives
    // 6103. The product 65535 * 65535 = 4294836225 does not fit a signed 32-bit integer, which is
    // why those two cases are worth keeping.
    struct Case16 {
        ViewKind view;
        PF_Pixel16 in, out, want;
    } cases16[] = {
        {ViewKind::Comp, {32768, 0, 0, 0}, {16384, 5, 6, 7}, {16384, 5, 6, 7}},
        {ViewKind::Matte, {32768, 0, 0, 0}, {32768, 0, 0, 0}, {32768, 32768, 32768, 32768}},
        {ViewKind::Matte, {10000, 0, 0, 0}, {20000, 0, 0, 0}, {32768, 6103, 6103, 6103}},
        // Host memory past full scale: the product stays in range and is limited.
        {ViewKind::Comp, {65535, 0, 0, 0}, {65535, 1, 1, 1}, {32768, 1, 1, 1}},
        {ViewKind::Matte, {65535, 0, 0, 0}, {65535, 0, 0, 0}, {32768, 32768, 32768, 32768}},
    };
    for (const Case16& c : cases16) {
        ViewRecord r = wholeRow(10);
        PF_Pixel16 in = c.in, out = c.out;
        korv::viewCallback16(int(c.view))(&r, 0, 0, &in, &out);
        EXPECT_EQ(std::memcmp(&out, &c.want, sizeof out), 0) << "16-bit view " << int(c.view);
    }
}

TEST(ViewCallbacks, FloatViewsMultiplyPlainly) {
    ViewRecord r = wholeRow(4);
    // Values such as 0.5 and 0.25 are exact in binary, so the products can be compared with plain
    // equality.
    PF_PixelFloat in{0.5f, 0, 0, 0}, out{0.5f, 0.25f, 1.5f, -1.0f};
    korv::viewCallbackF(int(ViewKind::Matte))(&r, 0, 0, &in, &out);
    EXPECT_EQ(out.alpha, 1.0f);
    EXPECT_EQ(out.red, 0.25f);
    EXPECT_EQ(out.blue, 0.25f);
    PF_PixelFloat pf{0.5f, 0.5f, 2.0f, -1.0f};
    korv::viewCallbackF(int(ViewKind::ProcessedForeground))(&r, 0, 0, &in, &pf);
    EXPECT_EQ(pf.alpha, 1.0f);
    EXPECT_EQ(pf.red, 0.25f);
    EXPECT_EQ(pf.green, 1.0f);  // float channels are not limited
    // Negative channels pass through as well: -1.0 * 0.5 stays -0.5.
    EXPECT_EQ(pf.blue, -0.5f);
}

TEST(ViewCallbacks, ColumnsOutsideTheRecordAndUnknownViewsLeaveThePixel) {
    ViewRecord r;
    r.startColumn = 5;
    r.endColumn = 7;
    // Tries both ends of the range and their outer neighbours: 5 and 7 are written, 4 and 8 keep
    // their alpha of 10.
    for (A_long x : {4, 5, 7, 8}) {
        PF_Pixel in{255, 0, 0, 0}, out{10, 20, 30, 40};
        korv::viewCallback8(int(ViewKind::Matte))(&r, x, 0, &in, &out);
        const bool inside = x >= 5 && x <= 7;
        EXPECT_EQ(out.alpha, inside ? 255 : 10) << x;
    }
    // An unknown view number gives a null function pointer, so a caller has to test the result
    // before calling it.
    EXPECT_EQ(korv::viewCallback8(0), nullptr);
    EXPECT_EQ(korv::viewCallback16(8), nullptr);
    EXPECT_EQ(korv::viewCallbackF(-1), nullptr);
}

TEST(ViewCallbacks, BackgroundClearsAndForegroundCopiesAllFourChannels) {
    ViewRecord r = wholeRow(1);
    r.copy = false;
    PF_Pixel16 in{1, 2, 3, 4}, out{9, 9, 9, 9};
    korv::viewCallback16(int(ViewKind::Background))(&r, 0, 0, &in, &out);
    // The channels are unsigned, so their sum is zero only if each of them is.
    EXPECT_EQ(out.alpha + out.red + out.green + out.blue, 0);
    r.copy = true;
    // The pixel is all zero after the clear above, so the 1 and the 4 can only come from the
    // input.
    korv::viewCallback16(int(ViewKind::Foreground))(&r, 0, 0, &in, &out);
    EXPECT_EQ(out.alpha, 1);
    EXPECT_EQ(out.blue, 4);
}

TEST(ViewCallbacks, PreviewsAreReadOnlyInsideTheirWidthAndHeight) {
    // A 2 x 2 preview in a 4 x 3 frame: coordinates beyond it must not be read.
    std::vector<pixeli> preview = {
        {0x8000, 0x4000, 0, 0}, {65535, 65535, 65535, 0}, {1000, 1000, 1000, 0}, {0, 0, 0, 0}};
    ViewRecord r = wholeRow(4);
    // Both previews share one width and height, so they must have the same size.
    r.hybridPreview = preview.data();
    r.lightPreview = preview.data();
    r.previewWidth = 2;
    r.previewHeight = 2;
    struct Case {
        A_long x, y;
        bool changed;
    } cases[] = {{0, 0, true}, {1, 1, true}, {2, 0, false}, {0, 2, false}, {3, 2, false}};
    // Pixels are found at y * previewWidth + x. Without the column check (2, 0) would give index
    // 2, which is really pixel (0, 1), and without the row check (0, 2) would give index 4, past
    // the end of the vector. The output alpha starts at 7, so 255 marks a pixel that was written.
    for (const Case& c : cases) {
        PF_Pixel in{255, 0, 0, 0}, out{7, 7, 7, 7};
        korv::viewCallback8(int(ViewKind::HybridMatte))(&r, c.x, c.y, &in, &out);
        EXPECT_EQ(out.alpha == 255, c.changed) << c.x << "," << c.y;
    }
    PF_Pixel in8{255, 0, 0, 0}, out8{};
    korv::viewCallback8(int(ViewKind::AdjustLightForeground))(&r, 0, 0, &in8, &out8);
    // Preview channels run to 65535 and are rounded for 8 bits: 32768 * 255 / 65535 = 127.502
    // gives 128, and 16384 gives 63.75, hence 64.
    EXPECT_EQ(out8.red, 128);
    EXPECT_EQ(out8.green, 64);
    PF_Pixel16 in16{16384, 0, 0, 0}, out16{};
    korv::viewCallback16(int(ViewKind::HybridMatte))(&r, 0, 1, &in16, &out16);
    // The preview is also scaled by the input alpha: 1000 of 65535 is 500 of 32768, and half alpha
    // leaves 250.
    EXPECT_EQ(out16.red, 250);
    EXPECT_EQ(out16.alpha, 32768);
    PF_PixelFloat inF{0.5f, 0, 0, 0}, outF{};
    korv::viewCallbackF(int(ViewKind::HybridMatte))(&r, 1, 0, &inF, &outF);
    EXPECT_EQ(outF.red, 0.5f);
    // A null preview leaves the pixel as it was, even at coordinates inside the preview size.
    r.hybridPreview = nullptr;
    PF_Pixel keep{7, 7, 7, 7};
    korv::viewCallback8(int(ViewKind::HybridMatte))(&r, 0, 0, &in8, &keep);
    EXPECT_EQ(keep.alpha, 7);
}

TEST(ViewCallbacks, FloatLevelsFollowTheCurve) {
    // With an exponent of 1 the range 0.2 to 0.8 maps linearly onto 0.1 to 0.9, and alphas outside
    // it are held at the ends. For 0.5 that is (0.5 - 0.2) / 0.6 = 0.5, then 0.1 + 0.5 * 0.8 =
    // 0.5.
    const TWS::Gamma g{1.0, 0.2, 0.8, 0.1, 0.9};
    struct Case {
        float alpha;
        float want;
    } cases[] = {{0.1f, 0.1f}, {0.2f, 0.1f}, {0.9f, 0.9f}, {0.8f, 0.9f}, {0.5f, 0.5f}};
    for (const Case& c : cases) {
        PF_PixelFloat p{c.alpha, 0.3f, 0.4f, 0.6f};
        // The source pixel is null, so the callback has to read alpha from the pixel it writes.
        // The cast only serves the untyped context argument; the curve is a const object and must
        // not be modified through it.
        korv::alphaGamma_funcF(const_cast<TWS::Gamma*>(&g), 0, 0, nullptr, &p);
        EXPECT_NEAR(p.alpha, c.want, 1e-6) << c.alpha;
        EXPECT_EQ(p.red, 0.3f);
    }
    // The exponent is applied as its inverse: 0.25 to the power 1 / 2 is 0.5.
    const TWS::Gamma g2{2.0, 0.0, 1.0, 0.0, 1.0};
    PF_PixelFloat p{0.25f, 0, 0, 0};
    korv::alphaGamma_funcF(const_cast<TWS::Gamma*>(&g2), 0, 0, nullptr, &p);
    EXPECT_FLOAT_EQ(p.alpha, 0.5f);
}

// ---- fills and copies ------------------------------------------------------------------------

TEST(ViewFills, OpaqueFillsReachEveryPixelAndNothingElse) {
    MiniHost host;
    // Both modes make alpha opaque; only the matte mode also turns the colours white. Checking the
    // last pixel shows that the fill reaches the far corner, and the guards show that it goes no
    // further.
    for (bool matte : {false, true}) {
        TestWorld<PF_Pixel> w8(5, 3, {0, 10, 20, 30});
        korv::FillAlphaOpaque8(&host.in, &w8.def, matte);
        EXPECT_EQ(w8.at(4, 2).alpha, 255);
        EXPECT_EQ(w8.at(4, 2).red, matte ? 255 : 10);
        EXPECT_TRUE(w8.guardsIntact());

        TestWorld<PF_Pixel16> w16(3, 4, {0, 10, 20, 30}, true);
        korv::FillAlphaOpaque16(&host.in, &w16.def, matte);
        EXPECT_EQ(w16.at(2, 3).alpha, 32768);
        EXPECT_EQ(w16.at(2, 3).blue, matte ? 32768 : 30);
        EXPECT_TRUE(w16.guardsIntact());

        TestWorld<PF_PixelFloat> wf(2, 2, {0, 0.5f, 0.5f, 0.5f});
        korv::FillAlphaOpaqueF(&host.in, &wf.def, matte);
        EXPECT_EQ(wf.at(1, 1).alpha, 1.0f);
        EXPECT_EQ(wf.at(1, 1).green, matte ? 1.0f : 0.5f);
        EXPECT_TRUE(wf.guardsIntact());
    }
}

TEST(ViewFills, EightBitPixelsComeFromTheHostExceptInPremiereAndOldHosts) {
    MiniHost host;
    // The null pixel pointer tells the two routes apart: a fill that asks the host writes nothing,
    // while one that uses the world's data directly still succeeds.
    host.utils.get_pixel_data8 = noPixelData8;  // the host gives no pixels
    TestWorld<PF_Pixel> w(2, 2, {0, 0, 0, 0});
    korv::FillAlphaOpaque8(&host.in, &w.def, false);
    EXPECT_EQ(w.at(0, 0).alpha, 0);
    host.in.appl_id = PF_ApplId_PREMIERE;
    korv::FillAlphaOpaque8(&host.in, &w.def, false);
    EXPECT_EQ(w.at(1, 1).alpha, 255);
    // A fresh world is needed because the first one is already opaque.
    TestWorld<PF_Pixel> old(2, 2, {0, 0, 0, 0});
    host.in.appl_id = PF_ApplId_AE;
    host.in.version = {12, 4};
    korv::FillAlphaOpaque8(&host.in, &old.def, false);
    EXPECT_EQ(old.at(1, 1).alpha, 255);
}

TEST(ViewFills, DamagedWorldsAreLeftAlone) {
    MiniHost host;
    TestWorld<PF_Pixel16> w(4, 2, {5, 0, 0, 0}, true);
    // Four 16-bit pixels need 32 bytes, so a row of 8 cannot hold them and the fill has to refuse
    // the world instead of writing overlapping rows.
    w.def.rowbytes = 8;  // shorter than four pixels
    korv::FillAlphaOpaque16(&host.in, &w.def, false);
    w.def.rowbytes = A_long((4 + 2) * sizeof(PF_Pixel16));
    EXPECT_EQ(w.at(0, 0).alpha, 5);
    // A null world only has to return without being read.
    korv::FillAlphaOpaque8(&host.in, nullptr, true);
}

TEST(ViewFills, AlphaCopiesStopAtTheSmallerWorld) {
    MiniHost host;
    TestWorld<PF_Pixel> source(2, 1, {99, 0, 0, 0});
    TestWorld<PF_Pixel> dest(4, 3, {1, 2, 3, 4});
    // Only the overlap, columns 0 and 1 of row 0, takes the new alpha. The pixel to the right and
    // the one below keep 1, and the colours stay as they were.
    korv::CopyAlpha8(&host.in, &source.def, &dest.def);
    EXPECT_EQ(dest.at(1, 0).alpha, 99);
    EXPECT_EQ(dest.at(1, 0).red, 2);
    EXPECT_EQ(dest.at(2, 0).alpha, 1);
    EXPECT_EQ(dest.at(0, 1).alpha, 1);
    EXPECT_TRUE(source.guardsIntact());
    TestWorld<PF_Pixel16> s16(3, 3, {777, 0, 0, 0}, true), d16(3, 3, {0, 0, 0, 0}, true);
    korv::CopyAlpha16(&host.in, &s16.def, &d16.def);
    EXPECT_EQ(d16.at(2, 2).alpha, 777);
}

// ---- the view pass -----------------------------------------------------------------------------

// A keyer whose row hooks are never used by the view pass.
class NoKeyer : public KorvWrapSA {};

TEST(ViewPass, SplitScreenDividesTheColumnsAtItsAmount) {
    struct Case {
        float amount;
        int lastLeft;  // last column showing the left view (-1: none beyond column 0)
    } cases[] = {{0.5f, 49}, {0.0f, -1}, {1.0f, 99}, {0.333f, 32}};
    // The left side gets the whole columns below amount * 100: 0.333 gives 33.3, so columns 0 to
    // 32. The starting alpha of 128 differs from both the matte's 255 and the background's 0, so a
    // column that neither side wrote would fail too.
    for (const Case& c : cases) {
        MiniHost host;
        NoKeyer keyer;
        TestWorld<PF_Pixel> input(100, 2, {255, 0, 0, 0});
        TestWorld<PF_Pixel> current(100, 2, {128, 10, 20, 30});
        korv::ViewPass pass;
        pass.current = &current.def;
        pass.input = &input.def;
        pass.split = true;
        pass.view = int(ViewKind::Matte);
        pass.right = int(ViewKind::Background);
        pass.amount = c.amount;
        gIterateCalls = 0;
        EXPECT_EQ(korv::RunViewPass(&host.in, &host.out, keyer, pass), PF_Err_NONE);
        // One host pass for each side of the split.
        EXPECT_EQ(gIterateCalls, 2);
        for (int x = 0; x < 100; ++x) {
            const PF_Pixel p = current.at(x, 1);
            if (x <= c.lastLeft) {
                ASSERT_EQ(p.alpha, 255) << "amount " << c.amount << " column " << x;
                ASSERT_EQ(p.red, 128);
            } else {
                ASSERT_EQ(p.alpha, 0) << "amount " << c.amount << " column " << x;
            }
        }
        EXPECT_TRUE(current.guardsIntact());
    }
}

TEST(ViewPass, ForegroundShowsTheKeySourceAndBackgroundNothing) {
    MiniHost host;
    NoKeyer keyer;
    TestWorld<PF_Pixel16> input(3, 3, {32768, 0, 0, 0}, true);
    TestWorld<PF_Pixel16> source(3, 3, {1000, 2000, 3000, 4000}, true);
    TestWorld<PF_Pixel16> current(3, 3, {5, 5, 5, 5}, true);
    korv::ViewPass pass;
    pass.current = &current.def;
    pass.input = &input.def;
    pass.foreground = &source.def;
    pass.view = int(ViewKind::Foreground);
    EXPECT_EQ(korv::RunViewPass(&host.in, &host.out, keyer, pass), PF_Err_NONE);
    EXPECT_EQ(current.at(2, 2).red, 2000);
    // Alpha comes from the foreground world as well, not from the input, whose alpha is 32768.
    EXPECT_EQ(current.at(2, 2).alpha, 1000);
    pass.view = int(ViewKind::Background);
    EXPECT_EQ(korv::RunViewPass(&host.in, &host.out, keyer, pass), PF_Err_NONE);
    EXPECT_EQ(current.at(1, 1).alpha, 0);
    EXPECT_EQ(current.at(1, 1).red, 0);
}

TEST(ViewPass, FloatWithoutTheIterateSuiteFailsWithOne) {
    MiniHost host;  // no basic suite
    NoKeyer keyer;
    TestWorld<PF_PixelFloat> w(2, 2, {0.5f, 0, 0, 0});
    korv::ViewPass pass;
    // Input and current are the same world, so the unchanged alpha below shows that nothing was
    // written before the failure.
    pass.current = &w.def;
    pass.input = &w.def;
    pass.isFloat = true;
    EXPECT_EQ(korv::RunViewPass(&host.in, &host.out, keyer, pass), 1);
    EXPECT_EQ(w.at(0, 0).alpha, 0.5f);
    // A host of version 12.11 ends with the same result.
    host.in.version = {12, 11};
    EXPECT_EQ(korv::RunViewPass(&host.in, &host.out, keyer, pass), 1);
}

TEST(ViewPass, AHostErrorInTheFirstHalfSkipsTheSecond) {
    MiniHost host;
    NoKeyer keyer;
    // The lambda captures nothing, so it converts to the plain function pointer the host table
    // needs; the call count therefore has to be a global.
    host.utils.iterate = [](PF_InData*, A_long, A_long, PF_EffectWorld*, const PF_Rect*, void*,
                            PF_IteratePixel8Func, PF_EffectWorld*) -> PF_Err {
        ++gIterateCalls;
        return PF_Interrupt_CANCEL;
    };
    TestWorld<PF_Pixel> w(4, 1, {1, 1, 1, 1});
    korv::ViewPass pass;
    pass.current = &w.def;
    pass.input = &w.def;
    pass.split = true;
    gIterateCalls = 0;
    // The host's own code comes back unchanged, and the count of one shows that the right half was
    // not started.
    EXPECT_EQ(korv::RunViewPass(&host.in, &host.out, keyer, pass), PF_Interrupt_CANCEL);
    EXPECT_EQ(gIterateCalls, 1);
}

}  // namespace
