// The properties every input to the settings-file reader must keep, shared by the libFuzzer
// target and the fixed-seed random test that runs in every build.
#pragma once

#include <cstring>

#include "engine/keyer/korvanta_data.h"

namespace korv::fuzz {

// Returns a description of the first broken property, or null. Reading out of bounds is left
// to the sanitizers: callers pass a buffer of exactly `size` bytes.
inline const char* checkSettings(const unsigned char* data, size_t size) {
    KorvantaData out;
    std::memset(&out, 0x3C, sizeof out);
    KorvantaData untouched;
    std::memset(&untouched, 0x3C, sizeof untouched);
    const int rc = korv_settings_parse(data, size, &out);
    const bool headerOk = size >= kKorvSettingsHeaderBytes &&
                          std::memcmp(data, kKorvSettingsHeader, kKorvSettingsHeaderBytes) == 0;
    if (rc != kKorvSettingsOk) {
        if (std::memcmp(&out, &untouched, sizeof out) != 0)
            return "a refused file changed the block";
        if (headerOk && size >= kKorvSettingsFileBytes) return "a whole file was refused";
        return nullptr;
    }
    if (!headerOk) return "a file with another header was read";
    if (size < kKorvSettingsFileBytes) return "a short file was read";
    if (std::memcmp(&out, data + kKorvSettingsHeaderBytes, sizeof out) != 0)
        return "the block is not the file's bytes";
    return nullptr;
}

}  // namespace korv::fuzz
