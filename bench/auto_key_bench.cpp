// The automatic key on a 1920 x 1080 screen frame, one thread: the keyer's Auto Compute over
// its three records (one detection), three separate automatic keys (a detection each), the
// hue detection with each pixel's hue computed once against recomputing it in every peak
// pass, and one shell operator over a list against one call per pixel with its repair.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/drivers/defocus.h"
#include "engine/drivers/korvproc_driver.h"
#include "engine/kernels/korvcoef_prep.h"
#include "engine/keyer/auto_key_frames.h"
#include "engine/keyer/korvanta_wrapper.h"
#include "engine/model/auto_key.h"
#include "engine/model/fixcoef.h"
#include "engine/model/hgram.h"
#include "engine/model/histogram_key.h"
#include "engine/model/hue_detect.h"
#include "engine/model/runtime.h"
#include "engine/model/select_bg.h"
#include "engine/model/shell_crossings.h"
#include "engine/model/shell_tuning.h"
#include "tests/engine/support/screen_frame.h"

namespace {

// Times several ways of doing the same job on one synthetic green screen frame: whole automatic
// keys, the hue detection, and the shell operators applied to a list or to one pixel at a time.
// The frame is built once and shared by all of them, so code that overwrites pixels works on a
// copy. Keys are reset or copied from a prepared start in each iteration, because the timed calls
// reshape them and the next iteration would otherwise measure work on an already adjusted key.
constexpr int kW = 1920, kH = 1080;

// The local static is built on the first call and reused afterwards. Callers fetch it before their
// timing loop, so building the frame is not part of a measurement.
const korvtest::ScreenFrame& hd_frame() {
    static const korvtest::ScreenFrame f =
        korvtest::make_screen_frame(kW, kH, korvtest::green_screen(), korvtest::warm_fg());
    return f;
}

// A keyer with no host behind it: Auto Compute reads only the frame it is given.
class BenchKeyer : public KorvantaWrapper {
  public:
    BenchKeyer() { InitKorvantaData(); }
    // Gives out no memory, which is why freeBuffer has nothing to release.
    char* allocateBuffer(size_t, char**&) override { return nullptr; }
    void freeBuffer(char**) override {}
    void* getFgdBuf(void* b, int, int, int) override { return b; }
    void* getBgdBuf(void* b, int, int, int) override { return b; }
    void putCompBuf(void*, int, int, int) override {}
    void PreRender() override {}
    void PostRender() override {}
    bool isFloat() override { return false; }
    bool hasValidBgInput() const override { return false; }
};

void BM_AutoCompute_Keyer(benchmark::State& state) {
    setKorvantaRenderThreads(1);
    const auto& f = hd_frame();
    auto k = std::make_unique<BenchKeyer>();
    // The reset happens with the clock stopped, so that each iteration starts from the same
    // initial records and only Auto Compute is counted.
    for (auto _ : state) {
        state.PauseTiming();
        k->InitKorvantaData();
        state.ResumeTiming();
        // The frame is shared and const here, so the cast is needed to pass it; the call must
        // leave the pixels as they are, or later benchmarks would key a different image.
        benchmark::DoNotOptimize(
            k->auto_compute(const_cast<pixeli*>(f.pixels.data()), kW, kH, 0.0f, 0.0f));
    }
}
BENCHMARK(BM_AutoCompute_Keyer)->Unit(benchmark::kMillisecond);

// What Auto Compute would cost with a detection and histogram analysis per record.
void BM_AutoCompute_ThreeSeparateKeys(benchmark::State& state) {
    const auto& f = hd_frame();
    fixcoef keys[3] = {};
    for (auto _ : state) {
        state.PauseTiming();
        for (fixcoef& c : keys) initialize_data(&c);
        state.ResumeTiming();
        pixeli d{}, s{};
        // Each call detects the screen from scratch. The flag after the key is true for the last
        // record only (i = 0 and 1 pass false), and d and s carry over from one call to the next
        // within an iteration.
        for (int i = 0; i < 3; ++i) {
            benchmark::DoNotOptimize(
                autocompute_pixel(f.pixels.data(), kW, kH, &d, &s, &keys[i], i == 2, 0.0f, 0.0f));
        }
    }
}
BENCHMARK(BM_AutoCompute_ThreeSeparateKeys)->Unit(benchmark::kMillisecond);

void BM_HueDetection(benchmark::State& state) {
    const auto& f = hd_frame();
    for (auto _ : state) {
        pixeli d{};
        benchmark::DoNotOptimize(qel_autodetection(f.pixels.data(), kW, kH, &d));
    }
}
BENCHMARK(BM_HueDetection)->Unit(benchmark::kMillisecond);

// The detection as first written: the hue of every pixel recomputed in each of the up to 21
// passes (histogram, one per peak, the final average); the sums as in the real one.
pixeli hue_detection_per_pass(const pixeli* image, int n) {
    hgram h(256);
    for (int i = 0; i < n; ++i) {
        const int b = korv_hue_bin(image[i]);
        // A negative bin marks a pixel that takes no part in the hue statistics. It still counts
        // in n, so the shares below are fractions of the whole frame.
        if (b >= 0) ++h[b];
    }
    for (int k = 0; k < 4; ++k) h.smooth();
    int best = -1;
    float best_score = 0.0f;
    int start = kKorvHueFirstPeak, k = 0, first_peak = -1;
    // Stops after 20 peaks, when no further peak is found, or when the next one lies beyond the
    // last allowed bin.
    while (k < 20) {
        const int p = h.search_pinnacle_from(start);
        if (p < 0 || p > kKorvHueLastPeak) break;
        if (first_peak < 0) first_peak = p;
        int64_t m = 0, sv = 0, su = 0;
        for (int i = 0; i < n; ++i) {
            const int b = korv_hue_bin(image[i]);
            // Seven bins belong to a peak: for p = 85 they are 82 to 88. The window does not wrap
            // round the ends of the histogram.
            if (b < 0 || b < p - 3 || b > p + 3) continue;
            int32_t u, v;
            korv_hue_uv(image[i], &u, &v);
            ++m;
            sv += v;
            su += u;
        }
        if (m > 0) {
            const float mv = float(double(sv) / m), mu = float(double(su) / m);
            // The spread is the mean distance of the peak's pixels from their average (u, v). It
            // needs a second walk over the image because that average is known only after the
            // first.
            double spread = 0;
            for (int i = 0; i < n; ++i) {
                const int b = korv_hue_bin(image[i]);
                if (b < 0 || b < p - 3 || b > p + 3) continue;
                int32_t u, v;
                korv_hue_uv(image[i], &u, &v);
                spread += std::sqrt((v - mv) * (v - mv) + (u - mu) * (u - mu));
            }
            const float share = float(m) / float(n);
            // Large, tight and saturated peaks win. With a share of 0.5, a mean distance of 6553.5
            // and an average (u, v) of length 32767.5 the score is 0.5 x 0.9 x 0.5 = 0.225.
            const float score = share * float((65535.0 - spread / m) / 65535.0) *
                                float(std::sqrt(mv * mv + mu * mu) / 65535.0);
            // A peak needs more than 5% of the frame, which is over 103680 pixels at this size.
            // The strict comparison of scores keeps the earlier peak on a tie.
            if (share > 0.05 && score > best_score) {
                best_score = score;
                best = p;
            }
        }
        ++k;
        // Continuing one bin past the peak keeps the search from returning the same one again.
        start = p + 1;
    }
    // When no peak qualified, the first one found is used, even if its share was too small.
    if (best < 0) best = first_peak;
    // The sums need 64 bits: 2073600 pixels of 65535 add up to about 1.36e11, far beyond 32 bits.
    uint64_t s[3] = {0, 0, 0}, m = 0;
    for (int i = 0; i < n; ++i) {
        const int b = korv_hue_bin(image[i]);
        if (b < 0 || b < best - 3 || b > best + 3) continue;
        s[0] += image[i].r;
        s[1] += image[i].g;
        s[2] += image[i].b;
        ++m;
    }
    if (!m) return {};
    return {uint16_t(s[0] / m), uint16_t(s[1] / m), uint16_t(s[2] / m), 0};
}

void BM_HueDetection_HuePerPass(benchmark::State& state) {
    const auto& f = hd_frame();
    for (auto _ : state) benchmark::DoNotOptimize(hue_detection_per_pass(f.pixels.data(), kW * kH));
}
BENCHMARK(BM_HueDetection_HuePerPass)->Unit(benchmark::kMillisecond);

// The foreground of the frame as the clean pass would gather it.
std::vector<pixeli> foreground_list() {
    const auto& f = hd_frame();
    std::vector<pixeli> list;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // Keeps one core pixel in 16 along each row, shifted by one column from row to row, so
            // the sample has no vertical stripes.
            if (f.is_core(x, y) && (x + y) % 16 == 0) list.push_back(f.pixels[size_t(y) * kW + x]);
        }
    }
    return list;
}

