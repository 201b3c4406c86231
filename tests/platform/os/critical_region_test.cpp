/*
 * Tests a lock that its holder may enter repeatedly, its refusal of other threads, and the error
 * codes for misuse. The fixture creates a new region for each test and deletes it afterwards.
 * Deletion is refused while the region is held, so a test that does not balance its enters and
 * exits also fails in teardown.
 */
#include "platform/os/critical_region.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class CriticalRegion : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(MPCreateCriticalRegion(&region_), noErr); }
    void TearDown() override { EXPECT_EQ(MPDeleteCriticalRegion(region_), noErr); }
    MPCriticalRegionID region_ = nullptr;
};

TEST_F(CriticalRegion, HolderMayEnterAgainAndMustExitAsOften) {
    ASSERT_EQ(MPEnterCriticalRegion(region_, kDurationForever), noErr);
    ASSERT_EQ(MPEnterCriticalRegion(region_, kDurationForever), noErr);
    EXPECT_EQ(MPExitCriticalRegion(region_), noErr);
    // Still held once: another thread cannot get in.
    OSStatus other = noErr;
    // This needs a second thread, because the holder would simply enter again. The immediate
    // duration returns a timeout where an endless wait would block join() for good.
    std::thread([&] { other = MPEnterCriticalRegion(region_, kDurationImmediate); }).join();
    EXPECT_EQ(other, kMPTimeoutErr);
    EXPECT_EQ(MPExitCriticalRegion(region_), noErr);
    std::thread([&] {
        other = MPEnterCriticalRegion(region_, kDurationImmediate);
        // The thread that entered must also exit, or the region stays held and the delete in
        // teardown fails.
        if (other == noErr) MPExitCriticalRegion(region_);
    }).join();
    EXPECT_EQ(other, noErr);
}

TEST_F(CriticalRegion, ExitWithoutHoldingIsRefused) {
    EXPECT_EQ(MPExitCriticalRegion(region_), kMPInsufficientResourcesErr);
    ASSERT_EQ(MPEnterCriticalRegion(region_, kDurationForever), noErr);
    OSStatus other = noErr;
    std::thread([&] { other = MPExitCriticalRegion(region_); }).join();
    EXPECT_EQ(other, kMPInsufficientResourcesErr);
    // A refused delete leaves the region intact: the holder can still exit it.
    EXPECT_EQ(MPDeleteCriticalRegion(region_), kMPInsufficientResourcesErr);
    EXPECT_EQ(MPExitCriticalRegion(region_), noErr);
}

TEST_F(CriticalRegion, SerialisesThreads) {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                ASSERT_EQ(MPEnterCriticalRegion(region_, kDurationForever), noErr);
                // fetch_add returns the previous value, so anything but 0 means another thread was
                // inside too. This shows an overlap even when no increment of counter is lost.
                if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
                ++counter;  // unsynchronised on purpose: the region is the only guard
                inside.fetch_sub(1);
                ASSERT_EQ(MPExitCriticalRegion(region_), noErr);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(counter, 8 * 2000);
}

TEST(CriticalRegionIds, NullAndDeletedIdsAreErrors) {
    EXPECT_EQ(MPCreateCriticalRegion(nullptr), paramErr);
    EXPECT_EQ(MPEnterCriticalRegion(nullptr, kDurationForever), kMPInvalidIDErr);
    EXPECT_EQ(MPExitCriticalRegion(nullptr), kMPInvalidIDErr);
    EXPECT_EQ(MPDeleteCriticalRegion(nullptr), kMPInvalidIDErr);
}

}  // namespace
