/*
 * Estimates the backing colour of an image by counting hues. One pass gives each pixel a hue bin,
 * and a counting sort then lays the coloured pixels out bin by bin, so the statistics of a peak
 * and the final mean read one contiguous run. Peaks are searched in the smoothed histogram, but
 * the runs come from the raw counts, so the index has to be built before smoothing.
 */
#include "engine/model/hue_detect.h"

#include <climits>
#include <cmath>

#include "engine/model/hgram.h"
#include "engine/model/korvanta_base.h"
#include "engine/model/runtime.h"
#include "engine/model/shell_geometry.h"

namespace {

constexpr int kHueBins = 128;
constexpr int kMaxCandidates = 20;
constexpr int kWindow = 3;  // a peak's pixels: hue bins within 3 of it

struct Candidate {
    float share = 0.0f, saturation = 0.0f, compactness = 0.0f;
    int peak_bin = 0;
};

// The coloured pixels sorted by hue bin (stable, so each bin keeps image order), with their
// chroma coordinates; the pixels of a window of bins are then one run.
struct HueIndex {
    KorvBuffer<uint32_t> order;
    KorvBuffer<int32_t> uv;  // u, v of each entry of order
    // Bin b owns entries start[b] up to, but not including, start[b + 1]. Hence end(hi) reads the
    // slot after hi, and the last slot holds the total.
    int start[kHueBins + 1] = {};

    int begin(int lo) const { return start[lo < 0 ? 0 : lo]; }
    int end(int hi) const { return start[hi >= kHueBins ? kHueBins : hi + 1]; }
};

}  // namespace

namespace {

// Unit rows times channels of 0..65535: |u|, |v| stay below 2^17, so the casts are exact.
inline void hue_uv(const pixeli& p, int32_t* u, int32_t* v) {
    const float r = static_cast<float>(p.r), g = static_cast<float>(p.g),
                b = static_cast<float>(p.b);
    *u = static_cast<int32_t>((kKeyPlaneA0 * r + kKeyPlaneA12 * g) + kKeyPlaneA12 * b);
    *v = static_cast<int32_t>((0.0f * r + -kKeyPlaneB * g) + kKeyPlaneB * b);
}

// Squares are summed in 64 bits because they can exceed 32. The angle is turned by a quarter
// circle, wrapped to be non-negative and scaled to 128 bins: u = 3000, v = 4000 has length 5000
// and angle 0.6435 + 1.5708 = 2.2143, which gives bin 45. The final check keeps the result a valid
// index.
inline int hue_bin_of(int32_t u, int32_t v) {
    const int64_t sq = int64_t(u) * u + int64_t(v) * v;
    if (!(std::sqrt(static_cast<float>(sq)) > 3000.0f)) return kKorvNoHue;
    float angle = static_cast<float>(
        static_cast<double>(std::atan2(static_cast<float>(u), static_cast<float>(v))) + 1.5708);
    if (angle < 0.0f) angle = static_cast<float>(static_cast<double>(angle) + 6.2832);
    const int bin = static_cast<int>(static_cast<double>(angle) / 6.2832 * 128.0);
    return bin >= 0 && bin < kHueBins ? bin : kKorvNoHue;
}

}  // namespace

void korv_hue_uv(const pixeli& p, int32_t* u, int32_t* v) {
    hue_uv(p, u, v);
}

int korv_hue_bin(const pixeli& p) {
    int32_t u = 0, v = 0;
    hue_uv(p, &u, &v);
    return hue_bin_of(u, v);
}

