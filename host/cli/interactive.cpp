/*
 * Turns stroke, Auto Compute and set options into the clicks, drags and parameter changes that a
 * user would make in the effect's controls and on its layer. Option parsing checks the text and
 * stores it; running parses each stroke again, picks its tool by clicking a grid cell, then
 * presses and drags over the layer. All steps share the one host, whose last output flags and
 * message describe only the latest event, so they are read straight after it. Errors end the run
 * by throwing through fail().
 */
#include "host/cli/interactive.h"

#include <cmath>
#include <iostream>

#include "host/cli/image_io.h"
#include "host/cli/params.h"
#include "host/cli/text.h"
#include "host/raster.h"

namespace korv::cli {
namespace {

using korv::host::Host;

// The tool names as the grids show them, by tool number (9..16 are no tools).
const char* const kTools[] = {"",
                              "Select BG Color",
                              "Clean BG Noise",
                              "Clean FG Noise",
                              "Fine Tuning",
                              "Spill Sponge",
                              "Matte Sponge",
                              "Make FG Transparent",
                              "Restore Detail",
                              "",
                              "",
                              "",
                              "",
                              "",
                              "",
                              "",
                              "",
                              "Spill Plus",
                              "Matte Plus",
                              "Detail Plus",
                              "Spill Minus",
                              "Matte Minus",
                              "Detail Minus"};
// One past the highest tool number, 23, since entry 0 is a blank that makes the index equal the
// tool number.
constexpr int kToolCount = int(sizeof kTools / sizeof kTools[0]);

// Names are compared without regard to case, before the text is tried as a number: "spill plus"
// and "17" both give 17, while "9" lands on a blank entry and is refused. `stroke` is the whole
// option text, used only in the error.
int toolNumber(const std::string& name, const std::string& stroke) {
    for (int t = 1; t < kToolCount; ++t)
        if (*kTools[t] != 0 && lower(name) == lower(kTools[t])) return t;
    // The range tests must stay ahead of the table lookup, as they keep the index inside kTools.
    if (const auto v = number(name);
        v && *v == std::floor(*v) && *v >= 1 && *v < kToolCount && *kTools[int(*v)] != 0)
        return int(*v);
    std::string all;
    for (int t = 1; t < kToolCount; ++t)
        if (*kTools[t] != 0) all += (all.empty() ? "" : ", ") + std::string(kTools[t]);
    fail("--stroke \"" + stroke + "\": \"" + name + "\" is no tool; the tools are " + all);
}

// Whole numbers from -30000 to 30000 pass, so a point may lie outside the frame; "12.5" is refused
// rather than rounded.
int coordinate(const std::string& text, const std::string& stroke) {
    const auto v = number(trim(text));
    if (!v || *v != std::floor(*v) || std::fabs(*v) > 30000)
        fail("--stroke \"" + stroke + "\": \"" + text + "\" is not a pixel coordinate");
    return int(*v);
}

// The grid cell of each tool: grid parameter, column, row.
struct Cell {
    const char* grid;
    int column, row;
};
// Expects a number that toolNumber accepted, as 9..16 have no cell. Tool 18 gives Refine column 1,
// row 0; tool 21 gives column 1, row 1.
Cell cellOf(int tool) {
    if (tool <= 4) return {"Select", tool - 1, 0};
    if (tool <= 8) return {"Correct", tool - 5, 0};
    if (tool <= 19) return {"Refine", tool - 17, 0};
    return {"Refine", tool - 20, 1};
}

// Room for four columns and two rows of 50-pixel cells; the click position in chooseTool depends
// on this size.
constexpr PF_Rect kGridFrame{0, 0, 200, 100};

int paramIndex(Host& host, const char* name) {
    const int index = host.findParam(name);
    if (index < 0) fail(std::string("the effect has no \"") + name + "\" control");
    return index;
}

// What the effect told the user in the last event, if anything.
std::string effectMessage(Host& host) {
    // The message counts only when the last event raised the flag, so text left from an earlier
    // event is not reported again.
    return (host.lastOut().out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE) ? host.lastMessage() : "";
}

void check(PF_Err err, const std::string& what, Host& host) {
    if (err != PF_Err_NONE)
        fail(what + " failed: error " + std::to_string(err) +
             (host.lastMessage().empty() ? "" : " (" + host.lastMessage() + ")"));
}

// The control's frame is set before the click so that the point falls in the intended cell: for
// tool 21 the centre is 1 * 50 + 25 = 75 both across and down.
void chooseTool(Host& host, int tool) {
    const Cell c = cellOf(tool);
    const int index = paramIndex(host, c.grid);
    host.setControlFrame(index, kGridFrame);
    check(host.click(PF_Window_EFFECT, {c.column * 50 + 25, c.row * 50 + 25}, index),
          std::string("choosing \"") + kTools[tool] + "\"", host);
}

void runStroke(Host& host, const std::string& text) {
    const Stroke s = parseStroke(text);
    chooseTool(host, s.tool);
    const int style = paramIndex(host, "Sampling Style");
    // The stroke's own shape decides the sampling style, so the current choice is kept here and
    // put back after the stroke.
    const A_long keptStyle = host.param(style).u.pd.value;
    host.param(style).u.pd.value = s.rectangle ? 2 : 1;
    const std::string what = "--stroke \"" + text + "\"";
    check(host.click(PF_Window_LAYER, s.points.front()), what, host);
    // A press can succeed without the effect asking for a drag; nothing was then sampled, and
    // sending drags would be pointless.
    if (!host.dragRequested()) {
        host.param(style).u.pd.value = keptStyle;
        fail(what +
             ": the effect took no stroke there (is \"Sample On/Off\" on, and the point "
             "inside the frame?)");
    }
    // Starts again at the pressed point, so a one-point stroke still gets a drag marked as the
    // last one.
    for (size_t i = 0; i < s.points.size(); ++i)
        check(host.drag(s.points[i], i + 1 == s.points.size()), what, host);
    // Read before any further event replaces it. Here a message is a warning and the run goes on,
    // whereas Auto Compute treats one as failure.
    const std::string message = effectMessage(host);
    host.param(style).u.pd.value = keptStyle;
    if (!message.empty()) std::cerr << "korvanta-host: " << what << ": " << message << "\n";
}

void pressAutoCompute(Host& host) {
    const int index = paramIndex(host, "Auto Compute");
    host.setControlFrame(index, {0, 0, 200, 20});
    check(host.click(PF_Window_EFFECT, {50, 10}, index), "--auto", host);
    // The closing drag at the same point ends the press without moving it.
    check(host.drag({50, 10}, true), "--auto", host);
    if (const std::string message = effectMessage(host); !message.empty())
        fail("--auto: " + message);
}

}  // namespace

const char* interactiveUsage() {
    return R"(  --stroke "TOOL:x0,y0,x1,y1"   drag a rectangle with a tool over the source frame
  --stroke "TOOL:x,y x,y ..."   drag a point path; TOOL as the grids show it ("Select BG
                       Color", "Clean BG Noise", "Spill Sponge", ...) or its number. Strokes run
                       in the order given, before the frames are keyed; a --set after a
                       stroke is applied after it
  --auto               press the Auto Compute button (before the strokes)
  --sample-frame N     the frame of a sequence the strokes and Auto Compute see (default: the
                       first)
  --draw-controls FILE write a picture of the effect controls after keying
)";
}

// `value` is called only in branches that take an argument, so --auto does not consume the next
// word.
bool parseInteractiveOption(const std::string& a, const std::function<std::string()>& value,
                            InteractiveOptions& o, size_t setsSoFar) {
    if (a == "--stroke") {
        o.strokes.push_back(value());
        // Kept parallel to `strokes`: for set, stroke, set, stroke it becomes {1, 2}.
        o.setsBefore.push_back(setsSoFar);
        parseStroke(o.strokes.back());  // a wrong stroke is refused before any work
    } else if (a == "--auto") {
        o.autoCompute = true;
    } else if (a == "--sample-frame") {
        const std::string v = value();
        const auto n = number(v);
        if (!n || *n != std::floor(*n) || *n < 0 || *n > 999999999)
            fail("--sample-frame: \"" + v + "\" is not a frame number");
        o.sampleFrame = long(*n);
    } else if (a == "--draw-controls") {
        o.drawControls = value();
    } else {
        return false;
    }
    return true;
}

// "5:10,20,30,40" is tool 5 with a rectangle from (10,20) to (30,40), while "5:10,20 30,40" is a
// path through those two points.
Stroke parseStroke(const std::string& text) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        fail("--stroke \"" + text + "\": expected TOOL:x0,y0,x1,y1 or TOOL:x,y x,y ...");
    Stroke s;
    s.tool = toolNumber(trim(text.substr(0, colon)), text);
    const std::string rest = trim(text.substr(colon + 1));
    std::vector<std::string> parts;
    // Empty pieces are dropped, so repeated spaces between points do no harm.
    for (const std::string& p : split(rest, ' '))
        if (!trim(p).empty()) parts.push_back(trim(p));
    if (parts.size() == 1 && split(parts[0], ',').size() == 4) {
        const std::vector<std::string> v = split(parts[0], ',');
        s.rectangle = true;
        s.points = {{coordinate(v[0], text), coordinate(v[1], text)},
                    {coordinate(v[2], text), coordinate(v[3], text)}};
        return s;
    }
    for (const std::string& p : parts) {
        const std::vector<std::string> v = split(p, ',');
        if (v.size() != 2) fail("--stroke \"" + text + "\": \"" + p + "\" is not a point x,y");
        s.points.push_back({coordinate(v[0], text), coordinate(v[1], text)});
    }
    // runStroke takes the first point unchecked and relies on this refusal.
    if (s.points.empty()) fail("--stroke \"" + text + "\": no points");
    return s;
}

