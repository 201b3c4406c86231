// The keyer object's state block and settings file: block <-> records, save and load.
#include <cstring>

#include "engine/keyer/korvanta_data.h"
#include "engine/keyer/korvanta_wrapper.h"

namespace {

// Returns a reference to the whole array, so sizeof on it covers all kNumAxes floats. Any number
// other than kKorvInner or kKorvMid selects the outer table.
float (&shell_of(fixcoef* c, int shell))[kNumAxes] {
    return shell == kKorvInner ? c->inner_radius
           : shell == kKorvMid ? c->mid_radius
                               : c->outer_radius;
}
const float (&shell_of(const fixcoef* c, int shell))[kNumAxes] {
    return shell_of(const_cast<fixcoef*>(c), shell);
}

// The memcpy calls take their size from the block's tables, so a record table must have the same
// number of axes.
static_assert(kNumAxes == kKorvDataAxes);

void load_tables(fixcoef* c, const KorvantaData* block, int record) {
    for (int s = 0; s < kKorvDataShells; ++s)
        std::memcpy(shell_of(c, s), block->radius[record][s], sizeof(block->radius[record][s]));
}

}  // namespace

// The centre, flag, spare values and backing colour come from a alone; b and c contribute nothing
// but their radii.
void KorvantaWrapper::storeKorvantaData(KorvantaData* block, const fixcoef* a, const fixcoef* b,
                                        const fixcoef* c) {
    std::memcpy(block->center, a->center, sizeof(block->center));
    block->flag = a->flag;
    block->spare_int1 = a->spare_int1;
    block->spare_int2 = a->spare_int2;
    std::memcpy(block->back_color, a->back_color, sizeof(block->back_color));
    block->reserved42 = 0;
    const fixcoef* records[kKorvDataRecords] = {a, b, c};
    for (int r = 0; r < kKorvDataRecords; ++r)
        for (int s = 0; s < kKorvDataShells; ++s)
            std::memcpy(block->radius[r][s], shell_of(records[r], s), sizeof(block->radius[r][s]));
}

void KorvantaWrapper::retrieveKorvantaData(fixcoef* a, fixcoef* b, fixcoef* c,
                                           const KorvantaData* block) {
    std::memcpy(a->center, block->center, sizeof(a->center));
    a->flag = block->flag;
    a->spare_int1 = block->spare_int1;
    a->spare_int2 = block->spare_int2;
    std::memcpy(a->back_color, block->back_color, sizeof(a->back_color));
    load_tables(a, block, 0);
    // The radii are loaded after the copy, so whatever it brings over from a, b ends with its own
    // tables. The same order holds for c.
    copyKEYp(b, a);
    load_tables(b, block, 1);
    copyKEYp(c, a);
    load_tables(c, block, 2);
}

void KorvantaWrapper::GetKorvantaData(KorvantaData* block) const {
    storeKorvantaData(block, &coef[0], &coef[1], &coef[2]);
}

void KorvantaWrapper::SetKorvantaData(const KorvantaData* block) {
    retrieveKorvantaData(&coef[0], &coef[1], &coef[2], block);
}

int KorvantaWrapper::SaveSettingsToFile(const char* path) {
    // Zeroed first, so a field that storeKorvantaData does not set reaches the file as 0.
    KorvantaData block{};
    GetKorvantaData(&block);
    return korv_settings_write(path, block) == kKorvSettingsOk ? 1 : 0;
}

int KorvantaWrapper::LoadSettingsFromFile(const char* path) {
    // The whole block is read and checked before any record changes.
    KorvantaData block;
    if (korv_settings_read(path, &block) != kKorvSettingsOk) return 0;
    SetKorvantaData(&block);
    // Runs once all three records are in place. The return value reports the read, not this call.
    ApplyKorvanta(1, 0);
    return 1;
}
