// The effect's parameters by name: finding, setting and listing them.
#pragma once

#include <string>

#include "host/harness.h"

namespace korv::cli {

// The settable parameter `name` (optionally "Group/.../Name"); an error names it.
int findSettable(korv::host::Host& host, const std::string& name);

// "R,G,B" with each of 0..255; an error names `param`.
PF_Pixel parseColour(const std::string& param, const std::string& text);

// Applies one "NAME=VALUE"; a value outside the parameter's kind or range fails.
void setParameter(korv::host::Host& host, const std::string& assignment);

// Prints every parameter with its kind, value and range.
void listParameters(korv::host::Host& host);

}  // namespace korv::cli
