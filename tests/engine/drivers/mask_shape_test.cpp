/*
 * Exercises mask shapes as single objects, as text records, and as lists carried inside a KEYp key
 * file. Shapes are built through the setter functions, written to temporary files, read back and
 * compared field by field. Text files and most shapes sit in owning pointers, so an early ASSERT
 * return still releases them; shapes that the KEYp loader puts into plain arrays are freed by
 * hand. Writing and reading share one stream position, so a file has to be rewound between the
 * two. The locale tests take their reference text before switching to a decimal comma.
 */
#include "engine/drivers/mask_shape.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/keyp.h"
#include "tests/engine/support/comma_locale.h"
#include "tests/engine/support/test_keyer.h"

namespace {

namespace ff = fixcoef_flag;

// unique_ptr skips its deleter when it holds null, so a Shape wrapped around a refused load needs
// no special case.
struct ShapeFree {
    void operator()(KorvantaShapeImpl* s) const { freeShape(s); }
};
using Shape = std::unique_ptr<KorvantaShapeImpl, ShapeFree>;

// Files from tmpfile are removed by the C library when closed, so closing is all the cleanup
// needed.
struct FileClose {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileClose>;

// The rewind puts the reader at the first byte; C also requires repositioning when a stream goes
// from writing to reading.
File from_text(const std::string& text) {
    File f(std::tmpfile());
    std::fputs(text.c_str(), f.get());
    std::rewind(f.get());
    return f;
}

// Returns the whole file wherever the position was, and leaves it at the end, so callers rewind
// again before loading. The character is kept as an int so that EOF stays distinct from byte 255.
std::string text_of(FILE* f) {
    std::rewind(f);
    std::string s;
    for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) s.push_back(char(c));
    return s;
}

// Needs at most as many types as points: the type loop writes into slots that addPoint created.
// Points beyond the given types keep the type addPoint gave them.
Shape make_shape(std::vector<std::array<float, 2>> pts, std::vector<int> types, float alpha,
                 float blur, int mode, bool inverted) {
    Shape s(allocateShape());
    for (size_t i = 0; i < pts.size(); ++i) addPoint(s.get(), -1, false, pts[i][0], pts[i][1]);
    // Written straight into the array because addPoint takes only a corner flag, which cannot
    // express all the values the tests use, such as 2 or 7.
    for (size_t i = 0; i < types.size(); ++i) s->type[i] = types[i];
    setAlpha(s.get(), alpha);
    setBlurRadius(s.get(), blur);
    setCompMode(s.get(), mode);
    setInverted(s.get(), inverted ? 1 : 0);
    return s;
}

std::string saved(const KorvantaShapeImpl* s) {
    File f(std::tmpfile());
    // EXPECT rather than ASSERT, since ASSERT returns without a value and does not compile in a
    // function that returns a string.
    EXPECT_TRUE(saveShape(s, f.get()));
    return text_of(f.get());
}

// Records hold six decimals, so a value may move by half a unit of the last one: 0.0123456 is
// written as 0.012346, off by 4e-7, inside the 5e-7 allowed. The loaded shape must be the second
// argument, because only its point flags are checked.
void expect_same_shape(const KorvantaShapeImpl& a, const KorvantaShapeImpl& b) {
    EXPECT_EQ(a.inverted, b.inverted);
    EXPECT_NEAR(a.alpha, b.alpha, 5e-7);
    EXPECT_NEAR(a.blurRadius, b.blurRadius, 5e-7);
    EXPECT_EQ(a.compMode, b.compMode);
    // Stops the helper here on a size mismatch, since the loop indexes both shapes by the first
    // one's count.
    ASSERT_EQ(a.x.size(), b.x.size());
    for (size_t i = 0; i < a.x.size(); ++i) {
        EXPECT_NEAR(a.x[i], b.x[i], 5e-7);
        EXPECT_NEAR(a.y[i], b.y[i], 5e-7);
        EXPECT_EQ(a.type[i], b.type[i]);
        EXPECT_FALSE(b.pointFlags[i]);
    }
}

TEST(MaskShape, PointsAreAddedReplacedAndReported) {
    Shape s(allocateShape());
    addPoint(s.get(), -1, false, 0.1f, 0.2f);  // appends
    addPoint(s.get(), 1, true, 0.3f, 0.4f);    // index == count: appends
    ASSERT_EQ(getNumPoints(s.get()), 2);
    s->pointFlags[0] = true;
    addPoint(s.get(), 0, true, 0.5f, 0.5f);  // replaces, flag stays
    float x = 0, y = 0;
    bool corner = false;
    ASSERT_TRUE(getPoint(s.get(), 0, &x, &y, &corner));
    EXPECT_EQ(x, 0.5f);
    EXPECT_TRUE(corner);
    EXPECT_EQ(s->type[0], 3);
    EXPECT_TRUE(s->pointFlags[0]);
    EXPECT_FALSE(getPoint(s.get(), 2, &x, &y, &corner)) << "past the points: nothing";
    // Type 1 alone reads back as not a corner; 0, 2 and 3 all report one, although adding a corner
    // stores 3.
    for (int type : {0, 1, 2, 3}) {
        s->type[1] = type;
        ASSERT_TRUE(getPoint(s.get(), 1, &x, &y, &corner));
        EXPECT_EQ(corner, type != 1) << "type " << type;
    }
    // Growing from two points to four fills the new ones with zeros, type included; shrinking to
    // one then has to cut the coordinate and flag arrays together.
    setNumPoints(s.get(), 4);
    EXPECT_EQ(s->type[3], 0);
    EXPECT_EQ(s->x[3], 0.0f);
    setNumPoints(s.get(), 1);
    EXPECT_EQ(s->x.size(), 1u);
    EXPECT_EQ(s->pointFlags.size(), 1u);
    // A null shape: getters 0, setters nothing.
    EXPECT_EQ(getNumPoints(nullptr), 0);
    EXPECT_EQ(getAlpha(nullptr), 0.0f);
    EXPECT_FALSE(isInverted(nullptr));
    // These three calls have no result to compare; they pass by returning.
    addPoint(nullptr, 0, true, 1, 1);
    setNumPoints(nullptr, 3);
    freeShape(nullptr);
}

TEST(MaskShape, AnimateBlendsPositionsAndAlpha) {
    const std::vector<std::array<float, 2>> pa = {
        {0.1f, 0.2f}, {0.9f, 0.2f}, {0.9f, 0.8f}, {0.1f, 0.8f}};
    const std::vector<std::array<float, 2>> pb = {
        {0.3f, 0.3f}, {0.7f, 0.1f}, {0.6f, 0.9f}, {0.2f, 0.6f}};
    Shape a = make_shape(pa, {1, 2, 3, 1}, 1.0f, 0.02f, 3, true);
    Shape b = make_shape(pb, {3, 3, 3, 3}, 0.2f, 0.5f, 1, false);
    Shape out(allocateShape());
    // The call wants the address of a raw pointer. out stays the owner, and the checks read
    // through it, so the result must be written into the existing shape.
    KorvantaShapeImpl* o = out.get();
    animateShape(a.get(), b.get(), &o, 0.25f);
    for (size_t i = 0; i < 4; ++i) {
        // The weight belongs to the first shape: x[0] is 0.25 * 0.1 + 0.75 * 0.3 = 0.25. The
        // comparison is exact, so the blend has to round as this float expression does.
        EXPECT_EQ(out->x[i], 0.25f * pa[i][0] + 0.75f * pb[i][0]);
        EXPECT_EQ(out->y[i], 0.25f * pa[i][1] + 0.75f * pb[i][1]);
        EXPECT_EQ(out->type[i], a->type[i]);
    }
    EXPECT_EQ(out->alpha, 0.25f * 1.0f + 0.75f * 0.2f);
    EXPECT_EQ(out->blurRadius, 0.02f) << "blur is not blended";
    EXPECT_TRUE(out->inverted);
    EXPECT_EQ(out->compMode, 3);

    // Different point counts: a copy of a with the blended alpha.
    Shape c = make_shape({{0.5f, 0.5f}}, {1}, 0.0f, 0, 0, false);
    // Four points against one: positions come from a unblended, while alpha is still 0.5 * 1 + 0.5
    // * 0 = 0.5.
    animateShape(a.get(), c.get(), &o, 0.5f);
    EXPECT_EQ(out->x, a->x);
    EXPECT_EQ(out->alpha, 0.5f);
    // The output may be one of the inputs.
    KorvantaShapeImpl* bb = b.get();
    animateShape(a.get(), b.get(), &bb, 0.25f);
    // Compared with pb, the untouched source of the points, because b itself now holds the result:
    // 0.25 * 0.9 + 0.75 * 0.6 = 0.675.
    EXPECT_EQ(b->x[2], 0.25f * pa[2][0] + 0.75f * pb[2][0]);
    KorvantaShapeImpl* none = nullptr;
    animateShape(a.get(), b.get(), &none, 0.5f);  // nothing
}

TEST(MaskShape, RecordTextIsExact) {
    Shape s = make_shape({{0.25f, 0.5f}}, {3}, 1.0f, 0.05f, 0, false);
    // One value a line: inverted, alpha, blur radius, mode and point count, then x, y and type
    // together for each point.
    EXPECT_EQ(saved(s.get()), "0\n1.000000\n0.050000\n0\n1\n0.250000 0.500000 3\n");
    setInverted(s.get(), 1);
    EXPECT_EQ(saved(s.get()).substr(0, 2), "1\n");
    EXPECT_FALSE(saveShape(nullptr, nullptr));
}

TEST(MaskShape, RecordRoundTripsInEveryLocale) {
    Shape s = make_shape({{0.125f, 0.3f}, {0.875f, 0.25f}, {0.6f, 0.9f}, {0.2f, 0.7f}},
                         {1, 2, 3, 7}, 0.3f, 0.0123456f, 2, true);
    // Saved before the locale changes, so it can serve as the reference for both the writing and
    // the reading check.
    const std::string plain = saved(s.get());
    korvtest::CommaLocale comma;
    if (!comma.ok()) GTEST_SKIP() << "no locale with a decimal comma could be had";
    char probe[32];
    std::snprintf(probe, sizeof(probe), "%f", 0.5);
    // Without this check the test could pass while numbers were still printed with a point,
    // proving nothing about the locale.
    ASSERT_STREQ(probe, "0,500000") << "the comma locale is in effect";
    EXPECT_EQ(saved(s.get()), plain) << "written in the C locale";
    File f = from_text(plain);
    Shape back(loadShape(f.get()));
    ASSERT_TRUE(back);
    expect_same_shape(*s, *back);
}

TEST(MaskShape, LoadRefusesDamagedRecords) {
    struct Case {
        const char* text;
        int points;  // -1: no shape
    };
    // The first row is an intact record, showing that the layout itself loads. Counts of 0 and -2
    // differ on purpose: the first gives null, the second a shape with no points. The overflow
    // rows exceed their types: 1e99 is past the float maximum of about 3.4e38, and 99999999999
    // past 2147483647.
    const Case cases[] = {
        {"0\n1.0\n0.0\n0\n3\n0.1 0.1 1\n0.9 0.1 1\n0.5 0.9 3\n", 3},
        {"0\n1.0\n0.0\n0\n0\n", -1},              // count 0: no shape
        {"0\n1.0\n0.0\n0\n-2\n", 0},              // negative count: a shape without points
        {"0\n1.0\n0.0\n0\n", -1},                 // count missing
        {"0\n1.0\n0.0\n0\n2\n0.1 0.1 1\n", -1},   // a point line missing
        {"0\nnan\n0.0\n0\n1\n0.1 0.1 1\n", -1},   // NaN alpha refused
        {"0\n1.0\n1e99\n0\n1\n0.1 0.1 1\n", -1},  // blur beyond float refused
        {"0\n1.0\n0.0\n0\n1\n0.1 x 1\n", -1},     // point does not parse
        {"0\n1.0\n0.0\n0\n99999999999\n", -1},    // count beyond 32 bits
        {"0\n1.0\n0.0\n0\n2000000\n", -1},        // count beyond the point limit
        {"", -1},
    };
    for (const Case& c : cases) {
        File f = from_text(c.text);
        Shape s(loadShape(f.get()));
        if (c.points < 0) {
            EXPECT_FALSE(s) << c.text;
        } else {
            // getNumPoints also returns 0 for null, so without this check the row expecting 0
            // points would pass on a refused load.
            ASSERT_TRUE(s) << c.text;
            EXPECT_EQ(getNumPoints(s.get()), c.points) << c.text;
        }
    }
    EXPECT_EQ(loadShape(nullptr), nullptr);
}

TEST(MaskShape, RenderContextDoesNotOwnItsShapes) {
    Shape s = make_shape({{0.1f, 0.1f}, {0.9f, 0.1f}, {0.5f, 0.9f}}, {1, 1, 1}, 1, 0, 0, false);
    ShapeRenderContext* c = render_begin(10, 10);
    EXPECT_EQ(render_addShape(c, s.get()), s.get());
    EXPECT_EQ(render_addShape(c, nullptr), nullptr);
    EXPECT_EQ(c->shapes.size(), 1u);
    // Filled with 9 so that a box left unwritten would show. The values come out as 0 and -1 even
    // though a three-point shape was added.
    int box[4] = {9, 9, 9, 9};
    getBoundingBox(c, box);
    EXPECT_EQ(box[0], 0);
    EXPECT_EQ(box[2], -1);
    // Finished while s still owns the shape: had the context freed it, the count read below and
    // the release at the end of the test would touch dead memory.
    render_finish(c);
    render_finish(nullptr);
    EXPECT_EQ(getNumPoints(s.get()), 3) << "still usable";
}

// ---- KEYp layers with shapes --------------------------------------------------------------

TEST(KeypShapes, Version7RoundTripsShapesOfBothLists) {
    Shape e1 =
        make_shape({{0.1f, 0.1f}, {0.4f, 0.1f}, {0.3f, 0.5f}}, {1, 2, 3}, 1, 0.01f, 0, false);
    Shape e2 = make_shape({{0.5f, 0.5f}, {0.9f, 0.5f}, {0.7f, 0.9f}}, {3, 3, 3}, 0.5f, 0, 1, true);
    Shape o1 = make_shape({{0.2f, 0.6f}, {0.3f, 0.6f}, {0.25f, 0.8f}, {0.2f, 0.7f}}, {1, 1, 1, 1},
                          0.75f, 0.1f, 3, false);
    // Both lists end with a null entry. They only borrow the shapes, which stay owned by the
    // pointers above.
    KorvantaShapeImpl* ext[3] = {e1.get(), e2.get(), nullptr};
    KorvantaShapeImpl* obey[2] = {o1.get(), nullptr};
    fixcoef key = korvtest::makeGreenKey(ff::has_ext_shapes | ff::has_obey_shapes);
    key.ext_shapes = ext;
    key.obey_shapes = obey;
    File f(std::tmpfile());
    ASSERT_EQ(saveKEYp_internal(f.get(), &key, korv_shape_io()), kKeypOk);
    const std::string text = text_of(f.get());
    // The leading newline pins the tag to the start of a line, and the text after it is e1's
    // record in the same layout that saveShape writes.
    EXPECT_NE(text.find("\nEXTSHAPE\n0\n1.000000\n0.010000\n0\n3\n0.100000 0.100000 1\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nOBEYSHAPE\n"), std::string::npos);

    KorvantaShapeImpl* extBack[4] = {nullptr, nullptr, nullptr, nullptr};
    KorvantaShapeImpl* obeyBack[2] = {nullptr, nullptr};
    fixcoef back = korvtest::makeGreenKey(0);
    back.ext_shapes = extBack;
    back.obey_shapes = obeyBack;
    // Capacities count the closing null: two shapes and a null fit in 4 with room to spare, while
    // one shape and a null fill the 2 exactly.
    const KeypShapeLists lists{korv_shape_io(), 4, 2};
    std::rewind(f.get());
    ASSERT_EQ(loadKEYp_internal(f.get(), &back, &lists), kKeypOk);
    EXPECT_EQ(back.flag, ff::has_ext_shapes | ff::has_obey_shapes);
    ASSERT_NE(extBack[1], nullptr);
    EXPECT_EQ(extBack[2], nullptr);
    expect_same_shape(*e1, *extBack[0]);
    expect_same_shape(*e2, *extBack[1]);
    expect_same_shape(*o1, *obeyBack[0]);
    EXPECT_EQ(obeyBack[1], nullptr);
    // Loaded shapes belong to the caller. The loop may run over the unused entries too, since
    // freeShape accepts null.
    for (KorvantaShapeImpl* s : extBack) freeShape(s);
    freeShape(obeyBack[0]);
}

TEST(KeypShapes, ShapesBeyondTheListsCapacityLoadNothing) {
    Shape e = make_shape({{0.1f, 0.1f}, {0.4f, 0.1f}, {0.3f, 0.5f}}, {1, 1, 1}, 1, 0, 0, false);
    // Listing one shape twice is enough to get two records into the file, and e remains its single
    // owner.
    KorvantaShapeImpl* ext[3] = {e.get(), e.get(), nullptr};
    fixcoef key = korvtest::makeGreenKey(ff::has_ext_shapes);
    key.ext_shapes = ext;
    File f(std::tmpfile());
    ASSERT_EQ(saveKEYp_internal(f.get(), &key, korv_shape_io()), kKeypOk);

    // Room for one shape and the null: two in the file do not fit.
    KorvantaShapeImpl* small[2] = {nullptr, reinterpret_cast<KorvantaShapeImpl*>(0x1)};
    fixcoef back = korvtest::makeGreenKey(0);
    back.ext_shapes = small;
    back.mid_radius[3] = 1234.0f;
    const fixcoef before = back;
    const KeypShapeLists lists{korv_shape_io(), 2, 0};
    std::rewind(f.get());
    EXPECT_EQ(loadKEYp_internal(f.get(), &back, &lists), kKeypTooManyShapes);
    // This covers the key's own bytes, including the list pointer but not the array it points to,
    // hence the separate checks of both entries.
    EXPECT_EQ(std::memcmp(&back, &before, sizeof(fixcoef)), 0) << "the key as it was";
    EXPECT_EQ(small[0], nullptr);
    EXPECT_EQ(small[1], reinterpret_cast<KorvantaShapeImpl*>(0x1)) << "nothing written past";

    // No list: the shapes read are released (the leak checker sees it), the key loads.
    back.ext_shapes = nullptr;
    // The refused load moved the file position, so the same file has to be rewound before it is
    // read again.
    std::rewind(f.get());
    EXPECT_EQ(loadKEYp_internal(f.get(), &back, &lists), kKeypOk);
    // Shapes without shape I/O cannot be written.
    EXPECT_EQ(saveKEYp_internal(f.get(), &key, nullptr), kKeypBadLine);
}

TEST(KeypShapes, FilesReadTheSameInACommaLocale) {
    Shape e = make_shape({{0.1f, 0.1f}, {0.4f, 0.1f}, {0.3f, 0.5f}}, {1, 1, 1}, 0.5f, 0, 0, false);
    KorvantaShapeImpl* ext[2] = {e.get(), nullptr};
    fixcoef key = korvtest::makeGreenKey(ff::has_ext_shapes);
    key.ext_shapes = ext;
    key.center[0] = 12345.0f;
    File plain(std::tmpfile());
    ASSERT_EQ(saveKEYp_internal(plain.get(), &key, korv_shape_io()), kKeypOk);
    const std::string text = text_of(plain.get());
    korvtest::CommaLocale comma;
    if (!comma.ok()) GTEST_SKIP() << "no locale with a decimal comma could be had";
    File f(std::tmpfile());
    ASSERT_EQ(saveKEYp_internal(f.get(), &key, korv_shape_io()), kKeypOk);
    EXPECT_EQ(text_of(f.get()), text);
    // Just enough room for the one saved shape and the closing null.
    KorvantaShapeImpl* back[2] = {nullptr, nullptr};
    fixcoef k2 = korvtest::makeGreenKey(0);
    k2.ext_shapes = back;
    const KeypShapeLists lists{korv_shape_io(), 2, 0};
    std::rewind(f.get());
    ASSERT_EQ(loadKEYp_internal(f.get(), &k2, &lists), kKeypOk);
    // The tolerance is about four parts in a million of 12345, leaving room for rounding in the
    // text but not for a number cut short.
    EXPECT_NEAR(k2.center[0], 12345.0f, 0.05f);
    // Must hold before the next line reads through the pointer; the shape is then freed by hand,
    // as no owning pointer holds it.
    ASSERT_NE(back[0], nullptr);
    EXPECT_NEAR(back[0]->alpha, 0.5f, 1e-6);
    freeShape(back[0]);
}

}  // namespace
