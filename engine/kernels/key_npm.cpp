/*
 * Keys pixels by where their colour lies among three shells around a key centre. A ray runs from
 * the centre (0) through the colour (1), and its crossings with the shells decide the result:
 * clear up to the inner shell, source kept from the outer one on, a mix between. With a model flag
 * set, the per-pixel functions hand the work to coef->model_instance instead. super_korvproc first
 * tries a batch run set up by make_float_run and otherwise loops over super_key_npm; korvstatproc
 * loops over key_npm_status.
 */
#include "engine/kernels/key_npm.h"

#include <cmath>
#include <cstdint>

#include "engine/kernels/korvkernel_run.h"
#include "engine/model/korvanta_base.h"
#include "engine/model/shell_crossings.h"
#include "engine/model/shell_geometry.h"

namespace {

using korv_kernel::limit;

// Either bit sends a pixel to the model. If model_instance is null then, the output is left as it
// was.
constexpr uint32_t kModelBits = fixcoef_flag::model_rt | fixcoef_flag::model_rtplus;

// A float frame's channel rounded to 16 bits.
uint16_t round16(float v) {
    return korv_to_u16(v + 0.5f);
}

// Where the ray through a colour crosses the three shells on the colour's face.
struct Crossing {
    float t_in, t_out, t_mid;
    bool inside_mid;  // the middle plane runs along the ray, or the middle shell lies beyond
                      // (a NaN crossing too: its matte is then 1 all the same)
};

Crossing crossing(const fixcoef* coef, const pixeli* colour) {
    float t[3];
    int inside = 0;
    // getsegment picks the face for this same colour. The crossings come back in the order inner,
    // outer, middle.
    crosspoint(colour, t, &inside, getsegment(colour, coef), coef);
    return {t[0], t[1], t[2], inside != 0};
}

// The centre truncated toward zero (limited first).
struct CentreInt {
    int64_t c[3];
    explicit CentreInt(const fixcoef* coef) {
        for (int ch = 0; ch < 3; ++ch) c[ch] = korv_trunc_i32(coef->center[ch]);
    }
    // A box test with a strict limit: at tol 100, differences of 99 on all three channels pass and
    // 100 on one fails. A tol of 0 matches nothing, not even the centre itself.
    bool within(const pixeli* p, int64_t tol) const {
        // A 16-bit channel minus a centre near the int32 limits would not fit 32 bits, hence the
        // 64-bit differences.
        const int64_t d[3] = {p->r - c[0], p->g - c[1], p->b - c[2]};
        for (int64_t v : d) {
            if ((v < 0 ? -v : v) >= tol) return false;
        }
        return true;
    }
    bool equals(const pixeli* p) const { return p->r == c[0] && p->g == c[1] && p->b == c[2]; }
};

pixeli to_pixeli(const pixelf* p) {
    return {round16(p->r), round16(p->g), round16(p->b), 0};
}
pixelf to_pixelf(const pixeli* p) {
    return {static_cast<float>(p->r), static_cast<float>(p->g), static_cast<float>(p->b),
            static_cast<float>(p->a)};
}
pixeli round_pixel(const pixelf& p) {
    return {round16(p.r), round16(p.g), round16(p.b), round16(p.a)};
}

// A factor 0..1 on 0..65535: negative 0, above 1 full, NaN 0.
uint16_t factor16(float v) {
    // The negated test also catches NaN, which v < 0 would let through to the conversion.
    if (!(v >= 0.0f)) return 0;
    if (v > 1.0f) return 65535;
    return korv_unit_to_u16(v);
}

// factor16(num / den) without dividing by zero: a zero den gives what the signed infinity
// (or, for 0 / 0, the NaN) of the division would give.
uint16_t ratio16(float num, float den) {
    if (den != 0.0f) return factor16(num / den);
    if (!(num > 0.0f) && !(num < 0.0f)) return 0;  // 0 or NaN
    // signbit tells -0 from +0, which compare equal: 0.5 over +0 gives 65535, 0.5 over -0 gives 0,
    // and -0.5 over -0 gives 65535.
    return (num > 0.0f) != std::signbit(den) ? 65535 : 0;
}

}  // namespace

