// A re-entrant critical region: the thread that holds it may enter again, and must exit once
// for every successful enter. Results are OSStatus codes; nothing here throws or crashes on a
// null or deleted region id.
#pragma once

#include "platform/os/types.h"

struct OpaqueMPCriticalRegionID;
using MPCriticalRegionID = OpaqueMPCriticalRegionID*;

// Wait limits: milliseconds when positive, microseconds when negative (-1 is 1 us).
using Duration = int32_t;
inline constexpr Duration kDurationImmediate = 0;
inline constexpr Duration kDurationForever = 0x7fffffff;  // the longest wait: no time-out

enum : OSStatus {
    kMPTimeoutErr = -29296,                // the wait ended before the region was free
    kMPInsufficientResourcesErr = -29298,  // exit by a thread that does not hold the region,
                                           // or delete of a region that is held
    kMPInvalidIDErr = -29299,              // null or unknown region id
};

// Makes a new, free region. noErr, or paramErr for a null out-pointer.
OSStatus MPCreateCriticalRegion(MPCriticalRegionID* criticalRegion);
// Deletes a free region. noErr, kMPInvalidIDErr, or kMPInsufficientResourcesErr while any
// thread holds it (it then stays).
OSStatus MPDeleteCriticalRegion(MPCriticalRegionID criticalRegion);
// Enters, waiting at most timeout. noErr, kMPTimeoutErr or kMPInvalidIDErr.
OSStatus MPEnterCriticalRegion(MPCriticalRegionID criticalRegion, Duration timeout);
// Leaves once. noErr, kMPInvalidIDErr, or kMPInsufficientResourcesErr when the calling thread
// does not hold the region (nothing changes).
OSStatus MPExitCriticalRegion(MPCriticalRegionID criticalRegion);
