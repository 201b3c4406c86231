/*
 * Keys pixels with thresholds that vary over a colour plane: the record holds base, key and col
 * heights at a centre vertex and at six around it, which form six triangles. translate builds the
 * colour rows and, for each triangle, a base surface and two tables of reciprocal spans. key_pixel
 * projects a pixel to a plane position and a height, picks the triangle and turns the height above
 * base into alpha and spill removal. These tables are members, so translate must run before the
 * const pixel methods and after a record changes. The editing methods move vertices by fitting a
 * hexagon to samples or through the shared contrib weights.
 */
#include "engine/model/korvanta_rtplus.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "engine/model/hexagon.h"

KorvantaRTPlus* g_korvRtPlus = nullptr;

KorvantaRTPlus* korv_rtplus_model() {
    return korv_model_once(g_korvRtPlus);
}

KorvantaRTPlus::~KorvantaRTPlus() = default;

namespace {
enum { kBase = 0, kKey = 1, kCol = 2 };
constexpr int kV = KorvantaRTPlus::kVertices;
constexpr int kS = KorvantaRTPlus::kSectors;

// Sector s is the triangle P, Q, R; its local (u, v) = (A * cu + ou, B * cv + ov) takes P to
// (0, 0), Q to (2, 0) and R to (1, 2) (offsets in full-channel units).
constexpr int kTriangle[kS][3] = {{0, 1, 2}, {3, 2, 0}, {0, 4, 3}, {0, 1, 6}, {5, 6, 0}, {0, 4, 5}};
// Read backwards, the maps put vertex 0 at the origin of the (a, b) plane and vertices 1 to 6 at
// (2, 0), (1, 2), (-1, 2), (-2, 0), (-1, -2) and (1, -2). Sector 1 has u = a + 1 and v = 2 - b,
// which takes vertex 3 to (0, 0). The tables here and sector_of describe the same layout and have
// to change together.
constexpr float kSectorU[kS][2] = {{1, 0}, {1, 1}, {-1, 0}, {1, 0}, {1, 1}, {-1, 0}};
constexpr float kSectorV[kS][2] = {{1, 0}, {-1, 2}, {1, 0}, {-1, 0}, {1, 2}, {-1, 0}};
// The two corners of each sector, as get_contribute weights them.
constexpr int kCorners[kS][2] = {{1, 2}, {2, 3}, {3, 4}, {6, 1}, {5, 6}, {4, 5}};
// Spans below this are raised to it: no division by zero, a steep ramp instead.
constexpr float kMinSpan = 0.015625f;

template <class Real>
Real dot4(const float* c, Real a, Real b, Real d) {
    // The coefficients are stored as float but widened before use, so the double form also
    // multiplies and adds in double.
    return ((static_cast<Real>(c[0]) * a + static_cast<Real>(c[1]) * b) +
            static_cast<Real>(c[2]) * d) +
           static_cast<Real>(c[3]);
}

// Fills the 1/span table of one layer of a sector: the function of (u*v/65535, u, v, 1) that
// is 65535 / span at each of the three vertices.
void recip_table(float dP, float dQ, float dR, float* table) {
    // NaN spans (damaged thresholds) are raised as well, so the table stays finite.
    if (!(dP >= kMinSpan)) dP = kMinSpan;
    if (!(dQ >= kMinSpan)) dQ = kMinSpan;
    if (!(dR >= kMinSpan)) dR = kMinSpan;
    // In 0..2 coordinates the table is the product (1/dP + h * u) * (1 + e * v): h carries the
    // reciprocal from P to Q, and e scales it along v so that it meets R. Spans 0.5, 0.25 and 0.5
    // give h = 1 and e = -1/6; at R, (1, 2), this is 3 * 2/3 = 2, the required 1 / 0.5.
    const float h = (1.0f / dQ - 1.0f / dP) / 2.0f;
    const float e = dP * dQ / ((dP + dQ) * dR) - 0.5f;
    table[0] = e * h;
    table[1] = h;
    table[2] = e / dP;
    // Only the constant carries the factor 65535, because u, v and uv / 65535 already arrive in
    // full-channel units.
    table[3] = 65535.0f / dP;
}
}  // namespace

