// The host-neutral interface through which plug-in code changes its parameters while the host
// shows them: values (written into the parameter array, marked changed) and presentation
// (enabled, group open, name; sent to the host, which applies it).
#pragma once

#include <memory>

#include "framework/ParameterDef.h"
#include "platform/sdk/pf_suites.h"

class PluginHost_AE_Impl;

class PluginUpdate_API {
  public:
    // Deleted through this interface by the caller of makeUpdateApi.
    virtual ~PluginUpdate_API() = default;
    // Whether the presentation operations can reach the host.
    virtual bool isValid() = 0;
    // `kind` is read only by setFloatValue: 0 or below the 16.16 value, above 0 the double.
    virtual void setFloatValue(int index, int kind, double value) = 0;
    virtual void setAngleValue(int index, int kind, double degrees) = 0;
    virtual void setIntValue(int index, int kind, int value) = 0;
    virtual void setBoolValue(int index, int kind, bool value) = 0;
    virtual void setEnumValue(int index, int kind, unsigned int value) = 0;  // 1-based choice
    virtual void setPoint2DValue(int index, int kind, double x, double y) = 0;
    // Each channel 0..1; alpha 255.
    virtual void setColorValue(int index, int kind, double red, double green, double blue) = 0;
    // The presentation operations return the host's error code.
    virtual int setEnable(int index, int kind, bool enable) = 0;
    virtual int setGroupOpen(int index, int kind, bool open) = 0;
    virtual int setParamName(int index, int kind, const char* name) = 0;
    // Two updates here (name, then enable); one where the host can do both at once.
    virtual int setParamNameEnable(int index, int kind, const char* name, bool enable);
};

class PluginUpdate_AE_Impl : public PluginUpdate_API {
  public:
    // Acquires the parameter-utilities suite; without it isValid is false and the presentation
    // operations answer PF_Err_BAD_CALLBACK_PARAM.
    explicit PluginUpdate_AE_Impl(PluginHost_AE_Impl* host);
    ~PluginUpdate_AE_Impl() override;
    PluginUpdate_AE_Impl(const PluginUpdate_AE_Impl&) = delete;
    PluginUpdate_AE_Impl& operator=(const PluginUpdate_AE_Impl&) = delete;

    bool isValid() override { return suite_ != nullptr; }
    void setFloatValue(int index, int kind, double value) override;
    void setAngleValue(int index, int kind, double degrees) override;
    void setIntValue(int index, int kind, int value) override;
    void setBoolValue(int index, int kind, bool value) override;
    void setEnumValue(int index, int kind, unsigned int value) override;
    void setPoint2DValue(int index, int kind, double x, double y) override;
    void setColorValue(int index, int kind, double red, double green, double blue) override;
    // Only the disabled bit changes; the other UI flags stay.
    int setEnable(int index, int kind, bool enable) override;
    // Open clears the collapsed bit (0x20 of the parameter flags), shut sets it.
    int setGroupOpen(int index, int kind, bool open) override;
    // A name longer than the record holds (31 characters) is refused with
    // PF_Err_BAD_CALLBACK_PARAM and nothing is sent.
    int setParamName(int index, int kind, const char* name) override;
    int setParamNameEnable(int index, int kind, const char* name, bool enable) override;

  private:
    // scratch_ = a copy of the record at index; PF_Err_INVALID_INDEX outside the array,
    // PF_Err_BAD_CALLBACK_PARAM without the suite.
    int loadScratch(int index);
    static bool nameFits(const char* name);
    void setName(const char* name);
    static PF_ParamUIFlags enabled(PF_ParamUIFlags flags, bool enable);
    int send(int index);

    PluginHost_AE_Impl* host_;
    std::unique_ptr<TWS::ParameterDef> params_;
    PF_ParamUtilsSuite2* suite_ = nullptr;
    PF_ParamDef scratch_{};
};
