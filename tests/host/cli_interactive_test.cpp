// korvanta-host's interactive keying: strokes and Auto Compute from the command line, changes
// announced to the effect, and the picture of the effect controls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/support/cli_images.h"
#include "host/support/korv_flat_state.h"
#include "host/support/render_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace korv::test;

struct Ppm {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint8_t red(int x, int y) const { return rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

Ppm readPpm(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    Ppm p;
    std::string magic;
    int maxval = 0;
    in >> magic >> p.width >> p.height >> maxval;
    in.get();
    p.rgb.resize(size_t(std::max(p.width, 0)) * size_t(std::max(p.height, 0)) * 3);
    in.read(reinterpret_cast<char*>(p.rgb.data()), std::streamsize(p.rgb.size()));
    EXPECT_TRUE(in.good() && magic == "P6" && maxval == 255) << path;
    return p;
}

void writePpm(const fs::path& path, const Ppm& p) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << p.width << " " << p.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(p.rgb.data()), std::streamsize(p.rgb.size()));
}

// The alpha channel of a 16-bit keyed file, as written.
struct Alpha16 {
    int width = 0, height = 0;
    std::vector<uint16_t> a;
    uint16_t at(int x, int y) const { return a[size_t(y) * size_t(width) + size_t(x)]; }
};

Alpha16 readAlpha16(const fs::path& path) {
    oneImageThread();
    Alpha16 m;
    auto in = OIIO::ImageInput::open(path.string());
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return m;
    }
    const OIIO::ImageSpec& spec = in->spec();
    EXPECT_EQ(spec.format, OIIO::TypeDesc::UINT16) << path;
    EXPECT_EQ(spec.nchannels, 4) << path;
    m.width = spec.width;
    m.height = spec.height;
    m.a.resize(size_t(m.width) * size_t(m.height));
    EXPECT_TRUE(in->read_image(0, 0, 3, 4, OIIO::TypeDesc::UINT16, m.a.data())) << path;
    return m;
}

// The noise-free screen and subject colours of the noisy frame, 0..255.
constexpr int kScreen[3] = {40, 190, 70}, kSkin[3] = {225, 175, 150};
constexpr int kNoise = 14;  // each channel of each pixel moves by up to this, evenly spread

// A green screen with sensor noise and a skin-toned disc at (80, 60), radius 35.
Rgba noisyGreenScreen() {
    Rgba p;
    p.width = 160;
    p.height = 120;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-kNoise, kNoise);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const int* c = std::hypot(x - 80, y - 60) <= 35 ? kSkin : kScreen;
            for (int i = 0; i < 3; ++i)
                p.px.push_back(float(std::clamp(c[i] + noise(random), 0, 255)) / 255.0f);
            p.px.push_back(1.0f);
        }
    return p;
}

// Every backing pixel the tests check (outside radius 45 of the disc), stroked with "Clean BG
// Noise": strips around the disc's square and the square's four corners, none of them
// touching the disc.
const char* const kCleanTheWholeBacking =
    " --stroke 'Clean BG Noise:0,0,159,24' --stroke 'Clean BG Noise:0,96,159,119'"
    " --stroke 'Clean BG Noise:0,25,44,95' --stroke 'Clean BG Noise:116,25,159,95'"
    " --stroke 'Clean BG Noise:45,25,51,31' --stroke 'Clean BG Noise:109,25,115,31'"
    " --stroke 'Clean BG Noise:45,89,51,95' --stroke 'Clean BG Noise:109,89,115,95'";

struct Outcome {
    int status = 0;
    std::string err;
};

