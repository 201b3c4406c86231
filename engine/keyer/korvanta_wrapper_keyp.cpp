/*
 * Hands path and record to the model's keyp functions and returns their status unchanged.
 */
#include "engine/keyer/korvanta_wrapper.h"
#include "engine/model/keyp.h"

int KorvantaWrapper::saveKEYp(const char* path, const fixcoef* key) {
    return keyp_save_keyer(path, key);
}

int KorvantaWrapper::loadKEYp(const char* path, fixcoef* key) {
    return keyp_load_keyer(path, key);
}
