/*
 * Checks the render thread setting, the replaceable allocator pair, the overflow-checked size
 * arithmetic and the owning buffer that allocates through the pair. ScopedFaultAlloc installs a
 * counting pair for one scope, so a test can read the number of calls and of blocks still live
 * while it works. The thread count and the allocator table are global to the process, so a change
 * to them has to end with the test that made it.
 */
#include "engine/model/runtime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "engine/model/support/korv_fault_alloc.h"

namespace {

using korv_test::ScopedFaultAlloc;

// The cap is one-sided: 100 and 33 are stored as 32, while 0 and -7 are kept as given. Code that
// reads the global must therefore cope with zero and negative counts.
TEST(RenderThreads, StoresLimitedToThirtyTwoWithoutLowerBound) {
    const int saved = gNumKorvantaThreads;
    EXPECT_EQ(saved, 1);
    struct Row {
        int in, stored;
    } rows[] = {{100, 32}, {33, 32}, {32, 32}, {8, 8}, {1, 1}, {0, 0}, {-7, -7}};
    for (const Row& r : rows) {
        EXPECT_EQ(setKorvantaRenderThreads(r.in), r.stored) << r.in;
        EXPECT_EQ(gNumKorvantaThreads, r.stored) << r.in;
    }
    // The count is global and this test expects 1 on entry, so without this a repeated run in the
    // same process would fail.
    setKorvantaRenderThreads(saved);
}

TEST(EngineAllocator, InstalledPairIsCopiedIntoTheDefaultTable) {
    EXPECT_EQ(gKorvCB, &korv_def_cb);
    {
        ScopedFaultAlloc fa;
        // Installing a pair overwrites the functions inside korv_def_cb and leaves gKorvCB
        // pointing where it did, so the pointer compares equal before, during and after the scope.
        EXPECT_EQ(gKorvCB, &korv_def_cb);
        EXPECT_EQ(korv_def_cb.allocate, &korv_test::FaultAlloc::allocate);
        void* p = korv_alloc_bytes(40);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(fa.calls(), 1);
        EXPECT_EQ(fa.live(), 1);
        korv_free(p);
        // Freeing null must not be counted as a release, or the live count would end at -1 here.
        korv_free(nullptr);
        EXPECT_EQ(fa.live(), 0);
    }
    EXPECT_EQ(gKorvCB, &korv_def_cb);
}

TEST(EngineAllocator, IncompleteTablesAreIgnored) {
    const korv_alloc_table before = korv_def_cb;
    // Each entry lacks one of the two functions. Taking over only the half that is set would leave
    // blocks allocated by one pair and freed by another.
    const korv_alloc_table halves[] = {{nullptr, &std::free}, {&std::malloc, nullptr}};
    korvanta_memory_funcs_callback(nullptr);
    for (const auto& t : halves) korvanta_memory_funcs_callback(&t);
    EXPECT_EQ(korv_def_cb.allocate, before.allocate);
    EXPECT_EQ(korv_def_cb.free, before.free);
}

TEST(EngineAllocator, FailureIsNullWhetherThePairReturnsNullOrThrows) {
    for (bool throws : {false, true}) {
        ScopedFaultAlloc fa(1, throws);
        EXPECT_EQ(korv_alloc_array<uint16_t>(16), nullptr) << throws;
        KorvBuffer<uint16_t> next(16);  // only the first allocation fails
        EXPECT_TRUE(next);
    }
}

TEST(EngineAllocator, ZeroBytesStillGivesABlock) {
    ScopedFaultAlloc fa;
    void* p = korv_alloc_bytes(0);
    EXPECT_NE(p, nullptr);
    korv_free(p);
    EXPECT_EQ(fa.live(), 0);
}

TEST(SizeArithmetic, OverflowIsRefusedNotWrapped) {
    size_t out = 7;
    EXPECT_TRUE(korv_size_mul(0, std::numeric_limits<size_t>::max(), &out));
    EXPECT_EQ(out, 0u);
    // With a 64-bit size_t this is 2^63 * 2 = 2^64, which would wrap to exactly 0, so callers must
    // go by the return value and not by the output.
    EXPECT_FALSE(korv_size_mul(std::numeric_limits<size_t>::max() / 2 + 1, 2, &out));
    EXPECT_EQ(out, 0u);  // untouched

    struct Row {
        int w, h;
        size_t per;
        bool ok;
        size_t elems;
    } rows[] = {
        {16384, 16384, 8, true, size_t(1) << 31},  // wraps a 32-bit int
        {16384, 16384, 16, true, size_t(1) << 32},
        {65536, 65536, 16, true, size_t(1) << 36},
        {-1, 10, 8, false, 0},
        {10, -1, 8, false, 0},
        {0, 100, 8, true, 0},
    };
    for (const Row& r : rows) {
        size_t n = 0;
        EXPECT_EQ(korv_frame_elems(r.w, r.h, r.per, &n), r.ok) << r.w << "x" << r.h;
        // The element count is compared on success only. A zero width is a success with 0
        // elements, whereas a negative side is refused.
        if (r.ok) {
            EXPECT_EQ(n, r.elems) << r.w << "x" << r.h;
        }
    }
}

TEST(EngineAllocator, ArrayOverflowNeverReachesThePair) {
    ScopedFaultAlloc fa;
    // About a quarter of the range times 8 bytes is roughly twice what size_t holds. Zero calls
    // show that the product is refused before the allocator is asked.
    EXPECT_EQ(korv_alloc_array<uint64_t>(std::numeric_limits<size_t>::max() / 4), nullptr);
    EXPECT_EQ(fa.calls(), 0);
    KorvBuffer<uint64_t> b(std::numeric_limits<size_t>::max() / 4);
    EXPECT_FALSE(b);
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(fa.calls(), 0);
}

TEST(KorvBuffer, OwnsOneBlockAcrossMovesAndFreesItOnce) {
    ScopedFaultAlloc fa;
    {
        KorvBuffer<int> a(10);
        ASSERT_TRUE(a);
        EXPECT_EQ(a.size(), 10u);
        a[9] = 5;
        KorvBuffer<int> b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b[9], 5);
        KorvBuffer<int> c(3);
        // Two blocks are live before this line, of 10 and 3 elements, and one after it.
        c = std::move(b);  // frees c's block
        EXPECT_EQ(fa.live(), 1);
        EXPECT_EQ(c.size(), 10u);
        int* raw = c.release();
        EXPECT_FALSE(c);
        EXPECT_EQ(fa.live(), 1);
        // After release the caller owns the block and must return it through korv_free, which
        // matches the pair it came from.
        korv_free(raw);
        KorvBuffer<int> empty(0);  // no allocation for nothing
        EXPECT_FALSE(empty);
    }
    // The two calls are those for a and c; the moves, the release and the empty buffer add none.
    EXPECT_EQ(fa.calls(), 2);
    EXPECT_EQ(fa.live(), 0);
}

}  // namespace
