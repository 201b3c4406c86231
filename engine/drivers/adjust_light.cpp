/*
 * Evens out a frame's backing in two steps: it measures a coarse grid of backing colours, then
 * shifts, replaces or rates pixels against a colour interpolated from that grid.
 * generateSimulatedRender drives both; the integer and float wrappers end up in it, while the
 * clean-plate variant runs its own loop without a grid. The grid must be complete before the pixel
 * pass starts, because that pass may overwrite the source and its workers read copies of the grid.
 * What outlives a call is the per-thread node key, its per-frame copy and the process-wide inset.
 */
#include "engine/drivers/adjust_light.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "engine/drivers/korvproc_driver.h"
#include "engine/kernels/korvcoef_prep.h"
#include "engine/kernels/korvproc16.h"
#include "engine/model/histogram_key.h"
#include "engine/model/korvanta_rt.h"
#include "engine/model/korvanta_rtplus.h"
#include "engine/model/runtime.h"
#include "engine/model/select_bg.h"
#include "engine/model/shell_tuning.h"

namespace {

constexpr int kMinThreadedSide = 10;
// Longer than the diagonal of the 16-bit colour cube (65535 x sqrt 3, about 113510).
constexpr float kWideRadius = 130560.0f;
constexpr float kNoCarveRadius = 32640.0f;
// 1 / sqrt 2: a diagonal neighbour is sqrt 2 node steps away, so it counts by inverse distance.
constexpr float kDiagonalWeight = 0.70710677f;
// A node whose keyed alpha reaches 0.3 of full scale (19660.5) is not backing.
constexpr float kForegroundAlpha = 19660.5f;

// Shared by all threads, unlike the node key. A grid measurement reads it once, so one frame uses
// one inset throughout.
int s_outerGridBoundry = 5;

int trunc_channel(double v) {
    if (v >= 65535.0) return 65535;
    if (!(v > 0.0)) return 0;  // negative or NaN
    return int(v);
}

// Both limits are tested before the cast, since converting an out-of-range float to uint16_t is
// undefined. The fraction is dropped: 300.9 gives 300.
uint16_t limit_u16(float v) {
    if (!(v > 0.0f)) return 0;  // NaN too
    if (v >= 65535.0f) return 65535;
    return uint16_t(v);
}

// The backing colour of a record, each channel limited to 0..65535 and truncated.
pixeli backing_of(const fixcoef* coef) {
    return {limit_u16(coef->center[0]), limit_u16(coef->center[1]), limit_u16(coef->center[2]),
            65535};
}

// The node key for one backing colour and threshold. It depends on nothing else, so it is
// cached on exactly those two; each thread has its own, and the RT and RT+ thresholds it
// carries come from models it owns.
struct NodeKey {
    fixcoef key{};
    int centre[3] = {-1, -1, -1};
    int threshold = 0;
    bool valid = false;

    bool matches(const pixeli& c, int t) const {
        return valid && centre[0] == c.r && centre[1] == c.g && centre[2] == c.b && threshold == t;
    }

