/*
 * Covers the buffers from row layout and memory ownership up to typed copies, channel splits and
 * painting. Most transfer tests fill a source with the position-dependent values of Code, fill the
 * destination with something different, run one operation and then compare every element with an
 * expectation computed separately. Guarded buffers add a check that nothing outside the visible
 * elements was written. Calls through FrameBuffer, PixelBuffer or ChannelBuffer references leave
 * the element type to be found at run time, and mismatches must end in an exception.
 */
#include "lib/QVLib/FrameBuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <new>

#include "support/guarded.h"

namespace {

using namespace QVLib;
using qvtest::FailsCheckOnLine;
using qvtest::GuardedChannels;
using qvtest::GuardedPixels;

// ---- layout and allocation ------------------------------------------------------------------

struct LayoutCase {
    // Inputs: the size in elements, and the bytes per element.
    int width, height, elementSize;
    // Expected results, all in bytes; the padding is the unused tail of each row.
    int rowBytes, rowPadding;
    size_t frameBytes;
};

TEST(PaddedRowLayout, RoundsRowsUpToSixteenBytesInSizeT) {
    // Five 1-byte elements take 5 bytes, rounded up to 16, which leaves 11 of padding and 3 * 16 =
    // 48 for the frame. A row that is already a multiple of 16 gets no padding, and a width of 0
    // gives an empty frame whatever the height.
    const LayoutCase cases[] = {
        {5, 3, 1, 16, 11, 48},
        {5, 2, 4, 32, 12, 64},
        {3, 1, 16, 48, 0, 48},
        {2, 1, 8, 16, 0, 16},
        {0, 7, 4, 0, 0, 0},
        {16384, 16384, 16, 262144, 0,
         size_t{1} << 32},  // 4 GiB: past what a signed 32-bit product holds
        {46341, 46341, 1, 46352, 11, size_t{46352} * 46341},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const RowLayout l = PaddedRowLayout(c.width, c.height, c.elementSize);
        EXPECT_EQ(l.rowBytes, c.rowBytes);
        EXPECT_EQ(l.rowPadding, c.rowPadding);
        EXPECT_EQ(l.frameBytes, c.frameBytes);
    }
}

TEST(PaddedRowLayout, RefusesWhatOverflowsOrIsNegative) {
    // INT_MAX / 16 + 1 elements of 16 bytes make 2^31 bytes, one more than an int can hold.
    EXPECT_THROW(PaddedRowLayout(INT_MAX / 16 + 1, 1, 16),
                 std::bad_array_new_length);  // row over INT32_MAX bytes
    EXPECT_THROW(PaddedRowLayout(INT_MAX, 1, 1), std::bad_array_new_length);  // + 15 overflows
    EXPECT_THROW(PaddedRowLayout(-1, 4, 4), std::bad_array_new_length);
    EXPECT_THROW(PaddedRowLayout(4, -1, 4), std::bad_array_new_length);
    // The constructor passes the layout's exception on, so no half-described buffer is left
    // behind.
    EXPECT_THROW(SimplePixelBuffer<Pixel<Channel32f>>(INT_MAX / 8, 2), std::bad_array_new_length);
}

TEST(ChannelBuf, OwnsAFrameLargerThanTwoGigabytes) {
    // 2.1 GB of address space; only the pages touched here are ever backed.
    ChannelBuf<Channel8> big(46341, 46341);
    // The offset is 2,147,998,020, just above INT_MAX. The size_t operands matter: the same
    // product in int would overflow.
    const size_t lastOffset = size_t{46340} * 46352 + 46340;
    ASSERT_GT(lastOffset, size_t{INT_MAX});
    big.at(46340, 46340) = 0x5A;
    // Reading through the raw pointer proves that at() reached this byte, since a write and a read
    // through at() could share the same wrong offset.
    EXPECT_EQ(static_cast<uint8_t*>(big.data)[lastOffset], 0x5A);
}

TEST(ChannelBuf, DescribesAndAllocatesPaddedRows) {
    ChannelBuf<Channel8> c(5, 3);
    EXPECT_EQ(c.rowBytes, 16);
    EXPECT_EQ(c.rowPadding, 11);
    EXPECT_NE(c.data, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c.data) % 16, 0u);
    // Allocating while memory is still held is refused; otherwise the first block would be lost.
    EXPECT_TRUE(FailsCheckOnLine([&] { c.allocate(); }, 794));
    c.initialize(7, 2);  // releases first, so no failed check
    EXPECT_EQ(c.width, 7);
    EXPECT_EQ(c.rowBytes, 16);
    // Releasing drops only the memory: the pointer becomes null while the size stays described.
    c.deallocate();
    EXPECT_EQ(c.data, nullptr);
    EXPECT_EQ(c.width, 7);
}

