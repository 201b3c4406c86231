// Colour matcher: remaps red, green and blue of a frame with one two-segment curve per channel
// that takes three reference colours (highlight, midtone, shadow) onto three target colours.
// The colours are 8-bit pixels; they are converted to the frame's pixel type.
#pragma once

#include <cstdint>
#include <memory>

#include "lib/QVLib/Context.h"
#include "lib/QVLib/FrameBuffer.h"

namespace QVLib {

inline constexpr const char* kColorMatcherFile = "ColorMatcherQV";

// A channel's curve as a table over every value the channel can take.
template <ChannelType C>
struct ChannelLUT {
    explicit ChannelLUT() : table(new typename C::Storage[std::size_t(C::kFullScale) + 1]()) {}
    std::unique_ptr<typename C::Storage[]> table;
};

template <ChannelType C>
std::unique_ptr<ChannelLUT<C>> BuildLUTForChannel(int32_t sH, int32_t sM, int32_t sS, int32_t tH,
                                                  int32_t tM, int32_t tS);

// Destination first; both of one pixel type and one size. amount 0..1 moves the targets from
// the references (no change) to the given targets; below 0.01 the destination is a copy.
// Throws 999 for an amount outside 0..1 (or NaN) or buffers of different sizes, std::bad_cast
// for a source of another type, the context's int from checkAbort.
void ColorMatcher(Context& context, const PixelBuffer& destination, const PixelBuffer& source,
                  float amount, const Pixel<Channel8>& refHighlight,
                  const Pixel<Channel8>& refMidtone, const Pixel<Channel8>& refShadow,
                  Pixel<Channel8> highlight, Pixel<Channel8> midtone, Pixel<Channel8> shadow,
                  bool unused);

}  // namespace QVLib
