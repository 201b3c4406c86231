// Element-by-element operations in place on library buffers: alpha products, brightening and
// inversion. Each checks its arguments before the first element is written, so a failed call
// leaves its buffer unchanged.
#pragma once

#include "lib/QVLib/FrameBuffer.h"

namespace QVLib {

inline constexpr const char* kFrameBufferOpsFile = "FrameBufferOps";

// Lines of the checks, as reported in AssertLine. An element type without the operation fails
// the dispatcher's check instead.
namespace FrameBufferOpsLine {
inline constexpr int kBrightenAmount = 160;
inline constexpr int kMaskFloatType = 268;
inline constexpr int kMaskSize = 283;
inline constexpr int kMultType8 = 310;
inline constexpr int kMultType15 = 319;
inline constexpr int kMultType16 = 328;
inline constexpr int kMultTypeFloat = 346;
inline constexpr int kMultSize = 364;
}  // namespace FrameBufferOpsLine

// dst alpha = dst alpha x src alpha on the channel's scale (16-bit: 65535 x 65535 gives 65534);
// colours are kept. Throws 999 for a src of another pixel type or another size.
void MultAlphaChannels(const PixelBuffer& dst, const PixelBuffer& src);

// Every pixel's alpha times the same element of the mask. Throws 999 for a mask of another size
// (or a non-float mask of float pixels), std::bad_cast for a mask of another channel type.
void MaskAlpha(const PixelBuffer& pixels, const ChannelBuffer& mask);

// amount > 0 moves values toward full scale, amount <= 0 toward zero, by 0.75 x |amount| of the
// way; |amount| below 0.01 changes nothing. Pixel buffers keep alpha and treat |amount| above 1
// (or NaN) as 1; channel buffers fail the check for |amount| above 1 (or NaN).
void Brighten(const FrameBuffer& buffer, float amount);

// Every element v becomes full scale - v.
void Invert(const ChannelBuffer& channel);

}  // namespace QVLib
