// The keyer state's record, comparison and flattened form, without a host.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "plugin/ArbState.h"

namespace korv {
namespace {

using Bytes = std::vector<unsigned char>;

// Each byte is widened to uint32_t before its shift, since a byte of 0x80 or more promoted to int
// would not fit after a shift by 24. The caller keeps at + 3 inside the vector.
uint32_t be32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
// No widening is needed before this shift: the largest byte gives 255 << 8 = 65280, which fits an
// int.
uint16_t be16(const Bytes& b, size_t at) {
    return uint16_t(b[at] << 8 | b[at + 1]);
}
// Comparing bits tells apart values that compare equal as floats: 0.0f is 0 while -0.0f is
// 0x80000000.
uint32_t bitsOf(float f) {
    return std::bit_cast<uint32_t>(f);
}

// The 0xEE fill keeps a byte that flattenState failed to write from passing as a legitimate zero.
Bytes flat(const KORVANTA_ARB_DATA& s) {
    Bytes out(kFlatSize, 0xEE);
    flattenState(s, out.data());
    return out;
}

// A state in which every field holds a distinct, recognisable value.
KORVANTA_ARB_DATA sampleState() {
    KORVANTA_ARB_DATA s = defaultState();
    KorvantaData& d = s.block;
    d.center[0] = 1000.5f;
    d.center[1] = 65535.0f;
    d.center[2] = 0.25f;
    d.flag = 0x80012u;
    d.spare_int1 = -7;
    // Four different bytes, so a swapped or shifted byte cannot go unnoticed in the stored form.
    d.spare_int2 = 0x01020304;
    d.tune_fraction[kTuneSpill] = 0.125f;
    d.tune_fraction[kTuneDetail] = 0.5f;
    d.tune_fraction[kTuneTransparency] = 0.75f;
    d.back_color[0] = 0x1234;
    d.back_color[1] = 0xABCD;
    d.back_color[2] = 7;
    d.reserved42 = 0x55AA;
    // The value encodes its own position: set 2, shell 1, axis 40 holds 21040.5. With axes below
    // 1000 and shells below 10 no two entries coincide, and the half is exact in a float at this
    // size.
    for (int set = 0; set < kKorvDataRecords; ++set)
        for (int shell = 0; shell < kKorvDataShells; ++shell)
            for (int axis = 0; axis < kKorvDataAxes; ++axis)
                d.radius[set][shell][axis] = float(set * 10000 + shell * 1000 + axis) + 0.5f;
    s.currentTool = 19;
    s.secondWord = 0xBEEF;
    s.fineTuningArmed = 1;
    return s;
}

// Stricter than statesEqual: the block is compared bit for bit, so -0.0f differs from 0.0f and the
// fourth header word counts, and the second word counts as well. The trailing words are compared
// one by one to keep padding after them out of the result.
bool sameBytes(const KORVANTA_ARB_DATA& a, const KORVANTA_ARB_DATA& b) {
    return std::memcmp(&a.block, &b.block, sizeof a.block) == 0 && a.currentTool == b.currentTool &&
           a.secondWord == b.secondWord && a.fineTuningArmed == b.fineTuningArmed;
}

TEST(ArbStateDefault, FreshKeyInAllThreeSetsAndToolWords) {
    const KORVANTA_ARB_DATA s = defaultState();
    EXPECT_EQ(s.currentTool, 1);
    EXPECT_EQ(s.secondWord, 1);
    EXPECT_EQ(s.fineTuningArmed, 0);
    EXPECT_EQ(s.block.spare_int2, 5);
    // Checked as bits because a float comparison would also accept -0.0f.
    for (float f : s.block.tune_fraction) EXPECT_EQ(bitsOf(f), 0u);
    for (int set = 0; set < kKorvDataRecords; ++set)
        for (int shell = 0; shell < kKorvDataShells; ++shell)
            for (int axis = 0; axis < kKorvDataAxes; ++axis)
                EXPECT_EQ(bitsOf(s.block.radius[set][shell][axis]), 0u);
    // stateDamage answers null for a usable state and a non-null text for a damaged one.
    EXPECT_EQ(stateDamage(s), nullptr);
}

TEST(ArbStateFlatten, BigEndianLayoutAtTheDocumentedOffsets) {
    const KORVANTA_ARB_DATA s = sampleState();
    const Bytes b = flat(s);
    EXPECT_EQ(be32(b, 0), bitsOf(1000.5f));
    EXPECT_EQ(be32(b, 4), bitsOf(65535.0f));
    EXPECT_EQ(be32(b, 12), 0x80012u);
    // In two's complement -7 is 0xFFFFFFF9, so the stored bytes are FF FF FF F9.
    EXPECT_EQ(be32(b, 16), uint32_t(-7));
    EXPECT_EQ(be32(b, 20), 0x01020304u);
    // Stored order of the fractions: spill, detail, transparency.
    EXPECT_EQ(be32(b, 24), bitsOf(0.125f));
    EXPECT_EQ(be32(b, 28), bitsOf(0.5f));
    EXPECT_EQ(be32(b, 32), bitsOf(0.75f));
    EXPECT_EQ(be16(b, 36), 0x1234);
    EXPECT_EQ(be16(b, 38), 0xABCD);
    EXPECT_EQ(be16(b, 40), 7);
    EXPECT_EQ(be16(b, 42), 0x55AA);
    // Each table holds 66 floats, 264 bytes, so the starts run 44, 308, 572 and so on. The last
    // table ends at 2156 + 264 = 2420, where the tool words begin.
    const size_t tableStart[9] = {44, 308, 572, 836, 1100, 1364, 1628, 1892, 2156};
    // t / 3 is the set and t % 3 the shell. Table 5 is set 1, shell 2, starting at 1364; its axis
    // 65 lies at 1364 + 260 = 1624 and must hold 12065.5. Checking the first and last axis pins
    // both ends of each table.
    for (int t = 0; t < 9; ++t)
        for (int axis : {0, 65})
            EXPECT_EQ(be32(b, tableStart[t] + 4 * axis),
                      bitsOf(float((t / 3) * 10000 + (t % 3) * 1000 + axis) + 0.5f))
                << "table " << t << " axis " << axis;
    EXPECT_EQ(be16(b, 2420), 19);
    EXPECT_EQ(be16(b, 2422), 0xBEEF);
    EXPECT_EQ(be16(b, 2424), 1);
}

TEST(ArbStateFlatten, DefaultEndsWithToolWords) {
    const Bytes b = flat(defaultState());
    // Tool 1, second word 1 and armed 0, each stored with its high byte first.
    const std::array<unsigned char, 6> tail = {0, 1, 0, 1, 0, 0};
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), b.end() - 6));
    EXPECT_EQ(be32(b, 20), 5u);  // spare_int2 of a fresh record
}

