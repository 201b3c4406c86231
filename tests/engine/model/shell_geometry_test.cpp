/*
 * Checks the geometry under the shells: 66 axis directions joined into 128 triangular faces, the
 * lookup of the face that a colour's direction from the backing falls into, and the weights of
 * that face's three axes. Two literal tables serve as reference for the generated ones. The later
 * tests build on the generated tables and compare the lookup and the weights with a solution in
 * double. The random tests use fixed seeds, so a failing colour comes up again on the next run.
 */
#include "engine/model/shell_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "engine/model/gen_geometry.h"

namespace {

// Axis directions times four, before normalisation.
constexpr int kAxisTimesFour[66][3] = {
    {4, 0, 0},     // 0
    {0, 4, 0},     // 1
    {0, 0, 4},     // 2
    {-4, 0, 0},    // 3
    {0, -4, 0},    // 4
    {0, 0, -4},    // 5
    {2, 2, 0},     // 6
    {0, 2, -2},    // 7
    {-2, 2, 0},    // 8
    {0, 2, 2},     // 9
    {2, 0, -2},    // 10
    {-2, 0, -2},   // 11
    {-2, 0, 2},    // 12
    {2, 0, 2},     // 13
    {2, -2, 0},    // 14
    {0, -2, -2},   // 15
    {-2, -2, 0},   // 16
    {0, -2, 2},    // 17
    {1, 3, 0},     // 18
    {3, 1, 0},     // 19
    {0, 3, -1},    // 20
    {0, 1, -3},    // 21
    {-1, 3, 0},    // 22
    {-3, 1, 0},    // 23
    {0, 3, 1},     // 24
    {0, 1, 3},     // 25
    {3, 0, -1},    // 26
    {1, 0, -3},    // 27
    {-1, 0, -3},   // 28
    {-3, 0, -1},   // 29
    {-3, 0, 1},    // 30
    {-1, 0, 3},    // 31
    {1, 0, 3},     // 32
    {3, 0, 1},     // 33
    {3, -1, 0},    // 34
    {1, -3, 0},    // 35
    {0, -1, -3},   // 36
    {0, -3, -1},   // 37
    {-3, -1, 0},   // 38
    {-1, -3, 0},   // 39
    {0, -1, 3},    // 40
    {0, -3, 1},    // 41
    {1, 1, -2},    // 42
    {1, 2, -1},    // 43
    {2, 1, -1},    // 44
    {-2, 1, -1},   // 45
    {-1, 2, -1},   // 46
    {-1, 1, -2},   // 47
    {-1, 1, 2},    // 48
    {-1, 2, 1},    // 49
    {-2, 1, 1},    // 50
    {2, 1, 1},     // 51
    {1, 2, 1},     // 52
    {1, 1, 2},     // 53
    {2, -1, -1},   // 54
    {1, -2, -1},   // 55
    {1, -1, -2},   // 56
    {-1, -1, -2},  // 57
    {-1, -2, -1},  // 58
    {-2, -1, -1},  // 59
    {-2, -1, 1},   // 60
    {-1, -2, 1},   // 61
    {-1, -1, 2},   // 62
    {1, -1, 2},    // 63
    {1, -2, 1},    // 64
    {2, -1, 1},    // 65
};
// Each row names the axes at the three corners of a face. The order within a row matters:
// getnormal takes the cross product of the edges in that order, so swapping two axes would turn
// the normal away from the centre. Face 44, for example, is {2, 31, 40}: the blue axis and two
// neighbours leaning toward -red and -green.
constexpr int kFaceAxes[128][3] = {
    {39, 37, 4},  {37, 35, 4},  {1, 20, 22},  {1, 18, 20},   // 0..
    {41, 39, 4},  {35, 41, 4},  {1, 22, 24},  {1, 24, 18},   // 4..
    {38, 59, 16}, {36, 56, 15}, {7, 21, 47},  {6, 19, 44},   // 8..
    {40, 62, 17}, {34, 65, 14}, {8, 23, 50},  {9, 25, 53},   // 12..
    {57, 36, 15}, {54, 34, 14}, {8, 45, 23},  {7, 42, 21},   // 16..
    {60, 38, 16}, {63, 40, 17}, {9, 48, 25},  {6, 51, 19},   // 20..
    {11, 57, 59}, {10, 54, 56}, {45, 47, 11}, {42, 44, 10},  // 24..
    {12, 60, 62}, {13, 63, 65}, {48, 50, 12}, {51, 53, 13},  // 28..
    {16, 58, 39}, {15, 55, 37}, {20, 7, 46},  {18, 6, 43},   // 32..
    {17, 61, 41}, {14, 64, 35}, {22, 8, 49},  {24, 9, 52},   // 36..
    {3, 29, 38},  {5, 27, 36},  {21, 5, 28},  {19, 0, 26},   // 40..
    {2, 31, 40},  {0, 33, 34},  {23, 3, 30},  {25, 2, 32},   // 44..
    {11, 28, 57}, {10, 26, 54}, {45, 11, 29}, {42, 10, 27},  // 48..
    {12, 30, 60}, {13, 32, 63}, {48, 12, 31}, {51, 13, 33},  // 52..
    {57, 15, 58}, {54, 14, 55}, {8, 46, 45},  {7, 43, 42},   // 56..
    {60, 16, 61}, {63, 17, 64}, {9, 49, 48},  {6, 52, 51},   // 60..
    {58, 15, 37}, {55, 14, 35}, {22, 46, 8},  {20, 43, 7},   // 64..
    {61, 16, 39}, {64, 17, 41}, {24, 49, 9},  {18, 52, 6},   // 68..
    {29, 11, 59}, {27, 10, 56}, {47, 28, 11}, {44, 26, 10},  // 72..
    {31, 12, 62}, {33, 13, 65}, {50, 30, 12}, {53, 32, 13},  // 76..
    {28, 5, 36},  {26, 0, 34},  {23, 29, 3},  {21, 27, 5},   // 80..
    {30, 3, 38},  {32, 2, 40},  {25, 31, 2},  {19, 33, 0},   // 84..
    {59, 58, 16}, {56, 55, 15}, {46, 7, 47},  {43, 6, 44},   // 88..
    {62, 61, 17}, {65, 64, 14}, {49, 8, 50},  {52, 9, 53},   // 92..
    {58, 37, 39}, {55, 35, 37}, {22, 20, 46}, {20, 18, 43},  // 96..
    {61, 39, 41}, {64, 41, 35}, {24, 22, 49}, {18, 24, 52},  // 100..
    {29, 59, 38}, {27, 56, 36}, {47, 21, 28}, {44, 19, 26},  // 104..
    {31, 62, 40}, {33, 65, 34}, {50, 23, 30}, {53, 25, 32},  // 108..
    {28, 36, 57}, {26, 34, 54}, {23, 45, 29}, {21, 42, 27},  // 112..
    {30, 38, 60}, {32, 40, 63}, {25, 48, 31}, {19, 51, 33},  // 116..
    {59, 57, 58}, {56, 54, 55}, {46, 47, 45}, {43, 44, 42},  // 120..
    {62, 60, 61}, {65, 63, 64}, {49, 50, 48}, {52, 53, 51},  // 124..
};

// The radii stay zero, as the face lookup and the weights depend only on the direction from the
// centre. The tolerance of 1 is the distance below which a colour counts as the centre itself.
fixcoef key_at(float r, float g, float b) {
    fixcoef k{};
    k.center[0] = r;
    k.center[1] = g;
    k.center[2] = b;
    k.center_tol = 1.0f;
    return k;
}

// A random backing and a random colour.
struct KeyAndColour {
    fixcoef key;
    pixeli colour;
};
// Both are drawn from the whole 16-bit cube, so the colour can coincide with the backing. Callers
// have to skip that case, which has no direction.
KeyAndColour random_key_and_colour(std::mt19937& rng) {
    std::uniform_int_distribution<int> ch(0, 65535);
    KeyAndColour kc{key_at(float(ch(rng)), float(ch(rng)), float(ch(rng))), {}};
    kc.colour = {uint16_t(ch(rng)), uint16_t(ch(rng)), uint16_t(ch(rng)), 0};
    return kc;
}

// The determinant with rows a, b and c, equal to a . (b x c). It is zero when the three vectors
// lie in one plane.
double det3(const double a[3], const double b[3], const double c[3]) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
           a[2] * (b[0] * c[1] - b[1] * c[0]);
}

