#include "engine/keyer/korvanta_wrapper.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/drivers/adjust_light.h"
#include "engine/drivers/defocus.h"
#include "engine/drivers/hybrid.h"
#include "engine/drivers/korvproc_driver.h"
#include "engine/kernels/key_npm.h"
#include "engine/kernels/korvcoef_prep.h"
#include "engine/kernels/korvproc16.h"
#include "tests/engine/support/test_keyer.h"

namespace {

using korvtest::CountingAllocator;
using korvtest::TestKeyer;
namespace ff = fixcoef_flag;

constexpr pixeli kBacking = {4000, 52000, 6000, 65535};
constexpr pixeli kForeground = {60000, 1000, 60000, 65535};

// A keyer over a synthetic frame with the green key in all three records and the render
// settings the effect stores before each render.
std::unique_ptr<TestKeyer> make_keyer(int w, int h, bool floatRows, bool background) {
    auto k = std::make_unique<TestKeyer>(w, h, floatRows, background);
    for (fixcoef& c : k->coef) c = korvtest::makeGreenKey(0);
    k->hostSource = korvtest::makeFrame(w, h, 1);
    if (background) k->hostBackground = korvtest::makeFrame(w, h, 2);
    k->BackColor(3, PF_Pixel{255, 10, 20, 30});  // BG Defocus: the driver builds a plate
    return k;
}

// What the render must produce: the stages run directly on the region's pixels.
std::vector<pixeli> expected16(TestKeyer& k, bool defocus) {
    const int w = k.width, h = k.height;
    std::vector<pixeli> src(size_t(w) * h), bg(src.size()), out(src.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t host = size_t(k.originY + y) * k.hostWidth + size_t(k.originX + x);
            src[size_t(y) * w + x] = k.hostSource[host];
            if (k.withBackground) bg[size_t(y) * w + x] = k.hostBackground[host];
        }
    fixcoef c = k.coef[0];
    k.setupLibkorv40();
    c = k.coef[0];
    korvcoef_begin(&c);
    EXPECT_EQ(doKorvProc(src.data(), out.data(), k.withBackground ? bg.data() : nullptr, nullptr, w,
                         h, &c, nullptr),
              kKorvOk);
    korvcoef_finish(&c);
    if (defocus) {
        EXPECT_EQ(
            doDefocusMask(out.data(), w, h, k.defocusRadiusX, k.defocusInward, k.defocusShrink),
            kFilterDone);
    }
    return out;
}

std::vector<pixeli> host_region(const TestKeyer& k) {
    std::vector<pixeli> r;
    for (int y = 0; y < k.height; ++y)
        for (int x = 0; x < k.width; ++x)
            r.push_back(k.hostOutput[size_t(k.originY + y) * k.hostWidth + size_t(k.originX + x)]);
    return r;
}

bool same(const std::vector<pixeli>& a, const std::vector<pixeli>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(pixeli)) == 0;
}

TEST(KeyerRender, ViewsThatNeedNoKeySkipEverything) {
    struct Case {
        int view, second;
        bool keyed;
    };
    const Case cases[] = {{2, 8, false}, {2, 2, false}, {2, 1, true}, {3, 8, false}, {3, 3, false},
                          {3, 2, true},  {0, 8, true},  {1, 8, true}, {6, 8, true},  {2, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "view " << c.view << " second " << c.second);
        auto k = make_keyer(6, 5, false, true);
        k->viewMode = c.view;
        k->secondView = c.second;
        EXPECT_EQ(k->ApplyKorvanta(1, 0), 1);
        EXPECT_EQ(k->preRenders, 1);
        EXPECT_EQ(k->postRenders, 1);
        EXPECT_EQ(k->bufferRequests, c.keyed ? 3 : 0);
        EXPECT_EQ(k->countCalls('F'), c.keyed ? 5 : 0);
        EXPECT_EQ(k->countCalls('P'), c.keyed ? 5 : 0);
    }
}

