#include "engine/model/keyp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/support/comma_locale.h"

namespace {

namespace ff = fixcoef_flag;

// A key with every stored field set to something recognisable.
std::unique_ptr<fixcoef> sample_key(float seed = 0.0f) {
    auto k = std::make_unique<fixcoef>();
    k->center[0] = 1000.0f + seed, k->center[1] = 60000.0f, k->center[2] = 2000.0f;
    k->flag = ff::replace_color | ff::simd_kernel;
    k->spare_int1 = -3, k->spare_int2 = 5;
    for (int a = 0; a < kNumAxes; ++a) {
        k->inner_radius[a] = 5000.0f + a;
        k->mid_radius[a] = 12000.0f + 2 * a;
        k->outer_radius[a] = 20000.0f + 3 * a + seed;
    }
    k->back_color[0] = 65535, k->back_color[1] = 0, k->back_color[2] = 32768;
    for (int i = 0; i < 12; ++i) {
        k->fg_correction[i] = 0.25f * i;
        k->bg_correction[i] = -0.5f * i;
        k->garbwipe[i] = i * 1000 - 4000;
    }
    for (int c = 0; c < 3; ++c) k->rt_threshold[c] = 0.1f * (c + 1);
    for (int p = 0; p < 7; ++p)
        for (int c = 0; c < 3; ++c) k->rtplus_threshold[p][c] = 0.01f * (p * 3 + c);
    return k;
}

std::string temp_path(const char* name) {
    return testing::TempDir() + "keyp_" + name + ".txt";
}

std::string read_file(const std::string& path) {
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) s.push_back(char(c));
        std::fclose(f);
    }
    return s;
}

void write_file(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

std::string join(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

// The stored fields of two keys agree within the files' precision (six decimals of 65535).
void expect_same_key(const fixcoef& a, const fixcoef& b, bool thresholds = true) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.center[c], b.center[c], 0.04f);
    EXPECT_EQ(a.flag, b.flag);
    EXPECT_EQ(a.spare_int1, b.spare_int1);
    EXPECT_EQ(a.spare_int2, b.spare_int2);
    for (int x = 0; x < kNumAxes; ++x) {
        EXPECT_NEAR(a.inner_radius[x], b.inner_radius[x], 0.04f);
        EXPECT_NEAR(a.mid_radius[x], b.mid_radius[x], 0.04f);
        EXPECT_NEAR(a.outer_radius[x], b.outer_radius[x], 0.04f);
    }
    for (int c = 0; c < 3; ++c) EXPECT_EQ(a.back_color[c], b.back_color[c]);
    for (int i = 0; i < 12; ++i) {
        EXPECT_NEAR(a.fg_correction[i], b.fg_correction[i], 5e-7f);
        EXPECT_NEAR(a.bg_correction[i], b.bg_correction[i], 5e-7f);
        EXPECT_EQ(a.garbwipe[i], b.garbwipe[i]);
    }
    if (!thresholds) return;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.rt_threshold[c], b.rt_threshold[c], 5e-7f);
    for (int p = 0; p < 7; ++p)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(a.rtplus_threshold[p][c], b.rtplus_threshold[p][c], 5e-7f);
}

TEST(Keyp, Version7RoundTripsOneKey) {
    const auto key = sample_key();
    const std::string path = temp_path("v7");
    ASSERT_EQ(saveKEYp(path.c_str(), key.get(), nullptr), kKeypOk);
    const auto lines = lines_of(read_file(path));
    ASSERT_EQ(lines.size(), 92u);
    EXPECT_EQ(lines[0], "# 7.0 korvanta data");
    EXPECT_EQ(lines[4], "NOT SET");
    EXPECT_EQ(lines[72], "1.000000 0.000000 0.500008") << "back colour as fractions";
    auto back = std::make_unique<fixcoef>();
    ASSERT_EQ(loadKEYp(path.c_str(), back.get(), nullptr), kKeypOk);
    expect_same_key(*key, *back);
    EXPECT_STREQ(back->file_name1, "NOT") << "the first word of the placeholder";
    int count = -1;
    EXPECT_EQ(loadGetNumKorvantaLayers(path.c_str(), &count), kKeypOk);
    EXPECT_EQ(count, 1);
    // A radius of 1.0 travels as 0.000015.
    key->mid_radius[0] = 1.0f;
    ASSERT_EQ(saveKEYp(path.c_str(), key.get(), nullptr), kKeypOk);
    EXPECT_EQ(lines_of(read_file(path))[6].substr(9, 8), "0.000015");
    ASSERT_EQ(loadKEYp(path.c_str(), back.get(), nullptr), kKeypOk);
    EXPECT_NEAR(back->mid_radius[0], 0.983f, 0.001f);
}

