// Sampling strokes over the source image, the pixel readers of the cached frame and the
// automatic key.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>
#include <vector>

#include "engine/model/auto_key.h"
#include "engine/model/median.h"
#include "framework/HostHandles.h"
#include "framework/ParameterDef.h"
#include "plugin/CustomUI.h"
#include "plugin/DrawShims.h"
#include "plugin/Globals.h"
#include "plugin/KeyerOps.h"
#include "plugin/ParamTable.h"

namespace korv {
namespace {

// The position in this table is the tool number, which ToolName and ToolByName both rely on, so an
// entry put in the middle renumbers those after it. Empty strings hold numbers that have no tool:
// 0, and 9 to 16 between "Restore Detail" (8) and "Spill Plus" (17).
constexpr const char* kToolNames[] = {"",
                                      "Select BG Color",
                                      "Clean BG Noise",
                                      "Clean FG Noise",
                                      "Fine Tuning",
                                      "Spill Sponge",
                                      "Matte Sponge",
                                      "Make FG Transparent",
                                      "Restore Detail",
                                      "",
                                      "",
                                      "",
                                      "",
                                      "",
                                      "",
                                      "",
                                      "",
                                      "Spill Plus",
                                      "Matte Plus",
                                      "Detail Plus",
                                      "Spill Minus",
                                      "Matte Minus",
                                      "Detail Minus"};

// Truncates toward zero (12.9 gives 12). NaN becomes 0 and the range is clamped first, because
// converting an out-of-range double to int is undefined.
int toInt(double v) {
    if (!(v == v)) return 0;
    return int(std::clamp(v, -2147483648.0, 2147483647.0));
}

// 257 is 65535 / 255, so both ends map exactly: 0 to 0 and 255 to 65535; 128 gives 32896.
uint16_t from8(uint8_t v) {
    return uint16_t(v * 257);
}
// Doubles the value less one: 1 gives 1, 16384 gives 32767, 32768 gives 65535, and anything larger
// stays at 65535. Zero needs its own case, since -1 would wrap to 65535.
uint16_t from16(uint16_t v) {
    return v == 0 ? 0 : uint16_t(std::min<int>(2 * v - 1, 65535));
}
// 1.0 is full scale, and the added half rounds to nearest: 0.5 gives 32767.5, then 32768. Values
// below 0 or above 1 saturate, and NaN reads as 0.
uint16_t fromFloat(float v) {
    if (!(v == v)) return 0;
    const float s = std::clamp(v * 65535.0f, 0.0f, 65535.0f);
    return uint16_t(s + 0.5f);
}

bool hasPixels(const KorvWrapSABufferPtr* f) {
    return f != nullptr && f->world != nullptr && f->world->data != nullptr &&
           f->world->width > 0 && f->world->height > 0;
}

// The whole cached frame as keyer pixels (alpha 0); empty when it cannot be had.
std::vector<pixeli> wholeFrame(const KorvWrapSABufferPtr* f) {
    std::vector<pixeli> out;
    if (!hasPixels(f)) return out;
    const size_t w = size_t(f->world->width), h = size_t(f->world->height);
    try {
        // Running out of memory gives the same empty result as a missing frame, so callers need
        // one test only.
        out.resize(w * h);
    } catch (const std::bad_alloc&) {
        return {};
    }
    // The result is packed by rows without the world's row padding: with w = 4, pixel (1, 2) lands
    // at index 9.
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) out[y * w + x] = getSamplePixel(int(x), int(y), f);
    return out;
}

struct ScaleXY {
    double x, y;
};
// A zero denominator counts as no scaling rather than dividing by zero.
double ratio(A_long num, A_long den) {
    return den == 0 ? 1.0 : double(num) / double(den);
}
// Factors from layer coordinates to cached-frame pixels. The downsampling stored by
// refreshCachedFrame wins over that of the current call, because the frame's size follows the
// render that filled it. Each axis falls back on its own when its stored pair holds a zero. A
// stored 1/2 takes layer column 300 to frame column 150.
ScaleXY sampleScale(const PF_InData* in, const KORVANTA_DATA& d) {
    ScaleXY s{ratio(in->downsample_x.num, A_long(in->downsample_x.den)),
              ratio(in->downsample_y.num, A_long(in->downsample_y.den))};
    if (d.sampleArea[0] != 0 && d.sampleArea[1] != 0) s.x = ratio(d.sampleArea[0], d.sampleArea[1]);
    if (d.sampleArea[2] != 0 && d.sampleArea[3] != 0) s.y = ratio(d.sampleArea[2], d.sampleArea[3]);
    return s;
}

void info(PF_EventExtra* e, const char* text) {
    PF_DrawInfoText(&e->cbs, text);
}

// Every pixel of the rectangle of the first and last sample points, read in row order and
// appended to the keyer's list. A rectangle of more pixels than the list holds is thinned:
// every step-th row and column, the same step both ways. Returns the step.
int appendRectangle(KorvWrapSA& k, const KorvWrapSABufferPtr* f, ScaleXY s, bool median) {
    // Needs the recorded points in layer coordinates, since the scaling happens here. With nothing
    // to read it appends nothing and returns 1, which callers take as not thinned.
    if (k.Count_SamplePoints() == 0 || !hasPixels(f)) return 1;
    const PF_Point a = *k.Get_SamplePoint(0), b = *k.Get_SamplePoint(k.Count_SamplePoints() - 1);
    const int W = f->world->width, H = f->world->height;
    // A stroke may run in any direction, so the corners are sorted per axis and then cut to the
    // frame. Points (300, 40) and (100, 90) at scale 0.5 give columns 50 to 150 and rows 20 to 45,
    // both ends included.
    const int x0 = std::max(toInt(std::min(a.h, b.h) * s.x), 0);
    const int x1 = std::min(toInt(std::max(a.h, b.h) * s.x), W - 1);
    const int y0 = std::max(toInt(std::min(a.v, b.v) * s.y), 0);
    const int y1 = std::min(toInt(std::max(a.v, b.v) * s.y), H - 1);
    if (x1 < x0 || y1 < y0) return 1;
    // 64-bit counts keep the product in the loop below from overflowing on large frames.
    const int64_t cols = int64_t(x1) - x0 + 1, rows = int64_t(y1) - y0 + 1;
    // The division rounds up to count the columns and rows really visited: 5 columns at step 2 are
    // 0, 2 and 4, so (5 + 1) / 2 = 3.
    int step = 1;
    while (((cols + step - 1) / step) * ((rows + step - 1) / step) > kMaxRectSamples) ++step;
    for (int y = y0; y <= y1; y += step)
        for (int x = x0; x <= x1; x += step) {
            pixeli p = samplePixel(x, y, f, median);
            k.SamplePixel(kKorvSampleAppend, p);
        }
    return step;
}

// Counts DoDragRect events across strokes and is not reset between them. Its lowest bit picks the
// mid-stroke events that are applied on Premiere.
uint32_t g_dragCounter = 0;
// Cleared the first time a render during a drag is noticed, so the WireFrame advice appears once
// for as long as the plug-in stays loaded.
bool g_wireFrameMessagePending = true;

}  // namespace