// Barycentric coordinates (unnormalised, in double) of direction d in the cone of a face.
void cone_coords(int face, const double d[3], double w[3]) {
    double a[3][3];
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c) a[k][c] = axtable[surax[face][k]][c];
    // Cramer's rule for d = w0 * a0 + w1 * a1 + w2 * a2: each weight is the determinant with d in
    // place of that axis, divided by this one. A direction equal to a0 gives (1, 0, 0), and a
    // direction lies in the cone when no weight is negative.
    const double whole = det3(a[0], a[1], a[2]);
    w[0] = det3(d, a[1], a[2]) / whole;
    w[1] = det3(a[0], d, a[2]) / whole;
    w[2] = det3(a[0], a[1], d) / whole;
}

TEST(ShellTables, AxesAreTheNormalisedDirectionsOfTheTable) {
    for (int i = 0; i < kNumAxes; ++i) {
        // Quarters are exact in float, so the only rounding left is that of the length and the
        // division.
        const float x = kAxisTimesFour[i][0] / 4.0f, y = kAxisTimesFour[i][1] / 4.0f,
                    z = kAxisTimesFour[i][2] / 4.0f;
        // The length must come from the same function as in the generator, because the results are
        // compared exactly. Axis 6 is (0.5, 0.5, 0) with length 0.70710677.
        const float len = korv_vec_length(x, y, z);
        EXPECT_EQ(axtable[i][0], x / len) << "axis " << i;
        EXPECT_EQ(axtable[i][1], y / len) << "axis " << i;
        EXPECT_EQ(axtable[i][2], z / len) << "axis " << i;
    }
    // Independent spot values: the single-precision results of the length rule.
    EXPECT_EQ(axtable[6][0], 0.70710677f);
    EXPECT_EQ(axtable[6][2], 0.0f);
    EXPECT_EQ(axtable[3][0], -1.0f);
}

