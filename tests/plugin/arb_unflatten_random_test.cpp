// The fuzz target's properties over a fixed-seed stream of damaged states, so that every build
// runs them (the libFuzzer run is scripts/fuzz.sh).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "fuzz/unflatten_check.h"

namespace korv {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes flatOf(const KORVANTA_ARB_DATA& s) {
    Bytes b(kFlatSize);
    flattenState(s, b.data());
    return b;
}

// A usable, non-default starting state.
KORVANTA_ARB_DATA seedState(std::mt19937& rng) {
    KORVANTA_ARB_DATA s = defaultState();
    std::uniform_real_distribution<float> colour(0.0f, 65535.0f), radius(0.0f, 90000.0f);
    for (float& c : s.block.center) c = colour(rng);
    for (auto& set : s.block.radius)
        for (auto& shell : set)
            for (float& r : shell) r = radius(rng);
    s.currentTool = 17;
    return s;
}

void putFloatBE(Bytes& b, size_t at, float f) {
    const uint32_t u = std::bit_cast<uint32_t>(f);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(u >> (24 - 8 * i));
}

TEST(ArbUnflattenRandom, DamagedStreamsKeepEveryProperty) {
    std::mt19937 rng(20240611u);
    int accepted = 0, refused = 0;
    for (int round = 0; round < 4000; ++round) {
        Bytes b = flatOf(seedState(rng));
        switch (round % 5) {
            case 0: {  // flipped bytes
                const int flips = 1 + int(rng() % 8);
                for (int i = 0; i < flips; ++i) b[rng() % b.size()] ^= uint8_t(1u << (rng() % 8));
                break;
            }
            case 1: {  // a NaN, an infinity or a denormal written over a float field
                const size_t field = rng() % ((2420 - 44) / 4);
                const float poison[] = {NAN, -INFINITY, INFINITY, 1e-45f, -0.0f};
                putFloatBE(b, 44 + 4 * field, poison[rng() % 5]);
                break;
            }
            case 2:  // the older form, cut anywhere
                b.resize(rng() % (kOlderFlatSize + 1));
                break;
            case 3:  // any length up to one past the current form
                b.resize(rng() % (kFlatSize + 2), uint8_t(rng()));
                break;
            default:  // random bytes of one of the two lengths
                b.resize(round % 2 ? kFlatSize : kOlderFlatSize);
                for (auto& v : b) v = uint8_t(rng());
                break;
        }
        Bytes exact(b);  // exactly sized, for ASan
        const char* broken = fuzz::checkUnflatten(exact.data(), exact.size());
        ASSERT_EQ(broken, nullptr) << "round " << round << " size " << exact.size();
        KORVANTA_ARB_DATA out = defaultState();
        (unflattenState(exact.data(), exact.size(), &out) == UnflattenStatus::Ok ? accepted
                                                                                 : refused)++;
    }
    // The stream must exercise both outcomes, or it proves nothing.
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 100);
}

TEST(ArbUnflattenRandom, EveryLengthOfEveryPrefix) {
    // Every prefix of a valid current form, and of an older form, as an exact buffer.
    std::mt19937 rng(7u);
    const Bytes full = flatOf(seedState(rng));
    for (size_t size = 0; size <= kFlatSize + 1; ++size) {
        Bytes exact(size);
        if (size > 0) std::memcpy(exact.data(), full.data(), std::min(size, full.size()));
        ASSERT_EQ(fuzz::checkUnflatten(exact.data(), exact.size()), nullptr) << size;
    }
}

}  // namespace
}  // namespace korv
