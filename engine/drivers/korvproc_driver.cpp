/*
 * Keys whole frames in 16-bit, float or 8-bit form. Each driver checks its arguments, may replace
 * the source by an evened-out copy, picks a replacement plate and hands everything to the shared
 * key_stages, where DriverTraits supplies the calls that depend on the pixel type. The 16-bit and
 * float drivers add shape mattes before the key and obey shapes after it, while the 8-bit one ends
 * by softening its alpha plane. The record is shared by all stages, and its flag is changed only
 * inside scope objects that restore it on every way out.
 */
#include "engine/drivers/korvproc_driver.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "engine/drivers/adjust_light.h"
#include "engine/drivers/defocus.h"
#include "engine/drivers/filter_result.h"
#include "engine/drivers/grain.h"
#include "engine/drivers/korvcomposite.h"
#include "engine/kernels/key_npm.h"
#include "engine/kernels/korvproc16.h"
#include "engine/kernels/korvproc8.h"
#include "engine/model/korvanta_base.h"
#include "engine/model/runtime.h"

namespace {

namespace ff = fixcoef_flag;

constexpr int kPlateBlurRadius = 30;
// Frames with a side below this are keyed on the calling thread.
constexpr int kMinThreadedSide = 10;

// While the caller gives no matte, ext_mask is lifted so that no stage reads one; it is put
// back however the call ends.
class ExtMaskLift {
  public:
    // m_bit holds only what was really taken away. A bit that was clear, or a call that has a
    // matte, gives 0, and the destructor then changes nothing.
    ExtMaskLift(fixcoef* c, bool lift) : m_coef(c), m_bit(lift ? c->flag & ff::ext_mask : 0) {
        m_coef->flag &= ~m_bit;
    }
    ExtMaskLift(const ExtMaskLift&) = delete;
    ExtMaskLift& operator=(const ExtMaskLift&) = delete;
    ~ExtMaskLift() { m_coef->flag |= m_bit; }

  private:
    fixcoef* m_coef;
    uint32_t m_bit;
};

// The whole flag word as it was, put back however the call ends.
class FlagRestore {
  public:
    // Unlike ExtMaskLift this puts back the whole word, so any flag change made during its
    // lifetime is lost when it ends.
    explicit FlagRestore(fixcoef* c) : m_coef(c), m_flag(c->flag) {}
    FlagRestore(const FlagRestore&) = delete;
    FlagRestore& operator=(const FlagRestore&) = delete;
    ~FlagRestore() { m_coef->flag = m_flag; }

  private:
    fixcoef* m_coef;
    uint32_t m_flag;
};

// Frame size in pixels, or a failure status.
int frame_pixels(const fixcoef* coef, int w, int h, size_t* n) {
    if (!coef || w < 0 || h < 0) return kKorvErrArgs;
    // Pixel counts are later passed on as int, to the kernels and to the band split, so a frame
    // above INT_MAX pixels is refused here. A zero side passes with n = 0, and each driver handles
    // that itself.
    if (!korv_size_mul(size_t(w), size_t(h), n) || *n > size_t(INT_MAX)) return kKorvErrTooLarge;
    return kKorvOk;
}

int from_filter(int rc) {
    // Any filter status other than done or out of memory becomes a stage failure.
    return rc == kFilterDone ? kKorvOk : rc == kFilterNoMemory ? kKorvErrNoMemory : kKorvErrStage;
}

// Null must stay null: adding an index to it would give the kernels a pointer that looks like a
// real frame.
template <class P>
P* offset(P* base, size_t i) {
    return base ? base + i : nullptr;
}

// A frame of one row or one column has no step between grid nodes: nothing to even out.
bool adjust_lighting_asked(const fixcoef* c, int w, int h) {
    return (c->flag & ff::adjust_lighting) && korv_adjust_grid_setting(c->adjust_grid) != 0 &&
           w >= 2 && h >= 2;
}

int simulation_mode(uint32_t flag) {
    return (flag & ff::adjust_lighting_show_bg) ? kSimBackground : kSimForeground;
}

// Adjust lighting of an 8-bit frame, through 16 bits: v widens to v x 257 and comes back as
// its high byte.
int simulate_8(const pixel_bgr8* source, pixel_bgr8* out, int w, int h, size_t n,
               const fixcoef* coef, int mode) {
    // v x 257 is v x 256 + v, so the high byte is v again when the stage leaves a value alone: 200
    // becomes 51400, and 51400 >> 8 is 200. 255 maps to exactly 65535.
    KorvBuffer<pixeli> wide(n);
    if (!wide) return kKorvErrNoMemory;
    for (size_t i = 0; i < n; ++i)
        wide[i] = {uint16_t(source[i].r * 257), uint16_t(source[i].g * 257),
                   uint16_t(source[i].b * 257), 65535};
    // The wide buffer is both input and output, so one allocation is enough.
    const int rc = generateSimulatedRender(wide.get(), wide.get(), w, h, coef->adjust_grid,
                                           coef->adjust_threshold, coef, nullptr, mode);
    if (rc != kKorvOk) return rc;
    for (size_t i = 0; i < n; ++i)
        out[i] = {uint8_t(wide[i].b >> 8), uint8_t(wide[i].g >> 8), uint8_t(wide[i].r >> 8)};
    return kKorvOk;
}

template <class P>
void fill_from_background(P* output, const P* background, size_t n) {
    if (background)
        std::memcpy(output, background, n * sizeof(P));
    else
        std::memset(output, 0, n * sizeof(P));
}

// Call this only from inside a catch block. The bare throw raises the current exception again to
// sort it by type, and without one the program would be terminated.
int status_of_exception() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return kKorvErrNoMemory;
    } catch (...) {
        return kKorvErrStage;
    }
}

