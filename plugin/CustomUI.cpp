// Custom-UI events: the tool grids, the Auto Compute button and the histogram control in the
// effect-controls window, sampling strokes in the composition and layer windows.
#include "plugin/CustomUI.h"

#include <algorithm>
#include <cstdio>

#include "framework/HostHandles.h"
#include "framework/ParameterDef.h"
#include "framework/PluginGui.h"
#include "framework/PluginHost.h"
#include "plugin/DrawShims.h"
#include "plugin/Globals.h"
#include "plugin/Histogram.h"
#include "plugin/Korvanta.h"
#include "plugin/ParamTable.h"

namespace korv {
namespace {

// True while the pointer is over the Auto Compute button during a click or drag. drawEffectControl
// only reads it to paint the button pressed; dragEffectWindow clears it after the release. It is
// one flag for the process, not one per effect instance.
bool g_insideAutoCompRect = false;

using StateLock = TWS::KorvantaGetAndLockHandle<KORVANTA_ARB_DATA>;
using DataLock = TWS::KorvantaGetAndLockHandle<KORVANTA_DATA>;

// Locks the state stored as arbitrary data in the Select parameter. The handle size must equal the
// struct size exactly, so data of another layout is never read through this type. Failure is
// thrown as an int holding a PF_Err, and nothing in this file catches it, so the caller of
// HandleEvent has to.
StateLock lockState(PF_InData* in_data, PF_ParamDef** params) {
    StateLock s(in_data,
                TWS::ParameterDef(in_data, params).GetArbData(ParamIndex(in_data, pid::Select)));
    if (!s || TWS::HostHandleSize(in_data, s.handle()) != sizeof(KORVANTA_ARB_DATA))
        throw int(PF_Err_INTERNAL_STRUCT_DAMAGED);
    return s;
}

// Same checks as lockState, for the per-instance data kept in sequence_data.
DataLock lockData(PF_InData* in_data) {
    DataLock d(in_data, in_data->sequence_data);
    if (!d || TWS::HostHandleSize(in_data, d.handle()) != sizeof(KORVANTA_DATA))
        throw int(PF_Err_INTERNAL_STRUCT_DAMAGED);
    return d;
}

// Both the handle and the pointer it holds are tested, since an event may come without a context;
// such an event counts as no window and matches no branch below.
PF_WindowType windowOf(const PF_EventExtra* e) {
    return (e->contextH != nullptr && *e->contextH != nullptr) ? (*e->contextH)->w_type
                                                               : PF_Window_NONE;
}

bool isSamplingWindow(PF_WindowType w) {
    return w == PF_Window_COMP || w == PF_Window_LAYER;
}

// The hit area has to match the button drawEffectControl paints: 100 wide from the left edge and
// the full height of the control, edges included.
bool insideAutoCompute(const PF_Point& p, const PF_Rect& f) {
    return f.left <= p.h && p.h <= f.left + 100 && f.top <= p.v && p.v <= f.bottom;
}

// The grid a control shows, or 0 when it is no grid.
enum Grid { kNoGrid, kSelectGrid, kCorrectGrid, kRefineGrid };
Grid gridOf(PF_InData* in_data, int index) {
    const TWS::ParamMap& map = LockedGlobals(in_data).paramMap();
    if (index == map.getParamIndex(pid::Select)) return kSelectGrid;
    if (index == map.getParamIndex(pid::Correct)) return kCorrectGrid;
    if (index == map.getParamIndex(pid::Refine)) return kRefineGrid;
    return kNoGrid;
}

// The tool under a click in a grid, or 0 outside it.
int toolAt(Grid grid, const PF_Point& p, const PF_Rect& f) {
    // Cells are 50 x 50. Select and Correct have one row of four, Refine has two rows of three.
    // Left and top edges count as inside, right and bottom edges do not.
    const int L = f.left, T = f.top;
    const bool refine = grid == kRefineGrid;
    const int width = refine ? 150 : 200, height = refine ? 100 : 50;
    if (!(L <= p.h && p.h < L + width && T <= p.v && p.v <= T + height)) return 0;
    // The column, counted from 0. In the Refine grid a click 120 right of L and 60 below T gives k
    // = 2 and lands in the lower row, so the tool is 22; at 30 below T it would be 19.
    const int k = (p.h - L) / 50;
    switch (grid) {
        case kSelectGrid:
            return k + 1;
        case kCorrectGrid:
            return k + 5;
        case kRefineGrid:
            // A click exactly on T + 50 still belongs to the upper row.
            return p.v > T + 50 ? k + 20 : k + 17;
        default:
            return 0;
    }
}

// Both drawing objects of one event, destroyed before the event returns.
struct EventObjects {
    EventObjects(PF_InData* in, PF_OutData* out, PF_ParamDef** params, PF_LayerDef* output,
                 PF_EventExtra* e)
        : host(in, out, params, output), gui(&host, e) {}
    // Declared before gui because gui is built with a pointer to it; members are destroyed in
    // reverse order, so host also outlives gui.
    PluginHost_AE_Impl host;
    PluginGui_AE_Impl gui;
};

// Asks for a redraw after a click or drag. Callers drop their lock on the state first:
// commonClickTail releases it by hand, and the drag path has already returned from the function
// that held it.
void refreshTail(PF_InData* in, PF_OutData* out, PF_ParamDef** params, PF_LayerDef* output,
                 PF_EventExtra* e) {
    EventObjects o(in, out, params, output, e);
    o.gui.forceUIUpdate();
    e->evt_out_flags |= PF_EO_ALWAYS_UPDATE;
    out->out_flags |= PF_OutFlag_REFRESH_UI;
}

// Maps the click with one transform and tests the result against the layer bounds. On a hit it
// requests drag events and seeds the refcons with the mapped point in 16.16 fixed point, x in slot
// 1 and y in slot 2. On a miss the event is left untouched, so a second transform can be tried.
bool acceptClick(PF_InData* in, const PF_Rect& bounds, Transform t, PF_EventExtra* e,
                 bool edgesIncluded) {
    PF_Point p = e->u.do_click.screen_point;
    PF_FixedPoint fixed{0, 0};
    t(in, e, &p, &p, &fixed);
    // With bounds 0..1920, h = 0 and h = 1920 pass only when the edges are included.
    const bool inside = edgesIncluded ? (bounds.left <= p.h && p.h <= bounds.right &&
                                         bounds.top <= p.v && p.v <= bounds.bottom)
                                      : (bounds.left < p.h && p.h < bounds.right &&
                                         bounds.top < p.v && p.v < bounds.bottom);
    if (!inside) return false;
    e->u.do_click.send_drag = 1;
    e->u.do_click.continue_refcon[0] = 0;
    e->u.do_click.continue_refcon[1] = fixed.x;
    e->u.do_click.continue_refcon[2] = fixed.y;
    e->u.do_click.continue_refcon[3] = 0;
    return true;
}

void commonClickTail(PF_InData* in, PF_OutData* out, PF_ParamDef** params, PF_LayerDef* output,
                     PF_EventExtra* e, StateLock& state, KORVANTA_DATA& data) {
    // The state numbers tools from 1 with 0 for none, the keyer from 0, so no tool becomes -1.
    // This must be read before the release on the next line.
    data.keyer.currentTool = int32_t(state->currentTool) - 1;
    // Only the state is unlocked here; data belongs to the caller and stays locked until the
    // caller returns.
    state.release();
    refreshTail(in, out, params, output, e);
}

void clickSamplingWindow(PF_InData* in, PF_OutData* out, PF_ParamDef** params, PF_LayerDef* output,
                         PF_EventExtra* e) {
    StateLock state = lockState(in, params);
    DataLock data = lockData(in);
    data->keyer.SetupAEvars(nullptr, nullptr, in, out, nullptr);
    const PF_Rect bounds{int16_t(0), int16_t(0), int16_t(in->width), int16_t(in->height)};
    bool accepted;
    // The second transform is tried only when the first one rejects the point, and the refcons
    // come from whichever accepted it.
    if (windowOf(e) == PF_Window_LAYER)
        accepted = acceptClick(in, bounds, Layer2LayerFrame, e, false) ||
                   acceptClick(in, bounds, LayerFrame2Layer, e, true);
    else
        accepted = acceptClick(in, bounds, Layer2CompFrame, e, false) ||
                   acceptClick(in, bounds, CompFrame2Layer, e, true);
    if (accepted) e->evt_out_flags |= PF_EO_HANDLED_EVENT;
    commonClickTail(in, out, params, output, e, state, *data);
}

void clickEffectWindow(PF_InData* in, PF_OutData* out, PF_ParamDef** params, PF_LayerDef* output,
                       PF_EventExtra* e) {
    StateLock state = lockState(in, params);
    DataLock data = lockData(in);
    data->keyer.SetupAEvars(nullptr, nullptr, in, out, nullptr);
    // doDraw skips the effect window's controls while this flag is set, so a click there clears it
    // to let them be drawn again.
    data->dragging = false;
    if (e->effect_win.area == PF_EA_CONTROL) {
        e->evt_out_flags |= PF_EO_HANDLED_EVENT;
        const PF_Point p = e->u.do_click.screen_point;
        const PF_Rect f = e->effect_win.current_frame;
        const int index = e->effect_win.index;
        if (index == ParamIndex(in, pid::AutoCompute)) {
            // The click only sets the pressed look. The computation waits for the last drag event,
            // so the user can still slide off the button to cancel.
            g_insideAutoCompRect = insideAutoCompute(p, f);
            e->u.do_click.send_drag = 1;
        } else if (index == ParamIndex(in, pid::Histogram)) {
            HistogramCustomUI h(f, data->histogramIs16Bit, data->histogramLimit);
            const int knot = h.Click(p, data->alphaLevels);
            // Without a knot under the pointer no drag is requested. Otherwise the refcons hold v,
            // h and the knot number, in the order dragEffectWindow reads them back; this differs
            // from the layout acceptClick writes.
            if (knot > 0) {
                e->u.do_click.send_drag = 1;
                e->u.do_click.continue_refcon[0] = p.v;
                e->u.do_click.continue_refcon[1] = p.h;
                e->u.do_click.continue_refcon[2] = knot;
            }
        } else if (const Grid grid = gridOf(in, index); grid != kNoGrid) {
            const int tool = toolAt(grid, p, f);
            // A click outside the cells, or on the tool already chosen, changes nothing, so the
            // fine-tuning values survive it.
            if (tool != 0 && tool != state->currentTool) {
                state->currentTool = uint16_t(tool);
                // Fine tuning belongs to the tool in use, so a switch starts again from zero. This
                // comes before KorvantaSetFineTuning, which is handed the same block.
                state->block.tune_fraction[kTuneSpill] = 0;
                state->block.tune_fraction[kTuneDetail] = 0;
                state->block.tune_fraction[kTuneTransparency] = 0;
                state->fineTuningArmed = 0;
                // The Select parameter is marked even for a click in the Correct or Refine grid,
                // because the tool number is stored in its data.
                MarkChanged(in, params, pid::Select);
                KorvantaSetFineTuning(state->block, in, out, params, tool == kToolFineTuning);
                if (e->cbs.info_draw_text != nullptr) e->cbs.info_draw_text(e->cbs.refcon, "", "");
            }
        }
    }
    commonClickTail(in, out, params, output, e, state, *data);
}

// Handles one drag event for the control the drag started on. The event with last_time set is the
// mouse release.
void dragEffectWindow(PF_InData* in, PF_OutData* out, PF_ParamDef** params, PF_EventExtra* e) {
    StateLock state = lockState(in, params);
    DataLock data = lockData(in);
    data->keyer.SetupAEvars(nullptr, nullptr, in, out, nullptr);
    const PF_Point p = e->u.do_click.screen_point;
    const PF_Rect f = e->effect_win.current_frame;
    const int index = e->effect_win.index;
    const bool last = e->u.do_click.last_time != 0;
    if (index == ParamIndex(in, pid::AutoCompute)) {
        g_insideAutoCompRect = insideAutoCompute(p, f);
        e->u.do_click.send_drag = 1;
        if (last) {
            // Releasing outside the button cancels: nothing is computed and the parameter stays
            // unmarked.
            if (g_insideAutoCompRect) {
                data->cachedFrame.setAE(in, out);
                // A frame that is already cached is used as it is; one is fetched only when there
                // are no pixels.
                const PF_LayerDef* w = data->cachedFrame.world;
                if (w == nullptr || w->data == nullptr)
                    getTemporalImage(in, &data->cachedFrame, &data->keyer);
                // The key makes a round trip: from the state into the keyer, through AutoCompute,
                // and back only on success. After a failure the stored state is unchanged and no
                // change is reported.
                data->keyer.SetKorvantaData(&state->block);
                if (AutoCompute(out, &data->cachedFrame, &data->keyer)) {
                    data->keyer.GetKorvantaData(&state->block);
                    MarkChanged(in, params, pid::Select);
                }
            }
            // Cleared after the release whether or not anything was computed, so the redraw that
            // follows shows the button raised.
            g_insideAutoCompRect = false;
        }
    } else if (index == ParamIndex(in, pid::Histogram)) {
        // The position of the previous event, with h in slot 1 and v in slot 0.
        const PF_Point previous{int16_t(e->u.do_click.continue_refcon[1]),
                                int16_t(e->u.do_click.continue_refcon[0])};
        HistogramCustomUI h(f, data->histogramIs16Bit, data->histogramLimit);
        const bool changed =
            h.Drag(previous, p, int(e->u.do_click.continue_refcon[2]), data->alphaLevels);
        // The release is processed even without movement, so the final levels are always passed
        // on.
        if (changed || last) {
            if (KorvantaHistogramChange(in, data.get(), params))
                MarkChanged(in, params, pid::Histogram);
            MarkChanged(in, params, pid::Select);
        }
        e->u.do_click.send_drag = 1;
        // The current point becomes the previous one for the next event. Slot 2 is not rewritten,
        // so the whole drag stays on the knot that was clicked.
        e->u.do_click.continue_refcon[0] = p.v;
        e->u.do_click.continue_refcon[1] = p.h;
    } else {
        DoSliderDrag(in, out, params, e, *state, *data);
    }
}

PF_Err DoDrag(PF_InData* in, PF_OutData* out, PF_ParamDef** params, PF_LayerDef*,
              PF_EventExtra* e) {
    e->evt_out_flags |= PF_EO_HANDLED_EVENT;
    switch (windowOf(e)) {
        case PF_Window_LAYER:
            DoDragRect(in, out, params, LayerFrame2Layer, e);
            break;
        case PF_Window_COMP:
            DoDragRect(in, out, params, CompFrame2Layer, e);
            break;
        case PF_Window_EFFECT:
            dragEffectWindow(in, out, params, e);
            break;
        default:
            break;
    }
    return PF_Err_NONE;
}

void PF_AEFrameRect(PF_InData* in, PF_ContextH ctx, PF_LRect* rect) {
    static constexpr RGBColor kDarkGrey{0x0f00, 0x0f00, 0x0f00}, kMidGrey{0x5a00, 0x5a00, 0x5a00};
    auto outline = [&](const PF_LRect& r) {
        PF_MoveTo(in, ctx, short(r.left), short(r.top));
        PF_LineTo(in, ctx, short(r.right), short(r.top));
        PF_LineTo(in, ctx, short(r.right), short(r.bottom));
        PF_LineTo(in, ctx, short(r.left), short(r.bottom));
        PF_LineTo(in, ctx, short(r.left), short(r.top));
    };
    PF_InsetRect(rect, 1, 1);
    PF_RGBForeColor(in, ctx, &kDarkGrey);
    outline(*rect);
    PF_InsetRect(rect, -1, -1);
    PF_RGBForeColor(in, ctx, &kMidGrey);
    outline(*rect);
}

void drawEffectControl(PF_InData* in, PF_OutData* out, PF_EventExtra* e, KORVANTA_DATA& data,
                       const KORVANTA_ARB_DATA& state) {
    PF_ContextH ctx = e->contextH;
    PF_Rect f = e->effect_win.current_frame;
    const int L = f.left, T = f.top, B = f.bottom;
    const int index = e->effect_win.index;
    if (index == ParamIndex(in, pid::AutoCompute)) {
        PF_EraseRect(in, out, ctx, &f);
        PF_LRect button{L, T, L + 100, B};
        PF_AEFrameRect(in, ctx, &button);
        // The pressed look paints over the whole button, so it has to come before the label.
        if (g_insideAutoCompRect) PF_InvertRect(in, ctx, &button);
        static constexpr RGBColor kGrey{64000, 64000, 64000};
        PF_RGBForeColor(in, ctx, &kGrey);
        PF_MoveTo(in, ctx, short(L + 10), short(T + 5));
        PF_LRect text{L + 10, T + 5, L + 100, B - 5};
        char label[] = "Auto Compute";
        PF_DrawString(in, ctx, &text, label);
    } else if (index == ParamIndex(in, pid::Histogram)) {
        // A zero denominator counts as a ratio of 1, which leaves the limit unscaled by that pair.
        auto ratio = [](int32_t num, int32_t den) { return den == 0 ? 1.0 : double(num) / den; };
        const double scale = double(data.histogramLimit) *
                             ratio(data.sampleArea[0], data.sampleArea[1]) *
                             ratio(data.sampleArea[2], data.sampleArea[3]);
        // Converting a NaN or an out-of-range double to int is undefined, hence the
        // self-comparison and the clamp. A limit of 1000 with sampleArea 1, 2, 1, 4 gives 1000 *
        // 1/2 * 1/4 = 125.
        const int s = (scale == scale) ? int(std::clamp(scale, -2147483648.0, 2147483647.0)) : 0;
        HistogramCustomUI h(f, data.histogramIs16Bit, s);
        h.Draw(in, ctx, data.alphaHistogram, data.alphaLevels);
    } else if (const Grid grid = gridOf(in, index); grid != kNoGrid) {
        PF_EraseRect(in, out, ctx, &f);
        // Slots are tool numbers minus 1: 0..3 for Select, 4..7 for Correct, 16..21 for Refine.
        // They must stay in step with the numbers toolAt returns.
        const int first = grid == kSelectGrid ? 0 : grid == kCorrectGrid ? 4 : 16;
        const int count = grid == kRefineGrid ? 6 : 4;
        const int current = int(state.currentTool) - 1;
        const LockedGlobals globals(in);
        PF_LRect square{L, T, L + 50, T + 50};
        for (int slot = first; slot < first + count; ++slot) {
            // Slot 19 is the fourth Refine cell and starts the second row, so the square goes back
            // to the left edge.
            if (slot == 19) square = {L, T + 50, L + 50, T + 100};
            // Pressed pictures follow the normal ones of their group: slots 0..7 use 8..15, and
            // slots 16..21 use 22..27. Tool 18 is slot 17, so its pressed picture is 23.
            const int pressed = slot < 8 ? slot + 8 : slot + 6;
            const int use = slot == current ? pressed : slot;
            PF_DrawPicture(in, ctx, &square, globals->pictureIndex[use]);
            PF_OffsetRect(&square, 50, 0);
        }
    }
}

// Shows the stroke in progress. Point sampling marks each recorded point; rectangle sampling
// frames the area between the first and last sample points. Both appear only in the composition
// window, but the event is marked handled in either case.
void drawSamplingWindow(PF_InData* in, PF_EventExtra* e, KORVANTA_DATA& data, bool pointStyle,
                        bool median) {
    PF_ContextH ctx = e->contextH;
    if (data.dragging) {
        if (pointStyle) {
            if (windowOf(e) == PF_Window_COMP) {
                // Half the side of the mark: 2 x 2 for a plain sample, 4 x 4 for a median one. The
                // points are already in window coordinates and need no transform.
                const int d = median ? 2 : 1;
                for (const PF_Point& p : MousePoints()) {
                    PF_LRect r{p.h - d, p.v - d, p.h + d, p.v + d};
                    PF_InvertRect(in, ctx, &r);
                }
            }
        } else if (data.keyer.Count_SamplePoints() >= 2) {
            PF_Point a = *data.keyer.Get_SamplePoint(0);
            PF_Point b = *data.keyer.Get_SamplePoint(data.keyer.Count_SamplePoints() - 1);
            PF_FixedPoint fixed{0, 0};
            // Sample points are in layer coordinates, so both corners are mapped to the window.
            // Input and output may be the same point, because the transforms read the input before
            // they write the output.
            Layer2CompFrame(in, e, &a, &a, &fixed);
            Layer2CompFrame(in, e, &b, &b, &fixed);
            if (windowOf(e) == PF_Window_COMP) {
                // The stroke may run in any direction, so the corners are sorted: (80, 10) and
                // (20, 60) give left 20, top 10, right 80, bottom 60.
                PF_LRect r{int16_t(std::min(a.h, b.h)), int16_t(std::min(a.v, b.v)),
                           int16_t(std::max(a.h, b.h)), int16_t(std::max(a.v, b.v))};
                PF_FrameRect(in, ctx, &r);
            }
        }
    }
    e->evt_out_flags |= PF_EO_HANDLED_EVENT;
}

// Runs a draw event in a fixed nesting: the drawing objects outside, the drawing globals within
// them, then beginDraw and finishDraw around the painting. The inner block ends the locks on state
// and data before finishDraw is called.
void doDraw(PF_InData* in, PF_OutData* out, PF_ParamDef** params, PF_LayerDef* output,
            PF_EventExtra* e) {
    EventObjects o(in, out, params, output, e);
    // The drawing globals are cleared however the drawing ends, before the objects go.
    DrawingScope scope(&o.gui, o.gui.getDrawingUtils());
    o.gui.beginDraw();
    {
        StateLock state = lockState(in, params);
        DataLock data = lockData(in);
        const TWS::ParameterDef def(in, params);
        const bool pointStyle =
            def.GetMenuValue(ParamIndex(in, pid::SamplingStyle)) == int(SamplingStyleChoice::Point);
        const bool median = def.GetBoolValue(ParamIndex(in, pid::MedianSample));
        const PF_WindowType w = windowOf(e);
        if (isSamplingWindow(w)) {
            drawSamplingWindow(in, e, *data, pointStyle, median);
        } else if (w == PF_Window_EFFECT && !data->dragging) {
            e->evt_out_flags |= PF_EO_HANDLED_EVENT;
            drawEffectControl(in, out, e, *data, *state);
        }
    }
    o.gui.finishDraw();
}

// The shift is done unsigned because left-shifting a negative value was undefined before C++20. A
// coordinate of -3 becomes 0xFFFD0000, which is -3 in 16.16.
void toFixedPoint(const PF_Point* in, PF_FixedPoint& f) {
    f.x = PF_Fixed(uint32_t(in->h) << 16);
    f.y = PF_Fixed(uint32_t(in->v) << 16);
}
// Whole pixels are rounded down, not toward zero: 1.75 gives 1 and -0.5 gives -1. The fraction
// survives only in fixedOut, which may be null.
void fromFixedPoint(const PF_FixedPoint& f, PF_Point* out, PF_FixedPoint* fixedOut) {
    out->h = f.x >> 16;
    out->v = int16_t(uint32_t(f.y) >> 16);
    if (fixedOut != nullptr) *fixedOut = f;
}

}  // namespace

// Created on the first call and shared by all callers, so every effect instance in the process
// sees the same list.
std::vector<PF_Point>& MousePoints() {
    static std::vector<PF_Point> points;
    return points;
}

void TellUser(PF_OutData* out_data, const char* text) {
    if (out_data == nullptr) return;
    out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
    // The text goes through "%s" so that a percent sign in it is not taken as a format.
    std::snprintf(out_data->return_msg, sizeof out_data->return_msg, "%s", text);
}

// Takes a parameter id, not an index. An id with no usable entry in params is ignored, so callers
// need not check first.
void MarkChanged(PF_InData* in_data, PF_ParamDef** params, int id) {
    const int index = ParamIndex(in_data, id);
    if (params == nullptr || index < 0 || index >= in_data->num_params || params[index] == nullptr)
        return;
    params[index]->uu.change_flags |= PF_ChangeFlag_CHANGED_VALUE;
}

// In a layer window one step leads from the window to the layer. Here and in the three transforms
// below, a missing callback skips its step and leaves the point as it was.
void LayerFrame2Layer(PF_InData*, PF_EventExtra* e, PF_Point* in, PF_Point* out,
                      PF_FixedPoint* fixedOut) {
    PF_FixedPoint f;
    toFixedPoint(in, f);
    if (e->cbs.frame_to_source) e->cbs.frame_to_source(e->cbs.refcon, e->contextH, &f);
    fromFixedPoint(f, out, fixedOut);
}
void CompFrame2Layer(PF_InData* in_data, PF_EventExtra* e, PF_Point* in, PF_Point* out,
                     PF_FixedPoint* fixedOut) {
    PF_FixedPoint f;
    toFixedPoint(in, f);
    // The order matters: first from the window to the composition, then from the composition to
    // the layer at the current time.
    if (e->cbs.frame_to_source) e->cbs.frame_to_source(e->cbs.refcon, e->contextH, &f);
    if (e->cbs.comp_to_layer)
        e->cbs.comp_to_layer(e->cbs.refcon, e->contextH, in_data->current_time,
                             A_long(in_data->time_scale), &f);
    fromFixedPoint(f, out, fixedOut);
}
void Layer2CompFrame(PF_InData* in_data, PF_EventExtra* e, PF_Point* in, PF_Point* out,
                     PF_FixedPoint* fixedOut) {
    PF_FixedPoint f;
    toFixedPoint(in, f);
    // The reverse of CompFrame2Layer, so the two steps run in the opposite order.
    if (e->cbs.layer_to_comp)
        e->cbs.layer_to_comp(e->cbs.refcon, e->contextH, in_data->current_time,
                             A_long(in_data->time_scale), &f);
    if (e->cbs.source_to_frame) e->cbs.source_to_frame(e->cbs.refcon, e->contextH, &f);
    fromFixedPoint(f, out, fixedOut);
}
void Layer2LayerFrame(PF_InData*, PF_EventExtra* e, PF_Point* in, PF_Point* out,
                      PF_FixedPoint* fixedOut) {
    PF_FixedPoint f;
    toFixedPoint(in, f);
    if (e->cbs.source_to_frame) e->cbs.source_to_frame(e->cbs.refcon, e->contextH, &f);
    fromFixedPoint(f, out, fixedOut);
}

// Tells whether sampling may take the click. Only a tool that was successfully read and is not the
// arrow gives false; Premiere, a missing suite and a failed query all give true, so sampling keeps
// working where the tool cannot be determined.
bool current_tool_is_pointer(PF_InData* in_data, PF_OutData* out_data) {
    if (in_data->appl_id == PF_ApplId_PREMIERE) return true;
    void* s = nullptr;
    if (Korvanta_AcquireSuite(in_data, out_data, kAEPluginHelperSuite, kAEPluginHelperSuiteVersion1,
                              &s, true) != PF_Err_NONE ||
        s == nullptr)
        return true;
    PF_SuiteTool tool = PF_SuiteTool_ARROW;
    const PF_Err err = static_cast<PF_HelperSuite1*>(s)->PF_GetCurrentTool(&tool);
    // Given back whether or not the query worked; a failed query counts as the arrow.
    Korvanta_ReleaseSuite(in_data, out_data, kAEPluginHelperSuite, kAEPluginHelperSuiteVersion1,
                          true);
    return err != PF_Err_NONE || tool == PF_SuiteTool_ARROW;
}

// Entry point for UI events. Without sequence data there is nothing to work on, so the event is
// passed over without an error.
PF_Err HandleEvent(PF_InData* in, PF_OutData* out, PF_ParamDef** params, PF_LayerDef* output,
                   PF_EventExtra* e) {
    if (e == nullptr || in->sequence_data == nullptr) return PF_Err_NONE;
    PF_EventType type = e->e_type;
    // Drags can arrive as click events with send_drag already set. Without this they would restart
    // the click handling on each mouse move.
    if (type == PF_Event_DO_CLICK && e->u.do_click.send_drag) type = PF_Event_DRAG;
    const PF_WindowType w = windowOf(e);
    if (in->global_data != nullptr && (type == PF_Event_DO_CLICK || type == PF_Event_DRAG) &&
        isSamplingWindow(w)) {
        // With sampling off, or another host tool active, the click is returned without the
        // handled flag, so the host can use it itself. Draw events are not subject to this test.
        if (!TWS::ParameterDef(in, params).GetBoolValue(ParamIndex(in, pid::SampleOn)))
            return PF_Err_NONE;
        if (!current_tool_is_pointer(in, out)) return PF_Err_NONE;
    }
    switch (type) {
        case PF_Event_DRAG:
            DoDrag(in, out, params, output, e);
            // Clicks refresh through commonClickTail, drags refresh here. Draw events do not,
            // since a refresh would request yet another draw.
            refreshTail(in, out, params, output, e);
            break;
        case PF_Event_DRAW:
            doDraw(in, out, params, output, e);
            break;
        case PF_Event_DO_CLICK:
            if (isSamplingWindow(w))
                clickSamplingWindow(in, out, params, output, e);
            else if (w == PF_Window_EFFECT)
                clickEffectWindow(in, out, params, output, e);
            break;
        default:
            break;
    }
    return PF_Err_NONE;
}

}  // namespace korv
