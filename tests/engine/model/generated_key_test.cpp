// Keys on the generated geometry (flag generated_geometry): the lookups, the weights and every
// shell operator follow the generated axes and faces. The generated geometry cuts the octants
// as the fixed one does, so a key renumbered onto it (support/geometry_map.h) must tune as its
// fixed twin does, axis for axis.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "engine/model/gen_geometry.h"
#include "engine/model/shell_crossings.h"
#include "engine/model/shell_geometry.h"
#include "engine/model/shell_tuning.h"
#include "engine/model/tune_axis.h"
#include "support/geometry_map.h"

namespace {

// The longest offset in these tests is 14000. The smallest channel then falls to 15000 - 14000 =
// 1000 and the largest rises to 42000 + 14000 = 56000, so colour_at stays inside the 16-bit range.
// A longer offset needs these sums done again.
constexpr float kCentre[3] = {20000.0f, 42000.0f, 15000.0f};

// A green backing with shells that differ per axis (smoothly, so no face is degenerate).
fixcoef rough_key() {
    // Value initialisation zeroes the fields not set below, the geometry flag among them, which
    // leaves this a key on the fixed geometry.
    fixcoef key{};
    for (int c = 0; c < 3; ++c) key.center[c] = kCentre[c];
    for (int a = 0; a < kNumAxes; ++a) {
        // The remainders stay within 0 to 10, 0 to 12 and 0 to 16, so the radii stay within 1500
        // to 1870, 5000 to 5636 and 11000 to 12456, and the shells never cross. Axis 3, for
        // example, gets 1500 + 37 * 10 = 1870, 5000 + 53 * 2 = 5106 and 11000 + 91 * 9 = 11819.
        key.inner_radius[a] = 1500.0f + 37.0f * float((a * 7) % 11);
        key.mid_radius[a] = 5000.0f + 53.0f * float((a * 5) % 13);
        key.outer_radius[a] = 11000.0f + 91.0f * float((a * 3) % 17);
    }
    return key;
}

pixeli colour_at(const float d[3]) {
    // The conversion drops the fraction, so the pixel can lie up to about one step per channel
    // away from kCentre + d. Checks that need the true direction recompute it from the pixel.
    return {uint16_t(kCentre[0] + d[0]), uint16_t(kCentre[1] + d[1]), uint16_t(kCentre[2] + d[2]),
            0};
}

// Smallest weight of the direction d in the cone of three unit axes (negative outside it).
float min_weight(const float d[3], const float* a0, const float* a1, const float* a2) {
    const auto cross = [](const float* u, const float* v, float* o) {
        o[0] = u[1] * v[2] - u[2] * v[1];
        o[1] = u[2] * v[0] - u[0] * v[2];
        o[2] = u[0] * v[1] - u[1] * v[0];
    };
    const auto dot = [](const float* u, const float* v) {
        return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    };
    // The weights solve d = w0 * a0 + w1 * a1 + w2 * a2 by Cramer's rule: w0 is d . (a1 x a2) over
    // the determinant, and the other two follow by rotation. With the axes x, y, z and d = (3, 4,
    // 0) the determinant is 1 and the length 5, giving 0.6, 0.8 and 0. The result 0 says that d
    // lies on a border.
    float c12[3], c20[3], c01[3];
    cross(a1, a2, c12);
    cross(a2, a0, c20);
    cross(a0, a1, c01);
    const float det = dot(a0, c12);
    // Dividing by the length makes the weight independent of the colour's distance from the
    // backing, so one margin fits all distances. d must not be zero.
    const float len = std::sqrt(dot(d, d));
    return std::min({dot(d, c12), dot(d, c20), dot(d, c01)}) / det / len;
}

// Directions spread over the sphere, each at least `margin` (in weight) inside its fixed face,
// so the two lookups agree on the triangle.
std::vector<std::array<float, 3>> directions_off_borders(int n, float margin) {
    std::mt19937 rng(11);
    // Three independent normal values have a joint density that depends on their length alone, so
    // once scaled to length 1 they are spread evenly over the sphere.
    std::normal_distribution<float> g(0.0f, 1.0f);
    const fixcoef key = rough_key();
    std::vector<std::array<float, 3>> out;
    // Rejected directions are drawn again, so the margin must be small enough for some part of a
    // face to satisfy it; otherwise the loop would not end.
    while (static_cast<int>(out.size()) < n) {
        float d[3] = {g(rng), g(rng), g(rng)};
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (len < 1e-3f) continue;
        for (float& v : d) v /= len;
        // The temporary array lives until the end of the full expression, which is long enough for
        // colour_at to read through the pointer.
        const pixeli p =
            colour_at(std::array<float, 3>{d[0] * 3000, d[1] * 3000, d[2] * 3000}.data());
        // The margin is tested on the rounded pixel, since that is what the lookup sees. Callers
        // rescale the unrounded direction: at 900, the shortest distance used, rounding turns it
        // by about sqrt(3) / 900 = 0.002 at most, well under the margin of 0.05 asked for there.
        const float dd[3] = {float(p.r) - kCentre[0], float(p.g) - kCentre[1],
                             float(p.b) - kCentre[2]};
        const int* t = surax[getsegment(&p, &key)];
        if (min_weight(dd, axtable[t[0]], axtable[t[1]], axtable[t[2]]) < margin) continue;
        out.push_back({d[0], d[1], d[2]});
    }
    return out;
}

TEST(GeneratedKey, TheTwoGeometriesDifferInNumberingOnly) {
    const std::array<int, kNumAxes> map = geometry_map::generated_to_fixed();
    // The map is indexed by generated axis and holds fixed axes. A fixed axis used twice would
    // leave the set smaller than kNumAxes, so the size check proves the renumbering one to one.
    std::set<int> fixed_axes(map.begin(), map.end());
    EXPECT_EQ(fixed_axes.count(-1), 0u);
    EXPECT_EQ(fixed_axes.size(), size_t{kNumAxes}) << "one fixed axis for each generated one";
    // Faces are held as sets of axes, so neither the face number nor the order of the three
    // corners matters in the comparison.
    std::set<std::set<int>> fixed_faces;
    for (const auto& f : surax) fixed_faces.insert({f[0], f[1], f[2]});
    const KorvGenGeometry& g = korv_gen_geometry();
    for (int f = 0; f < kNumFaces; ++f) {
        const int* t = g.surax_libkorv4[f];
        EXPECT_EQ(fixed_faces.count({map[t[0]], map[t[1]], map[t[2]]}), 1u) << "face " << f;
    }
}

TEST(GeneratedKey, LookupsFollowTheKeysGeometry) {
    const fixcoef fixed = rough_key();
    const fixcoef generated = geometry_map::to_generated(fixed);
    const std::array<int, kNumAxes> map = geometry_map::generated_to_fixed();
    const KorvGenGeometry& g = korv_gen_geometry();
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> any(0, 65535);
    for (int n = 0; n < 4000; ++n) {
        const pixeli p = {uint16_t(any(rng)), uint16_t(any(rng)), uint16_t(any(rng)), 0};
        // Each 16-bit value is exact in a float, so the float lookup is given the very same colour
        // and must find the same face.
        const pixelf pf = {float(p.r), float(p.g), float(p.b), 0.0f};
        const int face = getsegment(&p, &generated);
        ASSERT_EQ(face, getsegment_libkorv4(&p, &generated));
        ASSERT_EQ(getsegment(&pf, &generated), face);
        int axes[3];
        ASSERT_TRUE(korv_face_axes(&generated, face, axes));
        // The order of the axes is compared too, because weights are matched to axes by position.
        for (int k = 0; k < 3; ++k) ASSERT_EQ(axes[k], g.surax_libkorv4[face][k]);
        // The same triangle as the fixed lookup finds, unless the colour is on its border.
        const int fixed_face = getsegment(&p, &fixed);
        const std::set<int> want = {surax[fixed_face][0], surax[fixed_face][1],
                                    surax[fixed_face][2]};
        // The generated axes are translated to fixed numbers first; the raw indices of the two
        // geometries cannot be compared.
        const std::set<int> got = {map[axes[0]], map[axes[1]], map[axes[2]]};
        if (want != got) {
            const float d[3] = {float(p.r) - kCentre[0], float(p.g) - kCentre[1],
                                float(p.b) - kCentre[2]};
            const int* t = surax[fixed_face];
            // On a border two triangles hold the colour equally well and each lookup may pick its
            // own. A mismatch is accepted only where the smallest weight in the fixed triangle is
            // below 0.001.
            EXPECT_LT(min_weight(d, axtable[t[0]], axtable[t[1]], axtable[t[2]]), 1e-3f)
                << p.r << "," << p.g << "," << p.b;
        }
    }
    // Face indices are checked in both geometries.
    int axes[3] = {-9, -9, -9};
    for (const fixcoef* key : {&fixed, &generated}) {
        EXPECT_FALSE(korv_face_axes(key, kNumFaces, axes));
        EXPECT_FALSE(korv_face_axes(key, -1, axes));
        EXPECT_EQ(axes[0], -9);
    }
    // This compares the addresses of the tables, not their contents: each key must be led to the
    // shared table itself.
    EXPECT_EQ(korv_geometry(&generated).axes, g.axtable_libkorv4);
    EXPECT_EQ(korv_geometry(&fixed).axes, axtable);
}

// The weights go to the generated axes, and are those of the fixed twin's matching axes.
TEST(GeneratedKey, GetcontribWeighsTheGeneratedAxes) {
    const fixcoef fixed = rough_key();
    const fixcoef generated = geometry_map::to_generated(fixed);
    const std::array<int, kNumAxes> map = geometry_map::generated_to_fixed();
    const KorvGenGeometry& g = korv_gen_geometry();
    for (const auto& u : directions_off_borders(500, 0.01f)) {
        const float d[3] = {u[0] * 4000, u[1] * 4000, u[2] * 4000};
        const pixeli p = colour_at(d);
        int ga[3], fa[3];
        float gw[3], fw[3];
        ASSERT_EQ(getcontrib(&p, ga, gw, &generated), kContribOk);
        ASSERT_EQ(getcontrib(&p, fa, fw, &fixed), kContribOk);
        const int face = getsegment_libkorv4(&p, &generated);
        float sum[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(ga[k], g.surax_libkorv4[face][k]);
            // Summing weight times axis rebuilds the direction from the answer, which catches
            // weights that are right in size but paired with the wrong axis.
            for (int c = 0; c < 3; ++c) sum[c] += gw[k] * g.axtable_libkorv4[ga[k]][c];
            // The fixed twin weighs the same direction on the same axis alike.
            const int j = int(std::find(fa, fa + 3, map[ga[k]]) - fa);
            // When the axis is missing, find returns the end and j becomes 3; stopping here keeps
            // fw[j] inside its array.
            ASSERT_LT(j, 3) << "the twin's face has the same axes";
            EXPECT_NEAR(gw[k], fw[j], 1e-4f);
        }
        // The weighted axes point where the colour lies.
        const float dd[3] = {float(p.r) - kCentre[0], float(p.g) - kCentre[1],
                             float(p.b) - kCentre[2]};
        // Both vectors are scaled to length 1, so this part checks direction only. The size of the
        // weights is covered by the comparison with the twin and by the exact 1.0 below.
        const float len = std::sqrt(dd[0] * dd[0] + dd[1] * dd[1] + dd[2] * dd[2]);
        const float slen = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(sum[c] / slen, dd[c] / len, 1e-3f);
    }
    // A colour exactly on a generated axis (the vertices of each octant's cut, corners and
    // edges included) takes that axis's whole weight.
    for (int octant = 0; octant < 8; ++octant) {
        // The steps i, j and 4 - i - j add up to 4, which gives 15 points per octant. Points with
        // a zero step are shared by neighbouring octants and come up more than once.
        for (int i = 0; i <= 4; ++i) {
            for (int j = 0; i + j <= 4; ++j) {
                const int step[3] = {i, j, 4 - i - j};
                float d[3];
                // Bit c of the octant sets the sign of channel c. Octant 5 with the steps 1, 2, 1
                // gives (-900, 1800, -900). These offsets are whole numbers, so colour_at loses
                // nothing and the colour sits exactly on the axis.
                for (int c = 0; c < 3; ++c)
                    d[c] = float((octant >> c & 1 ? -1 : 1) * 900 * step[c]);
                const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                int on = -1;
                for (int a = 0; a < kNumAxes; ++a) {
                    const float* v = g.axtable_libkorv4[a];
                    // With unit axes the dot product over the length is the cosine of the angle;
                    // above 0.99999 the two are within about 0.26 degrees.
                    if ((v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / len > 0.99999f) on = a;
                }
                ASSERT_GE(on, 0);
                const pixeli p = colour_at(d);
                int axes[3];
                float w[3];
                ASSERT_EQ(getcontrib(&p, axes, w, &generated), kContribOk) << "axis " << on;
                // Several faces meet at an axis and the lookup may return one or another, so the
                // test looks for the largest weight rather than a fixed position.
                const int k = int(std::max_element(w, w + 3) - w);
                EXPECT_EQ(axes[k], on);
                EXPECT_EQ(w[k], 1.0f) << "axis " << on;
            }
        }
    }
}

using ShellOpFn = int (*)(pixeli*, int, int, fixcoef*);
using NudgeFn = int (*)(pixeli, fixcoef*);

// The pointer leads into the key itself, so it must not outlive the key. The const_casts below
// exist because this takes a mutable key; the radii are only read through them.
float* shell_of(fixcoef& key, int shell) {
    return shell == 0 ? key.inner_radius : shell == 1 ? key.mid_radius : key.outer_radius;
}

// The generated key after a tool has moved exactly the radii its twin's tool moved, on the
// matching axes, and only radii of the axes of the colour's generated face.
void expect_moved_like_the_twin(const fixcoef& before, const fixcoef& generated,
                                const fixcoef& fixed, int shell, const pixeli& colour) {
    const std::array<int, kNumAxes> map = geometry_map::generated_to_fixed();
    int face_axes[3];
    // The face comes from the key as it was before the tool ran. A failed assertion here leaves
    // this helper, not the test that called it.
    ASSERT_TRUE(korv_face_axes(&before, getsegment(&colour, &before), face_axes));
    const float* was = shell_of(const_cast<fixcoef&>(before), shell);
    const float* now = shell_of(const_cast<fixcoef&>(generated), shell);
    const float* twin = shell_of(const_cast<fixcoef&>(fixed), shell);
    int moved = 0;
    for (int a = 0; a < kNumAxes; ++a) {
        // The tolerance is relative, 0.1 percent of the twin's radius: 11 for a radius of 11000.
        EXPECT_NEAR(now[a], twin[map[a]], 1e-3f * twin[map[a]]) << "axis " << a;
        if (now[a] != was[a]) {
            ++moved;
            EXPECT_NE(std::find(face_axes, face_axes + 3, a), face_axes + 3)
                << "axis " << a << " is not on the colour's face";
        }
    }
    // Without this, a tool that moved neither key would pass the comparisons above.
    EXPECT_GT(moved, 0);
    for (int s = 0; s < 3; ++s) {
        if (s == shell) continue;
        const float* a = shell_of(const_cast<fixcoef&>(before), s);
        const float* b = shell_of(const_cast<fixcoef&>(generated), s);
        EXPECT_TRUE(std::equal(a, a + kNumAxes, b)) << "shell " << s << " moved";
    }
}

TEST(GeneratedKey, ShellOperatorsMoveTheGeneratedAxesTheColourLiesOn) {
    struct Case {
        const char* name;
        ShellOpFn op;
        int shell;
        float dist;  // inside the shell for a dent, outside for a jut
    };
    // The distances are chosen against the radii of rough_key. Dents lie below the smallest radius
    // of their shell: 900 under 1500, 3500 under 5000, 8000 under 11000. Juts lie above the
    // largest: 2600 over 1870, 7000 over 5636, 14000 over 12456.
    const Case cases[] = {
        {"dnt_in", &dnt_in, 0, 900.0f},    {"dnt_mid", &dnt_mid, 1, 3500.0f},
        {"dnt_out", &dnt_out, 2, 8000.0f}, {"jut_in", &jut_in, 0, 2600.0f},
        {"jut_mid", &jut_mid, 1, 7000.0f}, {"jut_out", &jut_out, 2, 14000.0f},
    };
    const auto dirs = directions_off_borders(6, 0.05f);
    for (const Case& c : cases) {
        for (const auto& u : dirs) {
            SCOPED_TRACE(c.name);
            const float d[3] = {u[0] * c.dist, u[1] * c.dist, u[2] * c.dist};
            // Both keys are built afresh for each direction, so the moves of one case do not build
            // up in the next.
            fixcoef fixed = rough_key();
            fixcoef generated = geometry_map::to_generated(fixed);
            const fixcoef before = generated;
            pixeli pf = colour_at(d), pg = colour_at(d);
            ASSERT_EQ(c.op(&pf, 1, 1, &fixed), kKorvTuneOk);
            ASSERT_EQ(c.op(&pg, 1, 1, &generated), kKorvTuneOk);
            expect_moved_like_the_twin(before, generated, fixed, c.shell, colour_at(d));
        }
    }
}

TEST(GeneratedKey, NudgesAndTheTuneSliderMoveTheGeneratedAxesTheColourLiesOn) {
    struct Case {
        const char* name;
        NudgeFn op;
        int shell;
    };
    const Case cases[] = {{"ldnt_in", &ldnt_in, 0},   {"ldnt_mid", &ldnt_mid, 1},
                          {"ldnt_out", &ldnt_out, 2}, {"ljut_in", &ljut_in, 0},
                          {"ljut_mid", &ljut_mid, 1}, {"ljut_out", &ljut_out, 2}};
    const auto dirs = directions_off_borders(6, 0.05f);
    for (const Case& c : cases) {
        for (const auto& u : dirs) {
            SCOPED_TRACE(c.name);
            const float d[3] = {u[0] * 4000, u[1] * 4000, u[2] * 4000};
            fixcoef fixed = rough_key();
            fixcoef generated = geometry_map::to_generated(fixed);
            const fixcoef before = generated;
            ASSERT_EQ(c.op(colour_at(d), &fixed), kKorvTuneOk);
            ASSERT_EQ(c.op(colour_at(d), &generated), kKorvTuneOk);
            expect_moved_like_the_twin(before, generated, fixed, c.shell, colour_at(d));
        }
    }
    // The fine-tuning slider (mode 1) on the registered face of a generated key.
    for (const auto& u : dirs) {
        const float d[3] = {u[0] * 4000, u[1] * 4000, u[2] * 4000};
        fixcoef fixed = rough_key();
        fixcoef generated = geometry_map::to_generated(fixed);
        const fixcoef before = generated;
        // Registration selects the face that the slider then works on, so it comes first. Each key
        // is registered and modified before the other one is registered.
        ASSERT_EQ(korvanta_registtuneaxis(colour_at(d), &fixed), kKorvTuneOk);
        ASSERT_EQ(korvanta_modify_color(&fixed, 1, 0.6f), kKorvTuneOk);
        ASSERT_EQ(korvanta_registtuneaxis(colour_at(d), &generated), kKorvTuneOk);
        ASSERT_EQ(korvanta_modify_color(&generated, 1, 0.6f), kKorvTuneOk);
        expect_moved_like_the_twin(before, generated, fixed, 2, colour_at(d));
    }
}

// The plane test of the operators measures along the generated axes.
TEST(GeneratedKey, IoconditionUsesTheGeneratedAxes) {
    fixcoef key = geometry_map::to_generated(rough_key());
    const KorvGenGeometry& g = korv_gen_geometry();
    const float r[3] = {2000.0f, 2000.0f, 2000.0f};
    for (int f = 0; f < kNumFaces; f += 3) {
        const int* axes = g.surax_libkorv4[f];
        float centroid[3];
        for (int c = 0; c < 3; ++c) {
            // The average is deliberately not scaled to length 1; scaled, it would no longer meet
            // the plane at exactly 2000.
            centroid[c] = (g.axtable_libkorv4[axes[0]][c] + g.axtable_libkorv4[axes[1]][c] +
                           g.axtable_libkorv4[axes[2]][c]) /
                          3.0f;
        }
        const float in[3] = {centroid[0] * 1500, centroid[1] * 1500, centroid[2] * 1500};
        const float out[3] = {centroid[0] * 2500, centroid[1] * 2500, centroid[2] * 2500};
        const pixeli pin = colour_at(in), pout = colour_at(out);
        EXPECT_EQ(iocondition(r, axes, &pin, &key), -1) << "face " << f;
        EXPECT_EQ(iocondition(r, axes, &pout, &key), 1) << "face " << f;
    }
    // kNumAxes is one past the last axis. The expected answer for such a list is 1, the same value
    // as for a colour outside the plane.
    const int bad[3] = {0, kNumAxes, 1};
    const pixeli p = colour_at(std::array<float, 3>{100, 100, 100}.data());
    EXPECT_EQ(iocondition(r, bad, &p, &key), 1);
}

}  // namespace
