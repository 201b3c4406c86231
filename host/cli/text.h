// Small string helpers and the error every part of korvanta-host reports through.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korv::cli {

// Ends the run: main prints the message and exits with status 1.
[[noreturn]] void fail(const std::string& message);

std::string lower(std::string s);
std::string trim(const std::string& s);
std::vector<std::string> split(const std::string& s, char sep);
// A whole-string finite number, or nothing.
std::optional<double> number(const std::string& text);

}  // namespace korv::cli
