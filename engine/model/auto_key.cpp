/*
 * Builds a key from a frame in two stages: korv_auto_prepare detects the backing colour and
 * gathers a histogram into a plan, then korv_auto_apply turns the plan into a key record. One plan
 * can serve several records, so the frame is analysed once for all of them. A record with
 * adjust_lighting set instead gets its own histogram, taken from a frame that a globally
 * registered callback renders. The plan keeps a pointer to the image, so the pixels must stay
 * alive until the last apply.
 */
#include "engine/model/auto_key.h"

#include <climits>
#include <cstring>

#include "engine/model/hue_detect.h"
#include "engine/model/runtime.h"
#include "engine/model/select_bg.h"
#include "engine/model/shell_crossings.h"
#include "engine/model/shell_tuning.h"

namespace {

// Null until korv_set_simulated_render is called; while it is null, keys with adjust_lighting set
// are refused.
korv_simulated_render_fn g_simulated_render = nullptr;

constexpr float kAutoInnerRadius = 2550.0f;

KorvHistogramPasses auto_passes(float bg_widen, float fg_widen, bool bg_skip) {
    KorvHistogramPasses p;
    p.fg_pass = true;
    p.spill_pass = true;
    p.matte_pass = true;  // the list is gathered; each key chooses whether to use it
    p.bg_skip = bg_skip;
    p.bg_widen = bg_widen;
    p.fg_widen = fg_widen;
    return p;
}

// For failed analyses only: any code but kKorvHistNoMemory, even success, would come out as bad
// arguments.
int hist_status(int r) {
    return r == kKorvHistNoMemory ? kKorvAutoNoMemory : kKorvAutoBadArgs;
}

}  // namespace

// Copies the centre, the three radius tables and both threshold tables. The flag and the adjust
// settings are not held, so restore leaves them as they stand.
KorvKeyShape::KorvKeyShape(const fixcoef& k) {
    std::memcpy(center, k.center, sizeof center);
    std::memcpy(inner, k.inner_radius, sizeof inner);
    std::memcpy(mid, k.mid_radius, sizeof mid);
    std::memcpy(outer, k.outer_radius, sizeof outer);
    std::memcpy(rt, k.rt_threshold, sizeof rt);
    std::memcpy(rtplus, k.rtplus_threshold, sizeof rtplus);
}

void KorvKeyShape::restore(fixcoef* k) const {
    std::memcpy(k->center, center, sizeof center);
    std::memcpy(k->inner_radius, inner, sizeof inner);
    std::memcpy(k->mid_radius, mid, sizeof mid);
    std::memcpy(k->outer_radius, outer, sizeof outer);
    std::memcpy(k->rt_threshold, rt, sizeof rt);
    std::memcpy(k->rtplus_threshold, rtplus, sizeof rtplus);
}

// Returns string literals, which the caller must not free; an unlisted status gets the general
// text at the end.
const char* korv_auto_status_text(int status) {
    switch (status) {
        case kKorvAutoOk:
            return "key computed";
        case kKorvAutoNoOut:
            return "no place for the detected colour";
        case kKorvAutoNoBacking:
            return "no backing found";
        case kKorvAutoNoAdjustLighting:
            return "Auto Compute with Adjust Light On/Off is not available in this build";
        case kKorvAutoNoMemory:
            return "not enough memory for Auto Compute";
        case kKorvAutoBadArgs:
            return "no frame to compute the key from";
        case kKorvAutoSimulationFailed:
            return "the adjust-lighting frame could not be made";
    }
    return "Auto Compute failed";
}

void korv_set_simulated_render(korv_simulated_render_fn fn) {
    g_simulated_render = fn;
}

korv_simulated_render_fn korv_simulated_render() {
    return g_simulated_render;
}

// The plan is filled step by step, so after a failure it may be half written and must not be
// applied.
int korv_auto_prepare(const pixeli* image, int width, int height, float bg_widen, float fg_widen,
                      KorvAutoPlan* plan) {
    if (!plan || width < 0 || height < 0) return kKorvAutoBadArgs;
    size_t n = 0;
    // The pixel count must also fit an int: 50000 x 50000 is 2,500,000,000, above a 32-bit INT_MAX
    // of 2,147,483,647, and is refused.
    if (!korv_frame_elems(width, height, 1, &n) || n > size_t(INT_MAX)) return kKorvAutoBadArgs;
    if (n > 0 && !image) return kKorvAutoBadArgs;
    plan->image = image;
    plan->width = width;
    plan->height = height;
    plan->bg_widen = bg_widen;
    plan->fg_widen = fg_widen;
    const int found = qel_autodetection(image, width, height, &plan->backing);
    if (found == kKorvHueNoMemory) return kKorvAutoNoMemory;
    if (found != kKorvHueFound) return kKorvAutoNoBacking;
    // Needs the detected backing as input, so it can only follow the detection.
    const int r = korv_histogram_analyse(&plan->backing, image, width, height,
                                         auto_passes(bg_widen, fg_widen, false), &plan->histogram);
    return r == kKorvHistOk ? kKorvAutoOk : hist_status(r);
}

