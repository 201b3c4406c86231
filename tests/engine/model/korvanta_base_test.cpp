#include "engine/model/korvanta_base.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/model/korvanta_rt.h"
#include "engine/model/korvanta_rtplus.h"
#include "support/korv_model_fixture.h"

using korv_test::make_key;
using korv_test::px;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Logs which operations the entry points reach, and hands status_pixelproc a chosen alpha.
class SpyModel : public KorvantaRT {
  public:
    explicit SpyModel(bool* destroyed = nullptr) : destroyed_(destroyed) {}
    ~SpyModel() override {
        if (destroyed_) *destroyed_ = true;
    }

    int set_center_backing(float r, float g, float b, fixcoef* coef) override {
        log.push_back("center");
        center_arg[0] = r;
        center_arg[1] = g;
        center_arg[2] = b;
        return KorvantaRT::set_center_backing(r, g, b, coef);
    }
    int csm_dent_key(const pixeli* s, int n, fixcoef*) override { return note("dent_key", s, n); }
    int csm_dent_base(const pixeli* s, int n, fixcoef*) override { return note("dent_base", s, n); }
    int csm_dent_col(const pixeli* s, int n, fixcoef*) override { return note("dent_col", s, n); }
    int csm_jut_out(const pixeli* s, int n, fixcoef*) override { return note("jut_out", s, n); }
    int csm_ljut_out(const pixeli* s, int n, fixcoef*) override { return note("ljut_out", s, n); }
    int csm_jut_base(const pixeli* s, int n, fixcoef*) override { return note("jut_base", s, n); }
    int csm_jut_in_out(const pixeli* s, int n, fixcoef*) override {
        return note("jut_in_out", s, n);
    }
    int csm_remove_inconsistency_obey_base(fixcoef*) override { return rule("obey_base"); }
    int csm_remove_inconsistency_obey_key(fixcoef*) override { return rule("obey_key"); }
    int csm_remove_inconsistency_obey_col(fixcoef*) override { return rule("obey_col"); }
    int translate(const fixcoef* coef) override {
        log.push_back("translate");
        return KorvantaRT::translate(coef);
    }
    int pixelproc(const pixelf*, const pixelf*, const pixelf*, pixelf* out,
                  const fixcoef*) const override {
        *out = pixelf{11.0f, 22.0f, 33.0f, stub_alpha};
        return kKorvModelOk;
    }
    using KorvantaRT::pixelproc;

    std::vector<std::string> log;
    std::vector<pixeli> seen;  // samples handed to the last shape operator
    float center_arg[3] = {};
    float stub_alpha = 0.0f;
    int op_result = kKorvModelOk;

  private:
    int note(const char* name, const pixeli* s, int n) {
        log.push_back(name);
        seen.assign(s, s + n);
        return op_result;
    }
    int rule(const char* name) {
        log.push_back(name);
        return kKorvModelOk;
    }
    bool* destroyed_;
};

using Entry = int (KorvantaBase::*)(const pixeli*, int, fixcoef*);

struct EntryCase {
    const char* name;
    Entry entry;
    std::vector<std::string> log;
};

class EntryPoints : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryPoints, CountBelowOneRunsNothingAndReportsNoSamples) {
    SpyModel spy;
    auto key = make_key(0, 65535, 0);
    const pixeli sample = px(1, 2, 3);
    EXPECT_EQ((spy.*GetParam().entry)(&sample, 0, key.get()), kKorvModelNoSamples);
    EXPECT_EQ((spy.*GetParam().entry)(&sample, -5, key.get()), kKorvModelNoSamples);
    EXPECT_EQ((spy.*GetParam().entry)(nullptr, 3, key.get()), kKorvModelNoSamples);
    EXPECT_TRUE(spy.log.empty());
}

TEST_P(EntryPoints, RunsItsOperationsInOrder) {
    SpyModel spy;
    auto key = make_key(0, 65535, 0);
    const pixeli samples[2] = {px(100, 200, 300), px(300, 400, 500)};
    EXPECT_EQ((spy.*GetParam().entry)(samples, 2, key.get()), kKorvModelOk);
    EXPECT_EQ(spy.log, GetParam().log);
}

TEST_P(EntryPoints, PassesOnAFailingShapeOperator) {
    SpyModel spy;
    spy.op_result = kKorvModelUnsupported;
    auto key = make_key(0, 65535, 0);
    const pixeli sample = px(1, 2, 3);
    EXPECT_EQ((spy.*GetParam().entry)(&sample, 1, key.get()), kKorvModelUnsupported);
}

