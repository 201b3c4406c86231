// korvanta-host: keys images with the Korvanta Keyer plug-in, loaded and driven through the
// host harness as a host would drive it.
#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/harness.h"

#ifndef KORV_DEFAULT_PLUGIN
#define KORV_DEFAULT_PLUGIN "KorvantaKeyer.so"
#endif

namespace {

namespace fs = std::filesystem;
using korv::host::Host;
using korv::host::HostOptions;
using korv::host::World;

constexpr const char* kUsage = R"(usage: korvanta-host [options] [INPUT [OUTPUT]]

Keys an image, or an image sequence, with the Korvanta Keyer and writes the chosen view.
With no INPUT it keys a green-screen frame it makes itself.

  INPUT, -i FILE       image to key (PNG, TIFF, EXR, DPX). A sequence is named with a run of
                       '#' or a printf field for the frame number: shot.####.exr, shot.%04d.dpx
  OUTPUT, -o FILE      where the view goes (a sequence pattern for a sequence input);
                       default: keyed.png, or <input>_keyed.<ext>
  --matte FILE         also write the Matte view (a pattern for a sequence)
  --view NAME          the view written to OUTPUT: Comp, Matte, Foreground, Background,
                       "Processed Foreground", ... (same as --set "View=NAME")
  --backing R,G,B      the backing colour, 0..255 each, given to "Base Color Sample"; for the
                       built-in frame it defaults to that frame's green
  --set NAME=VALUE     set a parameter by its name; repeat as needed. A name the effect uses
                       twice is told apart by its group: --set "Spill Killer/Strength=80".
                       Popups take a choice name or its number, checkboxes on/off, colours
                       R,G,B, sliders a number inside the parameter's range
  --depth 8|16|float   render depth (default: the input's; 8 for the built-in frame)
  --frames FIRST-LAST  the frames of a sequence (default: every frame found on disk)
  --load-state FILE    load the keyer state (the "Select" parameter) before keying
  --save-state FILE    save the keyer state after keying
  --smart              render through the smart pre-render and smart render commands
  --plugin FILE        the plug-in to load (default: the one built with this program)
  --list-params        list the parameters with their kinds, values and ranges, then stop
  -h, --help           show this text
)";

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    const size_t b = s.find_last_not_of(" \t");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep)) parts.push_back(part);
    if (!s.empty() && s.back() == sep) parts.emplace_back();
    return parts;
}

// A whole-string number, or nothing.
std::optional<double> number(const std::string& text) {
    const std::string t = trim(text);
    if (t.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// ---- options ------------------------------------------------------------------------------------

enum class Depth { Input, Eight, Sixteen, Float };

struct Options {
    std::string input, output, matte, plugin = KORV_DEFAULT_PLUGIN;
    std::string loadState, saveState;
    std::vector<std::string> sets;
    std::optional<std::string> view, backing, frames;
    Depth depth = Depth::Input;
    bool smart = false, listParams = false, help = false;
};

Options parseOptions(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail("option " + a + " needs a value");
            return argv[++i];
        };
        if (a == "-h" || a == "--help")
            o.help = true;
        else if (a == "-i" || a == "--input")
            o.input = value();
        else if (a == "-o" || a == "--output")
            o.output = value();
        else if (a == "--matte")
            o.matte = value();
        else if (a == "--view")
            o.view = value();
        else if (a == "--backing")
            o.backing = value();
        else if (a == "--set")
            o.sets.push_back(value());
        else if (a == "--frames")
            o.frames = value();
        else if (a == "--load-state")
            o.loadState = value();
        else if (a == "--save-state")
            o.saveState = value();
        else if (a == "--plugin")
            o.plugin = value();
        else if (a == "--smart")
            o.smart = true;
        else if (a == "--list-params")
            o.listParams = true;
        else if (a == "--depth") {
            const std::string d = lower(value());
            if (d == "8")
                o.depth = Depth::Eight;
            else if (d == "16")
                o.depth = Depth::Sixteen;
            else if (d == "float" || d == "32")
                o.depth = Depth::Float;
            else
                fail("--depth: \"" + d + "\" is not 8, 16 or float");
        } else if (!a.empty() && a[0] == '-' && a != "-")
            fail("unknown option " + a + " (see --help)");
        else
            positional.push_back(a);
    }
    if (positional.size() > 2) fail("too many arguments: \"" + positional[2] + "\" (see --help)");
    if (!positional.empty()) {
        if (!o.input.empty()) fail("the input is given twice: \"" + positional[0] + "\"");
        o.input = positional[0];
    }
    if (positional.size() == 2) {
        if (!o.output.empty()) fail("the output is given twice: \"" + positional[1] + "\"");
        o.output = positional[1];
    }
    return o;
}

