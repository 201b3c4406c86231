/*
 * Combines two keys of one source: a core key, whose matte is softened, laid over a main key. The
 * full form keys the core into its own buffer, marks its fully opaque pixels in a hold-out matte,
 * runs the main key with that matte into output, then blends the core on top pixel by pixel. The
 * matte form stops after the softened core and shows its alpha as grey. Both are templates over a
 * small pixel trait, so the 16-bit and float entry points share one sequence, and the first stage
 * that fails ends the call with its status.
 */
#include "engine/drivers/hybrid.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "engine/drivers/defocus.h"
#include "engine/drivers/filter_result.h"
#include "engine/drivers/korvproc_driver.h"
#include "engine/kernels/korvcoef_prep.h"
#include "engine/model/korvanta_base.h"
#include "engine/model/runtime.h"
#include "platform/os/numeric.h"

namespace {

// A record prepared for exactly one keying pass.
class KeyPass {
  public:
    // The destructor calls korvcoef_finish even when the preparation failed, so that function has
    // to accept such a record. Copying is deleted because a copy would finish the record twice.
    explicit KeyPass(fixcoef* c) : m_coef(c), m_ok(korvcoef_begin(c) == kKorvPrepared) {}
    KeyPass(const KeyPass&) = delete;
    KeyPass& operator=(const KeyPass&) = delete;
    ~KeyPass() { korvcoef_finish(m_coef); }
    bool ok() const { return m_ok; }

  private:
    fixcoef* m_coef;
    bool m_ok;
};

// The count must fit an int as well as size_t: 50000 x 50000 is 2500000000 pixels, above INT_MAX,
// and gives kKorvErrTooLarge.
int frame_pixels(int w, int h, size_t* n) {
    if (w < 0 || h < 0) return kKorvErrArgs;
    if (!korv_size_mul(size_t(w), size_t(h), n) || *n > size_t(INT_MAX)) return kKorvErrTooLarge;
    return kKorvOk;
}

// Rejected filter arguments come out as kKorvErrStage; an erode of 1.5, outside the defocus's
// 0..1, ends this way.
int status_of(int filterResult) {
    return filterResult == kFilterDone       ? kKorvOk
           : filterResult == kFilterNoMemory ? kKorvErrNoMemory
                                             : kKorvErrStage;
}

// NaN erodes nothing.
float erode_of(float e) {
    // The defocus rejects a NaN shrink, which would fail the whole call. Infinities pass through
    // here and are still rejected there.
    return std::isnan(e) ? 0.0f : e;
}

float limit_alpha(float a) {
    if (!(a > 0.0f)) return 0.0f;  // NaN too
    return a > 65535.0f ? 65535.0f : a;
}

// The limits come before the cast because converting an out-of-range float to an integer is
// undefined. The negated test also sends NaN to 0.
uint16_t trunc16(float v) {
    if (!(v > 0.0f)) return 0;
    return v >= 65535.0f ? 65535 : uint16_t(v);
}

struct Px16 {
    using P = pixeli;
    static int key(pixeli* s, pixeli* o, pixeli* b, pixeli* m, int w, int h, fixcoef* c, int* r,
                   float) {
        return doKorvProc(s, o, b, m, w, h, c, r);
    }
    static int soften(pixeli* f, int w, int h, int blur, float erode, float) {
        return status_of(doDefocusMask(f, w, h, blur, 1, erode));
    }
    static bool full(const pixeli& p) { return p.a == 65535; }
    static pixeli opaque() { return {65535, 65535, 65535, 65535}; }
    static void grey(pixeli* p) { p->r = p->g = p->b = p->a; }
};

struct PxF {
    using P = pixelf;
    static int key(pixelf* s, pixelf* o, pixelf* b, pixelf* m, int w, int h, fixcoef* c, int* r,
                   float range) {
        return doKorvProc_Float(range, s, o, b, m, w, h, c, r);
    }
    static int soften(pixelf* f, int w, int h, int blur, float erode, float range) {
        return status_of(doDefocusMask_float(f, w, h, blur, 1, range, erode));
    }
    static bool full(const pixelf& p) { return p.a == 65535.0f; }
    static pixelf opaque() { return {65535.0f, 65535.0f, 65535.0f, 65535.0f}; }
    static void grey(pixelf* p) { p->r = p->g = p->b = p->a; }
};

// The core key's matte into `core`, softened.
template <class T>
int core_pass(typename T::P* source, typename T::P* core, typename T::P* background,
              typename T::P* matte, int w, int h, float erode, fixcoef* coreKey, int* rect,
              int blur, float range) {
    {
        // The inner scope finishes the record on every return path, and before the softening
        // starts.
        const KeyPass pass(coreKey);
        if (!pass.ok()) return kKorvErrNoMemory;
        const int rc = T::key(source, core, background, matte, w, h, coreKey, rect, range);
        if (rc != kKorvOk) return rc;
    }
    // A negative blur would be refused as a radius, so it counts as 0. The softening changes alpha
    // alone: with blur 0 and erode 0.2, alphas up to about 13107 become 0, and the blend then
    // leaves the main key's pixel as it was.
    return T::soften(core, w, h, blur < 0 ? 0 : blur, erode_of(erode), range);
}

template <class T>
int hybrid(typename T::P* source, typename T::P* output, typename T::P* background,
           typename T::P* matte, int w, int h, float erode, fixcoef* key, fixcoef* coreKey,
           int* rect, int blur, float range) {
    using P = typename T::P;
    if (!key || !coreKey) return kKorvErrArgs;
    size_t n = 0;
    if (const int rc = frame_pixels(w, h, &n); rc != kKorvOk) return rc;
    // An empty frame succeeds before the image pointers are checked, so they may be null then; the
    // records may not.
    if (n == 0) return kKorvOk;
    if (!source || !output) return kKorvErrArgs;
    KorvBuffer<P> core(n), holdOut(n);
    if (!core || !holdOut) return kKorvErrNoMemory;
    if (const int rc = core_pass<T>(source, core.get(), background, matte, w, h, erode, coreKey,
                                    rect, blur, range);
        rc != kKorvOk)
        return rc;
    // The hold-out is a copy, so the opaque pixels forced below never reach the caller's matte.
    if (matte)
        std::memcpy(holdOut.get(), matte, n * sizeof(P));
    else
        std::memset(holdOut.get(), 0, n * sizeof(P));
    // This tests the softened core, so pixels that the blur or erode pulled below full scale keep
    // the caller's matte value, or zero without one.
    for (size_t i = 0; i < n; ++i)
        if (T::full(core[i])) holdOut[i] = T::opaque();
    {
        // The core record was finished inside core_pass, so the two preparations never overlap,
        // even if both arguments name the same record.
        const KeyPass pass(key);
        if (!pass.ok()) return kKorvErrNoMemory;
        const int rc = T::key(source, output, background, holdOut.get(), w, h, key, rect, range);
        if (rc != kKorvOk) return rc;
    }
    holdOut.reset();
    for (size_t i = 0; i < n; ++i) korv_hybrid_blend(core[i], &output[i]);
    return kKorvOk;
}

template <class T>
int hybrid_matte(typename T::P* source, typename T::P* output, typename T::P* background,
                 typename T::P* matte, int w, int h, float erode, fixcoef* coreKey, int* rect,
                 int blur, float range) {
    if (!coreKey) return kKorvErrArgs;
    size_t n = 0;
    if (const int rc = frame_pixels(w, h, &n); rc != kKorvOk) return rc;
    if (n == 0) return kKorvOk;
    if (!source || !output) return kKorvErrArgs;
    // The core is keyed straight into output, with no buffer of its own, so an error from the
    // softening returns with output already keyed.
    if (const int rc = core_pass<T>(source, output, background, matte, w, h, erode, coreKey, rect,
                                    blur, range);
        rc != kKorvOk)
        return rc;
    for (size_t i = 0; i < n; ++i) T::grey(&output[i]);
    return kKorvOk;
}

}  // namespace

