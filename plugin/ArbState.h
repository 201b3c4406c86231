// The keyer state held by the arbitrary-data parameter "Select": its record, its default, its
// comparison, and its flattened big-endian form, as plain functions over memory. The host-side
// callbacks that move it between handles are in ArbData.h.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/keyer/korvanta_data.h"

struct fixcoef;

// The state record, in machine byte order. The block is what the keyer object fills and reads;
// the three words after it belong to the custom UI.
struct KORVANTA_ARB_DATA {
    KorvantaData block;
    uint16_t currentTool;      // 1-based tool number (1..8, 17..22)
    uint16_t secondWord;       // 1 in a new state; carried, never interpreted
    uint16_t fineTuningArmed;  // 1 while a fine-tuning sample waits to be applied
};

static_assert(offsetof(KORVANTA_ARB_DATA, currentTool) == 2420);
static_assert(offsetof(KORVANTA_ARB_DATA, secondWord) == 2422);
static_assert(offsetof(KORVANTA_ARB_DATA, fineTuningArmed) == 2424);

namespace korv {

// Positions in KorvantaData::tune_fraction. The stored order is spill, detail, transparency.
enum TuneFraction : int { kTuneSpill = 0, kTuneDetail = 1, kTuneTransparency = 2 };

// Sizes of the two flattened forms. Only the current one is written.
inline constexpr size_t kFlatSize = 2426;
inline constexpr size_t kOlderFlatSize = 986;

inline constexpr const char* kDamagedMessage = "Korvanta settings have been damaged.";
inline constexpr const char* kSaveFailedMessage = "Internal error saving Korvanta settings.";

// Writes the default state: `initialised` (a record fresh from initialize_data) as all three
// coefficient sets, fine-tuning fractions 0, current tool 1, second word 1, not armed.
void makeDefaultState(KORVANTA_ARB_DATA* state, const fixcoef& initialised);

// The default state built from a fresh record, for code that has no host to allocate from.
KORVANTA_ARB_DATA defaultState();

// Whether two states hold the same key, in the compare callback's sense: tool, armed flag,
// backing colour, header integers, fractions, the first three header words and all nine radius
// tables. Floats compare as numbers (0.0 equals -0.0, NaN equals nothing); the second word and
// the fourth header word are not compared.
bool statesEqual(const KORVANTA_ARB_DATA& a, const KORVANTA_ARB_DATA& b);

// Null when the state can be handed to the keyer and the custom UI; otherwise which field is
// unusable: a non-finite float, a backing colour outside 0..65535, an unknown tool number, or
// an armed flag other than 0 or 1.
const char* stateDamage(const KORVANTA_ARB_DATA& state);

// Writes the kFlatSize-byte big-endian form of `state` into `out`.
void flattenState(const KORVANTA_ARB_DATA& state, unsigned char* out);

enum class UnflattenStatus { Ok, WrongSize, Damaged };

// Reads a flattened state of `size` bytes: kFlatSize bytes in the current form, kOlderFlatSize
// in the older form (set 1 only, copied into sets 2 and 3). Any other size, or a state that
// stateDamage refuses, leaves `out` untouched. Never reads outside [bytes, bytes + size).
UnflattenStatus unflattenState(const unsigned char* bytes, size_t size, KORVANTA_ARB_DATA* out);

// The byte moves beneath the two operations above, with the machine's byte order given so that
// both orders can be checked on one machine: `memory` is the record's image as a machine of that
// order holds it (sizeof(KORVANTA_ARB_DATA) bytes). decodeImage checks only the size: false for
// any size but the two forms' (memory untouched); on true every byte of `memory` is written.
void encodeImage(std::endian machine, const unsigned char* memory, unsigned char* out);
bool decodeImage(std::endian machine, const unsigned char* bytes, size_t size,
                 unsigned char* memory);

}  // namespace korv
