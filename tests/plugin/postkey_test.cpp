/*
 * Checks the colour adjustment on 8-bit pixels, the rule for which views bypass the post-key
 * stages, and the table that turns composite menu positions into modes.
 */
#include "plugin/PostKey.h"

#include <gtest/gtest.h>

#include "plugin/Views.h"

namespace {

using korv::AdjustColor;
using P8 = QVLib::Pixel<QVLib::Channel8>;

TEST(AdjustColorTest, AmountsMoveEachChannel) {
    struct Case {
        float amount;
        uint8_t want;
    };
    // A positive amount covers that share of the distance to 255, a negative one scales towards 0:
    // 100 + 0.5 * 155 = 177.5 becomes 178, and -0.5 gives 50.
    for (const Case c :
         {Case{-1.0f, 0}, Case{1.0f, 255}, Case{0.5f, 178}, Case{-0.5f, 50}, Case{0.0f, 100}}) {
        const P8 out = AdjustColor(P8{7, 100, 100, 100}, c.amount, 0.0f, c.amount);
        EXPECT_EQ(out.red, c.want) << c.amount;
        EXPECT_EQ(out.green, 100) << c.amount;
        EXPECT_EQ(out.blue, c.want) << c.amount;
    }
    for (int v = 0; v < 256; ++v) {
        const P8 in{255, uint8_t(v), uint8_t(255 - v), uint8_t(v / 2)};
        const P8 out = AdjustColor(in, 0.0f, 0.0f, 0.0f);
        EXPECT_EQ(out.red, in.red);
        EXPECT_EQ(out.green, in.green);
        EXPECT_EQ(out.blue, in.blue);
    }
}

TEST(PostKeyTest, IntermediateViewsSkipTheStages) {
    using korv::ViewKind;
    const int comp = int(ViewKind::Comp);
    for (const ViewKind v : {ViewKind::Matte, ViewKind::ProcessedForeground,
                             ViewKind::AdjustLightForeground, ViewKind::HybridMatte}) {
        EXPECT_TRUE(korv::PostKeySkipped(int(v), false, comp));
        EXPECT_TRUE(korv::PostKeySkipped(comp, true, int(v)));  // the right-hand view counts
        // Without a split the right-hand view is ignored, even when it is an intermediate one.
        EXPECT_FALSE(korv::PostKeySkipped(comp, false, int(v)));
    }
    for (const ViewKind v : {ViewKind::Comp, ViewKind::Foreground, ViewKind::Background})
        EXPECT_FALSE(korv::PostKeySkipped(int(v), true, comp));
    // "None|Replace|Over|Under|Add|Screen|Multiply": Over is 2, Under 1, None -1.
    EXPECT_EQ(korv::compModeMap[0], -1);
    // Positions count from zero and the modes do not follow menu order, so the table cannot be
    // replaced by an offset.
    EXPECT_EQ(korv::compModeMap[2], 2);
    EXPECT_EQ(korv::compModeMap[3], 1);
}

}  // namespace