TEST(KeyerRender, NegativeRegionDoesNothing) {
    for (const auto& wh : {std::pair{-1, 4}, std::pair{4, -1}}) {
        auto k = make_keyer(6, 5, false, false);
        k->width = wh.first;
        k->height = wh.second;
        EXPECT_EQ(k->ApplyKorvanta(1, 0), 1);
        EXPECT_EQ(k->bufferRequests, 0);
        EXPECT_TRUE(k->calls.empty());
    }
}

TEST(KeyerRender, RegionIsReadKeyedAndWrittenRowByRow) {
    auto k = make_keyer(16, 12, false, true);
    k->setRegion(3, 2, 9, 7);
    const auto expect = expected16(*k, false);
    ASSERT_EQ(k->ApplyKorvanta(1, 0), 1);
    EXPECT_TRUE(same(host_region(*k), expect));
    // Reads: source then background for each row, top to bottom; then the writes.
    ASSERT_EQ(k->calls.size(), 3u * 7u);
    for (int i = 0; i < 7; ++i) {
        const auto& f = k->calls[2 * i];
        const auto& b = k->calls[2 * i + 1];
        const auto& p = k->calls[14 + i];
        EXPECT_EQ(f.hook, 'F');
        EXPECT_EQ(b.hook, 'B');
        EXPECT_EQ(p.hook, 'P');
        for (const auto* c : {&f, &b, &p}) {
            EXPECT_EQ(c->row, 2 + i);
            EXPECT_EQ(c->x, 3);
            EXPECT_EQ(c->count, 9);
        }
    }
    EXPECT_EQ(k->lastBufferSize, 9u * 7u * sizeof(pixeli));
    EXPECT_EQ(k->liveBuffers, 0);
}

TEST(KeyerRender, MatteDefocusRunsOnTheKeyedRegion) {
    auto k = make_keyer(20, 14, false, false);
    k->defocusRadiusX = 3;
    k->defocusInward = true;
    const auto expect = expected16(*k, true);
    ASSERT_EQ(k->ApplyKorvanta(1, 0), 1);
    EXPECT_TRUE(same(host_region(*k), expect));
    // A negative radius with the vertical one set runs the defocus with radius 0.
    auto n = make_keyer(20, 14, false, false);
    n->defocusRadiusX = -5;
    n->defocusRadiusY = 3;
    const auto plain = expected16(*n, false);
    ASSERT_EQ(n->ApplyKorvanta(1, 0), 1);
    EXPECT_TRUE(same(host_region(*n), plain));
}

// Every allocation of a render, from the buffer hooks and from the engine allocator, is made
// to fail in turn: the render fails, frees everything, and writes nothing.
TEST(KeyerRender, EveryFailedAllocationFailsCleanly) {
    for (const bool floatRows : {false, true}) {
        SCOPED_TRACE(floatRows ? "float" : "16-bit");
        auto setup = [&] {
            auto k = make_keyer(24, 16, floatRows, true);
            k->grainLevel = 2;
            k->grainPercent = 10;
            k->defocusRadiusX = 2;
            k->defocusShrink = 0.1f;
            return k;
        };
        int hookAllocs = 0;
        {
            auto k = setup();
            ASSERT_EQ(k->ApplyKorvanta(1, 0), 1);
            hookAllocs = k->bufferRequests;
        }
        ASSERT_GE(hookAllocs, 3);
        for (int fail = 1; fail <= hookAllocs; ++fail) {
            SCOPED_TRACE(testing::Message() << "hook allocation " << fail);
            auto k = setup();
            k->failBufferAt = fail;
            EXPECT_EQ(k->ApplyKorvanta(1, 0), 0);
            EXPECT_EQ(k->liveBuffers, 0);
            // The float render's own defocus scratch is the only late one: the keyed rows are
            // then still written.
            const bool late = floatRows && fail == 4;
            EXPECT_EQ(k->countCalls('P'), late ? 16 : 0);
        }
        int engineAllocs = 0;
        {
            CountingAllocator count;
            auto k = setup();
            ASSERT_EQ(k->ApplyKorvanta(1, 0), 1);
            engineAllocs = count.requests();
            EXPECT_EQ(count.outstanding(), 0);
        }
        ASSERT_GE(engineAllocs, 3);
        for (int fail = 1; fail <= engineAllocs; ++fail) {
            SCOPED_TRACE(testing::Message() << "engine allocation " << fail);
            CountingAllocator count(fail);
            auto k = setup();
            EXPECT_EQ(k->ApplyKorvanta(1, 0), 0);
            EXPECT_EQ(count.outstanding(), 0);
            EXPECT_EQ(k->liveBuffers, 0);
            // The float render's defocus failing after the key still writes the keyed rows.
            if (!floatRows) {
                EXPECT_EQ(k->countCalls('P'), 0);
            }
        }
    }
}

