#include "engine/model/fixcoef.h"

#include <cstdint>
#include <cstring>

#include "engine/model/korvanta_base.h"
#include "engine/model/korvanta_rt.h"
#include "engine/model/korvanta_rtplus.h"
#include "engine/model/runtime.h"
#include "engine/model/shell_geometry.h"

namespace {

constexpr size_t kSimdTableBytes = size_t{kNumFaces} * kSimdFloatsPerFace * sizeof(float);
// In front of the table: the pair's free function, then the block pointer (just before it).
constexpr size_t kSimdHeaderBytes = 2 * sizeof(void*);
constexpr size_t kSimdAlign = 16;

struct SimdHeader {
    void (*release)(void*);
    void* block;
};
static_assert(sizeof(SimdHeader) == kSimdHeaderBytes);

SimdHeader* header_of(float* table) {
    return reinterpret_cast<SimdHeader*>(reinterpret_cast<unsigned char*>(table) -
                                         kSimdHeaderBytes);
}

float lerp(float x, float y, float t) {
    return (1.0f - t) * x + t * y;
}

uint16_t lerp_u16(uint16_t x, uint16_t y, float t) {
    const float v = lerp(static_cast<float>(x), static_cast<float>(y), t);
    if (!(v > 0.0f)) return 0;  // NaN too
    return v >= 65535.0f ? 65535 : static_cast<uint16_t>(v);
}

void lerp_floats(float* out, const float* a, const float* b, int n, float t) {
    for (int i = 0; i < n; ++i) out[i] = lerp(a[i], b[i], t);
}

void init_correction(float c[color_correction::count]) {
    c[color_correction::hue] = 0.0f;
    c[color_correction::brightness] = 1.0f;
    c[color_correction::saturation] = 1.0f;
    for (int i = 0; i < 3; ++i) {
        c[color_correction::black + i] = 0.0f;
        c[color_correction::white + i] = 1.0f;
        c[color_correction::gamma + i] = 1.0f;
    }
}

}  // namespace

float* alloc_simd_planes() {
    // Remember the free of the pair that allocated: the pair may be replaced before release.
    void (*release)(void*) = gKorvCB->free;
    void* block = korv_alloc_bytes(kSimdTableBytes + kSimdHeaderBytes + kSimdAlign);
    if (!block) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(block) + kSimdHeaderBytes;
    const uintptr_t aligned = (start + (kSimdAlign - 1)) & ~uintptr_t{kSimdAlign - 1};
    float* table = reinterpret_cast<float*>(aligned);
    SimdHeader* h = header_of(table);
    h->release = release;
    h->block = block;
    return table;
}

void free_simd_planes(float* planes) {
    if (!planes) return;
    const SimdHeader h = *header_of(planes);
    h.release(h.block);
}

void release_prepared(fixcoef* coef) {
    delete coef->model_instance;
    coef->model_instance = nullptr;
    free_simd_planes(coef->simd_planes);
    coef->simd_planes = nullptr;
}

int init_KEYp(fixcoef* coef) {
    release_prepared(coef);
    for (float& c : coef->center) c = 0.0f;
    coef->flag = 0;
    coef->spare_int2 = 5;
    coef->spare_int1 = 0;
    for (uint16_t& c : coef->back_color) c = 0;
    for (int i = 0; i < kNumAxes; ++i) {
        coef->inner_radius[i] = 0.0f;
        coef->mid_radius[i] = 0.0f;
        coef->outer_radius[i] = 0.0f;
    }
    // The plain fields before the models, so that a failed model allocation leaves only the
    // thresholds behind; the models read none of them.
    coef->ext_shapes = nullptr;
    coef->obey_shapes = nullptr;
    coef->grain_on = 0;
    coef->grain_amount = 0.0f;
    coef->adjust_grid = 12;
    coef->adjust_threshold = 2550;

    korv_ensure_models();
    KorvModelTuning tuning(korv_model_tuning_lock());
    g_korvRtPlus->initialize(coef);
    return g_korvRt->initialize(coef);
}

void initialize_data(fixcoef* coef) {
    init_KEYp(coef);
    init_garbwipe(coef);
    init_fg_col(coef);
    init_bg_col(coef);
}

void init_garbwipe(fixcoef* coef) {
    for (int32_t& g : coef->garbwipe) g = -1;
    coef->garbwipe[6] = 999999;
    coef->garbwipe[7] = 999999;
}

void init_fg_col(fixcoef* coef) {
    init_correction(coef->fg_correction);
}
void init_bg_col(fixcoef* coef) {
    init_correction(coef->bg_correction);
}

void copyKEYp(fixcoef* dst, const fixcoef* src) {
    if (dst == src) return;
    std::memcpy(dst, src, sizeof(fixcoef));
    // The per-render block stays with src: sharing it would free it twice. Without the table
    // the copy must not keep the kernels that read it either.
    dst->model_instance = nullptr;
    dst->simd_planes = nullptr;
    dst->kernel16 = nullptr;
    dst->kernel8 = nullptr;
}

void weightave(fixcoef* out, const fixcoef* a, const fixcoef* b, float t) {
    // Element-wise, each entry read before it is written: out may alias a or b.
    lerp_floats(out->center, a->center, b->center, 3, t);
    out->flag = 0;
    if (out != a) {
        out->spare_int1 = a->spare_int1;
        out->spare_int2 = a->spare_int2;
        std::memcpy(out->file_name1, a->file_name1, sizeof out->file_name1);
        std::memcpy(out->file_name2, a->file_name2, sizeof out->file_name2);
    }
    for (int c = 0; c < 3; ++c)
        out->back_color[c] = lerp_u16(a->back_color[c], b->back_color[c], t);
    lerp_floats(out->inner_radius, a->inner_radius, b->inner_radius, kNumAxes, t);
    lerp_floats(out->mid_radius, a->mid_radius, b->mid_radius, kNumAxes, t);
    lerp_floats(out->outer_radius, a->outer_radius, b->outer_radius, kNumAxes, t);
    lerp_floats(out->fg_correction, a->fg_correction, b->fg_correction, color_correction::count, t);
    lerp_floats(out->bg_correction, a->bg_correction, b->bg_correction, color_correction::count, t);
    for (int i = 0; i < 12; ++i) {
        out->garbwipe[i] = korv_trunc_i32(
            lerp(static_cast<float>(a->garbwipe[i]), static_cast<float>(b->garbwipe[i]), t));
    }
    // Ahead of the model blends, so that a failed model allocation leaves only the thresholds.
    out->grain_on = a->grain_on;
    out->grain_amount = lerp(a->grain_amount, b->grain_amount, t);

    korv_ensure_models();
    KorvModelTuning tuning(korv_model_tuning_lock());
    g_korvRtPlus->weightave(out, a, b, t);
    g_korvRt->weightave(out, a, b, t);
}
