#include "engine/drivers/mask_raster.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

struct ShapeFree {
    void operator()(KorvantaShapeImpl* s) const { freeShape(s); }
};
using Shape = std::unique_ptr<KorvantaShapeImpl, ShapeFree>;

Shape polygon(std::vector<std::array<float, 2>> pts, int type = 3, float alpha = 1.0f, int mode = 0,
              float blur = 0.0f, bool inverted = false) {
    Shape s(allocateShape());
    for (const auto& p : pts) addPoint(s.get(), -1, type == 3, p[0], p[1]);
    for (int& t : s->type) t = type;
    setAlpha(s.get(), alpha);
    setCompMode(s.get(), mode);
    setBlurRadius(s.get(), blur);
    setInverted(s.get(), inverted ? 1 : 0);
    return s;
}

// A square with corners, clockwise on screen (y down) or the other way round.
Shape square(float x0, float y0, float x1, float y1, bool clockwise = true, float alpha = 1.0f,
             int mode = 0) {
    if (clockwise) return polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, 3, alpha, mode);
    return polygon({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}, 3, alpha, mode);
}

struct Drawn {
    std::vector<pixeli> matte;
    std::array<int, 4> box;
    int w;
    const pixeli& at(int x, int y) const { return matte[size_t(y) * size_t(w) + size_t(x)]; }
};

Drawn draw(const std::vector<KorvantaShapeImpl*>& shapes, int w, int h, uint16_t fill = 0) {
    Drawn d{std::vector<pixeli>(size_t(w) * size_t(h), pixeli{fill, fill, fill, fill}), {}, w};
    ShapeRenderContext* c = render_begin(w, h);
    for (KorvantaShapeImpl* s : shapes) render_addShape(c, s);
    render_RGBA16(c, d.matte.data());
    getBoundingBox(c, d.box.data());
    render_finish(c);
    return d;
}

bool all_channels(const pixeli& p, uint16_t v) {
    return p.r == v && p.g == v && p.b == v && p.a == v;
}

TEST(MaskRaster, ASquareCoversItsPixelsAndItsBox) {
    Shape s = square(0.25f, 0.25f, 0.75f, 0.75f);
    const Drawn d = draw({s.get()}, 40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= 10 && x < 30 && y >= 10 && y < 30;
            EXPECT_TRUE(all_channels(d.at(x, y), inside ? 65535 : 0))
                << x << "," << y << " = " << d.at(x, y).a;
        }
    EXPECT_EQ(d.box, (std::array<int, 4>{10, 10, 30, 30}));
}

