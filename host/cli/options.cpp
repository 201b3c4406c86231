/*
 * Turns the command line into an Options value and supplies the help text. Parsing is one pass
 * from left to right: an option that needs a value takes the following argument, and words that
 * are not options are collected and assigned to input and output only after the pass. The checks
 * here concern form, such as a depth or a compression level; parameter names, layer names and
 * frame ranges are stored as text. The first error goes to fail, and the code after each such call
 * relies on it not returning.
 */
#include "host/cli/options.h"

#include "host/cli/memory.h"
#include "host/cli/text.h"

namespace korv::cli {
namespace {

// A raw string, printed exactly as laid out here, line breaks included; a closing parenthesis
// followed by a double quote inside the text would end it early. Defaults quoted in it, such as
// PNG level 1, are plain text and have to be changed together with the constants they describe.
constexpr const char* kUsage = R"(usage: korvanta-host [options] [INPUT [OUTPUT]]

Keys an image, or an image sequence, with the Korvanta Keyer and writes the chosen view.
With no INPUT it keys a green-screen frame it makes itself.

  INPUT, -i FILE       image to key (PNG, TIFF, EXR, DPX). A sequence is named with a run of
                       '#' or a printf field for the frame number: shot.####.exr, shot.%04d.dpx
  OUTPUT, -o FILE      where the view goes (a sequence pattern for a sequence input);
                       default: keyed.png, or <input>_keyed.<ext>
  --matte FILE         also write the Matte view (a pattern for a sequence)
  --view NAME          the view written to OUTPUT: Comp (the default), Matte, Foreground,
                       Background, "Processed Foreground", ... (same as --set "View=NAME")
  --backing R,G,B      the backing colour, 0..255 each, given to "Base Color Sample"; for the
                       built-in frame it defaults to that frame's green
  --set NAME=VALUE     set a parameter by its name, as --list-params prints it; repeat as
                       needed. A name the effect uses twice is told apart by its group:
                       --set "Spill Killer/Strength=80". Popups take a choice name or its
                       number, checkboxes on/off, colours R,G,B, sliders a number inside the
                       parameter's range
  --layer NAME=FILE    a layer parameter's picture, checked out to the effect as a host does:
                       --layer "Background Layer=bg.png" (a sequence pattern for a sequence
                       input). It is rendered at the input's size and depth; a picture of
                       another size is centred, not scaled, and what it does not cover is
                       transparent
  --depth 8|16|float   render depth (default: the input's; 8 for the built-in frame)
  --frames FIRST-LAST  the frames of a sequence (default: every frame found on disk)
  --load-state FILE    load the keyer state (the "Select" parameter) before keying
  --save-state FILE    save the keyer state after keying
  --write-preset DIR   write the parameters as they stand after keying as the next numbered
                       preset file (N.preset) in the folder DIR
  --smart              render through the smart pre-render and smart render commands
  --max-memory SIZE    the memory a frame may take (4G, 512M, ...); a frame that needs more is
                       refused before it is read. Default: what the system has available
  --png-compression N  the compression level of PNG files written, 0 (none, fastest) to 9
                       (smallest, slowest); default 1. The pixels are the same at every level
  --stats              print to stderr the time each frame takes to read (the file and any
                       layer pictures, into the effect's input), render (the effect alone)
                       and write (the outputs, taken from the effect and written), then the
                       totals with each one's share of the three, the run's time and its
                       pixel rate. In a sequence frames are read and written while others
                       render (see below): the three then add up to more than the run
  --plugin FILE        the plug-in to load (default: the one built with this program)
  --list-params        list the parameters with their kinds, values and ranges (after any
                       --set, --load-state and --backing given, which are checked), then stop
  -h, --help           show this text

Alpha: the effect works on straight (unpremultiplied) colour. PNG, TIFF and DPX files are read
and written straight, a TIFF marked as unassociated alpha; a TIFF marked associated is divided
by its alpha on reading. EXR files hold premultiplied colour, as that format expects: colour is
multiplied by alpha on writing and divided by it on reading. PNG holds 8 or 16 bits: a float
render is written to PNG at 16.

Every output is written beside its target and renamed into place once complete, so a failed
write leaves the previous file as it was. No output may be an input or another output of the
same run, under any name.

Files are read, converted and written on the image library's threads (the environment variable
OPENIMAGEIO_THREADS sets how many). In a sequence up to two frames after the one rendering are
read and up to three before it written, as the memory and those threads allow; a frame's files
are put in place only after every frame before it, so a frame that cannot be read or written
stops the run with the same files in place as frame by frame.
)";

}  // namespace

const char* usageText() {
    // Built once, on the first call, by joining the text above with the interactive options' own.
    // Being static, it keeps the returned pointer valid for later use, and the caller must not
    // free it.
    static const std::string text = std::string(kUsage) + interactiveUsage();
    return text.c_str();
}

// A single-valued option given twice keeps its last value, while --set, --view and --layer add up
// in order: "--view Matte --set A=1" leaves sets as "View=Matte", "A=1". Asking for help only sets
// a flag, so a malformed option after it still fails.
Options parseOptions(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Advances the loop's own index, so the argument taken is not read again as an option.
        // Each call consumes one argument, so a branch must call it just once. The value is taken
        // as it stands, even when it begins with a dash.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail("option " + a + " needs a value");
            return argv[++i];
        };
        // Names are compared whole, so "--depth=8" does not match --depth. What this chain does
        // not know is offered to parseInteractiveOption, which gets the value reader and the
        // number of sets collected so far; its branch is empty because the call itself does the
        // work. Only then is a leading dash an error, so a new option has to be tested before that
        // point. A lone "-" and an empty argument count as positional words.
        if (a == "-h" || a == "--help")
            o.help = true;
        else if (a == "-i" || a == "--input")
            o.input = value();
        else if (a == "-o" || a == "--output")
            o.output = value();
        else if (a == "--matte")
            o.matte = value();
        else if (a == "--view")
            o.sets.push_back("View=" + value());
        else if (a == "--backing")
            o.backing = value();
        else if (a == "--set")
            o.sets.push_back(value());
        else if (a == "--layer")
            o.layers.push_back(value());
        else if (a == "--frames")
            o.frames = value();
        else if (a == "--load-state")
            o.loadState = value();
        else if (a == "--save-state")
            o.saveState = value();
        else if (a == "--write-preset")
            o.writePreset = value();
        else if (a == "--plugin")
            o.plugin = value();
        else if (a == "--max-memory")
            o.maxMemory = parseMemorySize(value());
        else if (a == "--smart")
            o.smart = true;
        else if (a == "--stats")
            o.stats = true;
        else if (a == "--png-compression") {
            const std::string v = value();
            // The length is tested first, so an empty value never reaches v[0], and "10" or "-1"
            // is refused as well.
            if (v.size() != 1 || v[0] < '0' || v[0] > '9')
                fail("--png-compression: \"" + v + "\" is not a level from 0 to 9");
            // The digit characters are consecutive, so '7' - '0' gives 7. Without the option the
            // field stays empty, which keeps "not given" apart from an explicit 1.
            o.pngCompression = v[0] - '0';
        } else if (a == "--list-params")
            o.listParams = true;
        else if (a == "--depth") {
            // Lowered first, so "Float" is accepted too, and "32" means the same as "float".
            // Without the option the depth remains Depth::Input.
            const std::string d = lower(value());
            if (d == "8")
                o.depth = Depth::Eight;
            else if (d == "16")
                o.depth = Depth::Sixteen;
            else if (d == "float" || d == "32")
                o.depth = Depth::Float;
            else
                fail("--depth: \"" + d + "\" is not 8, 16 or float");
        } else if (parseInteractiveOption(a, value, o.interactive, o.sets.size())) {
        } else if (!a.empty() && a[0] == '-' && a != "-")
            fail("unknown option " + a + " (see --help)");
        else
            positional.push_back(a);
    }
    // Runs after the loop, so an unknown option anywhere is reported ahead of a surplus word.
    // Index 2 is the first word too many.
    if (positional.size() > 2) fail("too many arguments: \"" + positional[2] + "\" (see --help)");
    if (!positional.empty()) {
        // The first word is always the input, even when -i was given: "-i a.png b.png" fails here
        // and does not take b.png as the output. With -i, the output therefore has to come through
        // -o. Checking after the loop makes the result the same whichever came first.
        if (!o.input.empty()) fail("the input is given twice: \"" + positional[0] + "\"");
        o.input = positional[0];
    }
    if (positional.size() == 2) {
        // The same rule for the second word: "a.png b.png -o c.png" fails, while "a.png -o c.png"
        // has one word and never gets here.
        if (!o.output.empty()) fail("the output is given twice: \"" + positional[1] + "\"");
        o.output = positional[1];
    }
    return o;
}

}  // namespace korv::cli
