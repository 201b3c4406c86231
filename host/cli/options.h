// korvanta-host's command line: the options, their help text and their parsing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/cli/interactive.h"

#ifndef KORV_DEFAULT_PLUGIN
#define KORV_DEFAULT_PLUGIN "KorvantaKeyer.so"
#endif

namespace korv::cli {

enum class Depth { Input, Eight, Sixteen, Float };

// The zlib level of PNG files written: 1 is the fastest that still compresses, and a 16-bit
// 4K frame at the library's 6 takes several times as long to write as it takes to key.
constexpr int kDefaultPngCompression = 1;

struct Options {
    std::string input, output, matte, plugin = KORV_DEFAULT_PLUGIN;
    std::string loadState, saveState, writePreset;
    // Every NAME=VALUE in the order given, --view as "View=NAME" among them.
    std::vector<std::string> sets;
    std::vector<std::string> layers;  // "NAME=FILE"
    std::optional<std::string> backing, frames;
    std::optional<size_t> maxMemory;  // bytes; by default what the system has available
    Depth depth = Depth::Input;
    std::optional<int> pngCompression;  // 0..9; kDefaultPngCompression when not given
    bool smart = false, listParams = false, help = false, stats = false;
    InteractiveOptions interactive;
};

// The --help text.
const char* usageText();

// Every option is read here, in one chain; an unknown or malformed one fails with its name.
Options parseOptions(int argc, char** argv);

}  // namespace korv::cli
