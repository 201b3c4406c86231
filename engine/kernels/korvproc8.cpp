/*
 * Keys runs of 8-bit BGR pixels whose alpha goes to a separate byte array. korvproc_8 calls the
 * record's kernel8 or, without one, widens each pixel to 16 bits, keys it with key_npm and narrows
 * the result. The fixed entries share one template that runs on the record's prepared planes and
 * uses the same widening loop when there are none. Entries for generated geometry go straight to
 * the scalar reference form, the others to the path currently selected.
 */
#include "engine/kernels/korvproc8.h"

#include "engine/kernels/key_npm.h"
#include "engine/kernels/korvkernel_run.h"
#include "engine/kernels/korvproc16.h"
#include "engine/kernels/korvproc_gen.h"

namespace {

using korv_kernel::RunArgs;

// Multiplying by 257 repeats the byte in both halves, so 0 gives 0, 255 gives 65535 and 0x5A gives
// 0x5A5A. Taking the high byte later returns exactly the value that went in.
uint16_t widen(uint8_t v) {
    return static_cast<uint16_t>(v * 257);
}
pixeli widen(const pixel_bgr8& p, uint16_t a) {
    return {widen(p.r), widen(p.g), widen(p.b), a};
}

// Each pixel widened to 16 bits, keyed with key_npm and narrowed to its high bytes. A pixel the
// key leaves untouched (a model key without its model object) keeps its output bytes.
void key_run_widened(const pixel_bgr8* source, const pixel_bgr8* keyInput, const pixel_bgr8* plate,
                     const pixel_bgr8* matte, pixel_bgr8* output, unsigned char* alpha, int count,
                     fixcoef* coef) {
    // Both are needed: even an entry compiled with Masked ignores its matte here when the record's
    // flag lacks ext_mask.
    const bool masked = (coef->flag & fixcoef_flag::ext_mask) && matte;
    for (int i = 0; i < count; ++i) {
        // Copies are taken before output[i] is written, so source and key input may be the output
        // array.
        const pixeli s = widen(source[i], 0), k = widen(keyInput[i], 0);
        const pixeli p = plate ? widen(plate[i], 0) : pixeli{0, 0, 0, 0};
        // Seeded with the present output and alpha, because key_npm may leave the result
        // unwritten; widening and narrowing then give the same bytes back.
        pixeli res = widen(output[i], widen(alpha[i]));
        key_npm(&s, &k, plate ? &p : nullptr, &res, coef);
        // Listed blue first to match the member order of pixel_bgr8. The shift truncates: 0xFEFF
        // becomes 0xFE.
        output[i] = {static_cast<uint8_t>(res.b >> 8), static_cast<uint8_t>(res.g >> 8),
                     static_cast<uint8_t>(res.r >> 8)};
        const int a = res.a >> 8;
        // Scales by (255 - m) / 255 and truncates: alpha 200 with matte 55 gives 156.86, stored as
        // 156. Matte 0 keeps the alpha and 255 makes it 0, while the colours stay as keyed; the
        // 16-bit per-pixel loop clears them as well. matte[i] is read after output[i] is written,
        // so the matte must not share the output array.
        alpha[i] = static_cast<unsigned char>(
            masked ? static_cast<int>(static_cast<float>(a) *
                                      (static_cast<float>(255 - matte[i].g) * 0.003921569f))
                   : a);
    }
}

// `Generated`: the key is on the generated geometry, whose faces only the scalar form looks up.
template <bool Foreground, bool Masked, bool Generated = false>
void classic_kernel8(const pixel_bgr8* source, const pixel_bgr8* keyInput, const pixel_bgr8* plate,
                     const pixel_bgr8* matte, pixel_bgr8* output, unsigned char* alpha, int count,
                     fixcoef* coef) {
    if (!source || !output || !alpha || !coef || count < 1) return;
    if (!keyInput) keyInput = source;
    // Tested before Generated, so a generated-geometry entry without planes also takes the
    // widening loop. An unmasked entry passes a null matte, which switches the scaling off
    // whatever the flag says.
    if (!coef->simd_planes) {
        key_run_widened(source, keyInput, plate, Masked ? matte : nullptr, output, alpha, count,
                        coef);
        return;
    }
    const RunArgs<pixel_bgr8> args = {source, keyInput, plate, matte, output, alpha, count};
    korv_kernel::KeyRun run = korv_kernel::make_run<pixel_bgr8>(coef, Foreground, Masked);
    if constexpr (Generated) {
        // make_run isn't told about the geometry, so the record is attached afterwards, before the
        // run starts. Skipping run_on_path means korv_set_kernel_path has no effect on these runs.
        run.generated = coef;
        korv_kernel::run_reference(run, args);
    } else {
        korv_kernel::run_on_path(run, args);
    }
}

}  // namespace

