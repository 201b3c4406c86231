// Files korvanta-host writes: told apart from its inputs by identity, checked before any work,
// and put in place whole or not at all.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>

namespace korv::cli {

// Every file a run reads and writes, by identity: an existing file by its device and inode
// (so a link or another spelling of it is the same file), a file yet to be made by the
// canonical path of its folder and its name. An output that is an input or another output
// of the run fails with both names.
class RunFiles {
  public:
    void addInput(const std::string& path, const std::string& role);
    // `mayReplaceRole`: the role of an input this output may stand on (a keyer state saved
    // over the one it was loaded from).
    void addOutput(const std::string& path, const std::string& role,
                   const std::string& mayReplaceRole = {});

  private:
    struct Entry {
        std::string role, path;
    };
    std::map<std::string, Entry> seen_;
};

// Fails unless `path` can be made or replaced: its folder exists and may be written, and the
// path is not itself a folder.
void checkWritable(const std::string& path, const std::string& role);

// Writes `path` through a temporary file beside it: `write` makes the temporary, which is
// flushed to disk and renamed over `path` only when every step succeeded. On failure the
// temporary is removed, `path` is as it was, and the error names `path`.
void replaceFile(const std::string& path, const std::function<void(const std::string&)>& write);

// The same for bytes already made, each write and the close checked.
void replaceFile(const std::string& path, const void* data, size_t size);

}  // namespace korv::cli
