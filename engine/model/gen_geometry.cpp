/*
 * Builds a sphere-like mesh once, by cutting each face of an octahedron into 16 triangles and
 * pushing their corners out to unit length, then answers which face a colour lies in as seen from
 * the key's centre. The lookup picks an octant by sign, then a bucket by each channel's share of
 * the distance; the bucket table is filled for the first octant only and serves the other seven by
 * mirroring. That works because faces are numbered 16 to an octant, in the same order in each. The
 * coefficient and point functions combine the same unit vertices with a key's centre and radii.
 * The tables are not changed after they are built.
 */
#include "engine/model/gen_geometry.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/model/shell_geometry.h"

namespace {

// Four steps per edge give 4 * 4 = 16 triangles per octant, so 8 * 16 = 128 faces and 4 * 16 + 2 =
// 66 vertices, matching kNumFaces and kNumAxes. The bucket width 16384 (65536 / 4), the factors 4
// in the POStoNUM index and the 16 faces per octant depend on this value too.
constexpr int kDiv = 4;

struct Builder {
    KorvGenGeometry g;

    // Axis number of a unit vertex, appended when new; -1 when the table is full.
    int axis_of(const float v[3]) {
        // Exact comparison is enough to merge shared corners: neighbouring rows and mirrored
        // octants reach them through the same arithmetic up to sign, and -0 equals 0.
        for (int a = 0; a < g.nArAxis; ++a)
            if (g.axtable_libkorv4[a][0] == v[0] && g.axtable_libkorv4[a][1] == v[1] &&
                g.axtable_libkorv4[a][2] == v[2])
                return a;
        if (g.nArAxis >= kNumAxes) return -1;
        std::memcpy(g.axtable_libkorv4[g.nArAxis], v, sizeof(float) * 3);
        return g.nArAxis++;
    }

    // A slot of -1 is free and ends the list. Six slots suffice, as at most six triangles meet at
    // a vertex; the octahedron's own corners have four and keep two trailing -1 entries.
    static void add_unique(int32_t (&slots)[6], int v) {
        for (int32_t& s : slots) {
            if (s == v) return;
            if (s == -1) {
                s = v;
                return;
            }
        }
    }

    // Appends a face and links its corners both ways. Returns the face count, which stays
    // unchanged when either table is full.
    int addNewPolygon(const float p0[3], const float p1[3], const float p2[3]) {
        if (g.nArPoly >= kNumFaces) return g.nArPoly;
        float e1[3], e2[3], n[3], d;
        for (int c = 0; c < 3; ++c) e1[c] = p1[c] - p0[c], e2[c] = p2[c] - p0[c];
        kv_gaiseki(e1, e2, n);
        kv_naiseki(p0, n, &d);
        const float* v[3] = {p0, p1, p2};
        // A negative d means the normal e1 x e2 points at the origin; swapping two corners gives
        // all faces the same outward winding, on which the sign of the planes in face_plane rests.
        if (d < 0.0f) v[1] = p2, v[2] = p1;
        int axes[3];
        for (int i = 0; i < 3; ++i)
            if ((axes[i] = axis_of(v[i])) < 0) return g.nArPoly;
        const int face = g.nArPoly;
        for (int i = 0; i < 3; ++i) {
            g.surax_libkorv4[face][i] = axes[i];
            for (int j = 0; j < 3; ++j)
                if (j != i) add_unique(g.axisToAxis[axes[i]], axes[j]);
            add_unique(g.axisToPoly[axes[i]], face);
        }
        return ++g.nArPoly;
    }

    void triangle_of(const float a[3], const float b[3], const float c[3]) {
        float centroid[3];
        // The flat centroid is used, before the corners are pushed out, because its coordinates
        // sum to 1 in the first octant and so are already the shares that getThreeNumber works
        // with.
        for (int k = 0; k < 3; ++k) centroid[k] = (a[k] + b[k] + c[k]) / 3.0f;
        if (centroid[0] > 0.0f && centroid[1] > 0.0f && centroid[2] > 0.0f) {
            int i, j, k;
            getThreeNumber((unsigned long)(centroid[0] * 65535.0f),
                           (unsigned long)(centroid[1] * 65535.0f),
                           (unsigned long)(centroid[2] * 65535.0f), &i, &j, &k);
            // nArPoly is still the number the face is about to get, so this must run before
            // addNewPolygon. The first triangle has centroid (0.833, 0.083, 0.083), hence i, j, k
            // = 3, 0, 0, and entry 48 becomes face 0.
            g.POStoNUM[(4 * i + j) * 4 + k] = g.nArPoly;
        }
        float ua[3], ub[3], uc[3];
        kv_unitVect(a, ua);
        kv_unitVect(b, ub);
        kv_unitVect(c, uc);
        addNewPolygon(ua, ub, uc);
    }

