/*
 * Keys runs of 16-bit pixels and holds the process-wide choice of vector path. korvproc hands a
 * run to the record's kernel16 or, without one, to key_npm pixel by pixel. The classic entries
 * share one template, which builds a run from the record's prepared planes and falls back to the
 * per-pixel loop when there are none. The RT and RT+ entries go to the model object in the record
 * instead. Only korvproc_procd_nm assigns to a field of the record, and it restores the old value
 * before returning.
 */
#include "engine/kernels/korvproc16.h"

#include "engine/kernels/key_npm.h"
#include "engine/kernels/korvkernel_run.h"
#include "engine/model/korvanta_rt.h"
#include "engine/model/korvanta_rtplus.h"

namespace {

using korv_kernel::RunArgs;

// A CPU with avx512f but not avx512bw fails the first case, so usable moves on to avx2. The
// default covers scalar and sse2; its unconditional true is what ends the loop in usable.
bool supported(KorvKernelPath path) {
    __builtin_cpu_init();  // may run before the CPU model's own constructor
    switch (path) {
        case KorvKernelPath::avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
        case KorvKernelPath::avx2:
            return __builtin_cpu_supports("avx2");
        default:
            return true;  // the x86-64 baseline
    }
}

// The path asked for, or the widest narrower one this CPU runs.
KorvKernelPath usable(KorvKernelPath wanted) {
    // A value outside the enum counts as a request for the widest path. The loop below steps down
    // by subtracting 1, so the enumerators must stay ordered from narrow to wide: avx512 on a CPU
    // with only AVX2 becomes avx2 after one step.
    if (wanted < KorvKernelPath::scalar || wanted > KorvKernelPath::avx512) {
        wanted = KorvKernelPath::avx512;
    }
    while (!supported(wanted)) wanted = static_cast<KorvKernelPath>(static_cast<int>(wanted) - 1);
    return wanted;
}

KorvKernelPath widest_path() {
    return usable(KorvKernelPath::avx512);
}

// Set during dynamic initialisation. A static initialiser elsewhere that runs earlier reads the
// zero value, which is scalar and runs on any CPU.
KorvKernelPath g_path = widest_path();

// a * (65535 - m) / 65535 as the matte passes compute it: both factors in single
// precision, multiplied left to right.
uint16_t scale_by_matte(uint16_t a, uint16_t m) {
    // The float product also avoids int overflow: 65535 * 65534 does not fit in 32 signed bits.
    // The cast drops the fraction instead of rounding.
    return static_cast<uint16_t>(static_cast<float>(a) * static_cast<float>(65535 - m) *
                                 kKorv16ToUnit);
}

// key_npm over a run; with `masked` and a matte, the matte removes or scales each pixel.
void key_run_per_pixel(const pixeli* source, const pixeli* keyInput, const pixeli* plate,
                       const pixeli* matte, pixeli* output, int count, fixcoef* coef, bool masked) {
    for (int i = 0; i < count; ++i) {
        // The matte is read before output[i] is written. Without the pass m is 0, which leaves the
        // alpha exactly as key_npm wrote it.
        const uint16_t m = masked && matte ? matte[i].g : 0;
        if (m == 65535) {
            output[i] = {0, 0, 0, 0};
            continue;
        }
        // A null plate has to stay null for each pixel; plate + i would turn it into a pointer
        // that no longer tests as null.
        key_npm(source + i, keyInput + i, plate ? plate + i : nullptr, output + i, coef);
        if (m != 0) output[i].a = scale_by_matte(output[i].a, m);
    }
}

template <bool Foreground, bool Masked>
void classic_kernel(const pixeli* source, const pixeli* keyInput, const pixeli* plate,
                    const pixeli* matte, pixeli* output, int count, fixcoef* coef) {
    if (!source || !output || !coef || count < 1) return;
    if (!keyInput) keyInput = source;
    // Without planes there is nothing to build a run from. Foreground plays no part in this
    // fallback, since key_npm works from the record, but Masked still decides on the matte, not
    // the record's ext_mask flag.
    if (!coef->simd_planes) {
        key_run_per_pixel(source, keyInput, plate, matte, output, count, coef, Masked);
        return;
    }
    // The null is the separate alpha array that the 8-bit runs fill; a pixeli carries its own
    // alpha.
    const RunArgs<pixeli> args = {source, keyInput, plate, matte, output, nullptr, count};
    korv_kernel::run_on_path(korv_kernel::make_run<pixeli>(coef, Foreground, Masked), args);
}

// The record's own model, translated from it when it was prepared. A record not prepared for
// this model keys nothing: its run comes out transparent black.
template <class Model>
Model* prepared_model(pixeli* output, int count, fixcoef* coef) {
    // The cast gives null both for an empty model_instance and for a model of another type, so an
    // RT entry can't run on an RT+ record unless one class derives from the other.
    Model* model = coef ? dynamic_cast<Model*>(coef->model_instance) : nullptr;
    if (!model && output) {
        for (int i = 0; i < count; ++i) output[i] = {0, 0, 0, 0};
    }
    return model;
}

}  // namespace

KorvKernelPath korv_kernel_path() {
    return g_path;
}

KorvKernelPath korv_set_kernel_path(KorvKernelPath wanted) {
    // A plain variable without a lock: a change while another thread reads it would be a data
    // race.
    g_path = usable(wanted);
    return g_path;
}

