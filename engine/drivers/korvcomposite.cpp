/*
 * Blends 16-bit frames through mattes and runs the mask stages around the key. Shape lists are
 * drawn into a matte and a bounding box, the box is limited to the frame, and only pixels inside
 * it are blended by the matte's alpha. Whole-frame composites use the foreground's own alpha
 * instead and may be split over workers that write separate rows or runs. For the drivers, the
 * garbage-shape matte is built first, the record is switched to masked keying while the key runs,
 * and the obey shapes are applied to the keyed output last.
 */
#include "engine/drivers/korvcomposite.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "engine/drivers/korvproc_driver.h"
#include "engine/drivers/mask_raster.h"
#include "engine/kernels/korvcoef_prep.h"
#include "engine/model/korvanta_base.h"
#include "engine/model/runtime.h"

namespace {

namespace ff = fixcoef_flag;

// A frame with either side below 10, or a run of fewer than 100 pixels, is handled on the calling
// thread.
constexpr int kMinThreadedSide = 10;
constexpr int kMinThreadedCount = 100;

// Single-precision blend, truncated toward zero; the sum cannot leave 0..65535 by more than
// rounding, and that is limited.
uint16_t blend16(uint16_t x, uint16_t y, float t, float u) {
    const float v = float(x) * t + float(y) * u;
    return v >= 65535.0f ? uint16_t(65535) : v > 0.0f ? uint16_t(v) : uint16_t(0);
}

// Full matte returns x itself, so no rounding can touch it. Example: x 1000, y 2000 and m 32768
// give t of about 0.500008 and a sum of about 1499.99, which truncates to 1499.
pixeli blend(const pixeli& x, const pixeli& y, uint16_t m) {
    if (m == 65535) return x;
    const float t = float(m) * kKorv16ToUnit, u = 1.0f - t;
    return {blend16(x.r, y.r, t, u), blend16(x.g, y.g, t, u), blend16(x.b, y.b, t, u),
            blend16(x.a, y.a, t, u)};
}

// Float channels are neither truncated nor limited, so values outside 0..65535 pass through the
// blend.
pixelf blend(const pixelf& x, const pixelf& y, uint16_t m) {
    if (m == 65535) return x;
    const float t = float(m) * kKorv16ToUnit, u = 1.0f - t;
    return {x.r * t + y.r * u, x.g * t + y.g * u, x.b * t + y.b * u, x.a * t + y.a * u};
}

// The box limited to the frame; false when nothing of it is left.
bool frame_box(const int* box, int width, int height, int out[4]) {
    // Example: the box -5, 2, 200, 8 in a 100 x 50 frame becomes 0, 2, 99, 8. An empty box stays
    // empty, because limiting never moves its sides past each other into the frame.
    if (!box || width < 1 || height < 1) return false;
    out[0] = std::max(box[0], 0);
    out[1] = std::max(box[1], 0);
    out[2] = std::min(box[2], width - 1);
    out[3] = std::min(box[3], height - 1);
    return out[0] <= out[2] && out[1] <= out[3];
}

// Hands f the pixel's index in the frame, row by row. The box must already be limited by
// frame_box, as nothing is checked here; the index is computed in size_t so that large frames do
// not overflow int.
template <class F>
void for_box(const int b[4], int width, F&& f) {
    for (int y = b[1]; y <= b[3]; ++y)
        for (int x = b[0]; x <= b[2]; ++x) f(size_t(y) * size_t(width) + size_t(x));
}

bool frame_size(int width, int height, size_t* n) {
    return width > 0 && height > 0 && korv_size_mul(size_t(width), size_t(height), n);
}

// The obey shapes' matte and box; false when the record asks for none.
int draw_obey(const fixcoef* coef, int width, int height, KorvBuffer<pixeli>* matte, int box[4],
              bool* any) {
    *any = false;
    // kKorvOk with any still false means there is nothing to blend. The box is then left as the
    // caller set it, which is why callers start with an empty one.
    if (!coef || !(coef->flag & ff::has_obey_shapes)) return kKorvOk;
    const int count = korv_count_shapes(coef->obey_shapes);
    size_t n = 0;
    if (count < 1 || !frame_size(width, height, &n)) return kKorvOk;
    *matte = KorvBuffer<pixeli>(n);
    // A failed allocation is a status here and not an exception, so callers can return it before
    // they have touched the output.
    if (!*matte) return kKorvErrNoMemory;
    try {
        renderMaskShape(matte->get(), width, height, coef->obey_shapes, count, true, box);
    } catch (const std::bad_alloc&) {
        return kKorvErrNoMemory;
    } catch (...) {
        return kKorvErrStage;
    }
    *any = true;
    return kKorvOk;
}

// The alpha is read before the output is written, so out may be the foreground or the background
// itself.
void composite_rows(const pixeli* fg, const pixeli* bg, pixeli* out, pixeli* view, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint16_t a = fg[i].a;
        if (a == 0) {
            out[i] = bg[i];
        } else if (a == 65535) {
            out[i] = fg[i];
        } else {
            const float t = float(a) * kKorv16ToUnit, u = 1.0f - t;
            // The foreground counts as opaque in the alpha channel: 65535 is blended over the
            // background's alpha, so an opaque background stays opaque up to truncation.
            out[i] = {blend16(fg[i].r, bg[i].r, t, u), blend16(fg[i].g, bg[i].g, t, u),
                      blend16(fg[i].b, bg[i].b, t, u), blend16(65535, bg[i].a, t, u)};
        }
        if (view) view[i].r = view[i].g = view[i].b = a;
    }
}

