// 16-bit scanline kernels: key a run of consecutive pixels held in parallel arrays with the
// kernel korvcoef_begin chose for the record.
//
// Run arguments, all arrays of `count` pixeli starting at the run's first pixel:
//   source     colours keyed and written out
//   key input  pixels tested against the key (the source itself, or a filtered copy); null
//              counts as the source
//   plate      replacement colours (background behind the foreground); read only by the replace
//              kernels when flag has neither replace_color nor replace_complement; null counts
//              as black
//   matte      external matte, value in G, 65535 removes the pixel; null when there is none
//   output     receives R, G, B, A; may be the source array itself
//
// The classic kernels korvproc_X_Y_Z (X simd_kernel, Y replace_complement, Z ext_mask) all
// compute the same thing whatever X: the replace kernel (Y 0) or the foreground kernel (Y 1),
// followed by the matte pass when Z is 1 and a matte is given. Every output pixel is written:
// a pixel whose matte value is 65535 is transparent (replace kernels: the replacement colour
// with alpha 0; foreground kernels: (0, 0, 0, 0)), also in the kernels without the pass. A
// record without a face table (never prepared, released, or its table could not be allocated)
// is keyed pixel by pixel with key_npm, as korvproc does without a kernel.
//
// The kernels only read the record; any number of threads may key disjoint runs of one frame
// with the same prepared record.
#pragma once

#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"

// Keys one run with the record's kernel16 (the background argument is not read). Without a
// kernel: key_npm per pixel; with ext_mask and a matte, a matte value of 65535 gives
// (0, 0, 0, 0) and any other non-zero value scales the alpha by (65535 - m) / 65535.
// count below 1, or a null source or output, does nothing. Returns 1.
int korvproc(const pixeli* source, const pixeli* background, const pixeli* keyInput,
             const pixeli* plate, const pixeli* matte, pixeli* output, int count, fixcoef* coef);

// The classic kernels (reached through kernel16).
void korvproc_0_0_0(const pixeli* source, const pixeli* keyInput, const pixeli* plate,
                    const pixeli* matte, pixeli* output, int count, fixcoef* coef);
void korvproc_0_0_1(const pixeli* source, const pixeli* keyInput, const pixeli* plate,
                    const pixeli* matte, pixeli* output, int count, fixcoef* coef);
void korvproc_0_1_0(const pixeli* source, const pixeli* keyInput, const pixeli* plate,
                    const pixeli* matte, pixeli* output, int count, fixcoef* coef);
void korvproc_0_1_1(const pixeli* source, const pixeli* keyInput, const pixeli* plate,
                    const pixeli* matte, pixeli* output, int count, fixcoef* coef);
void korvproc_1_0_0(const pixeli* source, const pixeli* keyInput, const pixeli* plate,
                    const pixeli* matte, pixeli* output, int count, fixcoef* coef);
void korvproc_1_0_1(const pixeli* source, const pixeli* keyInput, const pixeli* plate,
                    const pixeli* matte, pixeli* output, int count, fixcoef* coef);
void korvproc_1_1_0(const pixeli* source, const pixeli* keyInput, const pixeli* plate,
                    const pixeli* matte, pixeli* output, int count, fixcoef* coef);
void korvproc_1_1_1(const pixeli* source, const pixeli* keyInput, const pixeli* plate,
                    const pixeli* matte, pixeli* output, int count, fixcoef* coef);

// The RT and RT+ span entries: hand the run to the record's own model object
// (model_instance, made and translated by korvcoef_begin), so that preparing another record
// never changes what this one keys; a record without a model of that kind gives transparent
// black (0, 0, 0, 0) for every pixel of the run. korvproc_rt passes no matte;
// korvproc_rt_extmask passes the matte when there is one; korvproc_rtplus passes none and
// korvproc_rtplus_extmask passes it on (null or not).
void korvproc_rt(const pixeli* source, const pixeli* keyInput, const pixeli* plate,
                 const pixeli* matte, pixeli* output, int count, fixcoef* coef);
void korvproc_rt_extmask(const pixeli* source, const pixeli* keyInput, const pixeli* plate,
                         const pixeli* matte, pixeli* output, int count, fixcoef* coef);
void korvproc_rtplus(const pixeli* source, const pixeli* keyInput, const pixeli* plate,
                     const pixeli* matte, pixeli* output, int count, fixcoef* coef);
void korvproc_rtplus_extmask(const pixeli* source, const pixeli* keyInput, const pixeli* plate,
                             const pixeli* matte, pixeli* output, int count, fixcoef* coef);

// key_npm_procd on each of count pixels (in place allowed). Returns 0.
int korvproc_procd(const pixeli* in, pixeli* output, int count, fixcoef* coef);
// korvproc(in, null, in, in, null, output, count, coef) with the flag word set to
// replace_complement (and generated_geometry when the record has it: the planes were prepared
// on those faces) for the call and put back afterwards. Writes the record's flag: not to be
// run while another thread keys with the same record. Returns 1.
int korvproc_procd_nm(const pixeli* in, pixeli* output, int count, fixcoef* coef);

// How the classic kernels run. All paths give the same outputs on every pixel; scalar is the
// reference form, one pixel at a time; sse2 is the x86-64 baseline; avx2 and avx512 (F and BW)
// need the CPU features. The process starts on the widest path the CPU supports.
enum class KorvKernelPath { scalar, sse2, avx2, avx512 };
KorvKernelPath korv_kernel_path();
// For tests and benchmarks: selects a path, or the widest narrower one the CPU supports, and
// returns the one in effect. Not to be called while frames are keyed.
KorvKernelPath korv_set_kernel_path(KorvKernelPath wanted);
