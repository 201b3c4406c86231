// The seven views, the split screen and the per-pixel callbacks that produce them, the float
// alpha-levels callback, and the functions that force a world's alpha opaque or copy it.
//
// Every view callback changes the destination pixel in place and only when the host's column x
// lies in the record's start..end columns (both included); each returns 0. Channel arithmetic
// is single precision, left to right; results are limited to the channel before they become
// integers, so host memory holding values past 32768 (16-bit) cannot overflow a channel.
#pragma once

#include <cstdint>

#include "engine/model/pixels.h"
#include "platform/sdk/pf_callbacks.h"

class KorvantaWrapper;

namespace korv {

// The value of the popups "View" and "Right".
enum class ViewKind : int {
    Comp = 1,
    Matte = 2,
    Foreground = 3,
    Background = 4,
    ProcessedForeground = 5,
    AdjustLightForeground = 6,
    HybridMatte = 7,
};

// The reference value of every view callback. The previews are width x height pixeli frames
// (0..65535) indexed by the host's coordinates; a coordinate outside them leaves the pixel.
struct ViewRecord {
    int32_t startColumn = 0;
    int32_t endColumn = 0;
    bool copy = false;
    const pixeli* hybridPreview = nullptr;
    const pixeli* lightPreview = nullptr;
    int32_t previewWidth = 0;
    int32_t previewHeight = 0;
};

// The callback of a view for one pixel type; null for a value outside 1..7.
PF_IteratePixel8Func viewCallback8(int view);
PF_IteratePixel16Func viewCallback16(int view);
PF_IteratePixelFloatFunc viewCallbackF(int view);

// The float alpha-levels callback; refcon is a TWS::Gamma. Alpha a becomes the output black
// at or below min(input black, input white), the output white at or above the max, else
// (ow - ob) * pow((a - ib) / (iw - ib), 1 / gamma) + ob, in doubles. No column test.
PF_Err alphaGamma_funcF(void* refcon, A_long x, A_long y, PF_PixelFloat* in, PF_PixelFloat* out);

// Every pixel of the world opaque (alpha 255, 32768 or 1.0); in matte form opaque white. The
// 8-bit form takes the pixels from get_pixel_data8 except in Premiere Pro and on hosts up to
// 12.4, the 16-bit form always from get_pixel_data16, the float form from the world. A world
// with no pixels, or rows shorter than its width, is left alone.
void FillAlphaOpaque8(PF_InData* in_data, PF_LayerDef* world, bool matte);
void FillAlphaOpaque16(PF_InData* in_data, PF_LayerDef* world, bool matte);
void FillAlphaOpaqueF(PF_InData* in_data, PF_LayerDef* world, bool matte);

// The alpha of every pixel that both worlds hold, from source to destination.
void CopyAlpha8(PF_InData* in_data, PF_LayerDef* source, PF_LayerDef* destination);
void CopyAlpha16(PF_InData* in_data, PF_LayerDef* source, PF_LayerDef* destination);

struct ViewPass {
    PF_LayerDef* current = nullptr;     // destination, changed in place
    PF_LayerDef* input = nullptr;       // the input layer
    PF_LayerDef* foreground = nullptr;  // copy of the key source for "Foreground"; may be null
    bool isFloat = false;
    bool split = false;
    int view = 1;
    int right = 1;
    float amount = 0.5f;  // split position as a fraction of the width
};

// Produces the chosen view, or the two halves of the split screen, on pass.current with one
// host iterate call per half. Returns the last iterate result (an error of the first half
// skips the second), 1 for a float world without the iterate-float suite, 0 when no call was
// made. The keyer gives the previews of the last two views; they are handed back on every way
// out.
PF_Err RunViewPass(PF_InData* in_data, PF_OutData* out_data, KorvantaWrapper& keyer,
                   const ViewPass& pass);

}  // namespace korv
