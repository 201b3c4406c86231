/*
 * Shapes a key from a whole image in two stages. The analysis projects each pixel onto the line
 * from the backing towards the image's mean colour, bins it, cuts the smoothed histogram into
 * windows and copies the wanted pixels into lists; lower bins lie farther from the backing. The
 * second stage hands those lists to the shell operators in a fixed order. The plan carries
 * everything between the stages, including switches the analysis turned off, and the wrapper
 * functions reach both stages through run.
 */
#include "engine/model/histogram_key.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "engine/model/hgram.h"
#include "engine/model/korvanta_base.h"
#include "engine/model/shell_crossings.h"
#include "engine/model/shell_geometry.h"
#include "engine/model/shell_tuning.h"

namespace {

constexpr float kE1[3] = {kKeyPlaneA0, kKeyPlaneA12, kKeyPlaneA12};
constexpr float kE2[3] = {0.0f, -kKeyPlaneB, kKeyPlaneB};
constexpr int kBins = 256;
// The bin of reach 0, since 1024 / 8 = 128. reach_bin_of returns nothing higher, so bins above it
// get no direct counts.
constexpr int kBackingBin = 128;
constexpr int kBgTop = 131;
// A bright colour: R + G + B at least this (the spill pass and bleach's walk).
constexpr int32_t kBrightSum = 30720;

float dot(const float row[4], const pixeli& p) {
    return ((row[0] * static_cast<float>(p.r) + row[1] * static_cast<float>(p.g)) +
            row[2] * static_cast<float>(p.b)) +
           row[3];
}

// K and A of a pixel: unit rows over channels of 0..65535 plus at most 65535, so the value
// stays far inside int32 and the plain cast truncates exactly.
inline int32_t coord(const float row[4], const pixeli& p) {
    return static_cast<int32_t>(dot(row, p));
}

// Bin numbers fall by one for every 512 units of reach: 32768 gives a = 512 and bin 64, 65535
// gives a = 1 and bin 0. Beyond that a is negative, and plain division would round it up into bin
// 0, so the last branch rounds down: 65600 gives a = -1 and bin -1.
inline int reach_bin_of(int32_t reach) {
    if (reach <= 0) return kBackingBin;
    const int a = 1024 - reach / 64;
    return a >= 0 ? a / 8 : -((-a + 7) / 8);
}

bool in_window(int bin, int lo, int hi) {
    return bin >= lo && bin <= hi;
}

// Pixel count of a frame that every list can index with an int.
bool frame_count(int width, int height, int* n) {
    size_t count = 0;
    if (!korv_frame_elems(width, height, 1, &count) || count > static_cast<size_t>(INT_MAX)) {
        return false;
    }
    *n = static_cast<int>(count);
    return true;
}

// Copies the pixels whose bin lies in [lo, hi] (and pass `keep`) into a list of exactly their
// number; false when that list could not be had.
template <class Keep, class Map>
bool gather(const pixeli* image, const int32_t* bins, int n, int lo, int hi, Keep&& keep, Map&& map,
            KorvBuffer<pixeli>* list, int* count) {
    // Counting first lets the list be allocated once at its exact size. keep runs twice on a pixel
    // in the window and must answer the same both times, or the second loop could write past the
    // end.
    int m = 0;
    for (int i = 0; i < n; ++i) {
        if (in_window(bins[i], lo, hi) && keep(image[i])) ++m;
    }
    *count = m;
    if (m == 0) return true;
    *list = KorvBuffer<pixeli>(size_t(m));
    if (!*list) return false;
    pixeli* out = list->get();
    for (int i = 0; i < n; ++i) {
        if (in_window(bins[i], lo, hi) && keep(image[i])) *out++ = map(image[i]);
    }
    return true;
}

}  // namespace

// Builds a plane with the backing at its origin. (xp, yp) is the unit direction opposite to the
// backing's chroma, whose length is L, so the backing's product with the key row is -65535 L and
// the offset cancels it to about 0. A colour without chroma gets K = 65535 L. The cross row is at
// right angles to the backing's chroma and needs no offset.
void pix_backcolor_proc(const pixeli* backing, float key_row[4], float cross_row[4]) {
    const float b[3] = {static_cast<float>(backing->r) / 65535.0f,
                        static_cast<float>(backing->g) / 65535.0f,
                        static_cast<float>(backing->b) / 65535.0f};
    const float x = (kE1[0] * b[0] + kE1[1] * b[1]) + kE1[2] * b[2];
    const float y = (kE2[0] * b[0] + kE2[1] * b[1]) + kE2[2] * b[2];
    const float len = std::sqrt(x * x + y * y);
    float xp = 0.0f, yp = 1.0f;  // a grey backing has no direction of its own
    if (std::fabs(static_cast<double>(len)) >= 0.00001) {
        xp = -x / len;
        yp = -y / len;
    }
    for (int i = 0; i < 3; ++i) {
        key_row[i] = xp * kE1[i] + yp * kE2[i];
        cross_row[i] = yp * kE1[i] - xp * kE2[i];
    }
    key_row[3] = 65535.0f * len;
    cross_row[3] = 0.0f;
}