// Result of key_pixel: the colour is not yet limited, and a is clamped but not yet scaled by a
// mask.
struct KorvantaRTPlus::Keyed {
    float r, g, b, a;
    bool clear;  // (0, 0, 0, 0)
};

// The lines b = 2a and b = -2a and the a axis separate the six triangles. (1, 1) gives 0, (0, 1)
// gives 1, and the origin falls to 3. NaN coordinates fail the comparisons and still end in 2 or
// 5, so the result can index the tables.
int KorvantaRTPlus::sector_of(double a, double b) {
    if (b > 0) {
        if (2 * a > b) return 0;
        if (b > -2 * a) return 1;
        return 2;
    }
    if (b <= 2 * a) return b >= -2 * a ? 3 : 4;
    return 5;
}

// Prepares the rows and surfaces, while the pixel methods still read the centre, its tolerance and
// the replacement through their own coef. Both calls therefore need the same record.
int KorvantaRTPlus::translate(const fixcoef* coef) {
    regist_bw(coef);
    if (bw_mode == korv_bw::chromatic) {
        set_backing_rows(coef);
    } else {
        // Grey backing: D is the luminance distance from black (dark) or white (light), the
        // plane spanned by two fixed chroma axes.
        const bool light = bw_mode == korv_bw::light_neutral;
        lum_scale = light ? -kLumScale : kLumScale;
        lum_offset = light ? 1.7320508f : 0.0f;
        perp_row[0] = kKeyPlaneA0;
        perp_row[1] = kKeyPlaneA12;
        perp_row[2] = kKeyPlaneA12;
        // For a grey backing the key row becomes an axis of the plane. Its green and blue weights
        // cancel, so any grey lands on 0.
        key_row[0] = 0.0f;
        key_row[1] = kKeyPlaneB;
        key_row[2] = -kKeyPlaneB;
        key_offset = 0.0f;
    }
    pix_lum_scale = lum_scale;
    // The rows act on 0..65535 components as they are; only the offsets need the larger scale.
    pix_lum_offset = lum_offset * 65535.0f;
    std::copy(perp_row, perp_row + 3, pix_perp_row);
    std::copy(key_row, key_row + 3, pix_key_row);
    pix_key_offset = key_offset * 65535.0f;

    const auto& th = coef->rtplus_threshold;
    for (int s = 0; s < kS; ++s) {
        sector_u[s][0] = kSectorU[s][0];
        sector_u[s][1] = kSectorU[s][1] * 65535.0f;
        sector_v[s][0] = kSectorV[s][0];
        sector_v[s][1] = kSectorV[s][1] * 65535.0f;
        const float* P = th[kTriangle[s][0]];
        const float* Q = th[kTriangle[s][1]];
        const float* R = th[kTriangle[s][2]];
        const float p0 = P[kBase];
        const float q0 = Q[kBase];
        const float r0 = R[kBase];
        // dot4 with this plane gives d minus the base height interpolated over the triangle. Bases
        // 0.1, 0.3 and 0.4 at P, Q and R make both slopes -0.1; at R, (1, 2), they add up with the
        // constant -0.1 to -0.4, the base there.
        alpha_plane[s][0] = (p0 - q0) / 2.0f;
        alpha_plane[s][1] = -(r0 - (p0 + q0) / 2.0f) / 2.0f;
        alpha_plane[s][2] = 1.0f;
        alpha_plane[s][3] = -p0 * 65535.0f;
        // Alpha and spill both measure from the base surface, so they share this plane and differ
        // only in the span tables, key minus base and col minus base.
        std::copy(alpha_plane[s], alpha_plane[s] + 4, spill_plane[s]);
        recip_table(P[kKey] - p0, Q[kKey] - q0, R[kKey] - r0, alpha_recip[s]);
        recip_table(P[kCol] - p0, Q[kCol] - q0, R[kCol] - r0, spill_recip[s]);
    }
    // This comes last because the mode found above was needed to choose the rows. From here on
    // key_pixel passes pixels through.
    if (korv_unset_center(coef)) bw_mode = korv_bw::unset;
    return kKorvModelOk;
}

