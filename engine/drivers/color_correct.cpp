/*
 * Recolours runs of 16-bit and 8-bit pixels by one 3 x 3 matrix followed by a lookup table per
 * channel. The record-level entry points pick a settings array, turn its level fractions into
 * integers and call colorcorr16 or colorcorr8. The 16-bit path must prepare its per-thread tables
 * before it loops or splits a long run into bands, because the workers only read pointers to them.
 * The 8-bit path rebuilds small tables on the stack at each call and stays on the calling thread.
 */
#include "engine/drivers/color_correct.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "engine/drivers/korvproc_driver.h"
#include "engine/model/korvanta_base.h"
#include "engine/model/runtime.h"
#include "platform/os/numeric.h"

namespace {

namespace cc = color_correction;

// Starting workers costs more than a short run: a caller going row by row stays on its thread.
constexpr int kMinThreadedCount = 65536;
constexpr float kMinGamma = 0.01f;
constexpr int kTable16 = 65536;

using Mat3 = float[3][3];

void mul3(const Mat3 a, const Mat3 b, Mat3 out) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = (a[i][0] * b[0][j] + a[i][1] * b[1][j]) + a[i][2] * b[2][j];
}

// Float to int, limited first: NaN gives 0.
int limit_int(float v, int lo, int hi) {
    // A negated test, because NaN fails every comparison and so returns lo here instead of
    // reaching the cast, where its conversion would be undefined.
    if (!(v > float(lo))) return lo;
    if (v >= float(hi)) return hi;
    return int(v);
}

// Takes the pow results without narrowing them to float, which could round a value just under a
// whole level up to it before truncation.
int limit_int(double v, int lo, int hi) {
    if (!(v > double(lo))) return lo;
    if (v >= double(hi)) return hi;
    return int(v);
}

// Matrix row applied to one pixel, truncated and limited to a table index.
int matrix_index(const float* m, float r, float g, float b) {
    const float v = (m[0] * r + m[1] * g) + m[2] * b;
    return limit_int(v, 0, 65535);
}

// A fraction of full scale as a level.
int level_of(float fraction, float scale) {
    // Wide enough for any sensible level, small enough that the table arithmetic stays exact.
    return limit_int(fraction * scale, -(1 << 24), 1 << 24);
}

// The levels set the output range: k = 0 lands on black and k = 65535 on white, before the gamma
// curve is applied.
uint16_t table16_entry(int k, float step, int black, double e) {
    const float t = float(k) * step + float(black);
    // At or above full scale the base is exactly 1, so pow returns 1 and the entry is 65535; a
    // rounded base could truncate to 65534. Negative t becomes 0, since pow of a negative base
    // with a fractional exponent is NaN.
    const float base = t >= 65535.0f ? 1.0f : (t > 0.0f ? t : 0.0f) * kKorv16ToUnit;
    return uint16_t(limit_int(std::pow(double(base), e) * 65535.0, 0, 65535));
}

// A white below black gives a negative step and so a falling ramp; equal levels give a flat one.
float table16_step(int black, int white) {
    return float(white - black) / 65535.0f;
}

double table16_exponent(float gamma) {
    return double(1.0f / korv_cc_gamma(gamma));
}

void build_table16(uint16_t* table, int black, int white, float gamma) {
    const float step = table16_step(black, white);
    const double e = table16_exponent(gamma);
    for (int k = 0; k < kTable16; ++k) table[k] = table16_entry(k, step, black, e);
}

// The last settings' tables, kept per thread. They outlive every call, so they come from the
// process heap, not from the installable engine allocator (whose owner may go away first).
struct Tables16 {
    // One block holds the three channel tables back to back; it is allocated at first use and
    // reused for later settings.
    std::unique_ptr<uint16_t[]> data;
    int black[3] = {0, 0, 0}, white[3] = {0, 0, 0};
    float gamma[3] = {0, 0, 0};
    // The three key arrays above mean something only while this is true.
    bool valid = false;