TEST(ArbStateFlatten, RoundTripIsBitExactIncludingNegativeZeroAndUncomparedWords) {
    KORVANTA_ARB_DATA s = sampleState();
    // A float comparison could not see this sign being lost; the bitwise checks below can.
    s.block.radius[2][1][3] = -0.0f;
    KORVANTA_ARB_DATA back = defaultState();
    const Bytes b = flat(s);
    ASSERT_EQ(unflattenState(b.data(), b.size(), &back), UnflattenStatus::Ok);
    EXPECT_TRUE(sameBytes(s, back));
    EXPECT_EQ(flat(back), b);
}

// A machine of the other byte order holds every field reversed; its flattened form must be the
// same bytes, and decoding on it must give back its own image.
TEST(ArbStateFlatten, BothMachineByteOrdersGiveTheSameStoredForm) {
    const KORVANTA_ARB_DATA s = sampleState();
    // Reading the record through unsigned char is allowed by the aliasing rules, and gives
    // encodeImage the raw memory image it works on.
    const auto* native = reinterpret_cast<const unsigned char*>(&s);
    const std::endian other =
        std::endian::native == std::endian::little ? std::endian::big : std::endian::little;

    Bytes nativeFlat(kFlatSize), otherImage(sizeof s), otherFlat(kFlatSize), back(sizeof s);
    encodeImage(std::endian::native, native, nativeFlat.data());
    // Build the other machine's image from the stored form, then store it again.
    ASSERT_TRUE(decodeImage(other, nativeFlat.data(), kFlatSize, otherImage.data()));
    EXPECT_EQ(be32(nativeFlat, 16), uint32_t(-7));
    int32_t spare1;
    std::memcpy(&spare1, otherImage.data() + offsetof(KorvantaData, spare_int1), 4);
    // -7 is 0xFFFFFFF9; with its four bytes reversed and read in this machine's order it becomes
    // 0xF9FFFFFF.
    EXPECT_EQ(spare1, int32_t(0xF9FFFFFF)) << "field bytes are reversed on the other machine";
    encodeImage(other, otherImage.data(), otherFlat.data());
    EXPECT_EQ(otherFlat, nativeFlat);
    ASSERT_TRUE(decodeImage(std::endian::native, otherFlat.data(), kFlatSize, back.data()));
    KORVANTA_ARB_DATA nativeBack;
    // The image is copied into a real record because a byte buffer cannot be used as one directly.
    std::memcpy(&nativeBack, back.data(), sizeof nativeBack);
    EXPECT_TRUE(sameBytes(s, nativeBack));
}