    int build(const pixeli& c, int t) {
        // Cleared first and set again as the last step, so a build that fails halfway matches
        // nothing and the next call starts over.
        valid = false;
        key = fixcoef{};
        try {
            init_KEYp(&key);
        } catch (const std::bad_alloc&) {
            return kKorvErrNoMemory;
        }
        key.flag |= fixcoef_flag::replace_complement;
        key.center[0] = float(c.r), key.center[1] = float(c.g), key.center[2] = float(c.b);
        for (int a = 0; a < kNumAxes; ++a) {
            key.inner_radius[a] = float(t);
            key.mid_radius[a] = kWideRadius;
            key.outer_radius[a] = kWideRadius;
        }
        pixeli* list = nullptr;
        const int count = generate_fakefg(&list, key.center);
        if (count < 0) {
            // The list belongs to this function and is released on the failure path as well as
            // after dnt_out has read it.
            korv_free(list);
            return kKorvErrNoMemory;
        }
        int rc = kKorvTuneOk;
        // With no colours to carve against, both shells take the fixed smaller radius instead of
        // the wide one.
        if (count == 0) {
            for (int a = 0; a < kNumAxes; ++a)
                key.mid_radius[a] = key.outer_radius[a] = kNoCarveRadius;
        } else {
            rc = dnt_out(list, count, 1, &key);
        }
        korv_free(list);
        // Only the out-of-memory status ends the build; after any other result the radii are used
        // as they stand.
        if (rc == kKorvTuneNoMemory) return kKorvErrNoMemory;
        // Restores inner <= mid <= outer. Mid must be lowered before inner is compared with it:
        // outer 20000, mid 130560, inner 25000 becomes 20000, 20000, 20000, whereas the reverse
        // order would leave inner at 25000 above mid.
        for (int a = 0; a < kNumAxes; ++a) {
            if (key.mid_radius[a] > key.outer_radius[a]) key.mid_radius[a] = key.outer_radius[a];
            if (key.inner_radius[a] > key.mid_radius[a]) key.inner_radius[a] = key.mid_radius[a];
        }
        try {
            // The models are selected on the backing colour itself as a single sample. They are
            // locals, so only what they write into the key outlives this block.
            const pixeli sample = c;
            KorvantaRTPlus rtplus;
            KorvantaRT rt;
            rtplus.selectBGColor(&sample, 1, &key);
            rt.selectBGColor(&sample, 1, &key);
        } catch (const std::bad_alloc&) {
            return kKorvErrNoMemory;
        }
        centre[0] = c.r, centre[1] = c.g, centre[2] = c.b;
        threshold = t;
        valid = true;
        return kKorvOk;
    }
};

// Survives from frame to frame on the same thread, so a run of frames with one backing and
// threshold pays for a single build.
thread_local NodeKey t_nodeKey;
// The cached key shaped by the frame in hand: this part depends on the frame, so it is made
// again on every call.
thread_local fixcoef t_frameNodeKey{};

int clamp_index(int v, int hi) {
    return v < 0 ? 0 : v > hi ? hi : v;
}

// Mean of the 3 x 3 patch around (x, y), indices clamped to the frame.
pixeli patch_mean(const pixeli* src, int width, int height, int x, int y) {
    double sum[3] = {0.0, 0.0, 0.0};
    for (int dy = -1; dy <= 1; ++dy) {
        // Clamping repeats edge pixels, so the sum always has nine samples: at corner (0, 0) that
        // pixel counts four times. It also catches nodes the inset pushed off a small frame, for
        // example x = 5 in a frame 4 wide reads column 3.
        const int yy = clamp_index(y + dy, height - 1);
        const pixeli* row = src + size_t(yy) * size_t(width);
        for (int dx = -1; dx <= 1; ++dx) {
            const pixeli& p = row[clamp_index(x + dx, width - 1)];
            sum[0] += p.r, sum[1] += p.g, sum[2] += p.b;
        }
    }
    return {uint16_t(trunc_channel(sum[0] / 9.0)), uint16_t(trunc_channel(sum[1] / 9.0)),
            uint16_t(trunc_channel(sum[2] / 9.0)), 65535};
}

// Node position along one axis: index x step truncated, the outermost nodes moved inward.
int node_position(int index, int nodes, float step, int inset) {
    // Width 1921 with 11 nodes has step 192: node 0 samples at 5, node 3 at 576, node 10 at 1920 -
    // 5 = 1915. Only the sampling point moves; grid_axis still places the outer nodes on the
    // frame's edge.
    int p = int(float(index) * step);
    if (index == 0) p += inset;
    if (index == nodes - 1) p -= inset;
    return p;
}

// The fill: while nodes are foreground, the one with most backing neighbours (then the
// highest score, then the first in scan order) takes the weighted mean of its usable
// neighbours.
void fill_grid(GRID* g) {
    // Needs at least one backing node, or the first mean would divide by a zero weight. Each pass
    // turns one foreground node into a filled one, so the loop ends after as many passes as there
    // were foreground nodes.
    const int nx = g->nodes_x, ny = g->nodes_y;
    for (;;) {
        int best_ix = -1, best_iy = -1, best_bn = -1, best_score = -1;
        for (int iy = 0; iy < ny; ++iy) {
            for (int ix = 0; ix < nx; ++ix) {
                const GridNode& n = grid_node(g, ix, iy);
                if (n.state != kNodeForeground) continue;
                // The node is foreground here, so getCount does not take its early return of 0.
                // Among equal backing counts the score ranks by the number of filled neighbours,
                // which lets the fill spread outward from the backing.
                const int score = getCount(g, ix, iy, kNodeFilled) + n.backing_neighbours;
                // Strict comparisons keep the first node in row order on a full tie. best_bn
                // starts at -1, so a node with no backing neighbour can still be chosen once
                // nothing better is left.
                if (n.backing_neighbours > best_bn ||
                    (n.backing_neighbours == best_bn && score > best_score)) {
                    best_ix = ix, best_iy = iy, best_bn = n.backing_neighbours, best_score = score;
                }
            }
        }
        if (best_ix < 0) return;
        float sum[3] = {0.0f, 0.0f, 0.0f}, weight = 0.0f;
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                const int ix = best_ix + dx, iy = best_iy + dy;
                if ((dx == 0 && dy == 0) || ix < 0 || iy < 0 || ix >= nx || iy >= ny) continue;
                const GridNode& m = grid_node(g, ix, iy);
                // Backing and already filled nodes both contribute. One straight neighbour of 1000
                // and one diagonal of 2000 give (1000 + 1414.2) / 1.7071 = 1414.2, stored as 1414.
                if (m.state == kNodeForeground) continue;
                const float w = (dx != 0 && dy != 0) ? kDiagonalWeight : 1.0f;
                sum[0] += float(m.color.r) * w;
                sum[1] += float(m.color.g) * w;
                sum[2] += float(m.color.b) * w;
                weight += w;
            }
        }
        GridNode& n = grid_node(g, best_ix, best_iy);
        // weight > 0: the chosen node always touches a usable one.
        n.color = {limit_u16(sum[0] / weight), limit_u16(sum[1] / weight),
                   limit_u16(sum[2] / weight), 0};
        // From the next pass on this node is a usable neighbour, so the result depends on the fill
        // order. backing_neighbours of the others stays valid, because a filled node is not
        // counted as backing.
        n.state = kNodeFilled;
    }
}

