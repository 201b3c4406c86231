/*
 * Checks the table of directions around a key's centre, the lookup from a colour to one of its
 * faces, and the planes laid over those faces. A lookup works on the colour's offset from the
 * centre and yields a face number; surax_libkorv4 turns that into three axis numbers, and
 * axtable_libkorv4 gives their unit vectors. The tests follow this path by hand and compare the
 * outcome with the lookup. korvcoef_libkorv4 uses the same faces with the radii of a key to fill
 * its planes and gaps. The table is one object shared by the whole process, also when several
 * threads ask for it first.
 */
#include "engine/model/gen_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

float dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The numbers are those of an octahedron with each edge cut into 4: 4 * 4 * 4 + 2 = 66 vertices
// and 8 * 4 * 4 = 128 triangles.
TEST(GenGeometry, SixtySixAxesAndOneHundredTwentyEightFaces) {
    const KorvGenGeometry& g = korv_gen_geometry();
    EXPECT_EQ(g.nArAxis, 66);
    EXPECT_EQ(g.nArPoly, 128);
    EXPECT_EQ(g.nDiv, 4);
    // Axis 0 is the first vertex of the first face: (1, 0, 0).
    EXPECT_EQ(g.surax_libkorv4[0][0], 0);
    EXPECT_EQ(g.axtable_libkorv4[0][0], 1.0f);
    EXPECT_EQ(g.axtable_libkorv4[0][1], 0.0f);
    int corners = 0;
    for (int a = 0; a < 66; ++a) {
        EXPECT_NEAR(std::sqrt(dot3(g.axtable_libkorv4[a], g.axtable_libkorv4[a])), 1.0f, 1e-6f);
        int neighbours = 0;
        // Unused neighbour slots are negative, so counting the others gives the number of
        // neighbours.
        for (int s : g.axisToAxis[a]) neighbours += s >= 0;
        EXPECT_TRUE(neighbours == 6 || neighbours == 4) << "axis " << a;
        corners += neighbours == 4;
    }
    EXPECT_EQ(corners, 6) << "the six octant corners have four neighbours";
    // Inner sets ignore vertex order, so a face listed twice with its corners rotated or reversed
    // would still count once.
    std::set<std::set<int>> distinct;
    for (int f = 0; f < 128; ++f) {
        const int* t = g.surax_libkorv4[f];
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(t[i] >= 0 && t[i] < 66);
        distinct.insert({t[0], t[1], t[2]});
        // Vertices run so that P0 . ((P1 - P0) x (P2 - P0)) is not negative.
        const float* p0 = g.axtable_libkorv4[t[0]];
        const float* p1 = g.axtable_libkorv4[t[1]];
        const float* p2 = g.axtable_libkorv4[t[2]];
        float e1[3], e2[3], n[3];
        for (int c = 0; c < 3; ++c) e1[c] = p1[c] - p0[c], e2[c] = p2[c] - p0[c];
        // The cross product of the two edges is the face normal. With this vertex order it points
        // away from the origin, and the plane code depends on that sign.
        kv_gaiseki(e1, e2, n);
        EXPECT_GE(dot3(p0, n), 0.0f) << "face " << f;
    }
    EXPECT_EQ(distinct.size(), 128u);
}

TEST(GenGeometry, BucketsOfTheFirstOctant) {
    const KorvGenGeometry& g = korv_gen_geometry();
    int filled = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) {
                const int v = g.POStoNUM[(4 * i + j) * 4 + k];
                const int s = i + j + k;
                // Sum 3 has 10 combinations and sum 2 has 6, which makes the 16 triangles of one
                // octant. Buckets with another sum hold a negative number.
                EXPECT_EQ(v >= 0, s == 2 || s == 3) << i << j << k;
                filled += v >= 0;
            }
    EXPECT_EQ(filled, 16);
    EXPECT_EQ(g.POStoNUM[(4 * 3 + 0) * 4 + 0], 0) << "face 0 is bucket (3, 0, 0)";
    EXPECT_EQ(g.POStoNUM[(4 * 0 + 0) * 4 + 3], 15) << "face 15 is bucket (0, 0, 3)";
}

