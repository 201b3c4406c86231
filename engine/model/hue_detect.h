// Backing detection from a hue histogram: the hues of all clearly coloured pixels, the peaks
// in the range where blue and green screens lie, each scored by how much of the frame it
// covers, how saturated and how tight it is; the backing is the mean colour of the best peak.
#pragma once

#include <cstdint>

#include "engine/model/pixels.h"

// Results of qel_autodetection.
inline constexpr int kKorvHueFound = 1;
// No peak in the screen hues (or no pixels): backing set to black, which is no backing.
inline constexpr int kKorvHueNotFound = 0;
inline constexpr int kKorvHueBadArgs = -1;   // null backing, null image with pixels, negative size
inline constexpr int kKorvHueNoMemory = -2;  // working arrays; backing unchanged

// Peaks are looked for from this hue bin up to kKorvHueLastPeak.
inline constexpr int kKorvHueFirstPeak = 24;
inline constexpr int kKorvHueLastPeak = 100;
// Hue bin of a pixel too grey to take part.
inline constexpr int kKorvNoHue = -1;

// Chroma coordinates in the key plane: u = trunc(e1 . p), v = trunc(e2 . p).
void korv_hue_uv(const pixeli& p, int32_t* u, int32_t* v);
// Hue bin 0..127 of a pixel whose chroma exceeds 3000, else kKorvNoHue.
int korv_hue_bin(const pixeli& p);

// Writes the detected colour into R, G, B of backing (alpha left). kKorvHueFound,
// kKorvHueNotFound (black written) or an error above.
int qel_autodetection(const pixeli* image, int width, int height, pixeli* backing);
