// The post-key stages on a 3840 x 2160 frame, one thread: each library stage alone at 8-bit,
// 16-bit (the host's 0..32768) and float, the light wrap and its tent blur at radius 4 and 1000
// (the running sums keep the cost flat), and the whole plug-in render with every stage on beside
// the render without them. Reports ms per frame.
#include <benchmark/benchmark.h>

#include <memory>

#include "host/harness.h"
#include "lib/QVLib/AlphaCleanerQV.h"
#include "lib/QVLib/Blur.h"
#include "lib/QVLib/ColorGrabberQV.h"
#include "lib/QVLib/ColorMatcherQV.h"
#include "lib/QVLib/LightWrapQV.h"
#include "lib/QVLib/SpillKillerQV.h"
#include "plugin/ParamTable.h"
#include "tests/host/support/korv_flat_state.h"

namespace {

using namespace QVLib;

// Measures the post-key stages in two ways. The stage benchmarks call the library directly on
// synthetic buffers, which are built once per pixel type and shared by every benchmark of that
// type. The render benchmarks start the plug-in in a fresh host, load a green key and time whole
// renders, with the argument deciding whether the stages are switched on. Both halves place their
// colour bands by kW, with edges at columns 1280 and 1536.
constexpr int kW = 3840, kH = 2160;

class NoAbort : public Context {
  public:
    // The three overrides do nothing, so a stage always runs to its end and the timing includes no
    // progress reporting.
    void doProgress(int, int) override {}
    void setProgress(float, float) override {}
    void checkAbort() override {}
};

// A keyed frame: the left third clear with scattered specks, a soft edge, the rest a spilled
// foreground with scattered holes.
template <class P>
void PaintKeyed(const PixelBuf<P>& b) {
    using C = typename P::Channel;
    const auto v = [](float f) { return ChannelFromFloat<C>(f); };
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            // The ramp climbs by 1/256 a column: x = 1344 gives 64 / 256 = 0.25. The edges come
            // from kW, not from b.width, so a buffer of 1280 columns or fewer would have no ramp
            // or foreground.
            float a = x < kW / 3 ? 0.0f : x < kW / 3 + 256 ? (x - kW / 3) / 256.0f : 1.0f;
            // About one pixel in 997 is inverted: 0 becomes a speck of 1, 1 becomes a hole of 0,
            // and 0.25 on the ramp becomes 0.75. In row 0 this hits x = 0, 997, 1994 and so on.
            if ((x * 7 + y * 13) % 997 == 0) a = 1.0f - a;  // specks and holes
            // Alpha comes first. Blue repeats every 64 rows, rising from 0.2 to about 0.495, so
            // the colour is not flat down the frame.
            b.at(x, y) = P(v(a), v(0.8f), v(0.7f), v(0.2f + 0.3f * (y % 64) / 64.0f));
        }
}

template <class P>
struct Frames {
    SimplePixelBuffer<P> src{kW, kH}, dst{kW, kH}, bg{kW, kH};
    Frames() {
        PaintKeyed(src);
        using C = typename P::Channel;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // Checks of 64 x 64 pixels alternate between 0.2 and 0.8: the block at the origin
                // gets 0.2, its right-hand neighbour 0.8 with a blue of 0.4.
                const float g = float((x / 64 + y / 64) % 2) * 0.6f + 0.2f;
                bg.at(x, y) = P(ChannelFromFloat<C>(1.0f), ChannelFromFloat<C>(g),
                                ChannelFromFloat<C>(g), ChannelFromFloat<C>(g * 0.5f));
            }
    }
};

template <class P>
Frames<P>& frames() {
    // One set per pixel type is painted on first use, before that benchmark's timed loop, and
    // lives until the program exits. Google Benchmark may call a function several times to settle
    // the iteration count, and this avoids repainting each time. The stages overwrite dst, but src
    // and bg have to stay as painted or later benchmarks would get different input.
    static Frames<P> f;
    return f;
}

