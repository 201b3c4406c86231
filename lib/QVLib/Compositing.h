// Compositing of two four-channel buffers of one pixel type, a base and a layer, into a
// destination, pixel by pixel. Colours are straight; every mixing mode works on alpha-weighted
// colours and divides by the result alpha again.
#pragma once

#include "lib/QVLib/FrameBuffer.h"

namespace QVLib {

inline constexpr const char* kCompositingFile = "Compositing";
inline constexpr int kCompositingAlignmentLine = 132;

enum CompMode : int {
    kCompNone = -1,    // the base
    kCompReplace = 0,  // the layer
    kCompUnder = 1,    // the layer under the base
    kCompOver = 2,     // the layer over the base
    // 3 and anything outside -1..6 write nothing
    kCompAdd = 4,
    kCompMultiply = 5,
    kCompScreen = 6,
};

// Each source is placed on the destination by alignment (top-left, or centred with offsets
// halved toward zero); a position it does not cover reads as the zero pixel. The destination
// may be the base or the layer when all three have one size.
//
// Throws: 999 for an alignment other than top-left and centred; std::bad_cast when base or
// layer is not a pixel buffer of the destination's type, or the destination is no pixel buffer
// of the four types. Nothing is written then.
void Composite(const PixelBuffer& destination, const PixelBuffer& base, const PixelBuffer& layer,
               CompMode mode, Alignment alignment);

template <class P>
void Composite(const PixelBuf<P>& destination, const PixelBuf<P>& base, const PixelBuf<P>& layer,
               CompMode mode, Alignment alignment);

// One pixel of the given mode (3 and unknown modes return d unchanged).
template <ChannelType C>
Pixel<C> CompositePixel(const Pixel<C>& base, const Pixel<C>& layer, const Pixel<C>& d,
                        CompMode mode);

}  // namespace QVLib
