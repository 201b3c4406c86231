/*
 * Keys pixels along a single axis: translate turns the record's three thresholds into an alpha
 * ramp and a spill ramp held in members, and key_pixel projects a pixel on the axis, reads both
 * ramps and mixes in the replacement colour. The 16-bit, masked and float forms differ in how they
 * limit and store that result. They are const and do not call translate, so it has to run for a
 * record before its pixels are keyed, and again after its thresholds change. Other methods edit
 * the thresholds from samples, fixed steps or sliders, often followed by a rule that orders the
 * three again.
 */
#include "engine/model/korvanta_rt.h"

#include <algorithm>
#include <cmath>
#include <limits>

KorvantaRT* g_korvRt = nullptr;

KorvantaRT* korv_rt_model() {
    return korv_model_once(g_korvRt);
}

KorvantaRT::~KorvantaRT() = default;

namespace {
enum { kBase = 0, kKey = 1, kCol = 2 };

// Slope and offset (in 0..65535 units of alpha per 0..65535 unit of distance) of the ramp from
// 0 at base to 65535 at top. A span of at most 1e-7 is a step at base with the saturated
// fixed-point slope, so the ramp stays finite and the step sits where the threshold is.
void ramp(float base, float top, float* slope, float* offset) {
    // With base 0.05 and top 0.85 the slope is 1.25 and the offset about -4096, so a distance of
    // 0.45, or 29491 units, gives about 32768: half alpha.
    const float s = top - base;
    if (std::fabs(static_cast<double>(s)) <= 1e-7) {
        *slope = kFixSaturated;
        *offset = -base * kFixSaturated * 65535.0f;
    } else {
        *slope = 1.0f / s;
        *offset = -base / s * 65535.0f;
    }
}
}  // namespace

// Result of key_pixel. The colour may lie outside 0..65535, while a is already clamped. clear is
// separate from a because a mask can bring alpha to 0 without erasing the colour.
struct KorvantaRT::Keyed {
    float r, g, b, a;
    bool clear;  // (0, 0, 0, 0)
};

// The row is applied to 0..65535 components, so the sum is a distance in threshold units times
// 65535. That is why translate scales only the offset.
float KorvantaRT::distance(float r, float g, float b) const {
    return ((pix_key_row[0] * r + pix_key_row[1] * g) + pix_key_row[2] * b) + pix_key_offset;
}

// The clamp yields an exact 0 at the low end, which key_pixel compares against to clear a pixel.
float KorvantaRT::alpha_at(float x) const {
    return korv_clamp(x * alpha_slope + alpha_offset, 0.0f, 65535.0f);
}

// The order matters: the mode and rows are set up first, the light-backing flip works in place on
// them, and the pixel row is copied only after the flip.
int KorvantaRT::translate(const fixcoef* coef) {
    regist_bw(coef);
    set_backing_rows(coef);
    if (bw_mode == korv_bw::light_neutral) {
        // Distance downwards from a light backing: darker foreground gets positive distances.
        lum_scale = -lum_scale;
        lum_offset = -lum_offset;
    }
    if (bw_mode == korv_bw::chromatic) {
        std::copy(key_row, key_row + 3, pix_key_row);
        pix_key_offset = key_offset * 65535.0f;
    } else {
        // No key axis through a grey backing: key on the luminance row transfer uses.
        std::fill(pix_key_row, pix_key_row + 3, lum_scale);
        pix_key_offset = lum_offset * 65535.0f;
    }
    const float* th = coef->rt_threshold;
    // Both ramps start at base and differ only in their upper end, so alpha and spill removal can
    // finish at different distances.
    ramp(th[kBase], th[kKey], &alpha_slope, &alpha_offset);
    ramp(th[kBase], th[kCol], &spill_slope, &spill_offset);
    if (korv_unset_center(coef)) {
        // Flat ramps make alpha 65535 at any finite distance. In key_pixel t is then 1, which
        // leaves only a tiny share of the colour correction.
        alpha_slope = 0.0f;
        alpha_offset = 65535.0f;
        spill_slope = 0.0f;
        spill_offset = 65535.0f;
    }
    return kKorvModelOk;
}