TEST(ShellTables, FacesAreTheTable) {
    for (int f = 0; f < kNumFaces; ++f)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(surax[f][k], kFaceAxes[f][k]) << "face " << f;
}

TEST(ShellTables, GeneratorAtRunTimeGivesTheSameTables) {
    const ShellTables t = build_shell_tables();
    // A byte comparison is stricter than comparing values: it also tells 0 from -0.
    EXPECT_EQ(std::memcmp(t.axes, axtable, sizeof t.axes), 0);
    EXPECT_EQ(std::memcmp(t.faces, surax, sizeof t.faces), 0);
    gen_axtable();  // must not disturb the tables
    EXPECT_EQ(std::memcmp(t.axes, axtable, sizeof t.axes), 0);
}

TEST(ShellTables, EveryFaceNormalPointsTowardTheCentre) {
    const float zero[3] = {0, 0, 0};
    float one[kNumAxes];
    // Unit radii around the origin put the corners of each face at the axis directions themselves.
    for (float& r : one) r = 1.0f;
    for (int f = 0; f < kNumFaces; ++f) {
        float p[9], n[3];
        gettripoint(p, f, one, zero);
        getnormal(n, p);
        // The centroid points away from the centre, so the normal must point against it.
        const float cx = p[0] + p[3] + p[6], cy = p[1] + p[4] + p[7], cz = p[2] + p[5] + p[8];
        EXPECT_LT(n[0] * cx + n[1] * cy + n[2] * cz, 0.0f) << "face " << f;
    }
}

