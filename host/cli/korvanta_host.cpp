// korvanta-host: keys images with the Korvanta Keyer plug-in, loaded and driven through the
// host harness as a host would drive it. This file holds the frame loop; the options, file
// names, images, worlds, parameters and keyer state each have their own file beside it.
#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/cli/files.h"
#include "host/cli/image_io.h"
#include "host/cli/interactive.h"
#include "host/cli/layers.h"
#include "host/cli/memory.h"
#include "host/cli/options.h"
#include "host/cli/params.h"
#include "host/cli/preset_io.h"
#include "host/cli/sequence.h"
#include "host/cli/state_io.h"
#include "host/cli/stats.h"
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

    // The frame into the effect's input, the worlds remade first for a new size.
    void load(const Image& frame) {
        HostOptions& h = host_->options();
        if (h.width != frame.width || h.height != frame.height) {
            h.width = frame.width;
            h.height = frame.height;
            h.outputWidth = h.outputHeight = -1;
            host_->remakeWorlds();
        }
        fillWorld(host_->input(), frame);
    }

    // Renders the frame loaded in the current settings into `view` ("View=" and a choice name
    // or number); the result is in the output world.
    void render(const std::string& frameName, const std::string& view) {
        setParameter(*host_, view);
        const HostOptions& h = host_->options();
        PF_Err err = PF_Err_NONE;
        if (options_.smart) {
            err = host_->smartPreRender(PF_LRect{0, 0, h.width, h.height});
            if (!err) err = host_->smartRender();
        } else {
            err = host_->render();
        }
        if (err)
            fail("keying " + frameName + " failed: error " + std::to_string(err) +
                 (host_->lastMessage().empty() ? "" : " (" + host_->lastMessage() + ")"));
    }

    // The output world as the file takes it.
    FilePixels output(const FileLayout& layout) const {
        return filePixels(host_->output(), layout);
    }

  private:
    const Options& options_;
    Depth depth_ = Depth::Eight;
    std::unique_ptr<Host> host_;
};

// Every setting given, in order: the loaded state, each --set (and --view), the backing colour.
// `listing`: for --list-params, which shows and checks them but keys nothing.
void applySettings(Keyer& keyer, const Options& o, bool synthetic, bool listing) {
    Host& host = keyer.host();
    if (!o.loadState.empty()) loadState(host, o.loadState);
    // A --set given after a stroke follows that stroke (runInteractive).
    for (size_t i = 0; i < o.interactive.setsBeforeStrokes(o.sets.size()); ++i)
        setAndAnnounce(host, o.sets[i]);
    std::optional<std::string> backing = o.backing;
    if (!backing && synthetic && o.loadState.empty() && !listing && !o.interactive.sampling())
        backing = std::to_string(kSyntheticBacking[0]) + "," +
                  std::to_string(kSyntheticBacking[1]) + "," + std::to_string(kSyntheticBacking[2]);
    if (backing) {
        const PF_Pixel c = parseColour("--backing", *backing);
        if (c.red == 0 && c.green == 0 && c.blue == 0)
            fail("--backing: 0,0,0 means no backing colour; give the screen's colour");
        setAndAnnounce(host, "Base Color Sample=" + *backing);
    } else if (o.loadState.empty() && !listing && !o.interactive.sampling()) {
        std::cerr << "korvanta-host: no --backing or --load-state given: no key is made, the "
                     "frame passes opaque\n";
    }
}

// Every file the run will read exists, and every file it will write can be written and is
// none of them: checked before the first frame is keyed, so that a mistake costs no work and
// leaves no part of a sequence behind.
struct Plan {
    bool synthetic = false;
    Pattern input, output, matte;
    std::vector<long> frames = {0};
    std::string outPath;

    std::string inputName(const Options& o, long f) const {
        return input.isSequence() ? input.name(f) : o.input;
    }
    std::string outputName(long f) const { return output.isSequence() ? output.name(f) : outPath; }
    std::string matteName(const Options& o, long f) const {
        return matte.isSequence() ? matte.name(f) : o.matte;
    }
};

