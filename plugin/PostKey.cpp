/*
 * Finishes a keyed image with up to four optional stages that work on two worlds in turn. The
 * parameters are converted once into a settings record, and both the question whether anything is
 * switched on and the run itself decide from that record through the same switches. A stage reads
 * current and writes scratch, then the swap hands its result to the next stage. The first stage
 * that fails ends the run. The last two stages also need the background layer, which is checked
 * out separately for each.
 */
#include "plugin/PostKey.h"

#include <cstdio>
#include <memory>

#include "lib/QVLib/AlphaCleanerQV.h"
#include "lib/QVLib/ChannelMath.h"
#include "lib/QVLib/ColorGrabberQV.h"
#include "lib/QVLib/ColorMatcherQV.h"
#include "lib/QVLib/LightWrapQV.h"
#include "lib/QVLib/SpillKillerQV.h"
#include "plugin/ParamTable.h"
#include "plugin/Render.h"
#include "plugin/Views.h"

namespace korv {
namespace {

using Pixel8 = QVLib::Pixel<QVLib::Channel8>;

// Every post-key parameter, converted once.
struct PostKeySettings {
    // Menu values count from 1, here and in the other menu fields; the library modes are derived
    // from them where each stage is called.
    int cleaningMode = 1;
    float speck[3] = {0, 0, 0};  // size, level, connection
    float hole[3] = {0, 0, 0};   // size, alpha, connection
    bool spillOn = false;
    float spillStrength = 0, spillRange = 0, spillTolerance = 0;
    int colorMode = 1;
    bool matcherOn = false;
    float matcherStrength = 0;
    float highlight[3] = {0, 0, 0}, midtone[3] = {0, 0, 0}, shadow[3] = {0, 0, 0};
    bool wrapOn = false;
    int wrapOperation = 1;
    float wrapBlur = 0;
    int wrapCompMode = 1;
    float wrapWidth = 0, wrapBrightness = 0;
};

// Finds each parameter by id through the map, so nothing here depends on the order of the table.
// An id the map lacks makes the lookup throw, even when the stage it belongs to is switched off.
PostKeySettings readPostKey(const TWS::ParameterDef& def, const TWS::ParamMap& map) {
    const auto at = [&map](int id) { return map.getParamIndex(id); };
    // A slider at 50 becomes 0.5. The light wrap's blur, width and brightness go through plain
    // instead and keep their slider units.
    const auto percent = [&](int id) { return float(def.GetFloatValue(at(id), false) * 0.01); };
    const auto plain = [&](int id) { return float(def.GetFloatValue(at(id), false)); };
    PostKeySettings s;
    s.cleaningMode = def.GetMenuValue(at(pid::CleaningMode));
    s.speck[0] = percent(pid::SpeckSize);
    s.speck[1] = percent(pid::SpeckLevel);
    s.speck[2] = percent(pid::SpeckConnection);
    s.hole[0] = percent(pid::HoleSize);
    s.hole[1] = percent(pid::HoleAlpha);
    s.hole[2] = percent(pid::HoleConnection);
    s.spillOn = def.GetBoolValue(at(pid::SpillKillerOn));
    s.spillStrength = percent(pid::SpillStrength);
    s.colorMode = def.GetMenuValue(at(pid::ColorMode));
    s.spillRange = percent(pid::SpillRange);
    s.spillTolerance = percent(pid::SpillTolerance);
    s.matcherOn = def.GetBoolValue(at(pid::MatcherOn));
    s.matcherStrength = percent(pid::MatcherStrength);
    const int ids[3][3] = {{pid::HighlightRed, pid::HighlightGreen, pid::HighlightBlue},
                           {pid::MidtoneRed, pid::MidtoneGreen, pid::MidtoneBlue},
                           {pid::ShadowRed, pid::ShadowGreen, pid::ShadowBlue}};
    for (int c = 0; c < 3; ++c) {
        s.highlight[c] = percent(ids[0][c]);
        s.midtone[c] = percent(ids[1][c]);
        s.shadow[c] = percent(ids[2][c]);
    }
    s.wrapOn = def.GetBoolValue(at(pid::LightWrapOn));
    s.wrapOperation = def.GetMenuValue(at(pid::WrapOperation));
    s.wrapBlur = plain(pid::WrapBackgroundBlur);
    s.wrapCompMode = def.GetMenuValue(at(pid::WrapCompMode));
    s.wrapWidth = plain(pid::WrapWidth);
    s.wrapBrightness = plain(pid::WrapBrightness);
    return s;
}

// Views over the two working worlds for one stage, deleted when the stage ends.
struct StageViews {
    // The views are bound to the worlds as the pair stands at construction. They must therefore be
    // made anew in each stage, after the previous swap, or they would read the old input.
    std::unique_ptr<QVLib::PixelBuffer> scratch, current;
    StageViews(PF_InData* in_data, PF_OutData* out_data, const WorkingPair& pair)
        : scratch(QVLib::MakeAEPixelBuffer(in_data, out_data, pair.scratch)),
          current(QVLib::MakeAEPixelBuffer(in_data, out_data, pair.current)) {}
};

// Runs one stage body; on success the pair swaps. An int thrown is the stage's result; any
// other exception prints the stage's message and gives 1.
template <class F>
PF_Err runStage(const char* message, WorkingPair& pair, F&& body) {
    // The views live inside the body, so they are gone before the swap, and a failure to create
    // them is handled like a failure of the stage itself.
    try {
        body();
    } catch (int err) {
        return err;
    } catch (...) {
        std::puts(message);
        return kRenderStageFailed;
    }
    // Only the pointers change places; no pixels are copied. After one stage the result lies in
    // the world that began as scratch, after two in the one that began as current, so callers must
    // read pair.current and not a pointer saved earlier.
    std::swap(pair.current, pair.scratch);
    return PF_Err_NONE;
}

// The switches of the stages; each stage below runs only when its switch is on.
bool cleanerOn(const PostKeySettings& s) {
    return s.cleaningMode != int(CleaningModeChoice::None);
}
// Zero strength counts as off, which saves a pass and a swap. The colour matcher has no such test
// and runs at zero strength too.
bool spillKillerOn(const PostKeySettings& s) {
    return s.spillOn && s.spillStrength > 0.0f;
}

bool isIntermediate(int view) {
    return view == int(ViewKind::Matte) || view == int(ViewKind::ProcessedForeground) ||
           view == int(ViewKind::AdjustLightForeground) || view == int(ViewKind::HybridMatte);
}

}  // namespace

// With split screen on, an intermediate view on either side is enough to skip the stages. Without
// it, right is ignored and view alone decides.
bool PostKeySkipped(int view, bool split, int right) {
    return split && isIntermediate(right) ? true : isIntermediate(view);
}

Pixel8 AdjustColor(const Pixel8& colour, float red, float green, float blue) {
    // A negative amount scales the channel itself, a positive one scales its distance from full.
    // Channel 100 at -0.5 gives 50; channel 55 at 0.5 has 200 left to 255, halves that and gives
    // 155. Adding 0.5 before truncation rounds to the nearest value.
    const auto move = [](uint8_t channel, float a) {
        const float v = float(channel) / 255.0f;
        const float moved = a <= 0.0f ? (a + 1.0f) * v : 1.0f - (1.0f - v) * (1.0f - a);
        return QVLib::LimitedTrunc<uint8_t>(moved * 255.0f + 0.5f, 0, 255);
    };
    return Pixel8(colour.alpha, move(colour.red, red), move(colour.green, green),
                  move(colour.blue, blue));
}

// May answer true although no stage will run: the matcher and the light wrap count as on here even
// when no background layer is present.
bool AnyPostKeyStageOn(PF_InData* in_data, PF_ParamDef** params, const TWS::ParamMap& map) {
    const PostKeySettings s = readPostKey(TWS::ParameterDef(in_data, params), map);
    return cleanerOn(s) || spillKillerOn(s) || s.matcherOn || s.wrapOn;
}

PF_Err RunPostKeyStages(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef** params,
                        const TWS::ParamMap& map, QVContext& context, WorkingPair& pair) {
    const TWS::ParameterDef def(in_data, params);
    const PostKeySettings s = readPostKey(def, map);

    if (cleanerOn(s)) {
        if (const PF_Err err = runStage("CleanAlpha error", pair, [&] {
                const StageViews v(in_data, out_data, pair);
                // The menu entry for no cleaning never gets here. Entry 2 becomes library mode 0,
                // hence the subtraction of 2.
                QVLib::CleanAlpha(context, *v.scratch, *v.current,
                                  QVLib::AC_OpMode(s.cleaningMode - 2), s.speck[0], s.speck[1],
                                  s.speck[2], s.hole[0], s.hole[1], s.hole[2]);
            }))
            return err;
    }

    if (spillKillerOn(s)) {
        if (const PF_Err err = runStage("SpillKiller error", pair, [&] {
                const StageViews v(in_data, out_data, pair);
                // This menu has no entry for off, so entry 1 is already library mode 0.
                QVLib::SpillKiller(context, *v.scratch, *v.current,
                                   QVLib::SK_ColorMode(s.colorMode - 1), s.spillRange,
                                   s.spillTolerance, s.spillStrength);
            }))
            return err;
    }

    // Looked up outside runStage, so a failure here leaves the function as an exception and not as
    // a stage result.
    const int layerIndex = map.getParamIndex(pid::BackgroundLayer);
    {
        // The block ends this check-out before the light wrap makes its own. The layer is checked
        // out even with the matcher off, since presence is tested afterwards.
        LayerCheckout background(layerIndex, in_data);
        if (s.matcherOn && background.present()) {
            const Pixel8 white{255, 255, 255, 255}, grey{255, 128, 128, 128}, black{255, 0, 0, 0};
            Pixel8 highlight = white, midtone = grey, shadow = black;
            {
                const std::unique_ptr<QVLib::PixelBuffer> layer =
                    QVLib::MakeAEPixelBuffer(in_data, out_data, background.layer());
                // Runs before the stage proper because it only reads the background; no swap
                // belongs to it. The inner block releases the layer's view before the matcher
                // starts.
                QVLib::ColorGrabber(context, *layer, highlight, midtone, shadow, false);
            }
            // The user's shifts are applied to the grabbed colours, not to the image. The matcher
            // then receives fixed white, grey and black together with these three shifted colours.
            highlight = AdjustColor(highlight, s.highlight[0], s.highlight[1], s.highlight[2]);
            midtone = AdjustColor(midtone, s.midtone[0], s.midtone[1], s.midtone[2]);
            shadow = AdjustColor(shadow, s.shadow[0], s.shadow[1], s.shadow[2]);
            if (const PF_Err err = runStage("ColorMatcher error", pair, [&] {
                    const StageViews v(in_data, out_data, pair);
                    QVLib::ColorMatcher(context, *v.scratch, *v.current, s.matcherStrength, white,
                                        grey, black, highlight, midtone, shadow, false);
                }))
                return err;
        }
    }

    {
        LayerCheckout background(layerIndex, in_data);
        if (s.wrapOn && background.present()) {
            const int entry = s.wrapCompMode;
            // The range test guards the table index. Entry 3 reads compModeMap[2] and gives mode
            // 2, entry 4 gives mode 1, and an entry outside 1 to 7 falls back to mode 3, which the
            // table itself never yields.
            const int mode = entry >= 1 && entry <= 7 ? compModeMap[entry - 1] : 3;
            if (const PF_Err err = runStage("LighWrap error", pair, [&] {
                    const StageViews v(in_data, out_data, pair);
                    const std::unique_ptr<QVLib::PixelBuffer> layer =
                        QVLib::MakeAEPixelBuffer(in_data, out_data, background.layer());
                    QVLib::LightWrap(context, *v.scratch, *v.current, *layer,
                                     QVLib::LW_OpMode(s.wrapOperation - 1), s.wrapBlur, mode,
                                     s.wrapWidth, s.wrapBrightness, false);
                }))
                return err;
        }
    }
    return PF_Err_NONE;
}

}  // namespace korv