template <class Px>
KorvantaRT::Keyed KorvantaRT::key_pixel(const Px& src, const Px& test, bool same, const Px* repl,
                                        const fixcoef* coef, bool single_factor) const {
    const float* c = coef->center;
    const Px* p = &test;
    float tol = coef->center_tol;
    float x = 0.0f;
    float alpha = 0.0f;
    // The first pass looks at the test pixel, which can only clear the output. If it does not, a
    // second pass takes src, and the distance and alpha that remain are those of src. One pass is
    // enough when both are the same pixel.
    for (int pass = 0;; ++pass) {
        const float pr = static_cast<float>(p->r);
        const float pg = static_cast<float>(p->g);
        const float pb = static_cast<float>(p->b);
        x = distance(pr, pg, pb);
        alpha = alpha_at(x);
        // The comparison is strict, so a tolerance of 0 matches nothing. A pixel inside the box is
        // cleared whatever alpha the ramp gives it.
        const bool backing =
            std::fabs(pr - c[0]) < tol && std::fabs(pg - c[1]) < tol && std::fabs(pb - c[2]) < tol;
        if (backing || alpha == 0.0f) return {0.0f, 0.0f, 0.0f, 0.0f, true};
        if (same || pass == 1) break;
        p = &src;
        tol = 1.0f;
    }

    // k: 1 at the base threshold falling to 0 at the colour threshold; NaN removes nothing.
    const float t = 65536.0f - (x * spill_slope + spill_offset);
    double k = 0.0;
    if (!(t >= 0.0f)) {
        k = 0.0;
    } else if (t > 65535.0f) {
        k = 1.0;
    } else {
        // The masked form rounds this product to float and the others keep it in double, so their
        // k can differ in the last digits.
        k = single_factor ? static_cast<double>(t * kKorv16ToUnit) : t * kKorv16ToUnitD;
    }

    float rc[3];
    replacement(coef, repl, rc);
    // One float result for every form, so the 16-bit form is the float form limited and
    // truncated.
    auto blend = [&](float s, int ch) {
        // With s 12000, backing 10000, replacement 2000 and k 0.5 the result is 8000. With k 1 a
        // pixel of exactly the backing colour becomes the replacement.
        return static_cast<float>(static_cast<double>(s) + static_cast<double>(rc[ch] - c[ch]) * k);
    };
    return {blend(static_cast<float>(src.r), 0), blend(static_cast<float>(src.g), 1),
            blend(static_cast<float>(src.b), 2), alpha, false};
}

namespace {
// A template because Keyed is a private nested type, which a free function can deduce but not
// name. alpha is a separate argument so that the masked form can pass its scaled value.
template <class K>
void put16(const K& k, float alpha, pixeli* out) {
    if (k.clear) {
        *out = pixeli{0, 0, 0, 0};
        return;
    }
    out->r = korv_to_u16(k.r);
    out->g = korv_to_u16(k.g);
    out->b = korv_to_u16(k.b);
    out->a = korv_to_u16(alpha);
}
}  // namespace

int KorvantaRT::pixelproc(const pixeli* src, const pixeli* test, const pixeli* repl, pixeli* out,
                          const fixcoef* coef, int count) const {
    // Unusable arguments count as nothing to do: out is left untouched and the result is still
    // kKorvModelOk.
    if (count < 1 || !src || !test || !out || !coef) return kKorvModelOk;
    // Decided by address, not by content: equal pixels in two arrays still take both passes.
    const bool same = src == test;
    for (int i = 0; i < count; ++i) {
        // The whole result is held by value before out[i] is written, which is what lets out be
        // src.
        const Keyed k = key_pixel(src[i], test[i], same, repl ? repl + i : nullptr, coef, false);
        put16(k, k.a, out + i);
    }
    return kKorvModelOk;
}

int KorvantaRT::pixelproc_mask(const pixeli* src, const pixeli* test, const pixeli* repl,
                               const pixeli* mask, pixeli* out, const fixcoef* coef,
                               int count) const {
    if (!mask) return pixelproc(src, test, repl, out, coef, count);
    if (count < 1 || !src || !test || !out || !coef) return kKorvModelOk;
    const bool same = src == test;
    for (int i = 0; i < count; ++i) {
        const Keyed k = key_pixel(src[i], test[i], same, repl ? repl + i : nullptr, coef, true);
        // mask.g 16384 leaves 49151 / 65535, about 0.75, so alpha 40000 becomes about 30000. The
        // colour is not scaled: at mask.g 65535 it is still written, with alpha 0.
        const float keep = static_cast<float>(65535 - mask[i].g) * kKorv16ToUnit;
        put16(k, keep * k.a, out + i);
    }
    return kKorvModelOk;
}

int KorvantaRT::pixelproc(const pixeli* src, const pixeli* test, const pixeli* repl, pixeli* out,
                          const fixcoef* coef) const {
    return pixelproc(src, test, repl, out, coef, 1);
}

int KorvantaRT::super_pixelproc(const pixelf* src, const pixelf* test, const pixelf* repl,
                                pixelf* out, const fixcoef* coef) const {
    if (!src || !test || !out || !coef) return kKorvModelOk;
    // The colour is stored without limiting; the float pixelproc passes this same result through
    // limit_colour.
    const Keyed k = key_pixel(*src, *test, src == test, repl, coef, false);
    *out = k.clear ? pixelf{0.0f, 0.0f, 0.0f, 0.0f} : pixelf{k.r, k.g, k.b, k.a};
    return kKorvModelOk;
}

