// The parameter builder against a recording host, and the accessor over hand-made records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "framework/ParamMap.h"
#include "framework/ParameterDef.h"

namespace {

// A host that keeps every record it accepts and refuses the calls listed in `refuse`.
struct RecordingHost {
    // Records are kept by value, so they do not change when the builder goes on to its next
    // declaration. Pointers inside them, such as a checkbox label, still refer to the caller's
    // string.
    std::vector<PF_ParamDef> accepted;
    std::vector<int> refuse;  // 0-based add_param call numbers answered with refuseWith
    PF_Err refuseWith = PF_Err_OUT_OF_MEMORY;
    // Refused calls are counted too, so this can run ahead of accepted.size().
    int calls = 0;
    std::vector<PF_CustomUIInfo> registered;
    int strcpyCalls = 0;
};
RecordingHost* gHost = nullptr;

PF_Err addParam(PF_ProgPtr, PF_ParamIndex index, PF_ParamDefPtr def) {
    // The builder always appends, which the host's interface expresses as index -1, so a
    // parameter's position follows from the order of accepted calls.
    EXPECT_EQ(index, -1);
    // The number is taken before the refusal check, so a refused call uses one up and the next
    // call is judged by the following number.
    const int call = gHost->calls++;
    for (int r : gHost->refuse)
        if (r == call) return gHost->refuseWith;
    gHost->accepted.push_back(*def);
    return PF_Err_NONE;
}
PF_Err registerUi(PF_ProgPtr, PF_CustomUIInfo* info) {
    gHost->registered.push_back(*info);
    return PF_Err_NONE;
}
A_char* hostStrcpy(A_char* dst, const A_char* src) {
    ++gHost->strcpyCalls;
    return std::strcpy(dst, src);
}

class ParameterDefTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gHost = &host;
        std::memset(&in, 0, sizeof in);
        std::memset(&utils, 0, sizeof utils);
        utils.ansi.strcpy = hostStrcpy;
        in.utils = &utils;
        in.inter.add_param = addParam;
        in.inter.register_ui = registerUi;
        in.appl_id = PF_ApplId_AE;
        // The map is connected only in tests that call BindMap. The others run the builder without
        // one.
        map.clear();
    }
    void TearDown() override { gHost = nullptr; }

    RecordingHost host;
    PF_InData in;
    PF_UtilCallbacks utils;
    TWS::ParamMap map;
};

TEST_F(ParameterDefTest, PopupCountsChoicesFromTheString) {
    TWS::ParameterDef def(&in);
    ASSERT_EQ(def.AddPopup("Mode", 1, "None|DV/HDV|HDCAM|Other", 101), PF_Err_NONE);
    ASSERT_EQ(def.AddPopup("One", 1, "Single", 102), PF_Err_NONE);
    ASSERT_EQ(host.accepted.size(), 2u);
    // This reference points into the vector, so it is taken only after both declarations. Another
    // accepted one could move the records.
    const PF_ParamDef& p = host.accepted[0];
    EXPECT_EQ(p.param_type, PF_Param_POPUP);
    EXPECT_STREQ(p.name, "Mode");
    EXPECT_EQ(p.uu.id, 101);
    // The count is the number of bars plus one. The slash in DV/HDV is ordinary text and does not
    // separate choices.
    EXPECT_EQ(p.u.pd.num_choices, 4);
    EXPECT_EQ(p.u.pd.dephault, 1);
    EXPECT_EQ(p.u.pd.value, 1);
    EXPECT_EQ(host.accepted[1].u.pd.num_choices, 1);
    EXPECT_EQ(host.strcpyCalls, 2) << "names go through the host's strcpy";
    EXPECT_EQ(def.Count(), 2);
}

