// Grain removal and matte defocus on a UHD 16-bit frame, with 1 and 8 engine threads.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/drivers/defocus.h"
#include "engine/drivers/grain.h"
#include "engine/model/fixcoef.h"
#include "engine/model/runtime.h"

namespace {

// Times two filters that work in place on copies of one shared frame. Each iteration restores the
// copy with the clock stopped, because a second pass over filtered pixels would measure different
// input. A scoped object sets the engine's thread count for the benchmark and returns it to one at
// the end.
constexpr int kWidth = 3840, kHeight = 2160;

// A keyed-looking frame: noisy green backing with a soft-edged opaque disc.
const std::vector<pixeli>& uhd_frame() {
    static const std::vector<pixeli> frame = [] {
        std::vector<pixeli> f(size_t(kWidth) * kHeight);
        std::mt19937 rng(1);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const float dx = x - kWidth / 2.0f, dy = y - kHeight / 2.0f;
                // The squared distance from the centre, scaled so that it is 1 at a radius of 900
                // pixels; 1.2 is reached at about 986 pixels.
                const float d = (dx * dx + dy * dy) / (900.0f * 900.0f);
                // Alpha falls linearly in d from full at 1 to zero at 1.2: d = 1.1 gives 0.1 x 5 x
                // 65535, about half.
                const uint16_t a = d < 1.0f   ? 65535
                                   : d < 1.2f ? uint16_t((1.2f - d) * 5 * 65535)
                                              : 0;
                f[size_t(y) * kWidth + x] = {uint16_t(8000 + rng() % 2000),
                                             uint16_t(50000 + rng() % 4000),
                                             uint16_t(9000 + rng() % 2000), a};
            }
        return f;
    }();
    return frame;
}

// Restoring the count in the destructor covers every way out of a benchmark, so the next one does
// not inherit the threads.
class ThreadCount {
  public:
    explicit ThreadCount(int n) { setKorvantaRenderThreads(n); }
    ~ThreadCount() { setKorvantaRenderThreads(1); }
};

void BM_RemoveGrain16(benchmark::State& state) {
    ThreadCount threads(int(state.range(0)));
    fixcoef coef{};
    // The centre sits in the middle of the backing's noise: red 8000 to 9999, green 50000 to
    // 53999, blue 9000 to 10999.
    coef.center[0] = 9000;
    coef.center[1] = 52000;
    coef.center[2] = 10000;
    coef.grain_on = 3;
    int rect[4] = {16, 16, 16, 16};
    std::vector<pixeli> work;
    for (auto _ : state) {
        state.PauseTiming();
        work = uhd_frame();
        state.ResumeTiming();
        benchmark::DoNotOptimize(remove_grain(work.data(), kWidth, kHeight, &coef, rect));
    }
    // The product is formed in 64 bits because a frame has 8294400 pixels, and an int would
    // overflow after 258 iterations.
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

void BM_DefocusMask16(benchmark::State& state) {
    ThreadCount threads(int(state.range(0)));
    std::vector<pixeli> work;
    for (auto _ : state) {
        state.PauseTiming();
        work = uhd_frame();
        state.ResumeTiming();
        benchmark::DoNotOptimize(doDefocusMask(work.data(), kWidth, kHeight, 30, 1, 0.1f));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

}  // namespace

BENCHMARK(BM_RemoveGrain16)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DefocusMask16)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
