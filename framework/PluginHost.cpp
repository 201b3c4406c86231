/*
 * Answers plug-in code's questions about the host by translating them into reads of one command's
 * in-data, out-data and parameters, and into host callbacks and suite calls. The constructor takes
 * the world and colour suites if the host is new enough, and the destructor gives back what was
 * obtained; the app suite is instead borrowed for one call at a time through withAppSuite. Timed
 * parameter reads go through Checkout, which pairs check-out with check-in, and then convert the
 * host's fixed-point or integer units to plain numbers. Messages and refresh requests are only
 * written into the out-data, for the host to act on after the command. Apart from the constructor,
 * methods that read the in-data expect it to be non-null.
 */
#include "framework/PluginHost.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/HostHandles.h"
#include "framework/ParameterDef.h"
#include "platform/sdk/aefx_suites.h"

namespace {

constexpr const char* kAppAcquireText = "Failed to acquire PFAppSuite4.";
constexpr const char* kAppReleaseText = "Failed to release PFAppSuite4.";

// Packs the version into one comparable number: 12.11 gives 1211 and 13.0 gives 1300. The order
// holds as long as the minor version stays below 100.
int versionNumber(const PF_InData* in) {
    return int(in->version.major) * 100 + int(in->version.minor);
}

// A zero denominator counts as a neutral ratio of 1.0, so callers can multiply by the result
// without a check; 1/2 gives 0.5.
double ratioOf(const PF_RationalScale& r) {
    return r.den == 0 ? 1.0 : double(r.num) / double(r.den);
}

// Copies text into the host's return message, never past its end.
void intoReturnMessage(PF_OutData* out, const char* text) {
    if (out == nullptr) return;
    // The text is passed as an argument to "%s", not as the format, so a percent sign in a message
    // is copied literally. A null text empties the message.
    std::snprintf(out->return_msg, sizeof out->return_msg, "%s", text != nullptr ? text : "");
}

}  // namespace

PluginHost_AE_Impl::PluginHost_AE_Impl(PF_InData* in_data, PF_OutData* out_data,
                                       PF_ParamDef** params, PF_LayerDef* output)
    : in_data_(in_data), out_data_(out_data), params_(params), output_(output) {
    // With the packed number, 12.11 itself is excluded and 12.12 is the first version to pass. On
    // older hosts both suite pointers stay null, and code using them must test for that.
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
    // The grown layer goes back first, while the suites acquired by the constructor are still
    // held.
    if (grownOutput_ != nullptr) checkinLayer(grownOutput_);
    // A non-null pointer is the only record that the acquisition succeeded, so nothing else may
    // clear or replace it during the object's life.
    if (worldSuite_ != nullptr)
        AEFX_ReleaseSuite(in_data_, out_data_, kPFWorldSuite, kPFWorldSuiteVersion2, nullptr);
    if (colorSuite_ != nullptr)
        AEFX_ReleaseSuite(in_data_, out_data_, kPFColorParamSuite, kPFColorParamSuiteVersion1,
                          nullptr);
}

// A size given to setOutputSize wins over the layer's own, and 0 counts as given. Without either,
// the result is -1.
int PluginHost_AE_Impl::getOutputWidth() {
    if (outputWidth_ >= 0) return outputWidth_;
    return output_ != nullptr ? int(output_->width) : -1;
}
int PluginHost_AE_Impl::getOutputHeight() {
    if (outputHeight_ >= 0) return outputHeight_;
    return output_ != nullptr ? int(output_->height) : -1;
}
// Each dimension is overridden separately; a negative value hands that one back to the output
// layer. The point conversions below use these sizes too, so a change here also changes how points
// are scaled.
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
    // Widened before the absolute value is taken, because -2147483648 has no positive counterpart
    // in int.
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
    // Or-ed in so that flags already raised during the command survive. The text has no such
    // accumulation: a later message replaces this one.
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
// The minor version comes first in the parameter list; both are ints, so swapped arguments would
// compile unnoticed.
int PluginHost_AE_Impl::getHostVersionNum(int& minor, int& major) {
    minor = in_data_->version.minor;
    major = in_data_->version.major;
    return PF_Err_NONE;
}
// 1 when whole frames are rendered, 2 when a single field is.
int PluginHost_AE_Impl::getFrameIncrement() {
    return in_data_->field == PF_Field_FRAME ? 1 : 2;
}

