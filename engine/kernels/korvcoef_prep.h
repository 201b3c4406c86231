// Per-render preparation of a key record: turns the editable key (centre, flag, radii, grain
// settings) into the block the kernels read (tolerances, the chosen kernels, the plane of every
// face of every shell, the aligned face table, the per-render RT or RT+ model object), and
// releases it again. Every korvcoef_begin is paired with a korvcoef_finish on the same record;
// the record's centre, radii and flag must not change in between.
#pragma once

#include "engine/model/fixcoef.h"

// Results of korvcoef_begin.
inline constexpr int kKorvPrepared = 1;
// The RT or RT+ model object could not be made. The record is left unprepared (no kernels, no
// model object, no face table): korvproc then keys nothing through the model and leaves the
// output as it was, and korvcoef_finish is still safe.
inline constexpr int kKorvPrepNoModel = -1;

// Prepares the record. Steps, in order: centre tolerances (grain_on non-zero widens them by
// grain_amount); kernel16 / kernel8 from the flag; prepared_center; the planes, gaps and dots of
// all 128 faces of the three shells (single_shell: all from the middle radii; no_spill_shell:
// the outer from the middle); the aligned face table; the model object.
//
// The model bits are exclusive here: model_rtplus wins over model_rt. With neither, the
// classic kernels korvproc_X_Y_Z / korvproc8_X_Y_Z are chosen (X simd_kernel, Y
// replace_complement, Z ext_mask). When the face table cannot be allocated the record keeps no
// table and no kernel, so korvproc and korvproc_8 key every pixel with key_npm, which reads the
// record's own plane arrays; the result is still kKorvPrepared.
// Flag generated_geometry: the planes are those of the generated faces (the tables built on
// this first need, once per process and safely from any thread), and the classic kernels give
// way to korvproc_gen_Y_Z / korvproc8_gen_Y_Z (engine/kernels/korvproc_gen.h), which look the
// faces up in the generated geometry; the model kernels stay as they are.
// Returns kKorvPrepared, or kKorvPrepNoModel (see above). Never throws.
int korvcoef_begin(fixcoef* key);

// Releases the model object (through its virtual destructor, whatever the flag says now) and
// the face table, and clears the kernel choice, so a released record can never be keyed
// through a freed table. Safe on an unprepared record. Returns 1.
int korvcoef_finish(fixcoef* key);

// The kernels korvcoef_begin chooses for a flag word (kernel8 null for the RT and RT+ models).
struct KorvKernels {
    korv_kernel16_fn kernel16;
    korv_kernel8_fn kernel8;
};
KorvKernels korv_choose_kernels(uint32_t flag);
