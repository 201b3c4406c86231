// Generated shell geometry: the 66 axes and 128 faces made at run time by cutting each
// octant's triangle into 16 small triangles (4 divisions per edge), with faces numbered
// 16 x octant + position and a bucket table for the face lookup. Octant bit 0 is set when the
// backing's red is at least the colour's red, bit 1 likewise green, bit 2 blue. The axis order
// and face numbering are not those of shell_geometry.h.
//
// The tables are built on first need (the first call of any function here), once per process
// and safely from any thread; after that they never change.
#pragma once

#include <cstdint>

#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"

struct triangle {
    float p[3][3];  // vertices 0, 1, 2
};

struct KorvGenGeometry {
    int32_t nDiv;                         // 4
    int32_t numPoly;                      // 128
    int32_t numAxis;                      // 66
    float axtable_libkorv4[kNumAxes][3];  // unit axes, in order of first appearance
    int32_t surax_libkorv4[kNumFaces][3];
    // Bucket (i, j, k), each 0..3, at (4i + j) x 4 + k: face within an octant (0..15), or -1
    // for a bucket no triangle has.
    int32_t POStoNUM[64];
    int32_t axisToAxis[kNumAxes][6];  // neighbouring axes, -1 for an empty slot
    int32_t axisToPoly[kNumAxes][6];  // faces using the axis, -1 for an empty slot
    int32_t nArPoly;                  // faces made: 128
    int32_t nArAxis;                  // axes made: 66
};

// The tables, built on the first call.
const KorvGenGeometry& korv_gen_geometry();
// Builds the tables if they are not built yet (they are never rebuilt).
void gen_axtable_libkorv4();

// Face 0..127 of a colour relative to key->center. Float channels are truncated with NaN and
// out-of-range values limited first. A direction exactly on a vertex that falls in a bucket
// without a face (an octant's corner axis, a vertex on the edge between its green and blue
// corners) gets a face of its octant around that vertex. The backing colour itself falls in
// octant 7, bucket (0, 0, 0): face 16 x 7 - 1 = 111. A face outside 0..127 is never returned:
// "Korvanta: internal error at getsegment1" goes to the standard error stream and the result
// is 0.
int getsegment_libkorv4(const pixeli* colour, const fixcoef* key);
int getsegment_libkorv4(const pixelf* colour, const fixcoef* key);
int getsegment_libkorv4(float r, float g, float b, const fixcoef* key);
int getsegment_libkorv4(int r, int g, int b, const fixcoef* key);

// The planes, gaps and dots of all 128 generated faces for the three shells, by the rules of
// korvcoef_begin (single_shell, no_spill_shell); nothing else of the prepared block. Returns 1.
int korvcoef_libkorv4(fixcoef* key);

// The face's vertices on one shell: center + radius[a] x axis a. False, writing nothing, for a
// face outside 0..127 (or an axis outside 0..65 for getcoord).
bool gettripoint_libkorv4(triangle* out, int face, const float radius[kNumAxes],
                          const fixcoef* key);
bool getcoord_libkorv4(const float radius[kNumAxes], int axis, float point[3], const fixcoef* key);
bool getgroup_libkorv4(int face, int axes[3]);

// Bucket of a direction (x, y, z non-negative): fractions of 65536 of x + y + z, moved off the
// grid lines, in quarters; 0, 0, 0 for the zero vector.
void getThreeNumber(unsigned long x, unsigned long y, unsigned long z, int* i, int* j, int* k);

// Single-precision vector helpers.
void kv_naiseki(const float a[3], const float b[3], float* out);    // a . b
void kv_gaiseki(const float a[3], const float b[3], float out[3]);  // a x b
void kv_vecLength(const float v[3], float* out);
void kv_unitVect(const float v[3], float out[3]);    // v / |v| (the zero vector stays 0)
void kv_getNormal(float out[3], const triangle* t);  // (P2 - P0) x (P1 - P0)
