// Pixel types shared by the keying engine.
#pragma once

#include <cstdint>

// One pixel, four unsigned 16-bit values on 0..65535; an 8-bit value v widens to v << 8 | v.
struct pixeli {
    uint16_t r, g, b, a;
};

// One pixel as four floats on the same 0..65535 scale.
struct pixelf {
    float r, g, b, a;
};

// One 8-bit pixel, bytes B, G, R; its alpha lives in a separate byte plane.
struct pixel_bgr8 {
    uint8_t b, g, r;
};

static_assert(sizeof(pixeli) == 8);
static_assert(sizeof(pixelf) == 16);
static_assert(sizeof(pixel_bgr8) == 3);