// Suites taken here are not tracked by this object: the caller must pair each success with
// releaseSuite, as the destructor releases only its own two.
int PluginHost_AE_Impl::acquireSuite(const char* name, int version, const char* failureText,
                                     void** suite) {
    return AEFX_AcquireSuite(in_data_, out_data_, name, version, failureText, suite);
}
int PluginHost_AE_Impl::releaseSuite(const char* name, int version, const char* failureText) {
    return AEFX_ReleaseSuite(in_data_, out_data_, name, version, failureText);
}

// Passes on the host's answer, where non-zero means the effect should stop and return it. A host
// without the callback is treated as never interrupting.
int PluginHost_AE_Impl::progress(long current, long total) {
    if (in_data_->inter.progress == nullptr) return PF_Err_NONE;
    return in_data_->inter.progress(in_data_->effect_ref, A_long(current), A_long(total));
}
int PluginHost_AE_Impl::doAbort() {
    if (in_data_->inter.abort == nullptr) return PF_Err_NONE;
    return in_data_->inter.abort(in_data_->effect_ref);
}

// The result describes the acquisition alone; whatever the host call inside fn returns is not part
// of it. When the suite cannot be had, fn does not run, so variables it would fill keep their old
// values.
template <class Fn>
int PluginHost_AE_Impl::withAppSuite(Fn&& fn) {
    void* s = nullptr;
    const int err = AEFX_AcquireSuite(in_data_, out_data_, kPFAppSuite, kPFAppSuiteVersion6,
                                      kAppAcquireText, &s);
    // An acquisition that reports success but yields no pointer is turned into 1, so 0 guarantees
    // that fn ran.
    if (err != PF_Err_NONE || s == nullptr) return err != PF_Err_NONE ? err : 1;
    fn(*static_cast<PF_AppSuite6*>(s));
    AEFX_ReleaseSuite(in_data_, out_data_, kPFAppSuite, kPFAppSuiteVersion6, kAppReleaseText);
    return err;
}