Plan makePlan(const Options& o) {
    Plan plan;
    plan.synthetic = o.input.empty();
    // A name that is a file on disk is that file, '#' or '%' in it or not; the outputs of a
    // single frame are the names given, as they stand.
    const bool plainInput = plan.synthetic || fs::is_regular_file(o.input);
    plan.input = plainInput ? Pattern{} : parsePattern(o.input);
    const bool sequence = plan.input.isSequence();
    if (sequence) {
        plan.frames = findFrames(plan.input, o.frames);
        if (plan.frames.empty()) fail("no frames of \"" + o.input + "\" were found");
    } else if (o.frames) {
        fail("--frames needs a sequence input such as shot.####.png");
    }
    plan.outPath = o.output.empty() ? defaultOutput(o.input) : o.output;
    plan.output = sequence ? parsePattern(plan.outPath) : Pattern{};
    plan.matte = sequence ? parsePattern(o.matte) : Pattern{};
    if (sequence && !plan.output.isSequence())
        fail("the output \"" + plan.outPath + "\" needs a frame-number field for a sequence");
    if (sequence && !o.matte.empty() && !plan.matte.isSequence())
        fail("--matte \"" + o.matte + "\" needs a frame-number field for a sequence");
    if (!plan.synthetic)
        for (const long f : plan.frames) {
            const std::string name = plan.inputName(o, f);
            std::error_code ec;
            if (!fs::is_regular_file(name, ec))
                fail((sequence ? "frame " + std::to_string(f) + " of \"" + o.input + "\": " : "") +
                     std::string("\"") + name + "\" " +
                     (fs::exists(name, ec) ? "is not a file" : "does not exist") +
                     "; no frame was keyed");
        }
    return plan;
}

// The pictures of each --layer "NAME=FILE", one per frame for a pattern with a sequence input,
// each one checked to exist (a malformed --layer is refused later, with the layer's name).
std::vector<std::string> layerFiles(const Options& o, const Plan& plan) {
    std::vector<std::string> files;
    for (const std::string& given : o.layers) {
        const size_t eq = given.find('=');
        const std::string path = eq == std::string::npos ? "" : trim(given.substr(eq + 1));
        if (path.empty()) continue;
        const Pattern pattern = fs::is_regular_file(path) ? Pattern{} : parsePattern(path);
        if (!pattern.isSequence() || !plan.input.isSequence()) {
            files.push_back(path);
            continue;
        }
        for (const long f : plan.frames) files.push_back(pattern.name(f));
    }
    for (const std::string& file : files) {
        std::error_code ec;
        if (!fs::is_regular_file(file, ec))
            fail("--layer: \"" + file + "\" " +
                 (fs::exists(file, ec) ? "is not a file" : "does not exist") +
                 "; no frame was keyed");
    }
    return files;
}

void checkFiles(const Options& o, const Plan& plan) {
    RunFiles files;
    if (!plan.synthetic)
        for (const long f : plan.frames) files.addInput(plan.inputName(o, f), "the input");
    for (const std::string& layer : layerFiles(o, plan)) files.addInput(layer, "the layer picture");
    if (!o.loadState.empty()) files.addInput(o.loadState, "the keyer state to load");
    files.addInput(o.plugin, "the plug-in");
    std::map<std::string, std::string> formats;  // by extension
    bool png = false;
    const auto image = [&](const std::string& path, const std::string& role) {
        files.addOutput(path, role);
        checkWritable(path, role);
        const std::string ext = fs::path(path).extension().string();
        if (!formats.count(ext)) {
            const auto out = OIIO::ImageOutput::create(path);
            if (!out) fail("cannot write " + role + " \"" + path + "\": " + OIIO::geterror());
            formats[ext] = out->format_name();
        }
        png = png || formats[ext] == "png";
    };
    for (const long f : plan.frames) {
        image(plan.outputName(f), "the output");
        if (!o.matte.empty()) image(plan.matteName(o, f), "the matte");
    }
    if (!o.interactive.drawControls.empty())
        image(o.interactive.drawControls, "the picture of the effect controls");
    if (o.pngCompression && !png) fail("--png-compression: this run writes no PNG file");
    if (!o.saveState.empty()) {
        // Saving the state over the one it was loaded from is the way to update it.
        files.addOutput(o.saveState, "the keyer state to save", "the keyer state to load");
        checkWritable(o.saveState, "the keyer state to save");
    }
}