// Gives an empty string, not null, for a number out of range, so the result can go straight into a
// format string.
const char* ToolName(int tool) {
    if (tool < 0 || tool >= int(std::size(kToolNames))) return "";
    return kToolNames[tool];
}

// Accepts an exact, case-sensitive name or a decimal number; 0 means no such tool. "Spill Plus"
// and "17" both give 17, while "9" (an unnamed slot) and "4x" (trailing text) give 0.
int ToolByName(const char* name) {
    if (name == nullptr || *name == 0) return 0;
    for (int t = 1; t < int(std::size(kToolNames)); ++t)
        if (*kToolNames[t] != 0 && std::string_view(kToolNames[t]) == name) return t;
    char* end = nullptr;
    const long n = std::strtol(name, &end, 10);
    if (end != nullptr && *end == 0 && n > 0 && n < long(std::size(kToolNames)) &&
        *kToolNames[n] != 0)
        return int(n);
    return 0;
}

// Channels come out on the 16-bit scale 0 to 65535 whatever the frame's depth, with alpha 0. A
// point outside the frame, or a frame without pixels, reads as black.
pixeli getSamplePixel(int x, int y, const KorvWrapSABufferPtr* f) {
    pixeli out{0, 0, 0, 0};
    if (!hasPixels(f) || x < 0 || y < 0 || x >= f->world->width || y >= f->world->height)
        return out;
    // Rows are found through rowbytes, as a world's rows may be wider than their pixels.
    const auto* row = static_cast<const uint8_t*>(static_cast<const void*>(f->world->data)) +
                      size_t(y) * size_t(f->world->rowbytes);
    if (f->depth == 16) {
        const PF_Pixel16& p = reinterpret_cast<const PF_Pixel16*>(row)[x];
        out = {from16(p.red), from16(p.green), from16(p.blue), 0};
    } else if (f->depth == 8) {
        const PF_Pixel& p = reinterpret_cast<const PF_Pixel*>(row)[x];
        out = {from8(p.red), from8(p.green), from8(p.blue), 0};
    } else {
        const PF_PixelFloat& p = reinterpret_cast<const PF_PixelFloat*>(row)[x];
        out = {fromFloat(p.red), fromFloat(p.green), fromFloat(p.blue), 0};
    }
    return out;
}

