// Straight against premultiplied alpha: the effect gets straight colour from every format,
// and every file korvanta-host writes holds what its format says (straight in PNG, DPX and a
// TIFF marked unassociated, premultiplied in EXR).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host/support/cli_images.h"
#include "host/support/cli_run.h"

namespace {

using korv::test::CliTest;
using korv::test::readRgba;
using korv::test::Rgba;
using korv::test::writeRgba;

// A small straight frame: the screen, a red and a grey foreground, each at several alphas,
// every value on the 8-bit grid so that each depth holds it.
Rgba straightFrame() {
    const float colours[][3] = {{40, 190, 70}, {204, 51, 51}, {128, 128, 128}, {250, 5, 120}};
    const float alphas[] = {255, 128, 51, 3};
    Rgba img;
    img.width = 4;
    img.height = 4;
    for (const auto& c : colours)
        for (const float a : alphas)
            img.px.insert(img.px.end(), {c[0] / 255, c[1] / 255, c[2] / 255, a / 255});
    return img;
}

struct Depth {
    const char* flag;
    OIIO::TypeDesc type;
};

using CliAlpha = CliTest;

// Through each format at each depth, written by its convention, keyed in the Foreground view
// (the frame as the effect got it) and read back by the same convention: the same straight
// colour, within the depth's step.
TEST_F(CliAlpha, AStraightFrameRoundTripsThroughEveryFormatAndDepth) {
    const Rgba frame = straightFrame();
    const Depth depths[] = {{"8", OIIO::TypeDesc::UINT8},
                            {"16", OIIO::TypeDesc::UINT16},
                            {"float", OIIO::TypeDesc::FLOAT}};
    for (const char* ext : {"png", "tif", "exr", "dpx"})
        for (const Depth& d : depths) {
            const std::string what = std::string(ext) + " at " + d.flag;
            const std::string in = std::string("in.") + ext, out = std::string("out.") + ext;
            ASSERT_TRUE(writeRgba(at(in).string(), frame, d.type)) << what;
            const auto r =
                run({in, out, "--depth", d.flag, "--view", "Foreground", "--backing", "40,190,70"});
            ASSERT_TRUE(r.ok()) << what << "\n" << r.err;
            const auto back = readRgba(at(out).string());
            ASSERT_TRUE(back.ok) << what;
            if (back.format == "tiff") {
                EXPECT_TRUE(back.markedUnassociated) << what;
            }
            // The coarser of the render's step and the file's: EXR stores 8 and 16 bits as half.
            const double step = std::string(d.flag) == "8"    ? 0.5 / 255
                                : std::string(d.flag) == "16" ? 1.0 / 32768
                                                              : 1e-6;
            const double fileStep = back.type == OIIO::TypeDesc::HALF ? 1.0 / 1024 : 0.0;
            for (size_t i = 0; i < frame.px.size(); ++i)
                EXPECT_NEAR(back.img.px[i], frame.px[i], step + fileStep + 1e-6)
                    << what << ", pixel " << i / 4 << " channel " << i % 4;
        }
}

// A screen-coloured pixel at half alpha is still the screen: its matte is 0 from a PNG (read
// premultiplied, it was a darker green that kept a quarter of its matte).
TEST_F(CliAlpha, TheEffectKeysTheStraightColourOfAPng) {
    ASSERT_TRUE(writeRgba(at("in.png").string(), straightFrame(), OIIO::TypeDesc::UINT8));
    const auto r = run({"in.png", "matte.png", "--view", "Matte", "--backing", "40,190,70"});
    ASSERT_TRUE(r.ok()) << r.err;
    const auto matte = readRgba(at("matte.png").string());
    ASSERT_TRUE(matte.ok);
    for (int x = 0; x < 4; ++x) EXPECT_LT(matte.img.at(x, 0)[0], 0.02f) << "screen, alpha " << x;
    // The red foreground keeps its own alpha as its matte.
    EXPECT_NEAR(matte.img.at(1, 1)[0], 128 / 255.0f, 0.02f);
}

// The built-in frame's composite in every format holds the same straight colour at every
// semi-transparent pixel: the soft strip is not blown out toward white in the PNG.
TEST_F(CliAlpha, TheCompositeHoldsTheSameColourInEveryFormat) {
    for (const char* ext : {"png", "tif", "exr", "dpx"})
        ASSERT_TRUE(run({"-o", std::string("comp.") + ext, "--depth", "16"}).ok()) << ext;
    const auto tif = readRgba(at("comp.tif").string());
    ASSERT_TRUE(tif.ok && tif.markedUnassociated);
    int soft = 0;
    for (const char* ext : {"png", "exr", "dpx"}) {
        const auto other = readRgba(at(std::string("comp.") + ext).string());
        ASSERT_TRUE(other.ok) << ext;
        for (int y = 0; y < tif.img.height; ++y)
            for (int x = 0; x < tif.img.width; ++x) {
                const float* a = tif.img.at(x, y);
                if (!(a[3] > 0.02f)) continue;
                soft += a[3] < 0.98f;
                const float* b = other.img.at(x, y);
                // Colour through a premultiplied half is good to a few thousandths of alpha.
                const double tol = 2.0 / 32768 + (std::string(ext) == "exr" ? 2e-3 / a[3] : 0);
                for (int c = 0; c < 4; ++c)
                    ASSERT_NEAR(b[c], a[c], tol) << ext << " at " << x << "," << y << " " << c;
            }
    }
    EXPECT_GT(soft, 100) << "the frame has soft edges to compare";
    // In the strip the colour is the foreground's, not white.
    const float* edge = tif.img.at(40, 160);
    EXPECT_GT(edge[3], 0.0f);
    EXPECT_LT(std::min({edge[0], edge[1], edge[2]}), 0.95f);
}

}  // namespace
