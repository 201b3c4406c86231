// Scoped helpers over the drawing suites.
#pragma once

#include <exception>

#include "platform/sdk/pf_suites.h"

// A failed drawing call, carrying the suite's error code.
class DRAWBOT_Exception : public std::exception {
  public:
    explicit DRAWBOT_Exception(SPErr err) : err_(err) {}
    SPErr err() const { return err_; }
    const char* what() const noexcept override { return "Drawbot call failed"; }

  private:
    SPErr err_;
};

// Pushes the surface's state stack when built and pops it once when destroyed, so drawing
// state set inside the scope never leaks out of it. Throws DRAWBOT_Exception when the push
// fails (nothing is popped then).
class DRAWBOT_SaveAndRestoreStateStack {
  public:
    DRAWBOT_SaveAndRestoreStateStack(DRAWBOT_SurfaceSuite1* suiteP, DRAWBOT_SurfaceRef surface)
        : surface_(surface), suiteP_(suiteP) {
        const SPErr err = (suiteP_ && suiteP_->PushStateStack) ? suiteP_->PushStateStack(surface_)
                                                               : SPErr(PF_Err_BAD_CALLBACK_PARAM);
        if (err != kSPNoError) throw DRAWBOT_Exception(err);
    }
    ~DRAWBOT_SaveAndRestoreStateStack() { suiteP_->PopStateStack(surface_); }
    DRAWBOT_SaveAndRestoreStateStack(const DRAWBOT_SaveAndRestoreStateStack&) = delete;
    DRAWBOT_SaveAndRestoreStateStack& operator=(const DRAWBOT_SaveAndRestoreStateStack&) = delete;

  private:
    DRAWBOT_SurfaceRef surface_;
    DRAWBOT_SurfaceSuite1* suiteP_;
};
