// The render's key set-up end to end: the backing colour through "Base Color Sample", a render
// before any sequence data, the smart render through a world of another size, deartifacting,
// and korvanta-host on its built-in frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/support/render_fixture.h"
#include "plugin/Globals.h"

namespace {

using namespace korv::test;
using korv::ViewChoice;
namespace pid = korv::pid;

// The matte of a Matte-view render: per column of row 0, 0 (transparent) .. 1 (opaque).
std::vector<double> matteRow(Host& host) {
    std::vector<double> m;
    // Only the red channel of row 0 is read, so a matte fault in a lower row doesn't show here.
    for (A_long x = 0; x < host.output().width(); ++x) m.push_back(readPx(host.output(), x, 0).r);
    return m;
}

// Serialises the Select parameter through the host. Tests take one copy before a render and one
// after it, and compare the bytes to see whether the render touched the stored key. A failed save
// is recorded by EXPECT, and whatever bytes there are still come back.
std::vector<uint8_t> savedState(Host& host) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(host.saveArb(host.findParamById(pid::Select), bytes), PF_Err_NONE);
    return bytes;
}

TEST(RenderKey, PureGreenBaseColourKeysTheBackingOnce) {
    for (PF_PixelFormat depth : kDepths) {
        SCOPED_TRACE(depthName(depth));
        auto host = startHost(depth);
        // PF_Pixel lists alpha first, then red, green and blue, so the 255 in third place is the
        // green.
        setView(*host, ViewChoice::Matte);
        // Green with two zero channels is a backing colour, not "none".
        setColour(*host, pid::BaseColorSample, PF_Pixel{255, 0, 255, 0});
        ASSERT_EQ(host->render(), PF_Err_NONE) << host->lastMessage();
        const std::vector<double> m = matteRow(*host);
        for (A_long x = 0; x < kFrameW; ++x) {
            if (regionOf(x) == Region::Backing) {
                // The comparison is exact, with no tolerance. Columns that regionOf puts in
                // neither region are left unchecked, since their matte value may lie in between.
                EXPECT_EQ(m[x], 0.0) << x;
            } else if (regionOf(x) == Region::Foreground) {
                EXPECT_EQ(m[x], 1.0) << x;
            }
        }
        // The state now holds the key, and a second render does not rewrite it.
        const std::vector<uint8_t> once = savedState(*host);
        // The four bytes at offset 4 are compared as a bit pattern, not as a number, so the stored
        // float has to be exactly 65535. The 8-bit green of 255 arrives there as 255 x 257 =
        // 65535.
        EXPECT_EQ(getU32(once, 4), std::bit_cast<uint32_t>(65535.0f)) << "backing green";
        ASSERT_EQ(host->render(), PF_Err_NONE);
        EXPECT_EQ(savedState(*host), once);
        EXPECT_EQ(matteRow(*host), m);
        expectCleanShutdown(*host);
    }
}

TEST(RenderKey, ABlackBaseColourMeansNoKey) {
    auto host = startHost(PF_PixelFormat_ARGB32);
    setView(*host, ViewChoice::Matte);
    setColour(*host, pid::BaseColorSample, PF_Pixel{255, 0, 0, 0});
    // Taken after the colour is set and before the render, so a difference at the end could only
    // come from the render itself.
    const std::vector<uint8_t> before = savedState(*host);
    ASSERT_EQ(host->render(), PF_Err_NONE);
    for (double v : matteRow(*host)) EXPECT_EQ(v, 1.0);
    EXPECT_EQ(savedState(*host), before);
    expectCleanShutdown(*host);
}

TEST(RenderKey, ARenderBeforeSequenceSetupMakesTheSequenceData) {
    HostOptions options;
    options.width = kFrameW;
    options.height = kFrameH;
    Host host(KORV_PLUGIN_PATH, options);
    paintFrame(host.input());
    // The set-up calls are made one by one instead of through startUp, which leaves the sequence
    // data null. The parameters have to exist before setView can change one.
    ASSERT_EQ(host.globalSetup(), PF_Err_NONE);
    ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
    ASSERT_EQ(host.sequenceData(), nullptr);
    setView(host, ViewChoice::Matte);
    ASSERT_EQ(host.render(), PF_Err_NONE) << host.lastMessage();
    EXPECT_NE(host.sequenceData(), nullptr);
    // No key was loaded and no colour set, so the new sequence data keys nothing and every column
    // is opaque.
    for (double v : matteRow(host)) EXPECT_EQ(v, 1.0);
    expectCleanShutdown(host);
}