// Per-pixel float keying of one run; ext_mask as the record has it now.
void super_run(const pixelf* source, const pixelf* keyInput, const pixelf* plate,
               const pixelf* matte, pixelf* output, int count, fixcoef* coef) {
    // The second argument stays null in float keying. Fully transparent pixels get their colour
    // afterwards, from the plate in key_stages.
    super_korvproc(source, nullptr, keyInput, plate, matte, output, count, coef);
}

// The caller's frames of one driver call; alpha is the 8-bit driver's matte plane.
template <class P>
struct Frames {
    // None of these pointers is owned. The source may be a driver's simulated frame and the matte
    // a drawn shape matte, so both must outlive the key_stages call. The alpha plane is null for
    // 16-bit and float frames.
    P* source;
    P* background;
    P* matte;
    P* output;
    unsigned char* alpha;
};

// What differs between the three drivers' shared stages, per pixel type.
template <class P>
struct DriverTraits;

template <>
struct DriverTraits<pixeli> {
    using Worker = korvproc_KorvThread;
    static int grain(pixeli* f, int w, int h, fixcoef* c, int* r) {
        return remove_grain(f, w, h, c, r);
    }
    static int blur(pixeli* f, int w, int h) { return doDefocus(f, w, h, kPlateBlurRadius); }
    // Keys count pixels starting at index i. Background, plate and matte may be null and so go
    // through offset(); source, key input and output must exist.
    static void run(const Frames<pixeli>& f, const pixeli* key, const pixeli* plate, size_t i,
                    int count, fixcoef* c) {
        korvproc(f.source + i, offset(f.background, i), key + i, offset(plate, i),
                 offset(f.matte, i), f.output + i, count, c);
    }
    static bool transparent(const Frames<pixeli>& f, size_t i) { return f.output[i].a == 0; }
    // The alpha is written as 0 again, so the fill changes only the colour and the pixel stays
    // transparent.
    static void take_plate(const Frames<pixeli>& f, const pixeli* plate, size_t i) {
        f.output[i] = {plate[i].r, plate[i].g, plate[i].b, 0};
    }
};

template <>
struct DriverTraits<pixelf> {
    using Worker = super_korvproc_KorvThread;
    static int grain(pixelf* f, int w, int h, fixcoef* c, int* r) {
        return remove_grain_float(f, w, h, c, r);
    }
    static int blur(pixelf* f, int w, int h) { return doDefocus_float(f, w, h, kPlateBlurRadius); }
    static void run(const Frames<pixelf>& f, const pixelf* key, const pixelf* plate, size_t i,
                    int count, fixcoef* c) {
        super_run(f.source + i, key + i, offset(plate, i), offset(f.matte, i), f.output + i, count,
                  c);
    }
    // Only an alpha of exactly zero counts. A tiny positive value keeps the colour the key gave
    // it.
    static bool transparent(const Frames<pixelf>& f, size_t i) { return f.output[i].a == 0.0f; }
    static void take_plate(const Frames<pixelf>& f, const pixelf* plate, size_t i) {
        f.output[i] = {plate[i].r, plate[i].g, plate[i].b, 0.0f};
    }
};

