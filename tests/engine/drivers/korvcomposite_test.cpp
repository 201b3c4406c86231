#include "engine/drivers/korvcomposite.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/drivers/korvproc_driver.h"
#include "engine/kernels/korvcoef_prep.h"
#include "engine/model/runtime.h"
#include "tests/engine/support/test_keyer.h"

namespace {

namespace ff = fixcoef_flag;

struct ShapeFree {
    void operator()(KorvantaShapeImpl* s) const { freeShape(s); }
};
using Shape = std::unique_ptr<KorvantaShapeImpl, ShapeFree>;

Shape square(float x0, float y0, float x1, float y1) {
    Shape s(allocateShape());
    for (auto p : {std::array<float, 2>{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}})
        addPoint(s.get(), -1, true, p[0], p[1]);
    return s;
}

struct Threads {
    explicit Threads(int n) { setKorvantaRenderThreads(n); }
    ~Threads() { setKorvantaRenderThreads(1); }
};

template <class P>
bool same(const std::vector<P>& a, const std::vector<P>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(P)) == 0;
}

// ---- compositing ---------------------------------------------------------------------------

TEST(Korvcomposite, BlendsByTheForegroundAlpha) {
    struct Case {
        pixeli fg, bg;
        uint16_t r;
    };
    const Case cases[] = {{{1234, 5, 6, 65535}, {60000, 7, 8, 9}, 1234},
                          {{1234, 5, 6, 0}, {60000, 7, 8, 9}, 60000},
                          {{0, 0, 0, 32768}, {65535, 65535, 65535, 0}, 32767}};
    for (const Case& c : cases) {
        pixeli fg = c.fg;
        ASSERT_TRUE(korvcomposite(&fg, &c.bg, 1));
        EXPECT_EQ(fg.r, c.r) << "alpha " << c.fg.a;
        EXPECT_EQ(fg.a, c.fg.a) << "alpha stays";
    }
    // Threads split the run; the result is the same bit for bit.
    auto fg = korvtest::makeFrame(37, 29, 3), bg = korvtest::makeFrame(37, 29, 4);
    for (size_t i = 0; i < fg.size(); ++i) fg[i].a = uint16_t(i * 7919);
    auto one = fg, many = fg;
    ASSERT_TRUE(korvcomposite(one.data(), bg.data(), int(one.size())));
    {
        const Threads t(5);
        ASSERT_TRUE(korvcomposite(many.data(), bg.data(), int(many.size())));
    }
    EXPECT_TRUE(same(one, many));
}

TEST(Korvcomposite, DoCompositeWritesTheBlendAndItsAlpha) {
    const pixeli fg[3] = {{40000, 0, 65535, 40000}, {1, 2, 3, 0}, {4, 5, 6, 65535}};
    const pixeli bg[3] = {{0, 65535, 65535, 65535}, {7, 8, 9, 10}, {7, 8, 9, 10}};
    pixeli out[3] = {}, view[3] = {{0, 0, 0, 111}, {}, {}};
    doCompositeInternal(fg, bg, out, view, 3, 1);
    const float t = 40000 * 1.5259022e-05f, u = 1.0f - t;
    EXPECT_EQ(out[0].r, uint16_t(40000 * t + 0 * u));
    EXPECT_EQ(out[0].g, uint16_t(0 * t + 65535 * u));
    EXPECT_EQ(out[0].a, uint16_t(65535 * t + 65535 * u)) << "the blended alpha is written";
    EXPECT_EQ(view[0].r, 40000);
    EXPECT_EQ(view[0].a, 111) << "the view's alpha is not written";
    EXPECT_EQ(std::memcmp(&out[1], &bg[1], sizeof(pixeli)), 0);
    EXPECT_EQ(std::memcmp(&out[2], &fg[2], sizeof(pixeli)), 0);

    auto f = korvtest::makeFrame(23, 17, 8), b = korvtest::makeFrame(23, 17, 9);
    for (size_t i = 0; i < f.size(); ++i) f[i].a = uint16_t(i * 4099);
    std::vector<pixeli> o1(f.size()), v1(f.size()), o2(f.size()), v2(f.size());
    ASSERT_TRUE(doComposite(f.data(), b.data(), o1.data(), v1.data(), 23, 17));
    {
        const Threads t(4);
        ASSERT_TRUE(doComposite(f.data(), b.data(), o2.data(), v2.data(), 23, 17));
    }
    EXPECT_TRUE(same(o1, o2));
    EXPECT_TRUE(same(v1, v2));
}

