/*
 * Presents a host world's pixels as a typed buffer without copying them, and reports stage
 * progress and abort checks to the host. The factory finds the pixel format and picks the buffer
 * type; the constructor checks the world's geometry and fetches the pixel address. A BGRA world is
 * reversed in place for the buffer's lifetime and put back by the destructor, so the buffer must
 * be gone before the host reads that world again.
 */
#include "lib/QVLib/AE/AEPixelBuffer.h"

#include <cmath>
#include <cstring>

#include "platform/os/numeric.h"
#include "platform/sdk/aefx_suites.h"

namespace QVLib {

namespace {

constexpr int kAllocateLine = 132;
constexpr int kDeallocateLine = 139;

template <class P>
constexpr bool kHostPointer = !std::is_same_v<P, Pixel<Channel32f>>;

// The address of pixel (0, 0): through the host's callback where the host has one for this
// depth, else the world's own data.
template <class P>
void* PixelData(PF_InData* in_data, PF_LayerDef& world) {
    if (!kHostPointer<P> || !HostHasPixelFormats(in_data)) return world.data;
    PF_UtilCallbacks* utils = in_data->utils;
    void* pixels = nullptr;
    if constexpr (std::is_same_v<P, Pixel<Channel8>>) {
        if (!utils || !utils->get_pixel_data8) ThrowIfErr(PF_Err_INVALID_CALLBACK);
        PF_Pixel8* p = nullptr;
        ThrowIfErr(utils->get_pixel_data8(&world, nullptr, &p));
        pixels = p;
    } else {
        // Channel32f compiles this branch too but has already returned above, so only Channel15
        // runs it.
        if (!utils || !utils->get_pixel_data16) ThrowIfErr(PF_Err_INVALID_CALLBACK);
        PF_Pixel16* p = nullptr;
        ThrowIfErr(utils->get_pixel_data16(&world, nullptr, &p));
        pixels = p;
    }
    return pixels;
}

}  // namespace

bool HostHasPixelFormats(const PF_InData* in_data) {
    const int16_t major = in_data->version.major, minor = in_data->version.minor;
    // Version 12.11 fails, while 12.12 and 13.0 pass.
    return major > 12 || (major == 12 && minor > 11);
}

template <class P>
AEPixelBuffer<P>::AEPixelBuffer(PF_InData* in_data, PF_LayerDef& world, HostOrder order)
    : world_(&world) {
    constexpr int64_t kSize = sizeof(P);
    const bool hasPixels = world.width > 0 && world.height > 0;
    // Empty worlds pass; otherwise a row must hold all its pixels. At four bytes a pixel, width
    // 100 needs 400 row bytes, and 412 leaves a rowPadding of 12. The 64-bit kSize keeps the
    // product from overflowing.
    if (world.width < 0 || world.height < 0 || (hasPixels && world.rowbytes < world.width * kSize))
        ThrowIfErr(PF_Err_INTERNAL_STRUCT_DAMAGED);
    void* pixels = PixelData<P>(in_data, world);
    if (hasPixels && !pixels)
        ThrowIfErr(kHostPointer<P> && HostHasPixelFormats(in_data)
                       ? PF_Err_BAD_CALLBACK_PARAM
                       : PF_Err_INTERNAL_STRUCT_DAMAGED);
    this->width = world.width;
    this->height = world.height;
    this->rowBytes = world.rowbytes;
    this->rowPadding = static_cast<int>(world.rowbytes - world.width * kSize);
    this->data = pixels;
    if (order == HostOrder::kBGRA) {
        static_assert(sizeof(Pixel<Channel8>) == 4);
        // The reversal steps four bytes a pixel, so on a deeper format it would mix up parts of
        // channels.
        _Assert((std::is_same_v<P, Pixel<Channel8>>), __LINE__, kAEPixelBufferFile);
        reverseChannelOrder();
        // Set only once the bytes are reversed, so the destructor undoes exactly what was done
        // here.
        reordered_ = true;
    }
}

template <class P>
AEPixelBuffer<P>::~AEPixelBuffer() {
    // A second BGRA buffer on the same world at the same time would undo the first one's reversal.
    if (reordered_) reverseChannelOrder();
}

// B, G, R, A and A, R, G, B are each other's byte reversal, so one routine goes both ways.
template <class P>
void AEPixelBuffer<P>::reverseChannelOrder() noexcept {
    for (int y = 0; y < this->height; ++y) {
        auto* bytes = reinterpret_cast<uint8_t*>(this->rowAddress(y));
        for (int x = 0; x < this->width; ++x, bytes += 4) {
            // Bytes 30, 20, 10, 255 become 255, 10, 20, 30; row padding is left alone.
            std::swap(bytes[0], bytes[3]);
            std::swap(bytes[1], bytes[2]);
        }
    }
}

template <class P>
void AEPixelBuffer<P>::allocate() {
    // The pixels belong to the world, so this buffer has no memory of its own to allocate or free.
    _Assert(false, kAllocateLine, kAEPixelBufferFile);
}

template <class P>
void AEPixelBuffer<P>::deallocate() {
    _Assert(false, kDeallocateLine, kAEPixelBufferFile);
}

template class AEPixelBuffer<Pixel<Channel8>>;
template class AEPixelBuffer<Pixel<Channel15>>;
template class AEPixelBuffer<Pixel<Channel32f>>;

namespace {

PF_PixelFormat WorldPixelFormat(PF_InData* in_data, PF_OutData* out_data, PF_LayerDef* world) {
    void* suite = nullptr;
    ThrowIfErr(AEFX_AcquireSuite(in_data, out_data, kPFWorldSuite, kPFWorldSuiteVersion2,
                                 "Couldn't load kPFWorldSuite.", &suite));
    const auto* worldSuite = static_cast<const PF_WorldSuite2*>(suite);
    PF_PixelFormat format = PF_PixelFormat_INVALID;
    const PF_Err err = worldSuite->PF_GetPixelFormat ? worldSuite->PF_GetPixelFormat(world, &format)
                                                     : PF_Err_INVALID_CALLBACK;
    // A failed release is reported to the user but does not spoil a format already known.
    AEFX_ReleaseSuite(in_data, out_data, kPFWorldSuite, kPFWorldSuiteVersion2,
                      "Couldn't release kPFWorldSuite.");
    // Checked only after the release, so a failed query doesn't leave the suite held.
    ThrowIfErr(err);
    return format;
}

}  // namespace

std::unique_ptr<PixelBuffer> MakeAEPixelBuffer(PF_InData* in_data, PF_OutData* out_data,
                                               PF_LayerDef* world) {
    if (!in_data || !world) ThrowIfErr(PF_Err_BAD_CALLBACK_PARAM);
    if (!HostHasPixelFormats(in_data)) {
        // Here the deep flag alone decides, so a world is taken as 16-bit or 8-bit, never as
        // float.
        if (world->world_flags & PF_WorldFlag_DEEP)
            return std::make_unique<AEPixelBuffer<Pixel<Channel15>>>(in_data, *world);
        return std::make_unique<AEPixelBuffer<Pixel<Channel8>>>(in_data, *world);
    }
    const PF_PixelFormat format = WorldPixelFormat(in_data, out_data, world);
    if (format == PF_PixelFormat_ARGB128)
        return std::make_unique<AEPixelBuffer<Pixel<Channel32f>>>(in_data, *world);
    if (format == PF_PixelFormat_ARGB64)
        return std::make_unique<AEPixelBuffer<Pixel<Channel15>>>(in_data, *world);
    if (format == PF_PixelFormat_ARGB32)
        return std::make_unique<AEPixelBuffer<Pixel<Channel8>>>(in_data, *world);
    if (format == PF_PixelFormat_BGRA32)
        return std::make_unique<AEPixelBuffer<Pixel<Channel8>>>(in_data, *world, HostOrder::kBGRA);
    AEFX_ReportError(out_data, "Unsupported pixel format.");
    ThrowIfErr(PF_Err_BAD_CALLBACK_PARAM);
    return nullptr;
}

}  // namespace QVLib

// Places a stage on a scale of 0 to 10000: from 0.25 to 0.75 gives base 2500 and span 5000.
void QVContext::setProgress(float from, float to) {
    base_ = korv_trunc_i32(static_cast<double>(from * 10000.0f));
    span_ = korv_trunc_i32(static_cast<double>(10000.0f * (to - from)));
}

void QVContext::doProgress(int done, int total) {
    // A stage with no steps reports nothing, which also avoids dividing by zero below.
    if (total == 0 || !in_data_->inter.progress) return;
    // Wide arithmetic: the 32-bit product overflows for long stages.
    const int64_t value = static_cast<int64_t>(done) * span_ / total + base_;
    // With base 2500 and span 5000, step 50 of 200 gives 50 * 5000 / 200 + 2500 = 3750.
    const int32_t current = korv_trunc_i32(static_cast<double>(value));
    QVLib::ThrowIfErr(in_data_->inter.progress(in_data_->effect_ref, current, 10000));
}

void QVContext::checkAbort() {
    if (!in_data_->inter.abort) return;
    // The host's answer takes the same path as an error code, so a request to stop ends the work
    // through ThrowIfErr.
    QVLib::ThrowIfErr(in_data_->inter.abort(in_data_->effect_ref));
}
