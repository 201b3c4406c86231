// libFuzzer target for the keyer-state reader (the "Select" parameter's flattened form).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/unflatten_check.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    // An exact-size copy, so that any read past the end is caught.
    std::vector<unsigned char> exact(data, data + size);
    if (const char* broken = korv::fuzz::checkUnflatten(exact.data(), exact.size())) {
        std::fprintf(stderr, "unflatten property broken (%zu bytes): %s\n", size, broken);
        std::abort();
    }
    return 0;
}
