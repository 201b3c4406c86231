/*
 * Checks box and tent blurs against worked rows and against a slow weighted mean in double
 * precision. Rows are given as fractions of full scale, so the same cases serve 8-, 15- and 16-bit
 * and float channels, with a tolerance where rounding calls for one. Further tests cover pixels
 * with alpha, refused arguments and cancelling. NoAbort is the context that lets a blur run to its
 * end and counts the abort checks; the last test derives from it to stop at a chosen check.
 */
#include "lib/QVLib/Blur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "support/guarded.h"

namespace {

using namespace QVLib;
using qvtest::FailsCheckOnLine;
using qvtest::GuardedChannels;
using qvtest::GuardedPixels;

class NoAbort : public Context {
  public:
    void doProgress(int, int) override {}
    void setProgress(float, float) override {}
    void checkAbort() override { ++calls; }
    int calls = 0;
};

template <class C>
class BlurChannels : public ::testing::Test {};
using ChannelList = ::testing::Types<Channel8, Channel15, Channel16, Channel32f>;
TYPED_TEST_SUITE(BlurChannels, ChannelList);

template <class C>
double Full() {
    return static_cast<double>(C::kFullScale);
}

// Writes row 0 only, and units must hold at least b.width values. Integer codes are rounded, as
// truncation would drop a product that falls just under a whole code.
template <class C>
void Fill(const ChannelBuf<C>& b, const std::vector<double>& units) {
    for (int x = 0; x < b.width; ++x) {
        const double v = units[static_cast<size_t>(x)] * Full<C>();
        if constexpr (std::is_floating_point_v<typename C::Storage>)
            b.at(x, 0) = static_cast<float>(v);
        else
            b.at(x, 0) = static_cast<typename C::Storage>(std::lround(v));
    }
}

// Reference: direct weighted mean in double with the row's ends repeated.
std::vector<double> Reference(const std::vector<double>& row, double r, bool tent) {
    const int W = static_cast<int>(row.size());
    const int n = static_cast<int>(std::ceil(static_cast<float>(r)));
    // n is the reach in whole pixels and f the part of the outermost tap that the radius leaves
    // out. For 2.5 they are 3 and 0.5.
    const double f = n - r;
    std::vector<double> out(row.size());
    for (int k = 0; k < W; ++k) {
        double sum = 0, total = 0;
        for (int d = -n; d <= n; ++d) {
            // A tent of radius 0.5 gets weights 0.5, 1.5, 0.5, hence 0.2, 0.6, 0.2 of the total. A
            // box of radius 2.5 has five taps of 1 and two of 0.5, six in all, which is 2r + 1.
            const double w = tent ? r + 1 - std::abs(d) : (std::abs(d) < n ? 1.0 : 1.0 - f);
            sum += w * row[static_cast<size_t>(std::clamp(k + d, 0, W - 1))];
            total += w;
        }
        out[static_cast<size_t>(k)] = sum / total;
    }
    return out;
}

// The worked vectors hold for every channel type at its own full scale.
TYPED_TEST(BlurChannels, WorkedRowsAtEveryScale) {
    using C = TypeParam;
    struct Case {
        std::vector<double> row;
        bool tent;
        float radius;
        std::vector<double> expected;  // fractions of full scale
    };
    // In the box row the first pixel is (100 + 100 + 0) / 3 on the 8-bit scale, because its left
    // tap repeats the end; that is 200 / 765 of full scale.
    const Case cases[] = {
        {{0, 0, 1, 0, 0}, true, 1.0f, {0, 0.25, 0.5, 0.25, 0}},
        {{0, 0, 1, 0, 0}, true, 0.5f, {0, 0.2, 0.6, 0.2, 0}},
        {{0, 0, 0, 1, 0, 0, 0}, true, 2.0f, {0, 1 / 9.0, 2 / 9.0, 3 / 9.0, 2 / 9.0, 1 / 9.0, 0}},
        {{100 / 255.0, 0, 0, 0}, false, 1.0f, {200 / 765.0, 100 / 765.0, 0, 0}},
    };
    for (const Case& c : cases) {
        const int W = static_cast<int>(c.row.size());
        GuardedChannels<C> b(W, 1);
        Fill<C>(b, c.row);
        NoAbort context;
        if (c.tent)
            TentBlur(context, b, b, c.radius, 0.0f);
        else
            BoxBlur(context, b, b, c.radius, 0.0f);
        for (int x = 0; x < W; ++x) {
            const double want = c.expected[static_cast<size_t>(x)] * Full<C>();
            if constexpr (std::is_floating_point_v<typename C::Storage>)
                EXPECT_NEAR(b.at(x, 0), want, 1e-6) << "x " << x << " radius " << c.radius;
            else  // rounded to nearest, halves up
                EXPECT_EQ(b.at(x, 0), static_cast<typename C::Storage>(std::floor(want + 0.5)))
                    << "x " << x << " radius " << c.radius;
        }
        EXPECT_TRUE(b.guardsIntact());
    }
}

TEST(BlurChannels8, WorkedVectorsAsBytes) {
    NoAbort context;
    GuardedChannels<Channel8> b(5, 1);
    const uint8_t spike[5] = {0, 0, 255, 0, 0};
    for (int x = 0; x < 5; ++x) b.at(x, 0) = spike[x];
    TentBlur(context, b, b, 1.0f, 0.0f);
    // 255 / 4 is 63.75 and becomes 64; 255 / 2 is 127.5 and the half goes up to 128.
    const uint8_t want[5] = {0, 64, 128, 64, 0};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(b.at(x, 0), want[x]) << x;
}

// The running sums against the direct sum, for radii from below one pixel to far beyond the
// row (where the start state is formed from the repeated ends), both kernels, every type.
TYPED_TEST(BlurChannels, RunningSumsMatchTheDirectSum) {
    using C = TypeParam;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const int W : {1, 2, 9, 64}) {
        std::vector<double> row(static_cast<size_t>(W));
        for (double& v : row) v = unit(random);
        // Quantised first, so the reference starts from values the buffer can hold and the
        // tolerance covers only the blur's own rounding.
        if constexpr (!std::is_floating_point_v<typename C::Storage>)
            for (double& v : row) v = std::lround(v * Full<C>()) / Full<C>();
        for (const bool tent : {true, false}) {
            for (const float r :
                 {0.3f, 1.0f, 2.5f, 7.25f, 63.0f, 180.0f, 180.5f, 300.0f, 1000.0f}) {
                GuardedChannels<C> b(W, 1);
                Fill<C>(b, row);
                NoAbort context;
                if (tent)
                    TentBlur(context, b, b, r, 0.0f);
                else
                    BoxBlur(context, b, b, r, 0.0f);
                const std::vector<double> want = Reference(row, r, tent);
                // Integer taps are rounded one by one (x f in 2.30), then the total: within two
                // units of the exact mean.
                const double tolerance =
                    std::is_floating_point_v<typename C::Storage> ? 1e-4 : 2.0 / Full<C>();
                for (int x = 0; x < W; ++x)
                    EXPECT_NEAR(b.at(x, 0) / Full<C>(), want[static_cast<size_t>(x)],
                                tolerance + 1e-6)
                        << "W " << W << (tent ? " tent " : " box ") << r << " x " << x;
            }
        }
    }
}

