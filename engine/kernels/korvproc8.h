// 8-bit scanline kernels over pixel_bgr8 runs whose alpha lies in a separate byte plane: the
// 16-bit kernels of korvproc16.h on the 8-bit scale. The backing test and the colour use the
// 8-bit values against the high byte of the truncated centre with center_tol8, the face is
// looked up on the 16-bit differences (v * 257 - centre), and only the dot product is scaled
// by 257. The matte value is the G byte; 255 removes the pixel. The replacement colour is the
// plate pixel, or the high bytes of back_color in background mode "Color" (flag & 0x12 == 2).
//
// Same argument rules as the 16-bit kernels (null key input counts as the source, null plate
// as black; every output pixel and alpha byte is written).
#pragma once

#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"

// Keys one run with the record's kernel8; without one (RT and RT+ models, or a record without
// a face table) each pixel is widened to 16 bits (v * 257), keyed with key_npm and narrowed
// to its high bytes; with ext_mask and a matte the alpha byte is then scaled by
// (255 - m) / 255. The background is not read. count below 1, or a null source, output or
// alpha plane, does nothing. Returns 1.
int korvproc_8(const pixel_bgr8* source, const pixel_bgr8* background, const pixel_bgr8* keyInput,
               const pixel_bgr8* plate, const pixel_bgr8* matte, pixel_bgr8* output,
               unsigned char* alpha, int count, fixcoef* coef);

// The kernels korvproc8_X_Y_Z (reached through kernel8); X changes nothing in the result.
void korvproc8_0_0_0(const pixel_bgr8* source, const pixel_bgr8* keyInput, const pixel_bgr8* plate,
                     const pixel_bgr8* matte, pixel_bgr8* output, unsigned char* alpha, int count,
                     fixcoef* coef);
void korvproc8_0_0_1(const pixel_bgr8* source, const pixel_bgr8* keyInput, const pixel_bgr8* plate,
                     const pixel_bgr8* matte, pixel_bgr8* output, unsigned char* alpha, int count,
                     fixcoef* coef);
void korvproc8_0_1_0(const pixel_bgr8* source, const pixel_bgr8* keyInput, const pixel_bgr8* plate,
                     const pixel_bgr8* matte, pixel_bgr8* output, unsigned char* alpha, int count,
                     fixcoef* coef);
void korvproc8_0_1_1(const pixel_bgr8* source, const pixel_bgr8* keyInput, const pixel_bgr8* plate,
                     const pixel_bgr8* matte, pixel_bgr8* output, unsigned char* alpha, int count,
                     fixcoef* coef);
void korvproc8_1_0_0(const pixel_bgr8* source, const pixel_bgr8* keyInput, const pixel_bgr8* plate,
                     const pixel_bgr8* matte, pixel_bgr8* output, unsigned char* alpha, int count,
                     fixcoef* coef);
void korvproc8_1_0_1(const pixel_bgr8* source, const pixel_bgr8* keyInput, const pixel_bgr8* plate,
                     const pixel_bgr8* matte, pixel_bgr8* output, unsigned char* alpha, int count,
                     fixcoef* coef);
void korvproc8_1_1_0(const pixel_bgr8* source, const pixel_bgr8* keyInput, const pixel_bgr8* plate,
                     const pixel_bgr8* matte, pixel_bgr8* output, unsigned char* alpha, int count,
                     fixcoef* coef);
void korvproc8_1_1_1(const pixel_bgr8* source, const pixel_bgr8* keyInput, const pixel_bgr8* plate,
                     const pixel_bgr8* matte, pixel_bgr8* output, unsigned char* alpha, int count,
                     fixcoef* coef);
