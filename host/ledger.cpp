/*
 * Counts and messages are kept behind one mutex, so threads can record while a test reads; the
 * getters return copies that later calls don't change.
 */
#include "host/ledger.h"

namespace korv::host {

std::string LeakReport::text() const {
    std::string out;
    for (const auto& p : problems) out += p + "\n";
    return out;
}

void Ledger::misuse(std::string what) {
    std::lock_guard<std::mutex> guard(mutex_);
    misuses_.push_back(std::move(what));
}

std::vector<std::string> Ledger::misuses() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return misuses_;
}

void Ledger::suiteAcquired(const std::string& key) {
    std::lock_guard<std::mutex> guard(mutex_);
    ++suites_[key];
    ++totals_.suitesAcquired;
}

bool Ledger::suiteReleased(const std::string& key) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = suites_.find(key);
    if (it == suites_.end() || it->second == 0) return false;
    // Dropping the entry at zero leaves only held keys in heldSuites(): after two acquires, one
    // release leaves 1, the second removes the key and a third returns false.
    if (--it->second == 0) suites_.erase(it);
    return true;
}

std::map<std::string, int> Ledger::heldSuites() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return suites_;
}

void Ledger::count(std::size_t CallTotals::*field) {
    std::lock_guard<std::mutex> guard(mutex_);
    ++(totals_.*field);
}

CallTotals Ledger::totals() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return totals_;
}

}  // namespace korv::host
