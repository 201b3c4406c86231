// Small hand-built keys for the RT and RT+ model tests.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"

namespace korv_test {

// A zeroed record with the given backing colour (0..65535), no tolerance and no flags.
inline std::unique_ptr<fixcoef> make_key(float r, float g, float b) {
    auto c = std::make_unique<fixcoef>();  // value-initialised: every field zero
    c->center[0] = r;
    c->center[1] = g;
    c->center[2] = b;
    return c;
}

inline void set_rt(fixcoef* c, float base, float key, float col) {
    c->rt_threshold[0] = base;
    c->rt_threshold[1] = key;
    c->rt_threshold[2] = col;
}

inline void set_rtplus_flat(fixcoef* c, float base, float key, float col) {
    for (auto& v : c->rtplus_threshold) {
        v[0] = base;
        v[1] = key;
        v[2] = col;
    }
}

// Key-axis distance of a colour from the pure green backing (0, 65535, 0), computed directly:
// the projection on (1, -2, 1)/sqrt6 from the backing, components normalised to 0..1.
inline double green_key_distance(double r, double g, double b) {
    return (r / 65535.0 - 2.0 * (g / 65535.0 - 1.0) + b / 65535.0) / std::sqrt(6.0);
}

// Luminance (along the grey axis, r + g + b over sqrt3) of a colour, normalised to 0..1.
inline double luminance(double r, double g, double b) {
    return (r + g + b) / 65535.0 / std::sqrt(3.0);
}

// n colours scattered around the pure green backing, out to key distances of about 0.45.
inline std::vector<pixeli> near_green(int n) {
    std::vector<pixeli> v;
    for (int i = 0; i < n; ++i) {
        v.push_back({static_cast<uint16_t>((i * 7919) % 14000),
                     static_cast<uint16_t>(65535 - (i * 331) % 22000),
                     static_cast<uint16_t>((i * 104729) % 14000), 0});
    }
    return v;
}

inline pixeli px(uint16_t r, uint16_t g, uint16_t b, uint16_t a = 65535) {
    return {r, g, b, a};
}

}  // namespace korv_test