TEST(Keyp, EveryVersionReads) {
    const auto key = sample_key();
    const std::string path = temp_path("versions");
    // Version 5 from the keyer's writer: no thresholds; they stay as they were.
    ASSERT_EQ(keyp_save_keyer(path.c_str(), key.get()), 1);
    auto lines = lines_of(read_file(path));
    ASSERT_EQ(lines.size(), 84u);
    EXPECT_EQ(lines[0], "# 5.0 korvanta data");
    EXPECT_EQ(lines[5], "nullfile");
    auto back = sample_key(7.0f);
    for (float& t : back->rt_threshold) t = 9.0f;
    KorvantaShapeImpl* list[1] = {nullptr};
    back->ext_shapes = list;
    ASSERT_EQ(loadKEYp(path.c_str(), back.get(), nullptr), kKeypOk);
    expect_same_key(*key, *back, false);
    EXPECT_EQ(back->rt_threshold[0], 9.0f);
    EXPECT_EQ(back->ext_shapes, list);
    EXPECT_STREQ(back->file_name2, "nullfile");
    ASSERT_EQ(keyp_load_keyer(path.c_str(), back.get()), 1);

    // Version 6: header "# 6" and lines 2 to 92.
    ASSERT_EQ(saveKEYp(path.c_str(), key.get(), nullptr), kKeypOk);
    lines = lines_of(read_file(path));
    lines[0] = "# 6";
    write_file(path, join(lines));
    back = sample_key(3.0f);
    ASSERT_EQ(loadKEYp(path.c_str(), back.get(), nullptr), kKeypOk);
    expect_same_key(*key, *back);
    EXPECT_EQ(keyp_load_keyer(path.c_str(), back.get()), 254) << "the keyer reads 5 only";

    // The older header-less form: 8-bit values.
    std::string older = "10 200 30\n";
    for (int a = 0; a < kNumAxes; ++a) older += "20 50 100\n";
    older += "16\n1 2 255\n0 0 0 255 255 255 1.0 1.0 1.0\n10 20 30 200 210 220 0.5 1.5 2.0\n";
    write_file(path, older);
    for (int reader = 0; reader < 2; ++reader) {
        back = sample_key();
        ASSERT_EQ(reader == 0 ? loadKEYp(path.c_str(), back.get(), nullptr)
                              : keyp_load_keyer(path.c_str(), back.get()),
                  reader == 0 ? kKeypOk : 1);
        EXPECT_EQ(back->center[1], 200.0f * 257.0f);
        EXPECT_EQ(back->outer_radius[65], 100.0f * 257.0f);
        EXPECT_EQ(back->flag, 16u);
        EXPECT_EQ(back->back_color[2], 65535);
        EXPECT_FLOAT_EQ(back->bg_correction[color_correction::white + 1], 210.0f / 255.0f);
        EXPECT_EQ(back->bg_correction[color_correction::gamma + 2], 2.0f);
        EXPECT_EQ(back->fg_correction[color_correction::brightness], 1.0f);
        EXPECT_EQ(back->rt_threshold[0], key->rt_threshold[0]) << "not part of the older form";
    }
}

