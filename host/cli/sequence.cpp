/*
 * Splits a path at its frame-number field, spells the file name of a given frame, and gathers the
 * frames to work on. findFrames takes the Pattern that parsePattern made and either expands an
 * explicit range without looking at the disk or scans the folder. In the scan each file name is
 * checked against Pattern::name, so a frame found there can be opened again under the name the
 * pattern gives it.
 */
#include "host/cli/sequence.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "host/cli/text.h"

namespace korv::cli {

namespace fs = std::filesystem;

std::string Pattern::name(long frame) const {
    char digits[32];
    // The width is a minimum: at width 4 frame 12 becomes "0012" and frame 12345 keeps its five
    // digits. A width of 0 still inserts the number, so isSequence has to be asked first.
    std::snprintf(digits, sizeof digits, "%0*ld", width, frame);
    return prefix + digits + suffix;
}

Pattern parsePattern(const std::string& path) {
    Pattern p;
    const auto checked = [&](size_t width) {
        if (width > size_t(kMaxFrameDigits))
            fail("the frame-number field of \"" + path + "\" is wider than " +
                 std::to_string(kMaxFrameDigits) + " digits");
        return int(width);
    };
    const size_t hash = path.find('#');
    if (hash != std::string::npos) {
        // Only the first run counts: "a_###_##.exr" has width 3 and the suffix "_##.exr".
        size_t end = hash;
        while (end < path.size() && path[end] == '#') ++end;
        p = {path.substr(0, hash), path.substr(end), checked(end - hash)};
        return p;
    }
    const size_t pct = path.find('%');
    if (pct != std::string::npos) {
        size_t i = pct + 1, w = 0;
        // The zero is optional and changes nothing: "%4d" is padded with zeros just like "%04d".
        if (i < path.size() && path[i] == '0') ++i;
        // Counted without overflow: any width past the limit is refused alike.
        while (i < path.size() && std::isdigit(static_cast<unsigned char>(path[i])))
            w = std::min<size_t>(w * 10 + size_t(path[i++] - '0'), 100);
        // A bare "%d" has width 0 here and is raised to 1, or it would not count as a sequence.
        // Without the 'd' the '%' is an ordinary character and the whole path becomes the prefix.
        if (i < path.size() && path[i] == 'd') {
            p = {path.substr(0, pct), path.substr(i + 1), checked(std::max<size_t>(w, 1))};
            return p;
        }
    }
    p.prefix = path;
    return p;
}

std::vector<long> findFrames(const Pattern& p, const std::optional<std::string>& range) {
    std::vector<long> frames;
    if (range) {
        // A negative start such as "-5-10" splits into three parts and so is refused.
        const std::vector<std::string> ends = split(*range, '-');
        // -1 stands for a missing or unreadable end, refused below with the rest.
        const double first = ends.size() == 2 ? number(ends[0]).value_or(-1) : -1;
        const double last = ends.size() == 2 ? number(ends[1]).value_or(-1) : -1;
        const auto frameNumber = [](double v) {
            return v >= 0 && v <= double(kMaxFrame) && v == std::floor(v);
        };
        // The span is limited before the list is filled, which keeps it to 10000001 frames at
        // most.
        if (!frameNumber(first) || !frameNumber(last) || last < first || last - first > 1e7)
            fail("--frames: \"" + *range + "\" is not FIRST-LAST, whole frame numbers 0.." +
                 std::to_string(kMaxFrame));
        for (long f = long(first); f <= long(last); ++f) frames.push_back(f);
        return frames;
    }
    // The prefix may include folders: "shots/a_" is searched as the stem "a_" in "shots".
    const fs::path dir = fs::path(p.prefix).parent_path();
    const std::string stem = fs::path(p.prefix).filename().string();
    std::error_code ec;
    // With `ec` a folder that cannot be opened gives an empty loop instead of an exception; it is
    // reported after the loop.
    for (const auto& entry : fs::directory_iterator(dir.empty() ? "." : dir, ec)) {
        const std::string n = entry.path().filename().string();
        // The strict size test leaves at least one character for the number and keeps stem and
        // suffix from overlapping in a short name.
        if (n.size() <= stem.size() + p.suffix.size() || n.compare(0, stem.size(), stem) != 0 ||
            n.compare(n.size() - p.suffix.size(), p.suffix.size(), p.suffix) != 0)
            continue;
        const std::string digits = n.substr(stem.size(), n.size() - stem.size() - p.suffix.size());
        if (digits.size() < size_t(p.width) || digits.size() > size_t(kMaxFrameDigits) ||
            !std::all_of(digits.begin(), digits.end(),
                         [](char c) { return std::isdigit(uint8_t(c)); }))
            continue;
        // Only the spelling the frame is read back by: "0012" under "###" would name another
        // file ("012") and count frame 12 twice beside it.
        const long frame = std::stol(digits);
        if (fs::path(p.name(frame)).filename().string() != n) continue;
        frames.push_back(frame);
    }
    if (ec) fail("cannot read the folder of \"" + p.prefix + "\": " + ec.message());
    // Directory iteration has no defined order.
    std::sort(frames.begin(), frames.end());
    return frames;
}

}  // namespace korv::cli
