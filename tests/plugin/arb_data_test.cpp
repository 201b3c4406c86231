// The arbitrary-data callbacks over the system's handles (a host without handle callbacks).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/HostHandles.h"
#include "platform/os/memory.h"
#include "plugin/ArbData.h"
#include "plugin/ParamTable.h"

namespace korv {
namespace {

// The selector goes through uintptr_t so that it has pointer width before the cast. extra() puts
// this value in each request; SelectorsAndReferenceConstant shows selectors 0 to 7 being refused
// when it is null instead.
void* const kRefcon = reinterpret_cast<void*>(uintptr_t(kSelectRefcon));

class ArbDataTest : public ::testing::Test {
  protected:
    // in.utils has to be set after in is cleared, or the memset would wipe the pointer again. The
    // handle count is taken anew for each test, so handles left by an earlier test do not count
    // against this one.
    void SetUp() override {
        std::memset(&in, 0, sizeof in);
        std::memset(&utils, 0, sizeof utils);
        in.utils = &utils;  // no handle callbacks: the system's handles
        std::memset(&out, 0, sizeof out);
        live = LiveHandleCount();
    }
    // Because the count must return to its SetUp value, a test has to dispose each handle it
    // receives, including the results of copy, interpolation and unflatten.
    void TearDown() override { EXPECT_EQ(LiveHandleCount(), live) << "a state handle leaked"; }

    // Clearing the whole record also clears the parameter union, so a caller fills in just the
    // member that belongs to its selector and the rest stays zero.
    PF_ArbParamsExtra extra(PF_FunctionSelector which) {
        PF_ArbParamsExtra e;
        std::memset(&e, 0, sizeof e);
        e.which_function = which;
        e.refconPV = kRefcon;
        return e;
    }
    // The callback hands the handle back through arbPH. The check here does not stop the test, so
    // a failed call can return null; the caller owns the result and ends it with dispose().
    PF_Handle newState() {
        PF_Handle h = nullptr;
        PF_ArbParamsExtra e = extra(PF_Arbitrary_NEW_FUNC);
        e.u.new_func_params.arbPH = &h;
        EXPECT_EQ(ArbitraryCallback(&in, &out, &e), 0);
        return h;
    }
    void dispose(PF_Handle h) {
        PF_ArbParamsExtra e = extra(PF_Arbitrary_DISPOSE_FUNC);
        e.u.dispose_func_params.arbH = h;
        EXPECT_EQ(ArbitraryCallback(&in, &out, &e), 0);
    }
    // A handle points to a pointer to the block, hence the two dereferences. The handle must be
    // non-null and hold a full record, and the reference must not be used after dispose().
    KORVANTA_ARB_DATA& state(PF_Handle h) { return *reinterpret_cast<KORVANTA_ARB_DATA*>(*h); }
    // The buffer's own length is passed as the flat size, so a test picks the size the callback
    // sees by sizing the vector. The error is returned unchecked because some tests expect a
    // failure.
    PF_Err flatten(PF_Handle h, std::vector<unsigned char>& buf) {
        PF_ArbParamsExtra e = extra(PF_Arbitrary_FLATTEN_FUNC);
        e.u.flatten_func_params = {kRefcon, h, A_u_long(buf.size()), buf.data()};
        return ArbitraryCallback(&in, &out, &e);
    }
    PF_Err unflatten(const std::vector<unsigned char>& buf, PF_Handle* result) {
        PF_ArbParamsExtra e = extra(PF_Arbitrary_UNFLATTEN_FUNC);
        e.u.unflatten_func_params = {kRefcon, A_u_long(buf.size()), buf.data(), result};
        return ArbitraryCallback(&in, &out, &e);
    }
    // The result starts at -1, so a callback that never wrote it could not pass for an EQUAL
    // answer.
    PF_ArbCompareResult compare(PF_Handle a, PF_Handle b, PF_Err* err) {
        PF_ArbCompareResult r = -1;
        PF_ArbParamsExtra e = extra(PF_Arbitrary_COMPARE_FUNC);
        e.u.compare_func_params = {kRefcon, a, b, &r};
        *err = ArbitraryCallback(&in, &out, &e);
        return r;
    }

