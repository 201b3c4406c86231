#include "framework/PluginHost.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/HostHandles.h"
#include "platform/sdk/aefx_suites.h"

namespace {

constexpr const char* kAppAcquireText = "Failed to acquire PFAppSuite4.";
constexpr const char* kAppReleaseText = "Failed to release PFAppSuite4.";

int versionNumber(const PF_InData* in) {
    return int(in->version.major) * 100 + int(in->version.minor);
}

double ratioOf(const PF_RationalScale& r) {
    return r.den == 0 ? 1.0 : double(r.num) / double(r.den);
}

// Copies text into the host's return message, never past its end.
void intoReturnMessage(PF_OutData* out, const char* text) {
    if (out == nullptr) return;
    std::snprintf(out->return_msg, sizeof out->return_msg, "%s", text != nullptr ? text : "");
}

}  // namespace

PluginHost_AE_Impl::PluginHost_AE_Impl(PF_InData* in_data, PF_OutData* out_data,
                                       PF_ParamDef** params, PF_LayerDef* output)
    : in_data_(in_data), out_data_(out_data), params_(params), output_(output) {
    if (in_data_ != nullptr && versionNumber(in_data_) > 1211) {
        void* s = nullptr;
        if (AEFX_AcquireSuite(in_data_, out_data_, kPFWorldSuite, kPFWorldSuiteVersion2,
                              "Couldn't load World Suite.", &s) == PF_Err_NONE)
            worldSuite_ = static_cast<PF_WorldSuite2*>(s);
        s = nullptr;
        if (AEFX_AcquireSuite(in_data_, out_data_, kPFColorParamSuite, kPFColorParamSuiteVersion1,
                              "Couldn't load Color Param Suite.", &s) == PF_Err_NONE)
            colorSuite_ = static_cast<PF_ColorParamSuite1*>(s);
    }
}

PluginHost_AE_Impl::~PluginHost_AE_Impl() {
    if (grownOutput_ != nullptr) checkinLayer(grownOutput_);
    if (worldSuite_ != nullptr)
        AEFX_ReleaseSuite(in_data_, out_data_, kPFWorldSuite, kPFWorldSuiteVersion2, nullptr);
    if (colorSuite_ != nullptr)
        AEFX_ReleaseSuite(in_data_, out_data_, kPFColorParamSuite, kPFColorParamSuiteVersion1,
                          nullptr);
}

int PluginHost_AE_Impl::getOutputWidth() {
    if (outputWidth_ >= 0) return outputWidth_;
    return output_ != nullptr ? int(output_->width) : -1;
}
int PluginHost_AE_Impl::getOutputHeight() {
    if (outputHeight_ >= 0) return outputHeight_;
    return output_ != nullptr ? int(output_->height) : -1;
}
void PluginHost_AE_Impl::setOutputSize(int width, int height) {
    outputWidth_ = width;
    outputHeight_ = height;
}
bool PluginHost_AE_Impl::isQualityHigh() {
    return in_data_->quality == PF_Quality_HI;
}
double PluginHost_AE_Impl::getScaleX() {
    return ratioOf(in_data_->downsample_x);
}
double PluginHost_AE_Impl::getScaleY() {
    return ratioOf(in_data_->downsample_y);
}
double PluginHost_AE_Impl::geAspectRatio() {
    return ratioOf(in_data_->pixel_aspect_ratio);
}

double PluginHost_AE_Impl::math_sqrt(double v) {
    return in_data_->utils->ansi.sqrt(v);
}
double PluginHost_AE_Impl::math_floor(double v) {
    return in_data_->utils->ansi.floor(v);
}
double PluginHost_AE_Impl::math_pow(double x, double y) {
    return in_data_->utils->ansi.pow(x, y);
}
double PluginHost_AE_Impl::math_log(double v) {
    return in_data_->utils->ansi.log(v);
}

void* PluginHost_AE_Impl::allocMemory(int size) {
    const long long n = std::llabs(static_cast<long long>(size));
    return TWS::NewHostHandle(in_data_, size_t(n));
}
void* PluginHost_AE_Impl::lockMemory(void* handle) {
    return TWS::LockHostHandle(in_data_, static_cast<PF_Handle>(handle));
}
void PluginHost_AE_Impl::unlockMemory(void* handle) {
    TWS::UnlockHostHandle(in_data_, static_cast<PF_Handle>(handle));
}
void PluginHost_AE_Impl::deallocMemory(void* handle) {
    TWS::DisposeHostHandle(in_data_, static_cast<PF_Handle>(handle));
}

