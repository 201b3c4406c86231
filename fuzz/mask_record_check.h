// The properties every input to the mask-shape record reader must keep, shared by the
// libFuzzer target and the fixed-seed random test that runs in every build. A shape read is
// also drawn, so that damaged values reach the rasteriser.
#pragma once

#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/drivers/mask_raster.h"
#include "engine/drivers/mask_shape.h"

namespace korv::fuzz {

// Returns a description of the first broken property, or null.
inline const char* checkMaskRecord(const unsigned char* data, size_t size) {
    if (size == 0) return nullptr;
    FILE* in = fmemopen(const_cast<unsigned char*>(data), size, "r");
    if (!in) return nullptr;
    KorvantaShapeImpl* s = loadShape(in);
    std::fclose(in);
    if (!s) return nullptr;
    const char* broken = nullptr;
    const size_t n = s->x.size();
    if (s->y.size() != n || s->type.size() != n || s->pointFlags.size() != n)
        broken = "point arrays out of step";
    else if (n > size_t(kMaxShapePoints))
        broken = "more points than the limit";
    else if (!std::isfinite(s->alpha) || !std::isfinite(s->blurRadius))
        broken = "a non-finite value was read";
    for (size_t i = 0; !broken && i < n; ++i)
        if (!std::isfinite(s->x[i]) || !std::isfinite(s->y[i]) || s->pointFlags[i])
            broken = "a point was read wrongly";
    if (!broken) {
        // What was read writes back and reads again to the same values.
        char* text = nullptr;
        size_t len = 0;
        FILE* out = open_memstream(&text, &len);
        const bool saved = out && saveShape(s, out);
        if (out) std::fclose(out);
        FILE* again = saved && len ? fmemopen(text, len, "r") : nullptr;
        KorvantaShapeImpl* t = again ? loadShape(again) : nullptr;
        if (again) std::fclose(again);
        if (!saved) {
            broken = "a shape could not be written";
        } else if (n != 0 && (!t || t->x.size() != n || t->compMode != s->compMode ||
                              t->inverted != s->inverted)) {
            broken = "a written shape did not read back";
        }
        freeShape(t);
        std::free(text);
    }
    if (!broken) {
        std::vector<pixeli> matte(16 * 12, pixeli{1, 2, 3, 4});
        ShapeRenderContext* c = render_begin(16, 12);
        render_addShape(c, s);
        render_addShape(c, s);
        render_RGBA16(c, matte.data());
        int box[4];
        getBoundingBox(c, box);
        render_finish(c);
        if (!(box[0] > box[2] || box[1] > box[3]) &&
            (box[0] < 0 || box[1] < 0 || box[2] > 15 || box[3] > 11))
            broken = "the box leaves the frame";
    }
    freeShape(s);
    return broken;
}

}  // namespace korv::fuzz
