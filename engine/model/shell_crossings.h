// Crossings of a colour's ray with the three shells, backing-colour and sphere set-up, and the
// repair that restores the nesting inner <= middle <= outer after a shell edit.
//
// Crossing results are ray parameters along centre + t * (colour - centre): t = 1 on the shell,
// t > 1 the colour is inside it, 0 < t < 1 outside.
#pragma once

#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"

// Crossing parameters of the colour on face `face` (0..127, normally getsegment's answer) of a
// prepared key: t[0] inner, t[1] outer, t[2] middle. A zero denominator gives 0 for that shell.
// inside_mid = 1 when the colour lies inside the middle shell (t[2] > 1, t[2] NaN, or a zero
// denominator), else 0. A face outside 0..127 writes t = 0 and inside_mid = 0.
void crosspoint(const pixeli* colour, float t[3], int* inside_mid, int face, const fixcoef* key);
void crosspoint(const pixelf* colour, float t[3], int* inside_mid, int face, const fixcoef* key);
// The same three parameters without the flag.
void Ecrosspoint(const pixeli* colour, float t[3], int face, const fixcoef* key);

// center = the colour's R, G, B as floats.
void setcentercolor(const pixeli* colour, fixcoef* key);

// Every radius of all three shells = 1.0.
void makesmallestshape(fixcoef* key);

// Every radius of one shell = radius: shell 0 inner, 1 middle, any other value outer.
void makesphereshape(long radius, int shell, fixcoef* key);

// Nesting repair on all 66 axes, keeping one shell fixed: mode 0 inner, 1 middle, 2 outer;
// any other mode changes nothing. Comparisons are strict, so a NaN radius stays as it is.
void remove_inconsistence(int mode, fixcoef* key);