TEST(GenGeometry, LookupFindsTheFaceWhoseConeHoldsTheColour) {
    fixcoef key{};
    key.center[0] = 30000.0f, key.center[1] = 31000.0f, key.center[2] = 29000.0f;
    // The backing colour itself: octant 7, bucket (0, 0, 0), which has no face: 111.
    EXPECT_EQ(getsegment_libkorv4(30000, 31000, 29000, &key), 111);
    const KorvGenGeometry& g = korv_gen_geometry();
    std::mt19937 rng(7);
    // Offsets up to 25000 around centres of 29000 to 31000 keep the channels between 4000 and
    // 56000, so the casts to 16 bits below cannot wrap.
    std::uniform_int_distribution<int> d(-25000, 25000);
    int checked = 0;
    for (int n = 0; n < 3000; ++n) {
        const int dx = d(rng), dy = d(rng), dz = d(rng);
        // Colours this near a coordinate plane lie next to the border between octants, where the
        // neighbouring face is as good an answer.
        if (std::abs(dx) < 50 || std::abs(dy) < 50 || std::abs(dz) < 50) continue;
        const pixeli c = {uint16_t(30000 + dx), uint16_t(31000 + dy), uint16_t(29000 + dz), 0};
        const int f = getsegment_libkorv4(&c, &key);
        ASSERT_TRUE(f >= 0 && f < 128);
        const pixelf cf = {float(c.r) + 0.75f, float(c.g) + 0.25f, float(c.b), 0.0f};
        EXPECT_EQ(getsegment_libkorv4(&cf, &key), f) << "float colours truncate";
        // The direction in the face's three axes has weights of one sign (off the edges).
        const float dir[3] = {float(int(c.r) - 30000), float(int(c.g) - 31000),
                              float(int(c.b) - 29000)};
        const int* t = g.surax_libkorv4[f];
        const float* a0 = g.axtable_libkorv4[t[0]];
        const float* a1 = g.axtable_libkorv4[t[1]];
        const float* a2 = g.axtable_libkorv4[t[2]];
        float c12[3], c20[3], c01[3];
        kv_gaiseki(a1, a2, c12);
        kv_gaiseki(a2, a0, c20);
        kv_gaiseki(a0, a1, c01);
        // Cramer's rule: the direction is written as w0 * a0 + w1 * a1 + w2 * a2, each weight
        // being the dot product with the cross product of the other two axes, over the
        // determinant. Weights that are not negative put the colour inside the cone.
        const float det = dot3(a0, c12);
        const float w0 = dot3(dir, c12) / det, w1 = dot3(dir, c20) / det, w2 = dot3(dir, c01) / det;
        const float len = std::sqrt(dot3(dir, dir));
        // The tolerance grows with the distance from the centre, for instance -20 at a length of
        // 10000, because colours close to an edge may fall slightly outside.
        EXPECT_GE(std::min({w0, w1, w2}), -2e-3f * len) << "face " << f;
        ++checked;
    }
    // Makes sure the filter above did not skip so many samples that the loop proved little.
    EXPECT_GT(checked, 2000);
    // NaN and huge float channels are limited before truncation.
    const float nan = std::nanf("");
    // Which face comes back does not matter. The point is that it can be used as an index without
    // a range check.
    const int f = getsegment_libkorv4(nan, 1e30f, -1e30f, &key);
    EXPECT_TRUE(f >= 0 && f < 128);
}

