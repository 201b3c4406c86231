/*
 * Implements what the keying models share: the sample tools, the colour maths and the lifetime of
 * the process-wide models. A tool checks its samples and calls the derived model's shape operator,
 * followed for three of the tools by an order rule; the results land in the record. The maths
 * turns the record's center into luminance, perpendicular and key rows, which transfer applies to
 * a colour. One lock covers creation and another tuning, and where both are needed the tuning lock
 * is taken first.
 */
#include "engine/model/korvanta_base.h"

#include <algorithm>
#include <cmath>

#include "engine/model/korvanta_rt.h"
#include "engine/model/korvanta_rtplus.h"

KorvantaBase::~KorvantaBase() = default;

std::mutex& korv_model_creation_lock() {
    static std::mutex lock;
    return lock;
}

void korv_ensure_models() {
    korv_rtplus_model();
    korv_rt_model();
}

std::recursive_mutex& korv_model_tuning_lock() {
    // Recursive, so a thread that already holds it may take it again, for instance when one tuning
    // step runs inside another.
    static std::recursive_mutex lock;
    return lock;
}

void korv_release_models() {
    // Tuning is locked before creation because a tuning operator may need to create a model while
    // holding its own lock; the opposite order could deadlock the two.
    KorvModelTuning tuning(korv_model_tuning_lock());
    std::lock_guard<std::mutex> creation(korv_model_creation_lock());
    delete g_korvRtPlus;
    // The null makes korv_model_once build a new object on the next request instead of returning
    // the deleted one.
    g_korvRtPlus = nullptr;
    delete g_korvRt;
    g_korvRt = nullptr;
}

namespace {
// Releases the process-wide models when the engine is unloaded. It makes both locks first, so
// that they are destroyed after it.
struct ModelsAtExit {
    // A function-local static is constructed on the first call, so calling each function is
    // enough. Statics are destroyed in reverse order of construction, which keeps both mutexes
    // alive for the destructor below.
    ModelsAtExit() {
        korv_model_tuning_lock();
        korv_model_creation_lock();
    }
    ModelsAtExit(const ModelsAtExit&) = delete;
    ModelsAtExit& operator=(const ModelsAtExit&) = delete;
    ~ModelsAtExit() { korv_release_models(); }
} g_modelsAtExit;
}  // namespace

namespace {
// A shape operator's failure is the entry point's result; success reads as kKorvModelOk.
int entry_result(int r) {
    return r < 0 ? r : kKorvModelOk;
}
}  // namespace

// Raising the base threshold can push it past the others, so the order rule follows and lets base
// win. It runs even when the operator failed, and its own result is dropped.
int KorvantaBase::cleanBGColor(const pixeli* samples, int count, fixcoef* coef) {
    if (count < 1 || !samples) return kKorvModelNoSamples;
    const int r = csm_jut_base(samples, count, coef);
    csm_remove_inconsistency_obey_base(coef);
    return entry_result(r);
}

int KorvantaBase::cleanFGColor(const pixeli* samples, int count, fixcoef* coef) {
    if (count < 1 || !samples) return kKorvModelNoSamples;
    // Here col has the last word: the rule lowers key and base to it where they lie above.
    const int r = csm_dent_col(samples, count, coef);
    csm_remove_inconsistency_obey_col(coef);
    return entry_result(r);
}

int KorvantaBase::selectBGColor(const pixeli* samples, int count, fixcoef* coef) {
    if (count < 1 || !samples) return kKorvModelNoSamples;
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < count; ++i) {
        sum[0] += samples[i].r;
        sum[1] += samples[i].g;
        sum[2] += samples[i].b;
    }
    const float n = static_cast<float>(count);
    // This replaces the record's thresholds with the starting set for the new backing, so it must
    // come before the jut, which then widens that set to take in the samples.
    set_center_backing(sum[0] / n, sum[1] / n, sum[2] / n, coef);
    return entry_result(csm_jut_base(samples, count, coef));
}

int KorvantaBase::matteSponge(const pixeli* samples, int count, fixcoef* coef) {
    if (count < 1 || !samples) return kKorvModelNoSamples;
    // The key layer was moved, so the rule leaves it alone and shifts base and col around it.
    const int r = csm_dent_key(samples, count, coef);
    csm_remove_inconsistency_obey_key(coef);
    return entry_result(r);
}