template <>
struct DriverTraits<pixel_bgr8> {
    using Worker = korvproc_8_KorvThread;
    static int grain(pixel_bgr8* f, int w, int h, fixcoef* c, int* r) {
        return remove_grain_8(f, w, h, c, r);
    }
    static int blur(pixel_bgr8* f, int w, int h) { return doDefocus_8(f, w, h, kPlateBlurRadius); }
    static void run(const Frames<pixel_bgr8>& f, const pixel_bgr8* key, const pixel_bgr8* plate,
                    size_t i, int count, fixcoef* c) {
        korvproc_8(f.source + i, offset(f.background, i), key + i, offset(plate, i),
                   offset(f.matte, i), f.output + i, f.alpha + i, count, c);
    }
    // 8-bit pixels carry no alpha, so transparency is read from the separate plane.
    static bool transparent(const Frames<pixel_bgr8>& f, size_t i) { return f.alpha[i] == 0; }
    static void take_plate(const Frames<pixel_bgr8>& f, const pixel_bgr8* plate, size_t i) {
        f.output[i] = plate[i];
    }
};

// The replacement plate: the background blurred with radius 30 (zeros without one), or one
// colour everywhere.
template <class P>
int blurred_plate(const P* background, int w, int h, size_t n, KorvBuffer<P>* plate) {
    *plate = KorvBuffer<P>(n);
    // The plate is a separate frame because the blur works in place and the caller's background is
    // still needed unblurred.
    if (!*plate) return kKorvErrNoMemory;
    fill_from_background(plate->get(), background, n);
    // Without a background the plate is all zeros, and there is nothing to blur.
    return background ? from_filter(DriverTraits<P>::blur(plate->get(), w, h)) : kKorvOk;
}

template <class P>
int colour_plate(const P& colour, size_t n, KorvBuffer<P>* plate) {
    *plate = KorvBuffer<P>(n);
    if (!*plate) return kKorvErrNoMemory;
    for (size_t i = 0; i < n; ++i) (*plate)[i] = colour;
    return kKorvOk;
}

