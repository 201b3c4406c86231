// Starting key for a backing colour (10,000 carving colours through dnt_out), one shell
// operator over a large sample list, and the latency of a tool click over a 1920 x 1080
// rectangle of a green-screen frame through the keyer (the list keeps its first 50,000
// pixels), on all the records the tool runs on, RT+ fits included.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "engine/keyer/korvanta_wrapper.h"
#include "engine/model/fixcoef.h"
#include "engine/model/hexagon.h"
#include "engine/model/korvanta_rtplus.h"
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

// The fit of one point written step by step as the descent is stated (every one of the 500
// steps computed, every volume through getVolumeDiff): the cost of a fit before the solver
// recognised repeating tilts and kept the present sector volumes.
void literal_fit(Hexagon& hx, const double pt[3], int dir) {
    const double px = pt[0], py = pt[1], pd = pt[2];
    int a = 0, b = 0;
    if (py > 0) {
        a = 2 * px > py ? 1 : (py > -2 * px ? 2 : 3);
    } else {
        a = 2 * px < py ? 4 : (-2 * px <= py ? 6 : 5);
    }
    b = a == 6 ? 1 : a + 1;
    const int k = a - 1;
    const int vid[3] = {0, a, b};
    double nx = 0, ny = 0;
    hx.getNormal(k, hx.vertexZ(0), hx.vertexZ(a), hx.vertexZ(b), &nx, &ny);
    const double diff = hx.vertexZ(0) + nx * (0 - px) + ny * (0 - py) - pd;
    if ((-0.001 < diff && diff < 0.001) || (dir == kHexExclude && diff <= 0) ||
        (dir == kHexInclude && diff > 0)) {
        return;
    }
    const bool lowering = diff > 0;
    double sx = 0, sy = 0;
    for (int it = 1; it <= 500; ++it) {
        double hv[3];
        bool outside = false;
        for (int j = 0; j < 3; ++j) {
            const double* v = hx.vertex(vid[j]);
            hv[j] = pd - ((v[0] - px) * sx + (v[1] - py) * sy);
            outside = outside || hv[j] < 0 || hv[j] > 1;
        }
        for (int j = 0; j < 3; ++j) {
            const double z = hx.vertexZ(vid[j]);
            hv[j] = outside ? std::fmin(1.0, std::fmax(0.0, hv[j]))
                            : (lowering ? std::fmin(hv[j], z) : std::fmax(hv[j], z));
        }
        hx.getNormal(k, hv[0], hv[1], hv[2], &sx, &sy);
        if (!outside) {
            const double probes[4][2] = {
                {sx - 0.017, sy}, {sx + 0.017, sy}, {sx, sy - 0.017}, {sx, sy + 0.017}};
            double vol[4];
            for (int q = 0; q < 4; ++q) {
                for (int j = 0; j < 3; ++j) {
                    const double* v = hx.vertex(vid[j]);
                    hx.Zshift(vid[j],
                              pd - ((v[0] - px) * probes[q][0] + (v[1] - py) * probes[q][1]));
                }
                vol[q] = hx.getVolumeDiff();
            }
            sx = sx + vol[0] - vol[1];
            sy = sy + vol[2] - vol[3];
        }
        if (it == 500) {
            for (int j = 0; j < 3; ++j) hx.Zshift(vid[j], hv[j]);
            hx.applyZshift();
        }
    }
}