// ---- frame sequences
// -----------------------------------------------------------------------------

// A file name with a frame-number field: prefix, width of the number, suffix.
struct Pattern {
    std::string prefix, suffix;
    int width = 0;
    bool isSequence() const { return width > 0; }
    std::string name(long frame) const {
        char digits[32];
        std::snprintf(digits, sizeof digits, "%0*ld", width, frame);
        return prefix + digits + suffix;
    }
};

// Frame numbers have at most this many digits: a field as wide holds every one of them, and the
// names found on disk are read back with no more.
constexpr int kMaxFrameDigits = 9;
constexpr long kMaxFrame = 999999999;

Pattern parsePattern(const std::string& path) {
    Pattern p;
    const auto checked = [&](size_t width) {
        if (width > size_t(kMaxFrameDigits))
            fail("the frame-number field of \"" + path + "\" is wider than " +
                 std::to_string(kMaxFrameDigits) + " digits");
        return int(width);
    };
    const size_t hash = path.find('#');
    if (hash != std::string::npos) {
        size_t end = hash;
        while (end < path.size() && path[end] == '#') ++end;
        p = {path.substr(0, hash), path.substr(end), checked(end - hash)};
        return p;
    }
    const size_t pct = path.find('%');
    if (pct != std::string::npos) {
        size_t i = pct + 1, w = 0;
        if (i < path.size() && path[i] == '0') ++i;
        // Counted without overflow: any width past the limit is refused alike.
        while (i < path.size() && std::isdigit(static_cast<unsigned char>(path[i])))
            w = std::min<size_t>(w * 10 + size_t(path[i++] - '0'), 100);
        if (i < path.size() && path[i] == 'd') {
            p = {path.substr(0, pct), path.substr(i + 1), checked(std::max<size_t>(w, 1))};
            return p;
        }
    }
    p.prefix = path;
    return p;
}

std::vector<long> findFrames(const Pattern& p, const std::optional<std::string>& range) {
    std::vector<long> frames;
    if (range) {
        const std::vector<std::string> ends = split(*range, '-');
        // -1 stands for a missing or unreadable end, refused below with the rest.
        const double first = ends.size() == 2 ? number(ends[0]).value_or(-1) : -1;
        const double last = ends.size() == 2 ? number(ends[1]).value_or(-1) : -1;
        const auto frameNumber = [](double v) {
            return v >= 0 && v <= double(kMaxFrame) && v == std::floor(v);
        };
        if (!frameNumber(first) || !frameNumber(last) || last < first || last - first > 1e7)
            fail("--frames: \"" + *range + "\" is not FIRST-LAST, whole frame numbers 0.." +
                 std::to_string(kMaxFrame));
        for (long f = long(first); f <= long(last); ++f) frames.push_back(f);
        return frames;
    }
    const fs::path dir = fs::path(p.prefix).parent_path();
    const std::string stem = fs::path(p.prefix).filename().string();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir.empty() ? "." : dir, ec)) {
        const std::string n = entry.path().filename().string();
        if (n.size() <= stem.size() + p.suffix.size() || n.compare(0, stem.size(), stem) != 0 ||
            n.compare(n.size() - p.suffix.size(), p.suffix.size(), p.suffix) != 0)
            continue;
        const std::string digits = n.substr(stem.size(), n.size() - stem.size() - p.suffix.size());
        if (digits.size() < size_t(p.width) || digits.size() > size_t(kMaxFrameDigits) ||
            !std::all_of(digits.begin(), digits.end(),
                         [](char c) { return std::isdigit(uint8_t(c)); }))
            continue;
        // Only the spelling the frame is read back by: "0012" under "###" would name another
        // file ("012") and count frame 12 twice beside it.
        const long frame = std::stol(digits);
        if (fs::path(p.name(frame)).filename().string() != n) continue;
        frames.push_back(frame);
    }
    if (ec) fail("cannot read the folder of \"" + p.prefix + "\": " + ec.message());
    std::sort(frames.begin(), frames.end());
    return frames;
}

