// Rendering a sequence: what a render keeps for the next one (the working world, the cached
// frame, the keyer's working blocks) never shows in a frame, and goes back to the host at the
// sequence's end, on a size change and after a failed render.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "host/support/render_fixture.h"

namespace {

using namespace korv::test;
namespace pid = korv::pid;
using korv::ViewChoice;

// Larger than one band of the keyer's banded key (32768 pixels), with a last band that is short.
constexpr A_long kW = 300, kH = 130;

// The fixture's columns, stretched over the width, with the input's alpha falling off along the
// bottom rows (unless `opaque`) so that "Comp" multiplies something.
void paintScene(World& w, bool opaque = false) {
    for (A_long y = 0; y < w.height(); ++y)
        for (A_long x = 0; x < w.width(); ++x) {
            PF_Pixel c = frameColour(x * kFrameW / w.width());
            c.green = uint8_t(c.green - (x + y) % 7);
            if (!opaque && y >= w.height() - 10) c.alpha = uint8_t(255 - 20 * (w.height() - 1 - y));
            writePx(w, x, y, c);
        }
}

struct Setting {
    const char* name;
    std::function<void(Host&)> apply;
};

const std::vector<Setting>& settings() {
    static const std::vector<Setting> list = {
        {"Comp", [](Host&) {}},
        {"Deartifact", [](Host& h) { setPopup(h, pid::DeartMode, 2); }},
        {"Matte", [](Host& h) { setView(h, ViewChoice::Matte); }},
        {"Alpha cleaner",
         [](Host& h) { setPopup(h, pid::CleaningMode, int(korv::CleaningModeChoice::Both)); }},
        {"Foreground", [](Host& h) { setView(h, ViewChoice::Foreground); }},
        {"Defocus and shrink",
         [](Host& h) {
             byId(h, pid::DefocusMatte).u.fd.value = PF_Fixed(2 * 65536);
             setFloat(h, pid::ShrinkMatte, 20.0);
         }},
        {"Edge colour", [](Host& h) { setPopup(h, pid::EdgeColorReplace, 2); }},
        {"Comp again", [](Host&) {}},
    };
    return list;
}

std::unique_ptr<Host> sceneHost(PF_PixelFormat depth) {
    auto host = startHost(depth, kW, kH);
    paintScene(host->input());
    loadKey(*host, greenKeyState());
    return host;
}

// The output, the alpha histogram and the cached frame of the last render.
struct Frame {
    std::vector<uint8_t> pixels;
    std::vector<uint32_t> histogram;
    std::vector<uint8_t> cached;
    bool operator==(const Frame&) const = default;
};
Frame frameOf(Host& host) {
    const KORVANTA_DATA* d = sequenceOf(host);
    Frame f{outputBytes(host),
            std::vector<uint32_t>(std::begin(d->alphaHistogram), std::end(d->alphaHistogram)),
            {}};
    if (const PF_LayerDef* w = d->cachedFrame.world) {
        const size_t row = size_t(w->width) * size_t(host.output().bytesPerPixel());
        for (A_long y = 0; y < w->height; ++y) {
            const auto* r =
                reinterpret_cast<const uint8_t*>(w->data) + size_t(y) * size_t(w->rowbytes);
            f.cached.insert(f.cached.end(), r, r + row);
        }
    }
    return f;
}

void resetTo(Host& host, const std::vector<PF_ParamDef>& defaults) {
    for (int i = 0; i < host.paramCount(); ++i)
        if (host.param(i).param_type != PF_Param_ARBITRARY_DATA &&
            host.param(i).param_type != PF_Param_LAYER)
            host.param(i).u = defaults[size_t(i)].u;
}

// One instance renders every setting in turn (each on the defaults); each frame is the one a
// fresh instance renders with that setting alone.
TEST(RenderSequence, EachFrameIsTheFrameOfAFreshInstance) {
    for (PF_PixelFormat depth : kDepths) {
        SCOPED_TRACE(depthName(depth));
        std::vector<Frame> alone;
        for (const Setting& s : settings()) {
            auto fresh = sceneHost(depth);
            s.apply(*fresh);
            ASSERT_EQ(fresh->render(), PF_Err_NONE) << s.name << ": " << fresh->lastMessage();
            alone.push_back(frameOf(*fresh));
            expectCleanShutdown(*fresh);
        }
        auto sequence = sceneHost(depth);
        std::vector<PF_ParamDef> defaults;
        for (int i = 0; i < sequence->paramCount(); ++i) defaults.push_back(sequence->param(i));
        for (size_t n = 0; n < settings().size(); ++n) {
            SCOPED_TRACE(settings()[n].name);
            resetTo(*sequence, defaults);
            settings()[n].apply(*sequence);
            ASSERT_EQ(sequence->render(), PF_Err_NONE) << sequence->lastMessage();
            const Frame f = frameOf(*sequence);
            EXPECT_TRUE(f == alone[n]);
            // The cached frame is the key source: the input itself unless deartifacting made it.
            if (std::string(settings()[n].name) != "Deartifact") {
                const World& in = sequence->input();
                std::vector<uint8_t> input;
                for (A_long y = 0; y < in.height(); ++y)
                    input.insert(input.end(), in.row(y),
                                 in.row(y) + size_t(in.width()) * size_t(in.bytesPerPixel()));
                EXPECT_TRUE(f.cached == input);
            }
        }
        expectCleanShutdown(*sequence);
    }
}

// What a render keeps is held once, not once a frame, and goes back to the host: on a size
// change (the old blocks and worlds first), after a failed render, when a frame no longer needs
// it, when the sequence data is flattened and at set-down.
TEST(RenderSequence, KeptWorldsAndBlocksAreHeldOnceAndGiveBack) {
    for (PF_PixelFormat depth : kDepths) {
        SCOPED_TRACE(depthName(depth));
        auto host = sceneHost(depth);
        setPopup(*host, pid::DeartMode, 2);  // the working world too
        const korv::host::OpenCounts idle = host->open();
        ASSERT_EQ(host->render(), PF_Err_NONE) << host->lastMessage();
        const korv::host::OpenCounts held = host->open();
        EXPECT_GT(held.handles, idle.handles);
        EXPECT_GT(held.worlds, idle.worlds);
        const std::vector<uint8_t> first = outputBytes(*host);
        const size_t worldsMade = host->totals().worldsMade;
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(host->render(), PF_Err_NONE);
            EXPECT_EQ(host->open().handles, held.handles);
            EXPECT_EQ(host->open().worlds, held.worlds);
        }
        EXPECT_EQ(host->totals().worldsMade, worldsMade) << "a frame of the same size makes none";
        EXPECT_EQ(outputBytes(*host), first);

        // A new size: the kept ones are replaced, not added to.
        host->options().width = kW - 40;
        host->options().height = kH + 20;
        host->remakeWorlds();
        paintScene(host->input());
        ASSERT_EQ(host->render(), PF_Err_NONE) << host->lastMessage();
        EXPECT_EQ(host->open().handles, held.handles);
        EXPECT_EQ(host->open().worlds, held.worlds);

        // A render that runs out of memory keeps nothing, and reports it as it always did.
        host->options().width = kW;
        host->options().height = kH;
        host->remakeWorlds();
        paintScene(host->input());
        host->options().failHandleAfter = long(host->totals().handlesMade) + 1;
        EXPECT_EQ(host->render(), PF_Err_OUT_OF_MEMORY);
        EXPECT_LT(host->open().handles, held.handles);
        host->options().failHandleAfter = -1;
        ASSERT_EQ(host->render(), PF_Err_NONE) << host->lastMessage();
        EXPECT_EQ(outputBytes(*host), first);

        // A frame that needs no working world holds none.
        setPopup(*host, pid::DeartMode, 1);
        ASSERT_EQ(host->render(), PF_Err_NONE) << host->lastMessage();
        EXPECT_EQ(host->open().worlds, held.worlds - 1);
        setPopup(*host, pid::DeartMode, 2);

        ASSERT_EQ(host->sequenceFlatten(), PF_Err_NONE);
        EXPECT_LT(host->open().handles, idle.handles) << "the sequence data went with its holds";
        EXPECT_EQ(host->open().worlds, idle.worlds);
        ASSERT_EQ(host->sequenceResetup(), PF_Err_NONE);
        ASSERT_EQ(host->render(), PF_Err_NONE) << host->lastMessage();
        EXPECT_EQ(outputBytes(*host), first);
        expectCleanShutdown(*host);
    }
}

