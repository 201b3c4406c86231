#include "engine/keyer/korvanta_wrapper.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/drivers/adjust_light.h"
#include "engine/drivers/defocus.h"
#include "engine/drivers/filter_result.h"
#include "engine/drivers/hybrid.h"
#include "engine/drivers/korvproc_driver.h"
#include "engine/kernels/key_npm.h"
#include "engine/kernels/korvcoef_prep.h"
#include "engine/kernels/korvproc16.h"
#include "engine/model/auto_key.h"
#include "engine/model/runtime.h"
#include "engine/model/shell_geometry.h"

namespace {

namespace ff = fixcoef_flag;

// The render's working-block slots.
constexpr int kSourceSlot = 0, kBackgroundSlot = 1, kOutputSlot = 2, kDefocusSlot = 3;
static_assert(kDefocusSlot < KorvantaWrapper::kKorvRenderSlots);

// One block from the keyer's buffer hooks, freed on every path.
class HookBuffer {
  public:
    explicit HookBuffer(KorvantaWrapper& keyer) : m_keyer(keyer) {}
    HookBuffer(const HookBuffer&) = delete;
    HookBuffer& operator=(const HookBuffer&) = delete;
    ~HookBuffer() { release(); }

    // A failed hook may leave the handle unset; nothing is then held.
    bool allocate(size_t bytes) {
        char** handle = nullptr;
        char* block = m_keyer.allocateBuffer(bytes, handle);
        if (!block) return false;
        m_block = block;
        m_handle = handle;
        return true;
    }
    void release() noexcept {
        if (m_handle) m_keyer.freeBuffer(m_handle);
        m_handle = nullptr;
        m_block = nullptr;
    }
    template <class P>
    P* as() const noexcept {
        return reinterpret_cast<P*>(m_block);
    }

  private:
    KorvantaWrapper& m_keyer;
    char* m_block = nullptr;
    char** m_handle = nullptr;
};

// The record stays prepared exactly while this lives. ok() is false when the key's model
// object or face table could not be had: the kernels would then leave the output unwritten,
// or key it by a fallback that colours transparent pixels differently.
class PreparedKey {
  public:
    explicit PreparedKey(fixcoef* c) : m_coef(c), m_status(korvcoef_begin(c)) {}
    PreparedKey(const PreparedKey&) = delete;
    PreparedKey& operator=(const PreparedKey&) = delete;
    ~PreparedKey() { korvcoef_finish(m_coef); }
    bool ok() const { return m_status == kKorvPrepared && m_coef->simd_planes != nullptr; }

