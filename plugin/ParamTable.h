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
// Listed in table order, but the numbers say nothing about position: Select has id 1 and stands at
// index 18, and AutoCompute, 456, stands at index 6. A new parameter can therefore go anywhere in
// the table, as long as its id is unused; 458 is the highest so far.
enum : int32_t {
    InputLayer = 0,
    DeartGroup = 100,
    DeartMode = 101,
    DeartStrength = 102,
    // A group's end is a parameter in its own right, with a row and an index, so it needs its own
    // id as well.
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
    // Spill, Transparency and Detail must stay neighbours in the table, in this order. It is also
    // the order of sliders 0, 1 and 2 in keyer_ops::modify, so an offset from Spill's index is the
    // slider number.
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
    // The table gives the four levels as percentages, 0 to 100, whereas the record that
    // ClampLevels limits uses 1 for full white: 50 here corresponds to 0.5 there. Gamma runs from
    // 0 to 5 in both.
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
// The enumerators must stand in the order of the popup's choice string. The compile-time check
// compares only the number of options, so two options swapped on one side would still build and
// would change what a stored choice means.
enum class SamplingStyleChoice : int16_t { Point = 1, Rectangle, kCount = Rectangle };
// "View" and "Right" share one option list.
enum class ViewChoice : int16_t {
    // Must follow kViewChoices option by option: the fourth text, "Background", is the value 4.
    Comp = 1,
    Matte,
    Foreground,
    Background,
    ProcessedForeground,
    AdjustLightForeground,
    HybridMatte,
    // An alias of the last option, not an option of its own. Adding one after HybridMatte means
    // moving this alias and extending the string; if only one of the two is done, the option
    // counts differ and the build stops.
    kCount = HybridMatte
};
enum class EdgeReplaceChoice : int16_t { Complement = 1, Color, BgDefocus, kCount = BgDefocus };
enum class GrainTypeChoice : int16_t { None = 1, Small, Medium, Large, kCount = Large };
enum class CleaningModeChoice : int16_t { None = 1, RemoveSpecks, PlugHoles, Both, kCount = Both };
// Unlike the first four popups in the table, the one using this enum starts on its last option:
// Blue, value 3.
enum class ColorModeChoice : int16_t { Red = 1, Green, Blue, kCount = Blue };
enum class WrapOperationChoice : int16_t {
    CompOnBackground = 1,
    WrapOnly,
    WrapOnBlack,
    kCount = WrapOnBlack
};
// The popup built from this starts on Screen, value 6.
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

// The kind decides which fields of a ParamRow mean something. rowsWellFormed ties some of them
// together: InputLayer may stand at index 0 only, InputLayer and GroupEnd have no name, and Popup
// is the one kind with a choice string.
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
inline constexpr uint32_t kUiControl = 2;      // draws a custom control
// Ui flags and parameter flags are separate sets with overlapping bits: 32 is kUiDisabled here and
// kCollapsed among the parameter flags. Both are plain uint32_t, so the compiler does not notice
// one passed to the wrong setter.
inline constexpr uint32_t kUiDisabled = 32;    // starts disabled
// The Auto Compute, Select, Correct and Refine areas set this. The Histogram area does not,
// although its Draw also erases the frame outside Premiere.
inline constexpr uint32_t kUiDontErase = 128;  // the effect erases its own area
// parameter flags:
inline constexpr uint32_t kCannotTimeVary = 2;
inline constexpr uint32_t kCollapsed = 32;  // group or twirl-down starts collapsed
// Such a change arrives as PF_Cmd_USER_CHANGED_PARAM, which Dispatch sends to SuperviseParam. A
// parameter without this bit should not count on that handler.
inline constexpr uint32_t kSupervise = 64;  // changes reach parameter supervision

// One flat record for every kind. Fields that do not concern a row's kind keep the defaults below,
// so code reading a row should look at kind first. Every member has a default, which lets a row be
// built in a constant expression.
struct ParamRow {
    int32_t id = 0;
    ParamKind kind = ParamKind::InputLayer;
    const char* name = nullptr;
    uint32_t uiFlags = 0;
    uint32_t paramFlags = 0;
    // Sliders: the slider minimum is the valid minimum.
    double validMin = 0, validMax = 0, sliderMax = 0, dflt = 0;
    int16_t precision = 0;
    // Marks a slider shown as a percentage. It does not scale anything: the row's numbers are
    // already on the 0 to 100 scale.
    bool percent = false;
    // Popup: 1-based default and the option count of its enum.
    const char* choices = nullptr;
    // Comes from the enum, not from the string, which is what makes comparing it with countChoices
    // a real check.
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

// A row is built by naming what each value is, e.g.
//     floatSlider(pid::DeartStrength, "Strength").range(0, 100).byDefault(100).digits(2)
// range(min, max) is the valid range and the slider's, unless sliderTo ends the slider sooner.
struct RowBuilder : ParamRow {
    // Like the other setters, returns a changed copy and leaves the original alone, which lets
    // calls be chained on temporaries at compile time. The value replaces the earlier one:
    // .flags(a).flags(b) keeps only b, so bits are combined with | in a single call.
    constexpr RowBuilder flags(uint32_t f) const {
        RowBuilder r = *this;
        r.paramFlags = f;
        return r;
    }
    // Replaces the ui flags in the same way; the parameter flags are untouched.
    constexpr RowBuilder ui(uint32_t f) const {
        RowBuilder r = *this;
        r.uiFlags = f;
        return r;
    }
    // Sets the slider's end along with the valid range, so it has to come before sliderTo. With
    // .range(0, 1000).sliderTo(100) values up to 1000 are valid and the slider ends at 100; in the
    // reverse order the slider would end at 1000.
    constexpr RowBuilder range(double lo, double hi) const {
        RowBuilder r = *this;
        r.validMin = lo;
        r.validMax = r.sliderMax = hi;
        return r;
    }
    // The end must lie within the valid range, or rowsWellFormed fails. The lower end cannot be
    // set apart from the valid minimum.
    constexpr RowBuilder sliderTo(double hi) const {
        RowBuilder r = *this;
        r.sliderMax = hi;
        return r;
    }
    // A slider without this call starts at 0. Where the range begins above 0, as with Light
    // Strength and its 5 to 255, leaving it out stops the build.
    constexpr RowBuilder byDefault(double v) const {
        RowBuilder r = *this;
        r.dflt = v;
        return r;
    }
    constexpr RowBuilder digits(int16_t n) const {
        RowBuilder r = *this;
        r.precision = n;
        return r;
    }
    // Affects presentation only, so range and byDefault are still written in percent: 50 for half,
    // not 0.5.
    constexpr RowBuilder asPercent() const {
        RowBuilder r = *this;
        r.percent = true;
        return r;
    }
    // Keeps the pointer and copies no text, so the argument must outlive the table; a string
    // literal does.
    constexpr RowBuilder withLabel(const char* text) const {
        RowBuilder r = *this;
        r.label = text;
        return r;
    }
    constexpr RowBuilder checkedByDefault() const {
        RowBuilder r = *this;
        r.checked = true;
        return r;
    }
    // Without this call a colour starts as black, since the three fields default to 0. Base Color
    // Sample does so, while Replacement Color is set to mid grey.
    constexpr RowBuilder rgb(uint8_t red, uint8_t green, uint8_t blue) const {
        RowBuilder r = *this;
        r.red = red;
        r.green = green;
        r.blue = blue;
        return r;
    }
    // The size must hold what the control draws. The histogram's white knot at 1.0 ends at left +
    // 265 and its lower knots end at top + 96, so its area of 266 by 104 has room for both.
    constexpr RowBuilder size(int16_t w, int16_t h) const {
        RowBuilder r = *this;
        r.uiWidth = w;
        r.uiHeight = h;
        return r;
    }
};

namespace rows {
// Common start of the helpers below. It returns a RowBuilder and not a ParamRow, so that the
// setters can follow.
constexpr RowBuilder row(int32_t id, ParamKind kind, const char* name) {
    RowBuilder r;
    r.id = id;
    r.kind = kind;
    r.name = name;
    return r;
}
// The name must be null here: rowsWellFormed refuses a named input layer.
constexpr RowBuilder input() {
    return row(pid::InputLayer, ParamKind::InputLayer, nullptr);
}
constexpr RowBuilder layer(int32_t id, const char* name) {
    return row(id, ParamKind::Layer, name);
}
constexpr RowBuilder group(int32_t id, const char* name) {
    return row(id, ParamKind::GroupStart, name);
}
// Also without a name, by the same check. The id alone tells which end it is, and no code here
// pairs it with its group's start.
constexpr RowBuilder end(int32_t id) {
    return row(id, ParamKind::GroupEnd, nullptr);
}
// The options as the host shows them, '|' between; the option count comes from the enum.
template <class E>
constexpr RowBuilder popup(int32_t id, const char* name, const char* choices, E byDefault) {
    // Taking the default as an E ties it to the enum that gives the count, so a default from
    // another popup's enum cannot slip in with the wrong number of options. DeartModeChoice::None
    // gives a count of 4 and a default of 1. Any E used here must define kCount.
    RowBuilder r = row(id, ParamKind::Popup, name);
    r.choices = choices;
    r.numChoices = static_cast<int16_t>(E::kCount);
    r.popupDefault = static_cast<int16_t>(byDefault);
    return r;
}
constexpr RowBuilder floatSlider(int32_t id, const char* name) {
    return row(id, ParamKind::FloatSlider, name);
}
// Filled in like a float slider and held to the same range checks; only the kind differs, and that
// is what parameter set-up can tell them apart by.
constexpr RowBuilder fixedSlider(int32_t id, const char* name) {
    return row(id, ParamKind::FixedSlider, name);
}
// Sets a label at once, so the pointer is not null for a checkbox. A later withLabel replaces it,
// as the "Enable" boxes do. The box starts unticked unless checkedByDefault follows.
constexpr RowBuilder checkbox(int32_t id, const char* name) {
    return row(id, ParamKind::Checkbox, name).withLabel("");
}
constexpr RowBuilder colour(int32_t id, const char* name) {
    return row(id, ParamKind::Color, name);
}
// Width and height are 0 until size() is called, and no check below catches a row that leaves it
// out.
constexpr RowBuilder customArea(int32_t id, const char* name) {
    return row(id, ParamKind::Custom, name);
}
// Used for "Select" alone, the parameter that carries the keyer state.
constexpr RowBuilder arbitraryArea(int32_t id, const char* name) {
    return row(id, ParamKind::Arbitrary, name);
}
}  // namespace rows

// Shared by the View and Right popups, so a change to the list reaches both. Six separators make
// seven options, which must equal ViewChoice::kCount.
inline constexpr const char* kViewChoices =
    "Comp|Matte|Foreground|Background|Processed Foreground|Adjust Light Foreground|Hybrid Matte";

// Reference constant and arbitrary-data id registered with "Select"; the arbitrary-data
// callbacks refuse any other reference constant.
inline constexpr uint32_t kSelectRefcon = 0xDEADABC2u;
inline constexpr int16_t kSelectArbId = 1234;

namespace detail {
using namespace rows;

// Row order is the order of the host's parameters, and nesting follows from it: whatever stands
// between a group's row and its end belongs to that group. std::to_array works out the length and
// turns each RowBuilder into a ParamRow; nothing is lost, because RowBuilder adds functions but no
// data. Inserting a row shifts the index of every later one, which is why other code must ask by
// id. A new row also means raising the expected count checked below.
inline constexpr auto kParamTable = std::to_array<ParamRow>({
    input(),
    group(pid::DeartGroup, "Deartifacting").flags(kSupervise),
    popup(pid::DeartMode, "Mode", "None|DV/HDV|HDCAM|Other", DeartModeChoice::None),
    floatSlider(pid::DeartStrength, "Strength").range(0, 100).byDefault(100).digits(2).asPercent(),
    end(pid::DeartGroupEnd),
    group(pid::KeyingGroup, "Keying"),
    customArea(pid::AutoCompute, "Auto Compute")
        .size(50, 20)
        .ui(kUiControl | kUiDontErase)
        .flags(kSupervise),
    checkbox(pid::AdjustLight, "Adjust Light On/Off").flags(kCannotTimeVary),
    checkbox(pid::SampleOn, "Sample On/Off").checkedByDefault().flags(kCannotTimeVary),
    popup(pid::SamplingStyle, "Sampling Style", "Point|Rectangle", SamplingStyleChoice::Point)
        .flags(kCannotTimeVary),
    checkbox(pid::SmartSample, "Smart Sample On/Off").checkedByDefault().flags(kCannotTimeVary),
    group(pid::ViewGroup, "View").flags(kCannotTimeVary),
    popup(pid::View, "View", kViewChoices, ViewChoice::Comp).flags(kCannotTimeVary),
    checkbox(pid::SplitScreen, "Split Screen").flags(kCannotTimeVary | kSupervise),
    popup(pid::Right, "Right", kViewChoices, ViewChoice::Comp)
        .ui(kUiDisabled)
        .flags(kCannotTimeVary),
    floatSlider(pid::Amount, "Amount")
        .range(0, 100)
        .byDefault(50)
        .digits(1)
        .asPercent()
        .ui(kUiDisabled),
    end(pid::ViewGroupEnd),
    group(pid::SelectionGroup, "Selection").flags(kCannotTimeVary),
    arbitraryArea(pid::Select, "Select")
        .size(200, 50)
        .ui(kUiControl | kUiDontErase)
        .flags(kSupervise),
    fixedSlider(pid::Spill, "Spill")
        .range(0, 1)
        .byDefault(0)
        .digits(2)
        .flags(kCannotTimeVary | kCollapsed | kSupervise),
    fixedSlider(pid::Transparency, "Transparency")
        .range(0, 1)
        .byDefault(0)
        .digits(2)
        .flags(kCannotTimeVary | kCollapsed | kSupervise),
    fixedSlider(pid::Detail, "Detail")
        .range(0, 1)
        .byDefault(0)
        .digits(2)
        .flags(kCannotTimeVary | kCollapsed | kSupervise),
    colour(pid::BaseColorSample, "Base Color Sample").flags(kSupervise),
    end(pid::SelectionGroupEnd),
    group(pid::CorrectionGroup, "Correction"),
    customArea(pid::Correct, "Correct")
        .size(200, 50)
        .ui(kUiControl | kUiDontErase)
        .flags(kCannotTimeVary),
    fixedSlider(pid::DefocusMatte, "Defocus Matte")
        .range(0, 50)
        .byDefault(0)
        .digits(2)
        .flags(kCollapsed),
    checkbox(pid::InwardDefocus, "Inward Defocus").checkedByDefault().flags(kCollapsed),
    floatSlider(pid::ShrinkMatte, "Shrink Matte")
        .range(0, 99)
        .byDefault(0)
        .digits(2)
        .flags(kCollapsed),
    popup(pid::EdgeColorReplace, "Edge Color Replace", "Complement|Color|BG Defocus",
          EdgeReplaceChoice::Complement)
        .flags(kCannotTimeVary),
    colour(pid::ReplacementColor, "Replacement Color").rgb(128, 128, 128),
    layer(pid::BgDefocusLayer, "BG Defocus Layer"),
    end(pid::CorrectionGroupEnd),
    group(pid::RefinementGroup, "Refinement").flags(kCollapsed),
    customArea(pid::Refine, "Refine")
        .size(150, 100)
        .ui(kUiControl | kUiDontErase)
        .flags(kCannotTimeVary),
    group(pid::AdvancedGroup, "Advanced").flags(kCollapsed),
    fixedSlider(pid::LightStrength, "Light Strength").range(5, 255).byDefault(10).digits(0),
    checkbox(pid::HybridOn, "Hybrid On/Off").flags(kCannotTimeVary),
    floatSlider(pid::HybridBlur, "Hybrid Blur")
        .range(5, 50)
        .byDefault(20)
        .digits(1)
        .flags(kCollapsed),
    floatSlider(pid::HybridErode, "Hybrid Erode")
        .range(0.1, 1)
        .byDefault(0.5)
        .digits(2)
        .flags(kCollapsed),
    popup(pid::GrainType, "Grain Type", "None|Small|Medium|Large", GrainTypeChoice::None)
        .flags(kCannotTimeVary),
    fixedSlider(pid::GrainAmount, "Grain Amount")
        .range(0, 100)
        .byDefault(1)
        .digits(2)
        .flags(kCollapsed),
    checkbox(pid::MedianSample, "Median Sample").flags(kCannotTimeVary),
    end(pid::AdvancedGroupEnd),
    end(pid::RefinementGroupEnd),
    end(pid::KeyingGroupEnd),
    group(pid::AlphaGroup, "Alpha Controls").flags(kCollapsed),
    group(pid::GammaGroup, "Gamma").flags(kCollapsed),
    customArea(pid::Histogram, "Histogram")
        .size(266, 104)
        .ui(kUiControl)
        .flags(kCannotTimeVary | kSupervise),
    group(pid::NumericsGroup, "Numerics").flags(kCollapsed),
    floatSlider(pid::InputBlack, "Input Black").range(0, 100).byDefault(0).digits(2).asPercent(),
    floatSlider(pid::InputWhite, "Input White").range(0, 100).byDefault(100).digits(2).asPercent(),
    floatSlider(pid::Gamma, "Gamma").range(0, 5).byDefault(1).digits(2),
    floatSlider(pid::OutputBlack, "Output Black").range(0, 100).byDefault(0).digits(2).asPercent(),
    floatSlider(pid::OutputWhite, "Output White")
        .range(0, 100)
        .byDefault(100)
        .digits(2)
        .asPercent(),
    end(pid::NumericsGroupEnd),
    end(pid::GammaGroupEnd),
    group(pid::CleanerGroup, "Alpha Cleaner").flags(kCollapsed),
    popup(pid::CleaningMode, "Cleaning Mode", "None|Remove Specks|Plug Holes|Both",
          CleaningModeChoice::None),
    floatSlider(pid::SpeckSize, "Speck Size Threshold")
        .range(0, 100)
        .byDefault(20)
        .digits(1)
        .asPercent(),
    floatSlider(pid::SpeckLevel, "Speck Level Threshold")
        .range(0, 100)
        .byDefault(50)
        .digits(1)
        .asPercent(),
    floatSlider(pid::SpeckConnection, "Speck Connection Threshold")
        .range(0, 100)
        .byDefault(30)
        .digits(1)
        .asPercent(),
    floatSlider(pid::HoleSize, "Hole Size Threshold")
        .range(0, 100)
        .byDefault(20)
        .digits(1)
        .asPercent(),
    floatSlider(pid::HoleAlpha, "Hole Alpha Threshold")
        .range(0, 100)
        .byDefault(20)
        .digits(1)
        .asPercent(),
    floatSlider(pid::HoleConnection, "Hole Connection Threshold")
        .range(0, 100)
        .byDefault(50)
        .digits(1)
        .asPercent(),
    end(pid::CleanerGroupEnd),
    end(pid::AlphaGroupEnd).flags(kSupervise),
    group(pid::CompositeGroup, "Composite Controls"),
    layer(pid::BackgroundLayer, "Background Layer"),
    group(pid::SpillKillerGroup, "Spill Killer").flags(kCollapsed),
    checkbox(pid::SpillKillerOn, "Enable Spill Killer").withLabel("Enable"),
    popup(pid::ColorMode, "Color Mode", "Red|Green|Blue", ColorModeChoice::Blue),
    floatSlider(pid::SpillRange, "Range").range(0, 100).byDefault(80).digits(1).asPercent(),
    floatSlider(pid::SpillTolerance, "Tolerance")
        .range(0, 100)
        .byDefault(100)
        .digits(1)
        .asPercent(),
    floatSlider(pid::SpillStrength, "Strength").range(0, 100).byDefault(100).digits(1).asPercent(),
    end(pid::SpillKillerGroupEnd),
    group(pid::MatcherGroup, "Color Matcher").flags(kCollapsed),
    checkbox(pid::MatcherOn, "Enable Color Matcher").withLabel("Enable"),
    floatSlider(pid::MatcherStrength, "Strength").range(0, 100).byDefault(50).digits(1).asPercent(),
    group(pid::HighlightsGroup, "Highlights").flags(kCollapsed),
    floatSlider(pid::HighlightRed, "Highlight Red").range(-100, 100).byDefault(0).digits(2),
    floatSlider(pid::HighlightGreen, "Highlight Green").range(-100, 100).byDefault(0).digits(2),
    floatSlider(pid::HighlightBlue, "Highlight Blue").range(-100, 100).byDefault(0).digits(2),
    end(pid::HighlightsGroupEnd),
    group(pid::MidtonesGroup, "Midtones").flags(kCollapsed),
    floatSlider(pid::MidtoneRed, "Midtone Red").range(-100, 100).byDefault(0).digits(2),
    floatSlider(pid::MidtoneGreen, "Midtone Green").range(-100, 100).byDefault(0).digits(2),
    floatSlider(pid::MidtoneBlue, "Midtone Blue").range(-100, 100).byDefault(0).digits(2),
    end(pid::MidtonesGroupEnd),
    group(pid::ShadowsGroup, "Shadows").flags(kCollapsed),
    floatSlider(pid::ShadowRed, "Shadow Red").range(-100, 100).byDefault(0).digits(2),
    floatSlider(pid::ShadowGreen, "Shadow Green").range(-100, 100).byDefault(0).digits(2),
    floatSlider(pid::ShadowBlue, "Shadow Blue").range(-100, 100).byDefault(0).digits(2),
    end(pid::ShadowsGroupEnd),
    end(pid::MatcherGroupEnd),
    group(pid::LightWrapGroup, "Light Wrap").flags(kCollapsed),
    checkbox(pid::LightWrapOn, "Enable Light Wrap").withLabel("Enable"),
    popup(pid::WrapOperation, "Operation", "Comp on Background|Wrap Only|Wrap on Black",
          WrapOperationChoice::CompOnBackground),
    floatSlider(pid::WrapBackgroundBlur, "Background Blur")
        .range(0, 1000)
        .sliderTo(100)
        .byDefault(6)
        .digits(1),
    popup(pid::WrapCompMode, "Comp Mode", "None|Replace|Over|Under|Add|Screen|Multiply",
          CompModeChoice::Screen),
    floatSlider(pid::WrapWidth, "Width").range(0, 1000).sliderTo(100).byDefault(4).digits(1),
    floatSlider(pid::WrapBrightness, "Brightness").range(-1, 1).byDefault(0).digits(2),
    end(pid::LightWrapGroupEnd),
    end(pid::CompositeGroupEnd),
});

// Options in a host choice string: one more than its '|' separators.
constexpr int countChoices(const char* s) {
    // Starts at 1 because the last option has no separator after it: "None|DV/HDV|HDCAM|Other" has
    // three and counts as 4. The pointer must not be null; rowsWellFormed makes sure of that
    // before it calls.
    int n = 1;
    for (; *s; ++s) n += (*s == '|');
    return n;
}

// Compares every pair, 5,356 of them for 104 rows, which is no cost at run time because the result
// is used only in a static_assert. Group ends take part too.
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
        // The depth is lowered only for a group end, as && stops before it otherwise. Failing
        // below zero catches an end that comes before its start, which the final test alone would
        // miss. Only depth is counted: two neighbouring group ends in the wrong order would pass.
        if (r.kind == ParamKind::GroupEnd && --depth < 0) return false;
    }
    return depth == 0;
}

// Returns false at the first row that breaks a rule, without saying which. When the assertion on
// it fails, the rules have to be checked one after the other against the row last edited.
constexpr bool rowsWellFormed() {
    for (std::size_t i = 0; i < kParamTable.size(); ++i) {
        const ParamRow& r = kParamTable[i];
        // Comparing two conditions with != demands both directions: row 0 must be the input layer,
        // and no other row may be.
        if ((r.kind == ParamKind::InputLayer) != (i == 0)) return false;
        const bool named = r.kind != ParamKind::InputLayer && r.kind != ParamKind::GroupEnd;
        if (named != (r.name != nullptr)) return false;
        // Has to stand before the option count, which reads the string and so needs it to be
        // non-null for a popup.
        if ((r.kind == ParamKind::Popup) != (r.choices != nullptr)) return false;
        if (r.kind == ParamKind::Popup && (countChoices(r.choices) != r.numChoices ||
                                           r.popupDefault < 1 || r.popupDefault > r.numChoices))
            return false;
        const bool slider = r.kind == ParamKind::FloatSlider || r.kind == ParamKind::FixedSlider;
        // Written as a negated conjunction, so a NaN in any of these values fails too. Background
        // Blur passes with 0 <= 6 <= 1000 for the default and 0 <= 100 <= 1000 for the slider's
        // end.
        if (slider && !(r.validMin <= r.dflt && r.dflt <= r.validMax && r.validMin <= r.sliderMax &&
                        r.sliderMax <= r.validMax))
            return false;
    }
    return true;
}
}  // namespace detail

