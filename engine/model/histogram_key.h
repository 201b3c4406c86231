// The histogram key: shapes a key from a whole image instead of picked samples. Every pixel
// is placed on one chroma axis running from the backing colour towards the image's mean
// colour; the backing is a peak at one end of that axis's histogram and the foreground mass
// lies further along. Edges of the smoothed histogram split the axis into windows whose
// pixels feed the shell operators: foreground dents the outer (and, asked, the middle) shell,
// bright backing-dominated pixels between foreground and backing are bleached away from the
// backing and jut the outer shell, and the backing end can jut the inner shell.
//
// Every pass over the image reads one reach bin per pixel computed once; the windows' pixel
// lists do not depend on the key, so one analysis can shape several records (the automatic
// key shapes three with it).
#pragma once

#include <cstdint>

#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"
#include "engine/model/runtime.h"

// Rows of the key plane for a backing colour: key_row = (k, 65535 L), cross_row = (q, 0).
void pix_backcolor_proc(const pixeli* backing, float key_row[4], float cross_row[4]);

// Reach bin of a reach: 128 for reach <= 0, else (1024 - floor(reach / 64)) floor-divided by
// 8; reaches of 1025 x 64 and more give negative bins.
int korv_reach_bin(int32_t reach);

// Backing-dominance test of a colour against the backing with ratio r.
bool korv_backing_dominated(const pixeli* colour, const pixeli* backing, float ratio);

// Moves the colour away from the backing as far as it stays bright and backing-dominated,
// `amount` of the way; writes R, G, B of out (alpha left). A colour equal to the backing has
// no direction and is written back as itself.
void bleach(const pixeli* colour, const pixeli* backing, pixeli* out, float amount, float ratio);

// The switches of one histogram key.
struct KorvHistogramPasses {
    bool bg_pass = false;     // find the background window (and jut the inner shell)
    bool fg_pass = false;     // clean pass (dnt_out) and, with matte_pass, the matte pass
    bool spill_pass = false;  // bleach and jut the outer shell
    bool matte_pass = false;  // dnt_mid over the foreground window
    bool bg_skip = false;     // find the background window, do not apply it
    float bg_widen = 0.0f;
    float fg_widen = 0.0f;
    float bleach_amount = 1.0f;
    float dominance_ratio = 1.02f;
};

// Results of korv_histogram_analyse and korv_histogram_apply.
inline constexpr int kKorvHistOk = 1;
inline constexpr int kKorvHistBadArgs = -1;   // null image, backing or key, negative size
inline constexpr int kKorvHistNoMemory = -2;  // a per-pixel or list buffer: nothing changed

// The image side of a histogram key: windows and the pixel lists of every pass.
struct KorvHistogramPlan {
    KorvHistogramPasses passes;  // as the windows left them (cleared when empty)
    pixeli backing{};
    int grey_bin = 0, mid_bin = 0, first = 0;
    int bg_edge = 0, bg_top = 131, fg_start = 0, fg_edge = 0;
    int clean_top = 0, spill_top = 0;
    float dA = 0.0f, dK = 1.0f;
    KorvBuffer<pixeli> bg_list, matte_list, clean_list, spill_list;
    int bg_count = 0, matte_count = 0, clean_count = 0, spill_count = 0;
    KorvBuffer<pixeli> spill_work;  // jut_out moves its samples: each key gets a fresh copy
    bool selected = false;          // some pass selected a pixel
};

// Analyses the image for the backing (R, G, B used) under the switches: kKorvHistOk, or an
// error above (plan then unspecified). An image without pixels selects nothing.
int korv_histogram_analyse(const pixeli* backing, const pixeli* image, int width, int height,
                           const KorvHistogramPasses& passes, KorvHistogramPlan* plan);
// Shapes the key with the plan's lists: the background jut (with its nesting repair), the
// matte dent, the clean dent and the spill jut (each followed by the outer-fixed repair), in
// that order. Returns kKorvHistOk; the plan may be applied to several keys with identical
// results to analysing for each. matte_pass chooses the matte dent for this key (its list
// must have been gathered: analysed with matte_pass set).
int korv_histogram_apply(KorvHistogramPlan* plan, fixcoef* key, bool matte_pass);

// Main form: fg_pass runs clean, spill and (with matte_pass) matte. True when any pass
// selected at least one pixel; false also for bad arguments or no memory (key unchanged).
bool histogram_proc(const pixeli* backing, const pixeli* image, int width, int height, fixcoef* key,
                    bool bg_pass, bool fg_pass, float bg_widen, float fg_widen, bool bg_skip,
                    bool matte_pass);
// Spill form: separate clean and spill switches, settable bleach parameters.
bool histogram_proc(const pixeli* backing, const pixeli* image, int width, int height, fixcoef* key,
                    bool bg_pass, bool fg_pass, bool spill_pass, float bg_widen, float fg_widen,
                    bool bg_skip, bool matte_pass, float bleach_amount, float dominance_ratio);

// The foreground passes around the key's own backing colour (its centre truncated); bg_skip
// from the key's adjust_lighting bit. The main form's result.
bool select_fg_histogram(const pixeli* image, int width, int height, fixcoef* key, bool matte_pass);
// Float image on 0..range: converted to 16 bits (channel x 65535 / range, truncated, limited
// to 0..65535, NaN 0) and run as above. Returns the main form's result as 1 or 0, or -1
// (nothing changed) for a range that is not finite and above 0, -2 when the converted image
// could not be had.
int select_fg_histogram(float range, const pixelf* image, int width, int height, fixcoef* key,
                        bool matte_pass);

// Spill form with only the spill pass; returns 1.
int autocompute_pixel_spill(const pixeli* image, int width, int height, const pixeli* backing,
                            fixcoef* key, float bg_widen, float fg_widen, float bleach_amount,
                            float dominance_ratio);