int korv_auto_apply(KorvAutoPlan* plan_in, fixcoef* key, bool store_backing, bool chromascreen,
                    bool matte_pass) {
    if (!key || !plan_in) return kKorvAutoBadArgs;
    KorvAutoPlan& plan = *plan_in;
    const bool adjust = (key->flag & fixcoef_flag::adjust_lighting) != 0;
    const korv_simulated_render_fn simulate = g_simulated_render;
    // Tested before the first write, so a refused key is unchanged.
    if (adjust && !simulate) return kKorvAutoNoAdjustLighting;

    // Taken before the backing is stored, so a failure in the simulated steps below can undo that
    // store too.
    const KorvKeyShape before(*key);
    if (store_backing) {
        const int r = chromascreen ? korvanta_select_bg_chromascreen(&plan.backing, key)
                                   : korvanta_select_bg(&plan.backing, key);
        if (r == kKorvTuneNoMemory) return kKorvAutoNoMemory;  // key unchanged
    }

    // Declared outside the block below because histogram may point to it until
    // korv_histogram_apply has run.
    KorvHistogramPlan simulated;
    KorvHistogramPlan* histogram = &plan.histogram;
    if (adjust) {
        // The simulated frame depends on the key just made, so it is this key's own.
        KorvBuffer<pixeli> frame(size_t(plan.width) * size_t(plan.height));
        // An empty buffer counts as out of memory only if the frame has pixels. For a 0 x 0 frame
        // the simulation is skipped and the analysis gets no pixels.
        if (!frame && plan.width > 0 && plan.height > 0) {
            before.restore(key);
            return kKorvAutoNoMemory;
        }
        // The callback reports success as exactly 1; any other value puts the key back.
        if (frame && simulate(plan.image, frame.get(), plan.width, plan.height, key->adjust_grid,
                              key->adjust_threshold, key) != 1) {
            before.restore(key);
            return kKorvAutoSimulationFailed;
        }
        const int r =
            korv_histogram_analyse(&plan.backing, frame.get(), plan.width, plan.height,
                                   auto_passes(plan.bg_widen, plan.fg_widen, true), &simulated);
        if (r != kKorvHistOk) {
            before.restore(key);
            return hist_status(r);
        }
        histogram = &simulated;
    }

    // Set before the histogram is applied, so that step starts from 2550 on each axis and not from
    // the key's previous inner radii.
    for (float& r : key->inner_radius) r = kAutoInnerRadius;
    korv_histogram_apply(histogram, key, matte_pass);
    // Inner 2550 may stand above a middle radius the histogram key never touched.
    remove_inconsistence(2, key);
    return kKorvAutoOk;
}

// Prepares and applies a plan for a single key. backing_out has two roles: when it is not null,
// the detected backing is stored in the key and also returned through it. With second_out alone
// the call still runs, but the backing is not stored in the key.
int autocompute_pixel_common(const pixeli* image, int width, int height, pixeli* backing_out,
                             pixeli* second_out, fixcoef* key, float bg_widen, float fg_widen,
                             bool chromascreen, bool matte_pass) {
    if (!backing_out && !second_out) return kKorvAutoNoOut;
    if (!key) return kKorvAutoBadArgs;
    // korv_auto_apply makes the same test; asking here first spares the detection and the
    // histogram for a key that would be refused.
    if ((key->flag & fixcoef_flag::adjust_lighting) && !g_simulated_render) {
        return kKorvAutoNoAdjustLighting;
    }
    KorvAutoPlan plan;
    const int r = korv_auto_prepare(image, width, height, bg_widen, fg_widen, &plan);
    if (r != kKorvAutoOk) return r;
    const int a = korv_auto_apply(&plan, key, backing_out != nullptr, chromascreen, matte_pass);
    if (a == kKorvAutoOk && backing_out) {
        // Written only after success, and only r, g and b: the caller's a stays as it was.
        backing_out->r = plan.backing.r;
        backing_out->g = plan.backing.g;
        backing_out->b = plan.backing.b;
    }
    return a;
}

// Here matte_pass stands before the two widths, while autocompute_pixel_common takes it last. Bool
// and float convert silently, so a mixed-up order would still compile.
int autocompute_pixel(const pixeli* image, int width, int height, pixeli* backing_out,
                      pixeli* second_out, fixcoef* key, bool matte_pass, float bg_widen,
                      float fg_widen) {
    return autocompute_pixel_common(image, width, height, backing_out, second_out, key, bg_widen,
                                    fg_widen, true, matte_pass);
}

// Gives the same result as autocompute_pixel, which already passes true for chromascreen.
int autocompute_pixel_chromascreen(const pixeli* image, int width, int height, pixeli* backing_out,
                                   pixeli* second_out, fixcoef* key, bool matte_pass,
                                   float bg_widen, float fg_widen) {
    return autocompute_pixel(image, width, height, backing_out, second_out, key, matte_pass,
                             bg_widen, fg_widen);
}
