// How fast korvanta-host writes changes how, never what: the PNG compression level and the
// image library's thread count change no pixel; --stats tells where a run's time went.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/support/cli_images.h"
#include "host/support/cli_run.h"

namespace {

using korv::test::CliEnv;
using korv::test::CliTest;
using korv::test::fileText;
using korv::test::readRgba;
using korv::test::fs::exists;
using korv::test::fs::file_size;

// A frame with every kind of pixel the key makes (screen, edge, foreground).
const std::vector<std::string> kKey = {"--backing", "40,190,70"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

using CliOutput = CliTest;

TEST_F(CliOutput, EveryPngCompressionLevelHoldsTheSamePixels) {
    for (const char* depth : {"8", "16"}) {
        const std::vector<std::string> base = {"--depth", depth, "--matte", "m.png"};
        ASSERT_TRUE(run(with(base, {"-o", "default.png"})).ok());
        const auto expected = readRgba(at("default.png").string());
        const auto expectedMatte = readRgba(at("m.png").string());
        ASSERT_TRUE(expected.ok && expectedMatte.ok);
        size_t stored = 0, smallest = 0;
        for (const char* level : {"0", "1", "5", "9"}) {
            const std::string name = std::string("k") + level + ".png";
            const auto r = run(with(base, {"-o", name, "--png-compression", level}));
            ASSERT_TRUE(r.ok()) << level << "\n" << r.err;
            const auto got = readRgba(at(name).string());
            ASSERT_TRUE(got.ok) << level;
            EXPECT_EQ(got.type, expected.type) << depth << " at " << level;
            EXPECT_TRUE(got.img.px == expected.img.px) << depth << " at " << level;
            // The matte too.
            EXPECT_TRUE(readRgba(at("m.png").string()).img.px == expectedMatte.img.px) << level;
            if (std::string(level) == "0") stored = file_size(at(name));
            if (std::string(level) == "9") smallest = file_size(at(name));
        }
        // The level reached the file: stored rows are the frame's bytes and more.
        EXPECT_GT(stored, size_t(320 * 180 * 4) * (std::string(depth) == "8" ? 1 : 2)) << depth;
        EXPECT_LT(smallest * 4, stored) << depth;
        // The default is the fast level.
        EXPECT_TRUE(fileText(at("default.png")) == fileText(at("k1.png"))) << depth;
    }
}

TEST_F(CliOutput, APngCompressionLevelOutsideZeroToNineIsRefused) {
    for (const char* level : {"10", "-1", "a", "", "1.5", " 3", "09", "1e0"}) {
        const auto r = run({"-o", "k.png", "--png-compression", level});
        EXPECT_TRUE(r.refused()) << "\"" << level << "\"";
        EXPECT_NE(r.err.find("--png-compression"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("0 to 9"), std::string::npos) << r.err;
    }
    // A level for a run that writes no PNG would do nothing.
    const auto exr = run({"-o", "k.exr", "--png-compression", "3"});
    EXPECT_TRUE(exr.refused());
    EXPECT_NE(exr.err.find("no PNG"), std::string::npos) << exr.err;
    // A PNG matte is one.
    EXPECT_TRUE(run({"-o", "k.exr", "--matte", "m.png", "--png-compression", "3"}).ok());
    EXPECT_TRUE(run({"--list-params", "--png-compression", "3"}).refused());
    EXPECT_FALSE(exists(at("k.png")));
}

TEST_F(CliOutput, TheLibrarysThreadCountChangesNoByte) {
    // The program under test runs the library on one thread (cli_env.cpp); here on several.
    for (const char* ext : {"png", "exr", "tif"}) {
        const std::string one = std::string("one.") + ext, four = std::string("four.") + ext;
        for (const char* depth : {"8", "16", "float"}) {
            const std::vector<std::string> args = {"--depth", depth, "--view", "Comp"};
            ASSERT_TRUE(run(with(args, {"-o", one})).ok());
            ASSERT_TRUE(
                run(with(args, {"-o", four}), {}, CliEnv{{"OPENIMAGEIO_THREADS", "4"}}).ok());
            // EXR and TIFF files carry the time they were written.
            const auto a = readRgba(at(one).string()), b = readRgba(at(four).string());
            ASSERT_TRUE(a.ok && b.ok) << ext;
            EXPECT_EQ(a.type, b.type) << ext << " at " << depth;
            EXPECT_TRUE(a.img.px == b.img.px) << ext << " at " << depth;
            if (std::string(ext) == "png") {
                EXPECT_TRUE(fileText(at(one)) == fileText(at(four))) << depth;
            }
        }
    }
}

// One line a frame, in frame order, then the totals: each a number of seconds.
TEST_F(CliOutput, StatsGiveEachFrameAndTheRun) {
    ASSERT_TRUE(run({"-o", "f.png", "--depth", "16"}).ok());
    for (const char* f : {"seq.0007.png", "seq.0008.png", "seq.0009.png"})
        korv::test::fs::copy_file(at("f.png"), at(f));
    const auto r =
        run(with(kKey, {"seq.####.png", "k.####.png", "--matte", "m.####.exr", "--stats"}));
    ASSERT_TRUE(r.ok()) << r.err;
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1)
        if (r.err.compare(at, 21, "korvanta-host: stats:") == 0)
            lines.push_back(r.err.substr(at, end - at));
    ASSERT_EQ(lines.size(), 4u) << r.err;
    for (int i = 0; i < 3; ++i) {
        long number = 0;
        int nth = 0, used = 0;
        double read = -1, render = -1, write = -1;
        ASSERT_EQ(std::sscanf(lines[size_t(i)].c_str(),
                              "korvanta-host: stats: frame %ld (%d of 3): read %lf s, render %lf "
                              "s, write %lf s%n",
                              &number, &nth, &read, &render, &write, &used),
                  5)
            << lines[size_t(i)];
        EXPECT_EQ(size_t(used), lines[size_t(i)].size()) << lines[size_t(i)];
        EXPECT_EQ(number, 7 + i);
        EXPECT_EQ(nth, 1 + i);
        EXPECT_GE(std::min({read, render, write}), 0.0) << lines[size_t(i)];
    }
    // Shares of the three stages; frames of a sequence are read and written beside others.
    int shares[3] = {-1, -1, -1}, used = 0;
    double seconds[4] = {-1, -1, -1, -1}, rate = -1;
    ASSERT_EQ(std::sscanf(lines[3].c_str(),
                          "korvanta-host: stats: 3 frames: read %lf s (%d%%), render %lf s "
                          "(%d%%), write %lf s (%d%%); run %lf s, %lf Mpixel/s%n",
                          &seconds[0], &shares[0], &seconds[1], &shares[1], &seconds[2], &shares[2],
                          &seconds[3], &rate, &used),
              8)
        << lines[3];
    EXPECT_EQ(lines[3].substr(size_t(used)),
              "; each frame read and written while another rendered");
    EXPECT_GE(shares[0] + shares[1] + shares[2], 99) << lines[3];
    EXPECT_LE(shares[0] + shares[1] + shares[2], 101) << lines[3];
    EXPECT_GT(seconds[3], 0.0);
    EXPECT_GT(rate, 0.0);
    // What the run keyed is as without --stats.
    EXPECT_NE(r.out.find("keyed 3 frames"), std::string::npos) << r.out;
    const auto plain = run(with(kKey, {"seq.####.png", "p.####.png"}));
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.err.find("stats"), std::string::npos) << plain.err;
    EXPECT_TRUE(fileText(at("p.0008.png")) == fileText(at("k.0008.png")));
    // A single frame is named by its file, and has nothing to overlap.
    const auto one = run(with(kKey, {"f.png", "one.png", "--stats"}));
    ASSERT_TRUE(one.ok()) << one.err;
    EXPECT_NE(one.err.find("korvanta-host: stats: \"f.png\" (1 of 1): read "), std::string::npos)
        << one.err;
    EXPECT_NE(one.err.find("korvanta-host: stats: 1 frame: read "), std::string::npos) << one.err;
    EXPECT_EQ(one.err.find("while another"), std::string::npos) << one.err;
    // --list-params keys no frame to time.
    EXPECT_TRUE(run({"--list-params", "--stats"}).refused());
}

}  // namespace
