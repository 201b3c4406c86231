/*
 * Renders small synthetic scenes through LightWrap and checks where the wrap light lands. A dark
 * opaque area over a white background gives known edges, and single pixels along one row are
 * compared by their distance from an edge. The typed test covers the output modes at each depth;
 * the others pin down exact premultiplied values, foregrounds without an edge, refused arguments
 * and very large radii. PremultiplyOnBlack is also called directly, since its arithmetic differs
 * by depth.
 */
#include <gtest/gtest.h>

#include "lib/QVLib/Compositing.h"
#include "lib/QVLib/LightWrapQV.h"
#include "support/guarded.h"

namespace {

using namespace QVLib;

class NoAbort : public Context {
  public:
    void doProgress(int, int) override {}
    void setProgress(float, float) override {}
    void checkAbort() override { ++calls; }
    int calls = 0;
};

template <class P>
class LightWrapTypes : public ::testing::Test {};
TYPED_TEST_SUITE(LightWrapTypes, qvtest::AllPixels);

// Builds a pixel from values between 0 and 1, given as alpha, red, green, blue, so one scene
// serves every depth.
template <class P>
P Unit(float a, float r, float g, float b) {
    using C = typename P::Channel;
    return P(ChannelFromFloat<C>(a), ChannelFromFloat<C>(r), ChannelFromFloat<C>(g),
             ChannelFromFloat<C>(b));
}

// A 40 x 30 frame: a dark opaque square in the middle (columns 10..29), transparent around it;
// the background bright white.
template <class P>
void Scene(const PixelBuf<P>& fg, const PixelBuf<P>& bg) {
    // Only x decides, so the opaque band runs through all rows and its edges are vertical. Any row
    // away from the top and bottom shows the same profile.
    for (int y = 0; y < fg.height; ++y)
        for (int x = 0; x < fg.width; ++x)
            fg.at(x, y) = x >= 10 && x < 30 ? Unit<P>(1, 0.1f, 0.1f, 0.1f) : Unit<P>(0, 0, 0, 0);
    for (int y = 0; y < bg.height; ++y)
        for (int x = 0; x < bg.width; ++x) bg.at(x, y) = Unit<P>(1, 1, 1, 1);
}

TYPED_TEST(LightWrapTypes, BackgroundLightOnTheEdgeOnly) {
    using P = TypeParam;
    SimplePixelBuffer<P> fg(40, 30), bg(40, 30), dst(40, 30);
    Scene(fg, bg);
    NoAbort context;
    LightWrap(context, dst, fg, bg, kLWCompOnBackground, 6.0f, kCompScreen, 4.0f, 0.0f, false);
    // Just inside the edge the foreground is lit; deep inside it keeps its colour; alpha is
    // the foreground's.
    EXPECT_GT(dst.at(10, 15).red, fg.at(10, 15).red);
    // Column 10 is the first opaque one and 14 lies four further in, so the light must fade
    // inwards. Column 20 is ten from either edge and has to match the foreground exactly.
    EXPECT_GT(dst.at(10, 15).red, dst.at(14, 15).red);
    EXPECT_EQ(dst.at(20, 15), fg.at(20, 15));
    for (int x = 0; x < 40; ++x) EXPECT_EQ(dst.at(x, 15).alpha, fg.at(x, 15).alpha);
    EXPECT_EQ(context.calls > 0, true);

    // None: an exact copy of the foreground.
    LightWrap(context, dst, fg, bg, kLWCompOnBackground, 6.0f, kCompNone, 4.0f, 0.0f, false);
    EXPECT_TRUE(qvtest::SameElements(dst, fg));

    // Wrap only: alpha only in the band along the inner edge.
    LightWrap(context, dst, fg, bg, kLWWrapOnly, 6.0f, kCompScreen, 4.0f, 0.0f, false);
    // The three columns are the inner edge, the deep inside and the transparent outside.
    EXPECT_GT(dst.at(10, 15).alpha, 0);
    EXPECT_EQ(dst.at(20, 15).alpha, 0);
    EXPECT_EQ(dst.at(3, 15).alpha, 0);

    // Wrap on black: the wrap-only result premultiplied and opaque.
    SimplePixelBuffer<P> black(40, 30);
    LightWrap(context, black, fg, bg, kLWWrapOnBlack, 6.0f, kCompScreen, 4.0f, 0.0f, false);
    using C = typename P::Channel;
    for (int x = 0; x < 40; ++x) {
        // dst still holds the wrap-only render from the call before, which serves as the reference
        // here. Another render into dst in between would break the comparison.
        const P w = dst.at(x, 15), b = black.at(x, 15);
        EXPECT_EQ(b.alpha, C::kFullScale);
        if constexpr (std::is_floating_point_v<typename C::Storage>) {
            EXPECT_FLOAT_EQ(b.red, w.red * w.alpha);
        } else if (w.alpha == C::kFullScale) {
            // Full alpha leaves the colour untouched. Without this case a 16-bit 65535 would come
            // out as 65534 after the shift.
            EXPECT_EQ(b.red, w.red);
        } else {
            const double want = double(w.red) * w.alpha /
                                (C::kFullScale == 255     ? 255.0
                                 : C::kFullScale == 32768 ? 32768.0
                                                          : 65536.0);
            // 8-bit rounds, 15- and 16-bit shift down.
            EXPECT_NEAR(double(b.red), want, C::kFullScale == 255 ? 0.51 : 1.0) << x;
        }
    }
}

TEST(LightWrapOnBlack, PremultipliedAndOpaque) {
    SimplePixelBuffer<Pixel<Channel8>> b8(2, 1);
    // 200 * 128 / 255 is 100.4, giving 100, and alpha then becomes full.
    b8.at(0, 0) = {128, 200, 0, 255};
    b8.at(1, 0) = {255, 7, 8, 9};
    PremultiplyOnBlack(b8);
    EXPECT_EQ(b8.at(0, 0), (Pixel<Channel8>{255, 100, 0, 128}));
    EXPECT_EQ(b8.at(1, 0), (Pixel<Channel8>{255, 7, 8, 9}));
    SimplePixelBuffer<Pixel<Channel16>> b16(1, 1);
    // The product 65534 * 65535 is 4,294,770,690, too large for a signed 32-bit int; shifted by 16
    // it gives 65533. A colour of 1 drops to 0.
    b16.at(0, 0) = {65534, 65535, 0, 1};  // no wrapped product
    PremultiplyOnBlack(b16);
    EXPECT_EQ(b16.at(0, 0), (Pixel<Channel16>{65535, 65533, 0, 0}));
    SimplePixelBuffer<Pixel<Channel15>> b15(1, 1);
    b15.at(0, 0) = {16384, 32768, 1000, 0};
    PremultiplyOnBlack(b15);
    EXPECT_EQ(b15.at(0, 0), (Pixel<Channel15>{32768, 16384, 500, 0}));
    SimplePixelBuffer<Pixel<Channel32f>> bf(2, 1);
    // Float colours above 1.0 are scaled, not clamped: 2.0 * 0.5 = 1.0.
    bf.at(0, 0) = {0.5f, 0.8f, 2.0f, 0.0f};
    bf.at(1, 0) = {0.99999994f, 0.8f, 2.0f, 0.0f};  // counts as full
    PremultiplyOnBlack(bf);
    EXPECT_EQ(bf.at(0, 0), (Pixel<Channel32f>{1.0f, 0.4f, 1.0f, 0.0f}));
    EXPECT_EQ(bf.at(1, 0), (Pixel<Channel32f>{1.0f, 0.8f, 2.0f, 0.0f}));
}

TEST(LightWrapEdges, TransparentOrFullForegroundLeavesNoWrap) {
    using P = Pixel<Channel8>;
    // The background is smaller than the foreground and is accepted; only the destination has to
    // match the foreground's size.
    SimplePixelBuffer<P> fg(20, 20), bg(12, 12), dst(20, 20);
    NoAbort context;
    // Alpha is the same everywhere, 0 or 255, so there is no edge for light to wrap around.
    for (const uint8_t a : {uint8_t(0), uint8_t(255)}) {
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) fg.at(x, y) = {a, 9, 9, 9};
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) bg.at(x, y) = {255, 255, 255, 255};
        LightWrap(context, dst, fg, bg, kLWWrapOnly, 2.0f, kCompScreen, 3.0f, 0.0f, false);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) ASSERT_EQ(dst.at(x, y).alpha, 0) << x << "," << y;
    }
}