fixcoef green_start() {
    fixcoef key{};
    initialize_data(&key);
    const pixeli g = korvtest::green_screen();
    korvanta_select_bg_chromascreen(&g, &key);
    return key;
}

void BM_CleanDent_OneCallPerPixel(benchmark::State& state) {
    std::vector<pixeli> list = foreground_list();
    const fixcoef start = green_start();
    for (auto _ : state) {
        fixcoef key = start;
        for (pixeli& p : list) {
            dnt_out(&p, 1, 1, &key);
            // The repair runs after every pixel here, so its cost is multiplied by the length of
            // the list; the list version below runs it once.
            remove_inconsistence(2, &key);
        }
        benchmark::DoNotOptimize(key.outer_radius[0]);
    }
    state.counters["pixels"] = double(list.size());
}
BENCHMARK(BM_CleanDent_OneCallPerPixel)->Unit(benchmark::kMillisecond);

void BM_CleanDent_OneCallOverList(benchmark::State& state) {
    std::vector<pixeli> list = foreground_list();
    const fixcoef start = green_start();
    for (auto _ : state) {
        fixcoef key = start;
        dnt_out(list.data(), int(list.size()), 1, &key);
        remove_inconsistence(2, &key);
        benchmark::DoNotOptimize(key.outer_radius[0]);
    }
    state.counters["pixels"] = double(list.size());
}
BENCHMARK(BM_CleanDent_OneCallOverList)->Unit(benchmark::kMillisecond);