int KorvantaRT::pixelproc(const pixelf* src, const pixelf* test, const pixelf* repl, pixelf* out,
                          const fixcoef* coef) const {
    if (!src || !test || !out || !coef) return kKorvModelOk;
    super_pixelproc(src, test, repl, out, coef);
    limit_colour(out);
    return kKorvModelOk;
}

int KorvantaRT::set_center_backing(float r, float g, float b, fixcoef* coef) {
    // The centre goes into the record first because the calls below are given the record, not the
    // colour. The ramps stay those of the last translate.
    coef->center[0] = r;
    coef->center[1] = g;
    coef->center[2] = b;
    regist_bw(coef);
    double p = 0.0;
    double q = 0.0;
    const double len = center_chroma(coef, &p, &q);
    const double green = g / 65535.0;
    double top = len;
    // Green is taken as the grey level, and 1.732 is about the square root of 3, the length of the
    // unit cube's grey diagonal. A dark backing at green 0.2 gets 0.8 * 1.732, about 1.386, its
    // distance to white; a light one measures down to black.
    if (bw_mode == korv_bw::dark_neutral) top = (1.0 - green) * 1.732;
    if (bw_mode == korv_bw::light_neutral) top = green * 1.732;
    coef->rt_threshold[kBase] = 0.05f;
    coef->rt_threshold[kKey] = static_cast<float>(top);
    coef->rt_threshold[kCol] = static_cast<float>(top);
    return kKorvModelOk;
}

int KorvantaRT::shape_extreme(const pixeli* samples, int count, fixcoef* coef, bool smallest,
                              float* value) {
    // This runs before reshape moves a threshold, so the ramps left behind belong to the old value
    // and keying needs another translate.
    translate(coef);
    // Without samples the value leaves ordinary thresholds alone: reshape takes the minimum with
    // 6400 or the maximum with 0.
    if (count < 1 || !samples) {
        *value = smallest ? 6400.0f : 0.0f;
        return kKorvModelOk;
    }
    // NaN coordinates (only from a NaN center) are skipped; with none left the extreme is
    // +inf (dent: no change) or -inf, raised to 0 (jut).
    float m =
        smallest ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    for (int i = 0; i < count; ++i) {
        float x = 0.0f;
        float y = 0.0f;
        float d = 0.0f;
        transfer(static_cast<float>(samples[i].r / 65535.0),
                 static_cast<float>(samples[i].g / 65535.0),
                 static_cast<float>(samples[i].b / 65535.0), &x, &y, &d);
        if (smallest ? d < m : d > m) m = d;
    }
    *value = m < 0.0f ? 0.0f : m;
    return kKorvModelOk;
}

int KorvantaRT::reshape(const pixeli* samples, int count, fixcoef* coef, int which, bool dent,
                        int (KorvantaRT::*rule)(fixcoef*)) {
    float m = 0.0f;
    shape_extreme(samples, count, coef, dent, &m);
    float& th = coef->rt_threshold[which];
    // A dent lowers the threshold to the nearest sample and a jut raises it to the farthest. Key
    // 0.8 with samples at 0.6 and 0.7 becomes 0.6 when dented and stays 0.8 when jutted.
    th = dent ? std::min(th, m) : std::max(th, m);
    return rule ? (this->*rule)(coef) : kKorvModelOk;
}

int KorvantaRT::csm_dent_key(const pixeli* samples, int count, fixcoef* coef) {
    return reshape(samples, count, coef, kKey, true,
                   &KorvantaRT::csm_remove_inconsistency_obey_key);
}
int KorvantaRT::csm_dent_base(const pixeli* samples, int count, fixcoef* coef) {
    return reshape(samples, count, coef, kBase, true, nullptr);
}
int KorvantaRT::csm_dent_col(const pixeli* samples, int count, fixcoef* coef) {
    return reshape(samples, count, coef, kCol, true,
                   &KorvantaRT::csm_remove_inconsistency_obey_col);
}
int KorvantaRT::csm_jut_out(const pixeli* samples, int count, fixcoef* coef) {
    return reshape(samples, count, coef, kCol, false, nullptr);
}
int KorvantaRT::csm_jut_base(const pixeli* samples, int count, fixcoef* coef) {
    return reshape(samples, count, coef, kBase, false, nullptr);
}
int KorvantaRT::csm_jut_in_out(const pixeli* samples, int count, fixcoef* coef) {
    return reshape(samples, count, coef, kKey, false,
                   &KorvantaRT::csm_remove_inconsistency_obey_key);
}

