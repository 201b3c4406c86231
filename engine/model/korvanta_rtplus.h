// RT+ model: the RT thresholds vary over a seven-vertex hexagon (centre and six corners) in the
// plane across the key axis. Each vertex holds base, key and col in the record's
// rtplus_threshold; inside each of the six triangular sectors they are interpolated between
// the sector's three vertices. translate turns the 7 x 3 thresholds into per-sector tables, so
// that keying a pixel is one sector choice and a few multiply-adds.
#pragma once

#include "engine/model/korvanta_base.h"

class KorvantaRTPlus : public KorvantaBase {
  public:
    static constexpr int kVertices = 7;
    static constexpr int kSectors = 6;

    KorvantaRTPlus() = default;
    ~KorvantaRTPlus() override;

    int set_center_backing(float r, float g, float b, fixcoef* coef) override;
    // Shape operators: one threshold layer of the seven vertices, limited to 0..1, is fitted to
    // every sample in turn (a Hexagon; exclude lowers it below the samples, include raises it
    // over them), written back, and the order rule of its layer keeps that layer. dent_key:
    // key, exclude; dent_base: base, exclude; dent_col: col, exclude; jut_out and ljut_out:
    // col, include; jut_base: base, include; jut_in_out: key, include. With no samples the
    // layer is still limited and the order rule applied. kKorvModelOk.
    int csm_dent_key(const pixeli* samples, int count, fixcoef* coef) override;
    int csm_dent_base(const pixeli* samples, int count, fixcoef* coef) override;
    int csm_dent_col(const pixeli* samples, int count, fixcoef* coef) override;
    int csm_jut_out(const pixeli* samples, int count, fixcoef* coef) override;
    int csm_ljut_out(const pixeli* samples, int count, fixcoef* coef) override;
    int csm_jut_base(const pixeli* samples, int count, fixcoef* coef) override;
    int csm_jut_in_out(const pixeli* samples, int count, fixcoef* coef) override;
    // Order rules, applied to each vertex's own triple (the RT rules).
    int csm_remove_inconsistency(fixcoef* coef) override;
    int csm_remove_inconsistency_obey_base(fixcoef* coef) override;
    int csm_remove_inconsistency_obey_key(fixcoef* coef) override;
    int csm_remove_inconsistency_obey_col(fixcoef* coef) override;
    // Rows and sector tables; bw_mode becomes korv_bw::unset for a center of exactly (0, 0, 0),
    // which passes every pixel through opaque.
    int translate(const fixcoef* coef) override;
    int pixelproc(const pixelf* src, const pixelf* test, const pixelf* repl, pixelf* out,
                  const fixcoef* coef) const override;
    int pixelproc(const pixeli* src, const pixeli* test, const pixeli* repl, pixeli* out,
                  const fixcoef* coef) const override;
    // Double-precision float key.
    int super_pixelproc(const pixelf* src, const pixelf* test, const pixelf* repl, pixelf* out,
                        const fixcoef* coef) const override;
    int weightave(fixcoef* out, const fixcoef* a, const fixcoef* b, float t) override;
    // Fine-tuning steps: translate, get_contribute, then each vertex moves by 0.04 * contrib.
    int spillMinus(const pixeli* samples, int count, fixcoef* coef) override;
    int spillPlus(const pixeli* samples, int count, fixcoef* coef) override;
    int matteMinus(const pixeli* samples, int count, fixcoef* coef) override;
    int mattePlus(const pixeli* samples, int count, fixcoef* coef) override;
    int detailMinus(const pixeli* samples, int count, fixcoef* coef) override;
    int detailPlus(const pixeli* samples, int count, fixcoef* coef) override;
    // translate, get_contribute of the colour, then regist_offset_shape.
    int registerTuneColor(pixeli colour, fixcoef* coef) override;
    // Each vertex: max(0, contrib * (value - 0.5) + tune).
    int modify_col(float value, fixcoef* coef) override;
    int modify_key(float value, fixcoef* coef) override;
    int modify_base(float value, fixcoef* coef) override;