int korvproc_8(const pixel_bgr8* source, const pixel_bgr8* /*background*/,
               const pixel_bgr8* keyInput, const pixel_bgr8* plate, const pixel_bgr8* matte,
               pixel_bgr8* output, unsigned char* alpha, int count, fixcoef* coef) {
    // Returns 1 here too, so the result doesn't tell a caller whether anything was keyed.
    if (!source || !output || !alpha || !coef || count < 1) return 1;
    if (!keyInput) keyInput = source;
    if (coef->kernel8) {
        coef->kernel8(source, keyInput, plate, matte, output, alpha, count, coef);
    } else {
        // The matte is passed on unconditionally because key_run_widened checks the ext_mask flag
        // itself.
        key_run_widened(source, keyInput, plate, matte, output, alpha, count, coef);
    }
    return 1;
}

// Digits map as in the 16-bit entries: the second is Foreground, the third Masked, and the first
// changes nothing.
void korvproc8_0_0_0(const pixel_bgr8* s, const pixel_bgr8* k, const pixel_bgr8* p,
                     const pixel_bgr8* m, pixel_bgr8* o, unsigned char* a, int n, fixcoef* c) {
    classic_kernel8<false, false>(s, k, p, m, o, a, n, c);
}
void korvproc8_0_0_1(const pixel_bgr8* s, const pixel_bgr8* k, const pixel_bgr8* p,
                     const pixel_bgr8* m, pixel_bgr8* o, unsigned char* a, int n, fixcoef* c) {
    classic_kernel8<false, true>(s, k, p, m, o, a, n, c);
}
void korvproc8_0_1_0(const pixel_bgr8* s, const pixel_bgr8* k, const pixel_bgr8* p,
                     const pixel_bgr8* m, pixel_bgr8* o, unsigned char* a, int n, fixcoef* c) {
    classic_kernel8<true, false>(s, k, p, m, o, a, n, c);
}
void korvproc8_0_1_1(const pixel_bgr8* s, const pixel_bgr8* k, const pixel_bgr8* p,
                     const pixel_bgr8* m, pixel_bgr8* o, unsigned char* a, int n, fixcoef* c) {
    classic_kernel8<true, true>(s, k, p, m, o, a, n, c);
}
void korvproc8_1_0_0(const pixel_bgr8* s, const pixel_bgr8* k, const pixel_bgr8* p,
                     const pixel_bgr8* m, pixel_bgr8* o, unsigned char* a, int n, fixcoef* c) {
    classic_kernel8<false, false>(s, k, p, m, o, a, n, c);
}
void korvproc8_1_0_1(const pixel_bgr8* s, const pixel_bgr8* k, const pixel_bgr8* p,
                     const pixel_bgr8* m, pixel_bgr8* o, unsigned char* a, int n, fixcoef* c) {
    classic_kernel8<false, true>(s, k, p, m, o, a, n, c);
}
void korvproc8_1_1_0(const pixel_bgr8* s, const pixel_bgr8* k, const pixel_bgr8* p,
                     const pixel_bgr8* m, pixel_bgr8* o, unsigned char* a, int n, fixcoef* c) {
    classic_kernel8<true, false>(s, k, p, m, o, a, n, c);
}
void korvproc8_1_1_1(const pixel_bgr8* s, const pixel_bgr8* k, const pixel_bgr8* p,
                     const pixel_bgr8* m, pixel_bgr8* o, unsigned char* a, int n, fixcoef* c) {
    classic_kernel8<true, true>(s, k, p, m, o, a, n, c);
}

// Here the two digits are Foreground and Masked, and the third template argument selects the
// scalar form. A record prepared on the generated faces needs these entries, because the plain
// ones leave run.generated as make_run set it.
void korvproc8_gen_0_0(const pixel_bgr8* s, const pixel_bgr8* k, const pixel_bgr8* p,
                       const pixel_bgr8* m, pixel_bgr8* o, unsigned char* a, int n, fixcoef* c) {
    classic_kernel8<false, false, true>(s, k, p, m, o, a, n, c);
}
void korvproc8_gen_0_1(const pixel_bgr8* s, const pixel_bgr8* k, const pixel_bgr8* p,
                       const pixel_bgr8* m, pixel_bgr8* o, unsigned char* a, int n, fixcoef* c) {
    classic_kernel8<false, true, true>(s, k, p, m, o, a, n, c);
}
void korvproc8_gen_1_0(const pixel_bgr8* s, const pixel_bgr8* k, const pixel_bgr8* p,
                       const pixel_bgr8* m, pixel_bgr8* o, unsigned char* a, int n, fixcoef* c) {
    classic_kernel8<true, false, true>(s, k, p, m, o, a, n, c);
}
void korvproc8_gen_1_1(const pixel_bgr8* s, const pixel_bgr8* k, const pixel_bgr8* p,
                       const pixel_bgr8* m, pixel_bgr8* o, unsigned char* a, int n, fixcoef* c) {
    classic_kernel8<true, true, true>(s, k, p, m, o, a, n, c);
}