    const uint16_t* channel(int c) const { return data.get() + size_t(c) * kTable16; }

    bool prepare(const int b[3], const int w[3], const float g[3]) {
        // Gammas are compared by their bits, so a NaN gamma matches itself and does not force a
        // rebuild on each call.
        if (valid && std::memcmp(black, b, sizeof(black)) == 0 &&
            std::memcmp(white, w, sizeof(white)) == 0 && std::memcmp(gamma, g, sizeof(gamma)) == 0)
            return true;
        // Dropped before anything is overwritten, so the old key can't match changed tables. If
        // the allocation fails it stays false and the next call tries again.
        valid = false;
        if (!data) data.reset(new (std::nothrow) uint16_t[size_t(3) * kTable16]);
        if (!data) return false;
        for (int c = 0; c < 3; ++c) {
            uint16_t* t = data.get() + size_t(c) * kTable16;
            // Channels with equal settings share the work: with all three alike, channel 0 is
            // built, channel 1 copies it and channel 2 copies channel 1, saving 131,072 pow calls.
            int same = -1;
            for (int p = 0; p < c; ++p)
                if (b[p] == b[c] && w[p] == w[c] && std::memcmp(&g[p], &g[c], sizeof(float)) == 0)
                    same = p;
            if (same >= 0)
                std::memcpy(t, channel(same), sizeof(uint16_t) * kTable16);
            else
                build_table16(t, b[c], w[c], g[c]);
        }
        std::memcpy(black, b, sizeof(black));
        std::memcpy(white, w, sizeof(white));
        std::memcpy(gamma, g, sizeof(gamma));
        valid = true;
        return true;
    }
};

// A worker naming this variable would get its own empty instance, so colorcorr16 passes the
// caller's table pointers instead.
thread_local Tables16 t_tables16;

void loop16(const pixeli* src, pixeli* dst, int count, const float* m,
            const uint16_t* const table[3]) {
    for (int i = 0; i < count; ++i) {
        const pixeli p = src[i];
        const float r = float(p.r), g = float(p.g), b = float(p.b);
        dst[i] = {table[0][matrix_index(m, r, g, b)], table[1][matrix_index(m + 3, r, g, b)],
                  table[2][matrix_index(m + 6, r, g, b)], p.a};
    }
}

bool is_default(const float* s) {
    for (int i = 0; i < cc::count; ++i) {
        // Hue and the black levels default to 0, everything else to 1. The range test relies on
        // the black indices lying directly before white.
        const float d = (i == cc::hue || (i >= cc::black && i < cc::white)) ? 0.0f : 1.0f;
        if (s[i] != d) return false;
    }
    return true;
}

int apply16(pixeli* dst, const pixeli* src, int count, const float* s) {
    if (count > 0 && (!dst || !src)) return kKorvErrArgs;
    // Skipping the matrix keeps default settings exact: rounding in its product, then truncation,
    // could lower a level by one.
    if (is_default(s)) {
        if (count > 0 && dst != src) std::memmove(dst, src, size_t(count) * sizeof(pixeli));
        return kKorvOk;
    }
    return colorcorr16(dst, src, count, s[cc::hue], s[cc::saturation], s[cc::brightness],
                       level_of(s[cc::black], 65535.0f), level_of(s[cc::black + 1], 65535.0f),
                       level_of(s[cc::black + 2], 65535.0f), level_of(s[cc::white], 65535.0f),
                       level_of(s[cc::white + 1], 65535.0f), level_of(s[cc::white + 2], 65535.0f),
                       s[cc::gamma], s[cc::gamma + 1], s[cc::gamma + 2]);
}

// Has no shortcut for default settings, and leaves the null and count checks to colorcorr8.
int apply8(pixel_abgr8* dst, const pixel_abgr8* src, int count, const float* s) {
    return colorcorr8(dst, src, count, s[cc::hue], s[cc::saturation], s[cc::brightness],
                      level_of(s[cc::black], 255.0f), level_of(s[cc::black + 1], 255.0f),
                      level_of(s[cc::black + 2], 255.0f), level_of(s[cc::white], 255.0f),
                      level_of(s[cc::white + 1], 255.0f), level_of(s[cc::white + 2], 255.0f),
                      s[cc::gamma], s[cc::gamma + 1], s[cc::gamma + 2]);
}

}  // namespace

