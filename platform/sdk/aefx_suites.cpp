/*
 * Wraps the host's acquire and release calls for suites in two styles. The AEFX functions return a
 * PF_Err and put a message in out_data; the Drawbot pair builds on them to handle four suites as
 * one set. AEGP_SuiteHandler instead throws an int, acquires a suite when it is first asked for,
 * caches the pointer and releases what it holds in its destructor. Both styles find a suite's name
 * and version in a table by index, so each table's order must agree with the slots it serves.
 */
#include "platform/sdk/aefx_suites.h"

#include <cstdio>

namespace {

constexpr const char* kAcquireFailed = "Not able to acquire AEFX Suite.";
constexpr const char* kReleaseFailed = "Not able to release AEFX Suite.";

struct SuiteId {
    const char* name;
    A_long version;
};

}  // namespace

// Sets the display flag without disturbing other flags. The text goes through "%s", so a percent
// sign in it is printed as it is. A null out_data drops the report, and a null text gives an empty
// message.
void AEFX_ReportError(PF_OutData* out_data, const char* text) {
    if (!out_data) return;
    out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
    // The host's message holds 255 characters and the NUL; longer texts are cut.
    std::snprintf(out_data->return_msg, sizeof out_data->return_msg, "%s", text ? text : "");
}

// On failure *suite is null, because it is cleared before anything else is tried. Success needs
// both kSPNoError and a non-null pointer from the host. A missing argument ends in the same error
// and message as a refusal by the host.
PF_Err AEFX_AcquireSuite(PF_InData* in_data, PF_OutData* out_data, const char* name, A_long version,
                         const char* error_stringPC0, void** suite) {
    if (suite) *suite = nullptr;
    const SPBasicSuite* basic = in_data ? in_data->pica_basicP : nullptr;
    const void* got = nullptr;
    if (basic && basic->AcquireSuite && name && suite &&
        basic->AcquireSuite(name, version, &got) == kSPNoError && got) {
        *suite = const_cast<void*>(got);
        return PF_Err_NONE;
    }
    AEFX_ReportError(out_data, error_stringPC0 ? error_stringPC0 : kAcquireFailed);
    return PF_Err_BAD_CALLBACK_PARAM;
}

// Works from name and version alone, so they must be the pair used to acquire; the suite pointer
// plays no part.
PF_Err AEFX_ReleaseSuite(PF_InData* in_data, PF_OutData* out_data, const char* name, A_long version,
                         const char* error_stringPC0) {
    const SPBasicSuite* basic = in_data ? in_data->pica_basicP : nullptr;
    if (basic && basic->ReleaseSuite && name && basic->ReleaseSuite(name, version) == kSPNoError)
        return PF_Err_NONE;
    AEFX_ReportError(out_data, error_stringPC0 ? error_stringPC0 : kReleaseFailed);
    return PF_Err_BAD_CALLBACK_PARAM;
}

namespace {

// The index here is the one drawbotSlot takes, so a change of order must be made in both.
constexpr SuiteId kDrawbotIds[4] = {
    {kDRAWBOT_DrawSuite, kDRAWBOT_DrawSuite_Version1},
    {kDRAWBOT_SupplierSuite, kDRAWBOT_SupplierSuite_Version1},
    {kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version1},
    {kDRAWBOT_PathSuite, kDRAWBOT_PathSuite_Version1},
};

// Gives the address of the field for entry i as void**, which lets the loops below fill, test and
// release the four differently typed pointers alike. Index 3 falls to the default case.
void** drawbotSlot(DRAWBOT_Suites* s, int i) {
    switch (i) {
        case 0:
            return reinterpret_cast<void**>(&s->drawbot_suiteP);
        case 1:
            return reinterpret_cast<void**>(&s->supplier_suiteP);
        case 2:
            return reinterpret_cast<void**>(&s->surface_suiteP);
        default:
            return reinterpret_cast<void**>(&s->path_suiteP);
    }
}

}  // namespace

// Acquires in table order and stops at the first failure. If entry 2 fails, entries 1 and 0 are
// released in that order, the struct is zeroed and the error of entry 2 is returned.
PF_Err AEFX_AcquireDrawbotSuites(PF_InData* in_data, PF_OutData* out_data,
                                 DRAWBOT_Suites* suitesP) {
    if (!suitesP) return PF_Err_BAD_CALLBACK_PARAM;
    *suitesP = DRAWBOT_Suites{};
    for (int i = 0; i < 4; ++i) {
        PF_Err err = AEFX_AcquireSuite(in_data, out_data, kDrawbotIds[i].name,
                                       kDrawbotIds[i].version, nullptr, drawbotSlot(suitesP, i));
        if (err) {
            // All or none: a half-acquired set would leak the ones already held.
            for (int j = i - 1; j >= 0; --j)
                AEFX_ReleaseSuite(in_data, out_data, kDrawbotIds[j].name, kDrawbotIds[j].version,
                                  nullptr);
            *suitesP = DRAWBOT_Suites{};
            return err;
        }
    }
    return PF_Err_NONE;
}

// Releases in reverse order and carries on after a failure, so one refusal does not keep the
// remaining suites held. The struct is zeroed whatever the outcome.
PF_Err AEFX_ReleaseDrawbotSuites(PF_InData* in_data, PF_OutData* out_data,
                                 DRAWBOT_Suites* suitesP) {
    if (!suitesP) return PF_Err_BAD_CALLBACK_PARAM;
    PF_Err first = PF_Err_NONE;
    for (int i = 3; i >= 0; --i) {
        // Empty slots are skipped, so a second call on the same struct does nothing and returns
        // PF_Err_NONE.
        if (!*drawbotSlot(suitesP, i)) continue;
        PF_Err err = AEFX_ReleaseSuite(in_data, out_data, kDrawbotIds[i].name,
                                       kDrawbotIds[i].version, nullptr);
        // The first error is the one returned: if entries 3 and 1 both fail, the caller gets that
        // of entry 3.
        if (err && !first) first = err;
    }
    *suitesP = DRAWBOT_Suites{};
    return first;
}

