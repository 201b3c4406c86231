#include "engine/drivers/defocus.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "engine/drivers/filter_num.h"
#include "engine/model/runtime.h"

namespace {

// Constants of the window of radius r >= 1: decay b with b^r = 0.04, tail weight q = b^(r+1)
// and normaliser s2 = 2 (b + ... + b^r), worked out in double from the float b.
struct ExpWindow {
    int r;
    float b, q, s2, inv;
};

ExpWindow exp_window(int r) {
    ExpWindow w{};
    w.r = r;
    w.b = static_cast<float>(std::pow(0.04, 1.0 / double(r)));
    const double b = w.b;
    w.q = static_cast<float>(std::pow(b, double(r + 1)));
    double sum = 0.0;
    for (int k = 1; k <= r; ++k) sum += std::pow(b, double(k));
    w.s2 = static_cast<float>(2.0 * sum);
    w.inv = 1.0f / w.s2;
    return w;
}

// Channel access and result conversion per variant. get() reads a sample as float, put()
// stores a result, take() copies the filtered channels of a pixel; kMatte picks how the
// forward and backward sums are joined (the colour forms divide each, the matte forms
// multiply the sum by the reciprocal).
template <class P, class Ch, int N, Ch P::*const* M>
struct Channels {
    using Pix = P;
    static constexpr int C = N;
    static void take(Pix& dst, const Pix& src) {
        for (int c = 0; c < C; ++c) dst.*M[c] = src.*M[c];
    }
};

constexpr uint16_t pixeli::*kRgb16[3] = {&pixeli::r, &pixeli::g, &pixeli::b};
constexpr uint16_t pixeli::*kAlpha16[1] = {&pixeli::a};
constexpr uint8_t pixel_bgr8::*kBgr8[3] = {&pixel_bgr8::b, &pixel_bgr8::g, &pixel_bgr8::r};
constexpr float pixelf::*kRgbF[3] = {&pixelf::r, &pixelf::g, &pixelf::b};
constexpr float pixelf::*kAlphaF[1] = {&pixelf::a};

// Four lanes at once. Element-wise IEEE operations, so each lane rounds exactly as the scalar
// expression would (contraction into FMA is off for the whole build).
using f4 = float __attribute__((vector_size(16)));
inline f4 load4(const float* p) {
    f4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float* p, f4 v) {
    std::memcpy(p, &v, sizeof v);
}

template <bool Matte, class V>
V join(V f, V b, const ExpWindow& w) {
    if constexpr (Matte)
        return (f + b) * w.inv;
    else
        return f / w.s2 + b / w.s2;
}

template <uint16_t pixeli::*const* M, int N, bool Matte>
struct Pol16 : Channels<pixeli, uint16_t, N, M> {
    static constexpr bool kMatte = Matte;
    static float get(const pixeli& p, int c) { return float(p.*M[c]); }
    static void put(pixeli& p, int c, float v) { p.*M[c] = korv_to_u16(v); }
};
template <float pixelf::*const* M, int N, bool Matte>
struct PolF : Channels<pixelf, float, N, M> {
    static constexpr bool kMatte = Matte;
    static float get(const pixelf& p, int c) { return korv_finite_or_zero(p.*M[c]); }
    static void put(pixelf& p, int c, float v) { p.*M[c] = v; }
};
struct Colour8 : Channels<pixel_bgr8, uint8_t, 3, kBgr8> {
    static constexpr bool kMatte = false;
    static float get(const pixel_bgr8& p, int c) { return float(p.*kBgr8[c]); }
    static void put(pixel_bgr8& p, int c, float v) { p.*kBgr8[c] = korv_to_u8(v); }
};
struct Matte8 {
    using Pix = uint8_t;
    static constexpr int C = 1;
    static constexpr bool kMatte = true;
    static void take(uint8_t& dst, const uint8_t& src) { dst = src; }
    static float get(const uint8_t& p, int) { return float(p); }
    static void put(uint8_t& p, int, float v) { p = korv_to_u8(v); }
};
using Colour16 = Pol16<kRgb16, 3, false>;
using Matte16 = Pol16<kAlpha16, 1, true>;
using ColourF = PolF<kRgbF, 3, false>;
using MatteF = PolF<kAlphaF, 1, true>;

constexpr float kNoFull = std::numeric_limits<float>::infinity();

// Lines filtered together: enough to vectorise across lanes, few enough to stay in cache.
constexpr int kLineBlock = 16;

// Filters nl <= kLineBlock adjacent lines of n samples at once: line l's pixel at position j
// is base[l * ls + j * ps]. Each lane (line and channel) gets exactly the arithmetic of a lone
// line, so how lines are grouped never changes a result; a short block fills its spare lanes
// with zeros and drops them. Results go to positions wr0..wr1-1. P and F hold
// n * kLineBlock * C floats.
//
// full (mattes only; infinity for none): where every sample of the window i-r..i+r lies
// within the line and is at least full, the result is at least full. The window's weights
// beyond r are negative, so in exact arithmetic such a result is never below full; single
// precision can land a hair below it, which truncation would turn into a lost unit.
template <class Pol>
void exp_block(typename Pol::Pix* base, size_t ls, size_t ps, int nl, int n, const ExpWindow& w,
               int wr0, int wr1, float full, float* __restrict P, float* __restrict F) {
    constexpr int C = Pol::C;
    constexpr size_t L = size_t(kLineBlock) * C;
    const float b = w.b, q = w.q;
    const int r = w.r;
    for (int j = 0; j < n; ++j) {
        const typename Pol::Pix* row = base + size_t(j) * ps;
        float* pj = P + size_t(j) * L;
        for (int l = 0; l < nl; ++l)
            for (int c = 0; c < C; ++c) pj[l * C + c] = Pol::get(row[size_t(l) * ls], c);
        for (size_t l = size_t(nl) * C; l < L; ++l) pj[l] = 0.0f;
    }
    static_assert(L % 4 == 0, "lanes go four at a time");
    for (size_t l = 0; l < L; l += 4) store4(F + l, b * load4(P + l));
    for (int j = 1; j < n; ++j) {
        const float* p = P + size_t(j) * L;
        const float* fp = F + size_t(j - 1) * L;
        float* f = F + size_t(j) * L;
        if (j > r) {
            const float* o = P + size_t(j - r - 1) * L;
            for (size_t l = 0; l < L; l += 4)
                store4(f + l, b * (load4(p + l) + load4(fp + l)) - q * load4(o + l));
        } else {
            for (size_t l = 0; l < L; l += 4) store4(f + l, b * (load4(p + l) + load4(fp + l)));
        }
    }
    // Backward, joining each position's sums into F once it is reached.
    f4 Bv[L / 4];
    {
        const float* p = P + size_t(n - 1) * L;
        float* f = F + size_t(n - 1) * L;
        for (size_t k = 0; k < L / 4; ++k) {
            Bv[k] = b * load4(p + 4 * k);
            store4(f + 4 * k, join<Pol::kMatte>(load4(f + 4 * k), Bv[k], w));
        }
    }
    for (int i = n - 2; i >= 0; --i) {
        const float* p = P + size_t(i) * L;
        float* f = F + size_t(i) * L;
        if (n - 1 - i > r) {
            const float* o = P + size_t(i + r + 1) * L;
            for (size_t k = 0; k < L / 4; ++k)
                Bv[k] = b * (load4(p + 4 * k) + Bv[k]) - q * load4(o + 4 * k);
        } else {
            for (size_t k = 0; k < L / 4; ++k) Bv[k] = b * (load4(p + 4 * k) + Bv[k]);
        }
        for (size_t k = 0; k < L / 4; ++k)
            store4(f + 4 * k, join<Pol::kMatte>(load4(f + 4 * k), Bv[k], w));
    }
    if (full <= std::numeric_limits<float>::max() && wr0 < wr1) {
        // Samples at least full within the window i-r..i+r (clipped to the line), per lane.
        int atFull[L] = {};
        auto count = [&](int j, int delta) {
            if (j < 0 || j >= n) return;
            const float* p = P + size_t(j) * L;
            for (size_t l = 0; l < L; ++l) atFull[l] += p[l] >= full ? delta : 0;
        };
        for (int j = wr0 - r; j <= wr0 + r; ++j) count(j, 1);
        for (int i = wr0; i < wr1; ++i) {
            if (i >= r && i + r < n) {
                float* f = F + size_t(i) * L;
                for (size_t l = 0; l < L; ++l)
                    if (atFull[l] == 2 * r + 1 && !(f[l] >= full)) f[l] = full;
            }
            count(i - r, -1);
            count(i + r + 1, 1);
        }
    }
    for (int i = wr0; i < wr1; ++i) {
        typename Pol::Pix* row = base + size_t(i) * ps;
        const float* f = F + size_t(i) * L;
        for (int l = 0; l < nl; ++l)
            for (int c = 0; c < C; ++c) Pol::put(row[size_t(l) * ls], c, f[l * C + c]);
    }
}

// One pass over `lines` lines of n samples (see exp_block), with buffers taken once.
template <class Pol>
int exp_pass(typename Pol::Pix* base, size_t ls, size_t ps, int lines, int n, int r, int wr0,
             int wr1, float full = kNoFull) {
    if (lines <= 0 || n <= 0 || r < 1) return kFilterDone;
    size_t pn = 0;
    if (!korv_size_mul(size_t(n), size_t(kLineBlock) * Pol::C, &pn)) return kFilterNoMemory;
    KorvBuffer<float> P(pn), F(pn);
    if (!P || !F) return kFilterNoMemory;
    const ExpWindow w = exp_window(r);
    wr0 = std::max(wr0, 0);
    wr1 = std::min(wr1, n);
    for (int l0 = 0; l0 < lines; l0 += kLineBlock)
        exp_block<Pol>(base + size_t(l0) * ls, ls, ps, std::min(kLineBlock, lines - l0), n, w, wr0,
                       wr1, full, P.get(), F.get());
    return kFilterDone;
}

// The padded frame: r pixels of edge copies on every side.
struct Padded {
    int W = 0, H = 0;
    size_t count = 0;
};

bool padded_size(int w, int h, int r, Padded* p) {
    const int64_t W = int64_t(w) + 2 * int64_t(r), H = int64_t(h) + 2 * int64_t(r);
    if (W > INT_MAX || H > INT_MAX) return false;
    p->W = int(W);
    p->H = int(H);
    return korv_frame_elems(p->W, p->H, 1, &p->count);
}

template <class Pix>
void pad_edges(const Pix* img, int w, int h, int r, Pix* pad, int W, int H) {
    for (int py = 0; py < H; ++py) {
        const int sy = std::clamp(py - r, 0, h - 1);
        const Pix* src = img + size_t(sy) * size_t(w);
        Pix* dst = pad + size_t(py) * size_t(W);
        std::fill(dst, dst + r, src[0]);
        std::memcpy(dst + r, src, size_t(w) * sizeof(Pix));
        std::fill(dst + r + w, dst + W, src[w - 1]);
    }
}

// Pads image (w, h, p all > 0) by p pixels on every side, runs passes(pad, W, H) and, when
// they succeed, copies the filtered channels of the image area back.
template <class Pol, class Passes>
int blur_padded(typename Pol::Pix* image, int w, int h, int p, Passes&& passes) {
    using Pix = typename Pol::Pix;
    Padded g;
    if (!padded_size(w, h, p, &g)) return kFilterNoMemory;
    KorvBuffer<Pix> pad(g.count);
    if (!pad) return kFilterNoMemory;
    pad_edges(image, w, h, p, pad.get(), g.W, g.H);
    const int rc = passes(pad.get(), g.W, g.H);
    if (rc != kFilterDone) return rc;
    for (int y = 0; y < h; ++y) {
        const Pix* src = pad.get() + size_t(y + p) * size_t(g.W) + size_t(p);
        Pix* dst = image + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) Pol::take(dst[x], src[x]);
    }
    return kFilterDone;
}

