// Adjust lighting and the hybrid matte from the command line, after Auto Compute: a green screen
// lit with a strong gradient keys clean with "Adjust Light On/Off" than without, and the
// hybrid matte gives its own matte with the subject still solid.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/support/cli_images.h"
#include "host/support/cli_run.h"

namespace {

using korv::test::CliTest;
using korv::test::readRgba;
using korv::test::Rgba;

constexpr int kW = 64, kH = 40;

bool inBlock(int x, int y) {
    return x >= 38 && x < 54 && y >= 10 && y < 30;
}
// Backing at least 6 pixels from the block: where a residue is a fault of the key.
bool clearBacking(int x, int y) {
    return !(x >= 32 && x < 60 && y >= 4 && y < 36);
}
bool blockCore(int x, int y) {
    return x >= 40 && x < 52 && y >= 12 && y < 28;
}

// Pure green falling to 75 % of its brightness across the frame, with a red block in it.
Rgba litScreen() {
    Rgba img{kW, kH, std::vector<float>(size_t(kW) * kH * 4, 1.0f)};
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            float* p = &img.px[(size_t(y) * kW + size_t(x)) * 4];
            const float t = float(x) / float(kW - 1);
            p[0] = inBlock(x, y) ? 1.0f : 0.0f;
            p[1] = inBlock(x, y) ? 0.0f : (255.0f - 62.0f * t) / 255.0f;
            p[2] = 0.0f;
        }
    return img;
}

struct Residue {
    float backing = 0;  // worst alpha over the clear backing
    float core = 1;     // weakest alpha inside the block
};
Residue residueOf(const Rgba& matte) {
    Residue r;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float a = matte.at(x, y)[0];
            if (clearBacking(x, y)) r.backing = std::max(r.backing, a);
            if (blockCore(x, y)) r.core = std::min(r.core, a);
        }
    return r;
}

using CliStages = CliTest;

TEST_F(CliStages, AdjustLightEvensAGradientScreenAndTheHybridMatteIsItsOwn) {
    ASSERT_TRUE(korv::test::writeRgba(at("lit.png").string(), litScreen(), OIIO::TypeDesc::UINT16));
    // The matte of `input` (empty: the built-in frame) after Auto Compute, with `sets`.
    const auto matteWith = [&](const std::string& input, const std::vector<std::string>& sets,
                               const std::string& out) {
        std::vector<std::string> args = {"--auto", "--view", "Matte", "-o", out};
        if (!input.empty()) args.insert(args.begin(), at(input).string());
        for (const std::string& s : sets) args.insert(args.end(), {"--set", s});
        const auto r = run(args);
        EXPECT_TRUE(r.ok()) << r.err;
        const auto img = readRgba(at(out).string());
        EXPECT_TRUE(img.ok) << out;
        return img.img;
    };
    const Residue plain = residueOf(matteWith("lit.png", {}, "plain.png"));
    const Residue lit = residueOf(matteWith("lit.png", {"Adjust Light On/Off=on"}, "lit_m.png"));
    const Residue hybrid = residueOf(matteWith("lit.png", {"Hybrid On/Off=on"}, "hybrid.png"));
    EXPECT_GT(plain.backing, 0.05f) << "fixture: the dim side shows without adjust lighting";
    EXPECT_EQ(lit.backing, 0.0f);
    EXPECT_EQ(plain.core, 1.0f);
    EXPECT_EQ(lit.core, 1.0f);
    EXPECT_EQ(hybrid.core, 1.0f);

    const Rgba builtIn = matteWith("", {}, "built_in.png");
    const Rgba builtInHybrid = matteWith("", {"Hybrid On/Off=on"}, "built_in_hybrid.png");
    EXPECT_NE(builtInHybrid.px, builtIn.px);
}

}  // namespace
