// Parameter set-up end to end: the 104 parameters the host receives against the effect's
// documented list (written out here independently of the plug-in's own table), the parameter
// map in the global data, "Select" with its reference constant, and the 'KeyG' host.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <iterator>
#include <string>

#include "host/harness.h"
#include "host/support/korv_leaks.h"
#include "plugin/Globals.h"

namespace {

using korv::host::Host;
using korv::host::HostOptions;
using korv::test::expectClean;

// Kinds as the list describes them, which is not the same as the host's parameter types: F becomes
// a float or a fixed slider depending on the host, as typeOf decides.
enum Kind : char {
    L = 'L',   // layer
    GS = 'G',  // group start
    GE = 'E',  // group end
    P = 'P',   // popup
    F = 'F',   // float slider
    X = 'X',   // fixed slider
    C = 'C',   // checkbox
    K = 'K',   // colour
    N = 'N',   // no data (custom area)
    A = 'A',   // arbitrary data
};

// One row per parameter, in the order the host must receive them; the row's position is the
// parameter index. The id is a separate number that does not follow the order, and names repeat
// ("Strength", "View", "Gamma"), so only the id identifies a parameter.
struct Expected {
    int id;
    Kind kind;
    const char* name;  // "" for group ends and the input layer
    PF_ParamFlags flags;
    PF_ParamUIFlags ui;
};

// Short names for the table's flag columns, written as plain numbers so that the list does not
// lean on the plug-in's definitions. Rows combine them, for example T | Kc | S = 2 + 32 + 64 = 98.
constexpr PF_ParamFlags T = 2, Kc = 32, S = 64;
// These belong to the other flag word: 2 here and 2 in the line above are different flags, so the
// two columns must not be swapped. Cu | E gives 130.
constexpr PF_ParamUIFlags Cu = 2, D = 32, E = 128;

// index: id, kind, name, parameter flags, ui flags
const Expected kExpected[] = {
    {0, L, "", 0, 0},
    {100, GS, "Deartifacting", S, 0},
    {101, P, "Mode", 0, 0},
    {102, F, "Strength", 0, 0},
    {103, GE, "", 0, 0},
    {200, GS, "Keying", 0, 0},
    {456, N, "Auto Compute", S, Cu | E},
    {451, C, "Adjust Light On/Off", T, 0},
    {201, C, "Sample On/Off", T, 0},
    {202, P, "Sampling Style", T, 0},
    {450, C, "Smart Sample On/Off", T, 0},
    {203, GS, "View", T, 0},
    {205, P, "View", T, 0},
    {204, C, "Split Screen", T | S, 0},
    {206, P, "Right", T, D},
    {207, F, "Amount", 0, D},
    {208, GE, "", 0, 0},
    {209, GS, "Selection", T, 0},
    {1, A, "Select", S, Cu | E},
    {2, X, "Spill", T | Kc | S, 0},
    {3, X, "Transparency", T | Kc | S, 0},
    {4, X, "Detail", T | Kc | S, 0},
    {9, K, "Base Color Sample", S, 0},
    {210, GE, "", 0, 0},
    {211, GS, "Correction", 0, 0},
    {212, N, "Correct", T, Cu | E},
    {5, X, "Defocus Matte", Kc, 0},
    {10, C, "Inward Defocus", Kc, 0},
    {6, F, "Shrink Matte", Kc, 0},
    {7, P, "Edge Color Replace", T, 0},
    {8, K, "Replacement Color", 0, 0},
    {446, L, "BG Defocus Layer", 0, 0},
    {213, GE, "", 0, 0},
    {214, GS, "Refinement", Kc, 0},
    {215, N, "Refine", T, Cu | E},
    {457, GS, "Advanced", Kc, 0},
    {452, X, "Light Strength", 0, 0},
    {453, C, "Hybrid On/Off", T, 0},
    {454, F, "Hybrid Blur", Kc, 0},
    {455, F, "Hybrid Erode", Kc, 0},
    {442, P, "Grain Type", T, 0},
    {443, X, "Grain Amount", Kc, 0},
    {444, C, "Median Sample", T, 0},
    {458, GE, "", 0, 0},
    {216, GE, "", 0, 0},
    {217, GE, "", 0, 0},
    {300, GS, "Alpha Controls", Kc, 0},
    {301, GS, "Gamma", Kc, 0},
    {302, N, "Histogram", T | S, Cu},
    {303, GS, "Numerics", Kc, 0},
    {304, F, "Input Black", 0, 0},
    {305, F, "Input White", 0, 0},
    {306, F, "Gamma", 0, 0},
    {307, F, "Output Black", 0, 0},
    {308, F, "Output White", 0, 0},
    {309, GE, "", 0, 0},
    {310, GE, "", 0, 0},
    {311, GS, "Alpha Cleaner", Kc, 0},
    {312, P, "Cleaning Mode", 0, 0},
    {313, F, "Speck Size Threshold", 0, 0},
    {314, F, "Speck Level Threshold", 0, 0},
    {315, F, "Speck Connection Threshold", 0, 0},
    {316, F, "Hole Size Threshold", 0, 0},
    {317, F, "Hole Alpha Threshold", 0, 0},
    {318, F, "Hole Connection Threshold", 0, 0},
    {319, GE, "", 0, 0},
    {320, GE, "", S, 0},
    {400, GS, "Composite Controls", 0, 0},
    {401, L, "Background Layer", 0, 0},
    {402, GS, "Spill Killer", Kc, 0},
    {449, C, "Enable Spill Killer", 0, 0},
    {403, P, "Color Mode", 0, 0},
    {404, F, "Range", 0, 0},
    {405, F, "Tolerance", 0, 0},
    {406, F, "Strength", 0, 0},
    {407, GE, "", 0, 0},
    {408, GS, "Color Matcher", Kc, 0},
    {435, C, "Enable Color Matcher", 0, 0},
    {409, F, "Strength", 0, 0},
    {410, GS, "Highlights", Kc, 0},
    {411, F, "Highlight Red", 0, 0},
    {412, F, "Highlight Green", 0, 0},
    {413, F, "Highlight Blue", 0, 0},
    {414, GE, "", 0, 0},
    {415, GS, "Midtones", Kc, 0},
    {416, F, "Midtone Red", 0, 0},
    {417, F, "Midtone Green", 0, 0},
    {418, F, "Midtone Blue", 0, 0},
    {419, GE, "", 0, 0},
    {420, GS, "Shadows", Kc, 0},
    {421, F, "Shadow Red", 0, 0},
    {422, F, "Shadow Green", 0, 0},
    {423, F, "Shadow Blue", 0, 0},
    {424, GE, "", 0, 0},
    {425, GE, "", 0, 0},
    {426, GS, "Light Wrap", Kc, 0},
    {436, C, "Enable Light Wrap", 0, 0},
    {427, P, "Operation", 0, 0},
    {428, F, "Background Blur", 0, 0},
    {429, P, "Comp Mode", 0, 0},
    {430, F, "Width", 0, 0},
    {431, F, "Brightness", 0, 0},
    {432, GE, "", 0, 0},
    {433, GE, "", 0, 0},
};
// The tests use 104 as a literal loop bound and count, so a row added or dropped stops the build
// instead of shifting every later comparison or reading past the table.
static_assert(std::size(kExpected) == 104);

// Turns a table kind into the type the host must see. Only F depends on the host; the other kinds
// give the same type on both.
PF_ParamType typeOf(Kind k, bool keyg) {
    switch (k) {
        case L:
            return PF_Param_LAYER;
        case GS:
            return PF_Param_GROUP_START;
        case GE:
            return PF_Param_GROUP_END;
        case P:
            return PF_Param_POPUP;
        case F:
            // On the 'KeyG' host a float slider is declared as a 16.16 one, so its values then
            // have to be read from the fixed-point member.
            return keyg ? PF_Param_FIX_SLIDER : PF_Param_FLOAT_SLIDER;
        case X:
            return PF_Param_FIX_SLIDER;
        case C:
            return PF_Param_CHECKBOX;
        case K:
            return PF_Param_COLOR;
        case N:
            return PF_Param_NO_DATA;
        case A:
            return PF_Param_ARBITRARY_DATA;
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return PF_Param_RESERVED;
}

// The parameter chooses the host: false for the harness default, true for 'KeyG'.
class PluginParams : public ::testing::TestWithParam<bool> {};

TEST_P(PluginParams, DeclaresTheDocumentedListAndMapsEveryId) {
    const bool keyg = GetParam();
    HostOptions options;
    if (keyg) options.applId = PF_ApplId_KEYG;
    Host host(KORV_PLUGIN_PATH, options);
    // The set-up commands are sent one by one instead of through startUp, so misuses can be looked
    // at straight after the parameters are declared.
    ASSERT_EQ(host.globalSetup(), PF_Err_NONE);
    ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
    // The harness books a num_params that disagrees with what was declared as a misuse.
    EXPECT_TRUE(host.misuses().empty());
    ASSERT_EQ(host.sequenceSetup(), PF_Err_NONE);
    // Has to stop the test on a mismatch, because the loop below reads parameters 0 to 103 by
    // index.
    ASSERT_EQ(host.paramCount(), 104);
    // The optional must hold a value before the next line reads through it.
    ASSERT_TRUE(host.customUI().has_value());
    EXPECT_EQ(host.customUI()->events, 7);

    // The global data is reached through the host's handle, so the map seen here is the one the
    // plug-in itself uses.
    const auto* globals = reinterpret_cast<const KorvantaGlobals*>(*host.globalData());
    EXPECT_EQ(globals->paramMap.count, 104);
    int depth = 0;
    for (int i = 0; i < 104; ++i) {
        const Expected& e = kExpected[i];
        SCOPED_TRACE(testing::Message() << "index " << i << " id " << e.id);
        EXPECT_EQ(host.paramId(i), e.id);
        EXPECT_EQ(globals->paramMap.ids[i], e.id) << "map out of step with the host";
        // Index 0 is the host's input layer, not something the plug-in declares, so only its id
        // and map entry are compared.
        if (i == 0) continue;
        const PF_ParamDef& p = host.param(i);
        EXPECT_EQ(p.param_type, typeOf(e.kind, keyg));
        EXPECT_STREQ(p.name, e.name);
        EXPECT_EQ(p.flags, e.flags);
        EXPECT_EQ(p.ui_flags, e.ui);
        // A group start adds one, a group end takes one away, anything else adds zero.
        // "Deartifacting" raises the depth to 1 and the row with id 103 brings it back to 0.
        depth += (e.kind == GS) - (e.kind == GE);
        // Checked at every step: a group end ahead of its start would drop to -1 here, although
        // the final sum could still be zero.
        EXPECT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
    // Fixed spot checks of the lookup from id to index, against the positions of these ids in the
    // table above.
    EXPECT_EQ(host.findParamById(1), 18);
    EXPECT_EQ(host.findParamById(302), 48);
    ASSERT_EQ(host.shutDown(), PF_Err_NONE);
    expectClean(host);
}

// The second argument names the two runs, so a failure says which host it came from.
INSTANTIATE_TEST_SUITE_P(Hosts, PluginParams, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "KeyG" : "AfterEffects"; });

TEST(PluginParamDefaults, DefaultsRangesAndChoices) {
    Host host(KORV_PLUGIN_PATH);
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    // The written return type matters: without it the lambda would return a copy, and the
    // references into unions taken below would dangle. Ids passed in must be declared ones, as the
    // lookup answers -1 for an unknown id.
    auto at = [&](int id) -> const PF_ParamDef& { return host.param(host.findParamById(id)); };

    // Popups: option count, 1-based default, the strings the host shows.
    struct Popup {
        // The count must match the text: three bars in "None|DV/HDV|HDCAM|Other" separate four
        // choices. Defaults count from 1, so 3 for id 403 means Blue and 6 for id 429 means
        // Screen.
        int id, count, dflt;
        const char* choices;
    } popups[] = {
        {101, 4, 1, "None|DV/HDV|HDCAM|Other"},
        {202, 2, 1, "Point|Rectangle"},
        {205, 7, 1,
         "Comp|Matte|Foreground|Background|Processed Foreground|Adjust Light Foreground|Hybrid "
         "Matte"},
        {206, 7, 1,
         "Comp|Matte|Foreground|Background|Processed Foreground|Adjust Light Foreground|Hybrid "
         "Matte"},
        {7, 3, 1, "Complement|Color|BG Defocus"},
        {442, 4, 1, "None|Small|Medium|Large"},
        {312, 4, 1, "None|Remove Specks|Plug Holes|Both"},
        {403, 3, 3, "Red|Green|Blue"},
        {427, 3, 1, "Comp on Background|Wrap Only|Wrap on Black"},
        {429, 7, 6, "None|Replace|Over|Under|Add|Screen|Multiply"},
    };
    for (const Popup& p : popups) {
        const PF_PopupDef& pd = at(p.id).u.pd;
        EXPECT_EQ(pd.num_choices, p.count) << p.id;
        EXPECT_EQ(pd.dephault, p.dflt) << p.id;
        // The current value is checked as well as the default, since a parameter could be declared
        // with the two out of step.
        EXPECT_EQ(pd.value, p.dflt) << p.id;
        EXPECT_STREQ(pd.u.namesptr, p.choices) << p.id;
    }

    // Float sliders: default, valid range, slider maximum (the slider minimum is the valid
    // minimum), precision and percent display.
    struct Slider {
        int id;
        // The slider maximum can be lower than the valid one: ids 428 and 430 accept values up to
        // 1000 while the slider itself ends at 100.
        float dflt, vmin, vmax, smax;
        int precision;
        bool percent;
    } sliders[] = {
        {102, 100, 0, 100, 100, 2, true},   {207, 50, 0, 100, 100, 1, true},
        {6, 0, 0, 99, 99, 2, false},        {454, 20, 5, 50, 50, 1, false},
        {455, 0.5f, 0.1f, 1, 1, 2, false},  {305, 100, 0, 100, 100, 2, true},
        {306, 1, 0, 5, 5, 2, false},        {314, 50, 0, 100, 100, 1, true},
        {404, 80, 0, 100, 100, 1, true},    {409, 50, 0, 100, 100, 1, true},
        {411, 0, -100, 100, 100, 2, false}, {428, 6, 0, 1000, 100, 1, false},
        {430, 4, 0, 1000, 100, 1, false},   {431, 0, -1, 1, 1, 2, false},
    };
    for (const Slider& s : sliders) {
        const PF_FloatSliderDef& fs = at(s.id).u.fs_d;
        // The expected side is a float, so the 0.1f and 0.5f of id 455 stand for the nearest float
        // values and are compared exactly, without a tolerance.
        EXPECT_EQ(fs.dephault, s.dflt) << s.id;
        EXPECT_EQ(fs.value, double(s.dflt)) << s.id;
        EXPECT_EQ(fs.valid_min, s.vmin) << s.id;
        EXPECT_EQ(fs.slider_min, s.vmin) << s.id;
        EXPECT_EQ(fs.valid_max, s.vmax) << s.id;
        EXPECT_EQ(fs.slider_max, s.smax) << s.id;
        EXPECT_EQ(fs.precision, s.precision) << s.id;
        // Compared whole, so a slider that is not a percentage must have no display flag at all.
        EXPECT_EQ(fs.display_flags, s.percent ? PF_ValueDisplayFlag_PERCENT : 0) << s.id;
    }

    // Fixed sliders, 16.16.
    struct Fixed {
        int id;
        // In 16.16 the number 65536 means 1.0. Id 452 thus starts at 10 in a range of 5 to 255,
        // and id 443 starts at 1 with a maximum of 100.
        PF_Fixed dflt, vmin, vmax;
        int precision;
    } fixeds[] = {{2, 0, 0, 65536, 2},
                  {5, 0, 0, 50 * 65536, 2},
                  {452, 10 * 65536, 5 * 65536, 255 * 65536, 0},
                  {443, 65536, 0, 100 * 65536, 2}};
    for (const Fixed& f : fixeds) {
        const PF_FixedSliderDef& fd = at(f.id).u.fd;
        EXPECT_EQ(fd.dephault, f.dflt) << f.id;
        EXPECT_EQ(fd.value, f.dflt) << f.id;
        EXPECT_EQ(fd.valid_min, f.vmin) << f.id;
        EXPECT_EQ(fd.valid_max, f.vmax) << f.id;
        // Unlike some of the float sliders, these let the slider reach the full valid range, so
        // one table column serves both limits.
        EXPECT_EQ(fd.slider_max, f.vmax) << f.id;
        EXPECT_EQ(fd.precision, f.precision) << f.id;
    }

    // Checkboxes: default and label.
    struct Check {
        int id;
        bool on;
        // The label is the text beside the box and is separate from the parameter's name: id 449
        // is named "Enable Spill Killer" but labelled "Enable".
        const char* label;
    } checks[] = {{451, false, ""},       {201, true, ""},        {450, true, ""},
                  {204, false, ""},       {10, true, ""},         {453, false, ""},
                  {449, false, "Enable"}, {435, false, "Enable"}, {436, false, "Enable"}};
    for (const Check& c : checks) {
        const PF_CheckBoxDef& bd = at(c.id).u.bd;
        EXPECT_EQ(bd.value, c.on ? 1 : 0) << c.id;
        EXPECT_EQ(bd.dephault, c.on ? 1 : 0) << c.id;
        EXPECT_STREQ(bd.u.nameptr, c.label) << c.id;
    }

    // Colours with alpha 255; custom areas and the keyer state's area.
    const PF_ColorDef& base = at(9).u.cd;
    // Four channels in one comparison, in the order alpha, red, green, blue. As ints they are
    // printed as numbers when the check fails, not as characters.
    EXPECT_EQ(
        (std::array<int, 4>{base.value.alpha, base.value.red, base.value.green, base.value.blue}),
        (std::array<int, 4>{255, 0, 0, 0}));
    const PF_ColorDef& repl = at(8).u.cd;
    // Here the default is read, whereas the base colour above is checked through its current
    // value.
    EXPECT_EQ((std::array<int, 4>{repl.dephault.alpha, repl.dephault.red, repl.dephault.green,
                                  repl.dephault.blue}),
              (std::array<int, 4>{255, 128, 128, 128}));
    // The five ids are exactly the rows that carry Cu in the expected list, with the width and
    // height each one asks the host for.
    struct Area {
        int id, w, h;
    } areas[] = {{456, 50, 20}, {1, 200, 50}, {212, 200, 50}, {215, 150, 100}, {302, 266, 104}};
    for (const Area& a : areas) {
        EXPECT_EQ(at(a.id).ui_width, a.w) << a.id;
        EXPECT_EQ(at(a.id).ui_height, a.h) << a.id;
    }
    EXPECT_EQ(at(446).u.ld.dephault, PF_LayerDefault_NONE);

    const PF_ArbitraryDef& select = at(1).u.arb_d;
    // The id inside the arbitrary-data definition is its own number, not the parameter id 1 used
    // to look it up.
    EXPECT_EQ(select.id, 1234);
    // The host hands this constant back with every arbitrary-data call, and the plug-in rejects a
    // call that carries a different one, so both ends must agree on it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(select.refconPV), 0xDEADABC2u);
    EXPECT_NE(select.dephault, nullptr);
    ASSERT_EQ(host.shutDown(), PF_Err_NONE);
    expectClean(host);
}

TEST(PluginParamDefaults, FloatSlidersOfAKeyGHostAreFixedWithTheSameRanges) {
    HostOptions options;
    options.applId = PF_ApplId_KEYG;
    Host host(KORV_PLUGIN_PATH, options);
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    // Read from the fixed-point member, because this host gets float sliders as 16.16 ones.
    const PF_FixedSliderDef& blur = host.param(host.findParamById(428)).u.fd;
    // The largest limit in use still fits: 1000 x 65536 = 65536000, well inside 32 bits.
    EXPECT_EQ(blur.valid_max, 1000 * 65536);
    EXPECT_EQ(blur.slider_max, 100 * 65536);
    EXPECT_EQ(blur.dephault, 6 * 65536);
    const PF_FixedSliderDef& erode = host.param(host.findParamById(455)).u.fd;
    EXPECT_EQ(erode.valid_min, 6553);  // 0.1 x 65536, truncated
    // 0.5 x 65536 is a whole number, so unlike the minimum above it loses nothing in the
    // conversion.
    EXPECT_EQ(erode.dephault, 32768);
    ASSERT_EQ(host.shutDown(), PF_Err_NONE);
    expectClean(host);
}

// Without memory for the keyer state's default, set-up stops with the error, and nothing the
// plug-in made stays behind.
TEST(PluginParamDefaults, NoMemoryForTheSelectDefault) {
    Host host(KORV_PLUGIN_PATH);
    ASSERT_EQ(host.globalSetup(), PF_Err_NONE);
    // The limit counts handles made since the host began. Setting it to the number already made
    // lets global set-up stand and makes the very next request fail.
    host.options().failHandleAfter = long(host.totals().handlesMade);
    EXPECT_EQ(host.paramsSetup(), PF_Err_OUT_OF_MEMORY);
    // -1 means not found: the parameter must not have been declared without its default state.
    EXPECT_EQ(host.findParamById(1), -1);
    // The forced failure is switched off before shut-down, so that the clean-up and the leak check
    // run under normal conditions.
    host.options().failHandleAfter = -1;
    EXPECT_EQ(host.shutDown(), PF_Err_NONE);
    expectClean(host);
}

}  // namespace
