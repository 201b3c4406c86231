/*
 * Builds each region from a mutex, an owner and a depth count, and looks its id up in a
 * process-wide set before touching it. The region's mutex guards only these fields and is not kept
 * while a thread owns the region; ownership is a depth other than 0. Waiters sleep until the exit
 * that brings the depth to 0 wakes one. Where both locks are held, the set's lock is taken first.
 */
#include "platform/os/critical_region.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_set>

// The owner has meaning only while depth is not 0.
struct OpaqueMPCriticalRegionID {
    std::mutex mutex;
    std::condition_variable freed;
    std::thread::id owner;
    unsigned depth = 0;
};

namespace {

// The set of live regions exists only while there are regions (see the handles in
// memory.cpp): nothing is left behind when a plug-in's copy of this library is unloaded.
std::mutex g_regionsMutex;
std::unordered_set<const OpaqueMPCriticalRegionID*>* g_regions = nullptr;

bool isLive(MPCriticalRegionID id) {
    if (!id) return false;
    std::lock_guard<std::mutex> guard(g_regionsMutex);
    return g_regions && g_regions->count(id) != 0;
}

}  // namespace

OSStatus MPCreateCriticalRegion(MPCriticalRegionID* criticalRegion) {
    if (!criticalRegion) return paramErr;
    auto* region = new (std::nothrow) OpaqueMPCriticalRegionID;
    if (!region) return kMPInsufficientResourcesErr;
    std::lock_guard<std::mutex> guard(g_regionsMutex);
    if (!g_regions) g_regions = new std::unordered_set<const OpaqueMPCriticalRegionID*>;
    g_regions->insert(region);
    *criticalRegion = region;
    return noErr;
}

OSStatus MPDeleteCriticalRegion(MPCriticalRegionID criticalRegion) {
    if (!criticalRegion) return kMPInvalidIDErr;
    std::lock_guard<std::mutex> guard(g_regionsMutex);
    if (!g_regions || !g_regions->count(criticalRegion)) return kMPInvalidIDErr;
    {
        // The inner scope releases this mutex before the region is deleted, since destroying a
        // locked mutex is undefined.
        std::lock_guard<std::mutex> held(criticalRegion->mutex);
        if (criticalRegion->depth != 0) return kMPInsufficientResourcesErr;
    }
    g_regions->erase(criticalRegion);
    if (g_regions->empty()) {
        delete g_regions;
        g_regions = nullptr;
    }
    delete criticalRegion;
    return noErr;
}

OSStatus MPEnterCriticalRegion(MPCriticalRegionID criticalRegion, Duration timeout) {
    if (!isLive(criticalRegion)) return kMPInvalidIDErr;
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(criticalRegion->mutex);
    // The owner re-enters at once, whatever the timeout; waiting here would block it on itself.
    if (criticalRegion->depth != 0 && criticalRegion->owner == self) {
        ++criticalRegion->depth;
        return noErr;
    }
    // The predicate absorbs spurious wake-ups, and it is tested before sleeping, so a timeout of 0
    // is a plain try.
    auto isFree = [criticalRegion] { return criticalRegion->depth == 0; };
    if (timeout == kDurationForever) {
        criticalRegion->freed.wait(lock, isFree);
    } else {
        // 5 becomes 5000 us and -250 becomes 250 us. Widening to int64_t first keeps the product
        // and the negation from overflowing.
        const auto limit = timeout >= 0 ? std::chrono::microseconds(int64_t(timeout) * 1000)
                                        : std::chrono::microseconds(-int64_t(timeout));
        if (!criticalRegion->freed.wait_for(lock, limit, isFree)) return kMPTimeoutErr;
    }
    criticalRegion->owner = self;
    criticalRegion->depth = 1;
    return noErr;
}

OSStatus MPExitCriticalRegion(MPCriticalRegionID criticalRegion) {
    if (!isLive(criticalRegion)) return kMPInvalidIDErr;
    std::unique_lock<std::mutex> lock(criticalRegion->mutex);
    if (criticalRegion->depth == 0 || criticalRegion->owner != std::this_thread::get_id())
        return kMPInsufficientResourcesErr;
    // After two enters the first exit only lowers the depth to 1 and wakes nobody.
    if (--criticalRegion->depth == 0) {
        criticalRegion->owner = std::thread::id();
        lock.unlock();
        criticalRegion->freed.notify_one();
    }
    return noErr;
}
