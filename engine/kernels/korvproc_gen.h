// Scanline kernels for keys on the generated geometry (flag generated_geometry): the classic
// 16-bit and 8-bit kernels of korvproc16.h and korvproc8.h with the face found by
// getsegment_libkorv4 on the planes korvcoef_begin built from the generated faces. They run
// the scalar form whatever simd_kernel says, since the vector forms' branch-free lookup is that
// of the fixed faces; the outputs are those of the scalar form with the generated lookup, on
// every kernel path.
//
// korvproc_gen_Y_Z / korvproc8_gen_Y_Z: Y replace_complement (foreground kernel), Z ext_mask
// (matte pass). Argument rules as the classic kernels'; a record without a face table is keyed
// pixel by pixel with key_npm (whose lookup follows the flag), as korvproc and korvproc_8 do
// without a kernel.
#pragma once

#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"

void korvproc_gen_0_0(const pixeli* source, const pixeli* keyInput, const pixeli* plate,
                      const pixeli* matte, pixeli* output, int count, fixcoef* coef);
void korvproc_gen_0_1(const pixeli* source, const pixeli* keyInput, const pixeli* plate,
                      const pixeli* matte, pixeli* output, int count, fixcoef* coef);
void korvproc_gen_1_0(const pixeli* source, const pixeli* keyInput, const pixeli* plate,
                      const pixeli* matte, pixeli* output, int count, fixcoef* coef);
void korvproc_gen_1_1(const pixeli* source, const pixeli* keyInput, const pixeli* plate,
                      const pixeli* matte, pixeli* output, int count, fixcoef* coef);

void korvproc8_gen_0_0(const pixel_bgr8* source, const pixel_bgr8* keyInput,
                       const pixel_bgr8* plate, const pixel_bgr8* matte, pixel_bgr8* output,
                       unsigned char* alpha, int count, fixcoef* coef);
void korvproc8_gen_0_1(const pixel_bgr8* source, const pixel_bgr8* keyInput,
                       const pixel_bgr8* plate, const pixel_bgr8* matte, pixel_bgr8* output,
                       unsigned char* alpha, int count, fixcoef* coef);
void korvproc8_gen_1_0(const pixel_bgr8* source, const pixel_bgr8* keyInput,
                       const pixel_bgr8* plate, const pixel_bgr8* matte, pixel_bgr8* output,
                       unsigned char* alpha, int count, fixcoef* coef);
void korvproc8_gen_1_1(const pixel_bgr8* source, const pixel_bgr8* keyInput,
                       const pixel_bgr8* plate, const pixel_bgr8* matte, pixel_bgr8* output,
                       unsigned char* alpha, int count, fixcoef* coef);
