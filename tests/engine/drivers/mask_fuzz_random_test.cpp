// The fuzz targets' properties for the KEYp and mask-shape readers, run on fixed-seed
// mutations of good files in every build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fuzz/keyp_check.h"
#include "fuzz/mask_record_check.h"
#include "tests/engine/support/test_keyer.h"

namespace {

namespace ff = fixcoef_flag;

// Captures what a FILE* writer produces as a string, with no file on disk.
std::string written(const std::function<void(FILE*)>& write) {
    char* text = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&text, &len);
    write(f);
    // Must come before text and len are read: the stream only settles them on a flush or close.
    // The buffer then belongs to the caller, hence the free below.
    std::fclose(f);
    std::string s(text, len);
    std::free(text);
    return s;
}

// Makes one to six random edits: overwrite a byte, erase a run, insert a token or cut off the
// tail.
std::vector<unsigned char> mutate(const std::string& seed, std::mt19937& rng) {
    std::vector<unsigned char> v(seed.begin(), seed.end());
    const char* tokens[] = {"nan",        "-1e38",       "99999999999", "\n",
                            "EXTSHAPE\n", "OBEYSHAPE\n", "ENDLAYER\n",  "# 7",
                            " ",          "0x7fffffff",  "-2",          "1e-45"};
    const int edits = 1 + int(rng() % 6);
    // Stops once the text is empty, since the modulo by v.size() below would divide by zero.
    for (int e = 0; e < edits && !v.empty(); ++e) {
        const size_t at = rng() % v.size();
        switch (rng() % 4) {
            case 0:
                v[at] = static_cast<unsigned char>(rng());
                break;
            case 1:
                // Erases 0 to 39 bytes, limited to the end: with 100 bytes, position 90 and a draw
                // of 25, it removes the last 10.
                v.erase(v.begin() + long(at),
                        v.begin() + long(std::min(v.size(), at + rng() % 40)));
                break;
            case 2: {
                const std::string t = tokens[rng() % (sizeof(tokens) / sizeof(tokens[0]))];
                v.insert(v.begin() + long(at), t.begin(), t.end());
                break;
            }
            default:
                v.resize(at);
        }
    }
    return v;
}

// Points lie on a circle of radius 0.4 about (0.5, 0.5), so coordinates stay within 0.1 to 0.9.
// The caller frees the shape.
KorvantaShapeImpl* shape(int n, int type, bool inverted) {
    KorvantaShapeImpl* s = allocateShape();
    for (int i = 0; i < n; ++i)
        addPoint(s, -1, false, 0.5f + 0.4f * std::cos(i * 1.3f), 0.5f + 0.4f * std::sin(i * 1.3f));
    for (int& t : s->type) t = type;
    setInverted(s, inverted);
    setBlurRadius(s, 0.05f);
    setAlpha(s, 0.75f);
    return s;
}

TEST(MaskFuzzRandom, KeypPropertiesHoldOnMutatedFiles) {
    // Both lists end with a null entry, which marks their length for the writer.
    KorvantaShapeImpl* ext[3] = {shape(4, 1, false), shape(5, 3, true), nullptr};
    KorvantaShapeImpl* obey[2] = {shape(3, 2, false), nullptr};
    fixcoef key = korvtest::makeGreenKey(ff::has_ext_shapes | ff::has_obey_shapes);
    key.ext_shapes = ext;
    key.obey_shapes = obey;
    const std::string v7 = written([&](FILE* f) {
        saveKEYp_internal(f, &key, korv_shape_io());
        std::fputs("ENDLAYER\n", f);
    });
    const std::string v5 = written([&](FILE* f) { saveKEYp_internal(f, &key, korv_shape_io()); });
    // The shapes are already written out as text, and key, which still points at them, is not used
    // again.
    for (KorvantaShapeImpl* s : ext) freeShape(s);
    freeShape(obey[0]);
    // A fixed seed makes a failing input come back on the next run.
    std::mt19937 rng(20261231);
    for (const std::string& seed : {v7 + v7, v5}) {
        const std::vector<unsigned char> whole(seed.begin(), seed.end());
        // The unedited text has to pass first, so that a later failure can be put down to an edit.
        ASSERT_EQ(korv::fuzz::checkKeyp(whole.data(), whole.size()), nullptr);
        for (int i = 0; i < 1500; ++i) {
            const auto input = mutate(seed, rng);
            // Null means the properties held; otherwise it is the text of the broken one, printed
            // with the input.
            const char* broken = korv::fuzz::checkKeyp(input.data(), input.size());
            ASSERT_EQ(broken, nullptr) << broken << "\n" << std::string(input.begin(), input.end());
        }
    }
}

TEST(MaskFuzzRandom, MaskRecordPropertiesHoldOnMutatedRecords) {
    std::mt19937 rng(7);
    for (KorvantaShapeImpl* s : {shape(4, 1, false), shape(6, 3, true), shape(3, 2, false)}) {
        const std::string seed = written([&](FILE* f) { saveShape(s, f); });
        // Only the written text is mutated, so the shape can go before the loop.
        freeShape(s);
        const std::vector<unsigned char> whole(seed.begin(), seed.end());
        ASSERT_EQ(korv::fuzz::checkMaskRecord(whole.data(), whole.size()), nullptr);
        for (int i = 0; i < 1500; ++i) {
            const auto input = mutate(seed, rng);
            const char* broken = korv::fuzz::checkMaskRecord(input.data(), input.size());
            ASSERT_EQ(broken, nullptr) << broken << "\n" << std::string(input.begin(), input.end());
        }
    }
}

}  // namespace
