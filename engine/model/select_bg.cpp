#include "engine/model/select_bg.h"

#include <cmath>
#include <cstdint>
#include <memory>

#include "engine/model/korvanta_base.h"
#include "engine/model/korvanta_rt.h"
#include "engine/model/korvanta_rtplus.h"
#include "engine/model/runtime.h"
#include "engine/model/shell_crossings.h"
#include "engine/model/shell_geometry.h"
#include "engine/model/shell_tuning.h"

namespace {

// Starting radii: the outer shells reach past every colour until they are carved.
constexpr float kUncarvedRadius = 130560.0f;
// Both outer shells of a backing with no carving colours.
constexpr float kPlainRadius = 32640.0f;

struct Hsv {
    float h, s, v;
    float max, min;
};

// Hexcone hue (0 <= h < 6), saturation and value of components on 0..1.
Hsv hsv_of(float r, float g, float b) {
    Hsv c{};
    c.max = std::fmax(r, std::fmax(g, b));
    c.min = std::fmin(r, std::fmin(g, b));
    c.v = c.max;
    c.s = c.max > 0.0f ? (c.max - c.min) / c.max : 0.0f;
    if (!(c.s > 0.0f)) {
        c.h = 0.0f;
        return c;
    }
    const float span = c.max - c.min;
    const float rc = (c.max - r) / span;
    const float gc = (c.max - g) / span;
    const float bc = (c.max - b) / span;
    if (c.max == r) {
        c.h = bc - gc;
    } else if (c.max == g) {
        c.h = 2.0f + rc - bc;
    } else {
        c.h = 4.0f + gc - rc;
    }
    if (c.h < 0.0f) c.h += 6.0f;
    return c;
}

Hsv backing_hsv(const float center[3]) {
    return hsv_of(center[0] / 65535.0f, center[1] / 65535.0f, center[2] / 65535.0f);
}

// Grey, or unsaturated and near black or white: no hue worth carving from.
bool weak_backing(const Hsv& c) {
    return c.s < 0.1f || (c.s < 0.6f && (c.v < 0.07f || c.v > 0.93f));
}

int sector_code(float hue) {
    if (hue < 0.5f) return 5;
    if (hue < 1.5f) return 8;
    if (hue < 2.5f) return 4;
    if (hue < 3.5f) return 6;
    if (hue < 4.5f) return 3;
    if (hue < 5.5f) return 7;
    return 5;
}

// Hue between the primaries (yellow, cyan, magenta): no single dominant channel.
bool secondary_hue(float hue) {
    return (hue >= 0.5f && hue < 1.5f) || (hue >= 2.5f && hue < 3.5f) ||
           (hue >= 4.5f && hue < 5.5f);
}

// Hexcone colour of (h, s, v); the sector is limited to 0..5 against rounding at h = 6 (and
// NaN, which no entry of 16-bit channels can give, to 0).
void rgb_of(float h, float s, float v, float out[3]) {
    int i = h >= 0.0f && h < 6.0f ? static_cast<int>(h) : (h >= 6.0f ? 5 : 0);
    const float f = h - static_cast<float>(i);
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    const float table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    for (int c = 0; c < 3; ++c) out[c] = table[i][c];
}

// Palette grid: 50 rows of `rowval` by 100 columns of `colval`, each running up and down to
// 65535 (the products are computed in double and stored as floats).
float row_value(int i) {
    const int j = i <= 49 ? i : 74 - i;
    return static_cast<float>(j * 1337.449);
}

float col_value(int k) {
    const int m = k <= 99 ? k : 149 - k;
    return static_cast<float>(m * 661.9697);
}

constexpr pixeli kWhite = {65535, 65535, 65535, 0};

// The unrotated palette: two halves of 5000, green-blue then blue-green, white outside the
// cells with rowval >= colval.
void fill_palette(pixeli* out, float a) {
    int n = 0;
    for (int half = 0; half < 2; ++half) {
        for (int i = 25; i <= 74; ++i) {
            const float rowval = row_value(i);
            for (int k = 50; k <= 149; ++k, ++n) {
                const float colval = col_value(k);
                if (!(rowval >= colval)) {
                    out[n].r = kWhite.r;
                    out[n].g = kWhite.g;
                    out[n].b = kWhite.b;
                    continue;
                }
                const float red = colval - a * 65535.0f;
                out[n].r = red < 0.0f ? 0 : korv_to_u16(red);
                out[n].g = korv_to_u16(half == 0 ? colval : rowval);
                out[n].b = korv_to_u16(half == 0 ? rowval : colval);
            }
        }
    }
}

// Turns every entry's hue by the backing's hue; greys stay grey.
void rotate_hues(pixeli* out, int count, float backing_hue) {
    for (int n = 0; n < count; ++n) {
        const Hsv e =
            hsv_of(out[n].r * kKorv16ToUnit, out[n].g * kKorv16ToUnit, out[n].b * kKorv16ToUnit);
        float rgb[3];
        if (e.s < 0.00001f) {
            rgb[0] = rgb[1] = rgb[2] = e.v;
        } else {
            float h = e.h + backing_hue;
            if (h >= 6.0f) h -= 6.0f;
            rgb_of(h, e.s > 1.0f ? 1.0f : e.s, e.v, rgb);
        }
        out[n].r = korv_unit_to_u16(rgb[0]);
        out[n].g = korv_unit_to_u16(rgb[1]);
        out[n].b = korv_unit_to_u16(rgb[2]);
    }
}

// Sphere of radius 16383.75 around the centre, 100 latitudes by 100 longitudes, keeping the
// points inside the colour cube.
int fill_sphere(pixeli* out, const float center[3]) {
    constexpr double kHalfPi = 1.57079632679489661923;
    int n = 0;
    for (int i = 0; i < 100; ++i) {
        const double lat = i * 0.03141593 - kHalfPi;
        for (int j = 0; j < 100; ++j) {
            const double lon = j * 0.06283186;
            const double p[3] = {center[0] + 16383.75 * (std::cos(lat) * std::cos(lon)),
                                 center[1] + 16383.75 * (std::cos(lat) * std::sin(lon)),
                                 center[2] + 16383.75 * std::sin(lat)};
            bool inside = true;
            for (double c : p) inside = inside && c >= 0.0 && c <= 65535.0;
            if (!inside) continue;
            out[n].r = static_cast<uint16_t>(p[0]);
            out[n].g = static_cast<uint16_t>(p[1]);
            out[n].b = static_cast<uint16_t>(p[2]);
            ++n;
        }
    }
    return n;
}

struct FreeEngine {
    void operator()(pixeli* p) const noexcept { korv_free(p); }
};
using EngineList = std::unique_ptr<pixeli, FreeEngine>;

int first_failure(int a, int b) {
    if (a < 0) return a;
    if (b < 0) return b;
    return kKorvTuneOk;
}

void start_shells(const pixeli* colour, fixcoef* key) {
    setcentercolor(colour, key);
    for (int i = 0; i < kNumAxes; ++i) {
        key->inner_radius[i] = 1.0f;
        key->mid_radius[i] = kUncarvedRadius;
        key->outer_radius[i] = kUncarvedRadius;
    }
}

// Centre of the key-to-be, without touching the key before its colours are in hand.
void centre_of(const pixeli* colour, float center[3]) {
    center[0] = static_cast<float>(colour->r);
    center[1] = static_cast<float>(colour->g);
    center[2] = static_cast<float>(colour->b);
}

}  // namespace

