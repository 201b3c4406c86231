// Colour-cluster detection: the YCbCr labels, the analysis of small frames with known
// clusters, the argument and size edges, determinism, and the comparators.
#include "engine/model/color_cluster.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tests/engine/support/screen_frame.h"

namespace {

TEST(ColorCluster, YCbCrOfBlackWhiteAndGrey) {
    const YUVVal black = korv_rgb_to_yuv(0, 0, 0);
    const YUVVal white = korv_rgb_to_yuv(255, 255, 255);
    EXPECT_EQ(white.y, 255);
    for (int v : {0, 7, 128, 200, 255}) {
        const YUVVal g = korv_rgb_to_yuv(uint8_t(v), uint8_t(v), uint8_t(v));
        // Equal channels carry no colour, so Y is the grey value itself and both chroma values sit
        // at their midpoint, 128.
        EXPECT_EQ(g.y, v);
        EXPECT_EQ(g.cb, 128);
        EXPECT_EQ(g.cr, 128);
    }
    EXPECT_EQ(black.y, 0);
    // Labels: black dark, white bright, mid grey the first grey level.
    const unsigned char img[9] = {0, 0, 0, 255, 255, 255, 128, 128, 128};
    int labels[3] = {};
    RGBVal bg[1] = {};
    // The mask and the foreground list may be null here, as no foreground colours are asked for.
    // Success is 1 for this function, while korv_analyze answers 0.
    ASSERT_EQ(MakeDetection(img, 3, 1, nullptr, labels, nullptr, bg, nullptr, 1, 0, 40, 3, 10), 1);
    EXPECT_EQ(labels[0], kKorvLabelDark);
    EXPECT_EQ(labels[1], kKorvLabelBright);
    EXPECT_EQ(labels[2], kKorvFirstGreyLabel);
}

// Bytes B, G, R of a frame: a backing with a block of a second colour.
std::vector<pixeli> two_colour_frame(int w, int h, pixeli backing, pixeli block, int scale) {
    std::vector<pixeli> f(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Both bounds are strict. In a 60 x 40 frame the block covers x 21 to 39 and y 14 to
            // 25, which is 228 of 2400 pixels, so the backing stays by far the larger cluster.
            pixeli p = (x > w / 3 && x < 2 * w / 3 && y > h / 3 && y < 2 * h / 3) ? block : backing;
            // A scale of 256 moves an 8-bit value into the high byte, for example 200 to 51200.
            // The largest, 255, becomes 65280 and still fits 16 bits. Alpha is not scaled.
            p.r = uint16_t(p.r * scale);
            p.g = uint16_t(p.g * scale);
            p.b = uint16_t(p.b * scale);
            f[size_t(y) * w + x] = p;
        }
    }
    return f;
}

TEST(ColorCluster, EightBitFramesAnswerOnEightBitsAndSixteenBitOnesShifted) {
    const pixeli green{20, 200, 30, 0}, warm{200, 140, 100, 0};
    const auto f8 = two_colour_frame(60, 40, green, warm, 1);
    const auto f16 = two_colour_frame(60, 40, green, warm, 256);
    pixeli bg8[2], fg8[2], bg16[2], fg16[2];
    // The two calls differ in their pixels alone. No bit depth is passed, so the analysis has to
    // tell it from the values.
    ASSERT_EQ(korv_analyze(f8.data(), 60, 40, 2, 2, bg8, fg8), 0);
    ASSERT_EQ(korv_analyze(f16.data(), 60, 40, 2, 2, bg16, fg16), 0);
    EXPECT_EQ(bg8[0].r, 20);
    EXPECT_EQ(bg8[0].g, 200);
    EXPECT_EQ(bg8[0].b, 30);
    EXPECT_EQ(fg8[0].r, 200);
    EXPECT_EQ(fg8[0].g, 140);
    for (int i = 0; i < 2; ++i) {
        // The 16-bit answer is the 8-bit one moved up a byte, so green 200 comes back as 51200. A
        // place left black passes too, since 0 shifted is 0.
        EXPECT_EQ(bg16[i].r, bg8[i].r << 8);
        EXPECT_EQ(bg16[i].g, bg8[i].g << 8);
        EXPECT_EQ(fg16[i].b, fg8[i].b << 8);
        EXPECT_EQ(fg16[i].a, 0);
    }
}