TEST(Keyp, SeveralLayersInOneFile) {
    auto a = sample_key(1), b = sample_key(2), c = sample_key(3);
    fixcoef* keys[] = {a.get(), b.get(), c.get(), nullptr};
    const std::string path = temp_path("layers");
    ASSERT_EQ(saveMultipleKEYp(path.c_str(), keys, nullptr), kKeypOk);
    int count = 0;
    EXPECT_EQ(loadGetNumKorvantaLayers(path.c_str(), &count), kKeypOk);
    EXPECT_EQ(count, 3);
    auto ra = std::make_unique<fixcoef>(), rb = std::make_unique<fixcoef>(),
         rc = std::make_unique<fixcoef>();
    auto rd = sample_key(99);
    const fixcoef untouched = *rd;
    fixcoef* into[] = {ra.get(), rb.get(), rc.get(), rd.get(), nullptr};
    EXPECT_EQ(loadMultipleKEYp(path.c_str(), into, nullptr), kKeypBadLine);
    expect_same_key(*a, *ra);
    expect_same_key(*c, *rc);
    EXPECT_EQ(std::memcmp(rd.get(), &untouched, sizeof(fixcoef)), 0) << "the fourth as it was";
    // An empty list writes an empty file.
    fixcoef* none[] = {nullptr};
    EXPECT_EQ(saveMultipleKEYp(path.c_str(), none, nullptr), kKeypOk);
    EXPECT_EQ(read_file(path), "");
    EXPECT_EQ(loadGetNumKorvantaLayers(path.c_str(), &count), kKeypOk);
    EXPECT_EQ(count, 0);
}

TEST(Keyp, DamagedFilesLeaveTheKeyAsItWas) {
    const auto key = sample_key();
    const std::string path = temp_path("damaged");
    ASSERT_EQ(saveKEYp(path.c_str(), key.get(), nullptr), kKeypOk);
    const auto good = lines_of(read_file(path));
    struct Case {
        int line;  // 0-based line replaced (or cut from, with cut)
        const char* text;
        bool cut;
        int engine, keyer;  // results, the keyer's reader on the same file as version 5
    };
    const Case cases[] = {
        {50, "", true, kKeypBadLine, 254},                // ends among the radii
        {30, "0.1 nan 0.2", false, kKeypBadLine, 254},    // NaN radius
        {30, "0.1 inf 0.2", false, kKeypBadLine, 254},    // infinite radius
        {30, "0.1 1e300 0.2", false, kKeypBadLine, 254},  // beyond single precision
        {2, "99999999999", false, kKeypBadLine, 254},     // flag beyond 32 bits
        {1, "0,5 0,5 0,5", false, kKeypBadLine, 254},     // decimal commas
        {0, "# 8.0 korvanta data", false, kKeypUnknownVersion, 254},
        {0, "# 7.0 korvanta data", false, kKeypOk, 254},  // the keyer refuses 7
        {86, "", true, kKeypBadLine, 1},                  // threshold lines missing
        {75, "0.1 x 0.3", false, kKeypBadLine, 254},      // a correction line broken
    };
    for (const Case& c : cases) {
        auto lines = good;
        if (c.cut) {
            lines.resize(size_t(c.line));
        } else {
            lines[size_t(c.line)] = c.text;
        }
        write_file(path, join(lines));
        auto k = sample_key(5);
        const fixcoef before = *k;
        EXPECT_EQ(loadKEYp(path.c_str(), k.get(), nullptr), c.engine) << c.line << " " << c.text;
        if (c.engine != kKeypOk) {
            EXPECT_EQ(std::memcmp(k.get(), &before, sizeof(fixcoef)), 0) << c.line << c.text;
        }
        lines[0] = c.line == 0 ? c.text : "# 5.0 korvanta data";
        write_file(path, join(lines));
        *k = before;
        EXPECT_EQ(keyp_load_keyer(path.c_str(), k.get()), c.keyer) << c.line << " " << c.text;
        if (c.keyer != 1) {
            EXPECT_EQ(std::memcmp(k.get(), &before, sizeof(fixcoef)), 0);
        }
    }
    // Values are limited: colours to 0..65535, radii to the limit; long words are bounded.
    auto lines = good;
    lines[1] = "-3.0 2.0 0.5";
    lines[10] = "1e30 -1.0 0.5";
    lines[4] = std::string(400, 'w');
    write_file(path, join(lines));
    auto k = sample_key();
    ASSERT_EQ(loadKEYp(path.c_str(), k.get(), nullptr), kKeypOk);
    EXPECT_EQ(k->center[0], 0.0f);
    EXPECT_EQ(k->center[1], 65535.0f);
    EXPECT_EQ(k->inner_radius[4], kKeypMaxRadius);
    EXPECT_EQ(k->mid_radius[4], 0.0f);
    EXPECT_EQ(std::strlen(k->file_name1), 255u);
    // Files that cannot be opened.
    EXPECT_EQ(loadKEYp("/nonexistent/dir/x.keyp", k.get(), nullptr), kKeypCannotOpen);
    EXPECT_EQ(saveKEYp("/nonexistent/dir/x.keyp", k.get(), nullptr), kKeypCannotOpen);
    testing::internal::CaptureStderr();
    EXPECT_EQ(keyp_load_keyer("/nonexistent/x.keyp", k.get()), 255);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Datafile open error : /nonexistent/x.keyp");
    EXPECT_EQ(keyp_save_keyer("/nonexistent/dir/x.keyp", k.get()), 255);
}

