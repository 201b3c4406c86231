// Adjust lighting: evens out an unevenly lit backing before the frame is keyed.
//
// Two stages. The backing grid measures the frame on (grid setting + 1)^2 nodes: each node
// takes the mean of a 3 x 3 patch, a wide node key decides whether that colour is backing, and
// every node that is not gets a colour filled in from its neighbours. The simulated frames then
// interpolate the grid bilinearly into a reference backing per pixel and build the simulated
// foreground (mode 0: each pixel moved by backing - reference, weighted by how likely it is
// backing), the simulated background (mode 1: the reference itself) or the likelihood as grey
// (mode 2).
//
// The node key depends only on the backing colour (truncated) and the threshold; it is cached
// per thread on exactly those and keys through its own record, never a process-wide model, so
// building it changes no other key and a frame's result depends on its inputs only.
//
// Statuses are those of korvproc_driver.h: kKorvOk, kKorvErrArgs, kKorvErrTooLarge,
// kKorvErrNoMemory. Frames are width x height pixels, rows without gaps.
#pragma once

#include <cstdint>

#include "engine/drivers/korv_thread.h"
#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"

inline constexpr int kGridMaxNodes = 100;  // nodes per axis the grid can hold
inline constexpr int kGridMaxSetting = kGridMaxNodes - 1;

// Node states.
inline constexpr int kNodeBacking = 0;     // colour measured, backing
inline constexpr int kNodeFilled = 1;      // colour filled in from neighbours
inline constexpr int kNodeForeground = 2;  // not backing, colour not usable yet

struct GridNode {
    pixeli color;  // R, G, B; alpha 65535 measured, 0 filled
    int32_t state;
    int32_t backing_neighbours;  // neighbours in state 0, counted once after classification
};

// Node (ix, iy) is nodes[ix * kGridMaxNodes + iy]. height is the band's height in a worker's
// copy; src and dst then point at row first_row.
struct GRID {
    GridNode nodes[kGridMaxNodes * kGridMaxNodes];
    int32_t nodes_x, nodes_y;
    int32_t width, height;
    float step_x, step_y;  // (width - 1) / (nodes - 1)
    const pixeli* src;
    pixeli* dst;
    const fixcoef* coef;  // only center is read
    int32_t threshold;
    int32_t first_row, last_row;  // inclusive
};

inline GridNode& grid_node(GRID* g, int ix, int iy) {
    return g->nodes[ix * kGridMaxNodes + iy];
}
inline const GridNode& grid_node(const GRID* g, int ix, int iy) {
    return g->nodes[ix * kGridMaxNodes + iy];
}

// Measures and fills the grid over the whole frame `src` (width x height, at least 2 x 2).
// `grid` arrives with nodes_x, nodes_y (2..100), step_x, step_y, coef and threshold. *found is
// true when at least one node is backing (then every used node is in state 0 or 1); false
// leaves the nodes as classified. kKorvErrNoMemory when the node key could not be built.
int phase_calculateGridValues(GRID* grid, const pixeli* src, int width, int height, bool* found);

// Neighbours of (ix, iy) inside the grid that are in `state`; 0 when (ix, iy) is filled.
int getCount(const GRID* grid, int ix, int iy, int state);

// Inset in pixels (0..10, default 5) of the outermost node rows and columns from the edge.
int setKorvantaAdjustLightingOuterGridBoundry(int inset);
int getKorvantaAdjustLightingOuterGridBoundry();

// Grid setting as used: 0 or less is off (0), above 99 gives 99 (100 nodes per axis).
int korv_adjust_grid_setting(int gridSetting);

inline constexpr int kSimForeground = 0;
inline constexpr int kSimBackground = 1;
inline constexpr int kSimLikelihood = 2;

// The simulated frame of `mode` from `src` into `dst` (may be the same buffer). Grid setting
// off: dst not written. A frame narrower or lower than 2 pixels, or with no backing node, or a
// mode outside 0..2: dst is a copy of src. gridOut (or null) receives N x N node colours,
// entry ix * N + iy, when the grid was measured. Bands of rows run on worker threads when the
// thread count is above 1 and the frame is at least 10 x 10; the result is the same.
int generateSimulatedRender(const pixeli* src, pixeli* dst, int width, int height, int gridSetting,
                            int threshold, const fixcoef* coef, pixeli* gridOut, int mode);

