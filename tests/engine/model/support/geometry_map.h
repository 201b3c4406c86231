// The fixed and the generated shell geometry cut every octant alike (4 divisions per edge) and
// differ in numbering only: helpers that carry a key from one numbering to the other, so a key
// on the generated geometry can be checked against its fixed-geometry twin.
#pragma once

#include <array>

#include "engine/model/fixcoef.h"
#include "engine/model/gen_geometry.h"
#include "engine/model/shell_geometry.h"

namespace geometry_map {

// For each generated axis, the fixed axis of the same direction; -1 where there is none (never,
// unless the tables are wrong).
inline std::array<int, kNumAxes> generated_to_fixed() {
    const KorvGenGeometry& g = korv_gen_geometry();
    std::array<int, kNumAxes> map{};
    for (int a = 0; a < kNumAxes; ++a) {
        map[a] = -1;
        for (int f = 0; f < kNumAxes; ++f) {
            const float* u = g.axtable_libkorv4[a];
            const float* v = axtable[f];
            if (u[0] * v[0] + u[1] * v[1] + u[2] * v[2] > 0.99999f) map[a] = f;
        }
    }
    return map;
}

// `key` renumbered for the generated geometry: the same shells, its flag with
// generated_geometry.
inline fixcoef to_generated(const fixcoef& key) {
    const std::array<int, kNumAxes> map = generated_to_fixed();
    fixcoef g = key;
    for (int a = 0; a < kNumAxes; ++a) {
        g.inner_radius[a] = key.inner_radius[map[a]];
        g.mid_radius[a] = key.mid_radius[map[a]];
        g.outer_radius[a] = key.outer_radius[map[a]];
    }
    g.flag |= fixcoef_flag::generated_geometry;
    return g;
}

}  // namespace geometry_map
