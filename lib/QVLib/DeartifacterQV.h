// Median deartifacter: cleans the chroma of compressed footage before the key is pulled.
//
// The source is converted to a luma/chroma form (alpha, Y, U, V in the pixel's four places),
// each pixel's U and V are pulled toward a luma-guided median of its square window, and the
// result goes back to RGB in the destination. Alpha and luma are kept.
#pragma once

#include <cstdint>

#include "lib/QVLib/Context.h"
#include "lib/QVLib/FrameBuffer.h"

namespace QVLib {

inline constexpr const char* kDeartifacterFile = "DeartifacterQV";

// Index into the window radius table {3, 2, 1}.
enum DA_ColorMode : int {
    kDAColorDV = 0,     // radius 3, 7 x 7 ("DV/HDV")
    kDAColorHDCAM = 1,  // radius 2, 5 x 5
    kDAColorOther = 2,  // radius 1, 3 x 3
};

// What the destination receives.
enum DA_TestMode : int {
    kDATestYUV = 0,        // the source in Y/U/V, no median pass
    kDATestMedianYUV = 1,  // the median pass, left in Y/U/V
    kDATestNormal = 2,     // the median pass back in RGB: the render's mode
    kDATestRoundTrip = 3,  // the source to Y/U/V and straight back, no median pass
};

// Window radius of a colour mode; any other mode is a failed check.
int DeartifactRadius(DA_ColorMode mode);

// Destination first, source second; both of one pixel type (8-, 15-, 16-bit or float) and one
// size. amount 0..1 scales the pull toward the median chroma; `unused` has no effect.
//
// A frame narrower or lower than twice the radius cannot hold a window: the destination then
// receives the source unchanged (test mode 2) or its Y/U/V form (test mode 1).
//
// Throws: 999 for a destination that is not a pixel buffer of those four types, a test or
// colour mode out of range, different sizes, or an integer-type amount outside 0..1;
// std::bad_cast for a source of another pixel type; the context's int from checkAbort;
// std::bad_alloc when the working copy cannot be made. The destination may then be partly written.
void Deartifacter(Context& context, const PixelBuffer& destination, const PixelBuffer& source,
                  DA_ColorMode colorMode, float amount, bool unused, DA_TestMode testMode);

// Facts of the luma histogram per channel type: bins of Y >> kShift over Y limited to kMaxY.
template <class C>
struct MedianBins;
template <>
struct MedianBins<Channel8> {
    static constexpr int kShift = 1, kMaxY = 255;
};
template <>
struct MedianBins<Channel15> {
    static constexpr int kShift = 8, kMaxY = 32767;
};
template <>
struct MedianBins<Channel16> {
    static constexpr int kShift = 9, kMaxY = 65535;
};
template <>
struct MedianBins<Channel32f> {};  // 127 x Y truncated

// Sliding-window luma histogram of Y/U/V pixels with the chroma sums of each luma bin.
template <ChannelType C>
class MedianHistogram {
  public:
    static constexpr int kBins = 128;
    static constexpr bool kFloat = std::is_floating_point_v<typename C::Storage>;
    using Sum = std::conditional_t<kFloat, float, int32_t>;

    // Luma bin 0..127 of a Y value; a float Y that is NaN or below 0 falls into bin 0, one of
    // 1 or more into bin 127.
    static int bin(typename C::Storage y);

    void reset();
    void add(const Pixel<C>& pixel);
    void remove(const Pixel<C>& pixel);
    // Median luma (the bottom of the median bin) and its chroma; the histogram must hold a pixel.
    void calcMedian(Sum& y, Sum& u, Sum& v) const;

    int32_t total() const { return total_; }

  private:
    Sum uSum_[kBins];
    Sum vSum_[kBins];
    int32_t count_[kBins];
    int32_t total_;
    int32_t highest_;
    int32_t lowest_;
};

}  // namespace QVLib
