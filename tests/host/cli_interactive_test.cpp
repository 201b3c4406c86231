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

// A green screen with sensor noise and a skin-toned disc at (80, 60), radius 35.
Ppm noisyGreenScreen() {
    Ppm p;
    p.width = 160;
    p.height = 120;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-14, 14);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const bool disc = std::hypot(x - 80, y - 60) <= 35;
            const int c[3] = {disc ? 225 : 40, disc ? 175 : 190, disc ? 150 : 70};
            for (int v : c) p.rgb.push_back(uint8_t(std::clamp(v + noise(random), 0, 255)));
        }
    return p;
}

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

    // Backing pixels (outside radius 45) not keyed to 0, and core pixels (inside radius 25)
    // not opaque.
    static std::pair<int, int> faults(const Ppm& matte) {
        int backing = 0, core = 0;
        for (int y = 0; y < matte.height; ++y)
            for (int x = 0; x < matte.width; ++x) {
                const double d = std::hypot(x - 80, y - 60);
                if (d > 45 && matte.red(x, y) != 0) ++backing;
                if (d < 25 && matte.red(x, y) != 255) ++core;
            }
        return {backing, core};
    }

    fs::path program_, dir_;
};

TEST_F(CliInteractive, StrokesKeyANoisyScreenThatTheBackingAloneLeavesTranslucent) {
    writePpm(dir_ / "noisy.ppm", noisyGreenScreen());
    Outcome r = run("noisy.ppm --backing 40,190,70 --matte backing.ppm -o a.png");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto [backingOnly, coreOnly] = faults(readPpm(dir_ / "backing.ppm"));
    EXPECT_GT(backingOnly, 1000) << "one picked colour leaves the noisy backing leaking";
    EXPECT_GT(coreOnly, 100) << "and the face translucent";

    r =
        run("noisy.ppm --stroke 'Select BG Color:0,0,159,20' --stroke 'Clean BG Noise:0,0,159,20'"
            " --stroke 'Clean BG Noise:0,100,159,119' --stroke 'Clean BG Noise:0,0,30,119'"
            " --stroke 'Clean FG Noise:60,40,100,80' --save-state key.state"
            " --matte strokes.ppm -o b.png");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto [backing, core] = faults(readPpm(dir_ / "strokes.ppm"));
    EXPECT_EQ(backing, 0);
    EXPECT_EQ(core, 0);

    // The saved state keys the same frame alike without any stroke.
    r = run("noisy.ppm --load-state key.state --matte again.ppm -o c.png");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readPpm(dir_ / "again.ppm").rgb, readPpm(dir_ / "strokes.ppm").rgb);
}

TEST_F(CliInteractive, StrokesKeyTheBuiltInFrame) {
    const Outcome r =
        run("--stroke 'Select BG Color:5,5,60,30' --stroke 'Clean BG Noise:5,5,315,30'"
            " --stroke '1:10,10 12,12' --matte m.ppm -o k.png");
    ASSERT_EQ(r.status, 0) << r.err;
    const Ppm m = readPpm(dir_ / "m.ppm");
    ASSERT_EQ(m.width, 320);
    EXPECT_EQ(m.red(5, 5), 0);
    EXPECT_EQ(m.red(m.width - 5, 50), 0);
    EXPECT_EQ(m.red(100, 90), 255) << "the red disc";
    EXPECT_EQ(m.red(230, 90), 255) << "the grey block";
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

// The largest alpha (0..255) outside radius 45 of the disc.
int backingPeak(const Ppm& m) {
    int peak = 0;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            if (std::hypot(x - 80, y - 60) > 45) peak = std::max<int>(peak, m.red(x, y));
    return peak;
}

TEST_F(CliInteractive, AutoComputeKeysTheNoisyScreenBetterThanTheBackingAlone) {
    writePpm(dir_ / "noisy.ppm", noisyGreenScreen());
    Outcome r = run("noisy.ppm --backing 40,190,70 --matte backing.ppm -o a.png");
    ASSERT_EQ(r.status, 0) << r.err;
    const Ppm plain = readPpm(dir_ / "backing.ppm");
    r = run("noisy.ppm --auto --matte auto.ppm -o b.png");
    ASSERT_EQ(r.status, 0) << r.err;
    const Ppm automatic = readPpm(dir_ / "auto.ppm");
    EXPECT_EQ(faults(automatic).second, 0) << "the face is opaque";
    EXPECT_GT(faults(plain).second, 100);
    EXPECT_LT(backingPeak(automatic), backingPeak(plain));
    // Auto Compute, then one stroke over the noise: the backing is clear.
    r =
        run("noisy.ppm --auto --stroke 'Clean BG Noise:0,0,159,20'"
            " --stroke 'Clean BG Noise:0,100,159,119' --matte refined.ppm -o c.png");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto [backing, core] = faults(readPpm(dir_ / "refined.ppm"));
    EXPECT_EQ(backing, 0);
    EXPECT_EQ(core, 0);
    // On the built-in frame as well.
    r = run("--auto --stroke 'Clean BG Noise:5,5,315,30' --matte m.ppm -o k.png");
    ASSERT_EQ(r.status, 0) << r.err;
    const Ppm m = readPpm(dir_ / "m.ppm");
    EXPECT_EQ(m.red(5, 5), 0);
    EXPECT_EQ(m.red(m.width - 5, 50), 0);
    EXPECT_EQ(m.red(100, 90), 255) << "the red disc";
    EXPECT_EQ(m.red(230, 90), 255) << "the grey block";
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
    const Outcome r = run("--load-state fresh.state --backing 40,190,70 --matte m.ppm -o x.png");
    ASSERT_EQ(r.status, 0) << r.err;
    const Ppm m = readPpm(dir_ / "m.ppm");
    EXPECT_EQ(m.red(5, 5), 0) << "the backing is keyed";
    EXPECT_EQ(m.red(100, 90), 255) << "the red disc stays";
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