  private:
    fixcoef* m_coef;
    int m_status;
};

bool view_needs_no_key(int view, int second) {
    return (view == kKorvViewForeground &&
            (second == kKorvViewForeground || second == kKorvViewNoSplit)) ||
           (view == kKorvViewBackground &&
            (second == kKorvViewBackground || second == kKorvViewNoSplit));
}

// Pixels of a w x h region, or false when it overflows what the engine addresses (pixel
// counts and host coordinates are 32-bit).
bool region_pixels(int w, int h, int x0, int y0, size_t* n) {
    if (!korv_size_mul(size_t(w), size_t(h), n) || *n > size_t(INT_MAX)) return false;
    return int64_t(x0) + w <= INT_MAX && int64_t(y0) + h <= INT_MAX;
}

// "Hybrid Blur" as the integer radius: truncated, limited to 0..1000 first (NaN 0).
int hybrid_blur(const KorvantaWrapper& k) {
    return korv_trunc_limit(k.hybridBlur, 1000);
}

int key_frame(KorvantaWrapper& k, pixeli* src, pixeli* out, pixeli* bg, int w, int h) {
    // The hybrid drivers prepare coef[1] and coef[2] themselves; coef[0] is not keyed.
    if (k.hybridOn)
        return doHybridKorvProc(src, out, bg, nullptr, w, h, k.hybridErode, &k.coef[1], &k.coef[2],
                                nullptr, hybrid_blur(k));
    const PreparedKey prepared(&k.coef[0]);
    if (!prepared.ok()) return kKorvErrNoMemory;
    return doKorvProc(src, out, bg, nullptr, w, h, &k.coef[0], nullptr);
}

int key_frame(KorvantaWrapper& k, pixelf* src, pixelf* out, pixelf* bg, int w, int h) {
    if (k.hybridOn)
        return doHybridKorvProc_Float(src, out, bg, nullptr, w, h, 65535.0f, k.hybridErode,
                                      &k.coef[1], &k.coef[2], nullptr, hybrid_blur(k));
    const PreparedKey prepared(&k.coef[0]);
    if (!prepared.ok()) return kKorvErrNoMemory;
    return doKorvProc_Float(65535.0f, src, out, bg, nullptr, w, h, &k.coef[0], nullptr);
}

bool defocus_wanted(const KorvantaWrapper& k) {
    return k.defocusRadiusX > 0 || k.defocusRadiusY > 0 || k.defocusShrink > 0.0f;
}

// A negative radius is outside the defocus's contract: it counts as 0.
int defocus_radius(const KorvantaWrapper& k) {
    return k.defocusRadiusX > 0 ? k.defocusRadiusX : 0;
}

// Matte defocus of the keyed region: true when done or not wanted, else *failure says why.
// `writeAnyway` tells whether the keyed rows are still written when it fails.
bool defocus_matte(KorvantaWrapper& k, pixeli* out, int w, int h, bool* writeAnyway, int* failure) {
    *writeAnyway = false;
    if (!defocus_wanted(k)) return true;
    const int r = doDefocusMask(out, w, h, defocus_radius(k), k.defocusInward, k.defocusShrink);
    *failure = r == kFilterNoMemory ? kKorvErrNoMemory : kKorvErrStage;
    return r == kFilterDone;
}

// The float defocus through the 16-bit one, in a work frame of w x h pixeli: 1 done, else 0.
int defocus_float_via16(pixeli* work, pixelf* image, int w, int h, int radius, int inward,
                        float shrink) {
    int rc = 0;
    try {
        rc = defocusMaskFloatVia16(work, image, w, h, radius < 0 ? 0 : radius, inward, shrink);
    } catch (...) {
        rc = 0;
    }
    return rc == 1 ? 1 : 0;
}

// Bytes of the float defocus's work frame, or false when it cannot be addressed.
bool via16_bytes(int w, int h, size_t* bytes) {
    size_t n = 0;
    return w >= 0 && h >= 0 && region_pixels(w, h, 0, 0, &n) &&
           korv_size_mul(n, sizeof(pixeli), bytes);
}

bool defocus_matte(KorvantaWrapper& k, pixelf* out, int w, int h, bool* writeAnyway, int* failure) {
    *writeAnyway = true;
    if (!defocus_wanted(k)) return true;
    *failure = kKorvErrStage;  // no working buffer, or the defocus itself failed
    size_t bytes = 0;
    if (!via16_bytes(w, h, &bytes)) return false;
    char* work = k.renderBuffer(kDefocusSlot, bytes);
    if (!work) return false;
    return defocus_float_via16(reinterpret_cast<pixeli*>(work), out, w, h, defocus_radius(k),
                               k.defocusInward, k.defocusShrink) == 1;
}

// A render's use of the keyer's working blocks, ended on every path.
class RenderBlocks {
  public:
    explicit RenderBlocks(KorvantaWrapper& keyer) : m_keyer(keyer) {}
    RenderBlocks(const RenderBlocks&) = delete;
    RenderBlocks& operator=(const RenderBlocks&) = delete;
    ~RenderBlocks() { m_keyer.endRenderBuffers(m_failed); }
    template <class P>
    P* get(int slot, size_t bytes) {
        return reinterpret_cast<P*>(m_keyer.renderBuffer(slot, bytes));
    }
    void failed() { m_failed = true; }

