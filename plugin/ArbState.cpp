// The default keyer state, from a record fresh from the engine's reset.
#include "plugin/ArbState.h"

#include <cstring>

#include "engine/keyer/korvanta_wrapper.h"
#include "engine/model/fixcoef.h"

namespace korv {

void makeDefaultState(KORVANTA_ARB_DATA* state, const fixcoef& initialised) {
    std::memset(state, 0, sizeof *state);
    KorvantaWrapper::storeKorvantaData(&state->block, &initialised, &initialised, &initialised);
    for (float& f : state->block.tune_fraction) f = 0.0f;
    state->currentTool = 1;
    state->secondWord = 1;
    state->fineTuningArmed = 0;
}

KORVANTA_ARB_DATA defaultState() {
    fixcoef rec{};
    initialize_data(&rec);
    KORVANTA_ARB_DATA state;
    makeDefaultState(&state, rec);
    return state;
}

}  // namespace korv
