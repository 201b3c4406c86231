#include <gtest/gtest.h>

#include <limits>

#include "lib/QVLib/AlphaCleanerQV.h"
#include "support/guarded.h"

namespace {

using namespace QVLib;

class NoAbort : public Context {
  public:
    void doProgress(int, int) override {}
    void setProgress(float, float) override {}
    void checkAbort() override {}
};

template <class P>
class AlphaCleaner : public ::testing::Test {};
TYPED_TEST_SUITE(AlphaCleaner, qvtest::AllPixels);

template <class P>
P WithAlpha(float a) {
    using C = typename P::Channel;
    return P(ChannelFromFloat<C>(a), ChannelFromFloat<C>(0.3f), ChannelFromFloat<C>(0.6f),
             ChannelFromFloat<C>(0.9f));
}

// A 200 x 200 frame: columns below 60 transparent with one opaque speck at (20, 100); the rest
// opaque with a one-pixel hole at (130, 100).
template <class P>
void PaintSpeckAndHole(const PixelBuf<P>& b) {
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) b.at(x, y) = WithAlpha<P>(x < 60 ? 0.0f : 1.0f);
    b.at(20, 100) = WithAlpha<P>(1.0f);
    b.at(130, 100) = WithAlpha<P>(0.0f);
}

template <class P>
bool Opaque(const P& p) {
    return p.alpha == P::Channel::kFullScale;
}

// The render's defaults: specks 20, 50, 30; holes 20, 20, 50 (per cent).
template <class P>
void Clean(const PixelBuf<P>& dst, const PixelBuf<P>& src, int mode) {
    NoAbort context;
    CleanAlpha(context, dst, src, AC_OpMode(mode), 0.2f, 0.5f, 0.3f, 0.2f, 0.2f, 0.5f);
}

TYPED_TEST(AlphaCleaner, SpeckRemovedHolePluggedColoursKept) {
    using P = TypeParam;
    using C = typename P::Channel;
    SimplePixelBuffer<P> src(200, 200), dst(200, 200);
    PaintSpeckAndHole(src);
    struct Case {
        int mode;
        bool speckGone, holePlugged;
    };
    // At 16 bits the hole pass's inverted form lifts a kept alpha by one code.
    const double clear = std::is_same_v<C, Channel16> ? 1.0 : 0.0;
    for (const Case c : {Case{0, true, false}, Case{1, false, true}, Case{2, true, true}}) {
        Clean(dst, src, c.mode);
        EXPECT_EQ(dst.at(20, 100).alpha <= clear, c.speckGone) << "mode " << c.mode;
        EXPECT_EQ(Opaque(dst.at(130, 100)), c.holePlugged) << "mode " << c.mode;
        // Far from both: the backing stays clear and the foreground keeps its alpha (16-bit
        // alphas may move by one code in the masking).
        EXPECT_LE(dst.at(5, 5).alpha, clear);
        EXPECT_NEAR(double(dst.at(180, 20).alpha), double(C::kFullScale), 1.0);
        EXPECT_EQ(dst.at(20, 100).red, src.at(20, 100).red);
        EXPECT_EQ(dst.at(130, 100).blue, src.at(130, 100).blue);
    }
    Clean(dst, src, 3);
    EXPECT_TRUE(qvtest::SameElements(dst, src));
}

// "Both" plugs holes in the alpha the speck pass left: a removed opaque speck stays removed
// (the hole pass on the source alpha would turn it opaque again).
TEST(AlphaCleanerBoth, RemovedSpecksStayRemoved) {
    SimplePixelBuffer<Pixel<Channel8>> src(200, 200), dst(200, 200);
    PaintSpeckAndHole(src);
    src.at(30, 40) = WithAlpha<Pixel<Channel8>>(1.0f);
    Clean(dst, src, 2);
    EXPECT_EQ(dst.at(20, 100).alpha, 0);
    EXPECT_EQ(dst.at(30, 40).alpha, 0);
    EXPECT_EQ(dst.at(130, 100).alpha, 255);
}