    // Copies the 21 thresholds as the slider reference.
    virtual int regist_offset_shape(const fixcoef* coef);
    // The sector colour of a colour on 0..65535 (sector 0 red, 1 green, 2 blue, 3 yellow,
    // 4 magenta, 5 cyan; alpha 65535). Returns the sector.
    virtual int pixelstat(float r, float g, float b, float* outR, float* outG, float* outB,
                          float* outA) const;

    // 16-bit span form; mask may be null, else the written alpha is scaled by
    // (65535 - mask.g) / 65535. repl may be null (back_color is used then). out may be src.
    int pixelproc(const pixeli* src, const pixeli* test, const pixeli* repl, const pixeli* mask,
                  pixeli* out, const fixcoef* coef, int count) const;

    // Vertex weights of a sample set: the centre alone near the centre of the plane, otherwise
    // the centre by 0.3 and the two corners of the sample average's sector by 1. Uses the rows
    // of the last translate. A count below 1 leaves all weights 0.
    void get_contribute(const pixeli* samples, int count);
    // One vertex's threshold set to value; kKorvModelBadIndex for a vertex outside 0..6.
    int modifyBase(float value, int vertex, fixcoef* coef);
    int modifyKey(float value, int vertex, fixcoef* coef);
    int modifyCol(float value, int vertex, fixcoef* coef);
    // Sector of a colour (0..65535) and the raw product of its spill terms, without the
    // 1/65535 factors.
    int ljutproc(float r, float g, float b, float* out) const;

    // Sector of a plane position (A, B), the lower half mirrored.
    static int sector_of(double a, double b);

    // Tables of the last translate, on 0..65535 components.
    float pix_lum_scale = 0.0f;
    float pix_lum_offset = 0.0f;
    float pix_perp_row[3] = {0.0f, 0.0f, 0.0f};
    float pix_key_row[3] = {0.0f, 0.0f, 0.0f};
    float pix_key_offset = 0.0f;
    float sector_u[kSectors][2] = {};     // cu, ou * 65535
    float sector_v[kSectors][2] = {};     // cv, ov * 65535
    float alpha_plane[kSectors][4] = {};  // u, v, D, 1 -> 65535 * (d - T_base)
    float alpha_recip[kSectors][4] = {};  // u*v/65535, u, v, 1 -> 65535 / (T_key - T_base)
    float spill_plane[kSectors][4] = {};
    float spill_recip[kSectors][4] = {};  // with T_col
    float contrib[kVertices] = {};
    float tune_base[kVertices] = {};
    float tune_key[kVertices] = {};
    float tune_col[kVertices] = {};

  private:
    struct Keyed;
    template <class Real, class Px>
    Keyed key_pixel(const Px& src, const Px& test, bool same, const Px* repl,
                    const fixcoef* coef) const;
    template <class Real>
    void plane_coords(Real r, Real g, Real b, Real* a, Real* bb, Real* d) const;
    int step(const pixeli* samples, int count, fixcoef* coef, int layer, double sign,
             bool floor_zero, int (KorvantaRTPlus::*rule)(fixcoef*));
    int slide(float value, fixcoef* coef, int layer, const float* tune,
              int (KorvantaRTPlus::*rule)(fixcoef*));
    int set_vertex(float value, int vertex, int layer, fixcoef* coef);
    int fit_layer(const pixeli* samples, int count, fixcoef* coef, int layer, int dir,
                  int (KorvantaRTPlus::*rule)(fixcoef*));
};

// The process-wide RT+ model, null until first need; never destroyed.
extern KorvantaRTPlus* g_korvRtPlus;
// g_korvRtPlus, made on first call (std::bad_alloc propagates).
KorvantaRTPlus* korv_rtplus_model();
