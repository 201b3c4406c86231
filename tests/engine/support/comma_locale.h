// Switches the process to a locale whose decimal separator is a comma, for the length of a
// test: an installed German or French locale, or else a German one built with localedef into
// a temporary folder (found through LOCPATH). ok() is false when none can be had.
#pragma once

#include <clocale>
#include <cstdlib>
#include <string>

namespace korvtest {

class CommaLocale {
  public:
    CommaLocale() {
        const char* now = std::setlocale(LC_ALL, nullptr);
        m_previous = now ? now : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
            if (use(name)) return;
        char dir[] = "/tmp/korv_localeXXXXXX";
        if (!mkdtemp(dir)) return;
        m_dir = dir;
        const std::string cmd =
            "localedef -i de_DE -f UTF-8 " + m_dir + "/de_DE.UTF-8 >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == -1) return;
        setenv("LOCPATH", m_dir.c_str(), 1);
        m_setPath = true;
        use("de_DE.UTF-8");
    }
    ~CommaLocale() {
        std::setlocale(LC_ALL, m_previous.c_str());
        if (m_setPath) unsetenv("LOCPATH");
        if (!m_dir.empty()) {
            const std::string cmd = "rm -rf " + m_dir;
            [[maybe_unused]] const int rc = std::system(cmd.c_str());
        }
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool ok() const { return m_ok; }

  private:
    bool use(const char* name) {
        if (!std::setlocale(LC_ALL, name)) return false;
        m_ok = std::localeconv()->decimal_point[0] == ',';
        return m_ok;
    }
    std::string m_previous;
    std::string m_dir;
    bool m_setPath = false;
    bool m_ok = false;
};

}  // namespace korvtest