// The opponent-axis coordinates of a colour; the hue follows from Y and X.
struct Chroma {
    float Y, X, saturation, value;
};

// Rotates the colour onto three perpendicular unit axes: the grey diagonal (value) and two across
// it (Y, X). Saturation is the distance from the grey diagonal and is not divided by value. Full
// green gives value 0.577, Y 0.408, X -0.707 and saturation 0.816; white reaches 1.73 on the value
// axis and is limited to 1.
Chroma chroma_of(const pixeli& p) {
    const float r = float(p.r) / 65535.0f, g = float(p.g) / 65535.0f, b = float(p.b) / 65535.0f;
    Chroma c;
    const float v = 0.57735026f * r + 0.57735026f * g + 0.57735026f * b;
    c.value = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    c.Y = -0.81649655f * r + 0.40824828f * g + 0.40824828f * b;
    c.X = -0.70710677f * g + 0.70710677f * b;
    const double yy = double(c.Y), xx = double(c.X);
    const float s = float(std::sqrt(yy * yy + xx * xx));
    c.saturation = s > 1.0f ? 1.0f : s;
    return c;
}

// 6.283, not 2 pi: the hue lies in about -0.5..0.5.
float hue_of(const Chroma& c) {
    // Full green gives atan2(0.408, -0.707) = 2.618, a hue of 0.417. Black has both coordinates 0,
    // for which atan2 returns 0.
    return float(double(std::atan2(c.Y, c.X)) / 6.283);
}

// Where a pixel coordinate falls between two node indices: the nearer index, the next one
// (the last node past the end) and the weights of both.
struct GridAxis {
    int i, i1;
    float f, u;  // weight of i1, of i
};

// The step must be above 0. With step 192, pixel 300 lies at 1.5625: nodes 1 and 2 with weights
// 0.4375 and 0.5625. At the last node both indices are the same, so the two weights fall on one
// colour and no node outside the grid is read.
GridAxis grid_axis(int v, float step, int last) {
    const float gv = float(v) / step;
    const float fl = std::floor(gv);
    GridAxis a;
    a.f = gv - fl;
    a.u = 1.0f - a.f;
    a.i = clamp_index(int(fl), last);
    a.i1 = a.i < last ? a.i + 1 : last;
    return a;
}

// The four nodes around (ax, ay) blended bilinearly, each channel truncated.
pixeli reference_at(const GRID* g, const GridAxis& ax, const GridAxis& ay) {
    // The weights multiply per axis and add up to 1 apart from rounding, so four equal nodes
    // return about their own colour.
    const pixeli& a = grid_node(g, ax.i, ay.i).color;
    const pixeli& b = grid_node(g, ax.i, ay.i1).color;
    const pixeli& c = grid_node(g, ax.i1, ay.i).color;
    const pixeli& d = grid_node(g, ax.i1, ay.i1).color;
    const auto mix = [&](uint16_t pa, uint16_t pb, uint16_t pc, uint16_t pd) {
        const float v = float(pa) * ax.u * ay.u + float(pb) * ax.u * ay.f +
                        float(pc) * ax.f * ay.u + float(pd) * ax.f * ay.f;
        return limit_u16(v);
    };
    return {mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b), 0};
}

// Everything per frame the per-pixel loop needs, worked out once.
struct SimContext {
    pixeli backing;
    KorvLikelyBacking likely;
};

