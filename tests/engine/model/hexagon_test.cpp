// The hexagon height-field solver: volumes, pending heights, tilts, and the fit of a point,
// checked against a literal transcription of the 500-step descent.
#include "engine/model/hexagon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

// The descent step by step through the public operations, with no shortcut: the reference
// for the solver's own fit.
void reference_convergence(Hexagon& hx, const double pt[3], int dir) {
    const double px = pt[0], py = pt[1], pd = pt[2];
    int a = 0, b = 0;
    // The centre, vertex 0, and two neighbouring corners a and b bound each sector; the lines py =
    // 2 * px, py = -2 * px and py = 0 separate them. (0.4, 0.3) has 0.8 > 0.3 and falls between
    // corners 1 and 2. A point with py = 0 takes the lower branch, so (0.5, 0) belongs to corners
    // 6 and 1.
    if (py > 0) {
        if (2 * px > py) {
            a = 1, b = 2;
        } else if (py > -2 * px) {
            a = 2, b = 3;
        } else {
            a = 3, b = 4;
        }
    } else {
        if (2 * px < py) {
            a = 4, b = 5;
        } else if (-2 * px <= py) {
            a = 6, b = 1;
        } else {
            a = 5, b = 6;
        }
    }
    const int k = a - 1;
    const int vid[3] = {0, a, b};
    double nx = 0, ny = 0;
    hx.getNormal(k, hx.vertexZ(0), hx.vertexZ(a), hx.vertexZ(b), &nx, &ny);
    // The tilt is the negative slope of the plane, which is why the offset runs from the point to
    // the centre vertex. A positive diff means that the surface is above the point.
    const double h = hx.vertexZ(0) + nx * (hx.vertex(0)[0] - px) + ny * (hx.vertex(0)[1] - py);
    const double diff = h - pd;
    if (-0.001 < diff && diff < 0.001) return;
    // Excluding needs the surface at or below the point and including needs it at or above, so a
    // surface already on the wanted side is left as it is.
    if (dir == kHexExclude && diff <= 0) return;
    if (dir == kHexInclude && diff > 0) return;
    const bool lowering = diff > 0;
    double sx = 0, sy = 0;
    for (int it = 1; it <= 500; ++it) {
        double hv[3];
        bool outside = false;
        for (int j = 0; j < 3; ++j) {
            const double* v = hx.vertex(vid[j]);
            // This is the height at the corner of a plane through the point with the current tilt.
            // In the first step the tilt is 0, so all three heights equal pd.
            hv[j] = pd - ((v[0] - px) * sx + (v[1] - py) * sy);
            if (hv[j] < 0 || hv[j] > 1) outside = true;
        }
        if (outside) {
            // Clamping bends the plane away from the point, so the tilt is taken again from the
            // clamped heights and no descent step is made in this round.
            for (double& v : hv) v = std::fmin(1.0, std::fmax(0.0, v));
            hx.getNormal(k, hv[0], hv[1], hv[2], &sx, &sy);
        } else {
            for (int j = 0; j < 3; ++j) {
                const double z = hx.vertexZ(vid[j]);
                // A fit moves heights one way only: when lowering, no corner may end above its
                // present height, and when raising, none below.
                hv[j] = lowering ? std::fmin(hv[j], z) : std::fmax(hv[j], z);
            }
            hx.getNormal(k, hv[0], hv[1], hv[2], &sx, &sy);
            // The volume change is probed at 0.017 to either side along both tilt directions. The
            // probes overwrite the pending heights, so what they leave behind must be replaced
            // before anything is applied.
            const double probes[4][2] = {
                {sx - 0.017, sy}, {sx + 0.017, sy}, {sx, sy - 0.017}, {sx, sy + 0.017}};
            double vol[4];
            for (int q = 0; q < 4; ++q) {
                for (int j = 0; j < 3; ++j) {
                    const double* v = hx.vertex(vid[j]);
                    hx.Zshift(vid[j],
                              pd - ((v[0] - px) * probes[q][0] + (v[1] - py) * probes[q][1]));
                }
                vol[q] = hx.getVolumeDiff();
            }
            if (it < 500) {
                // The tilt moves towards the side with the smaller volume change, by the plain
                // difference of the two probes: 0.30 on the low side and 0.28 on the high side
                // raise sx by 0.02. The last step skips this, since its heights are already fixed.
                sx = sx + vol[0] - vol[1];
                sy = sy + vol[2] - vol[3];
            }
        }
        if (it == 500) {
            // All three pending heights are set again here, so none left by a probe reaches the
            // surface.
            for (int j = 0; j < 3; ++j) hx.Zshift(vid[j], hv[j]);
            hx.applyZshift();
            return;
        }
    }
}

