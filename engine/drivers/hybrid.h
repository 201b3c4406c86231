// Hybrid matte: the frame is keyed twice. The core key's matte, softened by the matte defocus
// (inward, with hybridBlur and hybridErode), is a solid inner matte; the key gives the detailed
// edge. Where the core matte is full the key's result is held out (through the key's external
// matte, when its ext_mask bit is set) and the core is laid over the key's result.
//
// The core key is used as stored: the render does not reshape it from each frame's histogram,
// so the core matte is a function of the key and the frame only and cannot flicker from frame
// to frame. A core key that is still equal to the key gives the key's own matte, softened.
//
// Unlike the plain drivers these prepare and release both records themselves: both leave the
// call unprepared on every path. Statuses as in korvproc_driver.h; on failure the output's
// content is unspecified.
#pragma once

#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"

// `matte` (or null) is the caller's external matte; `rect` as for doKorvProc. `output` may be
// `source` only in doHybridMatte (no working rectangle). hybridBlur below 0 counts as 0.
int doHybridKorvProc(pixeli* source, pixeli* output, pixeli* background, pixeli* matte, int width,
                     int height, float hybridErode, fixcoef* key, fixcoef* coreKey, int* rect,
                     int hybridBlur);
// The softened core matte alone as grey: R = G = B = A. `key` is not keyed.
int doHybridMatte(pixeli* source, pixeli* output, pixeli* background, pixeli* matte, int width,
                  int height, float hybridErode, fixcoef* key, fixcoef* coreKey, int* rect,
                  int hybridBlur);

// Float twins; `range` must be 65535 (kKorvErrRange otherwise: each keying pass would rescale
// the caller's frames in place again). Core alphas are limited to 0..65535 (NaN 0) before use.
int doHybridKorvProc_Float(pixelf* source, pixelf* output, pixelf* background, pixelf* matte,
                           int width, int height, float range, float hybridErode, fixcoef* key,
                           fixcoef* coreKey, int* rect, int hybridBlur);
int doHybridMatte_Float(pixelf* source, pixelf* output, pixelf* background, pixelf* matte,
                        int width, int height, float range, float hybridErode, fixcoef* key,
                        fixcoef* coreKey, int* rect, int hybridBlur);

// Lays one core pixel over one output pixel (a = core alpha): 0 keeps the output, 65535 takes
// the core's colour with full alpha, otherwise a blend with t = a / 65535.
void korv_hybrid_blend(const pixeli& core, pixeli* output);
void korv_hybrid_blend(const pixelf& core, pixelf* output);