// ---- images ---------------------------------------------------------------------------------

// RGBA floats, 0..1, rows top to bottom.
struct Image {
    int width = 0, height = 0;
    std::vector<float> rgba;
    Depth depth = Depth::Eight;  // the file's own
};

Depth depthOf(const OIIO::TypeDesc& t) {
    if (t == OIIO::TypeDesc::UINT8 || t == OIIO::TypeDesc::INT8) return Depth::Eight;
    if (t.is_floating_point()) return Depth::Float;
    return Depth::Sixteen;
}

Image readImage(const std::string& path) {
    auto in = OIIO::ImageInput::open(path);
    if (!in) fail("cannot read \"" + path + "\": " + OIIO::geterror());
    const OIIO::ImageSpec& spec = in->spec();
    if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0)
        fail("\"" + path + "\" holds no pixels");
    // A volume's slices would all be read into a buffer sized for one.
    if (spec.depth != 1) fail("\"" + path + "\" is a volume, not one image");
    if (size_t(spec.width) * size_t(spec.height) > (size_t(1) << 27))
        fail("\"" + path + "\" is too large (" + std::to_string(spec.width) + " x " +
             std::to_string(spec.height) + ")");
    const int n = std::min(spec.nchannels, 4);
    std::vector<float> pixels(size_t(spec.width) * size_t(spec.height) * size_t(n));
    if (!in->read_image(0, 0, 0, n, OIIO::TypeDesc::FLOAT, pixels.data()))
        fail("cannot read \"" + path + "\": " + in->geterror());
    Image img;
    img.width = spec.width;
    img.height = spec.height;
    img.depth = depthOf(spec.format);
    img.rgba.resize(size_t(spec.width) * size_t(spec.height) * 4);
    const int alpha = spec.alpha_channel >= 0 && spec.alpha_channel < n ? spec.alpha_channel
                      : n == 4                                          ? 3
                                                                        : -1;
    for (size_t i = 0, px = size_t(spec.width) * size_t(spec.height); i < px; ++i) {
        const float* s = &pixels[i * size_t(n)];
        float* d = &img.rgba[i * 4];
        d[0] = s[0];
        d[1] = n >= 3 ? s[1] : s[0];
        d[2] = n >= 3 ? s[2] : s[0];
        d[3] = alpha >= 0 ? s[alpha] : 1.0f;
    }
    return img;
}

void writeImage(const std::string& path, const Image& img, Depth depth) {
    auto out = OIIO::ImageOutput::create(path);
    if (!out) fail("cannot write \"" + path + "\": " + OIIO::geterror());
    const OIIO::TypeDesc type = depth == Depth::Eight     ? OIIO::TypeDesc::UINT8
                                : depth == Depth::Sixteen ? OIIO::TypeDesc::UINT16
                                                          : OIIO::TypeDesc::FLOAT;
    // A format without alpha (PNM, for one) gets the colour channels only.
    const bool alpha = out->supports("alpha");
    OIIO::ImageSpec spec(img.width, img.height, alpha ? 4 : 3, type);
    if (alpha) spec.alpha_channel = 3;
    if (!out->open(path, spec)) fail("cannot write \"" + path + "\": " + out->geterror());
    if (!out->write_image(OIIO::TypeDesc::FLOAT, img.rgba.data(), 4 * sizeof(float)))
        fail("cannot write \"" + path + "\": " + out->geterror());
    if (!out->close()) fail("cannot write \"" + path + "\": " + out->geterror());
}

// The built-in frame: a green screen with a red disc and a light grey block in front of it,
// and below them a strip fading from the screen's green to white (a soft edge).
constexpr int kSyntheticW = 320, kSyntheticH = 180;
constexpr uint8_t kSyntheticBacking[3] = {40, 190, 70};