int korv_reach_bin(int32_t reach) {
    return reach_bin_of(reach);
}

// The backing's strictly largest channel picks the test. Under a green backing, a colour with
// green above twice its blue may even have more red than green: (11000, 10000, 4000) passes, as
// 12000 > 11000. The last case also takes backings without a single largest channel, such as a
// grey; it wants red strictly largest and ignores ratio.
bool korv_backing_dominated(const pixeli* c, const pixeli* b, float ratio) {
    const float R = static_cast<float>(c->r), G = static_cast<float>(c->g),
                B = static_cast<float>(c->b);
    if (b->b > b->g && b->b > b->r) return B > G * ratio && B > R * ratio;
    if (b->g > b->b && b->g > b->r) {
        if (int32_t(c->g) > 2 * int32_t(c->b)) {
            return static_cast<double>(c->g) * 1.2 > static_cast<double>(c->r);
        }
        return G > B * ratio && G > R * ratio;
    }
    return c->r > c->b && c->r > c->g;
}

// Searches the line from the backing through the colour with halving steps, 32768 down to 2. The
// first step goes outwards; after that a valid position sends the next step outwards and an
// invalid one sends it back, which closes in on the limit of validity. Channels are copied before
// any write, so out may be the same object as colour.
void bleach(const pixeli* colour, const pixeli* backing, pixeli* out, float amount, float ratio) {
    const float d[3] = {static_cast<float>(colour->r) - static_cast<float>(backing->r),
                        static_cast<float>(colour->g) - static_cast<float>(backing->g),
                        static_cast<float>(colour->b) - static_cast<float>(backing->b)};
    const float len = korv_vec_length(d[0], d[1], d[2]);
    const int32_t c0[3] = {colour->r, colour->g, colour->b};
    if (!(len > 0.0f)) {
        // The backing itself: no way to move away from it.
        out->r = colour->r;
        out->g = colour->g;
        out->b = colour->b;
        return;
    }
    const float u[3] = {d[0] / len, d[1] / len, d[2] / len};
    int32_t cur[3] = {c0[0], c0[1], c0[2]};
    int32_t step = 32768;
    float sign = 1.0f;
    for (int it = 0; it < 15; ++it) {
        for (int k = 0; k < 3; ++k) {
            cur[k] =
                korv_trunc_i32(static_cast<float>(cur[k]) + static_cast<float>(step) * u[k] * sign);
        }
        bool valid = true;
        for (int k = 0; k < 3; ++k) valid = valid && cur[k] >= 0 && cur[k] <= 65535;
        // The range test comes first because the casts to 16 bits would wrap a channel outside
        // 0..65535 and could make it look valid.
        if (valid) {
            const pixeli p{static_cast<uint16_t>(cur[0]), static_cast<uint16_t>(cur[1]),
                           static_cast<uint16_t>(cur[2]), 0};
            valid = int64_t(cur[0]) + cur[1] + cur[2] >= kBrightSum &&
                    korv_backing_dominated(&p, backing, ratio);
        }
        sign = valid ? 1.0f : -1.0f;
        step >>= 1;
    }
    uint16_t* o[3] = {&out->r, &out->g, &out->b};
    // amount blends from the colour (0) to the end of the walk (1): from 20000 towards 30000, 0.5
    // writes 25000.
    for (int k = 0; k < 3; ++k) {
        const float v = static_cast<float>(c0[k]) + static_cast<float>(cur[k] - c0[k]) * amount;
        *o[k] = korv_to_u16(v);
    }
}

