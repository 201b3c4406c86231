// Light wrap: light from the background spills over the edges of the keyed foreground. The
// background is blurred and brightened, kept only in a band along the foreground's edges
// (where a blurred copy of the inverted foreground matte is strong), and then composited with
// the foreground, returned alone, or returned premultiplied over black.
#pragma once

#include "lib/QVLib/Context.h"
#include "lib/QVLib/FrameBuffer.h"

namespace QVLib {

inline constexpr const char* kLightWrapFile = "LightWrapQV";

namespace LightWrapLine {
inline constexpr int kOperation = 151;
}  // namespace LightWrapLine

enum LW_OpMode : int {
    kLWCompOnBackground = 0,  // the wrap light composited with the foreground (compMode)
    kLWWrapOnly = 1,          // the wrap light over the foreground's edge band
    kLWWrapOnBlack = 2,       // as wrap only, premultiplied and made opaque
};

// destination, foreground and background are pixel buffers of one type; the destination has
// the foreground's size and must not be the foreground; the background is placed centred and
// may differ in size. backgroundBlur and width are tent radii (finite, 0..1000 in the render),
// brightness -1..1, compMode a CompMode; flag has no effect.
//
// Throws: 999 for a destination that is the foreground or of another size (before anything is
// written), for a radius the blur refuses, and for an operation outside 0..2 (after the wrap
// light is masked); std::bad_cast for buffers of different types; the context's int from
// checkAbort. The matte it makes is released on every way out.
void LightWrap(Context& context, const PixelBuffer& destination, const PixelBuffer& foreground,
               const PixelBuffer& background, LW_OpMode operation, float backgroundBlur,
               int compMode, float width, float brightness, bool flag);

// The last step of wrap on black: every pixel premultiplied by its alpha and made opaque (a
// pixel of full alpha keeps its colours; float alpha above 0.9999999 counts as full). Throws
// 999 for a buffer that is no pixel buffer of the four types.
void PremultiplyOnBlack(const PixelBuffer& buffer);

}  // namespace QVLib