Image syntheticFrame() {
    Image img;
    img.width = kSyntheticW;
    img.height = kSyntheticH;
    img.depth = Depth::Eight;
    img.rgba.resize(size_t(kSyntheticW) * kSyntheticH * 4);
    for (int y = 0; y < kSyntheticH; ++y)
        for (int x = 0; x < kSyntheticW; ++x) {
            float c[3] = {kSyntheticBacking[0] / 255.0f, kSyntheticBacking[1] / 255.0f,
                          kSyntheticBacking[2] / 255.0f};
            const double dx = x - 100.0, dy = y - 90.0;
            if (dx * dx + dy * dy <= 50.0 * 50.0) {
                c[0] = 220 / 255.0f, c[1] = 40 / 255.0f, c[2] = 40 / 255.0f;
            } else if (x >= 190 && x < 280 && y >= 40 && y < 140) {
                c[0] = c[1] = c[2] = 210 / 255.0f;
            } else if (x >= 20 && x < 300 && y >= 150 && y < 170) {
                const float t = float(x - 20) / 279.0f;
                for (float& v : c) v = v + (1.0f - v) * t;
            }
            float* d = &img.rgba[(size_t(y) * kSyntheticW + size_t(x)) * 4];
            d[0] = c[0], d[1] = c[1], d[2] = c[2], d[3] = 1.0f;
        }
    return img;
}

// ---- the host's worlds ------------------------------------------------------------------------

PF_PixelFormat formatOf(Depth d) {
    return d == Depth::Float     ? PF_PixelFormat_ARGB128
           : d == Depth::Sixteen ? PF_PixelFormat_ARGB64
                                 : PF_PixelFormat_ARGB32;
}

// v (0..1) as a channel of `full`, rounded and limited; NaN becomes 0.
template <class T>
T toChannel(float v, float full) {
    const float s = v * full + 0.5f;
    if (!(s > 0.0f)) return 0;
    if (s >= full) return T(full);
    return T(s);
}

void fillWorld(World& w, const Image& img) {
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const float* s = &img.rgba[(size_t(y) * size_t(img.width) + size_t(x)) * 4];
            switch (w.format()) {
                case PF_PixelFormat_ARGB128:
                    w.at<PF_PixelFloat>(x, y) = {s[3], s[0], s[1], s[2]};
                    break;
                case PF_PixelFormat_ARGB64:
                    w.at<PF_Pixel16>(x, y) = {
                        toChannel<A_u_short>(s[3], 32768), toChannel<A_u_short>(s[0], 32768),
                        toChannel<A_u_short>(s[1], 32768), toChannel<A_u_short>(s[2], 32768)};
                    break;
                default:
                    w.at<PF_Pixel>(x, y) = {
                        toChannel<A_u_char>(s[3], 255), toChannel<A_u_char>(s[0], 255),
                        toChannel<A_u_char>(s[1], 255), toChannel<A_u_char>(s[2], 255)};
            }
        }
}

Image readWorld(const World& w) {
    Image img;
    img.width = w.width();
    img.height = w.height();
    img.rgba.resize(size_t(img.width) * size_t(img.height) * 4);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            float* d = &img.rgba[(size_t(y) * size_t(img.width) + size_t(x)) * 4];
            switch (w.format()) {
                case PF_PixelFormat_ARGB128: {
                    const PF_PixelFloat& p = w.at<PF_PixelFloat>(x, y);
                    d[0] = p.red, d[1] = p.green, d[2] = p.blue, d[3] = p.alpha;
                    break;
                }
                case PF_PixelFormat_ARGB64: {
                    const PF_Pixel16& p = w.at<PF_Pixel16>(x, y);
                    d[0] = p.red / 32768.0f, d[1] = p.green / 32768.0f;
                    d[2] = p.blue / 32768.0f, d[3] = p.alpha / 32768.0f;
                    break;
                }
                default: {
                    const PF_Pixel& p = w.at<PF_Pixel>(x, y);
                    d[0] = p.red / 255.0f, d[1] = p.green / 255.0f;
                    d[2] = p.blue / 255.0f, d[3] = p.alpha / 255.0f;
                }
            }
        }
    return img;
}

// ---- parameters by name -------------------------------------------------------------------------