TEST(Korvcomposite, MatteBlendsStayInsideTheirBox) {
    const int w = 6, h = 4;
    std::vector<pixeli> layer(w * h, pixeli{60000, 60000, 60000, 60000});
    std::vector<pixeli> matte(w * h, pixeli{0, 0, 0, 65535});
    std::vector<pixeli> out(w * h, pixeli{100, 100, 100, 100});
    const auto before = out;
    const int empty[4] = {3, 0, 2, 3};
    compositeLayers(layer.data(), out.data(), matte.data(), w, h, nullptr);
    compositeLayers(layer.data(), out.data(), matte.data(), w, h, empty);
    EXPECT_TRUE(same(out, before));
    const int wild[4] = {-100, 2, 1000, 1000};  // limited to the frame
    matte[2 * w + 1].a = 1;                     // a matte of 1: within a step of the output
    matte[3 * w + 4].a = 0;                     // 0 keeps the output
    compositeLayers(layer.data(), out.data(), matte.data(), w, h, wild);
    EXPECT_EQ(out[0].r, 100) << "row 0 outside the box";
    EXPECT_EQ(out[2 * w + 0].a, 60000) << "alpha blended like the colours";
    EXPECT_LE(out[2 * w + 1].r - 100, 1);
    EXPECT_EQ(out[3 * w + 4].r, 100);

    // Obey composite: 0 takes outside, 65535 inside, between both with alpha.
    const pixeli inside[3] = {{1, 1, 1, 65535}, {2, 2, 2, 65535}, {60000, 0, 0, 65535}};
    const pixeli outside[3] = {{9, 9, 9, 0}, {9, 9, 9, 0}, {0, 0, 0, 0}};
    const pixeli m[3] = {{0, 0, 0, 0}, {0, 0, 0, 65535}, {0, 0, 0, 32768}};
    pixeli o[3] = {};
    doObeyMaskComposite(inside, outside, o, m, 3, 1);
    EXPECT_EQ(o[0].r, 9);
    EXPECT_EQ(o[1].r, 2);
    EXPECT_EQ(o[2].a, uint16_t(65535.0f * (32768 * 1.5259022e-05f)));
}

TEST(Korvcomposite, RenderMaskShapeAndObeyWithoutShapes) {
    const int w = 5, h = 5;
    std::vector<pixeli> m(w * h, pixeli{3, 3, 3, 3});
    int box[4] = {7, 7, 7, 7};
    renderMaskShape(m.data(), w, h, nullptr, 0, false, box);
    EXPECT_EQ(m[0].a, 3) << "no clear, no shapes: untouched";
    EXPECT_EQ(box[0], 7) << "box not written";
    renderMaskShape(m.data(), w, h, nullptr, 0, true, box);
    for (const pixeli& p : m) ASSERT_EQ(p.a, 0);

    fixcoef key = korvtest::makeGreenKey(ff::has_obey_shapes);
    KorvantaShapeImpl* none[1] = {nullptr};
    key.obey_shapes = none;
    std::vector<pixeli> in(w * h, pixeli{1, 1, 1, 1}), outv(w * h, pixeli{2, 2, 2, 2});
    auto out = outv;
    EXPECT_EQ(korvObeyMaskComposite(&key, in.data(), outv.data(), out.data(), w, h), kKorvOk);
    EXPECT_TRUE(same(out, outv));
    Shape s = square(0.0f, 0.0f, 1.0f, 1.0f);
    KorvantaShapeImpl* one[2] = {s.get(), nullptr};
    key.obey_shapes = one;
    EXPECT_EQ(korvObeyMaskComposite(&key, in.data(), outv.data(), out.data(), w, h), kKorvOk);
    EXPECT_TRUE(same(out, in)) << "the whole frame inside the obey shape";
    key.flag = 0;
    out = outv;
    EXPECT_EQ(korvObeyMaskComposite(&key, in.data(), outv.data(), out.data(), w, h), kKorvOk);
    EXPECT_TRUE(same(out, outv)) << "without the bit nothing happens";
}

// ---- the drivers' shape stages -------------------------------------------------------------

struct Key {
    fixcoef c;
    explicit Key(uint32_t flag) : c(korvtest::makeGreenKey(flag)) { korvcoef_begin(&c); }
    ~Key() { korvcoef_finish(&c); }
};

constexpr int kW = 40, kH = 30;