template <class Real>
void KorvantaRTPlus::plane_coords(Real r, Real g, Real b, Real* a, Real* bb, Real* d) const {
    const Real lum =
        static_cast<Real>(pix_lum_scale) * ((r + g) + b) + static_cast<Real>(pix_lum_offset);
    const Real perp =
        (static_cast<Real>(pix_perp_row[0]) * r + static_cast<Real>(pix_perp_row[1]) * g) +
        static_cast<Real>(pix_perp_row[2]) * b;
    const Real key =
        ((static_cast<Real>(pix_key_row[0]) * r + static_cast<Real>(pix_key_row[1]) * g) +
         static_cast<Real>(pix_key_row[2]) * b) +
        static_cast<Real>(pix_key_offset);
    // a and bb locate the pixel in the hexagon and d is its height over it. With a chromatic
    // backing the height is the key distance; with a grey one luminance and key change places.
    const bool chromatic = bw_mode == korv_bw::chromatic;
    *a = chromatic ? lum : key;
    *bb = perp;
    *d = chromatic ? key : lum;
}

// Real is float for the 16-bit forms and double for the float forms.
template <class Real, class Px>
KorvantaRTPlus::Keyed KorvantaRTPlus::key_pixel(const Px& src, const Px& test, bool same,
                                                const Px* repl, const fixcoef* coef) const {
    // Returning ahead of the loop means that neither the test pixel nor the centre box can clear a
    // pixel here.
    if (bw_mode == korv_bw::unset) {
        return {static_cast<float>(src.r), static_cast<float>(src.g), static_cast<float>(src.b),
                65535.0f, false};
    }
    const float* c = coef->center;
    const Px* p = &test;
    Real tol = coef->center_tol;
    Real u = 0;
    Real v = 0;
    Real d = 0;
    Real alpha = 0;
    int s = 0;
    // The test pixel comes first and can only clear the output; otherwise src is measured with a
    // tolerance of 1. s, u, v, d and alpha outlive the loop, so the spill part below works with
    // the sector and position of the last pixel measured.
    for (int pass = 0;; ++pass) {
        const Real pr = static_cast<Real>(p->r);
        const Real pg = static_cast<Real>(p->g);
        const Real pb = static_cast<Real>(p->b);
        Real a = 0;
        Real b = 0;
        plane_coords(pr, pg, pb, &a, &b, &d);
        s = sector_of(a, b);
        if (std::fabs(pr - c[0]) < tol && std::fabs(pg - c[1]) < tol &&
            std::fabs(pb - c[2]) < tol) {
            return {0.0f, 0.0f, 0.0f, 0.0f, true};
        }
        u = a * static_cast<Real>(sector_u[s][0]) + static_cast<Real>(sector_u[s][1]);
        v = b * static_cast<Real>(sector_v[s][0]) + static_cast<Real>(sector_v[s][1]);
        // The division keeps the product on the same scale as u and v, as recip_table expects.
        const Real uv = u * v / static_cast<Real>(65535);
        const Real z = dot4(alpha_plane[s], u, v, d);
        const Real w = dot4(alpha_recip[s], uv, u, v);
        // z is the height above base and w is 65535 / span. A height of 0.2 over a span of 0.5
        // gives z 13107 and w 131070, so alpha is 26214, which is 0.4 of full.
        alpha = korv_clamp(z * w / static_cast<Real>(65535), Real(0), Real(65535));
        if (alpha == 0) return {0.0f, 0.0f, 0.0f, 0.0f, true};
        if (same || pass == 1) break;
        p = &src;
        tol = 1;
    }

    const Real uv = u * v / static_cast<Real>(65535);
    // The same quotient as for alpha, but with the span up to the colour surface: 0 at base and
    // 65535 at col.
    const Real sp =
        dot4(spill_plane[s], u, v, d) * dot4(spill_recip[s], uv, u, v) / static_cast<Real>(65535);
    // k: 1 at the base surface, 0 from the colour surface on; NaN removes nothing.
    Real k = 0;
    // NaN has to be caught first: in the float form it would fail both comparisons and make k
    // itself NaN, spoiling the colour.
    if (std::isnan(sp)) {
        k = 0;
    } else if constexpr (std::is_same_v<Real, float>) {
        // An sp of 16384 gives k of about 0.75. Testing the ends first makes them exactly 1 and 0.
        k = sp <= 0 ? 1.0f : sp >= 65535 ? 0.0f : 1.0f - sp * kInv65535f;
    } else {
        k = 1.0 - korv_clamp(sp, 0.0, 65535.0) / 65535.0;
    }

    // A dark grey backing adds the replacement colour without subtracting the backing.
    const bool dark = bw_mode == korv_bw::dark_neutral;
    // With k 1, a source value of 3000, replacement 5000 and backing 2000 give 8000 on a dark grey
    // backing, against 6000 on the others.
    const Real b0[3] = {dark ? Real(0) : c[0], dark ? Real(0) : c[1], dark ? Real(0) : c[2]};
    Real rc[3];
    replacement(coef, repl, rc);
    auto blend = [&](Real sv, int ch) { return static_cast<float>(sv + (rc[ch] - b0[ch]) * k); };
    return {blend(static_cast<Real>(src.r), 0), blend(static_cast<Real>(src.g), 1),
            blend(static_cast<Real>(src.b), 2), static_cast<float>(alpha), false};
}

