/*
 * Shapes a key from the very frame it is to key. Both functions save the key's shape, key a copy
 * of the image, defocus the resulting matte and gather the original colours of the pixels whose
 * alpha passes a test. Those lists go through apply_list to dnt_out or jut_in, which reshape the
 * shells. The key is modified in place along the way, so a failure while keying or defocusing the
 * frame restores the saved shape.
 */
#include "engine/keyer/auto_key_frames.h"

#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "engine/drivers/defocus.h"
#include "engine/drivers/korvproc_driver.h"
#include "engine/kernels/korvcoef_prep.h"
#include "engine/model/auto_key.h"
#include "engine/model/color_cluster.h"
#include "engine/model/runtime.h"
#include "engine/model/select_bg.h"
#include "engine/model/shell_crossings.h"
#include "engine/model/shell_tuning.h"

namespace {

constexpr pixeli kWhite = {65535, 65535, 65535, 0};

int frame_pixels(const pixeli* image, int width, int height, size_t* n) {
    if (!image || width < 1 || height < 1) return kKorvAutoBadArgs;
    // The INT_MAX cap matters because apply_list passes a list of up to n colours on with an int
    // length.
    if (!korv_frame_elems(width, height, 1, n) || *n > size_t(INT_MAX)) return kKorvAutoBadArgs;
    return kKorvAutoOk;
}

// Keys a copy of the image into frame (alpha is what the callers read).
int key_frame(const pixeli* image, pixeli* frame, int width, int height, fixcoef* key) {
    std::memcpy(frame, image, sizeof(pixeli) * size_t(width) * size_t(height));
    // korvcoef_finish follows korvcoef_begin on both paths, also when preparing failed, and comes
    // before the result is translated so that no return skips it.
    if (korvcoef_begin(key) != kKorvPrepared) {
        korvcoef_finish(key);
        return kKorvAutoNoMemory;
    }
    const int r = doKorvProc(frame, frame, nullptr, nullptr, width, height, key, nullptr);
    korvcoef_finish(key);
    if (r == kKorvOk) return kKorvAutoOk;
    if (r == kKorvErrUnavailable) return kKorvAutoNoAdjustLighting;
    return r == kKorvErrNoMemory ? kKorvAutoNoMemory : kKorvAutoBadArgs;
}

int filter_status(int r) {
    return r == kFilterDone       ? kKorvAutoOk
           : r == kFilterNoMemory ? kKorvAutoNoMemory
                                  : kKorvAutoBadArgs;
}

float alpha_of(const pixeli& p) {
    return static_cast<float>(p.a) / 65535.0f;
}

// One operator over every listed colour, then its repair.
void apply_list(std::vector<pixeli>& list, int (*op)(pixeli*, int, int, fixcoef*), int mode,
                fixcoef* key) {
    if (list.empty()) return;
    // The list is presented as an image one row high. mode has to suit op: the callers pair
    // dnt_out with 2 and jut_in with 0. An empty list skips the repair too.
    op(list.data(), int(list.size()), 1, key);
    remove_inconsistence(mode, key);
}

// The weights add up to 1, so white gives 1 and stays out of the dark list, while pure blue gives
// only 0.1146.
double luma(const pixeli& c) {
    return 0.299 * static_cast<double>(static_cast<float>(c.r) / 65535.0f) +
           0.5864 * static_cast<double>(static_cast<float>(c.g) / 65535.0f) +
           0.1146 * static_cast<double>(static_cast<float>(c.b) / 65535.0f);
}

}  // namespace