TEST(SimplePixelBuffer, DescribesAllocatesAndRefusesASecondAllocation) {
    SimplePixelBuffer<Pixel<Channel8>> p(5, 2);
    EXPECT_EQ(p.rowBytes, 32);
    EXPECT_EQ(p.rowPadding, 12);
    // Pixel buffers refuse a second allocation on a check of their own, separate from the one for
    // channel buffers.
    EXPECT_TRUE(FailsCheckOnLine([&] { p.allocate(); }, 1113));
    EXPECT_EQ(std::string(AssertFile), kFrameBufferHeader);
    SimplePixelBuffer<Pixel<Channel32f>> f(3, 1);
    EXPECT_EQ(f.rowBytes, 48);
    EXPECT_EQ(f.rowPadding, 0);
}

TEST(PixelBuffer, PremultRowCacheAndNewFrameBuffer) {
    const SimplePixelBuffer<Pixel<Channel8>> p(1920, 1080);
    // One row of 1920 pixels at 4 bytes each. The channel buffer below returns null instead, so
    // callers must be ready for no cache.
    EXPECT_NE(p.newPremultRowCache(), nullptr);  // 7,680 bytes
    const ChannelBuf<Channel16> c(4, 4);
    EXPECT_EQ(c.newPremultRowCache(), nullptr);

    const GuardedPixels<Pixel<Channel15>> view(3, 3);
    const auto made = view.newFrameBuffer(6, 2);
    // The new buffer arrives as a base pointer; the cast shows that it owns its memory and keeps
    // the pixel type of the view it came from.
    const auto* owning = dynamic_cast<const SimplePixelBuffer<Pixel<Channel15>>*>(made.get());
    // ASSERT stops the test here, because the next lines dereference the pointer.
    ASSERT_NE(owning, nullptr);
    EXPECT_EQ(owning->width, 6);
    EXPECT_EQ(owning->height, 2);
    const auto channel = c.newFrameBuffer(2, 9);
    EXPECT_NE(dynamic_cast<const ChannelBuf<Channel16>*>(channel.get()), nullptr);
}

TEST(FrameBuffer, ClearKeepsRowEndsAndUndescribedBuffersReportMinusOne) {
    const GuardedPixels<Pixel<Channel16>> p(3, 4);
    // Full-scale contents make any element that clear() skips stand out.
    qvtest::FillUnit(p, [](int, int, int) { return 1.0f; });
    p.clear();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(p.at(x, y), Pixel<Channel16>::kZeroValue);
    EXPECT_TRUE(p.guardsIntact());

    // Two 8-byte pixels fill 16 bytes exactly, so rows touch and the whole frame can be cleared in
    // one go. The last element is the one checked, as a run that ends early would miss it.
    const SimplePixelBuffer<Pixel<Channel16>> packed(2, 3);  // rowPadding 0: one run
    qvtest::FillUnit(packed, [](int, int, int) { return 1.0f; });
    packed.clear();
    EXPECT_EQ(packed.at(1, 2), Pixel<Channel16>::kZeroValue);

    // Empty overrides make the class concrete without describing it, which exposes the members'
    // initial values.
    struct Bare : PixelBuf<Pixel<Channel8>> {
        void allocate() override {}
        void deallocate() override {}
    } bare;
    EXPECT_EQ(bare.width, -1);
    EXPECT_EQ(bare.height, -1);
    EXPECT_EQ(bare.data, nullptr);
}

// ---- typed transfers over every element type -------------------------------------------------

template <class T>
class Transfers : public ::testing::Test {};
TYPED_TEST_SUITE(Transfers, qvtest::AllElements);