int korvanta_select_bg(const pixeli* colour, fixcoef* key) {
    try {
        korv_ensure_models();
    } catch (const std::bad_alloc&) {
        return kKorvTuneNoMemory;
    }
    float center[3];
    centre_of(colour, center);
    pixeli* raw = nullptr;
    const int n = generate_fakefg(&raw, center);
    EngineList list(raw);
    if (n < 0) return kKorvTuneNoMemory;

    start_shells(colour, key);
    int carved = kKorvTuneOk;
    if (n != 0) {
        carved = dnt_out(list.get(), n, 1, key);
    } else {
        makesphereshape(static_cast<long>(kPlainRadius), 1, key);
        makesphereshape(static_cast<long>(kPlainRadius), 2, key);
    }
    list.reset();
    remove_inconsistence(2, key);

    KorvModelTuning tuning(korv_model_tuning_lock());
    const int rtplus = g_korvRtPlus->selectBGColor(colour, 1, key);
    const int rt = g_korvRt->selectBGColor(colour, 1, key);
    return first_failure(carved, first_failure(rtplus, rt));
}

int korvanta_select_bg_chromascreen(const pixeli* colour, fixcoef* key) {
    try {
        korv_ensure_models();  // dnt_out needs them; fail before the key changes
    } catch (const std::bad_alloc&) {
        return kKorvTuneNoMemory;
    }
    float center[3];
    centre_of(colour, center);
    pixeli* raw = nullptr;
    const int n = generate_fakefg2(&raw, center, 0.1f);
    EngineList list(raw);
    if (n < 0) return kKorvTuneNoMemory;

    start_shells(colour, key);
    const int carved = dnt_out(list.get(), n, 1, key);
    list.reset();
    remove_inconsistence(2, key);
    return first_failure(carved, kKorvTuneOk);
}

