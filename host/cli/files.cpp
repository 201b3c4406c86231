#include "host/cli/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <vector>

#include "host/cli/text.h"

namespace korv::cli {

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

std::string folderOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

// The identity of `path` as a key: "i<dev>:<ino>" for a file that exists, "p<path>" for one
// yet to be made.
std::string identity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return std::string("i")
            .append(std::to_string(st.st_dev))
            .append(":")
            .append(std::to_string(st.st_ino));
    std::error_code ec;
    fs::path folder = fs::weakly_canonical(fs::absolute(folderOf(path), ec), ec);
    if (ec) folder = fs::absolute(folderOf(path));
    return std::string("p").append((folder / fs::path(path).filename()).string());
}

std::string errnoText() {
    return std::strerror(errno);
}

}  // namespace

void RunFiles::addInput(const std::string& path, const std::string& role) {
    seen_.emplace(identity(path), Entry{role, path});
}

void RunFiles::addOutput(const std::string& path, const std::string& role,
                         const std::string& mayReplaceRole) {
    const std::string id = identity(path);
    const auto [it, added] = seen_.emplace(id, Entry{role, path});
    if (added) return;
    if (!mayReplaceRole.empty() && it->second.role == mayReplaceRole) {
        it->second = Entry{role, path};
        return;
    }
    const Entry& other = it->second;
    fail(role + " " + quoted(path) +
         (other.path == path ? " is also " + other.role
                             : " is the same file as " + other.role + " " + quoted(other.path)) +
         ": nothing was written");
}

void checkWritable(const std::string& path, const std::string& role) {
    const std::string folder = folderOf(path);
    const std::string what = "cannot write " + role + " " + quoted(path) + ": ";
    std::error_code ec;
    if (fs::path(path).filename().empty() || fs::is_directory(path, ec))
        fail(what + "it names a folder");
    // A device or a pipe would be replaced by a file, not written to.
    if (fs::exists(path, ec) && !fs::is_regular_file(path, ec))
        fail(what + "it is not a regular file");
    if (!fs::exists(folder, ec)) fail(what + "the folder " + quoted(folder) + " does not exist");
    if (!fs::is_directory(folder, ec)) fail(what + quoted(folder) + " is not a folder");
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        fail(what + "the folder " + quoted(folder) + " may not be written (" + errnoText() + ")");
}

void replaceFile(const std::string& path, const std::function<void(const std::string&)>& write) {
    // Through a link to the file it names, so that the link stays.
    std::error_code ec;
    const fs::path resolved = fs::is_symlink(path, ec) ? fs::canonical(path, ec) : fs::path();
    const fs::path target = resolved.empty() ? fs::path(path) : resolved;
    // Hidden, beside the target (a rename does not cross file systems), with the target's
    // extension, which the image library chooses the format by.
    std::string pattern = (target.parent_path() /
                           std::string(".").append(target.filename().string()).append(".XXXXXX"))
                              .string() +
                          target.extension().string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemps(name.data(), int(target.extension().string().size()));
    if (fd < 0) fail("cannot write " + quoted(path) + ": " + errnoText());
    const std::string temp(name.data());
    // The file gets the mode the target had, or that a new file would get.
    struct stat st {};
    mode_t mode = 0;
    if (::stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    ::close(fd);
    try {
        write(temp);
        // The writer closed its own handle; data the system still holds is written out here,
        // so that a full disk shows before the rename and not after.
        const int sync = ::open(temp.c_str(), O_RDONLY);
        if (sync < 0 || ::fsync(sync) != 0) {
            const std::string why = errnoText();
            if (sync >= 0) ::close(sync);
            fail("cannot write " + quoted(path) + ": " + why);
        }
        if (::close(sync) != 0) fail("cannot write " + quoted(path) + ": " + errnoText());
        if (::rename(temp.c_str(), target.c_str()) != 0)
            fail("cannot write " + quoted(path) + ": " + errnoText());
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
}

void replaceFile(const std::string& path, const void* data, size_t size) {
    replaceFile(path, [&](const std::string& temp) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) fail("cannot write " + quoted(path) + ": " + errnoText());
        const char* at = static_cast<const char*>(data);
        for (size_t left = size; left > 0;) {
            const ssize_t n = ::write(fd, at, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                const std::string why = n < 0 ? errnoText() : "nothing was written";
                ::close(fd);
                fail("cannot write " + quoted(path) + ": " + why);
            }
            at += n;
            left -= size_t(n);
        }
        if (::close(fd) != 0) fail("cannot write " + quoted(path) + ": " + errnoText());
    });
}

}  // namespace korv::cli
