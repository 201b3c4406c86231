// Mask shapes: closed outlines over the frame that limit the key (garbage mask) or force it
// (obey mask). A shape is a closed uniform cubic B-spline over its control points; a point's
// type says how often it counts (1 smooth, 2 tighter, 3 corner: the outline passes through
// it). Positions are fractions of the frame (x of its width, y of its height, 0 the top row).
//
// Also here: the text record of one shape (saveShape / loadShape) and the render context
// that collects the shapes to draw into one matte (drawn by render_RGBA16, mask_raster.h).
//
// A null shape makes every getter return 0 (false) and every setter do nothing.
#pragma once

#include <cstdio>
#include <vector>

#include "engine/model/keyp.h"
#include "engine/model/pixels.h"

class KorvantaShapeImpl {
  public:
    bool inverted = false;    // draw the frame outside the outline
    float alpha = 1.0f;       // fill opacity 0..1
    float blurRadius = 0.0f;  // edge softness: blurRadius x width x 0.1 pixels
    std::vector<float> x;     // the four arrays always have the same length
    std::vector<float> y;
    std::vector<int> type;
    std::vector<bool> pointFlags;  // never saved; false for every new or loaded point
    int compMode = 0;              // 1 subtract, 2 minimum, 3 maximum, else add
};

// A new shape with no points, not inverted, alpha 1, blur 0, mode 0 (add). Throws
// std::bad_alloc.
KorvantaShapeImpl* allocateShape();
// Null is ignored.
void freeShape(KorvantaShapeImpl* shape);
// Every field of src into the existing dst; nothing when either is null.
void copyShape(const KorvantaShapeImpl* src, KorvantaShapeImpl* dst);

bool isInverted(const KorvantaShapeImpl* shape);
void setInverted(KorvantaShapeImpl* shape, int inverted);
float getAlpha(const KorvantaShapeImpl* shape);
void setAlpha(KorvantaShapeImpl* shape, float alpha);
float getBlurRadius(const KorvantaShapeImpl* shape);
void setBlurRadius(KorvantaShapeImpl* shape, float radius);
int getCompMode(const KorvantaShapeImpl* shape);
void setCompMode(KorvantaShapeImpl* shape, int mode);
int getNumPoints(const KorvantaShapeImpl* shape);
// Resizes the point arrays; new points are (0, 0), type 0, flag false. A negative count
// counts as 0.
void setNumPoints(KorvantaShapeImpl* shape, int count);
// The point's x, y and corner = (type != 1). Returns false, writing nothing, for an index
// outside the points.
bool getPoint(const KorvantaShapeImpl* shape, int index, float* x, float* y, bool* corner);
// Type 3 when corner, else 1. An index of an existing point replaces its x, y and type (the
// flag stays); any other index appends the point with flag false.
void addPoint(KorvantaShapeImpl* shape, int index, bool corner, float x, float y);
// Blends a and b into *out: out takes a's inverted flag, blur, points, types, flags and
// mode; alpha = t a.alpha + (1 - t) b.alpha; with equal non-zero point counts every x and
// y = t a + (1 - t) b. Nothing when a, b, out or *out is null. out may be a or b.
void animateShape(const KorvantaShapeImpl* a, const KorvantaShapeImpl* b, KorvantaShapeImpl** out,
                  float t);

// The text record, lines "%i" inverted, "%f" alpha, "%f" blur, "%i" mode, "%i" count, then
// "%f %f %d" per point, always in the C locale. Returns true when every line was written
// (false for a null shape or stream).
bool saveShape(const KorvantaShapeImpl* shape, FILE* stream);
// One record; null at the end of the stream, for a line that is missing or does not parse,
// for a count of 0 or one above kMaxShapePoints. A negative count gives a shape without
// points. Lines longer than 255 characters count by their first 255. The stream is
// left after the last line read. Throws std::bad_alloc.
KorvantaShapeImpl* loadShape(FILE* stream);
inline constexpr int kMaxShapePoints = 1 << 20;

// The render context: the shapes to draw (not owned), the frame size and the pixel box
// x0, y0, x1, y1 (inclusive) of everything drawn so far, 0, 0, -1, -1 while empty.
struct ShapeRenderContext {
    std::vector<KorvantaShapeImpl*> shapes;
    double width = 0.0;
    double height = 0.0;
    int box[4] = {0, 0, -1, -1};
};

// Throws std::bad_alloc.
ShapeRenderContext* render_begin(double width, double height);
// Appends the shape when both are non-null; returns the shape.
KorvantaShapeImpl* render_addShape(ShapeRenderContext* context, KorvantaShapeImpl* shape);
// Copies the box; nothing when either pointer is null.
void getBoundingBox(const ShapeRenderContext* context, int box[4]);
// Releases the context, not the shapes; null is ignored.
void render_finish(ShapeRenderContext* context);

// The shape I/O the KEYp files use (keyp.h).
const KeypShapeIO* korv_shape_io();