// The likelihoods of the colours met last: footage from 8-bit sources or flat areas repeats a
// few thousand colours, each of which then costs one arctangent per band, not one per pixel.
class LikelyMemo {
  public:
    explicit LikelyMemo(const KorvLikelyBacking& b) : m_backing(b) {
        // Only the keys are set: a likelihood is read after its key has matched, and that happens
        // once it has been stored.
        for (Entry& e : m_entries) e.key = kEmpty;
    }
    float operator()(const pixeli& p) {
        // Alpha is left out because korv_likely reads only R, G and B; pixels that differ in alpha
        // alone share an entry.
        const uint64_t key = uint64_t(p.r) | uint64_t(p.g) << 16 | uint64_t(p.b) << 32;
        // The top 11 bits of the product choose one of 2048 slots. Colours that collide replace
        // each other, which costs a recomputation but never a wrong value, since the full key is
        // compared.
        Entry& e = m_entries[(key * 0x9E3779B97F4A7C15ull) >> (64 - kBits)];
        if (e.key != key) {
            e.key = key;
            e.f = korv_likely(m_backing, p);
        }
        return e.f;
    }

  private:
    static constexpr int kBits = 11;
    static constexpr uint64_t kEmpty = ~uint64_t(0);  // no colour has it (48 bits used)
    struct Entry {
        uint64_t key;
        float f;
    };
    KorvLikelyBacking m_backing;
    Entry m_entries[size_t(1) << kBits];
};

// The mode is a template argument, so the mode tests are settled at compile time instead of for
// every pixel.
template <int Mode>
void generate_rows(const GRID* g, const SimContext& ctx) {
    // Both pointers already stand at first_row and run on through the rows without gaps, while y
    // counts in whole-frame rows because the grid covers the whole frame.
    const pixeli* s = g->src;
    pixeli* d = g->dst;
    const int w = g->width;
    const int br = ctx.backing.r, bg = ctx.backing.g, bb = ctx.backing.b;
    LikelyMemo likely(ctx.likely);  // 32 KiB of stack
    const int lastX = g->nodes_x - 1;
    for (int y = g->first_row; y <= g->last_row; ++y) {
        const GridAxis ay = grid_axis(y, g->step_y, g->nodes_y - 1);
        for (int x = 0; x < w; ++x, ++s, ++d) {
            // Copied before the write, since dst may be the same buffer as src.
            const pixeli p = *s;
            if constexpr (Mode == kSimBackground) {
                const pixeli ref = reference_at(g, grid_axis(x, g->step_x, lastX), ay);
                *d = {ref.r, ref.g, ref.b, 65535};
                continue;
            }
            const float f = likely(p);
            if constexpr (Mode == kSimLikelihood) {
                // The ramp stays within 0..1, so no limiting is needed; 0.5 gives 32767.
                const uint16_t v = uint16_t(f * 65535.0f);
                *d = {v, v, v, 65535};
                continue;
            }
            // Weight 0 would leave the colour as it is, so the interpolation is skipped. Such
            // pixels keep their exact 16-bit channels, which the keepSource comparison in
            // simulate_float relies on.
            if (f == 0.0f) {
                *d = {p.r, p.g, p.b, 65535};
                continue;
            }
            // Moves the pixel by the signed gap between backing and local reference: pixel 20000,
            // backing 30000, reference 22000 and weight 0.5 give 24000. A reference brighter than
            // the backing darkens the pixel.
            const pixeli ref = reference_at(g, grid_axis(x, g->step_x, lastX), ay);
            *d = {limit_u16(float(p.r) + float(br - int(ref.r)) * f),
                  limit_u16(float(p.g) + float(bg - int(ref.g)) * f),
                  limit_u16(float(p.b) + float(bb - int(ref.b)) * f), 65535};
        }
    }
}

// Turns the run-time mode into the template argument and prepares the backing's constants once per
// band. A mode outside the three writes nothing.
void generate_band(const GRID* g, int mode) {
    SimContext ctx;
    ctx.backing = backing_of(g->coef);
    ctx.likely = korv_likely_backing(ctx.backing);
    switch (mode) {
        case kSimForeground:
            generate_rows<kSimForeground>(g, ctx);
            break;
        case kSimBackground:
            generate_rows<kSimBackground>(g, ctx);
            break;
        case kSimLikelihood:
            generate_rows<kSimLikelihood>(g, ctx);
            break;
        default:
            break;
    }
}

int frame_size(int width, int height, size_t* n) {
    if (width < 0 || height < 0) return kKorvErrArgs;
    // The product is checked for overflow as well as against INT_MAX: 70000 x 70000 is refused. An
    // empty frame passes with a count of 0, which the callers treat as success.
    if (!korv_size_mul(size_t(width), size_t(height), n) || *n > size_t(INT_MAX))
        return kKorvErrTooLarge;
    return kKorvOk;
}

