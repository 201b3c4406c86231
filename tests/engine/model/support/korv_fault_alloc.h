// Test allocator pairs for the engine allocator: counts calls and live blocks, and can fail
// the Nth allocation, by returning null or by throwing std::bad_alloc as the effect's pair does.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/model/runtime.h"

namespace korv_test {

struct FaultAlloc {
    static inline std::atomic<long> calls{0};
    static inline std::atomic<long> live{0};
    static inline std::atomic<long> failAt{0};  // 1-based; 0 never
    static inline std::atomic<bool> throws{false};
    static inline std::atomic<size_t> largest{0};

    static void* allocate(size_t n) {
        const long k = ++calls;
        size_t prev = largest.load();
        while (n > prev && !largest.compare_exchange_weak(prev, n)) {
        }
        if (k == failAt.load()) {
            if (throws.load()) throw std::bad_alloc();
            return nullptr;
        }
        void* p = std::malloc(n);
        if (p) ++live;
        return p;
    }
    static void release(void* p) {
        if (p) --live;
        std::free(p);
    }
};

// Installs FaultAlloc for the scope (failing allocation number failAt, 0 for never) and puts
// the previous pair back on exit.
class ScopedFaultAlloc {
  public:
    explicit ScopedFaultAlloc(long failAt = 0, bool throws = false) : m_saved(korv_def_cb) {
        FaultAlloc::calls = 0;
        FaultAlloc::live = 0;
        FaultAlloc::largest = 0;
        FaultAlloc::failAt = failAt;
        FaultAlloc::throws = throws;
        const korv_alloc_table t = {&FaultAlloc::allocate, &FaultAlloc::release};
        korvanta_memory_funcs_callback(&t);
    }
    ~ScopedFaultAlloc() { korvanta_memory_funcs_callback(&m_saved); }
    ScopedFaultAlloc(const ScopedFaultAlloc&) = delete;
    ScopedFaultAlloc& operator=(const ScopedFaultAlloc&) = delete;

    long calls() const { return FaultAlloc::calls; }
    long live() const { return FaultAlloc::live; }
    size_t largest() const { return FaultAlloc::largest; }

  private:
    korv_alloc_table m_saved;
};

// Sets the engine thread count for the scope.
class ScopedThreads {
  public:
    explicit ScopedThreads(int n) : m_saved(gNumKorvantaThreads) { setKorvantaRenderThreads(n); }
    ~ScopedThreads() { setKorvantaRenderThreads(m_saved); }
    ScopedThreads(const ScopedThreads&) = delete;
    ScopedThreads& operator=(const ScopedThreads&) = delete;

  private:
    int m_saved;
};

// Runs op() with the Nth allocation failing, for N = 1, 2, ... until a run makes no more
// allocations than N - 1 (every failure point covered). For each failing run check(false) and
// for the final run check(true) is called while the allocator is still installed; every run
// must end with no live block. Returns the number of allocations of a full run.
template <class Op, class Check>
long for_each_failure(Op&& op, Check&& check, bool throws = false) {
    for (long n = 1; n < 10000; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        ScopedFaultAlloc fa(n, throws);
        op();
        const bool completed = fa.calls() < n;
        check(completed);
        EXPECT_EQ(fa.live(), 0);
        if (completed) return fa.calls();
    }
    ADD_FAILURE() << "no run completed";
    return -1;
}

}  // namespace korv_test