const char* kindName(PF_ParamType t) {
    switch (t) {
        case PF_Param_LAYER:
            return "layer";
        case PF_Param_SLIDER:
            return "integer slider";
        case PF_Param_FIX_SLIDER:
            return "slider";
        case PF_Param_FLOAT_SLIDER:
            return "slider";
        case PF_Param_ANGLE:
            return "angle";
        case PF_Param_CHECKBOX:
            return "checkbox";
        case PF_Param_COLOR:
            return "colour";
        case PF_Param_POINT:
            return "point";
        case PF_Param_POPUP:
            return "popup";
        case PF_Param_ARBITRARY_DATA:
            return "keyer state";
        case PF_Param_GROUP_START:
            return "group";
        default:
            return "control";
    }
}

bool settable(PF_ParamType t) {
    return t == PF_Param_SLIDER || t == PF_Param_FIX_SLIDER || t == PF_Param_FLOAT_SLIDER ||
           t == PF_Param_CHECKBOX || t == PF_Param_COLOR || t == PF_Param_POPUP;
}

// Every parameter with the names of the groups it sits in, outermost first.
struct ParamEntry {
    int index;
    std::string name;
    std::vector<std::string> groups;
};

std::vector<ParamEntry> paramEntries(Host& host) {
    std::vector<ParamEntry> entries;
    std::vector<std::string> groups;
    for (int i = 1; i < host.paramCount(); ++i) {
        const PF_ParamDef& p = host.param(i);
        if (p.param_type == PF_Param_GROUP_END) {
            if (!groups.empty()) groups.pop_back();
            continue;
        }
        entries.push_back({i, p.name, groups});
        if (p.param_type == PF_Param_GROUP_START) groups.push_back(p.name);
    }
    return entries;
}

std::string qualified(const ParamEntry& e) {
    std::string s;
    for (const std::string& g : e.groups) s += g + "/";
    return s + e.name;
}

// The settable parameter `name` (optionally "Group/.../Name"); an error names it.
int findSettable(Host& host, const std::string& name) {
    const std::vector<std::string> path = split(name, '/');
    std::vector<const ParamEntry*> found;
    const std::vector<ParamEntry> entries = paramEntries(host);
    for (const ParamEntry& e : entries) {
        if (lower(e.name) != lower(trim(path.back()))) continue;
        // Each given group must be among the entry's groups, in order.
        bool groupsMatch = true;
        size_t g = 0;
        for (size_t k = 0; k + 1 < path.size() && groupsMatch; ++k) {
            while (g < e.groups.size() && lower(e.groups[g]) != lower(trim(path[k]))) ++g;
            groupsMatch = g < e.groups.size();
            ++g;
        }
        if (groupsMatch && settable(host.param(e.index).param_type)) found.push_back(&e);
    }
    if (found.empty()) fail("unknown parameter \"" + name + "\" (see --list-params)");
    if (found.size() > 1) {
        std::string which;
        for (const ParamEntry* e : found) which += "\n  " + qualified(*e);
        fail("parameter \"" + name + "\" is ambiguous; name it with its group:" + which);
    }
    return found.front()->index;
}

std::string rangeText(double lo, double hi) {
    std::ostringstream s;
    s << lo << ".." << hi;
    return s.str();
}

PF_Pixel parseColour(const std::string& param, const std::string& text) {
    const std::vector<std::string> parts = split(text, ',');
    if (parts.size() == 3) {
        int c[3];
        for (int i = 0; i < 3; ++i) {
            const auto v = number(parts[i]);
            if (!v || *v < 0 || *v > 255 || *v != std::floor(*v))
                fail(param + ": \"" + text + "\" is not a colour R,G,B with each of 0..255");
            c[i] = int(*v);
        }
        return PF_Pixel{255, A_u_char(c[0]), A_u_char(c[1]), A_u_char(c[2])};
    }
    fail(param + ": \"" + text + "\" is not a colour R,G,B with each of 0..255");
}

