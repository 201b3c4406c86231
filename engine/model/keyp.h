// KEYp settings files: plain text holding one or more keys (layers, each ended by the line
// "ENDLAYER"): backing colour, flag word, the three shells' radii, colour corrections,
// garbage-wipe settings, the RT and RT+ thresholds and, from version 7 on, the garbage-mask
// and obey-mask shapes ("EXTSHAPE" / "OBEYSHAPE" followed by the shape's text record).
//
// The engine writes version 7 and reads versions 5, 6, 7 and the older header-less form. The
// keyer object's dialect (keyp_save_keyer / keyp_load_keyer) writes version 5 with the
// placeholder "nullfile" and reads version 5 and the older form only.
//
// Numbers are written and read in the C locale. Colours and radii are stored as fractions of
// 65535 (the older form: 8-bit values). Every value read is checked: NaN, infinities and
// numbers that do not fit are refused; colours are limited to 0..65535 and radii to
// 0..kKeypMaxRadius. A load reads into a scratch record and touches the key only when the
// whole layer was read: on any failure the key (and its shape lists) are exactly as before.
#pragma once

#include <cstddef>
#include <cstdio>

#include "engine/model/fixcoef.h"

// Results of the engine functions.
inline constexpr int kKeypOk = 1;
inline constexpr int kKeypCannotOpen = -1;
// A required line is missing, a line does not parse, a value is refused, or a write (or the
// closing of the file) failed.
inline constexpr int kKeypBadLine = -2;
// The file holds more shapes than the caller's list has room for.
inline constexpr int kKeypTooManyShapes = -3;
// A header of a version this reader does not read ("# 8", or "# 6" / "# 7" for the keyer's
// reader).
inline constexpr int kKeypUnknownVersion = -4;

// Largest radius a file may give (a radius beyond the whole 16-bit cube changes nothing).
inline constexpr float kKeypMaxRadius = 1.0e6f;

// Shape record I/O. The shape type lives in a layer above this one; engine/drivers/mask_shape.h
// gives korv_shape_io().
struct KeypShapeIO {
    bool (*save)(const KorvantaShapeImpl* shape, FILE* stream);  // true when fully written
    KorvantaShapeImpl* (*load)(FILE* stream);  // null when there is none; may throw bad_alloc
    void (*release)(KorvantaShapeImpl* shape);
};

// Where a read may store shapes: key->ext_shapes holds ext_capacity entries and
// key->obey_shapes obey_capacity entries, the terminating null included. A read appends
// after the shapes a list already holds and ends the list with a null entry. Without `io`,
// shape records are skipped. Shapes read for a list the key does not have are released.
struct KeypShapeLists {
    const KeypShapeIO* io = nullptr;
    size_t ext_capacity = 0;
    size_t obey_capacity = 0;
};

// One version-7 layer on an open stream (not closed). Shapes are written when the flag bit
// and the list say so; they need `io` (kKeypBadLine without it). Returns kKeypOk or
// kKeypBadLine (a write failed).
int saveKEYp_internal(FILE* stream, const fixcoef* key, const KeypShapeIO* io);
// One layer of any version the engine reads; a leading "ENDLAYER" is skipped. `shapes` may
// be null (shape records skipped). kKeypOk, kKeypBadLine, kKeypTooManyShapes (nothing
// stored, the shapes read released) or kKeypUnknownVersion.
int loadKEYp_internal(FILE* stream, fixcoef* key, const KeypShapeLists* shapes);

// Open, one layer, close. kKeypCannotOpen when the file cannot be opened; a failed close of
// a written file is kKeypBadLine.
int saveKEYp(const char* path, const fixcoef* key, const KeypShapeIO* io);
int loadKEYp(const char* path, fixcoef* key, const KeypShapeLists* shapes);

// `keys` is a null-terminated list (an empty one writes an empty file and returns kKeypOk).
// Each layer is followed by "ENDLAYER"; writing stops at the first failure, which is the
// result.
int saveMultipleKEYp(const char* path, fixcoef* const* keys, const KeypShapeIO* io);
// One layer per key, in order, until the list ends or a read fails (the result; the keys
// before it stay loaded, that one and the later ones as they were). `shapes` is null, or one
// entry per key.
int loadMultipleKEYp(const char* path, fixcoef* const* keys, const KeypShapeLists* shapes);
// Counts the layers that read back; kKeypOk, or kKeypCannotOpen with count 0.
int loadGetNumKorvantaLayers(const char* path, int* count);

// The keyer object's dialect: results 1, 255 (cannot open; the reader also writes
// "Datafile open error : <path>" to the standard error stream) and 254 (a line is missing,
// does not parse, a value is refused, a write or the close failed, or the file is of a
// version it does not read).
int keyp_save_keyer(const char* path, const fixcoef* key);
int keyp_load_keyer(const char* path, fixcoef* key);