// Both directions: the result equals the separable reference and an in-place blur equals one
// into another buffer.
TYPED_TEST(BlurChannels, TwoPassesInPlaceAndApart) {
    using C = TypeParam;
    constexpr int W = 13, H = 9;
    std::mt19937 random(3);
    std::uniform_int_distribution<int> byte(0, 255);
    ChannelBuf<C> src(W, H), dst(W, H), copy(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            src.at(x, y) = ChannelFromFloat<C>(byte(random) / 255.0f);
            copy.at(x, y) = src.at(x, y);
        }
    NoAbort context;
    TentBlur(context, dst, src, 2.5f, 1.5f);
    TentBlur(context, copy, copy, 2.5f, 1.5f);
    EXPECT_TRUE(qvtest::SameElements(dst, copy));
    for (int x = 0; x < W; ++x) {
        std::vector<double> column(H);
        for (int y = 0; y < H; ++y) {
            std::vector<double> row(W);
            for (int i = 0; i < W; ++i) row[size_t(i)] = src.at(i, y) / Full<C>();
            column[size_t(y)] = Reference(row, 2.5, true)[size_t(x)];
        }
        const std::vector<double> want = Reference(column, 1.5, true);
        for (int y = 0; y < H; ++y)
            EXPECT_NEAR(dst.at(x, y) / Full<C>(), want[size_t(y)], 2.0 / 255.0) << x << "," << y;
    }
    // One blur makes H checks in its x pass and W in its y pass, 9 + 13 = 22, and two blurs ran.
    EXPECT_EQ(context.calls, W + H + W + H);  // one abort check per row of each pass
}