TEST(RenderKey, SmartRenderOfAnOutputOfAnotherSizeGoesThroughAWorldOfThatSize) {
    for (PF_PixelFormat depth : kDepths) {
        SCOPED_TRACE(depthName(depth));
        HostOptions options;
        options.format = depth;
        options.width = kFrameW;
        options.height = kFrameH;
        // The output is 4 columns wider and 2 rows taller than the input, so the two can't share
        // one size.
        options.outputWidth = kFrameW + 4;
        options.outputHeight = kFrameH + 2;
        Host host(KORV_PLUGIN_PATH, options);
        paintFrame(host.input());
        ASSERT_EQ(host.startUp(), PF_Err_NONE);
        loadKey(host, greenKeyState());
        setView(host, ViewChoice::Matte);
        // The pre-render comes first, as in the host's smart render sequence, and requests just
        // the input's rectangle.
        ASSERT_EQ(host.smartPreRender(PF_LRect{0, 0, kFrameW, kFrameH}), PF_Err_NONE);
        ASSERT_EQ(host.smartRender(), PF_Err_NONE) << host.lastMessage();
        // The input lands at the origin: its backing keys transparent, its foreground opaque.
        EXPECT_EQ(readPx(host.output(), 0, 0).r, 0.0);
        // This is the last pixel of the input, not of the output. The extra columns and rows
        // beyond it are not checked.
        EXPECT_EQ(readPx(host.output(), kFrameW - 1, kFrameH - 1).r, 1.0);
        expectCleanShutdown(host);
    }
}

TEST(RenderKey, SmartPreRenderWidensTheRequestAndAnswersTheLayer) {
    // Each expected rectangle is the union of the request and a square reaching 10000 either way
    // from the origin. In the last case left is min(-20000, -10000) = -20000 and right is
    // max(30000, 10000) = 30000, while top and bottom widen from 0 and 10 to -10000 and 10000.
    struct Case {
        PF_LRect request, asked;
    } cases[] = {
        {{0, 0, 0, 0}, {-10000, -10000, 10000, 10000}},
        {{0, 0, 1920, 1080}, {-10000, -10000, 10000, 10000}},
        {{-20000, 0, 30000, 10}, {-20000, -10000, 30000, 10000}},
    };
    for (const Case& c : cases) {
        auto host = startHost(PF_PixelFormat_ARGB32);
        PF_PreRenderOutput answer{};
        ASSERT_EQ(host->smartPreRender(c.request, &answer), PF_Err_NONE);
        const std::vector<korv::host::LayerRequest> asked = host->layerRequests();
        // An ASSERT, because the next line indexes the first request and would read past an empty
        // list.
        ASSERT_EQ(asked.size(), 1u);
        const PF_LRect& r = asked[0].request.rect;
        EXPECT_EQ(r.left, c.asked.left);
        EXPECT_EQ(r.top, c.asked.top);
        EXPECT_EQ(r.right, c.asked.right);
        EXPECT_EQ(r.bottom, c.asked.bottom);
        EXPECT_TRUE(asked[0].request.preserve_rgb_of_zero_alpha);
        // The answer is the layer's own size whatever was requested, even for the empty rectangle.
        EXPECT_EQ(answer.max_result_rect.right, kFrameW);
        EXPECT_EQ(answer.max_result_rect.bottom, kFrameH);
        expectCleanShutdown(*host);
    }
}

TEST(RenderKey, DeartifactingKeysTheCleanedFrame) {
    for (PF_PixelFormat depth : kDepths) {
        SCOPED_TRACE(depthName(depth));
        auto host = startHost(depth);
        loadKey(*host, greenKeyState());
        setPopup(*host, pid::DeartMode, int(korv::DeartModeChoice::Other));
        setView(*host, ViewChoice::Matte);
        ASSERT_EQ(host->render(), PF_Err_NONE) << host->lastMessage();
        // Flat regions keep their colour through the median pass.
        const std::vector<double> m = matteRow(*host);
        EXPECT_EQ(m[0], 0.0);
        EXPECT_EQ(m[kFrameW - 1], 1.0);
        // Only the view changes between the two renders, so the second checks the same key as
        // alpha in the composite instead of as a grey level.
        setView(*host, ViewChoice::Comp);
        ASSERT_EQ(host->render(), PF_Err_NONE);
        EXPECT_EQ(readPx(host->output(), 1, 1).a, 0.0);
        expectCleanShutdown(*host);
    }
}

