// The render: one output frame from the input layer, the parameters and the keyer state, as
// a list of stages (deartifacting, key, unset-key opacity, alpha histogram, alpha levels, view)
// (Render.cpp), and the smart pre-render and smart render that prepare the same call on hosts
// using that protocol (SmartRender.cpp).
//
// Host errors are returned; a layer check-out failure is thrown as an int, and memory
// exhaustion or a failed pixel-buffer view leave as exceptions, which the entry function turns
// into the command's result. Every world, view, check-out, suite and lock taken in a call is
// released on every way out.
#pragma once

#include "platform/sdk/pf_extras.h"

namespace korv {

// Render's own failures, each as the host code that says what happened: memory ran out (a
// working buffer could not be had); the key or a stage after it failed or threw (the code the
// entry function gives any failure it cannot name). A key that needs a stage not part of this
// build fails with kRenderStageFailed and a message that names the stage's parameter.
inline constexpr PF_Err kRenderOutOfMemory = PF_Err_OUT_OF_MEMORY;
inline constexpr PF_Err kRenderStageFailed = PF_Err_INTERNAL_STRUCT_DAMAGED;

// params[0] carries the input layer (the smart render may point it at a world of the output's
// size); the frame goes into output.
PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef** params, PF_LayerDef* output);

// Asks for the whole input layer, widened to at least -10000..10000 each way, and answers the
// layer's size (downsampled) united with what the host can give. The check-out's result.
PF_Err SmartPreRender(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef** params,
                      PF_LayerDef* output, PF_PreRenderExtra* extra);

// Checks out every parameter and the input and output worlds, then runs Render on them
// (through a world of the output's size when the input's size differs). The host's errors and
// Render's result are returned; an int thrown inside becomes the result.
PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef** params,
                   PF_LayerDef* output, PF_SmartRenderExtra* extra);

// A layer parameter checked out at the in-data's current time, for the holder's scope. Every
// successful check-out is checked in, whether or not the layer has pixels. Throws the host's
// error as an int.
class LayerCheckout {
  public:
    LayerCheckout(int index, PF_InData* in_data);
    ~LayerCheckout();
    LayerCheckout(const LayerCheckout&) = delete;
    LayerCheckout& operator=(const LayerCheckout&) = delete;

    // A layer is present only when it has pixels.
    bool present() const { return param_.u.ld.data != nullptr; }
    PF_LayerDef* layer() { return present() ? &param_.u.ld : nullptr; }

  private:
    PF_ParamDef param_{};
    PF_InData* in_data_;
};

}  // namespace korv