    // Cuts the triangle into rows running from corner A to edge BC. Row r holds r + 1 upward and r
    // downward triangles, 1 + 3 + 5 + 7 = 16 in all, so its faces start at r * r within the
    // octant.
    void makePolygons(const float A[3], const float B[3], const float C[3]) {
        const int n = g.nDiv;
        for (int r = 0; r < n; ++r) {
            const float t0 = float(r) / float(n), t1 = float(r + 1) / float(n);
            float U[3], u[3], L[3], l[3];
            for (int c = 0; c < 3; ++c) {
                U[c] = A[c] + (B[c] - A[c]) * t0;
                u[c] = (C[c] - B[c]) * t0;
                L[c] = A[c] + (B[c] - A[c]) * t1;
                l[c] = (C[c] - B[c]) * t1;
            }
            // Row 0 starts in the single point A, where q / r would be 0 / 0.
            const auto upper = [&](int q, float out[3]) {
                for (int c = 0; c < 3; ++c)
                    out[c] = r == 0 ? U[c] : U[c] + u[c] * (float(q) / float(r));
            };
            const auto lower = [&](int q, float out[3]) {
                for (int c = 0; c < 3; ++c) out[c] = L[c] + l[c] * (float(q) / float(r + 1));
            };
            // Upward and downward triangles alternate, starting with an upward one.
            for (int m = 0; m <= r; ++m) {
                float p0[3], p1[3], p2[3];
                upper(m, p0), lower(m, p1), lower(m + 1, p2);
                triangle_of(p0, p1, p2);
                if (m == r) break;
                upper(m, p0), upper(m + 1, p1), lower(m + 1, p2);
                triangle_of(p0, p1, p2);
            }
        }
    }

    Builder() {
        std::memset(&g, 0, sizeof(g));
        g.nDiv = kDiv;
        g.numPoly = kNumFaces;
        g.numAxis = kNumAxes;
        // Buckets no triangle sets stay -1, so a lookup never reads an undefined entry.
        for (int32_t& p : g.POStoNUM) p = -1;
        // Bytes of 0xff make each int32 -1, the free mark add_unique looks for; slots left at 0
        // would count as taken and nothing would be stored.
        std::memset(g.axisToAxis, 0xff, sizeof(g.axisToAxis));
        std::memset(g.axisToPoly, 0xff, sizeof(g.axisToPoly));
        // The order is part of the lookup: entry n has x negative for bit 0, y for bit 1 and z for
        // bit 2, the same bits getsegment_libkorv4 sets in octant.
        static const float signs[8][3] = {{1, 1, 1},  {-1, 1, 1},  {1, -1, 1},  {-1, -1, 1},
                                          {1, 1, -1}, {-1, 1, -1}, {1, -1, -1}, {-1, -1, -1}};
        for (const auto& s : signs) {
            const float A[3] = {s[0], 0, 0}, B[3] = {0, s[1], 0}, C[3] = {0, 0, s[2]};
            makePolygons(A, B, C);
        }
    }
};

const KorvGenGeometry& tables() {
    // Built on the first call; the language makes initialisation of a local static happen once
    // even with several threads.
    static const Builder built;
    return built.g;
}

// Float channel to an integer colour: NaN gives 0, the range is limited to +-2^24.
int to_int(float v) {
    if (!(v == v)) return 0;
    return v > 16777216.0f ? 16777216 : v < -16777216.0f ? -16777216 : int(v);
}

// Plane (nx, ny, nz, d), gap and dot of one face as korvcoef_begin forms them.
void face_plane(const KorvGenGeometry& g, int face, const float* radius, const float* b,
                float plane[4], float* gap, float* dot) {
    float p[3][3];
    for (int i = 0; i < 3; ++i) {
        const int a = g.surax_libkorv4[face][i];
        for (int c = 0; c < 3; ++c) p[i][c] = b[c] + radius[a] * g.axtable_libkorv4[a][c];
    }
    float e1[3], e2[3];
    for (int c = 0; c < 3; ++c) e2[c] = p[2][c] - p[0][c], e1[c] = p[1][c] - p[0][c];
    // This is e2 x e1, so for positive radii the normal points towards the centre, the plane is
    // positive there and gap is negative.
    const float nx = e2[1] * e1[2] - e2[2] * e1[1];
    const float ny = e2[2] * e1[0] - e1[2] * e2[0];
    const float nz = e2[0] * e1[1] - e2[1] * e1[0];
    const float d = ((-nx) * p[0][0] - ny * p[0][1]) - nz * p[0][2];
    plane[0] = nx, plane[1] = ny, plane[2] = nz, plane[3] = d;
    *gap = -(((nx * b[0] + d) + ny * b[1]) + nz * b[2]);
    *dot = (nx * b[0] + ny * b[1]) + nz * b[2];
}

// A direction exactly on a vertex that the buckets cannot place (an octant's corner axis, or a
// vertex on the edge between its green and blue corners) falls in a bucket no triangle has.
// Every face around the vertex crosses that ray at the vertex, so any of them keys it exactly:
// the octant's face whose cone holds the direction best (its smallest weight the largest).
int face_around_vertex(const KorvGenGeometry& g, int octant, const unsigned long d[3]) {
    float dir[3];
    // Puts back the signs that the absolute distances lost.
    for (int c = 0; c < 3; ++c) dir[c] = (octant >> c & 1) ? -float(d[c]) : float(d[c]);
    int best = 16 * octant;
    float best_weight = 0.0f;
    for (int f = 16 * octant; f < 16 * octant + 16; ++f) {
        const float* a[3] = {g.axtable_libkorv4[g.surax_libkorv4[f][0]],
                             g.axtable_libkorv4[g.surax_libkorv4[f][1]],
                             g.axtable_libkorv4[g.surax_libkorv4[f][2]]};
        float det, side[3];
        kv_gaiseki(a[1], a[2], side);
        kv_naiseki(a[0], side, &det);
        if (det == 0.0f) continue;
        float weight = 0.0f;
        // Solves dir = w0 * a0 + w1 * a1 + w2 * a2 by Cramer's rule. A direction inside the face's
        // cone has no negative weight, so the smallest one tells how well it fits; on a tie the
        // lower face number stays.
        for (int v = 0; v < 3; ++v) {
            kv_gaiseki(a[(v + 1) % 3], a[(v + 2) % 3], side);
            float w;
            kv_naiseki(dir, side, &w);
            w /= det;
            if (v == 0 || w < weight) weight = w;
        }
        if (f == 16 * octant || weight > best_weight) best = f, best_weight = weight;
    }
    return best;
}

bool face_ok(const KorvGenGeometry& g, int face) {
    if (face < 0 || face >= g.nArPoly) return false;
    for (int a : g.surax_libkorv4[face])
        if (a < 0 || a >= g.nArAxis) return false;
    return true;
}

}  // namespace

