/*
 * Matches the NAME=FILE layers to the effect's layer parameters and keeps a world attached to the
 * host for each while frames render. The constructor resolves and checks the names; prepare then
 * reads, centres, converts and attaches the pictures, and has to run before a frame that uses
 * them. The worlds are owned here and the host is handed plain pointers, so the host must outlive
 * this object, whose destructor detaches them.
 */
#include "host/cli/layers.h"

#include <cstddef>
#include <filesystem>

#include "host/cli/image_io.h"
#include "host/cli/text.h"
#include "host/cli/world_convert.h"

namespace korv::cli {

using korv::host::Host;
using korv::host::World;

namespace {

// The layer parameters of the effect (index 0, the input, is not one of them).
std::vector<int> layerParams(Host& host) {
    std::vector<int> found;
    for (int i = 1; i < host.paramCount(); ++i)
        if (host.param(i).param_type == PF_Param_LAYER) found.push_back(i);
    return found;
}

// The picture centred on a frame of width x height, not scaled: offsets are half the size
// difference, halved toward zero; what it does not cover is transparent black.
Image placeCentred(const Image& picture, int width, int height) {
    Image placed;
    placed.width = width;
    placed.height = height;
    placed.depth = picture.depth;
    placed.rgba.assign(std::size_t(width) * std::size_t(height) * 4, 0.0f);
    // A picture 5 wide in a frame 8 wide gets dx = 1; one 8 wide in a frame 5 wide gets dx = -1,
    // so its columns 1 to 5 are kept.
    const int dx = (width - picture.width) / 2, dy = (height - picture.height) / 2;
    for (int y = 0; y < height; ++y) {
        const int sy = y - dy;
        if (sy < 0 || sy >= picture.height) continue;
        for (int x = 0; x < width; ++x) {
            const int sx = x - dx;
            if (sx < 0 || sx >= picture.width) continue;
            const float* s =
                &picture.rgba[(std::size_t(sy) * std::size_t(picture.width) + std::size_t(sx)) * 4];
            float* d = &placed.rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            for (int c = 0; c < 4; ++c) d[c] = s[c];
        }
    }
    return placed;
}

}  // namespace

LayerInputs::LayerInputs(Host& host, const std::vector<std::string>& given, bool sequence)
    : host_(host) {
    const std::vector<int> candidates = layerParams(host);
    for (const std::string& layer : given) {
        const std::size_t eq = layer.find('=');
        // The first '=' splits the text, so a file name may hold further ones but a layer name may
        // not.
        if (eq == std::string::npos || eq == 0 || eq + 1 == layer.size())
            fail("--layer \"" + layer + "\": expected NAME=FILE");
        const std::string name = trim(layer.substr(0, eq)), path = trim(layer.substr(eq + 1));
        int index = -1;
        for (int i : candidates)
            if (lower(host.param(i).name) == lower(name)) index = i;
        if (index < 0) {
            std::string names;
            for (int i : candidates)
                names += std::string(names.empty() ? "" : ", ") + "\"" + host.param(i).name + "\"";
            fail("--layer: the effect has no layer \"" + name + "\" (its layers: " + names + ")");
        }
        // Indices are compared, not the text given, so two spellings that differ only in case
        // count as the same layer.
        for (const Layer& l : layers_)
            if (l.index == index) fail("--layer: \"" + name + "\" is given twice");
        // A file on disk is that file, whatever characters its name holds.
        const Pattern pattern =
            std::filesystem::is_regular_file(path) ? Pattern{} : parsePattern(path);
        if (pattern.isSequence() && !sequence)
            fail("--layer \"" + name + "\": the sequence \"" + path +
                 "\" needs a sequence input such as shot.####.png");
        // The parameter's own spelling is kept, not the user's, and gives() compares with it
        // exactly. The world stays null until prepare makes it.
        layers_.push_back({index, host.param(index).name, path, pattern, nullptr});
    }
}

LayerInputs::~LayerInputs() {
    for (const Layer& l : layers_) host_.attachLayer(l.index, nullptr);
}

void LayerInputs::prepare(long frame, int width, int height, PF_PixelFormat format) {
    for (Layer& l : layers_) {
        const std::string file = l.pattern.isSequence() ? l.pattern.name(frame) : l.path;
        // A single picture is read once and placed again only when the frame's size changes.
        if (!l.pattern.isSequence() && l.world && l.world->width() == width &&
            l.world->height() == height && l.world->format() == format)
            continue;
        const Image picture = readImage(file);
        // Detached first, since the assignment below frees the old world the host still points to.
        host_.attachLayer(l.index, nullptr);
        l.world = World::make(width, height, format);
        if (!l.world)
            fail("--layer \"" + l.name + "\": no world of " + std::to_string(width) + " x " +
                 std::to_string(height) + " could be made for \"" + file + "\"");
        // Filled before it is attached, so the host is handed a finished picture.
        fillWorld(*l.world, placeCentred(picture, width, height));
        host_.attachLayer(l.index, l.world.get());
    }
}

bool LayerInputs::gives(const std::string& name) const {
    for (const Layer& l : layers_)
        if (l.name == name) return true;
    return false;
}

}  // namespace korv::cli