TEST(MaskRaster, OpacityComesFromAlphaAndIsLimited) {
    struct Case {
        float alpha;
        uint16_t inside;
    };
    // 0.5 gives opacity 32768; a full-coverage pixel then holds 32768 (the exact blend of
    // 65535 at 32768 over 0).
    const Case cases[] = {{0.5f, 32768}, {1.0f, 65535},
                          {0.0f, 0},     {7.0f, 65535},
                          {-1.0f, 0},    {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        Shape s = square(0.25f, 0.25f, 0.75f, 0.75f, true, c.alpha);
        const Drawn d = draw({s.get()}, 20, 20, 77);
        EXPECT_TRUE(all_channels(d.at(10, 10), c.inside)) << c.alpha << ": " << d.at(10, 10).a;
        EXPECT_TRUE(all_channels(d.at(15, 15), 0)) << "inside the box, outside the shape";
        EXPECT_TRUE(all_channels(d.at(0, 0), 77)) << "outside the box: untouched";
    }
}

TEST(MaskRaster, CompositeModesCombineWithTheShapesBefore) {
    Shape first = square(0.1f, 0.1f, 0.6f, 0.6f);
    struct Case {
        int mode;
        uint16_t overlap, secondOnly, firstInSecondBox;
    };
    // The second square overlaps the first's lower right corner.
    const Case cases[] = {
        {0, 65535, 65535, 65535},  // add, limited
        {1, 0, 0, 65535},          // subtract
        {2, 65535, 0, 65535},      // minimum
        {3, 65535, 65535, 65535},  // maximum
    };
    for (const Case& c : cases) {
        Shape second = square(0.4f, 0.4f, 0.9f, 0.9f, true, 1.0f, c.mode);
        const Drawn d = draw({first.get(), second.get()}, 50, 50);
        EXPECT_EQ(d.at(25, 25).a, c.overlap) << "mode " << c.mode;
        EXPECT_EQ(d.at(40, 40).a, c.secondOnly) << "mode " << c.mode;
        EXPECT_EQ(d.at(10, 10).a, 65535) << "first outside the second's box";
        // 0.9f x 50 is just below 45.
        EXPECT_EQ(d.box, (std::array<int, 4>{5, 5, 44, 44}));
    }
    // Minimum with a second shape apart from the first: the first is cleared where it lies
    // inside the second's box, and nothing of the second shows.
    Shape apart = polygon({{0.5f, 0.05f}, {0.95f, 0.05f}, {0.95f, 0.5f}}, 3, 1.0f, 2);
    const Drawn d = draw({first.get(), apart.get()}, 50, 50);
    EXPECT_EQ(d.at(27, 20).a, 0) << "first shape inside the second's box";
    EXPECT_EQ(d.at(20, 20).a, 65535) << "first shape outside it";
    EXPECT_EQ(d.at(45, 10).a, 0) << "second shape";
    // Half-opaque shapes add up.
    Shape h1 = square(0.2f, 0.2f, 0.8f, 0.8f, true, 0.5f);
    Shape h2 = square(0.2f, 0.2f, 0.8f, 0.8f, true, 0.5f, 0);
    EXPECT_EQ(draw({h1.get(), h2.get()}, 20, 20).at(10, 10).a, 65535);
}

TEST(MaskRaster, EdgesAreAntiAliased) {
    // A triangle with straight edges: pixels well inside are full, well outside empty, and
    // the coverage adds up to its area within a tolerance (AGG versions differ at edges).
    Shape t = polygon({{0.1f, 0.1f}, {0.9f, 0.2f}, {0.3f, 0.9f}});
    const int w = 100, h = 100;
    const Drawn d = draw({t.get()}, w, h);
    EXPECT_EQ(d.at(40, 40).a, 65535);
    EXPECT_EQ(d.at(5, 5).a, 0);
    EXPECT_EQ(d.at(90, 90).a, 0);
    double sum = 0;
    int partial = 0;
    for (const pixeli& p : d.matte) {
        sum += p.a / 65535.0;
        partial += p.a != 0 && p.a != 65535;
    }
    // Shoelace area of (10,10), (90,20), (30,90).
    const double area = 0.5 * std::fabs(10 * (20 - 90) + 90 * (90 - 10) + 30 * (10 - 20));
    EXPECT_NEAR(sum, area, area * 0.005);
    EXPECT_GT(partial, 100) << "the slanted edges are anti-aliased";
}

TEST(MaskRaster, BlurWidensTheBoxAndLargeRadiiDoNotOverflow) {
    Shape s = square(0.1f, 0.25f, 0.2f, 0.75f);
    setBlurRadius(s.get(), 0.1f);  // 10 pixels on a 1000-pixel-wide frame
    const Drawn d = draw({s.get()}, 1000, 20);
    EXPECT_EQ(d.box, (std::array<int, 4>{90, 0, 210, 19}));
    EXPECT_GT(d.at(95, 10).a, 0) << "blurred out beyond the outline";
    EXPECT_LT(d.at(101, 10).a, 65535) << "and softened inside it";

    // A shape over the whole frame stays full whatever the radius: the blur's sums are wide
    // enough for 65535 x (R + 1)^2, and a huge or NaN radius is limited.
    for (float blur : {300.0f / 4.0f, 1.0e30f, std::numeric_limits<float>::quiet_NaN()}) {
        Shape all = square(-0.5f, -0.5f, 1.5f, 1.5f);
        setBlurRadius(all.get(), blur);
        const Drawn f = draw({all.get()}, 40, 30);
        for (const pixeli& p : f.matte) ASSERT_TRUE(all_channels(p, 65535)) << blur << ": " << p.a;
    }
}

TEST(MaskRaster, InvertedShapesFillOutsideWhicheverWayTheyRun) {
    for (bool clockwise : {true, false}) {
        Shape s = square(0.25f, 0.25f, 0.75f, 0.75f, clockwise);
        setInverted(s.get(), 1);
        const Drawn d = draw({s.get()}, 40, 40);
        EXPECT_TRUE(all_channels(d.at(20, 20), 0)) << "clockwise " << clockwise;
        EXPECT_TRUE(all_channels(d.at(2, 2), 65535)) << "clockwise " << clockwise;
        EXPECT_TRUE(all_channels(d.at(35, 20), 65535)) << "clockwise " << clockwise;
        EXPECT_EQ(d.box, (std::array<int, 4>{0, 0, 39, 39}));
    }
}

TEST(MaskRaster, ShapesWithFewerThanThreePointsDrawNothing) {
    Shape two = polygon({{0.1f, 0.1f}, {0.9f, 0.9f}});
    Shape inv = polygon({{0.5f, 0.5f}});
    setInverted(inv.get(), 1);
    Drawn d = draw({two.get(), inv.get()}, 16, 16, 5);
    for (const pixeli& p : d.matte) ASSERT_TRUE(all_channels(p, 5));
    EXPECT_EQ(d.box, (std::array<int, 4>{0, 0, -1, -1}));
    // Nor do they count as the first shape: a following subtract still draws as the first.
    Shape sub = square(0.25f, 0.25f, 0.75f, 0.75f, true, 1.0f, 1);
    d = draw({two.get(), sub.get()}, 16, 16);
    EXPECT_EQ(d.at(8, 8).a, 65535);
    // An empty context leaves the matte and the box alone.
    d = draw({}, 16, 16, 9);
    for (const pixeli& p : d.matte) ASSERT_TRUE(all_channels(p, 9));
    EXPECT_EQ(d.box, (std::array<int, 4>{0, 0, -1, -1}));
}

TEST(MaskRaster, HugeAndNaNPositionsAreLimited) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Shape huge = polygon({{-1e30f, -1e30f}, {1e30f, -1e30f}, {0.5f, 1e30f}});
    Drawn d = draw({huge.get()}, 24, 24);
    EXPECT_TRUE(all_channels(d.at(12, 12), 65535));
    EXPECT_EQ(d.box, (std::array<int, 4>{0, 0, 23, 23}));
    Shape bad = polygon({{nan, 0.2f}, {0.8f, nan}, {0.8f, 0.8f}});
    d = draw({bad.get()}, 24, 24);  // defined, whatever it covers
    SUCCEED();
}

