// How much memory keying a frame takes, and how much the system has for it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "host/cli/options.h"

namespace korv::cli {

// The frames of a sequence read ahead while `inFlight` frames before are written: none with
// none in flight, else one, or two where two or more may be in flight.
size_t framesReadAhead(size_t inFlight);

// The peak a frame of this size takes to key at `depth` with `layers` layer pictures, in bytes;
// with `inFlight` frames before it being written and framesReadAhead(inFlight) after it read
// while it renders.
size_t workingSet(int width, int height, Depth depth, size_t layers = 0, size_t inFlight = 0);

// The memory free for this run: what the system reports available (within the control
// group's limit, where there is one), in bytes; nothing where it cannot be told.
std::optional<size_t> availableMemory();

// "2G", "512M", "64k" or a count of bytes; an error names --max-memory.
size_t parseMemorySize(const std::string& text);

// "1.5 GiB", "300 MiB".
std::string memoryText(size_t bytes);

}  // namespace korv::cli
