// Host adapter of the image library: pixel-buffer views over host worlds that neither copy nor
// own the pixels, and the progress and abort context over the host's interaction callbacks.
#pragma once

#include <cstdint>
#include <memory>

#include "lib/QVLib/Context.h"
#include "lib/QVLib/FrameBuffer.h"
#include "platform/sdk/pf_callbacks.h"

namespace QVLib {

inline constexpr const char* kAEPixelBufferFile = "AE/AEPixelBuffer";

// Channel order of an 8-bit world in memory.
enum class HostOrder { kARGB, kBGRA };

// A view over the pixels of a host world. Width, height and row bytes are the world's; the
// pixel pointer comes from the host's pixel-data callback on hosts from 12.12 on (8- and
// 16-bit worlds) and from the world's data otherwise.
//
// A BGRA world is put into the library's ARGB order in place when the view is made and back
// when it is destroyed (each pixel's four bytes reversed), so the elements are never copied;
// while the view lives the world holds ARGB, and only one view may lie over it at a time.
//
// Throws the host's error (int) when the pixel-data callback fails, 515 when a host from 12.12
// on gives no such callback, 516 when it gives a null pointer for a frame that has pixels,
// and 512 for a world whose description is damaged (negative size, rows shorter than the
// pixels they hold, no pixels). The world must outlive the view.
template <class P>
class AEPixelBuffer : public PixelBuf<P> {
  public:
    AEPixelBuffer(PF_InData* in_data, PF_LayerDef& world, HostOrder order = HostOrder::kARGB);
    ~AEPixelBuffer() override;

    // A view can never get or drop memory of its own: both throw 999 (lines 132 and 139).
    void allocate() override;
    void deallocate() override;

    PF_LayerDef* world() const { return world_; }

  private:
    void reverseChannelOrder() noexcept;

    PF_LayerDef* world_;
    bool reordered_ = false;
};

extern template class AEPixelBuffer<Pixel<Channel8>>;
extern template class AEPixelBuffer<Pixel<Channel15>>;
extern template class AEPixelBuffer<Pixel<Channel32f>>;

// A new view of the pixel type that matches the world: on hosts before 12.12, 15-bit for a
// deep world, else 8-bit; from 12.12 on, by the World Suite's pixel format (ARGB128 float,
// ARGB64 15-bit, ARGB32 8-bit, BGRA32 8-bit reordered). Throws an int instead of guessing a
// depth: the suite function's error (516, with "Couldn't load kPFWorldSuite." in out_data)
// when there is no World Suite, the suite's error when it cannot tell the format, and 516
// (with "Unsupported pixel format." in out_data) for any other format; also what the
// AEPixelBuffer constructor throws.
std::unique_ptr<PixelBuffer> MakeAEPixelBuffer(PF_InData* in_data, PF_OutData* out_data,
                                               PF_LayerDef* world);

// True on hosts of API version 12.12 or later (both parts signed 16-bit).
bool HostHasPixelFormats(const PF_InData* in_data);

}  // namespace QVLib

// Progress and abort through the host's interaction callbacks; every non-zero host result is
// thrown as an int (517 when the user cancelled).
class QVContext : public QVLib::Context {
  public:
    explicit QVContext(PF_InData* in_data) : in_data_(in_data) {}
    ~QVContext() override = default;

    // Reports done x span / total + base of 10000; a total of 0 reports nothing.
    void doProgress(int done, int total) override;
    void checkAbort() override;
    // base = from x 10000 and span = 10000 x (to - from), truncated (NaN counts as 0).
    void setProgress(float from, float to) override;

    int32_t progressBase() const { return base_; }
    int32_t progressSpan() const { return span_; }

  private:
    int32_t base_ = 0;  // before the first setProgress the whole task is one stage
    int32_t span_ = 10000;
    PF_InData* in_data_;
};
