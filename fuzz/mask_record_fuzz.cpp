// libFuzzer target for the mask-shape record reader.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/mask_record_check.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    // An exact-size copy, so that any read past the end is caught.
    std::vector<unsigned char> exact(data, data + size);
    if (const char* broken = korv::fuzz::checkMaskRecord(exact.data(), exact.size())) {
        std::fprintf(stderr, "mask_record property broken (%zu bytes): %s\n", size, broken);
        std::abort();
    }
    return 0;
}