// An input smaller than the output leaves the rest of the key source transparent black at
// every depth (the float working world is made without clearing): "Foreground" shows it, and
// the cached frame the custom UI samples from holds it.
TEST(RenderSequence, AnInputSmallerThanTheOutputLeavesTheRestClear) {
    for (PF_PixelFormat depth : kDepths)
        for (const int mode :
             {int(korv::CleaningModeChoice::None), int(korv::CleaningModeChoice::Both)}) {
            SCOPED_TRACE(depthName(depth));
            SCOPED_TRACE(mode == int(korv::CleaningModeChoice::None)
                             ? "key source: the cached frame"
                             : "the working world");
            HostOptions options;
            options.format = depth;
            options.width = kW - 20;
            options.height = kH - 10;
            options.outputWidth = kW;
            options.outputHeight = kH;
            Host host(KORV_PLUGIN_PATH, options);
            paintScene(host.input());
            ASSERT_EQ(host.startUp(), PF_Err_NONE);
            loadKey(host, greenKeyState());
            setView(host, ViewChoice::Foreground);
            setPopup(host, pid::CleaningMode, mode);  // a post-key stage: the working world
            for (int frame = 0; frame < 2; ++frame) {
                ASSERT_EQ(host.render(), PF_Err_NONE) << host.lastMessage();
                const PF_LayerDef* cached = sequenceOf(host)->cachedFrame.world;
                ASSERT_NE(cached, nullptr);
                for (A_long y = 0; y < kH; ++y)
                    for (A_long x = kW - 20; x < kW; ++x) {
                        ASSERT_EQ(readPx(host.output(), x, y).a, 0.0) << x << "," << y;
                        ASSERT_EQ(readPx(host.output(), x, y).g, 0.0) << x << "," << y;
                    }
                const size_t bpp = size_t(host.output().bytesPerPixel());
                const auto* last = reinterpret_cast<const uint8_t*>(cached->data) +
                                   size_t(kH - 1) * size_t(cached->rowbytes);
                EXPECT_EQ(std::vector<uint8_t>(last, last + size_t(kW) * bpp),
                          std::vector<uint8_t>(size_t(kW) * bpp, 0));
                // The next frame's input covers less: nothing of this one stays.
                paintScene(host.input());
            }
            expectCleanShutdown(host);
        }
}

