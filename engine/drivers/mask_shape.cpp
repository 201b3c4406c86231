/*
 * Creates, edits, blends, saves and loads mask shapes, and gathers them for drawing. A shape's
 * points lie in four parallel arrays that grow and shrink together, so one index serves them all.
 * The caller owns a shape from allocateShape or loadShape until freeShape; a render context
 * borrows the pointers it is given. korv_shape_io offers the same save, load and free code as a
 * table of function pointers.
 */
#include "engine/drivers/mask_shape.h"

#include <cstdint>
#include <memory>

#include "engine/model/text_record.h"

KorvantaShapeImpl* allocateShape() {
    return new KorvantaShapeImpl();
}

void freeShape(KorvantaShapeImpl* shape) {
    delete shape;
}

void copyShape(const KorvantaShapeImpl* src, KorvantaShapeImpl* dst) {
    if (src && dst && src != dst) *dst = *src;
}

bool isInverted(const KorvantaShapeImpl* s) {
    return s && s->inverted;
}
void setInverted(KorvantaShapeImpl* s, int inverted) {
    if (s) s->inverted = inverted != 0;
}
float getAlpha(const KorvantaShapeImpl* s) {
    return s ? s->alpha : 0.0f;
}
void setAlpha(KorvantaShapeImpl* s, float alpha) {
    if (s) s->alpha = alpha;
}
float getBlurRadius(const KorvantaShapeImpl* s) {
    return s ? s->blurRadius : 0.0f;
}
void setBlurRadius(KorvantaShapeImpl* s, float radius) {
    if (s) s->blurRadius = radius;
}
int getCompMode(const KorvantaShapeImpl* s) {
    return s ? s->compMode : 0;
}
void setCompMode(KorvantaShapeImpl* s, int mode) {
    if (s) s->compMode = mode;
}
int getNumPoints(const KorvantaShapeImpl* s) {
    return s ? int(s->x.size()) : 0;
}

// A smaller count drops points from the end. A point added here has type 0, which getPoint reports
// as a corner because it tests for anything but 1.
void setNumPoints(KorvantaShapeImpl* s, int count) {
    if (!s) return;
    const size_t n = count > 0 ? size_t(count) : 0;
    s->x.resize(n, 0.0f);
    s->y.resize(n, 0.0f);
    s->type.resize(n, 0);
    s->pointFlags.resize(n, false);
}

bool getPoint(const KorvantaShapeImpl* s, int index, float* x, float* y, bool* corner) {
    if (!s || index < 0 || size_t(index) >= s->x.size()) return false;
    if (x) *x = s->x[size_t(index)];
    if (y) *y = s->y[size_t(index)];
    if (corner) *corner = s->type[size_t(index)] != 1;
    return true;
}

// An index past the end leaves no gap: with 4 points, index 9 creates point 4. The corner flag
// cannot express type 2, so replacing such a point makes it 1 or 3.
void addPoint(KorvantaShapeImpl* s, int index, bool corner, float x, float y) {
    if (!s) return;
    const int type = corner ? 3 : 1;
    if (index >= 0 && size_t(index) < s->x.size()) {
        s->x[size_t(index)] = x;
        s->y[size_t(index)] = y;
        s->type[size_t(index)] = type;
        return;
    }
    s->x.push_back(x);
    s->y.push_back(y);
    s->type.push_back(type);
    s->pointFlags.push_back(false);
}

// t is the weight of a, so t = 0 moves alpha and positions to b while the other fields stay a's.
// With alphas 0.8 and 0.4, t = 0.25 gives 0.25 x 0.8 + 0.75 x 0.4 = 0.5.
void animateShape(const KorvantaShapeImpl* a, const KorvantaShapeImpl* b, KorvantaShapeImpl** out,
                  float t) {
    if (!a || !b || !out || !*out) return;
    KorvantaShapeImpl* o = *out;
    // b's values are needed after o (which may be a or b) is overwritten.
    const float bAlpha = b->alpha;
    const std::vector<float> bx = b->x, by = b->y;
    const float aAlpha = a->alpha;
    // From here on o holds a's positions in either case, so the blend below reads them from o.
    if (o != a) {
        o->inverted = a->inverted;
        o->blurRadius = a->blurRadius;
        o->x = a->x;
        o->y = a->y;
        o->type = a->type;
        o->pointFlags = a->pointFlags;
        o->compMode = a->compMode;
    }
    o->alpha = t * aAlpha + (1.0f - t) * bAlpha;
    // Points are paired by index; with differing counts the outline stays a's and just alpha is
    // blended.
    if (o->x.size() == bx.size() && !bx.empty()) {
        for (size_t i = 0; i < bx.size(); ++i) {
            o->x[i] = t * o->x[i] + (1.0f - t) * bx[i];
            o->y[i] = t * o->y[i] + (1.0f - t) * by[i];
        }
    }
}

