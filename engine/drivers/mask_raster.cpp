#include "engine/drivers/mask_raster.h"

// agg_blur.h uses renderer_base without including it.
// clang-format off
#include <agg_renderer_base.h>
#include <agg_blur.h>
// clang-format on

#include <agg_basics.h>
#include <agg_color_gray.h>
#include <agg_curves.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_gray.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_p.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "engine/model/runtime.h"

namespace {

// AGG's grey blender for gray16, with its fixed-point arithmetic carried out without
// overflow. The stock one forms (q - p) * a and a * b in int, which overflows for 16-bit
// values (undefined behaviour); where it does not overflow the results here are the same.
struct blender_gray16_exact {
    typedef agg::gray16 color_type;
    typedef color_type::value_type value_type;
    typedef color_type::calc_type calc_type;
    typedef color_type::long_type long_type;

    // Fixed-point a * b / 65535, exact over uint16: the product fits 32 unsigned bits.
    static value_type multiply(uint32_t a, uint32_t b) {
        const uint32_t t = a * b + 32768u;
        return value_type(((t >> 16) + t) >> 16);
    }
    static value_type lerp(value_type p, value_type q, value_type a) {
        const int64_t t = (int64_t(q) - int64_t(p)) * a + 32768 - (p > q);
        return value_type(p + (((t >> 16) + t) >> 16));
    }
    static void blend_pix(value_type* p, value_type cv, value_type alpha, agg::cover_type cover) {
        blend_pix(p, cv, multiply(alpha, uint32_t(cover) << 8 | cover));
    }
    static void blend_pix(value_type* p, value_type cv, value_type alpha) {
        *p = lerp(*p, cv, alpha);
    }
};

using MaskFormat = agg::pixfmt_alpha_blend_gray<blender_gray16_exact, agg::rendering_buffer>;
using Rasterizer = agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_int>;
// Sums of the blur widened to 64 bits: 65535 x (R + 1)^2 does not fit 32 bits from R = 255.
using MaskBlur = agg::stack_blur<agg::gray16, agg::stack_blur_calc_gray<uint64_t>>;

// Positions beyond a million pixels are limited (NaN counts as 0), so that the rasteriser's
// 24.8 fixed point never overflows.
constexpr double kMaxCoord = 1.0e6;
double limit_coord(double v) {
    if (!(v == v)) return 0.0;
    return v < -kMaxCoord ? -kMaxCoord : v > kMaxCoord ? kMaxCoord : v;
}

uint16_t combine(uint16_t c, uint16_t m, int mode) {
    switch (mode) {
        case 1:
            return c > m ? uint16_t(c - m) : 0;
        case 2:
            return std::min(c, m);
        case 3:
            return std::max(c, m);
        default:
            return uint16_t(std::min(uint32_t(c) + m, 65535u));
    }
}

class ShapeVisitorImpl : public ShapeVisitor {
  public:
    ShapeVisitorImpl(ShapeRenderContext* context, pixeli* target, int width, int height,
                     std::vector<uint16_t>* mask)
        : m_context(context),
          m_target(target),
          m_width(width),
          m_height(height),
          m_xScale(context->width),
          m_yScale(context->height),
          m_buffer(reinterpret_cast<agg::int8u*>(mask->data()), unsigned(width), unsigned(height),
                   width * int(sizeof(uint16_t))),
          m_format(m_buffer),
          m_base(m_format),
          m_solid(m_base),
          m_mask(mask) {
        m_ras.filling_rule(agg::fill_non_zero);
        m_ras.auto_close(true);
        m_ras.gamma(agg::gamma_none());
        // Only the frame is drawn; the clip keeps the rasteriser's cells to the frame for
        // outlines reaching far outside it (AGG clips without changing the coverage inside).
        m_ras.clip_box(0.0, 0.0, double(width), double(height));
    }

    void beginPolygon() override {
        m_path.remove_all();
        m_elements = 0;
        m_invert = false;
        m_alpha = 1.0f;
    }

    void addPoint(double x, double y) override {
        const double px = limit_coord(x * m_xScale), py = limit_coord(y * m_yScale);
        if (m_elements == 0)
            m_path.move_to(px, py);
        else
            m_path.line_to(px, py);
        ++m_elements;
    }

    void addBezier(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
                   double y3) override {
        agg::curve4 curve(limit_coord(x0 * m_xScale), limit_coord(y0 * m_yScale),
                          limit_coord(x1 * m_xScale), limit_coord(y1 * m_yScale),
                          limit_coord(x2 * m_xScale), limit_coord(y2 * m_yScale),
                          limit_coord(x3 * m_xScale), limit_coord(y3 * m_yScale));
        m_path.join_path(curve);
        ++m_elements;
    }

