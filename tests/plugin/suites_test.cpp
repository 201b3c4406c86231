// Suite acquisition and release for the custom UI: versions, quiet mode and the messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/sdk/pf_suites.h"
#include "plugin/Korvanta.h"

namespace korv {
namespace {

// Counters sit at namespace scope because the suite callbacks are plain function pointers without
// a context argument; SetUp clears them for each test.
int gAcquired = 0, gReleased = 0;
int gSuite = 0;  // the "suite" handed out
// Only "Known" can be acquired: it returns 0, while any other name returns 1 and a null suite.
SPErr acquire(const char* name, A_long, const void** suite) {
    if (std::string(name) == "Known") {
        ++gAcquired;
        *suite = &gSuite;
        return 0;
    }
    *suite = nullptr;
    return 1;
}
SPErr release(const char*, A_long) {
    ++gReleased;
    return 0;
}

class SuitesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(&in, 0, sizeof in);
        std::memset(&out, 0, sizeof out);
        std::memset(&basic, 0, sizeof basic);
        basic.AcquireSuite = acquire;
        basic.ReleaseSuite = release;
        // Acquire and release both go through this pointer, and version 13.0 lies above the
        // cut-off at 12 that the last test covers.
        in.pica_basicP = &basic;
        in.version = {13, 0};
        gAcquired = gReleased = 0;
    }
    PF_InData in;
    PF_OutData out;
    SPBasicSuite basic;
};

TEST_F(SuitesTest, AcquiresAndReleasesThroughTheBasicSuite) {
    void* suite = nullptr;
    ASSERT_EQ(Korvanta_AcquireSuite(&in, &out, "Known", 2, &suite, false), PF_Err_NONE);
    EXPECT_EQ(suite, &gSuite);
    EXPECT_EQ(Korvanta_ReleaseSuite(&in, &out, "Known", 2, false), PF_Err_NONE);
    EXPECT_EQ(gAcquired, 1);
    EXPECT_EQ(gReleased, 1);
    EXPECT_EQ(out.out_flags, 0);
}

TEST_F(SuitesTest, MissingSuiteIsReportedUnlessQuiet) {
    // Starting from a non-null pointer proves that a failed acquisition clears it.
    void* suite = &gSuite;
    EXPECT_EQ(Korvanta_AcquireSuite(&in, &out, "Unknown Suite", 1, &suite, true),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(suite, nullptr);
    EXPECT_EQ(out.out_flags, 0);
    EXPECT_EQ(Korvanta_AcquireSuite(&in, &out, "Unknown Suite", 1, &suite, false),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_STREQ(out.return_msg, "Not able to acquire Unknown Suite");
    EXPECT_NE(out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE, 0);

    // Clearing the output first means the release message cannot be left over from the acquisition
    // above.
    std::memset(&out, 0, sizeof out);
    in.pica_basicP = nullptr;
    EXPECT_EQ(Korvanta_ReleaseSuite(&in, &out, "Known", 2, false), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_STREQ(out.return_msg, "Not able to release Known");
}

TEST_F(SuitesTest, HostsBeforeVersion12GetNoSuitesAndNoMessage) {
    in.version = {11, 9};
    void* suite = nullptr;
    EXPECT_EQ(Korvanta_AcquireSuite(&in, &out, "Known", 2, &suite, false),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(Korvanta_ReleaseSuite(&in, &out, "Known", 2, false), PF_Err_BAD_CALLBACK_PARAM);
    // The basic suite does offer "Known", so a zero count shows that the version is checked before
    // the host is asked. Quiet mode is off here, yet no message is set.
    EXPECT_EQ(gAcquired, 0);
    EXPECT_EQ(out.out_flags, 0);
    EXPECT_EQ(out.return_msg[0], '\0');
}

}  // namespace
}  // namespace korv