const KorvGenGeometry& korv_gen_geometry() {
    return tables();
}

void gen_axtable_libkorv4() {
    (void)tables();
}

void getThreeNumber(unsigned long x, unsigned long y, unsigned long z, int* i, int* j, int* k) {
    const unsigned long s = x + y + z;
    if (s == 0) {
        *i = *j = *k = 0;
        return;
    }
    // Each channel's share of the sum in 1/65536. With inputs up to 65535 the product still fits a
    // 32-bit unsigned long. A full share of 65536 wraps to 0 under the mask, which is why a
    // direction along one axis ends up in bucket 0, 0, 0.
    unsigned long f[3] = {((x * 65536ul) / s) & 0xffff, ((y * 65536ul) / s) & 0xffff,
                          ((z * 65536ul) / s) & 0xffff};
    // All shares on a multiple of a quarter means a mesh vertex, where no triangle's bucket
    // applies. Moving the first share by half a bucket picks a neighbour: 32768, 32768, 0 becomes
    // 24576, 32768, 0, so 1, 2, 0. With a first share of 0 the result still has no triangle, and
    // face_around_vertex takes over.
    if ((f[0] & 0x3fff) == 0 && (f[1] & 0x3fff) == 0 && (f[2] & 0x3fff) == 0)
        f[0] = f[0] != 0 ? f[0] - 8192 : f[0] + 8192;
    int* out[3] = {i, j, k};
    for (int c = 0; c < 3; ++c) {
        const int v = int(f[c] / 16384);
        *out[c] = v >= kDiv ? kDiv - 1 : v;
    }
}

// Example: centre 100, 100, 100 and colour 50, 100, 300 give octant 3 (an equal channel counts as
// negative), distances 50, 0, 200 and buckets 0, 0, 3. That is face 15 of the first octant, so the
// result is 3 * 16 + 15 = 63.
int getsegment_libkorv4(int r, int g, int b, const fixcoef* key) {
    const KorvGenGeometry& t = tables();
    const int rgb[3] = {r, g, b};
    int octant = 0;
    unsigned long d[3];
    for (int c = 0; c < 3; ++c) {
        const int centre = korv_trunc_i32(key->center[c]);
        if (centre >= rgb[c]) octant |= 1 << c;
        // Taken in 64 bits, since the difference of two ints can overflow an int.
        const int64_t diff = int64_t(rgb[c]) - int64_t(centre);
        d[c] = (unsigned long)(diff < 0 ? -diff : diff) & 0xffff;
    }
    int i, j, k;
    getThreeNumber(d[0], d[1], d[2], &i, &j, &k);
    const int within = t.POStoNUM[(4 * i + j) * 4 + k];
    // A colour equal to the centre has no direction and skips this: octant 7 with within -1 gives
    // face 111.
    if (within < 0 && (d[0] | d[1] | d[2]) != 0) return face_around_vertex(t, octant, d);
    const int face = 16 * octant + within;
    if (face < 0 || face >= kNumFaces) {
        std::fputs("Korvanta: internal error at getsegment1\n", stderr);
        return 0;
    }
    return face;
}

