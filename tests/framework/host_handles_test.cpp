// Scoped handle, lock, world and critical-region holders, over the system's handles and over
// host callbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "framework/HostHandles.h"
#include "platform/os/memory.h"

namespace {

// Host memory callbacks that count what they are asked to do and can be made to fail.
struct CountingHost {
    int news = 0, locks = 0, unlocks = 0, disposes = 0;
    bool failNew = false, failLock = false;
    int worldsMade = 0, worldsDisposed = 0;
    std::vector<std::vector<char>> pixels;
};
// The callbacks are plain functions with no context argument of their own, so they reach the
// current test's counters through this pointer. It must be set before the code under test can call
// any of them.
CountingHost* gHost;

PF_Handle hostNew(A_u_long size) {
    // A refused request is not counted, so news can still be compared with disposes after a
    // failure.
    if (gHost->failNew) return nullptr;
    ++gHost->news;
    return NewHandle(static_cast<Size>(size));
}
void* hostLock(PF_Handle h) {
    // A refused lock leaves the count alone. The balance check in TearDown then expects no unlock
    // for it either.
    if (gHost->failLock || HLock(h) != noErr) return nullptr;
    ++gHost->locks;
    return *h;
}
void hostUnlock(PF_Handle h) {
    ++gHost->unlocks;
    HUnlock(h);
}
void hostDispose(PF_Handle h) {
    ++gHost->disposes;
    DisposeHandle(h);
}
A_u_long hostSize(PF_Handle h) {
    return static_cast<A_u_long>(GetHandleSize(h));
}
PF_Err newWorld(PF_ProgPtr, A_long w, A_long h, PF_NewWorldFlags flags, PF_EffectWorld* world) {
    const bool deep = flags & PF_NewWorldFlag_DEEP_PIXELS;
    // Each world gets its own buffer, at 4 bytes a pixel or 8 when deep: 8 x 4 deep pixels take
    // 256 bytes in rows of 64. When the outer vector grows it moves the inner ones without moving
    // their storage, so the data pointers of earlier worlds stay valid.
    gHost->pixels.emplace_back(size_t(w) * h * (deep ? 8 : 4));
    std::memset(world, 0, sizeof *world);
    world->data = reinterpret_cast<PF_PixelPtr>(gHost->pixels.back().data());
    world->width = w;
    world->height = h;
    world->rowbytes = w * (deep ? 8 : 4);
    world->world_flags = deep ? PF_WorldFlag_DEEP : 0;
    ++gHost->worldsMade;
    return PF_Err_NONE;
}
// Disposal is only counted. The pixels stay in the host until the host itself is destroyed.
PF_Err disposeWorld(PF_ProgPtr, PF_EffectWorld*) {
    ++gHost->worldsDisposed;
    return PF_Err_NONE;
}

struct Blob {
    int a, b;
};

// The parameter picks the route, false for the system's handles and true for the host callbacks,
// so each TEST_P body has to hold on both.
class HostHandlesTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        gHost = &host;
        // Zeroing leaves every callback null, which is how the system route is expressed: the five
        // handle callbacks are simply not filled in. The world callbacks are set on both routes.
        std::memset(&in, 0, sizeof in);
        std::memset(&utils, 0, sizeof utils);
        utils.new_world = newWorld;
        utils.dispose_world = disposeWorld;
        if (GetParam()) {  // host callbacks; otherwise the system's handles
            utils.host_new_handle = hostNew;
            utils.host_lock_handle = hostLock;
            utils.host_unlock_handle = hostUnlock;
            utils.host_dispose_handle = hostDispose;
            utils.host_get_handle_size = hostSize;
        }
        in.utils = &utils;
        // Handles already live elsewhere do not matter, because TearDown compares against this
        // starting count instead of zero.
        liveBefore = LiveHandleCount();
    }
    void TearDown() override {
        // The test body's locals are gone by the time TearDown runs, so scoped holders have
        // already released what they held.
        EXPECT_EQ(LiveHandleCount(), liveBefore) << "a handle leaked";
        if (GetParam()) {
            EXPECT_EQ(host.locks, host.unlocks) << "unbalanced host locks";
            EXPECT_EQ(host.news, host.disposes);
        }
    }
    CountingHost host;
    PF_InData in;
    PF_UtilCallbacks utils;
    size_t liveBefore = 0;
};

TEST_P(HostHandlesTest, NestedLocksReleaseTheirOwn) {
    PF_Handle h = TWS::NewHostHandle(&in, sizeof(Blob));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(TWS::HostHandleSize(&in, h), sizeof(Blob));
    {
        TWS::KorvantaGetAndLockHandle<Blob> outer(&in, h);
        ASSERT_TRUE(outer);
        outer->a = 7;
        {
            TWS::KorvantaGetAndLockHandle<Blob> inner(&in, h);
            ASSERT_TRUE(inner);
            EXPECT_EQ(inner->a, 7);
            // The lock count can be read straight from the handle on both routes, because hostLock
            // and hostUnlock pass through to HLock and HUnlock.
            EXPECT_EQ(HGetLockCount(h), 2);
        }
        // The inner holder gives back one lock only. If it released the block fully, the outer
        // pointer would be left on unlocked memory.
        EXPECT_EQ(HGetLockCount(h), 1);
    }
    EXPECT_EQ(HGetLockCount(h), 0);
    // The lock holder does not own the handle, so the test must dispose of it or TearDown reports
    // a leak.
    TWS::DisposeHostHandle(&in, h);
}

