// The keyer state in host handles: the arbitrary-data callbacks of the "Select" parameter.
//
// Every state handle holds exactly one KORVANTA_ARB_DATA; a handle of any other size is treated
// as damaged and never read or written past its end. A damaged state is reported to the user
// as "Korvanta settings have been damaged." (return_msg with PF_OutFlag_DISPLAY_ERROR_MESSAGE).
#pragma once

#include "platform/sdk/pf_extras.h"
#include "plugin/ArbState.h"

namespace korv {

// A new handle holding the default state in *result. 0, or 4 (PF_Err_OUT_OF_MEMORY) when a
// handle cannot be had or locked; *result is then untouched and nothing is left allocated.
PF_Err CreateDefaultArb(PF_InData* in_data, PF_OutData* out_data, PF_Handle* result);

// Copies the whole state from *source into *destination. A null source or destination copies
// nothing (0). 512 when a handle cannot be locked, or, reported as damaged, when either handle
// is not the size of one state.
PF_Err CopyArb(PF_InData* in_data, PF_OutData* out_data, const PF_Handle* source,
               PF_Handle* destination);

// Compares two locked states into *result (PF_ArbCompare_EQUAL or _NOT_EQUAL); returns 0.
PF_Err CompareArbNoLock(PF_InData* in_data, PF_OutData* out_data, const KORVANTA_ARB_DATA* a,
                        const KORVANTA_ARB_DATA* b, PF_ArbCompareResult* result);

// The arbitrary-data command: checks the reference constant for selectors 0..7 (512 for a
// foreign one) and runs the selector. Selectors outside 0..10 answer 0; print size and print
// 515; scan 518. A missing extra record or result pointer is 516.
//
// Unflatten always leaves a usable state in its result: a flattened state of another size than
// the two forms', or one whose fields are unusable, is reported as damaged and the result holds
// the default state (returned as 0, so that the host keeps, and later disposes of, the handle).
// Copy and interpolate dispose of the handle they made when the copy fails.
PF_Err ArbitraryCallback(PF_InData* in_data, PF_OutData* out_data, PF_ArbParamsExtra* extra);

}  // namespace korv
