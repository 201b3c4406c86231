// Frame sequences: a file name with a frame-number field, and the frames of one on disk.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korv::cli {

// A file name with a frame-number field: prefix, width of the number, suffix.
struct Pattern {
    std::string prefix, suffix;
    int width = 0;
    bool isSequence() const { return width > 0; }
    std::string name(long frame) const;
};

// Frame numbers have at most this many digits: a field as wide holds every one of them, and the
// names found on disk are read back with no more.
constexpr int kMaxFrameDigits = 9;
constexpr long kMaxFrame = 999999999;

// A run of '#' or a printf field ("%04d") marks the frame number; otherwise width is 0.
Pattern parsePattern(const std::string& path);

// The frames of `range` ("FIRST-LAST"), or with none every frame of `p` found on disk, sorted.
std::vector<long> findFrames(const Pattern& p, const std::optional<std::string>& range);

}  // namespace korv::cli