int KorvantaRTPlus::pixelproc(const pixeli* src, const pixeli* test, const pixeli* repl,
                              const pixeli* mask, pixeli* out, const fixcoef* coef,
                              int count) const {
    // Nothing is written when a required pointer is null or the count is below 1, and the result
    // is still kKorvModelOk. repl and mask may be null.
    if (count < 1 || !src || !test || !out || !coef) return kKorvModelOk;
    const bool same = src == test;
    // With an unset centre the pixels are copied opaque, and a mask does not change that.
    const bool masked = mask && bw_mode != korv_bw::unset;
    for (int i = 0; i < count; ++i) {
        // The result is complete before out[i] is written, so out may be the same array as src.
        const Keyed k = key_pixel<float>(src[i], test[i], same, repl ? repl + i : nullptr, coef);
        if (k.clear) {
            out[i] = pixeli{0, 0, 0, 0};
            continue;
        }
        // mask.g 32768 leaves 32767 / 65535, about half of the alpha. The colour is not scaled, so
        // it survives even when the mask brings alpha to 0.
        const float a = masked ? static_cast<float>(65535 - mask[i].g) * kInv65535f * k.a : k.a;
        out[i].r = korv_to_u16(k.r);
        out[i].g = korv_to_u16(k.g);
        out[i].b = korv_to_u16(k.b);
        out[i].a = korv_to_u16(a);
    }
    return kKorvModelOk;
}

int KorvantaRTPlus::pixelproc(const pixeli* src, const pixeli* test, const pixeli* repl,
                              pixeli* out, const fixcoef* coef) const {
    return pixelproc(src, test, repl, nullptr, out, coef, 1);
}

