// Parameter set-up against a host that refuses declarations: the parameter map must keep
// mirroring the host's array, and a refused keyer-state default must not leak.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/os/memory.h"
#include "plugin/Globals.h"
#include "plugin/Korvanta.h"
#include "plugin/Params.h"

namespace korv {
namespace {

struct RefusingHost {
    std::vector<PF_ParamDef> accepted;
    std::vector<int> refuseIds;
};
RefusingHost* gHost;

PF_Err addParam(PF_ProgPtr, PF_ParamIndex, PF_ParamDefPtr def) {
    for (int id : gHost->refuseIds)
        if (def->uu.id == id) return PF_Err_OUT_OF_MEMORY;
    gHost->accepted.push_back(*def);
    return PF_Err_NONE;
}
PF_Err registerUi(PF_ProgPtr, PF_CustomUIInfo*) {
    return PF_Err_NONE;
}

class ParamsSetupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gHost = &host;
        std::memset(&in, 0, sizeof in);
        std::memset(&out, 0, sizeof out);
        std::memset(&utils, 0, sizeof utils);
        in.utils = &utils;  // the system's handles
        in.inter.add_param = addParam;
        in.inter.register_ui = registerUi;
        live = LiveHandleCount();
        ASSERT_EQ(GlobalSetup(&in, &out), PF_Err_NONE);
        in.global_data = out.global_data;
    }
    void TearDown() override {
        disposeDefaults();
        EXPECT_EQ(GlobalSetdown(&in, &out), PF_Err_NONE);
        EXPECT_EQ(LiveHandleCount(), live);
    }
    // The host owns the keyer-state default it accepted.
    void disposeDefaults() {
        for (const PF_ParamDef& p : host.accepted)
            if (p.param_type == PF_Param_ARBITRARY_DATA) DisposeHandle(p.u.arb_d.dephault);
        host.accepted.clear();
    }
    const TWS::ParamMap& map() const {
        return reinterpret_cast<const KorvantaGlobals*>(*in.global_data)->paramMap;
    }

    RefusingHost host;
    PF_InData in;
    PF_OutData out;
    PF_UtilCallbacks utils;
    size_t live = 0;
};

TEST_F(ParamsSetupTest, EveryAcceptedDeclarationIsMappedAtItsHostIndex) {
    ASSERT_EQ(ParamsSetup(&in, &out, nullptr, nullptr), PF_Err_NONE);
    EXPECT_EQ(out.num_params, 104);
    ASSERT_EQ(map().getCount(), 104);
    for (int i = 1; i < 104; ++i) EXPECT_EQ(map().ids[i], host.accepted[i - 1].uu.id);
    // A second set-up starts the map again instead of running past its end.
    disposeDefaults();
    ASSERT_EQ(ParamsSetup(&in, &out, nullptr, nullptr), PF_Err_NONE);
    EXPECT_EQ(map().getCount(), 104);
}

TEST_F(ParamsSetupTest, RefusedDeclarationsStayOutOfTheMap) {
    host.refuseIds = {pid::Select, pid::SplitScreen};
    EXPECT_EQ(ParamsSetup(&in, &out, nullptr, nullptr), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(out.num_params, 102);
    ASSERT_EQ(map().getCount(), 102);
    EXPECT_THROW(map().getParamIndex(pid::Select), int);
    EXPECT_THROW(map().getParamIndex(pid::SplitScreen), int);
    for (int i = 1; i < 102; ++i) EXPECT_EQ(map().ids[i], host.accepted[i - 1].uu.id) << i;
    // The declaration after a refused one carries only its own flags: "Right" is disabled
    // and cannot vary in time, but it is not supervised as "Split Screen" would have been.
    const PF_ParamDef& right = host.accepted[map().getParamIndex(pid::Right) - 1];
    EXPECT_EQ(right.flags, PF_ParamFlag_CANNOT_TIME_VARY);
    EXPECT_EQ(right.ui_flags, PF_PUI_DISABLED);
    const PF_ParamDef& spill = host.accepted[map().getParamIndex(pid::Spill) - 1];
    EXPECT_EQ(spill.ui_flags, 0u) << "the refused Select's ui flags leaked";
}

TEST_F(ParamsSetupTest, WithoutGlobalDataTheLookupThrows) {
    PF_Handle globals = in.global_data;
    in.global_data = nullptr;
    EXPECT_THROW(ParamsSetup(&in, &out, nullptr, nullptr), int);
    EXPECT_THROW(ParamIndex(&in, pid::Select), int);
    in.global_data = globals;
    ASSERT_EQ(ParamsSetup(&in, &out, nullptr, nullptr), PF_Err_NONE);
    EXPECT_EQ(ParamIndex(&in, pid::Select), 18);
    EXPECT_EQ(ParamIndex(&in, pid::Histogram), 48);
    try {
        ParamIndex(&in, 9999);
        FAIL();
    } catch (int e) {
        EXPECT_EQ(e, PF_Err_INTERNAL_STRUCT_DAMAGED);
    }
}

}  // namespace
}  // namespace korv