  private:
    KorvantaWrapper& m_keyer;
    bool m_failed = false;
};

// The flag word setupLibkorv40 will give coef[0].
uint32_t key_flag(const KorvantaWrapper& k) {
    uint32_t f = k.coef[0].flag & ~(ff::model_rt | ff::model_rtplus | ff::grain);
    if (k.engineVariant == 1) f |= ff::model_rt;
    if (k.engineVariant == 2) f |= ff::model_rtplus;
    if (k.grainLevel != 0) f |= ff::grain;
    return f;
}

// Rows of a band of the banded key: about 32768 pixels a band, so that a band's rows stay in
// the core's cache between reading, keying and writing, times the worker threads sharing it.
int band_rows(int w, int h) {
    constexpr int64_t kBandPixels = 32768;
    const int64_t pixels = kBandPixels * std::max(1, korv_thread_count());
    return int(std::clamp<int64_t>(pixels / std::max(w, 1), 1, std::max(h, 1)));
}

int key_band(KorvantaWrapper& k, pixeli* src, pixeli* out, pixeli* bg, int w, int rows) {
    return doKorvProc(src, out, bg, nullptr, w, rows, &k.coef[0], nullptr);
}
int key_band(KorvantaWrapper& k, pixelf* src, pixelf* out, pixelf* bg, int w, int rows) {
    return doKorvProc_Float(65535.0f, src, out, bg, nullptr, w, rows, &k.coef[0], nullptr);
}

// The source, background (only with a background input) and output blocks of `bytes` each, in
// that order; false, with the render's error set, when one cannot be had.
template <class P>
bool take_blocks(KorvantaWrapper& k, RenderBlocks& blocks, size_t bytes, P** src, P** bg, P** out) {
    *src = blocks.get<P>(kSourceSlot, bytes);
    if (!*src || (k.hasValidBgInput() && !(*bg = blocks.get<P>(kBackgroundSlot, bytes))) ||
        !(*out = blocks.get<P>(kOutputSlot, bytes))) {
        k.renderError = kKorvErrNoMemory;
        return false;
    }
    return true;
}

// A key that makes each pixel from its own source pixel alone (no hybrid matte, no matte
// defocus, a pointwise record) goes through the frame a band of rows at a time: read, keyed and
// written while the band is in the cache, with working blocks of one band instead of the frame.
// The bands are keyed with the record prepared once; a band that fails ends the render (the
// rows of the bands before it are written by then, and the render reports the failure).
template <class P>
unsigned char render_banded(KorvantaWrapper& k, RenderBlocks& blocks, int w, int h) {
    const int rows = band_rows(w, h);
    const size_t bytes = size_t(w) * size_t(rows) * sizeof(P);
    P *src = nullptr, *bg = nullptr, *out = nullptr;
    if (!take_blocks(k, blocks, bytes, &src, &bg, &out)) return 0;
    k.setupLibkorv40();
    const PreparedKey prepared(&k.coef[0]);
    if (!prepared.ok()) {
        k.renderError = kKorvErrNoMemory;
        return 0;
    }
    for (int y0 = 0; y0 < h; y0 += rows) {
        const int n = std::min(rows, h - y0);
        for (int i = 0; i < n; ++i) {
            const size_t row = size_t(i) * size_t(w);
            k.getFgdBuf(src + row, k.originY + y0 + i, k.originX, w);
            if (bg) k.getBgdBuf(bg + row, k.originY + y0 + i, k.originX, w);
        }
        const int keyed = key_band(k, src, out, bg, w, n);
        if (keyed != kKorvOk) {
            k.renderError = keyed;
            return 0;
        }
        for (int i = 0; i < n; ++i)
            k.putCompBuf(out + size_t(i) * size_t(w), k.originY + y0 + i, k.originX, w);
    }
    return 1;
}

// Any other key reads the whole region, keys it and writes it back.
template <class P>
unsigned char render_whole(KorvantaWrapper& k, RenderBlocks& blocks, int w, int h, size_t bytes) {
    P *src = nullptr, *bg = nullptr, *out = nullptr;
    if (!take_blocks(k, blocks, bytes, &src, &bg, &out)) return 0;
    for (int i = 0; i < h; ++i) {
        const size_t row = size_t(i) * size_t(w);
        k.getFgdBuf(src + row, k.originY + i, k.originX, w);
        if (bg) k.getBgdBuf(bg + row, k.originY + i, k.originX, w);
    }
    k.setupLibkorv40();
    const int keyed = key_frame(k, src, out, bg, w, h);
    if (keyed != kKorvOk) {
        k.renderError = keyed;
        return 0;
    }
    bool writeAnyway = false;
    int failure = kKorvOk;
    const bool defocused = defocus_matte(k, out, w, h, &writeAnyway, &failure);
    if (defocused || writeAnyway) {
        for (int i = 0; i < h; ++i)
            k.putCompBuf(out + size_t(i) * size_t(w), k.originY + i, k.originX, w);
    }
    if (!defocused) {
        k.renderError = failure;
        return 0;
    }
    return 1;
}

template <class P>
unsigned char render_region(KorvantaWrapper& k) {
    k.renderError = kKorvOk;
    if (!k.needsKey()) return 1;
    const int w = k.width, h = k.height;
    size_t n = 0, bytes = 0;
    if (!region_pixels(w, h, k.originX, k.originY, &n) || !korv_size_mul(n, sizeof(P), &bytes)) {
        k.renderError = kKorvErrTooLarge;
        return 0;
    }
    RenderBlocks blocks(k);
    unsigned char result = 0;
    try {
        const bool banded = !k.hybridOn && !defocus_wanted(k) && korv_key_is_pointwise(key_flag(k));
        result =
            banded ? render_banded<P>(k, blocks, w, h) : render_whole<P>(k, blocks, w, h, bytes);
    } catch (const std::bad_alloc&) {
        k.renderError = kKorvErrNoMemory;
        result = 0;
    } catch (...) {
        k.renderError = kKorvErrStage;
        result = 0;
    }
    if (result == 0) blocks.failed();
    return result;
}

// Class of a keyed pixel for the row probes: 0 transparent, 2 opaque, 1 in between.
int alpha_class(const pixeli& p) {
    return p.a == 0 ? 0 : p.a == 65535 ? 2 : 1;
}

}  // namespace