int korv_histogram_analyse(const pixeli* backing, const pixeli* image, int width, int height,
                           const KorvHistogramPasses& passes, KorvHistogramPlan* plan) {
    if (!backing || !plan || width < 0 || height < 0) return kKorvHistBadArgs;
    int n = 0;
    if (!frame_count(width, height, &n)) return kKorvHistNoMemory;
    if (n > 0 && !image) return kKorvHistBadArgs;
    *plan = KorvHistogramPlan{};
    plan->passes = passes;
    plan->backing = *backing;
    KorvHistogramPasses& ps = plan->passes;
    if (n == 0) {
        // No pixels, nothing selected: every pass is off.
        ps.bg_pass = ps.fg_pass = ps.spill_pass = false;
        return kKorvHistOk;
    }

    float key_row[4], cross_row[4];
    pix_backcolor_proc(backing, key_row, cross_row);

    // Mean direction. The sums are exact in 64 bits: single-precision sums drift on whole
    // frames (a uniform region's mean moves by thousands on HD frames).
    int64_t sumA = 0, sumK = 0;
    for (int i = 0; i < n; ++i) {
        sumK += coord(key_row, image[i]);
        sumA += coord(cross_row, image[i]);
    }
    const int64_t mA = static_cast<int64_t>(static_cast<double>(sumA) / n);
    const int64_t mK = static_cast<int64_t>(static_cast<double>(sumK) / n);
    const float m = std::sqrt(static_cast<float>(mA * mA) + static_cast<float>(mK * mK));
    // When the mean falls on the backing there is no direction to normalise, and the plan keeps
    // its default, straight along the key row.
    if (std::fabs(static_cast<double>(m)) >= 0.00001) {
        plan->dK = static_cast<float>(mK) / m;
        plan->dA = static_cast<float>(mA) / m;
    }
    const float dK = plan->dK, dA = plan->dA;

    // One reach bin per pixel, read by every pass below.
    KorvBuffer<int32_t> bins(static_cast<size_t>(n));
    if (!bins) return kKorvHistNoMemory;
    hgram h(kBins);
    for (int i = 0; i < n; ++i) {
        const int32_t K = coord(key_row, image[i]);
        const int32_t A = coord(cross_row, image[i]);
        // |dK|, |dA| <= 1: the reach is as bounded as K and A.
        const int32_t reach =
            static_cast<int32_t>(static_cast<float>(K) * dK + static_cast<float>(A) * dA);
        const int bin = reach_bin_of(reach);
        bins[size_t(i)] = bin;
        // A bin below 0 stays out of the histogram but is kept in bins, so its pixel can still
        // join a window that widening has stretched below 0.
        if (bin >= 0 && bin < kBins) ++h[bin];
    }
    h.normalize_180x120();

    // A colour without chroma has K = N and A = 0, so its reach is N * dK. With N = 32768 and dK =
    // 1, grey_bin is 64 and mid_bin is 132 - 68 / 2 = 98, between grey and the backing.
    const int32_t N = korv_trunc_i32(key_row[3]);  // 65535 L
    int32_t grey_reach = korv_trunc_i32(static_cast<float>(N) * dK);
    if (grey_reach < 0) grey_reach = 0;
    plan->grey_bin = korv_reach_bin(grey_reach);
    plan->mid_bin = 132 - (132 - plan->grey_bin) / 2;

    for (int k = 0; k < 4; ++k) h.smooth();
    plan->first = kBins - 1;
    for (int i = 0; i < kBins; ++i) {
        if (h[i] != 0) {
            plan->first = i;
            break;
        }
    }
    hgram s(h);
    s.diff();
    auto or_else = [](int v, int fallback) { return v < 0 ? fallback : v; };
    // A search that finds nothing returns a negative value; the bin it started from then serves as
    // the edge.
    plan->bg_edge = or_else(s.diff_detect_forward_increase_from(plan->mid_bin), plan->mid_bin);
    plan->fg_edge = or_else(s.diff_detect_reverse_increase_from(plan->mid_bin), plan->mid_bin);
    plan->fg_start = or_else(s.diff_detect_forward_increase_from(plan->first), plan->first);

    plan->bg_top = kBgTop;
    // bg_widen is a fraction of the window's own width, added at both ends. With bg_edge 120 and
    // 0.5, t = 12 * 0.5 = 6 and 120..131 becomes 114..137. A factor of -0.5 gives 126..125, an
    // empty window, so the pass is turned off.
    if (ps.bg_pass && plan->bg_edge <= kBgTop && ps.bg_widen != 0.0f) {
        const float t = static_cast<float>(kBgTop - plan->bg_edge + 1) * ps.bg_widen;
        plan->bg_edge = korv_trunc_i32(static_cast<float>(plan->bg_edge) - t);
        plan->bg_top = korv_trunc_i32(t + 131.0f);
        if (plan->bg_edge > plan->bg_top) ps.bg_pass = false;
    }
    // Same rule for the foreground: 40..60 with 0.5 gives t = 10.5 and, after truncation, 29..70.
    // The spill window depends on these edges too, so both passes go off together.
    if ((ps.fg_pass || ps.spill_pass) && plan->fg_start <= plan->fg_edge && ps.fg_widen != 0.0f) {
        const float t = static_cast<float>(plan->fg_edge - plan->fg_start + 1) * ps.fg_widen;
        plan->fg_start = korv_trunc_i32(static_cast<float>(plan->fg_start) - t);
        plan->fg_edge = korv_trunc_i32(t + static_cast<float>(plan->fg_edge));
        if (plan->fg_start > plan->fg_edge) ps.fg_pass = ps.spill_pass = false;
    }

    const int32_t* b = bins.get();
    auto all = [](const pixeli&) { return true; };
    auto same = [](const pixeli& p) { return p; };
    if (ps.bg_pass) {
        // If the windows overlap, one pixel could count as foreground and as background, so the
        // foreground and spill passes give way. bg_skip does not prevent this test; it only leaves
        // out the list.
        if (ps.fg_pass && !(plan->fg_edge < plan->bg_edge)) ps.fg_pass = ps.spill_pass = false;
        if (!ps.bg_skip) {
            if (!gather(image, b, n, plan->bg_edge, plan->bg_top, all, same, &plan->bg_list,
                        &plan->bg_count)) {
                return kKorvHistNoMemory;
            }
        }
    }
    // The clean window ends at the grey bin at the latest, and the spill window starts in that
    // same bin, so a pixel there can enter both lists. With fg_edge 70, grey_bin 64 and mid_bin
    // 98, clean_top is 64 and spill_top is 81.
    plan->clean_top = plan->fg_edge < plan->grey_bin ? plan->fg_edge : plan->grey_bin;
    plan->spill_top = (plan->mid_bin + plan->grey_bin) / 2;
    if (ps.fg_pass && ps.matte_pass) {
        if (!gather(image, b, n, plan->fg_start, plan->fg_edge, all, same, &plan->matte_list,
                    &plan->matte_count)) {
            return kKorvHistNoMemory;
        }
    }
    // The spill pass alone gathers this list too. It then counts towards selected, although
    // korv_histogram_apply reads it only with fg_pass on.
    if (ps.fg_pass || ps.spill_pass) {
        if (!gather(image, b, n, plan->fg_start, plan->clean_top, all, same, &plan->clean_list,
                    &plan->clean_count)) {
            return kKorvHistNoMemory;
        }
    }
    if (ps.spill_pass) {
        const pixeli bk = *backing;
        const float ratio = ps.dominance_ratio, amount = ps.bleach_amount;
        auto spill = [&](const pixeli& p) {
            return int32_t(p.r) + p.g + p.b >= kBrightSum && korv_backing_dominated(&p, &bk, ratio);
        };
        auto bleached = [&](const pixeli& p) {
            pixeli o = p;
            bleach(&p, &bk, &o, amount, ratio);
            return o;
        };
        if (!gather(image, b, n, plan->clean_top, plan->spill_top, spill, bleached,
                    &plan->spill_list, &plan->spill_count)) {
            return kKorvHistNoMemory;
        }
        if (plan->spill_count > 0) {
            // Allocated here so that korv_histogram_apply needs no buffer of its own and has no
            // memory error to report.
            plan->spill_work = KorvBuffer<pixeli>(size_t(plan->spill_count));
            if (!plan->spill_work) return kKorvHistNoMemory;
        }
    }
    plan->selected = plan->bg_count + plan->matte_count + plan->clean_count + plan->spill_count > 0;
    return kKorvHistOk;
}

