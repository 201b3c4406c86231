// Backing and foreground colours by clustering: every pixel of a frame goes to a cell of a
// quantised YCbCr cube (or, when grey, to one of 256 grey levels); the non-empty cells become
// colour nodes; the node nearest the backing absorbs everything close to it; then a number
// of background colours (near the backing) and foreground colours (far from it, scored by
// where they lie in the frame) are picked.
//
// Every sort here is stable with the nodes' order as the tie-break, so a frame always gives
// the same clusters.
#pragma once

#include <cstdint>

#include "engine/model/pixels.h"

struct ColorNode {
    uint8_t y, cb, cr;
    int32_t count;      // pixels; -1 (0 in the foreground merge) marks a node merged away
    int32_t spread;     // sum of the distances of the nodes merged into it by FoundBkColor
    int32_t label;      // the label its pixels carry
    int32_t placement;  // FoundFgColorN's score, lower is better
    int32_t chromatic;  // 1 for a cube node, 0 for a grey, dark or bright node
};

struct RGBVal {
    uint8_t r, g, b;
    int32_t count;
    int32_t label;
};

struct YUVVal {
    uint8_t y, cb, cr;
};

// Pixel labels: dark (Y <= 6), bright (Y > 248); grey levels from 3, colour cells from 259,
// each in the order first met.
inline constexpr int32_t kKorvLabelDark = 1;
inline constexpr int32_t kKorvLabelBright = 2;
inline constexpr int32_t kKorvFirstGreyLabel = 3;
inline constexpr int32_t kKorvFirstCellLabel = 259;

// Integer full-range YCbCr and back, each result limited to 0..255.
YUVVal korv_rgb_to_yuv(uint8_t r, uint8_t g, uint8_t b);
void korv_yuv_to_rgb(const YUVVal& c, uint8_t* r, uint8_t* g, uint8_t* b);
// bytes / 3 pixels of B, G, R into three planes.
void RGB2YUV444(const unsigned char* bgr, unsigned char* y, unsigned char* cb, unsigned char* cr,
                int bytes);

// Clusters of a 16-bit frame: n_bg background and n_fg foreground colours (R, G, B; alpha 0).
// A frame whose R, G, B are all at most 255 is read as 8-bit data and answered on 0..255;
// otherwise the high bytes are clustered and the answers shifted left by 8. Returns 0, or -1
// (nothing written) when both counts are 0 or less, width or height is below 1, the frame is
// too large, the image is absent or a list with a positive count is absent; -2 when working
// memory could not be had. Negative counts count as 0.
int korv_analyze(const pixeli* image, int width, int height, int n_bg, int n_fg, pixeli* bg_out,
                 pixeli* fg_out);
// The same; also -1 when n_bg is below 1 or guide or bg_out is absent (guide is not read).
int korv_analyze_guide(const pixeli* image, const pixeli* guide, int width, int height, int n_bg,
                       int n_fg, pixeli* bg_out, pixeli* fg_out);

// The analysis of a byte image (B, G, R per pixel). labels: width x height ints, written.
// mask_out (3 bytes a pixel, may be null): the image with every pixel outside the backing's
// cluster white. backing (may be null): the known backing colour; otherwise it is found.
// bg_out and fg_out receive n_bg and n_fg entries. bits: 1..8 (anything else 1). Returns 1,
// or -1 for sizes below 1 or null image or labels, -2 when working memory could not be had.
int MakeDetection(const unsigned char* image, int width, int height, unsigned char* mask_out,
                  int* labels, const RGBVal* backing, RGBVal* bg_out, RGBVal* fg_out, int n_bg,
                  int n_fg, int merge_distance, int bits, int fg_distance);

// Clusters the populous nodes (count order) into out (room for count entries); out[0] is then
// the backing. Returns the number of clusters (0 for no nodes). When no cluster is chromatic
// the most populous one stays first.
int FoundBkColor(ColorNode* out, const ColorNode* nodes, int count, int distance, int y_distance);

// Labels go through a table while the analysis runs (a merge relabels every pixel of a node);
// these take the per-pixel labels as they stand and relabel them in place.
// Fills bg_list[1 .. n_bg - 1] (bg_list[0] is the backing cluster) and the foreground
// candidates (room for count entries). Places without an entry get an empty node (count 0,
// label 0: no pixels, answered black).
void FoundBkColorN(YUVVal backing, ColorNode* bg_list, ColorNode* nodes, int count, int n_bg,
                   int* labels, ColorNode* fg_candidates, int* fg_count, int width, int height,
                   int y_distance);
// Fills fg_list with n_fg entries from the candidates (which it merges and reorders). Frames
// narrower than 4 pixels score the count term with a divisor of 1.
void FoundFgColorN(ColorNode* candidates, int count, ColorNode* fg_list, ColorNode* nodes, int n_fg,
                   int* labels, int width, int height, int distance);

// Background-likeness of a node against the backing (1 or 0); never for a non-chromatic node.
int CheckColorIsEqual(const ColorNode& node, const YUVVal& backing, const RGBVal& backing_rgb, int);

// 1 when an in-image neighbour of (x, y) has a first byte below 255 (mask of 3 bytes a pixel).
int ExistNeibourhood(const unsigned char* mask, int width, int height, int x, int y);
// Cleans an exclusion mask (first byte 255 excluded) around colours[index]; nothing for an
// index outside the list.
void FilterMask(const unsigned char* image, unsigned char* mask, int width, int height, int index,
                const RGBVal* colours, int count);
// Median of each channel of a B, G, R image over a window, in place (later windows see the
// filtered values). Nothing for sizes or windows below 1.
void Median_linear_rect(unsigned char* image, short width, short height, short window_width,
                        short window_height);

// qsort-style comparators (negative: a first). Nodes: descending count, ascending placement;
// bytes descending (0 for equal bytes). Every node comparator breaks ties by label.
int comparebyNodesCount(const void* a, const void* b);
int comparebyNodesPlacement(const void* a, const void* b);
int compareByte(const void* a, const void* b);
// Signed differences of two YCbCr triples.
int comparebyUV(const YUVVal& a, const YUVVal& b);
int comparebyYUV(const YUVVal& a, const YUVVal& b);
