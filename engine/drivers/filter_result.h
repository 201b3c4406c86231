// Results of the engine's frame filters (median, grain removal, box blurs, defocus).
#pragma once

// 1 on success (including "nothing to do"); negative on failure, the frame then unchanged.
enum KorvFilterResult : int {
    kFilterDone = 1,
    kFilterBadArgs = -1,   // null frame with a non-empty size, negative size, margins off the frame
    kFilterNoMemory = -2,  // a buffer size overflowed or the engine allocator gave none
};
