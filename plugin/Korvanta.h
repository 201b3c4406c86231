// The effect's entry function and its command handlers.
//
// EntryPointFunc hands each command to its handler and is the one place where exceptions
// become host error codes: an int thrown below is returned as the error, anything else as 512
// (PF_Err_INTERNAL_STRUCT_DAMAGED). Render and smart render run inside the process-wide render
// guard, one at a time.
#pragma once

#include <functional>

#include "platform/sdk/pf_entry.h"
#include "platform/sdk/pf_extras.h"

namespace korv {

// Runs `handler` and translates what it throws, as the entry function does.
PF_Err Guarded(const std::function<PF_Err()>& handler) noexcept;

// Runs `handler` while holding the render guard (re-entrant for the thread holding it).
PF_Err WithRenderGuard(const std::function<PF_Err()>& handler);

PF_Err About(PF_InData* in_data, PF_OutData* out_data);
PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data);
PF_Err GlobalSetdown(PF_InData* in_data, PF_OutData* out_data);
// Builds fresh sequence data, destroying any the in-data still holds. 0, or 4 when the memory
// cannot be had (both sequence-data fields are then null).
PF_Err SequenceSetup(PF_InData* in_data, PF_OutData* out_data);
// Destroys the sequence data (set-down and flatten alike); the keyer state survives only in
// the "Select" parameter.
PF_Err SequenceSetdown(PF_InData* in_data, PF_OutData* out_data);

// Suite access for the custom UI and parameter supervision. 0 with *suite set, or 516
// (PF_Err_BAD_CALLBACK_PARAM): silently on hosts before interface version 12 or when quiet,
// otherwise with "Not able to acquire <name>" shown to the user.
PF_Err Korvanta_AcquireSuite(PF_InData* in_data, PF_OutData* out_data, const char* name,
                             long version, void** suite, bool quiet);
PF_Err Korvanta_ReleaseSuite(PF_InData* in_data, PF_OutData* out_data, const char* name,
                             long version, bool quiet);

// The host's utility callbacks as the latest handled command gave them (null before any).
PF_UtilCallbacks* HostUtils();

bool isPremiereHackEnabled(PF_InData* in_data);
PF_Err KorvantaHelp_Start(PF_InData* in_data);

}  // namespace korv