// Maps an element type to its guarded buffer. The primary template has no definition, so an
// unsupported type stops compilation.
template <class T>
struct GuardedOf;
template <ChannelType C>
struct GuardedOf<C> {
    using type = GuardedChannels<C>;
};
template <ChannelType C>
struct GuardedOf<Pixel<C>> {
    using type = GuardedPixels<Pixel<C>>;
};

// Distinct, exactly representable values per position, so a misplaced element shows.
float Code(int x, int y, int c) {
    // For example, (3, 2) in channel 1 gives (21 + 6 + 1 + 1) % 16 = 13, so 0.8125. The result
    // never reaches 1.0, which is why destinations filled with 1.0 differ from anything copied.
    return static_cast<float>((x * 7 + y * 3 + c + 1) % 16) / 16.0f;
}

template <class T>
bool IsZero(const typename Element<T>::Value& v) {
    // Compares bytes, not numbers, so a float element of -0.0 does not count as zero.
    typename Element<T>::Value zero{};
    return std::memcmp(&v, &zero, sizeof v) == 0;
}

// Tells whether the element at (x, y) equals what Code gives for source position (sx, sy). The two
// positions are separate so that shifted and transposed copies can use the same test.
template <class T>
bool Holds(const FrameBuf<T>& b, int x, int y, int sx, int sy) {
    using C = typename Element<T>::Channel;
    const auto& v = b.at(x, y);
    if constexpr (Element<T>::kMultiChannel) {
        for (int c = 0; c < 4; ++c)
            if (v[c] != ChannelFromFloat<C>(Code(sx, sy, c))) return false;
        return true;
    } else {
        // A channel buffer holds one value per position, so it is compared with channel 0 of the
        // code.
        return v == ChannelFromFloat<C>(Code(sx, sy, 0));
    }
}

// Independent expectation of load: the source element at (x - offsetX, y - offsetY), else zero.
template <class T>
::testing::AssertionResult LoadedAt(const FrameBuf<T>& d, int sw, int sh, int offsetX,
                                    int offsetY) {
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            // A positive offset moves the source right or down and leaves zeros before it; a
            // negative one crops its first columns or rows.
            const int sx = x - offsetX, sy = y - offsetY;
            const bool covered = sx >= 0 && sx < sw && sy >= 0 && sy < sh;
            if (covered ? !Holds<T>(d, x, y, sx, sy) : !IsZero<T>(d.at(x, y)))
                return ::testing::AssertionFailure()
                       << "wrong element at (" << x << ", " << y << ")";
        }
    return ::testing::AssertionSuccess();
}

TYPED_TEST(Transfers, LoadPlacesCropsAndZeroFillsWithinGuardBands) {
    struct Case {
        int sw, sh, dw, dh;
        Alignment alignment;
        int offsetX, offsetY;
    };
    // Centred offsets are (destination - source) / 2 with C++ division, which rounds towards zero.
    // Width 4 into 9 gives 5 / 2 = 2 and width 7 into 3 gives -4 / 2 = -2. Empty sources and empty
    // destinations are included.
    const Case cases[] = {
        {2, 3, 3, 2, kAlignTopLeft, 0, 0},     // column 2 zero, source row 2 cropped
        {2, 2, 5, 5, kAlignCentered, 1, 1},    // smaller share of the odd difference first
        {5, 5, 2, 2, kAlignCentered, -1, -1},  // -3 / 2 = -1
        {5, 5, 4, 4, kAlignCentered, 0, 0},    // -1 / 2 = 0
        {5, 5, 6, 6, kAlignCentered, 0, 0},    // last row and column zero
        {4, 1, 9, 3, kAlignCentered, 2, 1},   {7, 6, 3, 9, kAlignCentered, -2, 1},
        {3, 3, 3, 3, kAlignCentered, 0, 0},   {0, 0, 3, 2, kAlignTopLeft, 0, 0},
        {3, 2, 0, 4, kAlignTopLeft, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.sw << "x" << c.sh << " into " << c.dw << "x" << c.dh);
        const typename GuardedOf<TypeParam>::type src(c.sw, c.sh), dst(c.dw, c.dh);
        qvtest::FillUnit(src, Code);
        // The destination starts at full scale, so an element that load forgets to zero cannot
        // pass for zero fill.
        qvtest::FillUnit(dst, [](int, int, int) { return 1.0f; });
        const FrameBuffer& generic = src;
        dst.load(generic, c.alignment);
        EXPECT_TRUE(LoadedAt<TypeParam>(dst, c.sw, c.sh, c.offsetX, c.offsetY));
        EXPECT_TRUE(dst.guardsIntact());
        EXPECT_TRUE(src.guardsIntact());
    }
}