int KorvantaRT::csm_ljut_out(const pixeli*, int, fixcoef* coef) {
    // The step is a fraction of a key-axis unit: divide in floating point.
    const double step = spill_sponge_step_int / 100.0;
    // The cap also acts on a col already above 1, which comes back as 1.
    coef->rt_threshold[kCol] =
        static_cast<float>(std::min(1.0, static_cast<double>(coef->rt_threshold[kCol]) + step));
    return kKorvModelOk;
}

int KorvantaRT::csm_remove_inconsistency(fixcoef* coef) {
    return csm_remove_inconsistency_obey_base(coef);
}

int KorvantaRT::csm_remove_inconsistency_obey_base(fixcoef* coef) {
    order_obey_base(coef->rt_threshold);
    return kKorvModelOk;
}

int KorvantaRT::csm_remove_inconsistency_obey_key(fixcoef* coef) {
    order_obey_key(coef->rt_threshold);
    return kKorvModelOk;
}

int KorvantaRT::csm_remove_inconsistency_obey_col(fixcoef* coef) {
    order_obey_col(coef->rt_threshold);
    return kKorvModelOk;
}

int KorvantaRT::weightave(fixcoef* out, const fixcoef* a, const fixcoef* b, float t) {
    for (int i = 0; i < 3; ++i) {
        // Only the thresholds of out are written. t is not limited; 0.2 and 0.6 at t 0.25 give
        // 0.3. Each element is read before it is written, so out may be a or b.
        out->rt_threshold[i] = (1.0f - t) * a->rt_threshold[i] + t * b->rt_threshold[i];
    }
    return kKorvModelOk;
}

int KorvantaRT::step(int count, fixcoef* coef, int which, double delta, bool floor_zero,
                     int (KorvantaRT::*rule)(fixcoef*)) {
    // The callers pass on only the number of samples: at least one is required, but its colour has
    // no influence on the step.
    if (count < 1) return kKorvModelNoSamples;
    float& th = coef->rt_threshold[which];
    const double v = static_cast<double>(th) + delta;
    th = floor_zero ? korv_floor0(v) : static_cast<float>(v);
    if (rule) (this->*rule)(coef);
    return kKorvModelOk;
}

// Base moves down, away from the thresholds above it, so no ordering rule follows.
int KorvantaRT::detailPlus(const pixeli*, int count, fixcoef* coef) {
    return step(count, coef, kBase, -0.04, true, nullptr);
}
int KorvantaRT::detailMinus(const pixeli*, int count, fixcoef* coef) {
    return step(count, coef, kBase, 0.04, false, &KorvantaRT::csm_remove_inconsistency_obey_base);
}
// Lowering key brings it closer to base, so the rule that follows is the one obeying base; raising
// it uses the one obeying key.
int KorvantaRT::mattePlus(const pixeli*, int count, fixcoef* coef) {
    return step(count, coef, kKey, -0.04, false, &KorvantaRT::csm_remove_inconsistency_obey_base);
}
int KorvantaRT::matteMinus(const pixeli*, int count, fixcoef* coef) {
    return step(count, coef, kKey, 0.04, false, &KorvantaRT::csm_remove_inconsistency_obey_key);
}
int KorvantaRT::spillPlus(const pixeli*, int count, fixcoef* coef) {
    return step(count, coef, kCol, -0.04, false, &KorvantaRT::csm_remove_inconsistency_obey_key);
}
int KorvantaRT::spillMinus(const pixeli*, int count, fixcoef* coef) {
    return step(count, coef, kCol, 0.04, false, nullptr);
}

int KorvantaRT::regist_offset_shape(const fixcoef* coef) {
    tune_base = coef->rt_threshold[kBase];
    tune_key = coef->rt_threshold[kKey];
    tune_col = coef->rt_threshold[kCol];
    return kKorvModelOk;
}

int KorvantaRT::registerTuneColor(pixeli, fixcoef* coef) {
    return regist_offset_shape(coef);
}

int KorvantaRT::modify_base(float value, fixcoef* coef) {
    // The slider is neutral at 0.5 and starts from the captured reference, not the current
    // threshold, so repeated moves do not add up: reference 0.2 and value 0.6 give 0.3.
    // regist_offset_shape has to run first, as the references start at 0.
    coef->rt_threshold[kBase] = korv_floor0(static_cast<double>(value) - 0.5 + tune_base);
    return csm_remove_inconsistency_obey_key(coef);
}

int KorvantaRT::modify_key(float value, fixcoef* coef) {
    coef->rt_threshold[kKey] = korv_floor0(static_cast<double>(value) - 0.5 + tune_key);
    return csm_remove_inconsistency_obey_base(coef);
}

int KorvantaRT::modify_col(float value, fixcoef* coef) {
    coef->rt_threshold[kCol] = korv_floor0(static_cast<double>(value) - 0.5 + tune_col);
    return csm_remove_inconsistency_obey_key(coef);
}
