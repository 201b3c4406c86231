// The keyer state's arbitrary-data life cycle end to end: new, copy, compare, flatten and
// unflatten in both stored forms, the selectors and their errors, and a table of damaged
// flattened states, each given to the plug-in in a buffer of exactly its size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/harness.h"
#include "host/support/korv_flat_state.h"
#include "host/support/korv_leaks.h"
#include "plugin/ArbState.h"

namespace {

using korv::host::Host;
using Bytes = std::vector<uint8_t>;
using namespace korv::test;

constexpr int kSelect = 18;  // index of "Select"

// Handles given to keep() belong to the fixture, which disposes of them before shutting the host
// down. Tests can therefore stop early at a failed ASSERT without leaving states behind for the
// leak check to report.
class PluginArb : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(host.startUp(), PF_Err_NONE); }
    void TearDown() override {
        // Disposal is a command to the plug-in, so it has to come before shutDown.
        for (PF_ArbitraryH h : made) EXPECT_EQ(host.arbDispose(kSelect, h), PF_Err_NONE);
        EXPECT_EQ(host.shutDown(), PF_Err_NONE);
        expectClean(host);
        EXPECT_TRUE(host.worldsIntact());
    }
    // A null handle is passed through but not recorded, so TearDown disposes only of real ones.
    // Returning the handle lets load and fresh end with this call.
    PF_ArbitraryH keep(PF_ArbitraryH h) {
        if (h) made.push_back(h);
        return h;
    }
    // Views the handle's own memory, not a copy: a write through the reference changes the state
    // the plug-in will see, and the reference must not outlive the handle.
    KORVANTA_ARB_DATA& state(PF_ArbitraryH h) { return *reinterpret_cast<KORVANTA_ARB_DATA*>(*h); }
    Bytes save(PF_ArbitraryH h) {
        // Filled with a value other than zero, so a byte that flatten leaves unwritten cannot pass
        // for a stored zero.
        Bytes b(kFlatSize, 0xEE);
        EXPECT_EQ(host.arbFlatten(kSelect, h, b.data(), A_u_long(b.size())), PF_Err_NONE);
        return b;
    }
    // Goes on after an unexpected result and may return null, so callers assert on the handle
    // before using it.
    PF_ArbitraryH load(const Bytes& bytes, PF_Err expect = PF_Err_NONE) {
        Bytes exact(bytes);  // exactly its size, so a read past the end is caught
        PF_ArbitraryH h = nullptr;
        EXPECT_EQ(host.arbUnflatten(kSelect, exact.data(), A_u_long(exact.size()), &h), expect);
        return keep(h);
    }
    PF_ArbitraryH fresh() {
        PF_ArbitraryH h = nullptr;
        EXPECT_EQ(host.arbNew(kSelect, &h), PF_Err_NONE);
        return keep(h);
    }

    Host host{KORV_PLUGIN_PATH};
    std::vector<PF_ArbitraryH> made;
};

TEST_F(PluginArb, DefaultStateFlattensToTheDocumentedBytes) {
    A_u_long size = 0;
    PF_ArbitraryH h = fresh();
    ASSERT_EQ(host.arbFlatSize(kSelect, h, &size), PF_Err_NONE);
    // 44 bytes of header, three sets of 792 bytes (3 shells x 66 floats x 4 bytes) and three
    // 16-bit words: 44 + 2376 + 6 = 2426.
    EXPECT_EQ(size, 2426u);
    const Bytes b = save(h);
    // Everything not set below must be zero in a default state, so the comparison covers the whole
    // buffer and not just the three known fields.
    Bytes expected(kFlatSize, 0);
    putU32(expected, 20, 5);  // the fresh record's second carried integer
    putU16(expected, 2420, 1);
    putU16(expected, 2422, 1);
    EXPECT_EQ(b, expected);
}

TEST_F(PluginArb, FlattenUnflattenRoundTripsBitForBit) {
    const Bytes stored = sampleFlatState();
    PF_ArbitraryH h = load(stored);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(host.lastMessage(), "");
    // In memory the machine's own order: the values are read, not the bytes.
    EXPECT_EQ(state(h).block.center[1], 64000.5f);
    EXPECT_EQ(state(h).block.spare_int1, -7);
    EXPECT_EQ(state(h).block.tune_fraction[korv::kTuneDetail], 0.5f);
    // Third set, second shell, last of 66 entries: a wrong stride between sets or shells would
    // bring another value here.
    EXPECT_EQ(state(h).block.radius[2][1][65], 7065.5f);
    EXPECT_EQ(state(h).currentTool, 19);
    // The reads above prove the values, this proves the bytes: saving must give back exactly what
    // was loaded.
    EXPECT_EQ(save(h), stored);
    // Through the host's own save and load of the parameter value too.
    ASSERT_EQ(host.loadArb(kSelect, stored), PF_Err_NONE);
    Bytes again;
    ASSERT_EQ(host.saveArb(kSelect, again), PF_Err_NONE);
    EXPECT_EQ(again, stored);
}

