// The keyer's fine tuning: the tune face registered from the samples, the three sliders and
// their read-back, the backing sample setter, and sampling one source pixel by position.
//
// Slider unit: the effect passes value = 2 x 65535 x slider fraction and shows a registered
// face at fraction getAve / 131070. The RT and RT+ sliders read 0.5 as their registered state,
// so they are given 0.5 + (value - registered getAve) / 131070: the first move away from the
// registered position moves them by the slider's own distance, with no jump.
#include <cmath>
#include <cstdint>

#include "engine/keyer/korvanta_wrapper.h"
#include "engine/model/korvanta_base.h"
#include "engine/model/shell_crossings.h"
#include "engine/model/shell_geometry.h"
#include "engine/model/shell_tuning.h"
#include "engine/model/tune_axis.h"

namespace {

// Shells, numbered as remove_inconsistence's modes.
enum Shell : int { kInner = 0, kMid = 1, kOuter = 2 };

constexpr double kSliderScale = 131070.0;  // 2 x 65535: value per unit of the models' sliders

using EngineSlider = int (*)(fixcoef*, int, float);

float* shell_of(fixcoef* record, Shell s) {
    return s == kInner ? record->inner_radius
           : s == kMid ? record->mid_radius
                       : record->outer_radius;
}
const float* shell_of(const fixcoef* record, Shell s) {
    return s == kInner ? record->inner_radius
           : s == kMid ? record->mid_radius
                       : record->outer_radius;
}

bool valid_axis(int32_t a) {
    return a >= 0 && a < kNumAxes;
}

// Sum of radius x weight over the face, single precision, truncated within the int range.
int32_t weighted(const float r[3], const float w[3]) {
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) sum += r[i] * w[i];
    if (!(sum > -2147483520.0f)) return sum < 0.0f ? INT32_MIN : 0;  // NaN to 0
    if (sum > 2147483520.0f) return INT32_MAX;
    return static_cast<int32_t>(sum);
}

}  // namespace

int KorvantaWrapper::SamplePixel(KorvantaSampleType type, int x, int y) {
    if (x < 0 || y < 0 || x >= frameWidth || y >= frameHeight) return 0;
    pixeli p = {0, 0, 0, 0};
    if (isFloat()) {
        pixelf f = {0.0f, 0.0f, 0.0f, 0.0f};
        getFgdBuf(&f, y, x, 1);
        p = {korv_to_u16(f.r), korv_to_u16(f.g), korv_to_u16(f.b), korv_to_u16(f.a)};
    } else {
        getFgdBuf(&p, y, x, 1);
    }
    SamplePixel(type, p);
    return 1;
}

int KorvantaWrapper::RegistTuneaxis() {
    if (sampleCount <= 0) return 0;
    AverageSamples();
    return RegistTuneaxis(fgdPixSample, &coef[0]);
}

int KorvantaWrapper::RegistTuneaxis(pixeli& colour, fixcoef* record) {
    const int r = korvanta_registtuneaxis(colour, record);
    if (r != kKorvTuneOk) return r;
    tuneFace = korvanta_tuneface();
    for (int i = 0; i < 3; ++i) {
        tuneAxis[i] = tuneFace.axis[i];
        tuneWeight[i] = tuneFace.contrib[i];
        tuneInner[i] = tuneFace.core_in[i];
        tuneMid[i] = tuneFace.core_mid[i];
        tuneOuter[i] = tuneFace.core_out[i];
    }
    tuneAxisSet = 1;
    return r;
}

namespace {

struct SliderParts {
    Shell shell;
    const float* registered;
    EngineSlider engine;
};

void slide_one(KorvantaWrapper& k, float value, fixcoef* record, const SliderParts& slider) {
    if (!record || k.tuneAxisSet == 0 || std::isnan(value)) return;
    for (int i = 0; i < 3; ++i) {
        if (!valid_axis(k.tuneAxis[i])) return;
    }
    const float* w = k.tuneWeight;
    const float* r = slider.registered;
    const float s = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    if (s == 0.0f) return;
    const float ave = r[0] * w[0] + r[1] * w[1] + r[2] * w[2];
    const float t = (value - ave) / s;
    float* shell = shell_of(record, slider.shell);
    for (int i = 0; i < 3; ++i) shell[k.tuneAxis[i]] = r[i] + w[i] * t;
    for (int i = 0; i < 3; ++i) {
        float& v = shell[k.tuneAxis[i]];
        if (!(v >= 1.0f)) v = 1.0f;
    }
    remove_inconsistence(slider.shell, record);

    // The models move from this keyer's registration, not whichever face was registered last.
    if (korvanta_use_tuneface(k.tuneFace) != kKorvTuneOk) return;
    const double origin = weighted(r, w);
    slider.engine(record, 0, static_cast<float>(0.5 + (double(value) - origin) / kSliderScale));
}

}  // namespace

void KorvantaWrapper::modify_in(float value, fixcoef* record) {
    slide_one(*this, value, record, {kInner, tuneInner, &korvanta_modify_low});
}

void KorvantaWrapper::modify_mid(float value, fixcoef* record) {
    slide_one(*this, value, record, {kMid, tuneMid, &korvanta_modify_high});
}

void KorvantaWrapper::modify_out(float value, fixcoef* record) {
    slide_one(*this, value, record, {kOuter, tuneOuter, &korvanta_modify_color});
}

void KorvantaWrapper::modify_in(float value) {
    modify_in(value, &coef[0]);
    modify_in(value, &coef[1]);
}

void KorvantaWrapper::modify_mid(float value) {
    for (fixcoef& rec : coef) modify_mid(value, &rec);
}

void KorvantaWrapper::modify_out(float value) {
    modify_out(value, &coef[0]);
    modify_out(value, &coef[2]);
}

namespace {

int32_t ave_of(const KorvantaWrapper& k, const fixcoef* record, Shell s) {
    if (k.tuneAxisSet == 0 || !record) return 0;
    const float* shell = shell_of(record, s);
    float r[3];
    for (int i = 0; i < 3; ++i) {
        if (!valid_axis(k.tuneAxis[i])) return 0;
        r[i] = shell[k.tuneAxis[i]];
    }
    return weighted(r, k.tuneWeight);
}

}  // namespace

int32_t KorvantaWrapper::getAve_in(const fixcoef* record) const {
    return ave_of(*this, record, kInner);
}

int32_t KorvantaWrapper::getAve_mid(const fixcoef* record) const {
    return ave_of(*this, record, kMid);
}

int32_t KorvantaWrapper::getAve_out(const fixcoef* record) const {
    return ave_of(*this, record, kOuter);
}

void KorvantaWrapper::SetFgdPixSample(const pixeli& pixel, bool apply) {
    fgdPixSample = pixel;
    if (!apply) return;
    for (fixcoef& rec : coef) setcentercolor(&fgdPixSample, &rec);
}
