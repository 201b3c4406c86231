// The entry function's exception boundary, its refusal of unhandled commands and the render
// guard, without a host.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "plugin/Korvanta.h"

namespace {

TEST(EntryBoundary, IntThrownBelowIsTheResultAnythingElse512) {
    EXPECT_EQ(korv::Guarded([]() -> PF_Err { throw 517; }), 517);
    // The cast matters: an enumerator is thrown as its enum type, which a handler for int does not
    // catch.
    EXPECT_EQ(korv::Guarded([]() -> PF_Err { throw static_cast<int>(PF_Err_OUT_OF_MEMORY); }), 4);
    EXPECT_EQ(korv::Guarded([]() -> PF_Err { throw std::runtime_error("x"); }), 512);
    EXPECT_EQ(korv::Guarded([]() -> PF_Err { throw std::bad_alloc(); }), 512);
    EXPECT_EQ(korv::Guarded([]() -> PF_Err { throw std::string("x"); }), 512);
    // Handlers do not apply arithmetic conversions, so a long is treated like any other foreign
    // exception.
    EXPECT_EQ(korv::Guarded([]() -> PF_Err { throw 2L; }), 512) << "only an int is a host error";
    EXPECT_EQ(korv::Guarded([]() -> PF_Err { return 7; }), 7);
}

TEST(EntryBoundary, UnhandledCommandsAnswerZeroAndTouchNothing) {
    PF_InData in;
    PF_OutData out;
    // Two different non-zero fills make a stray write to either record show up in the comparisons
    // with the copies.
    std::memset(&in, 0xA5, sizeof in);
    std::memset(&out, 0x5A, sizeof out);
    const PF_InData inBefore = in;
    const PF_OutData outBefore = out;
    for (PF_Cmd cmd : {-1, 2, 9, 10, 12, 14, 16, 17, 18, 19, 20, 21, 25, 26, 1000}) {
        EXPECT_EQ(EntryPointFunc(cmd, &in, &out, nullptr, nullptr, nullptr), 0) << cmd;
        EXPECT_EQ(std::memcmp(&in, &inBefore, sizeof in), 0) << cmd;
        EXPECT_EQ(std::memcmp(&out, &outBefore, sizeof out), 0) << cmd;
    }
    // Even without records to touch.
    EXPECT_EQ(EntryPointFunc(25, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(EntryBoundary, HandledCommandWithoutRecordsIsRefused) {
    EXPECT_EQ(EntryPointFunc(PF_Cmd_GLOBAL_SETUP, nullptr, nullptr, nullptr, nullptr, nullptr),
              PF_Err_BAD_CALLBACK_PARAM);
}

TEST(RenderGuard, RendersOnSeveralThreadsRunOneAtATimeAndTheHolderMayReenter) {
    std::atomic<int> inside{0}, maxInside{0}, runs{0};
    auto render = [&]() -> PF_Err {
        const int n = ++inside;
        int m = maxInside.load();
        // Raises maxInside to n unless it is already as high. A failed exchange reloads m, so the
        // loop ends once another thread has stored an equal or larger value.
        while (n > m && !maxInside.compare_exchange_weak(m, n)) {
        }
        // A smart render calls the render inside the guard it already holds.
        const PF_Err nested = korv::WithRenderGuard([] { return PF_Err_NONE; });
        // Yielding while still counted as inside gives other threads a chance to enter, so a guard
        // that failed to exclude them would be more likely to be noticed.
        std::this_thread::yield();
        ++runs;
        --inside;
        return nested;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) ASSERT_EQ(korv::WithRenderGuard(render), 0);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(maxInside.load(), 1);
    // Six threads with 100 renders each; nested calls do not add to the count.
    EXPECT_EQ(runs.load(), 600);
    // A throwing render leaves the guard free for the next one.
    EXPECT_EQ(korv::Guarded([] { return korv::WithRenderGuard([]() -> PF_Err { throw 517; }); }),
              517);
    // This has to run on another thread: the guard is re-entrant, so the thread that threw could
    // enter again even if it still held it.
    std::thread other([] { EXPECT_EQ(korv::WithRenderGuard([] { return 3; }), 3); });
    other.join();
}

}  // namespace
