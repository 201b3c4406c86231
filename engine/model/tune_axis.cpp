/*
 * Keeps one process-wide tune face and moves the models and shells from it. Registration fills the
 * face from a colour and a key, together with the thresholds the models hold after registering
 * that colour; slide then computes each new radius from those stored values, not from the current
 * ones. Restoring a saved face writes the thresholds back into both models, so face and models
 * always change together here.
 */
#include "engine/model/tune_axis.h"

#include <new>

#include "engine/model/korvanta_base.h"
#include "engine/model/korvanta_rt.h"
#include "engine/model/korvanta_rtplus.h"
#include "engine/model/shell_geometry.h"
#include "engine/model/shell_tuning.h"

namespace {

// Before the first registration all weights and core radii are zero, so a mode 1 slider would put
// axis 0 at the floor of 1.0.
KorvTuneFace g_tuneFace = {};

bool make_models() noexcept {
    try {
        korv_ensure_models();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Must run after registerTuneColor, whose results it copies. The order base, key, col is shared
// with load_models, and the two have to stay in step.
void capture_models(KorvTuneFace& face) {
    face.rt_tune[0] = g_korvRt->tune_base;
    face.rt_tune[1] = g_korvRt->tune_key;
    face.rt_tune[2] = g_korvRt->tune_col;
    for (int i = 0; i < KorvantaRTPlus::kVertices; ++i) {
        face.rtplus_contrib[i] = g_korvRtPlus->contrib[i];
        face.rtplus_tune[i][0] = g_korvRtPlus->tune_base[i];
        face.rtplus_tune[i][1] = g_korvRtPlus->tune_key[i];
        face.rtplus_tune[i][2] = g_korvRtPlus->tune_col[i];
    }
}

void load_models(const KorvTuneFace& face) {
    g_korvRt->tune_base = face.rt_tune[0];
    g_korvRt->tune_key = face.rt_tune[1];
    g_korvRt->tune_col = face.rt_tune[2];
    for (int i = 0; i < KorvantaRTPlus::kVertices; ++i) {
        g_korvRtPlus->contrib[i] = face.rtplus_contrib[i];
        g_korvRtPlus->tune_base[i] = face.rtplus_tune[i][0];
        g_korvRtPlus->tune_key[i] = face.rtplus_tune[i][1];
        g_korvRtPlus->tune_col[i] = face.rtplus_tune[i][2];
    }
}

enum class Slider { low, high, color };

using ModelSlider = int (KorvantaBase::*)(float, fixcoef*);

int slide(fixcoef* record, int mode, float value, Slider which) {
    if (!make_models()) return kKorvTuneNoMemory;
    const ModelSlider step = which == Slider::low    ? &KorvantaBase::modify_base
                             : which == Slider::high ? &KorvantaBase::modify_key
                                                     : &KorvantaBase::modify_col;
    (g_korvRtPlus->*step)(value, record);
    (g_korvRt->*step)(value, record);
    if (mode != 1) return kKorvTuneOk;

    float* shell = which == Slider::low    ? record->inner_radius
                   : which == Slider::high ? record->mid_radius
                                           : record->outer_radius;
    const float* core = which == Slider::low    ? g_tuneFace.core_in
                        : which == Slider::high ? g_tuneFace.core_mid
                                                : g_tuneFace.core_out;
    const float d = (value - 0.5f) * 2.0f * 65535.0f;
    for (int i = 0; i < 3; ++i) {
        const int a = g_tuneFace.axis[i];
        if (a < 0 || a >= kNumAxes) continue;  // only a damaged face
        shell[a] = d * g_tuneFace.contrib[i] + core[i];
    }
    for (int i = 0; i < 3; ++i) {
        const int a = g_tuneFace.axis[i];
        if (a < 0 || a >= kNumAxes) continue;
        // NaN (from a NaN value) becomes the floor as well.
        if (!(shell[a] >= 1.0f)) shell[a] = 1.0f;
    }
    // Runs over all 66 axes, not just the face. The inner and middle pair comes first because the
    // middle may rise: for the low slider, radii 500, 400, 450 become 500, 500, 500. For the other
    // two sliders they become 400, 400, 450.
    for (int a = 0; a < kNumAxes; ++a) {
        float& in = record->inner_radius[a];
        float& mid = record->mid_radius[a];
        float& out = record->outer_radius[a];
        if (which == Slider::low) {
            if (in > mid) mid = in;
        } else if (in > mid) {
            in = mid;
        }
        if (mid > out) out = mid;
    }
    return kKorvTuneOk;
}

}  // namespace

int korvanta_registtuneaxis(pixeli colour, fixcoef* record) {
    if (!make_models()) return kKorvTuneNoMemory;
    // getcontrib writes the axes even when a later step fails, so it works on a copy and
    // g_tuneFace is replaced only at the end.
    KorvTuneFace face = g_tuneFace;
    const int r = getcontrib(&colour, face.axis, face.contrib, record);
    // A face that cannot be weighted is not registered at all: the sliders keep steering the
    // previous one, models included.
    if (r < 0) return r;
    for (int i = 0; i < 3; ++i) {
        face.core_in[i] = record->inner_radius[face.axis[i]];
        face.core_mid[i] = record->mid_radius[face.axis[i]];
        face.core_out[i] = record->outer_radius[face.axis[i]];
    }
    g_korvRtPlus->registerTuneColor(colour, record);
    g_korvRt->registerTuneColor(colour, record);
    capture_models(face);
    g_tuneFace = face;
    return kKorvTuneOk;
}

// Refers to the live global, so the next registration or restore changes what the caller sees
// unless it has copied the face.
const KorvTuneFace& korvanta_tuneface() {
    return g_tuneFace;
}

// The models are made first because load_models writes through their pointers.
int korvanta_use_tuneface(const KorvTuneFace& face) {
    if (!make_models()) return kKorvTuneNoMemory;
    g_tuneFace = face;
    load_models(face);
    return kKorvTuneOk;
}

int korvanta_modify_low(fixcoef* record, int mode, float value) {
    return slide(record, mode, value, Slider::low);
}

int korvanta_modify_high(fixcoef* record, int mode, float value) {
    return slide(record, mode, value, Slider::high);
}

int korvanta_modify_color(fixcoef* record, int mode, float value) {
    return slide(record, mode, value, Slider::color);
}
