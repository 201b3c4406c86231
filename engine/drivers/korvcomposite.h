// 16-bit compositing around the key: drawing shape lists into a matte, blending a keyed layer
// into the frame built so far, picking between two frames through an obey-shape matte, and
// laying a keyed foreground over a background by its own alpha. Also the mask stages the
// frame drivers run (garbage-shape matte, obey shapes), for 16-bit and float frames.
//
// Frames are width x height pixels, rows without gaps. A matte carries its value in every
// channel as renderMaskShape draws it; the blends read its alpha. Boxes are x0, y0, x1, y1,
// inclusive; x0 > x1 or y0 > y1 is empty; boxes are limited to the frame.
//
// Matte blend of X over Y by m: m = 0 gives Y, m = 65535 gives X, otherwise every channel,
// alpha included, becomes X t + Y u with t = m x 1.5259022e-05 and u = 1 - t in single
// precision, truncated.
#pragma once

#include "engine/drivers/korv_thread.h"
#include "engine/drivers/mask_shape.h"
#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"

// Shapes before the first null entry of a list (0 for a null list).
int korv_count_shapes(KorvantaShapeImpl* const* list);

// Draws the first `count` shapes of the list into the matte (cleared first when `clear`), and
// writes their box when `box` is not null and count is at least 1. Throws std::bad_alloc.
void renderMaskShape(pixeli* matte, int width, int height, KorvantaShapeImpl* const* list,
                     int count, bool clear, int* box);

// Inside the box: the layer blended over the output by the layer matte's alpha (0 leaves the
// output). Nothing for a null or empty box.
void compositeLayers(const pixeli* layer, pixeli* output, const pixeli* layerMatte, int width,
                     int height, const int* box);

// Inside the box (or over the whole frame): the matte blend of `inside` over `outside` into
// `output` (which may be either of them).
void doObeyMaskComposite(const pixeli* inside, const pixeli* outside, pixeli* output,
                         const pixeli* matte, int width, int height, const int* box);
void doObeyMaskComposite(const pixeli* inside, const pixeli* outside, pixeli* output,
                         const pixeli* matte, int width, int height);

// With the record's obey shapes (flag has_obey_shapes and a non-empty list): their matte is
// drawn and `inside` is blended over `outside` into `output` inside their box. Returns 1
// (also when there is nothing to do, the output then untouched), kKorvErrNoMemory-like
// negative codes of korvproc_driver.h when the matte cannot be had or drawn (the output then
// untouched).
int korvObeyMaskComposite(const fixcoef* coef, const pixeli* inside, const pixeli* outside,
                          pixeli* output, int width, int height);

// Foreground over background by the foreground's alpha a into output: a = 0 the background,
// 65535 the foreground, otherwise the matte blend by a (the alpha as 65535 t + bg u). The
// matte view's R, G, B become a. doComposite splits rows over worker threads when the thread
// count is above 1 and both sides are at least 10; false when a worker failed.
void doCompositeInternal(const pixeli* foreground, const pixeli* background, pixeli* output,
                         pixeli* matteView, int width, int height);
bool doComposite(const pixeli* foreground, const pixeli* background, pixeli* output,
                 pixeli* matteView, int width, int height);

// In place: each of R, G, B of the foreground becomes (bg (65536 - a) + fg (a + 1)) >> 16,
// a the foreground alpha, which stays. Split over workers for the thread count above 1 and
// count at least 100; false when a worker failed.
bool korvcomposite(pixeli* foreground, const pixeli* background, int count);

class doComposite_KorvThread : public KorvThread {
  public:
    using KorvThread::KorvThread;
    void* execute() override;
    const pixeli* foreground = nullptr;
    const pixeli* background = nullptr;
    pixeli* output = nullptr;
    pixeli* matteView = nullptr;
};

class korvcompositeLoop_KorvThread : public KorvThread {
  public:
    using KorvThread::KorvThread;
    void* execute() override;
    const pixeli* background = nullptr;
    pixeli* foreground = nullptr;
};

// ---- the drivers' mask stages ------------------------------------------------------------

// The garbage-shape matte of a frame driver, or null when the record asks for none
// (has_ext_shapes with a non-empty ext_shapes list). Drawn over a copy of the caller's matte
// when one is given and the flag has ext_mask, else over zeros. Float frames get the matte's
// values as floats on 0..65535. Throws std::bad_alloc.
template <class P>
class KorvShapeMatte {
  public:
    KorvShapeMatte(const fixcoef* coef, const P* callerMatte, int width, int height);
    KorvShapeMatte(const KorvShapeMatte&) = delete;
    KorvShapeMatte& operator=(const KorvShapeMatte&) = delete;
    ~KorvShapeMatte();
    P* get() const noexcept { return m_matte; }

  private:
    P* m_matte = nullptr;
};

// While alive, a record with a shape matte keys through the masked kernels: ext_mask is set
// and the kernels chosen for it, so the shapes always take effect; both are put back.
class KorvMaskedKeyScope {
  public:
    KorvMaskedKeyScope(fixcoef* coef, bool active) noexcept;
    KorvMaskedKeyScope(const KorvMaskedKeyScope&) = delete;
    KorvMaskedKeyScope& operator=(const KorvMaskedKeyScope&) = delete;
    ~KorvMaskedKeyScope();

  private:
    fixcoef* m_coef;
    bool m_active;
    uint32_t m_flag;
    korv_kernel16_fn m_k16;
    korv_kernel8_fn m_k8;
};

// The obey stage of a driver: inside the record's obey shapes the output keeps the source
// colour at full alpha (the blend of source-opaque over the keyed output by the shapes'
// matte). Returns 1, or a negative code of korvproc_driver.h.
int korv_obey_stage(const fixcoef* coef, const pixeli* source, pixeli* output, int width,
                    int height);
int korv_obey_stage(const fixcoef* coef, const pixelf* source, pixelf* output, int width,
                    int height);
