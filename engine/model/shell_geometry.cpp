/*
 * Builds the 66 axis directions and 128 triangular faces of a twice-subdivided octahedron at
 * compile time, and finds the face that a colour's direction from the key's centre falls in.
 * Generator and face search share one numbering, octant + 8 * first child + 32 * second child, so
 * neither can change alone. getcontrib uses the search to split a direction into weights for its
 * face's three axes. Keys flagged for generated geometry go to other tables and lookups, while
 * getgroup, getcoord, gettripoint and getsegmentbyaxis read the built-in tables whatever the key.
 */
#include "engine/model/shell_geometry.h"

#include <cmath>
#include <cstdio>

#include "engine/model/gen_geometry.h"
#include "platform/os/numeric.h"

namespace {

constexpr float vec_length_impl(float x, float y, float z) {
    // x in double, y and z squared in single: the rounding is part of every stored key.
    double sum = static_cast<double>(x) * static_cast<double>(x);
    sum += static_cast<double>(y * y);
    sum += static_cast<double>(z * z);
    return static_cast<float>(korv_sqrt_nearest(sum));
}

// Subdivision generator. The lists have fixed sizes (12 -> 48 -> 192 edges, 8 -> 32 -> 128
// faces), so it needs no allocation and runs at compile time.
struct GenEdge {
    // The direction from a to b matters: subdivide tells a face's two edge layouts apart by it.
    int a, b;
};
struct GenFace {
    // e0..e2 index the edge list of the current level; id is the face number, independent of the
    // position in the list.
    int e0, e1, e2, id;
};
constexpr int kMaxEdges = 192;

struct GenLists {
    GenEdge edges[kMaxEdges];
    int nedges;
    GenFace faces[kNumFaces];
    int nfaces;
};

// Splits each edge at its midpoint and each face into four. Faces look midpoints up through mid[],
// so neighbours share one axis and the count comes to exactly 6 + 12 + 48 = 66.
constexpr void subdivide(float (&ax)[kNumAxes][3], int& naxes, GenLists& cur, int shift) {
    int mid[kMaxEdges] = {};
    for (int i = 0; i < cur.nedges; ++i) {
        const GenEdge e = cur.edges[i];
        const int m = naxes++;
        // Midpoints stay on the flat octahedron face: (0.5, 0.5, 0) at the first level, (0.75,
        // 0.25, 0) at the second. That 3 to 1 ratio is what select_face tests.
        for (int c = 0; c < 3; ++c) ax[m][c] = ax[e.b][c] + (ax[e.a][c] - ax[e.b][c]) * 0.5f;
        mid[i] = m;
    }
    GenLists next{};
    for (int i = 0; i < cur.nedges; ++i) {
        // Both halves keep the old edge's direction; the first and second indices below rely on
        // this.
        next.edges[2 * i] = {cur.edges[i].a, mid[i]};
        next.edges[2 * i + 1] = {mid[i], cur.edges[i].b};
    }
    next.nedges = 2 * cur.nedges;
    // Shift 3 gives steps of 8, clear of the octant's three bits; shift 5 gives 32, clear of the
    // first child's two bits.
    const int step = 1 << shift;
    for (int f = 0; f < cur.nfaces; ++f) {
        const GenFace face = cur.faces[f];
        const int m0 = mid[face.e0], m1 = mid[face.e1], m2 = mid[face.e2];
        const int first0 = 2 * face.e0, second0 = first0 + 1;
        const int first1 = 2 * face.e1, second1 = first1 + 1;
        const int first2 = 2 * face.e2, second2 = first2 + 1;
        const int n0 = next.nedges++, n1 = next.nedges++, n2 = next.nedges++;
        const int id = face.id;
        next.faces[next.nfaces++] = {n0, n1, n2, id + 3 * step};
        // Corner children keep their parent's edge layout. The centre child gets the opposite one,
        // so the next level takes the other branch for it.
        if (cur.edges[face.e0].a == cur.edges[face.e2].a) {
            next.edges[n0] = {m2, m1};
            next.edges[n1] = {m0, m2};
            next.edges[n2] = {m0, m1};
            next.faces[next.nfaces++] = {first0, n1, first2, id};
            next.faces[next.nfaces++] = {second0, first1, n2, id + step};
            next.faces[next.nfaces++] = {n0, second1, second2, id + 2 * step};
        } else {
            next.edges[n0] = {m1, m2};
            next.edges[n1] = {m2, m0};
            next.edges[n2] = {m1, m0};
            next.faces[next.nfaces++] = {second0, n1, second2, id};
            next.faces[next.nfaces++] = {first0, second1, n2, id + step};
            next.faces[next.nfaces++] = {n0, first1, first2, id + 2 * step};
        }
    }
    // Replaced only now, because both loops above still read the old edges and faces.
    cur = next;
}

constexpr ShellTables generate_tables() {
    ShellTables t{};
    int naxes = 6;
    constexpr float kUnit[6][3] = {{1, 0, 0},  {0, 1, 0},  {0, 0, 1},
                                   {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < 3; ++c) t.axes[i][c] = kUnit[i][c];

    GenLists lists{};
    constexpr GenEdge kEdges[12] = {{1, 0}, {1, 5}, {1, 3}, {1, 2}, {0, 5}, {5, 3},
                                    {3, 2}, {2, 0}, {0, 4}, {5, 4}, {3, 4}, {2, 4}};
    // Three edge indices, then the octant code: 1 for positive red, 2 for green, 4 for blue. Face
    // {0, 4, 1, 3} has the corners +green, +red and -blue, hence 1 + 2 = 3.
    constexpr GenFace kFaces[8] = {{0, 4, 1, 3}, {1, 5, 2, 2},  {2, 6, 3, 6},   {3, 7, 0, 7},
                                   {9, 4, 8, 1}, {10, 5, 9, 0}, {11, 6, 10, 4}, {8, 7, 11, 5}};
    for (const GenEdge& e : kEdges) lists.edges[lists.nedges++] = e;
    for (const GenFace& f : kFaces) lists.faces[lists.nfaces++] = f;

    subdivide(t.axes, naxes, lists, 3);
    subdivide(t.axes, naxes, lists, 5);

    for (int f = 0; f < lists.nfaces; ++f) {
        const GenFace& face = lists.faces[f];
        // Stored under the id, so that select_face's answer indexes the table directly. These
        // three edge ends are distinct corners in both layouts.
        t.faces[face.id][0] = lists.edges[face.e0].a;
        t.faces[face.id][1] = lists.edges[face.e1].a;
        t.faces[face.id][2] = lists.edges[face.e2].b;
    }
    // Lengths are normalised only after both levels. Done between them, the second midpoints would
    // have a ratio of about 2.41 instead of 3, and the face search would no longer match the axes.
    for (int i = 0; i < kNumAxes; ++i) {
        const float len = vec_length_impl(t.axes[i][0], t.axes[i][1], t.axes[i][2]);
        for (int c = 0; c < 3; ++c) t.axes[i][c] = t.axes[i][c] / len;
    }
    return t;
}

constexpr ShellTables kTables = generate_tables();

// Second-level tests in single precision, both sides converted: a > 3b and 3a > b.
template <class T>
constexpr bool gt_thrice(T a, T b) {
    return static_cast<float>(a) > 3.0f * static_cast<float>(b);
}
template <class T>
constexpr bool thrice_gt(T a, T b) {
    return 3.0f * static_cast<float>(a) > static_cast<float>(b);
}

// Shared decision of getsegment and drawtritable; T is an integer (first level compared
// exactly) or float.
template <class T>
constexpr int select_face(int octant, T p1, T q1, T p2, T q2, T p3, T q3) {
    // Each p is one corner's share of the direction and q the sum of the other two. p1 > q1 means
    // a share over one half, gt_thrice over three quarters, thrice_gt over one quarter.
    if (p1 > q1) {
        if (gt_thrice(p1, q1)) return octant + 0;
        if (thrice_gt(p2, q2)) return octant + 32;
        if (thrice_gt(p3, q3)) return octant + 64;
        return octant + 96;
    }
    if (p2 > q2) {
        if (thrice_gt(p1, q1)) return octant + 8;
        if (gt_thrice(p2, q2)) return octant + 40;
        if (thrice_gt(p3, q3)) return octant + 72;
        return octant + 104;
    }
    if (p3 > q3) {
        if (thrice_gt(p1, q1)) return octant + 16;
        if (thrice_gt(p2, q2)) return octant + 48;
        if (gt_thrice(p3, q3)) return octant + 80;
        return octant + 112;
    }
    // No share exceeds one half, so this is the centre child. Its own corner children lie opposite
    // the large corners: q1 > 3 * p1 means a first share below one quarter.
    if (gt_thrice(q1, p1)) return octant + 24;
    if (gt_thrice(q2, p2)) return octant + 56;
    if (gt_thrice(q3, p3)) return octant + 88;
    return octant + 120;
}

// Octant and the three pairs from the signed differences.
template <class T>
int segment_from_diff(T dr, T dg, T db) {
    // A zero difference counts as negative, so a colour equal to the centre gets octant 0, fails
    // every comparison and lands on face 120.
    const int octant = (dr > 0 ? 1 : 0) | (dg > 0 ? 2 : 0) | (db > 0 ? 4 : 0);
    const T x = dr < 0 ? -dr : dr;
    const T y = dg < 0 ? -dg : dg;
    const T z = db < 0 ? -db : db;
    T u = x, w = z;
    // In these octants the table orders the corners green, red, blue; in the other four green,
    // blue, red. Without the swap the second and third children would trade numbers.
    if (octant == 0 || octant == 3 || octant == 5 || octant == 6) {
        u = z;
        w = x;
    }
    // Differences 100, 10, 5 give octant 7 and the pairs 10/105, 5/110 and 100/15. The third
    // exceeds three times its partner, so the face is 7 + 80 = 87.
    return select_face<T>(octant, y, u + w, w, y + u, u, y + w);
}

struct Vec3 {
    float x, y, z;
};

constexpr Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
constexpr float dot(const Vec3& a, const Vec3& b) {
    return (a.x * b.x + a.y * b.y) + a.z * b.z;
}
constexpr Vec3 sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
constexpr float length(const Vec3& v) {
    return vec_length_impl(v.x, v.y, v.z);
}
Vec3 axis_vec(const KorvGeometry& g, int axis) {
    return {g.axes[axis][0], g.axes[axis][1], g.axes[axis][2]};
}

void set3(float out[3], float a, float b, float c) {
    out[0] = a;
    out[1] = b;
    out[2] = c;
}

bool valid_face(int face) {
    return face >= 0 && face < kNumFaces;
}
bool valid_axis(int axis) {
    return axis >= 0 && axis < kNumAxes;
}

}  // namespace

// Constant-initialised: valid before any dynamic initialiser of any file runs.
constinit const float (&axtable)[kNumAxes][3] = kTables.axes;
constinit const int32_t (&surax)[kNumFaces][3] = kTables.faces;

// The tables are final from load; rebuilding them is nothing to do.
void gen_axtable() {}

// Returns a fresh copy; axtable and surax stay bound to kTables.
ShellTables build_shell_tables() {
    return generate_tables();
}

float korv_vec_length(float x, float y, float z) {
    return vec_length_impl(x, y, z);
}

// Both tables switch together, because the face entries are indices into the axis table of the
// same geometry.
KorvGeometry korv_geometry(const fixcoef* key) {
    if (key->flag & fixcoef_flag::generated_geometry) {
        const KorvGenGeometry& g = korv_gen_geometry();
        return {g.axtable_libkorv4, g.surax_libkorv4};
    }
    return {axtable, surax};
}

bool korv_face_axes(const fixcoef* key, int face, int axes[3]) {
    if (key->flag & fixcoef_flag::generated_geometry) return getgroup_libkorv4(face, axes);
    return getgroup(face, axes);
}

int getsegment(const pixeli* colour, const fixcoef* key) {
    if (key->flag & fixcoef_flag::generated_geometry) return getsegment_libkorv4(colour, key);
    // 64-bit differences: a centre from a damaged key cannot overflow them.
    const int64_t dr = int64_t{colour->r} - korv_trunc_i32(key->center[0]);
    const int64_t dg = int64_t{colour->g} - korv_trunc_i32(key->center[1]);
    const int64_t db = int64_t{colour->b} - korv_trunc_i32(key->center[2]);
    return segment_from_diff<int64_t>(dr, dg, db);
}

int getsegment(const pixelf* colour, const fixcoef* key) {
    if (key->flag & fixcoef_flag::generated_geometry) return getsegment_libkorv4(colour, key);
    // NaN differences fail every comparison and give face 120.
    return segment_from_diff<float>(colour->r - key->center[0], colour->g - key->center[1],
                                    colour->b - key->center[2]);
}

// The pairs must already be in the octant's order: the swap done in segment_from_diff is not
// repeated here.
int drawtritable(int octant, int p1, int q1, int p2, int q2, int p3, int q3) {
    return select_face<int>(octant, p1, q1, p2, q2, p3, q3);
}

int drawtritable(int octant, float p1, float q1, float p2, float q2, float p3, float q3) {
    return select_face<float>(octant, p1, q1, p2, q2, p3, q3);
}

namespace {

// A direction this close to an axis (sine of the angle) takes that axis's whole weight.
constexpr float kOnAxis = 0.0001f;
// Rounding slack of the edge parameter t. n = A0 x u carries an absolute rounding error of a
// few 1e-8, so the error of t grows as |n| shrinks; beyond this slack the direction truly
// misses the edge (getsegment places directions in their cone to about 1e-7).
constexpr float kEdgeSlack = 1e-6f;
constexpr float kNormalRounding = 2e-7f;

void axis_message(int which) {
    std::fprintf(stderr, "Error : Axis mis-definision (%d)\n", which);
}

}  // namespace

// Finds where the ray along the colour's direction pierces the flat triangle spanned by its face's
// unit axes, and returns that point's weights. contrib is written only with kContribOk and then
// sums to 1 up to rounding; axes may already be filled when an error is returned.
int getcontrib(const pixeli* colour, int axes[3], float contrib[3], const fixcoef* key) {
    const Vec3 d = {static_cast<float>(colour->r) - key->center[0],
                    static_cast<float>(colour->g) - key->center[1],
                    static_cast<float>(colour->b) - key->center[2]};
    const float len = length(d);
    if (!(len >= 1.0f)) return kContribAtCenter;  // also a NaN centre

    // The face and its axes in the key's own geometry, so the weights go to the radii the key
    // keys with.
    const KorvGeometry geometry = korv_geometry(key);
    int face_axes[3];
    if (!korv_face_axes(key, getsegment(colour, key), face_axes)) return kContribOffEdge;
    for (int k = 0; k < 3; ++k) {
        if (!valid_axis(face_axes[k])) return kContribOffEdge;
        axes[k] = face_axes[k];
    }
    const Vec3 a0 = axis_vec(geometry, axes[0]), a1 = axis_vec(geometry, axes[1]),
               a2 = axis_vec(geometry, axes[2]);
    const Vec3 u = {d.x / len, d.y / len, d.z / len};

    if (length(cross(u, a1)) < kOnAxis) {
        set3(contrib, 0.0f, 1.0f, 0.0f);
        return kContribOk;
    }
    if (length(cross(u, a2)) < kOnAxis) {
        set3(contrib, 0.0f, 0.0f, 1.0f);
        return kContribOk;
    }
    // Normal of the plane through A0 and the direction. Its length is the sine of the angle
    // between them, so it doubles as the on-axis test for A0.
    const Vec3 n = cross(a0, u);
    const float nlen = length(n);
    if (nlen < kOnAxis) {
        set3(contrib, 1.0f, 0.0f, 0.0f);
        return kContribOk;
    }

    // The tests below scale with |n|: n shrinks with the angle between u and A0, and an
    // absolute bound rejected valid directions near A0.
    const Vec3 e = sub(a1, a2);
    // The plane cuts the edge opposite A0 at A1 + t * (A2 - A1), with t = 0 at A1 and 1 at A2. A k
    // near zero means plane and edge are almost parallel, and the division would blow up.
    const float k = dot(n, e);
    if (std::fabs(k) < 0.0001f * nlen) {
        axis_message(1);
        return kContribAxisError1;
    }
    float t = dot(a1, n) / k;
    // About 0.002 at |n| = 0.0001, but only 0.000002 at |n| = 0.2. An overshoot within the slack
    // is clamped, which keeps the weights from going negative.
    const float slack = kEdgeSlack + kNormalRounding / nlen;
    if (t > 1.0f) {
        if (!(t <= 1.0f + slack)) return kContribOffEdge;
        t = 1.0f;
    } else if (t < 0.0f) {
        if (!(t >= -slack)) return kContribOffEdge;
        t = 0.0f;
    } else if (!(t == t)) {
        return kContribOffEdge;
    }

    // m lies in that plane at right angles to the direction, so the point between A0 and q whose
    // product with m is zero is on the ray.
    const Vec3 m = cross(u, n);
    const float mlen = length(m);
    if (mlen < 0.00001f * nlen) {
        axis_message(2);
        return kContribAxisError2;
    }
    const Vec3 q = {a1.x - t * e.x, a1.y - t * e.y, a1.z - t * e.z};
    const float g = dot(sub(a0, q), m);
    if (std::fabs(g) < 0.00001f * mlen) {
        axis_message(3);
        return kContribAxisError3;
    }
    // Fraction of the way from A0 to the edge point q.
    float v = dot(a0, m) / g;
    if (v < 0.0f) v = 0.0f;
    if (v > 1.0f) v = 1.0f;
    // With t = 0.25 and v = 0.8 the weights are 0.2, 0.6 and 0.2.
    set3(contrib, 1.0f - v, (1.0f - t) * v, t * v);
    return kContribOk;
}

// Faces come in ascending order. The six octahedron corners (axes 0..5) touch four faces and the
// other axes six, so the entries of faces past the returned count are left unwritten.
int getsegmentbyaxis(int axis, int faces[6]) {
    int count = 0;
    if (!valid_axis(axis)) return 0;
    for (int f = 0; f < kNumFaces; ++f) {
        if (surax[f][0] == axis || surax[f][1] == axis || surax[f][2] == axis) {
            faces[count++] = f;
            if (count == 6) return 6;
        }
    }
    return count;
}

bool getgroup(int face, int axes[3]) {
    if (!valid_face(face)) return false;
    for (int k = 0; k < 3; ++k) axes[k] = surax[face][k];
    return true;
}

// The axis must be within 0..65; it is used as an index unchecked, as is the face in gettripoint.
void getcoord(const float radius[kNumAxes], int axis, float point[3], const float center[3]) {
    for (int c = 0; c < 3; ++c) point[c] = center[c] + radius[axis] * axtable[axis][c];
}

// Corners follow surax order, which decides the sign of getnormal's result.
void gettripoint(float points[9], int face, const float radius[kNumAxes], const float center[3]) {
    for (int k = 0; k < 3; ++k) getcoord(radius, surax[face][k], points + 3 * k, center);
}

// Not normalised: the length is twice the triangle's area. Corners (1,0,0), (0,1,0), (0,0,1) give
// (-1,-1,-1), pointing towards the origin; swapping two corners flips it.
void getnormal(float normal[3], const float points[9]) {
    const Vec3 p0 = {points[0], points[1], points[2]};
    const Vec3 e1 = sub({points[3], points[4], points[5]}, p0);
    const Vec3 e2 = sub({points[6], points[7], points[8]}, p0);
    const Vec3 n = cross(e2, e1);
    set3(normal, n.x, n.y, n.z);
}

// Tests a box, not a distance: each channel must be strictly within the tolerance, so a tolerance
// of 0 matches nothing.
bool iscenter(const pixelf* colour, const fixcoef* key) {
    const float tol = key->center_tol;
    return std::fabs(colour->r - key->center[0]) < tol &&
           std::fabs(colour->g - key->center[1]) < tol &&
           std::fabs(colour->b - key->center[2]) < tol;
}

// Compares whole numbers against the truncated centre. For a centre of 100.7, a channel of 101 is
// 1 away here but 0.3 away in the pixelf overload, so a tolerance of 0.5 gives different answers.
bool iscenter(const pixeli* colour, const fixcoef* key) {
    const float tol = key->center_tol;
    const auto off = [](uint16_t c, float centre) {
        const int64_t diff = int64_t{c} - korv_trunc_i32(centre);
        return static_cast<float>(diff < 0 ? -diff : diff);
    };
    return off(colour->r, key->center[0]) < tol && off(colour->g, key->center[1]) < tol &&
           off(colour->b, key->center[2]) < tol;
}
