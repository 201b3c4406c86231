#include "engine/drivers/hybrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/drivers/defocus.h"
#include "engine/drivers/korvproc_driver.h"
#include "engine/kernels/korvcoef_prep.h"
#include "engine/model/korvanta_base.h"
#include "engine/model/runtime.h"
#include "platform/os/numeric.h"
#include "tests/engine/support/test_keyer.h"

namespace {

namespace ff = fixcoef_flag;
using korvtest::CountingAllocator;

struct Threads {
    explicit Threads(int n) { setKorvantaRenderThreads(n); }
    ~Threads() { setKorvantaRenderThreads(1); }
};

bool unprepared(const fixcoef& c) {
    return c.model_instance == nullptr && c.simd_planes == nullptr && c.kernel16 == nullptr;
}

template <class P>
bool same(const std::vector<P>& a, const std::vector<P>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(P)) == 0;
}

// The key, and a core key that keys more of the frame opaque (its shells pulled in).
struct Keys {
    fixcoef key = korvtest::makeGreenKey(ff::replace_complement);
    fixcoef core = korvtest::makeGreenKey(ff::replace_complement);
    Keys() {
        for (int a = 0; a < kNumAxes; ++a) {
            core.inner_radius[a] *= 0.5f;
            core.mid_radius[a] *= 0.5f;
            core.outer_radius[a] *= 0.5f;
        }
    }
};

TEST(HybridBlend, SixteenBitCases) {
    const pixeli core = {60000, 20000, 100, 0};
    pixeli out = {1000, 2000, 3000, 40000};
    korv_hybrid_blend(core, &out);
    EXPECT_EQ(out.r, 1000) << "core 0 keeps the key's result";
    EXPECT_EQ(out.a, 40000);

    pixeli full = out;
    korv_hybrid_blend({60000, 20000, 100, 65535}, &full);
    EXPECT_EQ(full.r, 60000);
    EXPECT_EQ(full.g, 20000);
    EXPECT_EQ(full.b, 100);
    EXPECT_EQ(full.a, 65535);

    pixeli half = {1000, 2000, 3000, 0};
    korv_hybrid_blend({61000, 2000, 3000, 32768}, &half);
    EXPECT_EQ(half.a, 32768) << "core 32768 over key alpha 0";
    const float t = 32768.0f * kKorv16ToUnit;
    EXPECT_EQ(half.r, uint16_t(61000.0f * t + 1000.0f * (1.0f - t)));
    EXPECT_NEAR(half.r, 31000, 2);
    EXPECT_EQ(half.g, 2000);

    pixeli over = {0, 0, 0, 65535};
    korv_hybrid_blend({0, 0, 0, 65534}, &over);
    EXPECT_EQ(over.a, 65535) << "the alpha is limited to full scale";
}

TEST(HybridBlend, FloatAlphaIsLimitedFirst) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float coreAlpha;
        float r, a;  // expected output red and alpha over {100, .., 30000}
    } cases[] = {
        {nan, 100.0f, 30000.0f},     {-5.0f, 100.0f, 30000.0f}, {0.5f, 100.0f, 30000.0f},
        {1e30f, 50000.0f, 65535.0f}, {inf, 50000.0f, 65535.0f}, {65535.0f, 50000.0f, 65535.0f},
    };
    for (const Case& c : cases) {
        pixelf out = {100.0f, 200.0f, 300.0f, 30000.0f};
        korv_hybrid_blend(pixelf{50000.0f, 1.0f, 2.0f, c.coreAlpha}, &out);
        EXPECT_EQ(out.r, c.r) << c.coreAlpha;
        EXPECT_EQ(out.a, c.a) << c.coreAlpha;
    }
    pixelf out = {0.0f, 0.0f, 0.0f, 65535.0f};
    korv_hybrid_blend(pixelf{10.0f, 10.0f, 10.0f, 32768.7f}, &out);
    EXPECT_EQ(out.a, 65535.0f) << "u x alpha + core alpha, limited";
    EXPECT_TRUE(std::isfinite(out.r));
}

