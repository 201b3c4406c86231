/*
 * Runs the in-place buffer operations on tiny buffers and compares single elements with values
 * worked out by hand. Alpha products and masking change only alpha, brightening changes only
 * colour, and inversion is tried on channel buffers alone. Each operation overwrites its first
 * argument, so inputs are set again before a second call. Refused calls are followed by a look at
 * the old value, which must still be there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lib/QVLib/FrameBufferOps.h"
#include "support/guarded.h"

namespace {

using namespace QVLib;
using qvtest::FailsCheckOnLine;

template <class P>
class AlphaProducts : public ::testing::Test {};
TYPED_TEST_SUITE(AlphaProducts, qvtest::AllPixels);

// Expected products per type as fractions of full scale; integer forms exact.
TYPED_TEST(AlphaProducts, MultiplyKeepsColours) {
    using P = TypeParam;
    using C = typename P::Channel;
    using St = typename C::Storage;
    // The first pixel multiplies full alpha by full alpha, the second full alpha by zero. Colours
    // must survive even where alpha drops to 0, so the result is not premultiplied.
    const St M = C::kFullScale;
    SimplePixelBuffer<P> dst(2, 1), src(2, 1);
    dst.at(0, 0) = P(M, 1, 2, 3);
    src.at(0, 0) = P(M, 9, 9, 9);
    dst.at(1, 0) = P(M, M, 0, M);
    src.at(1, 0) = P(0, 0, 0, 0);
    MultAlphaChannels(dst, src);
    if constexpr (std::is_same_v<C, Channel16>)
        EXPECT_EQ(dst.at(0, 0).alpha, 65534);  // a shift by 16, not a division by 65535
    else
        EXPECT_EQ(dst.at(0, 0).alpha, M);
    EXPECT_EQ(dst.at(0, 0).red, St(1));
    EXPECT_EQ(dst.at(1, 0), P(0, M, 0, M));
}

TEST(AlphaProducts8, WorkedValues) {
    struct Case {
        uint8_t a, b, want;
    };
    // In 8 bits the product is divided by 255: 128 * 128 / 255 is 64.25, giving 64, and 255 acts
    // as exactly one, so 255 * 1 gives 1.
    for (const Case c : {Case{255, 255, 255}, Case{128, 128, 64}, Case{255, 1, 1}}) {
        SimplePixelBuffer<Pixel<Channel8>> d(1, 1), s(1, 1);
        d.at(0, 0) = {c.a, 10, 20, 30};
        s.at(0, 0) = {c.b, 0, 0, 0};
        MultAlphaChannels(d, s);
        EXPECT_EQ(d.at(0, 0), (Pixel<Channel8>{c.want, 10, 20, 30}));
    }
    // Full scale in 15 bits is 32768, a power of two, so multiplying 16384 by it returns 16384
    // exactly.
    SimplePixelBuffer<Pixel<Channel15>> d(1, 1), s(1, 1);
    d.at(0, 0) = {16384, 0, 0, 0};
    s.at(0, 0) = {32768, 0, 0, 0};
    MultAlphaChannels(d, s);
    EXPECT_EQ(d.at(0, 0).alpha, 16384);
}

TEST(AlphaProductsChecks, RefusedBeforeAnyWrite) {
    SimplePixelBuffer<Pixel<Channel8>> d(2, 2), small(1, 2);
    SimplePixelBuffer<Pixel<Channel15>> other(2, 2);
    d.at(0, 0) = {200, 1, 1, 1};
    EXPECT_TRUE(
        FailsCheckOnLine([&] { MultAlphaChannels(d, other); }, FrameBufferOpsLine::kMultType8));
    EXPECT_TRUE(
        FailsCheckOnLine([&] { MultAlphaChannels(d, small); }, FrameBufferOpsLine::kMultSize));
    ChannelBuf<Channel8> mask8(2, 2), maskSmall(2, 1);
    ChannelBuf<Channel15> mask15(2, 2);
    SimplePixelBuffer<Pixel<Channel32f>> f(2, 2);
    EXPECT_TRUE(FailsCheckOnLine([&] { MaskAlpha(f, mask8); }, FrameBufferOpsLine::kMaskFloatType));
    // A mask of another integer depth surfaces as std::bad_cast, not as a failed check, so a
    // handler for int alone would miss it.
    EXPECT_THROW(MaskAlpha(d, mask15), std::bad_cast);
    EXPECT_TRUE(FailsCheckOnLine([&] { MaskAlpha(d, maskSmall); }, FrameBufferOpsLine::kMaskSize));
    // All the refused calls above shared this buffer, so one untouched alpha covers them together.
    EXPECT_EQ(d.at(0, 0).alpha, 200);
}

TEST(MaskAlphaTest, MultipliesByTheMask) {
    SimplePixelBuffer<Pixel<Channel16>> p(2, 1);
    ChannelBuf<Channel16> m(2, 1);
    p.at(0, 0) = {65535, 5, 6, 7};
    p.at(1, 0) = {40000, 5, 6, 7};
    // 65535 * 32768 shifted down by 16 is 32767.5, cut to 32767; a mask of 0 clears alpha whatever
    // it was.
    m.at(0, 0) = 32768;
    m.at(1, 0) = 0;
    MaskAlpha(p, m);
    EXPECT_EQ(p.at(0, 0), (Pixel<Channel16>{32767, 5, 6, 7}));
    EXPECT_EQ(p.at(1, 0).alpha, 0);
}

TEST(BrightenTest, PixelsAndChannels) {
    const Pixel<Channel8> start{200, 100, 0, 255};
    struct Case {
        float amount;
        Pixel<Channel8> want;
    };
    // The wanted values move a colour by three quarters of the amount, towards full scale when
    // positive and towards zero when negative. At 0.5, 0 rises by 0.375 * 255 = 95.6, stored as
    // 95; at -0.5, 255 falls to 159.4, stored as 159. A pixel buffer treats 2.0 like 1.0, and
    // alpha stays 200 throughout.
    for (const Case c :
         {Case{0.5f, {200, 158, 95, 255}}, Case{-0.5f, {200, 62, 0, 159}}, Case{0.005f, start},
          Case{2.0f, {200, 216, 191, 255}}, Case{1.0f, {200, 216, 191, 255}}}) {
        SimplePixelBuffer<Pixel<Channel8>> b(1, 1);
        b.at(0, 0) = start;
        Brighten(b, c.amount);
        EXPECT_EQ(b.at(0, 0), c.want) << c.amount;
    }
    ChannelBuf<Channel32f> f(1, 1);
    f.at(0, 0) = 0.2f;
    Brighten(f, 1.0f);
    EXPECT_NEAR(f.at(0, 0), 0.8f, 1e-6);
    f.at(0, 0) = 0.2f;
    Brighten(f, -1.0f);
    EXPECT_NEAR(f.at(0, 0), 0.05f, 1e-7);
    ChannelBuf<Channel8> c(1, 1);
    c.at(0, 0) = 9;
    // Unlike the pixel form, the channel form refuses an amount of 2.0 instead of limiting it; NaN
    // is refused on the same check.
    EXPECT_TRUE(FailsCheckOnLine([&] { Brighten(c, 2.0f); }, FrameBufferOpsLine::kBrightenAmount));
    EXPECT_TRUE(FailsCheckOnLine([&] { Brighten(c, std::numeric_limits<float>::quiet_NaN()); },
                                 FrameBufferOpsLine::kBrightenAmount));
    EXPECT_EQ(c.at(0, 0), 9);
}

template <class C>
class InvertChannels : public ::testing::Test {};
using ChannelList = ::testing::Types<Channel8, Channel15, Channel16, Channel32f>;
TYPED_TEST_SUITE(InvertChannels, ChannelList);

TYPED_TEST(InvertChannels, FullScaleMinusValueAndBack) {
    using C = TypeParam;
    using St = typename C::Storage;
    ChannelBuf<C> b(3, 1);
    b.at(0, 0) = 0;
    b.at(1, 0) = C::kFullScale;
    b.at(2, 0) = ChannelFromFloat<C>(0.25f);
    // Kept before the inversion, because Invert overwrites the buffer.
    const St third = b.at(2, 0);
    Invert(b);
    EXPECT_EQ(b.at(0, 0), C::kFullScale);
    EXPECT_EQ(b.at(1, 0), St(0));
    EXPECT_EQ(b.at(2, 0), St(C::kFullScale - third));
    Invert(b);
    EXPECT_EQ(b.at(0, 0), St(0));
    // The exact round trip is asked of integer storage only, where full scale minus a value loses
    // nothing.
    if constexpr (!std::is_floating_point_v<St>) {
        EXPECT_EQ(b.at(2, 0), third);
    }
}

}  // namespace
