// Tuning operators of the three-shell model: dents pull one shell in until sampled colours lie
// outside it, juts push it out until they lie inside, and the plus/minus nudges scale one shell
// a few percent at one colour's face. Every operator hands the same colours to the RT+ and RT
// models (RT+ first), so all three representations of the key follow each tool.
//
// The operators never restore the nesting inner <= middle <= outer: callers follow them with
// remove_inconsistence (engine/model/shell_crossings.h) keeping the edited shell fixed.
//
// Samples are an image of width x height pixeli in row order (a plain list: count wide, 1
// high); only R, G, B are read.
#pragma once

#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"

// Results of the operators. A model entry point's own negative result (kKorvModelNoSamples of
// engine/model/korvanta_base.h) is passed on as it is: the shells and the other model were
// still reshaped.
inline constexpr int kKorvTuneOk = 1;
// width or height below 1, a pixel count beyond int, or no samples: nothing changed.
inline constexpr int kKorvTuneNoSamples = -1;
// The median copy of the samples or a model object could not be allocated: nothing changed.
inline constexpr int kKorvTuneNoMemory = -16;

// Axes, faces and face lookups here are those of the key's geometry (engine/model/
// shell_geometry.h, korv_geometry): the fixed tables, or the generated ones with flag
// generated_geometry.
//
// 1 when the colour lies on or outside the plane through center + radius[k] * axis axes[k]
// (k = 0..2), -1 when it lies between the backing colour and the plane. A ray parallel to the
// plane, NaN arithmetic from a damaged key, and an axis outside 0..65 count as outside.
int iocondition(const float radius[3], const int axes[3], const pixeli* colour, const fixcoef* key);

// Lowers radius (a dent) so that the face passes through the colour: 1, or -1 with radius
// unchanged when no such face lies within the search range (the colour is inside even the
// smallest face tried). A colour on one axis (weight above 0.999) sets that radius to 0.99 of
// its distance, whatever it was; the dent operators keep only radii that went down.
int push_plane(const pixeli* colour, const int axes[3], const float contrib[3], float radius[3],
               const fixcoef* key);
// Raises radius (a jut) the same way, 1.01 of the distance on an axis: 1, or -1 unchanged when
// the colour is outside even the largest face tried. The jut operators keep only radii that
// went up.
int swell_plane(const pixeli* colour, const int axes[3], const float contrib[3], float radius[3],
                const fixcoef* key);

// Dents (shrink) and juts (grow) of one shell over a sample image. With the key's `median` bit
// and an image of at least 3 x 3 the colours are first replaced by their 3 x 3 medians (a
// (width-2) x (height-2) image). Model entry points, on g_korvRtPlus then g_korvRt:
// dnt_in restoreDetail, dnt_mid matteSponge, dnt_out cleanFGColor, jut_in cleanBGColor,
// jut_mid makeFGTrans, jut_out spillSponge. A sample whose face cannot be placed is skipped.
// Results as listed above; nothing changes on kKorvTuneNoSamples and kKorvTuneNoMemory.
int dnt_in(pixeli* samples, int width, int height, fixcoef* key);
int dnt_mid(pixeli* samples, int width, int height, fixcoef* key);
int dnt_out(pixeli* samples, int width, int height, fixcoef* key);
int jut_in(pixeli* samples, int width, int height, fixcoef* key);
int jut_mid(pixeli* samples, int width, int height, fixcoef* key);
// The models see the colours as given; then each colour is pushed 1.1 times as far from the
// backing colour (per channel, limited to 0..65535) before the outer shell grows over it. The
// push stays in the array worked on: the median copy, or else the caller's samples.
int jut_out(pixeli* samples, int width, int height, fixcoef* key);

// Plus/minus nudges at the colour's face, radius x (1 - 0.0654 w) for a dent and
// x (1 + 0.07 w) for a jut, w the axis weights. Model steps, on g_korvRtPlus then g_korvRt:
// ldnt_out spillPlus, ldnt_mid mattePlus, ldnt_in detailPlus, ljut_out spillMinus, ljut_mid
// matteMinus, ljut_in detailMinus. A colour within distance 1 of the backing, or whose face
// cannot be weighted, leaves the shells as they were (the models have moved already).
// kKorvTuneOk, a model step's negative result, or kKorvTuneNoMemory (nothing changed).
int ldnt_in(pixeli colour, fixcoef* key);
int ldnt_mid(pixeli colour, fixcoef* key);
int ldnt_out(pixeli colour, fixcoef* key);
int ljut_in(pixeli colour, fixcoef* key);
int ljut_mid(pixeli colour, fixcoef* key);
int ljut_out(pixeli colour, fixcoef* key);

// Operators given an image of at least 3 x 3 on a key with the `median` bit tune from its 3 x 3
// medians (engine/model/median.h); when that image cannot be had they change nothing and
// return kKorvTuneNoMemory. Lists are never filtered.
