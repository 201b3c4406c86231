// The render's hand-off to the keyer, one row per parameter and value: what the keyer holds
// after the render (and a copy of it too, for what the copy keeps: not the inward switch), or
// what the rendered frame shows.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>

#include "host/support/render_fixture.h"

namespace {

using namespace korv::test;
using korv::ViewChoice;
namespace pid = korv::pid;

// A keyer whose only job is to be a copy of the render's (the row hooks are never called).
class CopiedKeyer : public KorvantaWrapper {
  public:
    explicit CopiedKeyer(const KorvantaWrapper& k) : KorvantaWrapper(k) {}
    char* allocateBuffer(size_t, char**&) override { return nullptr; }
    void freeBuffer(char**) override {}
    void* getFgdBuf(void* b, int, int, int) override { return b; }
    void* getBgdBuf(void* b, int, int, int) override { return b; }
    void putCompBuf(void*, int, int, int) override {}
    void PreRender() override {}
    void PostRender() override {}
    bool isFloat() override { return false; }
    bool hasValidBgInput() const override { return false; }
};

uint64_t histogramTotal(const KORVANTA_DATA& d) {
    return std::accumulate(std::begin(d.alphaHistogram), std::end(d.alphaHistogram), uint64_t{0});
}

struct Row {
    const char* what;
    std::function<void(Host&)> set;
    // Checked on the render's keyer and, unless the row says not, on a copy of it.
    std::function<void(const KorvantaWrapper&)> keyer;
    // Checked on the sequence data after the render (the frame's alpha histogram).
    std::function<void(const KORVANTA_DATA&)> frame;
    bool copied = true;
};

void fixedValue(Host& host, int id, double v) {
    byId(host, id).u.fd.value = PF_Fixed(v * 65536.0);
}

TEST(RenderWiring, EachSettingReachesTheKeyerAsItsParameterSays) {
    const uint64_t pixels = uint64_t{kFrameW} * kFrameH;
    const Row rows[] = {
        {"Shrink Matte 40", [](Host& h) { setFloat(h, pid::ShrinkMatte, 40.0); },
         [](const KorvantaWrapper& k) { EXPECT_FLOAT_EQ(k.defocusShrink, 0.4f); }, nullptr},
        {"Shrink Matte 0", [](Host& h) { setFloat(h, pid::ShrinkMatte, 0.0); },
         [](const KorvantaWrapper& k) { EXPECT_EQ(k.defocusShrink, 0.0f); }, nullptr},
        {"Defocus Matte 3", [](Host& h) { fixedValue(h, pid::DefocusMatte, 3.0); },
         [](const KorvantaWrapper& k) {
             EXPECT_EQ(k.defocusRadiusX, 3);
             EXPECT_EQ(k.defocusRadiusY, 3);
         },
         nullptr},
        {"Defocus Matte 0", [](Host& h) { fixedValue(h, pid::DefocusMatte, 0.0); },
         [](const KorvantaWrapper& k) {
             EXPECT_EQ(k.defocusRadiusX, 0);
             EXPECT_EQ(k.defocusRadiusY, 0);
         },
         nullptr},
        {"Inward Defocus on",
         [](Host& h) {
             fixedValue(h, pid::DefocusMatte, 2.0);
             setCheck(h, pid::InwardDefocus, true);
         },
         [](const KorvantaWrapper& k) { EXPECT_TRUE(k.defocusInward); }, nullptr, false},
        {"Inward Defocus off",
         [](Host& h) {
             fixedValue(h, pid::DefocusMatte, 2.0);
             setCheck(h, pid::InwardDefocus, false);
         },
         [](const KorvantaWrapper& k) { EXPECT_FALSE(k.defocusInward); }, nullptr, false},
        {"Split Screen with Matte on the right",
         [](Host& h) {
             setCheck(h, pid::SplitScreen, true);
             setPopup(h, pid::Right, int(ViewChoice::Matte));
         },
         [](const KorvantaWrapper& k) {
             EXPECT_EQ(k.viewMode, kKorvViewComp);
             EXPECT_EQ(k.secondView, kKorvViewMatte);
         },
         nullptr},
        {"Split Screen off", [](Host& h) { setPopup(h, pid::Right, int(ViewChoice::Matte)); },
         [](const KorvantaWrapper& k) { EXPECT_EQ(k.secondView, kKorvViewNoSplit); }, nullptr},
        // Whether the keyer keys decides whether the frame's histogram is counted.
        {"View Comp", [](Host& h) { setView(h, ViewChoice::Comp); }, nullptr,
         [pixels](const KORVANTA_DATA& d) { EXPECT_EQ(histogramTotal(d), pixels); }},
        {"View Foreground", [](Host& h) { setView(h, ViewChoice::Foreground); },
         [](const KorvantaWrapper& k) { EXPECT_FALSE(k.needsKey()); },
         [](const KORVANTA_DATA& d) { EXPECT_EQ(histogramTotal(d), 0u); }},
        {"View Background", [](Host& h) { setView(h, ViewChoice::Background); },
         [](const KorvantaWrapper& k) { EXPECT_FALSE(k.needsKey()); },
         [](const KORVANTA_DATA& d) { EXPECT_EQ(histogramTotal(d), 0u); }},
        {"View Foreground beside a Matte",
         [](Host& h) {
             setView(h, ViewChoice::Foreground);
             setCheck(h, pid::SplitScreen, true);
             setPopup(h, pid::Right, int(ViewChoice::Matte));
         },
         [](const KorvantaWrapper& k) { EXPECT_TRUE(k.needsKey()); },
         [pixels](const KORVANTA_DATA& d) { EXPECT_EQ(histogramTotal(d), pixels); }},
        {"View Background beside itself",
         [](Host& h) {
             setView(h, ViewChoice::Background);
             setCheck(h, pid::SplitScreen, true);
             setPopup(h, pid::Right, int(ViewChoice::Background));
         },
         [](const KorvantaWrapper& k) { EXPECT_FALSE(k.needsKey()); },
         [](const KORVANTA_DATA& d) { EXPECT_EQ(histogramTotal(d), 0u); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto host = startHost(PF_PixelFormat_ARGB64);
        loadKey(*host, greenKeyState());
        row.set(*host);
        ASSERT_EQ(host->render(), PF_Err_NONE) << host->lastMessage();
        const KORVANTA_DATA* d = sequenceOf(*host);
        ASSERT_NE(d, nullptr);
        if (row.keyer) {
            row.keyer(d->keyer);
            if (row.copied) {
                SCOPED_TRACE("a copy of the keyer");
                const CopiedKeyer copy(d->keyer);
                row.keyer(copy);
            }
        }
        if (row.frame) row.frame(*d);
        expectCleanShutdown(*host);
    }
}

// Every stage an option turns on is built: in every depth the render keys with it and says
// nothing is missing.
TEST(RenderWiring, EveryStageAnOptionTurnsOnRendersInEveryDepth) {
    struct Case {
        int id;
        const char* name;
    } cases[] = {{pid::HybridOn, "Hybrid On/Off"}, {pid::AdjustLight, "Adjust Light On/Off"}};
    for (const PF_PixelFormat format :
         {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64, PF_PixelFormat_ARGB128})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(int(format));
            auto host = startHost(format);
            loadKey(*host, greenKeyState());
            setCheck(*host, c.id, true);
            EXPECT_EQ(host->render(), PF_Err_NONE) << host->lastMessage();
            EXPECT_EQ(host->lastOut().out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE, 0);
            expectCleanShutdown(*host);
        }
}

// Where memory runs out the render says so: with each handle allocation of the render failing
// in turn, it succeeds or answers out of memory, never another code, and leaves nothing open.
TEST(RenderWiring, EveryFailedHandleOfTheRenderIsOutOfMemory) {
    int failures = 0;
    for (long n = 0; n < 400 && failures < 12; ++n) {
        HostOptions options;
        options.format = PF_PixelFormat_ARGB64;
        options.width = kFrameW;
        options.height = kFrameH;
        options.failHandleAfter = n;
        Host host(KORV_PLUGIN_PATH, options);
        paintFrame(host.input());
        if (host.startUp() == PF_Err_NONE &&
            host.loadArb(host.findParamById(pid::Select), greenKeyState()) == PF_Err_NONE) {
            const PF_Err err = host.render();
            if (err != PF_Err_NONE) {
                ++failures;
                EXPECT_EQ(err, PF_Err_OUT_OF_MEMORY) << "handle " << n;
            }
        }
        host.shutDown();
        EXPECT_TRUE(host.leaks().clean()) << "handle " << n << ": " << host.leaks().text();
    }
    EXPECT_GT(failures, 0) << "no handle of the render was made to fail";
}

}  // namespace