// Each pass may lose a unit to the rounded taps; four passes here.
TYPED_TEST(BlurChannels, ConstantRowsStayWithinRange) {
    using C = TypeParam;
    for (const float r : {0.053f, 0.7f, 3.0f, 250.0f}) {
        ChannelBuf<C> b(17, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 17; ++x) b.at(x, y) = C::kFullScale;
        NoAbort context;
        TentBlur(context, b, b, r, r);
        BoxBlur(context, b, b, r, r);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 17; ++x) {
                EXPECT_LE(b.at(x, y), C::kFullScale);
                EXPECT_GE(double(b.at(x, y)), Full<C>() * (1 - 1e-5) - 4) << r;
            }
    }
}

// 32-bit sums of a 16-bit box would wrap from radius 32768 on: the sums are 64-bit.
TEST(BlurChannels16, LargeBoxRadiusKeepsAFullRow) {
    ChannelBuf<Channel16> b(40, 1);
    for (int x = 0; x < 40; ++x) b.at(x, 0) = 65535;
    NoAbort context;
    // The box has 80001 taps, and 80001 x 65535 is about 5.24e9, above the 32-bit limit of about
    // 4.29e9. A wrapped sum would not come back as 65535.
    BoxBlur(context, b, b, 40000.0f, 0.0f);
    for (int x = 0; x < 40; ++x) EXPECT_EQ(b.at(x, 0), 65535) << x;
}

// The float nearest 0.05 lies above 0.05, so 0.05f blurs (the worked example says it copies;
// the rule "radius at most 0.05 copies" holds). 0.049f copies.
TEST(BlurThreshold, PointZeroFiveBlursBecauseItsFloatIsAbove) {
    NoAbort context;
    const uint8_t spike[5] = {0, 0, 255, 0, 0};
    ChannelBuf<Channel8> b(5, 1);
    for (int x = 0; x < 5; ++x) b.at(x, 0) = spike[x];
    TentBlur(context, b, b, 0.049f, 0.049f);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(b.at(x, 0), spike[x]);
    // The tent weights 0.05, 1.05, 0.05 bring the middle to about 233 and each neighbour to about
    // 11, so the spike visibly changes.
    TentBlur(context, b, b, 0.05f, 0.0f);
    EXPECT_LT(b.at(2, 0), 255);
    EXPECT_GT(b.at(1, 0), 0);

    // Along y only: a row is untouched by x and the column is filtered.
    ChannelBuf<Channel8> c(1, 5);
    for (int y = 0; y < 5; ++y) c.at(0, y) = spike[y];
    // 0.04 is under the limit, so x is copied and only the column is filtered, with the same
    // numbers as a row of radius 1.
    TentBlur(context, c, c, 0.04f, 1.0f);
    const uint8_t want[5] = {0, 64, 128, 64, 0};
    for (int y = 0; y < 5; ++y) EXPECT_EQ(c.at(0, y), want[y]);
}