KorvantaWrapper::KorvantaWrapper() {
    gen_axtable();
    // The automatic key shapes a key with adjust lighting on the evened frame.
    korv_set_simulated_render(korv_simulated_foreground_for_key);
}

KorvantaWrapper::KorvantaWrapper(const KorvantaWrapper& o)
    : sampleCount(o.sampleCount),
      fgdPixSample(o.fgdPixSample),
      tuneAxisSet(o.tuneAxisSet),
      currentTool(o.currentTool),
      viewMode(o.viewMode),
      secondView(o.secondView),
      width(o.width),
      height(o.height),
      originX(o.originX),
      originY(o.originY),
      frameWidth(o.frameWidth),
      frameHeight(o.frameHeight),
      defocusRadiusX(o.defocusRadiusX),
      defocusRadiusY(o.defocusRadiusY),
      defocusShrink(o.defocusShrink),
      scanlineStep(o.scanlineStep),
      smartSelectBG(o.smartSelectBG),
      viewBufferWidth(o.viewBufferWidth),
      viewBufferHeight(o.viewBufferHeight),
      hybridOn(o.hybridOn),
      hybridBlur(o.hybridBlur),
      hybridErode(o.hybridErode) {
    std::memcpy(samples, o.samples, sizeof(samples));
    std::memcpy(tuneAxis, o.tuneAxis, sizeof(tuneAxis));
    std::memcpy(tuneWeight, o.tuneWeight, sizeof(tuneWeight));
    std::memcpy(tuneInner, o.tuneInner, sizeof(tuneInner));
    std::memcpy(tuneMid, o.tuneMid, sizeof(tuneMid));
    std::memcpy(tuneOuter, o.tuneOuter, sizeof(tuneOuter));
    tuneFace = o.tuneFace;
    for (int i = 0; i < 3; ++i) copyKEYp(&coef[i], &o.coef[i]);
    gen_axtable();
}

KorvantaWrapper::~KorvantaWrapper() {
    dropOwnedViewBuffer();
}

