// One plug-in render broken into its passes, at 8-bit, 16-bit and float, 3840 x 2160, one
// thread: the world copies and the working world's allocation, the keyer's row conversions and
// its key, the matte defocus, deartifacting, the alpha histogram and levels, the view pass; then
// whole renders through the harness, "Comp" with the default settings (the figure the passes add
// up to), every view, and each option set that adds a stage.
//
// BM_FrameHashes renders every depth x view x option set in one long sequence per depth (three
// frame sizes, the last with an input smaller than the output) and reports a digest of each
// frame, its alpha histogram and the cached frame as counters (--benchmark_format=json), so
// that two builds can be compared bit for bit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/frame_hash.h"
#include "engine/adapter/korv_wrap_sa.h"
#include "engine/drivers/defocus.h"
#include "engine/drivers/korvproc_driver.h"
#include "engine/kernels/korvcoef_prep.h"
#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"
#include "engine/model/shell_crossings.h"
#include "framework/ImageProc.h"
#include "host/harness.h"
#include "lib/QVLib/AE/AEPixelBuffer.h"
#include "lib/QVLib/DeartifacterQV.h"
#include "plugin/AlphaPasses.h"
#include "plugin/ParamTable.h"
#include "plugin/Views.h"
#include "tests/host/support/korv_flat_state.h"