TEST(ColorCluster, ArgumentsAreCheckedBeforeAnythingIsWritten) {
    const auto f = two_colour_frame(8, 8, {20, 200, 30, 0}, {200, 140, 100, 0}, 1);
    // Every place starts as 1, so a refused call that cleared or filled a list would be seen in
    // the checks after the refusals.
    pixeli bg[2] = {{1, 1, 1, 1}, {1, 1, 1, 1}}, fg[2] = {{1, 1, 1, 1}, {1, 1, 1, 1}};
    EXPECT_EQ(korv_analyze(f.data(), 8, 8, 0, 0, bg, fg), -1);
    EXPECT_EQ(korv_analyze(f.data(), 8, 8, -3, -1, bg, fg), -1);
    EXPECT_EQ(korv_analyze(f.data(), 0, 8, 1, 1, bg, fg), -1);
    EXPECT_EQ(korv_analyze(nullptr, 8, 8, 1, 1, bg, fg), -1);
    // A list may not be null while its count is above zero. The call further down passes a null
    // background list with a count of 0, and that is accepted.
    EXPECT_EQ(korv_analyze(f.data(), 8, 8, 1, 1, nullptr, fg), -1);
    EXPECT_EQ(korv_analyze(f.data(), 8, 8, 1, 1, bg, nullptr), -1);
    EXPECT_EQ(korv_analyze_guide(f.data(), nullptr, 8, 8, 1, 1, bg, fg), -1);
    // The guided form refuses a background count of 0 even with a foreground asked for, unlike the
    // plain form below.
    EXPECT_EQ(korv_analyze_guide(f.data(), f.data(), 8, 8, 0, 1, bg, fg), -1);
    EXPECT_EQ(bg[0].r, 1);
    EXPECT_EQ(fg[0].r, 1);
    // Foreground only: the backing cluster still has its own place (no bg list is written).
    EXPECT_EQ(korv_analyze(f.data(), 8, 8, 0, 2, nullptr, fg), 0);
    EXPECT_EQ(korv_analyze_guide(f.data(), f.data(), 8, 8, 1, 1, bg, fg), 0);
}

TEST(ColorCluster, TinyNarrowAndPlainFramesGiveDefinedAnswers) {
    // Narrow frames (the foreground score divides by width / 4), single pixels, and frames with
    // fewer clusters than places asked for: the missing places are black with count 0.
    for (int w : {1, 2, 3, 4, 7}) {
        for (int h : {1, 5, 200}) {
            const auto f = korvtest::make_screen_frame(w, h, {40000, 9000, 50000, 0},
                                                       {60000, 50000, 5000, 0}, 3000, 3);
            pixeli bg[10], fg[10];
            ASSERT_EQ(korv_analyze(f.pixels.data(), w, h, 10, 10, bg, fg), 0) << w << "x" << h;
        }
    }
    const std::vector<pixeli> grey(16, pixeli{100, 100, 100, 0});
    pixeli bg[3], fg[3];
    ASSERT_EQ(korv_analyze(grey.data(), 4, 4, 3, 3, bg, fg), 0);
    // A frame of one grey has a single cluster. It goes to the backing list, which leaves the
    // foreground list without an entry.
    EXPECT_EQ(bg[0].r, 100);
    for (const pixeli& p : fg) EXPECT_EQ(p.r + p.g + p.b, 0);
}

TEST(ColorCluster, EveryQuantisationIsDefined) {
    const auto f =
        korvtest::make_screen_frame(40, 30, korvtest::green_screen(), korvtest::warm_fg());
    std::vector<unsigned char> bytes(f.pixels.size() * 3);
    for (size_t i = 0; i < f.pixels.size(); ++i) {
        // MakeDetection reads packed bytes in the order B, G, R, so the channels are swapped here
        // and cut to their high byte.
        bytes[3 * i] = uint8_t(f.pixels[i].b >> 8);
        bytes[3 * i + 1] = uint8_t(f.pixels[i].g >> 8);
        bytes[3 * i + 2] = uint8_t(f.pixels[i].r >> 8);
    }
    std::vector<int> labels(f.pixels.size());
    std::vector<unsigned char> mask(bytes.size());
    // The list goes past both ends of what an 8-bit channel can use: 0 bits and 9 bits must still
    // give a result and not a shift out of range.
    for (int bits : {0, 1, 3, 7, 8, 9}) {
        RGBVal bg[3], fg[3];
        ASSERT_EQ(MakeDetection(bytes.data(), 40, 30, mask.data(), labels.data(), nullptr, bg, fg,
                                3, 3, 40, bits, 10),
                  1)
            << bits;
        EXPECT_GT(bg[0].count, 0);
        EXPECT_GT(bg[0].g, bg[0].r);  // the green backing
    }
}

TEST(ColorCluster, TheSameFrameAlwaysGivesTheSameClusters) {
    const auto f =
        korvtest::make_screen_frame(90, 60, korvtest::blue_screen(), korvtest::warm_fg(), 4000, 11);
    // Each run gets its own arrays, so anything carried over from the first analysis to the second
    // would show as a difference.
    pixeli bg1[6], fg1[6], bg2[6], fg2[6];
    ASSERT_EQ(korv_analyze(f.pixels.data(), 90, 60, 6, 6, bg1, fg1), 0);
    ASSERT_EQ(korv_analyze(f.pixels.data(), 90, 60, 6, 6, bg2, fg2), 0);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(bg1[i].r, bg2[i].r);
        EXPECT_EQ(bg1[i].b, bg2[i].b);
        EXPECT_EQ(fg1[i].r, fg2[i].r);
        EXPECT_EQ(fg1[i].g, fg2[i].g);
    }
    EXPECT_GT(bg1[0].b, bg1[0].r);
}

