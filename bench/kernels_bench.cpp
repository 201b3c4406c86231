// Keys a 1920 x 1080 frame of three kinds of content through the classic 16-bit kernel and the
// float key on each path (scalar reference, SSE2, AVX2, AVX-512), the 8-bit kernel and the
// per-pixel key_npm, on one core. Reports ns/pixel and Mpixel/s.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/frame_hash.h"
#include "engine/kernels/key_npm.h"
#include "engine/kernels/korvcoef_prep.h"
#include "engine/kernels/korvproc16.h"
#include "engine/kernels/korvproc8.h"
#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"

namespace {

// Builds three kinds of frame once, then registers each kernel against each of them, and where a
// kernel has several paths, against each path too. A run selects its path, prepares a key, pushes
// the frame through the kernel repeatedly and reports throughput together with a hash of the last
// output. Frames and keys come from fixed seeds, so times and hashes of different paths refer to
// the same input.
constexpr int kWidth = 1920, kHeight = 1080, kPixels = kWidth * kHeight;
constexpr float kBacking[3] = {9000.0f, 42000.0f, 11000.0f};

// Noise can push a value outside the 16-bit range, and converting such a float directly would be
// undefined. Fractions are cut off, not rounded.
uint16_t clamp16(float v) {
    return static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v);
}

// A green-screen key with shells that vary a little per axis.
struct BenchKey {
    // The key lives on the heap at a fixed address from korvcoef_begin to korvcoef_finish. The
    // unique_ptr also makes BenchKey impossible to copy, so one preparation cannot be finished
    // twice.
    std::unique_ptr<fixcoef> coef = std::make_unique<fixcoef>();
    explicit BenchKey(uint32_t flag) {
        initialize_data(coef.get());
        for (int c = 0; c < 3; ++c) coef->center[c] = kBacking[c];
        // The fixed seed gives every benchmark the same shells. The 10% variation cannot make them
        // cross: inner stays within 2700 to 3300, middle within 8100 to 9900 and outer within
        // 18000 to 22000.
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> u(0.9f, 1.1f);
        for (int i = 0; i < kNumAxes; ++i) {
            coef->inner_radius[i] = 3000.0f * u(rng);
            coef->mid_radius[i] = 9000.0f * u(rng);
            coef->outer_radius[i] = 20000.0f * u(rng);
        }
        // The flag and radii must be in place before korvcoef_begin, which prepares the key from
        // them.
        coef->flag = flag;
        korvcoef_begin(coef.get());
    }
    ~BenchKey() { korvcoef_finish(coef.get()); }
};

// The values also index the cached frames and offset the noise seed, so the order must match the
// array in frame().
enum Content { kForeground, kNoisyBacking, kTransition };

std::vector<pixeli> make_frame(Content content) {
    std::vector<pixeli> f(kPixels);
    // Each kind gets its own repeatable noise, from seeds 7, 8 and 9.
    std::mt19937 rng(static_cast<uint32_t>(content) + 7);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float u = static_cast<float>(x) / kWidth, v = static_cast<float>(y) / kHeight;
            float c[3];
            switch (content) {
                case kForeground:  // smooth skin, cloth and hair tones far from the backing
                    c[0] = 20000.0f + 30000.0f * u;
                    c[1] = 12000.0f + 15000.0f * v;
                    c[2] = 8000.0f + 20000.0f * u * v;
                    break;
                case kNoisyBacking:  // the screen with sensor noise and uneven light
                    for (int ch = 0; ch < 3; ++ch) {
                        // The light rises down the frame from 0.9 to 1.1 of the backing, so green
                        // goes from 37800 to about 46200 before the noise is added.
                        c[ch] = kBacking[ch] * (0.9f + 0.2f * v) + 1200.0f * noise(rng);
                    }
                    break;
                case kTransition: {  // soft edges: backing blended into foreground, with noise
                    // The blend weight swings between 0, pure backing, and 1, pure foreground, in
                    // slanted waves, so the frame holds many partly transparent pixels.
                    const float t = 0.5f + 0.5f * std::sin(u * 40.0f + v * 7.0f);
                    const float fg[3] = {35000.0f * u + 15000.0f, 20000.0f, 30000.0f * v};
                    for (int ch = 0; ch < 3; ++ch) {
                        c[ch] = kBacking[ch] + (fg[ch] - kBacking[ch]) * t + 400.0f * noise(rng);
                    }
                    break;
                }
            }
            f[static_cast<size_t>(y) * kWidth + x] = {clamp16(c[0]), clamp16(c[1]), clamp16(c[2]),
                                                      65535};
        }
    }
    return f;
}