// Prepares the key that both clean-up benchmarks start from. It is computed before their loops, so
// the automatic key itself is not timed.
fixcoef auto_start() {
    fixcoef key{};
    initialize_data(&key);
    pixeli d{}, s{};
    autocompute_pixel(hd_frame().pixels.data(), kW, kH, &d, &s, &key, false, 0.0f, 0.0f);
    return key;
}

// The clean-up on the HD frame (flags 2 and 4), each reshaping step one call over its pixels.
void BM_Cleaner(benchmark::State& state) {
    const auto& f = hd_frame();
    const fixcoef start = auto_start();
    for (auto _ : state) {
        fixcoef key = start;
        pixeli d{}, s{};
        benchmark::DoNotOptimize(
            autocompute_cleaner(f.pixels.data(), kW, kH, &d, &s, &key, 0, 0, 0.1f, 0.2f, 8, 6));
    }
}
BENCHMARK(BM_Cleaner)->Unit(benchmark::kMillisecond);

// The same clean-up with one operator call and one repair per qualifying pixel.
void BM_Cleaner_OneCallPerPixel(benchmark::State& state) {
    const auto& f = hd_frame();
    const fixcoef start = auto_start();
    const size_t n = f.pixels.size();
    for (auto _ : state) {
        fixcoef key = start;
        // Keying runs in place on this copy, because the original colours are needed again for the
        // reshaping below.
        std::vector<pixeli> a = f.pixels;
        korvcoef_begin(&key);
        doKorvProc(a.data(), a.data(), nullptr, nullptr, kW, kH, &key, nullptr);
        korvcoef_finish(&key);
        // Keeps the alpha as keyed, since the defocus overwrites the alpha in a and the tests
        // below compare the two.
        const std::vector<pixeli> b = a;
        doDefocusMask(a.data(), kW, kH, 8, 1, 0.1f);
        long calls = 0;
        for (size_t i = 0; i < n; ++i) {
            const float ka = b[i].a / 65535.0f, d = a[i].a / 65535.0f;
            // Picks pixels above 0.2 whose alpha rose in the defocus: 0.5 rising to 0.6 qualifies,
            // 0.1 rising to 0.3 does not.
            if (ka > 0.2f && d > ka) {
                // The operator gets the source colour, not the keyed one, through a local copy
                // that keeps the shared frame unchanged.
                pixeli p = f.pixels[i];
                dnt_out(&p, 1, 1, &key);
                remove_inconsistence(2, &key);
                ++calls;
            }
        }
        // This second defocus works on the mask the first one left in a. b is not refreshed, so ka
        // is still the alpha from before any reshaping.
        doDefocusMask(a.data(), kW, kH, 8, 0, 0.1f);
        for (size_t i = 0; i < n; ++i) {
            const float ka = b[i].a / 65535.0f, d = a[i].a / 65535.0f;
            // The opposite case: a nearly opaque pixel whose alpha fell, such as 0.95 going to
            // 0.9. It is pushed with jut_in and repaired with mode 0 instead of 2.
            if (ka > 0.8f && ka > d) {
                pixeli p = f.pixels[i];
                jut_in(&p, 1, 1, &key);
                remove_inconsistence(0, &key);
                ++calls;
            }
        }
        state.counters["calls"] = double(calls);
        benchmark::DoNotOptimize(key.outer_radius[0]);
    }
}
BENCHMARK(BM_Cleaner_OneCallPerPixel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