void korv_hybrid_blend(const pixeli& core, pixeli* out) {
    const uint16_t a = core.a;
    if (a == 0) return;
    if (a == 65535) {
        *out = {core.r, core.g, core.b, 65535};
        return;
    }
    // Colours are mixed by the core's alpha, while the alpha line adds the core's alpha whole and
    // scales just the one beneath.
    const float t = float(a) * kKorv16ToUnit;
    const float u = 1.0f - t;
    out->r = trunc16(float(core.r) * t + float(out->r) * u);
    out->g = trunc16(float(core.g) * t + float(out->g) * u);
    out->b = trunc16(float(core.b) * t + float(out->b) * u);
    out->a = trunc16(float(a) + float(out->a) * u);
}

void korv_hybrid_blend(const pixelf& core, pixelf* out) {
    const float limited = limit_alpha(core.a);
    // Weight and branches use the whole-number alpha, but the final sum keeps the fraction: 0.7
    // counts as 0 and leaves the pixel alone, while 1000.6 mixes colours with 1000 and adds 1000.6
    // to the alpha.
    const float a = std::trunc(limited);
    if (a == 0.0f) return;
    if (a == 65535.0f) {
        *out = {core.r, core.g, core.b, 65535.0f};
        return;
    }
    const float t = a * kKorv16ToUnit;
    const float u = 1.0f - t;
    out->r = t * core.r + u * out->r;
    out->g = t * core.g + u * out->g;
    out->b = t * core.b + u * out->b;
    out->a = limit_alpha(u * out->a + limited);
}

int doHybridKorvProc(pixeli* source, pixeli* output, pixeli* background, pixeli* matte, int width,
                     int height, float hybridErode, fixcoef* key, fixcoef* coreKey, int* rect,
                     int hybridBlur) {
    return hybrid<Px16>(source, output, background, matte, width, height, hybridErode, key, coreKey,
                        rect, hybridBlur, 65535.0f);
}

// The main key's record is ignored here and may be null.
int doHybridMatte(pixeli* source, pixeli* output, pixeli* background, pixeli* matte, int width,
                  int height, float hybridErode, fixcoef*, fixcoef* coreKey, int* rect,
                  int hybridBlur) {
    return hybrid_matte<Px16>(source, output, background, matte, width, height, hybridErode,
                              coreKey, rect, hybridBlur, 65535.0f);
}

int doHybridKorvProc_Float(pixelf* source, pixelf* output, pixelf* background, pixelf* matte,
                           int width, int height, float range, float hybridErode, fixcoef* key,
                           fixcoef* coreKey, int* rect, int hybridBlur) {
    // Full scale is fixed at 65535 in the opaque test, the hold-out and the blend, so another
    // range cannot work. This check comes first, so even an empty frame fails with a different
    // range or NaN.
    if (range != 65535.0f) return kKorvErrRange;
    return hybrid<PxF>(source, output, background, matte, width, height, hybridErode, key, coreKey,
                       rect, hybridBlur, range);
}

int doHybridMatte_Float(pixelf* source, pixelf* output, pixelf* background, pixelf* matte,
                        int width, int height, float range, float hybridErode, fixcoef*,
                        fixcoef* coreKey, int* rect, int hybridBlur) {
    if (range != 65535.0f) return kKorvErrRange;
    return hybrid_matte<PxF>(source, output, background, matte, width, height, hybridErode, coreKey,
                             rect, hybridBlur, range);
}