// Both passes inside the calling thread, over a pad of p >= r: every padded row, then the
// image's columns.
template <class Pol>
int blur_in_place(typename Pol::Pix* image, int w, int h, int r, int p, float full = kNoFull) {
    return blur_padded<Pol>(image, w, h, p, [&](typename Pol::Pix* pad, int W, int H) {
        int rc = exp_pass<Pol>(pad, size_t(W), 1, H, W, r, p, p + w, full);
        if (rc == kFilterDone) rc = exp_pass<Pol>(pad + p, 1, size_t(W), w, H, r, p, p + h, full);
        return rc;
    });
}

// The window starts from nothing at the pad's outer edge and overshoots a flat area by
// b^(p+1) / (b + ... + b^r) there; with a pad of 2r that is below 0.2% at the image edge
// (4% with a pad of r at radius 1), so a flat frame stays flat.
template <class Pol>
int defocus_colour(typename Pol::Pix* image, int w, int h, int r) {
    if (w < 0 || h < 0 || r < 0) return kFilterBadArgs;
    if (!image || r == 0 || w == 0 || h == 0) return kFilterDone;
    if (r > INT_MAX / 2) return kFilterNoMemory;
    return blur_in_place<Pol>(image, w, h, r, 2 * r);
}

bool shrink_ok(float shrink) {
    return shrink >= 0.0f && shrink <= 1.0f;
}  // NaN fails

