// Backing-colour selection: the starting key for a picked backing colour (tiny inner shell,
// outer shell carved by synthetic foreground colours of the opposite hues), its chroma-screen
// variant, the synthetic colour generators, and the push of sampled colours out of a red,
// green or blue backing's dominance used by the spill sponge.
//
// Hue, saturation and value of a colour are the hexcone ones on components 0..1, the hue in
// sixths of a turn (0 <= hue < 6).
#pragma once

#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"

// Entries of every synthetic colour list.
inline constexpr int kFakeFgCount = 10000;

// Makes the starting key for the backing colour: center = its R, G, B; inner radii 1.0, middle
// and outer carved by generate_fakefg's colours through dnt_out (a grey, too dark or too light
// backing gives no colours: middle and outer 32640.0), middle lowered to outer and inner to
// middle on every axis; then selectBGColor with the colour on g_korvRtPlus and g_korvRt.
// Returns kKorvTuneOk, the first negative model result (the rest of the key is made), or
// kKorvTuneNoMemory (shell_tuning.h) when the colour list or a model object could not be
// allocated: the key is then unchanged.
int korvanta_select_bg(const pixeli* colour, fixcoef* key);

// The chroma-screen variant: carves with generate_fakefg2 (amount 0.1) whatever the backing's
// saturation, and gives the colour to no model (dnt_out still hands the carving colours to
// them). Same results as korvanta_select_bg.
int korvanta_select_bg_chromascreen(const pixeli* colour, fixcoef* key);

// Allocates a kFakeFgCount list from the engine allocator into *list (the caller frees it
// with korv_free, also when the result is 0) and fills it with carving colours for the
// backing: kFakeFgCount, or 0 (nothing written) for a backing with saturation below 0.1, or
// below 0.6 with a value under 0.07 or over 0.93. kKorvTuneNoMemory with *list null when the
// list could not be allocated.
int generate_fakefg(pixeli** list, const float center[3]);
// The same without the saturation and value tests: kFakeFgCount, or kKorvTuneNoMemory.
int generate_fakefg2(pixeli** list, const float center[3], float amount);

// Fills out (room for kFakeFgCount entries; only R, G, B written) and returns the count
// written. Mode above 2: the palette of green-to-blue hues (saturation at least
// max(amount, 0.1 - backing chroma)) rotated by the backing's hue, kFakeFgCount entries, the
// grid cells outside the palette white. Mode 0..2: points of a sphere of radius 16383.75
// around the centre, those within 0..65535 only. Negative modes write nothing.
int gen_art_color(int mode, pixeli* out, const float center[3], float amount);

// For a red, green or blue backing (hue within 0.5 of 0, 2 or 4, saturated, neither too dark
// nor too light), pushes each colour along its direction from the backing until its other two
// channels reach the backing's own channel, plus a margin of 2550; colours not steep enough
// towards them, colours equal to the backing and other backings are copied. Channels are
// limited to 0..65535. Writes R, G, B of count entries of out (which may be in); alpha is not
// written. Nothing for count below 1.
void make_sup_color(pixeli* out, const pixeli* in, int count, const float center[3]);
