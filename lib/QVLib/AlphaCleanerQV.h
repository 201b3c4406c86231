// Alpha cleaner: removes small opaque specks from the backing area and plugs small transparent
// holes in the foreground. Colours are never changed.
//
// Both jobs run one pass on an 8-bit copy of the alpha (for holes on its inverse): a
// four-direction distance sweep erodes it, the pixels that stay above a level become cores,
// the cores grow back through pixels that are opaque enough, and what is not reached is cleaned.
#pragma once

#include "lib/QVLib/Context.h"
#include "lib/QVLib/FrameBuffer.h"

namespace QVLib {

inline constexpr const char* kAlphaCleanerFile = "AlphaCleanerQV";

enum AC_OpMode : int {
    kACSpecks = 0,  // speck pass only
    kACHoles = 1,   // hole pass only
    kACBoth = 2,    // speck pass, then the hole pass on the alpha the speck pass left
    // any other value: the destination is only a copy of the source
};

// Destination first; both pixel buffers of one type (8-, 15-, 16-bit or float) and one size.
// The six settings are fractions 0..1 (values outside are limited, NaN counts as 0).
//
// Throws: 999 for buffers of different sizes or a source that is no pixel buffer of the four
// types; std::bad_cast for a destination of another type; the context's int from checkAbort;
// std::bad_alloc for the planes. The destination then holds the source's copy with the alpha
// changes already made.
void CleanAlpha(Context& context, const PixelBuffer& destination, const PixelBuffer& source,
                AC_OpMode mode, float speckSize, float speckLevel, float speckConnection,
                float holeSize, float holeAlpha, float holeConnection);

// One cleaning pass: mask must hold a copy of alpha; afterwards it is 255 where the pixel is
// kept and 0 where it is cleaned. Throws 999 for planes of different sizes.
void CleanPass(Context& context, const ChannelBuf<Channel8>& alpha,
               const ChannelBuf<Channel8>& mask, float size, float level, float connection);

}  // namespace QVLib