TEST(ColorCluster, FoundBkColorWithoutChromaticClusterKeepsTheLargest) {
    ColorNode nodes[2] = {};
    // Both nodes have chroma 127, one step from neutral, so neither counts as coloured and the
    // choice falls to the pixel count, 500 against 100.
    nodes[0] = {200, 127, 127, 500, 0, 3, 0, 0};
    nodes[1] = {40, 127, 127, 100, 0, 4, 0, 0};
    ColorNode out[2];
    EXPECT_EQ(FoundBkColor(out, nodes, 2, 40, 51), 2);
    EXPECT_EQ(out[0].y, 200);
    // With no nodes the answer is 0, so a caller must look at the count before reading the first
    // entry.
    EXPECT_EQ(FoundBkColor(out, nodes, 0, 40, 51), 0);
}

TEST(ColorCluster, Comparators) {
    const unsigned char a = 7, b = 7, c = 9;
    EXPECT_EQ(compareByte(&a, &b), 0);  // equal bytes are equal
    // A positive result puts the first argument later, so 9 sorts before 7.
    EXPECT_GT(compareByte(&a, &c), 0);  // descending
    EXPECT_LT(compareByte(&c, &a), 0);
    ColorNode n1{}, n2{};
    n1.count = n2.count = 5;
    n1.label = 3;
    n2.label = 4;
    // Without the tie by label, clusters of equal count could come out of a sort in either order
    // and the result would not be repeatable.
    EXPECT_LT(comparebyNodesCount(&n1, &n2), 0);  // ties by label
    EXPECT_GT(comparebyNodesCount(&n2, &n1), 0);
    EXPECT_EQ(comparebyNodesCount(&n1, &n1), 0);
    EXPECT_EQ(comparebyUV({0, 130, 120}, {0, 128, 128}), 10);  // opposite signs: |2| + |-8|
    // Same signs add up directly: 2 + 3 = 5. Luma is ignored by this one.
    EXPECT_EQ(comparebyUV({0, 130, 131}, {0, 128, 128}), 5);
    EXPECT_EQ(comparebyYUV({10, 130, 131}, {5, 128, 128}), 10);
    // The luma difference counts by size, not sign: |1 - 5| + 2 + 3 = 9, and the line above gives
    // 5 + 2 + 3 = 10.
    EXPECT_EQ(comparebyYUV({1, 130, 131}, {5, 128, 128}), 9);
}

TEST(ColorCluster, MaskHelpers) {
    // A 5 x 5 mask, all excluded but the centre: the centre's neighbours see it.
    std::vector<unsigned char> mask(75, 255);
    // The mask has three bytes per pixel. Pixel 12 of a 5-wide frame is column 2, row 2.
    mask[3 * 12] = 0;
    // From (1, 1) the open centre is a diagonal neighbour. The corner (0, 0) is too far away, and
    // its window must be cut at the frame edge. The centre does not count itself, hence 0 for (2,
    // 2).
    EXPECT_EQ(ExistNeibourhood(mask.data(), 5, 5, 1, 1), 1);
    EXPECT_EQ(ExistNeibourhood(mask.data(), 5, 5, 0, 0), 0);
    EXPECT_EQ(ExistNeibourhood(mask.data(), 5, 5, 2, 2), 0);
    // A hole with every neighbour open is filled with the colour.
    std::vector<unsigned char> open(75, 0), image(75, 10);
    open[3 * 12] = 255;
    const RGBVal colours[2] = {{1, 2, 3, 50, 0}, {4, 5, 6, 10, 0}};
    FilterMask(image.data(), open.data(), 5, 5, 0, colours, 2);
    EXPECT_EQ(open[3 * 12], 3);                                  // B of colour 0
    FilterMask(image.data(), open.data(), 5, 5, 5, colours, 2);  // index off the list: nothing
    // The median of a 3 x 3 window.
    std::vector<unsigned char> img(27);
    // The nine greys run from 0 to 80 in tens. The fifth in order is 40, and that is the value
    // expected at pixel 4, the centre.
    for (int i = 0; i < 9; ++i) img[3 * i] = img[3 * i + 1] = img[3 * i + 2] = uint8_t(i * 10);
    Median_linear_rect(img.data(), 3, 3, 3, 3);
    EXPECT_EQ(img[3 * 4], 40);
    Median_linear_rect(img.data(), 3, 3, 0, 3);  // no window: nothing
}

}  // namespace