// The weights 65536 - a and a + 1 add up to 65537, which makes both ends exact without a branch: a
// = 0 gives b and a = 65535 gives f. The largest sum, 65535 x 65537, shifts down to 65535, so the
// result fits. Example: f 1000, b 2000 and a 32768 give 98305000 >> 16 = 1500.
void composite_loop(pixeli* fg, const pixeli* bg, int count) {
    for (int i = 0; i < count; ++i) {
        const uint64_t a = fg[i].a;
        const auto mix = [&](uint16_t f, uint16_t b) {
            return uint16_t((uint64_t(b) * (65536 - a) + uint64_t(f) * (a + 1)) >> 16);
        };
        fg[i].r = mix(fg[i].r, bg[i].r);
        fg[i].g = mix(fg[i].g, bg[i].g);
        fg[i].b = mix(fg[i].b, bg[i].b);
    }
}

}  // namespace

// The list must end with a null entry, since nothing else bounds the walk.
int korv_count_shapes(KorvantaShapeImpl* const* list) {
    int n = 0;
    while (list && list[n] && n < INT32_MAX) ++n;
    return n;
}

void renderMaskShape(pixeli* matte, int width, int height, KorvantaShapeImpl* const* list,
                     int count, bool clear, int* box) {
    size_t n = 0;
    if (!matte || !frame_size(width, height, &n)) return;
    // Clearing comes before the count is checked, so an empty list still leaves a zero matte,
    // though box is not written. Without clear the shapes are drawn over what the matte holds.
    if (clear) std::memset(matte, 0, n * sizeof(pixeli));
    if (count < 1 || !list) return;
    // The smart pointer runs render_finish even when adding or drawing a shape throws.
    std::unique_ptr<ShapeRenderContext, void (*)(ShapeRenderContext*)> context(
        render_begin(double(width), double(height)), &render_finish);
    for (int i = 0; i < count; ++i) render_addShape(context.get(), list[i]);
    render_RGBA16(context.get(), matte);
    if (box) getBoundingBox(context.get(), box);
}

void compositeLayers(const pixeli* layer, pixeli* output, const pixeli* layerMatte, int width,
                     int height, const int* box) {
    int b[4];
    if (!layer || !output || !layerMatte || !frame_box(box, width, height, b)) return;
    for_box(b, width, [&](size_t i) {
        const uint16_t m = layerMatte[i].a;
        // The layer's alpha is blended like its colours, so the output's alpha moves towards the
        // layer's by the same weight.
        if (m != 0) output[i] = blend(layer[i], output[i], m);
    });
}

// Pixels outside the box are not written. When output is a third buffer, the caller must have
// filled it beforehand; when it is `outside`, those pixels are already right.
void doObeyMaskComposite(const pixeli* inside, const pixeli* outside, pixeli* output,
                         const pixeli* matte, int width, int height, const int* box) {
    int b[4];
    if (!inside || !outside || !output || !matte || !frame_box(box, width, height, b)) return;
    for_box(b, width, [&](size_t i) {
        const uint16_t m = matte[i].a;
        output[i] = m == 0 ? outside[i] : blend(inside[i], outside[i], m);
    });
}

