/*
 * Builds the alpha histogram of a rendered world and applies the alpha levels to it. A
 * KeyedAlphaHistogram is made before keying and, if the keyer will write exactly the pixels that a
 * count would visit, lends it bins to fill on the way. After keying, store either takes those bins
 * or falls back to CountAlphaHistogram, which reads the world again. ApplyAlphaLevels changes
 * alpha in place, through a lookup table for integer worlds and the host's iterate suite for
 * float, so bins gathered before it no longer describe the world.
 */
#include "plugin/AlphaPasses.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "framework/ImageProc.h"
#include "platform/os/numeric.h"
#include "platform/sdk/aefx_suites.h"
#include "plugin/Render.h"
#include "plugin/Views.h"

namespace korv {
namespace {

// The flags have no float bit, so callers settle isFloat first and use this only to tell 16-bit
// from 8-bit.
bool isDeep(const PF_LayerDef* world) {
    return (world->world_flags & PF_WorldFlag_DEEP) != 0;
}

// Float alpha v (1.0 full) as an 8-bit histogram bin.
int floatBin(float v) {
    // Float alpha may exceed 1.0, hence the limit: 1.2 * 255 is 306, past the last bin.
    return korv_trunc_limit(double(v) * 255.0, 255);
}

template <class T>
void applyLevelsTable(PF_LayerDef* world, const TWS::Gamma& levels) {
    const TWS::AEImageProc<T> proc;
    // One entry for each channel value including the maximum, hence the + 1: a maximum of 255
    // needs 256 entries.
    std::vector<T> table(size_t(proc.baseTypeMax()) + 1, T(0));
    proc.alphaGammaLUT(levels, table.data(), false);
    TWS::AEImageBuffer<T> buffer(*world);
    proc.applyAlphaLUT(buffer, table.data());
}

// The pixels CountAlphaHistogram counts in the world (right and bottom exclusive); false when
// it counts none.
bool countedRect(const PF_LayerDef& world, bool isFloat, PF_LRect* r) {
    // These tests mirror the early returns of CountAlphaHistogram. Change both together, or the
    // keyer's bins may cover other pixels than a separate count.
    if (world.data == nullptr) return false;
    if (isFloat) {
        if (world.width <= 0 || world.height <= 0 ||
            size_t(world.rowbytes) < size_t(world.width) * sizeof(PF_PixelFloat))
            return false;
        *r = PF_LRect{0, 0, world.width, world.height};
        return true;
    }
    // Takes the bounds from the image buffer because the integer count goes through the same
    // buffer class. r is written even when the result is false.
    const auto rectOf = [r](const auto& b) {
        *r = PF_LRect{A_long(b.left), A_long(b.top), A_long(b.right), A_long(b.bottom)};
        return b.right > b.left && b.bottom > b.top;
    };
    if (isDeep(&world)) return rectOf(TWS::AEImageBuffer<unsigned short>(world));
    return rectOf(TWS::AEImageBuffer<unsigned char>(world));
}

// The keyer's region as putCompBuf writes it, clipped to the world.
PF_LRect writtenRect(const KorvantaWrapper& k, const PF_LayerDef& world) {
    // The sums are made in 64 bits so that origin plus size cannot overflow. With origin -10,
    // width 100 and a world 80 wide, left becomes 0 and right 90 is cut to 80.
    const auto clip = [](int64_t v, int64_t hi) { return A_long(std::clamp<int64_t>(v, 0, hi)); };
    return PF_LRect{clip(k.originX, world.width), clip(k.originY, world.height),
                    clip(int64_t(k.originX) + k.width, world.width),
                    clip(int64_t(k.originY) + k.height, world.height)};
}

}  // namespace

KeyedAlphaHistogram::KeyedAlphaHistogram(KorvWrapSA& keyer, PF_LayerDef* destination, bool isFloat)
    : keyer_(keyer), destination_(destination), isFloat_(isFloat) {
    const int32_t format = keyer.outputInfo.format;
    // isFloat is tested first because isDeep cannot recognise a float world. For 8 bits both
    // channel orders are accepted.
    const bool depthAgrees = isFloat               ? format == KorvWrapSA::kFormatARGBFloat
                             : isDeep(destination) ? format == KorvWrapSA::kFormatARGB16
                                                   : format == KorvWrapSA::kFormatARGB8 ||
                                                         format == KorvWrapSA::kFormatBGRA8;
    PF_LRect counted{};
    // On any mismatch the constructor returns with bins_ empty, which store reads as the order to
    // count separately.
    if (!keyer.needsKey() || keyer.outputLayer != destination || !depthAgrees ||
        keyer.outputInfo.data != destination->data || !countedRect(*destination, isFloat, &counted))
        return;
    const PF_LRect written = writtenRect(keyer, *destination);
    // Equality is required, not mere overlap: if the keyer started at column 10 of a world counted
    // from 0, ten columns would be missing from the bins.
    if (written.left != counted.left || written.top != counted.top ||
        written.right != counted.right || written.bottom != counted.bottom)
        return;
    bins_.assign(size_t(kKorvHistogramBins), 0u);
    // The keyer now holds a raw pointer into bins_, so the vector must not be resized until the
    // pointer is cleared.
    keyer.writtenAlphaBins = bins_.data();
}

KeyedAlphaHistogram::~KeyedAlphaHistogram() {
    // Covers paths that never reach store, such as an exception, where the keyer would keep a
    // pointer to freed bins.
    keyer_.writtenAlphaBins = nullptr;
}

void KeyedAlphaHistogram::store(KORVANTA_DATA& data, bool written, bool changedSinceKey) {
    keyer_.writtenAlphaBins = nullptr;
    // Lent bins count only if the keyer wrote the world and nothing altered alpha afterwards.
    if (bins_.empty() || changedSinceKey || !written) {
        CountAlphaHistogram(data, destination_, isFloat_, written);
        return;
    }
    std::copy(bins_.begin(), bins_.end(), std::begin(data.alphaHistogram));
    data.histogramIs16Bit = !isFloat_ && isDeep(destination_);
}

void CountAlphaHistogram(KORVANTA_DATA& data, PF_LayerDef* world, bool isFloat, bool written) {
    // Cleared before any return, so a world that was not written yields an all-zero histogram, not
    // the previous frame's.
    std::fill(std::begin(data.alphaHistogram), std::end(data.alphaHistogram), 0u);
    data.histogramIs16Bit = !isFloat && isDeep(world);
    if (!written || world->data == nullptr) return;
    if (isFloat) {
        if (world->width <= 0 || world->height <= 0 ||
            size_t(world->rowbytes) < size_t(world->width) * sizeof(PF_PixelFloat))
            return;
        for (A_long y = 0; y < world->height; ++y) {
            const auto* p = reinterpret_cast<const PF_PixelFloat*>(
                reinterpret_cast<const unsigned char*>(world->data) +
                size_t(y) * size_t(world->rowbytes));
            // Runs of one bin are counted in a register and added once; a value equal to the
            // one before has its bin.
            float lastValue = p[0].alpha;
            int last = floatBin(lastValue);
            uint32_t run = 1;
            for (A_long x = 1; x < world->width; ++x) {
                if (p[x].alpha == lastValue) {
                    ++run;
                    continue;
                }
                lastValue = p[x].alpha;
                // Different values can share a bin: 0.500 and 0.501 scale to 127.5 and 127.755, so
                // the run goes on.
                const int b = floatBin(lastValue);
                if (b == last) {
                    ++run;
                    continue;
                }
                data.alphaHistogram[last] += run;
                last = b;
                run = 1;
            }
            // The loop adds a run only when the bin changes, so the last run of each row is added
            // here.
            data.alphaHistogram[last] += run;
        }
    } else if (data.histogramIs16Bit) {
        TWS::AEImageBuffer<unsigned short> buffer(*world);
        TWS::AEImageProc<unsigned short>().histogramLUT(buffer, nullptr, nullptr, nullptr,
                                                        data.alphaHistogram);
    } else {
        TWS::AEImageBuffer<unsigned char> buffer(*world);
        TWS::AEImageProc<unsigned char>().histogramLUT(buffer, nullptr, nullptr, nullptr,
                                                       data.alphaHistogram);
    }
}

PF_Err ApplyAlphaLevels(PF_InData* in_data, PF_OutData* out_data, PF_LayerDef* world, bool isFloat,
                        TWS::Gamma& levels) {
    // Default levels leave the world untouched and skip the pass.
    if (levels == TWS::Gamma{}) return PF_Err_NONE;
    if (!isFloat) {
        if (isDeep(world))
            applyLevelsTable<unsigned short>(world, levels);
        else
            applyLevelsTable<unsigned char>(world, levels);
        return PF_Err_NONE;
    }
    // At 1211 or below, float alpha stays unchanged and the call still reports success.
    if (korv_host_version(in_data) <= 1211) return PF_Err_NONE;
    void* s = nullptr;
    if (const PF_Err err =
            AEFX_AcquireSuite(in_data, out_data, kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1,
                              "Couldn't load kPFIterateFloatSuite.", &s))
        return err;
    PF_Err result = PF_Err_NONE;
    // An exception becomes an error code here, so the release below is reached either way.
    try {
        result = static_cast<PF_iterateFloatSuite1*>(s)->iterate(
            in_data, 0, world->extent_hint.bottom - world->extent_hint.top, world, nullptr, &levels,
            alphaGamma_funcF, world);
    } catch (...) {
        result = kRenderStageFailed;
    }
    // The release outcome is not returned; the caller gets the result of the iteration.
    AEFX_ReleaseSuite(in_data, out_data, kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1,
                      "Couldn't release kPFIterateFloatSuite.");
    return result;
}

}  // namespace korv