int KorvantaRTPlus::super_pixelproc(const pixelf* src, const pixelf* test, const pixelf* repl,
                                    pixelf* out, const fixcoef* coef) const {
    if (!src || !test || !out || !coef) return kKorvModelOk;
    // Computed in double and narrowed to float in the result. The colour is not limited here; the
    // float pixelproc does that afterwards on out.
    const Keyed k = key_pixel<double>(*src, *test, src == test, repl, coef);
    *out = k.clear ? pixelf{0.0f, 0.0f, 0.0f, 0.0f} : pixelf{k.r, k.g, k.b, k.a};
    return kKorvModelOk;
}

int KorvantaRTPlus::pixelproc(const pixelf* src, const pixelf* test, const pixelf* repl,
                              pixelf* out, const fixcoef* coef) const {
    if (!src || !test || !out || !coef) return kKorvModelOk;
    super_pixelproc(src, test, repl, out, coef);
    limit_colour(out);
    return kKorvModelOk;
}

int KorvantaRTPlus::pixelstat(float r, float g, float b, float* outR, float* outG, float* outB,
                              float* outA) const {
    // One flat colour per sector, in sector order: this shows which triangle a colour falls in
    // instead of keying it. The rows are those of the last translate, since no record is passed.
    static constexpr float kColour[kS][3] = {{65535, 0, 0},     {0, 65535, 0},
                                             {0, 0, 65535},     {65535, 65535, 0},
                                             {65535, 0, 65535}, {0, 65535, 65535}};
    const float a = pix_lum_scale * ((r + g) + b) + pix_lum_offset;
    const float bb = (pix_perp_row[0] * r + pix_perp_row[1] * g) + pix_perp_row[2] * b;
    const int s = sector_of(a, bb);
    *outR = kColour[s][0];
    *outG = kColour[s][1];
    *outB = kColour[s][2];
    *outA = 65535.0f;
    return s;
}

int KorvantaRTPlus::ljutproc(float r, float g, float b, float* out) const {
    float a = 0.0f;
    float bb = 0.0f;
    float d = 0.0f;
    plane_coords(r, g, b, &a, &bb, &d);
    const int s = sector_of(a, bb);
    const float u = a * sector_u[s][0] + sector_u[s][1];
    const float v = bb * sector_v[s][0] + sector_v[s][1];
    *out = dot4(spill_plane[s], u, v, d) * dot4(spill_recip[s], u * v, u, v);
    return s;
}

void KorvantaRTPlus::get_contribute(const pixeli* samples, int count) {
    // The weights stay in contrib until the next call and serve both step and slide. Without
    // samples they are all 0, so step adds nothing and slide goes back to its references.
    std::fill(contrib, contrib + kV, 0.0f);
    if (count < 1 || !samples) return;
    double sum[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < count; ++i) {
        sum[0] += samples[i].r;
        sum[1] += samples[i].g;
        sum[2] += samples[i].b;
    }
    const double r = sum[0] / count / 65535.0;
    const double g = sum[1] / count / 65535.0;
    const double b = sum[2] / count / 65535.0;
    // The mean is in 0..1, so the luminance offset, kept on the 16-bit scale, is divided back to
    // match.
    const double a = pix_lum_scale * (r + g + b) + pix_lum_offset / 65535.0;
    const double bb = pix_perp_row[0] * r + pix_perp_row[1] * g + pix_perp_row[2] * b;
    // 0.04 is a radius of 0.2 squared. A mean at (0.1, 0.1) gives 0.02 and moves the centre vertex
    // alone. One at (0.5, 0.2) gives 0.29 and lies in sector 0, so vertices 1 and 2 get full
    // weight and the centre 0.3.
    if (a * a + bb * bb < 0.04) {
        contrib[0] = 1.0f;
        return;
    }
    contrib[0] = 0.3f;
    const int s = sector_of(a, bb);
    contrib[kCorners[s][0]] = 1.0f;
    contrib[kCorners[s][1]] = 1.0f;
}

