/*
 * Moves the keyer state between a file and the plug-in's arbitrary-data parameter, leaving the
 * byte format to the plug-in. loadState replaces the parameter's value only after the plug-in has
 * accepted the bytes, so a failed load keeps the old state.
 */
#include "host/cli/state_io.h"

#include <cstdint>
#include <fstream>
#include <vector>

#include "host/cli/text.h"

namespace korv::cli {

using korv::host::Host;

namespace {

int selectIndex(Host& host) {
    const int i = host.findParam("Select");
    if (i < 0 || host.param(i).param_type != PF_Param_ARBITRARY_DATA)
        fail("the plug-in declares no keyer state (\"Select\")");
    return i;
}

}  // namespace

void loadState(Host& host, const std::string& path) {
    constexpr size_t kMostStateBytes = size_t(1) << 20;
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read the keyer state \"" + path + "\"");
    // Read no further than the limit: the path may name an endless stream.
    std::vector<uint8_t> bytes(kMostStateBytes + 1);
    // The buffer is one byte longer than the limit, so a file of exactly 1048576 bytes passes
    // while a longer one shows itself by filling it.
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // A file shorter than the buffer sets the eof and fail bits, which is normal here; only bad()
    // means a read error.
    if (in.bad()) fail("cannot read the keyer state \"" + path + "\"");
    bytes.resize(size_t(in.gcount()));
    if (bytes.size() > kMostStateBytes) fail("\"" + path + "\" is not a keyer state (too large)");
    const int index = selectIndex(host);
    PF_ArbitraryH made = nullptr;
    const PF_Err err = host.arbUnflatten(index, bytes.data(), A_u_long(bytes.size()), &made);
    // The effect reports a damaged state in its message and answers with a default one.
    const std::string message = host.lastMessage();
    if (err || !message.empty()) {
        // The default value that comes with a damaged state belongs to this function, and fail
        // throws, so it is disposed of first.
        if (made) host.arbDispose(index, made);
        fail("\"" + path + "\" is not a usable keyer state: " +
             (message.empty() ? "error " + std::to_string(err) : message));
    }
    // The parameter owns its value: the new handle goes in before the old one is disposed of, so
    // the store does not point at a freed one.
    PF_ArbitraryH old = host.param(index).u.arb_d.value;
    host.param(index).u.arb_d.value = made;
    if (old) host.arbDispose(index, old);
}

void saveState(Host& host, const std::string& path) {
    std::vector<uint8_t> bytes;
    // The bytes are fetched before the file is opened, because opening truncates it; an error here
    // leaves an existing file intact.
    if (const PF_Err err = host.saveArb(selectIndex(host), bytes))
        fail("cannot save the keyer state: error " + std::to_string(err));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Flushing brings buffered write errors out while they can still be reported. A file that
    // could not be opened is caught here too.
    if (!out.flush()) fail("cannot write the keyer state \"" + path + "\"");
}

}  // namespace korv::cli
