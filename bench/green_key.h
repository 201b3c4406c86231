// The benchmarks' key: a green backing with uniform shells (inner 6000, middle 14000, outer
// 26000 on every axis), the same key the engine tests use.
#pragma once

#include <cstdint>

#include "engine/model/fixcoef.h"
#include "engine/model/shell_geometry.h"

inline fixcoef green_key(uint32_t flag) {
    gen_axtable();
    fixcoef c{};
    initialize_data(&c);
    c.center[0] = 4000.0f;
    c.center[1] = 52000.0f;
    c.center[2] = 6000.0f;
    for (int i = 0; i < kNumAxes; ++i) {
        c.inner_radius[i] = 6000.0f;
        c.mid_radius[i] = 14000.0f;
        c.outer_radius[i] = 26000.0f;
    }
    c.flag = flag;
    return c;
}