TEST_F(ParameterDefTest, FloatSliderBecomesFixedInKeyGHost) {
    TWS::ParameterDef plain(&in);
    ASSERT_EQ(plain.AddFloatSlider("S", 0, 100, 100, 50, 7, 1, true, false), PF_Err_NONE);
    // Used only up to the next declaration, which may move the stored records.
    const PF_FloatSliderDef& fs = host.accepted[0].u.fs_d;
    EXPECT_EQ(host.accepted[0].param_type, PF_Param_FLOAT_SLIDER);
    EXPECT_EQ(fs.value, 50.0);
    EXPECT_EQ(fs.slider_min, 0.0f);
    EXPECT_EQ(fs.display_flags, PF_ValueDisplayFlag_PERCENT);
    EXPECT_EQ(fs.curve_tolerance, 0.05f);

    // The same declaration is now made for a host that gets fixed-point sliders, so the record
    // type changes and not only the numbers.
    in.appl_id = PF_ApplId_KEYG;
    TWS::ParameterDef keyg(&in);
    ASSERT_EQ(keyg.AddFloatSlider("S", 0, 100, 100, 50, 7, 1, false, true), PF_Err_NONE);
    const PF_ParamDef& p = host.accepted[1];
    EXPECT_EQ(p.param_type, PF_Param_FIX_SLIDER);
    EXPECT_EQ(p.u.fd.valid_min, 0);
    // Limits and defaults are scaled to 16.16: 100 * 65536 = 6553600, and the default of 50
    // becomes 3276800.
    EXPECT_EQ(p.u.fd.valid_max, 6553600);
    EXPECT_EQ(p.u.fd.dephault, 3276800);
    EXPECT_EQ(p.u.fd.value, 3276800);
    EXPECT_EQ(p.u.fd.display_flags, PF_ValueDisplayFlag_PIXEL);
    // 0.1 * 65536 = 6553.6 truncates toward zero.
    ASSERT_EQ(keyg.AddFloatSlider("E", 0.1f, 1, 1, 0.5f, 8, 2, false, false), PF_Err_NONE);
    EXPECT_EQ(host.accepted[2].u.fd.valid_min, 6553);
}

TEST_F(ParameterDefTest, FixedSliderTruncatesAndColourIgnoresAlpha) {
    TWS::ParameterDef def(&in);
    ASSERT_EQ(def.AddFixedSlider("F", -0.5, 255, 255, 10.00001, 452, 0, false, false), 0);
    const PF_FixedSliderDef& fd = host.accepted[0].u.fd;
    EXPECT_EQ(fd.valid_min, -32768);
    // The call takes a single minimum, which serves as both the valid and the slider limit: -0.5 *
    // 65536 = -32768.
    EXPECT_EQ(fd.slider_min, -32768);
    EXPECT_EQ(fd.valid_max, 255 * 65536);
    EXPECT_EQ(fd.dephault, 655360);  // 655360.65... truncated
    ASSERT_EQ(def.AddColor("C", PF_Pixel{7, 128, 64, 32}, 8), 0);
    const PF_ParamDef& c = host.accepted[1];
    // The alpha of 7 that was passed in is replaced by full opacity, in line with a colour
    // parameter having no alpha to edit.
    EXPECT_EQ(c.u.cd.value.alpha, 255);
    EXPECT_EQ(c.u.cd.dephault.red, 128);
    EXPECT_EQ(c.u.cd.value.blue, 32);
    EXPECT_EQ(c.ui_width, 0) << "-1 leaves the UI size alone";
}

TEST_F(ParameterDefTest, PendingFlagsApplyToTheNextDeclarationOnly) {
    TWS::ParameterDef def(&in);
    // Pending flags are held in the builder until the next declaration uses them.
    def.SetPendingUIFlags(PF_PUI_CONTROL | PF_PUI_DONT_ERASE_CONTROL);
    def.SetPendingParamFlags(PF_ParamFlag_SUPERVISE);
    ASSERT_EQ(def.AddCustomParam("Auto Compute", 50, 20, 456), 0);
    ASSERT_EQ(def.AddGroupEnd(103), 0);
    EXPECT_EQ(host.accepted[0].ui_flags, PF_PUI_CONTROL | PF_PUI_DONT_ERASE_CONTROL);
    EXPECT_EQ(host.accepted[0].flags, PF_ParamFlag_SUPERVISE);
    EXPECT_EQ(host.accepted[0].param_type, PF_Param_NO_DATA);
    EXPECT_EQ(host.accepted[0].ui_height, 20);
    // The first declaration used up both sets of flags, so the group end starts from zero.
    EXPECT_EQ(host.accepted[1].ui_flags, 0u);
    EXPECT_EQ(host.accepted[1].flags, 0);
    EXPECT_EQ(host.accepted[1].name[0], '\0');
}