TYPED_TEST(Transfers, LoadSweepOfSizesLeavesGuardBandsUntouched) {
    // Each width meets a source two narrower, equal and three wider, so zero fill, plain copy and
    // cropping are all tried at every row length up to 9. The source has 3 rows against 4, so the
    // vertical offset is 1 / 2 = 0 and the last row is zero.
    for (int w = 0; w <= 9; ++w)
        for (int sw : {w - 2, w, w + 3}) {
            // Widths 0 and 1 have no source two narrower.
            if (sw < 0) continue;
            const typename GuardedOf<TypeParam>::type src(sw, 3), dst(w, 4);
            qvtest::FillUnit(src, Code);
            dst.load(src, kAlignCentered);
            EXPECT_TRUE(LoadedAt<TypeParam>(dst, sw, 3, (w - sw) / 2, 0)) << w << " " << sw;
            EXPECT_TRUE(dst.guardsIntact()) << w << " " << sw;
        }
}

TYPED_TEST(Transfers, LoadRefusesAnInvalidAlignmentButNotOntoItself) {
    const typename GuardedOf<TypeParam>::type a(3, 3), b(3, 3);
    qvtest::FillUnit(a, Code);
    qvtest::FillUnit(b, [](int, int, int) { return 1.0f; });
    EXPECT_TRUE(
        FailsCheckOnLine([&] { b.load(static_cast<const FrameBuffer&>(a), Alignment(2)); }, 624));
    EXPECT_TRUE(Holds<TypeParam>(b, 0, 0, 0, 0) == false);  // nothing written before the check
    // Loading a buffer onto itself returns before the alignment is looked at, so the same bad
    // value passes here and the contents stay as they were.
    EXPECT_NO_THROW(a.load(static_cast<const FrameBuffer&>(a), Alignment(2)));
    EXPECT_TRUE(LoadedAt<TypeParam>(a, 3, 3, 0, 0));
}

TYPED_TEST(Transfers, TransposeSwapsRowsAndColumns) {
    const typename GuardedOf<TypeParam>::type src(3, 2), dst(2, 3);
    qvtest::FillUnit(src, Code);
    dst.transpose(static_cast<const FrameBuffer&>(src));
    // The element at (x, y) comes from (y, x) in the source, hence the swapped arguments.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_TRUE((Holds<TypeParam>(dst, x, y, y, x)));
    EXPECT_TRUE(dst.guardsIntact());
    // A 3 x 2 source needs a 2 x 3 destination; 2 x 2 lacks the third row.
    const typename GuardedOf<TypeParam>::type tooSmall(2, 2);
    EXPECT_THROW(dst.transpose(tooSmall), int);
}

// Mismatches surface in two ways. Whole-buffer loads, transposes and a channel buffer's loadAlpha
// fail a numbered check, while the pixel buffer's loadAlpha, loadChans and masked paint throw
// std::bad_cast. Code that handles both has to catch both kinds.
TEST(Transfers, MismatchedElementTypesFailOnTheirLinesBeforeWriting) {
    const SimplePixelBuffer<Pixel<Channel16>> p16(2, 2);
    const SimplePixelBuffer<Pixel<Channel15>> p15(2, 2);
    const SimplePixelBuffer<Pixel<Channel8>> p8(2, 2);
    const ChannelBuf<Channel8> c8(2, 2);
    const ChannelBuf<Channel16> c16(2, 2);
    EXPECT_TRUE(FailsCheckOnLine(
        [&] { p8.load(static_cast<const FrameBuffer&>(p16), kAlignTopLeft); }, 591));
    EXPECT_TRUE(FailsCheckOnLine(
        [&] { p16.load(static_cast<const FrameBuffer&>(p15), kAlignTopLeft); }, 591));
    EXPECT_TRUE(FailsCheckOnLine([&] { c8.transpose(c16); }, 751));
    EXPECT_TRUE(FailsCheckOnLine([&] { p8.transpose(c8); }, 909));
    EXPECT_TRUE(FailsCheckOnLine([&] { c8.loadAlpha(static_cast<const PixelBuffer&>(p16)); }, 767));
    EXPECT_THROW(p8.loadAlpha(static_cast<const ChannelBuffer&>(c16)), std::bad_cast);
    EXPECT_THROW(p8.loadChans(static_cast<const PixelBuffer&>(p16), kSelectAll), std::bad_cast);
    EXPECT_THROW(p8.paint(static_cast<const ChannelBuffer&>(c16), Pixel<Channel32f>(1, 1, 1, 1)),
                 std::bad_cast);
}