int KorvantaRTPlus::set_center_backing(float r, float g, float b, fixcoef* coef) {
    coef->center[0] = r;
    coef->center[1] = g;
    coef->center[2] = b;
    // The mode and the chroma length are taken from the record, so the centre has to be stored
    // before these calls.
    regist_bw(coef);
    double p = 0.0;
    double q = 0.0;
    const double len = center_chroma(coef, &p, &q);
    const double green = g / 65535.0;
    double centre = len;
    double corner = len;
    if (bw_mode == korv_bw::dark_neutral) {
        // The centre vertex gets the whole grey-axis distance and the outer ones half a diagonal
        // less: at green 0.2 that is about 1.386 and 0.520. The light case mirrors this, with the
        // same two values at green 0.8.
        centre = (1.0 - green) * 1.732;
        corner = (0.5 - green) * 1.732;
    } else if (bw_mode == korv_bw::light_neutral) {
        centre = green * 1.732;
        corner = (green - 0.5) * 1.732;
    }
    for (int i = 0; i < kV; ++i) {
        const float top = static_cast<float>(i == 0 ? centre : corner);
        coef->rtplus_threshold[i][kBase] = 0.05f;
        coef->rtplus_threshold[i][kKey] = top;
        coef->rtplus_threshold[i][kCol] = top;
    }
    return kKorvModelOk;
}

int KorvantaRTPlus::fit_layer(const pixeli* samples, int count, fixcoef* coef, int layer, int dir,
                              int (KorvantaRTPlus::*rule)(fixcoef*)) {
    Hexagon hex;
    // The fit works on a copy of one layer; the record changes only when the heights are written
    // back below.
    for (int i = 0; i < kV; ++i) hex.setVertexZ(i, coef->rtplus_threshold[i][layer]);
    // transfer reads the rows: make them this record's.
    translate(coef);
    // With no samples the loop is skipped, but the heights are still written back and the rule
    // still runs.
    if (samples) {
        for (int i = 0; i < count; ++i) {
            float x = 0.0f;
            float y = 0.0f;
            float d = 0.0f;
            transfer(static_cast<float>(samples[i].r / 65535.0),
                     static_cast<float>(samples[i].g / 65535.0),
                     static_cast<float>(samples[i].b / 65535.0), &x, &y, &d);
            // Samples are applied one after another to the same hexagon, in threshold units,
            // because the components were scaled to 0..1 first.
            const double point[3] = {x, y, d};
            hex.convergence(point, dir);
        }
    }
    // Every vertex is written back, so a threshold outside 0..1 returns limited.
    for (int i = 0; i < kV; ++i) {
        coef->rtplus_threshold[i][layer] = static_cast<float>(hex.vertexZ(i));
    }
    // The rule is called without a check, so unlike in step it must not be null. The surfaces from
    // the translate above still describe the old thresholds.
    return (this->*rule)(coef);
}

// The shape operators differ in layer, direction and rule; each names the rule that obeys the
// layer it has just fitted.
int KorvantaRTPlus::csm_dent_key(const pixeli* samples, int count, fixcoef* coef) {
    return fit_layer(samples, count, coef, kKey, kHexExclude,
                     &KorvantaRTPlus::csm_remove_inconsistency_obey_key);
}
int KorvantaRTPlus::csm_dent_base(const pixeli* samples, int count, fixcoef* coef) {
    return fit_layer(samples, count, coef, kBase, kHexExclude,
                     &KorvantaRTPlus::csm_remove_inconsistency_obey_base);
}
int KorvantaRTPlus::csm_dent_col(const pixeli* samples, int count, fixcoef* coef) {
    return fit_layer(samples, count, coef, kCol, kHexExclude,
                     &KorvantaRTPlus::csm_remove_inconsistency_obey_col);
}
int KorvantaRTPlus::csm_jut_out(const pixeli* samples, int count, fixcoef* coef) {
    return fit_layer(samples, count, coef, kCol, kHexInclude,
                     &KorvantaRTPlus::csm_remove_inconsistency_obey_col);
}
int KorvantaRTPlus::csm_ljut_out(const pixeli* samples, int count, fixcoef* coef) {
    // Here the samples decide the result, whereas the single-axis model raises col by a fixed
    // step.
    return csm_jut_out(samples, count, coef);
}
int KorvantaRTPlus::csm_jut_base(const pixeli* samples, int count, fixcoef* coef) {
    return fit_layer(samples, count, coef, kBase, kHexInclude,
                     &KorvantaRTPlus::csm_remove_inconsistency_obey_base);
}
int KorvantaRTPlus::csm_jut_in_out(const pixeli* samples, int count, fixcoef* coef) {
    return fit_layer(samples, count, coef, kKey, kHexInclude,
                     &KorvantaRTPlus::csm_remove_inconsistency_obey_key);
}

