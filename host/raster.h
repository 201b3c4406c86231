// What the plug-in drew, turned into pixels: the drawing log's strokes, fills, strings, images
// and painted rectangles rasterised in order onto an RGBA picture, and the effect-controls
// panel (every custom control drawn through draw events, with the host's own sliders).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/drawlog.h"

namespace korv::host {

class Host;

// Straight 8-bit RGBA, rows top first.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    Picture() = default;
    Picture(int w, int h, uint8_t r, uint8_t g, uint8_t b);
    const uint8_t* at(int x, int y) const { return rgba.data() + (size_t(y) * width + x) * 4; }
};

// Draws the operations of `log` onto `picture`, in order. Images are copied as they are: layouts
// 2, 4 and 5 as bytes alpha (or unused), red, green, blue; 3, 6 and 7 as blue, green, red,
// alpha. Text is drawn with a simple stroked font.
void rasterize(const DrawLog& log, Picture& picture);

// The effect-controls panel: the Select, Correct and Refine grids, the Auto Compute button,
// the histogram control and the three fine-tuning sliders, one above the other. Sends one draw
// event per custom control through `host` (its draw log is cleared first and left holding the
// panel's drawing). The host must be started up.
Picture drawControlsPanel(Host& host);

}  // namespace korv::host