int PluginHost_AE_Impl::setCursor(long kind) {
    static constexpr PF_CursorType kCursors[] = {PF_Cursor_ARROW, PF_Cursor_CROSSHAIRS,
                                                 PF_Cursor_EYEDROPPER};
    // Keeps the index inside kCursors; the limit must change together with the table.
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
        // The host's channels are 16 bits wide and the high byte is kept: 65535 becomes 255, 32768
        // becomes 128.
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
// Only raises a flag, so the redraw does not happen before this call returns.
void PluginHost_AE_Impl::refreshUi() {
    if (out_data_ != nullptr) out_data_->out_flags |= PF_OutFlag_REFRESH_UI;
}

int PluginHost_AE_Impl::getOutputOriginX() {
    return in_data_->appl_id == PF_ApplId_AE && output_ != nullptr ? int(output_->origin_x) : 0;
}
int PluginHost_AE_Impl::getOutputOriginY() {
    return in_data_->appl_id == PF_ApplId_AE && output_ != nullptr ? int(output_->origin_y) : 0;
}

namespace {

// Converting an out-of-range double to int is undefined, so the value is clamped first: 1e12 gives
// 2147483647. NaN, the one value unequal to itself, gives 0. Fractions are cut toward zero.
int truncated(double v) {
    if (!(v == v)) return 0;
    return int(std::fmax(std::fmin(v, 2147483647.0), -2147483648.0));
}

}  // namespace

// The layer's size at the current downsampling: 1081 lines at a ratio of 1/2 give 540.5, stored as
// 540.
int PluginHost_AE_Impl::getSourceLayerDimensions(int& width, int& height) {
    width = truncated(double(in_data_->width) * getScaleX());
    height = truncated(double(in_data_->height) * getScaleY());
    return PF_Err_NONE;
}
long PluginHost_AE_Impl::getFrameLength() {
    return long(in_data_->total_time);
}
long PluginHost_AE_Impl::getLocalTimeStep() {
    return long(in_data_->local_time_step);
}
// The host's value is 16.16 fixed point, where 65536 stands for 1.0; 32768 reads as 0.5.
float PluginHost_AE_Impl::getShutterAngle() {
    return float(in_data_->shutter_angle / 65536.0);
}
float PluginHost_AE_Impl::getShutterPhase() {
    return float(in_data_->shutter_phase / 65536.0);
}
// A scale of 30000 with a step of 1001 gives about 29.97. The result is 1 on both paths, so only
// fps reveals a zero step.
int PluginHost_AE_Impl::getFPS(float& fps) {
    fps = in_data_->local_time_step != 0
              ? float(in_data_->time_scale) / float(in_data_->local_time_step)
              : 0.0f;
    return 1;
}

int PluginHost_AE_Impl::unloadDLL() {
    if (in_data_->global_data == nullptr) return PF_Err_NONE;
    AEGP_SuiteHandler suites(in_data_->pica_basicP);
    suites.HandleSuite2()->host_dispose_handle(in_data_->global_data);
    // Both records drop the handle just disposed of. Otherwise hasGlobalSeqData could still report
    // it, and a second call would dispose of it again.
    in_data_->global_data = nullptr;
    if (out_data_ != nullptr) out_data_->global_data = nullptr;
    return PF_Err_NONE;
}

// Ties a parameter's check-in to scope, so early returns cannot skip it. The record is valid only
// while the holder lives; values must be copied out before then.
class PluginHost_AE_Impl::Checkout {
  public:
    Checkout(PF_InData* in, int index, const TimeObject& t) : in_(in) {
        ok_ = in->inter.checkout_param != nullptr &&
              in->inter.checkout_param(in->effect_ref, index, t.time, t.step, t.scale, &param_) ==
                  PF_Err_NONE;
        if (!ok_) param_ = PF_ParamDef{};
    }
    ~Checkout() {
        // Only a successful check-out is matched by a check-in; after a failure there is nothing
        // to give back.
        if (ok_ && in_->inter.checkin_param != nullptr)
            in_->inter.checkin_param(in_->effect_ref, &param_);
    }
    // A copy would check the same parameter in twice.
    Checkout(const Checkout&) = delete;
    Checkout& operator=(const Checkout&) = delete;
    const PF_ParamDef& operator*() const { return param_; }
    const PF_ParamDef* operator->() const { return &param_; }
    bool ok() const { return ok_; }

  private:
    PF_InData* in_;
    PF_ParamDef param_{};
    bool ok_ = false;
};

// A negative kind reads the float slider's double as it is; any other kind reads a 16.16 fixed
// value, so 98304 becomes 1.5. The caller must choose the kind that matches the parameter, because
// both are views of one union.
void PluginHost_AE_Impl::GetFloatValue(int index, int kind, const TimeObject& t, double& v) {
    Checkout p(in_data_, index, t);
    v = kind < 0 ? p->u.fs_d.value : p->u.fd.value / 65536.0;
}
// Passes kind -1, so the float slider's double is read without any 65536 scaling.
void PluginHost_AE_Impl::GetFixedFloatValue(int index, int, const TimeObject& t, double& v) {
    GetFloatValue(index, -1, t, v);
}
void PluginHost_AE_Impl::GetAngleValue(int index, int, const TimeObject& t, double& v) {
    Checkout p(in_data_, index, t);
    v = p->u.ad.value / 65536.0;
}
void PluginHost_AE_Impl::GetIntValue(int index, int, const TimeObject& t, int& v) {
    Checkout p(in_data_, index, t);
    v = p->u.sd.value;
}
void PluginHost_AE_Impl::GetUIntValue(int index, int, const TimeObject& t, unsigned int& v) {
    Checkout p(in_data_, index, t);
    // The host numbers popup choices from 1, callers count from 0: the third choice reads as 2.
    v = unsigned(p->u.pd.value - 1);
}
void PluginHost_AE_Impl::GetBoolValue(int index, int, const TimeObject&, bool& v) {
    // The index is tested against num_params before the array is touched; an index outside it, or
    // an empty slot, reads as false.
    v = params_ != nullptr && index >= 0 && index < in_data_->num_params &&
        params_[index] != nullptr && params_[index]->u.bd.value != 0;
}
// Turns a fixed-point pixel position into a fraction of the output size: 62914560 / 65536 is 960,
// which on a 1920 wide output gives 0.5. SetPoint2DValue is the inverse, so the size must not
// change between reading and writing back.
void PluginHost_AE_Impl::GetPoint2DValue(int index, int, const TimeObject& t, double& x,
                                         double& y) {
    Checkout p(in_data_, index, t);
    x = (p->u.td.x_value / 65536.0) / getOutputWidth();
    y = (p->u.td.y_value / 65536.0) / getOutputHeight();
}
// Channels come from the 8-bit colour and run from 0 to 1, so 51 gives 0.2; getFloatColor uses a
// 0..255 scale instead.
void PluginHost_AE_Impl::GetColorValue(int index, int, const TimeObject& t, double& r, double& g,
                                       double& b) {
    Checkout p(in_data_, index, t);
    r = p->u.cd.value.red / 255.0;
    g = p->u.cd.value.green / 255.0;
    b = p->u.cd.value.blue / 255.0;
}

int PluginHost_AE_Impl::getFloatColor(int index, int, double* r, double* g, double* b,
                                      TimeObject* time) {
    if (colorSuite_ == nullptr || r == nullptr || g == nullptr || b == nullptr) return 1;
    AEGP_SuiteHandler suites(in_data_->pica_basicP);
    PF_PixelFloat c{0, 0, 0, 0};
    PF_Err err = PF_Err_NONE;
    // Without a time, the colour comes from the parameter record delivered with the command, and
    // nothing is checked out.
    if (time == nullptr) {
        if (params_ == nullptr || index < 0 || index >= in_data_->num_params ||
            params_[index] == nullptr)
            return 1;
        err = colorSuite_->PF_GetFloatingPointColorFromColorDef(in_data_->effect_ref,
                                                                params_[index], &c);
    } else {
        Checkout p(in_data_, index, *time);
        // A failed check-out leaves a zeroed record, which would otherwise be converted to a
        // valid-looking black.
        if (!p.ok()) return 1;
        err = colorSuite_->PF_GetFloatingPointColorFromColorDef(in_data_->effect_ref, &*p, &c);
    }
    // The outputs are written only past this point, from the local colour. The scaled channels
    // keep their fraction: 0.5 becomes 127.5.
    if (err != PF_Err_NONE) return 1;
    *r = double(c.red * 255.0f);
    *g = double(c.green * 255.0f);
    *b = double(c.blue * 255.0f);
    return 0;
}

void PluginHost_AE_Impl::SetFloatValue(int index, int, double& value) {
    TWS::ParameterDef(in_data_, params_).SetFloatValue(index, value, false);
}
void PluginHost_AE_Impl::SetAngleValue(int index, int, double& value) {
    TWS::ParameterDef(in_data_, params_).SetAngleValue(index, value);
}
// Takes fractions of the output size and stores pixels: 0.5 on a 1920 wide output sets 960.
void PluginHost_AE_Impl::SetPoint2DValue(int index, int, double x, double y) {
    TWS::ParameterDef(in_data_, params_)
        .SetPoint(index, TWS::TWPointT<double>{x * getOutputWidth(), y * getOutputHeight()});
}