TEST(Keyp, FailedWritesAreReported) {
    // Every byte written to /dev/full fails, at the latest when the buffer is flushed on close.
    const auto key = sample_key();
    EXPECT_EQ(saveKEYp("/dev/full", key.get(), nullptr), kKeypBadLine);
    fixcoef* keys[] = {key.get(), key.get(), nullptr};
    EXPECT_EQ(saveMultipleKEYp("/dev/full", keys, nullptr), kKeypBadLine);
    EXPECT_EQ(keyp_save_keyer("/dev/full", key.get()), 254);
}

TEST(Keyp, ShapeRecordsAreSkippedWithoutShapeIO) {
    auto key = sample_key();
    key->flag |= ff::has_ext_shapes;
    const std::string path = temp_path("skip");
    ASSERT_EQ(saveKEYp(path.c_str(), key.get(), nullptr), kKeypOk);  // no list: no sections
    auto lines = lines_of(read_file(path));
    for (const char* l : {"EXTSHAPE", "0", "1.0", "0.0", "0", "1", "0.5 0.5 3", "ENDLAYER"})
        lines.push_back(l);
    const auto second = lines_of(read_file(path));
    lines.insert(lines.end(), second.begin(), second.end());
    write_file(path, join(lines));
    int count = 0;
    EXPECT_EQ(loadGetNumKorvantaLayers(path.c_str(), &count), kKeypOk);
    EXPECT_EQ(count, 2);
}

TEST(Keyp, TextIsTheSameInACommaLocale) {
    const auto key = sample_key();
    const std::string path = temp_path("locale");
    ASSERT_EQ(saveKEYp(path.c_str(), key.get(), nullptr), kKeypOk);
    const std::string plain = read_file(path);
    korvtest::CommaLocale comma;
    if (!comma.ok()) GTEST_SKIP() << "no locale with a decimal comma could be had";
    ASSERT_EQ(saveKEYp(path.c_str(), key.get(), nullptr), kKeypOk);
    EXPECT_EQ(read_file(path), plain);
    auto back = std::make_unique<fixcoef>();
    ASSERT_EQ(loadKEYp(path.c_str(), back.get(), nullptr), kKeypOk);
    expect_same_key(*key, *back);
    ASSERT_EQ(keyp_save_keyer(path.c_str(), key.get()), 1);
    ASSERT_EQ(keyp_load_keyer(path.c_str(), back.get()), 1);
    EXPECT_NEAR(back->center[1], 60000.0f, 0.04f);
}

}  // namespace