INSTANTIATE_TEST_SUITE_P(
    All, EntryPoints,
    ::testing::Values(
        EntryCase{"cleanBGColor", &KorvantaBase::cleanBGColor, {"jut_base", "obey_base"}},
        EntryCase{"cleanFGColor", &KorvantaBase::cleanFGColor, {"dent_col", "obey_col"}},
        EntryCase{"selectBGColor", &KorvantaBase::selectBGColor, {"center", "jut_base"}},
        EntryCase{"matteSponge", &KorvantaBase::matteSponge, {"dent_key", "obey_key"}},
        EntryCase{"restoreDetail", &KorvantaBase::restoreDetail, {"dent_base"}},
        EntryCase{"makeFGTrans", &KorvantaBase::makeFGTrans, {"jut_in_out"}},
        EntryCase{"popDecolor", &KorvantaBase::popDecolor, {"jut_out"}},
        EntryCase{"spillSponge", &KorvantaBase::spillSponge, {"ljut_out"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EntryPointAverages, SelectBGColorCentresOnTheMeanAndJutsAllSamples) {
    SpyModel spy;
    auto key = make_key(0, 0, 0);
    const pixeli samples[3] = {px(100, 200, 300), px(200, 400, 601), px(0, 0, 0)};
    spy.selectBGColor(samples, 3, key.get());
    EXPECT_FLOAT_EQ(spy.center_arg[0], 100.0f);
    EXPECT_FLOAT_EQ(spy.center_arg[1], 200.0f);
    EXPECT_FLOAT_EQ(spy.center_arg[2], 901.0f / 3.0f);
    EXPECT_FLOAT_EQ(key->center[2], 901.0f / 3.0f);
    ASSERT_EQ(spy.seen.size(), 3u);
    EXPECT_EQ(spy.seen[1].b, 601);
}

TEST(EntryPointAverages, SpillSpongeHandsOneTruncatedAveragePixel) {
    SpyModel spy;
    auto key = make_key(0, 65535, 0);
    const pixeli samples[2] = {px(1, 65535, 10), px(2, 65534, 13)};
    spy.spillSponge(samples, 2, key.get());
    ASSERT_EQ(spy.seen.size(), 1u);
    EXPECT_EQ(spy.seen[0].r, 1);  // 1.5 truncated
    EXPECT_EQ(spy.seen[0].g, 65534);
    EXPECT_EQ(spy.seen[0].b, 11);
}

TEST(ModelObject, IsDestroyedThroughABasePointer) {
    bool destroyed = false;
    std::unique_ptr<KorvantaBase> model = std::make_unique<SpyModel>(&destroyed);
    model.reset();
    EXPECT_TRUE(destroyed);
}

TEST(ModelObject, ProcessWideModelsAreMadeOnceOnFirstNeed) {
    korv_ensure_models();
    ASSERT_NE(g_korvRtPlus, nullptr);
    ASSERT_NE(g_korvRt, nullptr);
    KorvantaRT* rt = g_korvRt;
    KorvantaRTPlus* rtplus = g_korvRtPlus;
    korv_ensure_models();
    EXPECT_EQ(korv_rt_model(), rt);
    EXPECT_EQ(korv_rtplus_model(), rtplus);
}

TEST(ModelObject, FirstNeedOnSeveralThreadsMakesOneObject) {
    for (int round = 0; round < 20; ++round) {
        KorvantaRTPlus* slot = nullptr;
        std::vector<KorvantaRTPlus*> seen(8, nullptr);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&, i] { seen[i] = korv_model_once(slot); });
        }
        for (auto& t : threads) t.join();
        ASSERT_NE(slot, nullptr);
        for (KorvantaRTPlus* p : seen) EXPECT_EQ(p, slot);
        delete slot;
    }
}

TEST(ModelObject, InitializeSetsTheBackingThresholdsAndTranslates) {
    SpyModel spy;
    auto key = make_key(0, 65535, 0);
    spy.initialize(key.get());
    EXPECT_EQ(spy.log, (std::vector<std::string>{"center", "translate"}));
    EXPECT_FLOAT_EQ(key->rt_threshold[0], 0.05f);
}

struct BwCase {
    float r, g, b;
    int32_t mode;
};

TEST(RegistBw, ClassifiesTheBacking) {
    const BwCase cases[] = {
        {0, 0, 0, korv_bw::dark_neutral},
        {1000, 1000, 1000, korv_bw::dark_neutral},
        {32767, 32767, 32767, korv_bw::dark_neutral},
        {32767.5f, 32767.5f, 32767.5f, korv_bw::light_neutral},  // G = 0.5 exactly: light
        {65535, 65535, 65535, korv_bw::light_neutral},
        {0, 65535, 0, korv_bw::chromatic},
        {0, 0, 65535, korv_bw::chromatic},
        {65535, 0, 0, korv_bw::chromatic},
        // Chroma of a one-channel offset d: d * sqrt(2/3) / 65535; 0.05 lies at d = 4013.
        {20000, 24000, 20000, korv_bw::dark_neutral},
        {20000, 24100, 20000, korv_bw::chromatic},
        {40000, 44000, 40000, korv_bw::light_neutral},
        // A damaged backing still gets a defined class.
        {kNaN, kNaN, kNaN, korv_bw::dark_neutral},
    };
    for (const auto& c : cases) {
        KorvantaRT model;
        auto key = make_key(c.r, c.g, c.b);
        model.regist_bw(key.get());
        EXPECT_EQ(model.bw_mode, c.mode) << c.r << ", " << c.g << ", " << c.b;
    }
}