uint16_t float_to_16(float v, float k) {
    return limit_u16(v * k);
}

// Float frame -> 16 bits -> simulated -> float. keepSource: pixels the simulation leaves as
// they were keep the float source colour.
int simulate_float(float maxValue, const pixelf* src, pixelf* dst, int width, int height,
                   const fixcoef* coef, pixeli* gridOut, int mode, bool keepSource) {
    // The negated test also rejects a NaN maxValue. coef is checked ahead of everything else
    // because the grid setting is read from it.
    if (!coef || !(maxValue > 0.0f) || !std::isfinite(maxValue)) return kKorvErrArgs;
    size_t n = 0;
    if (const int rc = frame_size(width, height, &n); rc != kKorvOk) return rc;
    // Tested before the frame pointers, so null frames are accepted when there is nothing to do;
    // dst is then left unwritten.
    if (korv_adjust_grid_setting(coef->adjust_grid) == 0 || n == 0) return kKorvOk;
    if (!src || !dst) return kKorvErrArgs;
    // The 16-bit input is kept beside the output because the way back compares the two.
    KorvBuffer<pixeli> in(n), out(n);
    if (!in || !out) return kKorvErrNoMemory;
    // With maxValue 1, a source of 0.5 becomes 32767 and returns as 0.499992, so even an untouched
    // pixel changes slightly on the round trip unless keepSource is set.
    const float k = 65535.0f / maxValue;
    for (size_t i = 0; i < n; ++i)
        in[i] = {float_to_16(src[i].r, k), float_to_16(src[i].g, k), float_to_16(src[i].b, k),
                 float_to_16(src[i].a, k)};
    const int rc = generateSimulatedRender(in.get(), out.get(), width, height, coef->adjust_grid,
                                           coef->adjust_threshold, coef, gridOut, mode);
    if (rc != kKorvOk) return rc;
    const float back = maxValue / 65535.0f;
    for (size_t i = 0; i < n; ++i) {
        const pixeli& o = out[i];
        const pixeli& s = in[i];
        // Equality is judged on the 16-bit channels. On the 65535 scale a source of 70000.5 is
        // limited to 65535; if it comes out as 65535, the float 70000.5 is kept. Alpha comes from
        // the simulated frame either way.
        if (keepSource && o.r == s.r && o.g == s.g && o.b == s.b)
            dst[i] = {src[i].r, src[i].g, src[i].b, float(o.a) * back};
        else
            dst[i] = {float(o.r) * back, float(o.g) * back, float(o.b) * back, float(o.a) * back};
    }
    return kKorvOk;
}

}  // namespace

int korv_adjust_grid_setting(int gridSetting) {
    if (gridSetting <= 0) return 0;
    // The node count is the setting plus 1, so the cap keeps it within the fixed stride and
    // capacity of GRID::nodes.
    return gridSetting > kGridMaxSetting ? kGridMaxSetting : gridSetting;
}

int setKorvantaAdjustLightingOuterGridBoundry(int inset) {
    // Returns the value now in force, so a caller sees the limiting: 25 gives 10 and -3 gives 0.
    // It applies from the next grid measurement on.
    s_outerGridBoundry = inset < 0 ? 0 : inset > 10 ? 10 : inset;
    return s_outerGridBoundry;
}

int getKorvantaAdjustLightingOuterGridBoundry() {
    return s_outerGridBoundry;
}

int getCount(const GRID* g, int ix, int iy, int state) {
    // Used twice: to count backing neighbours before anything is filled, and to count filled
    // neighbours of foreground nodes during the fill.
    if (grid_node(g, ix, iy).state == kNodeFilled) return 0;
    int count = 0;
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            const int x = ix + dx, y = iy + dy;
            if ((dx == 0 && dy == 0) || x < 0 || y < 0 || x >= g->nodes_x || y >= g->nodes_y)
                continue;
            if (grid_node(g, x, y).state == state) ++count;
        }
    }
    return count;
}

