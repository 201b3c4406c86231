// The host-neutral host interface and its implementation over the host's plug-in records.
//
// PluginHost_API is what plug-in code asks of a host: which host and version, output size,
// quality and downsampling, time, memory, suites, math, and the user interface (cursor,
// colours, mouse, warnings, refresh) and the raster half (checkout, copy, fill, blend,
// allocation; PluginRaster.h/.cpp). PluginHost_AE_Impl answers it over one command's in-data,
// out-data, parameters and output layer; it lives for that one call.
#pragma once

#include <cstdint>

#include "framework/PluginRaster.h"
#include "platform/sdk/pf_extras.h"
#include "platform/sdk/pf_suites.h"

// Drawing records shared by the host and drawing interfaces.
struct TW_Rect {
    int16_t top, left, bottom, right;  // right and bottom exclusive when handed to the host
};
struct UI_Color {
    uint16_t red, green, blue;  // 0..65535
};
struct UI_ResourceImage {
    int32_t width = 0, height = 0;
    unsigned char* owned = nullptr;  // freed with the record; null when it owns nothing
    unsigned char* data = nullptr;   // 4 bytes a pixel, rows of width * 4 bytes; not owned
};

// The time a parameter is read at, in the host's units.
struct TimeObject {
    A_long time = 0;
    A_long step = 1;
    A_u_long scale = 1;
};

struct TW_FloatMatrix {
    double mat[3][3];  // maps source to destination
};

class PluginHost_AE_Impl;
class PluginUpdate_API;

class PluginHost_API {
  public:
    using RasterInfo = PluginRasterInfo;

    virtual int getOutputWidth() = 0;
    virtual int getOutputHeight() = 0;
    virtual bool isQualityHigh() = 0;
    virtual double getScaleX() = 0;
    virtual double getScaleY() = 0;
    virtual double geAspectRatio() = 0;
    virtual PluginHost_AE_Impl* getAEHost() { return nullptr; }
    virtual double math_sqrt(double v) = 0;
    virtual double math_floor(double v) = 0;
    virtual double math_pow(double x, double y) = 0;
    virtual double math_log(double v) = 0;
    virtual void* allocMemory(int size) = 0;
    virtual void* lockMemory(void* handle) = 0;
    virtual void unlockMemory(void* handle) = 0;
    virtual void deallocMemory(void* handle) = 0;
    virtual void showWarning(const char* text) = 0;
    virtual bool hasGlobalSeqData() = 0;
    virtual long getTimeScale() = 0;
    virtual long getCurrentTime() = 0;
    virtual long getTimeStep() = 0;
    virtual bool isApplication(int32_t applId) = 0;
    virtual void* getUserData() = 0;
    virtual void setUserData(void* data) = 0;
    virtual int acquireSuite(const char* name, int version, const char* failureText,
                             void** suite) = 0;
    virtual int releaseSuite(const char* name, int version, const char* failureText) = 0;
    virtual int progress(long current, long total) = 0;
    virtual int doAbort() = 0;
    virtual int setCursor(long kind) = 0;
    virtual int forceUIUpdate() = 0;
    virtual int getAppColor(int kind, int& r, int& g, int& b) = 0;
    virtual int getMousePos(long& x, long& y) = 0;
    virtual int getHostVersionNum(int& minor, int& major) = 0;
    virtual void showAboutBox(int, void*, void*, const char* title, const char* text) = 0;
    virtual int getFrameIncrement() = 0;
    virtual void setOutputSize(int width, int height) = 0;
    virtual void refreshUi() = 0;
    virtual int getOutputOriginX() = 0;
    virtual int getOutputOriginY() = 0;
    virtual void getOrigin(int& x, int& y) = 0;
    virtual void setOrigin(int x, int y) = 0;
    virtual int getSourceLayerDimensions(int& width, int& height) = 0;
    virtual long getFrameLength() = 0;
    virtual long getLocalTimeStep() = 0;
    virtual float getShutterAngle() = 0;
    virtual float getShutterPhase() = 0;
    virtual bool isFieldRendering() { return false; }
    virtual void getFullFrameInfo(double, int frame, int& a, int& b, int& c) {
        a = frame, b = 1, c = 0;
    }
    virtual int getFPS(float& fps) = 0;
    virtual bool hasCamera() = 0;
    virtual int loadDLL(const char*) { return 0; }
    virtual void* getDLL() { return nullptr; }
    virtual int unloadDLL() = 0;
    virtual void GetFixedFloatValue(int index, int, const TimeObject& t, double& v) = 0;
    virtual void GetFloatValue(int index, int kind, const TimeObject& t, double& v) = 0;
    virtual void GetAngleValue(int index, int, const TimeObject& t, double& v) = 0;
    virtual void GetIntValue(int index, int, const TimeObject& t, int& v) = 0;
    virtual void GetUIntValue(int index, int, const TimeObject& t, unsigned int& v) = 0;
    virtual void GetBoolValue(int index, int, const TimeObject& t, bool& v) = 0;
    virtual void GetPoint2DValue(int index, int, const TimeObject& t, double& x, double& y) = 0;
    virtual void GetColorValue(int index, int, const TimeObject& t, double& r, double& g,
                               double& b) = 0;
    virtual int getFloatColor(int index, int, double* r, double* g, double* b,
                              TimeObject* time) = 0;
    virtual void SetFloatValue(int index, int, double& value) = 0;
    virtual void SetAngleValue(int index, int, double& value) = 0;
    virtual void SetPoint2DValue(int index, int, double x, double y) = 0;

