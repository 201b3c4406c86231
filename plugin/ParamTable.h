// The effect's parameter list as one constexpr table: index i of the table is index i of the
// host's parameter array. ParamsSetup walks it; everything else finds a parameter by its
// persistent id (korv::pid) through the parameter map, never by a hard-coded index.
//
// What can be checked is checked at compile time below: the count, that ids are unique, that
// groups open and close in balance, and that every popup's choice string has as many options as
// its enum and a default inside them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace korv {

// Persistent ids. The host stores them in projects: never renumber.
namespace pid {
enum : int32_t {
    InputLayer = 0,
    DeartGroup = 100,
    DeartMode = 101,
    DeartStrength = 102,
    DeartGroupEnd = 103,
    KeyingGroup = 200,
    AutoCompute = 456,
    AdjustLight = 451,
    SampleOn = 201,
    SamplingStyle = 202,
    SmartSample = 450,
    ViewGroup = 203,
    View = 205,
    SplitScreen = 204,
    Right = 206,
    Amount = 207,
    ViewGroupEnd = 208,
    SelectionGroup = 209,
    Select = 1,
    Spill = 2,
    Transparency = 3,
    Detail = 4,
    BaseColorSample = 9,
    SelectionGroupEnd = 210,
    CorrectionGroup = 211,
    Correct = 212,
    DefocusMatte = 5,
    InwardDefocus = 10,
    ShrinkMatte = 6,
    EdgeColorReplace = 7,
    ReplacementColor = 8,
    BgDefocusLayer = 446,
    CorrectionGroupEnd = 213,
    RefinementGroup = 214,
    Refine = 215,
    AdvancedGroup = 457,
    LightStrength = 452,
    HybridOn = 453,
    HybridBlur = 454,
    HybridErode = 455,
    GrainType = 442,
    GrainAmount = 443,
    MedianSample = 444,
    AdvancedGroupEnd = 458,
    RefinementGroupEnd = 216,
    KeyingGroupEnd = 217,
    AlphaGroup = 300,
    GammaGroup = 301,
    Histogram = 302,
    NumericsGroup = 303,
    InputBlack = 304,
    InputWhite = 305,
    Gamma = 306,
    OutputBlack = 307,
    OutputWhite = 308,
    NumericsGroupEnd = 309,
    GammaGroupEnd = 310,
    CleanerGroup = 311,
    CleaningMode = 312,
    SpeckSize = 313,
    SpeckLevel = 314,
    SpeckConnection = 315,
    HoleSize = 316,
    HoleAlpha = 317,
    HoleConnection = 318,
    CleanerGroupEnd = 319,
    AlphaGroupEnd = 320,
    CompositeGroup = 400,
    BackgroundLayer = 401,
    SpillKillerGroup = 402,
    SpillKillerOn = 449,
    ColorMode = 403,
    SpillRange = 404,
    SpillTolerance = 405,
    SpillStrength = 406,
    SpillKillerGroupEnd = 407,
    MatcherGroup = 408,
    MatcherOn = 435,
    MatcherStrength = 409,
    HighlightsGroup = 410,
    HighlightRed = 411,
    HighlightGreen = 412,
    HighlightBlue = 413,
    HighlightsGroupEnd = 414,
    MidtonesGroup = 415,
    MidtoneRed = 416,
    MidtoneGreen = 417,
    MidtoneBlue = 418,
    MidtonesGroupEnd = 419,
    ShadowsGroup = 420,
    ShadowRed = 421,
    ShadowGreen = 422,
    ShadowBlue = 423,
    ShadowsGroupEnd = 424,
    MatcherGroupEnd = 425,
    LightWrapGroup = 426,
    LightWrapOn = 436,
    WrapOperation = 427,
    WrapBackgroundBlur = 428,
    WrapCompMode = 429,
    WrapWidth = 430,
    WrapBrightness = 431,
    LightWrapGroupEnd = 432,
    CompositeGroupEnd = 433,
};
}  // namespace pid

