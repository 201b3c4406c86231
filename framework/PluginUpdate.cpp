/*
 * Changes effect parameters by two separate routes. Values go through the ParameterDef object
 * built over the host's parameter array, and no suite is needed for them here. Enabling, group
 * state and names work on a private copy of a parameter record: loadScratch fills it, one or two
 * fields are edited, and send hands it to the host's suite. That order is fixed, because
 * loadScratch also makes the suite and index checks that send relies on.
 */
#include "framework/PluginUpdate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/PluginHost.h"
#include "platform/sdk/aefx_suites.h"

int PluginUpdate_API::setParamNameEnable(int index, int kind, const char* name, bool enable) {
    // The first error ends the call, so a refused name leaves the enabled state untouched.
    if (int err = setParamName(index, kind, name)) return err;
    return setEnable(index, kind, enable);
}

PluginUpdate_AE_Impl::PluginUpdate_AE_Impl(PluginHost_AE_Impl* host)
    : host_(host), params_(std::make_unique<TWS::ParameterDef>(host->inData(), host->params())) {
    void* s = nullptr;
    if (AEFX_AcquireSuite(host_->inData(), host_->outData(), kPFParamUtilsSuite,
                          kPFParamUtilsSuiteVersion2, "Failed to acquire suite.",
                          &s) == PF_Err_NONE)
        suite_ = static_cast<PF_ParamUtilsSuite2*>(s);
}

PluginUpdate_AE_Impl::~PluginUpdate_AE_Impl() {
    // The release matches a successful acquire only. It still reads the host object, which must
    // therefore outlive this one.
    if (suite_ != nullptr)
        AEFX_ReleaseSuite(host_->inData(), host_->outData(), kPFParamUtilsSuite,
                          kPFParamUtilsSuiteVersion2, "Failed to release suite.");
}

void PluginUpdate_AE_Impl::setFloatValue(int index, int kind, double value) {
    // Kind 0 passes true (16.16), kind 1 passes false (double).
    params_->SetFloatValue(index, value, kind <= 0);
}
void PluginUpdate_AE_Impl::setAngleValue(int index, int, double degrees) {
    params_->SetAngleValue(index, degrees);
}
void PluginUpdate_AE_Impl::setIntValue(int index, int, int value) {
    params_->SetIntValue(index, value);
}
void PluginUpdate_AE_Impl::setBoolValue(int index, int, bool value) {
    params_->SetBoolValue(index, value);
}
void PluginUpdate_AE_Impl::setEnumValue(int index, int, unsigned int value) {
    params_->SetMenuValue(index, int(value));
}
void PluginUpdate_AE_Impl::setPoint2DValue(int index, int, double x, double y) {
    params_->SetPoint(index, TWS::TWPointT<double>{x, y});
}
void PluginUpdate_AE_Impl::setColorValue(int index, int, double red, double green, double blue) {
    // NaN to 0; v * 255 + 0.5 truncated, limited to 0..255.
    auto channel = [](double v) -> unsigned char {
        // 0.5 gives 128.0 and so 128; 1.0 gives 255.5 and so 255. The limits come before the cast
        // because converting an out-of-range double to unsigned char is undefined.
        const double s = v * 255.0 + 0.5;
        if (!(s > 0.0)) return 0;
        return s >= 255.0 ? 255 : static_cast<unsigned char>(s);
    };
    TWS::PixelARGB<unsigned char> c{};
    c.alpha = 255;
    c.red = channel(red);
    c.green = channel(green);
    c.blue = channel(blue);
    params_->SetColor(index, c);
}

int PluginUpdate_AE_Impl::loadScratch(int index) {
    if (suite_ == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    PF_ParamDef** array = host_->params();
    if (array == nullptr || index < 0 || index >= host_->inData()->num_params ||
        array[index] == nullptr)
        return PF_Err_INVALID_INDEX;
    // The whole record is copied afresh on each call, so fields not being edited reach the host as
    // the array has them and no earlier edit lingers.
    scratch_ = *array[index];
    return PF_Err_NONE;
}

bool PluginUpdate_AE_Impl::nameFits(const char* name) {
    return name != nullptr && std::strlen(name) < sizeof(PF_ParamDef::name);
}
void PluginUpdate_AE_Impl::setName(const char* name) {
    // Clearing the whole field first removes the tail of a longer old name and supplies the
    // terminator, which the copy leaves out. The caller must have passed nameFits.
    std::memset(scratch_.name, 0, sizeof scratch_.name);
    std::memcpy(scratch_.name, name, std::strlen(name));
}
PF_ParamUIFlags PluginUpdate_AE_Impl::enabled(PF_ParamUIFlags flags, bool enable) {
    return enable ? flags & ~PF_ParamUIFlags(PF_PUI_DISABLED) : flags | PF_PUI_DISABLED;
}
int PluginUpdate_AE_Impl::send(int index) {
    return suite_->PF_UpdateParamUI(host_->inData()->effect_ref, index, &scratch_);
}

int PluginUpdate_AE_Impl::setEnable(int index, int, bool enable) {
    if (int err = loadScratch(index)) return err;
    scratch_.ui_flags = enabled(scratch_.ui_flags, enable);
    return send(index);
}

int PluginUpdate_AE_Impl::setGroupOpen(int index, int, bool open) {
    if (int err = loadScratch(index)) return err;
    if (open)
        scratch_.flags &= ~PF_ParamFlag_COLLAPSE_TWIRLY;
    else
        scratch_.flags |= PF_ParamFlag_COLLAPSE_TWIRLY;
    return send(index);
}

int PluginUpdate_AE_Impl::setParamName(int index, int, const char* name) {
    if (!nameFits(name)) return PF_Err_BAD_CALLBACK_PARAM;
    if (int err = loadScratch(index)) return err;
    setName(name);
    return send(index);
}

int PluginUpdate_AE_Impl::setParamNameEnable(int index, int, const char* name, bool enable) {
    // Checked before anything is loaded, so a bad name also stops the enable change; otherwise
    // both edits travel in one send.
    if (!nameFits(name)) return PF_Err_BAD_CALLBACK_PARAM;
    if (int err = loadScratch(index)) return err;
    scratch_.ui_flags = enabled(scratch_.ui_flags, enable);
    setName(name);
    return send(index);
}