TEST_P(HostHandlesTest, NullHandleGivesNullPointerAndNoUnlock) {
    {
        TWS::KorvantaGetAndLockHandle<Blob> lock(&in, nullptr);
        EXPECT_FALSE(lock);
    }
    TWS::KorvantaGetAndLockHandle<Blob> noInData(nullptr, nullptr);
    EXPECT_FALSE(noInData);
    TWS::UnlockHostHandle(&in, nullptr);
    TWS::DisposeHostHandle(&in, nullptr);
    EXPECT_EQ(TWS::HostHandleSize(&in, nullptr), 0u);
    // On the host route this shows that neither the empty holder's destructor nor the direct call
    // reached the callback. On the system route the counter is zero in any case.
    EXPECT_EQ(host.unlocks, 0);
}

TEST_P(HostHandlesTest, LockHeldAcrossAnExceptionIsReleased) {
    PF_Handle h = TWS::NewHostHandle(&in, 16);
    try {
        TWS::KorvantaGetAndLockHandle<Blob> lock(&in, h);
        // Unwinding runs the lock's destructor before the handler is entered, so the count is
        // already back to 0 after the catch.
        throw 517;
    } catch (int) {
    }
    EXPECT_EQ(HGetLockCount(h), 0);
    TWS::DisposeHostHandle(&in, h);
}

TEST_P(HostHandlesTest, OwnedHandleAllocatesLocksAndFrees) {
    {
        TWS::AEHandle owned(&in, 64);
        ASSERT_NE(owned.ptr(), nullptr);
        EXPECT_EQ(HGetLockCount(owned.handle()), 1);
        // On the host route TearDown confirms this: two blocks made must be matched by two
        // disposed, and two locks by two unlocks.
        EXPECT_EQ(owned.Init(32), PF_Err_NONE) << "a second Init frees the first block";
    }
    TWS::AEHandle refused(&in);
    // Init reports a bad size through its return value and leaves the holder empty, whereas the
    // allocating constructor throws.
    EXPECT_EQ(refused.Init(-1), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(refused.ptr(), nullptr);
}

TEST_P(HostHandlesTest, WorldKeptForSameRequestRemadeForNewDepth) {
    {
        TWS::PFImageBufferPtr world(&in);
        ASSERT_EQ(world.create(8, 4, false), PF_Err_NONE);
        // An equal size and depth keeps the existing world, so worldsMade stays at 1.
        ASSERT_EQ(world.create(8, 4, false), PF_Err_NONE);
        EXPECT_EQ(host.worldsMade, 1);
        ASSERT_EQ(world.create(8, 4, true), PF_Err_NONE);
        EXPECT_EQ(host.worldsMade, 2);
        EXPECT_EQ(host.worldsDisposed, 1);
        EXPECT_TRUE(world->world_flags & PF_WorldFlag_DEEP);
    }
    // The first disposal came from the change of depth and the second from the holder's
    // destructor.
    EXPECT_EQ(host.worldsDisposed, 2);
}

INSTANTIATE_TEST_SUITE_P(Routes, HostHandlesTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "HostCallbacks" : "System"; });

TEST(HostHandlesHost, FailedAllocationOrLockIsAnError) {
    CountingHost host;
    gHost = &host;
    PF_InData in;
    PF_UtilCallbacks utils;
    std::memset(&in, 0, sizeof in);
    std::memset(&utils, 0, sizeof utils);
    utils.host_new_handle = hostNew;
    utils.host_lock_handle = hostLock;
    utils.host_unlock_handle = hostUnlock;
    utils.host_dispose_handle = hostDispose;
    in.utils = &utils;
    host.failNew = true;
    // A constructor has no error code to return, so a failed allocation is thrown as an int.
    EXPECT_THROW(TWS::AEHandle(&in, 8), int);
    host.failNew = false;
    host.failLock = true;
    TWS::AEHandle h(&in);
    EXPECT_EQ(h.Init(8), PF_Err_INTERNAL_STRUCT_DAMAGED);
    // Here one block is made, its lock is refused, and Init disposes of it: 1 against 1. The
    // holder is still in scope, so this is not its destructor's work.
    EXPECT_EQ(host.news, host.disposes) << "the unlockable block is given back";
    EXPECT_EQ(host.unlocks, 0);
}

TEST(CSLockTest, SerialisesThreadsAndReenters) {
    MPCriticalRegionID region = nullptr;
    ASSERT_EQ(MPCreateCriticalRegion(&region), noErr);
    std::atomic<int> inside{0}, maxInside{0};
    auto work = [&] {
        for (int i = 0; i < 200; ++i) {
            TWS::CSLock lock(&region);
            TWS::CSLock again(&region);  // the holder may enter again
            const int n = ++inside;
            int m = maxInside.load();
            // A failed exchange reloads m with the current maximum, so the loop ends once some
            // thread has stored a value of at least n.
            while (n > m && !maxInside.compare_exchange_weak(m, n)) {
            }
            // Giving up the processor while inside makes an overlap likely to show if the lock did
            // not exclude the other threads.
            std::this_thread::yield();
            --inside;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(work);
    for (auto& t : threads) t.join();
    EXPECT_EQ(maxInside.load(), 1);
    EXPECT_EQ(MPDeleteCriticalRegion(region), noErr) << "every enter was matched by an exit";
    MPCriticalRegionID none = nullptr;
    // The pointer passed is valid but the region it points to is null, and the constructor throws
    // instead of running unprotected.
    EXPECT_THROW(TWS::CSLock lock(&none), int);
}

}  // namespace