// ---- AEGP_SuiteHandler ------------------------------------------------------------------------

namespace {

// Indexed by Slot. The static_assert in the constructor checks the number of entries but not their
// order, so a new entry must go at the position of its enumerator. The layer suite has two entries
// because each version is acquired and released separately.
constexpr SuiteId kHandlerIds[] = {
    {kPFHandleSuite, kPFHandleSuiteVersion2},
    {kPFWorldSuite, kPFWorldSuiteVersion2},
    {kPFColorParamSuite, kPFColorParamSuiteVersion1},
    {kPFAppSuite, kPFAppSuiteVersion6},
    {kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion1},
    {kAEPluginHelperSuite, kAEPluginHelperSuiteVersion1},
    {kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2},
    {kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1},
    {kPFANSISuite, kPFANSISuiteVersion1},
    {kAEGPUtilitySuite, kAEGPUtilitySuiteVersion7},
    {kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1},
    {kAEGPStreamSuite, kAEGPStreamSuiteVersion7},
    {kAEGPKeyframeSuite, kAEGPKeyframeSuiteVersion4},
    {kAEGPLayerSuite, kAEGPLayerSuiteVersion8},
    {kAEGPLayerSuite, kAEGPLayerSuiteVersion11},
    {kAEGPCompSuite, kAEGPCompSuiteVersion9},
    {kAEGPEffectSuite, kAEGPEffectSuiteVersion2},
};

}  // namespace

// Acquires nothing yet. Both function pointers are checked here because load and the destructor
// call them without a test. A throw from here means the destructor does not run.
AEGP_SuiteHandler::AEGP_SuiteHandler(const SPBasicSuite* basic) : basic_(basic) {
    static_assert(sizeof kHandlerIds / sizeof kHandlerIds[0] == kSlotCount);
    if (!basic_ || !basic_->AcquireSuite || !basic_->ReleaseSuite)
        throw static_cast<int>(PF_Err_BAD_CALLBACK_PARAM);
}

AEGP_SuiteHandler::~AEGP_SuiteHandler() {
    // Only slots that load has filled are released, last slot first; the host's result is ignored.
    for (int i = kSlotCount - 1; i >= 0; --i)
        if (suites_[i]) basic_->ReleaseSuite(kHandlerIds[i].name, kHandlerIds[i].version);
}

// Returns the cached pointer, or asks the host and caches the answer. A failure throws before the
// slot is written, so it stays empty: the destructor skips it and a later call asks again.
const void* AEGP_SuiteHandler::load(Slot slot) const {
    if (!suites_[slot]) {
        const void* got = nullptr;
        if (basic_->AcquireSuite(kHandlerIds[slot].name, kHandlerIds[slot].version, &got) !=
                kSPNoError ||
            !got)
            throw static_cast<int>(PF_Err_BAD_CALLBACK_PARAM);
        suites_[slot] = got;
    }
    return suites_[slot];
}

// Defines one accessor per suite. The cast is unchecked, so Type must match the name and version
// stored at SlotName in kHandlerIds. Each accessor can throw the int from load on first use.
#define KORV_SUITE_ACCESSOR(Type, Name, SlotName)                     \
    Type* AEGP_SuiteHandler::Name() const {                           \
        return static_cast<Type*>(const_cast<void*>(load(SlotName))); \
    }
KORV_SUITE_ACCESSOR(PF_HandleSuite2, HandleSuite2, kHandle2)
KORV_SUITE_ACCESSOR(PF_WorldSuite2, WorldSuite2, kWorld2)
KORV_SUITE_ACCESSOR(PF_ColorParamSuite1, ColorParamSuite1, kColorParam1)
KORV_SUITE_ACCESSOR(PF_AppSuite6, AppSuite6, kApp6)
KORV_SUITE_ACCESSOR(PF_EffectCustomUISuite1, EffectCustomUISuite1, kCustomUI1)
KORV_SUITE_ACCESSOR(PF_HelperSuite1, HelperSuite1, kHelper1)
KORV_SUITE_ACCESSOR(PF_ParamUtilsSuite2, ParamUtilsSuite2, kParamUtils2)
KORV_SUITE_ACCESSOR(PF_iterateFloatSuite1, IterateFloatSuite1, kIterateFloat1)
KORV_SUITE_ACCESSOR(PF_ANSICallbacksSuite1, ANSICallbacksSuite1, kANSI1)
KORV_SUITE_ACCESSOR(AEGP_UtilitySuite7, UtilitySuite7, kUtility7)
KORV_SUITE_ACCESSOR(AEGP_PFInterfaceSuite1, PFInterfaceSuite1, kPFInterface1)
KORV_SUITE_ACCESSOR(AEGP_StreamSuite7, StreamSuite7, kStream7)
KORV_SUITE_ACCESSOR(AEGP_KeyframeSuite4, KeyframeSuite4, kKeyframe4)
KORV_SUITE_ACCESSOR(AEGP_LayerSuite8, LayerSuite8, kLayer8)
KORV_SUITE_ACCESSOR(AEGP_LayerSuite11, LayerSuite11, kLayer11)
KORV_SUITE_ACCESSOR(AEGP_CompSuite9, CompSuite9, kComp9)
KORV_SUITE_ACCESSOR(AEGP_EffectSuite2, EffectSuite2, kEffect2)
#undef KORV_SUITE_ACCESSOR
