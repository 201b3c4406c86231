/*
 * Measures where the ray from a key's centre through a colour meets the three shells on one face,
 * and sets the centre and radii of a key. The public crossing calls bring the colour to floats and
 * share one routine, which reads the key's planes, gaps and dots. The setters and the nesting
 * repair change only the centre or the radii, so crossings follow an edit only once those planes
 * are made anew.
 */
#include "engine/model/shell_crossings.h"

namespace {

struct Colour3 {
    float r, g, b;
};

// t = gap / (n . p - dot); 0 when the denominator is exactly 0 (degenerate face).
float crossing(const float plane[4], float gap, float dot, const Colour3& p, bool* zero) {
    // With a gap of 100, a denominator of 50 gives t = 2 (inside the shell) and one of 200 gives
    // 0.5 (outside).
    const float q = ((plane[0] * p.r + plane[1] * p.g) + plane[2] * p.b) - dot;
    *zero = (q == 0.0f);
    return *zero ? 0.0f : gap / q;
}

void crossings(const Colour3& p, float t[3], int* inside_mid, int face, const fixcoef* key) {
    if (face < 0 || face >= kNumFaces) {
        t[0] = t[1] = t[2] = 0.0f;
        if (inside_mid) *inside_mid = 0;
        return;
    }
    // Only mid_zero reaches the flag; zero is overwritten by the outer call and never read.
    bool zero = false, mid_zero = false;
    t[0] = crossing(key->inner_plane[face], key->inner_gap[face], key->inner_dot[face], p, &zero);
    t[1] = crossing(key->outer_plane[face], key->outer_gap[face], key->outer_dot[face], p, &zero);
    // A colour exactly on the middle shell has t = 1 and counts as outside.
    t[2] = crossing(key->mid_plane[face], key->mid_gap[face], key->mid_dot[face], p, &mid_zero);
    // NaN counts as inside, like t > 1.
    if (inside_mid) *inside_mid = (mid_zero || !(t[2] <= 1.0f)) ? 1 : 0;
}

Colour3 colour_of(const pixeli* c) {
    return {static_cast<float>(c->r), static_cast<float>(c->g), static_cast<float>(c->b)};
}

}  // namespace

void crosspoint(const pixeli* colour, float t[3], int* inside_mid, int face, const fixcoef* key) {
    crossings(colour_of(colour), t, inside_mid, face, key);
}

void crosspoint(const pixelf* colour, float t[3], int* inside_mid, int face, const fixcoef* key) {
    crossings({colour->r, colour->g, colour->b}, t, inside_mid, face, key);
}

void Ecrosspoint(const pixeli* colour, float t[3], int face, const fixcoef* key) {
    crossings(colour_of(colour), t, nullptr, face, key);
}

void setcentercolor(const pixeli* colour, fixcoef* key) {
    key->center[0] = static_cast<float>(colour->r);
    key->center[1] = static_cast<float>(colour->g);
    key->center[2] = static_cast<float>(colour->b);
}

void makesmallestshape(fixcoef* key) {
    for (int i = 0; i < kNumAxes; ++i) {
        key->inner_radius[i] = 1.0f;
        key->mid_radius[i] = 1.0f;
        key->outer_radius[i] = 1.0f;
    }
}

void makesphereshape(long radius, int shell, fixcoef* key) {
    float* r = shell == 0 ? key->inner_radius : shell == 1 ? key->mid_radius : key->outer_radius;
    const float value = static_cast<float>(radius);
    for (int i = 0; i < kNumAxes; ++i) r[i] = value;
}

void remove_inconsistence(int mode, fixcoef* key) {
    for (int i = 0; i < kNumAxes; ++i) {
        float& in = key->inner_radius[i];
        float& mid = key->mid_radius[i];
        float& out = key->outer_radius[i];
        switch (mode) {
            case 0:
                // The order carries a raise outwards: 5, 3, 4 becomes 5, 5, 4 and then 5, 5, 5.
                // Reversed, outer would stay at 4.
                if (in > mid) mid = in;
                if (mid > out) out = mid;
                break;
            case 1:
                if (in > mid) in = mid;
                if (mid > out) out = mid;
                break;
            case 2:
                // Runs inwards so that a lowered middle also lowers inner: 4, 3, 2 becomes 4, 2, 2
                // and then 2, 2, 2.
                if (mid > out) mid = out;
                if (in > mid) in = mid;
                break;
            default:
                return;
        }
    }
}
