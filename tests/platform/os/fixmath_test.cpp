#include "platform/os/fixmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr int32_t kMax = 0x7fffffff;
constexpr int32_t kMin = -0x7fffffff - 1;

struct DivCase {
    int32_t x, y, expected;
};

TEST(FixedPoint, FixDivRoundsHalfAwayFromZeroAndSaturates) {
    const DivCase cases[] = {
        {255, 192, 87040},  // exact: 1.328125
        {1, 3, 21845},      // 21845.33 -> down
        {2, 3, 43691},      // 43690.67 -> up
        {-2, 3, -43691},    // symmetric for negatives
        {1, 131072, 1},     // 0.5 in the last place -> away from zero
        {-1, 131072, -1},
        {1, 131073, 0},               // just below half
        {65535, 1, kMax},             // 65535.0 does not fit 16.16
        {-65536, 1, kMin},            // -65536.0 does not fit either: saturated
        {-32768, 1, -32768 * 65536},  // the most negative value that fits
        {5, 0, kMax},                 // division by zero: toward the numerator's sign
        {-5, 0, kMin},
        {0, 0, kMax},
        {kMin, -1, kMax},
    };
    for (const auto& c : cases) EXPECT_EQ(FixDiv(c.x, c.y), c.expected) << c.x << " / " << c.y;
}

TEST(FixedPoint, FracDivAndFrac2Fix) {
    const DivCase frac[] = {
        {255, 255, 0x40000000}, {1, 3, 357913941},  // 2^30 / 3 = 357913941.33
        {2, 3, 715827883},                          // 715827882.67
        {-1, 3, -357913941},    {3, 1, kMax},       // 3.0 does not fit 2.30
        {-2, 1, kMin},                              // -2.0 is exactly the minimum
        {7, 0, kMax},
    };
    for (const auto& c : frac) EXPECT_EQ(FracDiv(c.x, c.y), c.expected) << c.x << " / " << c.y;

    struct ConvCase {
        Fract in;
        Fixed out;
    };
    const ConvCase conv[] = {
        {0x40000000, 0x10000},
        {8192, 1},  // exactly half of 2^14 -> away from zero
        {8191, 0},
        {-8192, -1},
        {24575, 1},  // 1.4999 -> 1
        {24576, 2},  // 1.5 -> 2
    };
    for (const auto& c : conv) EXPECT_EQ(Frac2Fix(c.in), c.out) << c.in;
    EXPECT_EQ(Fix2Frac(0x10000), 0x40000000);
    EXPECT_EQ(Fix2Frac(0x20000), kMax);
    EXPECT_EQ(Fix2Frac(-0x20000), kMin);
}

TEST(FixedPoint, MultiplyRoundsTheSameWay) {
    EXPECT_EQ(FixMul(0x18000, 0x20000), 0x30000);  // 1.5 * 2
    EXPECT_EQ(FixMul(1, 0x8000), 1);               // half of the last place -> away from zero
    EXPECT_EQ(FixMul(-1, 0x8000), -1);
    EXPECT_EQ(FixMul(0x7fff0000, 0x20000), kMax);
    EXPECT_EQ(FracMul(0x20000000, 0x20000000), 0x10000000);  // 0.5 * 0.5
    EXPECT_EQ(FixRatio(1, 4), 0x4000);
    EXPECT_EQ(FixRatio(1, 0), kMax);
}

TEST(FixedPoint, DoubleConversions) {
    struct Case {
        double in;
        Fixed out;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {1.5, 98304},
        {-0.25, -16384},
        {0.5 / 65536, 1},  // half of the last place -> away
                           // from zero
        {-0.5 / 65536, -1},
        {0.49 / 65536, 0},
        {40000.0, kMax},
        {-40000.0, kMin},
        {nan, 0},
        {inf, kMax},
        {-inf, kMin},
    };
    for (const auto& c : cases) EXPECT_EQ(X2Fix(c.in), c.out) << c.in;
    EXPECT_EQ(Fix2X(98304), 1.5);
    EXPECT_EQ(Fix2X(kMin), -32768.0);
    EXPECT_EQ(X2Frac(1.0), 0x40000000);
    EXPECT_EQ(X2Frac(nan), 0);
    EXPECT_EQ(X2Frac(2.0), kMax);
    EXPECT_EQ(Frac2X(0x20000000), 0.5);
    EXPECT_EQ(Fix2Long(0x18000), 2);
    EXPECT_EQ(Fix2Long(-0x18000), -2);
    EXPECT_EQ(Long2Fix(3), 0x30000);
    EXPECT_EQ(Long2Fix(40000), kMax);
}

}  // namespace