template <class P>
void BM_CleanAlpha(benchmark::State& state) {
    Frames<P>& f = frames<P>();
    NoAbort c;
    for (auto _ : state) CleanAlpha(c, f.dst, f.src, kACBoth, 0.2f, 0.5f, 0.3f, 0.2f, 0.2f, 0.5f);
}

template <class P>
void BM_SpillKiller(benchmark::State& state) {
    Frames<P>& f = frames<P>();
    NoAbort c;
    for (auto _ : state) SpillKiller(c, f.dst, f.src, kSKGreen, 0.8f, 1.0f, 1.0f);
}

template <class P>
void BM_ColorMatcher(benchmark::State& state) {
    Frames<P>& f = frames<P>();
    NoAbort c;
    const Pixel<Channel8> white{255, 255, 255, 255}, grey{255, 128, 128, 128}, black{255, 0, 0, 0};
    for (auto _ : state) {
        // The three colours are reset in every iteration, so whatever one grab leaves in them
        // cannot feed the next. The time covers both the grab and the match.
        Pixel<Channel8> h = white, m = grey, s = black;
        ColorGrabber(c, f.bg, h, m, s, false);
        ColorMatcher(c, f.dst, f.src, 0.5f, white, grey, black, h, m, s, false);
    }
}

template <class P>
void BM_LightWrap(benchmark::State& state) {
    Frames<P>& f = frames<P>();
    NoAbort c;
    // The benchmark argument is the radius in pixels, 4 or 1000, and is passed in both radius
    // places.
    const float r = float(state.range(0));
    for (auto _ : state) LightWrap(c, f.dst, f.src, f.bg, kLWCompOnBackground, r, 6, r, 0, false);
}

template <class P>
void BM_TentBlur(benchmark::State& state) {
    Frames<P>& f = frames<P>();
    NoAbort c;
    const float r = float(state.range(0));
    for (auto _ : state) TentBlur(c, f.dst, f.src, r, r);
}

// Each use registers one stage at three depths. The last line brings its own semicolon, so the
// uses below have none.
#define KORV_STAGE(name)                                                       \
    BENCHMARK_TEMPLATE(name, Pixel<Channel8>)->Unit(benchmark::kMillisecond);  \
    BENCHMARK_TEMPLATE(name, Pixel<Channel15>)->Unit(benchmark::kMillisecond); \
    BENCHMARK_TEMPLATE(name, Pixel<Channel32f>)->Unit(benchmark::kMillisecond);
KORV_STAGE(BM_CleanAlpha)
KORV_STAGE(BM_SpillKiller)
KORV_STAGE(BM_ColorMatcher)
#undef KORV_STAGE
#define KORV_RADII(name)                                                                          \
    BENCHMARK_TEMPLATE(name, Pixel<Channel8>)->Arg(4)->Arg(1000)->Unit(benchmark::kMillisecond);  \
    BENCHMARK_TEMPLATE(name, Pixel<Channel15>)->Arg(4)->Arg(1000)->Unit(benchmark::kMillisecond); \
    BENCHMARK_TEMPLATE(name, Pixel<Channel32f>)->Arg(4)->Arg(1000)->Unit(benchmark::kMillisecond);
KORV_RADII(BM_TentBlur)
KORV_RADII(BM_LightWrap)
#undef KORV_RADII

// ---- the whole render through the harness ---------------------------------------------------

std::vector<uint8_t> greenKeyState() {
    using namespace korv::test;
    std::vector<uint8_t> b(kFlatSize, 0);
    putF32(b, 4, 65535.0f);
    putU32(b, 12, 0x10);
    putU32(b, 20, 5);
    // With t % 3 choosing the value, t = 0 writes 8000, t = 1 writes 16000, t = 2 writes 24000 and
    // t = 3 starts again at 8000, for 9 * 66 = 594 floats in all.
    for (int t = 0; t < 9; ++t)
        for (int a = 0; a < 66; ++a)
            putF32(b, radiusAt(t, a), t % 3 == 0 ? 8000.0f : t % 3 == 1 ? 16000.0f : 24000.0f);
    putU16(b, 2420, 1);
    putU16(b, 2422, 1);
    return b;
}