    // ---- rasters: statuses are host error codes, rasters belong to the caller (PluginRaster.h)
    virtual int fillOutput() = 0;
    virtual int fill(PluginRaster_API* raster) = 0;
    // Zero bytes over the part of rect inside the raster; the whole raster (through the host)
    // when rect is null.
    virtual int fill(PluginRaster_API* raster, TW_Rect* rect);
    virtual int copyInputToOutput() = 0;
    virtual int copy(PluginRaster_API* src, PluginRaster_API* dst) = 0;
    virtual int copy(PluginRaster_API* src, PluginRaster_API* dst, TW_Rect* srcRect,
                     TW_Rect* dstRect) = 0;
    virtual PluginRaster_API* getInputRaster(int index) = 0;
    virtual PluginRaster_API* getOutputRaster() = 0;
    virtual PluginRaster_API* allocRaster(int width, int height, PluginRaster_API::PixelType type,
                                          int& status, int flags) = 0;
    virtual PluginRaster_API* allocRaster(RasterInfo* info) = 0;
    virtual int deallocRaster(PluginRaster_API* raster) = 0;
    virtual int getInputRasterInfo(int index, RasterInfo* info) = 0;
    virtual int getOutputRasterInfo(RasterInfo* info) = 0;
    virtual int getRasterInfo(PluginRaster_API* raster, RasterInfo* info) = 0;
    virtual bool maintainEvenSize(PluginRaster_API* raster) = 0;
    virtual PluginRaster_API* lockTemporalRaster(double frame, bool, bool fieldOrder) = 0;
    virtual int unlockTemporalRaster(PluginRaster_API* raster) = 0;
    virtual int blend(int mode, double opacity, double fade, PluginRaster_API* src,
                      PluginRaster_API* dst) = 0;
    virtual PluginRaster_API* checkoutLayer(int index, int third) = 0;
    virtual PluginRaster_API* checkoutLayer(int index, double time, int third) = 0;
    virtual int checkinLayer(PluginRaster_API* raster) = 0;
    virtual void setOutputRaster(PluginRaster_API* raster) = 0;
    virtual int transformWorld(PluginRaster_API*, TW_FloatMatrix*, TW_Rect*, PluginRaster_API*) {
        return 1;
    }
    virtual int resetOutputOrigin(int width, int height, int x, int y) = 0;
    virtual void* getAVX1Host() { return nullptr; }
    virtual void* getAVX2Host() { return nullptr; }
    // The parameter-update interface, owned by the caller; null where the host has none.
    virtual PluginUpdate_API* makeUpdateApi() { return nullptr; }

  protected:
    ~PluginHost_API() = default;  // destroyed through the concrete type
};

class PluginHost_AE_Impl : public PluginHost_API {
  public:
    // Acquires the World Suite and the colour-parameter suite on hosts above 12.11; a suite
    // that cannot be had stays null (the host reports it).
    PluginHost_AE_Impl(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef** params,
                       PF_LayerDef* output);
    // Releases exactly the suites the constructor acquired.
    ~PluginHost_AE_Impl();
    PluginHost_AE_Impl(const PluginHost_AE_Impl&) = delete;
    PluginHost_AE_Impl& operator=(const PluginHost_AE_Impl&) = delete;