int phase_calculateGridValues(GRID* g, const pixeli* src, int width, int height, bool* found) {
    *found = false;
    const pixeli backing = backing_of(g->coef);
    NodeKey& nk = t_nodeKey;
    // Compared after truncation, so backing colours that differ only in their fractions share one
    // key.
    if (!nk.matches(backing, g->threshold)) {
        if (const int rc = nk.build(backing, g->threshold); rc != kKorvOk) return rc;
    }
    fixcoef* key = &nk.key;
    // histogram_proc reshapes the key for this frame, so it works on a copy; on the cached key the
    // dents of one frame would carry over into the next.
    copyKEYp(&t_frameNodeKey, &nk.key);
    key = &t_frameNodeKey;
    // The frame's own foreground dents the node key's outer shell. false only means nothing
    // was selected (the key stays as cached), or no memory for the histogram, in which case
    // the wide key classifies the nodes alone.
    histogram_proc(&backing, src, width, height, key, false, true, 0.0f, 0.0f, false, false);
    // korvcoef_finish is paired with korvcoef_begin on the failure path too.
    if (korvcoef_begin(key) != kKorvPrepared) {
        korvcoef_finish(key);
        return kKorvErrNoMemory;
    }
    const int inset = s_outerGridBoundry;
    bool anyBacking = false;
    for (int iy = 0; iy < g->nodes_y; ++iy) {
        const int y = node_position(iy, g->nodes_y, g->step_y, inset);
        for (int ix = 0; ix < g->nodes_x; ++ix) {
            const int x = node_position(ix, g->nodes_x, g->step_x, inset);
            const pixeli mean = patch_mean(src, width, height, x, y);
            pixeli keyed = {0, 0, 0, 0};
            korvproc(&mean, nullptr, &mean, nullptr, nullptr, &keyed, 1, key);
            GridNode& n = grid_node(g, ix, iy);
            // Alpha 19660 is still backing, 19661 is foreground.
            n.state = korv_node_is_foreground(keyed.a) ? kNodeForeground : kNodeBacking;
            n.color = mean;
            n.backing_neighbours = 0;
            anyBacking = anyBacking || n.state == kNodeBacking;
        }
    }
    korvcoef_finish(key);
    // fill_grid needs a backing node to start from, so a grid without one returns here with *found
    // still false.
    if (!anyBacking) return kKorvOk;
    // A separate pass, because a count taken while classifying would look at neighbours whose
    // state is not yet set.
    for (int iy = 0; iy < g->nodes_y; ++iy)
        for (int ix = 0; ix < g->nodes_x; ++ix)
            grid_node(g, ix, iy).backing_neighbours = getCount(g, ix, iy, kNodeBacking);
    fill_grid(g);
    *found = true;
    return kKorvOk;
}

pixeli calculateReferenceBG(const GRID* g, int x, int y) {
    // The same arithmetic as the row loop, which works out the vertical part once per row instead
    // of once per pixel.
    return reference_at(g, grid_axis(x, g->step_x, g->nodes_x - 1),
                        grid_axis(y, g->step_y, g->nodes_y - 1));
}

void rgb_to_hsv(const pixeli& p, float* hue, float* saturation, float* value) {
    const Chroma c = chroma_of(p);
    *value = c.value;
    *saturation = c.saturation;
    *hue = hue_of(c);
}

KorvLikelyBacking korv_likely_backing(const pixeli& backing) {
    KorvLikelyBacking b{};
    const Chroma c = chroma_of(backing);
    b.hue = hue_of(c);
    b.saturation = c.saturation;
    b.relative = b.saturation >= 0.05f;
    // The divisor must be stored before saturation is overwritten. In relative terms the backing
    // is 1 by definition; below 0.05 the plain saturations are compared, which avoids dividing by
    // a value near or equal to 0.
    b.divisor = b.saturation;
    if (b.relative) b.saturation = 1.0f;
    b.y = c.Y, b.x = c.X;
    b.norm2 = b.y * b.y + b.x * b.x;
    return b;
}

float korv_likely(const KorvLikelyBacking& b, const pixeli& pixel) {
    const Chroma c = chroma_of(pixel);
    float sp = c.saturation;
    // Backing saturation 0.4 and pixel saturation 0.3 give 0.75, so ds is -0.25. With equal hue
    // the distance is 0.25 and the likelihood 0.875.
    if (b.relative) sp = sp / b.divisor;
    const float ds = sp - b.saturation;
    // The distance is at least |ds|: from sqrt(0.7) > 5/6 on the ramp is 0 whatever the hue,
    // so the arctangent is not needed.
    if (ds * ds >= 0.7f) return 0.0f;
    // Nor is it when the two chroma vectors are more than acos(0.6) = 53 degrees apart: 6 x
    // the hue difference is then at least 0.885 (the wrap at half a turn of 6.283 loses less
    // than 0.0002 of it), past 5/6.
    const double py = c.Y, px = c.X;
    const double dot = py * b.y + px * b.x, norm2 = py * py + px * px;
    // The sign of dot is tested on its own because squaring loses it; 0.36 is 0.6 squared, which
    // saves the square roots. A vector of length 0 has no direction and goes on to the full
    // computation.
    if (norm2 > 0.0 && b.norm2 > 0.0 && (dot < 0.0 || dot * dot < 0.36 * norm2 * b.norm2))
        return 0.0f;
    float hp = hue_of(c);
    // Takes the short way round the hue circle: pixel 0.48 against backing -0.48 becomes -0.52, a
    // difference of -0.04 rather than 0.96.
    if (hp - b.hue > 0.5f)
        hp = hp - 1.0f;
    else if (b.hue - hp > 0.5f)
        hp = hp + 1.0f;
    const float dh = 6.0f * hp - 6.0f * b.hue;
    return korv_likely_ramp(std::sqrt(dh * dh + ds * ds));
}