int getsegment_libkorv4(float r, float g, float b, const fixcoef* key) {
    return getsegment_libkorv4(to_int(r), to_int(g), to_int(b), key);
}

int getsegment_libkorv4(const pixeli* c, const fixcoef* key) {
    return getsegment_libkorv4(int(c->r), int(c->g), int(c->b), key);
}

int getsegment_libkorv4(const pixelf* c, const fixcoef* key) {
    return getsegment_libkorv4(c->r, c->g, c->b, key);
}

// Fills the planes, gaps and dots of all three shells and no other field of the record.
// single_shell takes precedence over no_spill_shell. Returns 1 in all cases.
int korvcoef_libkorv4(fixcoef* key) {
    const KorvGenGeometry& g = tables();
    const bool single = key->flag & fixcoef_flag::single_shell;
    const bool noSpill = !single && (key->flag & fixcoef_flag::no_spill_shell);
    for (int f = 0; f < kNumFaces; ++f) {
        if (!face_ok(g, f)) continue;
        face_plane(g, f, key->mid_radius, key->center, key->mid_plane[f], &key->mid_gap[f],
                   &key->mid_dot[f]);
        const float* inner = single ? key->mid_radius : key->inner_radius;
        const float* outer = single || noSpill ? key->mid_radius : key->outer_radius;
        face_plane(g, f, inner, key->center, key->inner_plane[f], &key->inner_gap[f],
                   &key->inner_dot[f]);
        face_plane(g, f, outer, key->center, key->outer_plane[f], &key->outer_gap[f],
                   &key->outer_dot[f]);
    }
    return 1;
}

// The vertex lies at centre + radius * unit direction. For an axis outside the table it returns
// false and leaves point untouched.
bool getcoord_libkorv4(const float radius[kNumAxes], int axis, float point[3], const fixcoef* key) {
    const KorvGenGeometry& g = tables();
    if (axis < 0 || axis >= g.nArAxis) return false;
    for (int c = 0; c < 3; ++c)
        point[c] = key->center[c] + radius[axis] * g.axtable_libkorv4[axis][c];
    return true;
}

bool gettripoint_libkorv4(triangle* out, int face, const float radius[kNumAxes],
                          const fixcoef* key) {
    const KorvGenGeometry& g = tables();
    if (!face_ok(g, face)) return false;
    // The result of getcoord_libkorv4 can be ignored, because face_ok has already checked the
    // three axes.
    for (int i = 0; i < 3; ++i)
        getcoord_libkorv4(radius, g.surax_libkorv4[face][i], out->p[i], key);
    return true;
}

bool getgroup_libkorv4(int face, int axes[3]) {
    const KorvGenGeometry& g = tables();
    if (!face_ok(g, face)) return false;
    for (int i = 0; i < 3; ++i) axes[i] = g.surax_libkorv4[face][i];
    return true;
}

void kv_naiseki(const float a[3], const float b[3], float* out) {
    *out = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void kv_gaiseki(const float a[3], const float b[3], float out[3]) {
    // Computed into locals first, so out may be the same array as a or b.
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x, out[1] = y, out[2] = z;
}

void kv_vecLength(const float v[3], float* out) {
    *out = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

void kv_unitVect(const float v[3], float out[3]) {
    float len;
    kv_vecLength(v, &len);
    // A zero vector stays zero instead of being divided by zero.
    for (int c = 0; c < 3; ++c) out[c] = len > 0.0f ? v[c] / len : 0.0f;
}

// Uses e2 x e1, the order of face_plane, so the normal points inwards for a face wound as the
// tables wind it. It is not scaled to unit length: its length is twice the triangle's area.
void kv_getNormal(float out[3], const triangle* t) {
    float e2[3], e1[3];
    for (int c = 0; c < 3; ++c) e2[c] = t->p[2][c] - t->p[0][c], e1[c] = t->p[1][c] - t->p[0][c];
    kv_gaiseki(e2, e1, out);
}