// Matte levels on the 16-bit scale: inward pull k = radius * 0.05, shrink black point lo with
// slope s = 65536 / (65536 - lo). Full opacity is kept full by every branch.
struct Levels16 {
    bool inward, shrink;
    float lo, s, k;
    Levels16(int radius, int inwardOn, float shrinkAmount)
        : inward(radius != 0 && inwardOn != 0),
          shrink(shrinkAmount != 0.0f),
          lo(shrinkAmount * 65535.0f),
          s(0.0f),
          k(float(radius) * 0.05f) {
        const float d = 65536.0f - lo;
        s = d == 0.0f ? 0.0f : 65536.0f / d;
    }
    bool any() const { return inward || shrink; }
    uint16_t apply(int a) const {
        if (inward) {
            // Below -65536 every result is 0 anyway; the bound keeps the conversion defined.
            const int t = a + int(std::max(float(a - 65535) * k, -65536.0f));
            if (!shrink) return uint16_t(std::clamp(t, 0, 65535));
            return t >= 65535 ? 65535 : korv_to_u16((float(t) - lo) * s);
        }
        if (shrink) return a >= 65535 ? 65535 : korv_to_u16((float(a) - lo) * s);
        return uint16_t(a);
    }
};

float limit65535(float v) {
    return v > 0.0f ? std::min(v, 65535.0f) : 0.0f;
}  // NaN to 0