class CliInteractive : public ::testing::Test {
  protected:
    void SetUp() override {
        program_ =
            fs::path(KORV_PLUGIN_PATH).parent_path().parent_path() / "host" / "korvanta-host";
        if (!fs::exists(program_)) GTEST_SKIP() << "korvanta-host is not built";
        dir_ = fs::temp_directory_path() / ("korv_cli_interactive_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    Outcome run(const std::string& args) {
        std::ostringstream cmd;
        cmd << "cd '" << dir_.string() << "' && timeout 120 " << program_ << " --plugin "
            << fs::path(KORV_PLUGIN_PATH) << " " << args << " > run.out 2> run.err";
        Outcome r;
        r.status = std::system(cmd.str().c_str());
        std::ifstream in(dir_ / "run.err");
        r.err.assign(std::istreambuf_iterator<char>(in), {});
        return r;
    }
    // Writes the noisy frame as a 16-bit PNG, so that it is keyed and written at 16 bits.
    void writeNoisyScreen() {
        ASSERT_TRUE(
            writeRgba((dir_ / "noisy.png").string(), noisyGreenScreen(), OIIO::TypeDesc::UINT16));
    }
    // Keys with `args` and reads the keyed file's alpha.
    Alpha16 key(const std::string& args) {
        const Outcome r = run(args + " -o keyed.png");
        EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
        return r.status == 0 ? readAlpha16(dir_ / "keyed.png") : Alpha16{};
    }

    fs::path program_, dir_;
};

// The noisy frame's backing (outside radius 45 of the disc) and the subject's core (inside
// radius 25).
struct NoisyKey {
    int backingNotClear = 0, coreNotOpaque = 0;
    int backingPeak = 0;
    double backingMean = 0;
};
NoisyKey noisyKey(const Alpha16& m) {
    NoisyKey k;
    int backing = 0;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            const double d = std::hypot(x - 80, y - 60);
            const int a = m.at(x, y);
            if (d > 45) {
                ++backing;
                k.backingNotClear += a != 0;
                k.backingPeak = std::max(k.backingPeak, a);
                k.backingMean += a;
            }
            if (d < 25) k.coreNotOpaque += a != 65535;
        }
    if (backing > 0) k.backingMean /= backing;
    return k;
}

TEST_F(CliInteractive, StrokesKeyANoisyScreenThatTheBackingAloneLeavesTranslucent) {
    writeNoisyScreen();
    const NoisyKey plain = noisyKey(key("noisy.png --backing 40,190,70"));
    EXPECT_GT(plain.backingNotClear, 10000) << "one picked colour leaves the noisy backing leaking";
    EXPECT_GT(plain.coreNotOpaque, 100) << "and the face translucent";

    const Alpha16 stroked =
        key("noisy.png --stroke 'Select BG Color:0,0,159,20'" + std::string(kCleanTheWholeBacking) +
            " --stroke 'Clean FG Noise:60,40,100,80' --save-state key.state");
    const NoisyKey k = noisyKey(stroked);
    EXPECT_EQ(k.backingNotClear, 0) << "peak " << k.backingPeak;
    EXPECT_EQ(k.coreNotOpaque, 0);

    // The saved state keys the same frame alike without any stroke.
    EXPECT_EQ(key("noisy.png --load-state key.state").a, stroked.a);
}

TEST_F(CliInteractive, AutoComputeKeysTheNoisyScreenBetterThanTheBackingAlone) {
    writeNoisyScreen();
    const NoisyKey plain = noisyKey(key("noisy.png --backing 40,190,70"));
    const Alpha16 automatic = key("noisy.png --auto");
    const NoisyKey k = noisyKey(automatic);
    EXPECT_EQ(k.coreNotOpaque, 0) << "the face is opaque";
    EXPECT_GT(plain.coreNotOpaque, 100);
    EXPECT_LT(k.backingPeak, plain.backingPeak);
    EXPECT_LT(k.backingMean, plain.backingMean / 2);
    // Auto Compute alone cleans the backing only as far as its fixed inner shell reaches (2550
    // of 65535 from the detected colour, about 10 of 255); it has no background pass. The
    // noise here moves a pixel about 14 of 255 from the screen colour on average, so most of
    // the backing stays faintly translucent. Within 8 of 255 of the screen it is clear.
    const Rgba frame = noisyGreenScreen();
    int nearScreen = 0, nearScreenNotClear = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            if (std::hypot(x - 80, y - 60) <= 45) continue;
            double d2 = 0;
            for (int c = 0; c < 3; ++c) {
                const double e = frame.at(x, y)[c] * 255.0 - kScreen[c];
                d2 += e * e;
            }
            if (d2 > 8.0 * 8.0) continue;
            ++nearScreen;
            nearScreenNotClear += automatic.at(x, y) != 0;
        }
    EXPECT_GT(nearScreen, 500);
    EXPECT_EQ(nearScreenNotClear, 0);

    // Auto Compute, then "Clean BG Noise" over the backing: the backing is clear.
    const NoisyKey refined = noisyKey(key("noisy.png --auto" + std::string(kCleanTheWholeBacking)));
    EXPECT_EQ(refined.backingNotClear, 0) << "peak " << refined.backingPeak;
    EXPECT_EQ(refined.coreNotOpaque, 0);
}