// ---- alpha and channel splits, painting ------------------------------------------------------

template <class P>
class PixelTransfers : public ::testing::Test {};
TYPED_TEST_SUITE(PixelTransfers, qvtest::AllPixels);

// Sends alpha from p into a channel buffer and on into q, then compares it with what getAlpha
// returns. Channel 0 of the code is the alpha channel.
TYPED_TEST(PixelTransfers, AlphaMovesBetweenPixelsAndChannels) {
    using C = typename TypeParam::Channel;
    const GuardedPixels<TypeParam> p(4, 3), q(4, 3);
    qvtest::FillUnit(p, Code);
    // q starts at zero in every channel, so a colour that leaked from p along with alpha would
    // show in red.
    qvtest::FillUnit(q, [](int, int, int) { return 0.0f; });
    const GuardedChannels<C> a(4, 3);
    a.loadAlpha(static_cast<const PixelBuffer&>(p));
    q.loadAlpha(static_cast<const ChannelBuffer&>(a));
    const auto got = p.getAlpha();
    // A cast to a reference throws on a wrong type, so no null check is needed.
    const auto& typedGot = dynamic_cast<const ChannelBuf<C>&>(*got);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(a.at(x, y), ChannelFromFloat<C>(Code(x, y, 0)));
            EXPECT_EQ(typedGot.at(x, y), a.at(x, y));
            EXPECT_EQ(q.at(x, y).alpha, a.at(x, y));
            EXPECT_EQ(q.at(x, y).red, 0);  // the other channels keep their values
        }
    EXPECT_TRUE(a.guardsIntact());
    EXPECT_TRUE(q.guardsIntact());

    const GuardedChannels<C> tall(4, 5);
    // The size check for float channels is a different one from that of the integer depths.
    const int sizeLine = std::is_same_v<C, Channel32f> ? 112 : 775;
    EXPECT_TRUE(
        FailsCheckOnLine([&] { tall.loadAlpha(static_cast<const PixelBuffer&>(p)); }, sizeLine));
    EXPECT_EQ(tall.guardsIntact(), true);
    const GuardedPixels<TypeParam> wide(5, 3);
    EXPECT_THROW(wide.loadAlpha(a), int);  // a source smaller than the destination is refused
}

TYPED_TEST(PixelTransfers, LoadChansCopiesOnlySelectedChannels) {
    using C = typename TypeParam::Channel;
    const GuardedPixels<TypeParam> src(3, 2);
    qvtest::FillUnit(src, Code);
    // Bit c selects channel c in the order alpha, red, green, blue. So 14 is the colours without
    // alpha, 5 is alpha with green, and 16 + 8 copies blue only because bits above the fourth are
    // ignored.
    for (unsigned selector : {0u, 1u, 14u, 15u, 5u, 16u + 8u}) {
        const GuardedPixels<TypeParam> dst(3, 2);
        qvtest::FillUnit(dst, [](int, int, int) { return 1.0f; });
        dst.loadChans(static_cast<const PixelBuffer&>(src), ChannelSelector(selector));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                for (int c = 0; c < 4; ++c) {
                    // A channel that was not selected must keep the 1.0 it was filled with.
                    const bool chosen = (selector >> c) & 1;
                    EXPECT_EQ(dst.at(x, y)[c], ChannelFromFloat<C>(chosen ? Code(x, y, c) : 1.0f))
                        << selector;
                }
        EXPECT_TRUE(dst.guardsIntact());
    }
    src.loadChans(src, kSelectAll);  // onto itself: no change
    EXPECT_TRUE(Holds<TypeParam>(src, 2, 1, 2, 1));
}

