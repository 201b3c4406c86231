// The output world goes to a file in one pass, in the file's own channel type: the file must
// hold exactly the pixels it held when the world was read back as floats and the library
// converted those, for every world depth and every format, on any number of the library's
// threads; and the input world must be filled the same on any number of them.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/cli/image_io.h"
#include "host/cli/world_convert.h"
#include "host/world.h"

namespace {

namespace fs = std::filesystem;
using korv::cli::Depth;
using korv::cli::FileLayout;
using korv::host::World;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Every value an integer channel can hold, somewhere in each channel, alpha included; for
// float worlds, the values a float frame or a damaged file brings (out of range, NaN,
// infinities, the smallest numbers) between in-range ones.
std::unique_ptr<World> edgeWorld(Depth depth) {
    const PF_PixelFormat format = korv::cli::formatOf(depth);
    const int width = 263, height = depth == Depth::Sixteen ? 250 : 7;  // 16-bit: all 65536
    auto w = World::make(width, height, format);
    const float floats[] = {0.0f,   1.0f,  0.5f,   -0.25f, 1.75f,  kNaN,     -kNaN,
                            kInf,   -kInf, 1e-40f, 0.1f,   0.999f, 1.00001f, 65535.0f / 65536,
                            0.333f, 3e38f, -3e38f, 0.7071f};
    const size_t nFloats = sizeof floats / sizeof floats[0];
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            switch (format) {
                case PF_PixelFormat_ARGB128:
                    w->at<PF_PixelFloat>(x, y) = {floats[i % nFloats], floats[(i / 3) % nFloats],
                                                  floats[(i / 7) % nFloats],
                                                  floats[(i + 5) % nFloats]};
                    break;
                case PF_PixelFormat_ARGB64: {
                    const auto v = [&](size_t k) { return A_u_short((i * 4 + k) % 65536); };
                    w->at<PF_Pixel16>(x, y) = {v(0), v(1), v(2), v(3)};
                    break;
                }
                default: {
                    const auto v = [&](size_t k) { return A_u_char((i * 5 + k * 61) % 256); };
                    w->at<PF_Pixel>(x, y) = {v(0), v(1), v(2), v(3)};
                }
            }
        }
    return w;
}

// A file's pixels in its own type, and that type.
struct Stored {
    std::string type;
    int channels = 0;
    std::vector<unsigned char> bytes;
};

Stored stored(const std::string& path) {
    Stored s;
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) return s;
    s.type = in->spec().format.c_str();
    s.channels = in->spec().nchannels;
    s.bytes.resize(in->spec().image_bytes());
    if (!in->read_image(0, 0, 0, s.channels, in->spec().format, s.bytes.data())) s.bytes.clear();
    return s;
}

// The file as written before: the world as floats, premultiplied for EXR, handed to the
// library as floats for it to convert.
void writeThroughFloats(const std::string& path, const World& w, Depth depth) {
    const korv::cli::Image img = korv::cli::readWorld(w);
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out);
    const std::string format = out->format_name();
    const OIIO::TypeDesc type = depth == Depth::Eight ? OIIO::TypeDesc::UINT8
                                : depth == Depth::Sixteen || format == "png"
                                    ? OIIO::TypeDesc::UINT16
                                    : OIIO::TypeDesc::FLOAT;
    const bool alpha = out->supports("alpha");
    OIIO::ImageSpec spec(img.width, img.height, alpha ? 4 : 3, type);
    std::vector<float> px = img.rgba;
    if (alpha) {
        spec.alpha_channel = 3;
        if (format == "openexr") {
            for (size_t i = 0; i < px.size(); i += 4)
                for (int c = 0; c < 3; ++c) px[i + c] *= px[i + 3];
        } else {
            spec.attribute("oiio:UnassociatedAlpha", 1);
        }
    }
    ASSERT_TRUE(out->open(path, spec));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, px.data(), 4 * sizeof(float)));
    ASSERT_TRUE(out->close());
}

class CliConvert : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("korv_cli_convert_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        OIIO::attribute("threads", 1);
        if (!HasFailure()) fs::remove_all(dir_);
    }
    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

TEST_F(CliConvert, EveryDepthAndFormatHoldsThePixelsTheLibraryMadeFromFloats) {
    const struct {
        Depth depth;
        const char* name;
    } depths[] = {{Depth::Eight, "8"}, {Depth::Sixteen, "16"}, {Depth::Float, "float"}};
    for (const auto& d : depths) {
        const auto world = edgeWorld(d.depth);
        ASSERT_TRUE(world);
        // PPM holds no alpha; DPX and EXR are handed floats at 8 and 16 bits.
        for (const char* ext : {"png", "tif", "exr", "dpx", "ppm"}) {
            const std::string what = std::string(ext) + " at " + d.name;
            const std::string before = at(std::string("before.") + ext);
            const std::string now = at(std::string("now.") + ext);
            writeThroughFloats(before, *world, d.depth);
            const Stored expected = stored(before);
            ASSERT_FALSE(expected.bytes.empty()) << what;
            for (const int threads : {1, 4}) {
                OIIO::attribute("threads", threads);
                korv::cli::writePixels(
                    now, korv::cli::filePixels(*world, korv::cli::fileLayout(now, d.depth)));
                const Stored got = stored(now);
                EXPECT_EQ(got.type, expected.type) << what;
                EXPECT_EQ(got.channels, expected.channels) << what;
                EXPECT_TRUE(got.bytes == expected.bytes) << what << " on " << threads << " threads";
            }
        }
    }
}

TEST_F(CliConvert, AnImageOfFloatsHoldsThePixelsTheLibraryMadeFromThem) {
    // writeImage, for pictures that are no world (the effect controls): the same floats the
    // world gives, through the same layout.
    const auto world = edgeWorld(Depth::Float);
    const korv::cli::Image img = korv::cli::readWorld(*world);
    for (const Depth depth : {Depth::Eight, Depth::Sixteen, Depth::Float})
        for (const char* ext : {"png", "tif", "exr"}) {
            const std::string before = at(std::string("before.") + ext);
            const std::string now = at(std::string("now.") + ext);
            writeThroughFloats(before, *world, depth);
            korv::cli::writeImage(now, img, depth);
            EXPECT_TRUE(stored(now).bytes == stored(before).bytes) << ext;
        }
}

TEST_F(CliConvert, TheInputWorldIsFilledTheSameOnAnyNumberOfThreads) {
    const auto source = edgeWorld(Depth::Float);
    const korv::cli::Image img = korv::cli::readWorld(*source);
    for (const Depth depth : {Depth::Eight, Depth::Sixteen, Depth::Float}) {
        const PF_PixelFormat format = korv::cli::formatOf(depth);
        OIIO::attribute("threads", 1);
        auto one = World::make(img.width, img.height, format);
        korv::cli::fillWorld(*one, img);
        OIIO::attribute("threads", 4);
        auto four = World::make(img.width, img.height, format);
        korv::cli::fillWorld(*four, img);
        for (int y = 0; y < img.height; ++y)
            ASSERT_EQ(std::memcmp(one->row(y), four->row(y),
                                  size_t(img.width) * size_t(one->bytesPerPixel())),
                      0)
                << "row " << y;
        EXPECT_TRUE(four->paddingIntact());
    }
}

}  // namespace