// The built-in frame (320 x 180): a flat green screen, a red disc at (100, 90) radius 50, a
// grey block over x 190..279, y 40..139, and a strip fading from the green to white over
// x 20..299, y 150..169.
struct BuiltInKey {
    int backingNotClear = 0, coreNotOpaque = 0;
    int backingLow = 65535, backingHigh = 0;
};
BuiltInKey builtInKey(const Alpha16& m) {
    BuiltInKey k;
    EXPECT_EQ(m.width, 320);
    EXPECT_EQ(m.height, 180);
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            const double d = std::hypot(x - 100, y - 90);
            const int a = m.at(x, y);
            const bool block = x >= 188 && x < 282 && y >= 38 && y < 142;
            const bool strip = x >= 18 && x < 302 && y >= 148 && y < 172;
            if (d > 52 && !block && !strip) {
                k.backingNotClear += a != 0;
                k.backingLow = std::min(k.backingLow, a);
                k.backingHigh = std::max(k.backingHigh, a);
            }
            const bool core = d < 45 || (x >= 195 && x < 275 && y >= 45 && y < 135);
            if (core) k.coreNotOpaque += a != 65535;
        }
    return k;
}

TEST_F(CliInteractive, StrokesKeyTheBuiltInFrame) {
    const BuiltInKey k =
        builtInKey(key("--depth 16 --stroke 'Select BG Color:5,5,60,30'"
                       " --stroke 'Clean BG Noise:5,5,315,30' --stroke '1:10,10 12,12'"));
    EXPECT_EQ(k.backingNotClear, 0) << "peak " << k.backingHigh;
    EXPECT_EQ(k.coreNotOpaque, 0) << "the red disc and the grey block";
}

TEST_F(CliInteractive, AutoComputeAloneKeysTheBuiltInFrameNearlyClear) {
    const BuiltInKey automatic = builtInKey(key("--depth 16 --auto"));
    EXPECT_EQ(automatic.coreNotOpaque, 0) << "the red disc and the grey block";
    // The detected colour is the mean of every pixel of the screen's hue, and the strip's
    // lighter greens share it: the mean lies about 4,000 of 65535 from the screen, past the
    // fixed inner shell (2550), so the flat screen keys to one small alpha, not to 0.
    EXPECT_EQ(automatic.backingLow, automatic.backingHigh) << "one colour, one alpha";
    EXPECT_LE(automatic.backingHigh, 65535 / 64);
    // One "Clean BG Noise" stroke over the screen clears it.
    const BuiltInKey refined =
        builtInKey(key("--depth 16 --auto --stroke 'Clean BG Noise:5,5,315,30'"));
    EXPECT_EQ(refined.backingNotClear, 0) << "peak " << refined.backingHigh;
    EXPECT_EQ(refined.coreNotOpaque, 0);
}