bool same_heights(const Hexagon& a, const Hexagon& b) {
    // Comparing bytes is stricter than ==, since 0.0 and -0.0 count as different. Pending heights
    // and dirty bits are included, so a fit that leaves other state behind also fails.
    for (int i = 0; i < Hexagon::kVertices; ++i) {
        const double za = a.vertexZ(i), zb = b.vertexZ(i);
        if (std::memcmp(&za, &zb, sizeof za) != 0) return false;
        const double pa = a.pendingZ(i), pb = b.pendingZ(i);
        if (std::memcmp(&pa, &pb, sizeof pa) != 0) return false;
    }
    return a.dirty() == b.dirty();
}

// The surface height at a plane position, from the sector's plane.
double surface_at(const Hexagon& hx, double px, double py) {
    int k = 0;
    if (py > 0) {
        k = 2 * px > py ? 0 : (py > -2 * px ? 1 : 2);
    } else {
        k = 2 * px < py ? 3 : (-2 * px <= py ? 5 : 4);
    }
    // Sector 5 closes the ring: its corners are 6 and 1.
    const int a = k + 1, b = k + 2 > 6 ? 1 : k + 2;
    double nx = 0, ny = 0;
    hx.getNormal(k, hx.vertexZ(0), hx.vertexZ(a), hx.vertexZ(b), &nx, &ny);
    // The centre vertex is taken to be at the origin, so its coordinates drop out of the formula.
    return hx.vertexZ(0) - nx * px - ny * py;
}

TEST(HexagonVolume, RawVolumeOfOneSector) {
    // One corner at 1 over a sector of area 0.5 has a mean height of one third; the expected
    // digits come from the factor 0.33333333, not from an exact 1 / 6.
    EXPECT_DOUBLE_EQ(Hexagon::getRawVolume(0, 0, 1), 0.166666665);
    EXPECT_DOUBLE_EQ(Hexagon::getRawVolume(1, 0, 0), 0.166666665);  // order does not matter
    EXPECT_DOUBLE_EQ(Hexagon::getRawVolume(0.5, 0.5, 0.5), 0.25);
    // Sorted, the heights are 0.2, 0.5 and 0.8. The formula gives 0.2 + 1.5 * 0.6 / 3 = 0.5, the
    // mean height, and so a volume of about 0.25.
    EXPECT_DOUBLE_EQ(Hexagon::getRawVolume(0.2, 0.8, 0.5),
                     0.5 * (0.2 + ((0.5 - 0.2) / 0.6 + 1) * 0.6 * 0.33333333));
}

