// The two passes of the render over the keyed alpha: the histogram that the alpha-levels control
// draws, and the alpha levels themselves.
#pragma once

#include "engine/adapter/korv_wrap_sa.h"
#include "platform/records/Gamma.h"
#include "platform/sdk/pf_types.h"

namespace korv {

// The alpha histogram of the key destination into data.alphaHistogram (cleared first; 256 bins
// for 8-bit and float, 32769 for 16-bit, data.histogramIs16Bit saying which), counted only when
// `written` says the render wrote the destination's pixels. Float alphas count at a x 255,
// truncated and limited to 0..255.
void CountAlphaHistogram(KORVANTA_DATA& data, PF_LayerDef* world, bool isFloat, bool written);

// The alpha levels on the key destination; nothing at the identity levels. 8-bit and 16-bit
// through a table, float through the iterate-float suite (skipped on hosts up to 12.11). The
// suite's acquisition error, 1 when the iteration threw, else 0.
PF_Err ApplyAlphaLevels(PF_InData* in_data, PF_OutData* out_data, PF_LayerDef* world, bool isFloat,
                        TWS::Gamma& levels);

}  // namespace korv
