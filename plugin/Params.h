// Parameter set-up: declares the table of ParamTable.h to the host.
#pragma once

#include "platform/sdk/pf_callbacks.h"
#include "plugin/ParamTable.h"

namespace korv {

// Declares the 104 parameters and fills the global data's parameter map, which afterwards
// holds exactly the ids the host accepted, each at its index in the host's array. Returns 0
// with num_params 104; the error of the default keyer state when it cannot be made; or, when
// the host refuses a declaration, that declaration's error after the rest were declared (the
// map still mirrors the host, so lookups of the refused id throw 512). Throws 512 without
// global data.
PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                   PF_LayerDef* output);

}  // namespace korv
