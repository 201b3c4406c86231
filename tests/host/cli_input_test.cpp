// korvanta-host's handling of the names and values it is given: each refused input is named in
// the error, and a name is never turned into a different file than the one meant.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path cliProgram() {
    const fs::path p =
        fs::path(KORV_PLUGIN_PATH).parent_path().parent_path() / "host" / "korvanta-host";
    return fs::exists(p) ? p : fs::path();
}

struct Outcome {
    int status = 0;
    std::string out, err;
};

class CliInput : public ::testing::Test {
  protected:
    void SetUp() override {
        program_ = cliProgram();
        if (program_.empty()) GTEST_SKIP() << "korvanta-host is not built";
        dir_ = fs::temp_directory_path() / ("korv_cli_input_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // One small keyed frame of the built-in picture serves as every input.
        ASSERT_EQ(run("-o " + quoted(dir_ / "frame.png")).status, 0);
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    static std::string quoted(const fs::path& p) {
        return std::string("'").append(p.string()).append("'");
    }

    // Runs the program with `args` in the test's folder; a guard ends a run that never stops.
    Outcome run(const std::string& args) {
        std::ostringstream cmd;
        cmd << "cd " << quoted(dir_) << " && timeout 60 " << program_ << " --plugin "
            << fs::path(KORV_PLUGIN_PATH) << " " << args << " > " << quoted(dir_ / "run.out")
            << " 2> " << quoted(dir_ / "run.err");
        Outcome r;
        r.status = std::system(cmd.str().c_str());
        r.out = text(dir_ / "run.out");
        r.err = text(dir_ / "run.err");
        return r;
    }

    static std::string text(const fs::path& p) {
        std::ifstream in(p);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::vector<std::string> filesStartingWith(const std::string& start) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind(start, 0) == 0)
                names.push_back(e.path().filename().string());
        return names;
    }

    fs::path program_, dir_;
};

TEST_F(CliInput, RefusedValuesAreNamedInTheError) {
    for (const char* f : {"seq.0001.png", "seq.0002.png"})
        fs::copy_file(dir_ / "frame.png", dir_ / f);
    struct Case {
        const char* args;
        const char* named;  // what the error must mention
    };
    const Case cases[] = {
        // A field wider than any frame number would be cut short, every frame to one name.
        {"seq.####.png 'k.%040d.png' --backing 40,190,70", "k.%040d.png"},
        {"seq.####.png 'k.%099999999999999999999d.png' --backing 40,190,70",
         "k.%099999999999999999999d.png"},
        {"'seq.##########.png' 'k.####.png'", "seq.##########.png"},
        // Frame numbers past what a long holds, or not whole.
        {"--frames 1e300-1e300 seq.####.png 'k.####.png'", "--frames"},
        {"--frames 1.5-2 seq.####.png 'k.####.png'", "--frames"},
        // An endless stream is not read to its end.
        {"--load-state /dev/zero", "too large"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << c.args << "\n" << r.err;
    }
    EXPECT_TRUE(filesStartingWith("k.").empty());
}

TEST_F(CliInput, AnExistingFileIsThatFileAndOneFrameGoesToTheNameGiven) {
    fs::copy_file(dir_ / "frame.png", dir_ / "take#1.png");
    fs::copy_file(dir_ / "frame.png", dir_ / "50%d.png");
    const Outcome a = run("'take#1.png' 'out#1.png' --backing 40,190,70");
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_TRUE(fs::exists(dir_ / "out#1.png"));
    const Outcome b = run("'50%d.png' --matte 'matte.%04d.png' --backing 40,190,70");
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_TRUE(fs::exists(dir_ / "50%d_keyed.png"));
    EXPECT_TRUE(fs::exists(dir_ / "matte.%04d.png"));
    EXPECT_EQ(filesStartingWith("out").size(), 1u);
}

}  // namespace

TEST_F(CliInput, ASequenceFrameIsFoundOnlyUnderTheNameItIsReadBy) {
    // "seq.0001.png" is not frame 1 of "seq.###.png": that frame is read from "seq.001.png".
    for (const char* f : {"seq.001.png", "seq.0001.png", "seq.0012.png"})
        fs::copy_file(dir_ / "frame.png", dir_ / f);
    const Outcome r = run("'seq.###.png' 'k.###.png' --backing 40,190,70");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("keyed 1 frame "), std::string::npos) << r.out;
    EXPECT_EQ(filesStartingWith("k."), std::vector<std::string>{"k.001.png"});
}

TEST_F(CliInput, APlugInNamedWithoutAFolderIsTheFileInTheWorkingFolder) {
    fs::copy_file(KORV_PLUGIN_PATH, dir_ / "KorvantaKeyer.so");
    const Outcome mine = run("--plugin KorvantaKeyer.so -o mine.png");
    EXPECT_EQ(mine.status, 0) << mine.err;
    // A library of the system by the same bare name is not what was given.
    const Outcome other = run("--plugin libm.so.6 -o other.png");
    EXPECT_NE(other.status, 0);
    EXPECT_NE(other.err.find("libm.so.6"), std::string::npos) << other.err;
    EXPECT_EQ(other.err.find("has no"), std::string::npos) << other.err;
}
