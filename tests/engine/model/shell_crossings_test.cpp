/*
 * Checks where the ray from the backing through a colour meets the inner, middle and outer shell,
 * and how shells with crossing radii are put back in order. A ray parameter is the distance to the
 * shell divided by the distance to the colour, so 1 means the colour lies on the shell and more
 * than 1 means it lies inside. crosspoint works on one face, found beforehand by getsegment, and
 * on planes prepared from the radii, so a key must have its radii first, then its planes.
 */
#include "engine/model/shell_crossings.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/model/shell_geometry.h"

namespace {

// The face planes of one shell, built from its radii the way the per-render preparation
// does (normal toward the centre, gap and dot at the backing colour).
void prepare_shell(const fixcoef& key, const float* radius, float plane[][4], float* gap,
                   float* dot) {
    const float* b = key.center;
    for (int f = 0; f < kNumFaces; ++f) {
        float p[9], n[3];
        gettripoint(p, f, radius, b);
        getnormal(n, p);
        // Chosen so that n . P + d = 0 for the corner P0, and so for the whole face.
        const float d = ((-n[0]) * p[0] - n[1] * p[1]) - n[2] * p[2];
        plane[f][0] = n[0];
        plane[f][1] = n[1];
        plane[f][2] = n[2];
        plane[f][3] = d;
        // The gap is n . (P0 - b), measured from the backing to the face along the normal, and dot
        // is n . b. For a colour c, gap / (n . c - dot) is then the ray parameter.
        gap[f] = -(((n[0] * b[0] + d) + n[1] * b[1]) + n[2] * b[2]);
        dot[f] = (n[0] * b[0] + n[1] * b[1]) + n[2] * b[2];
    }
}

// Spheres of radius 1000 (inner), 2000 (middle), 3000 (outer) around (30000, 30000, 30000).
fixcoef sphere_key() {
    fixcoef key{};
    key.center[0] = key.center[1] = key.center[2] = 30000.0f;
    makesphereshape(1000, 0, &key);
    makesphereshape(2000, 1, &key);
    makesphereshape(3000, 2, &key);
    // The planes are computed from the radii, so this has to come after the shapes are set.
    prepare_shell(key, key.inner_radius, key.inner_plane, key.inner_gap, key.inner_dot);
    prepare_shell(key, key.mid_radius, key.mid_plane, key.mid_gap, key.mid_dot);
    prepare_shell(key, key.outer_radius, key.outer_plane, key.outer_gap, key.outer_dot);
    return key;
}

// The expected values stand in the order of the output array: inner, outer, then middle.
struct CrossCase {
    const char* name;
    uint16_t r, g, b;
    float t_in, t_out, t_mid;
    int inside_mid;  // -1: on the shell, either answer within rounding
};

TEST(Crosspoint, RayParametersOfTheThreeShells) {
    // The colours lie on axes, where the corners of the flat faces sit at exactly the given
    // radius. Halfway to the middle shell the distance is 1000, so the radii 1000, 3000 and 2000
    // give 1, 3 and 2.
    const CrossCase cases[] = {
        {"on the middle shell (+red)", 32000, 30000, 30000, 0.5f, 1.5f, 1.0f, -1},
        {"one unit outside the middle shell", 32001, 30000, 30000, 1000.0f / 2001, 3000.0f / 2001,
         2000.0f / 2001, 0},
        {"one unit inside the middle shell", 31999, 30000, 30000, 1000.0f / 1999, 3000.0f / 1999,
         2000.0f / 1999, 1},
        {"halfway to the middle shell", 31000, 30000, 30000, 1.0f, 3.0f, 2.0f, 1},
        {"on the outer shell (-blue)", 30000, 30000, 27000, 1.0f / 3.0f, 1.0f, 2.0f / 3.0f, 0},
        {"beyond the outer shell (+green)", 30000, 36000, 30000, 1.0f / 6.0f, 0.5f, 1.0f / 3.0f, 0},
    };
    const fixcoef key = sphere_key();
    for (const CrossCase& c : cases) {
        const pixeli p16 = {c.r, c.g, c.b, 0};
        const pixelf pf = {float(c.r), float(c.g), float(c.b), 0};
        const int face = getsegment(&p16, &key);
        float t[3], tf[3], te[3];
        int inside = -1, inside_f = -1;
        crosspoint(&p16, t, &inside, face, &key);
        crosspoint(&pf, tf, &inside_f, face, &key);
        Ecrosspoint(&p16, te, face, &key);
        EXPECT_NEAR(t[0], c.t_in, 1e-5) << c.name;
        EXPECT_NEAR(t[1], c.t_out, 1e-5) << c.name;
        EXPECT_NEAR(t[2], c.t_mid, 1e-5) << c.name;
        if (c.inside_mid >= 0) {
            EXPECT_EQ(inside, c.inside_mid) << c.name;
        }
        // The 16-bit and float forms must agree to the last bit, not only within the tolerance
        // above.
        EXPECT_EQ(inside_f, inside) << c.name;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(tf[k], t[k]) << c.name;
            EXPECT_EQ(te[k], t[k]) << c.name;
        }
    }
}