PF_Pixel frameColour(int x, int y) {
    // The specks follow the same pattern as in PaintKeyed, but here they are red pixels on the
    // green, so the key itself has to turn them into matte specks.
    if (x < kW / 3)
        return (x * 7 + y * 13) % 997 == 0 ? PF_Pixel{255, 230, 30, 20} : PF_Pixel{255, 0, 255, 0};
    if (x < kW / 3 + 256) return {255, 0, A_u_char(255 - (x - kW / 3) / 4), 0};
    return {255, 200, 180, 50};
}

template <class T>
void put(korv::host::World& w, int x, int y, const PF_Pixel& c) {
    // T has to match the world's format, because at<T> addresses pixels by that type. The
    // BM_Render wrappers below pair the two.
    if constexpr (std::is_same_v<T, PF_Pixel>)
        w.at<PF_Pixel>(x, y) = c;
    else if constexpr (std::is_same_v<T, PF_Pixel16>)
        w.at<PF_Pixel16>(x, y) = {korv::host::to16(c.alpha), korv::host::to16(c.red),
                                  korv::host::to16(c.green), korv::host::to16(c.blue)};
    else
        w.at<PF_PixelFloat>(x, y) = {korv::host::toFloat(c.alpha), korv::host::toFloat(c.red),
                                     korv::host::toFloat(c.green), korv::host::toFloat(c.blue)};
}

template <class T>
void pluginFrame(benchmark::State& state, PF_PixelFormat format) {
    const bool stages = state.range(0) != 0;
    korv::host::HostOptions options;
    options.format = format;
    options.width = kW;
    options.height = kH;
    korv::host::Host host(KORV_PLUGIN_PATH, options);
    // The background is painted for both arguments but attached only with the stages on. It has to
    // stay alive while the host can render from it, and host.shutDown() runs before it goes out of
    // scope.
    auto bg = korv::host::World::make(kW, kH, format);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            put<T>(host.input(), x, y, frameColour(x, y));
            const A_u_char g = (x / 64 + y / 64) % 2 ? 200 : 50;
            put<T>(*bg, x, y, PF_Pixel{255, g, g, A_u_char(g / 2)});
        }
    if (host.startUp() != PF_Err_NONE ||
        host.loadArb(host.findParam("Select"), greenKeyState()) != PF_Err_NONE) {
        state.SkipWithError("the plug-in did not start");
        return;
    }
    namespace pid = korv::pid;
    // This returns a reference, so the assignments below change the host's own parameter values
    // and the next render sees them.
    const auto param = [&](int id) -> PF_ParamDef& { return host.param(host.findParamById(id)); };
    if (stages) {
        host.attachLayer(host.findParamById(pid::BackgroundLayer), bg.get());
        // Popups take their choice through u.pd and checkboxes through u.bd, so the union member
        // has to suit the parameter's type.
        param(pid::CleaningMode).u.pd.value = int(korv::CleaningModeChoice::Both);
        param(pid::SpillKillerOn).u.bd.value = 1;
        param(pid::ColorMode).u.pd.value = int(korv::ColorModeChoice::Green);
        param(pid::MatcherOn).u.bd.value = 1;
        param(pid::LightWrapOn).u.bd.value = 1;
    }
    // No render comes before this loop, so the first frame of the sequence is part of the measured
    // time.
    for (auto _ : state) {
        if (host.render() != PF_Err_NONE) {
            state.SkipWithError("render failed");
            break;
        }
    }
    host.shutDown();
}

void BM_Render8(benchmark::State& s) {
    pluginFrame<PF_Pixel>(s, PF_PixelFormat_ARGB32);
}
void BM_Render16(benchmark::State& s) {
    pluginFrame<PF_Pixel16>(s, PF_PixelFormat_ARGB64);
}
void BM_RenderFloat(benchmark::State& s) {
    pluginFrame<PF_PixelFloat>(s, PF_PixelFormat_ARGB128);
}
// Argument: 0 without the post-key stages, 1 with every stage on.
BENCHMARK(BM_Render8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render16)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderFloat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