// The stages every driver shares, in order: ext_mask lifted while there is no matte, grain
// removal on a copy of the source, then the working rectangle's rows (output filled with the
// background or zeros first, the alpha plane with zeros) or the whole frame (on workers over
// runs of pixels when threads are allowed and the frame is at least 10 x 10), then the fill of
// fully transparent pixels from the plate.
template <class P>
int key_stages(const Frames<P>& f, const P* plate, int w, int h, size_t n, const KorvRect& r,
               const int* rect, fixcoef* coef) {
    using T = DriverTraits<P>;
    // Declared first, so that the lifted bit covers both grain removal and keying and comes back
    // on the early error returns too.
    const ExtMaskLift lift(coef, f.matte == nullptr);
    KorvBuffer<P> keyCopy;
    const P* keyInput = f.source;
    if ((coef->flag & ff::grain) && w > 1 && h > 1) {
        keyCopy = KorvBuffer<P>(n);
        if (!keyCopy) return kKorvErrNoMemory;
        // The filter works in place. It gets a copy because the kernels take the untouched source
        // beside the cleaned key input.
        std::memcpy(keyCopy.get(), f.source, n * sizeof(P));
        // These are the limited margins, not the caller's raw numbers, in the order left, right,
        // top, bottom. Without a rectangle the filter is given null.
        int margins[4] = {r.left, r.right, r.top, r.bottom};
        const int rc = from_filter(T::grain(keyCopy.get(), w, h, coef, rect ? margins : nullptr));
        if (rc != kKorvOk) return rc;
        keyInput = keyCopy.get();
    }
    const int threads = korv_thread_count();
    if (w > 1 && h > 1 && r.active) {
        // The fill covers the whole output before any row is keyed. With a working rectangle the
        // output must therefore not be the source, or the source would be overwritten before it is
        // read.
        fill_from_background(f.output, f.background, n);
        if (f.alpha) std::memset(f.alpha, 0, n);
        // Example: a width of 100 with left 10 and right 20 leaves 70 pixels, columns 10 to 79.
        // With a height of 50 and 5 rows off at top and bottom, rows 5 to 44 are keyed. Margins
        // that use up a whole side leave nothing to key, and the filled output stands.
        const int count = w - r.left - r.right;
        if (count > 0) {
            for (int y = r.top; y <= h - 1 - r.bottom; ++y)
                T::run(f, keyInput, plate, size_t(y) * size_t(w) + size_t(r.left), count, coef);
        }
    } else if (threads <= 1 || w < kMinThreadedSide || h < kMinThreadedSide) {
        // Frames with one row or one column come here even with a rectangle, so their margins are
        // ignored.
        T::run(f, keyInput, plate, 0, int(n), coef);
    } else {
        // The split is by pixels, not rows, so a band may start in the middle of a row. Example:
        // 10000 pixels on 3 threads give 3333, 3333 and 3334.
        const bool ok = korv_run_bands(threads, [&](int index, int bands) {
            auto t = std::make_unique<typename T::Worker>(index, bands, int(n));
            t->source = t->getRasterOffset(f.source);
            t->background = t->getRasterOffset(f.background);
            t->keyInput = t->getRasterOffset(keyInput);
            t->plate = t->getRasterOffset(plate);
            t->matte = t->getRasterOffset(f.matte);
            t->output = t->getRasterOffset(f.output);
            if constexpr (std::is_same_v<P, pixel_bgr8>) t->alpha = t->getRasterOffset(f.alpha);
            // The workers all point to the same record, so nothing may change it until they have
            // been joined.
            t->coef = coef;
            return t;
        });
        if (!ok) return kKorvErrStage;
    }
    if (plate) {
        // This runs after every band is joined and over the whole frame, so pixels outside the
        // working rectangle take the plate's colour too when their alpha is 0.
        for (size_t i = 0; i < n; ++i)
            if (T::transparent(f, i)) T::take_plate(f, plate, i);
    }
    return kKorvOk;
}

}  // namespace

KorvRect korv_working_rect(const int* rect, int width, int height) noexcept {
    KorvRect r;
    if (!rect) return r;
    // The entries are margins from the four edges, not coordinates. Left and top are limited
    // first, and right and bottom get only what remains: with a width of 100, left 60 and right 70
    // become 60 and 40, which leaves no columns and never a negative count. Negative margins count
    // as 0.
    const auto limit = [](int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; };
    const int w = width > 0 ? width : 0, h = height > 0 ? height : 0;
    r.left = limit(rect[0], w);
    r.right = limit(rect[1], w - r.left);
    r.top = limit(rect[2], h);
    r.bottom = limit(rect[3], h - r.top);
    // Four zero margins are the same as no rectangle, so the frame can still go to the workers and
    // is not filled first.
    r.active = r.left != 0 || r.right != 0 || r.top != 0 || r.bottom != 0;
    return r;
}

bool korv_key_is_pointwise(uint32_t flag) noexcept {
    // One of these bits is enough to answer false, since the result of a pixel may then need more
    // than that pixel.
    constexpr uint32_t kFrameStages = ff::adjust_lighting | ff::adjust_lighting_show_bg |
                                      ff::grain | ff::has_ext_shapes | ff::has_obey_shapes |
                                      ff::model_rt | ff::model_rtplus;
    // Without either replacement bit the kernels replace from the blurred background plate.
    return (flag & kFrameStages) == 0 && (flag & (ff::replace_color | ff::replace_complement));
}

// The driver has already moved each pointer to the band's first pixel, so the kernel just runs
// over m_count pixels.
void* korvproc_KorvThread::execute() {
    korvproc(source, background, keyInput, plate, matte, output, m_count, coef);
    return nullptr;
}

void* super_korvproc_KorvThread::execute() {
    super_run(source, keyInput, plate, matte, output, m_count, coef);
    return nullptr;
}

// The alpha plane is moved by the same pixel offset as the frames, which keeps colour and alpha in
// step.
void* korvproc_8_KorvThread::execute() {
    korvproc_8(source, background, keyInput, plate, matte, output, alpha, m_count, coef);
    return nullptr;
}

// ---- 16-bit ------------------------------------------------------------------------------