int korvproc(const pixeli* source, const pixeli* /*background*/, const pixeli* keyInput,
             const pixeli* plate, const pixeli* matte, pixeli* output, int count, fixcoef* coef) {
    if (!source || !output || !coef || count < 1) return 1;
    // Done before the dispatch, so the kernel and the per-pixel loop both receive a non-null key
    // input.
    if (!keyInput) keyInput = source;
    if (coef->kernel16) {
        coef->kernel16(source, keyInput, plate, matte, output, count, coef);
        return 1;
    }
    // With no kernel to fix the choice at compile time, the ext_mask bit decides here whether the
    // matte counts.
    key_run_per_pixel(source, keyInput, plate, matte, output, count, coef,
                      (coef->flag & fixcoef_flag::ext_mask) != 0);
    return 1;
}

// The second digit becomes Foreground and the third Masked. The first is not passed on, so
// korvproc_1_Y_Z runs the same instantiation as korvproc_0_Y_Z.
void korvproc_0_0_0(const pixeli* s, const pixeli* k, const pixeli* p, const pixeli* m, pixeli* o,
                    int n, fixcoef* c) {
    classic_kernel<false, false>(s, k, p, m, o, n, c);
}
void korvproc_0_0_1(const pixeli* s, const pixeli* k, const pixeli* p, const pixeli* m, pixeli* o,
                    int n, fixcoef* c) {
    classic_kernel<false, true>(s, k, p, m, o, n, c);
}
void korvproc_0_1_0(const pixeli* s, const pixeli* k, const pixeli* p, const pixeli* m, pixeli* o,
                    int n, fixcoef* c) {
    classic_kernel<true, false>(s, k, p, m, o, n, c);
}
void korvproc_0_1_1(const pixeli* s, const pixeli* k, const pixeli* p, const pixeli* m, pixeli* o,
                    int n, fixcoef* c) {
    classic_kernel<true, true>(s, k, p, m, o, n, c);
}
void korvproc_1_0_0(const pixeli* s, const pixeli* k, const pixeli* p, const pixeli* m, pixeli* o,
                    int n, fixcoef* c) {
    classic_kernel<false, false>(s, k, p, m, o, n, c);
}
void korvproc_1_0_1(const pixeli* s, const pixeli* k, const pixeli* p, const pixeli* m, pixeli* o,
                    int n, fixcoef* c) {
    classic_kernel<false, true>(s, k, p, m, o, n, c);
}
void korvproc_1_1_0(const pixeli* s, const pixeli* k, const pixeli* p, const pixeli* m, pixeli* o,
                    int n, fixcoef* c) {
    classic_kernel<true, false>(s, k, p, m, o, n, c);
}
void korvproc_1_1_1(const pixeli* s, const pixeli* k, const pixeli* p, const pixeli* m, pixeli* o,
                    int n, fixcoef* c) {
    classic_kernel<true, true>(s, k, p, m, o, n, c);
}

void korvproc_rt(const pixeli* source, const pixeli* keyInput, const pixeli* plate,
                 const pixeli* /*matte*/, pixeli* output, int count, fixcoef* coef) {
    if (KorvantaRT* model = prepared_model<KorvantaRT>(output, count, coef)) {
        model->pixelproc(source, keyInput, plate, output, coef, count);
    }
}

void korvproc_rt_extmask(const pixeli* source, const pixeli* keyInput, const pixeli* plate,
                         const pixeli* matte, pixeli* output, int count, fixcoef* coef) {
    KorvantaRT* model = prepared_model<KorvantaRT>(output, count, coef);
    if (!model) return;
    // KorvantaRT has a separate method for runs with a matte, so a null one is sorted out here;
    // the RT+ pixelproc takes the matte as an argument, null included.
    if (matte) {
        model->pixelproc_mask(source, keyInput, plate, matte, output, coef, count);
    } else {
        model->pixelproc(source, keyInput, plate, output, coef, count);
    }
}

void korvproc_rtplus(const pixeli* source, const pixeli* keyInput, const pixeli* plate,
                     const pixeli* /*matte*/, pixeli* output, int count, fixcoef* coef) {
    if (KorvantaRTPlus* model = prepared_model<KorvantaRTPlus>(output, count, coef)) {
        model->pixelproc(source, keyInput, plate, nullptr, output, coef, count);
    }
}

void korvproc_rtplus_extmask(const pixeli* source, const pixeli* keyInput, const pixeli* plate,
                             const pixeli* matte, pixeli* output, int count, fixcoef* coef) {
    if (KorvantaRTPlus* model = prepared_model<KorvantaRTPlus>(output, count, coef)) {
        model->pixelproc(source, keyInput, plate, matte, output, coef, count);
    }
}

int korvproc_procd(const pixeli* in, pixeli* output, int count, fixcoef* coef) {
    if (!in || !output) return 0;
    for (int i = 0; i < count; ++i) key_npm_procd(in + i, output + i, coef);
    return 0;
}

int korvproc_procd_nm(const pixeli* in, pixeli* output, int count, fixcoef* coef) {
    if (!coef) return 1;
    // Saved whole, because the assignment below drops every other bit, ext_mask among them.
    // kernel16 is not touched, so a record that has a kernel still runs it.
    const uint32_t saved = coef->flag;
    // The geometry bit stays: it names the faces the record's planes were prepared on.
    coef->flag = fixcoef_flag::replace_complement | (saved & fixcoef_flag::generated_geometry);
    // The input doubles as the plate. The null key input becomes the source inside korvproc, and
    // the null matte means no alpha scaling.
    korvproc(in, nullptr, in, in, nullptr, output, count, coef);
    coef->flag = saved;
    return 1;
}