TEST(KeyerRender, RegionTooLargeToAddressFailsBeforeAllocating) {
    auto k = make_keyer(4, 4, false, false);
    k->width = 46341;  // 46341^2 pixels do not fit an int
    k->height = 46341;
    EXPECT_EQ(k->ApplyKorvanta(1, 0), 0);
    EXPECT_EQ(k->bufferRequests, 0);
    auto o = make_keyer(4, 4, false, false);
    o->originY = INT_MAX - 1;
    EXPECT_EQ(o->ApplyKorvanta(1, 0), 0);
    EXPECT_EQ(o->bufferRequests, 0);
}

// With the hybrid switch on, coef[1] and coef[2] drive the key and coef[0] is not prepared.
TEST(KeyerRender, HybridMatteRendersTheHybridDriversFrame) {
    for (bool floatRows : {false, true}) {
        auto k = make_keyer(24, 16, floatRows, false);
        k->hybridOn = true;
        k->hybridBlur = 4.9f;                                                  // passed as 4
        k->coef[0].inner_radius[0] = std::numeric_limits<float>::quiet_NaN();  // never read
        for (int a = 0; a < kNumAxes; ++a) k->coef[2].mid_radius[a] *= 0.5f;
        ASSERT_EQ(k->ApplyKorvanta(1, 0), 1) << floatRows;
        EXPECT_EQ(k->liveBuffers, 0);
        k->setupLibkorv40();
        fixcoef key = k->coef[1], core = k->coef[2];
        const int w = k->width, h = k->height;
        if (!floatRows) {
            auto src = k->hostSource;
            std::vector<pixeli> out(src.size());
            ASSERT_EQ(doHybridKorvProc(src.data(), out.data(), nullptr, nullptr, w, h, 0.5f, &key,
                                       &core, nullptr, 4),
                      kKorvOk);
            EXPECT_EQ(std::memcmp(out.data(), k->hostOutput.data(), out.size() * sizeof(pixeli)),
                      0);
        } else {
            auto src = korvtest::toFloat(k->hostSource, 1.0f);
            std::vector<pixelf> out(src.size());
            ASSERT_EQ(doHybridKorvProc_Float(src.data(), out.data(), nullptr, nullptr, w, h,
                                             65535.0f, 0.5f, &key, &core, nullptr, 4),
                      kKorvOk);
            EXPECT_EQ(
                std::memcmp(out.data(), k->hostOutputFloat.data(), out.size() * sizeof(pixelf)), 0);
        }
        EXPECT_EQ(k->coef[0].model_instance, nullptr);
        EXPECT_EQ(k->coef[2].simd_planes, nullptr);
    }
}

TEST(KeyerRender, FloatRenderMatchesTheFloatDriver) {
    auto k = make_keyer(18, 11, true, true);
    k->defocusRadiusX = 2;
    const int w = k->width, h = k->height;
    auto src = korvtest::toFloat(k->hostSource, 1.0f);
    auto bg = korvtest::toFloat(k->hostBackground, 1.0f);
    std::vector<pixelf> out(src.size());
    k->setupLibkorv40();
    fixcoef c = k->coef[0];
    korvcoef_begin(&c);
    ASSERT_EQ(
        doKorvProc_Float(65535.0f, src.data(), out.data(), bg.data(), nullptr, w, h, &c, nullptr),
        kKorvOk);
    korvcoef_finish(&c);
    std::vector<pixeli> scratch(out.size());
    ASSERT_EQ(defocusMaskFloatVia16(scratch.data(), out.data(), w, h, 2, 0, 0.0f), 1);

    ASSERT_EQ(k->ApplyKorvanta(1, 0), 1);
    ASSERT_EQ(k->hostOutputFloat.size(), out.size());
    EXPECT_EQ(std::memcmp(k->hostOutputFloat.data(), out.data(), out.size() * sizeof(pixelf)), 0);
}

