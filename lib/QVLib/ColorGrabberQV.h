// Colour grabber: measures a highlight, a midtone and a shadow of a frame from a luma histogram
// of its opaque pixels, leaving out a thin border. The colours are 8-bit pixels whatever the
// frame's type; the colour matcher takes them as its targets.
#pragma once

#include <cstdint>
#include <memory>

#include "lib/QVLib/Context.h"
#include "lib/QVLib/FrameBuffer.h"

namespace QVLib {

inline constexpr const char* kColorGrabberFile = "ColorGrabberQV";

extern const Pixel<Channel8> kWhitePixel;  // 255, 255, 255, 255
extern const Pixel<Channel8> kMidPixel;    // 255, 127, 127, 127
extern const Pixel<Channel8> kBlackPixel;  // 255, 0, 0, 0

// 256 bins over 8-bit luma of the pixels whose 8-bit alpha exceeds 240, with the sums of their
// 8-bit colours per bin. Float values are limited to 0..1 before they are counted.
class ColorHistogram {
  public:
    enum SampleDirection : int { kUpward = 0, kDownward = 1 };

    explicit ColorHistogram(Context& context);

    // Counts the rectangle (right and bottom exclusive) and returns the new total. Throws 999
    // for a rectangle outside the buffer or a buffer that is no pixel buffer of the four types.
    int32_t BuildHistogram(const PixelBuffer& buffer, int32_t top, int32_t right, int32_t bottom,
                           int32_t left);
    // Mean colour of the first n counted pixels (after skip) in the direction; n > 0 and
    // n + skip must not exceed the total (999 otherwise).
    Pixel<Channel8> FindAverageChannelValues(int32_t n, SampleDirection direction, int32_t skip);
    // Mean colour of the bins within 10% of the luma; kMidPixel when they are empty.
    Pixel<Channel8> FindMidpoint(int32_t luma);

    int32_t total() const { return total_; }
    int32_t count(int bin) const { return counts_[bin]; }

  private:
    Context& context_;
    int32_t counts_[256];
    int64_t red_[256];
    int64_t blue_[256];
    int64_t green_[256];
    int32_t total_;
};

// Highlight (mean of the brightest 1%), shadow (darkest 1%) and midtone (around their mean
// luma), with white, black and mid grey where too few pixels are counted.
void ColorGrabber(Context& context, const PixelBuffer& buffer, Pixel<Channel8>& highlight,
                  Pixel<Channel8>& midtone, Pixel<Channel8>& shadow, bool unused);

}  // namespace QVLib
