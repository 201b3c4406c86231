/*
 * Keys scanline runs for records with generated faces, at 16 bits with alpha in the pixel and at 8
 * bits with a separate alpha plane. Each exported entry fixes the foreground and matte choices as
 * template arguments of gen_kernel or gen_kernel8, which turn away unusable arguments and let the
 * source stand in for an absent key input. A record with simd_planes then goes through
 * run_generated to the shared scalar runner; one without is keyed pixel by pixel with key_npm.
 */
#include "engine/kernels/korvproc_gen.h"

#include "engine/kernels/key_npm.h"
#include "engine/kernels/korvkernel_run.h"

namespace {

using korv_kernel::RunArgs;

// Maps 0..255 onto the full 0..65535 by repeating the byte: 128 becomes 32896 (0x8080) and 255
// becomes 65535. Shifting right by 8 therefore gives the same byte back.
uint16_t widen(uint8_t v) {
    return static_cast<uint16_t>(v * 257);
}
pixeli widen(const pixel_bgr8& p, uint16_t a) {
    return {widen(p.r), widen(p.g), widen(p.b), a};
}

// Without a face table: key_npm per pixel, the matte removing or scaling it when masked.
void key_per_pixel(const pixeli* source, const pixeli* keyInput, const pixeli* plate,
                   const pixeli* matte, pixeli* output, int count, fixcoef* coef, bool masked) {
    for (int i = 0; i < count; ++i) {
        // Stays 0 without masking or without a matte, which skips both the removal and the scaling
        // below.
        const uint16_t m = masked && matte ? matte[i].g : 0;
        // Written in full and without calling key_npm, so a removed pixel is transparent black
        // whatever the output held before.
        if (m == 65535) {
            output[i] = {0, 0, 0, 0};
            continue;
        }
        key_npm(source + i, keyInput + i, plate ? plate + i : nullptr, output + i, coef);
        if (m != 0) {
            output[i].a = static_cast<uint16_t>(static_cast<float>(output[i].a) *
                                                static_cast<float>(65535 - m) * kKorv16ToUnit);
        }
    }
}

// The same at 8 bits: each pixel widened, keyed and narrowed to its high bytes.
void key_per_pixel8(const pixel_bgr8* source, const pixel_bgr8* keyInput, const pixel_bgr8* plate,
                    const pixel_bgr8* matte, pixel_bgr8* output, unsigned char* alpha, int count,
                    fixcoef* coef) {
    for (int i = 0; i < count; ++i) {
        // Source, key and plate are copied before output[i] is written, but matte[i] is read after
        // it, so the matte must not share the output buffer.
        const pixeli s = widen(source[i], 0), k = widen(keyInput[i], 0);
        const pixeli p = plate ? widen(plate[i], 0) : pixeli{0, 0, 0, 0};
        // Starts from the current output and alpha, so key_npm is given the old pixel just as it
        // is in the 16-bit loop.
        pixeli res = widen(output[i], widen(alpha[i]));
        key_npm(&s, &k, plate ? &p : nullptr, &res, coef);
        output[i] = {static_cast<uint8_t>(res.b >> 8), static_cast<uint8_t>(res.g >> 8),
                     static_cast<uint8_t>(res.r >> 8)};
        const int a = res.a >> 8;
        // The product is truncated: alpha 200 under a matte of 55 gives 200 * (200 / 255), about
        // 156.9, stored as 156. A matte of 255 brings alpha to 0 but leaves the keyed colour in
        // output, unlike the 16-bit loop, which clears it.
        alpha[i] = static_cast<unsigned char>(
            matte ? static_cast<int>(static_cast<float>(a) *
                                     (static_cast<float>(255 - matte[i].g) * 0.003921569f))
                  : a);
    }
}

template <class Px>
void run_generated(const RunArgs<Px>& args, fixcoef* coef, bool foreground, bool masked) {
    korv_kernel::KeyRun run = korv_kernel::make_run<Px>(coef, foreground, masked);
    // Has to be set before run_reference, since it selects the lookup on the generated faces.
    run.generated = coef;
    korv_kernel::run_reference(run, args);
}

template <bool Foreground, bool Masked>
void gen_kernel(const pixeli* source, const pixeli* keyInput, const pixeli* plate,
                const pixeli* matte, pixeli* output, int count, fixcoef* coef) {
    if (!source || !output || !coef || count < 1) return;
    if (!keyInput) keyInput = source;
    if (!coef->simd_planes) {
        key_per_pixel(source, keyInput, plate, matte, output, count, coef, Masked);
        return;
    }
    run_generated<pixeli>({source, keyInput, plate, matte, output, nullptr, count}, coef,
                          Foreground, Masked);
}

template <bool Foreground, bool Masked>
void gen_kernel8(const pixel_bgr8* source, const pixel_bgr8* keyInput, const pixel_bgr8* plate,
                 const pixel_bgr8* matte, pixel_bgr8* output, unsigned char* alpha, int count,
                 fixcoef* coef) {
    if (!source || !output || !alpha || !coef || count < 1) return;
    if (!keyInput) keyInput = source;
    if (!coef->simd_planes) {
        // key_per_pixel8 has no masked flag and goes by the pointer alone, so an unmasked kernel
        // must drop the matte here.
        key_per_pixel8(source, keyInput, plate, Masked ? matte : nullptr, output, alpha, count,
                       coef);
        return;
    }
    run_generated<pixel_bgr8>({source, keyInput, plate, matte, output, alpha, count}, coef,
                              Foreground, Masked);
}

}  // namespace

