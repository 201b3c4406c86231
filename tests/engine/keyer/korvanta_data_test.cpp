/*
 * Checks how the keyer's state travels between three fixcoef records, a fixed-layout KorvantaData
 * block, and a settings file made of a header followed by that block. The records are filled with
 * values that encode their own position, so data that lands in the wrong place shows up as a wrong
 * number. Block tests read raw bytes at literal offsets; file tests save through one keyer, load
 * into another, then damage the image and expect a refusal that leaves output and keyer as they
 * were. The last two tests use generators with fixed seeds, so a failing round can be repeated.
 */
#include "engine/keyer/korvanta_data.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/keyer/korvanta_wrapper.h"
#include "fuzz/settings_check.h"
#include "tests/engine/support/test_keyer.h"

namespace {

using korvtest::TestKeyer;
namespace fs = std::filesystem;

// Copies the raw object representation, so bytes that no assignment touched can be checked as well
// as the named fields.
std::vector<unsigned char> bytes_of(const KorvantaData& b) {
    const auto* p = reinterpret_cast<const unsigned char*>(&b);
    return {p, p + sizeof(b)};
}

template <class T>
T read_at(const std::vector<unsigned char>& bytes, size_t offset) {
    T v;
    // Copying avoids an unaligned or wrongly typed read through a cast pointer. There is no bounds
    // check: offset + sizeof(T) must lie within the vector.
    std::memcpy(&v, bytes.data() + offset, sizeof(v));
    return v;
}

// Three records whose every table entry and header field says where it came from.
void fill_distinct(fixcoef* c, int record) {
    // Runs before the assignments below so that it cannot overwrite them.
    initialize_data(c);
    c->center[0] = 100.0f + record;
    c->center[1] = 200.0f + record;
    c->center[2] = 300.0f + record;
    c->flag = 0x12345u + unsigned(record);
    c->spare_int1 = -7 - record;
    c->spare_int2 = 9 + record;
    c->back_color[0] = uint16_t(1000 + record);
    c->back_color[1] = uint16_t(2000 + record);
    c->back_color[2] = uint16_t(3000 + record);
    for (int i = 0; i < kNumAxes; ++i) {
        // A radius is record * 1000 + shell * 100 + axis, so record 2, middle shell, axis 5 holds
        // 2105. The numbers stay distinct as long as there are at most 100 axes.
        c->inner_radius[i] = float(record * 1000 + i);
        c->mid_radius[i] = float(record * 1000 + 100 + i);
        c->outer_radius[i] = float(record * 1000 + 200 + i);
    }
    // These two also differ from record to record, so the test that expects the main record's
    // fields in the other two would notice one left behind.
    c->fg_correction[0] = 0.5f * record;
    c->adjust_threshold = 17 + record;
}

struct TempDir {
    fs::path path;
    TempDir() {
        // The process id and a random number keep test processes that run at the same time out of
        // each other's directory.
        path = fs::temp_directory_path() / ("korvdata-" + std::to_string(getpid()) + "-" +
                                            std::to_string(std::random_device{}()));
        fs::create_directories(path);
    }
    // Runs on an early return from a failed ASSERT too, so the directory does not outlive its
    // test.
    ~TempDir() { fs::remove_all(path); }
};

std::vector<unsigned char> slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    // A file that cannot be opened gives an empty vector, which the size check after a save then
    // reports.
    return {std::istreambuf_iterator<char>(f), {}};
}

