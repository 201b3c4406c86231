// Keying-model interface shared by the RT and RT+ models, and the colour maths both use.
//
// A model object holds no key of its own: every threshold lives in the record (rt_threshold,
// rtplus_threshold), so that every tool reshapes the shells and both models at once. A model
// object caches only what translate derives from the record it was given last; every operation
// that reads the cache translates its own record first, or documents that the caller must.
//
// Results of the model operations: kKorvModelOk, or a negative code below. The tools ignore
// the results of the shape operators and order rules; the entry points and the fine-tuning
// steps report kKorvModelNoSamples for a count below 1 (nothing changed).
#pragma once

#include <cstdint>
#include <mutex>

#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"
#include "platform/os/numeric.h"

inline constexpr int kKorvModelOk = 1;
// Count below 1: the record is left unchanged and no model operation runs.
inline constexpr int kKorvModelNoSamples = -1;
// The operation is not available for this model: the record is left unchanged.
inline constexpr int kKorvModelUnsupported = -2;
// An index argument (hexagon vertex) out of range: nothing changed.
inline constexpr int kKorvModelBadIndex = -3;

// Backing classes of KorvantaBase::bw_mode.
namespace korv_bw {
inline constexpr int32_t chromatic = 0;
inline constexpr int32_t dark_neutral = 1;   // grey backing with G < 0.5
inline constexpr int32_t light_neutral = 2;  // grey backing with G >= 0.5
inline constexpr int32_t unset = 3;          // RT+ only: backing exactly (0, 0, 0)
}  // namespace korv_bw

// The key plane across the grey axis: (-2, 1, 1)/sqrt6 and (0, -1, 1)/sqrt2 in single precision.
inline constexpr float kKeyPlaneA0 = -0.81649655f;
inline constexpr float kKeyPlaneA12 = 0.40824828f;
inline constexpr float kKeyPlaneB = 0.70710677f;
// 1/sqrt3: the luminance row's scale on r + g + b.
inline constexpr float kLumScale = 0.57735026f;
// The single-precision value nearest 1/65535: matte and spill blends.
// The largest magnitude float_to_fix produces (4096 in 16.16 fixed point).
inline constexpr float kFixSaturated = 268435456.0f;

class KorvantaBase {
  public:
    // Fine-tuning step of the spill sponge in hundredths of a key-axis unit.
    static constexpr int spill_sponge_step_int = 6;

    KorvantaBase() = default;
    // Model objects are owned through base pointers (the record's per-render model).
    virtual ~KorvantaBase();
    KorvantaBase(const KorvantaBase&) = default;
    KorvantaBase& operator=(const KorvantaBase&) = default;

    // --- Virtual operations. Samples are an array of count pixels; every result is
    //     kKorvModelOk unless stated.

    // Stores (r, g, b) (0..65535) as the record's center and writes the model's starting
    // thresholds for that backing into the record.
    virtual int set_center_backing(float r, float g, float b, fixcoef* coef) = 0;
    // Shape operators: move one threshold layer so the samples fall on its wanted side.
    virtual int csm_dent_key(const pixeli* samples, int count, fixcoef* coef) = 0;
    virtual int csm_dent_base(const pixeli* samples, int count, fixcoef* coef) = 0;
    virtual int csm_dent_col(const pixeli* samples, int count, fixcoef* coef) = 0;
    virtual int csm_jut_out(const pixeli* samples, int count, fixcoef* coef) = 0;
    virtual int csm_ljut_out(const pixeli* samples, int count, fixcoef* coef) = 0;
    virtual int csm_jut_base(const pixeli* samples, int count, fixcoef* coef) = 0;
    virtual int csm_jut_in_out(const pixeli* samples, int count, fixcoef* coef) = 0;
    // Order rules restoring base <= key <= col.
    virtual int csm_remove_inconsistency(fixcoef* coef) = 0;
    virtual int csm_remove_inconsistency_obey_base(fixcoef* coef) = 0;
    virtual int csm_remove_inconsistency_obey_key(fixcoef* coef) = 0;
    virtual int csm_remove_inconsistency_obey_col(fixcoef* coef) = 0;
    // Derives the axis rows and per-pixel coefficients from the record into this object.
    virtual int translate(const fixcoef* coef) = 0;