// Runs the body with the engine thread count set, putting 1 back however it ends.
struct Threads {
    explicit Threads(int n) { setKorvantaRenderThreads(n); }
    ~Threads() { setKorvantaRenderThreads(1); }
};

// A key that makes each pixel from its own source pixel is read, keyed and written a band of
// rows at a time through working blocks of one band: the frame is the one the driver makes of the
// whole region, whatever the band split, edge mode, background and thread count.
TEST(KeyerRender, BandedKeyGivesTheWholeRegionsPixels) {
    struct Case {
        int w, h;
        long edgeMode;  // 1 complement, 2 colour: both pointwise
        bool background, floatRows;
        int threads;
    };
    const Case cases[] = {
        {300, 250, 1, false, false, 1},  // several bands, the last one short
        {300, 250, 2, true, true, 1},   {40000, 3, 1, true, false, 1},  // rows wider than a band
        {1, 1, 2, false, true, 1},      {300, 250, 1, true, false, 3},
        {131, 517, 2, false, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << " edge " << c.edgeMode << " bg " << c.background
                     << " float " << c.floatRows << " threads " << c.threads);
        const Threads threads(c.threads);
        auto k = make_keyer(c.w, c.h, c.floatRows, c.background);
        k->BackColor(c.edgeMode, PF_Pixel{255, 10, 20, 30});
        const int w = k->width, h = k->height;
        k->setupLibkorv40();
        fixcoef key = k->coef[0];
        korvcoef_begin(&key);
        if (c.floatRows) {
            auto src = korvtest::toFloat(k->hostSource, 1.0f);
            auto bg = korvtest::toFloat(k->hostBackground, 1.0f);
            std::vector<pixelf> out(src.size());
            ASSERT_EQ(
                doKorvProc_Float(65535.0f, src.data(), out.data(),
                                 c.background ? bg.data() : nullptr, nullptr, w, h, &key, nullptr),
                kKorvOk);
            ASSERT_EQ(k->ApplyKorvanta(1, 0), 1);
            EXPECT_EQ(
                std::memcmp(k->hostOutputFloat.data(), out.data(), out.size() * sizeof(pixelf)), 0);
        } else {
            auto src = k->hostSource, bg = k->hostBackground;
            std::vector<pixeli> out(src.size());
            ASSERT_EQ(doKorvProc(src.data(), out.data(), c.background ? bg.data() : nullptr,
                                 nullptr, w, h, &key, nullptr),
                      kKorvOk);
            ASSERT_EQ(k->ApplyKorvanta(1, 0), 1);
            EXPECT_TRUE(same(host_region(*k), out));
        }
        korvcoef_finish(&key);
        EXPECT_EQ(k->liveBuffers, 0);
        EXPECT_EQ(k->countCalls('F'), h);
        EXPECT_EQ(k->countCalls('P'), h);
        if (size_t(w) * size_t(h) > size_t(32768) * size_t(c.threads)) {
            // More than a band (32768 pixels a thread): rows are written before the last ones
            // are read, and no block holds the region.
            size_t firstWrite = 0;
            while (k->calls[firstWrite].hook != 'P') ++firstWrite;
            EXPECT_LT(firstWrite, k->calls.size() / 2);
            const size_t px = c.floatRows ? sizeof(pixelf) : sizeof(pixeli);
            EXPECT_LT(k->lastBufferSize, size_t(w) * size_t(h) * px);
        }
    }
}

// A keyer whose subclass keeps the render's working blocks between renders.
class KeepingKeyer : public TestKeyer {
  public:
    using TestKeyer::TestKeyer;
    ~KeepingKeyer() override { releaseRenderBuffers(); }
    bool keepsRenderBuffers() const override { return true; }
};