TEST_F(CliInteractive, RefusalsAndWrongStrokesAreNamed) {
    struct Case {
        const char* args;
        const char* says;
    } cases[] = {
        {"--stroke 'Magic Wand:1,1,5,5' -o x.png", "\"Magic Wand\" is no tool"},
        {"--stroke 'Clean BG Noise:1,1,5' -o x.png", "\"1,1,5\" is not a point"},
        {"--stroke 'Clean BG Noise:a,1 2,2' -o x.png", "\"a\" is not a pixel coordinate"},
        {"--stroke 'Select BG Color:-40,-40,2,2' -o x.png", "took no stroke"},
        {"--auto --sample-frame 3 -o x.png", "--sample-frame 3 is not a frame"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
    }
    // A frame with no screen: Auto Compute says so, and the run fails.
    Ppm grey;
    grey.width = 32;
    grey.height = 16;
    for (int i = 0; i < 32 * 16; ++i)
        for (int c : {120 + i % 32, 120 + i % 32, 100}) grey.rgb.push_back(uint8_t(c));
    writePpm(dir_ / "grey.ppm", grey);
    const Outcome r = run("grey.ppm --auto -o x.png");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("--auto: Auto Compute: no backing found"), std::string::npos) << r.err;
}

TEST_F(CliInteractive, ASupervisedParameterIsAnnouncedToTheEffect) {
    // A fresh state whose current tool is not "Select BG Color": the render itself takes no
    // base colour then, so only the announced change can make the key.
    std::vector<uint8_t> s;
    {
        Host host(KORV_PLUGIN_PATH);
        ASSERT_EQ(host.startUp(), PF_Err_NONE);
        ASSERT_EQ(host.saveArb(host.findParamById(korv::pid::Select), s), PF_Err_NONE);
        host.shutDown();
    }
    putU16(s, 2420, 2);
    std::ofstream(dir_ / "fresh.state", std::ios::binary)
        .write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size()));
    const BuiltInKey k = builtInKey(key("--load-state fresh.state --backing 40,190,70 --depth 16"));
    EXPECT_EQ(k.backingNotClear, 0) << "the backing is keyed";
    EXPECT_EQ(k.coreNotOpaque, 0) << "the red disc and the grey block stay";
}

std::vector<uint8_t> fileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(CliInteractive, AFineTuningSliderSetAfterItsStrokeMovesTheKey) {
    const std::string stroke = " --stroke 'Fine Tuning:100,160 104,160'";
    Outcome r = run("--backing 40,190,70" + stroke + " --save-state tuned.state -o a.png");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> tuned = fileBytes(dir_ / "tuned.state");
    ASSERT_EQ(tuned.size(), kFlatSize);
    EXPECT_EQ(getU16(tuned, 2420), 4);
    EXPECT_EQ(getU16(tuned, 2424), 1) << "armed";
    const float registered = std::bit_cast<float>(getU32(tuned, 24));
    EXPECT_GT(registered, 0.0f);
    r = run("--backing 40,190,70" + stroke + " --set Spill=0.9 --save-state moved.state -o b.png");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> moved = fileBytes(dir_ / "moved.state");
    ASSERT_EQ(moved.size(), kFlatSize);
    EXPECT_NE(moved, tuned);
    EXPECT_NEAR(std::bit_cast<float>(getU32(moved, 24)), 0.9f, 0.01f) << "the key took it";
}

TEST_F(CliInteractive, DrawControlsWritesTheWholePanel) {
    const Outcome r = run("--backing 40,190,70 --draw-controls panel.ppm -o k.png");
    ASSERT_EQ(r.status, 0) << r.err;
    const Ppm p = readPpm(dir_ / "panel.ppm");
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 566);
    // Not blank: the grids' buttons, the histogram and the text bring many colours, and each
    // control's band has some.
    std::vector<uint32_t> colours;
    for (size_t i = 0; i + 2 < p.rgb.size(); i += 3)
        colours.push_back(uint32_t(p.rgb[i]) << 16 | uint32_t(p.rgb[i + 1]) << 8 | p.rgb[i + 2]);
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    EXPECT_GT(colours.size(), 30u);
    const uint32_t background = 0x404040;
    for (int band : {24, 100, 176, 300, 344, 474}) {
        int drawn = 0;
        for (int y = band; y < band + 20; ++y)
            for (int x = 0; x < p.width; ++x) {
                const uint8_t* c = &p.rgb[(size_t(y) * size_t(p.width) + size_t(x)) * 3];
                drawn += (uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]) != background;
            }
        EXPECT_GT(drawn, 40) << "band at " << band;
    }
}

}  // namespace
