/*
 * Fills a key record with what the scanline kernels read, and empties it again. The flag word
 * steers each stage: it picks the kernels, the source of the shell planes and the model type, if
 * any. Planes go first into the record's own arrays and are then copied, regrouped by shell lane,
 * into the face table, so the arrays must be complete before the copy. The model object comes
 * last, and a failure there undoes the whole preparation through the normal release.
 */
#include "engine/kernels/korvcoef_prep.h"

#include <memory>
#include <new>

#include "engine/kernels/korvproc16.h"
#include "engine/kernels/korvproc8.h"
#include "engine/kernels/korvproc_gen.h"
#include "engine/model/gen_geometry.h"
#include "engine/model/korvanta_base.h"
#include "engine/model/korvanta_rt.h"
#include "engine/model/korvanta_rtplus.h"
#include "engine/model/shell_geometry.h"

namespace {

// Classic kernels by [simd_kernel][replace_complement][ext_mask].
constexpr korv_kernel16_fn kClassic16[2][2][2] = {
    {{korvproc_0_0_0, korvproc_0_0_1}, {korvproc_0_1_0, korvproc_0_1_1}},
    {{korvproc_1_0_0, korvproc_1_0_1}, {korvproc_1_1_0, korvproc_1_1_1}},
};
constexpr korv_kernel8_fn kClassic8[2][2][2] = {
    {{korvproc8_0_0_0, korvproc8_0_0_1}, {korvproc8_0_1_0, korvproc8_0_1_1}},
    {{korvproc8_1_0_0, korvproc8_1_0_1}, {korvproc8_1_1_0, korvproc8_1_1_1}},
};
// Keys on the generated geometry, by [replace_complement][ext_mask].
constexpr korv_kernel16_fn kGenerated16[2][2] = {{korvproc_gen_0_0, korvproc_gen_0_1},
                                                 {korvproc_gen_1_0, korvproc_gen_1_1}};
constexpr korv_kernel8_fn kGenerated8[2][2] = {{korvproc8_gen_0_0, korvproc8_gen_0_1},
                                               {korvproc8_gen_1_0, korvproc8_gen_1_1}};

bool has(uint32_t flag, uint32_t bit) {
    return (flag & bit) != 0;
}

// One face's plane on one shell: normal (P2 - P0) x (P1 - P0) toward the centre, d through P0,
// and the two scalars the kernels divide with.
struct FacePlane {
    float plane[4];
    // With centre C, gap is n·(P0 - C) and dot is n·C. A kernel forms q = n·pixel - dot and takes
    // t = gap / q, so t is 1 on the plane, above 1 inside and below 1 outside. A plane 10 units
    // from the centre and a pixel 20 units out along the normal give t = 0.5.
    float gap, dot;
};

FacePlane face_plane(int face, const float radius[kNumAxes], const float centre[3]) {
    float p[9];
    gettripoint(p, face, radius, centre);
    FacePlane f;
    getnormal(f.plane, p);
    const float nx = f.plane[0], ny = f.plane[1], nz = f.plane[2];
    // The grouping of this sum and the two below is part of the result: float addition is not
    // associative, so regrouping can change the last bits and with them a pixel on a shell's edge.
    f.plane[3] = ((-nx) * p[0] - ny * p[1]) - nz * p[2];
    const float bx = centre[0], by = centre[1], bz = centre[2];
    f.gap = -(((nx * bx + f.plane[3]) + ny * by) + nz * bz);
    f.dot = (nx * bx + ny * by) + nz * bz;
    return f;
}

void store(const FacePlane& f, int k, float (&plane)[kNumFaces][4], float (&gap)[kNumFaces],
           float (&dot)[kNumFaces]) {
    for (int c = 0; c < 4; ++c) plane[k][c] = f.plane[c];
    gap[k] = f.gap;
    dot[k] = f.dot;
}

// Writes all three shells in every mode, so readers need no test of the flag; a shell that is
// switched off is a copy of the middle one. single_shell takes precedence over no_spill_shell.
void build_planes(fixcoef* key) {
    const uint32_t flag = key->flag;
    const bool single = has(flag, fixcoef_flag::single_shell);
    const bool no_spill = !single && has(flag, fixcoef_flag::no_spill_shell);
    for (int k = 0; k < kNumFaces; ++k) {
        const FacePlane mid = face_plane(k, key->mid_radius, key->center);
        const FacePlane inner = single ? mid : face_plane(k, key->inner_radius, key->center);
        const FacePlane outer =
            single || no_spill ? mid : face_plane(k, key->outer_radius, key->center);
        store(inner, k, key->inner_plane, key->inner_gap, key->inner_dot);
        store(mid, k, key->mid_plane, key->mid_gap, key->mid_dot);
        store(outer, k, key->outer_plane, key->outer_gap, key->outer_dot);
    }
}

// Face k's entry: five 4-lane vectors nx, ny, nz, dot, gap, lanes inner, outer, middle, 1.
void fill_table(const fixcoef* key, float* table) {
    for (int k = 0; k < kNumFaces; ++k) {
        // The middle shell sits in lane 2, after the outer, matching the kernels' order t_in,
        // t_out, t_mid. The middle shell's dot, for example, is e[14] and its gap e[18].
        float* e = table + k * kSimdFloatsPerFace;
        const float* planes[3] = {key->inner_plane[k], key->outer_plane[k], key->mid_plane[k]};
        const float dots[3] = {key->inner_dot[k], key->outer_dot[k], key->mid_dot[k]};
        const float gaps[3] = {key->inner_gap[k], key->outer_gap[k], key->mid_gap[k]};
        for (int lane = 0; lane < 3; ++lane) {
            for (int v = 0; v < 3; ++v) e[4 * v + lane] = planes[lane][v];
            e[12 + lane] = dots[lane];
            e[16 + lane] = gaps[lane];
        }
        for (int v = 0; v < 5; ++v) e[4 * v + 3] = 1.0f;
    }
}

// The per-render model object of a model key, translated from the record alone.
template <class Model>
KorvantaBase* make_model(fixcoef* key) {
    // The unique_ptr frees the model if translate throws; after release the record owns it.
    auto model = std::make_unique<Model>();
    model->translate(key);
    return model.release();
}

}  // namespace

