// The keyer state (the "Select" parameter) to and from a file.
#pragma once

#include <string>

#include "host/harness.h"

namespace korv::cli {

void loadState(korv::host::Host& host, const std::string& path);
void saveState(korv::host::Host& host, const std::string& path);

}  // namespace korv::cli