TEST(ArbStateUnflatten, OlderFormCopiesSetOneAndReadsToolWordsAt980) {
    const KORVANTA_ARB_DATA s = sampleState();
    const Bytes full = flat(s);
    // 836 bytes are the 44-byte header plus the three 264-byte tables of set one, laid out as in
    // the current form.
    Bytes older(full.begin(), full.begin() + 836);
    older.resize(kOlderFlatSize, 0xA5);  // 836..979 are skipped, whatever they hold
    // High byte first: tool 5, second word 0x1234, armed 1. They differ from the sample's words,
    // so values taken from the sample would be noticed.
    const unsigned char words[6] = {0x00, 0x05, 0x12, 0x34, 0x00, 0x01};
    std::memcpy(older.data() + 980, words, 6);

    KORVANTA_ARB_DATA back = defaultState();
    ASSERT_EQ(unflattenState(older.data(), older.size(), &back), UnflattenStatus::Ok);
    EXPECT_EQ(back.currentTool, 5);
    EXPECT_EQ(back.secondWord, 0x1234);
    EXPECT_EQ(back.fineTuningArmed, 1);
    // Everything in the block ahead of the second set, that is the header and set one, must match
    // the source; the loop below then finds set one repeated in sets two and three.
    EXPECT_EQ(std::memcmp(&back.block, &s.block, offsetof(KorvantaData, radius[1])), 0);
    for (int set = 1; set < kKorvDataRecords; ++set)
        EXPECT_EQ(std::memcmp(back.block.radius[set], s.block.radius[0], sizeof s.block.radius[0]),
                  0)
            << "set " << set + 1;
}

TEST(ArbStateUnflatten, EverySizeButTheTwoFormsIsRefusedAndLeavesTheStateAlone) {
    const Bytes full = flat(sampleState());
    Bytes buffer(full);
    // One extra byte lets the loop also try a buffer just longer than the current form.
    buffer.resize(kFlatSize + 1, 0);
    for (size_t size = 0; size <= kFlatSize + 1; ++size) {
        if (size == kFlatSize || size == kOlderFlatSize) continue;
        // An exact-size copy, so that a read past `size` is caught under ASan.
        Bytes exact(buffer.begin(), buffer.begin() + size);
        KORVANTA_ARB_DATA out = defaultState();
        ASSERT_EQ(unflattenState(exact.data(), exact.size(), &out), UnflattenStatus::WrongSize)
            << size;
        ASSERT_TRUE(sameBytes(out, defaultState())) << size;
    }
    KORVANTA_ARB_DATA out = defaultState();
    // A null pointer is refused even with an acceptable length, and reported as a wrong size.
    EXPECT_EQ(unflattenState(nullptr, kFlatSize, &out), UnflattenStatus::WrongSize);
}

// A lambda without captures converts to a plain function pointer, which lets a table of cases hold
// its changes inline.
struct DamageCase {
    const char* what;
    void (*mutate)(KORVANTA_ARB_DATA&);
};