// Popup choices, 1-based as the host reports them; kCount is the number of options.
enum class DeartModeChoice : int16_t { None = 1, DvHdv, Hdcam, Other, kCount = Other };
enum class SamplingStyleChoice : int16_t { Point = 1, Rectangle, kCount = Rectangle };
// "View" and "Right" share one option list.
enum class ViewChoice : int16_t {
    Comp = 1,
    Matte,
    Foreground,
    Background,
    ProcessedForeground,
    AdjustLightForeground,
    HybridMatte,
    kCount = HybridMatte
};
enum class EdgeReplaceChoice : int16_t { Complement = 1, Color, BgDefocus, kCount = BgDefocus };
enum class GrainTypeChoice : int16_t { None = 1, Small, Medium, Large, kCount = Large };
enum class CleaningModeChoice : int16_t { None = 1, RemoveSpecks, PlugHoles, Both, kCount = Both };
enum class ColorModeChoice : int16_t { Red = 1, Green, Blue, kCount = Blue };
enum class WrapOperationChoice : int16_t {
    CompOnBackground = 1,
    WrapOnly,
    WrapOnBlack,
    kCount = WrapOnBlack
};
enum class CompModeChoice : int16_t {
    None = 1,
    Replace,
    Over,
    Under,
    Add,
    Screen,
    Multiply,
    kCount = Multiply
};

enum class ParamKind : uint8_t {
    InputLayer,  // index 0, supplied by the host, never declared
    Layer,
    GroupStart,
    GroupEnd,
    Popup,
    FloatSlider,
    FixedSlider,
    Checkbox,
    Color,
    Custom,     // no data: only a custom-UI area
    Arbitrary,  // the keyer state
};

// Flag bits the table uses. ui flags:
inline constexpr uint32_t kUiControl = 2;      // C: draws a custom control
inline constexpr uint32_t kUiDisabled = 32;    // D: starts disabled
inline constexpr uint32_t kUiDontErase = 128;  // E: the effect erases its own area
// parameter flags:
inline constexpr uint32_t kCannotTimeVary = 2;  // T
inline constexpr uint32_t kCollapsed = 32;      // K: group or twirl-down starts collapsed
inline constexpr uint32_t kSupervise = 64;      // S: changes reach parameter supervision

struct ParamRow {
    int32_t id = 0;
    ParamKind kind = ParamKind::InputLayer;
    const char* name = nullptr;
    uint32_t uiFlags = 0;
    uint32_t paramFlags = 0;
    // Sliders: the slider minimum is the valid minimum.
    double validMin = 0, validMax = 0, sliderMax = 0, dflt = 0;
    int16_t precision = 0;
    bool percent = false;
    // Popup: 1-based default and the option count of its enum.
    const char* choices = nullptr;
    int16_t numChoices = 0;
    int16_t popupDefault = 0;
    // Checkbox.
    const char* label = nullptr;
    bool checked = false;
    // Colour (alpha is always 255).
    uint8_t red = 0, green = 0, blue = 0;
    // Custom and arbitrary-data areas.
    int16_t uiWidth = 0, uiHeight = 0;
};

namespace rows {
constexpr ParamRow input() {
    return {.id = pid::InputLayer, .kind = ParamKind::InputLayer};
}
constexpr ParamRow layer(int32_t id, const char* name) {
    return {.id = id, .kind = ParamKind::Layer, .name = name};
}
constexpr ParamRow group(int32_t id, const char* name, uint32_t pf = 0) {
    return {.id = id, .kind = ParamKind::GroupStart, .name = name, .paramFlags = pf};
}
constexpr ParamRow end(int32_t id, uint32_t pf = 0) {
    return {.id = id, .kind = ParamKind::GroupEnd, .paramFlags = pf};
}
template <class E>
constexpr ParamRow popup(int32_t id, const char* name, E dflt, const char* choices, uint32_t ui = 0,
                         uint32_t pf = 0) {
    return {.id = id,
            .kind = ParamKind::Popup,
            .name = name,
            .uiFlags = ui,
            .paramFlags = pf,
            .choices = choices,
            .numChoices = static_cast<int16_t>(E::kCount),
            .popupDefault = static_cast<int16_t>(dflt)};
}
constexpr ParamRow slider(ParamKind kind, int32_t id, const char* name, double dflt, double vmin,
                          double vmax, double smax, int16_t precision, bool percent, uint32_t ui,
                          uint32_t pf) {
    return {.id = id,
            .kind = kind,
            .name = name,
            .uiFlags = ui,
            .paramFlags = pf,
            .validMin = vmin,
            .validMax = vmax,
            .sliderMax = smax,
            .dflt = dflt,
            .precision = precision,
            .percent = percent};
}
constexpr ParamRow fl(int32_t id, const char* name, double dflt, double vmin, double vmax,
                      double smax, int16_t precision, bool percent = false, uint32_t ui = 0,
                      uint32_t pf = 0) {
    return slider(ParamKind::FloatSlider, id, name, dflt, vmin, vmax, smax, precision, percent, ui,
                  pf);
}
constexpr ParamRow fixed(int32_t id, const char* name, double dflt, double vmin, double vmax,
                         double smax, int16_t precision, uint32_t pf = 0) {
    return slider(ParamKind::FixedSlider, id, name, dflt, vmin, vmax, smax, precision, false, 0,
                  pf);
}
constexpr ParamRow check(int32_t id, const char* name, const char* label, bool on,
                         uint32_t pf = 0) {
    return {.id = id,
            .kind = ParamKind::Checkbox,
            .name = name,
            .paramFlags = pf,
            .label = label,
            .checked = on};
}
constexpr ParamRow color(int32_t id, const char* name, uint8_t r, uint8_t g, uint8_t b,
                         uint32_t pf = 0) {
    return {.id = id,
            .kind = ParamKind::Color,
            .name = name,
            .paramFlags = pf,
            .red = r,
            .green = g,
            .blue = b};
}
constexpr ParamRow custom(ParamKind kind, int32_t id, const char* name, int16_t w, int16_t h,
                          uint32_t ui, uint32_t pf) {
    return {.id = id,
            .kind = kind,
            .name = name,
            .uiFlags = ui,
            .paramFlags = pf,
            .uiWidth = w,
            .uiHeight = h};
}
}  // namespace rows

