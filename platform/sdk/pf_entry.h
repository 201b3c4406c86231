// The plug-in's one exported function. A host resolves it by PF_ENTRY_POINT_NAME.
#pragma once

#include "platform/sdk/pf_callbacks.h"

extern "C" __attribute__((visibility("default"))) PF_Err EntryPointFunc(
    PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
    PF_LayerDef* output, void* extra);