void spit(const fs::path& p, const std::vector<unsigned char>& bytes) {
    // The damage test reuses one file name, and a short case must not keep the tail of a longer
    // one before it.
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(KorvantaData, StorePutsEveryFieldAtItsOffset) {
    fixcoef a{}, b{}, c{};
    fill_distinct(&a, 0);
    fill_distinct(&b, 1);
    fill_distinct(&c, 2);
    KorvantaData block;
    // A nonzero fill separates bytes the store leaves alone from bytes it sets to zero; after a
    // zero fill both would look the same.
    std::memset(&block, 0xEE, sizeof(block));
    KorvantaWrapper::storeKorvantaData(&block, &a, &b, &c);
    const auto bytes = bytes_of(block);

    EXPECT_EQ(read_at<float>(bytes, 0), 100.0f);
    EXPECT_EQ(read_at<float>(bytes, 8), 300.0f);
    EXPECT_EQ(read_at<uint32_t>(bytes, 12), 0x12345u);
    EXPECT_EQ(read_at<int32_t>(bytes, 16), -7);
    EXPECT_EQ(read_at<int32_t>(bytes, 20), 9);
    for (size_t i = 24; i < 36; ++i)
        EXPECT_EQ(bytes[i], 0xEE) << "byte " << i << " must be left alone";
    EXPECT_EQ(read_at<uint16_t>(bytes, 36), 1000);
    EXPECT_EQ(read_at<uint16_t>(bytes, 40), 3000);
    // Expects a zero written over the 0xEE fill, unlike bytes 24 to 35, which keep it.
    EXPECT_EQ(read_at<uint16_t>(bytes, 42), 0);
    // Table k of the nine starts at 44 + 264 k: record k / 3, shell k % 3.
    for (int k = 0; k < 9; ++k) {
        // For k = 5 this is record 1, shell 2: the table starts at 44 + 1320 = 1364 and its first
        // entry is 1200.
        const float base = float((k / 3) * 1000 + (k % 3) * 100);
        EXPECT_EQ(read_at<float>(bytes, 44 + 264 * size_t(k)), base) << "table " << k;
        // A table is 264 bytes, or 66 floats, so entry 65 is its last. Checking both ends catches
        // a wrong start as well as a wrong stride.
        EXPECT_EQ(read_at<float>(bytes, 44 + 264 * size_t(k) + 65 * 4), base + 65) << "table " << k;
    }
}

TEST(KorvantaData, GetThenSetKeepsTheMainKeyAndCopiesItIntoTheHybridRecords) {
    TestKeyer k(4, 4, false, false);
    for (int r = 0; r < 3; ++r) fill_distinct(&k.coef[r], r);
    const fixcoef main = k.coef[0];
    KorvantaData block{};
    k.GetKorvantaData(&block);
    k.SetKorvantaData(&block);

    EXPECT_EQ(std::memcmp(&k.coef[0], &main, sizeof(main)), 0);
    for (int r = 1; r < 3; ++r) {
        // The block has radii for three records but a single set of the other fields, so setting
        // it gives records 1 and 2 the main record's values. Record 2's flag, for example, goes
        // from 0x12347 to 0x12345.
        fixcoef expect = main;
        for (int i = 0; i < kNumAxes; ++i) {
            expect.inner_radius[i] = float(r * 1000 + i);
            expect.mid_radius[i] = float(r * 1000 + 100 + i);
            expect.outer_radius[i] = float(r * 1000 + 200 + i);
        }
        EXPECT_EQ(std::memcmp(&k.coef[r], &expect, sizeof(expect)), 0) << "record " << r;
    }
}

TEST(KorvantaData, DefaultBlockHoldsOneRecordThreeTimes) {
    fixcoef fresh{};
    fill_distinct(&fresh, 1);
    KorvantaData block;
    std::memset(&block, 0x55, sizeof(block));
    // With one record in all three places, each radius group starts at 1000, where distinct
    // records would give 0, 1000 and 2000.
    KorvantaWrapper::storeKorvantaData(&block, &fresh, &fresh, &fresh);
    for (int r = 1; r < 3; ++r)
        EXPECT_EQ(std::memcmp(block.radius[r], block.radius[0], sizeof(block.radius[0])), 0);
}

TEST(SettingsFile, SaveWritesHeaderAndBlockThenLoadsBack) {
    TempDir dir;
    const std::string path = (dir.path / "key.kd").string();
    TestKeyer k(4, 4, false, false);
    for (int r = 0; r < 3; ++r) fill_distinct(&k.coef[r], r);
    ASSERT_EQ(k.SaveSettingsToFile(path.c_str()), 1);

    const auto file = slurp(path);
    // 22 header bytes plus a block of 2420, which is 44 bytes of fields and nine tables of 264.
    ASSERT_EQ(file.size(), 2442u);
    EXPECT_EQ(std::memcmp(file.data(), "KorvantaData Rev. 1.0\0", 22), 0);
    // These are block bytes 24 to 35 shifted by the 22-byte header. Storing leaves them alone, so
    // the save has to supply zeros or leftover memory would reach the file.
    for (size_t i = 46; i < 58; ++i) EXPECT_EQ(file[i], 0) << "byte " << i;
    EXPECT_EQ(fs::directory_iterator(dir.path)->path().filename(), "key.kd") << "no temporary left";

    TestKeyer other(4, 4, false, false);
    ASSERT_EQ(other.LoadSettingsFromFile(path.c_str()), 1);
    EXPECT_EQ(other.preRenders, 1) << "a load renders once";
    // Zeroed because the memcmp below covers the whole block, including the bytes that storing
    // does not write.
    KorvantaData a{}, b{};
    k.GetKorvantaData(&a);
    other.GetKorvantaData(&b);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
}

TEST(SettingsFile, DamagedFilesAreRefusedAndChangeNothing) {
    TempDir dir;
    const std::string good = (dir.path / "good.kd").string();
    TestKeyer src(4, 4, false, false);
    for (int r = 0; r < 3; ++r) fill_distinct(&src.coef[r], r);
    ASSERT_EQ(src.SaveSettingsToFile(good.c_str()), 1);
    const auto image = slurp(good);

    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        int code;
        const char* message;
    };
    // Each case edits its own copy of the good image, so damage does not carry over from one case
    // to the next.
    auto mutate = [&](auto&& f) {
        auto b = image;
        f(b);
        return b;
    };
    const std::vector<Case> cases = {
        {"one block byte short", mutate([](auto& b) { b.pop_back(); }), kKorvSettingsShortBlock,
         "settings block is cut short"},
        {"space instead of the NUL", mutate([](auto& b) { b[21] = ' '; }), kKorvSettingsBadHeader,
         "not a Korvanta settings file"},
        {"other revision", mutate([](auto& b) { b[20] = '1'; }), kKorvSettingsBadHeader,
         "not a Korvanta settings file"},
        {"header only in part", mutate([](auto& b) { b.resize(10); }), kKorvSettingsBadHeader,
         "settings header is cut short"},
        {"empty", {}, kKorvSettingsBadHeader, "settings header is cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir.path / "bad.kd";
        spit(p, c.bytes);
        std::string why;
        KorvantaData out;
        // The pattern lets the memcmp after the call show that a refused read wrote nothing to the
        // caller's block.
        std::memset(&out, 0x77, sizeof(out));
        const KorvantaData before = out;
        EXPECT_EQ(korv_settings_read(p.c_str(), &out, &why), c.code);
        EXPECT_NE(why.find(c.message), std::string::npos) << why;
        EXPECT_NE(why.find(p.string()), std::string::npos) << "the message names the file: " << why;
        EXPECT_EQ(std::memcmp(&out, &before, sizeof(out)), 0);

        TestKeyer k(4, 4, false, false);
        // An accepted load would put the file's radii into record 1, so this copy reveals even a
        // partial one.
        const fixcoef keep = k.coef[1];
        EXPECT_EQ(k.LoadSettingsFromFile(p.c_str()), 0);
        EXPECT_EQ(k.preRenders, 0);
        EXPECT_EQ(std::memcmp(&k.coef[1], &keep, sizeof(keep)), 0);
    }
    std::string why;
    KorvantaData out;
    // A path that cannot be opened has a code of its own, which lets a caller tell it from a file
    // with bad contents.
    EXPECT_EQ(korv_settings_read((dir.path / "missing.kd").c_str(), &out, &why),
              kKorvSettingsOpenFailed);
    EXPECT_NE(why.find("missing.kd"), std::string::npos);
}

TEST(SettingsFile, BytesAfterTheBlockAreIgnored) {
    std::vector<unsigned char> image(kKorvSettingsFileBytes + 5, 0);
    std::memcpy(image.data(), kKorvSettingsHeader, kKorvSettingsHeaderBytes);
    // The flag sits at offset 12 of the block. On a little-endian machine its first byte is the
    // lowest, so the field reads as 0x10.
    image[kKorvSettingsHeaderBytes + 12] = 0x10;  // flag
    KorvantaData out{};
    ASSERT_EQ(korv_settings_parse(image.data(), image.size(), &out), kKorvSettingsOk);
    EXPECT_EQ(out.flag, 0x10u);
}

// A write that fails part way (the file-size limit stands in for a full disk) leaves the
// previous file whole and no temporary behind.
TEST(SettingsFile, FailedSaveKeepsThePreviousFile) {
    TempDir dir;
    const std::string path = (dir.path / "key.kd").string();
    TestKeyer k(4, 4, false, false);
    for (int r = 0; r < 3; ++r) fill_distinct(&k.coef[r], r);
    ASSERT_EQ(k.SaveSettingsToFile(path.c_str()), 1);
    const auto before = slurp(path);

    // Makes the second save differ from the first; without this, equal bytes afterwards would not
    // prove that the old file survived.
    k.coef[0].flag = 0xABCDu;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. While it is ignored,
    // the write returns an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Less than the 2442 bytes of a full file, so writing fails part way. Lowering just the soft
    // limit allows it to be raised again without privileges.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int rc = k.SaveSettingsToFile(path.c_str());
    // Restored before the checks, since the limit holds for the whole process and would also hit
    // other files it writes.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(rc, 0);
    EXPECT_EQ(slurp(path), before);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path)) ++entries;
    EXPECT_EQ(entries, 1);
}

