// The alpha-levels histogram control: the alpha histogram of the last render and five knots
// (input black, input white, gamma, output black, output white) that edit the alpha-levels
// record. Built on the stack for one event.
#pragma once

#include <cstdint>

#include "framework/PixelARGB.h"
#include "platform/records/Gamma.h"
#include "platform/sdk/pf_extras.h"

namespace korv {

struct HistRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const HistRect&, const HistRect&) = default;
};

enum HistKnot : int {
    kKnotNone = 0,
    kKnotInputBlack = 1,
    kKnotInputWhite = 2,
    kKnotGamma = 3,
    kKnotOutputBlack = 4,
    kKnotOutputWhite = 5,
};

class HistogramCustomUI {
  public:
    HistogramCustomUI(const PF_LRect& frame, bool is16Bit, int scale)
        : is16Bit_(is16Bit), scale_(scale), frame_(frame) {}
    virtual ~HistogramCustomUI() = default;

    virtual void SetRects(const PF_LRect& frame, const TWS::Gamma& gamma);
    // counts: 256 entries for 8-bit alpha, 32,769 for 16-bit.
    virtual void Draw(PF_InData* in_data, PF_ContextH context, const uint32_t* counts,
                      const TWS::Gamma& gamma);
    virtual int Click(const PF_Point& point, TWS::Gamma& gamma);
    // True for knots 1..5. The record is clamped (NaN-safe) whatever the knot.
    virtual bool Drag(const PF_Point& previous, const PF_Point& current, int knot,
                      TWS::Gamma& gamma);

    HistRect area, inputBlack, inputWhite, gammaKnot, gradient, outputBlack, outputWhite;

  private:
    bool is16Bit_;
    int scale_;
    PF_LRect frame_;
};

namespace DrawUtils {
void DrawSingleChannelHistogram8(const uint64_t* counts, const HistRect& area, int scale);
void DrawSingleChannelHistogram16(const uint32_t* counts, const HistRect& area, int scale,
                                  int count);
void DrawKnot(const HistRect& rect, const TWS::PixelARGB<unsigned char>& colour);
void DrawGradient(const HistRect& rect, const TWS::PixelARGB<unsigned char>& from,
                  const TWS::PixelARGB<unsigned char>& to);
}  // namespace DrawUtils

// The alpha-levels record after a clamp of every field (NaN to the identity's value).
void ClampLevels(TWS::Gamma& g);

}  // namespace korv
