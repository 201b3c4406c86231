#include "lib/QVLib/Compositing.h"

#include <gtest/gtest.h>

#include "support/guarded.h"

namespace {

using namespace QVLib;
using qvtest::FailsCheckOnLine;

template <class C>
Pixel<C> One(const Pixel<C>& base, const Pixel<C>& layer, CompMode mode) {
    SimplePixelBuffer<Pixel<C>> d(1, 1), b(1, 1), l(1, 1);
    b.at(0, 0) = base;
    l.at(0, 0) = layer;
    d.at(0, 0) = Pixel<C>(1, 2, 3, 4);
    Composite(d, b, l, mode, kAlignTopLeft);
    return d.at(0, 0);
}

TEST(CompositeWorked, IntegerExamples) {
    using P8 = Pixel<Channel8>;
    EXPECT_EQ(One<Channel8>(P8{128, 255, 0, 0}, P8{255, 0, 0, 0}, kCompUnder),
              (P8{255, 128, 0, 0}));
    EXPECT_EQ(One<Channel8>(P8{128, 255, 0, 0}, P8{128, 0, 0, 0}, kCompUnder),
              (P8{192, 170, 0, 0}));
    using P16 = Pixel<Channel16>;
    EXPECT_EQ(One<Channel16>(P16{40000, 65535, 0, 0}, P16{65535, 0, 0, 0}, kCompUnder),
              (P16{65534, 40000, 0, 0}));
}

// rA = 1 at 15 and 16 bits: M / rA does not fit 16.16; the division saturates and the result
// (S is 0 there) stays defined.
TEST(CompositeWorked, SmallestResultAlphaDoesNotWrap) {
    using P16 = Pixel<Channel16>;
    using P15 = Pixel<Channel15>;
    for (const CompMode m : {kCompUnder, kCompOver, kCompAdd, kCompMultiply, kCompScreen}) {
        const P16 r16 = One<Channel16>(P16{1, 65535, 65535, 65535}, P16{1, 65535, 0, 0}, m);
        EXPECT_LE(r16.alpha, 2) << m;
        EXPECT_LE(r16.red, 65535) << m;
        const P15 r15 = One<Channel15>(P15{1, 32768, 32768, 32768}, P15{1, 32768, 0, 0}, m);
        EXPECT_LE(r15.red, 32768) << m;
        EXPECT_LE(r15.alpha, 2) << m;
    }
}

TEST(CompositeWorked, FloatAdd) {
    using PF = Pixel<Channel32f>;
    const PF r = One<Channel32f>(PF{0.5f, 0.6f, 0, 0}, PF{0.5f, 0.8f, 0, 0}, kCompAdd);
    EXPECT_FLOAT_EQ(r.alpha, 0.75f);
    EXPECT_NEAR(r.red, 0.9333333f, 1e-6);
}

template <class P>
class CompositeModes : public ::testing::Test {};
TYPED_TEST_SUITE(CompositeModes, qvtest::AllPixels);

// Every mode in both placements, for every type: shortcuts, opaque results, and what a
// mode writes nothing for.
TYPED_TEST(CompositeModes, ShortcutsAndPlacement) {
    using P = TypeParam;
    using C = typename P::Channel;
    using St = typename C::Storage;
    const St M = C::kFullScale;
    const St half = ChannelFromFloat<C>(0.5f);
    const P opaqueRed(M, M, 0, 0), clearGreen(0, 0, M, 0), halfBlue(half, 0, 0, M);
    for (const CompMode m :
         {kCompNone, kCompReplace, kCompUnder, kCompOver, kCompAdd, kCompMultiply, kCompScreen}) {
        // A clear layer gives the base in every mixing mode, whatever the base holds.
        if (m != kCompReplace) {
            EXPECT_EQ(One<C>(halfBlue, clearGreen, m), halfBlue) << m;
        }
        // Opaque over opaque: alpha stays full.
        EXPECT_EQ(One<C>(opaqueRed, opaqueRed, m).alpha, M) << m;
    }
    EXPECT_EQ(One<C>(halfBlue, opaqueRed, kCompOver), opaqueRed);
    EXPECT_EQ(One<C>(opaqueRed, halfBlue, kCompUnder), opaqueRed);
    EXPECT_EQ(One<C>(halfBlue, opaqueRed, kCompReplace), opaqueRed);
    EXPECT_EQ(One<C>(halfBlue, opaqueRed, kCompNone), halfBlue);
    EXPECT_EQ(One<C>(halfBlue, opaqueRed, CompMode(3)), P(1, 2, 3, 4));
    EXPECT_EQ(One<C>(halfBlue, opaqueRed, CompMode(7)), P(1, 2, 3, 4));
    // Screen and add of opaque red and opaque blue are magenta, multiply is black; at 16 bits
    // a product of full scales shifts by 16 and loses one unit.
    const P opaqueBlue(M, 0, 0, M);
    const double unit = std::is_same_v<C, Channel16> ? 1.0 : 0.0;
    for (const CompMode m : {kCompScreen, kCompAdd}) {
        const P r = One<C>(opaqueBlue, opaqueRed, m);
        EXPECT_EQ(r.alpha, M) << m;
        EXPECT_NEAR(double(r.red), double(M), unit) << m;
        EXPECT_NEAR(double(r.blue), double(M), unit) << m;
        EXPECT_EQ(r.green, St(0)) << m;
    }
    EXPECT_EQ(One<C>(opaqueBlue, opaqueRed, kCompMultiply), P(M, 0, 0, 0));

    // Every mode, centred: a 1 x 1 layer on a 3 x 3 base mixes at the centre only; elsewhere
    // the layer reads as the zero pixel.
    for (const CompMode m :
         {kCompNone, kCompReplace, kCompUnder, kCompOver, kCompAdd, kCompMultiply, kCompScreen}) {
        SimplePixelBuffer<P> d3(3, 3), b3(3, 3), l1(1, 1);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) b3.at(x, y) = halfBlue;
        l1.at(0, 0) = opaqueRed;
        Composite(d3, b3, l1, m, kAlignCentered);
        EXPECT_EQ(d3.at(1, 1), One<C>(halfBlue, opaqueRed, m)) << m;
        EXPECT_EQ(d3.at(0, 2), m == kCompReplace ? P::kZeroValue : halfBlue) << m;
    }

