/*
 * Checks the operators that reshape a colour key's three nested shells and pass their samples to
 * the RT and RT+ threshold models. A typical test builds a fresh key from sphere_key, keeps a
 * copy, runs one operator on chosen colours and compares the radii and thresholds with the copy.
 * The dnt and jut operators take a pixel array and should put samples on one side of a shell,
 * while the ldnt and ljut nudges take one colour and scale the three radii of its face. Tables of
 * function pointers run the same checks over several operators. The rest covers empty input, the
 * median filter and a failed allocation.
 */
#include "engine/model/shell_tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/model/korvanta_base.h"
#include "engine/model/shell_crossings.h"
#include "engine/model/shell_geometry.h"
#include "support/korv_fault_alloc.h"

namespace {

using ShellOpFn = int (*)(pixeli*, int, int, fixcoef*);
using NudgeFn = int (*)(pixeli, fixcoef*);

// The value leaves room on both sides of the 16-bit range: even the longest scattered offset,
// 9400, pushed out by 1.1 stays near 40340.
constexpr float kCentre = 30000.0f;

// Grey backing at 30000 with spheres of 2000 (inner), 4000 (middle), 8000 (outer) and RT
// thresholds that every model step moves.
fixcoef sphere_key() {
    fixcoef key{};
    key.center[0] = key.center[1] = key.center[2] = kCentre;
    makesphereshape(2000, 0, &key);
    makesphereshape(4000, 1, &key);
    makesphereshape(8000, 2, &key);
    key.rt_threshold[0] = 0.1f;
    key.rt_threshold[1] = 0.5f;
    key.rt_threshold[2] = 0.8f;
    return key;
}

// The pointer refers into the key passed in, so it shows later changes to that key and must not
// outlive it. Any shell number other than 0 or 1 gives the outer radii.
const float* radii(const fixcoef& key, int shell) {
    return shell == 0 ? key.inner_radius : shell == 1 ? key.mid_radius : key.outer_radius;
}

// Offsets must keep each channel within 0..65535, because converting an out-of-range float to
// uint16_t is undefined.
pixeli grey_plus(int dr, int dg, int db) {
    return {static_cast<uint16_t>(kCentre + dr), static_cast<uint16_t>(kCentre + dg),
            static_cast<uint16_t>(kCentre + db), 0};
}

// Ray parameter of the colour's crossing with its face of one shell, in double: above 1 the
// colour is inside, below 1 outside.
double face_crossing(const pixeli& p, const fixcoef& key, int shell) {
    // The colour must differ from the backing: with no direction the final division would be by
    // zero.
    const int face = getsegment(&p, &key);
    const float* r = radii(key, shell);
    double pt[3][3];
    for (int k = 0; k < 3; ++k) {
        // A face corner is its axis direction scaled by that axis's radius, measured from the
        // backing colour.
        const int a = surax[face][k];
        for (int c = 0; c < 3; ++c) pt[k][c] = double(r[a]) * axtable[a][c];
    }
    const double e1[3] = {pt[1][0] - pt[0][0], pt[1][1] - pt[0][1], pt[1][2] - pt[0][2]};
    const double e2[3] = {pt[2][0] - pt[0][0], pt[2][1] - pt[0][1], pt[2][2] - pt[0][2]};
    // The corner order may flip the normal, but the sign cancels in the quotient below.
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
    const double d[3] = {p.r - double(key.center[0]), p.g - double(key.center[1]),
                         p.b - double(key.center[2])};
    // The plane holds the points x with n.x = n.pt[0], so the ray t * d meets it at t = n.pt[0] /
    // n.d. On an axis of radius 2000, a colour 1000 out gives 2 (inside) and one 2500 out gives
    // 0.8 (outside).
    return (n[0] * pt[0][0] + n[1] * pt[0][1] + n[2] * pt[0][2]) /
           (n[0] * d[0] + n[1] * d[1] + n[2] * d[2]);
}

// Compares bytes without a tolerance, so a radius that moves by one rounding step counts as
// changed.
bool same_shells(const fixcoef& a, const fixcoef& b) {
    return std::memcmp(a.inner_radius, b.inner_radius, sizeof a.inner_radius) == 0 &&
           std::memcmp(a.mid_radius, b.mid_radius, sizeof a.mid_radius) == 0 &&
           std::memcmp(a.outer_radius, b.outer_radius, sizeof a.outer_radius) == 0;
}

// Covers both models together: a false result says that RT or RT+ moved, not which one.
bool same_thresholds(const fixcoef& a, const fixcoef& b) {
    return std::memcmp(a.rt_threshold, b.rt_threshold, sizeof a.rt_threshold) == 0 &&
           std::memcmp(a.rtplus_threshold, b.rtplus_threshold, sizeof a.rtplus_threshold) == 0;
}

// Colours spread over every direction around the grey backing, at distances 500..9400.
std::vector<pixeli> scattered(int n) {
    // The sequence is fixed, so each run sees the same colours. Keep n at 1653 or below: from i =
    // 1653 the product with 1299709 overflows a 32-bit int.
    std::vector<pixeli> v;
    for (int i = 0; i < n; ++i) {
        const double d[3] = {double((i * 7919) % 2001 - 1000), double((i * 104729) % 2001 - 1000),
                             double((i * 1299709) % 2001 - 1000)};
        const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Very short vectors are dropped before the division by len, so the result can hold fewer
        // than n colours.
        if (len < 100.0) continue;
        // 37 and 90 share no factor, so 90 consecutive values of i give all 90 distances in steps
        // of 100.
        const double dist = 500.0 + 100.0 * ((i * 37) % 90);
        v.push_back(
            grey_plus(int(d[0] / len * dist), int(d[1] / len * dist), int(d[2] / len * dist)));
    }
    return v;
}

TEST(Iocondition, SidesOfAFacePlane) {
    const fixcoef key = sphere_key();
    struct Case {
        const char* name;
        pixeli colour;
        int expected;
    };
    const Case cases[] = {
        {"inside, on +green", grey_plus(0, 1000, 0), -1},
        {"on the plane counts as outside", grey_plus(0, 2000, 0), 1},
        {"outside, on +green", grey_plus(0, 2500, 0), 1},
        {"inside, between axes", grey_plus(700, 700, 300), -1},
        {"the backing itself (ray parallel)", grey_plus(0, 0, 0), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int face = getsegment(&c.colour, &key);
        const int axes[3] = {surax[face][0], surax[face][1], surax[face][2]};
        // These radii are listed by face corner, matching axes[k], and not by axis number as in
        // the key's arrays.
        const float r[3] = {2000.0f, 2000.0f, 2000.0f};
        EXPECT_EQ(iocondition(r, axes, &c.colour, &key), c.expected);
    }
}

// Each shell operator moves its own shell only, and on an axis by the fixed factor.
struct OpCase {
    const char* name;
    ShellOpFn op;
    int shell;
    // Selects the expected direction: true for operators that raise radii, false for those that
    // lower them.
    bool jut;
};
const OpCase kOps[] = {
    {"dnt_in", &dnt_in, 0, false}, {"dnt_mid", &dnt_mid, 1, false}, {"dnt_out", &dnt_out, 2, false},
    {"jut_in", &jut_in, 0, true},  {"jut_mid", &jut_mid, 1, true},  {"jut_out", &jut_out, 2, true},
};

TEST(ShellOperators, ASampleOnAnAxisMovesThatRadiusOnly) {
    for (const OpCase& c : kOps) {
        SCOPED_TRACE(c.name);
        fixcoef key = sphere_key();
        const fixcoef before = key;
        // Axis 1 is +green, the direction in which the sample below is placed.
        const float r0 = radii(key, c.shell)[1];
        // Inside the shell for a dent, outside it for a jut; jut_out pushes by 1.1 first.
        const int dist = c.jut ? int(r0 * 1.25f) : int(r0 / 2);
        pixeli p = grey_plus(0, dist, 0);
        c.op(&p, 1, 1, &key);
        const float pushed = c.op == &jut_out ? std::floor(kCentre + dist * 1.1) - kCentre : dist;
        // The radius should land one percent beyond the sample. For the inner shell a dent at 1000
        // gives 990 and a jut at 2500 gives 2525; for jut_out the sample at 10000 is first pushed
        // to 11000, giving 11110.
        const float expected = static_cast<float>(double(float(pushed)) * (c.jut ? 1.01 : 0.99));
        for (int shell = 0; shell < 3; ++shell) {
            for (int a = 0; a < kNumAxes; ++a) {
                const float want =
                    (shell == c.shell && a == 1) ? expected : radii(before, shell)[a];
                ASSERT_EQ(radii(key, shell)[a], want) << "shell " << shell << " axis " << a;
            }
        }
    }
}

TEST(ShellOperators, DentToNineNinetyAndJutToTenTen) {
    fixcoef key = sphere_key();
    pixeli inside = grey_plus(0, 1000, 0);
    dnt_in(&inside, 1, 1, &key);
    EXPECT_EQ(key.inner_radius[1], 990.0f);

    fixcoef grown = sphere_key();
    // At the default radius of 2000 the sample at 1000 would already be inside and the jut would
    // have nothing to do, so the shell is shrunk first.
    makesphereshape(500, 0, &grown);
    pixeli outside = grey_plus(0, 1000, 0);
    jut_in(&outside, 1, 1, &grown);
    EXPECT_EQ(grown.inner_radius[1], 1010.0f);
}

TEST(ShellOperators, SamplesAlreadyOnTheWantedSideChangeNoShell) {
    struct Case {
        const char* name;
        ShellOpFn op;
        pixeli colour;
        // False means that the thresholds go unchecked, not that they must stay unchanged.
        bool models_move;
    };
    // The jut_out sample is still inside 8000 after its push to 3300. The backing colour has no
    // direction to move a face along, and iocondition counts it as outside, so the jut row checks
    // that this alone raises no radius.
    const Case cases[] = {
        {"outside the inner shell under dnt_in", &dnt_in, grey_plus(2500, 0, 0), true},
        {"inside the outer shell under jut_out", &jut_out, grey_plus(3000, 0, 0), true},
        {"the backing colour under a dent", &dnt_out, grey_plus(0, 0, 0), true},
        {"the backing colour under a jut", &jut_mid, grey_plus(0, 0, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixcoef key = sphere_key();
        const fixcoef before = key;
        pixeli p = c.colour;
        c.op(&p, 1, 1, &key);
        EXPECT_TRUE(same_shells(key, before));
        // The models are told all the same.
        if (c.models_move) {
            EXPECT_FALSE(same_thresholds(key, before));
        }
    }
}

// Over many samples in every direction: dents only lower and juts only raise radii, and
// afterwards each sample lies on the tool's side of its face, up to the last bisection step
// (a scale step of 196605 / 2^21 is a few tenths of a percent of a dented radius).
TEST(ShellOperators, DentsOnlyLowerJutsOnlyRaiseAndPlaceTheSamples) {
    const std::vector<pixeli> colours = scattered(400);
    // Guards against the length filter leaving too few colours for the checks below to mean
    // anything.
    ASSERT_GT(colours.size(), 200u);
    for (const OpCase& c : kOps) {
        SCOPED_TRACE(c.name);
        fixcoef key = sphere_key();
        // Uneven shells, so bisections end anywhere.
        for (int a = 0; a < kNumAxes; ++a) {
            // The ranges are 1500..2470, 4000..5266 and 7000..8204, so the shells stay nested
            // without touching.
            key.inner_radius[a] = 1500.0f + 97.0f * (a % 11);
            key.mid_radius[a] = 4000.0f + 211.0f * (a % 7);
            key.outer_radius[a] = 7000.0f + 301.0f * (a % 5);
        }
        const fixcoef before = key;
        // Each operator gets its own copy because jut_out rewrites its samples. The placement
        // check below must use those pushed colours, not the originals.
        std::vector<pixeli> work = colours;
        c.op(work.data(), int(work.size()), 1, &key);
        int moved = 0;
        for (int a = 0; a < kNumAxes; ++a) {
            const float now = radii(key, c.shell)[a];
            const float was = radii(before, c.shell)[a];
            if (c.jut) {
                ASSERT_GE(now, was) << "axis " << a;
            } else {
                ASSERT_LE(now, was) << "axis " << a;
            }
            moved += now != was;
        }
        // Without this, an operator that did nothing would pass the one-sided comparisons above.
        EXPECT_GT(moved, 10);
        for (const pixeli& p : work) {
            // Samples are checked against the final shell, after all the others have acted. One
            // pass can satisfy them all because lowering a corner never brings an outside sample
            // back in, and raising one never puts an inside sample out.
            const double t = face_crossing(p, key, c.shell);
            if (c.jut) {
                EXPECT_GT(t, 0.999) << p.r << "," << p.g << "," << p.b;
            } else {
                EXPECT_LT(t, 1.005) << p.r << "," << p.g << "," << p.b;
            }
        }
    }
}

TEST(ShellOperators, JutOutLeavesTheCallersSamplesPushed) {
    struct Case {
        pixeli in, pushed;
    };
    // Each channel's offset from the backing grows by 1.1: 32000 becomes 35200, giving 65200, and
    // -20000 becomes -22000, giving 8000. In the second row 68500 and -3000 are cut to the range
    // limits. The fourth channel passes through unchanged.
    const Case cases[] = {
        {{62000, 10000, 30000, 7}, {65200, 8000, 30000, 7}},
        {{65000, 0, 30000, 7}, {65535, 0, 30000, 7}},  // limited to 0..65535
        {{30000, 30000, 30000, 7}, {30000, 30000, 30000, 7}},
    };
    for (const Case& c : cases) {
        fixcoef key = sphere_key();
        pixeli p = c.in;
        jut_out(&p, 1, 1, &key);
        EXPECT_EQ(p.r, c.pushed.r);
        EXPECT_EQ(p.g, c.pushed.g);
        EXPECT_EQ(p.b, c.pushed.b);
        EXPECT_EQ(p.a, c.pushed.a);
    }
}

// Every shell operator hands its samples to both models, RT+ included, and succeeds.
TEST(ShellOperators, ModelsReceiveTheSamples) {
    struct Case {
        const char* name;
        ShellOpFn op;
        pixeli sample;
        bool dent;
    };
    const Case cases[] = {
        {"dnt_in", &dnt_in, grey_plus(0, 1000, 0), true},
        {"dnt_mid", &dnt_mid, grey_plus(0, 1000, 0), true},
        {"dnt_out", &dnt_out, grey_plus(0, 1000, 0), true},
        {"jut_in", &jut_in, grey_plus(0, 9000, 0), false},
        {"jut_mid", &jut_mid, grey_plus(0, 9000, 0), false},
        {"jut_out", &jut_out, grey_plus(0, 9000, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixcoef key = sphere_key();
        // The grey backing's key coordinate of these samples is about 0.8: dents start above
        // it, juts below.
        for (int i = 0; i < 7; ++i) {
            key.rtplus_threshold[i][0] = c.dent ? 0.9f : 0.02f;
            key.rtplus_threshold[i][1] = c.dent ? 0.95f : 0.1f;
            key.rtplus_threshold[i][2] = c.dent ? 0.99f : 0.2f;
        }
        const fixcoef before = key;
        pixeli p = c.sample;
        EXPECT_EQ(c.op(&p, 1, 1, &key), kKorvTuneOk);
        EXPECT_FALSE(same_shells(key, before));
        // RT+ is compared by itself, since same_thresholds would also report a change when RT
        // alone had moved.
        EXPECT_NE(
            std::memcmp(key.rtplus_threshold, before.rtplus_threshold, sizeof key.rtplus_threshold),
            0);
    }
}

TEST(ShellOperators, NoSamplesChangeNothing) {
    struct Case {
        const char* name;
        int width, height;
        bool null_samples;
    };
    // 70000 x 70000 is 4.9 billion, above the largest 32-bit int of 2147483647.
    const Case cases[] = {
        {"zero width", 0, 1, false},
        {"negative height", 1, -3, false},
        {"pixel count beyond int", 70000, 70000, false},
        {"null samples", 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const OpCase& op : kOps) {
            fixcoef key = sphere_key();
            const fixcoef before = key;
            // One real pixel backs all the sizes, so an operator has to reject the bad dimensions
            // before it reads any samples.
            pixeli p = grey_plus(0, 1000, 0);
            EXPECT_EQ(op.op(c.null_samples ? nullptr : &p, c.width, c.height, &key),
                      kKorvTuneNoSamples);
            EXPECT_TRUE(same_shells(key, before));
            EXPECT_TRUE(same_thresholds(key, before));
        }
    }
}

// A key with the median bit tunes from the image's 3 x 3 medians: a 5 x 4 image of one colour
// outside the inner shell with two isolated outliers on +green gives 3 x 2 medians of that
// colour, so the outliers never reach the shells; a list is never filtered.
TEST(SampleFilter, OperatorsTuneFromTheMedianImage) {
    // No failure is requested here; the allocator is installed so that live() can show the median
    // image was released.
    korv_test::ScopedFaultAlloc alloc;
    fixcoef key = sphere_key();
    key.flag |= fixcoef_flag::median;
    const fixcoef before = key;
    std::vector<pixeli> image(5 * 4, grey_plus(2500, 0, 0));
    // Indices 6 and 13 are column 1 of row 1 and column 3 of row 2. A 3 x 3 window holds at most
    // these two among its nine pixels, too few to shift the median.
    image[6] = image[13] = grey_plus(0, 1000, 0);
    dnt_in(image.data(), 5, 4, &key);
    EXPECT_EQ(key.inner_radius[1], before.inner_radius[1]);  // no outlier dented +green
    EXPECT_EQ(alloc.live(), 0);
    // A height of 1 marks a list. The first sample dents the radius to 990, which leaves the other
    // eight, still at 1000, outside, so the result is one dent and not nine.
    std::vector<pixeli> list(9, grey_plus(0, 1000, 0));
    dnt_in(list.data(), 9, 1, &key);
    EXPECT_EQ(key.inner_radius[1], 990.0f);
}

TEST(SampleFilter, AFailedMedianImageChangesNothing) {
    // The first engine allocation fails by returning null. The operator has to obtain the median
    // image before it touches shells or models, or the key would be left half tuned.
    korv_test::ScopedFaultAlloc alloc(1);
    fixcoef key = sphere_key();
    key.flag |= fixcoef_flag::median;
    const fixcoef before = key;
    std::vector<pixeli> image(3 * 3, grey_plus(0, 1000, 0));
    EXPECT_EQ(dnt_in(image.data(), 3, 3, &key), kKorvTuneNoMemory);
    EXPECT_TRUE(same_shells(key, before));
    EXPECT_TRUE(same_thresholds(key, before));
}

struct NudgeCase {
    const char* name;
    NudgeFn op;
    int shell;
    // Relative change at full weight: a corner with weight w is multiplied by 1 + k * w.
    float k;
};
const NudgeCase kNudges[] = {
    {"ldnt_in", &ldnt_in, 0, -0.0654f},   {"ldnt_mid", &ldnt_mid, 1, -0.0654f},
    {"ldnt_out", &ldnt_out, 2, -0.0654f}, {"ljut_in", &ljut_in, 0, 0.07f},
    {"ljut_mid", &ljut_mid, 1, 0.07f},    {"ljut_out", &ljut_out, 2, 0.07f},
};

TEST(Nudges, ScaleTheFaceRadiiByTheirWeights) {
    const pixeli on_axis = grey_plus(0, 0, 1200);
    const pixeli between = grey_plus(900, 400, 250);
    for (const NudgeCase& c : kNudges) {
        SCOPED_TRACE(c.name);
        for (const pixeli& colour : {on_axis, between}) {
            fixcoef key = sphere_key();
            const fixcoef before = key;
            int axes[3];
            float w[3];
            // Weights are read before the nudge, from the same key state that the operator will
            // see.
            ASSERT_EQ(getcontrib(&colour, axes, w, &key), kContribOk);
            EXPECT_EQ(c.op(colour, &key), kKorvTuneOk);
            for (int shell = 0; shell < 3; ++shell) {
                for (int a = 0; a < kNumAxes; ++a) {
                    float want = radii(before, shell)[a];
                    for (int i = 0; i < 3; ++i) {
                        // The comparison below is exact, so this float expression must keep the
                        // operator's form and order of operations; an algebraically equal rewrite
                        // could round differently.
                        if (shell == c.shell && axes[i] == a) want = want * (1.0f + c.k * w[i]);
                    }
                    ASSERT_EQ(radii(key, shell)[a], want) << "shell " << shell << " axis " << a;
                }
            }
            EXPECT_FALSE(same_thresholds(key, before));
        }
    }
}

TEST(Nudges, OnAxisFactorsAndRepeatedDents) {
    fixcoef key = sphere_key();
    const pixeli colour = grey_plus(0, 0, 1200);  // axis 2 (+blue), weight 1
    ldnt_out(colour, &key);
    // The factor is 1 - 0.0654 = 0.9346. Repeated nudges compound, taking 8000 to 7476.8 and then
    // to about 6987.8.
    EXPECT_EQ(key.outer_radius[2], 8000.0f * 0.9346f);
    ldnt_out(colour, &key);
    EXPECT_EQ(key.outer_radius[2], 8000.0f * 0.9346f * 0.9346f);
    EXPECT_EQ(key.outer_radius[0], 8000.0f);
}

// A colour a quarter of the way to each of two other face corners: weights 0.5, 0.25, 0.25.
TEST(Nudges, JutAtAQuarterWeightedColour) {
    fixcoef key = sphere_key();
    const int face = 5;
    double dir[3] = {0, 0, 0};
    const double w[3] = {0.5, 0.25, 0.25};
    for (int k = 0; k < 3; ++k) {
        // Mixing the corners of the 2000 sphere by weights that sum to 1 gives a point on the
        // face's plane, from which getcontrib should recover those weights.
        for (int c = 0; c < 3; ++c) dir[c] += w[k] * axtable[surax[face][k]][c] * 2000.0;
    }
    const pixeli colour =
        grey_plus(int(std::lround(dir[0])), int(std::lround(dir[1])), int(std::lround(dir[2])));
    int axes[3];
    float got[3];
    ASSERT_EQ(getcontrib(&colour, axes, got, &key), kContribOk);
    // Rounding the colour to whole channel values shifts the weights a little, hence the
    // tolerance.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], w[k], 2e-3) << k;
    const fixcoef before = key;
    ljut_in(colour, &key);
    // These are 1 + 0.07 * 0.5 and 1 + 0.07 * 0.25. The loop checks them loosely, then checks
    // exactly with the weights that getcontrib really returned.
    const double factors[3] = {1.035, 1.0175, 1.0175};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(key.inner_radius[axes[k]] / before.inner_radius[axes[k]], factors[k], 2e-4);
        EXPECT_EQ(key.inner_radius[axes[k]],
                  before.inner_radius[axes[k]] * (1.0f + 0.07f * got[k]));
    }
}

TEST(Nudges, TheBackingColourMovesOnlyTheModels) {
    for (const NudgeCase& c : kNudges) {
        SCOPED_TRACE(c.name);
        fixcoef key = sphere_key();
        const fixcoef before = key;
        // A colour without a direction is still a success for a nudge, and here the models must
        // move for dents and juts alike.
        EXPECT_EQ(c.op(grey_plus(0, 0, 0), &key), kKorvTuneOk);
        EXPECT_TRUE(same_shells(key, before));
        EXPECT_FALSE(same_thresholds(key, before));
    }
}

}  // namespace
