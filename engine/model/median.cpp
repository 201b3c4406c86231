/*
 * Replaces each 3 x 3 window by its pixel of middle luminance, so the result loses a one-pixel
 * border. medianFilter copies a window into scratch, eval_median_pixel stores luminance in channel
 * 3, and select_median compares that channel alone, so it must be filled first.
 */
#include "engine/model/median.h"

#include <climits>
#include <utility>

#include "engine/model/runtime.h"

namespace {

// Positions compared and, when the first is strictly brighter, exchanged.
constexpr int kNetwork[20][2] = {{0, 3}, {1, 4}, {2, 5}, {0, 1}, {0, 2}, {4, 5}, {3, 5},
                                 {6, 1}, {2, 3}, {6, 2}, {6, 4}, {3, 4}, {1, 4}, {7, 1},
                                 {2, 3}, {7, 2}, {1, 3}, {1, 2}, {8, 2}, {8, 1}};

double luminance(double r, double g, double b) {
    return 0.299 * r + 0.5864 * g + 0.1146 * b;
}

template <class P>
P select_median(P nine[9]) {
    // A partial sort whose step order matters: seven exchanges push the darkest and brightest of
    // elements 0 to 5 into slots 0 and 5, then 6, 7 and 8 join in turn until the middle one sits
    // in slot 1.
    for (const auto& step : kNetwork) {
        P& a = nine[step[0]];
        P& b = nine[step[1]];
        if (a.a > b.a) std::swap(a, b);
    }
    return nine[1];
}

}  // namespace

pixeli eval_median_pixel(pixeli nine[9]) {
    for (int i = 0; i < 9; ++i) {
        // Weights add to 1, so the luminance of 16-bit channels stays within 0..65535.
        const double l = luminance(nine[i].r, nine[i].g, nine[i].b);
        // Truncation can create ties: green 65535 alone gives 38429.7, stored as 38429.
        nine[i].a = l >= 65535.0 ? 65535 : l > 0.0 ? static_cast<uint16_t>(l) : 0;
    }
    return select_median(nine);
}

pixelf eval_median_pixelf(pixelf nine[9]) {
    for (int i = 0; i < 9; ++i)
        nine[i].a = static_cast<float>(luminance(nine[i].r, nine[i].g, nine[i].b));
    return select_median(nine);
}

pixeli* medianFilter(pixeli* image, int width, int height, fixcoef* coef, int& count) {
    // A null image also leaves here, so a null result does not always mean failed allocation.
    if (!image || !coef || !(coef->flag & fixcoef_flag::median) || width < 3 || height < 3)
        return image;
    const size_t ow = size_t(width) - 2;
    const size_t oh = size_t(height) - 2;
    size_t n = 0;
    if (!korv_size_mul(ow, oh, &n) || n > size_t(INT_MAX)) return nullptr;
    pixeli* out = korv_alloc_array<pixeli>(n);
    if (!out) return nullptr;
    const size_t w = size_t(width);
    for (size_t oy = 0; oy < oh; ++oy) {
        const pixeli* r0 = image + oy * w;
        const pixeli* r1 = r0 + w;
        const pixeli* r2 = r1 + w;
        pixeli* dst = out + oy * ow;
        for (size_t ox = 0; ox < ow; ++ox) {
            // A fresh copy per window, since the selection overwrites and reorders it; its centre
            // is input pixel (ox + 1, oy + 1).
            pixeli nine[9] = {r0[ox],     r0[ox + 1], r0[ox + 2], r1[ox],    r1[ox + 1],
                              r1[ox + 2], r2[ox],     r2[ox + 1], r2[ox + 2]};
            dst[ox] = eval_median_pixel(nine);
        }
    }
    count = static_cast<int>(n);
    return out;
}