struct FixCase {
    float v;
    bool convert;
    float expected;
};

TEST(FloatToFix, ConvertsSaturatesAndPasses) {
    const FixCase cases[] = {
        {1.5f, true, 98304.0f},
        {-1.5f, true, -98304.0f},
        {0.0f, true, 0.0f},
        {0.1f, true, 6553.0f},  // 6553.6 truncated toward zero
        {-0.1f, true, -6553.0f},
        {1e-6f, true, 0.0f},
        {4096.0f, true, 268435456.0f},
        {5000.0f, true, 268435456.0f},
        {-5000.0f, true, -268435456.0f},
        {1e30f, true, 268435456.0f},
        {kInf, true, 268435456.0f},
        {-kInf, true, -268435456.0f},
        {kNaN, true, 0.0f},
        {1.5f, false, 1.5f},
        {-1e30f, false, -1e30f},
        {kInf, false, kInf},
    };
    for (const auto& c : cases) {
        float dst = 123.0f;
        KorvantaBase::float_to_fix(&dst, c.v, c.convert);
        EXPECT_EQ(dst, c.expected) << c.v << " convert " << c.convert;
    }
    float dst = 0.0f;
    KorvantaBase::float_to_fix(&dst, kNaN, false);
    EXPECT_TRUE(std::isnan(dst));
}

TEST(Transfer, SwapsLuminanceAndKeyRowsForNeutralBackings) {
    KorvantaRT model;
    model.lum_scale = 2.0f;
    model.lum_offset = -1.0f;
    model.perp_row[0] = 1.0f;
    model.perp_row[1] = 0.0f;
    model.perp_row[2] = -1.0f;
    model.key_row[0] = 0.0f;
    model.key_row[1] = 3.0f;
    model.key_row[2] = 0.0f;
    model.key_offset = 0.25f;
    const float r = 0.5f, g = 0.25f, b = 0.125f;
    const float lum = 2.0f * (r + g + b) - 1.0f;  // 0.75
    const float perp = r - b;                     // 0.375
    const float key = 3.0f * g + 0.25f;           // 1.0
    float x = 0, y = 0, d = 0;
    model.bw_mode = korv_bw::chromatic;
    model.transfer(r, g, b, &x, &y, &d);
    EXPECT_FLOAT_EQ(x, lum / 2);
    EXPECT_FLOAT_EQ(y, perp / 2);
    EXPECT_FLOAT_EQ(d, key);
    for (int mode : {korv_bw::dark_neutral, korv_bw::light_neutral, korv_bw::unset}) {
        model.bw_mode = mode;
        model.transfer(r, g, b, &x, &y, &d);
        EXPECT_FLOAT_EQ(x, key / 2);
        EXPECT_FLOAT_EQ(y, perp / 2);
        EXPECT_FLOAT_EQ(d, lum);
    }
}

struct StatusCase {
    float alpha;
    pixelf expected;  // colour of the status view; alpha stays as keyed (NaN compared apart)
};

TEST(StatusView, ShowsTransparentOpaqueAndTransitionPixels) {
    const StatusCase cases[] = {
        {0.0f, {0, 0, 0, 0}},
        {0.5f, {0, 0, 0, 0}},  // truncates to 0: black
        {1.0f, {0, 0, 1.0f, 0}},
        {1234.75f, {0, 0, 1234.75f, 0}},
        {65534.9f, {0, 0, 65534.9f, 0}},
        {65535.0f, {65535, 65535, 65535, 0}},
        // Out-of-range alphas are limited before the truncation.
        {1e30f, {65535, 65535, 65535, 0}},
        {kInf, {65535, 65535, 65535, 0}},
        {-7.0f, {0, 0, 0, 0}},
        {kNaN, {0, 0, 0, 0}},
    };
    auto key = make_key(0, 65535, 0);
    for (const auto& c : cases) {
        SpyModel spy;
        spy.stub_alpha = c.alpha;
        const pixelf in{1, 2, 3, 4};
        pixelf out{};
        spy.status_pixelproc(&in, &in, nullptr, &out, key.get());
        EXPECT_EQ(out.r, c.expected.r) << c.alpha;
        EXPECT_EQ(out.g, c.expected.g) << c.alpha;
        EXPECT_EQ(out.b, c.expected.b) << c.alpha;
        if (std::isnan(c.alpha)) {
            EXPECT_TRUE(std::isnan(out.a));
        } else {
            EXPECT_EQ(out.a, c.alpha);
        }
    }
}

}  // namespace
