// Colour correction: one set of twelve settings (hue rotation, brightness, saturation, and per
// channel black level, white level and gamma; indices in fixcoef.h's color_correction) applied
// to a run of pixels. A 3 x 3 matrix rotates the two colour differences by the hue, scales them
// by the saturation and the luminance by the brightness; per-channel tables then map the levels
// and the gamma. Alpha passes through. dst may be src.
//
// The 16-bit tables (three of 65,536 entries) are built once per settings and kept for the
// next call with the same levels and gammas, so a caller working row by row pays for them once.
// Gammas that are NaN give 1; gammas below 0.01 (0 and negatives included) give 0.01. Float
// settings become integers by limiting first (NaN 0).
//
// Statuses as in korvproc_driver.h: kKorvOk, kKorvErrArgs (null run with a count above 0, or a
// null record), kKorvErrNoMemory (the tables could not be had), kKorvErrStage (a worker failed).
#pragma once

#include <cstdint>

#include "engine/drivers/korv_thread.h"
#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"

// An 8-bit pixel of the colour-correction entry points: alpha, blue, green, red.
struct pixel_abgr8 {
    uint8_t a, b, g, r;
};
static_assert(sizeof(pixel_abgr8) == 4);

// M, row-major: R' = M[0] R + M[1] G + M[2] B, and so on.
void makehsvmatrix(float matrix[9], float hue, float saturation, float value);

// The gamma as the tables use it (see above).
float korv_cc_gamma(float gamma);

// Entry k of one 16-bit level-and-gamma table (black, white on 0..65535).
uint16_t korv_cc_table16_entry(int k, int black, int white, float gamma);

// Levels on 0..65535 (black, white per channel), gammas per channel.
int colorcorr16(pixeli* dst, const pixeli* src, int count, float hue, float saturation,
                float brightness, int blackR, int blackG, int blackB, int whiteR, int whiteG,
                int whiteB, float gammaR, float gammaG, float gammaB);
// Levels on 0..255.
int colorcorr8(pixel_abgr8* dst, const pixel_abgr8* src, int count, float hue, float saturation,
               float brightness, int blackR, int blackG, int blackB, int whiteR, int whiteG,
               int whiteB, float gammaR, float gammaG, float gammaB);

// The record's fg_correction / bg_correction. The 16-bit forms copy (or, in place, do nothing)
// when all twelve settings are exactly the defaults.
int fg_colcor(pixeli* dst, const pixeli* src, int count, const fixcoef* coef);
int bg_colcor(pixeli* dst, const pixeli* src, int count, const fixcoef* coef);
int guifg_colcor(pixel_abgr8* dst, const pixel_abgr8* src, int count, const fixcoef* coef);
int guibg_colcor(pixel_abgr8* dst, const pixel_abgr8* src, int count, const fixcoef* coef);

// The 16-bit pixel loop over one band of a run.
class ccxloop16_KorvThread : public KorvThread {
  public:
    using KorvThread::KorvThread;
    void* execute() override;

    const pixeli* src = nullptr;
    pixeli* dst = nullptr;
    const float* matrix = nullptr;
    const uint16_t* table[3] = {nullptr, nullptr, nullptr};
};