// keyInput can only clear the pixel; if it does not, the crossings of source set colour and alpha.
// Outside the model path the inputs are read before output is written, so output may be the same
// pixel as any of them.
void key_npm(const pixeli* source, const pixeli* keyInput, const pixeli* plate, pixeli* output,
             fixcoef* coef) {
    if (!source || !output || !coef) return;
    if (!keyInput) keyInput = source;
    if (coef->flag & kModelBits) {
        if (coef->model_instance) {
            coef->model_instance->pixelproc(source, keyInput, plate, output, coef);
        }
        return;
    }
    const CentreInt ci(coef);
    if (ci.within(keyInput, coef->center_tol_i)) {
        *output = {0, 0, 0, 0};
        return;
    }
    Crossing c = crossing(coef, keyInput);
    // An inner crossing at or past 1 means the colour has not got beyond the inner shell.
    if (c.t_in >= 1.0f) {
        *output = {0, 0, 0, 0};
        return;
    }
    // Compares pointers, not colours: when both are the same pixel, the crossing found above is
    // already the source's.
    if (source != keyInput) {
        // Only an exact match with the truncated centre is cut here, whereas super_key_npm applies
        // the tolerance to source too.
        if (ci.equals(source)) {
            *output = {0, 0, 0, 0};
            return;
        }
        c = crossing(coef, source);
        if (c.t_in >= 1.0f) {
            *output = {0, 0, 0, 0};
            return;
        }
    }
    const uint16_t src[3] = {source->r, source->g, source->b};
    if (c.t_out <= 1.0f) {
        *output = {src[0], src[1], src[2], 65535};
        return;
    }
    // Barring NaN, t_in < 1 < t_out here, so the divisor is positive and blend lies between 0 and
    // 1: t_in 0.5 and t_out 1.5 give 0.5. matte is measured to the middle shell in the same way:
    // t_mid 1.25 gives 0.5 / 0.75, about 0.67.
    const float blend = (1.0f - c.t_in) / (c.t_out - c.t_in);
    const float matte = c.t_mid > 1.0f ? (1.0f - c.t_in) / (c.t_mid - c.t_in) : 1.0f;
    const bool complement = (coef->flag & fixcoef_flag::replace_complement) != 0;
    const uint16_t rep[3] = {plate ? plate->r : uint16_t{0}, plate ? plate->g : uint16_t{0},
                             plate ? plate->b : uint16_t{0}};
    uint16_t out[3];
    for (int ch = 0; ch < 3; ++ch) {
        // Moves the colour along its ray out to the outer shell: centre 1000, source 3000 and
        // t_out 1.5 give 4000.
        const float s =
            coef->center[ch] + (static_cast<float>(src[ch]) - coef->center[ch]) * c.t_out;
        if (complement) {
            out[ch] = korv_to_u16(s);
        } else {
            // With s 70000, plate 0 and blend 0.5 the result is 35000; limiting s to 65535 first
            // would give about 32767.
            int32_t v = korv_trunc_i32(s);  // no upper limit yet: the blend may pull it back
            if (v < 0) v = 0;
            out[ch] = korv_to_u16(static_cast<float>(v - int32_t{rep[ch]}) * blend +
                                  static_cast<float>(rep[ch]));
        }
    }
    const uint16_t alpha = c.inside_mid ? korv_unit_to_u16(matte) : uint16_t{65535};
    *output = {out[0], out[1], out[2], alpha};
}

