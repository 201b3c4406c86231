// A tiny plug-in that uses the host the way the effect does (global and sequence data in
// handles, parameters with an arbitrary-data one, check-outs, suites, iterate, smart render,
// custom-UI events and drawing), with switches that make it leak or misbehave on purpose.
#pragma once

#include "platform/sdk/sdk.h"

namespace fake {

// Parameter indices of the fake's list (index 0 is the host's input layer).
enum Index : int {
    kGroupStart = 1,
    kAmount,      // float slider 0..100, default 50
    kInvert,      // checkbox, default on
    kMode,        // popup "A|B|C", default 2
    kTint,        // colour
    kState,       // arbitrary data (a 32-bit counter), refcon kRefcon
    kButton,      // custom control (no data)
    kBackground,  // layer
    kGroupEnd,
    kCount
};
constexpr A_long kRefcon = 0x5EED;
constexpr A_u_long kFlatSize = 4;

struct Faults {
    bool skipCheckin = false;         // render checks the background out and never in
    bool skipSuiteRelease = false;    // render keeps the World Suite
    bool leaveLocked = false;         // sequence set-up leaves the sequence data locked
    bool leakWorld = false;           // render makes a scratch world and keeps it
    bool leakHandle = false;          // global set-up makes a second handle and forgets it
    bool extraUnlock = false;         // render unlocks the sequence data once too often
    bool leakDrawObject = false;      // draw keeps its pen
    bool skipPopState = false;        // draw leaves the state stack pushed
    bool throwInRender = false;       // an exception leaves the entry function
    bool addParamInRender = false;    // render declares a parameter
    bool disposeHostWorld = false;    // render disposes of the host's output world
    bool releaseUnheldSuite = false;  // render releases a suite it never acquired
    bool overrunOutput = false;       // render writes one pixel past the end of row 0
};

// Switches for the next commands; reset() before each test.
Faults& faults();
void reset();

// What the fake saw, for tests.
struct Seen {
    int renders = 0;
    PF_PixelFormat renderFormat = 0;
    A_long lastRefcon0 = 0;  // continue_refcon[0] at the last drag
    int drags = 0;
    int draws = 0;
    int supervised = 0;
    PF_Err lastAcquire = 0;
    bool usedSystemHandles = false;
};
Seen& seen();

// The entry function, called in-process by the harness tests.
PF_Err Entry(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
             PF_LayerDef* output, void* extra);

// The 32-bit counter held in an arbitrary-data handle.
A_long stateValue(PF_InData* in_data, PF_Handle h);

}  // namespace fake