TEST(ArbStateUnflatten, DamagedFieldsAreRefusedWholeNeverHalfRead) {
    const DamageCase cases[] = {
        {"NaN backing colour", [](KORVANTA_ARB_DATA& s) { s.block.center[1] = NAN; }},
        {"infinite radius", [](KORVANTA_ARB_DATA& s) { s.block.radius[2][2][65] = INFINITY; }},
        {"NaN radius in set 2", [](KORVANTA_ARB_DATA& s) { s.block.radius[1][0][0] = -NAN; }},
        {"NaN fraction", [](KORVANTA_ARB_DATA& s) { s.block.tune_fraction[2] = NAN; }},
        {"negative backing colour", [](KORVANTA_ARB_DATA& s) { s.block.center[0] = -1.0f; }},
        {"backing colour above 16 bits",
         [](KORVANTA_ARB_DATA& s) { s.block.center[2] = 65536.0f; }},
        {"tool 0", [](KORVANTA_ARB_DATA& s) { s.currentTool = 0; }},
        {"unused tool 9", [](KORVANTA_ARB_DATA& s) { s.currentTool = 9; }},
        {"unused tool 16", [](KORVANTA_ARB_DATA& s) { s.currentTool = 16; }},
        {"tool 23", [](KORVANTA_ARB_DATA& s) { s.currentTool = 23; }},
        {"armed 2", [](KORVANTA_ARB_DATA& s) { s.fineTuningArmed = 2; }},
    };
    for (const DamageCase& c : cases) {
        KORVANTA_ARB_DATA bad = sampleState();
        c.mutate(bad);
        EXPECT_NE(stateDamage(bad), nullptr) << c.what;
        // Flattening does not reject a damaged state, so the bad field reaches unflattenState in a
        // buffer of the right length and has to be found by its value.
        const Bytes b = flat(bad);
        KORVANTA_ARB_DATA out = defaultState();
        EXPECT_EQ(unflattenState(b.data(), b.size(), &out), UnflattenStatus::Damaged) << c.what;
        // The output must still be the default state: the good fields that come before the bad one
        // may not leak into it.
        EXPECT_TRUE(sameBytes(out, defaultState())) << c.what;
    }
    // Edges that are still a usable state.
    KORVANTA_ARB_DATA edge = sampleState();
    // The colour range includes both ends, 0 and 65535, and 22 is the highest tool. Every bit of
    // the flag may be set, since it is not range-checked.
    edge.block.center[0] = 0.0f;
    edge.block.center[1] = 65535.0f;
    edge.currentTool = 22;
    edge.fineTuningArmed = 0;
    edge.block.flag = 0xFFFFFFFFu;
    EXPECT_EQ(stateDamage(edge), nullptr);
}

TEST(ArbStateCompare, FollowsTheCompareRules) {
    const KORVANTA_ARB_DATA base = sampleState();
    struct Case {
        const char* what;
        void (*mutate)(KORVANTA_ARB_DATA&);
        bool equal;
    };
    // Just the second word and the fourth header word may change without making two states
    // different; each other case alters one compared field of the sample.
    const Case cases[] = {
        {"identical", [](KORVANTA_ARB_DATA&) {}, true},
        {"second word", [](KORVANTA_ARB_DATA& s) { s.secondWord ^= 1; }, true},
        {"fourth header word", [](KORVANTA_ARB_DATA& s) { s.block.reserved42 ^= 1; }, true},
        {"one radius", [](KORVANTA_ARB_DATA& s) { s.block.radius[2][1][40] += 1.0f; }, false},
        {"tool", [](KORVANTA_ARB_DATA& s) { s.currentTool = 2; }, false},
        {"armed", [](KORVANTA_ARB_DATA& s) { s.fineTuningArmed = 0; }, false},
        {"backing colour", [](KORVANTA_ARB_DATA& s) { s.block.center[2] = 3.0f; }, false},
        {"flag", [](KORVANTA_ARB_DATA& s) { s.block.flag ^= 0x2; }, false},
        {"spare int 2", [](KORVANTA_ARB_DATA& s) { s.block.spare_int2 = 0; }, false},
        {"fraction", [](KORVANTA_ARB_DATA& s) { s.block.tune_fraction[1] = 0.0f; }, false},
        {"third header word", [](KORVANTA_ARB_DATA& s) { s.block.back_color[2] = 0; }, false},
        {"NaN radius", [](KORVANTA_ARB_DATA& s) { s.block.radius[1][1][1] = NAN; }, false},
    };
    // Each case is compared in both directions, because the answer must not depend on which state
    // comes first.
    for (const Case& c : cases) {
        KORVANTA_ARB_DATA other = base;
        c.mutate(other);
        EXPECT_EQ(statesEqual(base, other), c.equal) << c.what;
        EXPECT_EQ(statesEqual(other, base), c.equal) << c.what;
    }
    // Radii are compared by value here, so the two zeros are equal although their bits differ and
    // sameBytes would tell them apart.
    KORVANTA_ARB_DATA zero = base, minusZero = base;
    zero.block.radius[0][2][5] = 0.0f;
    minusZero.block.radius[0][2][5] = -0.0f;
    EXPECT_TRUE(statesEqual(zero, minusZero));
    EXPECT_TRUE(statesEqual(defaultState(), defaultState()));
}

}  // namespace
}  // namespace korv