TEST(HexagonPending, ZshiftMarksTheSectorsOfTheVertex) {
    struct Case {
        int vertex;
        uint8_t dirty;
    };
    // Bit k stands for sector k. The centre touches all six, hence 0x3F, while corner 1 touches
    // sectors 0 and 5, hence 0x21. The indices 7 and -1 mark nothing and read back as 0.
    const Case cases[] = {{0, 0x3F}, {1, 0x21}, {2, 0x03}, {3, 0x06}, {4, 0x0C},
                          {5, 0x18}, {6, 0x30}, {7, 0x00}, {-1, 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertex);
        Hexagon hx;
        hx.Zshift(c.vertex, 0.4);
        EXPECT_EQ(hx.dirty(), c.dirty);
        EXPECT_EQ(hx.pendingZ(c.vertex), c.dirty ? 0.4 : 0.0);
        EXPECT_EQ(hx.vertexZ(c.vertex), 0.0);  // not applied yet
    }
    Hexagon hx;
    // Corners 2 and 4 have no sector in common: 0x03 and 0x0C combine to 0x0F, and the volume is a
    // plain sum of four one-corner sectors.
    hx.Zshift(2, 0.3);
    hx.Zshift(4, 0.6);
    EXPECT_EQ(hx.dirty(), 0x0F);
    EXPECT_DOUBLE_EQ(hx.getVolumeDiff(),
                     2 * Hexagon::getRawVolume(0, 0, 0.3) + 2 * Hexagon::getRawVolume(0, 0, 0.6));
    hx.cancelZshift();
    // Cancelling puts the pending height back to the applied one, which is still 0 here.
    EXPECT_EQ(hx.dirty(), 0);
    EXPECT_EQ(hx.pendingZ(2), 0.0);
    hx.Zshift(2, 0.3);
    hx.applyZshift();
    EXPECT_EQ(hx.dirty(), 0);
    EXPECT_EQ(hx.vertexZ(2), 0.3);
}

TEST(HexagonPending, SetVertexZClampsAndApplies) {
    struct Case {
        double in, stored;
    };
    // NaN is stored as 0, so it cannot reach the surface through this call.
    const Case cases[] = {{-0.5, 0.0}, {7.0, 1.0}, {0.25, 0.25}, {1.0, 1.0}, {NAN, 0.0}};
    for (const Case& c : cases) {
        Hexagon hx;
        hx.setVertexZ(3, c.in);
        EXPECT_EQ(hx.vertexZ(3), c.stored) << c.in;
        EXPECT_EQ(hx.dirty(), 0);
    }
    Hexagon hx;
    hx.Zshift(2, 0.5);
    hx.setVertexZ(9, 0.7);  // no such vertex, but what was pending is applied
    EXPECT_EQ(hx.vertexZ(2), 0.5);
    EXPECT_EQ(hx.vertex(9)[2], 0.0);
}

TEST(HexagonTilt, NormalOfAKnownPlane) {
    // The plane z = 0.3 - 0.2 x + 0.1 y over every sector: tilt (0.2, -0.1).
    Hexagon hx;
    for (int k = 0; k < 6; ++k) {
        const double* a = hx.vertex(k + 1);
        const double* b = hx.vertex(k + 2 > 6 ? 1 : k + 2);
        auto z = [](const double* v) { return 0.3 - 0.2 * v[0] + 0.1 * v[1]; };
        double nx = 0, ny = 0;
        hx.getNormal(k, 0.3, z(a), z(b), &nx, &ny);
        EXPECT_NEAR(nx, 0.2, 1e-15) << k;
        EXPECT_NEAR(ny, -0.1, 1e-15) << k;
    }
}

TEST(HexagonFit, PointsOnTheWantedSideChangeNothing) {
    struct Case {
        const char* name;
        double point[3];
        int dir;
    };
    // Flat surface at 0.5.
    const Case cases[] = {
        {"within 0.001 above", {0.3, 0.2, 0.5009}, kHexInclude},
        {"within 0.001 below", {0.3, 0.2, 0.4991}, kHexExclude},
        {"exclude a point above", {0.3, 0.2, 0.7}, kHexExclude},
        {"include a point below", {-0.3, -0.2, 0.2}, kHexInclude},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hexagon hx;
        for (int i = 0; i < 7; ++i) hx.setVertexZ(i, 0.5);
        hx.convergence(c.point, c.dir);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(hx.vertexZ(i), 0.5);
        // Zero steps shows that the fit returned early rather than descending to the same heights.
        EXPECT_EQ(hx.lastSteps(), 0);
    }
}