// Kept blocks serve the next render of the same size and nothing else: another size replaces
// them, a slot a render does not use is freed, a failed render frees them all; a keyer that keeps
// nothing frees every block at the end of its render.
TEST(KeyerRender, KeptWorkingBlocksServeRendersOfTheSameSize) {
    // Larger than a band, so that the banded and the whole-region key need blocks of two sizes.
    constexpr int w = 300, h = 250;
    KeepingKeyer k(w, h, false, true);
    for (fixcoef& c : k.coef) c = korvtest::makeGreenKey(0);
    k.hostSource = korvtest::makeFrame(w, h, 1);
    k.hostBackground = korvtest::makeFrame(w, h, 2);
    k.BackColor(1, PF_Pixel{255, 10, 20, 30});
    k.setRegion(0, 0, w, h);

    ASSERT_EQ(k.ApplyKorvanta(1, 0), 1);
    EXPECT_EQ(k.bufferRequests, 3);  // source, background, output
    EXPECT_EQ(k.liveBuffers, 3);
    const auto first = k.hostOutput;
    k.hostOutput.assign(k.hostOutput.size(), pixeli{1, 2, 3, 4});
    ASSERT_EQ(k.ApplyKorvanta(1, 0), 1);
    EXPECT_EQ(k.bufferRequests, 3) << "the same size takes the kept blocks";
    EXPECT_TRUE(same(k.hostOutput, first));

    k.defocusRadiusX = 2;  // the whole region at once: blocks of another size
    ASSERT_EQ(k.ApplyKorvanta(1, 0), 1);
    EXPECT_EQ(k.bufferRequests, 6);
    EXPECT_EQ(k.liveBuffers, 3);

    k.floatRows = true;  // and the float defocus's own frame
    ASSERT_EQ(k.ApplyKorvanta(1, 0), 1);
    EXPECT_EQ(k.liveBuffers, 4);
    k.withBackground = false;
    ASSERT_EQ(k.ApplyKorvanta(1, 0), 1);
    EXPECT_EQ(k.liveBuffers, 3) << "the background's block went with the background";
    const int before = k.bufferRequests;
    ASSERT_EQ(k.ApplyKorvanta(1, 0), 1);
    EXPECT_EQ(k.bufferRequests, before);

    k.setRegion(0, 0, w / 2, h);
    k.failBufferAt = k.bufferRequests + 2;  // the new output block
    EXPECT_EQ(k.ApplyKorvanta(1, 0), 0);
    EXPECT_EQ(k.liveBuffers, 0) << "a failed render keeps nothing";
    k.failBufferAt = 0;
    ASSERT_EQ(k.ApplyKorvanta(1, 0), 1);
    EXPECT_EQ(k.liveBuffers, 3);
    k.releaseRenderBuffers();
    EXPECT_EQ(k.liveBuffers, 0);

    // The base keeps nothing.
    auto plain = make_keyer(w, h, false, true);
    plain->BackColor(1, PF_Pixel{255, 10, 20, 30});
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(plain->ApplyKorvanta(1, 0), 1);
        EXPECT_EQ(plain->liveBuffers, 0);
    }
    EXPECT_EQ(plain->bufferRequests, 6);
}

TEST(KeyerRender, ExtMaskSurvivesAFailedRenderAndIsSavedWithTheKey) {
    auto k = make_keyer(16, 16, false, false);
    for (fixcoef& c : k->coef) c.flag = ff::ext_mask;  // BG Defocus plate + ext_mask
    int failed = 0;
    for (int fail = 1; fail <= 4; ++fail) {
        CountingAllocator count(fail);
        failed += k->ApplyKorvanta(1, 0) == 0;
        EXPECT_NE(k->coef[0].flag & ff::ext_mask, 0u);
    }
    EXPECT_GT(failed, 0);
    KorvantaData block{};
    k->GetKorvantaData(&block);
    EXPECT_NE(block.flag & ff::ext_mask, 0u);
}

