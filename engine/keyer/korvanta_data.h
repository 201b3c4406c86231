// The keyer-state block: the part of the keyer's three coefficient records that is the user's
// work, as one flat 2,420-byte block in machine byte order; and the settings file that holds
// one such block behind a fixed text header.
//
// The block carries no version or check value: any 2,420 bytes are a block. Its values are
// copied bit for bit, so a block may hold NaN, infinities or any flag bits; code that turns its
// floats into integers limits them first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr int kKorvDataAxes = 66;
inline constexpr int kKorvDataRecords = 3;  // main key, the hybrid matte's two keys
inline constexpr int kKorvDataShells = 3;   // inner, middle, outer

// Shell index of KorvantaData::radius.
enum KorvDataShell : int { kKorvInner = 0, kKorvMid = 1, kKorvOuter = 2 };

struct KorvantaData {
    float center[3];     // backing colour of the main record, R, G, B on 0..65535
    uint32_t flag;       // flag word of the main record
    int32_t spare_int1;  // carried integers of the main record
    int32_t spare_int2;
    // The custom UI keeps its three fine-tuning fractions here. The engine's writer leaves these
    // bytes as they are and its reader ignores them; a new block has them zero.
    float tune_fraction[3];
    uint16_t back_color[3];  // replacement colour R, G, B of the main record
    uint16_t reserved42;     // written as zero, ignored when read
    // radius[record][shell][axis]: inner, middle and outer radii of the main record, then of
    // the hybrid matte's two records.
    float radius[kKorvDataRecords][kKorvDataShells][kKorvDataAxes];
};

static_assert(sizeof(KorvantaData) == 2420);
static_assert(offsetof(KorvantaData, center) == 0);
static_assert(offsetof(KorvantaData, flag) == 12);
static_assert(offsetof(KorvantaData, spare_int1) == 16);
static_assert(offsetof(KorvantaData, spare_int2) == 20);
static_assert(offsetof(KorvantaData, tune_fraction) == 24);
static_assert(offsetof(KorvantaData, back_color) == 36);
static_assert(offsetof(KorvantaData, reserved42) == 42);
static_assert(offsetof(KorvantaData, radius) == 44);
// The nine tables follow one another at 264-byte steps: 44, 308, 572, 836, ... 2156.
static_assert(offsetof(KorvantaData, radius[0][kKorvMid]) == 308);
static_assert(offsetof(KorvantaData, radius[0][kKorvOuter]) == 572);
static_assert(offsetof(KorvantaData, radius[1][kKorvInner]) == 836);
static_assert(offsetof(KorvantaData, radius[1][kKorvMid]) == 1100);
static_assert(offsetof(KorvantaData, radius[1][kKorvOuter]) == 1364);
static_assert(offsetof(KorvantaData, radius[2][kKorvInner]) == 1628);
static_assert(offsetof(KorvantaData, radius[2][kKorvMid]) == 1892);
static_assert(offsetof(KorvantaData, radius[2][kKorvOuter]) == 2156);

// Settings file: the 21-character header, one NUL, then the block. Nothing follows.
inline constexpr char kKorvSettingsHeader[] = "KorvantaData Rev. 1.0";
inline constexpr size_t kKorvSettingsHeaderBytes = sizeof(kKorvSettingsHeader);  // with its NUL
inline constexpr size_t kKorvSettingsFileBytes = kKorvSettingsHeaderBytes + sizeof(KorvantaData);
static_assert(kKorvSettingsHeaderBytes == 22);
static_assert(kKorvSettingsFileBytes == 2442);

// Settings-file results: 1 done; negative codes for failure. `why`, when given, receives a
// message naming the file and what is wrong with it.
inline constexpr int kKorvSettingsOk = 1;
inline constexpr int kKorvSettingsOpenFailed = -1;   // cannot open (read) or create (write)
inline constexpr int kKorvSettingsBadHeader = -2;    // short header, or not the header text
inline constexpr int kKorvSettingsShortBlock = -3;   // the block is cut short
inline constexpr int kKorvSettingsWriteFailed = -4;  // a write, flush or the final rename failed

// Reads a settings file image from memory into `out`. Bytes after the block are ignored, as
// the file reader always did. `out` is written only on success.
int korv_settings_parse(const unsigned char* bytes, size_t size, KorvantaData* out,
                        std::string* why = nullptr);

// Reads the settings file at `path` into `out`; `out` is written only on success.
int korv_settings_read(const char* path, KorvantaData* out, std::string* why = nullptr);

// Writes `block` as a settings file at `path`. The file is written beside `path` and renamed
// over it only once complete, so a failed write leaves any previous file as it was.
int korv_settings_write(const char* path, const KorvantaData& block, std::string* why = nullptr);
