/*
 * Routes engine allocations through one replaceable function pair and holds the worker-thread
 * count.
 */
#include "engine/model/runtime.h"

#include <cstdlib>

korv_alloc_table korv_def_cb = {&std::malloc, &std::free};
korv_alloc_table* gKorvCB = &korv_def_cb;

int gNumKorvantaThreads = 1;

void korvanta_memory_funcs_callback(const korv_alloc_table* t) {
    // A missing table or entry would only crash later, inside some filter: keep the pair.
    if (!t || !t->allocate || !t->free) return;
    // The entries are copied, so t need not outlive the call; blocks allocated earlier will go to
    // the new free.
    gKorvCB->allocate = t->allocate;
    gKorvCB->free = t->free;
}

int setKorvantaRenderThreads(int n) {
    gNumKorvantaThreads = n > kKorvMaxThreads ? kKorvMaxThreads : n;
    return gNumKorvantaThreads;
}

void* korv_alloc_bytes(size_t bytes) noexcept {
    try {
        return gKorvCB->allocate(bytes == 0 ? 1 : bytes);
    } catch (const std::bad_alloc&) {
        // Other exception types are not caught and, under noexcept, end the program.
        return nullptr;
    }
}

void korv_free(void* p) noexcept {
    if (p) gKorvCB->free(p);
}