void KorvantaWrapper::dropOwnedViewBuffer() noexcept {
    if (ownsViewBuffer && viewBuffer) std::free(viewBuffer);
    if (ownsViewBuffer) viewBuffer = nullptr;
    ownsViewBuffer = false;
}

bool KorvantaWrapper::needsKey() const {
    return !view_needs_no_key(viewMode, secondView) && width >= 0 && height >= 0;
}

bool KorvantaWrapper::ProgressUpdate(int, int) {
    return true;
}

unsigned char KorvantaWrapper::DoRender(unsigned char, unsigned char) {
    return render_region<pixeli>(*this);
}

unsigned char KorvantaWrapper::DoRender_Float(unsigned char, unsigned char) {
    return render_region<pixelf>(*this);
}

unsigned char KorvantaWrapper::ApplyKorvanta(unsigned char u1, unsigned char u2) {
    PreRender();
    const unsigned char result = isFloat() ? DoRender_Float(u1, u2) : DoRender(u1, u2);
    PostRender();
    // A plate from processAdjustLighting serves exactly one render.
    if (ownsViewBuffer && viewBuffer) dropOwnedViewBuffer();
    return result;
}

void KorvantaWrapper::BackColor(long mode, const PF_Pixel& color) {
    coef[0].back_color[0] = uint16_t(color.red * 257);
    coef[0].back_color[1] = uint16_t(color.green * 257);
    coef[0].back_color[2] = uint16_t(color.blue * 257);
    // The geometry bit stays: it tells how the key's radii are numbered, so dropping it would
    // reshape the key.
    const uint32_t geometry = coef[0].flag & ff::generated_geometry;
    coef[0].flag = (mode == 2   ? ff::replace_color
                    : mode == 3 ? 0u
                                : ff::replace_complement) |
                   geometry;
    for (int i = 1; i < 3; ++i) {
        std::memcpy(coef[i].back_color, coef[0].back_color, sizeof(coef[0].back_color));
        coef[i].flag = coef[0].flag;
    }
}

bool KorvantaWrapper::applyRenderSettings(const KorvRenderSettings& s, KorvantaData* rekeyed) {
    engineVariant = 0;
    grainLevel = s.grainLevel;
    grainPercent = s.grainPercent;
    defocusInward = s.defocusInward;
    defocusRadiusX = s.defocusRadiusX;
    defocusRadiusY = s.defocusRadiusY;
    defocusShrink = s.defocusShrink;
    originX = s.originX;
    originY = s.originY;
    width = frameWidth = s.width;
    height = frameHeight = s.height;
    BackColor(s.edgeMode, s.replacement);
    viewMode = s.viewMode;
    secondView = s.secondView;

    // Only all three channels 0 mean "no colour": pure green (0, 255, 0) is a backing like any
    // other. A colour already the backing's is not applied again, so that the records are not
    // rewritten on every render.
    bool applied = false;
    const PF_Pixel& c = s.baseColour;
    if (currentTool == 0 && (c.red != 0 || c.green != 0 || c.blue != 0)) {
        pixeli sample{0, 0, 0, 0};
        GetFgdPixSample(&sample, true);
        if ((sample.r >> 8) != c.red || (sample.g >> 8) != c.green || (sample.b >> 8) != c.blue) {
            sample.r = uint16_t(c.red * 257);
            sample.g = uint16_t(c.green * 257);
            sample.b = uint16_t(c.blue * 257);
            SamplePixel(kKorvSampleRestart, sample);
            SamplePixel(kKorvSampleApply, sample);
            if (rekeyed) GetKorvantaData(rekeyed);  // the key as made, before the flags below
            applied = true;
        }
    }

    // After BackColor, which rewrites the flag word.
    if (s.adjustLighting)
        coef[0].flag |= ff::adjust_lighting;
    else
        coef[0].flag &= ~ff::adjust_lighting;
    coef[1].flag = coef[2].flag = coef[0].flag;
    for (fixcoef& k : coef) k.adjust_threshold = s.lightThreshold;
    hybridBlur = s.hybridBlur;
    hybridErode = s.hybridErode;
    // After the base colour: no backing colour yet, nothing for a hybrid matte to key.
    const float* centre = coef[0].center;
    hybridOn = s.hybridOn && !(centre[0] == 0.0f && centre[1] == 0.0f && centre[2] == 0.0f);
    return applied;
}

