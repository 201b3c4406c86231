// Progress and abort interface that every long library operation receives from its caller.
#pragma once

namespace QVLib {

class Context {
  public:
    virtual ~Context() = default;
    // done of total units of the current stage are finished; throws the host's error as an int.
    virtual void doProgress(int done, int total) = 0;
    // Returns when the work may go on; throws the host's cancel (517) or error code as an int.
    virtual void checkAbort() = 0;
    // The following doProgress calls cover from..to of the whole task (fractions 0..1).
    virtual void setProgress(float from, float to) = 0;
};

}  // namespace QVLib