// Backing on the left, a foreground block on the right, the test frame's mixed colours in a
// band between them.
std::vector<pixeli> block_frame(int w, int h) {
    auto f = korvtest::makeFrame(w, h, 21);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            pixeli& p = f[size_t(y) * w + x];
            if (x < w / 3) p = {4000, 52000, 6000, 65535};
            if (x >= 2 * w / 3) p = {60000, uint16_t(1000 + 10 * y), 60000, 65535};
        }
    return f;
}

TEST(HybridMatte, CoreOverKeyAndRecordsLeftUnprepared) {
    const int w = 60, h = 30;
    auto src = block_frame(w, h);
    Keys k;
    std::vector<pixeli> out(src.size());
    ASSERT_EQ(doHybridKorvProc(src.data(), out.data(), nullptr, nullptr, w, h, 0.5f, &k.key,
                               &k.core, nullptr, 6),
              kKorvOk);
    EXPECT_TRUE(unprepared(k.key));
    EXPECT_TRUE(unprepared(k.core));

    // The two passes by hand.
    std::vector<pixeli> core(src.size()), alone(src.size());
    korvcoef_begin(&k.core);
    ASSERT_EQ(doKorvProc(src.data(), core.data(), nullptr, nullptr, w, h, &k.core, nullptr),
              kKorvOk);
    korvcoef_finish(&k.core);
    ASSERT_EQ(doDefocusMask(core.data(), w, h, 6, 1, 0.5f), kFilterDone);
    korvcoef_begin(&k.key);
    ASSERT_EQ(doKorvProc(src.data(), alone.data(), nullptr, nullptr, w, h, &k.key, nullptr),
              kKorvOk);
    korvcoef_finish(&k.key);
    int full = 0, none = 0;
    for (size_t i = 0; i < src.size(); ++i) {
        if (core[i].a == 65535) {
            ++full;
            EXPECT_EQ(out[i].r, core[i].r);
            EXPECT_EQ(out[i].a, 65535);
        } else if (core[i].a == 0) {
            ++none;
            EXPECT_EQ(std::memcmp(&out[i], &alone[i], sizeof(pixeli)), 0) << i;
        }
    }
    EXPECT_GT(full, 0) << "fixture";
    EXPECT_GT(none, 0) << "fixture";

    // The Hybrid Matte view: the softened core as grey, in place.
    auto view = src;
    ASSERT_EQ(doHybridMatte(view.data(), view.data(), nullptr, nullptr, w, h, 0.5f, &k.key, &k.core,
                            nullptr, 6),
              kKorvOk);
    EXPECT_TRUE(unprepared(k.core));
    for (size_t i = 0; i < view.size(); ++i) {
        ASSERT_TRUE(view[i].r == view[i].a && view[i].g == view[i].a && view[i].b == view[i].a);
        ASSERT_EQ(view[i].a, core[i].a);
    }
}

TEST(HybridMatte, FloatTwinThreadsAndBadArguments) {
    const int w = 36, h = 24;
    auto src = korvtest::makeFrame(w, h, 22);
    auto srcF = korvtest::toFloat(src, 65535.0f);
    Keys k;
    std::vector<pixeli> one(src.size());
    std::vector<pixelf> oneF(src.size());
    ASSERT_EQ(doHybridKorvProc(src.data(), one.data(), nullptr, nullptr, w, h, 0.5f, &k.key,
                               &k.core, nullptr, 5),
              kKorvOk);
    ASSERT_EQ(doHybridKorvProc_Float(srcF.data(), oneF.data(), nullptr, nullptr, w, h, 65535.0f,
                                     0.5f, &k.key, &k.core, nullptr, 5),
              kKorvOk);
    EXPECT_TRUE(unprepared(k.key));
    EXPECT_TRUE(unprepared(k.core));
    for (int t : {2, 4}) {
        const Threads threads(t);
        std::vector<pixeli> many(src.size());
        std::vector<pixelf> manyF(src.size());
        ASSERT_EQ(doHybridKorvProc(src.data(), many.data(), nullptr, nullptr, w, h, 0.5f, &k.key,
                                   &k.core, nullptr, 5),
                  kKorvOk);
        ASSERT_EQ(doHybridKorvProc_Float(srcF.data(), manyF.data(), nullptr, nullptr, w, h,
                                         65535.0f, 0.5f, &k.key, &k.core, nullptr, 5),
                  kKorvOk);
        EXPECT_TRUE(same(one, many)) << t;
        EXPECT_TRUE(same(oneF, manyF)) << t;
    }
    std::vector<pixelf> viewF(src.size());
    ASSERT_EQ(doHybridMatte_Float(srcF.data(), viewF.data(), nullptr, nullptr, w, h, 65535.0f, 0.5f,
                                  &k.key, &k.core, nullptr, 5),
              kKorvOk);
    for (const pixelf& p : viewF) ASSERT_TRUE(p.r == p.a && p.g == p.a && p.b == p.a);

    EXPECT_EQ(doHybridKorvProc_Float(srcF.data(), oneF.data(), nullptr, nullptr, w, h, 1.0f, 0.5f,
                                     &k.key, &k.core, nullptr, 5),
              kKorvErrRange);
    EXPECT_EQ(doHybridKorvProc(src.data(), one.data(), nullptr, nullptr, w, h, 0.5f, &k.key,
                               nullptr, nullptr, 5),
              kKorvErrArgs);
    EXPECT_EQ(doHybridKorvProc(src.data(), one.data(), nullptr, nullptr, -1, h, 0.5f, &k.key,
                               &k.core, nullptr, 5),
              kKorvErrArgs);
}

