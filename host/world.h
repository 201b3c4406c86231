// Image worlds the harness owns: pixels in one of the four host formats, rows padded beyond
// width * pixel size, and guard bytes before the first and after the last row, all filled
// with a sentinel so that a test can see a write outside the pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/sdk/pf_types.h"

namespace korv::host {

// Bytes a pixel for a format (4, 8 or 16), 0 for an unknown format.
int bytesPerPixel(PF_PixelFormat format);
// The format a world record implies when the host does not know its pixels: deep is 16-bit.
PF_PixelFormat formatFromFlags(const PF_LayerDef& world);

class World {
  public:
    static constexpr uint8_t kSentinel = 0xA5;
    static constexpr std::size_t kGuardBytes = 64;
    // The largest pixel block a world may take (chosen: 1 GiB); larger requests fail.
    static constexpr std::size_t kMaxBytes = std::size_t(1) << 30;

    // Null when the size is not positive, unknown format, or too large / out of memory.
    // Pixels start transparent black.
    static std::unique_ptr<World> make(A_long width, A_long height, PF_PixelFormat format);

    World(const World&) = delete;
    World& operator=(const World&) = delete;

    PF_LayerDef& def() { return def_; }
    const PF_LayerDef& def() const { return def_; }
    PF_PixelFormat format() const { return format_; }
    int bytesPerPixel() const { return bpp_; }
    A_long width() const { return def_.width; }
    A_long height() const { return def_.height; }
    A_long rowBytes() const { return def_.rowbytes; }
    uint8_t* row(A_long y) { return base() + std::size_t(y) * std::size_t(def_.rowbytes); }
    const uint8_t* row(A_long y) const {
        return base() + std::size_t(y) * std::size_t(def_.rowbytes);
    }
    template <class P>
    P& at(A_long x, A_long y) {
        return reinterpret_cast<P*>(row(y))[x];
    }
    template <class P>
    const P& at(A_long x, A_long y) const {
        return reinterpret_cast<const P*>(row(y))[x];
    }

    // Whether the row padding and both guards still hold the sentinel.
    bool paddingIntact() const;
    // Every pixel byte set to 0 (transparent black).
    void clear();

  private:
    World() = default;
    uint8_t* base() const { return reinterpret_cast<uint8_t*>(def_.data); }

    PF_LayerDef def_{};
    PF_PixelFormat format_ = PF_PixelFormat_ARGB32;
    int bpp_ = 4;
    std::unique_ptr<uint8_t[]> storage_;
    std::size_t storageBytes_ = 0;
};

// Channel conversions between an 8-bit value and the other depths, as the host fills.
inline A_u_short to16(A_u_char v) {
    return A_u_short((v * 32768 + 127) / 255);
}
inline float toFloat(A_u_char v) {
    return float(v) / 255.0f;
}

}  // namespace korv::host
