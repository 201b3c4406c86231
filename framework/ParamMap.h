// Persistent parameter id -> index in the host's parameter array.
#pragma once

#include <cstdint>

namespace TWS {

// Entry i is the id of the parameter at index i; entry 0 is the input layer (id 0). The map is
// kept in step with the host's array by the parameter builder, which appends an id only once
// the host has accepted its declaration (ParameterDef::bindMap). Unused entries are 0.
struct ParamMap {
    static constexpr int kCapacity = 128;

    int32_t ids[kCapacity];
    int32_t count;

    // Empties the map: every entry 0, count 0.
    void clear();

    // Appends `id` as the next index. Returns false, changing nothing, when the map is full.
    bool append(int32_t id);

    int getCount() const { return count; }

    // Index of the first entry holding `id`. Throws the int 512 (PF_Err_INTERNAL_STRUCT_DAMAGED)
    // when no entry does, which the entry function returns as the command's result.
    int getParamIndex(int id) const;
};

}  // namespace TWS
