// The classic per-pixel key of a prepared record: the ray from the backing colour through a
// pixel crosses the inner, middle and outer shell; inside the inner shell the pixel is backing
// (transparent black), between inner and middle its alpha rises from 0 to 1, between middle
// and outer it is opaque but spill is removed by moving it onto the outer shell, and outside
// the outer shell it passes unchanged.
//
// Pixel roles: source (the colour written out), key input (tested against the key; the source
// itself or a filtered copy; null counts as the source), plate (replacement colour, read only
// when replace_complement is clear; null counts as black), output. With model_rtplus or
// model_rt in the flag the pixel goes to the record's per-render model object instead; without
// one the output is left untouched.
//
// All need a record prepared by korvcoef_begin. They only read the record, so any number of
// threads may key different pixels with it at once. Every float-to-integer step limits first:
// NaN, infinities and huge values from damaged keys or float frames give defined results.
#pragma once

#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"

// 16-bit key of one pixel: the reference form.
void key_npm(const pixeli* source, const pixeli* keyInput, const pixeli* plate, pixeli* output,
             fixcoef* coef);

// Float key of one pixel: the key input (and a distinct source) is rounded to 16 bits for the
// tests; the colour is kept in float, unrounded and unlimited.
void super_key_npm(const pixelf* source, const pixelf* keyInput, const pixelf* plate,
                   pixelf* output, fixcoef* coef);

// Keys `in` against itself (foreground only) and writes the matte (A) and blend (B) factors on
// 0..65535 into factors; factors R is 0, factors G is left alone (the model path writes 0).
void key_npm3(const pixeli* in, pixeli* output, pixeli* factors, fixcoef* coef);

// Status view: backing (0, 0, 0, 0), foreground (0, 65535, 65535, 65535), transition
// (0, 0, blend, matte).
void key_npm_status(const pixeli* in, pixeli* output, fixcoef* coef);

// key_npm(in, in, in, ...) with replace_complement, else key_npm with the record's back_color
// as the plate. The two are the same operation.
void key_npm_procd(const pixeli* in, pixeli* output, fixcoef* coef);
void key_npm_procd_nm(const pixeli* in, pixeli* output, fixcoef* coef);

// Float row: super_key_npm on each of count pixels; with ext_mask and a matte, the alpha is
// then scaled by (65535 - matte.G) / 65535. The background is not read. Returns 1. Off the
// scalar kernel path, a classic key runs on the vector path in effect with the same outputs
// (a NaN channel may come out as another NaN).
int super_korvproc(const pixelf* source, const pixelf* background, const pixelf* keyInput,
                   const pixelf* plate, const pixelf* matte, pixelf* output, int count,
                   fixcoef* coef);

// Status row with the scanline kernels' arguments: key_npm_status on each source pixel; key
// input, plate and matte are not read.
void korvstatproc(const pixeli* source, const pixeli* keyInput, const pixeli* plate,
                  const pixeli* matte, pixeli* output, int count, fixcoef* coef);