TEST(BlurPixels8, TransparentColourDoesNotBleed) {
    NoAbort context;
    const Pixel<Channel8> row[3] = {{255, 255, 0, 0}, {0, 0, 255, 0}, {255, 255, 0, 0}};
    struct Case {
        float radius;
        Pixel<Channel8> expected[3];
    };
    // Radius 1: the middle alpha is 255 x (1 + 0 + 1) / 4 = 127.5, stored as 128, while the green
    // of the transparent pixel has no weight and vanishes. Radius 0.5: the middle equals the
    // half-way mix of its source {0, 0, 255, 0} and the radius 1 result {128, 254, 0, 0}, namely
    // 64, 127 and 127.5 rounded to 128.
    const Case cases[] = {
        {1.0f, {{191, 255, 0, 0}, {128, 254, 0, 0}, {191, 255, 0, 0}}},
        {0.5f, {{0, 0, 0, 0}, {64, 127, 128, 0}, {0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        GuardedPixels<Pixel<Channel8>> b(3, 1);
        for (int x = 0; x < 3; ++x) b.at(x, 0) = row[x];
        TentBlur(context, b, b, c.radius, 0.0f);
        // At radius 0.5 only the middle pixel is compared; the zeros listed beside it are fillers.
        if (c.radius == 1.0f)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(b.at(x, 0), c.expected[x]) << x;
        else
            EXPECT_EQ(b.at(1, 0), c.expected[1]);
        EXPECT_TRUE(b.guardsIntact());
    }
}

TEST(BlurPixels16, OneUnitOfAlphaIsTransparent) {
    NoAbort context;
    // One pixel of alpha 4 among transparent ones: the tent of radius 1 gives it 1 at the sides.
    SimplePixelBuffer<Pixel<Channel16>> b(3, 1);
    b.at(0, 0) = {0, 0, 0, 0};
    b.at(1, 0) = {4, 65535, 65535, 65535};
    b.at(2, 0) = {0, 0, 0, 0};
    TentBlur(context, b, b, 1.0f, 0.0f);
    // 4 x 1/4 leaves an alpha of 1 here, which is written as an all-zero pixel, so the white does
    // not survive in it; the middle keeps 4 x 2/4 = 2.
    EXPECT_EQ(b.at(0, 0), (Pixel<Channel16>{0, 0, 0, 0}));
    EXPECT_EQ(b.at(1, 0).alpha, 2);
}

TEST(BlurPixels, FloatAndIntegerAgreeOnAnOpaqueEdge) {
    NoAbort context;
    SimplePixelBuffer<Pixel<Channel32f>> f(8, 4);
    SimplePixelBuffer<Pixel<Channel15>> i(8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const float v = x < 4 ? 1.0f : 0.25f;
            f.at(x, y) = {1.0f, v, 0.5f, 0.0f};
            i.at(x, y) = Pixel<Channel15>(f.at(x, y));
        }
    for (const float r : {1.0f, 3.0f, 200.0f}) {
        SimplePixelBuffer<Pixel<Channel32f>> fo(8, 4);
        SimplePixelBuffer<Pixel<Channel15>> io(8, 4);
        TentBlur(context, fo, f, r, r);
        TentBlur(context, io, i, r, r);
        for (int x = 0; x < 8; ++x) {
            // 2e-4 allows about 6.5 units of the 15-bit scale. Row 1 stands for the others, since
            // the rows are alike.
            EXPECT_NEAR(io.at(x, 1).red / 32768.0, fo.at(x, 1).red, 2e-4) << r << " " << x;
            EXPECT_NEAR(fo.at(x, 1).alpha, 1.0f, 1e-5);
        }
    }
}

TEST(BlurChecks, RefusedBeforeAnyWrite) {
    NoAbort context;
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    ChannelBuf<Channel8> a(4, 4), other(5, 4);
    ChannelBuf<Channel16> wide(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) a.at(x, y) = uint8_t(x * 40 + y);
    ChannelBuf<Channel8> before(4, 4);
    before.load(a, kAlignTopLeft);
    for (const float r : {kNaN, kInf, 2e6f}) {
        EXPECT_THROW(TentBlur(context, a, a, r, 1.0f), int) << r;
        // The x radius is valid here, so the bad y radius has to be found before the x pass
        // starts. a is source and target at once, so an early write would show against before.
        EXPECT_THROW(BoxBlur(context, a, a, 1.0f, r), int) << r;
    }
    EXPECT_THROW(TentBlur(context, other, a, 1.0f, 1.0f), int);
    EXPECT_THROW(TentBlur(context, wide, a, 1.0f, 1.0f), std::bad_cast);
    EXPECT_TRUE(qvtest::SameElements(a, before));
}

TEST(BlurChecks, CancelLeavesEachColumnOldOrBlurred) {
    class CancelAt : public NoAbort {
      public:
        explicit CancelAt(int at) : at_(at) {}
        void checkAbort() override {
            // Counts before comparing, so at is 1 for the first check. The throw leaves from the
            // middle of the blur, as a host's cancel would.
            if (++calls == at_) ThrowIfErr(517);
        }

      private:
        int at_;
    };
    constexpr int W = 5, H = 40;
    ChannelBuf<Channel8> src(W, H), blurred(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) src.at(x, y) = uint8_t((x * 37 + y * 11) % 256);
    NoAbort plain;
    TentBlur(plain, blurred, src, 1.5f, 2.0f);
    // The x pass makes checks 1 to 40 and the y pass one per column, 41 to 45. The list thus stops
    // at the first and last check of the x pass and at the second and last column.
    for (const int at : {1, H, H + 2, H + 5}) {
        ChannelBuf<Channel8> dst(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) dst.at(x, y) = 7;
        CancelAt context(at);
        EXPECT_THROW(TentBlur(context, dst, src, 1.5f, 2.0f), int);
        for (int x = 0; x < W; ++x) {
            int same = 0, old = 0;
            for (int y = 0; y < H; ++y) {
                // A column must be all blurred or all 7. A mix would mean the cancel had cut
                // through a column while it was being written.
                same += dst.at(x, y) == blurred.at(x, y);
                old += dst.at(x, y) == 7;
            }
            EXPECT_TRUE(old == H || same == H) << "column " << x << " cancel at " << at;
            if (at <= H) {
                EXPECT_EQ(old, H);  // the first pass writes nothing of dst
            }
        }
    }
}

}  // namespace