void KorvantaWrapper::setupLibkorv40() {
    fixcoef& c = coef[0];
    c.flag &= ~(ff::model_rt | ff::model_rtplus);
    if (engineVariant == 1) c.flag |= ff::model_rt;
    if (engineVariant == 2) c.flag |= ff::model_rtplus;
    c.grain_on = grainLevel;
    c.grain_amount = float(grainPercent) / 100.0f;
    c.flag &= ~ff::grain;
    if (grainLevel != 0) c.flag |= ff::grain;
    for (int i = 1; i < 3; ++i) {
        coef[i].grain_on = c.grain_on;
        coef[i].grain_amount = c.grain_amount;
        coef[i].flag = c.flag;
    }
}

pixeli* KorvantaWrapper::readViewFrame(bool withAlpha) {
    dropOwnedViewBuffer();
    const int fw = frameWidth, fh = frameHeight;
    size_t n = 0, bytes = 0, rowBytes = 0;
    if (fw < 0 || fh < 0 || !region_pixels(fw, fh, 0, 0, &n) ||
        !korv_size_mul(n, sizeof(pixeli), &bytes) ||
        !korv_size_mul(size_t(fw), sizeof(pixelf), &rowBytes))
        return nullptr;
    // Zeroed, so that an alpha the read leaves alone is defined.
    auto* frame = static_cast<pixeli*>(std::calloc(n ? n : 1, sizeof(pixeli)));
    if (!frame) return nullptr;
    pixelf* scratch = nullptr;
    const bool floatRows = isFloat();
    if (floatRows) {
        scratch = static_cast<pixelf*>(std::malloc(rowBytes ? rowBytes : 1));
        if (!scratch) {
            std::free(frame);
            return nullptr;
        }
    }
    ownsViewBuffer = true;
    viewBufferWidth = fw;
    viewBufferHeight = fh;
    try {
        for (int y = 0; y < fh; ++y) {
            pixeli* row = frame + size_t(y) * size_t(fw);
            if (!floatRows) {
                getFgdBuf(row, y, 0, fw);
                continue;
            }
            getFgdBuf(scratch, y, 0, fw);
            for (int x = 0; x < fw; ++x) {
                row[x].r = korv_to_u16(scratch[x].r);
                row[x].g = korv_to_u16(scratch[x].g);
                row[x].b = korv_to_u16(scratch[x].b);
                if (withAlpha) row[x].a = korv_to_u16(scratch[x].a);
            }
        }
    } catch (...) {
        std::free(scratch);
        std::free(frame);
        ownsViewBuffer = false;
        return nullptr;
    }
    std::free(scratch);
    viewBuffer = frame;
    return frame;
}

pixeli* KorvantaWrapper::processView(bool hybrid, int& widthOut) {
    widthOut = 0;
    pixeli* frame = readViewFrame(true);
    if (!frame) return nullptr;
    int status = kKorvErrStage;
    try {
        status = hybrid
                     ? doHybridMatte(frame, frame, nullptr, nullptr, frameWidth, frameHeight,
                                     hybridErode, &coef[1], &coef[2], nullptr, hybrid_blur(*this))
                     : generateAdjustLightingSimulatedFG(frame, frame, frameWidth, frameHeight,
                                                         &coef[0], nullptr);
    } catch (...) {
        status = kKorvErrStage;
    }
    viewBuffer = nullptr;
    ownsViewBuffer = false;
    if (status != kKorvOk) {
        std::free(frame);
        return nullptr;
    }
    widthOut = frameWidth;
    return frame;
}

void KorvantaWrapper::clearProcessView(pixeli* buffer) {
    if (buffer != viewBuffer) {
        std::free(buffer);
        return;
    }
    dropOwnedViewBuffer();
    viewBuffer = nullptr;
}

