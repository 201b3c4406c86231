#include "engine/drivers/grain.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/drivers/filter_num.h"
#include "engine/model/runtime.h"

namespace {

// Running-sum arithmetic per element type. Integer sums are 64-bit so that a very wide frame
// cannot overflow them; within 32 bits they give the same values.
template <class T>
struct Box {
    static_assert(std::is_integral_v<T>, "integer channels; float has its own form");
    using Acc = int64_t;
    using Inv = double;
    static Acc in(T v) { return v; }
    static T out(Acc s, Inv inv) {
        return T(korv_trunc_limit(double(s) * inv, int32_t(std::numeric_limits<T>::max())));
    }
    static Inv inverse(int d) { return 1.0 / d; }
};
template <>
struct Box<float> {
    using Acc = float;
    using Inv = float;
    static Acc in(float v) { return korv_finite_or_zero(v); }
    static float out(Acc s, Inv inv) { return s * inv; }
    static Inv inverse(int d) { return 1.0f / float(d); }
};

// trunc(((size >> 1) - 1) * fraction) in single precision, limited so that the window fits
// the line (2r + 1 <= size); a negative or NaN product gives 0.
int box_radius(int size, float fraction) {
    if (size <= 0) return 0;
    const int r = korv_trunc_limit(float((size >> 1) - 1) * fraction, INT_MAX);
    return std::min(r, (size - 1) / 2);
}

// One running-sum box filter of radius r >= 1 along n positions (2r + 1 <= n) for `lanes`
// adjacent lines at once: line l's sample at position i is src[i * ps + l]. Positions outside
// the line repeat its end samples. S holds one sum per lane.
template <class T>
void box_lanes(const T* src, T* dst, size_t ps, int n, int lanes, int r, typename Box<T>::Inv inv,
               typename Box<T>::Acc* S) {
    using B = Box<T>;
    using Acc = typename B::Acc;
    const T* first = src;
    const T* last = src + size_t(n - 1) * ps;
    for (int l = 0; l < lanes; ++l) S[l] = static_cast<Acc>(r + 2) * B::in(first[l]);
    for (int i = 1; i < r; ++i) {
        const T* p = src + size_t(i) * ps;
        for (int l = 0; l < lanes; ++l) S[l] = S[l] + B::in(p[l]);
    }
    for (int x = 0; x <= r; ++x) {
        const T* add = src + size_t(x + r) * ps;
        T* o = dst + size_t(x) * ps;
        for (int l = 0; l < lanes; ++l) {
            S[l] = S[l] - B::in(first[l]) + B::in(add[l]);
            o[l] = B::out(S[l], inv);
        }
    }
    for (int x = r + 1; x <= n - r - 1; ++x) {
        const T* add = src + size_t(x + r) * ps;
        const T* sub = src + size_t(x - r - 1) * ps;
        T* o = dst + size_t(x) * ps;
        for (int l = 0; l < lanes; ++l) {
            S[l] = S[l] + B::in(add[l]) - B::in(sub[l]);
            o[l] = B::out(S[l], inv);
        }
    }
    for (int x = n - r; x < n; ++x) {
        const T* sub = src + size_t(x - r - 1) * ps;
        T* o = dst + size_t(x) * ps;
        for (int l = 0; l < lanes; ++l) {
            S[l] = S[l] + B::in(last[l]) - B::in(sub[l]);
            o[l] = B::out(S[l], inv);
        }
    }
}

// Columns per sweep of the vertical pass: each row of the block is read once per sweep.
constexpr int kColumnBlock = 500;

// The blur proper, given the intermediate buffer (width * height triples) for rh > 0.
template <class T>
void box_blur_with(const T* src, T* dst, T* tmp, int w, int h, int rh, int rv) {
    using Acc = typename Box<T>::Acc;
    const size_t row = size_t(w) * 3;
    Acc S[kColumnBlock * 3];
    const auto invh = Box<T>::inverse(2 * rh + 1);
    for (int y = 0; y < h; ++y) box_lanes(src + y * row, tmp + y * row, 3, w, 3, rh, invh, S);
    if (rv == 0) {
        std::memcpy(dst, tmp, row * size_t(h) * sizeof(T));
        return;
    }
    const auto invv = Box<T>::inverse(2 * rv + 1);
    for (int c0 = 0; c0 < w; c0 += kColumnBlock) {
        const int cols = std::min(kColumnBlock, w - c0);
        box_lanes(tmp + size_t(c0) * 3, dst + size_t(c0) * 3, row, h, cols * 3, rv, invv, S);
    }
}

template <class T>
int box_blur(float fraction, const T* src, T* dst, int w, int h) {
    if (w < 0 || h < 0) return kFilterBadArgs;
    if (w == 0 || h == 0) return kFilterDone;
    if (!src || !dst) return kFilterBadArgs;
    size_t n = 0;
    if (!korv_frame_elems(w, h, 3, &n)) return kFilterNoMemory;
    const int rh = box_radius(w, fraction);
    if (rh == 0) {
        if (src != dst) std::memcpy(dst, src, n * sizeof(T));
        return kFilterDone;
    }
    KorvBuffer<T> tmp(n);
    if (!tmp) return kFilterNoMemory;
    box_blur_with(src, dst, tmp.get(), w, h, rh, box_radius(h, fraction));
    return kFilterDone;
}

// Blur fraction of the record's grain level; 0 for "nothing to do", negative for a level
// outside 0..3.
float grain_fraction(const fixcoef* coef) {
    const int level = coef->grain_on;
    if (level < 0 || level > 3) return -1.0f;
    return grainFilter[level];
}

// Margins must lie within the frame; null means no painting.
bool margins_fit(const int* rect, int w, int h) {
    if (!rect) return true;
    const int64_t l = rect[0], r = rect[1], t = rect[2], b = rect[3];
    return l >= 0 && r >= 0 && t >= 0 && b >= 0 && l + r <= w && t + b <= h;
}

// Paints the frame outside the margins with fill, on packed triples.
template <class T>
void paint_margins(T* p, int w, int h, const int* rect, const T fill[3]) {
    if (!rect) return;
    const int left = rect[0], right = rect[1], top = rect[2], bottom = rect[3];
    auto paint = [&](int y, int x0, int x1) {
        T* q = p + (size_t(y) * size_t(w) + size_t(x0)) * 3;
        for (int x = x0; x < x1; ++x, q += 3) {
            q[0] = fill[0];
            q[1] = fill[1];
            q[2] = fill[2];
        }
    };
    for (int y = 0; y < h; ++y) {
        if (y < top || y >= h - bottom) {
            paint(y, 0, w);
        } else {
            paint(y, 0, left);
            paint(y, w - right, w);
        }
    }
}

// What every twin settles before it changes anything.
struct GrainPlan {
    float fraction = 0.0f;
    size_t elems = 0;  // packed channel values
    int rh = 0, rv = 0;
};
constexpr int kGrainGo = 0;

// kGrainGo with the plan filled, or the result to return at once (kFilterDone when there is
// nothing to do).
int grain_plan(const void* frame, int w, int h, const fixcoef* coef, const int* rect,
               GrainPlan* plan) {
    if (!coef || w < 0 || h < 0) return kFilterBadArgs;
    plan->fraction = grain_fraction(coef);
    if (plan->fraction < 0.0f || !margins_fit(rect, w, h)) return kFilterBadArgs;
    if (plan->fraction == 0.0f || w == 0 || h == 0) return kFilterDone;
    if (!frame) return kFilterBadArgs;
    if (!korv_frame_elems(w, h, 3, &plan->elems)) return kFilterNoMemory;
    plan->rh = box_radius(w, plan->fraction);
    plan->rv = box_radius(h, plan->fraction);
    return kGrainGo;
}

// Packed-copy twins: the frame changes only once every buffer is in hand.
template <class Pix, class T>
int remove_grain_packed(Pix* frame, int w, int h, fixcoef* coef, int* rect, T full,
                        T (*conv)(float)) {
    GrainPlan plan;
    const int rc = grain_plan(frame, w, h, coef, rect, &plan);
    if (rc != kGrainGo) return rc;
    KorvBuffer<T> packed(plan.elems);
    if (!packed) return kFilterNoMemory;
    KorvBuffer<T> tmp(plan.rh > 0 ? plan.elems : 0);
    if (plan.rh > 0 && !tmp) return kFilterNoMemory;

    const size_t pixels = plan.elems / 3;
    T* p = packed.get();
    for (size_t i = 0; i < pixels; ++i) {
        p[3 * i] = frame[i].r;
        p[3 * i + 1] = frame[i].g;
        p[3 * i + 2] = frame[i].b;
    }
    const T fill[3] = {conv(coef->center[0]), conv(coef->center[1]), conv(coef->center[2])};
    paint_margins(p, w, h, rect, fill);
    if (plan.rh > 0) box_blur_with(p, p, tmp.get(), w, h, plan.rh, plan.rv);
    for (size_t i = 0; i < pixels; ++i) {
        frame[i].r = p[3 * i];
        frame[i].g = p[3 * i + 1];
        frame[i].b = p[3 * i + 2];
        frame[i].a = full;
    }
    return kFilterDone;
}

uint16_t center_to_u16(float c) {
    return korv_to_u16(c);
}
float center_as_float(float c) {
    return c;
}

}  // namespace

