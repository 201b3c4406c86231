// libFuzzer target for the settings-file reader (header "KorvantaData Rev. 1.0", then the
// keyer-state block).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/settings_check.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    // An exact-size copy, so that any read past the end is caught.
    std::vector<unsigned char> exact(data, data + size);
    if (const char* broken = korv::fuzz::checkSettings(exact.data(), exact.size())) {
        std::fprintf(stderr, "settings property broken (%zu bytes): %s\n", size, broken);
        std::abort();
    }
    return 0;
}
