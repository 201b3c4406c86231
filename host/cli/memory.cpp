#include "host/cli/memory.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

#include "host/cli/text.h"

namespace korv::cli {

namespace {

constexpr size_t kMiB = size_t(1) << 20;

// Bytes a pixel for each frame read ahead (floats), and at 8 bits, 16 bits and float for each
// frame in flight, its output and matte held and encoded while they are written.
constexpr size_t kReadAheadPerPixel = 16;
constexpr size_t kInFlightPerPixel[3] = {16, 24, 48};

size_t saturatingMul(size_t a, size_t b) {
    return b != 0 && a > std::numeric_limits<size_t>::max() / b ? std::numeric_limits<size_t>::max()
                                                                : a * b;
}

// A number read whole from a one-line file such as memory.max; nothing for "max" or no file.
std::optional<size_t> fileNumber(const char* path) {
    std::ifstream in(path);
    std::string word;
    if (!(in >> word) || word.empty() ||
        !std::all_of(word.begin(), word.end(), [](char c) { return std::isdigit(uint8_t(c)); }))
        return std::nullopt;
    try {
        return size_t(std::stoull(word));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

size_t framesReadAhead(size_t inFlight) {
    return std::min<size_t>(inFlight, 2);
}

size_t workingSet(int width, int height, Depth depth, size_t layers, size_t inFlight) {
    // Measured peaks of whole runs (the images, the host's worlds and the effect's own
    // buffers) are 64, 80 and 128 bytes a pixel at 8 bits, 16 bits and float, and some
    // 128 MiB before the first pixel; with room for the file encoded in memory (at most a
    // pixel's channels) and for the run-to-run spread.
    // A layer adds its world and, while it is placed, two float copies of its picture.
    const size_t world = depth == Depth::Float ? 16 : depth == Depth::Sixteen ? 8 : 4;
    const size_t d = depth == Depth::Float ? 2 : depth == Depth::Sixteen ? 1 : 0;
    const size_t perPixel = (depth == Depth::Float     ? 150
                             : depth == Depth::Sixteen ? 96
                                                       : 74) +
                            saturatingMul(layers, world + 32) +
                            kReadAheadPerPixel * framesReadAhead(inFlight) +
                            saturatingMul(inFlight, kInFlightPerPixel[d]);
    const size_t pixels = saturatingMul(size_t(std::max(width, 0)), size_t(std::max(height, 0)));
    const size_t frame = saturatingMul(pixels, perPixel);
    const size_t base = 140 * kMiB;
    return frame > std::numeric_limits<size_t>::max() - base ? std::numeric_limits<size_t>::max()
                                                             : frame + base;
}

std::optional<size_t> availableMemory() {
    std::optional<size_t> available;
    {
        std::ifstream in("/proc/meminfo");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("MemAvailable:", 0) == 0) {
                std::istringstream fields(line.substr(13));
                unsigned long long kib = 0;
                if (fields >> kib) available = saturatingMul(size_t(kib), 1024);
                break;
            }
    }
    if (!available) {
        const long pages = ::sysconf(_SC_AVPHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
        if (pages > 0 && size > 0) available = saturatingMul(size_t(pages), size_t(size));
    }
    // A container's limit is below what the machine has.
    if (const auto limit = fileNumber("/sys/fs/cgroup/memory.max")) {
        const size_t used = fileNumber("/sys/fs/cgroup/memory.current").value_or(0);
        const size_t room = *limit > used ? *limit - used : 0;
        available = available ? std::min(*available, room) : room;
    }
    return available;
}

size_t parseMemorySize(const std::string& text) {
    const std::string t = lower(trim(text));
    size_t digits = 0;
    while (digits < t.size() && (std::isdigit(uint8_t(t[digits])) || t[digits] == '.')) ++digits;
    std::string unit = trim(t.substr(digits));
    if (!unit.empty() && unit.back() == 'b') unit.pop_back();
    if (unit.size() == 2 && unit.back() == 'i') unit.pop_back();
    const double scale = unit.empty()  ? 1.0
                         : unit == "k" ? 1024.0
                         : unit == "m" ? 1024.0 * 1024.0
                         : unit == "g" ? 1024.0 * 1024.0 * 1024.0
                         : unit == "t" ? 1024.0 * 1024.0 * 1024.0 * 1024.0
                                       : 0.0;
    const auto v = number(t.substr(0, digits));
    // Held in a double below 2^63, so that the conversion is defined.
    if (!v || scale == 0.0 || !(*v * scale >= 1.0) || *v * scale >= 9.2e18)
        fail("--max-memory: \"" + text + "\" is not a size such as 4G, 512M or 1000000");
    return size_t(*v * scale);
}

std::string memoryText(size_t bytes) {
    char text[32];
    if (bytes >= (size_t(1) << 30))
        std::snprintf(text, sizeof text, "%.1f GiB", double(bytes) / double(size_t(1) << 30));
    else
        std::snprintf(text, sizeof text, "%zu MiB", (bytes + kMiB - 1) / kMiB);
    return text;
}

}  // namespace korv::cli
