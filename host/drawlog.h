// What the plug-in drew through the drawing suites during draw events, in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sdk/pf_suites.h"

namespace korv::host {

struct PathSegment {
    enum Kind { kMove, kLine, kBezier, kRect, kClose } kind;
    float v[6];  // move/line: x, y; bezier: three points; rect: left, top, width, height
};

struct DrawOp {
    enum Kind { kStroke, kFill, kString, kImage, kPaint };
    explicit DrawOp(Kind k) : kind(k) {}
    Kind kind;
    DRAWBOT_ColorRGBA color{};      // pen or brush colour
    float penWidth = 0;             // strokes
    std::vector<PathSegment> path;  // strokes and fills
    std::u16string text;            // strings
    DRAWBOT_PointF32 origin{};      // strings and images
    int imageWidth = 0, imageHeight = 0;
    DRAWBOT_PixelLayout layout = 0;
    std::vector<uint8_t> pixels;  // images: width x height x 4 bytes, as handed over
    DRAWBOT_RectF32 rect{};       // paints
};

struct DrawLog {
    std::vector<DrawOp> ops;
    int flushes = 0;
    int invalidations = 0;  // PF_InvalidateRect calls
    std::vector<PF_CursorType> cursors;
    int antiAliasPolicy = -1;
};

}  // namespace korv::host
