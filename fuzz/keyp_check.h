// The properties every input to the KEYp reader must keep, shared by the libFuzzer target and
// the fixed-seed random test that runs in every build.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/drivers/mask_shape.h"
#include "engine/model/keyp.h"

namespace korv::fuzz {

// Reads layers from the input until one fails. Returns a description of the first broken
// property, or null.
inline const char* checkKeyp(const unsigned char* data, size_t size) {
    if (size == 0) return nullptr;
    FILE* in = fmemopen(const_cast<unsigned char*>(data), size, "r");
    if (!in) return nullptr;
    constexpr size_t kCap = 4;
    KorvantaShapeImpl* sentinel = reinterpret_cast<KorvantaShapeImpl*>(uintptr_t(0x5a5a5a50));
    KorvantaShapeImpl* ext[kCap + 1];
    KorvantaShapeImpl* obey[kCap + 1];
    for (size_t i = 0; i <= kCap; ++i) ext[i] = obey[i] = nullptr;
    ext[kCap] = obey[kCap] = sentinel;  // one past the capacity: never written
    auto key = std::make_unique<fixcoef>();
    std::memset(static_cast<void*>(key.get()), 0x3C, sizeof(fixcoef));
    key->file_name1[255] = key->file_name2[255] = '\0';
    key->ext_shapes = ext;
    key->obey_shapes = obey;
    const KeypShapeLists lists{korv_shape_io(), kCap, kCap};
    const char* broken = nullptr;
    for (int layer = 0; layer < 64 && !broken; ++layer) {
        auto before = std::make_unique<fixcoef>();
        std::memcpy(before.get(), key.get(), sizeof(fixcoef));
        const int rc = loadKEYp_internal(in, key.get(), &lists);
        if (ext[kCap] != sentinel || obey[kCap] != sentinel) {
            broken = "a shape list was written past its capacity";
        } else if (rc != kKeypOk) {
            if (rc != kKeypBadLine && rc != kKeypTooManyShapes && rc != kKeypUnknownVersion)
                broken = "an unknown result";
            else if (std::memcmp(key.get(), before.get(), sizeof(fixcoef)) != 0)
                broken = "a failed load changed the key";
            break;
        }
        for (int c = 0; c < 3 && !broken; ++c)
            if (!(key->center[c] >= 0.0f && key->center[c] <= 65535.0f))
                broken = "a centre outside 0..65535";
        for (int a = 0; a < kNumAxes && !broken; ++a)
            for (float r : {key->inner_radius[a], key->mid_radius[a], key->outer_radius[a]})
                if (!(r >= 0.0f && r <= kKeypMaxRadius)) broken = "a radius out of its limits";
        if (!broken && (std::memchr(key->file_name1, 0, sizeof(key->file_name1)) == nullptr ||
                        std::memchr(key->file_name2, 0, sizeof(key->file_name2)) == nullptr))
            broken = "a text slot without its end";
    }
    std::fclose(in);
    for (size_t i = 0; i < kCap && ext[i]; ++i) freeShape(ext[i]);
    for (size_t i = 0; i < kCap && obey[i]; ++i) freeShape(obey[i]);
    return broken;
}

}  // namespace korv::fuzz