TEST(KeyerSettings, BackColorModes) {
    struct Case {
        long mode;
        uint32_t flag;
    };
    const Case cases[] = {{1, 0x10}, {2, 0x2}, {3, 0x0}, {0, 0x10}, {7, 0x10}, {-1, 0x10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TestKeyer k(2, 2, false, false);
        // Every bit is rewritten but the main key's geometry bit, which names how its radii are
        // numbered: the hybrid records follow the main one.
        for (fixcoef& r : k.coef) r.flag = 0xFFFFFFFFu;
        k.coef[1].flag = k.coef[2].flag = 0;
        k.BackColor(c.mode, PF_Pixel{0, 0x80, 0x01, 0xFF});
        for (const fixcoef& r : k.coef) {
            EXPECT_EQ(r.flag, c.flag | ff::generated_geometry);
            EXPECT_EQ(r.back_color[0], 0x8080);
            EXPECT_EQ(r.back_color[1], 0x0101);
            EXPECT_EQ(r.back_color[2], 0xFFFF);
        }
        k.coef[0].flag = 0xFFFFFFFFu & ~ff::generated_geometry;
        k.BackColor(c.mode, PF_Pixel{0, 0x80, 0x01, 0xFF});
        for (const fixcoef& r : k.coef) EXPECT_EQ(r.flag, c.flag);
    }
}

// A key on the generated geometry (here spheres, which both geometries describe alike) keeps
// its bit through the render's settings and renders as the same key on the fixed geometry.
TEST(KeyerRender, GeneratedGeometryKeyKeepsItsBitAndRendersAsItsFixedTwin) {
    auto fixed = make_keyer(16, 12, false, false);
    auto generated = make_keyer(16, 12, false, false);
    for (fixcoef& c : generated->coef) c.flag |= ff::generated_geometry;
    for (auto* k : {fixed.get(), generated.get()}) {
        k->BackColor(1, PF_Pixel{255, 10, 20, 30});  // as every render does
        ASSERT_EQ(k->ApplyKorvanta(1, 0), 1);
    }
    for (const fixcoef& c : generated->coef) EXPECT_NE(c.flag & ff::generated_geometry, 0u);
    KorvantaData block{};
    generated->GetKorvantaData(&block);
    EXPECT_NE(block.flag & ff::generated_geometry, 0u);
    const auto want = host_region(*fixed), got = host_region(*generated);
    ASSERT_EQ(want.size(), got.size());
    int transparent = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_LE(std::abs(want[i].a - got[i].a), 1) << i;
        EXPECT_LE(std::abs(want[i].g - got[i].g), 1) << i;
        transparent += got[i].a == 0;
    }
    EXPECT_GT(transparent, 0);
}

TEST(KeyerSettings, SetupLibkorv40SetsModelAndGrainInAllRecords) {
    TestKeyer k(2, 2, false, false);
    k.engineVariant = 1;
    k.grainLevel = 2;
    k.grainPercent = 25;
    k.setupLibkorv40();
    for (const fixcoef& r : k.coef) {
        EXPECT_EQ(r.flag & (ff::model_rt | ff::model_rtplus), ff::model_rt);
        EXPECT_EQ(r.flag & ff::grain, ff::grain);
        EXPECT_EQ(r.grain_on, 2);
        EXPECT_EQ(r.grain_amount, 0.25f);
    }
    k.engineVariant = 0;
    k.grainLevel = 0;
    k.setupLibkorv40();
    for (const fixcoef& r : k.coef) {
        EXPECT_EQ(r.flag & (ff::model_rt | ff::model_rtplus | ff::grain), 0u);
        EXPECT_EQ(r.grain_on, 0);
    }
    k.engineVariant = 2;
    k.setupLibkorv40();
    EXPECT_EQ(k.coef[2].flag & (ff::model_rt | ff::model_rtplus), ff::model_rtplus);
}

