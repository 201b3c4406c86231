// Worker threads: one object per band of a frame, each run on its own POSIX thread and joined
// in order by the call that started it. No pool, no locks; at most kKorvMaxThreads bands.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <memory>

#include "engine/model/runtime.h"

// One band of `total` items split `nthreads` ways: every band gets total / nthreads items and
// the last one also takes the remainder, so the bands tile 0..total-1 without gap or overlap.
struct KorvBand {
    int start;
    int count;
};

// nthreads below 1 counts as 1. An index outside 0..nthreads-1 gets the empty band at total.
// A negative total counts as 0.
constexpr KorvBand korv_band(int index, int nthreads, int total) {
    if (nthreads < 1) nthreads = 1;
    if (total < 0) total = 0;
    if (index < 0 || index >= nthreads) return {total, 0};
    const int chunk = total / nthreads;
    const int start = index * chunk;  // <= total, so no overflow
    return {start, index == nthreads - 1 ? total - start : chunk};
}

// How StartThread creates a thread: pthread_create unless replaced, so that the fallback for
// a worker that cannot be started can be exercised.
using KorvThreadCreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
extern KorvThreadCreateFn gKorvThreadCreate;

// The thread count to split into: gNumKorvantaThreads limited to 1..kKorvMaxThreads.
int korv_thread_count() noexcept;

class KorvThread {
  public:
    // A run of consecutive items (pixels): m_width 1, m_height = m_count.
    KorvThread(int index, int nthreads, int total);
    // A run of whole rows (byRows) or of whole columns of a width x height frame.
    KorvThread(int index, int nthreads, int width, int height, bool byRows);
    KorvThread(const KorvThread&) = delete;
    KorvThread& operator=(const KorvThread&) = delete;
    // Does not join: the owner joins first.
    virtual ~KorvThread();

    // The band's loop. Its result is discarded; an exception that leaves it marks the worker
    // failed().
    virtual void* execute() = 0;

    // The band's first element in a frame at `base`: m_start rows of m_width elements in when
    // the band is a run of rows, m_start elements otherwise; null for a null base.
    template <class T>
    T* getRasterOffset(T* base) const noexcept {
        if (!base) return nullptr;
        const size_t off = m_byRows ? size_t(m_width) * size_t(m_start) : size_t(m_start);
        return base + off;
    }

    // Starts the thread; true when it could not be created (the worker then never ran).
    bool StartThread();
    // Joins a started thread; nothing for one that was not started.
    void WaitForExit();
    // Runs execute() on the calling thread, catching what leaves it.
    void RunHere() noexcept;

    // Thread start routine: execute() with every exception caught; returns its result or null.
    static void* KorvThreadCallbackFunc(void* object);

    bool failed() const noexcept { return m_failed.load(std::memory_order_acquire); }
    int start() const noexcept { return m_start; }
    int count() const noexcept { return m_count; }
    int width() const noexcept { return m_width; }
    int height() const noexcept { return m_height; }
    bool is2d() const noexcept { return m_2d; }
    bool byRows() const noexcept { return m_byRows; }

  protected:
    pthread_t m_thread{};
    int m_start = 0;
    int m_count = 0;
    int m_width = 1;
    int m_height = 0;
    bool m_2d = false;
    bool m_byRows = false;

  private:
    bool m_started = false;
    std::atomic<bool> m_failed{false};
};

// Runs workers[0..n-1]: with n == 1 the one band runs on the calling thread; otherwise each is
// started on its own thread (a worker whose thread cannot be created runs its band on the
// calling thread at once and is not joined), then all started ones are joined in order.
// Returns true when every band's execute() finished without an exception.
bool korv_run_workers(KorvThread* const* workers, int n) noexcept;

// The one way drivers and filters split work: make(index, nbands) builds the worker for each
// band (returning a std::unique_ptr to a KorvThread subclass); all are built before any starts,
// so a failure to build one (null or an exception) runs nothing and returns false. nbands is
// limited to 1..kKorvMaxThreads. Returns true when every band ran to completion. Workers are
// destroyed, in order, before it returns.
template <class Make>
bool korv_run_bands(int nbands, Make&& make) noexcept {
    if (nbands < 1) nbands = 1;
    if (nbands > kKorvMaxThreads) nbands = kKorvMaxThreads;
    std::unique_ptr<KorvThread> owned[kKorvMaxThreads];
    KorvThread* raw[kKorvMaxThreads] = {};
    try {
        for (int i = 0; i < nbands; ++i) {
            owned[i] = make(i, nbands);
            if (!owned[i]) return false;
            raw[i] = owned[i].get();
        }
    } catch (...) {
        return false;
    }
    return korv_run_workers(raw, nbands);
}
