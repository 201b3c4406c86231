// 3 x 3 median by luminance (0.299 R + 0.5864 G + 0.1146 B, in double precision).
#pragma once

#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"

// Median of nine pixels by luminance. Scratch use: every element's channel 3 is overwritten
// with its luminance (truncated, limited to 0..65535) and the elements are reordered. The
// result carries R, G, B of the chosen pixel and its luminance as alpha. Ties keep the order a
// fixed compare-exchange network gives them.
pixeli eval_median_pixel(pixeli nine[9]);
// The same on float pixels; the luminance stays an unlimited float. NaN luminances never swap.
pixelf eval_median_pixelf(pixelf nine[9]);

// With coef's `median` bit set and an image of at least 3 x 3: a new (width-2) x (height-2)
// image of 3 x 3 medians from the engine allocator, owned by the caller (free it with
// korv_free), and count set to its pixel count. Otherwise `image` itself, count unchanged.
// Null when the filtered image was due but could not be allocated (or its size overflows);
// count is then unchanged too. The input is never changed.
pixeli* medianFilter(pixeli* image, int width, int height, fixcoef* coef, int& count);