    int getOutputWidth() override;
    int getOutputHeight() override;
    bool isQualityHigh() override;
    double getScaleX() override;
    double getScaleY() override;
    double geAspectRatio() override;
    PluginHost_AE_Impl* getAEHost() override { return this; }
    double math_sqrt(double v) override;
    double math_floor(double v) override;
    double math_pow(double x, double y) override;
    double math_log(double v) override;
    // The absolute value of size is asked for.
    void* allocMemory(int size) override;
    void* lockMemory(void* handle) override;
    void unlockMemory(void* handle) override;
    void deallocMemory(void* handle) override;
    // Sets the display flag and copies text into the return message, cut to fit.
    void showWarning(const char* text) override;
    bool hasGlobalSeqData() override;
    long getTimeScale() override;
    long getCurrentTime() override;
    long getTimeStep() override;
    bool isApplication(int32_t applId) override;
    void* getUserData() override { return userData_; }
    void setUserData(void* data) override { userData_ = data; }
    int acquireSuite(const char* name, int version, const char* failureText, void** suite) override;
    int releaseSuite(const char* name, int version, const char* failureText) override;
    int progress(long current, long total) override;
    int doAbort() override;
    // Kinds 0, 1, 2: arrow, crosshairs, eyedropper; any other kind 1.
    int setCursor(long kind) override;
    // 1 and nothing done on interface versions whose major and minor both exceed 11.
    int forceUIUpdate() override;
    // Kinds 0, 1, 2: frame, highlight, text, as 0..255; any other kind 1, nothing written.
    int getAppColor(int kind, int& r, int& g, int& b) override;
    int getMousePos(long& x, long& y) override;
    // The interface's minor and major version; 0.
    int getHostVersionNum(int& minor, int& major) override;
    // "title\ntext" into the return message, cut to fit; no flag set.
    void showAboutBox(int, void*, void*, const char* title, const char* text) override;
    int getFrameIncrement() override;
    void setOutputSize(int width, int height) override;
    void refreshUi() override;
    // In After Effects the output layer's origin; 0 in any other host.
    int getOutputOriginX() override;
    int getOutputOriginY() override;
    void getOrigin(int& x, int& y) override { x = originX_, y = originY_; }
    void setOrigin(int x, int y) override { originX_ = x, originY_ = y; }
    int getSourceLayerDimensions(int& width, int& height) override;
    long getFrameLength() override;
    long getLocalTimeStep() override;
    float getShutterAngle() override;
    float getShutterPhase() override;
    // time_scale / local_time_step; 1 (0 fps) without a time step.
    int getFPS(float& fps) override;
    bool hasCamera() override { return isApplication(PF_ApplId_AE); }
    // Disposes of the global data through the handle suite; 0.
    int unloadDLL() override;
    // Parameter reads check out a copy at the time and check it in again; a failed check-out
    // gives 0 (false, black) rather than whatever the record held.
    void GetFixedFloatValue(int index, int, const TimeObject& t, double& v) override;
    void GetFloatValue(int index, int kind, const TimeObject& t, double& v) override;
    void GetAngleValue(int index, int, const TimeObject& t, double& v) override;
    void GetIntValue(int index, int, const TimeObject& t, int& v) override;
    void GetUIntValue(int index, int, const TimeObject& t, unsigned int& v) override;
    // From the parameter array: the time is not used.
    void GetBoolValue(int index, int, const TimeObject& t, bool& v) override;
    void GetPoint2DValue(int index, int, const TimeObject& t, double& x, double& y) override;
    void GetColorValue(int index, int, const TimeObject& t, double& r, double& g,
                       double& b) override;
    // Full precision on the 0..255 scale; 0, or 1 (outputs untouched) without the colour suite
    // or when the host cannot say.
    int getFloatColor(int index, int, double* r, double* g, double* b, TimeObject* time) override;
    void SetFloatValue(int index, int, double& value) override;
    void SetAngleValue(int index, int, double& value) override;
    void SetPoint2DValue(int index, int, double x, double y) override;

