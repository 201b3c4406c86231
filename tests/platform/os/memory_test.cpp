/*
 * Exercises memory blocks reached through a double pointer, where h names a slot and *h is the
 * block. The tests cover lock counts, zeroed and fixed storage, sizes, refused requests and use
 * from several threads. NewHandle, GetHandleSize and DisposeHandle report their status through
 * MemError, so it is read right after the call it belongs to. The number of live handles, compared
 * before and after, reveals leaks.
 */
#include "platform/os/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(MemoryHandles, LocksNestAndEachUnlockUndoesOne) {
    Handle h = NewHandle(16);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(HGetLockCount(h), 0);
    EXPECT_EQ(HLock(h), noErr);
    EXPECT_EQ(HLock(h), noErr);
    EXPECT_EQ(HGetLockCount(h), 2);
    EXPECT_EQ(HUnlock(h), noErr);
    EXPECT_EQ(HGetLockCount(h), 1);
    EXPECT_EQ(HUnlock(h), noErr);
    EXPECT_EQ(HGetLockCount(h), 0);
    // One unlock too many is reported and the count stays at zero.
    EXPECT_EQ(HUnlock(h), memNotLockedErr);
    EXPECT_EQ(HGetLockCount(h), 0);
    DisposeHandle(h);
}

TEST(MemoryHandles, BlockIsZeroedAndNeverMoves) {
    Handle h = NewHandle(4096);
    ASSERT_NE(h, nullptr);
    Ptr before = *h;
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(before[i], 0) << "byte " << i;
    // Build something in place, lock and unlock around other allocations: the block stays put.
    std::memset(before, 0x5a, 4096);
    std::vector<Handle> others;
    for (int i = 0; i < 64; ++i) {
        // Each round allocates while h is locked and compares the address after the unlock, so a
        // move at either moment would show.
        HLock(h);
        others.push_back(NewHandle(1000 + i));
        HUnlock(h);
        ASSERT_EQ(*h, before);
    }
    for (Handle o : others) DisposeHandle(o);
    EXPECT_EQ(*h, before);
    EXPECT_EQ(before[4095], 0x5a);
    DisposeHandle(h);
}

TEST(MemoryHandles, SizeQuery) {
    for (Size request : {Size(0), Size(1), Size(2420), Size(32769 * 4)}) {
        Handle h = NewHandle(request);
        ASSERT_NE(h, nullptr) << request;
        EXPECT_NE(*h, nullptr) << "even an empty handle names a real address";
        EXPECT_EQ(GetHandleSize(h), request);
        // GetHandleSize also returns 0 on failure, so only MemError tells an empty block from an
        // error.
        EXPECT_EQ(MemError(), noErr);
        DisposeHandle(h);
    }
}

TEST(MemoryHandles, BadRequestsFailCleanly) {
    EXPECT_EQ(NewHandle(-1), nullptr);
    EXPECT_EQ(MemError(), paramErr);
    // One byte over the limit counts as lack of memory, while a negative size is a bad parameter.
    EXPECT_EQ(NewHandle(kMaxHandleSize + 1), nullptr);
    EXPECT_EQ(MemError(), memFullErr);
}

TEST(MemoryHandles, NullHandleGivesErrorsNotCrashes) {
    EXPECT_EQ(HLock(nullptr), nilHandleErr);
    EXPECT_EQ(HUnlock(nullptr), nilHandleErr);
    EXPECT_EQ(GetHandleSize(nullptr), 0);
    EXPECT_EQ(MemError(), nilHandleErr);
    // The value -1 sets a null handle apart from an unlocked one, whose count is 0.
    EXPECT_EQ(HGetLockCount(nullptr), -1);
    // Disposing of null counts as success, so MemError gives noErr and no longer the nilHandleErr
    // seen above.
    DisposeHandle(nullptr);
    EXPECT_EQ(MemError(), noErr);
}

TEST(MemoryHandles, ForeignPointerIsNotTreatedAsHandle) {
    // A pointer that was never a handle must not be read or freed.
    Ptr local = nullptr;
    // To the compiler this is a proper Handle with a readable address, so the refusal has to come
    // from a check at run time.
    Handle fake = &local;
    EXPECT_EQ(HLock(fake), memWZErr);
    EXPECT_EQ(HUnlock(fake), memWZErr);
    EXPECT_EQ(GetHandleSize(fake), 0);
    EXPECT_EQ(MemError(), memWZErr);
    DisposeHandle(fake);
    EXPECT_EQ(MemError(), memWZErr);
    EXPECT_FALSE(IsLiveHandle(fake));
}

TEST(MemoryHandles, DisposedHandleIsNoLongerLive) {
    // Compares with a starting value and not with zero, as the process may already hold other
    // handles.
    const std::size_t before = LiveHandleCount();
    Handle h = NewHandle(8);
    EXPECT_EQ(LiveHandleCount(), before + 1);
    HLock(h);
    DisposeHandle(h);  // disposing of a locked handle frees it all the same
    EXPECT_EQ(LiveHandleCount(), before);
}

TEST(MemoryHandles, ConcurrentUseKeepsCountsExact) {
    const std::size_t before = LiveHandleCount();
    Handle shared = NewHandle(64);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([shared] {
            // Each thread pairs its locks on the shared handle, so the count ends at 0 only if
            // none of the 8 * 500 = 4000 locks and unlocks is lost.
            for (int i = 0; i < 500; ++i) {
                Handle own = NewHandle(i + 1);
                HLock(shared);
                HLock(own);
                HUnlock(own);
                HUnlock(shared);
                DisposeHandle(own);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(HGetLockCount(shared), 0);
    DisposeHandle(shared);
    EXPECT_EQ(LiveHandleCount(), before);
}

}  // namespace
