// Defocus: separable soft blurs built on one exponentially decaying window of radius r, run
// forward and backward along every row and then every column, with constant work per pixel
// whatever the radius. The colour defocus blurs R, G, B of a frame; the matte defocus blurs
// the alpha and then applies its levels: an inward pull that grows with the radius, and a
// shrink that raises the matte's black point. Full opacity always stays full.
//
// Every variant pads the frame on each side with copies of its edge pixels (2r for the colour
// forms, r for the mattes), so results near the edges depend only on the frame. All work in place
// and return kFilterDone (also for "nothing to do": null image or radius 0, for the matte variants
// radius 0 and shrink 0), kFilterBadArgs (negative size or radius, shrink outside 0..1 or NaN, a
// float range that is not positive and finite) or kFilterNoMemory (sizes overflow or the engine
// allocator gave no buffer). On failure the image is unchanged. Non-finite float samples are
// blurred as 0.
#pragma once

#include "engine/drivers/filter_result.h"
#include "engine/drivers/korv_thread.h"
#include "engine/model/pixels.h"

// R, G, B (alpha kept), 16-bit results limited to 0..65535.
int doDefocus(pixeli* image, int width, int height, int radius);
// B, G, R, results limited to 0..255.
int doDefocus_8(pixel_bgr8* image, int width, int height, int radius);
// Channels 0..2 (channel 3 kept), results stored unlimited.
int doDefocus_float(pixelf* image, int width, int height, int radius);

// Alpha only. Levels, with lo = shrink * 65535: inward (radius > 0) maps a to
// a + trunc((a - 65535) * radius * 0.05); shrink maps lo to 0 and raises the rest towards full
// scale. With more than one engine thread and a padded matte of at least 10 x 10, each pass is
// split into bands of rows or columns on worker threads; the result is the same.
int doDefocusMask(pixeli* image, int width, int height, int radius, int inward, float shrink);
// A plane of one byte per pixel, levels on 0..255.
int doDefocusMask_8(unsigned char* alpha, int width, int height, int radius, int inward,
                    float shrink);
// Alpha (channel 3) on 0..range; the levels work on the 16-bit scale.
int doDefocusMask_float(pixelf* image, int width, int height, int radius, int inward, float range,
                        float shrink);

// The passes of doDefocusMask over its padded matte (width + 2 radius columns, height + 2
// radius rows, image at radius, radius). Alpha only; nothing for width, height or radius 0.
// Horizontal: rowCount rows of rowLength pixels from buffer; writes columns radius to
// width + 2 radius - 1 of each.
int doDefocusMaskX(pixeli* buffer, int width, int height, int rowLength, int rowCount, int radius);
// Vertical: columnCount columns of columnLength pixels from buffer, rows rowStride pixels apart
// (0: columnCount, a buffer of exactly those columns); writes rows 0 to height + radius - 1.
int doDefocusMaskY(pixeli* buffer, int width, int height, int columnCount, int columnLength,
                   int radius, int rowStride = 0);

// Worker for one band of a pass over doDefocusMask's padded matte: a band of rows runs
// doDefocusMaskX(buffer at the band, width, height, m_width, m_height, radius), a band of
// columns doDefocusMaskY(buffer at the band, width, height, m_width, m_height, radius, padded
// row length). A failed pass leaves execute with std::bad_alloc.
class DefocusMaskPass_KorvThread : public KorvThread {
  public:
    void* execute() override;

  protected:
    DefocusMaskPass_KorvThread(int index, int nthreads, pixeli* padded, int width, int height,
                               int radius, bool rows);

  private:
    pixeli* m_buffer;
    int m_imageWidth;
    int m_imageHeight;
    int m_radius;
};

// The horizontal pass, in bands of rows.
class doDefocusMaskX_KorvThread : public DefocusMaskPass_KorvThread {
  public:
    doDefocusMaskX_KorvThread(int index, int nthreads, pixeli* padded, int width, int height,
                              int radius)
        : DefocusMaskPass_KorvThread(index, nthreads, padded, width, height, radius, true) {}
};

// The vertical pass, in bands of columns.
class doDefocusMaskY_KorvThread : public DefocusMaskPass_KorvThread {
  public:
    doDefocusMaskY_KorvThread(int index, int nthreads, pixeli* padded, int width, int height,
                              int radius)
        : DefocusMaskPass_KorvThread(index, nthreads, padded, width, height, radius, false) {}
};

// Bytes of the 16-bit scratch frame defocusMaskFloatVia16 needs (width x height pixeli); false
// for a negative size or when the count does not fit an int (the keyer's buffer hook takes one).
bool defocusVia16ScratchBytes(int width, int height, int* bytes);

// The 16-bit matte defocus on the alpha of a float frame on 0..65535, through scratch (at
// least width x height pixeli, from the keyer object's buffer hook): alphas are limited to
// 0..65535 (NaN 0) and truncated, defocused, and written back as floats. Returns 1 when done,
// 0 when scratch is null or the defocus failed (the frame then unchanged).
int defocusMaskFloatVia16(pixeli* scratch, pixelf* image, int width, int height, int radius,
                          int inward, float shrink);
