// Suite helpers over the basic suite: acquire and release one suite with a message for the
// user on failure, the four drawing suites at once, and a scoped handler that loads suites on
// first use and releases them when it ends.
#pragma once

#include "platform/sdk/pf_suites.h"

// Acquires suite name/version through in_data->pica_basicP into *suite. Returns 0, or 516
// (PF_Err_BAD_CALLBACK_PARAM) when there is no basic suite or the host has no such suite;
// then *suite is null, PF_OutFlag_DISPLAY_ERROR_MESSAGE is set in out_data (when given) and
// error_stringPC0 (or "Not able to acquire AEFX Suite.") goes into its return_msg, cut to fit.
PF_Err AEFX_AcquireSuite(PF_InData* in_data, PF_OutData* out_data, const char* name, A_long version,
                         const char* error_stringPC0, void** suite);

// Releases what AEFX_AcquireSuite acquired. Returns 0, or 516 with error_stringPC0 (or
// "Not able to release AEFX Suite.") reported the same way when there is no basic suite or the
// host refuses the release.
PF_Err AEFX_ReleaseSuite(PF_InData* in_data, PF_OutData* out_data, const char* name, A_long version,
                         const char* error_stringPC0);

// Acquires the drawbot, supplier, surface and path suites (all four or none: on failure the
// ones already acquired are released again and *suitesP is zeroed). Returns 0 or 516.
PF_Err AEFX_AcquireDrawbotSuites(PF_InData* in_data, PF_OutData* out_data, DRAWBOT_Suites* suitesP);
// Releases the four suites; returns the first failure (516) or 0. Zeroes *suitesP.
PF_Err AEFX_ReleaseDrawbotSuites(PF_InData* in_data, PF_OutData* out_data, DRAWBOT_Suites* suitesP);

// Writes text into out_data's return message (at most 255 characters and the NUL) and sets
// PF_OutFlag_DISPLAY_ERROR_MESSAGE. Does nothing when out_data is null.
void AEFX_ReportError(PF_OutData* out_data, const char* text);

// Loads each suite on first use over one basic suite and releases every loaded suite when it
// ends (also when an exception passes). Throws the int 516 (PF_Err_BAD_CALLBACK_PARAM) from the
// constructor when the basic suite is null, and from an accessor when the host has no such
// suite. Move-only in spirit: copying is forbidden.
class AEGP_SuiteHandler {
  public:
    explicit AEGP_SuiteHandler(const SPBasicSuite* basic);
    ~AEGP_SuiteHandler();
    AEGP_SuiteHandler(const AEGP_SuiteHandler&) = delete;
    AEGP_SuiteHandler& operator=(const AEGP_SuiteHandler&) = delete;

    const SPBasicSuite* BasicSuite() const { return basic_; }

    PF_HandleSuite2* HandleSuite2() const;
    PF_WorldSuite2* WorldSuite2() const;
    PF_ColorParamSuite1* ColorParamSuite1() const;
    PF_AppSuite6* AppSuite6() const;
    PF_EffectCustomUISuite1* EffectCustomUISuite1() const;
    PF_HelperSuite1* HelperSuite1() const;
    PF_ParamUtilsSuite2* ParamUtilsSuite2() const;
    PF_iterateFloatSuite1* IterateFloatSuite1() const;
    PF_ANSICallbacksSuite1* ANSICallbacksSuite1() const;
    AEGP_UtilitySuite7* UtilitySuite7() const;
    AEGP_PFInterfaceSuite1* PFInterfaceSuite1() const;
    AEGP_StreamSuite7* StreamSuite7() const;
    AEGP_KeyframeSuite4* KeyframeSuite4() const;
    AEGP_LayerSuite8* LayerSuite8() const;
    AEGP_LayerSuite11* LayerSuite11() const;
    AEGP_CompSuite9* CompSuite9() const;
    AEGP_EffectSuite2* EffectSuite2() const;

  private:
    enum Slot : int {
        kHandle2,
        kWorld2,
        kColorParam1,
        kApp6,
        kCustomUI1,
        kHelper1,
        kParamUtils2,
        kIterateFloat1,
        kANSI1,
        kUtility7,
        kPFInterface1,
        kStream7,
        kKeyframe4,
        kLayer8,
        kLayer11,
        kComp9,
        kEffect2,
        kSlotCount
    };
    const void* load(Slot slot) const;

    const SPBasicSuite* basic_;
    mutable const void* suites_[kSlotCount] = {};
};
