// Host memory handles, image worlds and the process-wide critical region, each paired with its
// release in a move-only holder.
//
// Every memory operation goes to the host's utility callback when the in-data supplies that
// callback, and to the system's handle calls (platform/os) otherwise; the choice is made anew
// for each operation. No operation here crashes on a null handle or a null in-data: a lock of
// a null handle yields a null pointer, an unlock or dispose of one does nothing.
#pragma once

#include <cstddef>
#include <utility>

#include "platform/os/critical_region.h"
#include "platform/sdk/pf_callbacks.h"

namespace TWS {

// ---- single operations -----------------------------------------------------------------------

// A new handle of `size` zeroed bytes, or null when the memory cannot be had (or `size` is
// beyond what a handle can hold).
PF_Handle NewHostHandle(PF_InData* in_data, size_t size);
// The locked block, or null when the handle is null or cannot be locked (then no lock is held).
void* LockHostHandle(PF_InData* in_data, PF_Handle h);
void UnlockHostHandle(PF_InData* in_data, PF_Handle h);
void DisposeHostHandle(PF_InData* in_data, PF_Handle h);
// The handle's size in bytes; 0 for a null or unknown handle.
size_t HostHandleSize(PF_InData* in_data, PF_Handle h);

// ---- holders ---------------------------------------------------------------------------------

// A typed lock on a handle for the holder's scope. A null handle, or a failed lock, leaves a
// null pointer that the caller must test; then nothing is unlocked at the end. Locks on one
// handle nest, each holder releasing its own.
template <class T>
class KorvantaGetAndLockHandle {
  public:
    KorvantaGetAndLockHandle(PF_InData* in_data, PF_Handle h)
        : ptr_(static_cast<T*>(LockHostHandle(in_data, h))), handle_(h), in_data_(in_data) {}
    ~KorvantaGetAndLockHandle() { release(); }

    KorvantaGetAndLockHandle(const KorvantaGetAndLockHandle&) = delete;
    KorvantaGetAndLockHandle& operator=(const KorvantaGetAndLockHandle&) = delete;
    KorvantaGetAndLockHandle(KorvantaGetAndLockHandle&& o) noexcept
        : ptr_(std::exchange(o.ptr_, nullptr)), handle_(o.handle_), in_data_(o.in_data_) {}

    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    T& operator*() const { return *ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    PF_Handle handle() const { return handle_; }

    // Unlocks now; the holder then holds nothing.
    void release() {
        if (ptr_ != nullptr) UnlockHostHandle(in_data_, handle_);
        ptr_ = nullptr;
    }

  private:
    T* ptr_;
    PF_Handle handle_;
    PF_InData* in_data_;
};

// Holds a critical region, entered with no time-out, for the holder's scope; the thread that
// holds it may enter again. Throws the int 512 when the region cannot be entered (a null or
// deleted region), so that the guarded work never runs unguarded.
class CSLock {
  public:
    explicit CSLock(MPCriticalRegionID* region);
    virtual ~CSLock();
    CSLock(const CSLock&) = delete;
    CSLock& operator=(const CSLock&) = delete;

  private:
    MPCriticalRegionID* region_;
};

// An owned, locked host handle.
class AEHandle {
  public:
    explicit AEHandle(PF_InData* in_data) : in_data_(in_data) {}
    // Allocates at once; throws the int result of Init when it fails.
    AEHandle(PF_InData* in_data, long size);
    virtual ~AEHandle();
    AEHandle(const AEHandle&) = delete;
    AEHandle& operator=(const AEHandle&) = delete;
    AEHandle(AEHandle&& o) noexcept;

    // Frees anything held, then allocates and locks `size` bytes. 0, or 512 when the memory
    // cannot be had or locked (nothing is held then). A negative size is refused the same way.
    PF_Err Init(long size);
    void* ptr() const { return ptr_; }
    PF_Handle handle() const { return handle_; }

  private:
    void free();

    PF_Handle handle_ = nullptr;
    void* ptr_ = nullptr;
    PF_InData* in_data_;
};

// An owned host image world, made and disposed with the new_world and dispose_world callbacks.
class PFImageBufferPtr {
  public:
    explicit PFImageBufferPtr(PF_InData* in_data);
    ~PFImageBufferPtr();
    PFImageBufferPtr(const PFImageBufferPtr&) = delete;
    PFImageBufferPtr& operator=(const PFImageBufferPtr&) = delete;

    // Keeps the held world when it has pixels of this size and depth; otherwise disposes of it
    // and makes a new one (16-bit when deep). The host's new_world error, or 516 when the host
    // has no world callbacks.
    PF_Err create(int width, int height, bool deep);

    PF_EffectWorld* operator->() { return &world_; }
    PF_EffectWorld* get() { return &world_; }
    PF_EffectWorld& operator()() { return world_; }

  private:
    void dispose();

    PF_EffectWorld world_;
    PF_InData* in_data_;
};

}  // namespace TWS