int autocompute_pixel_whitescreen(const pixeli* image, int width, int height, pixeli* backing_out,
                                  pixeli* fg_out, fixcoef* key) {
    if (!backing_out && !fg_out) return kKorvAutoNoOut;
    if (!key) return kKorvAutoBadArgs;
    size_t n = 0;
    if (const int r = frame_pixels(image, width, height, &n); r != kKorvAutoOk) return r;
    const KorvKeyShape before(*key);
    try {
        pixeli first[10], second[10];
        const int a = korv_analyze(image, width, height, 10, 10, first, second);
        if (a != 0) return a == -2 ? kKorvAutoNoMemory : kKorvAutoBadArgs;
        std::vector<pixeli> frame(n);
        if (korvanta_select_bg(&kWhite, key) == kKorvTuneNoMemory) return kKorvAutoNoMemory;

        std::vector<pixeli> dark;
        // Takes first[0..4] and then all ten of second: i = 5 reads second[0], i = 14 reads
        // second[9]. first[5..9] is not used.
        for (int i = 0; i < 15; ++i) {
            const pixeli& c = i < 5 ? first[i] : second[i - 5];
            if (luma(c) < static_cast<double>(0.9f)) dark.push_back(c);
        }
        pixeli last_fg{};
        const bool have_fg = !dark.empty();
        if (have_fg) last_fg = dark.back();
        apply_list(dark, &dnt_out, 2, key);

        int r = key_frame(image, frame.data(), width, height, key);
        if (r == kKorvAutoOk) {
            r = filter_status(doDefocusMask(frame.data(), width, height, 30, 1, 0.0f));
        }
        if (r != kKorvAutoOk) {
            before.restore(key);
            return r;
        }
        std::vector<pixeli> opaque;
        for (size_t i = 0; i < n; ++i) {
            // Colours come from image, since frame holds keyed output. The test is strict: alpha
            // 52428 is exactly 0.8 and is left out, 52429 is taken.
            if (alpha_of(frame[i]) > 0.8f) opaque.push_back(image[i]);
        }
        apply_list(opaque, &dnt_out, 2, key);
        // Outputs are set last, so a failed run leaves them alone; fg_out is also left alone when
        // no cluster was dark enough.
        if (backing_out) *backing_out = kWhite;
        if (fg_out && have_fg) *fg_out = last_fg;
    } catch (const std::bad_alloc&) {
        before.restore(key);
        return kKorvAutoNoMemory;
    }
    return kKorvAutoOk;
}

int autocompute_cleaner(const pixeli* image, int width, int height, pixeli* backing_out,
                        pixeli* second_out, fixcoef* key, float bg_widen, float fg_widen,
                        float shrink, float level, int radius, int flags) {
    if (!key) return kKorvAutoBadArgs;
    size_t n = 0;
    if (const int r = frame_pixels(image, width, height, &n); r != kKorvAutoOk) return r;
    // Taken before the automatic key runs, so a later failure in the clean-up undoes that step
    // too.
    const KorvKeyShape before(*key);
    try {
        if (flags & 1) {
            const int r = autocompute_pixel_common(image, width, height, backing_out, second_out,
                                                   key, bg_widen, fg_widen, true, false);
            // Without a backing the key stays for the clean-up; a refusal ends it.
            if (r == kKorvAutoNoAdjustLighting || r == kKorvAutoNoMemory) return r;
        }
        std::vector<pixeli> a_frame(n), b_frame(n);
        int r = key_frame(image, a_frame.data(), width, height, key);
        if (r != kKorvAutoOk) {
            before.restore(key);
            return r;
        }
        // b_frame keeps the matte as keyed, and both passes compare against it while a_frame is
        // blurred further by each.
        b_frame = a_frame;
        if (static_cast<double>(shrink) > 0.99) shrink = 0.99f;
        const float low = 1.0f - level;
        // Each pass defocuses the matte once more and samples the pixels whose alpha it moved:
        // raised ones dent the outer shell, lowered ones jut the inner shell.
        const auto pass = [&](int inward, auto&& picks, int (*op)(pixeli*, int, int, fixcoef*),
                              int mode) {
            const int status =
                filter_status(doDefocusMask(a_frame.data(), width, height, radius, inward, shrink));
            if (status != kKorvAutoOk) return status;
            std::vector<pixeli> list;
            for (size_t i = 0; i < n; ++i)
                if (picks(alpha_of(b_frame[i]), alpha_of(a_frame[i]))) list.push_back(image[i]);
            apply_list(list, op, mode, key);
            return int(kKorvAutoOk);
        };
        // With level 0.2, an alpha going from 0.5 to 0.6 is raised, but 0.1 to 0.6 is not; lowered
        // needs more than 0.8 before, so 0.9 to 0.7 counts and 0.5 to 0.3 does not.
        const auto raised = [&](float was, float now) { return was > level && now > was; };
        const auto lowered = [&](float was, float now) { return was > low && was > now; };
        if (flags & 2) r = pass(1, raised, &dnt_out, 2);
        // The frame is not keyed again between passes, so this one still works on the matte from
        // before the first dent, blurred twice if both flags are set.
        if (r == kKorvAutoOk && (flags & 4)) r = pass(0, lowered, &jut_in, 0);
        if (r != kKorvAutoOk) {
            before.restore(key);
            return r;
        }
    } catch (const std::bad_alloc&) {
        before.restore(key);
        return kKorvAutoNoMemory;
    }
    return kKorvAutoOk;
}
