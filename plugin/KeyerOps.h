// The keyer's interactive operations: the automatic key and smart backing selection, called
// where this build's keyer has them (each answers false where it has not, so that the control
// asking for it can refuse with a message), and the fine-tuning sliders' two directions.
#pragma once

#include "engine/adapter/korv_wrap_sa.h"
#include "plugin/ArbState.h"

namespace korv::keyer_ops {

template <class K>
constexpr bool kHasAutoCompute = requires(K k, pixeli* p) {
    k.auto_compute(p, 0, 0, 0.0f, 0.0f);
};
template <class K>
constexpr bool kHasSmartSelect = requires(K k, pixeli* p) {
    k.DoSmartSelectBG(p, 0, 0);
};
template <class K>
bool autoCompute(K& k, pixeli* px, int w, int h) {
    if constexpr (kHasAutoCompute<K>) {
        k.auto_compute(px, w, h, 0.0f, 0.0f);
        return true;
    } else {
        return false;
    }
}

template <class K>
bool smartSelect(K& k, pixeli* px, int w, int h) {
    if constexpr (kHasSmartSelect<K>) {
        k.DoSmartSelectBG(px, w, h);
        return true;
    } else {
        return false;
    }
}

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
