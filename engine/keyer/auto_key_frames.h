// The two automatic keys that key the frame while they shape the key: a white-screen key
// that finds foreground colours by clustering, and a clean-up that keys the frame, blurs the
// matte and reshapes the key where blur and matte disagree. They live above the frame drivers
// because they key whole frames.
//
// Each dent or jut runs once over all the pixels that qualify: the shells and both models end
// exactly as after one call (and one nesting repair) per pixel.
//
// Results: kKorvAutoOk, or a status of engine/model/auto_key.h; on every failure the key is
// exactly as it was.
#pragma once

#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"

// Keys against a white backing: the colour clusters of the frame below 0.9 luma dent the outer
// shell, then every pixel the first key leaves (after a matte defocus) above 0.8 alpha.
// backing_out gets white, fg_out the last foreground colour used. kKorvAutoNoOut when both
// are absent; kKorvAutoNoMemory, kKorvAutoBadArgs; kKorvAutoNoAdjustLighting when the key asks
// for a stage the keying of the frame does not have.
int autocompute_pixel_whitescreen(const pixeli* image, int width, int height, pixeli* backing_out,
                                  pixeli* fg_out, fixcoef* key);

// flags: 1 runs the automatic key first (its "no backing found" leaves the key for the rest);
// 2 dents the outer shell where the inward-blurred matte rises above the keyed one (keyed
// alpha above level); 4 juts the inner shell where the outward-blurred matte falls below it
// (keyed alpha above 1 - level). shrink is used at most 0.99.
int autocompute_cleaner(const pixeli* image, int width, int height, pixeli* backing_out,
                        pixeli* second_out, fixcoef* key, float bg_widen, float fg_widen,
                        float shrink, float level, int radius, int flags);