    void setInvert() override { m_invert = true; }
    void setAlpha(float alpha) override { m_alpha = alpha; }

    void endPolygon(int radius, int mode) override {
        double lx, ly;
        if (agg::is_vertex(m_path.last_vertex(&lx, &ly))) m_path.close_polygon();
        if (m_invert) add_frame_opposite();

        std::fill(m_mask->begin(), m_mask->end(), uint16_t(0));
        // NaN and values outside 0..1 do not fit the 16-bit opacity: limited first.
        const float a = m_alpha > 0.0f ? std::min(m_alpha, 1.0f) : 0.0f;
        const auto opacity = agg::int16u(double(a) * 65535.0 + 0.5);
        m_solid.color(agg::gray16(65535, opacity));
        m_ras.reset();
        m_ras.add_path(m_path);
        agg::render_scanlines(m_ras, m_sl, m_solid);

        int box[4];
        if (!outline_box(radius, box)) {
            ++m_drawn;  // drawn, wholly outside the frame: nothing to combine
            return;
        }
        widen_context(box);
        if (radius > 0) {
            m_blur.blur_x(m_format, unsigned(radius));
            m_blur.blur_y(m_format, unsigned(radius));
        }
        for (int y = box[1]; y <= box[3]; ++y) {
            const uint16_t* mrow = m_mask->data() + size_t(y) * size_t(m_width);
            pixeli* trow = m_target + size_t(y) * size_t(m_width);
            for (int x = box[0]; x <= box[2]; ++x) {
                const uint16_t m = mrow[x];
                pixeli& p = trow[x];
                if (m_drawn == 0) {
                    p = {m, m, m, m};
                } else {
                    p = {combine(p.r, m, mode), combine(p.g, m, mode), combine(p.b, m, mode),
                         combine(p.a, m, mode)};
                }
            }
        }
        ++m_drawn;
    }

  private:
    // Under the non-zero rule the outline is a hole in the frame only when the two run in
    // opposite directions, so the frame goes round against the outline's own direction.
    void add_frame_opposite() {
        double area = 0.0, fx = 0.0, fy = 0.0, px = 0.0, py = 0.0;
        bool first = true;
        for (unsigned i = 0; i < m_path.total_vertices(); ++i) {
            double x, y;
            if (!agg::is_vertex(m_path.vertex(i, &x, &y))) continue;
            if (first) {
                fx = x, fy = y, first = false;
            } else {
                area += px * y - x * py;
            }
            px = x, py = y;
        }
        if (!first) area += px * fy - fx * py;
        const double w = m_width, h = m_height;
        m_path.move_to(0.0, 0.0);
        if (area > 0.0) {
            m_path.line_to(0.0, h);
            m_path.line_to(w, h);
            m_path.line_to(w, 0.0);
        } else {
            m_path.line_to(w, 0.0);
            m_path.line_to(w, h);
            m_path.line_to(0.0, h);
        }
        m_path.close_polygon();
    }