TEST(ShellTables, FacesPerAxis) {
    for (int a = 0; a < kNumAxes; ++a) {
        int faces[6] = {-1, -1, -1, -1, -1, -1};
        const int n = getsegmentbyaxis(a, faces);
        // The first six axes, along the channels, touch 4 faces and the other 60 touch 6. That
        // adds up to 24 + 360 = 384, the three corners of 128 faces.
        EXPECT_EQ(n, a < 6 ? 4 : 6) << "axis " << a;
        for (int i = 0; i < n; ++i) {
            const int* t = surax[faces[i]];
            EXPECT_TRUE(t[0] == a || t[1] == a || t[2] == a);
            if (i > 0) {
                // Strictly ascending order also rules out that a face is listed twice.
                EXPECT_LT(faces[i - 1], faces[i]);
            }
        }
    }
    int faces[6];
    // An axis out of range gives a count of 0, so a caller that loops up to the count reads
    // nothing from the array.
    EXPECT_EQ(getsegmentbyaxis(66, faces), 0);
    EXPECT_EQ(getsegmentbyaxis(-1, faces), 0);
}

TEST(ShellTables, GetgroupCopiesTheTripleAndRejectsBadFaces) {
    int axes[3] = {-7, -7, -7};
    EXPECT_TRUE(getgroup(44, axes));
    EXPECT_EQ(axes[0], 2);
    EXPECT_EQ(axes[1], 31);
    EXPECT_EQ(axes[2], 40);
    int untouched[3] = {-7, -7, -7};
    // A rejected face must leave the output alone, which the -7 makes visible.
    EXPECT_FALSE(getgroup(128, untouched));
    EXPECT_FALSE(getgroup(-1, untouched));
    EXPECT_EQ(untouched[0], -7);
}

TEST(VectorLength, SquaresXInDoubleAndYZInSingle) {
    // 4097^2 = 16785409 is not a float; the y and z squares round, the x square does not.
    const float x = 4097.0f;
    // The exact square is odd and above 2^24, where floats lie 2 apart, so in single precision it
    // would become 16785408.
    const double expect_x = std::sqrt(16785409.0);
    EXPECT_EQ(korv_vec_length(x, 0, 0), static_cast<float>(expect_x));
    // Each square is rounded to float first, and doubling it is then exact. The shell tables are
    // compared bit by bit, so this mix of precisions is part of the result.
    const double yz = static_cast<double>(4097.0f * 4097.0f) * 2.0;
    EXPECT_EQ(korv_vec_length(0, x, x), static_cast<float>(std::sqrt(yz)));
    EXPECT_EQ(korv_vec_length(3, 4, 0), 5.0f);
}

struct SegmentCase {
    const char* name;
    int r, g, b;
    int face;
};

