/*
 * Accumulates stage times and pixel counts frame by frame and prints a line for each, then a
 * summary drawn from the same sums. The sums are not locked, so calls to frame must not overlap,
 * and total covers only the frames reported before it.
 */
#include "host/cli/stats.h"

#include <cstdio>
#include <string>

namespace korv::cli {
namespace {

std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", s);
    return text;
}

// A run with no measured time prints 0% instead of dividing by zero.
std::string share(double part, double whole) {
    char text[16];
    std::snprintf(text, sizeof text, " (%.0f%%)", whole > 0 ? 100.0 * part / whole : 0.0);
    return text;
}

}  // namespace

void RunStats::frame(const std::string& name, const StageTimes& t, int width, int height) {
    ++done_;
    // Multiplied as doubles, so large frames cannot overflow an int.
    pixels_ += double(width) * double(height);
    sum_.read += t.read;
    sum_.render += t.render;
    sum_.write += t.write;
    out_ << "korvanta-host: stats: " << name << " (" << done_ << " of " << frames_ << "): read "
         << seconds(t.read) << ", render " << seconds(t.render) << ", write " << seconds(t.write)
         << "\n"
         << std::flush;
}

void RunStats::total(double wall, bool overlapped) const {
    // Shares are of the summed stages, not of the wall time: 2 s, 6 s and 2 s give 20%, 60% and
    // 20% even if overlapping made the run last only 6 s.
    const double stages = sum_.sum();
    char rate[64];
    std::snprintf(rate, sizeof rate, "%.1f Mpixel/s", wall > 0 ? pixels_ / wall / 1e6 : 0.0);
    out_ << "korvanta-host: stats: " << done_ << (done_ == 1 ? " frame" : " frames") << ": read "
         << seconds(sum_.read) << share(sum_.read, stages) << ", render " << seconds(sum_.render)
         << share(sum_.render, stages) << ", write " << seconds(sum_.write)
         << share(sum_.write, stages) << "; run " << seconds(wall) << ", " << rate
         << (overlapped ? "; each frame read and written while another rendered" : "") << "\n"
         << std::flush;
}

}  // namespace korv::cli