int generate_fakefg(pixeli** list, const float center[3]) {
    *list = korv_alloc_array<pixeli>(kFakeFgCount);
    if (!*list) return kKorvTuneNoMemory;
    const Hsv c = backing_hsv(center);
    if (weak_backing(c)) return 0;
    return gen_art_color(sector_code(c.h), *list, center, 0.1f);
}

int generate_fakefg2(pixeli** list, const float center[3], float amount) {
    *list = korv_alloc_array<pixeli>(kFakeFgCount);
    if (!*list) return kKorvTuneNoMemory;
    const Hsv c = backing_hsv(center);
    const int code = (c.v == 0.0f || c.s == 0.0f) ? 5 : sector_code(c.h);
    return gen_art_color(code, *list, center, amount);
}

int gen_art_color(int mode, pixeli* out, const float center[3], float amount) {
    if (mode < 0) return 0;
    if (mode <= 2) return fill_sphere(out, center);

    const Hsv c = backing_hsv(center);
    const float delta = c.s >= 0.00001f ? c.max - c.min : 0.0f;
    // A weakly coloured backing widens the palette's minimum saturation to 0.1 in all.
    const double floor = 0.1 - static_cast<double>(delta);
    const float a = floor > static_cast<double>(amount) ? static_cast<float>(floor) : amount;
    fill_palette(out, a);
    rotate_hues(out, kFakeFgCount, c.h);
    return kFakeFgCount;
}

void make_sup_color(pixeli* out, const pixeli* in, int count, const float center[3]) {
    if (count < 1) return;
    const Hsv c = backing_hsv(center);
    const bool copy_all = weak_backing(c) || secondary_hue(c.h);
    // Key channel and the two others.
    int key_ch = 0, a_ch = 1, b_ch = 2;
    if (c.h >= 1.5f && c.h < 2.5f) {
        key_ch = 1;
        a_ch = 0;
    } else if (c.h >= 3.5f && c.h < 4.5f) {
        key_ch = 2;
        a_ch = 0;
        b_ch = 1;
    }
    for (int i = 0; i < count; ++i) {
        const pixeli p = in[i];
        out[i].r = p.r;
        out[i].g = p.g;
        out[i].b = p.b;
        if (copy_all) continue;
        const float d[3] = {p.r - center[0], p.g - center[1], p.b - center[2]};
        const float len = korv_vec_length(d[0], d[1], d[2]);
        if (!(len > 0.0f)) continue;  // the backing itself has no direction
        const float u[3] = {d[0] / len, d[1] / len, d[2] / len};
        const float da = u[a_ch] - u[key_ch];
        const float db = u[b_ch] - u[key_ch];
        if (!(std::fabs(da) >= 1.0f && std::fabs(db) >= 1.0f)) continue;
        const float sa = (center[key_ch] - center[a_ch]) / da;
        const float sb = (center[key_ch] - center[b_ch]) / db;
        const float step = (sa > sb ? sa : sb) + 2550.0f;
        out[i].r = korv_to_u16(center[0] + step * u[0]);
        out[i].g = korv_to_u16(center[1] + step * u[1]);
        out[i].b = korv_to_u16(center[2] + step * u[2]);
    }
}