float korv_likely_ramp(float d) {
    if (!(d <= 1.0f)) return 0.0f;  // NaN too
    // Distance 0.5 gives t = 0.5 and likelihood 0.5.
    const float t = float(double(d) * 1.5 - 0.25);
    if (t < 0.0f) return 1.0f;
    if (t > 1.0f) return 0.0f;
    return 1.0f - t;
}

bool korv_node_is_foreground(uint16_t alpha) {
    return float(alpha) >= kForegroundAlpha;
}

float calculateLikelyBG(const pixeli& pixel, const pixeli& backing) {
    // Prepares the backing anew on every call; loops over a frame call korv_likely_backing once
    // and reuse the result.
    return korv_likely(korv_likely_backing(backing), pixel);
}

void phase_calculateGenerateSimulatedForeground(const GRID* grid, int mode) {
    generate_band(grid, mode);
}

void* phase_calculateGenerateSimulatedForeground_KorvThread::execute() {
    // Runs the same function as the single-threaded path, on the worker's own grid copy.
    generate_band(&grid, mode);
    return nullptr;
}

int generateSimulatedRender(const pixeli* src, pixeli* dst, int width, int height, int gridSetting,
                            int threshold, const fixcoef* coef, pixeli* gridOut, int mode) {
    // An off setting returns before the size and pointers are looked at, so even null frames give
    // kKorvOk.
    const int setting = korv_adjust_grid_setting(gridSetting);
    if (setting == 0) return kKorvOk;
    size_t n = 0;
    if (const int rc = frame_size(width, height, &n); rc != kKorvOk) return rc;
    if (n == 0) return kKorvOk;
    if (!src || !dst || !coef) return kKorvErrArgs;
    // Done before anything else can return, so an early exit or a failed grid measurement leaves
    // dst holding the source picture.
    if (src != dst) std::memmove(dst, src, n * sizeof(pixeli));
    // One row or column: no step between nodes, so nothing to even out.
    if (width < 2 || height < 2 || mode < kSimForeground || mode > kSimLikelihood) return kKorvOk;

    KorvBuffer<GRID> gridBuf(1);
    // The record holds ten thousand nodes, so it is allocated rather than placed on the stack.
    if (!gridBuf) return kKorvErrNoMemory;
    GRID* g = gridBuf.get();
    const int nodes = setting + 1;
    g->nodes_x = g->nodes_y = nodes;
    g->width = width;
    g->height = height;
    // N nodes span N - 1 gaps, which puts the last node on the last pixel. The size test above
    // keeps the step above 0, as grid_axis needs.
    g->step_x = float(width - 1) / float(nodes - 1);
    g->step_y = float(height - 1) / float(nodes - 1);
    g->src = src;
    g->dst = dst;
    g->coef = coef;
    g->threshold = threshold;
    g->first_row = 0;
    g->last_row = height - 1;

    bool found = false;
    // Runs over the whole frame on the calling thread and finishes before any band writes, so
    // working in place does not disturb the measurement.
    if (const int rc = phase_calculateGridValues(g, src, width, height, &found); rc != kKorvOk)
        return rc;
    if (!found) return kKorvOk;

    const int threads = korv_thread_count();
    if (threads > 1 && width >= kMinThreadedSide && height >= kMinThreadedSide) {
        const bool ok = korv_run_bands(threads, [&](int index, int bands) {
            const KorvBand band = korv_band(index, bands, height);
            auto t = std::make_unique<phase_calculateGenerateSimulatedForeground_KorvThread>(
                index, bands, height);
            t->mode = mode;
            // Steps and node counts stay those of the whole frame, so the interpolation runs on
            // smoothly across band borders; only the pointers, height and row range are narrowed.
            t->grid = *g;
            t->grid.height = band.count;
            t->grid.src = src + size_t(band.start) * size_t(width);
            t->grid.dst = dst + size_t(band.start) * size_t(width);
            t->grid.first_row = band.start;
            // A band starting at 270 with 270 rows covers rows 270..539. With count 0 the last row
            // lies before the first and the row loop does nothing.
            t->grid.last_row = band.start + band.count - 1;
            return t;
        });
        if (!ok) return kKorvErrStage;
    } else {
        phase_calculateGenerateSimulatedForeground(g, mode);
    }
    // Packed with stride N instead of kGridMaxNodes: for N = 3, node (1, 2) goes to entry 5,
    // though it sits at 102 in the grid. Earlier returns leave gridOut untouched.
    if (gridOut) {
        for (int ix = 0; ix < nodes; ++ix)
            for (int iy = 0; iy < nodes; ++iy)
                gridOut[ix * nodes + iy] = grid_node(g, ix, iy).color;
    }
    return kKorvOk;
}