// Follows key_npm in float. The rounded 16-bit copies serve the centre and shell tests, while the
// colour is computed from the unrounded source around prepared_center and is not limited, so
// values below 0 or above 65535 pass through.
void super_key_npm(const pixelf* source, const pixelf* keyInput, const pixelf* plate,
                   pixelf* output, fixcoef* coef) {
    if (!source || !output || !coef) return;
    if (!keyInput) keyInput = source;
    if (coef->flag & kModelBits) {
        if (coef->model_instance) {
            coef->model_instance->super_pixelproc(source, keyInput, plate, output, coef);
        }
        return;
    }
    const CentreInt ci(coef);
    const pixeli k = to_pixeli(keyInput);
    if (ci.within(&k, coef->center_tol_i)) {
        *output = {0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    Crossing c = crossing(coef, &k);
    if (c.t_in >= 1.0f) {
        *output = {0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    if (source != keyInput) {
        const pixeli s16 = to_pixeli(source);
        if (ci.within(&s16, coef->center_tol_i)) {
            *output = {0.0f, 0.0f, 0.0f, 0.0f};
            return;
        }
        c = crossing(coef, &s16);
        if (c.t_in >= 1.0f) {
            *output = {0.0f, 0.0f, 0.0f, 0.0f};
            return;
        }
    }
    const float src[3] = {source->r, source->g, source->b};
    if (c.t_out <= 1.0f) {
        *output = {src[0], src[1], src[2], 65535.0f};
        return;
    }
    const float blend = (1.0f - c.t_in) / (c.t_out - c.t_in);
    const float matte = c.t_mid > 1.0f ? (1.0f - c.t_in) / (c.t_mid - c.t_in) : 1.0f;
    const bool complement = (coef->flag & fixcoef_flag::replace_complement) != 0;
    const float rep[3] = {plate ? plate->r : 0.0f, plate ? plate->g : 0.0f,
                          plate ? plate->b : 0.0f};
    float out[3];
    for (int ch = 0; ch < 3; ++ch) {
        const float pc = coef->prepared_center[ch];
        const float s = (src[ch] - pc) * c.t_out + pc;
        // Plate 2000, s 4000 and blend 0.5 give 3000. In complement mode the moved colour is used
        // as it is and the plate has no effect.
        out[ch] = complement ? s : rep[ch] + (s - rep[ch]) * blend;
    }
    *output = {out[0], out[1], out[2], c.inside_mid ? matte * 65535.0f : 65535.0f};
}

// Keeps the parts of the key apart instead of mixing in a plate: output takes the colour moved to
// the outer shell with the middle-shell matte as alpha, while factors takes the outer-shell blend
// in b and that matte in a.
void key_npm3(const pixeli* in, pixeli* output, pixeli* factors, fixcoef* coef) {
    if (!in || !output || !factors || !coef) return;
    if (coef->flag & kModelBits) {
        if (!coef->model_instance) return;
        const pixelf f = to_pixelf(in);
        pixelf result = {0.0f, 0.0f, 0.0f, 0.0f};
        coef->model_instance->pixelproc(&f, &f, nullptr, &result, coef);
        *output = round_pixel(result);
        factors->r = 0;
        factors->g = 0;
        // The model yields a single alpha, which serves as both factors.
        factors->b = factors->a = output->a;
        return;
    }
    // Written before in is read, so factors must not be the same pixel as in.
    factors->r = 0;
    factors->b = 0;
    const CentreInt ci(coef);
    // The made-up crossing with t_in 1 sends colours near the centre into the clear branch below
    // without a call to crosspoint.
    const Crossing c =
        ci.within(in, coef->center_tol_i) ? Crossing{1.0f, 0.0f, 0.0f, false} : crossing(coef, in);
    if (c.t_in >= 1.0f) {
        *output = {0, 0, 0, 0};
        factors->b = 0;
        factors->a = 0;
        return;
    }
    if (c.t_out <= 1.0f) {
        *output = {in->r, in->g, in->b, 65535};
        factors->b = 65535;
        factors->a = 65535;
        return;
    }
    const uint16_t src[3] = {in->r, in->g, in->b};
    uint16_t out[3];
    for (int ch = 0; ch < 3; ++ch) {
        out[ch] = korv_to_u16(coef->center[ch] +
                              (static_cast<float>(src[ch]) - coef->center[ch]) * c.t_out);
    }
    output->r = out[0];
    output->g = out[1];
    output->b = out[2];
    // t_mid may lie anywhere here, even on t_in (a degenerate face).
    const uint16_t a = ratio16(1.0f - c.t_in, c.t_mid - c.t_in);
    // With t_in 0.5, a t_mid of 0.75 makes the ratio 0.5 / 0.25 = 2, limited to full, while 1.25
    // makes it about 0.67.
    output->a = a;
    factors->a = a;
    factors->b = ratio16(1.0f - c.t_in, c.t_out - c.t_in);
}

// Turns the key's decision into a picture. Green is full just where the source is kept whole;
// between the shells blue holds the blend and alpha the matte; cleared pixels are 0 throughout.
void key_npm_status(const pixeli* in, pixeli* output, fixcoef* coef) {
    if (!in || !output || !coef) return;
    if (coef->flag & kModelBits) {
        if (!coef->model_instance) return;
        const pixelf f = to_pixelf(in);
        pixelf result = {0.0f, 0.0f, 0.0f, 0.0f};
        coef->model_instance->status_pixelproc(&f, &f, nullptr, &result, coef);
        *output = round_pixel(result);
        return;
    }
    const CentreInt ci(coef);
    if (ci.within(in, coef->center_tol_i)) {
        *output = {0, 0, 0, 0};
        return;
    }
    const Crossing c = crossing(coef, in);
    if (c.t_in >= 1.0f) {
        *output = {0, 0, 0, 0};
        return;
    }
    if (c.t_out <= 1.0f) {
        *output = {0, 65535, 65535, 65535};
        return;
    }
    const float blend = (1.0f - c.t_in) / (c.t_out - c.t_in);
    const uint16_t alpha =
        c.t_mid > 1.0f ? korv_unit_to_u16((1.0f - c.t_in) / (c.t_mid - c.t_in)) : uint16_t{65535};
    *output = {0, 0, korv_unit_to_u16(blend), alpha};
}

void key_npm_procd(const pixeli* in, pixeli* output, fixcoef* coef) {
    if (!in || !output || !coef) return;
    // Outside the model path, complement mode makes key_npm ignore the plate, so in merely fills
    // that argument.
    if (coef->flag & fixcoef_flag::replace_complement) {
        key_npm(in, in, in, output, coef);
        return;
    }
    const pixeli plate = {coef->back_color[0], coef->back_color[1], coef->back_color[2], 0};
    key_npm(in, in, &plate, output, coef);
}

void key_npm_procd_nm(const pixeli* in, pixeli* output, fixcoef* coef) {
    key_npm_procd(in, output, coef);
}

// Returns false when the pixels must go through super_key_npm one by one. The run may be partly
// filled by then, so use it only after true.
bool korv_kernel::make_float_run(const fixcoef* coef, bool masked, FloatRun* run) {
    if (coef->flag & (kModelBits | fixcoef_flag::generated_geometry)) return false;
    if (!coef->simd_planes) return false;
    // Within this reach of the cube the differences, their sums and three times those are
    // exact in single precision, so the float face lookup is the integer one.
    constexpr int32_t kReach = 1 << 20;
    KeyRun key{};
    for (int ch = 0; ch < 3; ++ch) {
        const int32_t c = korv_trunc_i32(coef->center[ch]);
        // At this limit a difference reaches 1048576 + 65535 = 1114111, the sum of three 3342333
        // and three times that 10026999, still below 2^24 = 16777216, up to which a float holds
        // every integer.
        if (c < -kReach || c > kReach) return false;
        key.tc[ch] = key.fc[ch] = static_cast<float>(c);
        // Two centres are kept, as in super_key_npm: the truncated one for the tolerance test and
        // this one for moving colours.
        run->pc[ch] = coef->prepared_center[ch];
    }
    // Rounding to float keeps the order against the integer differences the test compares.
    key.tol = static_cast<float>(coef->center_tol_i);
    key.dot_scale = 1.0f;
    key.full = 65535.0f;
    key.full_i = 65535;
    key.matte_k = kKorv16ToUnit;
    key.planes = coef->simd_planes;
    run->key = key;
    run->complement = (coef->flag & fixcoef_flag::replace_complement) != 0;
    run->masked = masked;
    return true;
}

// Returns 1 in every case, also when a null pointer means that nothing was written.
int super_korvproc(const pixelf* source, const pixelf* /*background*/, const pixelf* keyInput,
                   const pixelf* plate, const pixelf* matte, pixelf* output, int count,
                   fixcoef* coef) {
    if (!source || !output || !coef) return 1;
    const bool masked = (coef->flag & fixcoef_flag::ext_mask) && matte;
    korv_kernel::FloatRun run;
    if (count > 0 && korv_kernel::make_float_run(coef, masked, &run)) {
        const korv_kernel::RunArgs<pixelf> args = {
            source, keyInput ? keyInput : source, plate, matte, output, nullptr, count};
        // On a zero result the loop below handles all pixels from the first.
        if (korv_kernel::run_float_on_path(run, args)) return 1;
    }
    for (int i = 0; i < count; ++i) {
        // Passing source for a missing keyInput makes the two pointers equal, which spares
        // super_key_npm a second crossing.
        super_key_npm(source + i, keyInput ? keyInput + i : source + i, plate ? plate + i : nullptr,
                      output + i, coef);
        // Matte green 65535 makes the factor 0 and clears alpha; the colours are not scaled. The
        // matte is read after output[i] is written, so in this loop the two must not share a
        // pixel.
        if (masked) output[i].a = (65535.0f - matte[i].g) * output[i].a * kKorv16ToUnit;
    }
    return 1;
}

void korvstatproc(const pixeli* source, const pixeli* /*keyInput*/, const pixeli* /*plate*/,
                  const pixeli* /*matte*/, pixeli* output, int count, fixcoef* coef) {
    if (!source || !output) return;
    // With a null coef each call returns at once and output keeps its values.
    for (int i = 0; i < count; ++i) key_npm_status(source + i, output + i, coef);
}
