// Scalar types, result codes and the small records of the desktop OS services.
#pragma once

#include <cstdint>

using Ptr = char*;
using Handle = Ptr*;  // pointer to the master pointer; *h is the block while the handle lives
using Size = long;
using OSErr = int16_t;
using OSStatus = int32_t;
using Fixed = int32_t;  // 16.16
using Fract = int32_t;  // 2.30

// Result codes. The negative values follow the desktop convention; memNotLockedErr is ours.
enum : OSErr {
    noErr = 0,
    paramErr = -50,         // a negative size
    memFullErr = -108,      // the memory cannot be had (or the size is above kMaxHandleSize)
    nilHandleErr = -109,    // a null handle
    memWZErr = -111,        // not a live handle (never made, or already disposed)
    memNotLockedErr = -117  // unlock of a handle that is not locked (chosen)
};

// The platform rectangle: top, left, bottom, right; bottom and right one past the last row
// and column.
struct Rect {
    int16_t top, left, bottom, right;
};

// A colour on 0..65535 per channel.
struct RGBColor {
    uint16_t red, green, blue;
};