// A refused declaration must neither pass its flags on nor leave the map ahead of the host.
TEST_F(ParameterDefTest, RefusedDeclarationKeepsMapInStepAndDropsItsFlags) {
    // Call 0 is the group start, call 1 the checkbox to be refused and call 2 its successor.
    // Counting the input layer makes no host call.
    host.refuse = {1};
    TWS::ParameterDef def(&in);
    def.BindMap(&map);
    // The input layer is index 0 in the host's array without being declared, so it has to be
    // counted first for later indices to agree.
    ASSERT_EQ(def.CountInputLayer(), 0);
    ASSERT_EQ(def.AddGroupStart("A", 100), 0);
    def.SetPendingParamFlags(PF_ParamFlag_COLLAPSE_TWIRLY);
    def.SetPendingUIFlags(PF_PUI_DISABLED);
    EXPECT_EQ(def.AddCheckbox("Refused", "", true, 200), PF_Err_OUT_OF_MEMORY);
    // The flags are dropped on failure as well as on success. Otherwise the next checkbox would
    // start out disabled.
    EXPECT_EQ(def.PendingParamFlags(), 0);
    EXPECT_EQ(def.PendingUIFlags(), 0u);
    ASSERT_EQ(def.AddCheckbox("Next", "lbl", true, 201), 0);
    ASSERT_EQ(host.accepted.size(), 2u);
    EXPECT_EQ(host.accepted[1].flags, 0) << "the refused one's flags leaked";
    EXPECT_EQ(host.accepted[1].ui_flags, 0u);
    EXPECT_STREQ(host.accepted[1].u.bd.u.nameptr, "lbl");
    EXPECT_EQ(host.accepted[1].u.bd.value, 1);
    // The input layer, the group and the second checkbox make three, although the host was handed
    // only two of them through add_param.
    EXPECT_EQ(def.Count(), 3);
    EXPECT_EQ(map.getCount(), 3);
    // The input layer is 0 and the group is 1, so the checkbox is 2. Had the refused id stayed in
    // the map, this would be 3 and would read the wrong record.
    EXPECT_EQ(map.getParamIndex(201), 2) << "index in the host's array, not in the call order";
    EXPECT_THROW(map.getParamIndex(200), int);
}

TEST_F(ParameterDefTest, FullMapOrOverlongNameIsRefusedBeforeTheHostSeesIt) {
    TWS::ParameterDef def(&in);
    def.BindMap(&map);
    for (int i = 0; i < TWS::ParamMap::kCapacity; ++i) ASSERT_EQ(def.AddGroupEnd(1000 + i), 0);
    EXPECT_EQ(def.AddGroupEnd(5000), PF_Err_INTERNAL_STRUCT_DAMAGED);
    // The call count has not moved, so the host holds no parameter that the map could not record.
    EXPECT_EQ(host.calls, TWS::ParamMap::kCapacity);
    // Emptied so that the next refusal can only come from the name, not from a full map.
    map.clear();
    // This name has 34 characters. The one accepted below has 31, which with the terminator fills
    // 32 bytes.
    EXPECT_EQ(def.AddLayer("0123456789012345678901234567890123", 3), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(host.calls, TWS::ParamMap::kCapacity);
    ASSERT_EQ(def.AddLayer("0123456789012345678901234567890", 3), 0);  // 31 characters fit
}

TEST_F(ParameterDefTest, ArbitraryAndGroupRecords) {
    TWS::ParameterDef def(&in);
    char block[4];
    char* master = block;
    // A handle is a pointer to a master pointer, so two locals are enough to stand for one. The
    // test needs only its address, to compare with the record.
    PF_Handle h = &master;
    void* refcon = reinterpret_cast<void*>(uintptr_t(0xDEADABC2u));
    ASSERT_EQ(def.AddArbitraryParam("Select", 200, 50, h, 1, 1234, refcon), 0);
    const PF_ParamDef& a = host.accepted[0];
    EXPECT_EQ(a.param_type, PF_Param_ARBITRARY_DATA);
    EXPECT_EQ(a.u.arb_d.id, 1234);
    EXPECT_EQ(a.u.arb_d.dephault, h);
    // The default handle is passed on, but the value is left null and does not share the same
    // block.
    EXPECT_EQ(a.u.arb_d.value, nullptr);
    EXPECT_EQ(a.u.arb_d.refconPV, refcon);
    EXPECT_EQ(a.ui_width, 200);
    ASSERT_EQ(def.RegisterCustomUI(7), 0);
    ASSERT_EQ(host.registered.size(), 1u);
    EXPECT_EQ(host.registered[0].events, 7);
    EXPECT_EQ(def.Count(), 1) << "registering is not a declaration";
}

TEST(ParamMap, LookupRules) {
    TWS::ParamMap map;
    map.clear();
    // An id's index is its position in the order of appending, so 0 is at index 0 and the two
    // entries for 5 are at 1 and 2.
    ASSERT_TRUE(map.append(0));
    ASSERT_TRUE(map.append(5));
    ASSERT_TRUE(map.append(5));
    EXPECT_EQ(map.getParamIndex(0), 0);
    EXPECT_EQ(map.getParamIndex(5), 1) << "the lower index wins";
    // The value of the thrown int matters here, so it is caught and compared instead of only being
    // expected.
    try {
        map.getParamIndex(77);
        FAIL() << "unknown id did not throw";
    } catch (int e) {
        EXPECT_EQ(e, PF_Err_INTERNAL_STRUCT_DAMAGED);
    }
}

// ---- access --------------------------------------------------------------------------------

class ParamAccessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(&in, 0, sizeof in);
        std::memset(records, 0, sizeof records);
        // The accessor is given an array of pointers to records, not the records themselves, so
        // tests can write a record directly and read it back through the accessor.
        for (int i = 0; i < 4; ++i) ptrs[i] = &records[i];
        // This is the bound for index checks: 0 to 3 are valid.
        in.num_params = 4;
        in.appl_id = PF_ApplId_AE;
    }
    PF_InData in;
    PF_ParamDef records[4];
    PF_ParamDef* ptrs[4];
};