    // Pixel forms. They read the coefficients of the last translate, plus the record's center,
    // center_tol, flag and back_color. test is keyed first (it may be src itself: same pointer);
    // repl is the replacement colour unless flag has replace_color or replace_complement, in
    // which case, or when repl is null, back_color is used. Alpha is always limited to 0..65535
    // (NaN to 0); a transparent result is (0, 0, 0, 0). Null src, test or out: nothing written.

    // Status view: pixelproc, then rgb 0 for alpha 0, 65535 for alpha 65535 and (0, 0, alpha)
    // between; the alpha is left as pixelproc wrote it.
    virtual int status_pixelproc(const pixelf* src, const pixelf* test, const pixelf* repl,
                                 pixelf* out, const fixcoef* coef) const;
    // Float key with the colour limited to 0..65535.
    virtual int pixelproc(const pixelf* src, const pixelf* test, const pixelf* repl, pixelf* out,
                          const fixcoef* coef) const = 0;
    // 16-bit key: colour limited and truncated, alpha truncated.
    virtual int pixelproc(const pixeli* src, const pixeli* test, const pixeli* repl, pixeli* out,
                          const fixcoef* coef) const = 0;
    // Float key with the colour unlimited.
    virtual int super_pixelproc(const pixelf* src, const pixelf* test, const pixelf* repl,
                                pixelf* out, const fixcoef* coef) const = 0;
    // Blends the model's thresholds: out = (1 - t) * a + t * b (single precision). out may
    // alias a or b.
    virtual int weightave(fixcoef* out, const fixcoef* a, const fixcoef* b, float t) = 0;
    // Fine-tuning steps: kKorvModelNoSamples for a count below 1, else one step.
    virtual int spillMinus(const pixeli* samples, int count, fixcoef* coef) = 0;
    virtual int spillPlus(const pixeli* samples, int count, fixcoef* coef) = 0;
    virtual int matteMinus(const pixeli* samples, int count, fixcoef* coef) = 0;
    virtual int mattePlus(const pixeli* samples, int count, fixcoef* coef) = 0;
    virtual int detailMinus(const pixeli* samples, int count, fixcoef* coef) = 0;
    virtual int detailPlus(const pixeli* samples, int count, fixcoef* coef) = 0;
    // Captures the current thresholds as the slider reference.
    virtual int registerTuneColor(pixeli colour, fixcoef* coef) = 0;
    // Sliders: value on 0..1, 0.5 = the registered thresholds.
    virtual int modify_col(float value, fixcoef* coef) = 0;
    virtual int modify_key(float value, fixcoef* coef) = 0;
    virtual int modify_base(float value, fixcoef* coef) = 0;

    // --- Entry points of the tools. kKorvModelNoSamples for a count below 1 or null samples
    //     (nothing runs); otherwise the negative result of a shape operator that failed, or
    //     kKorvModelOk.
    int cleanBGColor(const pixeli* samples, int count, fixcoef* coef);  // jut base, obey base
    int cleanFGColor(const pixeli* samples, int count, fixcoef* coef);  // dent col, obey col
    // Backing = single-precision average of the samples, then jut base on all samples.
    int selectBGColor(const pixeli* samples, int count, fixcoef* coef);
    int matteSponge(const pixeli* samples, int count, fixcoef* coef);    // dent key, obey key
    int restoreDetail(const pixeli* samples, int count, fixcoef* coef);  // dent base
    int makeFGTrans(const pixeli* samples, int count, fixcoef* coef);    // jut in-out
    int popDecolor(const pixeli* samples, int count, fixcoef* coef);     // jut out
    // csm_ljut_out with one pixel, the double-precision average truncated to 16 bits.
    int spillSponge(const pixeli* samples, int count, fixcoef* coef);

    // set_center_backing with the record's own center, then translate; translate's result.
    int initialize(fixcoef* coef);

    // --- Shared maths.

    // Key-space coordinates of a colour with components on 0..1, from the rows of the last
    // translate: chromatic backing x = L/2, y = P/2, d = K; otherwise the luminance and key
    // rows swap: x = K/2, y = P/2, d = L.
    void transfer(float r, float g, float b, float* x, float* y, float* d) const;
    // Classifies the record's center into bw_mode (0, 1 or 2).
    void regist_bw(const fixcoef* coef);
    // dst = v, or with convert its saturated 16.16 fixed-point value as a float (magnitudes
    // above 4096 give +-kFixSaturated; NaN gives 0).
    static void float_to_fix(float* dst, float v, bool convert);