int KorvantaBase::restoreDetail(const pixeli* samples, int count, fixcoef* coef) {
    if (count < 1 || !samples) return kKorvModelNoSamples;
    return entry_result(csm_dent_base(samples, count, coef));
}

int KorvantaBase::makeFGTrans(const pixeli* samples, int count, fixcoef* coef) {
    if (count < 1 || !samples) return kKorvModelNoSamples;
    return entry_result(csm_jut_in_out(samples, count, coef));
}

int KorvantaBase::popDecolor(const pixeli* samples, int count, fixcoef* coef) {
    if (count < 1 || !samples) return kKorvModelNoSamples;
    return entry_result(csm_jut_out(samples, count, coef));
}

int KorvantaBase::spillSponge(const pixeli* samples, int count, fixcoef* coef) {
    if (count < 1 || !samples) return kKorvModelNoSamples;
    // Double sums stay exact for 16-bit samples at any int count, so the average does not drift on
    // large selections.
    double sum[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < count; ++i) {
        sum[0] += samples[i].r;
        sum[1] += samples[i].g;
        sum[2] += samples[i].b;
    }
    // The average of 16-bit values stays within 0..65535, so truncation is safe.
    pixeli avg{};
    avg.r = static_cast<uint16_t>(sum[0] / count);
    avg.g = static_cast<uint16_t>(sum[1] / count);
    avg.b = static_cast<uint16_t>(sum[2] / count);
    return entry_result(csm_ljut_out(&avg, 1, coef));
}

int KorvantaBase::initialize(fixcoef* coef) {
    // Must come first, since translate derives its coefficients from the thresholds written here.
    // Tuned thresholds in the record are replaced by the starting ones.
    set_center_backing(coef->center[0], coef->center[1], coef->center[2], coef);
    return translate(coef);
}

// For a pure green backing, white gives L of about 1.155, P of 0 and K of about 0.816, hence x =
// 0.577, y = 0 and d = 0.816. A neutral backing has no usable hue direction, so luminance takes
// over as the depth d.
void KorvantaBase::transfer(float r, float g, float b, float* x, float* y, float* d) const {
    const float lum = lum_scale * (r + g + b) + lum_offset;
    const float perp = (perp_row[0] * r + perp_row[1] * g) + perp_row[2] * b;
    const float key = ((key_row[0] * r + key_row[1] * g) + key_row[2] * b) + key_offset;
    if (bw_mode == korv_bw::chromatic) {
        *x = 0.5f * lum;
        *d = key;
    } else {
        *x = 0.5f * key;
        *d = lum;
    }
    *y = 0.5f * perp;
}

void KorvantaBase::regist_bw(const fixcoef* coef) {
    double p = 0.0;
    double q = 0.0;
    const double chroma = center_chroma(coef, &p, &q);
    const double g = coef->center[1] / 65535.0;
    // A pure green center has a chroma of about 0.816 and is chromatic. Grey has 0, so its green
    // component alone decides between dark and light.
    if (chroma > 0.05) {
        bw_mode = korv_bw::chromatic;
    } else {
        // A NaN center counts as dark neutral: defined, and every pixel keys as NaN -> 0.
        bw_mode = g >= 0.5 ? korv_bw::light_neutral : korv_bw::dark_neutral;
    }
}

void KorvantaBase::float_to_fix(float* dst, float v, bool convert) {
    if (!convert) {
        *dst = v;
        return;
    }
    // Handled before the cast, because converting NaN to an integer is undefined behaviour.
    if (std::isnan(v)) {
        *dst = 0.0f;
        return;
    }
    const double m = std::fabs(static_cast<double>(v));
    // Working on the magnitude makes the limit symmetric, and infinities saturate as well. For
    // example, 0.5 gives 32768, -1.25 gives -81920 and 5000 gives 268435456.
    const double scaled = m > 4096.0 ? 268435456.0 : m * 65536.0;
    const double sign = v < 0 ? -1.0 : 1.0;
    // |scaled| <= 2^28, within int32.
    *dst = static_cast<float>(static_cast<int32_t>(sign * scaled));
}

