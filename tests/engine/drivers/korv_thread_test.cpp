#include "engine/drivers/korv_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/model/pixels.h"

namespace {

static_assert(korv_band(0, 3, 1000).start == 0 && korv_band(0, 3, 1000).count == 333);
static_assert(korv_band(2, 3, 1000).start == 666 && korv_band(2, 3, 1000).count == 334);

TEST(Bands, TileTheTotalWithoutGapOrOverlap) {
    struct Row {
        int total, threads;
    } rows[] = {{1000, 3}, {100, 4},  {10, 4},  {7, 32},  {0, 3},       {5, 1},
                {1, 2},    {2160, 8}, {31, 32}, {33, 32}, {1 << 30, 7}, {2147483647, 32}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.total << " over " << r.threads);
        int next = 0;
        for (int i = 0; i < r.threads; ++i) {
            const KorvBand b = korv_band(i, r.threads, r.total);
            EXPECT_EQ(b.start, next);
            EXPECT_GE(b.count, 0);
            if (i < r.threads - 1) {
                EXPECT_EQ(b.count, r.total / r.threads);
            }
            next = b.start + b.count;
        }
        EXPECT_EQ(next, r.total);
    }
    const int expect[3] = {333, 333, 334};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(korv_band(i, 3, 1000).count, expect[i]);
    // Outside the contract: no band, and a thread count below 1 counts as one.
    EXPECT_EQ(korv_band(3, 3, 1000).count, 0);
    EXPECT_EQ(korv_band(-1, 3, 1000).count, 0);
    EXPECT_EQ(korv_band(0, 0, 1000).count, 1000);
}

struct Probe : KorvThread {
    using KorvThread::KorvThread;
    void* execute() override { return nullptr; }
};

TEST(KorvThreadBands, ConstructorsGiveTheirBandsAndOffsets) {
    pixeli frame[1];
    pixeli* base = frame;
    const Probe flat(1, 4, 100);
    EXPECT_EQ(flat.start(), 25);
    EXPECT_EQ(flat.count(), 25);
    EXPECT_EQ(flat.width(), 1);
    EXPECT_EQ(flat.height(), 25);
    EXPECT_FALSE(flat.is2d());
    EXPECT_FALSE(flat.byRows());

    const Probe rows(2, 3, 640, 100, true);
    EXPECT_EQ(rows.start(), 66);
    EXPECT_EQ(rows.count(), 34);
    EXPECT_EQ(rows.width(), 640);
    EXPECT_EQ(rows.height(), 34);
    EXPECT_TRUE(rows.is2d());
    EXPECT_EQ(rows.getRasterOffset(base) - base, 66 * 640);

    const Probe cols(2, 3, 640, 100, false);
    EXPECT_EQ(cols.start(), 426);
    EXPECT_EQ(cols.count(), 214);
    EXPECT_EQ(cols.width(), 214);
    EXPECT_EQ(cols.height(), 100);
    EXPECT_EQ(cols.getRasterOffset(base) - base, 426);
    EXPECT_EQ(cols.getRasterOffset<pixeli>(nullptr), nullptr);
    unsigned char plane[1];
    EXPECT_EQ(cols.getRasterOffset(plane) - plane, 426);
}

TEST(KorvThreadBands, RowOffsetIsNotFormedIn32Bits) {
    // Rows 40000.. of a 60000-pixel-wide frame start 2.4e9 pixels in, past a 32-bit int.
    const Probe rows(1, 2, 60000, 80000, true);
    const pixelf* base = reinterpret_cast<const pixelf*>(uintptr_t(1) << 40);
    const uintptr_t off =
        reinterpret_cast<uintptr_t>(rows.getRasterOffset(base)) - reinterpret_cast<uintptr_t>(base);
    EXPECT_EQ(off, uint64_t(40000) * 60000 * sizeof(pixelf));
}

// Marks its band of a shared array; optionally throws after marking.
struct Marker : KorvThread {
    Marker(int i, int n, int total, std::vector<int>* out, bool fail)
        : KorvThread(i, n, total), m_out(out), m_fail(fail) {}
    void* execute() override {
        int* p = getRasterOffset(m_out->data());
        for (int k = 0; k < m_count; ++k) p[k] += 1;
        if (m_fail) throw std::runtime_error("band failed");
        return nullptr;
    }
    std::vector<int>* m_out;
    bool m_fail;
};

TEST(RunBands, EveryItemIsProcessedOnceForAnyThreadCount) {
    for (int threads : {1, 2, 3, 7, 32, 40}) {
        std::vector<int> marks(1001, 0);
        const bool ok = korv_run_bands(threads, [&](int i, int n) {
            return std::make_unique<Marker>(i, n, 1001, &marks, false);
        });
        EXPECT_TRUE(ok) << threads;
        for (size_t k = 0; k < marks.size(); ++k) ASSERT_EQ(marks[k], 1) << threads << " @" << k;
    }
}

TEST(RunBands, ExceptionInAWorkerIsReportedAndTheOthersFinish) {
    for (int threads : {1, 4}) {
        std::vector<int> marks(400, 0);
        const bool ok = korv_run_bands(threads, [&](int i, int n) {
            return std::make_unique<Marker>(i, n, 400, &marks, i == n - 1);
        });
        EXPECT_FALSE(ok) << threads;
        for (int m : marks) ASSERT_EQ(m, 1);
    }
}

TEST(RunBands, AWorkerThatCannotBeBuiltRunsNothing) {
    std::vector<int> marks(100, 0);
    EXPECT_FALSE(korv_run_bands(4, [&](int i, int n) -> std::unique_ptr<KorvThread> {
        if (i == 2) return nullptr;
        return std::make_unique<Marker>(i, n, 100, &marks, false);
    }));
    EXPECT_FALSE(korv_run_bands(4, [&](int i, int n) -> std::unique_ptr<KorvThread> {
        if (i == 3) throw std::bad_alloc();
        return std::make_unique<Marker>(i, n, 100, &marks, false);
    }));
    for (int m : marks) EXPECT_EQ(m, 0);
}

std::atomic<int> g_creations{0};
int fail_every_other(pthread_t* t, const pthread_attr_t* a, void* (*f)(void*), void* arg) {
    if (g_creations++ % 2 == 1) return 11;  // EAGAIN
    return pthread_create(t, a, f, arg);
}

TEST(RunBands, AWorkerWhoseThreadCannotStartRunsOnTheCallingThread) {
    const KorvThreadCreateFn saved = gKorvThreadCreate;
    gKorvThreadCreate = &fail_every_other;
    g_creations = 0;
    std::vector<int> marks(999, 0);
    const bool ok = korv_run_bands(
        6, [&](int i, int n) { return std::make_unique<Marker>(i, n, 999, &marks, false); });
    gKorvThreadCreate = saved;
    EXPECT_TRUE(ok);
    EXPECT_EQ(g_creations, 6);
    for (int m : marks) ASSERT_EQ(m, 1);
}

}  // namespace