// A reference to the one table, not a copy. The short helper names such as row, end and group are
// pulled into detail alone and do not spill into korv.
inline constexpr auto& kParamTable = detail::kParamTable;
// Held as an int, so that index loops and comparisons do not mix signed and unsigned values.
inline constexpr int kParamCount = static_cast<int>(kParamTable.size());

// The number is written out on purpose as a second source: a row added or dropped by accident
// stops the build, and an intended change must be made here as well.
static_assert(kParamCount == 104, "the effect declares 104 parameters, input layer included");
static_assert(detail::idsUnique(), "persistent parameter ids must be unique");
static_assert(detail::groupsBalanced(), "every group start needs its group end");
static_assert(detail::rowsWellFormed(),
              "row kinds, names, popup option counts or slider ranges disagree");

// Table index of an id, or -1. Compile-time only; at run time ask the parameter map.
constexpr int tableIndexOf(int32_t id) {
    // A linear search that gives the first match, which is the only one since ids are unique.
    for (int i = 0; i < kParamCount; ++i)
        if (kParamTable[i].id == id) return i;
    return -1;
}
// The indices are 19, 20 and 21 at present. Rows may be inserted before or after the three, but
// not between them. An id missing from the table would yield -1 and fail the comparison as well.
static_assert(tableIndexOf(pid::Transparency) == tableIndexOf(pid::Spill) + 1 &&
                  tableIndexOf(pid::Detail) == tableIndexOf(pid::Spill) + 2,
              "the fine-tuning sliders are walked as three consecutive indices");

}  // namespace korv