TEST_F(PluginArb, OlderFormReadsSetOneIntoAllThreeSets) {
    const Bytes full = sampleFlatState();
    Bytes older(kOlderFlatSize, 0x77);  // 836..979 are not read
    // The first 836 bytes are laid out alike in both forms: the 44-byte header and the 792 bytes
    // of set one.
    std::copy(full.begin(), full.begin() + 836, older.begin());
    putU16(older, 980, 3);
    putU16(older, 982, 0x0102);
    putU16(older, 984, 0);
    PF_ArbitraryH h = load(older);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(host.lastMessage(), "");
    const Bytes b = save(h);
    EXPECT_TRUE(std::equal(b.begin(), b.begin() + 836, full.begin()));
    // Set one starts at 44, so sets two and three start at 836 and 1628 in the saved form; both
    // must repeat set one.
    for (int set = 1; set < 3; ++set)
        EXPECT_TRUE(std::equal(b.begin() + 44, b.begin() + 836, b.begin() + 44 + set * 792))
            << "set " << set + 1;
    // The three trailing words move from 980, 982 and 984 in the older form to 2420, 2422 and
    // 2424.
    EXPECT_EQ(getU16(b, 2420), 3);
    EXPECT_EQ(getU16(b, 2422), 0x0102);
    EXPECT_EQ(getU16(b, 2424), 0);
}

TEST_F(PluginArb, CompareCopyAndInterpolate) {
    PF_ArbitraryH a = load(sampleFlatState());
    PF_ArbitraryH b = nullptr;
    ASSERT_EQ(host.arbCopy(kSelect, a, &b), PF_Err_NONE);
    keep(b);
    // Starts at a value that matches neither expected result, so a compare that succeeds without
    // answering is noticed.
    PF_ArbCompareResult r = -1;
    ASSERT_EQ(host.arbCompare(kSelect, a, b, &r), PF_Err_NONE);
    EXPECT_EQ(r, PF_ArbCompare_EQUAL);
    ASSERT_EQ(host.arbCompare(kSelect, fresh(), fresh(), &r), PF_Err_NONE);
    EXPECT_EQ(r, PF_ArbCompare_EQUAL) << "two default states";

    // Each row changes one field of a copy and names the verdict. Two of the fields do not take
    // part in the comparison, so changing them must still give equal.
    struct Change {
        const char* what;
        void (*apply)(KORVANTA_ARB_DATA&);
        PF_ArbCompareResult result;
    } changes[] = {
        {"second word", [](KORVANTA_ARB_DATA& s) { s.secondWord = 77; }, PF_ArbCompare_EQUAL},
        {"fourth header word", [](KORVANTA_ARB_DATA& s) { s.block.reserved42 = 1; },
         PF_ArbCompare_EQUAL},
        {"one radius", [](KORVANTA_ARB_DATA& s) { s.block.radius[1][2][30] = 1.0f; },
         PF_ArbCompare_NOT_EQUAL},
        {"tool", [](KORVANTA_ARB_DATA& s) { s.currentTool = 1; }, PF_ArbCompare_NOT_EQUAL},
        {"transparency", [](KORVANTA_ARB_DATA& s) { s.block.tune_fraction[2] = 0.9f; },
         PF_ArbCompare_NOT_EQUAL},
    };
    for (const Change& c : changes) {
        // Every row starts from a new copy of a, so changes do not add up. Overwriting b loses
        // nothing, because the earlier handle is already in made.
        ASSERT_EQ(host.arbCopy(kSelect, a, &b), PF_Err_NONE);
        keep(b);
        c.apply(state(b));
        ASSERT_EQ(host.arbCompare(kSelect, a, b, &r), PF_Err_NONE) << c.what;
        EXPECT_EQ(r, c.result) << c.what;
    }
    ASSERT_EQ(host.arbCompare(kSelect, a, nullptr, &r), PF_Err_NONE);
    EXPECT_EQ(r, PF_ArbCompare_EQUAL) << "a null handle compares equal";

    PF_ArbitraryH mid = nullptr;
    // After the loop b is the copy with the changed transparency, so it differs from a, and a
    // result equal to a shows that nothing was blended at the halfway point.
    ASSERT_EQ(host.arbInterpolate(kSelect, a, b, 0.5, &mid), PF_Err_NONE);
    keep(mid);
    EXPECT_EQ(save(mid), save(a)) << "the left keyframe holds";
}

