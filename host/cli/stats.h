// --stats: the time each frame takes to read, render and write, and the run's totals.
#pragma once

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>

namespace korv::cli {

// Seconds since it was started or last lapped.
class Stopwatch {
  public:
    double lap() {
        const auto now = std::chrono::steady_clock::now();
        const double s = std::chrono::duration<double>(now - start_).count();
        start_ = now;
        return s;
    }

  private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Read: the file, the layer pictures and the input world filled. Render: the effect's own
// render calls. Write: the output world taken back and the files written (the matte's too).
// Each is the time its own work took, which may have run beside another frame's.
struct StageTimes {
    double read = 0, render = 0, write = 0;
    double sum() const { return read + render + write; }
};

class RunStats {
  public:
    RunStats(std::ostream& out, size_t frames) : out_(out), frames_(frames) {}

    // Prints the frame's line and adds it to the totals; `name`: "frame 7" in a sequence, else
    // the file or the built-in frame.
    void frame(const std::string& name, const StageTimes& t, int width, int height);
    // Prints the totals, each stage's share of their sum, and the whole run's wall time
    // (start-up included) and pixel rate; `overlapped`: frames were read and written while
    // others rendered, so the stages add up to more than the run.
    void total(double seconds, bool overlapped) const;

  private:
    std::ostream& out_;
    size_t frames_ = 0, done_ = 0;
    double pixels_ = 0;
    StageTimes sum_;
};

}  // namespace korv::cli
