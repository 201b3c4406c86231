// The host and drawing interfaces over the harness: an entry function of the test's own builds
// them inside real events, so what they ask of the host is booked and checked.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "framework/HostHandles.h"
#include "framework/ParameterDef.h"
#include "framework/PluginGui.h"
#include "framework/PluginHost.h"
#include "host/harness.h"

namespace {

using korv::host::DrawOp;
using korv::host::Host;
using korv::host::HostOptions;

// What the next event does with its two objects.
std::function<void(PluginHost_AE_Impl&, PluginGui_AE_Impl&, PF_EventExtra*)> g_scenario;

// Answers just parameter set-up and events; every other command returns PF_Err_NONE at once, so
// start-up and shut-down succeed without this entry making any global or sequence data.
PF_Err entry(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef** params, PF_LayerDef* output,
             void* extra) {
    if (cmd == PF_Cmd_PARAMS_SETUP) {
        // The input layer, then one parameter of each kind the reads are tried on.
        TWS::ParameterDef def(in);
        // Index 0 is the input layer, so the popup is parameter 1, the fixed slider 2, the
        // checkbox 3 and the colour 4. ParameterReadsAndWrites reads by these numbers, so a
        // parameter added in between shifts them.
        def.CountInputLayer();
        def.AddPopup("Choice", 3, 1, "one|two|three", 1);
        def.AddFixedSlider("Fixed", 0, 10, 10, 1, 2, 2, false, false);
        def.AddCheckbox("Box", "", true, 3);
        def.AddColor("Colour", PF_Pixel{255, 51, 102, 255}, 4);
        out->num_params = def.Count();
        return PF_Err_NONE;
    }
    if (cmd != PF_Cmd_EVENT || !g_scenario) return PF_Err_NONE;
    auto* e = static_cast<PF_EventExtra*>(extra);
    // The drawing object is given a pointer to the host object, so the host object is built first
    // and, as the earlier local, destroyed last. Both are gone when the event returns, which is
    // why a test can count the open suites right after it.
    PluginHost_AE_Impl host(in, out, params, output);
    PluginGui_AE_Impl gui(&host, e);
    g_scenario(host, gui, e);
    return PF_Err_NONE;
}

struct Fixture : ::testing::Test {
    void SetUp() override { ASSERT_EQ(host.startUp(), PF_Err_NONE); }
    // The scenario is dropped before shut-down because it may refer to locals of the test body,
    // such as longText in MessagesStayWithinTheReturnMessage, which no longer exist here. The leak
    // check comes last, since some things are given back only at shut-down.
    void TearDown() override {
        g_scenario = nullptr;
        EXPECT_EQ(host.shutDown(), PF_Err_NONE);
        EXPECT_TRUE(host.leaks().clean()) << host.leaks().text();
    }
    // Runs fn between beginDraw and finishDraw in one effect-window draw event. An ASSERT inside
    // fn leaves just fn, so finishDraw still runs. The log is cleared first, so that ops[0] is the
    // first thing fn drew.
    void drawWith(std::function<void(PluginHost_AE_Impl&, PluginGui_AE_Impl&, PF_EventExtra*)> fn) {
        g_scenario = [fn](PluginHost_AE_Impl& h, PluginGui_AE_Impl& g, PF_EventExtra* e) {
            g.beginDraw();
            fn(h, g, e);
            g.finishDraw();
        };
        host.clearDrawLog();
        ASSERT_EQ(host.draw(PF_Window_EFFECT), PF_Err_NONE);
    }
    Host host{entry};
};

using DrawingInterface = Fixture;

constexpr UI_Color kRed{65535, 0, 0}, kBlue{0, 0, 65535};

TEST_F(DrawingInterface, LinesAreStrokedWithThePenOfTheirTimeWhenThePenChanges) {
    drawWith([](PluginHost_AE_Impl&, PluginGui_AE_Impl& g, PF_EventExtra*) {
        PluginGui_DrawUtilsApi* u = g.getDrawingUtils();
        u->UI_RGBForeColor(g.GetUIDC(), &kBlue, 1);
        u->UI_MoveTo(g.GetUIDC(), 0, 0);
        u->UI_LineTo(g.GetUIDC(), 10, 0);
        u->UI_LineTo(g.GetUIDC(), 10, 10);
        // The new pen strokes the path gathered so far, so both blue lines become one operation of
        // width 1. The current point (10, 10) is kept, and the red line to (0, 10) starts from
        // there.
        u->UI_RGBForeColor(g.GetUIDC(), &kRed, 2);
        u->UI_LineTo(g.GetUIDC(), 0, 10);
    });
    const auto& ops = host.drawLog().ops;
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].color.blue, 1.0f);
    EXPECT_EQ(ops[0].color.red, 0.0f);
    EXPECT_EQ(ops[0].penWidth, 1.0f);
    EXPECT_EQ(ops[0].path.size(), 4u) << "start, move, two lines";
    // The second path starts at the current point and is stroked by finishDraw.
    EXPECT_EQ(ops[1].color.red, 1.0f);
    EXPECT_EQ(ops[1].penWidth, 2.0f);
    ASSERT_EQ(ops[1].path.size(), 2u);
    EXPECT_EQ(ops[1].path[0].v[0], 10.0f);
    EXPECT_EQ(ops[1].path[0].v[1], 10.0f);
    EXPECT_EQ(host.drawLog().antiAliasPolicy, 2);
}