namespace {

using korv::host::Host;
using korv::host::HostOptions;
using korv::host::World;
namespace pid = korv::pid;

constexpr A_long kW = 3840, kH = 2160;

// ---- the frame --------------------------------------------------------------------------------

// Plain: the plug-in benchmark's frame (the left third pure green, a 256-pixel ramp, the rest one
// red), keyed around pure green. Varied: a frame whose key has much more to decide (below).
enum class Frame { Plain, Varied };

// The backing colour of each frame on 0..1, and the key around it.
constexpr float kPlainBacking[3] = {0.0f, 1.0f, 0.0f};
constexpr float kBacking[3] = {0.06f, 0.78f, 0.12f};
const float* backingOf(Frame f) {
    return f == Frame::Plain ? kPlainBacking : kBacking;
}

uint32_t noise(A_long x, A_long y) {
    uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// A green screen with uneven light and grain on the left, a soft edge, a foreground of many
// colours with some spill; the input's alpha falls off along the bottom eighth, and a block is
// clear. Float frames get a stripe of values above 1 and below 0.
struct Straight {
    float a, r, g, b;
};
Straight sceneAt(Frame frame, A_long x, A_long y, A_long w, A_long h, bool overRange) {
    if (frame == Frame::Plain) {
        // As 8-bit values, the way the plug-in benchmark paints it.
        const auto c = [](int v) { return float(v) / 255.0f; };
        if (x < w / 3) return {1.0f, 0.0f, 1.0f, 0.0f};
        if (x < w / 3 + 256) return {1.0f, 0.0f, c(255 - (x - w / 3) / 4), 0.0f};
        return {1.0f, c(230), c(30), c(20)};
    }
    const float fx = float(x) / float(w), fy = float(y) / float(h);
    const float grain = float(int(noise(x, y) % 41u) - 20) / 1000.0f;
    const float light = 0.85f + 0.15f * (1.0f - std::fabs(2.0f * fy - 1.0f));
    const Straight backing{1.0f, kBacking[0] + grain, kBacking[1] * light + grain,
                           kBacking[2] + grain};
    const float tx = float((x * 7 + y * 3) % 512) / 511.0f, ty = float((y * 5) % 384) / 383.0f;
    const Straight fore{1.0f, 0.2f + 0.7f * tx, 0.3f + 0.3f * ty + 0.1f * (1.0f - tx),
                        0.15f + 0.6f * (1.0f - ty) * tx};
    Straight p = fore;
    if (fx < 0.35f) {
        p = backing;
    } else if (fx < 0.42f) {
        const float t = (fx - 0.35f) / 0.07f;
        p = {1.0f, backing.r + (fore.r - backing.r) * t, backing.g + (fore.g - backing.g) * t,
             backing.b + (fore.b - backing.b) * t};
    }
    if (fy > 0.875f) p.a = fx;
    if (fx > 0.6f && fx < 0.65f && fy > 0.1f && fy < 0.2f) p.a = 0.0f;
    if (overRange && fx > 0.9f && fx < 0.92f) {
        p.r = 1.25f + grain;
        p.b = -0.05f + grain;
    }
    return p;
}

A_u_char to8(float v) {
    return A_u_char(std::clamp(std::lround(v * 255.0f), 0L, 255L));
}
A_u_short to15(float v) {
    return A_u_short(std::clamp(std::lround(v * 32768.0f), 0L, 32768L));
}

void paint(World& w, Frame frame) {
    for (A_long y = 0; y < w.height(); ++y)
        for (A_long x = 0; x < w.width(); ++x) {
            const Straight p =
                sceneAt(frame, x, y, w.width(), w.height(), w.format() == PF_PixelFormat_ARGB128);
            switch (w.format()) {
                case PF_PixelFormat_ARGB64:
                    w.at<PF_Pixel16>(x, y) = {to15(p.a), to15(p.r), to15(p.g), to15(p.b)};
                    break;
                case PF_PixelFormat_ARGB128:
                    w.at<PF_PixelFloat>(x, y) = {p.a, p.r, p.g, p.b};
                    break;
                default:
                    w.at<PF_Pixel>(x, y) = {to8(p.a), to8(p.r), to8(p.g), to8(p.b)};
            }
        }
}

// A background of grey checks, for the post-key stages.
void paintBackground(World& w) {
    for (A_long y = 0; y < w.height(); ++y)
        for (A_long x = 0; x < w.width(); ++x) {
            const float v = ((x / 32 + y / 32) % 2) ? 0.75f : 0.2f;
            const Straight p{1.0f, v, v, v * 0.6f};
            switch (w.format()) {
                case PF_PixelFormat_ARGB64:
                    w.at<PF_Pixel16>(x, y) = {to15(p.a), to15(p.r), to15(p.g), to15(p.b)};
                    break;
                case PF_PixelFormat_ARGB128:
                    w.at<PF_PixelFloat>(x, y) = {p.a, p.r, p.g, p.b};
                    break;
                default:
                    w.at<PF_Pixel>(x, y) = {to8(p.a), to8(p.r), to8(p.g), to8(p.b)};
            }
        }
}

struct Radii {
    float inner, mid, outer;
};
Radii radiiOf(Frame f) {
    return f == Frame::Plain ? Radii{8000, 16000, 24000} : Radii{6000, 12000, 20000};
}

std::vector<uint8_t> keyState(Frame frame) {
    using namespace korv::test;
    const Radii r = radiiOf(frame);
    std::vector<uint8_t> b(kFlatSize, 0);
    for (int c = 0; c < 3; ++c) putF32(b, size_t(4 * c), backingOf(frame)[c] * 65535.0f);
    putU32(b, 12, 0x10);
    putU32(b, 20, 5);
    for (int t = 0; t < 9; ++t)
        for (int a = 0; a < 66; ++a)
            putF32(b, radiusAt(t, a), t % 3 == 0 ? r.inner : t % 3 == 1 ? r.mid : r.outer);
    putU16(b, 2420, 1);
    putU16(b, 2422, 1);
    return b;
}

const char* depthName(PF_PixelFormat f) {
    return f == PF_PixelFormat_ARGB32 ? "8bit" : f == PF_PixelFormat_ARGB64 ? "16bit" : "float";
}

void setRate(benchmark::State& state, A_long w, A_long h) {
    state.counters["Mpixel/s"] = benchmark::Counter(double(w) * double(h) / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

// ---- parameters ------------------------------------------------------------------------------

PF_ParamDef& byId(Host& host, int id) {
    return host.param(host.findParamById(id));
}
void popup(Host& h, int id, int v) {
    byId(h, id).u.pd.value = v;
}
void check(Host& h, int id, bool on) {
    byId(h, id).u.bd.value = on ? 1 : 0;
}
void slider(Host& h, int id, double v) {
    byId(h, id).u.fs_d.value = v;
}
void fixed(Host& h, int id, double v) {
    byId(h, id).u.fd.value = PF_Fixed(v * 65536.0);
}

// The settings a render can take, each on top of the defaults.
struct OptionSet {
    const char* name;
    std::function<void(Host&, World* background)> apply;
    bool keyed = true;  // false: the keyer state stays the default one (no key made)
};

const std::vector<OptionSet>& optionSets() {
    static const std::vector<OptionSet> sets = {
        {"defaults", [](Host&, World*) {}},
        {"no_key", [](Host&, World*) {}, false},
        {"adjust_light", [](Host& h, World*) { check(h, pid::AdjustLight, true); }},
        {"hybrid", [](Host& h, World*) { check(h, pid::HybridOn, true); }},
        {"postkey",
         [](Host& h, World* bg) {
             popup(h, pid::CleaningMode, int(korv::CleaningModeChoice::Both));
             check(h, pid::SpillKillerOn, true);
             check(h, pid::MatcherOn, true);
             check(h, pid::LightWrapOn, true);
             h.attachLayer(h.findParamById(pid::BackgroundLayer), bg);
         }},
        {"deartifact",
         [](Host& h, World*) { popup(h, pid::DeartMode, int(korv::DeartModeChoice::DvHdv)); }},
        {"defocus_grain",
         [](Host& h, World*) {
             fixed(h, pid::DefocusMatte, 2.0);
             slider(h, pid::ShrinkMatte, 20.0);
             popup(h, pid::GrainType, int(korv::GrainTypeChoice::Small));
         }},
        {"edge_colour",
         [](Host& h, World*) {
             popup(h, pid::EdgeColorReplace, int(korv::EdgeReplaceChoice::Color));
         }},
        {"levels",
         [](Host& h, World*) {
             slider(h, pid::Gamma, 1.5);
             slider(h, pid::InputBlack, 10.0);
         }},
        {"split_matte",
         [](Host& h, World*) {
             check(h, pid::SplitScreen, true);
             popup(h, pid::Right, int(korv::ViewChoice::Matte));
         }},
    };
    return sets;
}

// Every parameter's value, to undo an option set.
struct ParamSnapshot {
    std::vector<PF_ParamDef> defs;
    explicit ParamSnapshot(Host& h) {
        for (int i = 0; i < h.paramCount(); ++i) defs.push_back(h.param(i));
    }
    void restore(Host& h) const {
        for (int i = 0; i < h.paramCount(); ++i) {
            PF_ParamDef& p = h.param(i);
            if (p.param_type == PF_Param_ARBITRARY_DATA) continue;
            if (p.param_type == PF_Param_LAYER) {
                if (i > 0 && p.u.ld.data != nullptr) h.attachLayer(i, nullptr);
                continue;
            }
            p.u = defs[size_t(i)].u;
        }
    }
};

// A started host over the plug-in with the scene painted.
struct Scene {
    std::unique_ptr<Host> host;
    std::unique_ptr<World> background;
    std::vector<uint8_t> defaultState;
    Frame frame;

    Scene(Frame f, PF_PixelFormat format, A_long w, A_long h, A_long outW = -1, A_long outH = -1)
        : frame(f) {
        HostOptions options;
        options.format = format;
        options.width = w;
        options.height = h;
        options.outputWidth = outW;
        options.outputHeight = outH;
        host = std::make_unique<Host>(KORV_PLUGIN_PATH, options);
        paint(host->input(), frame);
        background = World::make(w, h, format);
        paintBackground(*background);
        if (host->startUp() != PF_Err_NONE) throw std::runtime_error("start-up failed");
        const int select = host->findParamById(pid::Select);
        if (host->saveArb(select, defaultState) != PF_Err_NONE ||
            host->loadArb(select, keyState(frame)) != PF_Err_NONE)
            throw std::runtime_error("the key could not be loaded");
    }
    ~Scene() {
        if (host) host->shutDown();
    }
    void resize(A_long w, A_long h, A_long outW, A_long outH) {
        HostOptions& o = host->options();
        o.width = w, o.height = h, o.outputWidth = outW, o.outputHeight = outH;
        host->remakeWorlds();
        paint(host->input(), frame);
        background = World::make(w, h, o.format);
        paintBackground(*background);
    }
};

uint32_t worldHash(const PF_LayerDef& w, size_t bpp, uint32_t h) {
    if (w.data == nullptr) return bench::fnv1a("none", 4, h);
    for (A_long y = 0; y < w.height; ++y)
        h = bench::fnv1a(reinterpret_cast<const uint8_t*>(w.data) + size_t(y) * size_t(w.rowbytes),
                         size_t(w.width) * bpp, h);
    return h;
}

// The output, the alpha histogram and the cached frame of the last render, with its result.
uint32_t renderHash(Host& host, PF_Err err) {
    uint32_t h = bench::fnv1a(&err, sizeof err);
    const World& out = host.output();
    h = worldHash(out.def(), size_t(out.bytesPerPixel()), h);
    if (const auto* d = reinterpret_cast<const KORVANTA_DATA*>(*host.sequenceData())) {
        h = bench::fnv1a(d->alphaHistogram, sizeof d->alphaHistogram, h);
        h = bench::fnv1a(&d->histogramIs16Bit, sizeof d->histogramIs16Bit, h);
        if (d->cachedFrame.world)
            h = worldHash(*d->cachedFrame.world, size_t(out.bytesPerPixel()), h);
    }
    return h;
}

// ---- whole renders ----------------------------------------------------------------------------

void BM_Render(benchmark::State& state, Frame frame, PF_PixelFormat format, int view,
               const char* setName) {
    Scene scene(frame, format, kW, kH);
    Host& host = *scene.host;
    for (const OptionSet& s : optionSets())
        if (std::strcmp(s.name, setName) == 0) {
            if (!s.keyed) host.loadArb(host.findParamById(pid::Select), scene.defaultState);
            s.apply(host, scene.background.get());
        }
    popup(host, pid::View, view);
    // A render of a sequence: what the first frame of one makes once is not counted.
    PF_Err err = host.render();
    for (auto _ : state) {
        err = host.render();
        if (err != PF_Err_NONE) {
            state.SkipWithError("render failed");
            break;
        }
    }
    bench::report_frame_hash(state, renderHash(host, err));
    setRate(state, kW, kH);
}

// Every depth x view x option set, rendered one after another by one instance (so that
// whatever a render keeps serves the next), at three sizes: the matrix, a smaller frame, and an
// input smaller than the output.
void BM_FrameHashes(benchmark::State& state, PF_PixelFormat format) {
    struct Size {
        A_long w, h, outW, outH;
    };
    const Size sizes[] = {{487, 271, -1, -1}, {256, 160, -1, -1}, {240, 150, 256, 160}};
    for (auto _ : state) {
        Scene scene(Frame::Varied, format, sizes[0].w, sizes[0].h);
        Host& host = *scene.host;
        const int select = host.findParamById(pid::Select);
        const std::vector<uint8_t> key = keyState(Frame::Varied);
        uint32_t all = 2166136261u;
        for (size_t si = 0; si < std::size(sizes); ++si) {
            if (si > 0) scene.resize(sizes[si].w, sizes[si].h, sizes[si].outW, sizes[si].outH);
            const ParamSnapshot defaults(host);
            for (const OptionSet& set : optionSets()) {
                host.loadArb(select, set.keyed ? key : scene.defaultState);
                set.apply(host, scene.background.get());
                for (int view = 1; view <= 7; ++view) {
                    popup(host, pid::View, view);
                    const uint32_t h = renderHash(host, host.render());
                    all = bench::fnv1a(&h, sizeof h, all);
                    char name[64];
                    std::snprintf(name, sizeof name, "s%zu_%s_v%d", si, set.name, view);
                    state.counters[name] = double(h);
                }
                defaults.restore(host);
            }
        }
        bench::report_frame_hash(state, all);
    }
}

// ---- the passes -------------------------------------------------------------------------------

// The harness's callbacks outside a command, and the keyer bound to the scene's worlds.
struct Passes {
    Scene scene;
    PF_InData in;
    PF_OutData out{};
    KorvWrapSA keyer;
    PF_PixelFormat format;

    explicit Passes(PF_PixelFormat f, Frame frame = Frame::Plain)
        : scene(frame, f, kW, kH), in(scene.host->inData()), format(f) {
        keyer.InitKorvantaData();
        fixcoef& c = keyer.coef[0];
        const float* b = backingOf(frame);
        const Radii r = radiiOf(frame);
        const pixeli backing{uint16_t(b[0] * 65535.0f), uint16_t(b[1] * 65535.0f),
                             uint16_t(b[2] * 65535.0f), 65535};
        setcentercolor(&backing, &c);
        c.flag = 0x10;
        for (int i = 0; i < kNumAxes; ++i) {
            c.inner_radius[i] = r.inner;
            c.mid_radius[i] = r.mid;
            c.outer_radius[i] = r.outer;
        }
        bind(input(), output());
        KorvRenderSettings s;
        s.width = kW;
        s.height = kH;
        keyer.applyRenderSettings(s, nullptr);
    }
    ~Passes() {
        keyer.SetupAEvars(nullptr, nullptr, &in, &out, nullptr);
        in = scene.host->inData();
    }
    PF_LayerDef* input() { return &scene.host->input().def(); }
    PF_LayerDef* output() { return &scene.host->output().def(); }
    void bind(PF_LayerDef* source, PF_LayerDef* destination) {
        keyer.SetupAEvars(source, destination, &in, &out, nullptr);
    }
    bool isFloat() const { return format == PF_PixelFormat_ARGB128; }
    int bits() const { return format == PF_PixelFormat_ARGB32 ? 8 : isFloat() ? 32 : 16; }
    size_t rowPixelBytes() const { return isFloat() ? sizeof(pixelf) : sizeof(pixeli); }
};

// A new working world of the frame's size and depth, the input copied into it, and disposed
// of: what a render that makes its working world per frame pays.
void BM_Pass_NewWorldAndCopy(benchmark::State& state, PF_PixelFormat format) {
    Passes p(format);
    for (auto _ : state) {
        KorvWrapSABufferPtr a(&p.in, &p.out);
        if (a.create(kW, kH, p.bits()) != PF_Err_NONE ||
            p.in.utils->copy(p.in.effect_ref, p.input(), a.world, nullptr, nullptr) !=
                PF_Err_NONE) {
            state.SkipWithError("world");
            break;
        }
    }
    setRate(state, kW, kH);
}

// One host copy of the frame into a world kept between calls.
void BM_Pass_CopyIntoKeptWorld(benchmark::State& state, PF_PixelFormat format) {
    Passes p(format);
    KorvWrapSABufferPtr a(&p.in, &p.out);
    if (a.create(kW, kH, p.bits()) != PF_Err_NONE) return state.SkipWithError("world");
    for (auto _ : state) p.in.utils->copy(p.in.effect_ref, p.input(), a.world, nullptr, nullptr);
    setRate(state, kW, kH);
}

// The keyer's source rows: host pixels to the engine's (pixeli on 0..65535, or pixelf).
void BM_Pass_ReadRows(benchmark::State& state, PF_PixelFormat format) {
    Passes p(format);
    std::vector<unsigned char> frame(size_t(kW) * kH * p.rowPixelBytes());
    for (auto _ : state) {
        for (A_long y = 0; y < kH; ++y)
            p.keyer.getFgdBuf(frame.data() + size_t(y) * kW * p.rowPixelBytes(), y, 0, kW);
        benchmark::DoNotOptimize(frame.data());
    }
    setRate(state, kW, kH);
}

// The keyed rows back to host pixels.
void BM_Pass_WriteRows(benchmark::State& state, PF_PixelFormat format) {
    Passes p(format);
    std::vector<unsigned char> frame(size_t(kW) * kH * p.rowPixelBytes());
    for (A_long y = 0; y < kH; ++y)
        p.keyer.getFgdBuf(frame.data() + size_t(y) * kW * p.rowPixelBytes(), y, 0, kW);
    for (auto _ : state) {
        for (A_long y = 0; y < kH; ++y)
            p.keyer.putCompBuf(frame.data() + size_t(y) * kW * p.rowPixelBytes(), y, 0, kW);
        benchmark::ClobberMemory();
    }
    setRate(state, kW, kH);
}

// The key alone, on converted frames.
void BM_Pass_Key(benchmark::State& state, PF_PixelFormat format) {
    Passes p(format);
    const size_t bytes = size_t(kW) * kH * p.rowPixelBytes();
    std::vector<unsigned char> src(bytes), dst(bytes);
    for (A_long y = 0; y < kH; ++y)
        p.keyer.getFgdBuf(src.data() + size_t(y) * kW * p.rowPixelBytes(), y, 0, kW);
    fixcoef* c = &p.keyer.coef[0];
    korvcoef_begin(c);
    for (auto _ : state) {
        const int r = p.isFloat()
                          ? doKorvProc_Float(65535.0f, reinterpret_cast<pixelf*>(src.data()),
                                             reinterpret_cast<pixelf*>(dst.data()), nullptr,
                                             nullptr, kW, kH, c, nullptr)
                          : doKorvProc(reinterpret_cast<pixeli*>(src.data()),
                                       reinterpret_cast<pixeli*>(dst.data()), nullptr, nullptr, kW,
                                       kH, c, nullptr);
        benchmark::DoNotOptimize(r);
    }
    korvcoef_finish(c);
    setRate(state, kW, kH);
}

// The keyer's whole step as the render calls it: its working frames, the row conversions, the
// key and the rows written back.
void BM_Pass_Keyer(benchmark::State& state, PF_PixelFormat format) {
    Passes p(format);
    for (auto _ : state)
        if (p.keyer.ApplyKorvanta(1, 0) == 0) {
            state.SkipWithError("key failed");
            break;
        }
    setRate(state, kW, kH);
}

// The matte defocus at radius 2 on a keyed frame (the float render goes through 16 bits).
void BM_Pass_Defocus(benchmark::State& state, PF_PixelFormat format) {
    Passes p(format);
    const size_t bytes = size_t(kW) * kH * p.rowPixelBytes();
    std::vector<unsigned char> src(bytes), keyed(bytes), work(bytes);
    for (A_long y = 0; y < kH; ++y)
        p.keyer.getFgdBuf(src.data() + size_t(y) * kW * p.rowPixelBytes(), y, 0, kW);
    fixcoef* c = &p.keyer.coef[0];
    korvcoef_begin(c);
    if (p.isFloat())
        doKorvProc_Float(65535.0f, reinterpret_cast<pixelf*>(src.data()),
                         reinterpret_cast<pixelf*>(keyed.data()), nullptr, nullptr, kW, kH, c,
                         nullptr);
    else
        doKorvProc(reinterpret_cast<pixeli*>(src.data()), reinterpret_cast<pixeli*>(keyed.data()),
                   nullptr, nullptr, kW, kH, c, nullptr);
    korvcoef_finish(c);
    for (auto _ : state) {
        std::memcpy(work.data(), keyed.data(), bytes);
        const int r =
            p.isFloat() ? p.keyer.doDefocusMask_float_via16(
                              65535.0f, reinterpret_cast<pixelf*>(work.data()), kW, kH, 2, 0, 0.0f)
                        : doDefocusMask(reinterpret_cast<pixeli*>(work.data()), kW, kH, 2, 0, 0.0f);
        benchmark::DoNotOptimize(r);
    }
    setRate(state, kW, kH);
}

// Deartifacting ("DV/HDV", full strength) from the input into the output, as the render does.
void BM_Pass_Deartifact(benchmark::State& state, PF_PixelFormat format) {
    Passes p(format);
    QVContext context(&p.in);
    for (auto _ : state) {
        const auto dst = QVLib::MakeAEPixelBuffer(&p.in, &p.out, p.output());
        const auto src = QVLib::MakeAEPixelBuffer(&p.in, &p.out, p.input());
        QVLib::Deartifacter(context, *dst, *src, QVLib::DA_ColorMode(0), 1.0f, false,
                            QVLib::kDATestNormal);
    }
    setRate(state, kW, kH);
}

// The alpha histogram of a keyed frame.
void BM_Pass_Histogram(benchmark::State& state, PF_PixelFormat format) {
    Passes p(format);
    p.keyer.ApplyKorvanta(1, 0);
    auto data = std::make_unique<KORVANTA_DATA>();
    for (auto _ : state) korv::CountAlphaHistogram(*data, p.output(), p.isFloat(), true);
    data->rebind(&p.in, &p.out);
    setRate(state, kW, kH);
}

// Alpha levels that change the matte (gamma 1.5, input black 10%); at the identity levels the
// pass is skipped.
void BM_Pass_Levels(benchmark::State& state, PF_PixelFormat format) {
    Passes p(format);
    p.keyer.ApplyKorvanta(1, 0);
    TWS::Gamma levels;
    levels.gamma = 1.5;
    levels.inputBlack = 0.1;
    for (auto _ : state) korv::ApplyAlphaLevels(&p.in, &p.out, p.output(), p.isFloat(), levels);
    setRate(state, kW, kH);
}

// The view pass over the keyed frame with the input layer as its source.
void BM_Pass_View(benchmark::State& state, PF_PixelFormat format, int view) {
    Passes p(format);
    p.keyer.ApplyKorvanta(1, 0);
    korv::ViewPass pass;
    pass.current = p.output();
    pass.input = p.input();
    pass.foreground = p.input();
    pass.isFloat = p.isFloat();
    pass.view = view;
    for (auto _ : state)
        if (korv::RunViewPass(&p.in, &p.out, p.keyer, pass) != PF_Err_NONE) {
            state.SkipWithError("view pass failed");
            break;
        }
    setRate(state, kW, kH);
}

void registerAll() {
    const PF_PixelFormat depths[] = {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64,
                                     PF_PixelFormat_ARGB128};
    const auto ms = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    const auto render = [&](Frame frame, PF_PixelFormat f, const char* viewName, int view,
                            const char* set) {
        const std::string name = std::string("BM_Render/") +
                                 (frame == Frame::Plain ? "plain/" : "varied/") + depthName(f) +
                                 "/" + viewName + "/" + set;
        ms(benchmark::RegisterBenchmark(name.c_str(), BM_Render, frame, f, view, set));
    };
    // The figures the passes below add up to, on both frames.
    for (Frame frame : {Frame::Plain, Frame::Varied})
        for (PF_PixelFormat f : depths) render(frame, f, "Comp", 1, "defaults");
    for (PF_PixelFormat f : depths) {
        const std::string d = depthName(f);
        using Pass = void (*)(benchmark::State&, PF_PixelFormat);
        const std::pair<const char*, Pass> passes[] = {
            {"NewWorldAndCopy", BM_Pass_NewWorldAndCopy},
            {"CopyIntoKeptWorld", BM_Pass_CopyIntoKeptWorld},
            {"ReadRows", BM_Pass_ReadRows},
            {"Key", BM_Pass_Key},
            {"WriteRows", BM_Pass_WriteRows},
            {"Keyer", BM_Pass_Keyer},
            {"Deartifact", BM_Pass_Deartifact},
            {"Defocus", BM_Pass_Defocus},
            {"Histogram", BM_Pass_Histogram},
            {"Levels", BM_Pass_Levels},
        };
        for (const auto& [name, fn] : passes)
            ms(benchmark::RegisterBenchmark(("BM_Pass/" + d + "/" + name).c_str(), fn, f));
        for (int view : {1, 2, 3, 5})
            ms(benchmark::RegisterBenchmark(
                ("BM_Pass/" + d + "/View" + std::to_string(view)).c_str(), BM_Pass_View, f, view));
    }
    const char* views[] = {"Comp",
                           "Matte",
                           "Foreground",
                           "Background",
                           "ProcessedForeground",
                           "AdjustLightForeground",
                           "HybridMatte"};
    for (PF_PixelFormat f : depths) {
        for (int view = 2; view <= 7; ++view)
            render(Frame::Plain, f, views[view - 1], view, "defaults");
        for (const OptionSet& s : optionSets())
            if (std::strcmp(s.name, "defaults") != 0) render(Frame::Plain, f, "Comp", 1, s.name);
    }
    for (PF_PixelFormat f : depths)
        benchmark::RegisterBenchmark((std::string("BM_FrameHashes/") + depthName(f)).c_str(),
                                     BM_FrameHashes, f)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