// Follows the switches as the analysis left them and skips an empty list, so matte_pass does
// nothing if the matte list was not gathered. Each call overwrites spill_work, so one plan must
// not be applied from two threads at once.
int korv_histogram_apply(KorvHistogramPlan* plan, fixcoef* key, bool matte_pass) {
    if (!plan || !key) return kKorvHistBadArgs;
    const KorvHistogramPasses& ps = plan->passes;
    // One call over each list: the shells and both models end exactly as they would after
    // one call per pixel with its repair, since every operator step here only moves its
    // shell (or threshold) one way and the repairs only follow it.
    if (ps.bg_pass && !ps.bg_skip && plan->bg_count > 0) {
        jut_in(plan->bg_list.get(), plan->bg_count, 1, key);
        remove_inconsistence(0, key);
    }
    if (ps.fg_pass && matte_pass && plan->matte_count > 0) {
        dnt_mid(plan->matte_list.get(), plan->matte_count, 1, key);
        remove_inconsistence(2, key);
    }
    if (ps.fg_pass && plan->clean_count > 0) {
        dnt_out(plan->clean_list.get(), plan->clean_count, 1, key);
        remove_inconsistence(2, key);
    }
    if (ps.spill_pass && plan->spill_count > 0) {
        std::memcpy(plan->spill_work.get(), plan->spill_list.get(),
                    sizeof(pixeli) * size_t(plan->spill_count));
        jut_out(plan->spill_work.get(), plan->spill_count, 1, key);
        remove_inconsistence(2, key);
    }
    return kKorvHistOk;
}

