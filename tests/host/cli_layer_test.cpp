// korvanta-host's --layer: a picture checked out to the effect as a layer parameter, at the
// input's size and depth, and the refusals that name what is wrong.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Drives the built korvanta-host through a shell inside a private temporary directory and judges
// it by exit status, error text and the files it leaves. SetUp's first run writes frame.png, which
// the tests then hand back as a layer picture. Every run replaces err_, so a message must be
// checked before the next run starts.
class CliLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        // Two steps up from the plugin file, then down into host: /b/plugin/x gives
        // /b/host/korvanta-host.
        program_ =
            fs::path(KORV_PLUGIN_PATH).parent_path().parent_path() / "host" / "korvanta-host";
        // The skip returns before dir_ is set, so TearDown finds it empty and removes nothing.
        if (!fs::exists(program_)) GTEST_SKIP() << "korvanta-host is not built";
        // The process id keeps test processes running side by side apart; a directory left under a
        // reused id is cleared first.
        dir_ = fs::temp_directory_path() / ("korv_cli_layer_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ASSERT_EQ(run("-o frame.png"), 0) << err_;
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // args goes to the shell as it stands, so callers must quote names that hold spaces. The
    // result is the raw status from std::system, good only for telling zero from nonzero; a run
    // cut off by timeout is nonzero too.
    int run(const std::string& args) {
        std::ostringstream cmd;
        cmd << "cd '" << dir_.string() << "' && timeout 60 " << program_ << " --plugin "
            << fs::path(KORV_PLUGIN_PATH) << " " << args << " > run.out 2> run.err";
        const int status = std::system(cmd.str().c_str());
        std::ifstream in(dir_ / "run.err");
        err_.assign(std::istreambuf_iterator<char>(in), {});
        return status;
    }

    std::string bytes(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        // A file that is missing reads as an empty string, so check the run's status before
        // comparing.
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // A white picture of the given size (binary PPM).
    void whitePicture(const std::string& name, int w, int h) const {
        std::ofstream out(dir_ / name, std::ios::binary);
        // Three bytes a pixel: 40 x 20 gives 2400 bytes of 0xff. The cast comes first so that the
        // product is not formed in int.
        out << "P6\n" << w << " " << h << "\n255\n" << std::string(size_t(w) * h * 3, '\xff');
    }

    fs::path program_, dir_;
    std::string err_;
};

TEST_F(CliLayer, ABackgroundLayerReachesTheLightWrap) {
    const std::string wrap = " --set 'Enable Light Wrap=on' --set 'Comp Mode=Screen'";
    ASSERT_EQ(run("-o plain.png"), 0) << err_;
    // Without a layer the wrap has nothing to wrap, and the user is told.
    ASSERT_EQ(run("-o nolayer.png" + wrap), 0) << err_;
    EXPECT_EQ(bytes("nolayer.png"), bytes("plain.png"));
    EXPECT_NE(err_.find("\"Enable Light Wrap\" is on but no --layer"), std::string::npos) << err_;
    EXPECT_EQ(err_.find("Enable Color Matcher"), std::string::npos) << err_;
    ASSERT_EQ(run("-o matcher.png --set 'Enable Color Matcher=on'"), 0) << err_;
    EXPECT_NE(err_.find("\"Enable Color Matcher\" is on but no --layer"), std::string::npos)
        << err_;
    ASSERT_EQ(run("-o same.png --layer 'Background Layer=frame.png'" + wrap), 0) << err_;
    EXPECT_NE(bytes("same.png"), bytes("plain.png"));
    EXPECT_EQ(err_.find("is on but no --layer"), std::string::npos) << err_;
    // A smaller picture is taken as well (centred, not scaled), and at 16 bits.
    whitePicture("small.ppm", 40, 20);
    // The lower-case name must find the same parameter.
    ASSERT_EQ(run("-o small.png --layer 'background layer=small.ppm'" + wrap), 0) << err_;
    EXPECT_EQ(err_.find("is on but no --layer"), std::string::npos) << err_;
    EXPECT_NE(bytes("small.png"), bytes("plain.png"));
    EXPECT_NE(bytes("small.png"), bytes("same.png"));
    ASSERT_EQ(run("--depth 16 -o deep.tif --layer 'Background Layer=small.ppm'" + wrap), 0) << err_;
}

TEST_F(CliLayer, RefusalsNameWhatIsWrong) {
    struct Case {
        const char* args;
        const char* named;
    };
    // frame.png exists, so the first case can fail only for its misspelt name.
    const Case cases[] = {
        {"--layer 'Backgrnd=frame.png'", "Backgrnd"},
        {"--layer 'Background Layer'", "NAME=FILE"},
        {"--layer 'Background Layer=missing.png'", "missing.png"},
        {"--layer 'Background Layer=bg.####.png'", "bg.####.png"},
        {"--layer 'Background Layer=frame.png' --layer 'Background Layer=frame.png'", "twice"},
        {"--layer", "--layer"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(run(std::string("-o out.png ") + c.args), 0) << c.args;
        EXPECT_NE(err_.find(c.named), std::string::npos) << c.args << "\n" << err_;
    }
    // All cases share one output name, so a single look at the end covers them.
    EXPECT_FALSE(fs::exists(dir_ / "out.png"));
}

}  // namespace
