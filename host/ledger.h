// The harness's books: every handle, lock, world, suite, parameter check-out and drawing
// object the plug-in takes, so that a test can see what was left open or unbalanced and by
// name.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace korv::host {

// What is open at one moment. Locks count the nesting locks still held on live host handles.
struct OpenCounts {
    std::size_t handles = 0;
    std::size_t locks = 0;
    std::size_t worlds = 0;
    std::size_t suites = 0;
    std::size_t checkouts = 0;
    std::size_t drawObjects = 0;
    std::size_t stateStacks = 0;
    std::size_t systemHandles = 0;  // platform/os handles made since the host started
};

// Totals since the host started.
struct CallTotals {
    std::size_t handlesMade = 0;
    std::size_t locksTaken = 0;
    std::size_t worldsMade = 0;
    std::size_t suitesAcquired = 0;
    std::size_t suitesRefused = 0;
    std::size_t checkoutsMade = 0;
    std::size_t layerPixelCheckouts = 0;
    std::size_t iterateCalls = 0;
    std::size_t progressCalls = 0;
    std::size_t abortChecks = 0;
    std::size_t paramUIUpdates = 0;
};

// The result of a leak check: empty when nothing is open and no call was unbalanced.
struct LeakReport {
    std::vector<std::string> problems;
    bool clean() const { return problems.empty(); }
    std::string text() const;  // one problem a line
};

class Ledger {
  public:
    void misuse(std::string what);  // an unbalanced or invalid call, kept by name
    std::vector<std::string> misuses() const;

    void suiteAcquired(const std::string& key);
    bool suiteReleased(const std::string& key);  // false when it was not held
    std::map<std::string, int> heldSuites() const;

    void count(std::size_t CallTotals::*field);
    CallTotals totals() const;

  private:
    CallTotals totals_;
    mutable std::mutex mutex_;
    std::vector<std::string> misuses_;
    std::map<std::string, int> suites_;
};

}  // namespace korv::host
