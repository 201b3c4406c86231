/*
 * Walks the parameter table in order and declares its rows to the host, choosing the call by the
 * row's kind. Set-up first empties the parameter map in the global data and binds it to the
 * declarer, so that the map is filled as the rows go by. A refused row does not end the walk; the
 * first error is held back and returned at the end. Compile-time checks keep the table's flag
 * numbers and name lengths in step with the host's SDK.
 */
#include "plugin/Params.h"

#include <cstdint>

#include "framework/HostHandles.h"
#include "framework/ParameterDef.h"
#include "plugin/ArbData.h"
#include "plugin/Globals.h"

namespace korv {
namespace {

// The rows carry these constants and declare hands them to the host untranslated, so the numbers
// must equal the SDK's.
static_assert(kUiControl == PF_PUI_CONTROL && kUiDisabled == PF_PUI_DISABLED &&
              kUiDontErase == PF_PUI_DONT_ERASE_CONTROL);
static_assert(kCannotTimeVary == PF_ParamFlag_CANNOT_TIME_VARY &&
              kCollapsed == PF_ParamFlag_COLLAPSE_TWIRLY && kSupervise == PF_ParamFlag_SUPERVISE);

// Counts characters without the terminator, so a name of exactly the limit passes. Rows without a
// name have nothing to measure.
constexpr bool namesFit() {
    for (const ParamRow& r : kParamTable) {
        if (r.name == nullptr) continue;
        int n = 0;
        while (r.name[n] != '\0') ++n;
        if (n > PF_MAX_EFFECT_PARAM_NAME_LEN) return false;
    }
    return true;
}
static_assert(namesFit(), "a parameter name is longer than the host's record holds");

// Declares one row. `selectDefault` is the default keyer state for the arbitrary-data row.
PF_Err declare(TWS::ParameterDef& def, const ParamRow& r, PF_Handle selectDefault) {
    def.SetPendingUIFlags(r.uiFlags);
    def.SetPendingParamFlags(static_cast<PF_ParamFlags>(r.paramFlags));
    switch (r.kind) {
        case ParamKind::InputLayer:
            // The host supplies the input layer itself, so it is only counted here to keep later
            // indices right.
            return def.CountInputLayer();
        case ParamKind::Layer:
            return def.AddLayer(r.name, r.id);
        case ParamKind::GroupStart:
            return def.AddGroupStart(r.name, r.id);
        case ParamKind::GroupEnd:
            return def.AddGroupEnd(r.id);
        case ParamKind::Popup:
            return def.AddPopup(r.name, r.numChoices, r.popupDefault, r.choices, r.id);
        case ParamKind::FloatSlider:
            return def.AddFloatSlider(r.name, static_cast<float>(r.validMin),
                                      static_cast<float>(r.validMax),
                                      static_cast<float>(r.sliderMax), static_cast<float>(r.dflt),
                                      r.id, r.precision, r.percent, false);
        case ParamKind::FixedSlider:
            return def.AddFixedSlider(r.name, r.validMin, r.validMax, r.sliderMax, r.dflt, r.id,
                                      r.precision, r.percent, false);
        case ParamKind::Checkbox:
            return def.AddCheckbox(r.name, r.label, r.checked, r.id);
        case ParamKind::Color:
            return def.AddColor(r.name, PF_Pixel{PF_MAX_CHAN8, r.red, r.green, r.blue}, r.id);
        case ParamKind::Custom:
            return def.AddCustomParam(r.name, r.uiWidth, r.uiHeight, r.id);
        case ParamKind::Arbitrary:
            // The last argument carries a plain number in pointer form, not an address to follow.
            return def.AddArbitraryParam(
                r.name, r.uiWidth, r.uiHeight, selectDefault, r.id, kSelectArbId,
                reinterpret_cast<void*>(static_cast<uintptr_t>(kSelectRefcon)));
    }
    // Reached only by a kind with no case above; the caller records it like a refusal.
    return PF_Err_UNRECOGNIZED_PARAM_TYPE;
}

}  // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    // Held until return, because the map reference points into the global data.
    LockedGlobals globals(in_data);
    TWS::ParamMap& map = globals->paramMap;
    // A repeated set-up declares the list anew; the map must not grow past it.
    map.clear();

    TWS::ParameterDef def(in_data);
    def.BindMap(&map);
    // A refused registration, like a refused declaration, is reported once everything else
    // has been declared.
    PF_Err firstRefusal =
        def.RegisterCustomUI(PF_CustomEFlag_COMP | PF_CustomEFlag_LAYER | PF_CustomEFlag_EFFECT);
    for (const ParamRow& row : kParamTable) {
        // Reset for each row, so that a refusal never disposes of a handle the host accepted
        // earlier.
        PF_Handle selectDefault = nullptr;
        if (row.kind == ParamKind::Arbitrary) {
            // Unlike a refusal, this failure ends the set-up at once, before num_params is
            // written.
            if (const PF_Err err = CreateDefaultArb(in_data, out_data, &selectDefault)) return err;
        }
        const PF_Err err = declare(def, row, selectDefault);
        if (err != PF_Err_NONE) {
            // The host took no ownership of a default it refused.
            TWS::DisposeHostHandle(in_data, selectDefault);
            // If rows 5 and 9 are refused, row 5's error is returned.
            if (firstRefusal == PF_Err_NONE) firstRefusal = err;
        }
    }
    out_data->num_params = def.Count();
    return firstRefusal;
}

}  // namespace korv