TEST(Getsegment, EdgeCasesOfTheLookup) {
    const SegmentCase cases[] = {
        {"backing", 30000, 40000, 20000, 120},  {"darker on all three", 29000, 39000, 19000, 120},
        {"green only", 30000, 40500, 20000, 2}, {"red only", 30100, 40000, 20000, 81},
        {"blue only", 30000, 40000, 20007, 44}, {"one step below on green", 30000, 39999, 20000, 0},
    };
    // The cases measure from this centre. Only the direction counts and not the distance: 500 up
    // in green, 100 up in red and 7 up in blue each select the face next to their axis.
    const fixcoef key = key_at(30000.0f, 40000.0f, 20000.0f);
    // A key carrying the generated-geometry bit is looked up in that geometry's numbering.
    fixcoef generated = key;
    // The same colour has different face numbers in the two geometries, so a face number must be
    // used with the tables of the geometry it was looked up in.
    generated.flag = fixcoef_flag::generated_geometry;
    for (const SegmentCase& c : cases) {
        const pixeli p16 = {uint16_t(c.r), uint16_t(c.g), uint16_t(c.b), 0};
        const pixelf pf = {float(c.r), float(c.g), float(c.b), 0};
        EXPECT_EQ(getsegment(&p16, &key), c.face) << c.name;
        EXPECT_EQ(getsegment(&pf, &key), c.face) << c.name;
        EXPECT_EQ(getsegment(&p16, &generated), getsegment_libkorv4(&p16, &generated)) << c.name;
        EXPECT_EQ(getsegment(&pf, &generated), getsegment_libkorv4(&pf, &generated)) << c.name;
    }
    // The backing itself: face 111 of the generated numbering, 120 of the fixed.
    const pixeli backing = {30000, 40000, 20000, 0};
    EXPECT_EQ(getsegment(&backing, &generated), 111);
    EXPECT_EQ(surax[2][0], 1);   // +green
    EXPECT_EQ(surax[81][1], 0);  // +red
    EXPECT_EQ(surax[44][0], 2);  // +blue
    EXPECT_EQ(surax[0][2], 4);   // -green
}

TEST(Getsegment, SixteenBitFormMeasuresFromTheTruncatedCentre) {
    // Centre 100.7 truncates to 100: red 100 is not above it, so the lookup is that of the
    // backing itself; the float form sees -0.7 and stays there too, red 101 is above in both.
    const fixcoef key = key_at(100.7f, 200.0f, 300.0f);
    // The centre is below 101 but above 100, so red 100 and 101 fall on different sides once it is
    // truncated.
    const pixeli at = {100, 200, 300, 0};
    const pixeli above = {101, 200, 300, 0};
    EXPECT_EQ(getsegment(&at, &key), 120);
    EXPECT_EQ(getsegment(&above, &key), 81);
}

TEST(Getsegment, DamagedCentresStayDefined) {
    const pixeli p = {1, 2, 3, 0};
    const pixelf pf = {1, 2, 3, 0};
    // Converting such values to an integer is undefined in C++; 3e38 is finite but far outside the
    // integer range.
    const float bad[] = {NAN, INFINITY, -INFINITY, 3e38f, -3e38f};
    for (float v : bad) {
        const fixcoef key = key_at(v, v, v);
        const int f16 = getsegment(&p, &key);
        const int ff = getsegment(&pf, &key);
        // Which face is chosen doesn't matter here, but it must be a valid index, as callers read
        // the face table with it.
        EXPECT_GE(f16, 0);
        EXPECT_LT(f16, kNumFaces);
        EXPECT_GE(ff, 0);
        EXPECT_LT(ff, kNumFaces);
    }
}

TEST(Getsegment, RandomDirectionsLandInTheirFacesCone) {
    std::mt19937 rng(12345);
    for (int i = 0; i < 200000; ++i) {
        const auto [key, p] = random_key_and_colour(rng);
        const double d[3] = {double(p.r) - key.center[0], double(p.g) - key.center[1],
                             double(p.b) - key.center[2]};
        // The backing itself has no direction, so no cone can be checked.
        if (d[0] == 0 && d[1] == 0 && d[2] == 0) continue;
        const int f = getsegment(&p, &key);
        const pixelf pf = {float(p.r), float(p.g), float(p.b), 0};
        // The centres are whole numbers here, so truncating them loses nothing and both forms must
        // agree.
        ASSERT_EQ(getsegment(&pf, &key), f);
        double w[3];
        cone_coords(f, d, w);
        // The cone coordinates grow with the distance from the backing. Dividing by it gives one
        // tolerance for near and far colours, and the small negative limit admits colours on an
        // edge shared by two faces.
        const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int k = 0; k < 3; ++k)
            ASSERT_GE(w[k] / len, -1e-6)
                << "face " << f << " colour " << p.r << "," << p.g << "," << p.b;
    }
}