    // Placement: a 2 x 2 base centred on 5 x 5 sits at 1..2; a 6 x 6 layer reads 0..4.
    SimplePixelBuffer<P> d(5, 5), base(2, 2), layer(6, 6);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) base.at(x, y) = P(M, St(x + 1), St(y + 1), 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) layer.at(x, y) = P(M, St(10 + x), St(10 + y), 0);
    Composite(d, base, layer, kCompNone, kAlignCentered);
    EXPECT_EQ(d.at(1, 1), P(M, 1, 1, 0));
    EXPECT_EQ(d.at(2, 2), P(M, 2, 2, 0));
    EXPECT_EQ(d.at(0, 0), P::kZeroValue);
    EXPECT_EQ(d.at(3, 3), P::kZeroValue);
    Composite(d, base, layer, kCompReplace, kAlignCentered);
    EXPECT_EQ(d.at(0, 0), P(M, 10, 10, 0));
    EXPECT_EQ(d.at(4, 4), P(M, 14, 14, 0));
    SimplePixelBuffer<P> d4(4, 4);
    Composite(d4, base, base, kCompReplace, kAlignTopLeft);
    EXPECT_EQ(d4.at(1, 1), P(M, 2, 2, 0));
    EXPECT_EQ(d4.at(2, 1), P::kZeroValue);
    EXPECT_EQ(d4.at(1, 3), P::kZeroValue);
}

TEST(CompositeChecks, BadAlignmentAndTypesWriteNothing) {
    SimplePixelBuffer<Pixel<Channel8>> d(2, 2), b(2, 2);
    SimplePixelBuffer<Pixel<Channel15>> other(2, 2);
    d.at(0, 0) = {9, 9, 9, 9};
    b.at(0, 0) = {255, 0, 0, 0};
    EXPECT_TRUE(FailsCheckOnLine([&] { Composite(d, b, b, kCompReplace, Alignment(2)); },
                                 kCompositingAlignmentLine));
    EXPECT_THROW(Composite(d, b, other, kCompReplace, kAlignTopLeft), std::bad_cast);
    EXPECT_EQ(d.at(0, 0), (Pixel<Channel8>{9, 9, 9, 9}));
    ChannelBuf<Channel8> channel(2, 2);
    (void)channel;
}

}  // namespace
