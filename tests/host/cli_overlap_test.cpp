// A sequence is keyed with the next frame read and the frames before written while a frame
// renders (one frame in flight on the image library's one thread the suites give it, more on
// four): every file must be what keying that frame alone writes, and a frame that cannot be
// read or written must stop the run as when each frame was read, keyed and written in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/cli/memory.h"
#include "host/support/cli_images.h"
#include "host/support/cli_run.h"

namespace {

using korv::test::CliEnv;
using korv::test::CliLimits;
using korv::test::CliTest;
using korv::test::fileText;
using korv::test::readRgba;
using korv::test::Rgba;
using korv::test::fs::exists;

// A screen with a disc that moves from frame to frame and a soft edge, so that frames differ.
Rgba movingDisc(int frame) {
    Rgba img;
    img.width = 96;
    img.height = 54;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const float r = std::hypot(float(x - 20 - 15 * frame), float(y - 27));
            const float t = std::clamp((r - 12.0f) / 4.0f, 0.0f, 1.0f);
            img.px.insert(img.px.end(),
                          {0.85f + (40 / 255.0f - 0.85f) * t, 0.2f + (190 / 255.0f - 0.2f) * t,
                           0.25f + (70 / 255.0f - 0.25f) * t, 1.0f});
        }
    return img;
}

class CliOverlap : public CliTest {
  protected:
    void writeFrames(const std::vector<int>& frames) const {
        for (const int f : frames)
            ASSERT_TRUE(korv::test::writeRgba(at(name("seq", f, "png")).string(), movingDisc(f),
                                              OIIO::TypeDesc::UINT16));
    }
    static std::string name(const std::string& stem, int frame, const std::string& ext) {
        char number[8];
        std::snprintf(number, sizeof number, "%04d", frame);
        return stem + "." + number + "." + ext;
    }
    const std::vector<std::string> key_ = {"--backing", "40,190,70"};
    // One frame in flight, then up to three.
    const CliEnv threads_[2] = {{}, {{"OPENIMAGEIO_THREADS", "4"}}};
};

TEST_F(CliOverlap, EveryFrameOfASequenceIsWhatKeyingItAloneWrites) {
    writeFrames({1, 2, 3, 4, 5, 6});
    for (const CliEnv& env : threads_)
        for (const char* ext : {"png", "exr"}) {
            std::vector<std::string> args = {"seq.####.png", std::string("k.####.") + ext,
                                             "--matte", std::string("m.####.") + ext, "--stats"};
            args.insert(args.end(), key_.begin(), key_.end());
            const auto r = run(args, {}, env);
            ASSERT_TRUE(r.ok()) << r.err;
            ASSERT_NE(r.err.find("while another rendered"), std::string::npos) << r.err;
            for (int f = 1; f <= 6; ++f) {
                std::vector<std::string> alone = {name("seq", f, "png"), name("a", f, ext),
                                                  "--matte", name("am", f, ext)};
                alone.insert(alone.end(), key_.begin(), key_.end());
                ASSERT_TRUE(run(alone).ok());
                for (const auto& [seq, single] :
                     {std::pair(name("k", f, ext), name("a", f, ext)),
                      std::pair(name("m", f, ext), name("am", f, ext))}) {
                    const auto a = readRgba(at(seq).string()), b = readRgba(at(single).string());
                    ASSERT_TRUE(a.ok && b.ok) << seq;
                    EXPECT_TRUE(a.img.px == b.img.px) << seq << " is not " << single;
                }
            }
        }
}

TEST_F(CliOverlap, AFrameThatCannotBeReadStopsTheRunAfterTheFramesBefore) {
    writeFrames({1, 2, 4});
    std::ofstream(at("seq.0003.png")) << "not a picture";
    std::vector<std::string> args = {"seq.####.png", "k.####.png", "--matte", "m.####.png"};
    args.insert(args.end(), key_.begin(), key_.end());
    for (const CliEnv& env : threads_) {
        const auto r = run(args, {}, env);
        EXPECT_TRUE(r.refused()) << r.out;
        EXPECT_NE(r.err.find("seq.0003.png"), std::string::npos) << r.err;
        for (const char* stem : {"k", "m"}) {
            for (const int f : {1, 2}) EXPECT_TRUE(readRgba(at(name(stem, f, "png")).string()).ok);
            for (const int f : {3, 4}) EXPECT_FALSE(exists(at(name(stem, f, "png")))) << f;
        }
        // Nothing half-written is left beside them.
        EXPECT_EQ(names().size(), 4u + 4u);
    }
}

TEST_F(CliOverlap, AFrameThatCannotBeWrittenStopsTheRunBeforeAnyLaterFrame) {
    writeFrames({1, 2, 3, 4, 5});
    // Frame 3 is the largest: the limit lets the frames before it through and stops it.
    std::vector<size_t> sizes;
    for (int f = 1; f <= 5; ++f) {
        ASSERT_TRUE(run({name("seq", f, "png"), "alone.png", "--backing", "40,190,70"}).ok());
        sizes.push_back(fileText(at("alone.png")).size());
    }
    korv::test::fs::remove(at("alone.png"));
    ASSERT_GT(sizes[2], std::max({sizes[0], sizes[1], sizes[3], sizes[4]}));
    std::vector<std::string> args = {"seq.####.png", "k.####.png"};
    args.insert(args.end(), key_.begin(), key_.end());
    for (const CliEnv& env : threads_) {
        const auto r = run(args, CliLimits{long(sizes[2]) - 1}, env);
        EXPECT_TRUE(r.refused()) << r.out;
        EXPECT_NE(r.err.find("k.0003.png"), std::string::npos) << r.err;
        for (const int f : {1, 2}) EXPECT_TRUE(readRgba(at(name("k", f, "png")).string()).ok);
        for (const int f : {3, 4, 5}) EXPECT_FALSE(exists(at(name("k", f, "png")))) << f;
        EXPECT_EQ(names().size(), 5u + 2u);
        for (const int f : {1, 2}) korv::test::fs::remove(at(name("k", f, "png")));
    }
}

TEST_F(CliOverlap, WithoutTheMemoryForItFramesAreKeyedInTurn) {
    writeFrames({1, 2});
    std::vector<std::string> args = {"seq.####.png", "k.####.png", "--stats", "--max-memory"};
    // The frame's own working set fits; the one read ahead and the one written behind do not.
    const auto fits = [&](const char* size) {
        std::vector<std::string> a = args;
        a.push_back(size);
        a.insert(a.end(), key_.begin(), key_.end());
        return run(a);
    };
    const size_t alone = korv::cli::workingSet(96, 54, korv::cli::Depth::Sixteen);
    const size_t overlapped = korv::cli::workingSet(96, 54, korv::cli::Depth::Sixteen, 0, 1);
    ASSERT_LT(alone, overlapped);
    const auto tight = fits(std::to_string((alone + overlapped) / 2).c_str());
    ASSERT_TRUE(tight.ok()) << tight.err;
    EXPECT_EQ(tight.err.find("while another rendered"), std::string::npos) << tight.err;
    const auto roomy = fits("1G");
    ASSERT_TRUE(roomy.ok()) << roomy.err;
    EXPECT_NE(roomy.err.find("while another rendered"), std::string::npos) << roomy.err;
    EXPECT_TRUE(fileText(at("k.0002.png")).size() > 0);
}

}  // namespace
