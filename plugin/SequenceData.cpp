// Sequence set-up and set-down: the keyer object and its caches (the cached frame, the working
// world, the keyer's working blocks), built in place in a handle and released with it.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "engine/adapter/korv_wrap_sa.h"
#include "framework/HostHandles.h"
#include "plugin/Korvanta.h"

namespace korv {
namespace {

// Handle blocks carry the alignment of any standard allocation, and no more.
static_assert(alignof(KORVANTA_DATA) <= alignof(std::max_align_t));

constexpr int32_t kHistogramLimit = 5000;
constexpr int32_t kKeyerFrameWidth = 640;

// Destroys the sequence data in `h` and disposes of the handle. The destructors release the
// World Suite and the cached world through the in-data and out-data bound last, which belong
// to an earlier command: bind this command's first, on every path that ends the data.
void destroySequenceData(PF_InData* in_data, PF_OutData* out_data, PF_Handle h) {
    if (h == nullptr) return;
    if (TWS::HostHandleSize(in_data, h) == sizeof(KORVANTA_DATA)) {
        TWS::KorvantaGetAndLockHandle<KORVANTA_DATA> data(in_data, h);
        if (data) {
            data->rebind(in_data, out_data);
            data->keyer.SetupAEvars(nullptr, nullptr, in_data, out_data, nullptr);
            data->workingWorld.freeImage();
            data->cachedFrame.freeImage();
            data->keyer.releaseRenderBuffers();
            data->~KORVANTA_DATA();
        }
    }
    TWS::DisposeHostHandle(in_data, h);
}

// The histogram scale: the layer's pixel count, at most 5,000 (computed wide, never negative).
int32_t histogramLimit(const PF_InData* in_data) {
    const int64_t pixels = int64_t(std::max<A_long>(in_data->width, 0)) *
                           int64_t(std::max<A_long>(in_data->height, 0));
    return static_cast<int32_t>(std::min<int64_t>(pixels, kHistogramLimit));
}

}  // namespace

PF_Err SequenceSetup(PF_InData* in_data, PF_OutData* out_data) {
    // A resetup, or a setup over data the host still names, starts from nothing.
    destroySequenceData(in_data, out_data, in_data->sequence_data);
    in_data->sequence_data = nullptr;
    out_data->sequence_data = nullptr;

    PF_Handle h = TWS::NewHostHandle(in_data, sizeof(KORVANTA_DATA));
    if (h == nullptr) return PF_Err_OUT_OF_MEMORY;
    {
        TWS::KorvantaGetAndLockHandle<KORVANTA_DATA> lock(in_data, h);
        KORVANTA_DATA* data = nullptr;
        if (lock) {
            try {
                data = new (lock.get()) KORVANTA_DATA();
            } catch (...) {
                data = nullptr;
            }
        }
        if (data == nullptr) {
            lock.release();
            TWS::DisposeHostHandle(in_data, h);
            return PF_Err_OUT_OF_MEMORY;
        }
        try {
            data->keyer.InitKorvantaData();
            data->keyer.frameWidth = kKeyerFrameWidth;
            data->keyer.SetupAEvars(nullptr, nullptr, in_data, out_data, nullptr);
            data->dragging = false;
            data->renderedDuringDrag = false;
            data->cachedFrame.setAE(in_data, out_data);
            data->cachedFrame.freeImage();
            std::fill(std::begin(data->alphaHistogram), std::end(data->alphaHistogram), 0u);
            data->histogramLimit = histogramLimit(in_data);
            data->histogramIs16Bit = false;
        } catch (...) {
            // Nothing half-built stays behind; the entry function reports the exception.
            lock.release();
            destroySequenceData(in_data, out_data, h);
            throw;
        }
    }
    out_data->sequence_data = h;
    in_data->sequence_data = h;  // later code in this same call sees it
    return PF_Err_NONE;
}

PF_Err SequenceSetdown(PF_InData* in_data, PF_OutData* out_data) {
    if (in_data->sequence_data == nullptr) return PF_Err_NONE;
    destroySequenceData(in_data, out_data, in_data->sequence_data);
    out_data->sequence_data = nullptr;
    in_data->sequence_data = nullptr;
    return PF_Err_NONE;
}

}  // namespace korv
