// korvanta-host's side of a UHD frame: the output world into a file's pixels, as the program
// does it (one pass into the file's channel type) and as it did (back to floats, the library
// converting them while it writes); a 16-bit PNG encoded at several levels; the input world
// filled. On the image library's threads as the program runs them (arg: how many).
// Reports ms per frame.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/cli/image_io.h"
#include "host/cli/world_convert.h"
#include "host/world.h"

namespace {

using korv::cli::Depth;
using korv::cli::FileLayout;
using korv::host::World;

constexpr int kW = 3840, kH = 2160;

// A keyed frame: a noisy screen gone transparent, an opaque disc, a soft edge between.
std::unique_ptr<World> keyedWorld(Depth depth) {
    auto w = World::make(kW, kH, korv::cli::formatOf(depth));
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float dx = float(x - 1900), dy = float(y - 1080);
            const float a = std::clamp((700.0f - std::sqrt(dx * dx + dy * dy)) / 40.0f, 0.0f, 1.0f);
            const float c[4] = {(0.8f + noise(rng)) * a, (0.3f + noise(rng)) * a,
                                (0.2f + noise(rng)) * a, a};
            switch (depth) {
                case Depth::Float:
                    w->at<PF_PixelFloat>(x, y) = {c[3], c[0], c[1], c[2]};
                    break;
                case Depth::Sixteen:
                    w->at<PF_Pixel16>(x, y) = {A_u_short(c[3] * 32768), A_u_short(c[0] * 32768),
                                               A_u_short(c[1] * 32768), A_u_short(c[2] * 32768)};
                    break;
                default:
                    w->at<PF_Pixel>(x, y) = {A_u_char(c[3] * 255), A_u_char(c[0] * 255),
                                             A_u_char(c[1] * 255), A_u_char(c[2] * 255)};
            }
        }
    return w;
}

const World& world(Depth depth) {
    static std::unique_ptr<World> worlds[3];
    auto& w = worlds[depth == Depth::Float ? 2 : depth == Depth::Sixteen ? 1 : 0];
    if (!w) w = keyedWorld(depth);
    return *w;
}

// Encoded in memory, as the program does before putting the file in place.
size_t encode(const std::string& name, const void* data, OIIO::TypeDesc given, OIIO::TypeDesc file,
              int level) {
    std::vector<unsigned char> bytes;
    bytes.reserve(size_t(kW) * kH * 4 * file.size() + (1 << 20));
    OIIO::Filesystem::IOVecOutput proxy(bytes);
    auto out = OIIO::ImageOutput::create(name);
    OIIO::ImageSpec spec(kW, kH, 4, file);
    spec.alpha_channel = 3;
    spec.attribute("png:compressionLevel", level);
    out->set_ioproxy(&proxy);
    out->open(name, spec);
    out->write_image(given, data);
    out->close();
    return bytes.size();
}

struct Case {
    Depth depth;
    const char* file;
};
const Case kCases[] = {{Depth::Sixteen, "k.png"}, {Depth::Eight, "k.png"}, {Depth::Float, "k.exr"}};

// The output world into the file's own channel type, in one pass.
void BM_FilePixels(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    OIIO::attribute("threads", int(state.range(1)));
    const World& w = world(c.depth);
    const FileLayout layout = korv::cli::fileLayout(c.file, c.depth);
    for (auto _ : state) benchmark::DoNotOptimize(korv::cli::filePixels(w, layout).bytes.data());
    state.SetLabel(std::string(c.file) + (c.depth == Depth::Float     ? " float"
                                          : c.depth == Depth::Sixteen ? " 16-bit"
                                                                      : " 8-bit"));
}
BENCHMARK(BM_FilePixels)
    ->ArgsProduct({{0, 1, 2}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same frame to an uncompressed PNG, handed over in its own type and as floats: what the
// writer's own conversion costs on top of the encoding.
void BM_PngHandedOver(benchmark::State& state) {
    const bool floats = state.range(0) != 0;
    OIIO::attribute("threads", int(state.range(1)));
    const World& w = world(Depth::Sixteen);
    const korv::cli::Image img = korv::cli::readWorld(w);
    const auto px = korv::cli::filePixels(w, korv::cli::fileLayout("k.png", Depth::Sixteen));
    for (auto _ : state)
        benchmark::DoNotOptimize(floats ? encode("k.png", img.rgba.data(), OIIO::TypeDesc::FLOAT,
                                                 OIIO::TypeDesc::UINT16, 0)
                                        : encode("k.png", px.bytes.data(), OIIO::TypeDesc::UINT16,
                                                 OIIO::TypeDesc::UINT16, 0));
    state.SetLabel(floats ? "floats, converted by the writer" : "16-bit, as stored");
}
BENCHMARK(BM_PngHandedOver)
    ->ArgsProduct({{0, 1}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A 16-bit UHD PNG encoded as the program encodes it, at zlib levels 0, 1 (the default) and 6
// (the library's default); reports the file's size.
void BM_PngLevel(benchmark::State& state) {
    const int level = int(state.range(0));
    const auto px = korv::cli::filePixels(world(Depth::Sixteen),
                                          korv::cli::fileLayout("k.png", Depth::Sixteen));
    for (auto _ : state) {
        state.PauseTiming();
        korv::cli::FilePixels copy = px;
        state.ResumeTiming();
        benchmark::DoNotOptimize(korv::cli::EncodedFile("k.png", std::move(copy), level));
    }
}
BENCHMARK(BM_PngLevel)->Arg(0)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

// The input world filled from the frame as read.
void BM_FillWorld(benchmark::State& state) {
    const Depth depth = state.range(0) == 0 ? Depth::Sixteen : Depth::Float;
    OIIO::attribute("threads", int(state.range(1)));
    const korv::cli::Image img = korv::cli::readWorld(world(Depth::Float));
    auto w = World::make(kW, kH, korv::cli::formatOf(depth));
    for (auto _ : state) korv::cli::fillWorld(*w, img);
    state.SetLabel(depth == Depth::Float ? "float" : "16-bit");
}
BENCHMARK(BM_FillWorld)
    ->ArgsProduct({{0, 1}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
