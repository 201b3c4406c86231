// Starting key for a backing colour (10,000 carving colours through dnt_out) and one shell
// operator over a large sample list.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/model/fixcoef.h"
#include "engine/model/select_bg.h"
#include "engine/model/shell_crossings.h"
#include "engine/model/shell_tuning.h"

namespace {

void BM_SelectBg(benchmark::State& state) {
    const pixeli green = {3000, 60000, 2000, 0};
    fixcoef key{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(korvanta_select_bg(&green, &key));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SelectBg)->Unit(benchmark::kMillisecond);

void BM_DentOuter(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<pixeli> samples(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        samples[size_t(i)] = {uint16_t((i * 7919) % 40000), uint16_t(20000 + (i * 331) % 40000),
                              uint16_t((i * 104729) % 40000), 0};
    }
    const pixeli green = {3000, 60000, 2000, 0};
    fixcoef start{};
    korvanta_select_bg(&green, &start);
    for (auto _ : state) {
        state.PauseTiming();
        fixcoef key = start;
        state.ResumeTiming();
        dnt_out(samples.data(), n, 1, &key);
        benchmark::DoNotOptimize(key.outer_radius[0]);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DentOuter)->Arg(1000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
