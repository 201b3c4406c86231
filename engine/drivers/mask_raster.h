// The mask-shape rasteriser: draws the shapes of a render context into a 16-bit RGBA matte.
// Each shape becomes an anti-aliased grey coverage mask (outline as cubic Bezier segments,
// flattened; filled with the non-zero rule at the shape's opacity; blurred by its edge
// radius) and is combined into the matte by its composite mode over the shape's pixel box,
// which also widens the context's box.
#pragma once

#include "engine/drivers/mask_shape.h"
#include "engine/model/pixels.h"

// Receives one outline, in fractions of the frame.
class ShapeVisitor {
  public:
    virtual ~ShapeVisitor() = default;
    virtual void beginPolygon() = 0;
    virtual void addPoint(double x, double y) = 0;
    virtual void addBezier(double x0, double y0, double x1, double y1, double x2, double y2,
                           double x3, double y3) = 0;
    // Finishes the outline, draws it and combines it into the target.
    virtual void endPolygon(int blurRadius, int compMode) = 0;
    virtual void setInvert() = 0;
    virtual void setAlpha(float alpha) = 0;
};

// Feeds the shape's outline (a closed uniform cubic B-spline whose control polygon repeats
// each point by its type) to the visitor as Bezier segments. Nothing for a null shape or
// visitor, or a shape with fewer than 3 points.
void acceptKorvantaShapeVisitor(const KorvantaShapeImpl* shape, ShapeVisitor* visitor);

// Largest edge blur in pixels; larger radii (from damaged records) are limited to it.
inline constexpr int kMaxShapeBlur = 65534;

// Draws all shapes of the context into `matte`, width x height pixeli (the context's sizes
// truncated), rows without gaps. The first shape drawn replaces the matte inside its box,
// the later ones combine by their modes (1 subtract, 2 minimum, 3 maximum, else add); pixels
// outside every box keep their values. Shapes with fewer than 3 points draw nothing and do
// not touch the box. NaN or huge alpha, blur and positions are limited first. Nothing for a
// null context or matte, or a context with no shapes or no pixels. Throws std::bad_alloc when
// the mask cannot be had; the matte may then be partly drawn.
void render_RGBA16(ShapeRenderContext* context, pixeli* matte);
