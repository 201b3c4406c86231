/*
 * Checks the conversion from float to the integer channels, the memory layout and constants of a
 * pixel, and the keys and type ids that tell buffer elements apart. A table of inputs drives the
 * scalar conversion, and one pixel then goes through both the converting constructor and
 * PixelFromFloat, whose results must agree with that table. The element keys are checked at
 * compile time, so a changed key stops the build before a test can run.
 */
#include "lib/QVLib/Pixel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <typeinfo>

#include "lib/QVLib/FrameBuffer.h"

namespace {

using namespace QVLib;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One float and the stored values wanted at full scales 255, 32768 and 65535. The middle scale is
// a power of two, so 0.5 gives 0.5 * 32768 + 0.5 = 16384.5, cut to 16384.
struct ConversionCase {
    float input;
    int full8, full15, full16;
};

// Expected values are independent of the code: round half up to the nearest 1/S, saturate.
constexpr ConversionCase kConversions[] = {
    {0.0f, 0, 0, 0},
    {0.5f, 128, 16384, 32768},
    {0.75f, 191, 24576, 49151},  // 191.25 + 0.5 truncates to 191
    {0.998f, 254, 32702, 65404},
    {1.0f, 255, 32768, 65535},
    {1.5f, 255, 32768, 65535},
    {1.0f / 255.0f, 1, 129, 257},
    {-0.001f, 0, 0, 0},  // 0.245 truncates to 0 before any clamp
    {-0.5f, 0, 0, 0},
    {kNaN, 0, 0, 0},
    {-kNaN, 0, 0, 0},
    {1e30f, 255, 32768, 65535},
    {3e9f, 255, 32768, 65535},  // above INT32_MAX: no out-of-range cast
    {kInf, 255, 32768, 65535},
    {-kInf, 0, 0, 0},
    {-1e30f, 0, 0, 0},
};

TEST(ChannelFromFloat, RoundsHalfUpAndSaturatesForEveryFullScale) {
    for (const auto& c : kConversions) {
        // Puts the input into a failure message, as the checks below would not show which row they
        // came from.
        SCOPED_TRACE(c.input);
        EXPECT_EQ(ChannelFromFloat<Channel8>(c.input), c.full8);
        EXPECT_EQ(ChannelFromFloat<Channel15>(c.input), c.full15);
        EXPECT_EQ(ChannelFromFloat<Channel16>(c.input), c.full16);
    }
}

TEST(ChannelFromFloat, ConvertsEachChannelOfAPixelInIndexOrder) {
    // Four different results, so a swapped or repeated channel shows. NaN and the huge value check
    // saturation on the pixel path too.
    const Pixel<Channel32f> f(0.5f, 0.75f, kNaN, 1e30f);
    const Pixel<Channel8> p8(f);
    const Pixel<Channel15> p15(f);
    const Pixel<Channel16> p16 = PixelFromFloat<Channel16>(f);
    EXPECT_EQ(p8, Pixel<Channel8>(128, 191, 0, 255));
    EXPECT_EQ(p15, Pixel<Channel15>(16384, 24576, 0, 32768));
    EXPECT_EQ(p16, Pixel<Channel16>(32768, 49151, 0, 65535));
    // Three of these values lie outside 0..1, so a clamp on this path would change them.
    const Pixel<Channel32f> same =
        PixelFromFloat<Channel32f>(Pixel<Channel32f>(1.5f, -2.0f, 0.25f, 3.0f));
    EXPECT_EQ(same,
              Pixel<Channel32f>(1.5f, -2.0f, 0.25f, 3.0f));  // float takes the colour unchanged
}

TEST(Pixel, ChannelsByNameAndIndexShareStorageInAlphaRedGreenBlueOrder) {
    Pixel<Channel16> p(1, 2, 3, 4);
    // Reads the pixel as consecutive 16-bit words, which works only while nothing precedes or
    // separates the channels.
    const auto* raw = reinterpret_cast<const uint16_t*>(&p);
    EXPECT_EQ(raw[0], 1);
    EXPECT_EQ(raw[3], 4);
    p[2] = 77;
    EXPECT_EQ(p.green, 77);
    EXPECT_EQ(p[0], p.alpha);
    EXPECT_THROW(p[4], int);
    EXPECT_THROW(p[-1], int);
}

TEST(Pixel, ConstantsAndFullScales) {
    EXPECT_EQ(Pixel<Channel8>::kZeroValue, Pixel<Channel8>(0, 0, 0, 0));
    EXPECT_EQ(Pixel<Channel32f>::kZeroValue, Pixel<Channel32f>(0, 0, 0, 0));
    EXPECT_EQ(Pixel<Channel32>::kZeroValue.alpha, 0);
    EXPECT_EQ(Channel32f::kOneF, 1.0f);
    EXPECT_EQ(Channel32f::kZeroValue, 0.0f);
    EXPECT_EQ(Pixel<Channel32f>::kOneF, 1.0f);
    EXPECT_EQ(Channel15::kFullScale, 32768);
    EXPECT_EQ(Channel16::kFullScale, 65535);
    EXPECT_EQ(Channel32::kFullScale, 1 << 30);
}

TEST(Element, KeysAndSizesOfEveryType) {
    // Single channels take keys 0 to 4 and pixels 5 to 9 in the same order, so a pixel's key is
    // its channel's key plus 5.
    static_assert(Element<Channel8>::kKey == 0 && Element<Channel15>::kKey == 1 &&
                  Element<Channel16>::kKey == 2);
    static_assert(Element<Channel32>::kKey == 3 && Element<Channel32f>::kKey == 4);
    static_assert(Element<Pixel<Channel8>>::kKey == 5 && Element<Pixel<Channel15>>::kKey == 6);
    static_assert(Element<Pixel<Channel16>>::kKey == 7 && Element<Pixel<Channel32>>::kKey == 8);
    static_assert(Element<Pixel<Channel32f>>::kKey == 9);

    const ChannelBuf<Channel15> c15(2, 2);
    const ChannelBuf<Channel16> c16(2, 2);
    EXPECT_EQ(c15.elementKey(), 1);
    EXPECT_EQ(c16.elementKey(), 2);
    EXPECT_EQ(c15.elementType(), c16.elementType());  // only the key tells 15 and 16 bits apart
    EXPECT_EQ(c15.elementType(), typeid(uint16_t));

    const SimplePixelBuffer<Pixel<Channel15>> p15(1, 1);
    const SimplePixelBuffer<Pixel<Channel16>> p16(1, 1);
    // Pixels of 15 and 16 bits are distinct class types, so here the type id does tell them apart.
    EXPECT_NE(p15.elementType(), p16.elementType());
    EXPECT_EQ(p15.elementType(), typeid(Pixel<Channel15>));
}

}  // namespace