TEST(RenderKey, ARenderDuringASamplingDragIsFlaggedOncePerProcessRun) {
    auto host = startHost(PF_PixelFormat_ARGB32);
    // Sequence and global data are handles, hence the extra dereference. Both pointers are reused
    // after later renders, which relies on the blocks staying where they are.
    auto* data = reinterpret_cast<KORVANTA_DATA*>(*host->sequenceData());
    auto* globals = reinterpret_cast<KorvantaGlobals*>(*host->globalData());
    ASSERT_EQ(host->render(), PF_Err_NONE);
    EXPECT_FALSE(data->renderedDuringDrag);
    // The drag is simulated by setting the field directly; no UI event is sent.
    data->dragging = true;
    ASSERT_EQ(host->render(), PF_Err_NONE);
    EXPECT_TRUE(data->renderedDuringDrag);
    EXPECT_EQ(globals->whileSampling, 1);
    // The hint is asked for once: a later drag render leaves the flag as the UI set it.
    data->renderedDuringDrag = false;
    // whileSampling is already 1 from the previous render, so this one leaves the cleared flag
    // alone although the drag is still on.
    ASSERT_EQ(host->render(), PF_Err_NONE);
    EXPECT_FALSE(data->renderedDuringDrag);
    data->dragging = false;
    expectCleanShutdown(*host);
}

// ---- korvanta-host ----------------------------------------------------------------------------

namespace fs = std::filesystem;

// The program beside the plug-in in the build tree; empty when it is not built.
fs::path cliProgram() {
    // Two parent_path calls drop the plug-in's file name and its directory: a plug-in at
    // build/plugin/name gives build/host/korvanta-host.
    const fs::path p =
        fs::path(KORV_PLUGIN_PATH).parent_path().parent_path() / "host" / "korvanta-host";
    return fs::exists(p) ? p : fs::path();
}

// A binary 8-bit PPM as written by the program: width, height, RGB bytes.
struct Ppm {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};
Ppm readPpm(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    Ppm p;
    in >> magic >> p.width >> p.height >> maxval;
    // Extraction stops right after the maximum value, so the single whitespace byte before the
    // pixels is consumed here. Without this every RGB byte would be shifted by one.
    in.get();
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(maxval, 255);
    p.rgb.resize(size_t(p.width) * size_t(p.height) * 3);
    in.read(reinterpret_cast<char*>(p.rgb.data()), std::streamsize(p.rgb.size()));
    // Reading exactly the requested count leaves the stream good, while a file that is too short
    // sets eof and fail.
    EXPECT_TRUE(in.good());
    return p;
}

TEST(RenderCli, KeysItsBuiltInFrameWithTransparentBackingAndOpaqueForeground) {
    const fs::path program = cliProgram();
    if (program.empty()) GTEST_SKIP() << "korvanta-host is not built";
    // The process id keeps test processes running at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("korv_cli_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path matte = dir / "matte.ppm";
    std::ostringstream run;
    // Streaming a filesystem path writes it in double quotes, so a directory name with spaces
    // stays one shell argument.
    run << program << " --plugin " << fs::path(KORV_PLUGIN_PATH) << " --matte " << matte << " -o "
        << dir / "comp.ppm"
        << " > /dev/null 2>&1";
    const std::string cmd = run.str();
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const Ppm m = readPpm(matte);
    ASSERT_GT(m.width, 0);
    const auto at = [&](int x, int y) {
        // Three bytes per pixel, rows packed without padding, and only red is returned. With a
        // width of 320, at(5, 5) reads byte (5 x 320 + 5) x 3 = 4815.
        return m.rgb[(size_t(y) * size_t(m.width) + size_t(x)) * 3];
    };
    EXPECT_EQ(at(5, 5), 0) << "backing corner";
    EXPECT_EQ(at(m.width - 5, m.height / 2 - 40), 0) << "backing right edge";
    EXPECT_EQ(at(100, 90), 255) << "the red disc";
    EXPECT_EQ(at(230, 90), 255) << "the grey block";

    // A wrong parameter value is refused with its name.
    std::ostringstream wrong;
    // Here the error stream goes to a file, not to /dev/null, so that the message can be read
    // back.
    wrong << program << " --plugin " << fs::path(KORV_PLUGIN_PATH) << " --set View=Mate -o "
          << dir / "x.png"
          << " 2> " << dir / "err.txt";
    const std::string bad = wrong.str();
    EXPECT_NE(std::system(bad.c_str()), 0);
    std::ifstream err(dir / "err.txt");
    const std::string text((std::istreambuf_iterator<char>(err)), {});
    // The quotes are part of the search, so the parameter has to be named in quotes; the refused
    // value may appear in any form.
    EXPECT_NE(text.find("\"View\""), std::string::npos) << text;
    EXPECT_NE(text.find("Mate"), std::string::npos) << text;
    fs::remove_all(dir);
}

}  // namespace
