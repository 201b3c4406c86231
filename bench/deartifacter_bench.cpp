// The median deartifacter on a 1920 x 1080 frame, per pixel type and window radius.
#include <benchmark/benchmark.h>

#include <cmath>

#include "lib/QVLib/DeartifacterQV.h"

namespace {

using namespace QVLib;

// Satisfies the filter's Context with calls that do nothing, so progress reports and abort checks
// add next to nothing to the timing. Each benchmark fills one source frame with repeatable noise,
// then filters it into a separate destination, so every iteration sees the same input.
class NoAbort : public Context {
  public:
    void doProgress(int, int) override {}
    void checkAbort() override {}
    void setProgress(float, float) override {}
};

// Smooth colour with a little noise, as compressed footage of a lit backing would have.
template <class P>
void FillFrame(const SimplePixelBuffer<P>& frame) {
    using C = typename P::Channel;
    unsigned state = 12345;
    for (int y = 0; y < frame.height; ++y) {
        P* row = frame.row(y);
        for (int x = 0; x < frame.width; ++x) {
            // The unsigned arithmetic wraps modulo 2^32 by definition, and the fixed start value
            // gives every pixel type the same noise.
            state = state * 1664525u + 1013904223u;
            // The top eight bits, 0 to 255, become noise from 0 to 0.1. With base between 0.2 and
            // 0.8, no channel leaves the range 0 to 1, so nothing is clipped on conversion.
            const float noise = static_cast<float>(state >> 24) / 2550.0f;
            const float base = 0.5f + 0.3f * std::sin(x * 0.01f) * std::cos(y * 0.013f);
            row[x] =
                PixelFromFloat<C>(Pixel<Channel32f>(1.0f, base + noise, 0.6f - noise, base * 0.5f));
        }
    }
}

template <class P>
void BM_Deartifacter(benchmark::State& state) {
    const SimplePixelBuffer<P> src(1920, 1080), dst(1920, 1080);
    FillFrame(src);
    NoAbort context;
    const auto mode = static_cast<DA_ColorMode>(state.range(0));
    for (auto _ : state) {
        Deartifacter(context, dst, src, mode, 0.8f, false, kDATestNormal);
        benchmark::DoNotOptimize(dst.data);
        // Together with the escaped pointer above, this makes the compiler treat the output as
        // read, so the filter's writes cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}

BENCHMARK_TEMPLATE(BM_Deartifacter, Pixel<Channel8>)
    ->Arg(kDAColorDV)
    ->Arg(kDAColorOther)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Deartifacter, Pixel<Channel15>)
    ->Arg(kDAColorDV)
    ->Arg(kDAColorOther)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Deartifacter, Pixel<Channel16>)
    ->Arg(kDAColorDV)
    ->Arg(kDAColorOther)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Deartifacter, Pixel<Channel32f>)
    ->Arg(kDAColorDV)
    ->Arg(kDAColorOther)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
