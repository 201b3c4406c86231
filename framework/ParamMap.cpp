#include "framework/ParamMap.h"

#include <algorithm>
#include <iterator>

#include "platform/sdk/pf_types.h"

namespace TWS {

void ParamMap::clear() {
    std::fill(std::begin(ids), std::end(ids), 0);
    count = 0;
}

bool ParamMap::append(int32_t id) {
    if (count < 0 || count >= kCapacity) return false;
    ids[count++] = id;
    return true;
}

int ParamMap::getParamIndex(int id) const {
    // Every entry is searched, whatever the count: unused entries are 0, so only the input
    // layer's id can match one of them, and the input layer's own entry comes first.
    for (int i = 0; i < kCapacity; ++i)
        if (ids[i] == id) return i;
    throw static_cast<int>(PF_Err_INTERNAL_STRUCT_DAMAGED);
}

}  // namespace TWS
