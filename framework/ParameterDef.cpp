#include "framework/ParameterDef.h"

#include <cstring>

#include "framework/Fixed16.h"

namespace TWS {
namespace {

PF_ValueDisplayFlags displayFlags(bool percent, bool pixel) {
    if (percent) return PF_ValueDisplayFlag_PERCENT;
    if (pixel) return PF_ValueDisplayFlag_PIXEL;
    return PF_ValueDisplayFlag_NONE;
}

// A 16.16 slider from its ranges in plain numbers, each truncated toward zero.
void fillFixed(PF_FixedSliderDef& fd, double valid_min, double valid_max, double slider_min,
               double slider_max, double dflt, int precision, bool percent, bool pixel) {
    fd.valid_min = fixedTruncated(valid_min);
    fd.valid_max = fixedTruncated(valid_max);
    fd.slider_min = fixedTruncated(slider_min);
    fd.slider_max = fixedTruncated(slider_max);
    fd.dephault = fixedTruncated(dflt);
    fd.value = fd.dephault;
    fd.precision = static_cast<A_short>(precision);
    fd.display_flags = displayFlags(percent, pixel);
}

// Copies a name that is known to fit, through the host's strcpy when it has one.
void copyName(const PF_InData* in_data, char* dst, const char* src) {
    if (in_data->utils != nullptr && in_data->utils->ansi.strcpy != nullptr)
        in_data->utils->ansi.strcpy(dst, src);
    else
        std::memcpy(dst, src, std::strlen(src) + 1);
}

}  // namespace

template <class Fill>
PF_Err ParameterDef::add(PF_ParamType kind, const char* name, int id, const Fill& fill) {
    // The pending flags belong to this declaration alone, whatever becomes of it.
    const PF_ParamUIFlags ui_flags = pending_ui_flags_;
    const PF_ParamFlags param_flags = pending_param_flags_;
    pending_ui_flags_ = 0;
    pending_param_flags_ = 0;

    if (in_data_ == nullptr || in_data_->inter.add_param == nullptr)
        return PF_Err_BAD_CALLBACK_PARAM;
    if (name != nullptr && std::strlen(name) > PF_MAX_EFFECT_PARAM_NAME_LEN)
        return PF_Err_BAD_CALLBACK_PARAM;
    // The id must find a place in the map before the host holds a parameter for it.
    if (map_ != nullptr && map_->getCount() >= ParamMap::kCapacity)
        return PF_Err_INTERNAL_STRUCT_DAMAGED;

    PF_ParamDef def;
    std::memset(&def, 0, sizeof def);
    def.param_type = kind;
    if (name != nullptr) copyName(in_data_, def.name, name);
    def.ui_flags |= ui_flags;
    def.flags |= param_flags;
    def.uu.id = id;
    fill(def);

    const PF_Err err = in_data_->inter.add_param(in_data_->effect_ref, -1, &def);
    if (err == PF_Err_NONE) {
        ++count_;
        if (map_ != nullptr) map_->append(id);
    }
    return err;
}

PF_Err ParameterDef::CountInputLayer() {
    if (map_ != nullptr && !map_->append(0)) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    ++count_;
    return PF_Err_NONE;
}

bool ParameterDef::isKeyG() const {
    return in_data_ != nullptr && in_data_->appl_id == PF_ApplId_KEYG;
}

PF_Err ParameterDef::AddFloatSliderEx(const char* name, float valid_min, float valid_max,
                                      float slider_min, float slider_max, float dflt, int id,
                                      int precision, bool percent, bool pixel) {
    if (isKeyG()) {
        // This host has no float sliders: the same ranges as 16.16 fixed sliders.
        return add(PF_Param_FIX_SLIDER, name, id, [&](PF_ParamDef& def) {
            def.u.fd.value_str[0] = '\0';
            def.u.fd.value_desc[0] = '\0';
            fillFixed(def.u.fd, valid_min, valid_max, slider_min, slider_max, dflt, precision,
                      percent, pixel);
        });
    }
    return add(PF_Param_FLOAT_SLIDER, name, id, [&](PF_ParamDef& def) {
        PF_FloatSliderDef& fs = def.u.fs_d;
        fs.valid_min = valid_min;
        fs.valid_max = valid_max;
        fs.slider_min = slider_min;
        fs.slider_max = slider_max;
        fs.dephault = dflt;
        fs.value = dflt;
        fs.precision = static_cast<A_short>(precision);
        fs.display_flags = displayFlags(percent, pixel);
        fs.curve_tolerance = 0.05f;
    });
}

PF_Err ParameterDef::AddFloatSlider(const char* name, float valid_min, float valid_max,
                                    float slider_max, float dflt, int id, int precision,
                                    bool percent, bool pixel) {
    return AddFloatSliderEx(name, valid_min, valid_max, valid_min, slider_max, dflt, id, precision,
                            percent, pixel);
}

PF_Err ParameterDef::AddFloatSliderOld(const char* name, float valid_min, float valid_max,
                                       float slider_max, float dflt, int id, int precision,
                                       bool percent, bool pixel) {
    return AddFloatSlider(name, valid_min, valid_max, slider_max, dflt, id, precision, percent,
                          pixel);
}

PF_Err ParameterDef::AddFixedSlider(const char* name, double valid_min, double valid_max,
                                    double slider_max, double dflt, int id, int precision,
                                    bool percent, bool pixel) {
    return add(PF_Param_FIX_SLIDER, name, id, [&](PF_ParamDef& def) {
        fillFixed(def.u.fd, valid_min, valid_max, valid_min, slider_max, dflt, precision, percent,
                  pixel);
    });
}

PF_Err ParameterDef::AddIntSlider(const char* name, int valid_min, int valid_max, int slider_max,
                                  int dflt, int id) {
    return add(PF_Param_SLIDER, name, id, [&](PF_ParamDef& def) {
        PF_SliderDef& sd = def.u.sd;
        sd.valid_min = valid_min;
        sd.slider_min = valid_min;
        sd.valid_max = valid_max;
        sd.slider_max = slider_max;
        sd.dephault = dflt;
        sd.value = dflt;
    });
}

PF_Err ParameterDef::AddPopup(const char* name, int num_choices, int dflt, const char* choices,
                              int id) {
    return add(PF_Param_POPUP, name, id, [&](PF_ParamDef& def) {
        PF_PopupDef& pd = def.u.pd;
        pd.num_choices = static_cast<A_short>(num_choices);
        pd.dephault = static_cast<A_short>(dflt);
        pd.value = dflt;
        pd.u.namesptr = choices;
    });
}

PF_Err ParameterDef::AddPopup(const char* name, int dflt, const char* choices, int id) {
    int n = 1;
    for (const char* c = choices; c != nullptr && *c != '\0'; ++c) n += (*c == '|');
    return AddPopup(name, n, dflt, choices, id);
}

PF_Err ParameterDef::AddCheckbox(const char* name, const char* label, bool dflt, int id) {
    return add(PF_Param_CHECKBOX, name, id, [&](PF_ParamDef& def) {
        def.u.bd.value = dflt ? 1 : 0;
        def.u.bd.dephault = def.u.bd.value;
        def.u.bd.u.nameptr = label;
    });
}

PF_Err ParameterDef::AddColor(const char* name, const PF_Pixel& colour, int id, int width,
                              int height) {
    return add(PF_Param_COLOR, name, id, [&](PF_ParamDef& def) {
        const PF_Pixel opaque{PF_MAX_CHAN8, colour.red, colour.green, colour.blue};
        def.u.cd.value = opaque;
        def.u.cd.dephault = opaque;
        if (width != -1) def.ui_width = static_cast<A_short>(width);
        if (height != -1) def.ui_height = static_cast<A_short>(height);
    });
}

PF_Err ParameterDef::AddPoint(const char* name, double x, double y, bool restrict_bounds, int id) {
    return add(PF_Param_POINT, name, id, [&](PF_ParamDef& def) {
        PF_PointDef& td = def.u.td;
        td.x_value = td.x_dephault = fixedRounded(x);
        td.y_value = td.y_dephault = fixedRounded(y);
        td.restrict_bounds = restrict_bounds ? 1 : 0;
    });
}

PF_Err ParameterDef::AddLayer(const char* name, int id) {
    // The cleared record's default is PF_LayerDefault_NONE.
    return add(PF_Param_LAYER, name, id, [](PF_ParamDef&) {});
}

PF_Err ParameterDef::AddPathList(const char* name, int id) {
    return add(PF_Param_PATH, name, id, [](PF_ParamDef&) {});
}

PF_Err ParameterDef::AddCustomParam(const char* name, int width, int height, int id) {
    return add(PF_Param_NO_DATA, name, id, [&](PF_ParamDef& def) {
        def.ui_width = static_cast<A_short>(width);
        def.ui_height = static_cast<A_short>(height);
    });
}

PF_Err ParameterDef::AddArbitraryParam(const char* name, int width, int height,
                                       PF_Handle default_handle, int id, int arb_id, void* refcon) {
    return add(PF_Param_ARBITRARY_DATA, name, id, [&](PF_ParamDef& def) {
        def.ui_width = static_cast<A_short>(width);
        def.ui_height = static_cast<A_short>(height);
        def.u.arb_d.id = static_cast<A_short>(arb_id);
        def.u.arb_d.dephault = default_handle;
        def.u.arb_d.value = nullptr;
        def.u.arb_d.refconPV = refcon;
    });
}

PF_Err ParameterDef::AddGroupStart(const char* name, int id) {
    return add(PF_Param_GROUP_START, name, id, [](PF_ParamDef&) {});
}

PF_Err ParameterDef::AddGroupEnd(int id) {
    return add(PF_Param_GROUP_END, nullptr, id, [](PF_ParamDef&) {});
}

PF_Err ParameterDef::RegisterCustomUI(int events) {
    if (in_data_ == nullptr || in_data_->inter.register_ui == nullptr)
        return PF_Err_BAD_CALLBACK_PARAM;
    PF_CustomUIInfo info;
    std::memset(&info, 0, sizeof info);
    info.events = events;
    return in_data_->inter.register_ui(in_data_->effect_ref, &info);
}

// ---- accessing ---------------------------------------------------------------------------

PF_ParamDef* ParameterDef::record(int index) const {
    if (params_ == nullptr) return nullptr;
    if (index < 0 || (in_data_ != nullptr && index >= in_data_->num_params))
        throw static_cast<int>(PF_Err_INVALID_INDEX);
    return params_[index];
}

PF_ParamDef* ParameterDef::changed(int index) {
    PF_ParamDef* p = record(index);
    if (p != nullptr) p->uu.change_flags = PF_ChangeFlag_CHANGED_VALUE;
    return p;
}

int32_t ParameterDef::GetIntValue(int index) const {
    const PF_ParamDef* p = record(index);
    return p ? p->u.sd.value : 0;
}

PF_Fixed ParameterDef::GetFixedValue(int index) const {
    const PF_ParamDef* p = record(index);
    return p ? p->u.fd.value : 0;
}

double ParameterDef::GetFloatValue(int index, bool as_fixed) const {
    return GetFloatValue(record(index), as_fixed);
}

double ParameterDef::GetFloatValue(const PF_ParamDef* param, bool as_fixed) const {
    if (param == nullptr) return 0.0;
    if (as_fixed || isKeyG()) return fixedToDouble(param->u.fd.value);
    return param->u.fs_d.value;
}

void ParameterDef::SetFloatValue(int index, double v, bool as_fixed) {
    if (PF_ParamDef* p = changed(index)) SetFloatValue(p, v, as_fixed);
}

void ParameterDef::SetFloatValue(PF_ParamDef* param, double v, bool as_fixed) const {
    if (param == nullptr) return;
    if (as_fixed || isKeyG())
        param->u.fd.value = fixedRounded(v);
    else
        param->u.fs_d.value = v;
}

void ParameterDef::SetIntValue(int index, int v) {
    if (PF_ParamDef* p = changed(index)) p->u.sd.value = v;
}

bool ParameterDef::GetBoolValue(int index) const {
    const PF_ParamDef* p = record(index);
    return p != nullptr && p->u.bd.value != 0;
}

void ParameterDef::SetBoolValue(int index, bool v) {
    if (PF_ParamDef* p = changed(index)) p->u.bd.value = v ? 1 : 0;
}

int ParameterDef::GetMenuValue(int index) const {
    const PF_ParamDef* p = record(index);
    return p ? p->u.pd.value : 0;
}

void ParameterDef::SetMenuValue(int index, int v) {
    if (PF_ParamDef* p = changed(index)) p->u.pd.value = v;
}

double ParameterDef::GetAngleValue(int index) const {
    const PF_ParamDef* p = record(index);
    return p ? fixedToDouble(p->u.ad.value) : 0.0;
}

void ParameterDef::SetAngleValue(int index, double degrees) {
    if (PF_ParamDef* p = changed(index)) p->u.ad.value = fixedRounded(degrees);
}

TWPointT<double> ParameterDef::GetPoint(int index) const {
    const PF_ParamDef* p = record(index);
    if (p == nullptr) return {0.0, 0.0};
    return {fixedToDouble(p->u.td.x_value), fixedToDouble(p->u.td.y_value)};
}

void ParameterDef::SetPoint(int index, const TWPointT<double>& pt) {
    if (PF_ParamDef* p = changed(index)) {
        p->u.td.x_value = fixedRounded(pt.x);
        p->u.td.y_value = fixedRounded(pt.y);
    }
}

PixelARGB<unsigned char> ParameterDef::GetColor(int index) const {
    const PF_Pixel c = GetPFColor(index);
    return {c.alpha, c.red, c.green, c.blue};
}

PF_Pixel ParameterDef::GetPFColor(int index) const {
    const PF_ParamDef* p = record(index);
    return p ? p->u.cd.value : PF_Pixel{0, 0, 0, 0};
}

void ParameterDef::SetColor(int index, const PixelARGB<unsigned char>& c) {
    if (PF_ParamDef* p = changed(index)) {
        p->u.cd.value.red = c.red;
        p->u.cd.value.green = c.green;
        p->u.cd.value.blue = c.blue;
    }
}

PF_Handle ParameterDef::GetArbData(int index) const {
    const PF_ParamDef* p = record(index);
    return p ? p->u.arb_d.value : nullptr;
}

int32_t ParameterDef::GetPathID(int index) const {
    const PF_ParamDef* p = record(index);
    return p ? static_cast<int32_t>(p->u.path_d.path_id) : -1;
}

}  // namespace TWS