TEST(HexagonFit, ExcludeMovesOnlyTheSectorAndEndsBelowThePoint) {
    struct Case {
        double point[3];
        int a, b;  // corners of the sector
    };
    const Case cases[] = {
        {{0.4, 0.3, 0.3}, 1, 2},   {{0.0, 0.6, 0.25}, 2, 3}, {{-0.6, 0.2, 0.35}, 3, 4},
        {{-0.6, -0.2, 0.2}, 4, 5}, {{0.0, -0.6, 0.3}, 5, 6}, {{0.5, 0.0, 0.3}, 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        Hexagon hx;
        // A flat surface at 0.6 lies above all the points, so each exclusion has to lower its
        // sector.
        for (int i = 0; i < 7; ++i) hx.setVertexZ(i, 0.6);
        hx.excludePoint(c.point);
        EXPECT_LE(surface_at(hx, c.point[0], c.point[1]), c.point[2] + 0.001);
        for (int i = 0; i < 7; ++i) {
            const double z = hx.vertexZ(i);
            EXPECT_GE(z, 0.0);
            EXPECT_LE(z, 1.0);
            if (i != 0 && i != c.a && i != c.b) {
                // The comparison is exact because corners outside the sector must not be touched
                // at all.
                EXPECT_EQ(z, 0.6) << "vertex " << i;
            }
        }
        EXPECT_LT(hx.vertexZ(0) + hx.vertexZ(c.a) + hx.vertexZ(c.b), 3 * 0.6);
        EXPECT_EQ(hx.dirty(), 0);
    }
}

TEST(HexagonFit, ExcludingANegativeKeyDrivesTheSectorToZero) {
    Hexagon hx;
    for (int i = 0; i < 7; ++i) hx.setVertexZ(i, 0.4);
    const double p[3] = {0.2, 0.5, -0.3};
    hx.excludePoint(p);
    // With the key at -0.3 the three heights start at -0.3 and clamp to 0. The tilt stays 0, so
    // the next step gives the same result. The point (0.2, 0.5) lies in the sector of corners 2
    // and 3, which is why corner 1 keeps 0.4.
    EXPECT_EQ(hx.vertexZ(0), 0.0);
    EXPECT_EQ(hx.vertexZ(2), 0.0);
    EXPECT_EQ(hx.vertexZ(3), 0.0);
    EXPECT_EQ(hx.vertexZ(1), 0.4);
    EXPECT_LT(hx.lastSteps(), Hexagon::kFitSteps);  // the clamped plane repeats at once
    // Including a point above 1 drives them to 1 instead.
    const double q[3] = {0.2, 0.5, 1.4};
    hx.includePoint(q);
    EXPECT_EQ(hx.vertexZ(0), 1.0);
    EXPECT_EQ(hx.vertexZ(2), 1.0);
    EXPECT_EQ(hx.vertexZ(3), 1.0);
}

// The solver's fit, with its shortcuts, equals the step-by-step descent bit for bit.
TEST(HexagonFit, EqualsTheLiteralDescent) {
    std::mt19937 rng(14);
    std::uniform_real_distribution<double> pos(-1.0, 1.0), height(-0.2, 1.2), z(0.0, 1.0);
    int moved = 0;
    for (int trial = 0; trial < 300; ++trial) {
        Hexagon fast, slow;
        for (int i = 0; i < 7; ++i) {
            // One trial in five starts flat, the rest from random heights; both solvers get the
            // same values.
            const double v = trial % 5 == 0 ? 0.5 : z(rng);
            fast.setVertexZ(i, v);
            slow.setVertexZ(i, v);
        }
        // The four samples act on the same surface, so later ones start from a shape that an
        // earlier fit left behind.
        for (int s = 0; s < 4; ++s) {
            const double p[3] = {pos(rng), pos(rng), height(rng)};
            const int dir = (trial + s) % 2 ? kHexExclude : kHexInclude;
            fast.convergence(p, dir);
            reference_convergence(slow, p, dir);
            ASSERT_TRUE(same_heights(fast, slow)) << "trial " << trial << " sample " << s;
            if (fast.lastSteps() > 0) ++moved;
        }
    }
    // Of the 1200 fits some return early; this bound keeps the comparison from passing on those
    // alone.
    EXPECT_GT(moved, 200);
}

}  // namespace
