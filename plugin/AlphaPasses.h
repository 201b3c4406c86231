// The two passes of the render over the keyed alpha: the histogram that the alpha-levels control
// draws, and the alpha levels themselves.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/adapter/korv_wrap_sa.h"
#include "platform/records/Gamma.h"
#include "platform/sdk/pf_types.h"

namespace korv {

// The alpha histogram of the key destination into data.alphaHistogram (cleared first; 256 bins
// for 8-bit and float, 32769 for 16-bit, data.histogramIs16Bit saying which), counted only when
// `written` says the render wrote the destination's pixels. Float alphas count at a x 255,
// truncated and limited to 0..255.
void CountAlphaHistogram(KORVANTA_DATA& data, PF_LayerDef* world, bool isFloat, bool written);

// The histogram counted while the keyer writes the key destination, when the keyer writes
// exactly the pixels CountAlphaHistogram counts, with the layer's pixels at the address the
// histogram reads and in the depth it reads them as: the rows are counted while they are still
// in the cache, and the pass after the key is saved. Otherwise, or when the destination was
// changed after the key, store() counts the pass as before. The keyer stops counting when this
// ends, on every path.
class KeyedAlphaHistogram {
  public:
    // After the keyer's render settings are applied and it is bound to the destination.
    KeyedAlphaHistogram(KorvWrapSA& keyer, PF_LayerDef* destination, bool isFloat);
    ~KeyedAlphaHistogram();
    KeyedAlphaHistogram(const KeyedAlphaHistogram&) = delete;
    KeyedAlphaHistogram& operator=(const KeyedAlphaHistogram&) = delete;

    // After a key that succeeded: data's histogram as CountAlphaHistogram(data, destination,
    // isFloat, written) makes it. `changedSinceKey`: a pass after the key wrote the destination.
    void store(KORVANTA_DATA& data, bool written, bool changedSinceKey);

  private:
    KorvWrapSA& keyer_;
    PF_LayerDef* destination_;
    bool isFloat_;
    std::vector<uint32_t> bins_;  // empty: not counted while keying
};

// The alpha levels on the key destination; nothing at the identity levels. 8-bit and 16-bit
// through a table, float through the iterate-float suite (skipped on hosts up to 12.11). The
// suite's acquisition error, 1 when the iteration threw, else 0.
PF_Err ApplyAlphaLevels(PF_InData* in_data, PF_OutData* out_data, PF_LayerDef* world, bool isFloat,
                        TWS::Gamma& levels);

}  // namespace korv
