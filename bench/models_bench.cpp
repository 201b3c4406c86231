// Span forms of the RT and RT+ models over one row of pixels around a green backing.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/model/korvanta_rt.h"
#include "engine/model/korvanta_rtplus.h"

namespace {

// Times two keying models on one synthetic row of pixels. Each benchmark builds a Row, runs
// set_center_backing and then translate on its key, and only then starts the timed loop of span
// calls that read in and fill out. The model works through a pointer to the Row's key, so the Row
// has to outlive the loop.
struct Row {
    explicit Row(int n) : in(n), out(n), mask(n) {
        for (int i = 0; i < n; ++i) {
            // Green stays within 43536..65535 while red and blue stay below 14000, so the pixels
            // scatter around the key's centre; i = 1 gives 7919, 65204, 6729. The largest product,
            // i * 104729, fits an int up to i = 20505.
            in[i] = {static_cast<uint16_t>((i * 7919) % 14000),
                     static_cast<uint16_t>(65535 - (i * 331) % 22000),
                     static_cast<uint16_t>((i * 104729) % 14000), 0};
            // Only the second channel varies. It climbs by 37 a pixel and wraps: i = 1771 gives
            // 65527, i = 1772 gives 28.
            mask[i] = {0, static_cast<uint16_t>((i * 37) % 65536), 0, 0};
        }
        key.center[0] = 0;
        key.center[1] = 65535;
        key.center[2] = 0;
        key.center_tol = 300;
        key.flag = fixcoef_flag::replace_color;
    }
    std::vector<pixeli> in, out, mask;
    fixcoef key{};
};

void counters(benchmark::State& state) {
    // One item is one pixel, so items per second reads as pixels per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RtSpan(benchmark::State& state) {
    Row row(static_cast<int>(state.range(0)));
    KorvantaRT model;
    model.set_center_backing(0, 65535, 0, &row.key);
    model.translate(&row.key);
    for (auto _ : state) {
        model.pixelproc(row.in.data(), row.in.data(), nullptr, row.out.data(), &row.key,
                        static_cast<int>(row.in.size()));
        benchmark::DoNotOptimize(row.out.data());
    }
    counters(state);
}

void BM_RtSpanMasked(benchmark::State& state) {
    Row row(static_cast<int>(state.range(0)));
    KorvantaRT model;
    model.set_center_backing(0, 65535, 0, &row.key);
    model.translate(&row.key);
    for (auto _ : state) {
        model.pixelproc_mask(row.in.data(), row.in.data(), nullptr, row.mask.data(), row.out.data(),
                             &row.key, static_cast<int>(row.in.size()));
        benchmark::DoNotOptimize(row.out.data());
    }
    counters(state);
}

void BM_RtPlusSpan(benchmark::State& state) {
    Row row(static_cast<int>(state.range(0)));
    KorvantaRTPlus model;
    model.set_center_backing(0, 65535, 0, &row.key);
    model.translate(&row.key);
    // A second argument of 0 passes a null mask through the same call.
    const pixeli* mask = state.range(1) ? row.mask.data() : nullptr;
    for (auto _ : state) {
        model.pixelproc(row.in.data(), row.in.data(), nullptr, mask, row.out.data(), &row.key,
                        static_cast<int>(row.in.size()));
        benchmark::DoNotOptimize(row.out.data());
    }
    counters(state);
}

}  // namespace

BENCHMARK(BM_RtSpan)->Arg(1920);
BENCHMARK(BM_RtSpanMasked)->Arg(1920);
BENCHMARK(BM_RtPlusSpan)->Args({1920, 0})->Args({1920, 1});

BENCHMARK_MAIN();