// Goes through the same helpers as build_table16, so it gives the same value as the stored entry,
// without touching the cache.
uint16_t korv_cc_table16_entry(int k, int black, int white, float gamma) {
    return table16_entry(k, table16_step(black, white), black, table16_exponent(gamma));
}

float korv_cc_gamma(float gamma) {
    // Tested first because NaN is not below kMinGamma and would otherwise be returned unchanged.
    if (std::isnan(gamma)) return 1.0f;
    return gamma < kMinGamma ? kMinGamma : gamma;
}

// Computes inverse(A) * V * S * R * A. A turns RGB into luminance, red minus luminance and blue
// minus luminance; hue is in radians. With saturation 0 and value 1 each output row becomes 0.3,
// 0.59, 0.11, so pure red 255 gives 76.5 in all channels.
void makehsvmatrix(float matrix[9], float hue, float saturation, float value) {
    const Mat3 A = {{0.3f, 0.59f, 0.11f}, {0.7f, -0.59f, -0.11f}, {-0.3f, -0.59f, 0.89f}};
    // In-place Gauss-Jordan without pivoting; A's pivots are never 0.
    Mat3 inv;
    std::memcpy(inv, A, sizeof(inv));
    for (int i = 0; i < 3; ++i) {
        const float p = inv[i][i];
        for (int k = 0; k < 3; ++k)
            if (k != i) inv[i][k] /= p;
        inv[i][i] = 1.0f / p;
        for (int j = 0; j < 3; ++j) {
            if (j == i) continue;
            // Saved before the loop and the last line of this step replace column i; p likewise
            // keeps the pivot that inv[i][i] no longer holds.
            const float f = inv[j][i];
            for (int k = 0; k < 3; ++k)
                if (k != i) inv[j][k] -= f * inv[i][k];
            inv[j][i] = -f / p;
        }
    }
    const float c = std::cos(hue), s = std::sin(hue);
    const Mat3 V = {{value, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    const Mat3 S = {{1.0f, 0.0f, 0.0f}, {0.0f, saturation, 0.0f}, {0.0f, 0.0f, saturation}};
    const Mat3 R = {{1.0f, 0.0f, 0.0f}, {0.0f, c, s}, {0.0f, -s, c}};
    Mat3 VS, D, ID, M;
    mul3(V, S, VS);
    mul3(VS, R, D);
    mul3(inv, D, ID);
    mul3(ID, A, M);
    std::memcpy(matrix, M, sizeof(M));
}

void* ccxloop16_KorvThread::execute() {
    loop16(src, dst, m_count, matrix, table);
    return nullptr;
}

int colorcorr16(pixeli* dst, const pixeli* src, int count, float hue, float saturation,
                float brightness, int blackR, int blackG, int blackB, int whiteR, int whiteG,
                int whiteB, float gammaR, float gammaG, float gammaB) {
    // Comes before the null check, so an empty run with null pointers succeeds.
    if (count < 1) return kKorvOk;
    if (!dst || !src) return kKorvErrArgs;
    float m[9];
    makehsvmatrix(m, hue, saturation, brightness);
    const int b[3] = {blackR, blackG, blackB}, w[3] = {whiteR, whiteG, whiteB};
    const float g[3] = {gammaR, gammaG, gammaB};
    Tables16& tables = t_tables16;
    if (!tables.prepare(b, w, g)) return kKorvErrNoMemory;
    const uint16_t* const table[3] = {tables.channel(0), tables.channel(1), tables.channel(2)};
    const int threads = korv_thread_count();
    if (threads < 2 || count < kMinThreadedCount) {
        loop16(src, dst, count, m, table);
        return kKorvOk;
    }
    // The workers point at m on this stack frame and at this thread's tables, so this depends on
    // korv_run_bands finishing them before it returns.
    const bool ok = korv_run_bands(threads, [&](int index, int bands) {
        auto t = std::make_unique<ccxloop16_KorvThread>(index, bands, count);
        t->src = t->getRasterOffset(src);
        t->dst = t->getRasterOffset(dst);
        t->matrix = m;
        for (int c = 0; c < 3; ++c) t->table[c] = table[c];
        return t;
    });
    // After a failure dst may already hold some corrected pixels; in place, the source values
    // there are gone.
    return ok ? kKorvOk : kKorvErrStage;
}

int colorcorr8(pixel_abgr8* dst, const pixel_abgr8* src, int count, float hue, float saturation,
               float brightness, int blackR, int blackG, int blackB, int whiteR, int whiteG,
               int whiteB, float gammaR, float gammaG, float gammaB) {
    if (count < 1) return kKorvOk;
    if (!dst || !src) return kKorvErrArgs;
    float m[9];
    makehsvmatrix(m, hue, saturation, brightness);
    int products[9][256];
    for (int i = 0; i < 9; ++i)
        for (int k = 0; k < 256; ++k)
            products[i][k] = limit_int(float(k) * m[i], -(1 << 24), 1 << 24);
    const int b[3] = {blackR, blackG, blackB}, w[3] = {whiteR, whiteG, whiteB};
    const float g[3] = {gammaR, gammaG, gammaB};
    uint8_t level[3][256];
    for (int c = 0; c < 3; ++c) {
        const float step = float(w[c] - b[c]) / 255.0f;
        const double e = 1.0 / double(korv_cc_gamma(g[c]));
        for (int k = 0; k < 256; ++k) {
            // With black 16, white 235 and gamma 2, k = 100 gives 101.88, cut to 101; the square
            // root of 101 / 255 is 0.629, so the entry is 160.
            const int t = limit_int(float(k) * step + float(b[c]), -(1 << 24), 1 << 24);
            const float base = t > 254 ? 1.0f : float(t > 0 ? t : 0) / 255.0f;
            level[c][k] = uint8_t(limit_int(std::pow(double(base), e) * 255.0, 0, 255));
        }
    }
    const auto clamp255 = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    for (int i = 0; i < count; ++i) {
        // Copied whole before the write, so dst may be src.
        const pixel_abgr8 p = src[i];
        const int r = clamp255(products[0][p.r] + products[1][p.g] + products[2][p.b]);
        const int gg = clamp255(products[3][p.r] + products[4][p.g] + products[5][p.b]);
        const int bb = clamp255(products[6][p.r] + products[7][p.g] + products[8][p.b]);
        // The initialiser follows the a, b, g, r member order, hence table 2 (blue) first.
        dst[i] = {p.a, level[2][bb], level[1][gg], level[0][r]};
    }
    return kKorvOk;
}

int fg_colcor(pixeli* dst, const pixeli* src, int count, const fixcoef* coef) {
    // A null record is an error even when count is 0.
    if (!coef) return kKorvErrArgs;
    return apply16(dst, src, count, coef->fg_correction);
}

int bg_colcor(pixeli* dst, const pixeli* src, int count, const fixcoef* coef) {
    if (!coef) return kKorvErrArgs;
    return apply16(dst, src, count, coef->bg_correction);
}

// Uses the same fractions as fg_colcor but on a scale of 255: a level of 0.5 becomes 127 here and
// 32767 there.
int guifg_colcor(pixel_abgr8* dst, const pixel_abgr8* src, int count, const fixcoef* coef) {
    if (!coef) return kKorvErrArgs;
    return apply8(dst, src, count, coef->fg_correction);
}

int guibg_colcor(pixel_abgr8* dst, const pixel_abgr8* src, int count, const fixcoef* coef) {
    if (!coef) return kKorvErrArgs;
    return apply8(dst, src, count, coef->bg_correction);
}
