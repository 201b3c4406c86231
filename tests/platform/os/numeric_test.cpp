#include "platform/os/numeric.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

static_assert(korv_sqrt_nearest(4.0) == 2.0 && korv_sqrt_nearest(0.25) == 0.5);

uint64_t bits(double x) {
    return std::bit_cast<uint64_t>(x);
}

// The compile-time root is the hardware's, bit for bit: over random bit patterns of every
// magnitude, perfect squares and their neighbours, subnormals and the special values.
TEST(SqrtNearest, ExactFormEqualsTheHardwareRootOnEveryDouble) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200000; ++i) {
        const double x = std::bit_cast<double>(rng() >> 1);  // any positive pattern
        if (std::isnan(x)) continue;                         // payloads differ: checked below
        ASSERT_EQ(bits(korv_sqrt_nearest_exact(x)), bits(std::sqrt(x))) << x;
    }
    for (double r = 1.0; r < 3.0e6; r = r * 1.37 + 1.0) {
        const double sq = std::floor(r) * std::floor(r);
        for (double x : {sq, std::nextafter(sq, 0.0), std::nextafter(sq, 1e300)}) {
            ASSERT_EQ(bits(korv_sqrt_nearest_exact(x)), bits(std::sqrt(x))) << x;
        }
    }
    const double inf = std::numeric_limits<double>::infinity();
    for (double x : {0.0, -0.0, inf, std::numeric_limits<double>::denorm_min(),
                     std::numeric_limits<double>::min(), std::numeric_limits<double>::max(), 2.0,
                     0.3333333333333333}) {
        EXPECT_EQ(bits(korv_sqrt_nearest_exact(x)), bits(std::sqrt(x))) << x;
    }
    EXPECT_TRUE(std::isnan(korv_sqrt_nearest_exact(-1.0)));
    EXPECT_TRUE(std::isnan(korv_sqrt_nearest_exact(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
