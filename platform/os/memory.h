// Memory handles. A handle is a pointer to a master pointer; the block it names is allocated
// once, zero-filled, and never moves while the handle lives, so a pointer read from *h stays
// valid until DisposeHandle. Locks nest: every HLock needs one HUnlock. All functions are safe
// to call from several threads and never crash on a null or stale handle: they return an
// error instead. MemError() gives the result of the calling thread's last call.
#pragma once

#include <cstddef>

#include "platform/os/types.h"

// The largest block a handle can hold (chosen: 2^31 - 1 bytes, the range of the hosts'
// 32-bit sizes). Larger requests fail cleanly with memFullErr.
inline constexpr Size kMaxHandleSize = 0x7fffffff;

// A new handle of byteCount zeroed bytes (0 bytes gives a valid handle whose *h is not null).
// Returns null with MemError() paramErr for a negative size, memFullErr when the memory cannot
// be had.
Handle NewHandle(Size byteCount);

// Raises the handle's lock count. noErr, nilHandleErr or memWZErr.
OSErr HLock(Handle h);
// Lowers the lock count. noErr, nilHandleErr, memWZErr, or memNotLockedErr when the count is 0
// (the count stays 0).
OSErr HUnlock(Handle h);
// The size given at creation; 0 with MemError() nilHandleErr or memWZErr for a bad handle.
Size GetHandleSize(Handle h);
// Frees the block and the master pointer, locked or not. A null handle does nothing (noErr);
// a stale handle is left alone and gives MemError() memWZErr. (A stale handle is recognised
// as long as its address has not been handed out again by a later NewHandle.)
void DisposeHandle(Handle h);
OSErr MemError();

// Diagnostics for tests and the host harness.
// The current lock count, or -1 for a null or stale handle.
int HGetLockCount(Handle h);
// Whether h names a live handle.
bool IsLiveHandle(Handle h);
// Handles made and not yet disposed, over the whole process.
std::size_t LiveHandleCount();