    PF_InData in;
    PF_UtilCallbacks utils;
    PF_OutData out;
    size_t live = 0;
};

TEST_F(ArbDataTest, NewCopyCompareAndDispose) {
    PF_Handle a = newState();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(TWS::HostHandleSize(&in, a), sizeof(KORVANTA_ARB_DATA));
    EXPECT_EQ(HGetLockCount(a), 0) << "handed over unlocked";
    EXPECT_EQ(state(a).currentTool, 1);
    // A fresh state holds zero here, so the memcmp after the copy shows that the contents were
    // carried over and not merely that a new default state was made.
    state(a).block.radius[1][2][3] = 42.0f;

    PF_Handle b = nullptr;
    PF_ArbParamsExtra c = extra(PF_Arbitrary_COPY_FUNC);
    c.u.copy_func_params = {kRefcon, a, &b};
    ASSERT_EQ(ArbitraryCallback(&in, &out, &c), 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::memcmp(*a, *b, sizeof(KORVANTA_ARB_DATA)), 0);

    PF_Err err;
    EXPECT_EQ(compare(a, b, &err), PF_ArbCompare_EQUAL);
    EXPECT_EQ(err, 0);
    state(b).secondWord = 9;
    EXPECT_EQ(compare(a, b, &err), PF_ArbCompare_EQUAL) << "the second word is not compared";
    // The second word already differs at this point without effect, so this radius, 0 in a and 1
    // in b, is what turns the answer to NOT_EQUAL.
    state(b).block.radius[0][0][0] = 1.0f;
    EXPECT_EQ(compare(a, b, &err), PF_ArbCompare_NOT_EQUAL);
    EXPECT_EQ(compare(a, nullptr, &err), PF_ArbCompare_EQUAL) << "a null handle compares equal";

    // Interpolation holds the left keyframe.
    PF_Handle mid = nullptr;
    PF_ArbParamsExtra i = extra(PF_Arbitrary_INTERP_FUNC);
    // At 0.75 the position lies nearer to b, and a and b differ in a radius and the second word. A
    // result identical to a therefore shows that the position has no influence.
    i.u.interp_func_params = {kRefcon, a, b, 0.75, &mid};
    ASSERT_EQ(ArbitraryCallback(&in, &out, &i), 0);
    EXPECT_EQ(std::memcmp(*a, *mid, sizeof(KORVANTA_ARB_DATA)), 0);

    for (PF_Handle h : {a, b, mid}) dispose(h);
    dispose(nullptr);
}

TEST_F(ArbDataTest, FlattenUnflattenThroughHandles) {
    PF_Handle a = newState();
    state(a).currentTool = 20;
    state(a).block.center[0] = 123.0f;
    // One byte short of the required size, filled with a pattern so that even a partial write
    // before the refusal would show.
    std::vector<unsigned char> wrong(kFlatSize - 1, 0xCC);
    EXPECT_EQ(flatten(a, wrong), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(wrong, std::vector<unsigned char>(kFlatSize - 1, 0xCC)) << "nothing written";
    std::vector<unsigned char> buf(kFlatSize);
    ASSERT_EQ(flatten(a, buf), 0);
    EXPECT_EQ(flatten(nullptr, buf), 0);

    PF_Handle b = nullptr;
    ASSERT_EQ(unflatten(buf, &b), 0);
    // This compares the whole record, so the words that the compare callback ignores must survive
    // the round trip too.
    EXPECT_EQ(std::memcmp(*a, *b, sizeof(KORVANTA_ARB_DATA)), 0);
    EXPECT_EQ(out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE, 0);
    dispose(a);
    dispose(b);
}

TEST_F(ArbDataTest, DamagedFlattenedStateGivesTheMessageAndTheDefaultState) {
    const KORVANTA_ARB_DATA fresh = defaultState();
    // Apart from 0, these sizes lie one byte either side of the two accepted lengths, 986 and
    // 2426. Such input is not an error for the host: the call returns 0 with a default state, and
    // the damage is reported through the message and the display flag.
    for (size_t size : {size_t(0), size_t(985), size_t(987), size_t(2425), size_t(2427)}) {
        // Cleared on each pass, so the message and flag checked below come from this size and not
        // from the one before.
        std::memset(&out, 0, sizeof out);
        std::vector<unsigned char> buf(size, 0x41);
        PF_Handle h = nullptr;
        ASSERT_EQ(unflatten(buf, &h), 0) << size;
        ASSERT_NE(h, nullptr);
        EXPECT_STREQ(out.return_msg, "Korvanta settings have been damaged.");
        EXPECT_NE(out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE, 0);
        EXPECT_EQ(std::memcmp(*h, &fresh, sizeof fresh), 0) << "not the default state";
        dispose(h);
    }
}

TEST_F(ArbDataTest, SelectorsAndReferenceConstant) {
    PF_ArbParamsExtra e = extra(11);
    EXPECT_EQ(ArbitraryCallback(&in, &out, &e), 0);
    e = extra(-1);
    EXPECT_EQ(ArbitraryCallback(&in, &out, &e), 0);
    for (PF_FunctionSelector s = 0; s <= 7; ++s) {
        e = extra(s);
        e.refconPV = nullptr;
        EXPECT_EQ(ArbitraryCallback(&in, &out, &e), PF_Err_INTERNAL_STRUCT_DAMAGED) << s;
    }
    A_u_long size = 0;
    e = extra(PF_Arbitrary_FLAT_SIZE_FUNC);
    e.u.flat_size_func_params.flat_data_sizePLu = &size;
    EXPECT_EQ(ArbitraryCallback(&in, &out, &e), 0);
    // 2426 is 2420 bytes of block, a 44-byte header plus nine tables of 264 bytes, followed by
    // three 16-bit words.
    EXPECT_EQ(size, 2426u);
    e = extra(PF_Arbitrary_PRINT_SIZE_FUNC);
    EXPECT_EQ(ArbitraryCallback(&in, &out, &e), PF_Err_INVALID_CALLBACK);
    e = extra(PF_Arbitrary_PRINT_FUNC);
    EXPECT_EQ(ArbitraryCallback(&in, &out, &e), PF_Err_INVALID_CALLBACK);
    e = extra(PF_Arbitrary_SCAN_FUNC);
    e.refconPV = nullptr;  // not checked for scan
    EXPECT_EQ(ArbitraryCallback(&in, &out, &e), PF_Err_CANNOT_PARSE_KEYFRAME_TEXT);
    EXPECT_EQ(ArbitraryCallback(&in, &out, nullptr), PF_Err_BAD_CALLBACK_PARAM);
}

TEST_F(ArbDataTest, HandleOfAnotherSizeIsDamagedAndNeverRead) {
    PF_Handle small = TWS::NewHostHandle(&in, 100);
    PF_Handle good = newState();
    // A copy from it fails and gives back the handle it made.
    PF_Handle copy = nullptr;
    PF_ArbParamsExtra c = extra(PF_Arbitrary_COPY_FUNC);
    c.u.copy_func_params = {kRefcon, small, &copy};
    EXPECT_EQ(ArbitraryCallback(&in, &out, &c), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(copy, nullptr);
    EXPECT_STREQ(out.return_msg, "Korvanta settings have been damaged.");
    // Compare and flatten refuse it.
    PF_Err err;
    // The result is written even though the call fails: a wrong-sized handle reads as different,
    // whereas a null handle compares equal.
    EXPECT_EQ(compare(good, small, &err), PF_ArbCompare_NOT_EQUAL);
    EXPECT_EQ(err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    std::vector<unsigned char> buf(kFlatSize);
    EXPECT_EQ(flatten(small, buf), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_STREQ(out.return_msg, "Internal error saving Korvanta settings.");
    // Copying between the two directly is refused as damaged.
    EXPECT_EQ(CopyArb(&in, &out, &small, &good), PF_Err_INTERNAL_STRUCT_DAMAGED);
    // A null handle on either side makes the copy do nothing and succeed; only a real handle of
    // the wrong size counts as damage.
    PF_Handle none = nullptr;
    EXPECT_EQ(CopyArb(&in, &out, &none, &good), 0);
    EXPECT_EQ(CopyArb(&in, &out, &good, &none), 0);
    // The refused and skipped copies above must leave no lock behind on the valid handle.
    EXPECT_EQ(HGetLockCount(good), 0);
    dispose(small);
    dispose(good);
}

}  // namespace
}  // namespace korv