    // The vertices' bounds widened by the radius and limited to the frame; false when the
    // result is empty (an outline wholly outside the frame).
    bool outline_box(int radius, int box[4]) const {
        double x0 = 0, y0 = 0, x1 = -1, y1 = -1;
        bool any = false;
        for (unsigned i = 0; i < m_path.total_vertices(); ++i) {
            double x, y;
            if (!agg::is_vertex(m_path.vertex(i, &x, &y))) continue;
            if (!any) {
                x0 = x1 = x, y0 = y1 = y, any = true;
                continue;
            }
            x0 = std::min(x0, x), x1 = std::max(x1, x);
            y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
        if (!any) return false;
        // Coordinates are limited to a million pixels and the radius to 65534: int is enough.
        box[0] = std::max(int(x0) - radius, 0);
        box[1] = std::max(int(y0) - radius, 0);
        box[2] = std::min(int(x1) + radius, m_width - 1);
        box[3] = std::min(int(y1) + radius, m_height - 1);
        return box[0] <= box[2] && box[1] <= box[3];
    }

    void widen_context(const int box[4]) {
        int* c = m_context->box;
        if (c[0] > c[2] || c[1] > c[3]) {
            for (int i = 0; i < 4; ++i) c[i] = box[i];
            return;
        }
        c[0] = std::min(c[0], box[0]);
        c[1] = std::min(c[1], box[1]);
        c[2] = std::max(c[2], box[2]);
        c[3] = std::max(c[3], box[3]);
    }

    ShapeRenderContext* m_context;
    pixeli* m_target;
    int m_width, m_height;
    double m_xScale, m_yScale;
    agg::path_storage m_path;
    MaskBlur m_blur;
    Rasterizer m_ras;
    agg::scanline_p8 m_sl;
    unsigned m_elements = 0;
    unsigned m_drawn = 0;
    bool m_invert = false;
    float m_alpha = 1.0f;
    agg::rendering_buffer m_buffer;
    MaskFormat m_format;
    agg::renderer_base<MaskFormat> m_base;
    agg::renderer_scanline_aa_solid<agg::renderer_base<MaskFormat>> m_solid;
    std::vector<uint16_t>* m_mask;
};

// Frame side in pixels from the context's double: NaN and negatives give 0.
int frame_side(double v) {
    if (!(v > 0.0)) return 0;
    return v >= double(INT_MAX) ? INT_MAX : int(v);
}

// The edge radius in pixels, limited (NaN gives 0).
int blur_pixels(float blurRadius, double width) {
    const double r = double(blurRadius) * width * 0.1 + 0.5;
    if (!(r > 0.0)) return 0;
    return r >= double(kMaxShapeBlur) ? kMaxShapeBlur : int(r);
}

}  // namespace

void acceptKorvantaShapeVisitor(const KorvantaShapeImpl* shape, ShapeVisitor* visitor) {
    if (!shape || !visitor || shape->x.size() < 3) return;
    std::vector<float> qx, qy;
    for (size_t i = 0; i < shape->x.size(); ++i) {
        const int repeat = shape->type[i] == 3 ? 3 : shape->type[i] == 2 ? 2 : 1;
        for (int r = 0; r < repeat; ++r) {
            qx.push_back(shape->x[i]);
            qy.push_back(shape->y[i]);
        }
    }
    const size_t m = qx.size();
    std::vector<float> bx(3 * m + 1), by(3 * m + 1);
    for (size_t k = 0; k < m; ++k) {
        const size_t n = k + 1 == m ? 0 : k + 1;
        bx[3 * k + 1] = float((2.0 / 3.0) * double(qx[k]) + (1.0 / 3.0) * double(qx[n]));
        by[3 * k + 1] = float((2.0 / 3.0) * double(qy[k]) + (1.0 / 3.0) * double(qy[n]));
        bx[3 * k + 2] = float((1.0 / 3.0) * double(qx[k]) + (2.0 / 3.0) * double(qx[n]));
        by[3 * k + 2] = float((1.0 / 3.0) * double(qy[k]) + (2.0 / 3.0) * double(qy[n]));
    }
    for (size_t k = 1; k < m; ++k) {
        bx[3 * k] = (bx[3 * k - 1] + bx[3 * k + 1]) / 2.0f;
        by[3 * k] = (by[3 * k - 1] + by[3 * k + 1]) / 2.0f;
    }
    bx[0] = bx[3 * m] = (bx[3 * m - 1] + bx[1]) / 2.0f;
    by[0] = by[3 * m] = (by[3 * m - 1] + by[1]) / 2.0f;
    for (size_t k = 0; k < m; ++k) {
        const size_t i = 3 * k;
        visitor->addBezier(bx[i], by[i], bx[i + 1], by[i + 1], bx[i + 2], by[i + 2], bx[i + 3],
                           by[i + 3]);
    }
}

void render_RGBA16(ShapeRenderContext* context, pixeli* matte) {
    if (!context || !matte || context->shapes.empty()) return;
    const int w = frame_side(context->width), h = frame_side(context->height);
    size_t n = 0;
    if (w == 0 || h == 0) return;
    if (!korv_size_mul(size_t(w), size_t(h), &n) || w > INT_MAX / int(sizeof(uint16_t)))
        throw std::bad_alloc();
    std::vector<uint16_t> mask(n);
    ShapeVisitorImpl visitor(context, matte, w, h, &mask);
    for (KorvantaShapeImpl* shape : context->shapes) {
        // Fewer than 3 points make no outline: such a shape draws nothing at all.
        if (!shape || shape->x.size() < 3) continue;
        const int radius = blur_pixels(shape->blurRadius, context->width);
        visitor.beginPolygon();
        acceptKorvantaShapeVisitor(shape, &visitor);
        if (shape->inverted) visitor.setInvert();
        visitor.setAlpha(shape->alpha);
        visitor.endPolygon(radius, shape->compMode);
    }
}