// The alpha histogram is the keyed alpha's, binned as the host stores it (8-bit values, 16-bit
// values up to 32768, float alpha x 255 truncated), frame after frame. Over an opaque input
// "Comp" keeps the keyed alpha, so the output shows what the histogram counted.
TEST(RenderSequence, TheHistogramCountsTheKeyedAlpha) {
    for (PF_PixelFormat depth : kDepths) {
        SCOPED_TRACE(depthName(depth));
        auto host = startHost(depth, kW, kH);
        paintScene(host->input(), true);
        loadKey(*host, greenKeyState());
        for (int frame = 0; frame < 2; ++frame) {
            ASSERT_EQ(host->render(), PF_Err_NONE) << host->lastMessage();
            std::vector<uint32_t> expected(kKorvHistogramBins, 0u);
            for (A_long y = 0; y < kH; ++y)
                for (A_long x = 0; x < kW; ++x) {
                    const double a = rawAlpha(host->output(), x, y);
                    const int bin = depth == PF_PixelFormat_ARGB128
                                        ? int(std::clamp(a * 255.0, 0.0, 255.0))
                                        : int(a);
                    ++expected[size_t(bin)];
                }
            const KORVANTA_DATA* d = sequenceOf(*host);
            EXPECT_EQ(
                std::vector<uint32_t>(std::begin(d->alphaHistogram), std::end(d->alphaHistogram)),
                expected);
            EXPECT_EQ(d->histogramIs16Bit, depth == PF_PixelFormat_ARGB64);
            size_t between = 0;  // the frame has an edge: not a two-bin histogram
            const size_t top = depth == PF_PixelFormat_ARGB64 ? 32768 : 255;
            for (size_t b = 1; b < top; ++b) between += expected[b];
            EXPECT_GT(between, 0u);
            // The next frame moves the edge.
            paintScene(host->input(), true);
            for (A_long y = 0; y < kH; ++y)
                writePx(host->input(), kW / 2, y, PF_Pixel{255, 0, 200, 0});
        }
        expectCleanShutdown(*host);
    }
}

}  // namespace
