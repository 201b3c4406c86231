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

bool isDeep(const PF_LayerDef* world) {
    return (world->world_flags & PF_WorldFlag_DEEP) != 0;
}

// Float alpha v (1.0 full) as an 8-bit histogram bin.
int floatBin(float v) {
    return korv_trunc_limit(double(v) * 255.0, 255);
}

template <class T>
void applyLevelsTable(PF_LayerDef* world, const TWS::Gamma& levels) {
    const TWS::AEImageProc<T> proc;
    std::vector<T> table(size_t(proc.baseTypeMax()) + 1, T(0));
    proc.alphaGammaLUT(levels, table.data(), false);
    TWS::AEImageBuffer<T> buffer(*world);
    proc.applyAlphaLUT(buffer, table.data());
}

}  // namespace

void CountAlphaHistogram(KORVANTA_DATA& data, PF_LayerDef* world, bool isFloat, bool written) {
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
                const int b = floatBin(lastValue);
                if (b == last) {
                    ++run;
                    continue;
                }
                data.alphaHistogram[last] += run;
                last = b;
                run = 1;
            }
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
    if (levels == TWS::Gamma{}) return PF_Err_NONE;
    if (!isFloat) {
        if (isDeep(world))
            applyLevelsTable<unsigned short>(world, levels);
        else
            applyLevelsTable<unsigned char>(world, levels);
        return PF_Err_NONE;
    }
    if (korv_host_version(in_data) <= 1211) return PF_Err_NONE;
    void* s = nullptr;
    if (const PF_Err err =
            AEFX_AcquireSuite(in_data, out_data, kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1,
                              "Couldn't load kPFIterateFloatSuite.", &s))
        return err;
    PF_Err result = PF_Err_NONE;
    try {
        result = static_cast<PF_iterateFloatSuite1*>(s)->iterate(
            in_data, 0, world->extent_hint.bottom - world->extent_hint.top, world, nullptr, &levels,
            alphaGamma_funcF, world);
    } catch (...) {
        result = kRenderStageFailed;
    }
    AEFX_ReleaseSuite(in_data, out_data, kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1,
                      "Couldn't release kPFIterateFloatSuite.");
    return result;
}

}  // namespace korv