TEST(KeyerObject, CopyTakesTheKeyButNoBuffersOrPoints) {
    TestKeyer k(2, 2, false, false);
    k.coef[1] = korvtest::makeGreenKey(0x10);
    k.sampleCount = 3;
    k.samples[2] = {1, 2, 3, 4};
    k.width = 11;
    k.defocusShrink = 0.5f;
    k.engineVariant = 2;
    k.grainLevel = 3;
    k.grainPercent = 40;
    k.defocusInward = true;
    k.hybridErode = 0.25f;
    k.samplePoints.push_back(PF_Point{1, 2});
    k.viewBuffer = static_cast<pixeli*>(std::calloc(4, sizeof(pixeli)));
    k.ownsViewBuffer = true;

    const TestKeyer copy(k);  // the subclass's copy runs the keyer's
    EXPECT_EQ(copy.sampleCount, 3);
    EXPECT_EQ(copy.samples[2].b, 3);
    EXPECT_EQ(copy.width, 11);
    EXPECT_EQ(copy.defocusShrink, 0.5f);
    EXPECT_EQ(copy.hybridErode, 0.25f);
    EXPECT_EQ(
        std::memcmp(copy.coef[1].mid_radius, k.coef[1].mid_radius, sizeof(k.coef[1].mid_radius)),
        0);
    EXPECT_EQ(copy.engineVariant, 0);
    EXPECT_EQ(copy.grainLevel, 0);
    EXPECT_EQ(copy.grainPercent, 0);
    EXPECT_FALSE(copy.defocusInward);
    EXPECT_TRUE(copy.samplePoints.empty());
    EXPECT_EQ(copy.viewBuffer, nullptr);
    EXPECT_FALSE(copy.ownsViewBuffer);
}

TEST(KeyerPreview, PreviewsAreTheHybridMatteAndTheSimulatedForeground) {
    for (bool floatRows : {false, true}) {
        auto k = make_keyer(10, 6, floatRows, false);
        k->coef[0].flag |= ff::adjust_lighting;
        int widthOut = 99;
        pixeli* light = k->processView(false, widthOut);
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(widthOut, 10);
        EXPECT_EQ(k->viewBuffer, nullptr);
        EXPECT_FALSE(k->ownsViewBuffer);
        std::vector<pixeli> expectLight = k->hostSource;
        ASSERT_EQ(generateAdjustLightingSimulatedFG(expectLight.data(), expectLight.data(), 10, 6,
                                                    &k->coef[0], nullptr),
                  kKorvOk);
        EXPECT_EQ(std::memcmp(light, expectLight.data(), expectLight.size() * sizeof(pixeli)), 0);
        k->clearProcessView(light);

        pixeli* hybrid = k->processView(true, widthOut);
        ASSERT_NE(hybrid, nullptr);
        for (int i = 0; i < 60; ++i) {
            ASSERT_EQ(hybrid[i].r, hybrid[i].a);
            ASSERT_EQ(hybrid[i].b, hybrid[i].a);
        }
        k->clearProcessView(hybrid);
        // The whole frame was read from (0, 0) for each preview.
        ASSERT_EQ(k->countCalls('F'), 12);
        EXPECT_EQ(k->calls[0].row, 0);
        EXPECT_EQ(k->calls[0].x, 0);
        EXPECT_EQ(k->calls[0].count, 10);
    }

    int widthOut = 99;
    auto big = make_keyer(4, 4, false, false);
    big->frameWidth = 1 << 20;
    big->frameHeight = 1 << 20;
    EXPECT_EQ(big->processView(false, widthOut), nullptr);
    EXPECT_EQ(widthOut, 0);
    EXPECT_TRUE(big->calls.empty()) << "a frame that cannot be had is skipped, never read into";
}

// The plate of processAdjustLighting is what the next render reads, and only that one.
TEST(KeyerPreview, OwnedPlateServesOneRenderAndClearFreesOthers) {
    auto k = make_keyer(8, 8, false, false);
    k->viewBuffer = static_cast<pixeli*>(std::calloc(64, sizeof(pixeli)));
    k->ownsViewBuffer = true;
    ASSERT_EQ(k->ApplyKorvanta(1, 0), 1);
    EXPECT_EQ(k->viewBuffer, nullptr);
    EXPECT_FALSE(k->ownsViewBuffer);

    k->processAdjustLighting(false);
    EXPECT_EQ(k->viewBuffer, nullptr) << "adjust lighting is off: no plate";
    k->processAdjustLighting(true);
    ASSERT_NE(k->viewBuffer, nullptr);
    EXPECT_TRUE(k->ownsViewBuffer);
    std::vector<pixeli> plate = k->hostSource;
    ASSERT_EQ(
        generateAdjustLightingSimulatedBG(plate.data(), plate.data(), 8, 8, &k->coef[0], nullptr),
        kKorvOk);
    for (size_t i = 0; i < plate.size(); ++i) ASSERT_EQ(k->viewBuffer[i].g, plate[i].g) << i;
    ASSERT_EQ(k->ApplyKorvanta(1, 0), 1);
    EXPECT_EQ(k->viewBuffer, nullptr);

    auto* handedOut = static_cast<pixeli*>(std::malloc(16 * sizeof(pixeli)));
    k->clearProcessView(handedOut);  // not the view buffer: freed (LSan checks)
    k->viewBuffer = static_cast<pixeli*>(std::calloc(4, sizeof(pixeli)));
    k->ownsViewBuffer = true;
    k->clearProcessView(k->viewBuffer);
    EXPECT_EQ(k->viewBuffer, nullptr);
    EXPECT_FALSE(k->ownsViewBuffer);
}