void setParameter(Host& host, const std::string& assignment) {
    const size_t eq = assignment.find('=');
    if (eq == std::string::npos || eq == 0)
        fail("--set \"" + assignment + "\": expected NAME=VALUE");
    const std::string name = trim(assignment.substr(0, eq));
    const std::string text = trim(assignment.substr(eq + 1));
    const int index = findSettable(host, name);
    PF_ParamDef& p = host.param(index);
    const std::string what = "parameter \"" + std::string(p.name) + "\"";
    switch (p.param_type) {
        case PF_Param_POPUP: {
            const std::vector<std::string> choices =
                split(p.u.pd.u.namesptr ? p.u.pd.u.namesptr : "", '|');
            int pick = 0;
            for (size_t i = 0; i < choices.size(); ++i)
                if (lower(choices[i]) == lower(text)) pick = int(i) + 1;
            if (const auto v = number(text);
                pick == 0 && v && *v == std::floor(*v) && *v >= 1 && *v <= p.u.pd.num_choices)
                pick = int(*v);
            if (pick == 0) {
                std::string all;
                for (const std::string& c : choices) all += (all.empty() ? "" : ", ") + c;
                fail(what + ": \"" + text + "\" is not one of " + all);
            }
            p.u.pd.value = pick;
            return;
        }
        case PF_Param_CHECKBOX: {
            const std::string t = lower(text);
            if (t == "on" || t == "true" || t == "yes" || t == "1")
                p.u.bd.value = 1;
            else if (t == "off" || t == "false" || t == "no" || t == "0")
                p.u.bd.value = 0;
            else
                fail(what + ": \"" + text + "\" is not on or off");
            return;
        }
        case PF_Param_COLOR: {
            const PF_Pixel c = parseColour(what, text);
            p.u.cd.value.red = c.red, p.u.cd.value.green = c.green, p.u.cd.value.blue = c.blue;
            return;
        }
        default:
            break;
    }
    const auto v = number(text);
    if (!v) fail(what + ": \"" + text + "\" is not a number");
    double lo = 0, hi = 0;
    if (p.param_type == PF_Param_FLOAT_SLIDER) {
        lo = p.u.fs_d.valid_min, hi = p.u.fs_d.valid_max;
    } else if (p.param_type == PF_Param_FIX_SLIDER) {
        lo = p.u.fd.valid_min / 65536.0, hi = p.u.fd.valid_max / 65536.0;
    } else {
        lo = p.u.sd.valid_min, hi = p.u.sd.valid_max;
    }
    if (*v < lo || *v > hi) fail(what + ": " + text + " is outside " + rangeText(lo, hi));
    if (p.param_type == PF_Param_FLOAT_SLIDER) {
        p.u.fs_d.value = *v;
    } else if (p.param_type == PF_Param_FIX_SLIDER) {
        p.u.fd.value = PF_Fixed(std::lround(*v * 65536.0));
    } else {
        if (*v != std::floor(*v)) fail(what + ": " + text + " is not a whole number");
        p.u.sd.value = A_long(*v);
    }
}

void listParameters(Host& host) {
    for (const ParamEntry& e : paramEntries(host)) {
        const PF_ParamDef& p = host.param(e.index);
        if (p.param_type == PF_Param_GROUP_START) continue;
        std::ostringstream line;
        line << qualified(e) << "  (" << kindName(p.param_type);
        switch (p.param_type) {
            case PF_Param_POPUP:
                line << ": " << (p.u.pd.u.namesptr ? p.u.pd.u.namesptr : "") << "; now "
                     << p.u.pd.value;
                break;
            case PF_Param_CHECKBOX:
                line << "; now " << (p.u.bd.value ? "on" : "off");
                break;
            case PF_Param_COLOR:
                line << "; now " << int(p.u.cd.value.red) << "," << int(p.u.cd.value.green) << ","
                     << int(p.u.cd.value.blue);
                break;
            case PF_Param_FLOAT_SLIDER:
                line << " " << rangeText(p.u.fs_d.valid_min, p.u.fs_d.valid_max) << "; now "
                     << p.u.fs_d.value;
                break;
            case PF_Param_FIX_SLIDER:
                line << " " << rangeText(p.u.fd.valid_min / 65536.0, p.u.fd.valid_max / 65536.0)
                     << "; now " << p.u.fd.value / 65536.0;
                break;
            case PF_Param_SLIDER:
                line << " " << rangeText(p.u.sd.valid_min, p.u.sd.valid_max) << "; now "
                     << p.u.sd.value;
                break;
            default:
                line << ", not set from here";
                break;
        }
        line << ")";
        std::cout << line.str() << "\n";
    }
}