// Colours exactly on a vertex direction, where the buckets have no triangle for the octant
// corners and the vertices between the green and blue corners: the face found still has that
// vertex, so its planes cross the colour's ray where the shell does.
TEST(GenGeometry, ColoursOnEveryVertexGetAFaceAroundIt) {
    fixcoef key{};
    key.center[0] = 30000.0f, key.center[1] = 31000.0f, key.center[2] = 29000.0f;
    const KorvGenGeometry& g = korv_gen_geometry();
    for (int octant = 0; octant < 8; ++octant) {
        for (int i = 0; i <= 4; ++i) {
            for (int j = 0; i + j <= 4; ++j) {
                // The three steps add up to 4, which gives the 15 grid points of an octant. Points
                // on its borders are visited again from the neighbouring octants.
                const int k = 4 - i - j;
                const int step[3] = {i, j, k};
                int d[3];
                // Bit c of octant makes channel c negative. Octant 5 has bits 0 and 2 set, so the
                // steps (1, 2, 1) become (-1000, 2000, -1000).
                for (int c = 0; c < 3; ++c) d[c] = (octant >> c & 1 ? -1 : 1) * 1000 * step[c];
                const int f = getsegment_libkorv4(30000 + d[0], 31000 + d[1], 29000 + d[2], &key);
                ASSERT_TRUE(f >= 0 && f < 128);
                const float len = std::sqrt(float(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
                bool has_vertex = false;
                for (int v : g.surax_libkorv4[f]) {
                    const float* a = g.axtable_libkorv4[v];
                    const float cosine = (a[0] * d[0] + a[1] * d[1] + a[2] * d[2]) / len;
                    // A cosine above 0.99999 means less than about 0.3 degrees apart, far less
                    // than the spacing of the axes, so only the vertex itself can pass.
                    has_vertex = has_vertex || cosine > 0.99999f;
                }
                EXPECT_TRUE(has_vertex) << "octant " << octant << " (" << i << ", " << j << ", "
                                        << k << "): face " << f;
            }
        }
    }
}

TEST(GenGeometry, FaceIndicesAreChecked) {
    // The -7 is no valid axis, so it shows that a refused index leaves the output alone.
    int axes[3] = {-7, -7, -7};
    EXPECT_FALSE(getgroup_libkorv4(128, axes));
    EXPECT_FALSE(getgroup_libkorv4(-1, axes));
    EXPECT_EQ(axes[0], -7);
    EXPECT_TRUE(getgroup_libkorv4(127, axes));
    float radius[66];
    for (float& r : radius) r = 1000.0f;
    fixcoef key{};
    triangle t{};
    EXPECT_FALSE(gettripoint_libkorv4(&t, 500, radius, &key));
    float p[3];
    // Valid axes end at 65, so 66 is the first one past the table and has to be refused.
    EXPECT_FALSE(getcoord_libkorv4(radius, 66, p, &key));
    EXPECT_TRUE(getcoord_libkorv4(radius, 0, p, &key));
    // Axis 0 is (1, 0, 0) and the centre is zero, so a radius of 1000 gives the point (1000, 0,
    // 0).
    EXPECT_EQ(p[0], 1000.0f);
    int i, j, k;
    getThreeNumber(0, 0, 0, &i, &j, &k);
    EXPECT_EQ(i + j + k, 0);
    // The steps (1, 1, 2) add up to 4, a sum without a face. Lowering red gives (0, 1, 2) with sum
    // 3, which has one.
    getThreeNumber(1, 1, 2, &i, &j, &k);  // on the grid lines: red moved down a half step
    EXPECT_EQ(i, 0);
    EXPECT_EQ(j, 1);
    EXPECT_EQ(k, 2);
}

TEST(GenGeometry, PlanesPointTowardTheCentre) {
    fixcoef key{};
    key.center[0] = 20000.0f, key.center[1] = 40000.0f, key.center[2] = 10000.0f;
    for (int a = 0; a < 66; ++a) {
        key.inner_radius[a] = 3000.0f;
        // The middle radii run from 8000 to 8650, so the shells stay nested while the faces tilt a
        // little and do not all have regular corners.
        key.mid_radius[a] = 8000.0f + 10.0f * a;
        key.outer_radius[a] = 15000.0f;
    }
    EXPECT_EQ(korvcoef_libkorv4(&key), 1);
    for (int f = 0; f < 128; ++f) {
        EXPECT_LT(key.mid_gap[f], 0.0f) << "face " << f;
        // A plane further out has a gap further below zero, so the order of the gaps mirrors the
        // order of the shells.
        EXPECT_LT(key.outer_gap[f], key.mid_gap[f]);
        triangle t;
        ASSERT_TRUE(gettripoint_libkorv4(&t, f, key.mid_radius, &key));
        float n[3];
        kv_getNormal(n, &t);
        // Exact equality is meant: the stored plane must come from the same triangle and the same
        // normal calculation, with no extra rounding step.
        EXPECT_EQ(n[0], key.mid_plane[f][0]);
    }
    key.flag = fixcoef_flag::single_shell;
    korvcoef_libkorv4(&key);
    // With single_shell set, inner and outer take over the middle shell although their radii in
    // the key are still 3000 and 15000.
    EXPECT_EQ(key.inner_plane[5][2], key.mid_plane[5][2]);
    EXPECT_EQ(key.outer_gap[9], key.mid_gap[9]);
}

TEST(GenGeometry, FirstUseFromSeveralThreadsSeesOneTable) {
    // Sized before the threads start, so each one writes its own slot and the vector never
    // reallocates. The slots are read only after the joins.
    std::vector<const KorvGenGeometry*> seen(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { seen[t] = &korv_gen_geometry(); });
    for (auto& t : threads) t.join();
    for (const auto* s : seen) EXPECT_EQ(s, &korv_gen_geometry());
}

}  // namespace