int KorvantaRTPlus::csm_remove_inconsistency(fixcoef* coef) {
    return csm_remove_inconsistency_obey_base(coef);
}

int KorvantaRTPlus::csm_remove_inconsistency_obey_base(fixcoef* coef) {
    // Each row decays to a pointer to its own three thresholds, so a vertex is put in order in
    // place and independently of its neighbours.
    for (float* th : coef->rtplus_threshold) order_obey_base(th);
    return kKorvModelOk;
}

int KorvantaRTPlus::csm_remove_inconsistency_obey_key(fixcoef* coef) {
    for (float* th : coef->rtplus_threshold) order_obey_key(th);
    return kKorvModelOk;
}

int KorvantaRTPlus::csm_remove_inconsistency_obey_col(fixcoef* coef) {
    for (float* th : coef->rtplus_threshold) order_obey_col(th);
    return kKorvModelOk;
}

int KorvantaRTPlus::weightave(fixcoef* out, const fixcoef* a, const fixcoef* b, float t) {
    for (int i = 0; i < kV; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Only thresholds are blended, vertex by vertex, and t is not limited. Each element is
            // read before it is written, so out may be a or b.
            out->rtplus_threshold[i][j] =
                (1.0f - t) * a->rtplus_threshold[i][j] + t * b->rtplus_threshold[i][j];
        }
    }
    return kKorvModelOk;
}

int KorvantaRTPlus::step(const pixeli* samples, int count, fixcoef* coef, int layer, double sign,
                         bool floor_zero, int (KorvantaRTPlus::*rule)(fixcoef*)) {
    if (count < 1) return kKorvModelNoSamples;
    // The weights read the rows: make them this record's.
    translate(coef);
    // This replaces the weights registerTuneColor left for the sliders, so register the colour
    // again before going back to slide.
    get_contribute(samples, count);
    for (int i = 0; i < kV; ++i) {
        float& th = coef->rtplus_threshold[i][layer];
        // For samples in sector 0 away from the centre, vertices 1 and 2 move by 0.04, the centre
        // by 0.3 * 0.04 = 0.012 and the other four not at all.
        const double v = static_cast<double>(th) + sign * (0.04 * static_cast<double>(contrib[i]));
        th = floor_zero ? korv_floor0(v) : static_cast<float>(v);
    }
    if (rule) (this->*rule)(coef);
    return kKorvModelOk;
}

