// The files korvanta-host writes: never one of its inputs or another of its outputs, under
// any name; whole or not at all when the disk fills; and every one checked before any frame
// is keyed, so that a mistake leaves nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/support/cli_images.h"
#include "host/support/cli_run.h"

namespace {

namespace fs = std::filesystem;
using korv::test::CliLimits;
using korv::test::CliTest;
using korv::test::fileText;

class CliFiles : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        if (IsSkipped()) return;
        // The built-in frame, keyed, is every input here.
        ASSERT_TRUE(run({"-o", "in.png"}).ok());
        input_ = fileText(at("in.png"));
    }
    std::string input_;
};

TEST_F(CliFiles, AnOutputThatIsAnInputOrAnotherOutputIsRefused) {
    fs::create_directories(at("sub"));
    fs::create_hard_link(at("in.png"), at("hard.png"));
    fs::create_symlink("in.png", at("soft.png"));
    for (const char* f : {"seq.0001.png", "seq.0002.png"}) fs::copy_file(at("in.png"), at(f));
    ASSERT_TRUE(run({"--save-state", "state.bin"}).ok());
    const std::string state = fileText(at("state.bin"));
    struct Case {
        std::vector<std::string> args;
        const char* named;  // in the error
    };
    const Case cases[] = {
        {{"in.png", "in.png"}, "the output \"in.png\""},
        {{"in.png", "./in.png"}, "the output \"./in.png\""},
        {{"in.png", "sub/../in.png"}, "sub/../in.png"},
        {{"in.png", "hard.png"}, "hard.png"},
        {{"in.png", "soft.png"}, "soft.png"},
        {{"in.png", "-o", dir_.string() + "/in.png"}, "in.png"},
        {{"in.png", "k.png", "--matte", "in.png"}, "the matte \"in.png\""},
        {{"in.png", "k.png", "--save-state", "in.png"}, "the keyer state to save"},
        {{"-o", "k.png", "--matte", "k.png"}, "the matte \"k.png\""},
        {{"-o", "k.png", "--matte", "./k.png"}, "the matte \"./k.png\""},
        {{"-o", "k.png", "--save-state", "sub/../k.png"}, "sub/../k.png"},
        {{"-o", "k.png", "--load-state", "state.bin", "--matte", "state.bin"}, "the matte"},
        {{"--layer", "Background Layer=in.png", "-o", "./in.png"}, "the layer picture"},
        {{"seq.####.png", "seq.####.png", "--backing", "40,190,70"}, "seq.0001.png"},
        {{"seq.####.png", "k.####.png", "--matte", "./k.%04d.png"}, "k.0001.png"},
        {{"seq.####.png", "seq.%04d.png", "--backing", "40,190,70"}, "seq.0001.png"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        const auto r = run(c.args);
        EXPECT_TRUE(r.refused()) << shown << "\n" << r.out;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << shown << "\n" << r.err;
        EXPECT_EQ(fileText(at("in.png")), input_) << shown;
        EXPECT_EQ(fileText(at("seq.0001.png")), input_) << shown;
        EXPECT_EQ(fileText(at("state.bin")), state) << shown;
        EXPECT_FALSE(fs::exists(at("k.png"))) << shown;
        EXPECT_FALSE(fs::exists(at("k.0001.png"))) << shown;
    }
    EXPECT_TRUE(fs::is_symlink(at("soft.png")));
    // A keyer state saved over the one it was loaded from is how a state is updated.
    const auto update =
        run({"-o", "k.png", "--load-state", "state.bin", "--save-state", "./state.bin"});
    EXPECT_TRUE(update.ok()) << update.err;
}

// With a file-size limit every write fails: each output fails the run, names its file, and
// leaves the file that was there as it was, with no temporary beside it.
TEST_F(CliFiles, AFailedWriteLeavesThePreviousFileWhole) {
    const char* formats[] = {"png", "tif", "exr", "dpx"};
    for (const char* ext : formats) {
        const std::string name = std::string("k.") + ext;
        ASSERT_TRUE(run({"-o", name, "--set", "Gamma=2"}).ok()) << ext;
        const std::string before = fileText(at(name));
        const std::vector<std::string> folder = names();
        const auto r = run({"-o", name}, CliLimits{64});
        EXPECT_TRUE(r.refused()) << ext << "\n" << r.out;
        EXPECT_NE(r.err.find("\"" + name + "\""), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("keyed"), std::string::npos) << r.out;
        EXPECT_EQ(fileText(at(name)), before) << ext;
        EXPECT_EQ(names(), folder) << ext;
        // The file left is the good one.
        EXPECT_TRUE(korv::test::readRgba(at(name).string()).ok) << ext;
    }
    // The keyer state, larger than the frame here (compressed hard): the frame is written, the
    // state is not.
    const std::vector<std::string> args = {"-o", "small.png",    "--png-compression",
                                           "9",  "--save-state", "state.bin"};
    ASSERT_TRUE(run(args).ok());
    const std::string state = fileText(at("state.bin"));
    const long limit = 2048;
    ASSERT_LT(fs::file_size(at("small.png")), size_t(limit));
    ASSERT_GT(state.size(), size_t(limit));
    const std::vector<std::string> folder = names();
    const auto r = run(args, CliLimits{limit});
    EXPECT_TRUE(r.refused()) << r.out;
    EXPECT_NE(r.err.find("\"state.bin\""), std::string::npos) << r.err;
    EXPECT_EQ(fileText(at("state.bin")), state);
    EXPECT_EQ(names(), folder);
}

TEST_F(CliFiles, EveryOutputIsCheckedBeforeTheFirstFrameIsKeyed) {
    fs::create_directories(at("folder"));
    struct Case {
        std::vector<std::string> args;
        const char* named;
    };
    const Case cases[] = {
        {{"-o", "k.png", "--save-state", "missing/state.bin"}, "missing"},
        {{"-o", "k.png", "--save-state", "folder"}, "folder"},
        {{"-o", "k.png", "--matte", "missing/m.png"}, "missing"},
        {{"-o", "k.png", "--matte", "m.notaformat"}, "m.notaformat"},
        {{"-o", "k.png", "--matte", "in.png/m.png"}, "in.png"},
        {{"-o", "k.png", "--layer", "Background Layer=missing.png"}, "missing.png"},
        // A pipe would be replaced by a file, not written to.
        {{"-o", "k.png", "--save-state", "pipe"}, "pipe"},
    };
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    for (const Case& c : cases) {
        const auto r = run(c.args, CliLimits{-1, 20});
        EXPECT_TRUE(r.refused()) << c.args.back() << "\n" << r.out;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(at("k.png"))) << c.args.back();
    }
}

