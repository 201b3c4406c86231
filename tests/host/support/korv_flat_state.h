// Flattened keyer states built by hand for the end-to-end tests: the layout as the project
// stores it (big-endian), independent of the plug-in's own codec.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace korv::test {

inline constexpr size_t kFlatSize = 2426;
inline constexpr size_t kOlderFlatSize = 986;
inline constexpr size_t kTableBytes = 66 * 4;
inline constexpr size_t kFirstTable = 44;
inline constexpr const char* kDamaged = "Korvanta settings have been damaged.";

inline void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}
inline void putU16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
inline void putF32(std::vector<uint8_t>& b, size_t at, float f) {
    putU32(b, at, std::bit_cast<uint32_t>(f));
}
inline uint32_t getU32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
inline uint16_t getU16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] << 8 | b[at + 1]);
}

// Offset of radius `axis` of table t (0..8: set 1 inner, middle, outer, set 2 ..., set 3 ...).
inline size_t radiusAt(int table, int axis) {
    return kFirstTable + table * kTableBytes + 4 * axis;
}

// A usable state whose every table entry is distinct: backing colour, header words, a tool
// of the Refine grid, armed.
inline std::vector<uint8_t> sampleFlatState() {
    std::vector<uint8_t> b(kFlatSize, 0);
    putF32(b, 0, 1200.0f);
    putF32(b, 4, 64000.5f);
    putF32(b, 8, 3.25f);
    putU32(b, 12, 0x10);         // flag: complement replacement
    putU32(b, 16, 0xFFFFFFF9u);  // spare_int1 -7
    putU32(b, 20, 5);            // spare_int2
    putF32(b, 24, 0.25f);        // spill
    putF32(b, 28, 0.5f);         // detail
    putF32(b, 32, 0.125f);       // transparency
    putU16(b, 36, 0x8080);
    putU16(b, 38, 0x4040);
    putU16(b, 40, 0x2020);
    putU16(b, 42, 0);
    for (int t = 0; t < 9; ++t)
        for (int a = 0; a < 66; ++a) putF32(b, radiusAt(t, a), float(t * 1000 + a) + 0.5f);
    putU16(b, 2420, 19);
    putU16(b, 2422, 1);
    putU16(b, 2424, 1);
    return b;
}

}  // namespace korv::test
