/*
 * Cuts up and reads command-line text, and throws the exception that carries an error message to
 * the user.
 */
#include "host/cli/text.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace korv::cli {

void fail(const std::string& message) {
    throw std::runtime_error(message);
}

std::string lower(std::string s) {
    // tolower is undefined for negative values, which a plain char can hold.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    const size_t b = s.find_last_not_of(" \t");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep)) parts.push_back(part);
    // getline yields no empty last part, so it is added here: "1,2," gives "1", "2" and "". An
    // empty string gives no parts at all.
    if (!s.empty() && s.back() == sep) parts.emplace_back();
    return parts;
}

// A whole-string number, or nothing.
std::optional<double> number(const std::string& text) {
    const std::string t = trim(text);
    if (t.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // Trailing text such as "12px" is refused, and so are "inf", "nan" and numbers too large for a
    // double.
    if (end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace korv::cli