TEST(AlphaCleanerLevels, LevelAndConnectionEdges) {
    SimplePixelBuffer<Pixel<Channel8>> src(50, 50), dst(50, 50);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) src.at(x, y) = {uint8_t(x < 25 ? 0 : 200), 1, 2, 3};
    NoAbort context;
    CleanAlpha(context, dst, src, kACSpecks, 0.2f, 1.0f, 0.3f, 0, 0, 0);  // no core possible
    EXPECT_EQ(dst.at(40, 40).alpha, 0);
    CleanAlpha(context, dst, src, kACSpecks, 0.0f, 0.0f, 0.3f, 0, 0, 0);  // every non-zero a core
    EXPECT_EQ(dst.at(40, 40).alpha, 200);
    CleanAlpha(context, dst, src, kACHoles, 0, 0, 0, 0.2f, 1.0f, 0.5f);  // whole frame opaque
    EXPECT_EQ(dst.at(3, 3).alpha, 255);
}

// Float alpha outside 0..1 (HDR, NaN) is limited before it becomes an 8-bit code.
TEST(AlphaCleanerFloat, OutOfRangeAlphaIsLimited) {
    SimplePixelBuffer<Pixel<Channel32f>> src(40, 40), dst(40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) src.at(x, y) = {x < 20 ? -3.0f : 7.5f, 0.5f, 0.5f, 0.5f};
    src.at(2, 2).alpha = std::numeric_limits<float>::quiet_NaN();
    src.at(5, 5).alpha = std::numeric_limits<float>::infinity();
    NoAbort context;
    CleanAlpha(context, dst, src, kACSpecks, 0.2f, 0.5f, 0.3f, 0.2f, 0.2f, 0.5f);
    EXPECT_EQ(dst.at(30, 30).alpha, 7.5f);  // a core: kept as it was
    EXPECT_EQ(dst.at(5, 5).alpha, 0.0f);    // a one-pixel speck
}

TEST(AlphaCleanerChecks, SizesMustMatch) {
    SimplePixelBuffer<Pixel<Channel8>> src(10, 10), dst(10, 9);
    NoAbort context;
    EXPECT_THROW(CleanAlpha(context, dst, src, kACBoth, 0.2f, 0.5f, 0.3f, 0.2f, 0.2f, 0.5f), int);
    ChannelBuf<Channel8> a(4, 4), m(4, 3);
    EXPECT_THROW(CleanPass(context, a, m, 0.2f, 0.5f, 0.3f), int);
}

// A 4K comb: even rows fully joinable, odd rows joinable at even columns, one core at the
// corner. The fill keeps tens of thousands of positions pending at once; every foreground
// pixel must still be reached and keep its alpha.
TEST(AlphaCleanerFill, MoreThanTenThousandPendingPositionsKeepEveryPixel) {
    constexpr int W = 3840, H = 2160;
    SimplePixelBuffer<Pixel<Channel8>> src(W, H), dst(W, H);
    for (int y = 0; y < H; ++y) {
        Pixel<Channel8>* row = src.row(y);
        for (int x = 0; x < W; ++x) {
            const bool foreground = y % 2 == 0 || x % 2 == 0;
            row[x] = {uint8_t(foreground ? 100 : 0), 10, 20, 30};
        }
    }
    src.at(0, 0).alpha = 255;
    NoAbort context;
    // Size 0: no erosion; level 0.5: only the corner is a core; connection 0.3: alpha 100 joins.
    CleanAlpha(context, dst, src, kACSpecks, 0.0f, 0.5f, 0.3f, 0, 0, 0);
    int64_t lost = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (dst.at(x, y).alpha != src.at(x, y).alpha) ++lost;
    EXPECT_EQ(lost, 0);
}

}  // namespace
