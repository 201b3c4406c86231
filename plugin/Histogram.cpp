/*
 * Lays out, draws and edits the alpha-levels control. SetRects turns a frame and a levels record
 * into pixel rectangles; Click, Drag and Draw call it again with the stored frame, so hits and
 * drawing match the record passed in. Click returns a knot number, Drag takes that number, changes
 * the matching field and ends in ClampLevels. Drawing goes through the DrawUtils functions, which
 * share the host's current pen colour and leave it white.
 */
#include "plugin/Histogram.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "plugin/DrawShims.h"

namespace korv {
namespace {

// Truncation toward zero with NaN as 0 and the result kept to what a control can be.
int truncInt(double v) {
    // The test comes first because std::clamp hands NaN back unchanged, and converting NaN to int
    // is undefined.
    if (!(v == v)) return 0;
    return int(std::clamp(v, -1.0e6, 1.0e6));
}

// Limits instead of wrapping: 40000 becomes 32767, not -25536.
short s16(int v) {
    return short(std::clamp(v, -32768, 32767));
}

void pen(const RGBColor& c) {
    PF_RGBForeColor(nullptr, nullptr, &c);
}
constexpr RGBColor kBlack{0, 0, 0}, kWhite{65535, 65535, 65535};

void moveTo(int x, int y) {
    PF_MoveTo(nullptr, nullptr, s16(x), s16(y));
}
void lineTo(int x, int y) {
    PF_LineTo(nullptr, nullptr, s16(x), s16(y));
}

// Widens the hit area: by 2, a knot 10 wide takes presses on 15 columns, since inside() counts
// both edges.
HistRect grown(const HistRect& r, int by) {
    return {r.left - by, r.top - by, r.right + by, r.bottom + by};
}
bool inside(const HistRect& r, const PF_Point& p) {
    return r.left <= p.h && p.h <= r.right && r.top <= p.v && p.v <= r.bottom;
}

// Bar heights of a bin: scale 0 (or less) draws no bar.
void bars(const uint64_t* counts, const HistRect& a, int scale) {
    pen(kBlack);
    const int height = a.bottom - a.top;
    for (int i = 0; i < a.right - a.left; ++i) {
        const int x = a.left + i;
        moveTo(x, a.bottom);
        int h = 0;
        if (scale > 0) {
            // Height 64, count 50 and scale 200 give a bar of 16 pixels; a count above the scale
            // stops at full height. The limit is applied as a float, before the conversion, and
            // max(height, 0) keeps the clamp's bounds in order.
            const float f = float(height) * (float(counts[i]) / float(scale));
            h = int(std::clamp(f, 0.0f, float(std::max(height, 0))));
        }
        lineTo(x, std::max(a.top, a.bottom - h));
    }
    pen(kWhite);
}

}  // namespace

void ClampLevels(TWS::Gamma& g) {
    // NaN goes first: it fails every comparison, so the min and clamp calls below would let it
    // through.
    if (!(g.inputBlack == g.inputBlack)) g.inputBlack = 0;
    if (!(g.inputWhite == g.inputWhite)) g.inputWhite = 1;
    if (!(g.gamma == g.gamma)) g.gamma = 1;
    if (!(g.outputBlack == g.outputBlack)) g.outputBlack = 0;
    if (!(g.outputWhite == g.outputWhite)) g.outputWhite = 1;
    // White decides where the two cross: black 0.7 with white 0.5 leaves both at 0.5.
    g.inputBlack = g.inputBlack < 0 ? 0 : std::min(g.inputBlack, g.inputWhite);
    g.inputWhite = g.inputWhite >= g.inputBlack ? std::min(g.inputWhite, 1.0) : g.inputBlack;
    g.gamma = std::clamp(g.gamma, 0.0, 5.0);
    g.outputBlack = g.outputBlack < 0 ? 0 : std::min(g.outputBlack, g.outputWhite);
    g.outputWhite = g.outputWhite >= g.outputBlack ? std::min(g.outputWhite, 1.0) : g.outputBlack;
}

void HistogramCustomUI::SetRects(const PF_LRect& frame, const TWS::Gamma& gm) {
    frame_ = frame;
    const int L = frame.left, T = frame.top;
    // The area starts 5 pixels in, half a knot's width, so the tip of a knot at value v points at
    // column v * 256 of the area.
    area = {L + 5, T, L + 261, T + 64};
    const int bl = L + truncInt(gm.inputBlack * 256);
    inputBlack = {bl, T + 65, bl + 10, T + 70};
    // One pixel less than for black: at 1.0 the tip falls on L + 260, the last of the 256 columns.
    const int wl = L - 1 + truncInt(gm.inputWhite * 256);
    inputWhite = {wl, T + 65, wl + 10, T + 70};
    const double m = bl + std::abs(wl - bl) * 0.5 + 5.0;
    const double g = gm.gamma;
    // Offset of the gamma knot from the input-black knot. It stays 0 at gamma 5, which puts one on
    // the other.
    int d = 0;
    // With bl 0 and wl 255, m is 132.5. Gamma 0.5 moves linearly toward white, to 193; gamma 2
    // halves the distance per unit, floor(66.75) - 5 = 61.
    if (g < 1)
        d = truncInt(truncInt((wl - m) * (1 - g)) + m - bl);
    else if (g >= 1 && g < 5)
        d = truncInt(std::floor(2 * (m - bl) * std::pow(0.5, g) + 0.5)) - 5;
    gammaKnot = {bl + d, T + 65, bl + d + 10, T + 70};
    gradient = {L + 5, T + 81, L + 261, T + 91};
    const int obl = L + truncInt(gm.outputBlack * 256);
    outputBlack = {obl, T + 91, obl + 10, T + 96};
    const int owl = L - 1 + truncInt(gm.outputWhite * 256);
    outputWhite = {owl, T + 91, owl + 10, T + 96};
}

int HistogramCustomUI::Click(const PF_Point& p, TWS::Gamma& g) {
    SetRects(frame_, g);
    // Gamma is tested first, so where it covers an input knot it can still be pulled away.
    if (inside(grown(gammaKnot, 2), p)) return kKnotGamma;
    if (inside(grown(inputBlack, 2), p)) return kKnotInputBlack;
    if (inside(grown(inputWhite, 2), p)) return kKnotInputWhite;
    if (inside(grown(outputBlack, 2), p)) return kKnotOutputBlack;
    if (inside(grown(outputWhite, 2), p)) return kKnotOutputWhite;
    return kKnotNone;
}

bool HistogramCustomUI::Drag(const PF_Point& previous, const PF_Point& current, int knot,
                             TWS::Gamma& g) {
    SetRects(frame_, g);
    // The four level knots move by this step, while gamma is worked out from the pointer's
    // position.
    const int dx = current.h - previous.h;
    switch (knot) {
        case kKnotInputBlack:
            g.inputBlack += dx / 256.0;
            break;
        case kKnotInputWhite:
            g.inputWhite += dx / 255.0;
            break;
        case kKnotOutputBlack:
            g.outputBlack += dx / 256.0;
            break;
        case kKnotOutputWhite:
            g.outputWhite += dx / 255.0;
            break;
        case kKnotGamma: {
            const int bl = inputBlack.left, wl = inputWhite.left;
            const int m = truncInt(bl + std::abs(wl - bl) * 0.5 + 5.0);
            const int x = current.h;
            if (x > m) {
                const int span = (wl + 5) - m;
                // With m 132 and span 128, x 196 gives 0.5. The span is not positive when the
                // input knots meet, hence the test before dividing.
                g.gamma = span > 0 ? 1.0 - double(x - m) / double(span) : 0.0;
            } else if (dx != 0) {
                // At or left of the input-black knot the curve has no finite gamma: the top.
                const double e = std::abs(m - bl);
                // Equals x - bl. With e 132, x 66 gives log2(264 / 66) = 2, and x at m gives 1,
                // where the other branch begins.
                const double below = e - (m - x);
                g.gamma = below > 0 ? std::log(2 * e / below) / std::log(2.0) : 5.0;
            }
            break;
        }
        default:
            break;
    }
    ClampLevels(g);
    // Relies on the knot numbers running from 1 to 5 without a gap.
    return knot >= kKnotInputBlack && knot <= kKnotOutputWhite;
}

void HistogramCustomUI::Draw(PF_InData* in_data, PF_ContextH context, const uint32_t* counts,
                             const TWS::Gamma& g) {
    // Null in-data counts as a host other than Premiere, so the frame is erased.
    if (in_data == nullptr || in_data->appl_id != PF_ApplId_PREMIERE) {
        PF_LRect f = frame_;
        PF_EraseRect(in_data, nullptr, context, &f);
    }
    SetRects(frame_, g);
    if (counts != nullptr) {
        if (is16Bit_) {
            DrawUtils::DrawSingleChannelHistogram16(counts, area, scale_, 32769);
        } else {
            uint64_t wide[256];
            for (int i = 0; i < 256; ++i) wide[i] = counts[i];
            DrawUtils::DrawSingleChannelHistogram8(wide, area, scale_);
        }
    }
    DrawUtils::DrawKnot(inputBlack, {255, 0, 0, 0});
    DrawUtils::DrawKnot(inputWhite, {255, 255, 255, 255});
    DrawUtils::DrawKnot(gammaKnot, {128, 128, 128, 128});
    DrawUtils::DrawGradient(gradient, {255, 0, 0, 0}, {255, 255, 255, 255});
    DrawUtils::DrawKnot(outputBlack, {255, 0, 0, 0});
    DrawUtils::DrawKnot(outputWhite, {255, 255, 255, 255});
}

namespace DrawUtils {

void DrawSingleChannelHistogram8(const uint64_t* counts, const HistRect& a, int scale) {
    // The area is 256 wide; a wider one would read past the bins.
    HistRect clipped = a;
    clipped.right = std::min(a.right, a.left + 256);
    bars(counts, clipped, scale);
}

void DrawSingleChannelHistogram16(const uint32_t* counts, const HistRect& a, int scale, int count) {
    uint64_t bins[256] = {};
    // Rounds 0..32768 onto 0..255: 16384 goes to bin 128 and 32768 to 255. Bins 0 and 255 collect
    // 65 levels each, bin 1 collects 128. An index of 32,833 would reach bin 256, so count must
    // stay below that.
    for (int i = 0; i < count; ++i) bins[(16384 + 255 * int64_t(i)) / 32768] += counts[i];
    DrawSingleChannelHistogram8(bins, a, scale);
}

void DrawKnot(const HistRect& r, const TWS::PixelARGB<unsigned char>& c) {
    const int a = r.left + (r.right - r.left) / 2;
    pen({uint16_t(c.red * 257), uint16_t(c.green * 257), uint16_t(c.blue * 257)});
    // Fills the triangle with a fan of lines from the tip to each base pixel; the black outline
    // goes on afterwards, over the fill's edges.
    for (int x = r.left; x <= r.right; ++x) {
        moveTo(a, r.top);
        lineTo(x, r.bottom);
    }
    pen(kBlack);
    moveTo(a, r.top);
    lineTo(r.left, r.bottom);
    lineTo(r.right, r.bottom);
    lineTo(a, r.top);
    pen(kWhite);
}

void DrawGradient(const HistRect& r, const TWS::PixelARGB<unsigned char>& from,
                  const TWS::PixelARGB<unsigned char>& to) {
    pen(kBlack);
    PF_LRect frame{r.left, r.top, r.right, r.bottom};
    PF_FrameRect(nullptr, nullptr, &frame);
    // Index of the last column inside the frame, and also the divisor, so that the last column
    // gets exactly the end colour: width 256 gives 0..253.
    const int n = (r.right - r.left) - 3;
    auto channel = [](unsigned char a, unsigned char b, float t) {
        const float v = float(a * 257) + float(b * 257 - a * 257) * t;
        return uint16_t(std::clamp(v, 0.0f, 65535.0f));
    };
    for (int i = 0; i <= n; ++i) {
        const float t = n > 0 ? float(i) / float(n) : 0.0f;
        pen({channel(from.red, to.red, t), channel(from.green, to.green, t),
             channel(from.blue, to.blue, t)});
        moveTo(r.left + 1 + i, r.bottom - 2);
        lineTo(r.left + 1 + i, r.top + 1);
    }
    pen(kWhite);
}

}  // namespace DrawUtils
}  // namespace korv