// Random damage to a good image: the reader refuses or accepts by the properties the fuzz
// target checks, and never reads past the bytes it was given (ASan).
TEST(SettingsFile, RandomDamageIsReadSafely) {
    std::vector<unsigned char> good(kKorvSettingsFileBytes, 0);
    std::memcpy(good.data(), kKorvSettingsHeader, kKorvSettingsHeaderBytes);
    std::mt19937 rng(20261231);
    for (int round = 0; round < 3000; ++round) {
        auto b = good;
        const int edits = int(rng() % 4);
        for (int e = 0; e < edits; ++e) b[rng() % b.size()] = uint8_t(rng());
        // Gives 0 to 2449 bytes, so most images are cut short and a few gain up to seven zero
        // bytes.
        b.resize(rng() % (b.size() + 8));
        // Shrinking b keeps its old allocation. A fresh copy is sized to its contents, so a read
        // past the end leaves the allocation and is caught.
        const std::vector<unsigned char> exact(b);
        const char* broken = korv::fuzz::checkSettings(exact.data(), exact.size());
        ASSERT_EQ(broken, nullptr) << broken << " (round " << round << ")";
    }
}

// Any bits in a state block, NaN and infinities included, load and render without undefined
// behaviour (UBSan); the render either keys or fails cleanly.
TEST(KorvantaData, RandomBlocksRenderWithoutUndefinedBehaviour) {
    std::mt19937 rng(7);
    const float specials[] = {NAN,  INFINITY, -INFINITY, 1e30f,  -1e30f,
                              0.0f, -0.0f,    65535.0f,  3.4e38f};
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        KorvantaData block;
        auto* w = reinterpret_cast<uint32_t*>(&block);
        for (size_t i = 0; i < sizeof(block) / 4; ++i) w[i] = rng();
        if (round % 2) {
            auto* f = reinterpret_cast<float*>(&block);
            // Words 3 to 5 are the flag and the two spare integers, and words 9 and 10 hold the
            // back colour; they keep their random bits. About a third of the others become special
            // floats.
            for (size_t i = 0; i < sizeof(block) / 4; ++i)
                if (i != 3 && i != 4 && i != 5 && i != 9 && i != 10 && rng() % 3 == 0)
                    f[i] = specials[rng() % 9];
        }
        for (const bool floatRows : {false, true}) {
            TestKeyer k(12, 10, floatRows, round % 3 == 0);
            k.hostSource = korvtest::makeFrame(12, 10, unsigned(round));
            k.SetKorvantaData(&block);
            k.engineVariant = int(rng() % 3);
            k.grainLevel = int(rng() % 4);
            k.grainPercent = int(rng() % 101);
            k.defocusRadiusX = int(rng() % 4);
            k.defocusShrink = (rng() % 2) ? 0.25f : 0.0f;
            const unsigned char rc = k.ApplyKorvanta(1, 0);
            EXPECT_TRUE(rc == 0 || rc == 1);
            // Checked for both results, because an early exit must also give back the buffers it
            // took.
            EXPECT_EQ(k.liveBuffers, 0);
            if (rc == 0) {
                EXPECT_EQ(k.countCalls('P'), 0) << "a failed render writes nothing";
            }
        }
    }
}

}  // namespace