// 1000 fits of random points on random layers: range(0) 0 the solver, 1 the literal descent.
void BM_HexagonFit(benchmark::State& state) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(-0.5, 0.5), z(0.0, 1.0);
    struct Fit {
        double heights[7];
        double point[3];
        int dir;
    };
    std::vector<Fit> fits(1000);
    for (size_t i = 0; i < fits.size(); ++i) {
        for (double& h : fits[i].heights) h = z(rng);
        fits[i].point[0] = pos(rng);
        fits[i].point[1] = pos(rng);
        fits[i].point[2] = z(rng);
        fits[i].dir = int(i % 2);
    }
    for (auto _ : state) {
        for (const Fit& f : fits) {
            Hexagon hx;
            for (int v = 0; v < 7; ++v) hx.setVertexZ(v, f.heights[v]);
            if (state.range(0) == 0) {
                hx.convergence(f.point, f.dir);
            } else {
                literal_fit(hx, f.point, f.dir);
            }
            benchmark::DoNotOptimize(hx.vertexZ(0));
        }
    }
    state.SetLabel(state.range(0) == 0 ? "solver" : "literal descent");
}
BENCHMARK(BM_HexagonFit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

constexpr int kFrameW = 1920;
constexpr int kFrameH = 1080;

// An 8-bit green screen widened to 16 bits: an unevenly lit backing (green 150..210 across each
// row, the other channels with it) with +-6 levels of noise, and 48 x 48 tiles of a
// foreground (skin, hair, a grey shirt) in every third tile, so that the first 50,000 pixels
// of the frame hold backing under changing light and foreground.
std::vector<pixeli> green_screen_frame() {
    std::vector<pixeli> f(size_t(kFrameW) * kFrameH);
    uint32_t s = 2463534242u;
    auto noise = [&s] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return int(s % 13) - 6;
    };
    const int fg[3][3] = {{200, 170, 140}, {60, 70, 50}, {120, 140, 120}};
    for (int y = 0; y < kFrameH; ++y) {
        for (int x = 0; x < kFrameW; ++x) {
            const int tile = (x / 48 + y / 48) % 3;
            const int lit = 210 - (x * 60) / kFrameW;
            int c[3] = {lit * 40 / 180, lit, lit * 50 / 180};
            if (tile == 0) {
                const int* p = fg[(x / 48) % 3];
                c[0] = p[0], c[1] = p[1], c[2] = p[2];
            }
            pixeli& o = f[size_t(y) * kFrameW + x];
            auto w = [](int v) { return uint16_t((v < 0 ? 0 : v > 255 ? 255 : v) * 257); };
            o.r = w(c[0] + noise());
            o.g = w(c[1] + noise());
            o.b = w(c[2] + noise());
            o.a = 65535;
        }
    }
    return f;
}

class BenchKeyer : public KorvantaWrapper {
  public:
    explicit BenchKeyer(const std::vector<pixeli>& frame) : m_frame(frame) {
        InitKorvantaData();
        width = frameWidth = kFrameW;
        height = frameHeight = kFrameH;
    }
    char* allocateBuffer(size_t size, char**& handle) override {
        char* p = static_cast<char*>(std::malloc(size));
        m_block = p;
        handle = &m_block;
        return p;
    }
    void freeBuffer(char** handle) override {
        if (handle) std::free(*handle);
    }
    void* getFgdBuf(void* buffer, int row, int x, int count) override {
        std::memcpy(buffer, &m_frame[size_t(row) * kFrameW + size_t(x)], size_t(count) * 8);
        return buffer;
    }
    void* getBgdBuf(void* buffer, int, int, int) override { return buffer; }
    void putCompBuf(void*, int, int, int) override {}
    void PreRender() override {}
    void PostRender() override {}
    bool isFloat() override { return false; }
    bool hasValidBgInput() const override { return false; }

  private:
    const std::vector<pixeli>& m_frame;
    char* m_block = nullptr;
};

// The tool of state.range(0) applied to the rectangle sampled over the whole frame, on a key
// made by "Select BG Color" at the backing; the key is restored before every click.
void BM_ToolClick(benchmark::State& state) {
    static const std::vector<pixeli> frame = green_screen_frame();
    BenchKeyer k(frame);
    pixeli backing = {40 * 257, 180 * 257, 50 * 257, 0};
    k.SamplePixel(kKorvSampleRestart, backing);
    k.currentTool = 0;
    k.SamplePixel(kKorvSampleApply, backing);
    for (int y = 0; y < kFrameH; ++y) {
        for (int x = 0; x < kFrameW; ++x) {
            k.SamplePixel(x == 0 && y == 0 ? kKorvSampleRestart : kKorvSampleAppend, x, y);
        }
    }
    const fixcoef saved[3] = {k.coef[0], k.coef[1], k.coef[2]};
    k.currentTool = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        for (int r = 0; r < 3; ++r) k.coef[r] = saved[r];
        state.ResumeTiming();
        pixeli unused{};
        k.SamplePixel(kKorvSampleApply, unused);
        benchmark::DoNotOptimize(k.coef[0].rtplus_threshold[0][0]);
    }
    state.SetLabel(state.range(0) == 0   ? "Select BG Color"
                   : state.range(0) == 1 ? "Clean BG Noise"
                   : state.range(0) == 4 ? "Spill Sponge"
                                         : "Fine Tuning");
}
BENCHMARK(BM_ToolClick)
    ->Arg(0)
    ->Arg(1)
    ->Arg(4)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