void doObeyMaskComposite(const pixeli* inside, const pixeli* outside, pixeli* output,
                         const pixeli* matte, int width, int height) {
    // A zero width or height gives a box ending at -1, which frame_box rejects.
    const int whole[4] = {0, 0, width - 1, height - 1};
    doObeyMaskComposite(inside, outside, output, matte, width, height, whole);
}

int korvObeyMaskComposite(const fixcoef* coef, const pixeli* inside, const pixeli* outside,
                          pixeli* output, int width, int height) {
    if (!inside || !outside || !output) return kKorvErrArgs;
    KorvBuffer<pixeli> matte;
    // Starts empty, so that a box the drawing leaves unset blends nothing.
    int box[4] = {0, 0, -1, -1};
    bool any = false;
    if (const int rc = draw_obey(coef, width, height, &matte, box, &any); rc != kKorvOk || !any)
        return rc;
    doObeyMaskComposite(inside, outside, output, matte.get(), width, height, box);
    return kKorvOk;
}

void doCompositeInternal(const pixeli* foreground, const pixeli* background, pixeli* output,
                         pixeli* matteView, int width, int height) {
    size_t n = 0;
    if (!foreground || !background || !output || !frame_size(width, height, &n)) return;
    composite_rows(foreground, background, output, matteView, n);
}

void* doComposite_KorvThread::execute() {
    // The pointers already stand at the band's first row, so the band is composited as a small
    // frame of its own.
    doCompositeInternal(foreground, background, output, matteView, m_width, m_height);
    return nullptr;
}

bool doComposite(const pixeli* foreground, const pixeli* background, pixeli* output,
                 pixeli* matteView, int width, int height) {
    const int threads = korv_thread_count();
    if (threads <= 1 || width < kMinThreadedSide || height < kMinThreadedSide) {
        doCompositeInternal(foreground, background, output, matteView, width, height);
        return true;
    }
    // Bands are whole rows, so no two workers write the same pixel. Example: 10 rows on 4 threads
    // split into 2, 2, 2 and 4.
    return korv_run_bands(threads, [&](int index, int bands) {
        auto t = std::make_unique<doComposite_KorvThread>(index, bands, width, height, true);
        t->foreground = t->getRasterOffset(foreground);
        t->background = t->getRasterOffset(background);
        t->output = t->getRasterOffset(output);
        t->matteView = t->getRasterOffset(matteView);
        return t;
    });
}

void* korvcompositeLoop_KorvThread::execute() {
    composite_loop(foreground, background, m_count);
    return nullptr;
}

bool korvcomposite(pixeli* foreground, const pixeli* background, int count) {
    if (!foreground || !background || count < 1) return true;
    const int threads = korv_thread_count();
    if (threads <= 1 || count < kMinThreadedCount) {
        composite_loop(foreground, background, count);
        return true;
    }
    // Here a band is a run of pixels, since count carries no row length. Example: 100 pixels on 8
    // threads give seven runs of 12 and a last one of 16.
    return korv_run_bands(threads, [&](int index, int bands) {
        auto t = std::make_unique<korvcompositeLoop_KorvThread>(index, bands, count);
        t->foreground = t->getRasterOffset(foreground);
        t->background = t->getRasterOffset(background);
        return t;
    });
}

// ---- the drivers' mask stages ------------------------------------------------------------