int KorvantaRTPlus::detailPlus(const pixeli* samples, int count, fixcoef* coef) {
    // Lowering base takes it away from the layers above, so there is no rule to run; raising it in
    // detailMinus needs one.
    return step(samples, count, coef, kBase, -1.0, true, nullptr);
}
int KorvantaRTPlus::detailMinus(const pixeli* samples, int count, fixcoef* coef) {
    return step(samples, count, coef, kBase, 1.0, false,
                &KorvantaRTPlus::csm_remove_inconsistency_obey_base);
}
int KorvantaRTPlus::mattePlus(const pixeli* samples, int count, fixcoef* coef) {
    return step(samples, count, coef, kKey, -1.0, false,
                &KorvantaRTPlus::csm_remove_inconsistency_obey_base);
}
int KorvantaRTPlus::matteMinus(const pixeli* samples, int count, fixcoef* coef) {
    return step(samples, count, coef, kKey, 1.0, false,
                &KorvantaRTPlus::csm_remove_inconsistency_obey_key);
}
int KorvantaRTPlus::spillPlus(const pixeli* samples, int count, fixcoef* coef) {
    return step(samples, count, coef, kCol, -1.0, false,
                &KorvantaRTPlus::csm_remove_inconsistency_obey_key);
}
int KorvantaRTPlus::spillMinus(const pixeli* samples, int count, fixcoef* coef) {
    return step(samples, count, coef, kCol, 1.0, false, nullptr);
}

int KorvantaRTPlus::regist_offset_shape(const fixcoef* coef) {
    // Captures the thresholds only; the weights that slide also needs come from registerTuneColor
    // or a step.
    for (int i = 0; i < kV; ++i) {
        tune_base[i] = coef->rtplus_threshold[i][kBase];
        tune_key[i] = coef->rtplus_threshold[i][kKey];
        tune_col[i] = coef->rtplus_threshold[i][kCol];
    }
    return kKorvModelOk;
}

int KorvantaRTPlus::registerTuneColor(pixeli colour, fixcoef* coef) {
    // get_contribute reads the rows, so they must belong to this record before the colour is
    // weighted.
    translate(coef);
    get_contribute(&colour, 1);
    return regist_offset_shape(coef);
}

int KorvantaRTPlus::slide(float value, fixcoef* coef, int layer, const float* tune,
                          int (KorvantaRTPlus::*rule)(fixcoef*)) {
    for (int i = 0; i < kV; ++i) {
        // The offset is taken from the captured height, so moving the slider back to 0.5 restores
        // it: reference 0.1, weight 0.3 and value 0.7 give 0.16. A vertex of weight 0 returns to
        // its reference at any slider value.
        coef->rtplus_threshold[i][layer] =
            korv_floor0(static_cast<double>(contrib[i]) * (static_cast<double>(value) - 0.5) +
                        static_cast<double>(tune[i]));
    }
    return (this->*rule)(coef);
}

int KorvantaRTPlus::modify_base(float value, fixcoef* coef) {
    return slide(value, coef, kBase, tune_base, &KorvantaRTPlus::csm_remove_inconsistency_obey_key);
}
int KorvantaRTPlus::modify_key(float value, fixcoef* coef) {
    return slide(value, coef, kKey, tune_key, &KorvantaRTPlus::csm_remove_inconsistency_obey_base);
}
int KorvantaRTPlus::modify_col(float value, fixcoef* coef) {
    return slide(value, coef, kCol, tune_col, &KorvantaRTPlus::csm_remove_inconsistency_obey_key);
}

int KorvantaRTPlus::set_vertex(float value, int vertex, int layer, fixcoef* coef) {
    // Only the vertex comes from outside and is checked; the layer is a constant in each of the
    // three callers.
    if (vertex < 0 || vertex >= kV) return kKorvModelBadIndex;
    // Stored as given, with neither a floor nor an ordering rule, so a caller that needs ordered
    // layers has to run one of the csm_remove_inconsistency methods itself.
    coef->rtplus_threshold[vertex][layer] = value;
    return kKorvModelOk;
}

int KorvantaRTPlus::modifyBase(float value, int vertex, fixcoef* coef) {
    return set_vertex(value, vertex, kBase, coef);
}
int KorvantaRTPlus::modifyKey(float value, int vertex, fixcoef* coef) {
    return set_vertex(value, vertex, kKey, coef);
}
int KorvantaRTPlus::modifyCol(float value, int vertex, fixcoef* coef) {
    return set_vertex(value, vertex, kCol, coef);
}
