// The custom UI's pure parts: the slider track, tool names, the histogram control's layout and
// knots, and the button pictures' stored and converted forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "plugin/CustomUI.h"
#include "plugin/DrawShims.h"
#include "plugin/Histogram.h"

namespace {

using korv::HistogramCustomUI;
using korv::HistRect;

TEST(CustomUIParts, SliderTrackRunsFromLeftPlus20ToRightMinus13) {
    // On 0..133 the track runs from 20 to 120, so x = 70 gives 50 / 100 = 0.5, and points beyond
    // either end clamp to 0 or 1. In the last two cases the track has no length (20 to 20) or a
    // negative one (20 to 7), and the answer is 0 rather than a division by zero.
    struct Case {
        int x, left, right;
        float fraction;
    } cases[] = {
        {20, 0, 133, 0.0f},  {120, 0, 133, 1.0f}, {70, 0, 133, 0.5f}, {-50, 0, 133, 0.0f},
        {500, 0, 133, 1.0f}, {40, 10, 143, 0.1f}, {25, 0, 33, 0.0f},  {25, 0, 20, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(korv::SliderFraction(c.x, c.left, c.right), c.fraction)
            << c.x << " on " << c.left << ".." << c.right;
}

TEST(CustomUIParts, ToolsByNameAndNumber) {
    EXPECT_EQ(korv::ToolByName("Select BG Color"), 1);
    EXPECT_EQ(korv::ToolByName("Clean BG Noise"), 2);
    EXPECT_EQ(korv::ToolByName("Detail Minus"), 22);
    // A tool can also be given by its number in digits. Names must match in case, and 0 stands for
    // no tool.
    EXPECT_EQ(korv::ToolByName("7"), 7);
    EXPECT_EQ(korv::ToolByName("12"), 0) << "numbers 9..16 are no tools";
    EXPECT_EQ(korv::ToolByName("select bg color"), 0);
    EXPECT_EQ(korv::ToolByName(""), 0);
    EXPECT_STREQ(korv::ToolName(17), "Spill Plus");
    // Numbers without a tool give an empty string and not a null pointer, which would fail this
    // comparison.
    EXPECT_STREQ(korv::ToolName(10), "");
    EXPECT_STREQ(korv::ToolName(99), "");
}

TEST(CustomUIParts, IdentityLayoutOfTheHistogramControl) {
    const PF_LRect frame{40, 7, 306, 111};
    HistogramCustomUI h(frame, false, 100);
    h.SetRects(frame, TWS::Gamma{});
    // The area is the frame less 5 on each side, 256 columns wide. Knots are 10 wide and centred
    // on their value: the black one at 45, the area's left edge, and the white one at 300, its
    // last column.
    EXPECT_EQ(h.area, (HistRect{45, 7, 301, 71}));
    EXPECT_EQ(h.inputBlack, (HistRect{40, 72, 50, 77}));
    EXPECT_EQ(h.inputWhite, (HistRect{295, 72, 305, 77}));
    EXPECT_EQ(h.gammaKnot, (HistRect{168, 72, 178, 77}));
    EXPECT_EQ(h.outputWhite.left, 295);
    // A gamma of 5 or more, or none at all, puts the gamma knot on the input-black knot.
    for (double g : {5.0, 9.0, std::numeric_limits<double>::quiet_NaN()}) {
        TWS::Gamma levels;
        levels.gamma = g;
        h.SetRects(frame, levels);
        EXPECT_EQ(h.gammaKnot.left, h.inputBlack.left) << g;
    }
}

TEST(CustomUIParts, KnotClampsAreNaNSafe) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    TWS::Gamma g{nan, nan, nan, nan, nan};
    korv::ClampLevels(g);
    // A NaN never equals anything, so this equality holds only if each field was replaced by its
    // default.
    EXPECT_EQ(g, TWS::Gamma{});
    // The gamma -3 rises to 0, the outputs -1 and 7 are limited to 0 and 1, and the two input
    // values 0.8 and 0.2 both end at 0.2, so they cannot cross.
    TWS::Gamma wild{-3, 0.8, 0.2, -1, 7};
    korv::ClampLevels(wild);
    EXPECT_EQ(wild.gamma, 0.0);
    EXPECT_EQ(wild.inputBlack, 0.2);
    EXPECT_EQ(wild.inputWhite, 0.2);
    EXPECT_EQ(wild.outputBlack, 0.0);
    EXPECT_EQ(wild.outputWhite, 1.0);
    // A drag without horizontal movement leaves the gamma as it was.
    const PF_LRect frame{0, 0, 266, 104};
    HistogramCustomUI h(frame, false, 1);
    TWS::Gamma levels;
    levels.gamma = 2.5;
    EXPECT_TRUE(h.Drag({60, 67}, {60, 67}, korv::kKnotGamma, levels));
    EXPECT_EQ(levels.gamma, 2.5);
    EXPECT_FALSE(h.Drag({60, 67}, {90, 67}, korv::kKnotNone, levels));
}

TEST(CustomUIParts, ButtonPicturesAreStoredBottomRowFirstAndConvertedOnce) {
    const uint8_t* table = korv::StoredPictures();
    std::set<std::string> distinct;
    for (int i = 0; i < kKorvPictureCount; ++i) {
        const uint8_t* pic = table + size_t(i) * kKorvPictureBytes;
        // The length is passed explicitly because picture bytes may contain zeros, which would
        // otherwise end the string early.
        distinct.insert(std::string(reinterpret_cast<const char*>(pic), kKorvPictureBytes));
        const UI_ResourceImage* r = korv::PictureRecord(i);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->width, 50);
        EXPECT_EQ(r->height, 50);
        EXPECT_EQ(r->owned, nullptr);
        // Stored row 0 (the bottom) is converted row 49, and B, G, R, A becomes A, R, G, B.
        for (int x : {0, 17, 49}) {
            // A row is 50 pixels of 4 bytes. For x = 17 the stored pixel is at byte 68 and the
            // converted one at (2450 + 17) * 4 = 9868.
            const uint8_t* s = pic + x * 4;
            const uint8_t* c = r->data + (49 * 50 + x) * 4;
            EXPECT_EQ(c[0], s[3]);
            EXPECT_EQ(c[1], s[2]);
            EXPECT_EQ(c[2], s[1]);
            EXPECT_EQ(c[3], s[0]);
        }
    }
    EXPECT_EQ(distinct.size(), size_t(kKorvPictureCount)) << "one picture per button slot";
    EXPECT_EQ(korv::PictureRecord(28), nullptr);
    EXPECT_EQ(korv::PictureRecord(-1), nullptr);
    // The same address twice shows that the converted record is kept and not built again.
    EXPECT_EQ(korv::PictureRecord(3), korv::PictureRecord(3));
}

TEST(CustomUIParts, ShimsOutsideADrawEventAreSilentAndRectsStillWork) {
    PF_LRect r{10, 20, 30, 40};
    korv::PF_FrameRect(nullptr, nullptr, &r);
    korv::PF_DrawPicture(nullptr, nullptr, &r, 2);
    // The right and bottom edges belong to the rectangle: 30 is inside, 31 is not.
    EXPECT_TRUE(korv::PF_PtInRect({30, 40}, &r));
    EXPECT_FALSE(korv::PF_PtInRect({31, 40}, &r));
    // The inset moves all four edges inward, giving 12, 23, 28, 37; the offset then shifts left to
    // 10 and top to 24.
    korv::PF_InsetRect(&r, 2, 3);
    EXPECT_EQ(r.left, 12);
    EXPECT_EQ(r.bottom, 37);
    korv::PF_OffsetRect(&r, -2, 1);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 24);
    RGBColor c{};
    korv::PF_GetForeColor(nullptr, nullptr, &c);
    // The colour was zeroed first, so the shim itself supplies this value when there is no drawing
    // context.
    EXPECT_EQ(c.red, 65535);
}

}  // namespace