// Setting a null colour takes the pen away: the blue line to (5, 5) is stroked, and the line to
// (9, 9) is left with no pen when finishDraw comes. That is why one operation is expected and not
// two.
TEST_F(DrawingInterface, WithoutAPenLinesWaitAndAreNeverDrawnAtTheEnd) {
    drawWith([](PluginHost_AE_Impl&, PluginGui_AE_Impl& g, PF_EventExtra*) {
        PluginGui_DrawUtilsApi* u = g.getDrawingUtils();
        u->UI_RGBForeColor(g.GetUIDC(), &kBlue, 1);
        u->UI_LineTo(g.GetUIDC(), 5, 5);
        EXPECT_EQ(u->UI_RGBForeColor(g.GetUIDC(), nullptr, 1), nullptr);
        u->UI_LineTo(g.GetUIDC(), 9, 9);
    });
    EXPECT_EQ(host.drawLog().ops.size(), 1u);
}

TEST_F(DrawingInterface, FillsStringsAndPictures) {
    // Static, so the lambda can reach it without a capture. The array can't be const, as
    // makeResource writes into it: byte 3 of the first pixel goes from 4 to 1, the value of byte
    // 0.
    static unsigned char pixels[2 * 2 * 4] = {1, 2,  3,  4,  5,  6,  7,  8,
                                              9, 10, 11, 12, 13, 14, 15, 16};
    drawWith([](PluginHost_AE_Impl&, PluginGui_AE_Impl& g, PF_EventExtra*) {
        PluginGui_DrawUtilsApi* u = g.getDrawingUtils();
        TW_Rect r{2, 1, 12, 21};  // top, left, bottom, right
        u->UI_FillRect(g.GetUIDC(), &r, &kRed);
        char text[] = "Auto";
        u->UI_DrawString(g.GetUIDC(), 3, 4, text, nullptr, nullptr);
        UI_ResourceImage* img = u->makeResource(2, 2, pixels, nullptr);
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(pixels[3], pixels[0]) << "byte 3 takes byte 0";
        u->UI_DrawPicture(g.GetUIDC(), &r, img);
        u->freeResource(img);
        u->UI_DrawPicture(nullptr, &r, img);  // no context: nothing
    });
    const auto& ops = host.drawLog().ops;
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].kind, DrawOp::kFill);
    ASSERT_EQ(ops[0].path.size(), 1u);
    // Elements 2 and 3 are width and height, not the right and bottom edges: 21 - 1 = 20 and 12 -
    // 2 = 10.
    EXPECT_EQ(ops[0].path[0].v[2], 20.0f);
    EXPECT_EQ(ops[0].path[0].v[3], 10.0f);
    EXPECT_EQ(ops[1].kind, DrawOp::kString);
    EXPECT_EQ(ops[1].text, u"Auto");
    EXPECT_EQ(ops[1].color.green, 1.0f) << "white without a colour";
    EXPECT_EQ(ops[2].kind, DrawOp::kImage);
    EXPECT_EQ(ops[2].origin.x, 1.0f);
    EXPECT_EQ(ops[2].origin.y, 2.0f);
}

TEST_F(DrawingInterface, AFailedDrawingSuiteDrawsNothingAndHoldsNothing) {
    // beginDraw runs with the path suite refused, so there is no context for fn or finishDraw. The
    // tear-down matters here too: anything taken before the failure and not given back would show
    // in its leak check.
    host.options().refusedSuites = {kDRAWBOT_PathSuite};
    drawWith([](PluginHost_AE_Impl&, PluginGui_AE_Impl& g, PF_EventExtra*) {
        EXPECT_EQ(g.GetUIDC(), nullptr);
        EXPECT_NE(g.getError(), 0);
    });
    EXPECT_TRUE(host.drawLog().ops.empty());
}