TEST(Getsegment, TheCentreOfEveryFaceFindsThatFace) {
    const fixcoef key = key_at(32768.0f, 32768.0f, 32768.0f);
    for (int f = 0; f < kNumFaces; ++f) {
        // The sum of the three axis directions points through the interior of the face, away from
        // its edges.
        float d[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c) d[c] += axtable[surax[f][k]][c];
        // The axes are unit vectors, so a component of the sum stays below 3 and the offset below
        // 24000, which keeps the channel inside the 16-bit range around 32768. The large factor
        // makes the rounding to whole values harmless to the direction.
        const pixeli p = {uint16_t(32768 + std::lround(d[0] * 8000)),
                          uint16_t(32768 + std::lround(d[1] * 8000)),
                          uint16_t(32768 + std::lround(d[2] * 8000)), 0};
        EXPECT_EQ(getsegment(&p, &key), f);
    }
}

TEST(Drawtritable, MatchesTheLookupBranches) {
    // (p1, q1) = (y, U + W), (p2, q2) = (W, y + U), (p3, q3) = (U, y + W).
    EXPECT_EQ(drawtritable(2, 500, 0, 0, 500, 0, 500), 2);
    EXPECT_EQ(drawtritable(4, 0, 7, 7, 0, 0, 7), 44);
    EXPECT_EQ(drawtritable(4, 0.0f, 7.0f, 7.0f, 0.0f, 0.0f, 7.0f), 44);
    EXPECT_EQ(drawtritable(1, 0, 100, 0, 100, 100, 0), 81);
    EXPECT_EQ(drawtritable(0, 0, 0, 0, 0, 0, 0), 120);
    // Second branch, "3 p1 > q1": y = 4, U + W = 10.
    EXPECT_EQ(drawtritable(3, 4, 10, 8, 6, 2, 12), 11);
}

// Weights of a successful getcontrib must be the barycentric coordinates of the direction's
// hit on the flat face (up to the shortcut that snaps directions within 1e-4 to an axis).
void expect_weights_match_cone(const pixeli& p, const fixcoef& key, const int axes[3],
                               const float w[3]) {
    const double d[3] = {double(p.r) - key.center[0], double(p.g) - key.center[1],
                         double(p.b) - key.center[2]};
    const int f = getsegment(&p, &key);
    // The axes must come in the order of the face table, since each weight belongs to the axis at
    // the same position.
    for (int k = 0; k < 3; ++k) ASSERT_EQ(axes[k], surax[f][k]);
    double c[3];
    cone_coords(f, d, c);
    // Points on the flat face have coordinates that add up to 1, so dividing by the sum moves the
    // direction onto the face: (2, 1, 1) becomes (0.5, 0.25, 0.25).
    const double sum = c[0] + c[1] + c[2];
    for (int k = 0; k < 3; ++k) {
        ASSERT_GE(w[k], 0.0f);
        ASSERT_NEAR(w[k], c[k] / sum, 2e-3) << "colour " << p.r << "," << p.g << "," << p.b;
    }
    ASSERT_NEAR(w[0] + w[1] + w[2], 1.0, 1e-5);
}

struct ContribCase {
    const char* name;
    float centre;  // on all three channels
    uint16_t r, g, b;
};

