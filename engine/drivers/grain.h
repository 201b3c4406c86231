// Grain removal: paint outside the working rectangle with the backing colour, then a separable
// box blur whose radius is a small fraction of the frame size. Works on the copy of the source
// the matte is computed from.
#pragma once

#include "engine/drivers/filter_result.h"
#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"

// Blur fraction per grain level 0..3 (none, small, medium, large).
inline constexpr float grainFilter[4] = {0.0f, 0.01f, 0.02f, 0.03f};

// In place on frame. rect: null, or margins {left, right, top, bottom}, each >= 0, with
// left + right <= width and top + bottom <= height. Returns kFilterDone (also when
// coef->grain_on is 0), kFilterBadArgs (null frame or coef, negative size, grain_on outside
// 0..3, margins off the frame) or kFilterNoMemory; on failure the frame is unchanged.
// remove_grain and remove_grain_float set every alpha to full scale; remove_grain_8 leaves the
// separate alpha plane alone. Non-finite float samples are blurred as 0.
int remove_grain(pixeli* frame, int width, int height, fixcoef* coef, int* rect);
int remove_grain_8(pixel_bgr8* frame, int width, int height, fixcoef* coef, int* rect);
int remove_grain_float(pixelf* frame, int width, int height, fixcoef* coef, int* rect);

// Box blur of packed RGB triples (B, G, R for 8-bit; the channels are treated alike), rows
// without gaps. Horizontal radius trunc(((width >> 1) - 1) * fraction), vertical likewise from
// the height, each limited to (size - 1) / 2; no blur at all when the horizontal one is 0. Edge
// samples repeat. src and dst are the same buffer or disjoint. Returns kFilterDone,
// kFilterBadArgs or kFilterNoMemory (dst then unchanged). Integer forms truncate the window
// mean (a uniform run can come out one lower); the float form treats non-finite samples as 0.
int boxBlurRGB16(float fraction, const unsigned short* src, unsigned short* dst, int width,
                 int height);
int boxBlurRGB8(float fraction, const unsigned char* src, unsigned char* dst, int width,
                int height);
int boxBlurRGBF(float fraction, const float* src, float* dst, int width, int height);
