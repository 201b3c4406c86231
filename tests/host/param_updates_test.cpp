// The parameter-update interface over the harness: the test's own entry declares a few
// parameters with presentation flags already set, then changes them inside a command; the
// harness records every PF_UpdateParamUI, so each update can be checked to carry exactly the
// intended change and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "framework/ParameterDef.h"
#include "framework/PluginHost.h"
#include "framework/PluginUpdate.h"
#include "host/harness.h"

namespace {

using korv::host::Host;
using korv::host::HostOptions;

// The values are host parameter indices, so they must follow the order of the Add calls in
// declare. Index 0 is the input layer, which is why kSlider starts at 1; kCount comes out as 8,
// the input layer plus seven declared parameters, and doubles as the first index past the end.
enum Index : int { kSlider = 1, kGroup, kBox, kColour, kPoint, kMenu, kGroupEnd, kCount };
// Two presentation bits that no update here is meant to touch. They sit beside PF_PUI_DISABLED on
// the slider, so an update that rebuilt the flags instead of changing one bit would lose them and
// fail the comparison.
constexpr PF_ParamUIFlags kOtherUI = PF_PUI_CONTROL | PF_PUI_DONT_ERASE_CONTROL;

// The entry's signature has no room for test state, so the body to run inside the next render
// travels through this global. An empty function means render does nothing.
std::function<void(PluginHost_AE_Impl&)> g_scenario;

PF_Err declare(PF_InData* in, PF_OutData* out) {
    TWS::ParameterDef def(in);
    def.CountInputLayer();
    // Pending flags must be set before the Add call they are meant for. The slider therefore
    // starts disabled, with the other bits on as well.
    def.SetPendingUIFlags(kOtherUI | PF_PUI_DISABLED);
    def.SetPendingParamFlags(PF_ParamFlag_SUPERVISE);
    PF_Err err = def.AddFloatSlider("Strength", 0, 100, 100, 50, 10, 1, false, false);
    // The group gets a second bit next to the collapsed one, so opening it can be seen to clear
    // just the one.
    def.SetPendingParamFlags(PF_ParamFlag_COLLAPSE_TWIRLY | PF_ParamFlag_SUPERVISE);
    if (!err) err = def.AddGroupStart("Options", 11);
    if (!err) err = def.AddCheckbox("Invert", "", false, 12);
    if (!err) err = def.AddColor("Screen", PF_Pixel{255, 1, 2, 3}, 13);
    if (!err) err = def.AddPoint("Centre", 10, 20, false, 14);
    if (!err) err = def.AddPopup("Mode", 2, "A|B|C", 15);
    if (!err) err = def.AddGroupEnd(16);
    // Count includes the input layer counted above, so a full declaration reports 8, the value
    // start() compares with kCount.
    out->num_params = def.Count();
    return err;
}

PF_Err entry(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef** params, PF_LayerDef* output,
             void*) {
    if (cmd == PF_Cmd_PARAMS_SETUP) return declare(in, out);
    // Start-up and shut-down also send commands through here; all but parameter set-up and a
    // render with a scenario answer success and do nothing.
    if (cmd != PF_Cmd_RENDER || !g_scenario) return PF_Err_NONE;
    PluginHost_AE_Impl host(in, out, params, output);
    // The scenario returns nothing and the render reports success either way, so a failed update
    // call shows up only through the expectations inside the scenario.
    g_scenario(host);
    return PF_Err_NONE;
}

// The same record apart from the fields an update may change.
void expectSameBut(const PF_ParamDef& got, const PF_ParamDef& was, PF_ParamUIFlags ui,
                   PF_ParamFlags flags, const char* name) {
    // Both flag words are compared whole, not bit by bit, so a stray extra bit fails as surely as
    // a missing one.
    EXPECT_EQ(got.ui_flags, ui);
    EXPECT_EQ(got.flags, flags);
    EXPECT_STREQ(got.name, name);
    EXPECT_EQ(got.param_type, was.param_type);
    EXPECT_EQ(got.ui_width, was.ui_width);
    EXPECT_EQ(got.ui_height, was.ui_height);
    // The whole union is compared as raw bytes, whichever member the parameter type uses, so the
    // helper serves sliders, groups, checkboxes and popups alike.
    EXPECT_EQ(std::memcmp(&got.u, &was.u, sizeof got.u), 0) << "the value travels unchanged";
}

// Each test calls start() itself, because the host options have to be chosen before the host is
// built. The body then goes through withUpdates, and TearDown closes the host and looks for leaks.
struct Updates : ::testing::Test {
    void start(HostOptions o = {}) {
        host = std::make_unique<Host>(entry, o);
        // A failed ASSERT leaves only this helper, not the test that called it; the test body
        // would carry on.
        ASSERT_EQ(host->startUp(), PF_Err_NONE);
        ASSERT_EQ(host->paramCount(), kCount);
    }
    // Runs fn with an update object made by the host interface, deleted through its base.
    void withUpdates(std::function<void(PluginUpdate_API&)> fn) {
        // The lambda holds fn by reference, which is sound because the render below finishes
        // before withUpdates returns.
        g_scenario = [&](PluginHost_AE_Impl& h) {
            // The caller owns what makeUpdateApi returns. Holding it as the base type makes the
            // deletion go through the base destructor on every run.
            std::unique_ptr<PluginUpdate_API> u(h.makeUpdateApi());
            ASSERT_NE(u, nullptr);
            fn(*u);
        };
        EXPECT_EQ(host->render(), PF_Err_NONE);
        // Cleared at once, since fn is gone after the return and a later render would call through
        // a dangling reference.
        g_scenario = nullptr;
    }
    void TearDown() override {
        // A test that has not built a host has nothing to close.
        if (!host) return;
        EXPECT_EQ(host->shutDown(), PF_Err_NONE);
        EXPECT_TRUE(host->leaks().clean()) << host->leaks().text();
    }
    std::unique_ptr<Host> host;
};

TEST_F(Updates, EnableChangesOnlyTheDisabledBit) {
    start();
    const PF_ParamDef was = host->param(kSlider);
    ASSERT_EQ(was.ui_flags, kOtherUI | PF_PUI_DISABLED);
    withUpdates([](PluginUpdate_API& u) {
        ASSERT_TRUE(u.isValid());
        // Enabling clears the disabled bit and the second call sets it again, so the second record
        // must equal the starting one. Both updates are read back after the render, in the order
        // they were sent.
        EXPECT_EQ(u.setEnable(kSlider, 0, true), 0);
        EXPECT_EQ(u.setEnable(kSlider, 0, false), 0);
    });
    const auto sent = host->uiUpdates();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].index, kSlider);
    expectSameBut(sent[0].def, was, kOtherUI, was.flags, "Strength");
    expectSameBut(sent[1].def, was, kOtherUI | PF_PUI_DISABLED, was.flags, "Strength");
    EXPECT_TRUE(host->changedParams().empty()) << "presentation is not a value change";
}