TEST(Getcontrib, ValidColoursNearAnAxisOrOnAnEdgeAreNotRejected) {
    // Each of these failed with "Axis mis-definision (1)" (-2) or an edge parameter just
    // above 1 (-3) under absolute tolerances.
    const ContribCase cases[] = {
        {"0.0002 rad off axis 6", 0.0f, 4864, 4862, 0},
        {"on the edge of face 114", 20000.0f, 17867, 20002, 19291},
    };
    // The first colour is 2 / (2 * 4863) = 0.0002 rad away from axis 6, just outside the 1e-4
    // within which a direction is snapped to the axis, so it has to pass through the full
    // calculation.
    for (const ContribCase& c : cases) {
        const fixcoef key = key_at(c.centre, c.centre, c.centre);
        const pixeli p = {c.r, c.g, c.b, 0};
        int axes[3] = {-1, -1, -1};
        float w[3] = {-1, -1, -1};
        // Capturing the error stream lets the test require that a successful call also prints
        // nothing.
        testing::internal::CaptureStderr();
        const int r = getcontrib(&p, axes, w, &key);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r, kContribOk) << c.name;
        EXPECT_EQ(err, "") << c.name;
        expect_weights_match_cone(p, key, axes, w);
    }
}

TEST(Getcontrib, ColoursAroundEveryAxisAllContribute) {
    // Random centres, colours near each axis within a few units: the region where the
    // plane through A0 and the direction is least well defined.
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> jitter(-3, 3);
    std::uniform_real_distribution<float> dist(50.0f, 20000.0f);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 300000; ++i) {
        // Takes the axes in turn, which gives each of them about 4545 colours.
        const int a = i % kNumAxes;
        const fixcoef key = key_at(30000, 30000, 30000);
        const float r = dist(rng);
        // A distance of at least 50 keeps the colour clear of the centre tolerance despite the
        // jitter and the truncation. At most 20000, plus 3, around 30000 keeps each channel within
        // 9997..50003, so the 16-bit conversion can't wrap.
        const pixeli p = {uint16_t(30000 + int(r * axtable[a][0]) + jitter(rng)),
                          uint16_t(30000 + int(r * axtable[a][1]) + jitter(rng)),
                          uint16_t(30000 + int(r * axtable[a][2]) + jitter(rng)), 0};
        int axes[3];
        float w[3];
        ASSERT_EQ(getcontrib(&p, axes, w, &key), kContribOk)
            << "colour " << p.r << "," << p.g << "," << p.b;
        expect_weights_match_cone(p, key, axes, w);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Getcontrib, RandomColoursAllContribute) {
    std::mt19937 rng(5);
    for (int i = 0; i < 300000; ++i) {
        const auto [key, p] = random_key_and_colour(rng);
        int axes[3];
        float w[3];
        const int r = getcontrib(&p, axes, w, &key);
        // A colour drawn within the tolerance of its own backing has no weights, and the arrays
        // are then left unset.
        if (r == kContribAtCenter) continue;
        ASSERT_EQ(r, kContribOk) << "colour " << p.r << "," << p.g << "," << p.b;
        expect_weights_match_cone(p, key, axes, w);
    }
}

TEST(Getcontrib, ColourOnAnAxisGetsThatAxisWholly) {
    // The steps below reach at most 4000 from this centre, so the channels stay between 16000 and
    // 24000.
    const fixcoef key = key_at(20000, 20000, 20000);
    for (int a = 0; a < kNumAxes; ++a) {
        // Exactly along the axis: its unnormalised direction times 1000.
        const pixeli p = {uint16_t(20000 + 1000 * kAxisTimesFour[a][0]),
                          uint16_t(20000 + 1000 * kAxisTimesFour[a][1]),
                          uint16_t(20000 + 1000 * kAxisTimesFour[a][2]), 0};
        int axes[3];
        float w[3];
        ASSERT_EQ(getcontrib(&p, axes, w, &key), kContribOk) << "axis " << a;
        int hits = 0;
        for (int k = 0; k < 3; ++k) {
            if (axes[k] == a) {
                // Equality is exact because a direction this close to an axis is snapped to it:
                // one weight is 1 and the others 0, with no rounding left over.
                EXPECT_EQ(w[k], 1.0f) << "axis " << a;
                ++hits;
            } else {
                EXPECT_EQ(w[k], 0.0f) << "axis " << a;
            }
        }
        // Guards against a face that doesn't contain the axis at all, where the zero checks alone
        // could pass.
        EXPECT_EQ(hits, 1) << "axis " << a;
    }
}