// Parallel bands for the two passes of doDefocusMask, or one band on the calling thread.
int mask_passes(pixeli* pad, int w, int h, int W, int H, int r) {
    const int threads = korv_thread_count();
    const int n = (threads > 1 && W > 9 && H > 9) ? threads : 1;
    bool ok = korv_run_bands(n, [&](int i, int nb) {
        return std::make_unique<doDefocusMaskX_KorvThread>(i, nb, pad, w, h, r);
    });
    if (ok)
        ok = korv_run_bands(n, [&](int i, int nb) {
            return std::make_unique<doDefocusMaskY_KorvThread>(i, nb, pad, w, h, r);
        });
    return ok ? kFilterDone : kFilterNoMemory;
}

}  // namespace

int doDefocus(pixeli* image, int width, int height, int radius) {
    return defocus_colour<Colour16>(image, width, height, radius);
}

int doDefocus_8(pixel_bgr8* image, int width, int height, int radius) {
    return defocus_colour<Colour8>(image, width, height, radius);
}

int doDefocus_float(pixelf* image, int width, int height, int radius) {
    return defocus_colour<ColourF>(image, width, height, radius);
}

int doDefocusMaskX(pixeli* buffer, int width, int height, int rowLength, int rowCount, int radius) {
    if (width == 0 || height == 0 || radius == 0) return kFilterDone;
    if (!buffer || width < 0 || height < 0 || rowLength < 0 || rowCount < 0 || radius < 0)
        return kFilterBadArgs;
    const int64_t end = std::min<int64_t>(rowLength, int64_t(width) + 2 * int64_t(radius));
    return exp_pass<Matte16>(buffer, size_t(rowLength), 1, rowCount, rowLength, radius, radius,
                             int(end), 65535.0f);
}

