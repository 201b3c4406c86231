// The automatic key: from one frame and no samples, find the backing colour (hue detection),
// make the starting key for it, and shape the shells with the frame's own histogram.
//
// The work that depends only on the frame (the detection and the histogram analysis) is done
// once by korv_auto_prepare and can then shape several records, with the same result as
// running autocompute_pixel on each.
//
// Adjust lighting: with the key's adjust_lighting bit the histogram key must run on the
// frame with its lighting evened out. That simulation lives above this layer and is reached
// through korv_set_simulated_render; until one is installed such a key is refused with
// kKorvAutoNoAdjustLighting and left as it was, never keyed on the unevened frame.
#pragma once

#include "engine/model/fixcoef.h"
#include "engine/model/histogram_key.h"
#include "engine/model/pixels.h"

// Results of the automatic key. On every failure the key is exactly as it was.
inline constexpr int kKorvAutoOk = 1;
inline constexpr int kKorvAutoNoOut = -1;             // backing_out and second_out both absent
inline constexpr int kKorvAutoNoBacking = -2;         // the frame shows no screen hue
inline constexpr int kKorvAutoNoAdjustLighting = -3;  // adjust lighting on, no simulation
inline constexpr int kKorvAutoNoMemory = -4;
inline constexpr int kKorvAutoBadArgs = -5;           // null key or image, negative or huge size
inline constexpr int kKorvAutoSimulationFailed = -6;  // the simulation reported a failure

// Text for a result, for the user: "no backing found" for kKorvAutoNoBacking.
const char* korv_auto_status_text(int status);

// The lighting simulation: fills frame (width x height) from image for the key with the
// key's adjust_grid and adjust_threshold; returns 1 on success, anything else is a failure.
using korv_simulated_render_fn = int (*)(const pixeli* image, pixeli* frame, int width, int height,
                                         int grid, int threshold, fixcoef* key);
// Installs the simulation (null removes it). Process-wide; set it while no key is computed.
void korv_set_simulated_render(korv_simulated_render_fn fn);
korv_simulated_render_fn korv_simulated_render();

// What an automatic key changes in a record (centre, the three shells, the RT and RT+
// thresholds), kept to put back.
struct KorvKeyShape {
    float center[3];
    float inner[kNumAxes], mid[kNumAxes], outer[kNumAxes];
    float rt[3];
    float rtplus[7][3];

    explicit KorvKeyShape(const fixcoef& k);
    void restore(fixcoef* k) const;
};

// The frame side of an automatic key.
struct KorvAutoPlan {
    pixeli backing{};  // the detected colour
    float bg_widen = 0.0f, fg_widen = 0.0f;
    const pixeli* image = nullptr;
    int width = 0, height = 0;
    KorvHistogramPlan histogram;  // for the frame itself (keys without adjust lighting)
};

// Detection and histogram analysis: kKorvAutoOk, kKorvAutoNoBacking, kKorvAutoNoMemory or
// kKorvAutoBadArgs. The image must outlive the plan.
int korv_auto_prepare(const pixeli* image, int width, int height, float bg_widen, float fg_widen,
                      KorvAutoPlan* plan);
// Shapes one key from the plan: with store_backing the detected colour becomes the key's
// backing (starting key by korvanta_select_bg_chromascreen, or korvanta_select_bg without
// chromascreen); then every inner radius 2550, the histogram key (foreground passes, the
// middle shell too with matte_pass), and the nesting repair keeping the outer shell. Results
// as above; kKorvAutoNoAdjustLighting for a key with adjust lighting and no simulation.
int korv_auto_apply(KorvAutoPlan* plan, fixcoef* key, bool store_backing, bool chromascreen,
                    bool matte_pass);

// The automatic key in one call; the detected colour is stored in backing_out when given,
// second_out is only tested for presence.
int autocompute_pixel_common(const pixeli* image, int width, int height, pixeli* backing_out,
                             pixeli* second_out, fixcoef* key, float bg_widen, float fg_widen,
                             bool chromascreen, bool matte_pass);
// Both with chromascreen on.
int autocompute_pixel(const pixeli* image, int width, int height, pixeli* backing_out,
                      pixeli* second_out, fixcoef* key, bool matte_pass, float bg_widen,
                      float fg_widen);
int autocompute_pixel_chromascreen(const pixeli* image, int width, int height, pixeli* backing_out,
                                   pixeli* second_out, fixcoef* key, bool matte_pass,
                                   float bg_widen, float fg_widen);
