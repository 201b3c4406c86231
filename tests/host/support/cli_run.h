// Runs korvanta-host as a user would, in a folder of its own, with the limits a test asks for
// (a file-size limit, a timeout), and hands back its status and what it printed. The
// environment it runs in (one image-library thread, the ThreadSanitizer suppressions) is set
// by cli_env.cpp.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace korv::test {

namespace fs = std::filesystem;

// The program under test: the one built beside the plug-in, or KORV_CLI_PROGRAM when set (to
// run these tests against another build).
inline fs::path cliProgram() {
    if (const char* other = std::getenv("KORV_CLI_PROGRAM")) return other;
    const fs::path p =
        fs::path(KORV_PLUGIN_PATH).parent_path().parent_path() / "host" / "korvanta-host";
    return fs::exists(p) ? p : fs::path();
}

struct CliOutcome {
    bool exited = false;  // ended by exit, not by a signal
    int status = -1;      // the exit status, or the signal
    long peakKiB = 0;     // the child's peak resident size
    std::string out, err;
    bool ok() const { return exited && status == 0; }
    // Refused cleanly: a message and status 1, not a crash.
    bool refused() const { return exited && status == 1 && !err.empty(); }
};

struct CliLimits {
    long fileSizeBytes = -1;  // RLIMIT_FSIZE, with SIGXFSZ ignored so that writes fail
    unsigned timeoutSeconds = 120;
};

// Set in the program's environment over what cli_env.cpp set (OPENIMAGEIO_THREADS).
using CliEnv = std::vector<std::pair<std::string, std::string>>;

inline std::string fileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs the program in `dir` with the built plug-in and `args`, each passed as it stands.
inline CliOutcome runCli(const fs::path& dir, const std::vector<std::string>& args,
                         const CliLimits& limits = {}, const CliEnv& env = {}) {
    const fs::path program = cliProgram();
    std::vector<std::string> all = {program.string(), "--plugin", KORV_PLUGIN_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = (dir / ".run.out").string(), err = (dir / ".run.err").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr))
            ::_exit(127);
        if (limits.fileSizeBytes >= 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit r{rlim_t(limits.fileSizeBytes), rlim_t(limits.fileSizeBytes)};
            ::setrlimit(RLIMIT_FSIZE, &r);
        }
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        ::alarm(limits.timeoutSeconds);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    CliOutcome r;
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return r;
    r.exited = WIFEXITED(status);
    r.status = r.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    r.peakKiB = usage.ru_maxrss;
    r.out = fileText(out);
    r.err = fileText(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

// A fresh folder per test; the program's outputs and inputs live in it.
class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (cliProgram().empty()) GTEST_SKIP() << "korvanta-host is not built";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / (std::string("korv_cli_") + info->test_suite_name() +
                                            "_" + info->name() + "_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_);
    }

    CliOutcome run(const std::vector<std::string>& args, const CliLimits& limits = {},
                   const CliEnv& env = {}) const {
        return runCli(dir_, args, limits, env);
    }
    fs::path at(const std::string& name) const { return dir_ / name; }

    // The names in the folder, hidden ones (a temporary left behind) included.
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto& e : fs::directory_iterator(dir_)) n.push_back(e.path().filename());
        std::sort(n.begin(), n.end());
        return n;
    }

    fs::path dir_;
};

}  // namespace korv::test