    // ---- rasters (PluginRaster.cpp) ----
    using PluginHost_API::fill;
    int fillOutput() override;
    int fill(PluginRaster_API* raster) override;
    int copyInputToOutput() override;
    int copy(PluginRaster_API* src, PluginRaster_API* dst) override;
    int copy(PluginRaster_API* src, PluginRaster_API* dst, TW_Rect* srcRect,
             TW_Rect* dstRect) override;
    // Rows byte for byte, as many rows and columns as both have; 1 for pixels of different
    // sizes or a missing description, 0 otherwise.
    static int copy(const RasterInfo* src, const RasterInfo* dst);
    PluginRaster_API* getInputRaster(int index) override;  // null for a non-layer index
    PluginRaster_API* getOutputRaster() override;
    // Null, with the host's error in status, when the layer cannot be made or the depth is not
    // one the host makes; a 16-bit or 8-bit layer starts transparent, a float one uncleared.
    PluginRaster_API* allocRaster(int width, int height, PluginRaster_API::PixelType type,
                                  int& status, int flags) override;
    // An 8-bit raster of info's size (the pixels are not carried over); info and its data are
    // released only once the new layer exists. Null, info untouched, for a format that is not
    // 8-bit or a layer that cannot be made.
    PluginRaster_API* allocRaster(RasterInfo* info) override;
    // 0 for a raster that is not the framework's; 516 for a host layer (nothing released).
    int deallocRaster(PluginRaster_API* raster) override;
    int getInputRasterInfo(int index, RasterInfo* info) override;
    int getOutputRasterInfo(RasterInfo* info) override;
    int getRasterInfo(PluginRaster_API* raster, RasterInfo* info) override;
    // Describes any layer, with the read scale when `reading`.
    int getAELayerInfo(PF_LayerDef* layer, RasterInfo* info, bool reading);
    bool maintainEvenSize(PluginRaster_API* raster) override;
    // Null when a checkout fails (in field rendering, when either of the two does).
    PluginRaster_API* lockTemporalRaster(double frame, bool, bool fieldOrder) override;
    // A copy of the source at time, clamped to 0..total_time; null when the checkout fails.
    virtual PluginRaster_API* lockTemporalRasterImpl(int time);
    int unlockTemporalRaster(PluginRaster_API* raster) override;
    int blend(int mode, double opacity, double fade, PluginRaster_API* src,
              PluginRaster_API* dst) override;
    PluginRaster_API* checkoutLayer(int index, int third) override;
    PluginRaster_API* checkoutLayer(int index, double time, int third) override;
    int checkinLayer(PluginRaster_API* raster) override;
    void setOutputRaster(PluginRaster_API* raster) override;
    int transformWorld(PluginRaster_API* src, TW_FloatMatrix* matrix, TW_Rect* rect,
                       PluginRaster_API* dst) override;
    // When the output layer is smaller than width x height, a layer of that size and the
    // output's depth takes its place (the old pixels copied to its corner) and the out-data
    // origin is centred; when that layer cannot be made, the host's error and nothing changes.
    int resetOutputOrigin(int width, int height, int x, int y) override;
    PluginUpdate_API* makeUpdateApi() override;

    PF_InData* inData() const { return in_data_; }
    PF_OutData* outData() const { return out_data_; }
    PF_ParamDef** params() const { return params_; }
    PF_LayerDef* output() const { return output_; }
    PF_WorldSuite2* worldSuite() const { return worldSuite_; }
    PF_ColorParamSuite1* colorSuite() const { return colorSuite_; }

  private:
    // One call of the app suite: acquired and released around `fn`; the acquisition's status.
    template <class Fn>
    int withAppSuite(Fn&& fn);
    // A copy of parameter index at time t, checked in when the holder ends.
    class Checkout;

    PF_InData* in_data_;
    PF_OutData* out_data_;
    PF_ParamDef** params_;
    PF_LayerDef* output_;
    PF_WorldSuite2* worldSuite_ = nullptr;
    PF_ColorParamSuite1* colorSuite_ = nullptr;
    int outputWidth_ = -1, outputHeight_ = -1;  // -1: from the output layer
    void* userData_ = nullptr;
    int originX_ = 0, originY_ = 0;
    PluginRaster_API* grownOutput_ = nullptr;  // made by resetOutputOrigin, released with us
};
