// Box and tent blurs of any library buffer, with separate radii along x and y.
//
// Each blur is two one-dimensional passes; a pass filters every row of its source and writes
// each filtered row as a column of its destination, so both directions read memory row by row
// and the second pass brings the frame back to its own orientation. Running sums make every
// output cost the same whatever the radius. Pixel buffers are filtered premultiplied by alpha,
// so the colour of transparent pixels does not bleed into their neighbours.
#pragma once

#include "lib/QVLib/Context.h"
#include "lib/QVLib/FrameBuffer.h"

namespace QVLib {

inline constexpr const char* kBlurFile = "Blur";

// The largest radius either blur accepts; larger radii (and NaN or infinities) fail the check.
inline constexpr float kMaxBlurRadius = 1.0e6f;

// A radius at or below this (compared in double precision) leaves its direction unfiltered.
// The float nearest 0.05 lies above it, so a radius of 0.05f does blur.
inline constexpr double kNoBlurRadius = 0.05;

// dst receives src blurred; dst may be src itself. Both must have one element type (the
// channel types 8, 15, 16-bit and float, and the four pixel types over them) and one size.
//
// Throws: 999 for buffers of different sizes, a radius that is not finite or above
// kMaxBlurRadius, or an element type without a blur (the dispatcher's check); std::bad_cast
// when dst is of another element type; the context's int from checkAbort (dst then holds the
// columns already written by the second pass and its old contents elsewhere); std::bad_alloc
// for the temporary buffer. Nothing is written before the first pass is complete.
void BoxBlur(Context& context, const FrameBuffer& dst, const FrameBuffer& src, float xRadius,
             float yRadius);
void TentBlur(Context& context, const FrameBuffer& dst, const FrameBuffer& src, float xRadius,
              float yRadius);

}  // namespace QVLib