inline constexpr const char* kViewChoices =
    "Comp|Matte|Foreground|Background|Processed Foreground|Adjust Light Foreground|Hybrid Matte";

// Reference constant and arbitrary-data id registered with "Select"; the arbitrary-data
// callbacks refuse any other reference constant.
inline constexpr uint32_t kSelectRefcon = 0xDEADABC2u;
inline constexpr int16_t kSelectArbId = 1234;

namespace detail {
using namespace rows;
using K = ParamKind;
inline constexpr uint32_t T = kCannotTimeVary, Kc = kCollapsed, S = kSupervise;
inline constexpr uint32_t C = kUiControl, D = kUiDisabled, E = kUiDontErase;

inline constexpr std::array kParamTable{
    input(),
    group(pid::DeartGroup, "Deartifacting", S),
    popup(pid::DeartMode, "Mode", DeartModeChoice::None, "None|DV/HDV|HDCAM|Other"),
    fl(pid::DeartStrength, "Strength", 100, 0, 100, 100, 2, true),
    end(pid::DeartGroupEnd),
    group(pid::KeyingGroup, "Keying"),
    custom(K::Custom, pid::AutoCompute, "Auto Compute", 50, 20, C | E, S),
    check(pid::AdjustLight, "Adjust Light On/Off", "", false, T),
    check(pid::SampleOn, "Sample On/Off", "", true, T),
    popup(pid::SamplingStyle, "Sampling Style", SamplingStyleChoice::Point, "Point|Rectangle", 0,
          T),
    check(pid::SmartSample, "Smart Sample On/Off", "", true, T),
    group(pid::ViewGroup, "View", T),
    popup(pid::View, "View", ViewChoice::Comp, kViewChoices, 0, T),
    check(pid::SplitScreen, "Split Screen", "", false, T | S),
    popup(pid::Right, "Right", ViewChoice::Comp, kViewChoices, D, T),
    fl(pid::Amount, "Amount", 50, 0, 100, 100, 1, true, D),
    end(pid::ViewGroupEnd),
    group(pid::SelectionGroup, "Selection", T),
    custom(K::Arbitrary, pid::Select, "Select", 200, 50, C | E, S),
    fixed(pid::Spill, "Spill", 0, 0, 1, 1, 2, T | Kc | S),
    fixed(pid::Transparency, "Transparency", 0, 0, 1, 1, 2, T | Kc | S),
    fixed(pid::Detail, "Detail", 0, 0, 1, 1, 2, T | Kc | S),
    color(pid::BaseColorSample, "Base Color Sample", 0, 0, 0, S),
    end(pid::SelectionGroupEnd),
    group(pid::CorrectionGroup, "Correction"),
    custom(K::Custom, pid::Correct, "Correct", 200, 50, C | E, T),
    fixed(pid::DefocusMatte, "Defocus Matte", 0, 0, 50, 50, 2, Kc),
    check(pid::InwardDefocus, "Inward Defocus", "", true, Kc),
    fl(pid::ShrinkMatte, "Shrink Matte", 0, 0, 99, 99, 2, false, 0, Kc),
    popup(pid::EdgeColorReplace, "Edge Color Replace", EdgeReplaceChoice::Complement,
          "Complement|Color|BG Defocus", 0, T),
    color(pid::ReplacementColor, "Replacement Color", 128, 128, 128),
    layer(pid::BgDefocusLayer, "BG Defocus Layer"),
    end(pid::CorrectionGroupEnd),
    group(pid::RefinementGroup, "Refinement", Kc),
    custom(K::Custom, pid::Refine, "Refine", 150, 100, C | E, T),
    group(pid::AdvancedGroup, "Advanced", Kc),
    fixed(pid::LightStrength, "Light Strength", 10, 5, 255, 255, 0),
    check(pid::HybridOn, "Hybrid On/Off", "", false, T),
    fl(pid::HybridBlur, "Hybrid Blur", 20, 5, 50, 50, 1, false, 0, Kc),
    fl(pid::HybridErode, "Hybrid Erode", 0.5, 0.1, 1, 1, 2, false, 0, Kc),
    popup(pid::GrainType, "Grain Type", GrainTypeChoice::None, "None|Small|Medium|Large", 0, T),
    fixed(pid::GrainAmount, "Grain Amount", 1, 0, 100, 100, 2, Kc),
    check(pid::MedianSample, "Median Sample", "", false, T),
    end(pid::AdvancedGroupEnd),
    end(pid::RefinementGroupEnd),
    end(pid::KeyingGroupEnd),
    group(pid::AlphaGroup, "Alpha Controls", Kc),
    group(pid::GammaGroup, "Gamma", Kc),
    custom(K::Custom, pid::Histogram, "Histogram", 266, 104, C, T | S),
    group(pid::NumericsGroup, "Numerics", Kc),
    fl(pid::InputBlack, "Input Black", 0, 0, 100, 100, 2, true),
    fl(pid::InputWhite, "Input White", 100, 0, 100, 100, 2, true),
    fl(pid::Gamma, "Gamma", 1, 0, 5, 5, 2),
    fl(pid::OutputBlack, "Output Black", 0, 0, 100, 100, 2, true),
    fl(pid::OutputWhite, "Output White", 100, 0, 100, 100, 2, true),
    end(pid::NumericsGroupEnd),
    end(pid::GammaGroupEnd),
    group(pid::CleanerGroup, "Alpha Cleaner", Kc),
    popup(pid::CleaningMode, "Cleaning Mode", CleaningModeChoice::None,
          "None|Remove Specks|Plug Holes|Both"),
    fl(pid::SpeckSize, "Speck Size Threshold", 20, 0, 100, 100, 1, true),
    fl(pid::SpeckLevel, "Speck Level Threshold", 50, 0, 100, 100, 1, true),
    fl(pid::SpeckConnection, "Speck Connection Threshold", 30, 0, 100, 100, 1, true),
    fl(pid::HoleSize, "Hole Size Threshold", 20, 0, 100, 100, 1, true),
    fl(pid::HoleAlpha, "Hole Alpha Threshold", 20, 0, 100, 100, 1, true),
    fl(pid::HoleConnection, "Hole Connection Threshold", 50, 0, 100, 100, 1, true),
    end(pid::CleanerGroupEnd),
    end(pid::AlphaGroupEnd, S),
    group(pid::CompositeGroup, "Composite Controls"),
    layer(pid::BackgroundLayer, "Background Layer"),
    group(pid::SpillKillerGroup, "Spill Killer", Kc),
    check(pid::SpillKillerOn, "Enable Spill Killer", "Enable", false),
    popup(pid::ColorMode, "Color Mode", ColorModeChoice::Blue, "Red|Green|Blue"),
    fl(pid::SpillRange, "Range", 80, 0, 100, 100, 1, true),
    fl(pid::SpillTolerance, "Tolerance", 100, 0, 100, 100, 1, true),
    fl(pid::SpillStrength, "Strength", 100, 0, 100, 100, 1, true),
    end(pid::SpillKillerGroupEnd),
    group(pid::MatcherGroup, "Color Matcher", Kc),
    check(pid::MatcherOn, "Enable Color Matcher", "Enable", false),
    fl(pid::MatcherStrength, "Strength", 50, 0, 100, 100, 1, true),
    group(pid::HighlightsGroup, "Highlights", Kc),
    fl(pid::HighlightRed, "Highlight Red", 0, -100, 100, 100, 2),
    fl(pid::HighlightGreen, "Highlight Green", 0, -100, 100, 100, 2),
    fl(pid::HighlightBlue, "Highlight Blue", 0, -100, 100, 100, 2),
    end(pid::HighlightsGroupEnd),
    group(pid::MidtonesGroup, "Midtones", Kc),
    fl(pid::MidtoneRed, "Midtone Red", 0, -100, 100, 100, 2),
    fl(pid::MidtoneGreen, "Midtone Green", 0, -100, 100, 100, 2),
    fl(pid::MidtoneBlue, "Midtone Blue", 0, -100, 100, 100, 2),
    end(pid::MidtonesGroupEnd),
    group(pid::ShadowsGroup, "Shadows", Kc),
    fl(pid::ShadowRed, "Shadow Red", 0, -100, 100, 100, 2),
    fl(pid::ShadowGreen, "Shadow Green", 0, -100, 100, 100, 2),
    fl(pid::ShadowBlue, "Shadow Blue", 0, -100, 100, 100, 2),
    end(pid::ShadowsGroupEnd),
    end(pid::MatcherGroupEnd),
    group(pid::LightWrapGroup, "Light Wrap", Kc),
    check(pid::LightWrapOn, "Enable Light Wrap", "Enable", false),
    popup(pid::WrapOperation, "Operation", WrapOperationChoice::CompOnBackground,
          "Comp on Background|Wrap Only|Wrap on Black"),
    fl(pid::WrapBackgroundBlur, "Background Blur", 6, 0, 1000, 100, 1),
    popup(pid::WrapCompMode, "Comp Mode", CompModeChoice::Screen,
          "None|Replace|Over|Under|Add|Screen|Multiply"),
    fl(pid::WrapWidth, "Width", 4, 0, 1000, 100, 1),
    fl(pid::WrapBrightness, "Brightness", 0, -1, 1, 1, 2),
    end(pid::LightWrapGroupEnd),
    end(pid::CompositeGroupEnd),
};

// Options in a host choice string: one more than its '|' separators.
constexpr int countChoices(const char* s) {
    int n = 1;
    for (; *s; ++s) n += (*s == '|');
    return n;
}

constexpr bool idsUnique() {
    for (std::size_t i = 0; i < kParamTable.size(); ++i)
        for (std::size_t j = i + 1; j < kParamTable.size(); ++j)
            if (kParamTable[i].id == kParamTable[j].id) return false;
    return true;
}

constexpr bool groupsBalanced() {
    int depth = 0;
    for (const ParamRow& r : kParamTable) {
        if (r.kind == ParamKind::GroupStart) ++depth;
        if (r.kind == ParamKind::GroupEnd && --depth < 0) return false;
    }
    return depth == 0;
}

constexpr bool rowsWellFormed() {
    for (std::size_t i = 0; i < kParamTable.size(); ++i) {
        const ParamRow& r = kParamTable[i];
        if ((r.kind == ParamKind::InputLayer) != (i == 0)) return false;
        const bool named = r.kind != ParamKind::InputLayer && r.kind != ParamKind::GroupEnd;
        if (named != (r.name != nullptr)) return false;
        if ((r.kind == ParamKind::Popup) != (r.choices != nullptr)) return false;
        if (r.kind == ParamKind::Popup && (countChoices(r.choices) != r.numChoices ||
                                           r.popupDefault < 1 || r.popupDefault > r.numChoices))
            return false;
        const bool slider = r.kind == ParamKind::FloatSlider || r.kind == ParamKind::FixedSlider;
        if (slider && !(r.validMin <= r.dflt && r.dflt <= r.validMax && r.validMin <= r.sliderMax &&
                        r.sliderMax <= r.validMax))
            return false;
    }
    return true;
}
}  // namespace detail

inline constexpr auto& kParamTable = detail::kParamTable;
inline constexpr int kParamCount = static_cast<int>(kParamTable.size());

static_assert(kParamCount == 104, "the effect declares 104 parameters, input layer included");
static_assert(detail::idsUnique(), "persistent parameter ids must be unique");
static_assert(detail::groupsBalanced(), "every group start needs its group end");
static_assert(detail::rowsWellFormed(),
              "row kinds, names, popup option counts or slider ranges disagree");

// Table index of an id, or -1. Compile-time only; at run time ask the parameter map.
constexpr int tableIndexOf(int32_t id) {
    for (int i = 0; i < kParamCount; ++i)
        if (kParamTable[i].id == id) return i;
    return -1;
}
static_assert(tableIndexOf(pid::Transparency) == tableIndexOf(pid::Spill) + 1 &&
                  tableIndexOf(pid::Detail) == tableIndexOf(pid::Spill) + 2,
              "the fine-tuning sliders are walked as three consecutive indices");

}  // namespace korv
