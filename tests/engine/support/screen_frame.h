// Synthetic screen frames for the automatic-key tests and benchmark: a backing with sensor
// noise, a foreground disc in the middle and a spill ring around it where the disc's edge
// blends into the backing and picks up the backing's colour.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/model/pixels.h"

namespace korvtest {

struct ScreenFrame {
    int width = 0, height = 0;
    std::vector<pixeli> pixels;
    float cx = 0, cy = 0, radius = 0;  // the disc
    // Far from the disc (outside the ring by a margin): pure backing.
    bool is_backing(int x, int y) const {
        const float d = std::hypot(x - cx, y - cy);
        return d > radius * 1.6f + 4.0f;
    }
    // The disc's core, well inside its edge.
    bool is_core(int x, int y) const { return std::hypot(x - cx, y - cy) < radius * 0.7f; }
};

inline uint16_t clamp16(int v) {
    return static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v);
}

// Backing `screen`, disc `fg`; noise of +-noise per channel from a fixed sequence.
inline ScreenFrame make_screen_frame(int w, int h, pixeli screen, pixeli fg, int noise = 700,
                                     uint32_t seed = 7) {
    ScreenFrame f;
    f.width = w;
    f.height = h;
    f.cx = w / 2.0f;
    f.cy = h / 2.0f;
    f.radius = (w < h ? w : h) / 4.0f;
    f.pixels.resize(size_t(w) * size_t(h));
    uint32_t s = seed * 2654435761u + 1u;
    auto rnd = [&s, noise] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return noise ? int(s % uint32_t(2 * noise + 1)) - noise : 0;
    };
    const float ring = f.radius * 0.3f;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float d = std::hypot(x - f.cx, y - f.cy);
            float t = 0.0f;  // 1 foreground, 0 backing
            if (d < f.radius) {
                t = 1.0f;
            } else if (d < f.radius + ring) {
                t = 1.0f - (d - f.radius) / ring;
            }
            float c[3] = {fg.r * t + screen.r * (1 - t), fg.g * t + screen.g * (1 - t),
                          fg.b * t + screen.b * (1 - t)};
            // Spill: the disc's edge takes on the backing's dominant channel.
            if (d > f.radius * 0.85f && d < f.radius + ring) {
                const float k =
                    0.25f * (1.0f - std::fabs(d - f.radius) / (ring + 0.15f * f.radius));
                const int dom = screen.g >= screen.b ? 1 : 2;
                c[dom] += k * (65535.0f - c[dom]);
            }
            pixeli& p = f.pixels[size_t(y) * size_t(w) + size_t(x)];
            p.r = clamp16(int(c[0]) + rnd());
            p.g = clamp16(int(c[1]) + rnd());
            p.b = clamp16(int(c[2]) + rnd());
            p.a = 65535;
        }
    }
    return f;
}

inline pixeli green_screen() {
    return {9000, 44000, 10000, 65535};
}
inline pixeli blue_screen() {
    return {6000, 12000, 46000, 65535};
}
// A warm foreground (skin-like).
inline pixeli warm_fg() {
    return {52000, 36000, 27000, 65535};
}

// No screen: grey and red regions only.
inline std::vector<pixeli> make_no_screen_frame(int w, int h) {
    std::vector<pixeli> f(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            pixeli& p = f[size_t(y) * size_t(w) + size_t(x)];
            if ((x / 8 + y / 8) % 3 == 0) {
                p = {clamp16(40000 + 300 * (x % 5)), 6000, 5000, 65535};  // reds
            } else {
                const uint16_t v = clamp16(8000 + (x * 37 + y * 11) % 50000);
                p = {v, v, v, 65535};
            }
        }
    }
    return f;
}

}  // namespace korvtest
