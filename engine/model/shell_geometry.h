// Fixed geometry of the three-shell model: 66 axes (rays from the backing colour) and the
// 128 triangular faces between them, the lookup of the face whose cone holds a colour, the
// weights of a face's three axes for a direction, and radii-to-points helpers.
//
// The axis order is part of every stored key (radius tables are indexed by it).
#pragma once

#include <cstdint>

#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"
#include "platform/os/numeric.h"

// Unit axis directions (x = red, y = green, z = blue). Constant from program load: the tables
// are built at compile time by the subdivision generator, so no lookup can ever see them
// half built.
extern const float (&axtable)[kNumAxes][3];
// Axis triple (vertex 0, 1, 2) of each face. For every face, (P2 - P0) x (P1 - P0) of its unit
// axes points toward the centre.
extern const int32_t (&surax)[kNumFaces][3];

// Kept for callers that build the tables before first use; the tables are already final, so
// this changes nothing (it never rewrites them, so lookups on other threads stay safe).
void gen_axtable();

// The subdivision generator itself, run at this call (the process-wide tables are its
// compile-time result). For tests and for checking the tables.
struct ShellTables {
    float axes[kNumAxes][3];
    int32_t faces[kNumFaces][3];
};
ShellTables build_shell_tables();

// Length of a colour difference as the engine measures it everywhere: x squared in double,
// y and z squared in single precision, summed and rooted in double, returned in single.
float korv_vec_length(float x, float y, float z);

// The axes and faces a key's radii and face indices refer to: the fixed tables above, or, with
// flag generated_geometry, the generated ones (engine/model/gen_geometry.h, built on this first
// need). The two number axes and faces differently, so a key's radii mean different directions
// under each.
struct KorvGeometry {
    const float (*axes)[3];     // kNumAxes unit directions
    const int32_t (*faces)[3];  // kNumFaces axis triples
};
KorvGeometry korv_geometry(const fixcoef* key);
// The face's axis triple in the key's geometry. A face outside 0..127 writes nothing and
// returns false.
bool korv_face_axes(const fixcoef* key, int face, int axes[3]);

// Face index 0..127 of the colour relative to key->center; with flag generated_geometry the
// generated lookup (getsegment_libkorv4) and its face numbering.
int getsegment(const pixeli* colour, const fixcoef* key);
int getsegment(const pixelf* colour, const fixcoef* key);

// The subdivision decision of getsegment on the comparison pairs (p1, q1) = (y, U + W),
// (p2, q2) = (W, y + U), (p3, q3) = (U, y + W); result octant + the triangle's offset.
// The integer form compares the first level as integers, the second in single precision.
int drawtritable(int octant, int p1, int q1, int p2, int q2, int p3, int q3);
int drawtritable(int octant, float p1, float q1, float p2, float q2, float p3, float q3);

// Result codes of getcontrib.
inline constexpr int kContribOk = 1;
inline constexpr int kContribAtCenter = -1;  // within distance 1 of the centre; nothing written
inline constexpr int kContribAxisError1 = -2;
inline constexpr int kContribOffEdge = -3;
inline constexpr int kContribAxisError2 = -4;
inline constexpr int kContribAxisError3 = -5;

// Writes the colour's face axes in the key's geometry (also when a later step fails) and, on
// success, the weights (non-negative, summing to 1) of the three axes for the colour's
// direction. Returns 1, or
// -1 when the colour is within distance 1 of the centre (nothing written), -2/-4/-5 for
// degenerate geometry (with a message on stderr), -3 when the direction misses the face's far
// edge; on -2..-5 the weights are left untouched.
int getcontrib(const pixeli* colour, int axes[3], float contrib[3], const fixcoef* key);

// The faces (ascending) that have the axis as a vertex; returns their count (at most 6).
// An axis outside 0..65 has none.
int getsegmentbyaxis(int axis, int faces[6]);

// Copies the face's axis triple. A face outside 0..127 writes nothing and returns false.
bool getgroup(int face, int axes[3]);

// point = center + radius[axis] * axis direction, per coordinate in single precision.
// axis must be 0..65 (and face 0..127 below).
void getcoord(const float radius[kNumAxes], int axis, float point[3], const float center[3]);

// The face's three vertices on one shell, in vertex order (9 floats).
void gettripoint(float points[9], int face, const float radius[kNumAxes], const float center[3]);

// normal = (P2 - P0) x (P1 - P0) of the points P0, P1, P2 (9 floats).
void getnormal(float normal[3], const float points[9]);

// True when the colour is within the prepared center_tol of the backing on every channel.
// The 16-bit form measures from the centre truncated toward zero.
bool iscenter(const pixelf* colour, const fixcoef* key);
bool iscenter(const pixeli* colour, const fixcoef* key);
