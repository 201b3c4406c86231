/*
 * Splits work into bands, runs each band on its own POSIX thread and joins them before the caller
 * goes on. A constructor turns a band index into a start and a size, and korv_run_workers starts
 * the workers built from them or runs them in place. An exception in a band ends in a flag that is
 * read once the joins are done.
 */
#include "engine/drivers/korv_thread.h"

KorvThreadCreateFn gKorvThreadCreate = &pthread_create;

int korv_thread_count() noexcept {
    const int n = gNumKorvantaThreads;
    if (n < 1) return 1;
    return n > kKorvMaxThreads ? kKorvMaxThreads : n;
}

KorvThread::KorvThread(int index, int nthreads, int total) {
    const KorvBand b = korv_band(index, nthreads, total);
    m_start = b.start;
    m_count = b.count;
    m_width = 1;
    m_height = b.count;
}

KorvThread::KorvThread(int index, int nthreads, int width, int height, bool byRows)
    : m_2d(true), m_byRows(byRows) {
    if (byRows) {
        const KorvBand b = korv_band(index, nthreads, height);
        m_start = b.start;
        m_count = b.count;
        m_width = width;
        m_height = b.count;
    } else {
        const KorvBand b = korv_band(index, nthreads, width);
        m_start = b.start;
        m_count = b.count;
        m_width = b.count;
        m_height = height;
    }
}

KorvThread::~KorvThread() {
    m_thread = pthread_t{};
}

bool KorvThread::StartThread() {
    if (gKorvThreadCreate(&m_thread, nullptr, &KorvThread::KorvThreadCallbackFunc, this) != 0) {
        m_thread = pthread_t{};
        return true;
    }
    m_started = true;
    return false;
}

void KorvThread::WaitForExit() {
    // A worker that ran in place has no thread, and joining its empty handle would be undefined.
    if (!m_started) return;
    pthread_join(m_thread, nullptr);
    m_started = false;
}

void KorvThread::RunHere() noexcept {
    KorvThreadCallbackFunc(this);
}

void* KorvThread::KorvThreadCallbackFunc(void* object) {
    auto* self = static_cast<KorvThread*>(object);
    try {
        return self->execute();
    } catch (...) {
        // An exception leaving a thread's start routine would end the process, so it is turned
        // into a flag here.
        self->m_failed.store(true, std::memory_order_release);
        return nullptr;
    }
}

bool korv_run_workers(KorvThread* const* workers, int n) noexcept {
    if (n <= 0) return true;
    if (n == 1) {
        workers[0]->RunHere();
    } else {
        for (int i = 0; i < n; ++i) {
            if (workers[i]->StartThread()) workers[i]->RunHere();
        }
        // Joins come before the flags are read, and also after a failure, since running bands
        // still use the caller's frames.
        for (int i = 0; i < n; ++i) workers[i]->WaitForExit();
    }
    bool ok = true;
    for (int i = 0; i < n; ++i) ok = ok && !workers[i]->failed();
    return ok;
}