// The garbage square covers columns 0..19 fully (rows 0..14); the obey square columns 24..35,
// rows 15..29.
struct MaskCase {
    Shape garbage = square(-0.1f, -0.1f, 0.5f, 0.5f);
    Shape obey = square(0.6f, 0.5f, 0.9f, 1.2f);
    KorvantaShapeImpl* ext[2] = {garbage.get(), nullptr};
    KorvantaShapeImpl* obeyList[2] = {obey.get(), nullptr};
    static bool in_garbage(int x, int y) { return x < 20 && y < 15; }
    static bool in_obey(int x, int y) { return x >= 24 && x < 36 && y >= 15; }
};

TEST(MaskDriver, GarbageShapesClearAndObeyShapesKeep16Bit) {
    const auto src = korvtest::makeFrame(kW, kH, 41);
    for (uint32_t base : {ff::replace_complement, ff::replace_complement | ff::simd_kernel,
                          ff::replace_color, 0u}) {
        Key plain(base);
        std::vector<pixeli> ref(src.size()), out(src.size());
        ASSERT_EQ(doKorvProc(const_cast<pixeli*>(src.data()), ref.data(), nullptr, nullptr, kW, kH,
                             &plain.c, nullptr),
                  kKorvOk);
        MaskCase m;
        Key key(base | ff::has_ext_shapes | ff::has_obey_shapes);
        key.c.ext_shapes = m.ext;
        key.c.obey_shapes = m.obeyList;
        const auto kernel = key.c.kernel16;
        ASSERT_EQ(doKorvProc(const_cast<pixeli*>(src.data()), out.data(), nullptr, nullptr, kW, kH,
                             &key.c, nullptr),
                  kKorvOk);
        EXPECT_EQ(key.c.flag, base | ff::has_ext_shapes | ff::has_obey_shapes);
        EXPECT_EQ(key.c.kernel16, kernel) << "kernel choice put back";
        int garbage = 0, obeyed = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const size_t i = size_t(y) * kW + x;
                if (MaskCase::in_garbage(x, y)) {
                    ASSERT_EQ(out[i].a, 0) << base << " at " << x << "," << y;
                    garbage += ref[i].a != 0;
                } else if (MaskCase::in_obey(x, y)) {
                    ASSERT_EQ(out[i].a, 65535) << base << " at " << x << "," << y;
                    ASSERT_EQ(out[i].r, src[i].r);
                    obeyed += ref[i].a != 65535;
                } else if (x > 21 && !(x >= 23 && x <= 36 && y >= 14)) {
                    ASSERT_EQ(std::memcmp(&out[i], &ref[i], sizeof(pixeli)), 0) << x << "," << y;
                }
            }
        EXPECT_GT(garbage, 20) << "the garbage shape changed keyed pixels";
        EXPECT_GT(obeyed, 20) << "the obey shape changed keyed pixels";
        key.c.ext_shapes = key.c.obey_shapes = nullptr;
    }
}

TEST(MaskDriver, GarbageShapesDrawOverTheCallersMatte) {
    const auto src = korvtest::makeFrame(kW, kH, 42);
    std::vector<pixeli> matte(src.size(), pixeli{0, 0, 0, 0});
    for (int y = 0; y < kH; ++y) matte[size_t(y) * kW + kW - 1] = {65535, 65535, 65535, 65535};
    MaskCase m;
    for (bool extMask : {true, false}) {
        Key key(ff::replace_complement | ff::has_ext_shapes | (extMask ? ff::ext_mask : 0u));
        key.c.ext_shapes = m.ext;
        std::vector<pixeli> out(src.size());
        ASSERT_EQ(doKorvProc(const_cast<pixeli*>(src.data()), out.data(), nullptr, matte.data(), kW,
                             kH, &key.c, nullptr),
                  kKorvOk);
        EXPECT_EQ(out[0].a, 0);
        // The caller's matte counts only with ext_mask.
        if (extMask) {
            EXPECT_EQ(out[kW - 1].a, 0);
        } else {
            EXPECT_NE(out[kW - 1].a, 0) << "a foreground pixel";
        }
        key.c.ext_shapes = nullptr;
    }
}

