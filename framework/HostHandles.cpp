/*
 * Routes handle work to the host's callbacks or the system's calls, and builds scoped holders on
 * those functions. AEHandle goes through them for its whole cycle of allocate, lock, unlock and
 * dispose, while PFImageBufferPtr calls the host's world callbacks directly. Both holders use a
 * null pointer to mean that nothing is held, so their release code can run repeatedly. Failures
 * come back as error codes, except in constructors, which throw an int.
 */
#include "framework/HostHandles.h"

#include <cstring>
#include <limits>

#include "platform/os/memory.h"

namespace TWS {
namespace {

const PF_UtilCallbacks* utils(const PF_InData* in_data) {
    return in_data != nullptr ? in_data->utils : nullptr;
}

}  // namespace

PF_Handle NewHostHandle(PF_InData* in_data, size_t size) {
    const PF_UtilCallbacks* u = utils(in_data);
    if (u != nullptr && u->host_new_handle != nullptr) {
        // The cast below would drop the high bits of a larger size and yield a block smaller than
        // asked for.
        if (size > std::numeric_limits<A_u_long>::max()) return nullptr;
        return u->host_new_handle(static_cast<A_u_long>(size));
    }
    if (size > static_cast<size_t>(kMaxHandleSize)) return nullptr;
    return NewHandle(static_cast<Size>(size));
}

void* LockHostHandle(PF_InData* in_data, PF_Handle h) {
    if (h == nullptr) return nullptr;
    const PF_UtilCallbacks* u = utils(in_data);
    if (u != nullptr && u->host_lock_handle != nullptr) return u->host_lock_handle(h);
    if (HLock(h) != noErr) return nullptr;
    // A system handle points to the block's master pointer, so the address is read only after the
    // lock has fixed the block in place.
    return *h;
}

void UnlockHostHandle(PF_InData* in_data, PF_Handle h) {
    if (h == nullptr) return;
    const PF_UtilCallbacks* u = utils(in_data);
    if (u != nullptr && u->host_unlock_handle != nullptr)
        u->host_unlock_handle(h);
    else
        HUnlock(h);
}

void DisposeHostHandle(PF_InData* in_data, PF_Handle h) {
    if (h == nullptr) return;
    const PF_UtilCallbacks* u = utils(in_data);
    if (u != nullptr && u->host_dispose_handle != nullptr)
        u->host_dispose_handle(h);
    else
        DisposeHandle(h);
}

size_t HostHandleSize(PF_InData* in_data, PF_Handle h) {
    if (h == nullptr) return 0;
    const PF_UtilCallbacks* u = utils(in_data);
    if (u != nullptr && u->host_get_handle_size != nullptr) return u->host_get_handle_size(h);
    const Size s = GetHandleSize(h);
    // Size is signed: a negative result would turn into a huge size_t.
    return s > 0 ? static_cast<size_t>(s) : 0;
}

// ---- CSLock --------------------------------------------------------------------------------

CSLock::CSLock(MPCriticalRegionID* region) : region_(region) {
    // A throw here means the destructor never runs, so a region that was not entered is not
    // exited.
    if (region_ == nullptr || MPEnterCriticalRegion(*region_, kDurationForever) != noErr)
        throw static_cast<int>(PF_Err_INTERNAL_STRUCT_DAMAGED);
}

CSLock::~CSLock() {
    MPExitCriticalRegion(*region_);
}

// ---- AEHandle ------------------------------------------------------------------------------

AEHandle::AEHandle(PF_InData* in_data, long size) : in_data_(in_data) {
    // The destructor does not run after this throw; nothing leaks because a failed Init has
    // already freed its handle.
    if (const PF_Err err = Init(size)) throw static_cast<int>(err);
}

AEHandle::AEHandle(AEHandle&& o) noexcept
    : handle_(std::exchange(o.handle_, nullptr)),
      ptr_(std::exchange(o.ptr_, nullptr)),
      in_data_(o.in_data_) {}

AEHandle::~AEHandle() {
    free();
}

void AEHandle::free() {
    if (handle_ == nullptr) return;
    // A non-null ptr_ records that a lock is held. When Init fails to lock, it arrives here with a
    // handle but no pointer, and only the dispose is due.
    if (ptr_ != nullptr) UnlockHostHandle(in_data_, handle_);
    DisposeHostHandle(in_data_, handle_);
    handle_ = nullptr;
    ptr_ = nullptr;
}

PF_Err AEHandle::Init(long size) {
    // Runs before the size check, so Init(-1) also gives up the block held until then.
    free();
    if (size < 0) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    handle_ = NewHostHandle(in_data_, static_cast<size_t>(size));
    if (handle_ == nullptr) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    ptr_ = LockHostHandle(in_data_, handle_);
    if (ptr_ == nullptr) {
        free();
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    return PF_Err_NONE;
}

// ---- PFImageBufferPtr ----------------------------------------------------------------------

PFImageBufferPtr::PFImageBufferPtr(PF_InData* in_data) : in_data_(in_data) {
    std::memset(&world_, 0, sizeof world_);
}

PFImageBufferPtr::~PFImageBufferPtr() {
    dispose();
}

void PFImageBufferPtr::dispose() {
    const PF_UtilCallbacks* u = utils(in_data_);
    // A non-null u implies a non-null in_data_, which makes the dereference below valid.
    if (world_.data != nullptr && u != nullptr && u->dispose_world != nullptr)
        u->dispose_world(in_data_->effect_ref, &world_);
    std::memset(&world_, 0, sizeof world_);
}

PF_Err PFImageBufferPtr::create(int width, int height, bool deep) {
    const bool isDeep = (world_.world_flags & PF_WorldFlag_DEEP) != 0;
    // A zeroed world has null data and so never matches, even for a request of 0 by 0.
    if (world_.data != nullptr && isDeep == deep && world_.width == width &&
        world_.height == height)
        return PF_Err_NONE;
    dispose();
    const PF_UtilCallbacks* u = utils(in_data_);
    if (u == nullptr || u->new_world == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    const PF_Err err =
        u->new_world(in_data_->effect_ref, width, height,
                     deep ? PF_NewWorldFlag_DEEP_PIXELS : PF_NewWorldFlag_NONE, &world_);
    // Clears whatever the failed call may have written, so that dispose does not later hand it to
    // the host.
    if (err != PF_Err_NONE) std::memset(&world_, 0, sizeof world_);
    return err;
}

}  // namespace TWS
