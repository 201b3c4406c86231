#include <gtest/gtest.h>

#include "lib/QVLib/SpillKillerQV.h"
#include "support/guarded.h"

namespace {

using namespace QVLib;
using qvtest::FailsCheckOnLine;

class NoAbort : public Context {
  public:
    void doProgress(int, int) override {}
    void setProgress(float, float) override {}
    void checkAbort() override {}
};

template <class C>
Pixel<C> Kill(const Pixel<C>& p, SK_ColorMode mode, float range, float tolerance, float strength) {
    SimplePixelBuffer<Pixel<C>> src(1, 1), dst(1, 1);
    src.at(0, 0) = p;
    NoAbort context;
    SpillKiller(context, dst, src, mode, range, tolerance, strength);
    return dst.at(0, 0);
}

TEST(SpillKillerWorked, EightBit) {
    using P = Pixel<Channel8>;
    const P p{77, 100, 200, 50};
    EXPECT_EQ(Kill<Channel8>(p, kSKGreen, 0.8f, 0.0f, 1.0f), p);  // above U = 90
    EXPECT_EQ(Kill<Channel8>(p, kSKGreen, 0.8f, 1.0f, 1.0f), (P{77, 100, 90, 50}));
    EXPECT_EQ(Kill<Channel8>(p, kSKGreen, 1.0f, 1.0f, 0.5f), (P{77, 100, 150, 50}));
    EXPECT_EQ(Kill<Channel8>(P{1, 100, 80, 50}, kSKGreen, 0.8f, 1.0f, 1.0f),
              (P{1, 100, 80, 50}));  // below the limit
    EXPECT_EQ(Kill<Channel8>(P{1, 60, 200, 60}, kSKGreen, 0.8f, 1.0f, 1.0f), (P{1, 60, 60, 60}));
    EXPECT_EQ(Kill<Channel8>(P{1, 200, 30, 60}, kSKRed, 0.5f, 1.0f, 1.0f), (P{1, 45, 30, 60}));
    EXPECT_EQ(Kill<Channel8>(P{1, 30, 60, 200}, kSKBlue, 0.5f, 1.0f, 0.0f), (P{1, 30, 60, 200}));
}

// Others 0 and 65535 at range 1: L = 65535 x 65535 >> 16 = 65534 (the worked example's 65533
// is off by one; the formula holds). A product wrapped in 32 signed bits would put L below 0
// and pull every blue down.
TEST(SpillKillerWorked, SixteenBitLimitDoesNotWrap) {
    using P = Pixel<Channel16>;
    const auto blue = [](uint16_t b) {
        return Kill<Channel16>(P{65535, 0, 65535, b}, kSKBlue, 1.0f, 1.0f, 1.0f).blue;
    };
    EXPECT_EQ(blue(30000), 30000);  // below L
    EXPECT_EQ(blue(65533), 65533);  // still below L = 65534
    EXPECT_EQ(blue(65534), 65534);
    EXPECT_EQ(Kill<Channel16>(P{65535, 0, 65535, 65535}, kSKBlue, 1.0f, 0.5f, 1.0f).blue, 65535);
}

TEST(SpillKillerWorked, Float) {
    using P = Pixel<Channel32f>;
    EXPECT_NEAR(Kill<Channel32f>(P{1, 0.2f, 0.9f, 0.6f}, kSKGreen, 0.5f, 1.0f, 1.0f).green, 0.4f,
                1e-6);
    EXPECT_EQ(Kill<Channel32f>(P{1, 0.2f, 1.5f, 0.6f}, kSKGreen, 0.5f, 1.0f, 1.0f).green, 1.5f);
}

template <class P>
class SpillKillerTypes : public ::testing::Test {};
TYPED_TEST_SUITE(SpillKillerTypes, qvtest::AllPixels);

TYPED_TEST(SpillKillerTypes, PullsSpillToTheLimitAndKeepsTheRest) {
    using P = TypeParam;
    using C = typename P::Channel;
    const auto v = [](float f) { return ChannelFromFloat<C>(f); };
    const P spill(v(0.5f), v(0.2f), v(0.9f), v(0.2f));
    const P out = Kill<C>(spill, kSKGreen, 0.5f, 1.0f, 1.0f);
    EXPECT_EQ(out.green, v(0.2f));  // equal other channels: the limit is their value
    EXPECT_EQ(out.alpha, spill.alpha);
    EXPECT_EQ(out.red, spill.red);
    EXPECT_EQ(out.blue, spill.blue);
    // Strength 0 keeps the pixel; at 16 bits keep = 65535 / 65536 may cost the spill one unit
    // (the formula holds over the worked claim of no change).
    const P kept = Kill<C>(spill, kSKGreen, 0.5f, 1.0f, 0.0f);
    const double unit = std::is_same_v<C, Channel16> ? 1.0 : 0.0;
    EXPECT_NEAR(double(kept.green), double(spill.green), unit);
}

TEST(SpillKillerChecks, FactorsAndModeRefused) {
    SimplePixelBuffer<Pixel<Channel8>> src(2, 2), dst(2, 2);
    src.at(0, 0) = {1, 2, 3, 4};
    NoAbort c;
    EXPECT_TRUE(FailsCheckOnLine([&] { SpillKiller(c, dst, src, kSKGreen, 1.2f, 1, 1); },
                                 SpillKillerLine::kRange));
    EXPECT_EQ(dst.at(0, 0), src.at(0, 0));  // loaded before the check
    EXPECT_TRUE(FailsCheckOnLine([&] { SpillKiller(c, dst, src, kSKGreen, 1, -0.1f, 1); },
                                 SpillKillerLine::kTolerance));
    EXPECT_TRUE(FailsCheckOnLine([&] { SpillKiller(c, dst, src, kSKGreen, 1, 1, 1.5f); },
                                 SpillKillerLine::kKeep));
    EXPECT_TRUE(FailsCheckOnLine([&] { SpillKiller(c, dst, src, SK_ColorMode(3), 1, 1, 1); },
                                 SpillKillerLine::kMode));
    SimplePixelBuffer<Pixel<Channel8>> empty(3, 0), emptySrc(3, 0);
    SpillKiller(c, empty, emptySrc, SK_ColorMode(3), 1, 1, 1);
}

}  // namespace