// The wrap light is built in the destination while the foreground is read: a destination that
// is the foreground, or of another size, is refused before anything is written.
TEST(LightWrapChecks, RefusedDestinations) {
    using P = Pixel<Channel8>;
    SimplePixelBuffer<P> fg(8, 8), bg(8, 8), small(7, 8);
    fg.at(1, 1) = {255, 1, 2, 3};
    NoAbort context;
    EXPECT_THROW(LightWrap(context, fg, fg, bg, kLWWrapOnly, 2, kCompScreen, 2, 0, false), int);
    // The foreground was also the destination in the refused call, so its pixel shows that nothing
    // was written.
    EXPECT_EQ(fg.at(1, 1), (P{255, 1, 2, 3}));
    EXPECT_THROW(LightWrap(context, small, fg, bg, kLWWrapOnly, 2, kCompScreen, 2, 0, false), int);
    SimplePixelBuffer<P> dst(8, 8);
    // 3 matches none of the modes used in these tests and is refused. The background of another
    // depth below is refused as well.
    EXPECT_THROW(LightWrap(context, dst, fg, bg, LW_OpMode(3), 2, kCompScreen, 2, 0, false), int);
    SimplePixelBuffer<Pixel<Channel15>> other(8, 8);
    EXPECT_THROW(LightWrap(context, dst, fg, other, kLWWrapOnly, 2, kCompScreen, 2, 0, false), int);
}

TEST(LightWrapRadii, LargeRadiiStayDefined) {
    using P = Pixel<Channel16>;
    SimplePixelBuffer<P> fg(60, 40), bg(60, 40), dst(60, 40);
    Scene(fg, bg);
    NoAbort context;
    // Both radii are far larger than the 60 x 40 frame. The expectations are loose on purpose: the
    // edge must not get darker and alpha must stay full.
    LightWrap(context, dst, fg, bg, kLWCompOnBackground, 1000.0f, kCompScreen, 1000.0f, 0.5f,
              false);
    EXPECT_GE(dst.at(10, 20).red, fg.at(10, 20).red);
    EXPECT_EQ(dst.at(10, 20).alpha, 65535);
}

}  // namespace
