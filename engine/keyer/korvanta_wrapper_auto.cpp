// The keyer's automatic key over its three records and the smart backing selection.
#include "engine/keyer/korvanta_wrapper.h"
#include "engine/model/auto_key.h"
#include "engine/model/histogram_key.h"

int KorvantaWrapper::DoSmartSelectBG(pixeli* image, int width, int height) {
    if (!smartSelectBG) return 0;
    if (width < 0 || height < 0 || (!image && width > 0 && height > 0)) return -1;
    return select_fg_histogram(image, width, height, &coef[0], false) ? 1 : 0;
}

int KorvantaWrapper::auto_compute(pixeli* image, int width, int height, float bgWiden,
                                  float fgWiden) {
    // Refused before anything changes, so no record is keyed without its lighting evened out.
    if (!korv_simulated_render()) {
        for (const fixcoef& rec : coef) {
            if (rec.flag & fixcoef_flag::adjust_lighting) return kKorvAutoNoAdjustLighting;
        }
    }
    KorvAutoPlan plan;
    const int prepared = korv_auto_prepare(image, width, height, bgWiden, fgWiden, &plan);
    if (prepared != kKorvAutoOk) return prepared;

    // All or nothing: a record that fails puts the earlier ones back.
    const KorvKeyShape saved[3] = {KorvKeyShape(coef[0]), KorvKeyShape(coef[1]),
                                   KorvKeyShape(coef[2])};
    constexpr bool kMattePass[3] = {false, false, true};
    int result = kKorvAutoOk;
    for (int i = 0; i < 3; ++i) {
        result = korv_auto_apply(&plan, &coef[i], true, true, kMattePass[i]);
        if (result != kKorvAutoOk) {
            for (int j = 0; j < i; ++j) saved[j].restore(&coef[j]);
            return result;
        }
    }
    return result;
}
