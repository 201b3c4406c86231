// Frame drivers: key one whole frame with one prepared coefficient record, running the stages
// around the scanline kernels in a fixed order (adjust lighting, garbage-matte shapes, the
// replacement plate, grain removal, the working rectangle, the kernel on worker threads where
// allowed, the fill of fully transparent pixels).
//
// The caller prepares the record with korvcoef_begin before the call and releases it with
// korvcoef_finish after it. Frames are width x height pixels, rows without gaps. The record's
// flag word is the same after the call as before it, on every path.
//
// Every driver returns a status: kKorvOk, or a negative code below. On failure every
// temporary frame has been released and the output's content is unspecified; the caller must
// not show it.
#pragma once

#include <cstdint>

#include "engine/drivers/korv_thread.h"
#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"

inline constexpr int kKorvOk = 1;
inline constexpr int kKorvErrArgs = -1;         // null frame or record, negative size
inline constexpr int kKorvErrTooLarge = -2;     // width x height above INT_MAX pixels
inline constexpr int kKorvErrNoMemory = -3;     // a temporary frame could not be had
inline constexpr int kKorvErrStage = -4;        // a stage or worker threw
inline constexpr int kKorvErrUnavailable = -5;  // the key asks for a stage not built in
inline constexpr int kKorvErrRange = -6;        // float range not finite and above 0

// Working rectangle: margins left, right, top, bottom between each frame edge and the
// rectangle. korv_working_rect limits the caller's margins to the frame (each at least 0,
// left + right at most width, top + bottom at most height; the later margin of each pair
// gives way). `active` is false for a null array, or margins that are all 0 once limited:
// the whole frame.
struct KorvRect {
    int left = 0, right = 0, top = 0, bottom = 0;
    bool active = false;
};
KorvRect korv_working_rect(const int* rect, int width, int height) noexcept;

// Keys `source` into `output`. `background` (or null) and `matte` (an external matte whose G
// channel holds the matte value, or null) are read only; `output` must not overlap them. With
// no working rectangle `output` may be `source`. `rect` as above, or null.
// Adjust lighting (flag bit, a grid, a frame of at least 2 x 2) keys the simulated foreground,
// or with adjust_lighting_show_bg outputs the simulated background with full alpha (before
// any shape).
// Garbage shapes (has_ext_shapes and a non-empty ext_shapes list): their matte, drawn over a
// copy of the caller's matte when one is given and the flag has ext_mask, else over zeros,
// masks the key (a matte of 65535 removes the pixel) whether or not the flag has ext_mask.
// Obey shapes (has_obey_shapes and a non-empty obey_shapes list): inside them the output
// keeps the source colour at full alpha, blended by their matte at the edges. A set bit with
// a null or empty list counts as no shapes.
int doKorvProc(pixeli* source, pixeli* output, pixeli* background, pixeli* matte, int width,
               int height, fixcoef* coef, int* rect);

// The layer form: keys the area under the record's garbage shapes and blends it into
// `output` through their matte. With no shapes it keys straight into `output` with `rect`.
// `matte` is not used. With shapes, the key of their box (within `rect`) is blended into
// `output` through their matte; output pixels outside the box, and where the matte is 0,
// keep their values. The record's obey shapes apply to the keyed layer.
int doKorvProcLayer(pixeli* source, pixeli* output, pixeli* background, pixeli* matte, int width,
                    int height, fixcoef* coef, int* rect);

// Float twin of doKorvProc. Frames whose full scale is `range` are rescaled to 0..65535 in
// place (source and background R, G, B, all four matte channels) and stay rescaled; the
// output's R, G, B come back on `range`, its alpha stays on 0..65535. kKorvErrRange, with
// nothing touched, for a range that is not finite and above 0. Garbage and obey shapes as
// in doKorvProc. With adjust lighting, pixels the simulation leaves unchanged keep their float
// colour.
int doKorvProc_Float(float range, pixelf* source, pixelf* output, pixelf* background, pixelf* matte,
                     int width, int height, fixcoef* coef, int* rect);

// Whether doKorvProc and doKorvProc_Float (full scale 65535), called with no matte and no
// working rectangle under a record with this flag word, make every output pixel from the
// source and background pixels at its own place alone: no stage of the whole frame runs
// (adjust lighting, grain removal, garbage or obey shapes, the BG Defocus plate, the RT
// models). Such a key gives the same pixels when it is made a band of whole rows at a time.
bool korv_key_is_pointwise(uint32_t flag) noexcept;

// 8-bit twin: keys `source` into `output` (colour) and `alpha` (matte plane, width x height
// bytes; 0 outside the working rectangle), then runs the 8-bit matte defocus on `alpha` with
// `radius` (0 or more), `inward` and `shrink`. Adjust lighting as doKorvProc's, through 16
// bits (the show-background path writes the simulated background with alpha 255 and skips
// the defocus). No range; kKorvErrUnavailable for a key with garbage or obey shapes (not drawn
// at 8 bits).
int doKorvProcAndDefocus_8bit(pixel_bgr8* source, pixel_bgr8* background, pixel_bgr8* matte,
                              int width, int height, fixcoef* coef, int* rect, int radius,
                              int inward, pixel_bgr8* output, unsigned char* alpha, float shrink);

// Worker classes: one band of consecutive pixels each; every frame pointer already points at
// the band's first pixel.
template <class P>
class KorvDriverWorker : public KorvThread {
  public:
    using KorvThread::KorvThread;

    const P* source = nullptr;
    const P* background = nullptr;
    const P* keyInput = nullptr;
    const P* plate = nullptr;
    const P* matte = nullptr;
    P* output = nullptr;
    fixcoef* coef = nullptr;
};

// korvproc over the band.
class korvproc_KorvThread : public KorvDriverWorker<pixeli> {
  public:
    using KorvDriverWorker::KorvDriverWorker;
    void* execute() override;
};

// The float driver's per-pixel loop over the band.
class super_korvproc_KorvThread : public KorvDriverWorker<pixelf> {
  public:
    using KorvDriverWorker::KorvDriverWorker;
    void* execute() override;
};

// korvproc_8 over the band; alpha is the matte plane at the band's first pixel.
class korvproc_8_KorvThread : public KorvDriverWorker<pixel_bgr8> {
  public:
    using KorvDriverWorker::KorvDriverWorker;
    void* execute() override;

    unsigned char* alpha = nullptr;
};