TEST_F(Updates, GroupOpenClearsTheCollapsedBitAndShutSetsIt) {
    start();
    const PF_ParamDef was = host->param(kGroup);
    ASSERT_EQ(was.flags, PF_ParamFlag_COLLAPSE_TWIRLY | PF_ParamFlag_SUPERVISE);
    withUpdates([](PluginUpdate_API& u) {
        // The group starts collapsed, so open must drop the collapsed bit and leave
        // PF_ParamFlag_SUPERVISE, and shut must restore the starting flags.
        EXPECT_EQ(u.setGroupOpen(kGroup, 0, true), 0);
        EXPECT_EQ(u.setGroupOpen(kGroup, 0, false), 0);
    });
    const auto sent = host->uiUpdates();
    ASSERT_EQ(sent.size(), 2u);
    expectSameBut(sent[0].def, was, was.ui_flags, PF_ParamFlag_SUPERVISE, "Options");
    expectSameBut(sent[1].def, was, was.ui_flags,
                  PF_ParamFlag_COLLAPSE_TWIRLY | PF_ParamFlag_SUPERVISE, "Options");
}

TEST_F(Updates, NamesAreSentWholeOrRefused) {
    start();
    const PF_ParamDef was = host->param(kBox);
    withUpdates([](PluginUpdate_API& u) {
        EXPECT_EQ(u.setParamName(kBox, 0, "Flip"), 0);
        // The limit lies between these two: 31 characters plus the terminator take 32 bytes and
        // are accepted, 32 characters are refused rather than cut.
        const std::string longest(31, 'n'), tooLong(32, 'n');
        EXPECT_EQ(u.setParamName(kBox, 0, longest.c_str()), 0);
        EXPECT_EQ(u.setParamName(kBox, 0, tooLong.c_str()), PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_EQ(u.setParamNameEnable(kBox, 0, tooLong.c_str(), false), PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_EQ(u.setParamName(kBox, 0, nullptr), PF_Err_BAD_CALLBACK_PARAM);
        // kCount is one past the last index, and gets a different error from a bad name.
        EXPECT_EQ(u.setParamName(kCount, 0, "Past the end"), PF_Err_INVALID_INDEX);
    });
    const auto sent = host->uiUpdates();
    // Six calls were made but just the two accepted names reached the host; a refusal sends no
    // update.
    ASSERT_EQ(sent.size(), 2u);
    expectSameBut(sent[0].def, was, was.ui_flags, was.flags, "Flip");
    expectSameBut(sent[1].def, was, was.ui_flags, was.flags, std::string(31, 'n').c_str());
}

// The interface's own setParamNameEnable, as a host without a combined update has it.
struct TwoStep : PluginUpdate_AE_Impl {
    using PluginUpdate_AE_Impl::PluginUpdate_AE_Impl;
    // The qualified call skips the override in PluginUpdate_AE_Impl and runs the base version,
    // which reaches the host as a rename followed by an enable.
    int setParamNameEnable(int index, int kind, const char* name, bool enable) override {
        return PluginUpdate_API::setParamNameEnable(index, kind, name, enable);
    }
};

TEST_F(Updates, NameAndEnableGoInOneUpdateHereAndTwoByDefault) {
    start();
    const PF_ParamDef was = host->param(kMenu);
    withUpdates(
        [](PluginUpdate_API& u) { EXPECT_EQ(u.setParamNameEnable(kMenu, 0, "Kind", false), 0); });
    // This scenario needs its own update type, so it bypasses withUpdates and has to set, run and
    // clear g_scenario by hand.
    g_scenario = [](PluginHost_AE_Impl& h) {
        TwoStep u(&h);
        EXPECT_EQ(u.setParamNameEnable(kMenu, 0, "Sort", true), 0);
    };
    EXPECT_EQ(host->render(), PF_Err_NONE);
    g_scenario = nullptr;
    const auto sent = host->uiUpdates();
    // One combined update from the first render plus two from the second.
    ASSERT_EQ(sent.size(), 3u);
    expectSameBut(sent[0].def, was, was.ui_flags | PF_PUI_DISABLED, was.flags, "Kind");
    // The host applied the first update, so the two-step one starts from it.
    expectSameBut(sent[1].def, was, was.ui_flags | PF_PUI_DISABLED, was.flags, "Sort");
    // The menu was enabled at the start, so enabling it again brings the flags back to those in
    // the first snapshot.
    expectSameBut(sent[2].def, was, was.ui_flags, was.flags, "Sort");
}

TEST_F(Updates, ValuesAreWrittenAndMarkedChangedWithoutTheHost) {
    start();
    withUpdates([](PluginUpdate_API& u) {
        u.setColorValue(kColour, 0, 1.0, 0.5, -0.2);
        // The second argument picks the slider field: kind 1 writes the floating value fs_d, kind
        // 0 the fixed-point value fd.
        u.setFloatValue(kSlider, 1, 12.5);
        u.setBoolValue(kBox, 0, true);
        u.setEnumValue(kMenu, 0, 3);
        u.setPoint2DValue(kPoint, 0, 1.5, -2.25);
    });
    EXPECT_TRUE(host->uiUpdates().empty());
    const PF_Pixel c = host->param(kColour).u.cd.value;
    EXPECT_EQ(c.alpha, 255);
    EXPECT_EQ(c.red, 255);
    EXPECT_EQ(c.green, 128) << "127.5 + 0.5";
    EXPECT_EQ(c.blue, 0);
    EXPECT_EQ(host->param(kSlider).u.fs_d.value, 12.5);
    EXPECT_EQ(host->param(kBox).u.bd.value, 1);
    EXPECT_EQ(host->param(kMenu).u.pd.value, 3);
    // Points are stored as 16.16: 1.5 x 65536 = 98304, and -2.25 x 65536 = -147456.
    EXPECT_EQ(host->param(kPoint).u.td.x_value, 98304);
    EXPECT_EQ(host->param(kPoint).u.td.y_value, -147456);
    const auto& changed = host->changedParams();
    for (int i : {int(kColour), int(kSlider), int(kBox), int(kMenu), int(kPoint)})
        EXPECT_NE(std::find(changed.begin(), changed.end(), i), changed.end()) << i;

    withUpdates([](PluginUpdate_API& u) {
        // Out-of-range and NaN channels must still give a byte: 1.5 is held at 255, and 0.999 x
        // 255 + 0.5 = 255.245 becomes 255.
        u.setColorValue(kColour, 0, 1.5, std::nan(""), 0.999);
        u.setFloatValue(kSlider, 0, 0.5);  // kind 0: the 16.16 field
    });
    const PF_Pixel d = host->param(kColour).u.cd.value;
    EXPECT_EQ(d.red, 255);
    EXPECT_EQ(d.green, 0) << "NaN";
    EXPECT_EQ(d.blue, 255);
    // 0.5 x 65536, read from the fixed-point member although the slider was declared as a float
    // one.
    EXPECT_EQ(host->param(kSlider).u.fd.value, 32768);
}

TEST_F(Updates, WithoutTheSuitePresentationIsRefusedAndNothingIsSent) {
    HostOptions o;
    // With this suite refused the host interface still hands out an update object, as withUpdates
    // asserts, but the object reports itself invalid and its presentation calls return an error.
    o.refusedSuites = {kPFParamUtilsSuite};
    start(o);
    withUpdates([](PluginUpdate_API& u) {
        EXPECT_FALSE(u.isValid());
        EXPECT_EQ(u.setEnable(kSlider, 0, true), PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_EQ(u.setGroupOpen(kGroup, 0, true), PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_EQ(u.setParamName(kBox, 0, "x"), PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_EQ(u.setParamNameEnable(kBox, 0, "x", true), PF_Err_BAD_CALLBACK_PARAM);
        u.setBoolValue(kBox, 0, true);  // values need no suite
    });
    EXPECT_TRUE(host->uiUpdates().empty());
    EXPECT_EQ(host->param(kBox).u.bd.value, 1);
}

}  // namespace
