// A whole 3840 x 2160 frame through the plug-in (harness render, "Comp" view, 8-bit, 16-bit and
// float) beside the engine alone (doKorvProc / doKorvProc_Float on the same key), so that the
// plug-in's own work (world copies, cached frame, row conversion, histogram, view pass) shows.
// The plug-in renders a sequence: its first frame, which makes what the sequence keeps, is not
// timed. Reports ms per frame; render_passes_bench breaks the render into its passes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "bench/frame_hash.h"
#include "engine/drivers/korvproc_driver.h"
#include "engine/kernels/korvcoef_prep.h"
#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"
#include "engine/model/shell_crossings.h"
#include "host/harness.h"
#include "tests/host/support/korv_flat_state.h"

namespace {

// Times full frames along two paths fed with the same picture and equivalent keys. The plug-in
// path paints the host's input world, starts the plug-in, loads a flat key state into "Select" and
// times host.render(). The engine path widens the same colours into contiguous vectors, prepares a
// fixcoef and times the driver call alone. Both use the three radii below, so a change to the
// picture, centre or radii has to reach both paths for the times to stay comparable. Each path
// hashes its last output after the loop, outside the timing.
constexpr A_long kW = 3840, kH = 2160;
constexpr float kInner = 8000, kMid = 16000, kOuter = 24000;

// Left third green screen, a soft ramp, the rest red foreground (8-bit values).
PF_Pixel frameColour(A_long x) {
    if (x < kW / 3) return {255, 0, 255, 0};
    // The integer division holds each green level for four columns: x = 1280 gives 255, x = 1284
    // gives 254 and the last ramp column, 1535, gives 192.
    if (x < kW / 3 + 256) return {255, 0, A_u_char(255 - (x - kW / 3) / 4), 0};
    return {255, 230, 30, 20};
}

std::vector<uint8_t> greenKeyState() {
    using namespace korv::test;
    // The buffer starts zeroed, so only the non-zero fields are written. The offsets have to match
    // the flat layout that the plug-in loads.
    std::vector<uint8_t> b(kFlatSize, 0);
    putF32(b, 4, 65535.0f);
    putU32(b, 12, 0x10);
    putU32(b, 20, 5);
    // Tables cycle by t % 3: 0, 3 and 6 get the inner radius, 1, 4 and 7 the mid, 2, 5 and 8 the
    // outer. All 66 entries of a table are equal, as in EngineKey.
    for (int t = 0; t < 9; ++t)
        for (int a = 0; a < 66; ++a)
            putF32(b, radiusAt(t, a), t % 3 == 0 ? kInner : t % 3 == 1 ? kMid : kOuter);
    putU16(b, 2420, 1);
    putU16(b, 2422, 1);
    return b;
}

void pluginFrame(benchmark::State& state, PF_PixelFormat format) {
    korv::host::HostOptions options;
    options.format = format;
    options.width = kW;
    options.height = kH;
    korv::host::Host host(KORV_PLUGIN_PATH, options);
    korv::host::World& in = host.input();
    for (A_long y = 0; y < kH; ++y)
        for (A_long x = 0; x < kW; ++x) {
            // The colour is chosen in 8 bits and converted afterwards, so every depth renders the
            // same picture.
            const PF_Pixel c = frameColour(x);
            if (format == PF_PixelFormat_ARGB32)
                in.at<PF_Pixel>(x, y) = c;
            else if (format == PF_PixelFormat_ARGB64)
                in.at<PF_Pixel16>(x, y) = {korv::host::to16(c.alpha), korv::host::to16(c.red),
                                           korv::host::to16(c.green), korv::host::to16(c.blue)};
            else
                in.at<PF_PixelFloat>(x, y) = {
                    korv::host::toFloat(c.alpha), korv::host::toFloat(c.red),
                    korv::host::toFloat(c.green), korv::host::toFloat(c.blue)};
        }
    // The chain stops at the first failure, so the key is loaded only into a started plug-in, and
    // the untimed render already uses it.
    if (host.startUp() != PF_Err_NONE ||
        host.loadArb(host.findParam("Select"), greenKeyState()) != PF_Err_NONE ||
        host.render() != PF_Err_NONE) {
        state.SkipWithError("the plug-in did not start");
        return;
    }
    for (auto _ : state) {
        if (host.render() != PF_Err_NONE) {
            // SkipWithError does not leave the loop by itself, so the break is needed.
            state.SkipWithError("render failed");
            break;
        }
    }
    uint32_t hash = 2166136261u;
    const korv::host::World& out = host.output();
    const size_t rowSize = size_t(kW) * size_t(out.bytesPerPixel());
    // Hashing goes row by row over the pixels alone, so any padding at a row's end cannot change
    // the digest.
    for (A_long y = 0; y < kH; ++y) hash = bench::fnv1a(out.row(y), rowSize, hash);
    bench::report_frame_hash(state, hash);
    host.shutDown();
    // A frame counts as 8.2944 Mpixel, which the flag multiplies by the iterations and divides by
    // the time: 100 ms a frame shows as about 83.
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kW) * kH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// The same key as a prepared record.
struct EngineKey {
    std::unique_ptr<fixcoef> coef = std::make_unique<fixcoef>();
    EngineKey() {
        initialize_data(coef.get());
        const pixeli green{0, 65535, 0, 65535};
        setcentercolor(&green, coef.get());
        coef->flag = 0x10;
        for (int i = 0; i < kNumAxes; ++i) {
            coef->inner_radius[i] = kInner;
            coef->mid_radius[i] = kMid;
            coef->outer_radius[i] = kOuter;
        }
        // This comes after the centre, flag and radii are set, and the record stays begun until
        // the destructor. The unique_ptr member rules out copies, so each begin has one matching
        // finish.
        korvcoef_begin(coef.get());
    }
    ~EngineKey() { korvcoef_finish(coef.get()); }
};

template <class P>
P widen(const PF_Pixel& c) {
    // Multiplying by 257 maps 0..255 exactly onto 0..65535: 255 becomes 65535 and 192 becomes
    // 49344. The order also changes, from alpha first in PF_Pixel to alpha last here.
    return P{decltype(P::r)(c.red * 257), decltype(P::r)(c.green * 257),
             decltype(P::r)(c.blue * 257), decltype(P::r)(c.alpha * 257)};
}

template <class P>
void engineFrame(benchmark::State& state) {
    EngineKey key;
    std::vector<P> src(size_t(kW) * kH), out(size_t(kW) * kH);
    for (A_long y = 0; y < kH; ++y)
        for (A_long x = 0; x < kW; ++x) src[size_t(y) * kW + size_t(x)] = widen<P>(frameColour(x));
    for (auto _ : state) {
        int r = 0;
        // The branch has to be resolved at compile time, since each driver function takes its own
        // pixel type. The float frame is on 0..65535 too, hence the 65535.0f passed with it.
        if constexpr (std::is_same_v<P, pixeli>)
            r = doKorvProc(src.data(), out.data(), nullptr, nullptr, kW, kH, key.coef.get(),
                           nullptr);
        else
            r = doKorvProc_Float(65535.0f, src.data(), out.data(), nullptr, nullptr, kW, kH,
                                 key.coef.get(), nullptr);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(out.data());
    }
    // The vector has no row gaps, so one call covers the frame. Channel order and scale differ
    // from the host's worlds, so compare this digest only with earlier runs of the same benchmark.
    bench::report_frame_hash(state, bench::fnv1a(out.data(), out.size() * sizeof(P)));
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kW) * kH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Plugin8(benchmark::State& s) {
    pluginFrame(s, PF_PixelFormat_ARGB32);
}
void BM_Plugin16(benchmark::State& s) {
    pluginFrame(s, PF_PixelFormat_ARGB64);
}
void BM_PluginFloat(benchmark::State& s) {
    pluginFrame(s, PF_PixelFormat_ARGB128);
}
void BM_Engine16(benchmark::State& s) {
    engineFrame<pixeli>(s);
}
void BM_EngineFloat(benchmark::State& s) {
    engineFrame<pixelf>(s);
}

BENCHMARK(BM_Plugin8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plugin16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PluginFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineFloat)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