int doKorvProc(pixeli* source, pixeli* output, pixeli* background, pixeli* matte, int width,
               int height, fixcoef* coef, int* rect) {
    size_t n = 0;
    if (const int rc = frame_pixels(coef, width, height, &n); rc != kKorvOk) return rc;
    // An empty frame succeeds before the pointers are checked, so null frames are accepted with
    // it.
    if (n == 0) return kKorvOk;
    if (!source || !output) return kKorvErrArgs;
    const KorvRect r = korv_working_rect(rect, width, height);
    // Copied before the scopes below change the record, so the choices of mode rest on the flags
    // the caller set.
    const uint32_t flag = coef->flag;

    try {
        // The simulated frame is both the source and the key input from here on.
        KorvBuffer<pixeli> simulated;
        if (adjust_lighting_asked(coef, width, height)) {
            simulated = KorvBuffer<pixeli>(n);
            if (!simulated) return kKorvErrNoMemory;
            const int rc = generateSimulatedRender(source, simulated.get(), width, height,
                                                   coef->adjust_grid, coef->adjust_threshold, coef,
                                                   nullptr, simulation_mode(flag));
            if (rc != kKorvOk) return rc;
            // From here on the local pointer refers to the buffer above, which has to live until
            // the obey stage has read it.
            source = simulated.get();
        }
        // This mode ends before any keying: the evened-out frame, or the plain source when no
        // adjustment applies, is written fully opaque.
        if (flag & ff::adjust_lighting_show_bg) {
            for (size_t i = 0; i < n; ++i)
                output[i] = {source[i].r, source[i].g, source[i].b, 65535};
            return kKorvOk;
        }
        // The garbage shapes' matte takes the caller's place and always masks the key.
        const KorvShapeMatte<pixeli> shapes(coef, matte, width, height);
        // Made after the matte and destroyed before it, so the record is back to its own kernels
        // by the time the matte is freed.
        const KorvMaskedKeyScope masked(coef, shapes.get() != nullptr);
        // Only the BG Defocus mode needs a plate; the kernels take the other two from the record.
        KorvBuffer<pixeli> plate;
        // The two replacement bits take their colour from the record. With neither set, the
        // blurred background is needed, both for the kernels and for the later fill.
        if (!(flag & (ff::replace_color | ff::replace_complement))) {
            if (const int rc = blurred_plate(background, width, height, n, &plate); rc != kKorvOk)
                return rc;
        }
        const int rc =
            key_stages(Frames<pixeli>{source, background, shapes.get() ? shapes.get() : matte,
                                      output, nullptr},
                       plate.get(), width, height, n, r, rect, coef);
        // The obey shapes come last, so they override the keyed result. They read the source
        // again, so a call that keys in place would give them keyed pixels.
        return rc == kKorvOk ? korv_obey_stage(coef, source, output, width, height) : rc;
    } catch (...) {
        return status_of_exception();
    }
}

int doKorvProcLayer(pixeli* source, pixeli* output, pixeli* background, pixeli*, int width,
                    int height, fixcoef* coef, int* rect) {
    if (!coef) return kKorvErrArgs;
    const FlagRestore restore(coef);
    // The shapes limit the layer here. With the bit left set, doKorvProc would draw them a second
    // time as a garbage matte.
    coef->flag &= ~ff::has_ext_shapes;
    int margins[4] = {0, 0, 0, 0};
    // Works on a copy, so the caller's rectangle is not changed.
    if (rect) std::memcpy(margins, rect, sizeof(margins));
    const int count = korv_count_shapes(coef->ext_shapes);
    // Without shapes the layer covers the frame, so it is keyed straight into the output with no
    // blend.
    if (count == 0)
        return doKorvProc(source, output, background, nullptr, width, height, coef, margins);
    size_t n = 0;
    if (const int rc = frame_pixels(coef, width, height, &n); rc != kKorvOk) return rc;
    if (n == 0) return kKorvOk;
    if (!source || !output) return kKorvErrArgs;
    try {
        // The layer is keyed into its own buffer, because the output holds the earlier layers that
        // it is blended over.
        KorvBuffer<pixeli> layer(n), layerMatte(n);
        if (!layer || !layerMatte) return kKorvErrNoMemory;
        int box[4] = {0, 0, -1, -1};
        renderMaskShape(layerMatte.get(), width, height, coef->ext_shapes, count, true, box);
        // Nothing under the shapes: the frame built so far stays as it is.
        if (box[0] > box[2] || box[1] > box[3]) return kKorvOk;
        const KorvRect m = korv_working_rect(margins, width, height);
        // Turns the shapes' inclusive box into margins and keeps the tighter limit on each side,
        // so only pixels that can show are keyed. Example: a width of 100, a box from 20 to 59 and
        // margins of 10 and 15 give left 20 and, as 59 is below 84, right 40; that keys columns 20
        // to 59. A box past the frame is limited again by korv_working_rect.
        int shrunk[4] = {std::max(box[0], m.left), m.right, std::max(box[1], m.top), m.bottom};
        if (box[2] < width - 1 - m.right) shrunk[1] = width - 1 - box[2];
        if (box[3] < height - 1 - m.bottom) shrunk[3] = height - 1 - box[3];
        const int rc =
            doKorvProc(source, layer.get(), background, nullptr, width, height, coef, shrunk);
        // A failed key leaves the output as it was, since only the layer buffer has been written.
        if (rc != kKorvOk) return rc;
        compositeLayers(layer.get(), output, layerMatte.get(), width, height, box);
        return kKorvOk;
    } catch (...) {
        return status_of_exception();
    }
}