TEST_F(CliFiles, EveryFrameOfASequenceIsFoundBeforeTheFirstIsKeyed) {
    for (const char* f : {"seq.0001.png", "seq.0002.png", "seq.0004.png", "seq.0005.png"})
        fs::copy_file(at("in.png"), at(f));
    const auto missing =
        run({"--frames", "1-5", "seq.####.png", "k.####.png", "--backing", "40,190,70"});
    EXPECT_TRUE(missing.refused()) << missing.out;
    EXPECT_NE(missing.err.find("seq.0003.png"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(at("k.0001.png")));
    // A range past what one run keys names that limit, not the frame numbers'.
    const auto tooMany = run({"--frames", "0-999999999", "seq.####.png", "k.####.png"});
    EXPECT_TRUE(tooMany.refused());
    EXPECT_NE(tooMany.err.find("at most 10000000"), std::string::npos) << tooMany.err;
    const auto found =
        run({"--frames", "4-5", "seq.####.png", "k.####.png", "--backing", "40,190,70"});
    EXPECT_TRUE(found.ok()) << found.err;
    EXPECT_TRUE(fs::exists(at("k.0004.png")) && fs::exists(at("k.0005.png")));
}

TEST_F(CliFiles, AStateOfTheWrongSizeIsNamedWithItsSize) {
    ASSERT_TRUE(run({"--save-state", "state.bin"}).ok());
    std::string state = fileText(at("state.bin"));
    { std::ofstream(at("short.bin"), std::ios::binary) << state.substr(0, 100); }
    const auto r = run({"--load-state", "short.bin"});
    EXPECT_TRUE(r.refused());
    EXPECT_NE(r.err.find("100 bytes"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::to_string(state.size())), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("short.bin"), std::string::npos) << r.err;
}

}  // namespace