template <class P>
KorvShapeMatte<P>::KorvShapeMatte(const fixcoef* coef, const P* callerMatte, int width,
                                  int height) {
    // Leaving early keeps m_matte null, which tells the driver to use the caller's matte as it is.
    if (!coef || !(coef->flag & ff::has_ext_shapes)) return;
    const int count = korv_count_shapes(coef->ext_shapes);
    size_t n = 0;
    if (count < 1 || !frame_size(width, height, &n)) return;
    KorvBuffer<pixeli> matte16(n);
    // A constructor has no status to return, so the failure is thrown, and the drivers turn it
    // into kKorvErrNoMemory.
    if (!matte16) throw std::bad_alloc();
    const bool over = callerMatte && (coef->flag & ff::ext_mask);
    if (over) {
        if constexpr (std::is_same_v<P, pixeli>) {
            std::memcpy(matte16.get(), callerMatte, n * sizeof(pixeli));
        } else {
            // Float mattes are drawn over at 16 bits: NaN and values outside 0..65535 limited.
            for (size_t i = 0; i < n; ++i) {
                const float v[4] = {callerMatte[i].r, callerMatte[i].g, callerMatte[i].b,
                                    callerMatte[i].a};
                uint16_t q[4];
                for (int c = 0; c < 4; ++c)
                    q[c] = v[c] >= 65535.0f ? 65535 : v[c] > 0.0f ? uint16_t(v[c]) : 0;
                matte16[i] = {q[0], q[1], q[2], q[3]};
            }
        }
    }
    // Clearing must be off when the caller's matte was copied in, or the shapes would replace it
    // instead of adding to it.
    renderMaskShape(matte16.get(), width, height, coef->ext_shapes, count, !over, nullptr);
    if constexpr (std::is_same_v<P, pixeli>) {
        // Ownership passes to m_matte only after drawing has succeeded; until then the buffer
        // frees itself if something throws, as the destructor does not run for an unfinished
        // object.
        m_matte = matte16.release();
    } else {
        KorvBuffer<pixelf> matteF(n);
        if (!matteF) throw std::bad_alloc();
        for (size_t i = 0; i < n; ++i)
            matteF[i] = {float(matte16[i].r), float(matte16[i].g), float(matte16[i].b),
                         float(matte16[i].a)};
        m_matte = matteF.release();
    }
}

template <class P>
KorvShapeMatte<P>::~KorvShapeMatte() {
    korv_free(m_matte);
}

// The template bodies live in this source file, so other files can link only against these two
// pixel types.
template class KorvShapeMatte<pixeli>;
template class KorvShapeMatte<pixelf>;

KorvMaskedKeyScope::KorvMaskedKeyScope(fixcoef* coef, bool active) noexcept
    : m_coef(coef),
      m_active(active && coef),
      m_flag(coef ? coef->flag : 0),
      m_k16(coef ? coef->kernel16 : nullptr),
      m_k8(coef ? coef->kernel8 : nullptr) {
    // A record that already has the bit is keyed with its own kernels, and the destructor then
    // puts back values that never changed.
    if (!m_active || (m_flag & ff::ext_mask)) return;
    coef->flag |= ff::ext_mask;
    // A record keyed per pixel (no kernel chosen) reads the bit itself.
    if (coef->kernel16 || coef->kernel8) {
        const KorvKernels k = korv_choose_kernels(coef->flag);
        if (coef->kernel16) coef->kernel16 = k.kernel16;
        if (coef->kernel8) coef->kernel8 = k.kernel8;
    }
}

KorvMaskedKeyScope::~KorvMaskedKeyScope() {
    if (!m_active) return;
    // Only ext_mask is put back to its old state. Other flag bits changed while the scope was
    // alive keep their new values.
    m_coef->flag = (m_coef->flag & ~ff::ext_mask) | (m_flag & ff::ext_mask);
    m_coef->kernel16 = m_k16;
    m_coef->kernel8 = m_k8;
}

namespace {

// The obey shapes' matte blends the source, made opaque, over the keyed output.
template <typename P>
int obey_stage(const fixcoef* coef, const P* source, P* output, int width, int height) {
    KorvBuffer<pixeli> matte;
    int b[4] = {0, 0, -1, -1};
    bool any = false;
    if (const int rc = draw_obey(coef, width, height, &matte, b, &any); rc != kKorvOk || !any)
        return rc;
    int box[4];
    // The renderer's box may reach past the frame, so it is limited before it is used to index
    // pixels.
    if (!frame_box(b, width, height, box)) return kKorvOk;
    for_box(box, width, [&](size_t i) {
        const uint16_t m = matte[i].a;
        if (m == 0) return;
        // The source's own alpha is ignored: under a full matte the output becomes the source
        // colour at alpha 65535, and part coverage blends towards that.
        P opaque = source[i];
        opaque.a = decltype(opaque.a)(65535);
        output[i] = blend(opaque, output[i], m);
    });
    return kKorvOk;
}

}  // namespace

int korv_obey_stage(const fixcoef* coef, const pixeli* source, pixeli* output, int width,
                    int height) {
    return obey_stage(coef, source, output, width, height);
}

int korv_obey_stage(const fixcoef* coef, const pixelf* source, pixelf* output, int width,
                    int height) {
    return obey_stage(coef, source, output, width, height);
}