// The median is taken over the 3 x 3 block around the point. At the border the nearest pixels are
// repeated instead of reading black from outside: at corner (0, 0) of a larger frame, that pixel
// counts four times among the nine.
pixeli samplePixel(int x, int y, const KorvWrapSABufferPtr* f, bool median) {
    if (!median || !hasPixels(f)) return getSamplePixel(x, y, f);
    const int W = f->world->width, H = f->world->height;
    pixeli nine[9];
    int i = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            nine[i++] =
                getSamplePixel(std::clamp(x + dx, 0, W - 1), std::clamp(y + dy, 0, H - 1), f);
    return eval_median_pixel(nine);
}

// Fills the frame from the input layer (parameter 0) at the current time, on Premiere only.
// Failures are silent, so the caller has to test the frame again afterwards, as DoDragRect does.
void getTemporalImage(PF_InData* in_data, KorvWrapSABufferPtr* frame, KorvWrapSA* keyer) {
    if (in_data->appl_id != PF_ApplId_PREMIERE || in_data->inter.checkout_param == nullptr) return;
    PF_ParamDef layer{};
    if (in_data->inter.checkout_param(in_data->effect_ref, 0, in_data->current_time,
                                      in_data->time_step, in_data->time_scale,
                                      &layer) != PF_Err_NONE)
        return;
    PF_LayerDef& l = layer.u.ld;
    const PF_UtilCallbacks* u = in_data->utils;
    if (l.data != nullptr && l.width > 0 && l.height > 0 && u != nullptr && u->copy != nullptr &&
        frame->create(l.width, l.height, keyer->getNumBits()) == PF_Err_NONE)
        u->copy(in_data->effect_ref, &l, frame->world, nullptr, nullptr);
    // Reached whether or not the copy took place, so that the successful check-out above is paired
    // with a check-in.
    if (in_data->inter.checkin_param != nullptr)
        in_data->inter.checkin_param(in_data->effect_ref, &layer);
}

bool AutoCompute(PF_OutData* out_data, KorvWrapSABufferPtr* frame, KorvWrapSA* keyer) {
    std::vector<pixeli> px = wholeFrame(frame);
    if (px.empty()) {
        TellUser(out_data, "Auto Compute: no frame has been rendered yet.");
        return false;
    }
    // A non-empty pixel list implies that hasPixels held, so frame->world can be read here.
    const int status =
        keyer->auto_compute(px.data(), frame->world->width, frame->world->height, 0.0f, 0.0f);
    if (status == kKorvAutoOk) return true;
    char text[PF_MAX_EFFECT_MSG_LEN + 1];
    std::snprintf(text, sizeof text, "Auto Compute: %s; the key is unchanged.",
                  korv_auto_status_text(status));
    TellUser(out_data, text);
    return false;
}

