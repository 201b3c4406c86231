/*
 * Replays a draw log onto an RGBA picture with Anti-Grain Geometry, and builds a controls panel
 * the same way. Paths, text and painted rectangles go through one fill routine, while images are
 * written straight into the picture's bytes. Both routes share that memory, so later operations
 * land on top of earlier ones. The panel code has the host draw one control at a time and
 * rasterises the log before clearing it for the next.
 */
#include "host/raster.h"

#include <agg_conv_curve.h>
#include <agg_conv_stroke.h>
#include <agg_gsv_text.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "host/harness.h"

namespace korv::host {
namespace {

using PixFmt = agg::pixfmt_rgba32;
using Base = agg::renderer_base<PixFmt>;

// Channels are clamped to 0..1 before the cast so that they fit a byte, and adding 0.5 rounds to
// nearest: 0.5 gives 127.5 + 0.5, stored as 128.
agg::rgba8 colourOf(const DRAWBOT_ColorRGBA& c) {
    auto b = [](float v) { return agg::int8u(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return agg::rgba8(b(c.red), b(c.green), b(c.blue), b(c.alpha));
}

agg::path_storage pathOf(const std::vector<PathSegment>& segs) {
    agg::path_storage p;
    for (const PathSegment& s : segs) {
        switch (s.kind) {
            case PathSegment::kMove:
                p.move_to(s.v[0], s.v[1]);
                break;
            case PathSegment::kLine:
                p.line_to(s.v[0], s.v[1]);
                break;
            case PathSegment::kBezier:
                // Only the control points and the end point are stored, so callers must pass the
                // path through conv_curve to get an actual curve.
                p.curve4(s.v[0], s.v[1], s.v[2], s.v[3], s.v[4], s.v[5]);
                break;
            case PathSegment::kRect:
                // Here v holds x, y, width and height, not two corners: 10, 20, 30, 40 spans (10,
                // 20) to (40, 60).
                p.move_to(s.v[0], s.v[1]);
                p.line_to(s.v[0] + s.v[2], s.v[1]);
                p.line_to(s.v[0] + s.v[2], s.v[1] + s.v[3]);
                p.line_to(s.v[0], s.v[1] + s.v[3]);
                p.close_polygon();
                break;
            case PathSegment::kClose:
                p.close_polygon();
                break;
        }
    }
    return p;
}

// A new rasterizer for each call keeps one shape's outline from joining the next one's.
template <class Source>
void fillShape(Base& base, Source& src, agg::rgba8 colour) {
    agg::rasterizer_scanline_aa<> ras;
    agg::scanline_u8 sl;
    ras.add_path(src);
    agg::render_scanlines_aa_solid(ras, sl, base, colour);
}

void drawImage(Picture& pic, const DrawOp& op) {
    const int ox = int(std::lround(op.origin.x)), oy = int(std::lround(op.origin.y));
    const bool bgr = op.layout == kDRAWBOT_PixelLayout_32BGR ||
                     op.layout == kDRAWBOT_PixelLayout_32BGRA_Straight ||
                     op.layout == kDRAWBOT_PixelLayout_32BGRA_Premul;
    // Rows are taken as packed, four bytes a pixel; a buffer too short for that is skipped whole
    // rather than read past its end.
    if (op.pixels.size() < size_t(op.imageWidth) * size_t(op.imageHeight) * 4) return;
    for (int y = 0; y < op.imageHeight; ++y)
        for (int x = 0; x < op.imageWidth; ++x) {
            const int px = ox + x, py = oy + y;
            // Clipping pixel by pixel keeps the visible part of an image: with ox = -5, columns 0
            // to 4 are dropped and column 5 lands at x = 0.
            if (px < 0 || py < 0 || px >= pic.width || py >= pic.height) continue;
            const uint8_t* s = op.pixels.data() + (size_t(y) * op.imageWidth + x) * 4;
            uint8_t* d = pic.rgba.data() + (size_t(py) * pic.width + px) * 4;
            if (bgr) {
                d[0] = s[2], d[1] = s[1], d[2] = s[0];
            } else {
                d[0] = s[1], d[1] = s[2], d[2] = s[3];
            }
            // Source alpha is ignored: the image replaces what lies under it and the result is
            // opaque.
            d[3] = 255;
        }
}

void drawText(Base& base, double x, double y, const std::string& text, agg::rgba8 colour,
              double size = 9.0) {
    agg::gsv_text t;
    t.flip(true);
    t.size(size);
    t.start_point(x, y - size);  // the origin stands on the text's baseline
    t.text(text.c_str());
    // gsv_text yields bare line segments, which enclose nothing; the stroke gives them the area
    // that fillShape() needs.
    agg::conv_stroke<agg::gsv_text> stroke(t);
    stroke.width(1.0);
    fillShape(base, stroke, colour);
}

}  // namespace

Picture::Picture(int w, int h, uint8_t r, uint8_t g, uint8_t b)
    : width(w), height(h), rgba(size_t(w) * size_t(h) * 4) {
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgba[i] = r, rgba[i + 1] = g, rgba[i + 2] = b, rgba[i + 3] = 255;
}

void rasterize(const DrawLog& log, Picture& pic) {
    agg::rendering_buffer buffer(pic.rgba.data(), unsigned(pic.width), unsigned(pic.height),
                                 pic.width * 4);
    PixFmt fmt(buffer);
    Base base(fmt);
    for (const DrawOp& op : log.ops) {
        switch (op.kind) {
            case DrawOp::kStroke: {
                agg::path_storage p = pathOf(op.path);
                agg::conv_curve<agg::path_storage> curve(p);
                agg::conv_stroke<agg::conv_curve<agg::path_storage>> stroke(curve);
                // Thinner pens are widened to one pixel, so a width of 0 or 0.25 still leaves a
                // visible line.
                stroke.width(std::max(op.penWidth, 1.0f));
                fillShape(base, stroke, colourOf(op.color));
                break;
            }
            case DrawOp::kFill: {
                agg::path_storage p = pathOf(op.path);
                agg::conv_curve<agg::path_storage> curve(p);
                fillShape(base, curve, colourOf(op.color));
                break;
            }
            case DrawOp::kString: {
                std::string ascii;
                // This works per UTF-16 unit, so a character stored as a surrogate pair becomes
                // two question marks.
                for (char16_t c : op.text) ascii.push_back(c < 128 ? char(c) : '?');
                drawText(base, op.origin.x, op.origin.y, ascii, colourOf(op.color));
                break;
            }
            case DrawOp::kImage:
                drawImage(pic, op);
                break;
            case DrawOp::kPaint: {
                agg::path_storage p;
                p.move_to(op.rect.left, op.rect.top);
                p.line_to(op.rect.left + op.rect.width, op.rect.top);
                p.line_to(op.rect.left + op.rect.width, op.rect.top + op.rect.height);
                p.line_to(op.rect.left, op.rect.top + op.rect.height);
                p.close_polygon();
                fillShape(base, p, colourOf(op.color));
                break;
            }
        }
    }
}

Picture drawControlsPanel(Host& host) {
    struct Control {
        const char* name;
        PF_Rect frame;
    };
    constexpr int kLeft = 12;
    const Control custom[] = {
        {"Select", {kLeft, 24, kLeft + 200, 24 + 50}},
        {"Correct", {kLeft, 100, kLeft + 200, 100 + 50}},
        {"Refine", {kLeft, 176, kLeft + 150, 176 + 100}},
        {"Auto Compute", {kLeft, 300, kLeft + 200, 300 + 20}},
        {"Histogram", {kLeft, 344, kLeft + 266, 344 + 104}},
    };
    const char* sliders[] = {"Spill", "Transparency", "Detail"};
    constexpr int kSliderTop = 474, kSliderStep = 28, kWidth = 320;
    // The sum is 474 + 3 * 28 + 8 = 566; a fourth slider needs the 3 changed both here and in the
    // slider loop.
    const int height = kSliderTop + 3 * kSliderStep + 8;

    PF_App_Color bg{0x4040, 0x4040, 0x4040};
    if (auto it = host.options().appColors.find(PF_App_Color_FRAME);
        it != host.options().appColors.end())
        bg = it->second;
    // The colour has 16-bit channels and only the high byte is kept: 0x4040 becomes 0x40.
    Picture pic(kWidth, height, uint8_t(bg.red >> 8), uint8_t(bg.green >> 8),
                uint8_t(bg.blue >> 8));
    agg::rendering_buffer buffer(pic.rgba.data(), unsigned(pic.width), unsigned(pic.height),
                                 pic.width * 4);
    PixFmt fmt(buffer);
    Base base(fmt);
    const agg::rgba8 label(220, 220, 220, 255);

    for (const Control& c : custom) {
        const int index = host.findParam(c.name);
        if (index < 0) continue;
        drawText(base, c.frame.left, c.frame.top - 4, c.name, label);
        host.setControlFrame(index, c.frame);
        // Without this, rasterize() would repeat the previous control's operations. It adds no
        // offset either, so logged coordinates count as panel coordinates.
        host.clearDrawLog();
        host.draw(PF_Window_EFFECT, index);
        rasterize(host.drawLog(), pic);
    }
    // The fine-tuning sliders are the host's own: a track, a knob at the value, the value.
    for (int i = 0; i < 3; ++i) {
        const int index = host.findParam(sliders[i]);
        if (index < 0) continue;
        const int y = kSliderTop + i * kSliderStep;
        // The value is 16.16 fixed point: 32768 gives 0.5, which puts the knob at 12 + 100 + 160 *
        // 0.5 = 192. Clamping keeps the knob on the track and the printed number within its
        // buffer.
        const double v = std::clamp(double(host.param(index).u.fd.value) / 65536.0, 0.0, 1.0);
        drawText(base, kLeft, y, sliders[i], label);
        agg::path_storage track;
        track.move_to(kLeft + 100, y - 4);
        track.line_to(kLeft + 260, y - 4);
        agg::conv_stroke<agg::path_storage> stroke(track);
        stroke.width(2.0);
        fillShape(base, stroke, agg::rgba8(150, 150, 150, 255));
        agg::path_storage knob;
        const double kx = kLeft + 100 + 160 * v;
        knob.move_to(kx - 4, y - 10);
        knob.line_to(kx + 4, y - 10);
        knob.line_to(kx + 4, y + 2);
        knob.line_to(kx - 4, y + 2);
        knob.close_polygon();
        fillShape(base, knob, agg::rgba8(90, 160, 255, 255));
        char value[16];
        std::snprintf(value, sizeof value, "%.2f", v);
        drawText(base, kLeft + 266, y, value, label);
    }
    host.clearDrawLog();
    return pic;
}

}  // namespace korv::host
