// korvanta-host's interactive keying: sampling strokes, the Auto Compute button, the picture
// of the effect controls, and parameter changes announced to the effect as a host announces a
// user's change. Everything goes through the click, drag, release and draw events and the
// changed-parameter command a host sends.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/harness.h"

namespace korv::cli {

struct InteractiveOptions {
    std::vector<std::string> strokes;  // "TOOL:x0,y0,x1,y1" or "TOOL:x,y x,y ..."
    // For each stroke, how many --set options came before it on the command line: a --set
    // after a stroke is applied after it, as a user moves a slider after sampling.
    std::vector<size_t> setsBefore;
    bool autoCompute = false;
    std::optional<long> sampleFrame;
    std::string drawControls;
    bool sampling() const { return autoCompute || !strokes.empty(); }
    // The --set options applied before any stroke (of `sets` in all).
    size_t setsBeforeStrokes(size_t sets) const { return strokes.empty() ? sets : setsBefore[0]; }
};

// The options' part of the --help text.
const char* interactiveUsage();

// Reads option `a` when it is one of these (taking its value through `value`); false when not.
// `setsSoFar` is the number of --set options read before it.
bool parseInteractiveOption(const std::string& a, const std::function<std::string()>& value,
                            InteractiveOptions& o, size_t setsSoFar);

// A parameter stroke's parts: the tool number and the points; a refused text names itself.
struct Stroke {
    int tool = 0;
    std::vector<PF_Point> points;
    bool rectangle = false;
};
Stroke parseStroke(const std::string& text);

// setParameter, then the changed-parameter command when the effect supervises the parameter.
void setAndAnnounce(korv::host::Host& host, const std::string& assignment);

// Presses Auto Compute, then runs the strokes in order, on the frame last rendered, each --set
// given after a stroke following it (announced). A control the effect refuses ends the run
// with the effect's message.
void runInteractive(korv::host::Host& host, const InteractiveOptions& o,
                    const std::vector<std::string>& sets);

// Writes the effect-controls panel as an image (PNG, at that zlib level, or any format the
// writer knows).
void writeControls(korv::host::Host& host, const std::string& path, int pngCompression);

}  // namespace korv::cli
