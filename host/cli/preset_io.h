// The parameters as a preset file, written by the framework's preset writer.
#pragma once

#include <string>

#include "host/harness.h"

namespace korv::cli {

// Writes the host's current parameters as the next numbered preset in `directory`; fails
// naming the file and the reason.
void writePreset(korv::host::Host& host, const std::string& directory);

}  // namespace korv::cli