TEST_F(DrawingInterface, MouseDownPacksThePoint) {
    g_scenario = [](PluginHost_AE_Impl&, PluginGui_AE_Impl& g, PF_EventExtra* e) {
        // The two coordinates share one 32-bit number: 10 (0x000A) in the upper half, 20 (0x0014)
        // in the lower. The first also lies in continue_refcon[1].
        EXPECT_EQ(g.GetMouseDown(), 0x000A0014u);
        EXPECT_EQ(e->u.do_click.continue_refcon[1], 10);
        g.SetMouseDragHandled();
        EXPECT_EQ(g.forceUIUpdate(), PF_Err_NONE);
        EXPECT_TRUE(g.isCurrentToolPointer());
    };
    ASSERT_EQ(host.click(PF_Window_COMP, {10, 20}), PF_Err_NONE);
    EXPECT_TRUE(host.dragRequested());
    EXPECT_EQ(host.drawLog().invalidations, 1);
    host.options().currentTool = PF_SuiteTool_ROTATE;
    g_scenario = [](PluginHost_AE_Impl&, PluginGui_AE_Impl& g, PF_EventExtra*) {
        EXPECT_FALSE(g.isCurrentToolPointer());
    };
    ASSERT_EQ(host.click(PF_Window_COMP, {1, 1}), PF_Err_NONE);
    // A query that fails counts as the arrow; the books at tear-down show the suite given back
    // once.
    host.options().currentToolError = PF_Err_INTERNAL_STRUCT_DAMAGED;
    // currentTool is still the rotate tool from the step before, so true can come only from the
    // failed query.
    g_scenario = [](PluginHost_AE_Impl&, PluginGui_AE_Impl& g, PF_EventExtra*) {
        EXPECT_TRUE(g.isCurrentToolPointer());
    };
    ASSERT_EQ(host.click(PF_Window_COMP, {1, 1}), PF_Err_NONE);
    EXPECT_EQ(host.open().suites, 0u) << host.leaks().text();
}

using HostInterface = Fixture;

TEST_F(HostInterface, ParameterReadsAndWrites) {
    host.options().field = PF_Field_UPPER;
    g_scenario = [](PluginHost_AE_Impl& h, PluginGui_AE_Impl&, PF_EventExtra*) {
        const TimeObject later{50, 1, 24};
        unsigned u = 99;
        int i = 0;
        h.GetUIntValue(1, 0, later, u);
        h.GetIntValue(1, 0, later, i);
        // Both reads are of the same popup, whose stored value is 1: the unsigned read counts
        // choices from 0, the int read hands over the stored number.
        EXPECT_EQ(u, 0u) << "the first choice";
        EXPECT_EQ(i, 1);
        double v = 0;
        h.GetFloatValue(2, 0, later, v);
        EXPECT_EQ(v, 1.0) << "16.16 65536";
        bool b = false;
        h.GetBoolValue(3, 0, later, b);
        EXPECT_TRUE(b);
        double r = -1, g = -1, bl = -1;
        h.GetColorValue(4, 0, later, r, g, bl);
        EXPECT_DOUBLE_EQ(r, 51 / 255.0);
        EXPECT_DOUBLE_EQ(g, 102 / 255.0);
        EXPECT_EQ(bl, 1.0);
        // The harness has no colour-parameter suite here: 1, outputs untouched.
        r = -1;
        EXPECT_EQ(h.getFloatColor(4, 0, &r, &g, &bl, nullptr), h.colorSuite() ? 0 : 1);
        if (!h.colorSuite()) {
            EXPECT_EQ(r, -1.0);
        }
        double thirty = 30;
        h.SetFloatValue(2, 0, thirty);
        h.GetFixedFloatValue(2, 0, later, v);
        EXPECT_EQ(v, 30.0);
        // The field option set at the top makes this 2; without it CursorColoursAndRefresh gets 1.
        EXPECT_EQ(h.getFrameIncrement(), 2);
        int minor = 0, major = 0;
        EXPECT_EQ(h.getHostVersionNum(minor, major), PF_Err_NONE);
        EXPECT_EQ(major * 100 + minor, 1328);
        int w = 0, hh = 0;
        h.getSourceLayerDimensions(w, hh);
        EXPECT_EQ(w, 64);
        EXPECT_TRUE(h.hasCamera());
        // Global data goes through the handle suite, and both records forget it.
        PF_Handle global = TWS::NewHostHandle(h.inData(), 16);
        PF_Handle kept = h.inData()->global_data;
        h.inData()->global_data = global;
        // The first call disposes the 16-byte handle and clears the pointer. The second must find
        // nothing and still succeed, since disposing again would be booked as a misuse and fail
        // the check after the draw. The pointer that was there before is put back at the end.
        EXPECT_EQ(h.unloadDLL(), PF_Err_NONE);
        EXPECT_EQ(h.inData()->global_data, nullptr);
        EXPECT_EQ(h.unloadDLL(), PF_Err_NONE);
        h.inData()->global_data = kept;
    };
    ASSERT_EQ(host.draw(PF_Window_EFFECT), PF_Err_NONE);
    EXPECT_TRUE(host.misuses().empty());
}