int boxBlurRGB16(float fraction, const unsigned short* src, unsigned short* dst, int width,
                 int height) {
    return box_blur<uint16_t>(fraction, src, dst, width, height);
}

int boxBlurRGB8(float fraction, const unsigned char* src, unsigned char* dst, int width,
                int height) {
    return box_blur<uint8_t>(fraction, src, dst, width, height);
}

int boxBlurRGBF(float fraction, const float* src, float* dst, int width, int height) {
    return box_blur<float>(fraction, src, dst, width, height);
}

int remove_grain(pixeli* frame, int width, int height, fixcoef* coef, int* rect) {
    return remove_grain_packed<pixeli, uint16_t>(frame, width, height, coef, rect, 65535,
                                                 &center_to_u16);
}

int remove_grain_float(pixelf* frame, int width, int height, fixcoef* coef, int* rect) {
    return remove_grain_packed<pixelf, float>(frame, width, height, coef, rect, 65535.0f,
                                              &center_as_float);
}

int remove_grain_8(pixel_bgr8* frame, int width, int height, fixcoef* coef, int* rect) {
    static_assert(sizeof(pixel_bgr8) == 3, "the 8-bit frame is blurred as packed triples");
    GrainPlan plan;
    const int rc = grain_plan(frame, width, height, coef, rect, &plan);
    if (rc != kGrainGo) return rc;
    KorvBuffer<uint8_t> tmp(plan.rh > 0 ? plan.elems : 0);
    if (plan.rh > 0 && !tmp) return kFilterNoMemory;

    auto* p = reinterpret_cast<uint8_t*>(frame);
    const uint8_t fill[3] = {uint8_t(korv_to_u16(coef->center[2]) >> 8),
                             uint8_t(korv_to_u16(coef->center[1]) >> 8),
                             uint8_t(korv_to_u16(coef->center[0]) >> 8)};
    paint_margins(p, width, height, rect, fill);
    if (plan.rh > 0) box_blur_with(p, p, tmp.get(), width, height, plan.rh, plan.rv);
    return kFilterDone;
}