// The simulated foreground for the automatic key, which shapes its shells on the evened
// frame: mode 0 of `grid` and `threshold` into `frame`, which always ends up written (a copy
// of the image when the grid setting is off). 1 on success (kKorvOk), a negative status else.
int korv_simulated_foreground_for_key(const pixeli* image, pixeli* frame, int width, int height,
                                      int grid, int threshold, fixcoef* key);

// generateSimulatedRender with the record's adjust_grid and adjust_threshold; mode 0 and 1.
int generateAdjustLightingSimulatedFG(const pixeli* src, pixeli* dst, int width, int height,
                                      const fixcoef* coef, pixeli* gridOut);
int generateAdjustLightingSimulatedBG(const pixeli* src, pixeli* dst, int width, int height,
                                      const fixcoef* coef, pixeli* gridOut);

// Float frames of full scale maxValue (finite, above 0, else kKorvErrArgs): every channel,
// alpha included, to 16 bits as channel x (65535 / maxValue) limited to 0..65535 (NaN 0) and
// truncated; the 16-bit result back as value x (maxValue / 65535). dst may be src.
int generateAdjustLightingSimulatedFG_Float(float maxValue, const pixelf* src, pixelf* dst,
                                            int width, int height, const fixcoef* coef,
                                            pixeli* gridOut);
int generateAdjustLightingSimulatedBG_Float(float maxValue, const pixelf* src, pixelf* dst,
                                            int width, int height, const fixcoef* coef,
                                            pixeli* gridOut);

// What the float frame driver keys with: as the float wrappers on the 0..65535 scale, except
// that a pixel the simulation leaves unchanged in 16 bits keeps its float source colour (so
// over-range and fractional values survive where no lighting was evened out). Alpha 65535.
int korv_simulated_float_for_key(const pixelf* src, pixelf* dst, int width, int height,
                                 const fixcoef* coef, int mode);

// Rows first_row..last_row of grid->dst in `mode`.
void phase_calculateGenerateSimulatedForeground(const GRID* grid, int mode);

// Reference backing at pixel (x, y): the four surrounding nodes blended bilinearly; alpha 0.
pixeli calculateReferenceBG(const GRID* grid, int x, int y);

// Hue, saturation and value on the opponent axes; hue in about -0.5..0.5.
void rgb_to_hsv(const pixeli& pixel, float* hue, float* saturation, float* value);

// A node keyed to this alpha (0..65535) or more is foreground: 0.3 of full scale, 19660.5.
bool korv_node_is_foreground(uint16_t alpha);

// The likelihood for a distance d in the plane of hue x 6 and relative saturation: 1 up to
// 1/6, falling linearly to 0 at 5/6.
float korv_likely_ramp(float d);

// Likelihood 0..1 that `pixel` is backing.
float calculateLikelyBG(const pixeli& pixel, const pixeli& backing);

// The backing's part of calculateLikelyBG, computed once per frame.
struct KorvLikelyBacking {
    float hue;
    float saturation;    // 1.0 when relative saturation is used
    float divisor;       // the backing's own saturation, the pixel's is divided by
    bool relative;       // the backing's saturation is at least 0.05
    double y, x, norm2;  // the backing's chroma vector and its squared length
};
KorvLikelyBacking korv_likely_backing(const pixeli& backing);
float korv_likely(const KorvLikelyBacking& b, const pixeli& pixel);

// Mode 0 against a clean plate (plate pixel as the reference) instead of the grid; backing
// R, G, B on 0..65535 (limited, NaN 0, then truncated). dst may be src.
int generateDiffKeyBasedAdjustLightingSimulatedFG(const pixeli* src, const pixeli* plate,
                                                  pixeli* dst, int width, int height,
                                                  const float backing[3]);

// One band of rows of the simulated frame.
class phase_calculateGenerateSimulatedForeground_KorvThread : public KorvThread {
  public:
    using KorvThread::KorvThread;
    void* execute() override;

    int32_t mode = 0;
    GRID grid;  // the band's copy
};
