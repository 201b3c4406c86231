// The effect's custom user interface: events in the effect-controls, composition and layer
// windows (tool grids, Auto Compute, the histogram control, sampling strokes), parameter
// supervision, and what they share.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/adapter/korv_wrap_sa.h"
#include "platform/sdk/pf_extras.h"
#include "plugin/ArbState.h"

namespace korv {

// ---- entry points of the two commands -----------------------------------------------------
PF_Err HandleEvent(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef** params,
                   PF_LayerDef* output, PF_EventExtra* extra);
PF_Err SuperviseParam(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef** params,
                      PF_LayerDef* output, PF_UserChangedParamExtra* extra);

// ---- tools ------------------------------------------------------------------------------------
// The name the grids and the info palette show for tool number `tool`; "" for none.
const char* ToolName(int tool);
// The tool number of a name as the grids show it (case matters), or of its number written
// out; 0 when it is neither.
int ToolByName(const char* name);
inline constexpr int kToolSelectBg = 1, kToolFineTuning = 4;

// ---- sampling ----------------------------------------------------------------------------
using Transform = void (*)(PF_InData*, PF_EventExtra*, PF_Point* in, PF_Point* out,
                           PF_FixedPoint* fixedOut);
void LayerFrame2Layer(PF_InData*, PF_EventExtra*, PF_Point* in, PF_Point* out, PF_FixedPoint*);
void CompFrame2Layer(PF_InData*, PF_EventExtra*, PF_Point* in, PF_Point* out, PF_FixedPoint*);
void Layer2CompFrame(PF_InData*, PF_EventExtra*, PF_Point* in, PF_Point* out, PF_FixedPoint*);
void Layer2LayerFrame(PF_InData*, PF_EventExtra*, PF_Point* in, PF_Point* out, PF_FixedPoint*);

// The pixel at (x, y) of the cached frame on 0..65535 with alpha 0; outside the frame (or with
// no frame) all zero.
pixeli getSamplePixel(int x, int y, const KorvWrapSABufferPtr* frame);
// With median: the luminance median of the 3 x 3 neighbourhood, neighbours clamped to the frame.
pixeli samplePixel(int x, int y, const KorvWrapSABufferPtr* frame, bool median);

// One drag event of a sampling stroke in the composition or layer window. Returns 1.
int DoDragRect(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef** params, Transform transform,
               PF_EventExtra* extra);
// In Premiere Pro, which renders no frame for the UI to keep, the source layer at the current
// time becomes the cached frame; elsewhere nothing. A failed check-out leaves it as it was.
void getTemporalImage(PF_InData* in_data, KorvWrapSABufferPtr* frame, KorvWrapSA* keyer);
// The automatic key on the cached frame. False, with the reason in the return message and the
// key as it was, when there is no frame or the keyer finds no key in it ("no backing found").
bool AutoCompute(PF_OutData* out_data, KorvWrapSABufferPtr* frame, KorvWrapSA* keyer);

// Rectangle strokes read at most this many pixels: a larger rectangle is thinned, every row
// and column taken at an even step.
inline constexpr int kMaxRectSamples = kKorvMaxSamples;

// The raw window points of the point-sampling drag in progress.
std::vector<PF_Point>& MousePoints();

// ---- parameter helpers shared by the events and the supervision ---------------------------
void KorvantaSetFineTuning(const KorvantaData& state, PF_InData*, PF_OutData*, PF_ParamDef**,
                           bool expand);
void KorvantaSetFineTuningQuick(const KorvantaData& state, PF_InData*, PF_OutData*, PF_ParamDef**);
bool KorvantaHistogramChange(PF_InData*, KORVANTA_DATA*, PF_ParamDef**);
// The slider drag of the fine-tuning sliders in the effect-controls window.
void DoSliderDrag(PF_InData*, PF_OutData*, PF_ParamDef**, PF_EventExtra*, KORVANTA_ARB_DATA&,
                  KORVANTA_DATA&);
// The slider fraction under x on a control from left to right: the track runs from left + 20
// to right - 13; a control too narrow for a track gives 0.
float SliderFraction(int x, int left, int right);

void MarkChanged(PF_InData* in_data, PF_ParamDef** params, int id);
// A message for the user, cut to the host's return message.
void TellUser(PF_OutData* out_data, const char* text);

}  // namespace korv
