// The tune face and the fine-tuning sliders of the engine: korvanta_registtuneaxis registers the
// face a colour lies on (its three axes, their weights for the colour, and the three shells'
// radii there) together with the RT and RT+ models' slider references; the three slider
// functions move the RT+ and RT thresholds from those references and, in mode 1, one shell on
// the face.
//
// The registered face is process-wide, as are the models' references. A caller that keeps a
// face of its own (the keyer object, one per effect instance) takes a copy with
// korvanta_tuneface after registering and puts it back with korvanta_use_tuneface before each
// slider step, so that one instance's registration never steers another instance's sliders.
#pragma once

#include <cstdint>

#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"

struct KorvTuneFace {
    int32_t axis[3];    // axis indices 0..65 of the face
    float contrib[3];   // their weights for the registered colour
    float core_in[3];   // inner radii on those axes at registration
    float core_mid[3];  // middle radii
    float core_out[3];  // outer radii
    // The models' slider references at registration: the RT thresholds (base, key, col), the
    // RT+ vertex weights of the colour and the RT+ thresholds (per vertex base, key, col).
    float rt_tune[3];
    float rtplus_contrib[7];
    float rtplus_tune[7][3];
};

// Registers the colour's face on the record and the colour with g_korvRtPlus, then g_korvRt.
// 1 registered; otherwise nothing is registered and the previous face and model references
// stay: getcontrib's negative result (-1 within distance 1 of the centre, -2..-5 degenerate
// geometry) or kKorvTuneNoMemory (a model object could not be made).
int korvanta_registtuneaxis(pixeli colour, fixcoef* record);

// The registered face (all zero until the first registration).
const KorvTuneFace& korvanta_tuneface();
// Makes `face` the registered one, the models' references included. 1, or kKorvTuneNoMemory
// when a model object could not be made (nothing changed).
int korvanta_use_tuneface(const KorvTuneFace& face);

// Sliders, value on 0..1 with 0.5 the registered state. Each first runs its model step (value,
// record) on g_korvRtPlus then g_korvRt: low modify_base, high modify_key, color modify_col.
// Mode 1 then sets the shell's radii on the face to d x weight + registered radius, d =
// (value - 0.5) x 2 x 65535, each at least 1.0, and keeps the nesting on every axis: low
// (inner) raises the middle to the inner and the outer to the middle; high (middle) and color
// (outer) lower the inner to the middle and raise the outer to the middle. Other modes move no
// radius. 1, or kKorvTuneNoMemory (nothing changed).
int korvanta_modify_low(fixcoef* record, int mode, float value);
int korvanta_modify_high(fixcoef* record, int mode, float value);
int korvanta_modify_color(fixcoef* record, int mode, float value);