    // Rows of the last translate (components normalised to 0..1):
    // L = lum_scale * (r + g + b) + lum_offset, P = perp_row . c, K = key_row . c + key_offset.
    int32_t bw_mode = korv_bw::chromatic;
    float lum_scale = 0.0f;
    float lum_offset = 0.0f;
    float perp_row[3] = {0.0f, 0.0f, 0.0f};
    float key_row[3] = {0.0f, 0.0f, 0.0f};
    float key_offset = 0.0f;

  protected:
    // Order rules on one (base, key, col) triple.
    // obey base: key = max(base, key), then col = max(key, col).
    static void order_obey_base(float th[3]);
    // obey key: base = min(base, key), col = max(col, key).
    static void order_obey_key(float th[3]);
    // obey col: m = min(col, key); base = min(base, m); key = m.
    static void order_obey_col(float th[3]);
    // The replacement colour of a pixel: back_color when flag asks for it or no plate is given.
    template <class Real, class Px>
    static void replacement(const fixcoef* coef, const Px* repl, Real rc[3]) {
        if ((coef->flag & (fixcoef_flag::replace_color | fixcoef_flag::replace_complement)) ||
            !repl) {
            for (int i = 0; i < 3; ++i) rc[i] = static_cast<Real>(coef->back_color[i]);
        } else {
            rc[0] = static_cast<Real>(repl->r);
            rc[1] = static_cast<Real>(repl->g);
            rc[2] = static_cast<Real>(repl->b);
        }
    }
    // The colour of a float pixel limited to 0..65535 (NaN to 0); alpha untouched.
    static void limit_colour(pixelf* out);
    // Opponent-chroma coordinates p, q of the record's center (components / 65535, double
    // precision) and their length.
    static double center_chroma(const fixcoef* coef, double* p, double* q);
    // The rows for a chromatic backing: L from the backing's luminance, K from the backing
    // towards the neutral axis (0 at the backing, the chroma length on the neutral axis), P
    // across it. For a chroma length below 1e-5 the K and P rows are 0 and K is that length.
    void set_backing_rows(const fixcoef* coef);
};

// Makes sure both process-wide model objects exist, the RT+ one first. Allocation failure
// raises std::bad_alloc (an object already made stays). The creation is locked, so it may run
// on several threads; the objects' translate must still not run while another thread keys.
void korv_ensure_models();

// The tuning operators (the shell tools, backing-colour selection, a record's initialisation and
// its blend between two records) work on the process-wide models, translating the record they
// are given first, so two of them must never meet: each holds this lock while it uses the
// models. Keying never touches those objects: a prepared record keys through its own
// model_instance.
std::recursive_mutex& korv_model_tuning_lock();
using KorvModelTuning = std::lock_guard<std::recursive_mutex>;

// Deletes the process-wide models (made again on next need). The engine runs it when it is
// unloaded; not to be called while a tuning operator runs.
void korv_release_models();

// The lock around the first creation of the process-wide models.
std::mutex& korv_model_creation_lock();
// *slot, created with new M on first need under korv_model_creation_lock.
template <class M>
M* korv_model_once(M*& slot) {
    std::lock_guard<std::mutex> lock(korv_model_creation_lock());
    if (!slot) slot = new M();
    return slot;
}

// Helpers for the models: limits that send NaN to the lower bound.
inline float korv_clamp(float v, float lo, float hi) {
    if (!(v > lo)) return lo;  // NaN lands here
    return v > hi ? hi : v;
}
inline double korv_clamp(double v, double lo, double hi) {
    if (!(v > lo)) return lo;
    return v > hi ? hi : v;
}
// Threshold arithmetic of the steps and sliders: a double result floored at 0 (NaN to 0).
inline float korv_floor0(double v) {
    return static_cast<float>(v > 0.0 ? v : 0.0);
}
// True for a record never given a backing: center exactly (0, 0, 0).
inline bool korv_unset_center(const fixcoef* coef) {
    return coef->center[0] == 0.0f && coef->center[1] == 0.0f && coef->center[2] == 0.0f;
}
