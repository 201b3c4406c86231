// korvanta-host's command line: the options, their help text and their parsing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/cli/interactive.h"

#ifndef KORV_DEFAULT_PLUGIN
#define KORV_DEFAULT_PLUGIN "KorvantaKeyer.so"
#endif

namespace korv::cli {

enum class Depth { Input, Eight, Sixteen, Float };

struct Options {
    std::string input, output, matte, plugin = KORV_DEFAULT_PLUGIN;
    std::string loadState, saveState, writePreset;
    std::vector<std::string> sets;
    std::vector<std::string> layers;  // "NAME=FILE"
    std::optional<std::string> view, backing, frames;
    Depth depth = Depth::Input;
    bool smart = false, listParams = false, help = false;
    InteractiveOptions interactive;
};

// The --help text.
const char* usageText();

// Every option is read here, in one chain; an unknown or malformed one fails with its name.
Options parseOptions(int argc, char** argv);

}  // namespace korv::cli