int korv_simulated_foreground_for_key(const pixeli* image, pixeli* frame, int width, int height,
                                      int grid, int threshold, fixcoef* key) {
    size_t n = 0;
    if (const int rc = frame_size(width, height, &n); rc != kKorvOk) return rc;
    if (n != 0 && (!image || !frame || !key)) return kKorvErrArgs;
    // generateSimulatedRender would return without writing for an off setting, so the copy
    // promised to the caller is made here.
    if (korv_adjust_grid_setting(grid) == 0) {
        if (n != 0 && image != frame) std::memmove(frame, image, n * sizeof(pixeli));
        return kKorvOk;
    }
    return generateSimulatedRender(image, frame, width, height, grid, threshold, key, nullptr,
                                   kSimForeground);
}

int generateAdjustLightingSimulatedFG(const pixeli* src, pixeli* dst, int width, int height,
                                      const fixcoef* coef, pixeli* gridOut) {
    // Checked here because the settings are read from the record before generateSimulatedRender
    // can test it.
    if (!coef) return kKorvErrArgs;
    return generateSimulatedRender(src, dst, width, height, coef->adjust_grid,
                                   coef->adjust_threshold, coef, gridOut, kSimForeground);
}

int generateAdjustLightingSimulatedBG(const pixeli* src, pixeli* dst, int width, int height,
                                      const fixcoef* coef, pixeli* gridOut) {
    if (!coef) return kKorvErrArgs;
    return generateSimulatedRender(src, dst, width, height, coef->adjust_grid,
                                   coef->adjust_threshold, coef, gridOut, kSimBackground);
}

int generateAdjustLightingSimulatedFG_Float(float maxValue, const pixelf* src, pixelf* dst,
                                            int width, int height, const fixcoef* coef,
                                            pixeli* gridOut) {
    return simulate_float(maxValue, src, dst, width, height, coef, gridOut, kSimForeground, false);
}

int generateAdjustLightingSimulatedBG_Float(float maxValue, const pixelf* src, pixelf* dst,
                                            int width, int height, const fixcoef* coef,
                                            pixeli* gridOut) {
    return simulate_float(maxValue, src, dst, width, height, coef, gridOut, kSimBackground, false);
}

int korv_simulated_float_for_key(const pixelf* src, pixelf* dst, int width, int height,
                                 const fixcoef* coef, int mode) {
    // maxValue 65535 makes the scale factor 1. Only the foreground keeps source colours: in the
    // other modes the output is not a moved pixel, so a match would not mean it was left alone.
    return simulate_float(65535.0f, src, dst, width, height, coef, nullptr, mode,
                          mode == kSimForeground);
}

int generateDiffKeyBasedAdjustLightingSimulatedFG(const pixeli* src, const pixeli* plate,
                                                  pixeli* dst, int width, int height,
                                                  const float backing[3]) {
    size_t n = 0;
    if (const int rc = frame_size(width, height, &n); rc != kKorvOk) return rc;
    if (n == 0) return kKorvOk;
    if (!src || !plate || !dst || !backing) return kKorvErrArgs;
    const pixeli b = {limit_u16(backing[0]), limit_u16(backing[1]), limit_u16(backing[2]), 65535};
    const KorvLikelyBacking likely = korv_likely_backing(b);
    for (size_t i = 0; i < n; ++i) {
        // Pixel and plate are copied before dst is written. Plate 28000, pixel 29000, backing
        // 30000 and weight 1 give 31000, so the pixel's own offset from the plate is kept.
        const pixeli p = src[i];
        const pixeli ref = plate[i];
        const float f = korv_likely(likely, p);
        if (f == 0.0f) {
            dst[i] = {p.r, p.g, p.b, 65535};
            continue;
        }
        dst[i] = {limit_u16(float(p.r) + float(int(b.r) - int(ref.r)) * f),
                  limit_u16(float(p.g) + float(int(b.g) - int(ref.g)) * f),
                  limit_u16(float(p.b) + float(int(b.b) - int(ref.b)) * f), 65535};
    }
    return kKorvOk;
}