// ---- keyer state --------------------------------------------------------------------------------

int selectIndex(Host& host) {
    const int i = host.findParam("Select");
    if (i < 0 || host.param(i).param_type != PF_Param_ARBITRARY_DATA)
        fail("the plug-in declares no keyer state (\"Select\")");
    return i;
}

void loadState(Host& host, const std::string& path) {
    constexpr size_t kMostStateBytes = size_t(1) << 20;
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read the keyer state \"" + path + "\"");
    // Read no further than the limit: the path may name an endless stream.
    std::vector<uint8_t> bytes(kMostStateBytes + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    if (in.bad()) fail("cannot read the keyer state \"" + path + "\"");
    bytes.resize(size_t(in.gcount()));
    if (bytes.size() > kMostStateBytes) fail("\"" + path + "\" is not a keyer state (too large)");
    const int index = selectIndex(host);
    PF_ArbitraryH made = nullptr;
    const PF_Err err = host.arbUnflatten(index, bytes.data(), A_u_long(bytes.size()), &made);
    // The effect reports a damaged state in its message and answers with a default one.
    const std::string message = host.lastMessage();
    if (err || !message.empty()) {
        if (made) host.arbDispose(index, made);
        fail("\"" + path + "\" is not a usable keyer state: " +
             (message.empty() ? "error " + std::to_string(err) : message));
    }
    PF_ArbitraryH old = host.param(index).u.arb_d.value;
    host.param(index).u.arb_d.value = made;
    if (old) host.arbDispose(index, old);
}

void saveState(Host& host, const std::string& path) {
    std::vector<uint8_t> bytes;
    if (const PF_Err err = host.saveArb(selectIndex(host), bytes))
        fail("cannot save the keyer state: error " + std::to_string(err));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out.flush()) fail("cannot write the keyer state \"" + path + "\"");
}

// ---- keying -----------------------------------------------------------------------------------

std::string defaultOutput(const std::string& input) {
    if (input.empty()) return "keyed.png";
    const fs::path p(input);
    return (p.parent_path() / (p.stem().string() + "_keyed" + p.extension().string())).string();
}

class Keyer {
  public:
    Keyer(const Options& o, const Image& first) : options_(o) {
        depth_ = o.depth == Depth::Input ? first.depth : o.depth;
        HostOptions h;
        h.format = formatOf(depth_);
        h.width = first.width;
        h.height = first.height;
        // The loader looks a bare name up on the library path: the file meant is in this folder.
        const std::string plugin =
            o.plugin.find('/') == std::string::npos ? "./" + o.plugin : o.plugin;
        host_ = std::make_unique<Host>(plugin, h);
        if (const PF_Err err = host_->startUp())
            fail("the plug-in \"" + o.plugin + "\" did not start: error " + std::to_string(err) +
                 " " + host_->lastMessage());
    }
    ~Keyer() {
        if (host_) host_->shutDown();
    }

    Host& host() { return *host_; }
    Depth depth() const { return depth_; }

    // Renders the frame in the current settings into `view`, then returns the output.
    Image render(const Image& frame, const std::string& frameName, const std::string& view) {
        HostOptions& h = host_->options();
        if (h.width != frame.width || h.height != frame.height) {
            h.width = frame.width;
            h.height = frame.height;
            h.outputWidth = h.outputHeight = -1;
            host_->remakeWorlds();
        }
        fillWorld(host_->input(), frame);
        setParameter(*host_, "View=" + view);
        PF_Err err = PF_Err_NONE;
        if (options_.smart) {
            err = host_->smartPreRender(PF_LRect{0, 0, frame.width, frame.height});
            if (!err) err = host_->smartRender();
        } else {
            err = host_->render();
        }
        if (err)
            fail("keying " + frameName + " failed: error " + std::to_string(err) +
                 (host_->lastMessage().empty() ? "" : " (" + host_->lastMessage() + ")"));
        return readWorld(host_->output());
    }

  private:
    const Options& options_;
    Depth depth_ = Depth::Eight;
    std::unique_ptr<Host> host_;
};