// ---- float --------------------------------------------------------------------------------

int doKorvProc_Float(float range, pixelf* source, pixelf* output, pixelf* background, pixelf* matte,
                     int width, int height, fixcoef* coef, int* rect) {
    // Written as a negated comparison so that NaN is refused along with zero and negative ranges;
    // the second test refuses infinity.
    if (!(range > 0.0f) || !std::isfinite(range)) return kKorvErrRange;
    size_t n = 0;
    if (const int rc = frame_pixels(coef, width, height, &n); rc != kKorvOk) return rc;
    if (n == 0) return kKorvOk;
    if (!source || !output) return kKorvErrArgs;
    const KorvRect r = korv_working_rect(rect, width, height);
    const uint32_t flag = coef->flag;

    const bool rescale = range != 65535.0f;
    if (rescale) {
        // The caller's frames are scaled in place and stay on 0..65535 after the call, so they
        // must not be passed again with the old range. With a range of 1, k is 65535 and 0.5
        // becomes 32767.5. The matte's alpha is scaled too, while the source's and background's
        // are left alone.
        const float k = (1.0f / range) * 65535.0f;
        for (size_t i = 0; i < n; ++i) {
            source[i].r *= k, source[i].g *= k, source[i].b *= k;
            if (background) background[i].r *= k, background[i].g *= k, background[i].b *= k;
            if (matte) matte[i].r *= k, matte[i].g *= k, matte[i].b *= k, matte[i].a *= k;
        }
    }
    int rc = kKorvOk;
    try {
        KorvBuffer<pixelf> simulated;
        if (adjust_lighting_asked(coef, width, height)) {
            simulated = KorvBuffer<pixelf>(n);
            if (!simulated) return kKorvErrNoMemory;
            rc = korv_simulated_float_for_key(source, simulated.get(), width, height, coef,
                                              simulation_mode(flag));
            if (rc != kKorvOk) return rc;
            source = simulated.get();
        }
        if (flag & ff::adjust_lighting_show_bg) {
            for (size_t i = 0; i < n; ++i)
                output[i] = {source[i].r, source[i].g, source[i].b, 65535.0f};
            return kKorvOk;
        }
        // Float frames fill transparent pixels from a plate in the Color mode as well.
        KorvBuffer<pixelf> plate;
        // The complement bit wins when both replacement bits are set, and then there is no plate.
        // The colour bit alone gives a plate of back_color, which is already on the 16-bit scale.
        if (!(flag & ff::replace_complement) && (flag & ff::replace_color)) {
            const pixelf c = {float(coef->back_color[0]), float(coef->back_color[1]),
                              float(coef->back_color[2]), 0.0f};
            // The status is kept and not returned at once; the key and obey stages below run only
            // while it is still kKorvOk.
            rc = colour_plate(c, n, &plate);
        } else if (!(flag & ff::replace_complement)) {
            rc = blurred_plate(background, width, height, n, &plate);
        }
        // Garbage shapes and obey shapes as in the 16-bit driver, on the 0..65535 scale.
        const KorvShapeMatte<pixelf> shapes(coef, matte, width, height);
        const KorvMaskedKeyScope masked(coef, shapes.get() != nullptr);
        if (rc == kKorvOk)
            rc = key_stages(Frames<pixelf>{source, background, shapes.get() ? shapes.get() : matte,
                                           output, nullptr},
                            plate.get(), width, height, n, r, rect, coef);
        // Must run before the output is scaled back, because the source it blends in is still on
        // 0..65535.
        if (rc == kKorvOk) rc = korv_obey_stage(coef, source, output, width, height);
    } catch (...) {
        rc = status_of_exception();
    }
    if (rc != kKorvOk) return rc;
    if (rescale) {
        // Takes the keyed colours back to the caller's range: with a range of 1, 32767.5 becomes
        // about 0.5. The alpha is not scaled and stays on 0..65535.
        const float k = range * kKorv16ToUnit;
        for (size_t i = 0; i < n; ++i) output[i].r *= k, output[i].g *= k, output[i].b *= k;
    }
    return kKorvOk;
}