void PluginHost_AE_Impl::showWarning(const char* text) {
    if (out_data_ == nullptr) return;
    out_data_->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
    intoReturnMessage(out_data_, text);
}
void PluginHost_AE_Impl::showAboutBox(int, void*, void*, const char* title, const char* text) {
    if (out_data_ == nullptr) return;
    // The host's message holds 255 characters: the text is cut there.
    std::snprintf(out_data_->return_msg, sizeof out_data_->return_msg, "%s\n%s",
                  title != nullptr ? title : "", text != nullptr ? text : "");
}

bool PluginHost_AE_Impl::hasGlobalSeqData() {
    return in_data_->global_data != nullptr && in_data_->sequence_data != nullptr;
}
long PluginHost_AE_Impl::getTimeScale() {
    return long(in_data_->time_scale);
}
long PluginHost_AE_Impl::getCurrentTime() {
    return long(in_data_->current_time);
}
long PluginHost_AE_Impl::getTimeStep() {
    return long(in_data_->time_step);
}
bool PluginHost_AE_Impl::isApplication(int32_t applId) {
    return in_data_->appl_id == applId;
}
int PluginHost_AE_Impl::getHostVersionNum() {
    return versionNumber(in_data_);
}
int PluginHost_AE_Impl::getFrameIncrement() {
    return in_data_->field == PF_Field_FRAME ? 1 : 2;
}

int PluginHost_AE_Impl::acquireSuite(const char* name, int version, const char* failureText,
                                     void** suite) {
    return AEFX_AcquireSuite(in_data_, out_data_, name, version, failureText, suite);
}
int PluginHost_AE_Impl::releaseSuite(const char* name, int version, const char* failureText) {
    return AEFX_ReleaseSuite(in_data_, out_data_, name, version, failureText);
}

int PluginHost_AE_Impl::progress(long current, long total) {
    if (in_data_->inter.progress == nullptr) return PF_Err_NONE;
    return in_data_->inter.progress(in_data_->effect_ref, A_long(current), A_long(total));
}
int PluginHost_AE_Impl::doAbort() {
    if (in_data_->inter.abort == nullptr) return PF_Err_NONE;
    return in_data_->inter.abort(in_data_->effect_ref);
}

template <class Fn>
int PluginHost_AE_Impl::withAppSuite(Fn&& fn) {
    void* s = nullptr;
    const int err = AEFX_AcquireSuite(in_data_, out_data_, kPFAppSuite, kPFAppSuiteVersion6,
                                      kAppAcquireText, &s);
    if (err != PF_Err_NONE || s == nullptr) return err != PF_Err_NONE ? err : 1;
    fn(*static_cast<PF_AppSuite6*>(s));
    AEFX_ReleaseSuite(in_data_, out_data_, kPFAppSuite, kPFAppSuiteVersion6, kAppReleaseText);
    return err;
}

int PluginHost_AE_Impl::setCursor(long kind) {
    static constexpr PF_CursorType kCursors[] = {PF_Cursor_ARROW, PF_Cursor_CROSSHAIRS,
                                                 PF_Cursor_EYEDROPPER};
    if (kind < 0 || kind > 2) return 1;
    return withAppSuite([&](PF_AppSuite6& app) { app.PF_SetCursor(kCursors[kind]); });
}

int PluginHost_AE_Impl::getAppColor(int kind, int& r, int& g, int& b) {
    static constexpr PF_App_ColorType kTypes[] = {PF_App_Color_FRAME, PF_App_Color_HILITE,
                                                  PF_App_Color_TEXT};
    if (kind < 0 || kind > 2) return 1;
    return withAppSuite([&](PF_AppSuite6& app) {
        PF_App_Color c{0, 0, 0};
        app.PF_AppGetColor(kTypes[kind], &c);
        r = c.red >> 8;
        g = c.green >> 8;
        b = c.blue >> 8;
    });
}

int PluginHost_AE_Impl::getMousePos(long& x, long& y) {
    return withAppSuite([&](PF_AppSuite6& app) {
        PF_Point p{0, 0};
        app.PF_GetMouse(&p);
        x = p.h;
        y = p.v;
    });
}

int PluginHost_AE_Impl::forceUIUpdate() {
    if (in_data_->version.major > 11 && in_data_->version.minor > 11) return 1;
    refreshUi();
    return 0;
}
void PluginHost_AE_Impl::refreshUi() {
    if (out_data_ != nullptr) out_data_->out_flags |= PF_OutFlag_REFRESH_UI;
}