namespace {

// An analysis error returns before the key is touched, so false means either a failure or that
// nothing was selected. The apply result needs no check: it fails only on null pointers, and both
// are valid here.
bool run(const pixeli* backing, const pixeli* image, int width, int height, fixcoef* key,
         const KorvHistogramPasses& passes) {
    if (!key) return false;
    KorvHistogramPlan plan;
    if (korv_histogram_analyse(backing, image, width, height, passes, &plan) != kKorvHistOk) {
        return false;
    }
    korv_histogram_apply(&plan, key, passes.matte_pass);
    return plan.selected;
}

}  // namespace

bool histogram_proc(const pixeli* backing, const pixeli* image, int width, int height, fixcoef* key,
                    bool bg_pass, bool fg_pass, float bg_widen, float fg_widen, bool bg_skip,
                    bool matte_pass) {
    KorvHistogramPasses p;
    p.bg_pass = bg_pass;
    p.fg_pass = fg_pass;
    p.spill_pass = fg_pass;
    p.matte_pass = matte_pass;
    p.bg_skip = bg_skip;
    p.bg_widen = bg_widen;
    p.fg_widen = fg_widen;
    return run(backing, image, width, height, key, p);
}

bool histogram_proc(const pixeli* backing, const pixeli* image, int width, int height, fixcoef* key,
                    bool bg_pass, bool fg_pass, bool spill_pass, float bg_widen, float fg_widen,
                    bool bg_skip, bool matte_pass, float bleach_amount, float dominance_ratio) {
    KorvHistogramPasses p;
    p.bg_pass = bg_pass;
    p.fg_pass = fg_pass;
    p.spill_pass = spill_pass;
    p.matte_pass = matte_pass;
    p.bg_skip = bg_skip;
    p.bg_widen = bg_widen;
    p.fg_widen = fg_widen;
    p.bleach_amount = bleach_amount;
    p.dominance_ratio = dominance_ratio;
    return run(backing, image, width, height, key, p);
}

// The backing comes from the key, so its centre must be set before the call. With both widening
// factors 0, the windows keep the edges found in the histogram.
bool select_fg_histogram(const pixeli* image, int width, int height, fixcoef* key,
                         bool matte_pass) {
    if (!key) return false;
    const pixeli backing{korv_to_u16(key->center[0]), korv_to_u16(key->center[1]),
                         korv_to_u16(key->center[2]), 0};
    const bool skip = (key->flag & fixcoef_flag::adjust_lighting) != 0;
    return histogram_proc(&backing, image, width, height, key, false, true, 0.0f, 0.0f, skip,
                          matte_pass);
}

int select_fg_histogram(float range, const pixelf* image, int width, int height, fixcoef* key,
                        bool matte_pass) {
    if (!(range > 0.0f) || !std::isfinite(range)) return -1;
    int n = 0;
    if (!key || width < 0 || height < 0) return -1;
    if (!frame_count(width, height, &n)) return -2;
    if (n > 0 && !image) return -1;
    // An image without pixels still gets one element, so a null buffer can only mean a failed
    // allocation.
    KorvBuffer<pixeli> converted(n > 0 ? size_t(n) : 1);
    if (!converted) return -2;
    const float scale = 65535.0f / range;
    for (int i = 0; i < n; ++i) {
        const pixelf& p = image[i];
        converted[size_t(i)] = {korv_to_u16(p.r * scale), korv_to_u16(p.g * scale),
                                korv_to_u16(p.b * scale), korv_to_u16(p.a * scale)};
    }
    // Running out of memory inside this call comes back as 0, not as -2.
    return select_fg_histogram(converted.get(), width, height, key, matte_pass) ? 1 : 0;
}

// With the other two switches off, only the spill jut can change the key. The pass's result is
// dropped, so the returned 1 does not tell whether anything was selected or the analysis
// succeeded.
int autocompute_pixel_spill(const pixeli* image, int width, int height, const pixeli* backing,
                            fixcoef* key, float bg_widen, float fg_widen, float bleach_amount,
                            float dominance_ratio) {
    histogram_proc(backing, image, width, height, key, false, false, true, bg_widen, fg_widen,
                   false, false, bleach_amount, dominance_ratio);
    return 1;
}
