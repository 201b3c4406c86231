#include "platform/os/memory.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>

namespace {

// The master pointer comes first, so the handle is the address of the block record.
struct Block {
    Ptr master;
    Size size;
    int lockCount;
};

// The set of live handles exists only while there are handles: it is made with the first and
// freed with the last, so a copy of this library loaded into a plug-in and unloaded again
// leaves nothing behind. The mutex needs no destruction, so it is safe at any time.
std::mutex g_mutex;
std::unordered_set<const void*>* g_live = nullptr;

bool isLive(Handle h) {
    return g_live && g_live->count(h) != 0;
}

thread_local OSErr t_lastError = noErr;

OSErr setError(OSErr e) {
    t_lastError = e;
    return e;
}

// The block of a live handle, or null with the error; call with g_mutex held.
Block* findLocked(Handle h, OSErr& err) {
    if (!h) {
        err = nilHandleErr;
        return nullptr;
    }
    if (!isLive(h)) {
        err = memWZErr;
        return nullptr;
    }
    err = noErr;
    return reinterpret_cast<Block*>(h);
}

}  // namespace

Handle NewHandle(Size byteCount) {
    if (byteCount < 0) {
        setError(paramErr);
        return nullptr;
    }
    if (byteCount > kMaxHandleSize) {
        setError(memFullErr);
        return nullptr;
    }
    auto* block = static_cast<Block*>(std::calloc(1, sizeof(Block)));
    // One byte at least, so that *h of an empty handle is a real address.
    Ptr data = static_cast<Ptr>(std::calloc(1, byteCount > 0 ? static_cast<size_t>(byteCount) : 1));
    if (!block || !data) {
        std::free(block);
        std::free(data);
        setError(memFullErr);
        return nullptr;
    }
    block->master = data;
    block->size = byteCount;
    block->lockCount = 0;
    Handle h = &block->master;
    std::lock_guard<std::mutex> guard(g_mutex);
    if (!g_live) g_live = new (std::nothrow) std::unordered_set<const void*>;
    bool inserted = false;
    if (g_live) {
        try {
            inserted = g_live->insert(h).second;
        } catch (const std::bad_alloc&) {
        }
    }
    if (!inserted) {
        std::free(data);
        std::free(block);
        setError(memFullErr);
        return nullptr;
    }
    setError(noErr);
    return h;
}

OSErr HLock(Handle h) {
    std::lock_guard<std::mutex> guard(g_mutex);
    OSErr err;
    Block* b = findLocked(h, err);
    if (b) ++b->lockCount;
    return setError(err);
}

OSErr HUnlock(Handle h) {
    std::lock_guard<std::mutex> guard(g_mutex);
    OSErr err;
    Block* b = findLocked(h, err);
    if (b) {
        if (b->lockCount == 0)
            err = memNotLockedErr;
        else
            --b->lockCount;
    }
    return setError(err);
}

Size GetHandleSize(Handle h) {
    std::lock_guard<std::mutex> guard(g_mutex);
    OSErr err;
    Block* b = findLocked(h, err);
    setError(err);
    return b ? b->size : 0;
}

void DisposeHandle(Handle h) {
    if (!h) {
        setError(noErr);
        return;
    }
    Block* b;
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        OSErr err;
        b = findLocked(h, err);
        setError(err);
        if (!b) return;
        g_live->erase(h);
        if (g_live->empty()) {
            delete g_live;
            g_live = nullptr;
        }
    }
    std::free(b->master);
    std::free(b);
}

OSErr MemError() {
    return t_lastError;
}

int HGetLockCount(Handle h) {
    std::lock_guard<std::mutex> guard(g_mutex);
    OSErr err;
    Block* b = findLocked(h, err);
    return b ? b->lockCount : -1;
}

bool IsLiveHandle(Handle h) {
    std::lock_guard<std::mutex> guard(g_mutex);
    return h && isLive(h);
}

std::size_t LiveHandleCount() {
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_live ? g_live->size() : 0;
}