void applySettings(Keyer& keyer, const Options& o, bool synthetic) {
    Host& host = keyer.host();
    if (!o.loadState.empty()) loadState(host, o.loadState);
    for (const std::string& s : o.sets) setParameter(host, s);
    std::optional<std::string> backing = o.backing;
    if (!backing && synthetic && o.loadState.empty())
        backing = std::to_string(kSyntheticBacking[0]) + "," +
                  std::to_string(kSyntheticBacking[1]) + "," + std::to_string(kSyntheticBacking[2]);
    if (backing) {
        const PF_Pixel c = parseColour("--backing", *backing);
        if (c.red == 0 && c.green == 0 && c.blue == 0)
            fail("--backing: 0,0,0 means no backing colour; give the screen's colour");
        setParameter(host, "Base Color Sample=" + *backing);
    } else if (o.loadState.empty()) {
        std::cerr << "korvanta-host: no --backing or --load-state given: no key is made, the "
                     "frame passes opaque\n";
    }
}

int run(const Options& o) {
    if (o.help) {
        std::cout << kUsage;
        return 0;
    }
    const bool synthetic = o.input.empty();
    // A name that is a file on disk is that file, '#' or '%' in it or not; the outputs of a
    // single frame are the names given, as they stand.
    const bool plainInput = synthetic || fs::is_regular_file(o.input);
    const Pattern inPattern = plainInput ? Pattern{} : parsePattern(o.input);
    std::vector<long> frames = {0};
    if (inPattern.isSequence()) {
        frames = findFrames(inPattern, o.frames);
        if (frames.empty()) fail("no frames of \"" + o.input + "\" were found");
    } else if (o.frames) {
        fail("--frames needs a sequence input such as shot.####.png");
    }
    const auto inputName = [&](long f) {
        return inPattern.isSequence() ? inPattern.name(f) : o.input;
    };
    const std::string outPath = o.output.empty() ? defaultOutput(o.input) : o.output;
    const Pattern outPattern = inPattern.isSequence() ? parsePattern(outPath) : Pattern{};
    const Pattern mattePattern = inPattern.isSequence() ? parsePattern(o.matte) : Pattern{};
    if (inPattern.isSequence() && !outPattern.isSequence())
        fail("the output \"" + outPath + "\" needs a frame-number field for a sequence");
    if (inPattern.isSequence() && !o.matte.empty() && !mattePattern.isSequence())
        fail("--matte \"" + o.matte + "\" needs a frame-number field for a sequence");
    const auto outputName = [&](const Pattern& p, const std::string& plain, long f) {
        return p.isSequence() ? p.name(f) : plain;
    };

    const Image first = synthetic ? syntheticFrame() : readImage(inputName(frames.front()));
    Keyer keyer(o, first);
    if (o.listParams) {
        listParameters(keyer.host());
        return 0;
    }
    applySettings(keyer, o, synthetic);
    const std::string view = o.view ? *o.view : "Comp";
    // Checked before any frame is keyed, so that a wrong name costs no work.
    setParameter(keyer.host(), "View=" + view);

    const bool progress = inPattern.isSequence() && isatty(STDERR_FILENO);
    for (size_t i = 0; i < frames.size(); ++i) {
        const long f = frames[i];
        const std::string name =
            synthetic ? "the built-in frame" : std::string("\"").append(inputName(f)).append("\"");
        const Image frame = i == 0 ? first : readImage(inputName(f));
        if (!o.matte.empty())
            writeImage(outputName(mattePattern, o.matte, f), keyer.render(frame, name, "Matte"),
                       keyer.depth());
        writeImage(outputName(outPattern, outPath, f), keyer.render(frame, name, view),
                   keyer.depth());
        if (progress)
            std::cerr << "\rkeying frame " << f << " (" << i + 1 << " of " << frames.size() << ", "
                      << (i + 1) * 100 / frames.size() << "%)" << std::flush;
    }
    if (progress) std::cerr << "\n";
    if (!o.saveState.empty()) saveState(keyer.host(), o.saveState);
    std::cout << "korvanta-host: keyed " << frames.size()
              << (frames.size() == 1 ? " frame" : " frames") << " into " << outPath
              << (o.matte.empty() ? "" : " and " + o.matte) << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(parseOptions(argc, argv));
    } catch (const std::exception& e) {
        std::cerr << "korvanta-host: " << e.what() << "\n";
        return 1;
    }
}
