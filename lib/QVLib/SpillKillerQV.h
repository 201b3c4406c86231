// Spill killer: where the backing colour's channel of the keyed foreground still rises above
// the other two, it is pulled down toward a limit set between them. Alpha and the two other
// channels are kept.
#pragma once

#include "lib/QVLib/Context.h"
#include "lib/QVLib/FrameBuffer.h"

namespace QVLib {

inline constexpr const char* kSpillKillerFile = "SpillKillerQV";

namespace SpillKillerLine {
inline constexpr int kRange = 98;
inline constexpr int kTolerance = 99;
inline constexpr int kKeep = 100;
inline constexpr int kMode = 158;
}  // namespace SpillKillerLine

enum SK_ColorMode : int { kSKRed = 0, kSKGreen = 1, kSKBlue = 2 };

// The destination is loaded from the source, then changed in place. range places the limit
// between the lower and the higher of the two other channels; a spill value from the limit up
// to tolerance of the way to full scale is pulled toward the limit by strength (0..1 each).
//
// Throws 999 (the destination already loaded) for a factor outside 0..1 or NaN, for a colour
// mode other than 0..2 (at the first pixel) and for a destination that is no pixel buffer of the
// four types; std::bad_cast for a source of another type; the context's int from checkAbort
// (rows above the current one processed).
void SpillKiller(Context& context, const PixelBuffer& destination, const PixelBuffer& source,
                 SK_ColorMode mode, float range, float tolerance, float strength);

}  // namespace QVLib
