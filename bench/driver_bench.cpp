// A whole UHD 16-bit frame keyed by doKorvProc: plain, with grain removal, and followed by a
// matte defocus as the keyer's render runs it; on one core and with 8 worker threads.
// Reports ms per frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/green_key.h"
#include "engine/drivers/defocus.h"
#include "engine/drivers/korvproc_driver.h"
#include "engine/kernels/korvcoef_prep.h"
#include "engine/model/fixcoef.h"
#include "engine/model/runtime.h"
#include "engine/model/shell_geometry.h"

namespace {

// Keys one synthetic frame repeatedly and, in the defocus variant, blurs the matte of the result
// within the same timed iteration. The source is built once and shared, while each run has its own
// output and key. Thread count and key preparation are set up before the loop and undone after it.
constexpr int kW = 3840, kH = 2160;

// The values are passed as benchmark arguments and cast back from state.range(0), so they must
// match the list given at registration.
enum Variant { kPlain = 0, kGrain = 1, kDefocus = 2 };

// Backing with noise, a soft-edged foreground disc and a few saturated patches.
std::vector<pixeli> uhd_frame() {
    std::vector<pixeli> f(size_t(kW) * kH);
    uint32_t s = 12345u;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            s ^= s << 13, s ^= s >> 17, s ^= s << 5;
            // The noise runs from -1000 to 1000. The lowest level used is 4000 and the highest
            // 52000, so channels stay within 3000 to 53000 and the 16-bit casts never wrap.
            const int n = int(s % 2001) - 1000;
            const int dx = x - kW / 2, dy = y - kH / 2;
            const bool fg = dx * dx + dy * dy < 700 * 700;
            const bool edge = !fg && dx * dx + dy * dy < 740 * 740;
            pixeli& p = f[size_t(y) * kW + x];
            if (fg)
                p = {uint16_t(40000 + n), uint16_t(20000 + n), uint16_t(30000 + n), 65535};
            else if (edge)
                p = {uint16_t(20000 + n), uint16_t(40000 + n), uint16_t(16000 + n), 65535};
            else
                p = {uint16_t(4000 + n), uint16_t(52000 + n), uint16_t(6000 + n), 65535};
        }
    return f;
}

void BM_DoKorvProc(benchmark::State& state) {
    const Variant variant = Variant(state.range(0));
    const int threads = int(state.range(1));
    static const std::vector<pixeli> src = uhd_frame();
    std::vector<pixeli> out(src.size());
    fixcoef key = green_key(fixcoef_flag::replace_complement | fixcoef_flag::simd_kernel |
                            (variant == kGrain ? fixcoef_flag::grain : 0u));
    // The grain settings go in before korvcoef_begin, so that the key is prepared from its final
    // values.
    if (variant == kGrain) {
        key.grain_on = 2;
        key.grain_amount = 0.05f;
    }
    setKorvantaRenderThreads(threads);
    korvcoef_begin(&key);
    for (auto _ : state) {
        int rc = doKorvProc(const_cast<pixeli*>(src.data()), out.data(), nullptr, nullptr, kW, kH,
                            &key, nullptr);
        // The defocus works in place on the output. The next iteration keys the frame anew from
        // src, so blur does not build up from one iteration to the next.
        if (rc == kKorvOk && variant == kDefocus)
            rc = doDefocusMask(out.data(), kW, kH, 8, 1, 0.1f);
        if (rc != kKorvOk) {
            // Leaves by break rather than return, so that the key is still finished and the thread
            // count put back below.
            state.SkipWithError("keying failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    korvcoef_finish(&key);
    setKorvantaRenderThreads(1);
    state.SetLabel(std::string(variant == kPlain   ? "plain"
                               : variant == kGrain ? "grain"
                                                   : "defocus") +
                   ", " + std::to_string(threads) + (threads == 1 ? " thread" : " threads"));
}

BENCHMARK(BM_DoKorvProc)
    ->ArgsProduct({{kPlain, kGrain, kDefocus}, {1, 8}})
    ->ArgNames({"variant", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