int KorvantaBase::status_pixelproc(const pixelf* src, const pixelf* test, const pixelf* repl,
                                   pixelf* out, const fixcoef* coef) const {
    if (!src || !test || !out) return kKorvModelOk;
    pixelproc(src, test, repl, out, coef);
    // The class comes from the truncated alpha, so 0.5 counts as 0 and shows black, while 12345.6
    // shows as (0, 0, 12345.6).
    const int a = korv_trunc_limit(out->a, 65535);
    if (a == 0) {
        out->r = out->g = out->b = 0.0f;
    } else if (a == 65535) {
        out->r = out->g = out->b = 65535.0f;
    } else {
        out->r = 0.0f;
        out->g = 0.0f;
        out->b = out->a;
    }
    return kKorvModelOk;
}

double KorvantaBase::center_chroma(const fixcoef* coef, double* p, double* q) {
    const double r = coef->center[0] / 65535.0;
    const double g = coef->center[1] / 65535.0;
    const double b = coef->center[2] / 65535.0;
    *p = kKeyPlaneA0 * r + kKeyPlaneA12 * g + kKeyPlaneA12 * b;
    *q = -kKeyPlaneB * g + kKeyPlaneB * b;
    return std::sqrt(*p * *p + *q * *q);
}

void KorvantaBase::set_backing_rows(const fixcoef* coef) {
    double p = 0.0;
    double q = 0.0;
    const double len = center_chroma(coef, &p, &q);
    double u = 0.0;
    double v = 0.0;
    // (u, v) is the unit vector from the backing towards the neutral axis. Near grey the length is
    // too small to divide by, so both stay 0 and the perpendicular and key rows vanish.
    if (std::fabs(len) >= 1e-5) {
        u = -p / len;
        v = -q / len;
    }
    const double sum =
        coef->center[0] / 65535.0 + coef->center[1] / 65535.0 + coef->center[2] / 65535.0;
    lum_scale = kLumScale;
    // Shifts the row so that luminance is 0 at the backing itself, negative for darker colours and
    // positive for brighter ones.
    lum_offset = static_cast<float>(-sum * kLumScale);
    perp_row[0] = static_cast<float>(kKeyPlaneA0 * v);
    perp_row[1] = static_cast<float>(kKeyPlaneA12 * v + kKeyPlaneB * u);
    perp_row[2] = static_cast<float>(kKeyPlaneA12 * v - kKeyPlaneB * u);
    // For pure green, u = -0.5 and v = 0.866 give a row of about (0.408, -0.816, 0.408). With the
    // offset of 0.816, green lands on 0 and white on 0.816.
    key_row[0] = static_cast<float>(kKeyPlaneA0 * u);
    key_row[1] = static_cast<float>(kKeyPlaneA12 * u - kKeyPlaneB * v);
    key_row[2] = static_cast<float>(kKeyPlaneA12 * u + kKeyPlaneB * v);
    key_offset = static_cast<float>(len);
}

// Works upwards, so the second line must see the key already raised: (3, 1, 2) becomes (3, 3, 3).
void KorvantaBase::order_obey_base(float th[3]) {
    th[1] = std::max(th[0], th[1]);
    th[2] = std::max(th[1], th[2]);
}

// Key is never written, so the two lines are independent: (5, 3, 2) becomes (3, 3, 3).
void KorvantaBase::order_obey_key(float th[3]) {
    th[0] = std::min(th[0], th[1]);
    th[2] = std::max(th[2], th[1]);
}

// Works downwards from col, which is never written: (5, 4, 2) becomes (2, 2, 2), and (1, 4, 2)
// becomes (1, 2, 2).
void KorvantaBase::order_obey_col(float th[3]) {
    const float m = std::min(th[2], th[1]);
    th[0] = std::min(th[0], m);
    th[1] = m;
}

void KorvantaBase::limit_colour(pixelf* out) {
    out->r = korv_clamp(out->r, 0.0f, 65535.0f);
    out->g = korv_clamp(out->g, 0.0f, 65535.0f);
    out->b = korv_clamp(out->b, 0.0f, 65535.0f);
}