TYPED_TEST(PixelTransfers, PaintWithAlphaIgnoresTheColoursOwnAlpha) {
    using C = typename TypeParam::Channel;
    const GuardedPixels<TypeParam> p(3, 2);
    const GuardedChannels<C> alpha(3, 2);
    qvtest::FillUnit(alpha, Code);
    const Pixel<Channel32f> colour(0.5f, 1.0f, 0.0f, 0.25f);
    p.paint(static_cast<const ChannelBuffer&>(alpha), colour);
    // The colours are stored as converted, not multiplied by alpha; a premultiplied paint would
    // fail wherever alpha is below full.
    const TypeParam expected = PixelFromFloat<C>(colour);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(p.at(x, y).alpha, alpha.at(x, y));
            EXPECT_EQ(p.at(x, y).red, expected.red);
            EXPECT_EQ(p.at(x, y).green, expected.green);
            EXPECT_EQ(p.at(x, y).blue, expected.blue);
        }
    EXPECT_TRUE(p.guardsIntact());
}

// Blue shows the rounding: 0.25 * 255 = 63.75 becomes 64, where cutting it off would give 63. The
// mask value 9 is stored as it is, and the colour's own 0.5 is not used.
TEST(PixelTransfers, PaintWithAlphaIn8BitRoundsTheColour) {
    const SimplePixelBuffer<Pixel<Channel8>> p(1, 1);
    ChannelBuf<Channel8> alpha(1, 1);
    alpha.at(0, 0) = 9;
    p.paint(alpha, Pixel<Channel32f>(0.5f, 1.0f, 0.0f, 0.25f));
    EXPECT_EQ(p.at(0, 0), Pixel<Channel8>(9, 255, 0, 64));
}

TYPED_TEST(PixelTransfers, PaintRectangleClipsToTheBuffer) {
    using C = typename TypeParam::Channel;
    struct Case {
        Rect area;
        int top, left, bottom, right;  // expected painted range
    };
    // A Rect lists top, left, bottom, right, with bottom and right exclusive. {-5, 2, 3, 100} is
    // cut to rows 0 to 2 and columns 2 to 9, and {9, 9, 10, 10} paints the single corner pixel.
    // Empty or outside areas paint nothing and raise no error.
    const Case cases[] = {
        {{-5, 2, 3, 100}, 0, 2, 3, 10},   {{4, 4, 4, 9}, 0, 0, 0, 0},  // bottom <= top
        {{1, 12, 5, 20}, 0, 0, 0, 0},                                  // right of the buffer
        {{-3, -3, 20, 20}, 0, 0, 10, 10}, {{9, 9, 10, 10}, 9, 9, 10, 10},
    };
    const Pixel<Channel32f> colour(0.25f, 0.5f, 0.75f, 1.0f);
    const TypeParam painted = PixelFromFloat<C>(colour);
    const TypeParam before = PixelFromFloat<C>(Pixel<Channel32f>(0, 0, 0, 0.125f));
    for (const auto& c : cases) {
        // A new buffer per case, so paint left by an earlier rectangle cannot hide a missing one.
        const GuardedPixels<TypeParam> p(10, 10);
        qvtest::FillUnit(p, [](int, int, int ch) { return ch == 3 ? 0.125f : 0.0f; });
        p.paint(c.area, colour);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                const bool inside = y >= c.top && y < c.bottom && x >= c.left && x < c.right;
                EXPECT_EQ(p.at(x, y), inside ? painted : before) << x << "," << y;
            }
        EXPECT_TRUE(p.guardsIntact());
    }
}

TYPED_TEST(PixelTransfers, OwningCopyHasItsOwnRowLayout) {
    const GuardedPixels<TypeParam> src(5, 3, 40);
    qvtest::FillUnit(src, Code);
    const SimplePixelBuffer<TypeParam> copy(src);
    EXPECT_EQ(copy.rowBytes % 16, 0);
    // The two row sizes differ, so the copy has to go row by row; one block copy would shift every
    // row after the first.
    EXPECT_NE(copy.rowBytes, src.rowBytes);
    EXPECT_TRUE(qvtest::SameElements<TypeParam>(copy, src));
}

}  // namespace