// Records the outline commands.
struct Recorder : ShapeVisitor {
    std::vector<std::array<double, 8>> beziers;
    void beginPolygon() override {}
    void addPoint(double, double) override {}
    void addBezier(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
                   double y3) override {
        beziers.push_back({x0, y0, x1, y1, x2, y2, x3, y3});
    }
    void endPolygon(int, int) override {}
    void setInvert() override {}
    void setAlpha(float) override {}
};

TEST(MaskRaster, SmoothPointsGiveAClosedBSpline) {
    Shape s = polygon({{0.25f, 0.25f}, {0.75f, 0.25f}, {0.75f, 0.75f}, {0.25f, 0.75f}}, 1);
    Recorder r;
    acceptKorvantaShapeVisitor(s.get(), &r);
    ASSERT_EQ(r.beziers.size(), 4u);
    // Joints (Q[k-1] + 4 Q[k] + Q[k+1]) / 6.
    const double joints[4][2] = {
        {1.0 / 3, 1.0 / 3}, {2.0 / 3, 1.0 / 3}, {2.0 / 3, 2.0 / 3}, {1.0 / 3, 2.0 / 3}};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(r.beziers[k][0], joints[k][0], 1e-6);
        EXPECT_NEAR(r.beziers[k][1], joints[k][1], 1e-6);
        EXPECT_EQ(r.beziers[k][6], r.beziers[(k + 1) % 4][0]) << "segments join";
        EXPECT_EQ(r.beziers[k][7], r.beziers[(k + 1) % 4][1]);
    }
    // Three corner points: nine control points, the straight edges of the triangle.
    Shape tri = polygon({{0.1f, 0.1f}, {0.9f, 0.1f}, {0.5f, 0.9f}}, 3);
    Recorder t;
    acceptKorvantaShapeVisitor(tri.get(), &t);
    ASSERT_EQ(t.beziers.size(), 9u);
    EXPECT_NEAR(t.beziers[0][6], 0.1, 1e-7);  // the curve passes through the corner
    EXPECT_NEAR(t.beziers[0][7], 0.1, 1e-7);
    Recorder none;
    acceptKorvantaShapeVisitor(polygon({{0.1f, 0.1f}, {0.2f, 0.2f}}).get(), &none);
    EXPECT_TRUE(none.beziers.empty());
}

}  // namespace