TEST(Getcontrib, TooCloseToTheCentreWritesNothing) {
    const fixcoef key = key_at(100.1f, 100.0f, 100.0f);
    const pixeli p = {101, 100, 100, 0};  // 0.9 away
    int axes[3] = {-1, -1, -1};
    float w[3] = {-1, -1, -1};
    EXPECT_EQ(getcontrib(&p, axes, w, &key), kContribAtCenter);
    // The outputs keep their old values, so a caller must test the result before using the axes or
    // weights.
    EXPECT_EQ(axes[0], -1);
    EXPECT_EQ(w[0], -1.0f);
    // A NaN centre takes the same exit as a colour that is too close, so no weights are computed
    // from it.
    const fixcoef nan_key = key_at(NAN, 0, 0);
    EXPECT_EQ(getcontrib(&p, axes, w, &nan_key), kContribAtCenter);
}

TEST(Coordinates, PointsOfAShellAndIscenter) {
    float radius[kNumAxes];
    // A different radius on each axis makes a mixed-up index visible: axis 3 must give 1000 - 103
    // = 897.
    for (int i = 0; i < kNumAxes; ++i) radius[i] = 100.0f + i;
    const float centre[3] = {1000.0f, 2000.0f, 3000.0f};
    float p[3];
    getcoord(radius, 3, p, centre);  // -red, radius 103
    EXPECT_EQ(p[0], 897.0f);
    EXPECT_EQ(p[1], 2000.0f);
    EXPECT_EQ(p[2], 3000.0f);
    float tri[9];
    gettripoint(tri, 44, radius, centre);  // axes 2, 31, 40
    getcoord(radius, 31, p, centre);
    // The first corner is axis 2 with radius 102, so only blue moves, to 3000 + 102 = 3102. The
    // second corner must equal the point of axis 31.
    EXPECT_EQ(tri[0], 1000.0f);
    EXPECT_EQ(tri[2], 3102.0f);
    EXPECT_EQ(tri[3], p[0]);
    EXPECT_EQ(tri[5], p[2]);
    const float flat[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    float n[3];
    getnormal(n, flat);  // (P2 - P0) x (P1 - P0) = y x x = -z
    EXPECT_EQ(n[0], 0.0f);
    EXPECT_EQ(n[1], 0.0f);
    EXPECT_EQ(n[2], -1.0f);

    // The tolerance is exclusive: 1001.4 is 0.9 away and counts as the centre, while 1001.5 is
    // exactly 1 away and doesn't.
    fixcoef key = key_at(1000.5f, 2000.0f, 3000.0f);
    const pixelf near_f = {1001.4f, 2000.0f, 3000.0f, 0};
    const pixelf far_f = {1001.5f, 2000.0f, 3000.0f, 0};
    EXPECT_TRUE(iscenter(&near_f, &key));
    EXPECT_FALSE(iscenter(&far_f, &key));
    const pixeli at = {1000, 2000, 3000, 0};
    const pixeli step = {1000, 2001, 3000, 0};
    EXPECT_TRUE(iscenter(&at, &key));
    EXPECT_FALSE(iscenter(&step, &key));
    // The step of one green unit is at most 1.12 away, even with the half unit of red, so a
    // tolerance of 1.5 takes it in.
    key.center_tol = 1.5f;
    EXPECT_TRUE(iscenter(&step, &key));
    // A NaN colour is not the centre for iscenter, whereas getcontrib reports a NaN centre as
    // being at the centre. The two must not be taken for the same test.
    const pixelf nan_f = {NAN, 2000.0f, 3000.0f, 0};
    EXPECT_FALSE(iscenter(&nan_f, &key));
}

}  // namespace