int doDefocusMaskY(pixeli* buffer, int width, int height, int columnCount, int columnLength,
                   int radius, int rowStride) {
    if (width == 0 || height == 0 || radius == 0) return kFilterDone;
    if (!buffer || width < 0 || height < 0 || columnCount < 0 || columnLength < 0 || radius < 0 ||
        rowStride < 0)
        return kFilterBadArgs;
    const size_t stride = rowStride ? size_t(rowStride) : size_t(columnCount);
    const int64_t end = std::min<int64_t>(columnLength, int64_t(height) + int64_t(radius));
    return exp_pass<Matte16>(buffer, 1, stride, columnCount, columnLength, radius, 0, int(end),
                             65535.0f);
}

DefocusMaskPass_KorvThread::DefocusMaskPass_KorvThread(int index, int nthreads, pixeli* padded,
                                                       int width, int height, int radius, bool rows)
    : KorvThread(index, nthreads, width + 2 * radius, height + 2 * radius, rows),
      m_buffer(padded),
      m_imageWidth(width),
      m_imageHeight(height),
      m_radius(radius) {}

void* DefocusMaskPass_KorvThread::execute() {
    pixeli* band = getRasterOffset(m_buffer);
    const int rc =
        m_byRows ? doDefocusMaskX(band, m_imageWidth, m_imageHeight, m_width, m_height, m_radius)
                 : doDefocusMaskY(band, m_imageWidth, m_imageHeight, m_width, m_height, m_radius,
                                  m_imageWidth + 2 * m_radius);
    if (rc != kFilterDone) throw std::bad_alloc();
    return nullptr;
}

int doDefocusMask(pixeli* image, int width, int height, int radius, int inward, float shrink) {
    if (width < 0 || height < 0 || radius < 0 || !shrink_ok(shrink)) return kFilterBadArgs;
    if (!image || (radius == 0 && shrink == 0.0f) || width == 0 || height == 0) return kFilterDone;
    if (radius > 0) {
        const int rc =
            blur_padded<Matte16>(image, width, height, radius, [&](pixeli* pad, int W, int H) {
                return mask_passes(pad, width, height, W, H, radius);
            });
        if (rc != kFilterDone) return rc;
    }
    const Levels16 lv(radius, inward, shrink);
    if (!lv.any()) return kFilterDone;
    const size_t n = size_t(width) * size_t(height);
    // Large frames map through a table of every level; without one, level by level.
    KorvBuffer<uint16_t> table(n > 65536 ? 65536 : 0);
    if (table) {
        for (int a = 0; a < 65536; ++a) table[a] = lv.apply(a);
        for (size_t i = 0; i < n; ++i) image[i].a = table[image[i].a];
    } else {
        for (size_t i = 0; i < n; ++i) image[i].a = lv.apply(image[i].a);
    }
    return kFilterDone;
}

