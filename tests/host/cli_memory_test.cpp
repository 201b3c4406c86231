// A frame too large for the memory korvanta-host may take is refused before its pixels are
// read, with the size it needs and the size there is, instead of running the machine out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/support/cli_images.h"
#include "host/support/cli_run.h"

namespace {

using korv::test::CliTest;

// A large frame in a small file: rows of one colour compress to almost nothing.
bool writeFlatPng(const std::string& path, int width, int height) {
    korv::test::oneImageThread();
    auto out = OIIO::ImageOutput::create(path);
    if (!out) return false;
    OIIO::ImageSpec spec(width, height, 3, OIIO::TypeDesc::UINT8);
    if (!out->open(path, spec)) return false;
    std::vector<unsigned char> row(size_t(width) * 3, 120);
    for (int y = 0; y < height; ++y)
        if (!out->write_scanline(y, 0, OIIO::TypeDesc::UINT8, row.data())) return false;
    return out->close();
}

using CliMemory = CliTest;

TEST_F(CliMemory, AFrameThatCannotFitIsRefusedBeforeItIsRead) {
    ASSERT_TRUE(writeFlatPng(at("big.png").string(), 4000, 4000));
    const auto r = run({"big.png", "k.png", "--backing", "40,190,70", "--max-memory", "1G"});
    EXPECT_TRUE(r.refused()) << r.out;
    EXPECT_NE(r.err.find("big.png"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("4000 x 4000"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("needs about 1."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1.0 GiB is the limit given by --max-memory"), std::string::npos) << r.err;
    // Its pixels alone, as floats, would be 256 MB more than a tiny frame refused alike.
    const auto tiny = run({"-o", "k.png", "--max-memory", "10M"});
    ASSERT_TRUE(tiny.refused());
    EXPECT_LT(r.peakKiB, tiny.peakKiB + 100 * 1024) << "the frame was read before it was refused";
    EXPECT_FALSE(korv::test::fs::exists(at("k.png")));

    // The same frame at 8 bits fits in more; at float it does not.
    const auto fits = run({"big.png", "k.png", "--backing", "40,190,70", "--max-memory", "3G"});
    EXPECT_TRUE(fits.ok()) << fits.err;
    const auto floats = run(
        {"big.png", "k.exr", "--depth", "float", "--backing", "40,190,70", "--max-memory", "2G"});
    EXPECT_TRUE(floats.refused());
    EXPECT_NE(floats.err.find("float"), std::string::npos) << floats.err;
}

TEST_F(CliMemory, TheLimitIsASize) {
    for (const char* size : {"abc", "0", "-5G", "5Q", "1e400", "", "G"}) {
        const auto r = run({"--max-memory", size});
        EXPECT_TRUE(r.refused()) << size;
        EXPECT_NE(r.err.find("--max-memory"), std::string::npos) << size << "\n" << r.err;
    }
    for (const char* size : {"4G", "4096M", "4gib", "4294967296", "0.5T"}) {
        const auto r = run({"-o", "k.png", "--max-memory", size});
        EXPECT_TRUE(r.ok()) << size << "\n" << r.err;
    }
    // Even the built-in frame needs some room.
    const auto tiny = run({"-o", "k.png", "--max-memory", "10M"});
    EXPECT_TRUE(tiny.refused());
    EXPECT_NE(tiny.err.find("the built-in frame"), std::string::npos) << tiny.err;
}

}  // namespace
