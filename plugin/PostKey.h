// The post-key stages of the render: alpha cleaner, spill killer, colour matcher and light
// wrap, in that order, on the render's working pair. Each stage that runs writes scratch from
// current and, on success, the two swap, so that current always holds the latest result.
#pragma once

#include "framework/ParameterDef.h"
#include "lib/QVLib/AE/AEPixelBuffer.h"
#include "lib/QVLib/Pixel.h"
#include "platform/sdk/pf_extras.h"

namespace korv {

struct WorkingPair {
    PF_LayerDef* current;
    PF_LayerDef* scratch;
};

// Whether the chosen view (the right-hand one with split screen on) shows an intermediate
// product (matte, processed or adjust-light foreground, hybrid matte): no stage runs then.
bool PostKeySkipped(int view, bool split, int right);

// Whether any stage is switched on (a stage runs only when its switch is on; the colour matcher
// and the light wrap also need the "Background Layer").
bool AnyPostKeyStageOn(PF_InData* in_data, PF_ParamDef** params, const TWS::ParamMap& map);

// Runs every stage that is switched on. Returns 0, or the failing stage's result: the int it
// threw (517 when the user cancelled, 999 for a failed check) or 1 for any other exception,
// after printing "<stage> error". A failing stage leaves the pair as it was before it. Host
// errors of the "Background Layer" check-out and exceptions of the colour grabber are thrown;
// every check-out is checked in and every view released on every way out.
PF_Err RunPostKeyStages(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef** params,
                        const TWS::ParamMap& map, QVContext& context, WorkingPair& pair);

// Moves red, green and blue of the colour each by its amount -1..1: toward 0 for a negative
// amount, toward 255 for a positive one (0 leaves the channel, -1 gives 0, 1 gives 255). Alpha
// is copied.
QVLib::Pixel<QVLib::Channel8> AdjustColor(const QVLib::Pixel<QVLib::Channel8>& colour, float red,
                                          float green, float blue);

// "Comp Mode" entries ("None|Replace|Over|Under|Add|Screen|Multiply") as library modes.
inline constexpr int compModeMap[7] = {-1, 0, 2, 1, 4, 6, 5};

}  // namespace korv