int doDefocusMask_8(unsigned char* alpha, int width, int height, int radius, int inward,
                    float shrink) {
    if (width < 0 || height < 0 || radius < 0 || !shrink_ok(shrink)) return kFilterBadArgs;
    if (!alpha || (radius == 0 && shrink == 0.0f) || width == 0 || height == 0) return kFilterDone;
    if (radius > 0) {
        const int rc = blur_in_place<Matte8>(alpha, width, height, radius, radius, 255.0f);
        if (rc != kFilterDone) return rc;
    }
    const size_t n = size_t(width) * size_t(height);
    if (inward != 0) {
        for (size_t i = 0; i < n; ++i) {
            const int a = alpha[i];
            const double pull = double(float(int64_t(a - 255) * radius)) * 0.05;
            alpha[i] = uint8_t(std::clamp(a + int(std::max(pull, -256.0)), 0, 255));
        }
    }
    if (shrink != 0.0f) {
        const float lo = 255.0f * shrink;
        for (size_t i = 0; i < n; ++i) {
            const int a = alpha[i];
            alpha[i] = a >= 255 ? 255 : korv_to_u8((float(a) - lo) * 256.0f / (256.0f - lo));
        }
    }
    return kFilterDone;
}

int doDefocusMask_float(pixelf* image, int width, int height, int radius, int inward, float range,
                        float shrink) {
    if (width < 0 || height < 0 || radius < 0 || !shrink_ok(shrink) || !(range > 0.0f) ||
        !std::isfinite(range))
        return kFilterBadArgs;
    if (!image || (radius == 0 && shrink == 0.0f) || width == 0 || height == 0) return kFilterDone;
    if (radius > 0) {
        const int rc = blur_in_place<MatteF>(image, width, height, radius, radius, range);
        if (rc != kFilterDone) return rc;
    }
    const Levels16 lv(radius, inward, shrink);
    if (!lv.any()) return kFilterDone;
    const float to16 = (1.0f / range) * 65535.0f;
    const float from16 = range * kKorv16ToUnit;
    const size_t n = size_t(width) * size_t(height);
    for (size_t i = 0; i < n; ++i) {
        const float a = image[i].a;
        // Full opacity (range or more) stays exactly range, whatever the scale factors round to.
        if (a >= range) {
            image[i].a = range;
            continue;
        }
        const float a16 = a * to16;
        float v;
        if (lv.inward && !lv.shrink) {
            v = a16 + (a16 - 65535.0f) * lv.k;
        } else if (lv.inward) {
            const float u = std::trunc((a16 - 65535.0f) * lv.k);
            v = std::trunc((u + a16 - lv.lo) * lv.s);
        } else {
            v = std::trunc((a16 - lv.lo) * lv.s);
        }
        image[i].a = limit65535(v) * from16;
    }
    return kFilterDone;
}

bool defocusVia16ScratchBytes(int width, int height, int* bytes) {
    size_t n = 0;
    if (!korv_frame_elems(width, height, sizeof(pixeli), &n) || n > size_t(INT_MAX)) return false;
    *bytes = int(n);
    return true;
}

int defocusMaskFloatVia16(pixeli* scratch, pixelf* image, int width, int height, int radius,
                          int inward, float shrink) {
    if (!scratch || width < 0 || height < 0) return 0;
    if (!image || width == 0 || height == 0) return 1;
    const size_t n = size_t(width) * size_t(height);
    for (size_t i = 0; i < n; ++i) scratch[i] = pixeli{0, 0, 0, korv_to_u16(image[i].a)};
    if (doDefocusMask(scratch, width, height, radius, inward, shrink) != kFilterDone) return 0;
    for (size_t i = 0; i < n; ++i) image[i].a = float(scratch[i].a);
    return 1;
}