bool saveShape(const KorvantaShapeImpl* s, FILE* stream) {
    if (!s || !stream) return false;
    const KorvCLocaleScope c;
    // The chain stops at the first failed write, and the lines already written stay in the stream.
    bool ok = korv_printf(stream, "%i\n", int(s->inverted)) &&
              korv_printf(stream, "%f\n", double(s->alpha)) &&
              korv_printf(stream, "%f\n", double(s->blurRadius)) &&
              korv_printf(stream, "%i\n", s->compMode) &&
              korv_printf(stream, "%i\n", int(s->x.size()));
    for (size_t i = 0; ok && i < s->x.size(); ++i)
        ok = korv_printf(stream, "%f %f %d\n", double(s->x[i]), double(s->y[i]), s->type[i]);
    return ok;
}

KorvantaShapeImpl* loadShape(FILE* stream) {
    if (!stream) return nullptr;
    const KorvCLocaleScope c;
    char line[kKorvLineMax];
    int32_t inverted = 0, mode = 0, count = 0;
    float alpha = 0.0f, blur = 0.0f;
    if (!korv_read_line(stream, line) || !korv_parse_ints(line, &inverted, 1, 0)) return nullptr;
    if (!korv_read_line(stream, line) || !korv_parse_floats(line, &alpha, 1)) return nullptr;
    if (!korv_read_line(stream, line) || !korv_parse_floats(line, &blur, 1)) return nullptr;
    if (!korv_read_line(stream, line) || !korv_parse_ints(line, &mode, 1, 0)) return nullptr;
    if (!korv_read_line(stream, line) || !korv_parse_ints(line, &count, 1, 0)) return nullptr;
    if (count == 0 || count > kMaxShapePoints) return nullptr;

    // Held by unique_ptr until the release at the end, so a bad point line or a throwing push_back
    // frees the partly filled shape.
    auto shape = std::make_unique<KorvantaShapeImpl>();
    shape->inverted = inverted != 0;
    shape->alpha = alpha;
    shape->blurRadius = blur;
    shape->compMode = mode;
    for (int32_t i = 0; i < count; ++i) {
        float xy[2];
        int32_t type = 0;
        const char* rest = nullptr;
        // rest takes up the line after the two floats, and the type is parsed from there.
        if (!korv_read_line(stream, line) || !korv_parse_floats(line, xy, 2, &rest) ||
            !korv_parse_ints(rest, &type, 1, 0))
            return nullptr;
        shape->x.push_back(xy[0]);
        shape->y.push_back(xy[1]);
        shape->type.push_back(type);
        shape->pointFlags.push_back(false);
    }
    return shape.release();
}

ShapeRenderContext* render_begin(double width, double height) {
    auto* c = new ShapeRenderContext();
    c->width = width;
    c->height = height;
    return c;
}

KorvantaShapeImpl* render_addShape(ShapeRenderContext* context, KorvantaShapeImpl* shape) {
    // Just the pointer is kept, so the shape must stay alive until it has been drawn. A shape
    // added twice is listed twice.
    if (context && shape) context->shapes.push_back(shape);
    return shape;
}

void getBoundingBox(const ShapeRenderContext* context, int box[4]) {
    if (!context || !box) return;
    for (int i = 0; i < 4; ++i) box[i] = context->box[i];
}

void render_finish(ShapeRenderContext* context) {
    delete context;
}

namespace {

bool save_io(const KorvantaShapeImpl* s, FILE* f) {
    return saveShape(s, f);
}
KorvantaShapeImpl* load_io(FILE* f) {
    return loadShape(f);
}
void release_io(KorvantaShapeImpl* s) {
    freeShape(s);
}
// Has static storage, so the address korv_shape_io returns stays valid without anyone owning it.
const KeypShapeIO kShapeIO = {&save_io, &load_io, &release_io};

}  // namespace

const KeypShapeIO* korv_shape_io() {
    return &kShapeIO;
}