TEST(Crosspoint, DegenerateFacesGiveZeroAndCountAsInside) {
    fixcoef key{};  // all planes zero: every denominator is exactly 0
    const pixeli p = {1000, 2000, 3000, 0};
    float t[3] = {5, 5, 5};
    int inside = -1;
    crosspoint(&p, t, &inside, 7, &key);
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(t[1], 0.0f);
    EXPECT_EQ(t[2], 0.0f);
    EXPECT_EQ(inside, 1);

    key = sphere_key();
    const int face = getsegment(&p, &key);
    // Only the middle gap of the face in use is damaged, so the NaN reaches the inside decision.
    key.mid_gap[face] = NAN;
    crosspoint(&p, t, &inside, face, &key);
    EXPECT_EQ(inside, 1);  // NaN is treated as inside, like t > 1

    float untouched[3] = {5, 5, 5};
    // Face 128 is one past the last. The parameters are zeroed as for a degenerate face, but
    // inside is 0 here and not 1.
    crosspoint(&p, untouched, &inside, 128, &key);
    EXPECT_EQ(untouched[0], 0.0f);
    EXPECT_EQ(inside, 0);
}

struct NestCase {
    int mode;
    float in, mid, out;
    float want_in, want_mid, want_out;
};

TEST(RemoveInconsistence, KeepsTheNamedShellFixed) {
    // For radii 5, 3, 2, mode 0 keeps the inner shell and raises the others to 5, mode 1 keeps the
    // middle one and moves both neighbours to 3, and mode 2 keeps the outer one and lowers the
    // others to 2. Modes 3 and -1 change nothing, and neither do radii that are already nested or
    // equal.
    const NestCase cases[] = {
        {0, 5, 3, 2, 5, 5, 5}, {1, 5, 3, 2, 3, 3, 3},  {2, 5, 3, 2, 2, 2, 2},
        {3, 5, 3, 2, 5, 3, 2}, {-1, 5, 3, 2, 5, 3, 2}, {0, 1, 2, 3, 1, 2, 3},
        {1, 1, 5, 3, 1, 5, 5}, {2, 4, 1, 3, 1, 1, 3},  {0, 2, 2, 2, 2, 2, 2},
    };
    for (const NestCase& c : cases) {
        fixcoef key{};
        for (int i = 0; i < kNumAxes; ++i) {
            key.inner_radius[i] = c.in;
            key.mid_radius[i] = c.mid;
            key.outer_radius[i] = c.out;
        }
        key.outer_radius[65] = 100.0f;  // a nested axis is left alone
        key.inner_radius[65] = key.mid_radius[65] = 1.0f;
        remove_inconsistence(c.mode, &key);
        // Stops before the last axis, 65, which was given its own nested radii and is checked
        // separately.
        for (int i = 0; i < kNumAxes - 1; ++i) {
            ASSERT_EQ(key.inner_radius[i], c.want_in) << "mode " << c.mode << " axis " << i;
            ASSERT_EQ(key.mid_radius[i], c.want_mid) << "mode " << c.mode << " axis " << i;
            ASSERT_EQ(key.outer_radius[i], c.want_out) << "mode " << c.mode << " axis " << i;
        }
        EXPECT_EQ(key.outer_radius[65], 100.0f);
        EXPECT_EQ(key.mid_radius[65], 1.0f);
    }
}

TEST(RemoveInconsistence, NaNRadiusStaysUnchanged) {
    fixcoef key{};
    for (int i = 0; i < kNumAxes; ++i) {
        key.inner_radius[i] = NAN;
        key.mid_radius[i] = 3.0f;
        key.outer_radius[i] = 2.0f;
    }
    // Comparisons with NaN are false, so the inner radius raises nothing, yet the middle and outer
    // pair is still repaired: 2 becomes 3.
    remove_inconsistence(0, &key);
    EXPECT_TRUE(std::isnan(key.inner_radius[0]));
    EXPECT_EQ(key.mid_radius[0], 3.0f);
    EXPECT_EQ(key.outer_radius[0], 3.0f);
}

TEST(ShellShapes, SphereSmallestAndCentre) {
    fixcoef key{};
    // Selector 7 ends up in the outer shell, just as 2 does; the other two shells keep their
    // zeros.
    makesphereshape(1000, 7, &key);
    for (int i = 0; i < kNumAxes; ++i) {
        EXPECT_EQ(key.outer_radius[i], 1000.0f);
        EXPECT_EQ(key.inner_radius[i], 0.0f);
        EXPECT_EQ(key.mid_radius[i], 0.0f);
    }
    makesphereshape(16777217, 1, &key);  // converted to float: nearest is 16777216
    EXPECT_EQ(key.mid_radius[10], 16777216.0f);
    makesmallestshape(&key);
    for (int i = 0; i < kNumAxes; ++i) {
        EXPECT_EQ(key.inner_radius[i], 1.0f);
        EXPECT_EQ(key.mid_radius[i], 1.0f);
        EXPECT_EQ(key.outer_radius[i], 1.0f);
    }
    // Channel values are taken over unscaled, so 257 becomes 257.0.
    const pixeli c = {65535, 0, 257, 9};
    setcentercolor(&c, &key);
    EXPECT_EQ(key.center[0], 65535.0f);
    EXPECT_EQ(key.center[1], 0.0f);
    EXPECT_EQ(key.center[2], 257.0f);
}

}  // namespace
