// Parameter supervision: dependent controls, the alpha-levels sliders and the histogram
// control in step, the fine-tuning sliders applied to the key, the base colour sample.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/model/select_bg.h"
#include "framework/HostHandles.h"
#include "framework/ParameterDef.h"
#include "plugin/CustomUI.h"
#include "plugin/DrawShims.h"
#include "plugin/Globals.h"
#include "plugin/KeyerOps.h"
#include "plugin/Korvanta.h"
#include "plugin/ParamTable.h"

namespace korv {
namespace {

// Converts to 16.16 fixed point, truncating: 0.25 becomes 16384 and 1.0 becomes 65536. NaN becomes
// 0, and the clamp comes before the cast because converting an out-of-range double to an integer
// is undefined.
PF_Fixed fractionFixed(float f) {
    const double v = double(f) * 65536.0;
    if (!(v == v)) return 0;
    return PF_Fixed(std::clamp(v, -2147483648.0, 2147483647.0));
}

// The stored fraction of each slider, in the sliders' order Spill, Transparency, Detail.
float storedFraction(const KorvantaData& s, int slider) {
    // The sliders' order need not be the order of the stored array, so a slider's position goes
    // through this table before it indexes tune_fraction.
    static constexpr int kOrder[3] = {kTuneSpill, kTuneTransparency, kTuneDetail};
    return s.tune_fraction[kOrder[slider]];
}
// The writable form, through which a drag stores its new position; its table must stay equal to
// the one above.
float& storedFraction(KorvantaData& s, int slider) {
    static constexpr int kOrder[3] = {kTuneSpill, kTuneTransparency, kTuneDetail};
    return s.tune_fraction[kOrder[slider]];
}

// Gives null for a missing array or an index outside the host's parameter count, so callers test
// the pointer instead of the index.
PF_ParamDef* param(PF_InData* in, PF_ParamDef** params, int index) {
    if (params == nullptr || index < 0 || index >= in->num_params) return nullptr;
    return params[index];
}

// Tells the host that the value was changed here. Null is accepted, so the result of param() can
// be passed straight in.
void markIndex(PF_ParamDef* p) {
    if (p != nullptr) p->uu.change_flags |= PF_ChangeFlag_CHANGED_VALUE;
}

PF_Err updateUI(PF_InData* in, PF_ParamUtilsSuite2* suite, int index, const PF_ParamDef& copy) {
    return suite->PF_UpdateParamUI(in->effect_ref, index, &copy);
}

// Holds the parameter utilities suite for one scope. The suite pointer is set only when the
// acquisition succeeds, and the destructor releases it on that same condition; err keeps the code
// for the caller.
struct ParamUtils {
    ParamUtils(PF_InData* in, PF_OutData* out) : in_(in), out_(out) {
        void* s = nullptr;
        err = Korvanta_AcquireSuite(in, out, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2, &s,
                                    false);
        if (err == PF_Err_NONE) suite = static_cast<PF_ParamUtilsSuite2*>(s);
    }
    ~ParamUtils() {
        if (suite != nullptr)
            Korvanta_ReleaseSuite(in_, out_, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2, false);
    }
    ParamUtils(const ParamUtils&) = delete;
    ParamUtils& operator=(const ParamUtils&) = delete;
    PF_InData* in_;
    PF_OutData* out_;
    PF_ParamUtilsSuite2* suite = nullptr;
    PF_Err err = PF_Err_NONE;
};

bool tuningRegistered(const KorvWrapSA& k) {
    return k.tuneAxisSet == 1;
}

// Shows the keyer's foreground sample in the base colour control. When the parameter is missing or
// already has that colour, it returns without touching the result.
void syncColourControl(PF_InData* in, PF_ParamDef** params, KorvWrapSA& k,
                       PF_ParamUtilsSuite2* suite, PF_Err& result) {
    pixeli s{0, 0, 0, 0};
    k.GetFgdPixSample(&s, true);
    const int index = ParamIndex(in, pid::BaseColorSample);
    PF_ParamDef* p = param(in, params, index);
    if (p == nullptr) return;
    // Keeps the high byte of each 16-bit channel: 51400 becomes 200, which undoes the
    // multiplication by 257 used when the control sets the colour.
    const uint8_t r = uint8_t(s.r >> 8), g = uint8_t(s.g >> 8), b = uint8_t(s.b >> 8);
    PF_Pixel& c = p->u.cd.value;
    // An equal colour stops here, so it raises no change flag and no redraw of the control.
    if (c.red == r && c.green == g && c.blue == b) return;
    c = PF_Pixel{0, r, g, b};
    markIndex(p);
    result = updateUI(in, suite, index, *p);
}

// Bar positions of the slider indicator.
void draw_custom_slider_indicator(PF_InData* in, PF_EventExtra* e, float v) {
    const PF_Rect f = e->effect_win.current_frame;
    const int L = f.left, T = f.top, R = f.right;
    // The 33 is the sum of the two margins in SliderFraction, 20 on the left and 13 on the right.
    // With the 20 added below, the tip stands at L + 20 for 0 and at R - 13 for 1.
    const double span = double(R - L - 33) * double(v);
    // NaN counts as offset 0, and the limit keeps the conversion to int defined.
    const short x0 = short(L + ((span == span) ? int(std::clamp(span, -30000.0, 30000.0)) : 0));
    // Three strokes from here draw a small triangle with its tip up: the right edge, the base,
    // then the left edge.
    PF_MoveTo(in, e->contextH, short(x0 + 20), short(T + 17));
    PF_LineTo(in, e->contextH, short(x0 + 26), short(T + 23));
    PF_MoveTo(in, e->contextH, short(x0 + 25), short(T + 23));
    PF_LineTo(in, e->contextH, short(x0 + 14), short(T + 23));
    PF_MoveTo(in, e->contextH, short(x0 + 15), short(T + 22));
    PF_LineTo(in, e->contextH, short(x0 + 19), short(T + 18));
    const int m = (L + R) / 2;
    PF_MoveTo(in, e->contextH, short(m - 24), short(T - 4));
    char text[32];
    // A value that is not negative gets a space where the minus sign would stand, so the digits
    // keep their place.
    std::snprintf(text, sizeof text, "%s%4.2f", v >= 0 ? " " : "", double(v));
    PF_LRect r{m - 24, T - 14, m + 8, T - 4};
    PF_DrawString(in, e->contextH, &r, text);
}

// Erasing means drawing the same shape again in the host's background colour, so the caller must
// repeat the exact value it drew before.
void PF_SetIndicatorColor(PF_InData* in, PF_ContextH ctx, bool erase) {
    static constexpr RGBColor kBlack{0, 0, 0};
    const RGBColor bg = HostBackground();
    PF_RGBForeColor(in, ctx, erase ? &bg : &kBlack);
}

}  // namespace

float SliderFraction(int x, int left, int right) {
    // The track leaves out 20 pixels on the left and 13 on the right. For a control from 0 to 233
    // it is 200 long, so x = 120 gives 0.5.
    const int track = (right - 13) - (left + 20);
    // A control too narrow for a track has no position on it.
    if (track <= 0) return 0.0f;
    const float f = float(x - (left + 20)) / float(track);
    // A pointer dragged past either end stays at 0 or 1.
    return std::clamp(f, 0.0f, 1.0f);
}

// Brings the five level sliders in line with the histogram control's levels. It returns true only
// if it wrote them, which tells the caller whether the controls need a refresh.
bool KorvantaHistogramChange(PF_InData* in, KORVANTA_DATA* data, PF_ParamDef** params) {
    const TWS::Gamma& g = data->alphaLevels;
    const TWS::ParameterDef def(in, params);
    const int ib = ParamIndex(in, pid::InputBlack), iw = ParamIndex(in, pid::InputWhite),
              gm = ParamIndex(in, pid::Gamma), ob = ParamIndex(in, pid::OutputBlack),
              ow = ParamIndex(in, pid::OutputWhite);
    // The levels are stored as fractions and the sliders as percentages, so a slider at 25 is
    // compared as 0.25; gamma has the same scale on both sides. One difference is enough to
    // rewrite all five.
    if (g.inputBlack == def.GetFloatValue(ib, false) * 0.01 &&
        g.inputWhite == def.GetFloatValue(iw, false) * 0.01 &&
        g.gamma == def.GetFloatValue(gm, false) &&
        g.outputBlack == def.GetFloatValue(ob, false) * 0.01 &&
        g.outputWhite == def.GetFloatValue(ow, false) * 0.01)
        return false;
    TWS::ParameterDef set(in, params);
    set.SetFloatValue(ib, g.inputBlack * 100, false);
    set.SetFloatValue(iw, g.inputWhite * 100, false);
    set.SetFloatValue(gm, g.gamma, false);
    set.SetFloatValue(ob, g.outputBlack * 100, false);
    set.SetFloatValue(ow, g.outputWhite * 100, false);
    return true;
}

// Writes the three stored fractions into the sliders and opens or closes their twirlies. The
// slider indexes must follow each other from Spill on.
void KorvantaSetFineTuning(const KorvantaData& state, PF_InData* in, PF_OutData* out,
                           PF_ParamDef** params, bool expand) {
    const int first = ParamIndex(in, pid::Spill);
    // For a major version below 12 the sliders are only marked as changed; no value is written and
    // no suite is asked for.
    if (in->version.major < 12) {
        for (int i = 0; i < 3; ++i) markIndex(param(in, params, first + i));
        return;
    }
    ParamUtils utils(in, out);
    if (utils.suite == nullptr) return;
    for (int i = 0; i < 3; ++i) {
        PF_ParamDef* p = param(in, params, first + i);
        if (p == nullptr) return;
        // The twirly flag is changed on this copy alone, so the host's parameter array keeps its
        // own flags. A new value has to go into both, or the control would be refreshed with the
        // old one.
        PF_ParamDef copy = *p;
        const PF_Fixed want = fractionFixed(storedFraction(state, i));
        if (p->u.fd.value != want) {
            p->u.fd.value = want;
            copy.u.fd.value = want;
            markIndex(p);
        }
        if (expand)
            copy.flags &= ~PF_ParamFlag_COLLAPSE_TWIRLY;
        else
            copy.flags |= PF_ParamFlag_COLLAPSE_TWIRLY;
        // A failed update ends the loop and leaves the remaining sliders as they were.
        if (updateUI(in, utils.suite, first + i, copy) != PF_Err_NONE) return;
    }
}

// The form without the suite: it sets values directly, refreshes no control and leaves the
// twirlies alone. A missing slider is passed over rather than ending the loop, and the mark is set
// even when the value stays the same.
void KorvantaSetFineTuningQuick(const KorvantaData& state, PF_InData* in, PF_OutData*,
                                PF_ParamDef** params) {
    const int first = ParamIndex(in, pid::Spill);
    for (int i = 0; i < 3; ++i) {
        PF_ParamDef* p = param(in, params, first + i);
        if (p == nullptr) continue;
        if (in->version.major >= 12) p->u.fd.value = fractionFixed(storedFraction(state, i));
        markIndex(p);
    }
}

void DoSliderDrag(PF_InData* in, PF_OutData* out, PF_ParamDef** params, PF_EventExtra* e,
                  KORVANTA_ARB_DATA& state, KORVANTA_DATA& data) {
    // Asks the host to go on sending drag events for this click; it is set before the early
    // returns so that they do not end the drag.
    e->u.do_click.send_drag = 1;
    // A non-zero refcon makes this one event be skipped: it is cleared here, and the next event is
    // handled normally.
    if (e->u.do_click.continue_refcon[0] != 0) {
        e->u.do_click.continue_refcon[0] = 0;
        return;
    }
    const PF_Rect fr = e->effect_win.current_frame;
    const float f = SliderFraction(e->u.do_click.screen_point.h, fr.left, fr.right);
    const int first = ParamIndex(in, pid::Spill);
    // The event names the parameter by its index; relative to Spill it must be 0, 1 or 2, the same
    // numbering storedFraction takes.
    const int slider = e->effect_win.index - first;
    if (slider < 0 || slider > 2) return;
    const float old = storedFraction(state.block, slider);
    storedFraction(state.block, slider) = f;
    // The old indicator must be erased at its old position before the new one is drawn, or the
    // erasing could cut into the new shape. Without movement nothing is redrawn.
    if (old != f) {
        PF_SetIndicatorColor(in, e->contextH, true);
        draw_custom_slider_indicator(in, e, old);
        PF_SetIndicatorColor(in, e->contextH, false);
        draw_custom_slider_indicator(in, e, f);
    }
    // The key changes only on the last event of the drag; earlier events move just the indicator
    // and the stored fraction.
    if (state.currentTool == kToolFineTuning && state.fineTuningArmed && e->u.do_click.last_time) {
        KorvWrapSA& k = data.keyer;
        // The keyer is loaded from the block before the change and written back after it; without
        // the load, modify would act on whatever the keyer last held.
        k.SetKorvantaData(&state.block);
        // Maps 0..1 to 0..131070, so the middle of the slider, 0.5, gives 65535.
        keyer_ops::modify(k, slider, 2.0f * 65535.0f * f);
        keyer_ops::readBack(k, state.block);
        k.GetKorvantaData(&state.block);
        MarkChanged(in, params, pid::Select);
        KorvantaSetFineTuning(state.block, in, out, params, true);
    }
}

// Finds which parameter changed and runs the one branch for it; other parameters change nothing. A
// call without extra data or sequence data is a success with nothing to do.
PF_Err SuperviseParam(PF_InData* in, PF_OutData* out, PF_ParamDef** params, PF_LayerDef*,
                      PF_UserChangedParamExtra* extra) {
    if (extra == nullptr || in->sequence_data == nullptr) return PF_Err_NONE;
    TWS::KorvantaGetAndLockHandle<KORVANTA_ARB_DATA> state(
        in, TWS::ParameterDef(in, params).GetArbData(ParamIndex(in, pid::Select)));
    TWS::KorvantaGetAndLockHandle<KORVANTA_DATA> data(in, in->sequence_data);
    // The size must match exactly before the block is read as this record; another size is
    // reported as damaged data.
    if (!state || !data || TWS::HostHandleSize(in, state.handle()) != sizeof(KORVANTA_ARB_DATA))
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    KorvWrapSA& k = data->keyer;
    // The keyer outlives a single command, so it gets this command's in-data and out-data before
    // any branch uses it.
    k.SetupAEvars(nullptr, nullptr, in, out, nullptr);
    PF_Err result = PF_Err_NONE;
    {
        // The inner scope releases the suite before the result is returned.
        ParamUtils utils(in, out);
        if (utils.suite == nullptr) return utils.err;
        const int changed = extra->param_index;
        const TWS::ParameterDef def(in, params);
        const int spill = ParamIndex(in, pid::Spill);
        if (changed == ParamIndex(in, pid::SplitScreen)) {
            const bool on = def.GetBoolValue(changed);
            // The second view and the split amount can be used only while the split is on.
            for (int id : {int(pid::Right), int(pid::Amount)}) {
                const int index = ParamIndex(in, id);
                PF_ParamDef* p = param(in, params, index);
                if (p == nullptr) continue;
                PF_ParamDef copy = *p;
                copy.ui_flags = on ? PF_ParamUIFlags(0) : PF_ParamUIFlags(PF_PUI_DISABLED);
                result = updateUI(in, utils.suite, index, copy);
            }
        } else if (changed == ParamIndex(in, pid::Histogram)) {
            if (KorvantaHistogramChange(in, data.get(), params)) {
                // This relies on the five level parameters having consecutive indexes, from
                // InputBlack to OutputWhite.
                for (int index = ParamIndex(in, pid::InputBlack);
                     index <= ParamIndex(in, pid::OutputWhite); ++index)
                    if (PF_ParamDef* p = param(in, params, index))
                        result = updateUI(in, utils.suite, index, *p);
            }
        } else if (changed >= spill && changed <= spill + 2) {
            // Outside the fine-tuning tool, moving these sliders leaves the key alone.
            if (state->currentTool == kToolFineTuning) {
                k.SetKorvantaData(&state->block);
                // A registered tuning colour is what the sliders move.
                if (tuningRegistered(k)) {
                    bool differs = false;
                    for (int i = 0; i < 3; ++i) {
                        PF_ParamDef* p = param(in, params, spill + i);
                        if (p == nullptr) continue;
                        // The stored fraction goes through the same fixed-point conversion that
                        // wrote the slider, so rounding alone does not count as a move.
                        if (p->u.fd.value != fractionFixed(storedFraction(state->block, i))) {
                            differs = true;
                            // The fixed-point value becomes a fraction first: 32768 is 0.5 and is
                            // passed on as 65535, the same scale as in DoSliderDrag.
                            keyer_ops::modify(k, i,
                                              float(2.0 * 65535.0 * (p->u.fd.value / 65536.0)));
                        }
                    }
                    // Storing the key and refreshing the sliders wait until all three have been
                    // compared, because the refresh overwrites the slider values.
                    if (differs) {
                        keyer_ops::readBack(k, state->block);
                        k.GetKorvantaData(&state->block);
                        MarkChanged(in, params, pid::Select);
                        KorvantaSetFineTuning(state->block, in, out, params, true);
                    }
                }
            }
        } else if (changed == ParamIndex(in, pid::BaseColorSample)) {
            const PF_Pixel c = def.GetPFColor(changed);
            // Pure black is ignored, so it cannot be set as the backing colour from this control.
            if (c.red != 0 || c.green != 0 || c.blue != 0) {
                k.SetKorvantaData(&state->block);
                // All three records follow the new backing, as a sampling stroke does.
                pixeli s{uint16_t(c.red * 257), uint16_t(c.green * 257), uint16_t(c.blue * 257), 0};
                // The factor 257 above spreads a byte over the full 16 bits: 255 becomes 65535 and
                // 128 becomes 32896.
                for (fixcoef& rec : k.coef) korvanta_select_bg(&s, &rec);
                k.GetKorvantaData(&state->block);
                MarkChanged(in, params, pid::Select);
            }
        } else if (changed == ParamIndex(in, pid::Select)) {
            if (in->appl_id == PF_ApplId_PREMIERE) {
                // Only a stroke of this instance restores the key; before one, nothing does.
                if (data->lastStrokeValid) {
                    // The saved stroke passes through the keyer into the parameter block, so both
                    // hold the same key when the colour control is synchronised below.
                    k.SetKorvantaData(&data->lastStroke);
                    k.GetKorvantaData(&state->block);
                    MarkChanged(in, params, pid::Select);
                }
                syncColourControl(in, params, k, utils.suite, result);
            } else if (k.currentTool == 0) {
                // Here the colour control follows the keyer only while its current tool is 0.
                syncColourControl(in, params, k, utils.suite, result);
            }
        }
    }
    return result;
}

}  // namespace korv