// Rows for the probe tests: backing at the given positions, foreground elsewhere.
std::vector<pixeli> probe_row(int count, std::initializer_list<int> backing) {
    std::vector<pixeli> row(size_t(count), kForeground);
    for (int i : backing) row[size_t(i)] = kBacking;
    return row;
}

std::vector<pixeli> key_full(TestKeyer& k, std::vector<pixeli> row) {
    std::vector<pixeli> out(row.size());
    k.scanlineStep = 0;
    k.processScanline(row.data(), nullptr, nullptr, out.data(), int(row.size()));
    return out;
}

TEST(KeyerScanline, StepFourOnTenPixelsProbesFourEightAndNine) {
    TestKeyer k(2, 2, false, false);
    for (fixcoef& c : k.coef) c = korvtest::makeGreenKey(0x10);
    const auto full = key_full(k, probe_row(10, {}));
    ASSERT_EQ(full[1].a, 65535) << "fixture: the foreground keys opaque";
    ASSERT_EQ(key_full(k, probe_row(10, {0}))[0].a, 0) << "fixture: the backing keys transparent";

    // Backing at 0, 4, 8 and 9: the runs 1..3 and 5..7 lie between two transparent probes and
    // are cleared without being keyed.
    auto row = probe_row(10, {0, 4, 8, 9});
    std::vector<pixeli> out(10, pixeli{7, 7, 7, 7});
    k.scanlineStep = 4;
    EXPECT_EQ(k.processScanline(row.data(), nullptr, nullptr, out.data(), 10), 1);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[size_t(i)].a, 0) << i;

    // A foreground probe at 4 makes the run 1..3 be keyed pixel by pixel.
    row = probe_row(10, {0, 8, 9});
    k.processScanline(row.data(), nullptr, nullptr, out.data(), 10);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(out[size_t(i)].a, 65535) << i;
    for (int i = 5; i < 8; ++i) EXPECT_EQ(out[size_t(i)].a, 65535) << i;
}

TEST(KeyerScanline, EmptyRowsAndNonPositiveSteps) {
    TestKeyer k(2, 2, false, false);
    for (fixcoef& c : k.coef) c = korvtest::makeGreenKey(0x10);
    std::vector<pixeli> in = probe_row(6, {1, 2}), out(6, pixeli{9, 9, 9, 9});
    for (int count : {0, -3}) {
        k.scanlineStep = 4;
        EXPECT_EQ(k.processScanline(in.data(), nullptr, nullptr, out.data(), count), 1);
        for (const pixeli& p : out) EXPECT_EQ(p.a, 9) << "nothing written for count " << count;
    }
    const auto full = key_full(k, in);
    for (int step : {-1, -100, INT_MIN}) {
        k.scanlineStep = step;
        std::fill(out.begin(), out.end(), pixeli{9, 9, 9, 9});
        k.processScanline(in.data(), nullptr, nullptr, out.data(), 6);
        EXPECT_TRUE(same(out, full)) << "step " << step << " keys every pixel";
    }
    k.scanlineStep = INT_MAX;  // one probe at the end, no overflow
    k.processScanline(in.data(), nullptr, nullptr, out.data(), 6);
    EXPECT_EQ(out[5].a, full[5].a);
}

}  // namespace