TEST_F(HostInterface, CursorColoursAndRefresh) {
    g_scenario = [](PluginHost_AE_Impl& h, PluginGui_AE_Impl& g, PF_EventExtra*) {
        EXPECT_EQ(h.setCursor(1), PF_Err_NONE);
        EXPECT_EQ(h.setCursor(3), 1);
        int r = -1, gr = -1, b = -1;
        EXPECT_EQ(h.getAppColor(3, r, gr, b), 1);
        EXPECT_EQ(r, -1);
        EXPECT_EQ(g.getAppColor(0, r, gr, b), PF_Err_NONE);
        EXPECT_EQ(r, 0x40);
        long x = 0, y = 0;
        EXPECT_EQ(h.getMousePos(x, y), PF_Err_NONE);
        EXPECT_EQ(h.getOutputWidth(), 64);
        h.setOutputSize(640, 480);
        EXPECT_EQ(h.getOutputWidth(), 640);
        EXPECT_EQ(h.getFrameIncrement(), 1);
        // A negative size still asks for that many bytes: -100 gives a host handle of 100 bytes,
        // as the size read back from the handle shows.
        void* m = h.allocMemory(-100);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(TWS::HostHandleSize(h.inData(), static_cast<PF_Handle>(m)), 100u);
        h.deallocMemory(m);
        // 13.28: both version numbers above 11, so the refresh is the host's own business.
        EXPECT_EQ(h.forceUIUpdate(), 1);
        EXPECT_EQ(h.outData()->out_flags & PF_OutFlag_REFRESH_UI, 0);
    };
    ASSERT_EQ(host.draw(PF_Window_EFFECT), PF_Err_NONE);
    EXPECT_EQ(host.drawLog().cursors, std::vector<PF_CursorType>{PF_Cursor_CROSSHAIRS});
    // 13.0 fails the version condition because its minor number 0 is not above 11, so
    // forceUIUpdate returns 0 and sets the refresh flag itself.
    host.options().version = {13, 0};
    g_scenario = [](PluginHost_AE_Impl& h, PluginGui_AE_Impl&, PF_EventExtra*) {
        EXPECT_EQ(h.forceUIUpdate(), 0);
        EXPECT_NE(h.outData()->out_flags & PF_OutFlag_REFRESH_UI, 0);
    };
    ASSERT_EQ(host.draw(PF_Window_EFFECT), PF_Err_NONE);
}

TEST_F(HostInterface, MessagesStayWithinTheReturnMessage) {
    const std::string longText(600, 'x');
    g_scenario = [&](PluginHost_AE_Impl& h, PluginGui_AE_Impl&, PF_EventExtra*) {
        h.showWarning(longText.c_str());
        // The 600 characters are cut to the limit, and the text must still end in a zero for
        // strlen to stop there.
        EXPECT_EQ(std::strlen(h.outData()->return_msg), size_t(PF_MAX_EFFECT_MSG_LEN));
        EXPECT_NE(h.outData()->out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE, 0);
        h.showAboutBox(0, nullptr, nullptr, "Title", longText.c_str());
        EXPECT_EQ(std::strncmp(h.outData()->return_msg, "Title\nxxx", 9), 0);
    };
    ASSERT_EQ(host.draw(PF_Window_EFFECT), PF_Err_NONE);
    EXPECT_TRUE(host.misuses().empty());
}

TEST_F(HostInterface, SuitesAreHeldOnlyAsLongAsTheObject) {
    host.options().refusedSuites = {kPFColorParamSuite};
    g_scenario = [](PluginHost_AE_Impl& h, PluginGui_AE_Impl&, PF_EventExtra*) {
        EXPECT_NE(h.worldSuite(), nullptr);
        EXPECT_EQ(h.colorSuite(), nullptr);
    };
    ASSERT_EQ(host.draw(PF_Window_EFFECT), PF_Err_NONE);
    EXPECT_EQ(host.open().suites, 0u) << host.leaks().text();
}

}  // namespace