// The frame's working set must fit in the memory the run may take.
void admitFrame(const Options& o, const std::string& name, int width, int height, Depth depth) {
    const size_t needed = workingSet(width, height, depth, o.layers.size());
    const std::optional<size_t> available = o.maxMemory ? o.maxMemory : availableMemory();
    if (!available || needed <= *available) return;
    const char* bits = depth == Depth::Float     ? "float"
                       : depth == Depth::Sixteen ? "16-bit"
                                                 : "8-bit";
    fail("keying " + name + " (" + std::to_string(width) + " x " + std::to_string(height) + ", " +
         bits + ") needs about " + memoryText(needed) + " of memory; " + memoryText(*available) +
         (o.maxMemory ? " is the limit given by --max-memory"
                      : " is available (--max-memory sets the limit by hand)"));
}

// ---- the frame loop
// ------------------------------------------------------------------------------

// A keyed frame's files, as they are written (the matte first), and the time it took.
struct KeyedFrame {
    long number = 0;
    int width = 0, height = 0;
    StageTimes times;
    std::vector<std::pair<std::string, FilePixels>> files;
};

// Writes each keyed frame's files. With frames in flight, each frame is encoded on a thread of
// its own while later frames are read and rendered, and its files are put in place only once
// every frame before it is: a failed write stops the run before any later frame's file is in
// place, as when each frame is written in turn, and is reported before any later failure.
class FrameWriter {
  public:
    using Done = std::function<void(const KeyedFrame&)>;
    // `inFlight` 0: each frame is written when added.
    FrameWriter(size_t inFlight, int pngCompression, Done done)
        : inFlight_(inFlight), pngCompression_(pngCompression), done_(std::move(done)) {}
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;
    // Frames in flight are waited for, even when the run fails, before their pixels go.
    ~FrameWriter() {
        for (auto& frame : pending_) frame.wait();
    }

    // Waits until another frame may be taken from the effect: the oldest frame in flight is
    // finished while there are as many as may be. Its failure is thrown here.
    void makeRoom() {
        while (inFlight_ > 0 && pending_.size() >= inFlight_) finishOldest();
    }

    // Writes the frame, now or in flight.
    void add(KeyedFrame frame) {
        makeRoom();
        if (inFlight_ == 0) {
            done_(write(std::move(frame), {}, nullptr));
            return;
        }
        auto placed = std::make_shared<std::promise<bool>>();
        std::shared_future<bool> before = lastPlaced_;
        lastPlaced_ = placed->get_future().share();
        pending_.push_back(
            std::async(std::launch::async, [this, f = std::move(frame), before, placed]() mutable {
                return write(std::move(f), before, placed.get());
            }));
    }

    // Finishes every frame in flight, in order: the first failure is thrown.
    void finish() {
        while (!pending_.empty()) finishOldest();
    }

    // The same once the run has failed: frames that were not written because an earlier one
    // failed say nothing more.
    void finishAfterFailure() {
        while (!pending_.empty()) {
            try {
                finishOldest();
            } catch (const NotPlaced&) {
            }
        }
    }

  private:
    // A frame whose files were not put in place: a frame before it failed.
    struct NotPlaced : std::runtime_error {
        NotPlaced() : std::runtime_error("a frame before this one was not written") {}
    };

    void finishOldest() {
        std::future<KeyedFrame> oldest = std::move(pending_.front());
        pending_.pop_front();
        done_(oldest.get());
    }

    // `before`: whether the frame before was put in place (none: there is none in flight);
    // `placed`: told whether this one was, however it ends.
    KeyedFrame write(KeyedFrame frame, std::shared_future<bool> before,
                     std::promise<bool>* placed) const {
        bool ok = false;
        struct Tell {
            std::promise<bool>* placed;
            const bool& ok;
            ~Tell() {
                if (placed) placed->set_value(ok);
            }
        } tell{placed, ok};
        Stopwatch clock;
        std::vector<EncodedFile> files;
        for (auto& [path, pixels] : frame.files)
            files.emplace_back(path, std::move(pixels), pngCompression_);
        frame.files.clear();
        double seconds = clock.lap();
        if (before.valid() && !before.get()) throw NotPlaced();
        clock.lap();
        for (const EncodedFile& file : files) file.place();
        ok = true;
        frame.times.write += seconds + clock.lap();
        return frame;
    }

