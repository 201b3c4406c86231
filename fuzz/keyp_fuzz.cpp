// libFuzzer target for the KEYp file reader.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/keyp_check.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    // An exact-size copy, so that any read past the end is caught.
    std::vector<unsigned char> exact(data, data + size);
    if (const char* broken = korv::fuzz::checkKeyp(exact.data(), exact.size())) {
        std::fprintf(stderr, "keyp property broken (%zu bytes): %s\n", size, broken);
        std::abort();
    }
    return 0;
}