TEST(HybridMatte, EveryFailedAllocationIsReportedAndFreed) {
    const int w = 30, h = 20;
    auto src = block_frame(w, h);
    auto srcF = korvtest::toFloat(src, 65535.0f);
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        Keys k;
        std::vector<pixeli> good(src.size()), out(src.size());
        std::vector<pixelf> goodF(src.size()), outF(src.size());
        const auto run = [&](std::vector<pixeli>& o, std::vector<pixelf>& oF) {
            switch (which) {
                case 0:
                    return doHybridKorvProc(src.data(), o.data(), nullptr, nullptr, w, h, 0.5f,
                                            &k.key, &k.core, nullptr, 3);
                case 1:
                    return doHybridKorvProc_Float(srcF.data(), oF.data(), nullptr, nullptr, w, h,
                                                  65535.0f, 0.5f, &k.key, &k.core, nullptr, 3);
                default:
                    o = src;
                    return doHybridMatte(o.data(), o.data(), nullptr, nullptr, w, h, 0.5f, &k.key,
                                         &k.core, nullptr, 3);
            }
        };
        int requests = 0;
        {
            CountingAllocator count;
            ASSERT_EQ(run(good, goodF), kKorvOk);
            requests = count.requests();
        }
        ASSERT_GE(requests, 2);
        for (int fail = 1; fail <= requests; ++fail) {
            CountingAllocator count(fail);
            const int rc = run(out, outF);
            EXPECT_EQ(count.outstanding(), 0) << fail;
            EXPECT_TRUE(unprepared(k.key));
            EXPECT_TRUE(unprepared(k.core));
            // Only a failed face table is not an error: the kernels then key without it.
            if (rc == kKorvOk)
                EXPECT_TRUE(which == 1 ? same(outF, goodF) : same(out, good)) << fail;
            else
                EXPECT_EQ(rc, kKorvErrNoMemory) << fail;
        }
    }
}

// The core key is used as stored: rendering never reshapes it, so two renders of the same
// frame with the same records agree and the records' radii are unchanged.
TEST(HybridMatte, CoreKeyIsNotReshapedByTheFrame) {
    const int w = 30, h = 20;
    auto src = korvtest::makeFrame(w, h, 23);
    fixcoef key = korvtest::makeGreenKey(ff::replace_complement);
    fixcoef core = key;
    const fixcoef before = core;
    std::vector<pixeli> a(src.size()), b(src.size());
    ASSERT_EQ(doHybridKorvProc(src.data(), a.data(), nullptr, nullptr, w, h, 0.5f, &key, &core,
                               nullptr, 4),
              kKorvOk);
    ASSERT_EQ(doHybridKorvProc(src.data(), b.data(), nullptr, nullptr, w, h, 0.5f, &key, &core,
                               nullptr, 4),
              kKorvOk);
    EXPECT_TRUE(same(a, b));
    EXPECT_EQ(std::memcmp(core.inner_radius, before.inner_radius, sizeof(core.inner_radius) * 3),
              0);
}

}  // namespace