TEST_F(PluginArb, SelectorsAndTheirErrors) {
    PF_ArbitraryH h = fresh();
    // Builds the callback record by hand to reach selectors and reference constants that the
    // harness's own arb calls do not offer. The state handle goes in through the flat-size member
    // of the union; the rest stays zero.
    auto call = [&](PF_FunctionSelector which, void* refcon) {
        PF_ArbParamsExtra e;
        std::memset(&e, 0, sizeof e);
        e.which_function = which;
        e.id = kSelect;
        e.refconPV = refcon;
        e.u.flat_size_func_params.arbH = h;
        return host.command(PF_Cmd_ARBITRARY_CALLBACK, &e);
    };
    // The same constant the plug-in registers with the "Select" parameter; a call carrying another
    // one is rejected.
    void* ours = reinterpret_cast<void*>(uintptr_t(0xDEADABC2u));
    EXPECT_EQ(call(11, ours), PF_Err_NONE);
    EXPECT_EQ(call(3, nullptr), PF_Err_INTERNAL_STRUCT_DAMAGED) << "foreign reference constant";
    EXPECT_EQ(call(8, ours), PF_Err_INVALID_CALLBACK);
    EXPECT_EQ(call(9, ours), PF_Err_INVALID_CALLBACK);
    EXPECT_EQ(call(10, ours), PF_Err_CANNOT_PARSE_KEYFRAME_TEXT);
    // One byte short, 2425 instead of 2426. The filler shows whether flatten wrote anything before
    // refusing.
    Bytes small(kFlatSize - 1, 0xAB);
    EXPECT_EQ(host.arbFlatten(kSelect, h, small.data(), A_u_long(small.size())),
              PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(small, Bytes(kFlatSize - 1, 0xAB)) << "nothing written";
    EXPECT_TRUE(host.misuses().empty());
}

// Every damaged input gets either the damaged message and the default state, or a state that
// reads back as usable; none crashes or reads outside its buffer.
TEST_F(PluginArb, DamagedInputsNeverCrashAndNeverHalfLoad) {
    // The reference for every rejected input below.
    const Bytes defaultFlat = save(fresh());
    const Bytes good = sampleFlatState();
    std::vector<Bytes> inputs;
    for (size_t len = 0; len <= kFlatSize + 1; ++len) {  // every length, a valid prefix each
        // At the longest length, 2427, the source has only 2426 bytes, so min keeps the copy
        // inside it and the resize adds one zero byte.
        Bytes b(good.begin(), good.begin() + std::min(len, good.size()));
        b.resize(len, 0);
        inputs.push_back(b);
    }
    // Steps of 7 share no factor with the 4-byte floats, so the flips fall on all four byte
    // positions in turn.
    for (size_t at = 0; at < kFlatSize; at += 7) {  // flipped bytes
        Bytes b = good;
        b[at] ^= 0xFF;
        inputs.push_back(b);
    }
    for (float poison : {NAN, INFINITY, -INFINITY}) {  // NaN and infinite fields
        for (size_t at : {size_t(0), size_t(8), size_t(24), size_t(32), radiusAt(0, 0),
                          radiusAt(4, 33), radiusAt(8, 65)}) {
            Bytes b = good;
            putF32(b, at, poison);
            inputs.push_back(b);
        }
    }
    Bytes older(good.begin(), good.begin() + kOlderFlatSize);
    putU16(older, 980, 2);
    for (size_t len = 0; len < kOlderFlatSize; len += 37)  // the older form cut short
        inputs.push_back(Bytes(older.begin(), older.begin() + len));

    int damaged = 0, usable = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "input " << i << ", " << inputs[i].size() << " bytes");
        PF_ArbitraryH h = load(inputs[i]);
        // Must stop the test: a null handle is not added to made, and the pop_back below would
        // then remove the wrong entry.
        ASSERT_NE(h, nullptr) << "unflatten must always leave a state";
        // Message and flags are taken before save, which sends another command and may replace
        // them.
        const std::string message = host.lastMessage();
        const bool flagged = host.lastOut().out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE;
        const Bytes back = save(h);
        if (message.empty()) {
            EXPECT_FALSE(flagged);
            // Accepted: a usable state, re-read bit for bit when in the current form.
            ++usable;
            EXPECT_TRUE(inputs[i].size() == kFlatSize || inputs[i].size() == kOlderFlatSize);
            const KORVANTA_ARB_DATA& s = state(h);
            // NaN fails both comparisons, so this range check rejects it as well.
            for (float c : s.block.center) EXPECT_TRUE(c >= 0.0f && c <= 65535.0f);
            for (auto& set : s.block.radius)
                for (auto& shell : set)
                    for (float r : shell) ASSERT_TRUE(std::isfinite(r));
            // A state read from the older form is saved in the longer one, so its bytes cannot be
            // compared with the input.
            if (inputs[i].size() == kFlatSize) {
                EXPECT_EQ(back, inputs[i]);
            }
        } else {
            ++damaged;
            EXPECT_EQ(message, kDamaged);
            EXPECT_TRUE(flagged);
            EXPECT_EQ(back, defaultFlat) << "a damaged input must yield the default state";
        }
        // Each input's handle goes at once, so the test holds few.
        EXPECT_EQ(host.arbDispose(kSelect, h), PF_Err_NONE);
        // load appended this handle last; it has to leave the list, or TearDown would dispose of
        // it a second time.
        made.pop_back();
    }
    // The length sweep alone gives 2428 inputs, of which at most two have an accepted size.
    EXPECT_GT(damaged, 2000);
    // At most two lengths and 21 poisoned inputs could be accepted, so passing this needs at least
    // 78 of the flipped-byte inputs to load as usable states.
    EXPECT_GT(usable, 100);
    EXPECT_TRUE(host.misuses().empty());
}

}  // namespace