// Without a face table the first digit has no effect, because key_per_pixel is not told about
// Foreground.
void korvproc_gen_0_0(const pixeli* s, const pixeli* k, const pixeli* p, const pixeli* m, pixeli* o,
                      int n, fixcoef* c) {
    gen_kernel<false, false>(s, k, p, m, o, n, c);
}
void korvproc_gen_0_1(const pixeli* s, const pixeli* k, const pixeli* p, const pixeli* m, pixeli* o,
                      int n, fixcoef* c) {
    gen_kernel<false, true>(s, k, p, m, o, n, c);
}
void korvproc_gen_1_0(const pixeli* s, const pixeli* k, const pixeli* p, const pixeli* m, pixeli* o,
                      int n, fixcoef* c) {
    gen_kernel<true, false>(s, k, p, m, o, n, c);
}
void korvproc_gen_1_1(const pixeli* s, const pixeli* k, const pixeli* p, const pixeli* m, pixeli* o,
                      int n, fixcoef* c) {
    gen_kernel<true, true>(s, k, p, m, o, n, c);
}

void korvproc8_gen_0_0(const pixel_bgr8* s, const pixel_bgr8* k, const pixel_bgr8* p,
                       const pixel_bgr8* m, pixel_bgr8* o, unsigned char* a, int n, fixcoef* c) {
    gen_kernel8<false, false>(s, k, p, m, o, a, n, c);
}
void korvproc8_gen_0_1(const pixel_bgr8* s, const pixel_bgr8* k, const pixel_bgr8* p,
                       const pixel_bgr8* m, pixel_bgr8* o, unsigned char* a, int n, fixcoef* c) {
    gen_kernel8<false, true>(s, k, p, m, o, a, n, c);
}
void korvproc8_gen_1_0(const pixel_bgr8* s, const pixel_bgr8* k, const pixel_bgr8* p,
                       const pixel_bgr8* m, pixel_bgr8* o, unsigned char* a, int n, fixcoef* c) {
    gen_kernel8<true, false>(s, k, p, m, o, a, n, c);
}
void korvproc8_gen_1_1(const pixel_bgr8* s, const pixel_bgr8* k, const pixel_bgr8* p,
                       const pixel_bgr8* m, pixel_bgr8* o, unsigned char* a, int n, fixcoef* c) {
    gen_kernel8<true, true>(s, k, p, m, o, a, n, c);
}
