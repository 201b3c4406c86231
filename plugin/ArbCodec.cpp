// The state's codec, comparison and checks: plain byte work with no engine dependency, so
// that the fuzz target can build it alone.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "plugin/ArbState.h"

namespace korv {
namespace {

// One run of equal-width fields: where it sits in memory and in the flattened form.
struct FieldRun {
    size_t memory;
    size_t flat;
    size_t width;  // bytes per field: 2 or 4
    size_t count;
};

constexpr size_t kTableFloats = kKorvDataAxes;
constexpr size_t kSetFloats = kKorvDataShells * kTableFloats;
constexpr size_t kRadiusBytes = offsetof(KorvantaData, radius);
constexpr size_t kSetBytes = kSetFloats * sizeof(float);
constexpr size_t kToolWordsBytes = offsetof(KORVANTA_ARB_DATA, currentTool);

// Header fields shared by both forms, at the same offsets in memory and on disk.
constexpr FieldRun kHeader[] = {
    {offsetof(KorvantaData, center), 0, 4, 3},
    {offsetof(KorvantaData, flag), 12, 4, 3},  // flag, spare_int1, spare_int2
    {offsetof(KorvantaData, tune_fraction), 24, 4, 3},
    {offsetof(KorvantaData, back_color), 36, 2, 4},  // back colour and the fourth word
};

constexpr FieldRun kCurrentForm[] = {
    kHeader[0],
    kHeader[1],
    kHeader[2],
    kHeader[3],
    {kRadiusBytes, 44, 4, kKorvDataRecords* kSetFloats},
    {kToolWordsBytes, 2420, 2, 3},
};

// The older form holds coefficient set 1 only; its tool words sit right after the 144 bytes
// that follow set 1, which are skipped.
constexpr FieldRun kOlderForm[] = {
    kHeader[0],
    kHeader[1],
    kHeader[2],
    kHeader[3],
    {kRadiusBytes, 44, 4, kSetFloats},
    {kToolWordsBytes, 980, 2, 3},
};

constexpr size_t formEnd(std::span<const FieldRun> form) {
    size_t end = 0;
    for (const FieldRun& r : form) end = std::max(end, r.flat + r.width * r.count);
    return end;
}
static_assert(formEnd(kCurrentForm) == kFlatSize);
static_assert(formEnd(kOlderForm) == kOlderFlatSize);

// Moves `count` fields of `width` bytes, reversing each one's bytes when the two orders differ.
void moveFields(const unsigned char* from, unsigned char* to, size_t width, size_t count,
                bool swap) {
    for (size_t i = 0; i < count; ++i, from += width, to += width)
        for (size_t b = 0; b < width; ++b) to[b] = from[swap ? width - 1 - b : b];
}

bool floatsFinite(const float* v, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

bool isToolNumber(unsigned tool) {
    return (tool >= 1 && tool <= 8) || (tool >= 17 && tool <= 22);
}

}  // namespace

bool statesEqual(const KORVANTA_ARB_DATA& a, const KORVANTA_ARB_DATA& b) {
    const KorvantaData& x = a.block;
    const KorvantaData& y = b.block;
    if (a.currentTool != b.currentTool || a.fineTuningArmed != b.fineTuningArmed) return false;
    for (int i = 0; i < 3; ++i)
        if (!(x.center[i] == y.center[i])) return false;
    if (x.flag != y.flag || x.spare_int1 != y.spare_int1 || x.spare_int2 != y.spare_int2)
        return false;
    for (int i = 0; i < 3; ++i)
        if (!(x.tune_fraction[i] == y.tune_fraction[i])) return false;
    for (int i = 0; i < 3; ++i)
        if (x.back_color[i] != y.back_color[i]) return false;
    for (int axis = 0; axis < kKorvDataAxes; ++axis)
        for (int set = 0; set < kKorvDataRecords; ++set)
            for (int shell = 0; shell < kKorvDataShells; ++shell)
                if (!(x.radius[set][shell][axis] == y.radius[set][shell][axis])) return false;
    return true;
}

const char* stateDamage(const KORVANTA_ARB_DATA& state) {
    const KorvantaData& d = state.block;
    if (!floatsFinite(d.center, 3)) return "backing colour is not a number";
    for (float c : d.center)
        if (c < 0.0f || c > 65535.0f) return "backing colour outside 0..65535";
    if (!floatsFinite(d.tune_fraction, 3)) return "fine-tuning value is not a number";
    if (!floatsFinite(&d.radius[0][0][0], kKorvDataRecords * kSetFloats))
        return "shell radius is not a number";
    if (!isToolNumber(state.currentTool)) return "unknown tool number";
    if (state.fineTuningArmed > 1) return "fine-tuning flag is neither 0 nor 1";
    return nullptr;
}

void encodeImage(std::endian machine, const unsigned char* memory, unsigned char* out) {
    const bool swap = machine != std::endian::big;
    for (const FieldRun& r : kCurrentForm)
        moveFields(memory + r.memory, out + r.flat, r.width, r.count, swap);
}

bool decodeImage(std::endian machine, const unsigned char* bytes, size_t size,
                 unsigned char* memory) {
    std::span<const FieldRun> form;
    if (size == kFlatSize)
        form = kCurrentForm;
    else if (size == kOlderFlatSize)
        form = kOlderForm;
    else
        return false;
    const bool swap = machine != std::endian::big;
    std::memset(memory, 0, sizeof(KORVANTA_ARB_DATA));
    for (const FieldRun& r : form)
        moveFields(bytes + r.flat, memory + r.memory, r.width, r.count, swap);
    if (size == kOlderFlatSize)
        for (int set = 1; set < kKorvDataRecords; ++set)
            std::memcpy(memory + kRadiusBytes + set * kSetBytes, memory + kRadiusBytes, kSetBytes);
    return true;
}

void flattenState(const KORVANTA_ARB_DATA& state, unsigned char* out) {
    encodeImage(std::endian::native, reinterpret_cast<const unsigned char*>(&state), out);
}

UnflattenStatus unflattenState(const unsigned char* bytes, size_t size, KORVANTA_ARB_DATA* out) {
    KORVANTA_ARB_DATA read;
    if (bytes == nullptr ||
        !decodeImage(std::endian::native, bytes, size, reinterpret_cast<unsigned char*>(&read)))
        return UnflattenStatus::WrongSize;
    if (stateDamage(read) != nullptr) return UnflattenStatus::Damaged;
    *out = read;
    return UnflattenStatus::Ok;
}

}  // namespace korv