TEST_F(ParamAccessTest, FixedConversionsRoundHalfAwayFromZero) {
    TWS::ParameterDef def(&in, ptrs);
    struct Case {
        double v;
        PF_Fixed raw;
    } cases[] = {{-0.25, -16384}, {0.5 / 65536, 1},  {-0.5 / 65536, -1}, {1.5, 98304},
                 {NAN, 0},        {1e12, INT32_MAX}, {-1e12, INT32_MIN}};
    for (const Case& c : cases) {
        // Cleared each time, so that the flag seen below must come from this call.
        records[1].uu.change_flags = 0;
        def.SetFloatValue(1, c.v, true);
        // Setting a value rounds, unlike declaring a slider, which truncates. So 0.5 / 65536
        // scales to 0.5 and is stored as 1, and its negative as -1. NaN becomes 0, and values
        // beyond the 32-bit range stop at its ends.
        EXPECT_EQ(records[1].u.fd.value, c.raw) << c.v;
        EXPECT_EQ(records[1].uu.change_flags, PF_ChangeFlag_CHANGED_VALUE);
    }
    records[2].u.fd.value = 98304;
    EXPECT_EQ(def.GetFloatValue(2, true), 1.5);
    records[2].u.fs_d.value = 0.75;
    EXPECT_EQ(def.GetFloatValue(2, false), 0.75);
    // The accessor was made while the host was still AE, so the host is evidently looked at when
    // the value is read and not fixed at construction.
    in.appl_id = PF_ApplId_KEYG;
    // Written again because the float value above shares the union's storage with the fixed one.
    records[2].u.fd.value = 98304;
    EXPECT_EQ(def.GetFloatValue(2, false), 1.5) << "a KeyG host stores 16.16 values";
    // The by-record setter does not mark the record changed.
    records[3].uu.change_flags = 0;
    def.SetFloatValue(&records[3], 2.0, true);
    EXPECT_EQ(records[3].u.fd.value, 131072);
    EXPECT_EQ(records[3].uu.change_flags, 0);
}

TEST_F(ParamAccessTest, ColourKeepsStoredAlphaAndValuesRoundTrip) {
    TWS::ParameterDef def(&in, ptrs);
    records[1].u.cd.value = PF_Pixel{255, 1, 2, 3};
    def.SetColor(1, TWS::PixelARGB<unsigned char>{0, 10, 20, 30});
    // The caller's alpha of 0 is ignored and the stored 255 stays.
    EXPECT_EQ(def.GetColor(1), (TWS::PixelARGB<unsigned char>{255, 10, 20, 30}));
    def.SetMenuValue(2, 3);
    EXPECT_EQ(def.GetMenuValue(2), 3);
    def.SetBoolValue(3, true);
    EXPECT_TRUE(def.GetBoolValue(3));
    // This angle and the point below are multiples of 1/65536, so 16.16 storage gives them back
    // exactly and plain equality is enough.
    def.SetAngleValue(1, 90.25);
    EXPECT_EQ(def.GetAngleValue(1), 90.25);
    def.SetPoint(2, {1.5, -2.25});
    EXPECT_EQ(def.GetPoint(2), (TWS::TWPointT<double>{1.5, -2.25}));
}

TEST_F(ParamAccessTest, NoArrayReadsZeroAndIndexOutsideTheArrayThrows) {
    // Without a parameter array, reads give neutral results: zero, false, null, or -1 for a path.
    TWS::ParameterDef none(&in);
    EXPECT_EQ(none.GetIntValue(2), 0);
    EXPECT_EQ(none.GetFloatValue(2, false), 0.0);
    EXPECT_FALSE(none.GetBoolValue(2));
    EXPECT_EQ(none.GetPathID(2), -1);
    EXPECT_EQ(none.GetPoint(2), (TWS::TWPointT<double>{0, 0}));
    EXPECT_EQ(none.GetArbData(2), nullptr);
    none.SetIntValue(2, 5);  // nothing to write

    TWS::ParameterDef def(&in, ptrs);
    // With an array present, a wrong index is an error and is thrown, for writes as well as reads.
    // With num_params at 4, index 4 is the first one past the end.
    EXPECT_THROW(def.GetIntValue(4), int);
    EXPECT_THROW(def.SetIntValue(-1, 1), int);
}

}  // namespace
