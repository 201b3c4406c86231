// korvanta-host: keys images with the Korvanta Keyer plug-in, loaded and driven through the
// host harness as a host would drive it. This file holds the frame loop; the options, file
// names, images, worlds, parameters and keyer state each have their own file beside it.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/cli/image_io.h"
#include "host/cli/interactive.h"
#include "host/cli/layers.h"
#include "host/cli/options.h"
#include "host/cli/params.h"
#include "host/cli/preset_io.h"
#include "host/cli/sequence.h"
#include "host/cli/state_io.h"
#include "host/cli/text.h"
#include "host/cli/world_convert.h"
#include "host/harness.h"

namespace {

namespace fs = std::filesystem;
using korv::host::Host;
using korv::host::HostOptions;
using namespace korv::cli;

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
    // A --set given after a stroke follows that stroke (runInteractive).
    for (size_t i = 0; i < o.interactive.setsBeforeStrokes(o.sets.size()); ++i)
        setAndAnnounce(host, o.sets[i]);
    std::optional<std::string> backing = o.backing;
    if (!backing && synthetic && o.loadState.empty() && !o.interactive.sampling())
        backing = std::to_string(kSyntheticBacking[0]) + "," +
                  std::to_string(kSyntheticBacking[1]) + "," + std::to_string(kSyntheticBacking[2]);
    if (backing) {
        const PF_Pixel c = parseColour("--backing", *backing);
        if (c.red == 0 && c.green == 0 && c.blue == 0)
            fail("--backing: 0,0,0 means no backing colour; give the screen's colour");
        setAndAnnounce(host, "Base Color Sample=" + *backing);
    } else if (o.loadState.empty() && !o.interactive.sampling()) {
        std::cerr << "korvanta-host: no --backing or --load-state given: no key is made, the "
                     "frame passes opaque\n";
    }
}

int run(const Options& o) {
    if (o.help) {
        std::cout << usageText();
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
    LayerInputs layers(keyer.host(), o.layers, inPattern.isSequence());

    if (o.interactive.sampling()) {
        // The strokes see the frame a render cached, as in a host.
        const long f = o.interactive.sampleFrame.value_or(frames.front());
        if (std::find(frames.begin(), frames.end(), f) == frames.end())
            fail("--sample-frame " + std::to_string(f) + " is not a frame of the input");
        const Image sample = f == frames.front() ? first : readImage(inputName(f));
        layers.prepare(f, sample.width, sample.height, formatOf(keyer.depth()));
        keyer.render(sample, "the sample frame", view);
        runInteractive(keyer.host(), o.interactive, o.sets);
    }

    const bool progress = inPattern.isSequence() && isatty(STDERR_FILENO);
    for (size_t i = 0; i < frames.size(); ++i) {
        const long f = frames[i];
        const std::string name =
            synthetic ? "the built-in frame" : std::string("\"").append(inputName(f)).append("\"");
        const Image frame = i == 0 ? first : readImage(inputName(f));
        layers.prepare(f, frame.width, frame.height, formatOf(keyer.depth()));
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
    if (!o.writePreset.empty()) writePreset(keyer.host(), o.writePreset);
    if (!o.interactive.drawControls.empty())
        writeControls(keyer.host(), o.interactive.drawControls);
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