KorvKernels korv_choose_kernels(uint32_t flag) {
    const bool masked = has(flag, fixcoef_flag::ext_mask);
    if (has(flag, fixcoef_flag::model_rtplus)) {
        return {masked ? korvproc_rtplus_extmask : korvproc_rtplus, nullptr};
    }
    if (has(flag, fixcoef_flag::model_rt)) {
        return {masked ? korvproc_rt_extmask : korvproc_rt, nullptr};
    }
    const int x = has(flag, fixcoef_flag::simd_kernel) ? 1 : 0;
    const int y = has(flag, fixcoef_flag::replace_complement) ? 1 : 0;
    const int z = masked ? 1 : 0;
    // Generated geometry ignores simd_kernel: only the complement and mask bits select here.
    if (has(flag, fixcoef_flag::generated_geometry)) return {kGenerated16[y][z], kGenerated8[y][z]};
    return {kClassic16[x][y][z], kClassic8[x][y][z]};
}

int korvcoef_begin(fixcoef* key) {
    // Nothing is freed here, so a record still prepared must go through korvcoef_finish first or
    // its model and table are lost.
    key->model_instance = nullptr;
    key->simd_planes = nullptr;

    key->center_tol = 1.0f;
    key->center_tol_i = 1;
    key->center_tol8 = 1.0f;
    key->center_tol8_i = 1;
    if (key->grain_on != 0) {
        // The backing test is a strict "difference < tolerance" per channel. A grain_amount of
        // 0.01 gives 656.35 on the 16-bit scale and 3.55 on the 8-bit one, truncated to 656 and 3
        // for the integer forms.
        key->center_tol = key->grain_amount * 65535.0f + 1.0f;
        key->center_tol8 = key->grain_amount * 255.0f + 1.0f;
        key->center_tol_i = korv_trunc_i32(key->center_tol);
        key->center_tol8_i = korv_trunc_i32(key->center_tol8);
    }

    const KorvKernels kernels = korv_choose_kernels(key->flag);
    key->kernel16 = kernels.kernel16;
    key->kernel8 = kernels.kernel8;

    for (int c = 0; c < 3; ++c) key->prepared_center[c] = key->center[c];
    // The planes of the faces the key's lookup finds; the generated tables are built on this
    // first need.
    if (has(key->flag, fixcoef_flag::generated_geometry)) {
        korvcoef_libkorv4(key);
    } else {
        build_planes(key);
    }

    key->simd_planes = alloc_simd_planes();
    if (key->simd_planes) {
        // A null kernel8 marks a model key, which therefore keeps its kernel16 even without a
        // table.
        fill_table(key, key->simd_planes);
    } else if (key->kernel8) {
        // Without the table the classic kernels cannot run; key_npm needs only the planes.
        key->kernel16 = nullptr;
        key->kernel8 = nullptr;
    }

    try {
        // Same precedence as in korv_choose_kernels, so the model object matches the chosen
        // kernel.
        if (has(key->flag, fixcoef_flag::model_rtplus)) {
            key->model_instance = make_model<KorvantaRTPlus>(key);
        } else if (has(key->flag, fixcoef_flag::model_rt)) {
            key->model_instance = make_model<KorvantaRT>(key);
        }
    } catch (...) {
        korvcoef_finish(key);
        return kKorvPrepNoModel;
    }
    return kKorvPrepared;
}

int korvcoef_finish(fixcoef* key) {
    // Release comes before the clearing below, while the record still holds the pointers to free.
    release_prepared(key);
    key->model_instance = nullptr;
    key->simd_planes = nullptr;
    key->kernel16 = nullptr;
    key->kernel8 = nullptr;
    return 1;
}