int qel_autodetection(const pixeli* image, int width, int height, pixeli* backing) {
    if (!backing || width < 0 || height < 0) return kKorvHueBadArgs;
    size_t count = 0;
    if (!korv_frame_elems(width, height, 1, &count) || count > static_cast<size_t>(INT_MAX)) {
        return kKorvHueNoMemory;
    }
    if (count > 0 && !image) return kKorvHueBadArgs;
    auto black = [&] {
        backing->r = backing->g = backing->b = 0;
        return kKorvHueNotFound;
    };
    if (count == 0) return black();
    const size_t n = count;

    // Each pixel's hue once: every later pass reads it.
    KorvBuffer<int8_t> hue(n);
    HueIndex index;
    if (!hue) return kKorvHueNoMemory;
    hgram h(256);
    size_t coloured = 0;
    for (size_t i = 0; i < n; ++i) {
        int32_t u = 0, v = 0;
        hue_uv(image[i], &u, &v);
        const int bin = hue_bin_of(u, v);
        // Bins 0..127 and the no-hue value -1 just fit int8_t; more bins would need a wider type.
        hue[i] = static_cast<int8_t>(bin);
        if (bin != kKorvNoHue) {
            ++h[bin];
            ++coloured;
        }
    }
    // Running totals of the raw counts give the place where each bin's run begins.
    for (int b = 0; b < kHueBins; ++b) index.start[b + 1] = index.start[b] + h[b];
    if (coloured > 0) {
        index.order = KorvBuffer<uint32_t>(coloured);
        index.uv = KorvBuffer<int32_t>(2 * coloured);
        if (!index.order || !index.uv) return kKorvHueNoMemory;
        int fill[kHueBins];
        // fill holds the next free slot of each bin and moves on as pixels are placed, while start
        // stays intact for later lookups.
        for (int b = 0; b < kHueBins; ++b) fill[b] = index.start[b];
        for (size_t i = 0; i < n; ++i) {
            if (hue[i] == kKorvNoHue) continue;
            const size_t at = size_t(fill[hue[i]]++);
            index.order[at] = uint32_t(i);
            hue_uv(image[i], &index.uv[2 * at], &index.uv[2 * at + 1]);
        }
    }
    for (int k = 0; k < 4; ++k) h.smooth();

    Candidate cand[kMaxCandidates];
    int k = 0;
    int start = kKorvHueFirstPeak;
    while (k < kMaxCandidates) {
        // Peaks closer than seven bins have overlapping windows, so a pixel can count towards
        // several candidates.
        const int i = h.search_pinnacle_from(start);
        if (i < 0 || i > kKorvHueLastPeak) break;
        const int lo = index.begin(i - kWindow), hi = index.end(i + kWindow);
        const int m = hi - lo;
        Candidate& c = cand[k];
        c.peak_bin = i;
        // The share is taken of the whole frame, grey pixels included, and not just of the
        // coloured ones.
        c.share = static_cast<float>(m) / static_cast<float>(n);
        if (m > 0) {
            // Exact integer sums: single-precision sums drift on whole frames.
            int64_t sv = 0, su = 0;
            for (int j = lo; j < hi; ++j) {
                su += index.uv[2 * size_t(j)];
                sv += index.uv[2 * size_t(j) + 1];
            }
            const float mv = static_cast<float>(static_cast<double>(sv) / m);
            const float mu = static_cast<float>(static_cast<double>(su) / m);
            c.saturation =
                static_cast<float>(static_cast<double>(std::sqrt(mv * mv + mu * mu)) / 65535.0);
            double spread = 0.0;
            for (int j = lo; j < hi; ++j) {
                const int32_t u = index.uv[2 * size_t(j)], v = index.uv[2 * size_t(j) + 1];
                const float dv = static_cast<float>(v) - mv, du = static_cast<float>(u) - mu;
                spread += static_cast<double>(std::sqrt(dv * dv + du * du));
            }
            // Falls as the mean distance from the window's mean chroma grows: a mean distance of
            // 6553.5 gives 0.9.
            c.compactness = static_cast<float>((65535.0 - spread / m) / 65535.0);
        }
        ++k;
        start = i + 1;
    }
    // No peak among the screen hues: there is no backing to report.
    if (k == 0) return black();

    int best = 0;
    float best_score = 0.0f;
    // A candidate must cover more than 5% of the frame to compete. Share 0.4, compactness 0.9 and
    // saturation 0.3 score 0.108 and beat 0.5, 0.8 and 0.2 with 0.08. On a tie the lower bin wins,
    // and if no candidate scores, best stays 0 and the first peak is used.
    for (int j = 0; j < k; ++j) {
        if (!(static_cast<double>(cand[j].share) > 0.05)) continue;
        const float score = cand[j].share * cand[j].compactness * cand[j].saturation;
        if (score > best_score) {
            best = j;
            best_score = score;
        }
    }
    const int p = cand[best].peak_bin;
    const int lo = index.begin(p - kWindow), hi = index.end(p + kWindow);
    // That fallback peak may have no raw pixels in its window; returning here also keeps the
    // divisions below from dividing by zero.
    if (hi <= lo) return black();
    uint64_t sr = 0, sg = 0, sb = 0;
    for (int j = lo; j < hi; ++j) {
        const pixeli& px = image[index.order[size_t(j)]];
        sr += px.r;
        sg += px.g;
        sb += px.b;
    }
    const uint64_t m = uint64_t(hi - lo);
    backing->r = static_cast<uint16_t>(sr / m);
    backing->g = static_cast<uint16_t>(sg / m);
    backing->b = static_cast<uint16_t>(sb / m);
    return kKorvHueFound;
}