TEST(MaskDriver, FloatFramesGetTheSameShapes) {
    const auto src16 = korvtest::makeFrame(kW, kH, 43);
    MaskCase m;
    for (float range : {65535.0f, 1.0f}) {
        auto src = korvtest::toFloat(src16, range / 65535.0f);
        Key key(ff::replace_complement | ff::has_ext_shapes | ff::has_obey_shapes);
        key.c.ext_shapes = m.ext;
        key.c.obey_shapes = m.obeyList;
        std::vector<pixelf> out(src.size());
        ASSERT_EQ(doKorvProc_Float(range, src.data(), out.data(), nullptr, nullptr, kW, kH, &key.c,
                                   nullptr),
                  kKorvOk);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const size_t i = size_t(y) * kW + x;
                if (MaskCase::in_garbage(x, y)) {
                    ASSERT_EQ(out[i].a, 0.0f) << x << "," << y;
                }
                if (MaskCase::in_obey(x, y)) {
                    ASSERT_EQ(out[i].a, 65535.0f) << x << "," << y;
                    ASSERT_FLOAT_EQ(out[i].g, float(src16[i].g) * (range / 65535.0f));
                }
            }
        key.c.ext_shapes = key.c.obey_shapes = nullptr;
    }
}

TEST(MaskDriver, ThreadedShapesEqualOneThread) {
    const auto src16 = korvtest::makeFrame(kW, kH, 44);
    auto srcF = korvtest::toFloat(src16, 1.0f);
    MaskCase m;
    Key key(ff::simd_kernel | ff::has_ext_shapes | ff::has_obey_shapes);
    key.c.ext_shapes = m.ext;
    key.c.obey_shapes = m.obeyList;
    std::vector<pixeli> a(src16.size()), b(src16.size());
    std::vector<pixelf> fa(src16.size()), fb(src16.size());
    auto bg = korvtest::makeFrame(kW, kH, 45);
    ASSERT_EQ(doKorvProc(const_cast<pixeli*>(src16.data()), a.data(), bg.data(), nullptr, kW, kH,
                         &key.c, nullptr),
              kKorvOk);
    ASSERT_EQ(doKorvProc_Float(65535.0f, srcF.data(), fa.data(), nullptr, nullptr, kW, kH, &key.c,
                               nullptr),
              kKorvOk);
    {
        const Threads t(6);
        ASSERT_EQ(doKorvProc(const_cast<pixeli*>(src16.data()), b.data(), bg.data(), nullptr, kW,
                             kH, &key.c, nullptr),
                  kKorvOk);
        ASSERT_EQ(doKorvProc_Float(65535.0f, srcF.data(), fb.data(), nullptr, nullptr, kW, kH,
                                   &key.c, nullptr),
                  kKorvOk);
    }
    EXPECT_TRUE(same(a, b));
    EXPECT_TRUE(same(fa, fb));
    key.c.ext_shapes = key.c.obey_shapes = nullptr;
}

TEST(MaskDriver, LayerFormKeysOnlyUnderItsShapes) {
    const auto src = korvtest::makeFrame(kW, kH, 46);
    Shape s = square(0.25f, 0.2f, 0.5f, 0.6f);  // columns 10..19, rows 6..17
    KorvantaShapeImpl* ext[2] = {s.get(), nullptr};
    Key key(ff::replace_complement | ff::has_ext_shapes);
    key.c.ext_shapes = ext;
    Key plain(ff::replace_complement);
    std::vector<pixeli> ref(src.size());
    ASSERT_EQ(doKorvProc(const_cast<pixeli*>(src.data()), ref.data(), nullptr, nullptr, kW, kH,
                         &plain.c, nullptr),
              kKorvOk);
    std::vector<pixeli> out(src.size(), pixeli{7, 7, 7, 7});
    ASSERT_EQ(doKorvProcLayer(const_cast<pixeli*>(src.data()), out.data(), nullptr, nullptr, kW, kH,
                              &key.c, nullptr),
              kKorvOk);
    EXPECT_EQ(key.c.flag, ff::replace_complement | ff::has_ext_shapes);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const size_t i = size_t(y) * kW + x;
            if (x >= 10 && x < 20 && y >= 6 && y < 18)
                ASSERT_EQ(std::memcmp(&out[i], &ref[i], sizeof(pixeli)), 0) << x << "," << y;
            else
                ASSERT_EQ(out[i].r, 7) << x << "," << y;
        }
    key.c.ext_shapes = nullptr;
}

TEST(MaskDriver, EightBitDriverRefusesShapes) {
    MaskCase m;
    Key key(ff::replace_complement | ff::has_ext_shapes);
    key.c.ext_shapes = m.ext;
    std::vector<pixel_bgr8> src(16), out(16);
    std::vector<unsigned char> alpha(16);
    EXPECT_EQ(doKorvProcAndDefocus_8bit(src.data(), nullptr, nullptr, 4, 4, &key.c, nullptr, 0, 0,
                                        out.data(), alpha.data(), 0.0f),
              kKorvErrUnavailable);
    key.c.ext_shapes = nullptr;
}

}  // namespace