void setAndAnnounce(Host& host, const std::string& assignment) {
    setParameter(host, assignment);
    // Only the part before the first '=' names the parameter; the value may hold more of them.
    const int index = findSettable(host, trim(assignment.substr(0, assignment.find('='))));
    if (!(host.param(index).flags & PF_ParamFlag_SUPERVISE)) return;
    check(host.userChangedParam(index), "announcing \"" + assignment + "\"", host);
    if (const std::string message = effectMessage(host); !message.empty())
        std::cerr << "korvanta-host: \"" << assignment << "\": " << message << "\n";
}

void runInteractive(Host& host, const InteractiveOptions& o, const std::vector<std::string>& sets) {
    // Auto Compute starts a key from nothing; strokes refine what is there.
    if (o.autoCompute) pressAutoCompute(host);
    // Those before the first stroke were already applied by applySettings. With sets A, B, C and
    // setsBefore {1, 2}, the order here is stroke 0, B, stroke 1, C; with no strokes nothing is
    // left to apply.
    size_t applied = o.setsBeforeStrokes(sets.size());
    for (size_t i = 0; i < o.strokes.size(); ++i) {
        for (; applied < o.setsBefore[i]; ++applied) setAndAnnounce(host, sets[applied]);
        runStroke(host, o.strokes[i]);
    }
    for (; applied < sets.size(); ++applied) setAndAnnounce(host, sets[applied]);
}

void writeControls(Host& host, const std::string& path, int pngCompression) {
    const korv::host::Picture pic = korv::host::drawControlsPanel(host);
    Image img;
    img.width = pic.width;
    img.height = pic.height;
    img.rgba.resize(pic.rgba.size());
    // Image holds floats in 0..1, so 255 becomes 1.0 and 51 becomes 0.2.
    for (size_t i = 0; i < pic.rgba.size(); ++i) img.rgba[i] = pic.rgba[i] / 255.0f;
    writeImage(path, img, Depth::Eight, pngCompression);
}

}  // namespace korv::cli
