// RT model: a pixel is projected on one key axis and compared with three thresholds of the
// record's rt_threshold (base, key, col): below base it is backing (alpha 0), from key on it is
// opaque, and between base and col part of the backing colour is replaced (spill removal).
//
// The key axis runs from the backing towards the neutral axis for a chromatic backing. For a
// neutral backing (bw_mode not 0) that axis does not exist, and the model keys on the
// luminance distance from the backing instead, oriented towards the far end of the grey axis
// (up for a dark backing, down for a light one): the same row that transfer, and so the shape
// operators, measure the thresholds in.
#pragma once

#include "engine/model/korvanta_base.h"

class KorvantaRT : public KorvantaBase {
  public:
    KorvantaRT() = default;
    ~KorvantaRT() override;

    int set_center_backing(float r, float g, float b, fixcoef* coef) override;
    int csm_dent_key(const pixeli* samples, int count, fixcoef* coef) override;
    int csm_dent_base(const pixeli* samples, int count, fixcoef* coef) override;
    int csm_dent_col(const pixeli* samples, int count, fixcoef* coef) override;
    int csm_jut_out(const pixeli* samples, int count, fixcoef* coef) override;
    // col = min(1, col + 0.06); neither the samples nor the rows are used.
    int csm_ljut_out(const pixeli* samples, int count, fixcoef* coef) override;
    int csm_jut_base(const pixeli* samples, int count, fixcoef* coef) override;
    int csm_jut_in_out(const pixeli* samples, int count, fixcoef* coef) override;
    int csm_remove_inconsistency(fixcoef* coef) override;
    int csm_remove_inconsistency_obey_base(fixcoef* coef) override;
    int csm_remove_inconsistency_obey_key(fixcoef* coef) override;
    int csm_remove_inconsistency_obey_col(fixcoef* coef) override;
    int translate(const fixcoef* coef) override;
    int pixelproc(const pixelf* src, const pixelf* test, const pixelf* repl, pixelf* out,
                  const fixcoef* coef) const override;
    int pixelproc(const pixeli* src, const pixeli* test, const pixeli* repl, pixeli* out,
                  const fixcoef* coef) const override;
    int super_pixelproc(const pixelf* src, const pixelf* test, const pixelf* repl, pixelf* out,
                        const fixcoef* coef) const override;
    int weightave(fixcoef* out, const fixcoef* a, const fixcoef* b, float t) override;
    int spillMinus(const pixeli* samples, int count, fixcoef* coef) override;
    int spillPlus(const pixeli* samples, int count, fixcoef* coef) override;
    int matteMinus(const pixeli* samples, int count, fixcoef* coef) override;
    int mattePlus(const pixeli* samples, int count, fixcoef* coef) override;
    int detailMinus(const pixeli* samples, int count, fixcoef* coef) override;
    int detailPlus(const pixeli* samples, int count, fixcoef* coef) override;
    // Ignores the colour; regist_offset_shape.
    int registerTuneColor(pixeli colour, fixcoef* coef) override;
    int modify_col(float value, fixcoef* coef) override;
    int modify_key(float value, fixcoef* coef) override;
    int modify_base(float value, fixcoef* coef) override;

    // Captures base, key and col as the slider reference.
    virtual int regist_offset_shape(const fixcoef* coef);

    // Span forms over count consecutive pixels of each array (count below 1: nothing).
    // repl may be null (back_color is used then). out may be src.
    int pixelproc(const pixeli* src, const pixeli* test, const pixeli* repl, pixeli* out,
                  const fixcoef* coef, int count) const;
    // As pixelproc, with the written alpha scaled by (65535 - mask.g) / 65535; a null mask
    // keys as pixelproc.
    int pixelproc_mask(const pixeli* src, const pixeli* test, const pixeli* repl,
                       const pixeli* mask, pixeli* out, const fixcoef* coef, int count) const;

    // Coefficients of the last translate, on 0..65535 components.
    float pix_key_row[3] = {0.0f, 0.0f, 0.0f};
    float pix_key_offset = 0.0f;
    float spill_slope = 0.0f;
    float spill_offset = 0.0f;
    float alpha_slope = 0.0f;
    float alpha_offset = 0.0f;
    // Slider reference.
    float tune_base = 0.0f;
    float tune_key = 0.0f;
    float tune_col = 0.0f;

  private:
    struct Keyed;
    template <class Px>
    Keyed key_pixel(const Px& src, const Px& test, bool same, const Px* repl, const fixcoef* coef,
                    bool single_factor) const;
    float distance(float r, float g, float b) const;
    float alpha_at(float x) const;
    int shape_extreme(const pixeli* samples, int count, fixcoef* coef, bool smallest, float* value);
    int reshape(const pixeli* samples, int count, fixcoef* coef, int which, bool dent,
                int (KorvantaRT::*rule)(fixcoef*));
    int step(int count, fixcoef* coef, int which, double delta, bool floor_zero,
             int (KorvantaRT::*rule)(fixcoef*));
};

// The process-wide RT model, null until first need; never destroyed.
extern KorvantaRT* g_korvRt;
// g_korvRt, made on first call (std::bad_alloc propagates).
KorvantaRT* korv_rt_model();
