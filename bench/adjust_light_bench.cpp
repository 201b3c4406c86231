// Adjust lighting, the hybrid matte and colour correction beside the plain key, on 16-bit HD
// and UHD frames of a green screen lit with a gradient, one thread and all threads. Time is
// ms per frame. Arguments: width, height, threads (0: all the machine has, at most 32).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "bench/green_key.h"
#include "engine/drivers/adjust_light.h"
#include "engine/drivers/color_correct.h"
#include "engine/drivers/hybrid.h"
#include "engine/drivers/korvproc_driver.h"
#include "engine/kernels/korvcoef_prep.h"
#include "engine/model/fixcoef.h"
#include "engine/model/runtime.h"
#include "engine/model/shell_geometry.h"

namespace {

// Backing falling off across the frame, with noise and a foreground disc.
std::vector<pixeli> lit_frame(int w, int h) {
    std::vector<pixeli> f(size_t(w) * h);
    uint32_t s = 12345u;
    const int r = h / 3;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s ^= s << 13, s ^= s >> 17, s ^= s << 5;
            const int n = int(s % 1001) - 500;
            const int dx = x - w / 2, dy = y - h / 2;
            const int drop = int(10000.0f * float(x) / float(w));
            pixeli& p = f[size_t(y) * w + x];
            if (dx * dx + dy * dy < r * r)
                p = {uint16_t(40000 + n), uint16_t(20000 + n), uint16_t(30000 + n), 65535};
            else
                p = {uint16_t(4000 + n), uint16_t(52000 - drop + n), uint16_t(6000 + n), 65535};
        }
    return f;
}

int threads_of(int64_t arg) {
    if (arg > 0) return int(arg);
    return std::clamp(int(std::thread::hardware_concurrency()), 1, kKorvMaxThreads);
}

struct Setup {
    int w, h;
    std::vector<pixeli> src, out;
    explicit Setup(const benchmark::State& state)
        : w(int(state.range(0))), h(int(state.range(1))), src(lit_frame(w, h)), out(src.size()) {
        setKorvantaRenderThreads(threads_of(state.range(2)));
    }
    ~Setup() { setKorvantaRenderThreads(1); }
};

void per_frame(benchmark::State& state) {
    state.counters["threads"] = threads_of(state.range(2));
}

void BM_PlainKey(benchmark::State& state) {
    Setup s(state);
    fixcoef key = green_key(fixcoef_flag::replace_complement);
    korvcoef_begin(&key);
    for (auto _ : state)
        doKorvProc(s.src.data(), s.out.data(), nullptr, nullptr, s.w, s.h, &key, nullptr);
    korvcoef_finish(&key);
    per_frame(state);
}

void BM_AdjustLightKey(benchmark::State& state) {
    Setup s(state);
    fixcoef key = green_key(fixcoef_flag::replace_complement | fixcoef_flag::adjust_lighting);
    korvcoef_begin(&key);
    for (auto _ : state)
        doKorvProc(s.src.data(), s.out.data(), nullptr, nullptr, s.w, s.h, &key, nullptr);
    korvcoef_finish(&key);
    per_frame(state);
}

void BM_SimulatedForeground(benchmark::State& state) {
    Setup s(state);
    const fixcoef key = green_key(0);
    for (auto _ : state)
        generateAdjustLightingSimulatedFG(s.src.data(), s.out.data(), s.w, s.h, &key, nullptr);
    per_frame(state);
}

// The backing grid alone: the node key shaped by the frame's histogram (per frame), the
// classification of 13 x 13 nodes and the fill.
void BM_BackingGrid(benchmark::State& state) {
    Setup s(state);
    const fixcoef key = green_key(0);
    auto grid = std::make_unique<GRID>();
    grid->nodes_x = grid->nodes_y = 13;
    grid->step_x = float(s.w - 1) / 12.0f;
    grid->step_y = float(s.h - 1) / 12.0f;
    grid->coef = &key;
    grid->threshold = 2550;
    bool found = false;
    for (auto _ : state) phase_calculateGridValues(grid.get(), s.src.data(), s.w, s.h, &found);
    per_frame(state);
}

// The same frame from an 8-bit source (each channel v x 257): few distinct colours.
void BM_SimulatedForeground8bitSource(benchmark::State& state) {
    Setup s(state);
    for (pixeli& p : s.src)
        p = {uint16_t((p.r >> 8) * 257), uint16_t((p.g >> 8) * 257), uint16_t((p.b >> 8) * 257),
             65535};
    const fixcoef key = green_key(0);
    for (auto _ : state)
        generateAdjustLightingSimulatedFG(s.src.data(), s.out.data(), s.w, s.h, &key, nullptr);
    per_frame(state);
}

void BM_HybridKey(benchmark::State& state) {
    Setup s(state);
    fixcoef key = green_key(fixcoef_flag::replace_complement);
    fixcoef core = key;
    for (int i = 0; i < kNumAxes; ++i) core.mid_radius[i] = 10000.0f;
    for (auto _ : state)
        doHybridKorvProc(s.src.data(), s.out.data(), nullptr, nullptr, s.w, s.h, 0.5f, &key, &core,
                         nullptr, 20);
    per_frame(state);
}

// The whole frame in one call, and row by row: the tables are built once per settings either
// way.
void BM_ColourCorrection(benchmark::State& state) {
    Setup s(state);
    fixcoef key = green_key(0);
    key.fg_correction[color_correction::hue] = 0.3f;
    key.fg_correction[color_correction::gamma] = 1.8f;
    const bool byRow = state.range(3) != 0;
    for (auto _ : state) {
        if (byRow) {
            for (int y = 0; y < s.h; ++y) {
                const size_t at = size_t(y) * size_t(s.w);
                fg_colcor(s.out.data() + at, s.src.data() + at, s.w, &key);
            }
        } else {
            fg_colcor(s.out.data(), s.src.data(), s.w * s.h, &key);
        }
    }
    per_frame(state);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}})
        for (int t : {1, 0}) b->Args({w, h, t});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void cc_sizes(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}})
        for (int t : {1, 0})
            for (int row : {0, 1}) b->Args({w, h, t, row});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_PlainKey)->Apply(sizes);
BENCHMARK(BM_AdjustLightKey)->Apply(sizes);
BENCHMARK(BM_SimulatedForeground)->Apply(sizes);
BENCHMARK(BM_BackingGrid)->Apply(sizes);
BENCHMARK(BM_SimulatedForeground8bitSource)->Apply(sizes);
BENCHMARK(BM_HybridKey)->Apply(sizes);
BENCHMARK(BM_ColourCorrection)->Apply(cc_sizes);

}  // namespace

BENCHMARK_MAIN();
