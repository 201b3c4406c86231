// The keyer's fine-tuning sliders in both directions: a slider value into the key, and the
// values the key took back into the state.
#pragma once

#include "engine/adapter/korv_wrap_sa.h"
#include "plugin/ArbState.h"

namespace korv::keyer_ops {

// Slider 0 spill (outer shell), 1 transparency (middle), 2 detail (inner).
inline void modify(KorvWrapSA& k, int slider, float value) {
    if (slider == 0) k.modify_out(value);
    if (slider == 1) k.modify_mid(value);
    if (slider == 2) k.modify_in(value);
}

// The three fractions the key took, read back into the state: average / 65535 x 0.5.
inline void readBack(const KorvWrapSA& k, KorvantaData& s) {
    s.tune_fraction[kTuneSpill] = float(k.getAve_out(&k.coef[0])) / 65535.0f * 0.5f;
    s.tune_fraction[kTuneTransparency] = float(k.getAve_mid(&k.coef[0])) / 65535.0f * 0.5f;
    s.tune_fraction[kTuneDetail] = float(k.getAve_in(&k.coef[0])) / 65535.0f * 0.5f;
}

}  // namespace korv::keyer_ops
