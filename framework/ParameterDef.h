// The parameter builder and accessor over the host's parameter records.
//
// Declaring (parameter set-up): each Add* fills one cleared PF_ParamDef, ORs in the pending
// flags, and hands it to the host's add_param (index -1, append). Whatever the host answers,
// the pending flags are cleared, so flags meant for a refused declaration never reach the next
// one. Only an accepted declaration counts: it increments Count() and, when a map is bound,
// appends its id there, so the map always mirrors the host's array.
//
// Accessing (any later command): built over the in-data and the command's parameter array.
// Getters on an accessor without an array return 0 (GetPathID -1, GetPoint (0, 0)); setters do
// nothing. An index outside the host's array (in_data->num_params) throws the int
// PF_Err_INVALID_INDEX instead of reading past it. Setters by index mark the record changed.
#pragma once

#include <cstdint>
#include <string>

#include "framework/Geometry.h"
#include "framework/ParamMap.h"
#include "framework/PixelARGB.h"
#include "platform/sdk/pf_extras.h"

namespace TWS {

class ParameterDef {
  public:
    explicit ParameterDef(PF_InData* in_data, PF_ParamDef** params = nullptr)
        : in_data_(in_data), params_(params) {}

    // ---- declaring ---------------------------------------------------------------------------

    // Flags ORed into the next declaration only.
    void SetPendingUIFlags(PF_ParamUIFlags flags) { pending_ui_flags_ |= flags; }
    void SetPendingParamFlags(PF_ParamFlags flags) { pending_param_flags_ |= flags; }
    PF_ParamUIFlags PendingUIFlags() const { return pending_ui_flags_; }
    PF_ParamFlags PendingParamFlags() const { return pending_param_flags_; }

    // Accepted declarations, the input layer included once CountInputLayer has run.
    int Count() const { return count_; }

    // From now on every accepted declaration appends its id to `map`.
    void BindMap(ParamMap* map) { map_ = map; }

    // The host supplies the input layer at index 0 itself: count it, and enter id 0 in the
    // bound map. Returns 0, or 512 when the map is full.
    PF_Err CountInputLayer();

    // Each returns the host's add_param result (0 accepted). Before calling the host they refuse
    // with PF_Err_BAD_CALLBACK_PARAM a name longer than the record holds or a host without
    // add_param, and with 512 a bound map that is full.
    PF_Err AddFloatSliderEx(const char* name, float valid_min, float valid_max, float slider_min,
                            float slider_max, float dflt, int id, int precision, bool percent,
                            bool pixel);
    PF_Err AddFloatSlider(const char* name, float valid_min, float valid_max, float slider_max,
                          float dflt, int id, int precision, bool percent, bool pixel);
    // The older float-slider form: the same declaration as AddFloatSlider.
    PF_Err AddFloatSliderOld(const char* name, float valid_min, float valid_max, float slider_max,
                             float dflt, int id, int precision, bool percent, bool pixel);
    PF_Err AddFixedSlider(const char* name, double valid_min, double valid_max, double slider_max,
                          double dflt, int id, int precision, bool percent, bool pixel);
    PF_Err AddIntSlider(const char* name, int valid_min, int valid_max, int slider_max, int dflt,
                        int id);
    // Choices are '|'-separated; `dflt` is 1-based. The pointer must outlive the declaration.
    PF_Err AddPopup(const char* name, int num_choices, int dflt, const char* choices, int id);
    // Counts the choices as 1 + the number of '|'.
    PF_Err AddPopup(const char* name, int dflt, const char* choices, int id);
    PF_Err AddCheckbox(const char* name, const char* label, bool dflt, int id);
    // Red, green and blue of `colour` with alpha 255; width and height only when not -1.
    PF_Err AddColor(const char* name, const PF_Pixel& colour, int id, int width = -1,
                    int height = -1);
    PF_Err AddPoint(const char* name, double x, double y, bool restrict_bounds, int id);
    PF_Err AddLayer(const char* name, int id);
    PF_Err AddPathList(const char* name, int id);
    // A parameter that only carries a custom-UI area.
    PF_Err AddCustomParam(const char* name, int width, int height, int id);
    PF_Err AddArbitraryParam(const char* name, int width, int height, PF_Handle default_handle,
                             int id, int arb_id, void* refcon);
    PF_Err AddGroupStart(const char* name, int id);
    PF_Err AddGroupEnd(int id);

    // Registers the custom UI for the given PF_CustomEFlag_* windows; the host's result.
    PF_Err RegisterCustomUI(int events);

    // ---- accessing ---------------------------------------------------------------------------

    int32_t GetIntValue(int index) const;
    PF_Fixed GetFixedValue(int index) const;
    // The double value; the 16.16 value / 65536 when as_fixed or in a 'KeyG' host.
    double GetFloatValue(int index, bool as_fixed) const;
    double GetFloatValue(const PF_ParamDef* param, bool as_fixed) const;
    // The 16.16 form is rounded half away from zero. The by-record form does not mark changed.
    void SetFloatValue(int index, double v, bool as_fixed);
    void SetFloatValue(PF_ParamDef* param, double v, bool as_fixed) const;
    void SetIntValue(int index, int v);
    bool GetBoolValue(int index) const;
    void SetBoolValue(int index, bool v);
    int GetMenuValue(int index) const;  // 1-based
    void SetMenuValue(int index, int v);
    double GetAngleValue(int index) const;  // degrees
    void SetAngleValue(int index, double degrees);
    TWPointT<double> GetPoint(int index) const;
    void SetPoint(int index, const TWPointT<double>& p);
    PixelARGB<unsigned char> GetColor(int index) const;
    PF_Pixel GetPFColor(int index) const;
    // Red, green and blue; the stored alpha stays.
    void SetColor(int index, const PixelARGB<unsigned char>& c);
    PF_Handle GetArbData(int index) const;
    int32_t GetPathID(int index) const;  // -1 without a parameter array

    // ---- preset file (Preset.cpp) ------------------------------------------------------------

    // Writes entries 1..count-1 of the parameter array, entry i under ids[i - 1], as the next
    // numbered "N.preset" in `directory`: keyframed parameters (through the host's AEGP suites,
    // registered under effectName) as keys at percent of the layer's duration, the others as
    // their current values; types without a format of their own only when their name contains
    // nameFilter (any case). The file appears whole or not at all. Returns 0; 516 for reserved
    // other than 0, no parameter array, a count outside it, no ids or no directory; 512 when the
    // file cannot be written. *why, when given, receives the file's path, or what went wrong.
    PF_Err savePreset(const char* directory, int count, const int* ids, int reserved,
                      const char* nameFilter, const char* effectName, std::string* why = nullptr);

    PF_InData* InData() const { return in_data_; }
    PF_ParamDef** Params() const { return params_; }

  private:
    bool isKeyG() const;
    // The record at index, or null without an array; throws PF_Err_INVALID_INDEX for an index
    // outside the host's array.
    PF_ParamDef* record(int index) const;
    PF_ParamDef* changed(int index);  // record(index) marked changed, or null
    // One declaration: a cleared record with kind, name, pending flags and id, completed by
    // `fill`, handed to the host, and booked. Defined in ParameterDef.cpp, its only user.
    template <class Fill>
    PF_Err add(PF_ParamType kind, const char* name, int id, const Fill& fill);

    PF_InData* in_data_;
    PF_ParamDef** params_;
    PF_ParamUIFlags pending_ui_flags_ = 0;
    PF_ParamFlags pending_param_flags_ = 0;
    int count_ = 0;
    ParamMap* map_ = nullptr;
};

}  // namespace TWS
