/*
 * Tests how host suites are acquired and released, using a fake host made of two callbacks. Plain
 * function pointers carry no state, so the callbacks find their Registry through a global pointer
 * that the fixture sets before each test and clears afterwards. The registry serves the names a
 * test lists and counts what is held, so a leak shows as a total above zero. The last part fakes
 * the surface callbacks instead, to check that a pushed state is popped once and a failed push is
 * not popped.
 */
#include "platform/sdk/aefx_suites.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "platform/sdk/drawbot_helpers.h"

namespace {

// A registry that serves some suite names and counts what is held.
struct Registry {
    // Names without a version: a served name is granted in whatever version is asked for.
    std::set<std::string> served;
    // Counts by "name/version", so a release with a different version from the acquire finds 0 and
    // is refused.
    std::map<std::string, int> held;
    bool refuseRelease = false;
};
Registry* g_registry = nullptr;
// Its address stands for every suite the registry serves. The tests only look at the pointer and
// never call through it.
int g_dummySuite = 0;

SPErr acquire(const char* name, A_long version, const void** suite) {
    const std::string key = std::string(name) + "/" + std::to_string(version);
    if (!g_registry->served.count(name)) {
        *suite = nullptr;
        return kSPSuiteNotFoundError;
    }
    ++g_registry->held[key];
    *suite = &g_dummySuite;
    return kSPNoError;
}
SPErr release(const char* name, A_long version) {
    const std::string key = std::string(name) + "/" + std::to_string(version);
    if (g_registry->refuseRelease || g_registry->held[key] == 0) return kSPSuiteNotFoundError;
    --g_registry->held[key];
    return kSPNoError;
}

class Suites : public ::testing::Test {
  protected:
    // The code under test goes from in_ through pica_basicP to the callbacks, so the whole chain
    // must be in place before a test body runs.
    void SetUp() override {
        g_registry = &registry_;
        basic_.AcquireSuite = acquire;
        basic_.ReleaseSuite = release;
        in_.pica_basicP = &basic_;
    }
    void TearDown() override { g_registry = nullptr; }
    int heldTotal() const {
        int n = 0;
        for (const auto& [k, v] : registry_.held) n += v;
        return n;
    }
    Registry registry_;
    SPBasicSuite basic_{};
    PF_InData in_{};
    PF_OutData out_{};
};

TEST_F(Suites, AcquireSucceedsWithoutMessage) {
    registry_.served = {kPFWorldSuite};
    void* suite = nullptr;
    EXPECT_EQ(AEFX_AcquireSuite(&in_, &out_, kPFWorldSuite, 2, "text", &suite), PF_Err_NONE);
    EXPECT_EQ(suite, &g_dummySuite);
    EXPECT_EQ(out_.out_flags, 0);
    EXPECT_EQ(AEFX_ReleaseSuite(&in_, &out_, kPFWorldSuite, 2, "text"), PF_Err_NONE);
    EXPECT_EQ(heldTotal(), 0);
}

TEST_F(Suites, FailuresReportTheirTextOrTheDefault) {
    struct Case {
        bool basic;
        const char* text;
        const char* expected;
    };
    // Nothing is served in this test, so the first two cases fail in the lookup. The third has no
    // basic suite and fails before any lookup.
    const Case cases[] = {
        {true, "Couldn't load kPFWorldSuite.", "Couldn't load kPFWorldSuite."},
        {true, nullptr, "Not able to acquire AEFX Suite."},
        {false, "Couldn't load kPFColorParamSuite.", "Couldn't load kPFColorParamSuite."},
    };
    for (const auto& c : cases) {
        PF_OutData out{};
        PF_InData in{};
        in.pica_basicP = c.basic ? &basic_ : nullptr;
        // Starts non-null so that the check below proves the failed call cleared it. Without a
        // basic suite the fake acquire is not reached, so AEFX_AcquireSuite has to do the clearing
        // itself.
        void* suite = &g_dummySuite;
        EXPECT_EQ(AEFX_AcquireSuite(&in, &out, kPFWorldSuite, 2, c.text, &suite),
                  PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_EQ(suite, nullptr);
        EXPECT_TRUE(out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
        EXPECT_STREQ(out.return_msg, c.expected);
    }
    PF_InData none{};
    EXPECT_EQ(AEFX_ReleaseSuite(&none, &out_, kPFWorldSuite, 2, nullptr),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_STREQ(out_.return_msg, "Not able to release AEFX Suite.");
    // No out-data: the failure is still returned, nothing is written.
    void* suite = nullptr;
    EXPECT_EQ(AEFX_AcquireSuite(&none, nullptr, kPFWorldSuite, 2, nullptr, &suite),
              PF_Err_BAD_CALLBACK_PARAM);
}

TEST_F(Suites, LongMessageIsCutToTheHostBuffer) {
    const std::string text(600, 'x');
    // Overwrites the zeros from initialisation. Otherwise strlen could stop at a leftover zero
    // even if the call wrote no terminator.
    std::memset(out_.return_msg, 'y', sizeof out_.return_msg);
    void* suite = nullptr;
    AEFX_AcquireSuite(&in_, &out_, "missing", 1, text.c_str(), &suite);
    EXPECT_EQ(std::strlen(out_.return_msg), size_t(PF_MAX_EFFECT_MSG_LEN));
}

TEST_F(Suites, DrawbotSuitesAreAllOrNone) {
    // Three of the four suites are served, so the call fails with part of the set in hand and has
    // to give that part back.
    registry_.served = {kDRAWBOT_DrawSuite, kDRAWBOT_SupplierSuite, kDRAWBOT_SurfaceSuite};
    DRAWBOT_Suites s{};
    EXPECT_EQ(AEFX_AcquireDrawbotSuites(&in_, &out_, &s), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(s.drawbot_suiteP, nullptr);
    EXPECT_EQ(s.surface_suiteP, nullptr);
    EXPECT_EQ(heldTotal(), 0) << "the three acquired are released again";

    registry_.served.insert(kDRAWBOT_PathSuite);
    ASSERT_EQ(AEFX_AcquireDrawbotSuites(&in_, &out_, &s), PF_Err_NONE);
    EXPECT_EQ(heldTotal(), 4);
    EXPECT_EQ(AEFX_ReleaseDrawbotSuites(&in_, &out_, &s), PF_Err_NONE);
    EXPECT_EQ(heldTotal(), 0);
    EXPECT_EQ(s.path_suiteP, nullptr);
}

TEST_F(Suites, SuiteHandlerThrowsAndReleasesWhatItLoaded) {
    // EXPECT_THROW checks only the type of the exception, so the inner try checks the code and
    // throws it on.
    EXPECT_THROW(
        {
            try {
                AEGP_SuiteHandler h(nullptr);
            } catch (int e) {
                EXPECT_EQ(e, PF_Err_BAD_CALLBACK_PARAM);
                throw;
            }
        },
        int);

    registry_.served = {kPFHandleSuite, kPFWorldSuite};
    {
        AEGP_SuiteHandler h(&basic_);
        EXPECT_EQ(heldTotal(), 0) << "nothing is loaded before it is asked for";
        EXPECT_NE(h.HandleSuite2(), nullptr);
        EXPECT_NE(h.HandleSuite2(), nullptr);
        EXPECT_EQ(heldTotal(), 1) << "loaded once";
        // The exception is caught inside this scope, so the handler outlives it, and the total of
        // 0 below comes from its destructor.
        EXPECT_THROW(h.ColorParamSuite1(), int);
    }
    EXPECT_EQ(heldTotal(), 0);

    try {
        // Declared inside the try block, so unwinding destroys the handler, and releases the world
        // suite, before the catch body runs.
        AEGP_SuiteHandler h(&basic_);
        h.WorldSuite2();
        h.AppSuite6();  // not served: throws with the world suite held
    } catch (int e) {
        EXPECT_EQ(e, PF_Err_BAD_CALLBACK_PARAM);
    }
    EXPECT_EQ(heldTotal(), 0) << "released on the way out of the exception";
}

}  // namespace

namespace {

// Pushes minus pops: a missing pop leaves 1, one too many gives -1.
int g_depth = 0;
SPErr g_pushResult = kSPNoError;
SPErr push(DRAWBOT_SurfaceRef) {
    // A failed push does not count, so a pop after it would show as -1.
    if (g_pushResult == kSPNoError) ++g_depth;
    return g_pushResult;
}
SPErr pop(DRAWBOT_SurfaceRef) {
    --g_depth;
    return kSPNoError;
}

TEST(DrawbotHelpers, StateStackIsPushedOnceAndPoppedOnce) {
    DRAWBOT_SurfaceSuite1 suite{};
    suite.PushStateStack = push;
    suite.PopStateStack = pop;
    g_depth = 0;
    {
        DRAWBOT_SaveAndRestoreStateStack holder(&suite, nullptr);
        EXPECT_EQ(g_depth, 1);
    }
    EXPECT_EQ(g_depth, 0);
    // The exception must carry this code unchanged.
    g_pushResult = 7;
    try {
        DRAWBOT_SaveAndRestoreStateStack holder(&suite, nullptr);
        FAIL() << "a failed push must throw";
    } catch (const DRAWBOT_Exception& e) {
        EXPECT_EQ(e.err(), 7);
    }
    EXPECT_EQ(g_depth, 0) << "nothing popped after a failed push";
    // The result is global and outlives the test, so it is reset, or a later push through this
    // callback would fail.
    g_pushResult = kSPNoError;
}

}  // namespace