    const size_t inFlight_;
    const int pngCompression_;
    const Done done_;
    std::deque<std::future<KeyedFrame>> pending_;
    std::shared_future<bool> lastPlaced_;
};

// The most frames a sequence may have in flight while later ones are read: no more than the
// image library has threads, and each one's files take memory.
constexpr size_t kMostFramesInFlight = 3;

// How many frames of this size may be written while later ones are read and rendered: as many
// as fit in the memory the run may take with the frames read ahead, up to the most; 0 where not
// even one does (frames are then keyed in turn).
size_t framesInFlight(const Options& o, int width, int height, Depth depth) {
    const std::optional<size_t> available = o.maxMemory ? o.maxMemory : availableMemory();
    const size_t threads = size_t(std::max(1, OIIO::get_int_attribute("threads", 1)));
    for (size_t n = std::min(kMostFramesInFlight, threads); n > 0; --n)
        if (!available || workingSet(width, height, depth, o.layers.size(), n) <= *available)
            return n;
    return 0;
}

int run(const Options& o) {
    if (o.help) {
        std::cout << usageText();
        return 0;
    }
    Stopwatch runClock;
    if (o.listParams && o.stats) fail("--stats: --list-params keys no frame");
    if (o.listParams && o.pngCompression) fail("--png-compression: --list-params writes no file");
    const Plan plan = makePlan(o);
    if (!o.listParams) checkFiles(o, plan);
    const int pngCompression = o.pngCompression.value_or(kDefaultPngCompression);
    const auto frameName = [&](long f) {
        return plan.synthetic ? std::string("the built-in frame")
                              : std::string("\"").append(plan.inputName(o, f)).append("\"");
    };
    const auto renderDepth = [&](Depth file) { return o.depth == Depth::Input ? file : o.depth; };

    Stopwatch firstClock;
    // Read before the effect starts: its size and depth set up the host. Moved into the frame
    // loop as its first frame.
    std::optional<Image> first = [&] {
        const long f = plan.frames.front();
        if (!plan.synthetic)
            return readImage(plan.inputName(o, f), [&](int w, int h, Depth d) {
                admitFrame(o, frameName(f), w, h, renderDepth(d));
            });
        Image img = syntheticFrame();
        admitFrame(o, frameName(f), img.width, img.height, renderDepth(img.depth));
        return img;
    }();
    const double firstRead = firstClock.lap();
    Keyer keyer(o, *first);
    applySettings(keyer, o, plan.synthetic, o.listParams);
    if (o.listParams) {
        listParameters(keyer.host());
        return 0;
    }
    // The view the settings chose, kept for every frame: the matte is rendered through the
    // same parameter.
    const int viewIndex = findSettable(keyer.host(), "View");
    const std::string view = "View=" + std::to_string(keyer.host().param(viewIndex).u.pd.value);
    LayerInputs layers(keyer.host(), o.layers, plan.input.isSequence());
    const auto readFrame = [&](long f) {
        return readImage(plan.inputName(o, f), [&](int w, int h, Depth) {
            admitFrame(o, frameName(f), w, h, keyer.depth());
        });
    };

    if (o.interactive.sampling()) {
        // The strokes see the frame a render cached, as in a host.
        const long f = o.interactive.sampleFrame.value_or(plan.frames.front());
        if (std::find(plan.frames.begin(), plan.frames.end(), f) == plan.frames.end())
            fail("--sample-frame " + std::to_string(f) + " is not a frame of the input");
        const Image sample = f == plan.frames.front() ? *first : readFrame(f);
        layers.prepare(f, sample.width, sample.height, formatOf(keyer.depth()));
        keyer.load(sample);
        keyer.render("the sample frame", view);
        runInteractive(keyer.host(), o.interactive, o.sets);
    }

    // The colour matcher and the light wrap work from the background layer; without one they
    // leave the frame as it is, which the user should hear of.
    for (const char* stage : {"Enable Color Matcher", "Enable Light Wrap"})
        if (keyer.host().param(findSettable(keyer.host(), stage)).u.bd.value &&
            !layers.gives("Background Layer"))
            std::cerr << "korvanta-host: \"" << stage
                      << "\" is on but no --layer \"Background Layer=FILE\" is given: that "
                         "stage leaves the frame as it is\n";

    const bool progress = plan.input.isSequence() && isatty(STDERR_FILENO) && !o.stats;
    RunStats stats(std::cerr, plan.frames.size());
    size_t written = 0;
    // While a frame renders, those after it are read and those before written, where the memory
    // for that is there.
    const size_t inFlight =
        plan.frames.size() > 1 ? framesInFlight(o, first->width, first->height, keyer.depth()) : 0;
    const bool overlap = inFlight > 0;
    const size_t readsAhead = framesReadAhead(inFlight);
    FrameWriter writer(inFlight, pngCompression, [&](const KeyedFrame& k) {
        ++written;
        if (o.stats)
            stats.frame(
                plan.input.isSequence() ? "frame " + std::to_string(k.number) : frameName(k.number),
                k.times, k.width, k.height);
        if (progress)
            std::cerr << "\rkeying frame " << k.number << " (" << written << " of "
                      << plan.frames.size() << ", " << written * 100 / plan.frames.size() << "%)"
                      << std::flush;
    });
    try {
        // The frames being read, in order, each on a thread of its own; `nextRead` is the
        // index of the next frame to start.
        std::deque<std::future<std::pair<Image, double>>> ahead;
        size_t nextRead = 1;
        const auto readAhead = [&] {
            for (; overlap && nextRead < plan.frames.size() && ahead.size() < readsAhead;
                 ++nextRead)
                ahead.push_back(
                    std::async(std::launch::async, [&readFrame, f = plan.frames[nextRead]] {
                        Stopwatch clock;
                        Image img = readFrame(f);
                        return std::pair(std::move(img), clock.lap());
                    }));
        };
        for (size_t i = 0; i < plan.frames.size(); ++i) {
            const long f = plan.frames[i];
            const std::string name = frameName(f);
            KeyedFrame keyed;
            keyed.number = f;
            Stopwatch clock;
            Image frame;
            if (i == 0) {
                frame = std::move(*first);
                first.reset();
                keyed.times.read = firstRead;
            } else if (overlap) {
                auto [img, seconds] = ahead.front().get();
                ahead.pop_front();
                frame = std::move(img);
                keyed.times.read = seconds;
                clock.lap();
            } else {
                frame = readFrame(f);
            }
            readAhead();
            keyed.width = frame.width;
            keyed.height = frame.height;
            layers.prepare(f, frame.width, frame.height, formatOf(keyer.depth()));
            keyer.load(frame);
            frame = {};
            keyed.times.read += clock.lap();
            const auto key = [&](const std::string& path, const std::string& viewSet) {
                keyer.render(name, viewSet);
                keyed.times.render += clock.lap();
                // No more frames' files in memory than may be in flight.
                writer.makeRoom();
                clock.lap();
                keyed.files.emplace_back(path, keyer.output(fileLayout(path, keyer.depth())));
                keyed.times.write += clock.lap();
            };
            if (!o.matte.empty()) key(plan.matteName(o, f), "View=Matte");
            key(plan.outputName(f), view);
            writer.add(std::move(keyed));
        }
        writer.finish();
    } catch (...) {
        // A frame in flight that failed came before this failure, and is the one to tell.
        writer.finishAfterFailure();
        throw;
    }
    if (progress) std::cerr << "\n";
    if (!o.saveState.empty()) saveState(keyer.host(), o.saveState);
    if (!o.writePreset.empty()) writePreset(keyer.host(), o.writePreset);
    if (!o.interactive.drawControls.empty())
        writeControls(keyer.host(), o.interactive.drawControls, pngCompression);
    if (o.stats) stats.total(runClock.lap(), overlap);
    std::cout << "korvanta-host: keyed " << plan.frames.size()
              << (plan.frames.size() == 1 ? " frame" : " frames") << " into " << plan.outPath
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
