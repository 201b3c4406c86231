// The effect's global data: one per loaded effect, in a host handle kept in global_data.
#pragma once

#include <cstdint>

#include "framework/HostHandles.h"
#include "framework/ParamMap.h"

inline constexpr int kKorvPictureSlots = 28;

struct KorvantaGlobals {
    int32_t pictureIndex[kKorvPictureSlots];  // button slot -> picture number; entry i holds i
    uint8_t whileSampling;                    // set once the render first sees a sampling drag
    TWS::ParamMap paramMap;                   // filled by parameter set-up
};

namespace korv {

// The global data of this command, locked for the holder's scope. Throws the int 512 when the
// in-data holds none or it cannot be locked, so that no caller reads a parameter index from
// nowhere.
class LockedGlobals {
  public:
    explicit LockedGlobals(PF_InData* in_data);
    KorvantaGlobals* operator->() const { return lock_.get(); }
    KorvantaGlobals& operator*() const { return *lock_; }
    const TWS::ParamMap& paramMap() const { return lock_->paramMap; }

  private:
    TWS::KorvantaGetAndLockHandle<KorvantaGlobals> lock_;
};

// The index of parameter `id` in the host's array, through the global data's map. Throws the
// int 512 for an id the map does not hold, or when there is no global data.
int ParamIndex(PF_InData* in_data, int id);

}  // namespace korv