// ---- 8-bit --------------------------------------------------------------------------------

int doKorvProcAndDefocus_8bit(pixel_bgr8* source, pixel_bgr8* background, pixel_bgr8* matte,
                              int width, int height, fixcoef* coef, int* rect, int radius,
                              int inward, pixel_bgr8* output, unsigned char* alpha, float shrink) {
    size_t n = 0;
    if (const int rc = frame_pixels(coef, width, height, &n); rc != kKorvOk) return rc;
    // The alpha plane is required as well as the colour output, since the 8-bit result keeps its
    // matte there.
    if (n != 0 && (!source || !output || !alpha)) return kKorvErrArgs;
    const KorvRect r = korv_working_rect(rect, width, height);
    const uint32_t flag = coef->flag;
    // Mask shapes are not drawn at 8 bits.
    if (((flag & ff::has_ext_shapes) && korv_count_shapes(coef->ext_shapes) > 0) ||
        ((flag & ff::has_obey_shapes) && korv_count_shapes(coef->obey_shapes) > 0))
        return kKorvErrUnavailable;
    try {
        if (n != 0) {
            // Lives only through the keying, as the mask defocus at the end reads nothing but the
            // alpha plane.
            KorvBuffer<pixel_bgr8> simulated;
            if (adjust_lighting_asked(coef, width, height)) {
                simulated = KorvBuffer<pixel_bgr8>(n);
                if (!simulated) return kKorvErrNoMemory;
                if (const int rc = simulate_8(source, simulated.get(), width, height, n, coef,
                                              simulation_mode(flag));
                    rc != kKorvOk)
                    return rc;
                source = simulated.get();
            }
            if (flag & ff::adjust_lighting_show_bg) {
                std::memcpy(output, source, n * sizeof(pixel_bgr8));
                // The evened-out frame is shown fully opaque, and the return skips the mask
                // defocus.
                std::memset(alpha, 255, n);
                return kKorvOk;
            }
            KorvBuffer<pixel_bgr8> plate;
            int rc = kKorvOk;
            const bool complement = flag & ff::replace_complement;
            if (!complement && !(flag & ff::replace_color)) {
                rc = blurred_plate(background, width, height, n, &plate);
            } else if (!complement && (flag & (ff::model_rt | ff::model_rtplus))) {
                // Only the RT models take their replacement colour from a plate; the three-shell
                // kernels use back_color themselves and nothing is filled.
                const pixel_bgr8 c = {uint8_t(coef->back_color[2] >> 8),
                                      uint8_t(coef->back_color[1] >> 8),
                                      uint8_t(coef->back_color[0] >> 8)};
                rc = colour_plate(c, n, &plate);
            }
            if (rc == kKorvOk)
                rc = key_stages(Frames<pixel_bgr8>{source, background, matte, output, alpha},
                                plate.get(), width, height, n, r, rect, coef);
            if (rc != kKorvOk) return rc;
        }
        // Softening comes after the plate fill, so the fill is decided by the key's own alpha and
        // not by the blurred one. A negative radius counts as 0.
        return from_filter(
            doDefocusMask_8(alpha, width, height, radius < 0 ? 0 : radius, inward, shrink));
    } catch (...) {
        return status_of_exception();
    }
}