void KorvantaWrapper::processAdjustLighting(bool background) {
    if (!background && !(coef[0].flag & ff::adjust_lighting)) return;
    // A new plate always replaces an owned one; a plate that cannot be made leaves none, and
    // the next render reads the host layer.
    pixeli* frame = readViewFrame(false);
    if (!frame) return;
    int status = kKorvErrStage;
    try {
        status = background ? generateAdjustLightingSimulatedBG(frame, frame, frameWidth,
                                                                frameHeight, &coef[0], nullptr)
                            : generateAdjustLightingSimulatedFG(frame, frame, frameWidth,
                                                                frameHeight, &coef[0], nullptr);
    } catch (...) {
        status = kKorvErrStage;
    }
    if (status != kKorvOk) dropOwnedViewBuffer();
}

int KorvantaWrapper::processScanline(pixeli* in, pixeli*, pixeli*, pixeli* out, int count) {
    if (count < 1 || !in || !out) return 1;
    fixcoef* c = &coef[0];
    const PreparedKey prepared(c);
    if (!prepared.ok()) return 0;
    const int step = scanlineStep > 0 ? scanlineStep : 0;
    if (step == 0) {
        korvproc(in, nullptr, in, in, nullptr, out, count, c);
        return 1;
    }
    key_npm_procd(&in[0], &out[0], c);
    int c0 = alpha_class(out[0]);
    // s + step is formed in 64 bits: a huge step ends after one probe.
    for (int64_t s = 0; s < count; s += step) {
        const int p = s + step >= count ? int(count - s - 1) : step;
        const int probe = int(s) + p;
        key_npm_procd_nm(&in[probe], &out[probe], c);
        const int c1 = alpha_class(out[probe]);
        const int end = int(s + p < count ? s + p : count);
        for (int j = int(s) + 1; j < end; ++j) {
            if (c0 == 0 && c1 == 0) {
                out[j] = pixeli{0, 0, 0, 0};
            } else if (c0 == 2 && c1 == 2) {
                out[j] = pixeli{in[j].r, in[j].g, in[j].b, 65535};
            } else {
                key_npm_procd_nm(&in[j], &out[j], c);
            }
        }
        c0 = c1;
    }
    return 1;
}

int KorvantaWrapper::doDefocusMask_float_via16(float, pixelf* image, int w, int h, int radius,
                                               int inward, float shrink) {
    size_t bytes = 0;
    if (!image || !via16_bytes(w, h, &bytes)) return 0;
    HookBuffer buf(*this);
    if (!buf.allocate(bytes)) return 0;
    return defocus_float_via16(buf.as<pixeli>(), image, w, h, radius, inward, shrink);
}

void KorvantaWrapper::freeRenderBlock(RenderBlock& b) noexcept {
    if (b.handle) freeBuffer(b.handle);
    b = RenderBlock{};
}

void KorvantaWrapper::releaseRenderBuffers() noexcept {
    for (RenderBlock& b : renderBlocks) freeRenderBlock(b);
}

char* KorvantaWrapper::renderBuffer(int slot, size_t bytes) {
    if (slot < 0 || slot >= kKorvRenderSlots) return nullptr;
    RenderBlock& b = renderBlocks[slot];
    if (!(b.block && b.bytes == bytes)) {
        freeRenderBlock(b);
        char** handle = nullptr;
        char* block = allocateBuffer(bytes, handle);
        if (!block) return nullptr;  // a failed hook may leave the handle unset
        b.block = block;
        b.handle = handle;
        b.bytes = bytes;
    }
    b.used = true;
    return b.block;
}

void KorvantaWrapper::endRenderBuffers(bool failed) noexcept {
    const bool keep = !failed && keepsRenderBuffers();
    for (RenderBlock& b : renderBlocks) {
        if (!keep || !b.used) freeRenderBlock(b);
        b.used = false;
    }
}

void KorvantaWrapper::InitKorvantaData() {
    for (fixcoef& c : coef) initialize_data(&c);
}