const std::vector<pixeli>& frame(Content content) {
    // The first call builds all three frames, even if only one kind is being run. Later calls just
    // return a reference.
    static const std::vector<pixeli> frames[3] = {
        make_frame(kForeground), make_frame(kNoisyBacking), make_frame(kTransition)};
    return frames[content];
}

void report(benchmark::State& state) {
    const double pixels = static_cast<double>(kPixels) * static_cast<double>(state.iterations());
    // The library divides rate counters by the elapsed time: 100 iterations in 0.2 s are 207.36
    // million pixels, shown as 1036.8 Mpixel/s, and the inverted counter below then shows about
    // 0.96 ns.
    state.counters["Mpixel/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
    // Seconds per pixel, printed with its SI prefix (n).
    state.counters["time/pixel"] =
        benchmark::Counter(pixels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The kernel path of one benchmark, put back at its end.
class PathScope {
  public:
    // The current path is saved in the initializer list, before the body changes it; saving it
    // later would record the new path instead.
    PathScope(benchmark::State& state, KorvKernelPath path) : m_saved(korv_kernel_path()) {
        // The setter returns the path now in force, so a different value means that the requested
        // one was not taken.
        m_ok = korv_set_kernel_path(path) == path;
        if (!m_ok) state.SkipWithError("path not supported on this CPU");
    }
    // Runs after an unsupported request as well, so whatever path was chosen instead does not leak
    // into the next benchmark.
    ~PathScope() { korv_set_kernel_path(m_saved); }
    bool ok() const { return m_ok; }

  private:
    KorvKernelPath m_saved;
    bool m_ok = false;
};

// Rows of the frame through korvproc, as the frame driver's rectangle path calls it.
void BM_Korvproc16(benchmark::State& state, Content content, KorvKernelPath path) {
    // Declared before the key, so the path is already selected when the key is prepared and is put
    // back only after the key is finished.
    const PathScope scope(state, path);
    // The benchmark has already been marked as skipped, so returning here avoids timing another
    // path under this one's name.
    if (!scope.ok()) return;
    BenchKey key(0);
    const std::vector<pixeli>& src = frame(content);
    // A plain backdrop of one colour with zero alpha, so differences between the kinds of content
    // come from the source frame alone.
    std::vector<pixeli> plate(kPixels, pixeli{1000, 2000, 3000, 0}), out(kPixels);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y) {
            const size_t i = static_cast<size_t>(y) * kWidth;
            korvproc(src.data() + i, nullptr, src.data() + i, plate.data() + i, nullptr,
                     out.data() + i, kWidth, key.coef.get());
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    report(state);
    // Hashed after the loop, so it costs no measured time. Paths that agree bit for bit on the
    // same content show the same number.
    bench::report_frame_hash(state, bench::fnv1a(out.data(), out.size() * sizeof(pixeli)));
}

// The same frame as float pixels off the 16-bit grid, rows through super_korvproc as the float
// driver calls it.
void BM_SuperKorvproc(benchmark::State& state, Content content, KorvKernelPath path) {
    const PathScope scope(state, path);
    if (!scope.ok()) return;
    BenchKey key(0);
    const std::vector<pixeli>& src16 = frame(content);
    std::vector<pixelf> src(kPixels), plate(kPixels, pixelf{1000, 2000, 3000, 0}), out(kPixels);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
    for (int i = 0; i < kPixels; ++i) {
        // Adds a fraction to each channel, so that 20000 may become 20000.4 and a kernel cannot
        // treat the values as whole 16-bit levels.
        src[i] = {src16[i].r + fraction(rng), src16[i].g + fraction(rng),
                  src16[i].b + fraction(rng), 65535.0f};
    }
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y) {
            const size_t i = static_cast<size_t>(y) * kWidth;
            super_korvproc(src.data() + i, nullptr, src.data() + i, plate.data() + i, nullptr,
                           out.data() + i, kWidth, key.coef.get());
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    report(state);
    bench::report_frame_hash(state, bench::fnv1a(out.data(), out.size() * sizeof(pixelf)));
}

void BM_Korvproc8(benchmark::State& state, Content content) {
    BenchKey key(0);
    const std::vector<pixeli>& src16 = frame(content);
    std::vector<pixel_bgr8> src(kPixels), plate(kPixels, pixel_bgr8{10, 20, 30}), out(kPixels);
    std::vector<unsigned char> alpha(kPixels);
    for (int i = 0; i < kPixels; ++i) {
        // Takes the high byte of each channel, so 42000 becomes 164, and stores blue first to
        // match the pixel type.
        src[i] = {static_cast<uint8_t>(src16[i].b >> 8), static_cast<uint8_t>(src16[i].g >> 8),
                  static_cast<uint8_t>(src16[i].r >> 8)};
    }
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y) {
            const size_t i = static_cast<size_t>(y) * kWidth;
            korvproc_8(src.data() + i, nullptr, src.data() + i, plate.data() + i, nullptr,
                       out.data() + i, alpha.data() + i, kWidth, key.coef.get());
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    report(state);
    // The colour hash is the starting value for the alpha hash, so one number covers both output
    // buffers and changes with their order.
    bench::report_frame_hash(
        state, bench::fnv1a(alpha.data(), alpha.size(),
                            bench::fnv1a(out.data(), out.size() * sizeof(pixel_bgr8))));
}

void BM_KeyNpm(benchmark::State& state, Content content) {
    BenchKey key(0);
    const std::vector<pixeli>& src = frame(content);
    const pixeli plate = {1000, 2000, 3000, 0};
    std::vector<pixeli> out(kPixels);
    for (auto _ : state) {
        // One call per pixel, with the same backdrop pixel each time; the cost of the call itself
        // is part of what is measured here.
        for (int i = 0; i < kPixels; ++i)
            key_npm(&src[i], &src[i], &plate, &out[i], key.coef.get());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    report(state);
    bench::report_frame_hash(state, bench::fnv1a(out.data(), out.size() * sizeof(pixeli)));
}

}  // namespace

int main(int argc, char** argv) {
    struct Kind {
        const char* name;
        Content content;
    };
    const Kind kinds[] = {
        {"foreground", kForeground}, {"noisy_backing", kNoisyBacking}, {"transition", kTransition}};
    const std::pair<const char*, KorvKernelPath> paths[] = {{"scalar", KorvKernelPath::scalar},
                                                            {"sse2", KorvKernelPath::sse2},
                                                            {"avx2", KorvKernelPath::avx2},
                                                            {"avx512", KorvKernelPath::avx512}};
    for (const auto& [path_name, path] : paths) {
        for (const Kind& k : kinds) {
            // The lambda runs only later, from RunSpecifiedBenchmarks, when the loop variables are
            // gone, so it captures copies of the content and path instead of references.
            benchmark::RegisterBenchmark(
                (std::string("korvproc16/") + path_name + "/" + k.name).c_str(),
                [content = k.content, path = path](benchmark::State& st) {
                    BM_Korvproc16(st, content, path);
                })
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const auto& [path_name, path] : paths) {
        for (const Kind& k : kinds) {
            benchmark::RegisterBenchmark(
                (std::string("super_korvproc/") + path_name + "/" + k.name).c_str(),
                [content = k.content, path = path](benchmark::State& st) {
                    BM_SuperKorvproc(st, content, path);
                })
                ->Unit(benchmark::kMillisecond);
        }
    }
    // These two kernels take no path argument, so they are registered once per kind of content.
    for (const Kind& k : kinds) {
        benchmark::RegisterBenchmark(
            (std::string("korvproc8/") + k.name).c_str(),
            [content = k.content](benchmark::State& st) { BM_Korvproc8(st, content); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            (std::string("key_npm/") + k.name).c_str(),
            [content = k.content](benchmark::State& st) { BM_KeyNpm(st, content); })
            ->Unit(benchmark::kMillisecond);
    }
    // Initialize takes the library's own flags out of argv. The benchmarks have to be registered
    // before the run starts, since a name filter is matched against the registered names.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