// Handles one event of a sampling stroke, first click to last drag. The point is recorded and
// sampled, the collected colours are applied on release, and the keyer's block is stored back into
// the locked state. Between events the stroke lives in the keyer's lists, MousePoints and
// continue_refcon. The early returns leave the state's block as it was; damaged or unlockable data
// is thrown as an int.
int DoDragRect(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef** params, Transform transform,
               PF_EventExtra* e) {
    const int selectIndex = ParamIndex(in_data, pid::Select);
    const TWS::ParameterDef def(in_data, params);
    TWS::KorvantaGetAndLockHandle<KORVANTA_ARB_DATA> state(in_data, def.GetArbData(selectIndex));
    TWS::KorvantaGetAndLockHandle<KORVANTA_DATA> data(in_data, in_data->sequence_data);
    if (!state || !data ||
        TWS::HostHandleSize(in_data, state.handle()) != sizeof(KORVANTA_ARB_DATA))
        throw int(PF_Err_INTERNAL_STRUCT_DAMAGED);
    KorvWrapSA& k = data->keyer;
    const bool premiere = in_data->appl_id == PF_ApplId_PREMIERE;
    k.SetupAEvars(nullptr, nullptr, in_data, out_data, nullptr);
    k.SetKorvantaData(&state->block);
    const bool pointStyle = def.GetMenuValue(ParamIndex(in_data, pid::SamplingStyle)) ==
                            int(SamplingStyleChoice::Point);
    const bool median = def.GetBoolValue(ParamIndex(in_data, pid::MedianSample));
    k.smartSelectBG = def.GetBoolValue(ParamIndex(in_data, pid::SmartSample));
    const int tool = state->currentTool;
    // The state counts tools from 1 and the keyer from 0: "Select BG Color" is 1 here and 0 there.
    k.currentTool = tool - 1;
    const bool last = e->u.do_click.last_time != 0;

    MousePoints().push_back(e->u.do_click.screen_point);
    PF_Point pt = e->u.do_click.screen_point;
    PF_FixedPoint fixed{0, 0};
    transform(in_data, e, &pt, &pt, &fixed);
    e->u.do_click.send_drag = 1;
    e->u.do_click.continue_refcon[0] = 0;
    e->u.do_click.continue_refcon[1] = fixed.x;
    e->u.do_click.continue_refcon[2] = fixed.y;

    KorvWrapSABufferPtr* frame = &data->cachedFrame;
    frame->setAE(in_data, out_data);
    if (!hasPixels(frame)) getTemporalImage(in_data, frame, &k);
    if (!hasPixels(frame)) {
        info(e, "Empty Offscreen Buf");
        return 1;
    }
    const ScaleXY s = sampleScale(in_data, *data);
    // Point style converts to frame pixels at once. Rectangle style keeps layer coordinates
    // because appendRectangle scales the recorded points itself, and scaling here too would do it
    // twice. At scale 0.5, column 300 is recorded as 150 for a point and as 300 for a rectangle.
    const int px = pointStyle ? toInt(pt.h * s.x) : pt.h;
    const int py = pointStyle ? toInt(pt.v * s.y) : pt.v;
    int W = frame->world->width, H = frame->world->height;
    int qx = px, qy = py;
    if (premiere) {
        W = toInt(W / s.x);
        H = toInt(H / s.y);
        if (in_data->width > 0 && in_data->height > 0) {
            qx = toInt(float(W) * float(px) / float(in_data->width));
            qy = toInt(float(H) * float(py) / float(in_data->height));
        }
    }
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow.
    qx = std::clamp(qx, 0, std::max(W - 1, 0));
    qy = std::clamp(qy, 0, std::max(H - 1, 0));
    if (qx >= W || qy >= H) {
        char text[64];
        std::snprintf(text, sizeof text, "Out of Bounds X: %3i, Y: %3i", qx, qy);
        info(e, text);
        return 1;
    }
    const pixeli sample = pointStyle ? samplePixel(qx, qy, frame, median) : pixeli{0, 0, 0, 0};
    const PF_Point recorded{int16_t(px), int16_t(py)};
    if (!k.Found_SamplePoint(recorded)) k.Add_SamplePoint(recorded);
    {
        char text[96];
        std::snprintf(text, sizeof text, "%s  r: %3i, g: %3i, b: %3i", ToolName(tool), sample.r,
                      sample.g, sample.b);
        info(e, text);
    }

    const bool fineTuning = tool == kToolFineTuning;
    if (pointStyle) {
        pixeli p = sample;
        // continue_refcon[3] is 0 on the first event of a stroke and set to 1 near the end of this
        // function, so the first point starts a new list and later ones add to it.
        k.SamplePixel(
            e->u.do_click.continue_refcon[3] == 0 ? kKorvSampleRestart : kKorvSampleAppend, p);
    } else if (fineTuning) {
        pixeli none{0, 0, 0, 0};
        // The rectangle changes with each event, so its list is rebuilt from nothing. The other
        // tools wait for release to do this, as they apply nothing before then.
        k.SamplePixel(kKorvSampleClear, none);
        appendRectangle(k, frame, s, median);
    }
    if (fineTuning) {
        // Registers the tuning colour; the sliders then show the key's values at it.
        pixeli none{0, 0, 0, 0};
        k.SamplePixel(kKorvSampleApply, none);
        // The block must be read back before the sliders are set from it.
        keyer_ops::readBack(k, state->block);
        KorvantaSetFineTuningQuick(state->block, in_data, out_data, params);
    }

    ++g_dragCounter;
    bool release = last;
    if (!last) {
        if (premiere && (g_dragCounter & 1u)) {
            release = true;
        } else {
            // Render reads this flag and notes in renderedDuringDrag that a frame was rendered
            // mid-stroke.
            data->dragging = true;
        }
    } else if (premiere) {
        out_data->out_flags |= PF_OutFlag_FORCE_RERENDER;
    }
    if (release) {
        if (fineTuning) {
            // The colour was already applied above during this event, so release has only the flag
            // left to set.
            state->fineTuningArmed = 1;
        } else {
            int step = 1;
            if (!pointStyle) {
                pixeli none{0, 0, 0, 0};
                k.SamplePixel(kKorvSampleClear, none);
                step = appendRectangle(k, frame, s, median);
            }
            pixeli none{0, 0, 0, 0};
            k.SamplePixel(kKorvSampleApply, none);
            if (step > 1) {
                char text[96];
                std::snprintf(text, sizeof text, "%s: rectangle thinned to every %d. pixel",
                              ToolName(tool), step);
                info(e, text);
            }
            // Runs after the sampled colour has been applied, and is left out when the whole frame
            // cannot be had.
            if (tool == kToolSelectBg && k.smartSelectBG) {
                std::vector<pixeli> whole = wholeFrame(frame);
                if (!whole.empty())
                    k.DoSmartSelectBG(whole.data(), frame->world->width, frame->world->height);
            }
        }
        // A mid-stroke release on Premiere keeps the points, because the rectangle still needs its
        // first corner for the events to come.
        if (!(premiere && !last)) {
            k.Clear_SamplePoints();
            MousePoints().clear();
        }
        data->dragging = false;
        if (data->renderedDuringDrag) {
            if (g_wireFrameMessagePending)
                TellUser(out_data,
                         "Korvanta: use WireFrame Interactions (see Preferences) to avoid updating "
                         "display while sampling");
            g_wireFrameMessagePending = false;
            data->renderedDuringDrag = false;
        }
    }
    e->u.do_click.continue_refcon[3] = 1;
    // Has to follow all keyer work above, and precede the lastStroke copy below, which takes the
    // block from the state.
    k.GetKorvantaData(&state->block);
    // Elsewhere the parameter is marked changed at the end of the stroke only; Premiere gets it on
    // each event that reaches this point.
    if (last || premiere) {
        if (premiere) {
            data->lastStroke = state->block;
            data->lastStrokeValid = true;
        }
        MarkChanged(in_data, params, pid::Select);
    }
    return 1;
}

}  // namespace korv
