// The properties every input to the keyer-state reader must keep, shared by the libFuzzer
// target and the fixed-seed random test that runs in every build.
#pragma once

#include <cstring>
#include <vector>

#include "plugin/ArbState.h"

namespace korv::fuzz {

// Returns a description of the first broken property, or null. Reading out of bounds is left
// to the sanitizers: callers pass a buffer of exactly `size` bytes.
inline const char* checkUnflatten(const unsigned char* data, size_t size) {
    // Any starting content will do to see whether a refused input wrote into it.
    KORVANTA_ARB_DATA before;
    std::memset(&before, 0x5C, sizeof before);
    KORVANTA_ARB_DATA out = before;
    const UnflattenStatus status = unflattenState(data, size, &out);
    const bool untouched = std::memcmp(&out, &before, sizeof out) == 0;
    if (status != UnflattenStatus::Ok) {
        if (!untouched) return "a refused input changed the state";
        if ((size == kFlatSize || size == kOlderFlatSize) && status == UnflattenStatus::WrongSize)
            return "a state of the right size was refused for its size";
        return nullptr;
    }
    if (size != kFlatSize && size != kOlderFlatSize) return "a state of another size was read";
    if (stateDamage(out) != nullptr) return "a damaged state was accepted";
    if (size == kFlatSize) {
        // Every byte of the current form is a field: storing again must give the input back.
        std::vector<unsigned char> again(kFlatSize);
        flattenState(out, again.data());
        if (std::memcmp(again.data(), data, kFlatSize) != 0) return "flatten(unflatten(x)) != x";
    }
    return nullptr;
}

}  // namespace korv::fuzz
