// The key record: backing colour, flag word, the three shells' radius tables, the per-render
// block that korvcoef_begin fills, colour corrections, model thresholds and the grain,
// adjust-lighting and mask-shape settings.
//
// The record is plain data, copied byte for byte; its layout (10,888 bytes) is fixed, because
// the flag bits and the radius tables are part of stored files and every field offset is
// relied upon by code that reads the record as a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engine/model/pixels.h"

class KorvantaBase;       // RT / RT+ model object, engine/model/korvanta_base.h
class KorvantaShapeImpl;  // mask shape

// Shell topology: 66 axes (vertices) and 128 triangular faces.
inline constexpr int kNumAxes = 66;
inline constexpr int kNumFaces = 128;
// Floats per face entry of the vector-friendly face table (five 4-lane vectors).
inline constexpr int kSimdFloatsPerFace = 20;

struct fixcoef;

// 16-bit scanline kernel: source, key input, plate, matte (null when absent), output, count,
// record. Chosen per record by korvcoef_begin.
typedef void (*korv_kernel16_fn)(const pixeli* source, const pixeli* key_input, const pixeli* plate,
                                 const pixeli* matte, pixeli* output, int count, fixcoef* coef);
// 8-bit scanline kernel: the same runs of pixel_bgr8 plus the output alpha plane.
typedef void (*korv_kernel8_fn)(const pixel_bgr8* source, const pixel_bgr8* key_input,
                                const pixel_bgr8* plate, const pixel_bgr8* matte,
                                pixel_bgr8* output, unsigned char* alpha, int count, fixcoef* coef);

// Bits of fixcoef::flag. The values are part of the settings-file and keyer-state formats.
namespace fixcoef_flag {
inline constexpr uint32_t replace_color = 0x2;        // replacement input is back_color
inline constexpr uint32_t ext_mask = 0x4;             // an external matte is supplied
inline constexpr uint32_t replace_complement = 0x10;  // replacement by the complement
inline constexpr uint32_t single_shell = 0x80;        // all three plane sets from the middle shell
inline constexpr uint32_t no_spill_shell = 0x100;     // outer planes from the middle shell
inline constexpr uint32_t model_rt = 0x800;           // render with the RT model
inline constexpr uint32_t model_rtplus = 0x1000;      // render with RT+; wins over model_rt
inline constexpr uint32_t median = 0x2000;            // 3x3 median pre-filter
inline constexpr uint32_t grain = 0x4000;             // grain removal on
inline constexpr uint32_t generated_geometry = 0x8000;  // face lookup on the generated geometry
inline constexpr uint32_t simd_kernel = 0x10000;        // vectorised kernels
inline constexpr uint32_t has_ext_shapes = 0x20000;     // ext_shapes holds garbage-mask shapes
inline constexpr uint32_t has_obey_shapes = 0x40000;    // obey_shapes holds obey-mask shapes
inline constexpr uint32_t adjust_lighting = 0x80000;    // adjust lighting on
inline constexpr uint32_t adjust_lighting_show_bg = 0x100000;  // output the simulated plate
}  // namespace fixcoef_flag

// Indices into fg_correction / bg_correction.
namespace color_correction {
inline constexpr int hue = 0;         // radians
inline constexpr int brightness = 1;  // luminance scale
inline constexpr int saturation = 2;  // chroma scale
inline constexpr int black = 3;       // 3..5: input black R, G, B (fraction of full scale)
inline constexpr int white = 6;       // 6..8: input white R, G, B
inline constexpr int gamma = 9;       // 9..11: gamma R, G, B
inline constexpr int count = 12;
}  // namespace color_correction

// Plain data (trivially copyable, standard layout). The pointer fields start null even in a
// default-initialised record, so init_KEYp, which releases a held per-render block, never
// sees garbage; `fixcoef k{}` zeroes everything else too.
struct fixcoef {
    float center[3];       // backing colour, origin of the shell model
    uint32_t flag;         // fixcoef_flag bits
    int32_t spare_int1;    // carried unchanged; default 0
    int32_t spare_int2;    // carried unchanged; default 5
    char file_name1[256];  // NUL-terminated word carried by settings files
    char file_name2[256];
    uint16_t back_color[3];        // replacement colour R, G, B
    float inner_radius[kNumAxes];  // detail shell
    float mid_radius[kNumAxes];    // matte shell
    float outer_radius[kNumAxes];  // spill shell

    // Prepared block: valid only between korvcoef_begin and korvcoef_finish, never saved.
    float inner_gap[kNumFaces];  // -(plane at centre)
    float mid_gap[kNumFaces];
    float outer_gap[kNumFaces];
    float inner_dot[kNumFaces];  // normal . centre
    float mid_dot[kNumFaces];
    float outer_dot[kNumFaces];
    float inner_plane[kNumFaces][4];  // nx, ny, nz, d
    float mid_plane[kNumFaces][4];
    float outer_plane[kNumFaces][4];
    float prepared_center[3];
    float center_tol;      // 16-bit scale
    int32_t center_tol_i;  // center_tol truncated
    float center_tol8;     // 8-bit scale
    int32_t center_tol8_i;
    korv_kernel16_fn kernel16 = nullptr;
    korv_kernel8_fn kernel8 = nullptr;       // null for the RT and RT+ models
    KorvantaBase* model_instance = nullptr;  // owned while prepared
    float* simd_planes = nullptr;  // 16-byte aligned, 128 x 20 floats; owned while prepared

    float fg_correction[color_correction::count];
    float bg_correction[color_correction::count];
    int32_t garbwipe[12];
    float rt_threshold[3];         // base, key, col
    float rtplus_threshold[7][3];  // per hexagon point (centre, then six corners): base, key, col
    int32_t grain_on;              // 0 off, 1 small, 2 medium, 3 large
    float grain_amount;            // 0..1
    KorvantaShapeImpl** ext_shapes = nullptr;   // null-terminated, not owned
    KorvantaShapeImpl** obey_shapes = nullptr;  // null-terminated, not owned
    int32_t adjust_grid;       // grid nodes per axis minus one; 0 = adjust lighting off
    int32_t adjust_threshold;  // strength on the 16-bit scale
};

static_assert(sizeof(fixcoef) == 10888, "fixcoef layout is fixed");
static_assert(std::is_trivially_copyable_v<fixcoef> && std::is_standard_layout_v<fixcoef>);
static_assert(offsetof(fixcoef, center) == 0);
static_assert(offsetof(fixcoef, flag) == 12);
static_assert(offsetof(fixcoef, spare_int1) == 16);
static_assert(offsetof(fixcoef, spare_int2) == 20);
static_assert(offsetof(fixcoef, file_name1) == 24);
static_assert(offsetof(fixcoef, file_name2) == 280);
static_assert(offsetof(fixcoef, back_color) == 536);
static_assert(offsetof(fixcoef, inner_radius) == 544);
static_assert(offsetof(fixcoef, mid_radius) == 808);
static_assert(offsetof(fixcoef, outer_radius) == 1072);
static_assert(offsetof(fixcoef, inner_gap) == 1336);
static_assert(offsetof(fixcoef, mid_gap) == 1848);
static_assert(offsetof(fixcoef, outer_gap) == 2360);
static_assert(offsetof(fixcoef, inner_dot) == 2872);
static_assert(offsetof(fixcoef, mid_dot) == 3384);
static_assert(offsetof(fixcoef, outer_dot) == 3896);
static_assert(offsetof(fixcoef, inner_plane) == 4408);
static_assert(offsetof(fixcoef, mid_plane) == 6456);
static_assert(offsetof(fixcoef, outer_plane) == 8504);
static_assert(offsetof(fixcoef, prepared_center) == 10552);
static_assert(offsetof(fixcoef, center_tol) == 10564);
static_assert(offsetof(fixcoef, center_tol_i) == 10568);
static_assert(offsetof(fixcoef, center_tol8) == 10572);
static_assert(offsetof(fixcoef, center_tol8_i) == 10576);
static_assert(offsetof(fixcoef, kernel16) == 10584);
static_assert(offsetof(fixcoef, kernel8) == 10592);
static_assert(offsetof(fixcoef, model_instance) == 10600);
static_assert(offsetof(fixcoef, simd_planes) == 10608);
static_assert(offsetof(fixcoef, fg_correction) == 10616);
static_assert(offsetof(fixcoef, bg_correction) == 10664);
static_assert(offsetof(fixcoef, garbwipe) == 10712);
static_assert(offsetof(fixcoef, rt_threshold) == 10760);
static_assert(offsetof(fixcoef, rtplus_threshold) == 10772);
static_assert(offsetof(fixcoef, grain_on) == 10856);
static_assert(offsetof(fixcoef, grain_amount) == 10860);
static_assert(offsetof(fixcoef, ext_shapes) == 10864);
static_assert(offsetof(fixcoef, obey_shapes) == 10872);
static_assert(offsetof(fixcoef, adjust_grid) == 10880);
static_assert(offsetof(fixcoef, adjust_threshold) == 10884);

// Resets the record to the empty key: centre, flag, back colour and all radii 0, spare_int1 0,
// spare_int2 5, no shapes, grain off, adjust_grid 12, adjust_threshold 2550; the RT and RT+
// thresholds get their starting values for the black backing (both model objects are created
// if missing, RT+ first). A record still holding a per-render block (model_instance,
// simd_planes) has it released first, so the record must not share that block with another
// (copyKEYp never makes such a pair). File-name slots, corrections and garbwipe keep their
// values. Returns the result of the last model initialize call.
// Throws std::bad_alloc when a model object cannot be made; everything but the model
// thresholds is reset by then.
int init_KEYp(fixcoef* coef);

// init_KEYp, then the garbwipe and both colour-correction defaults.
void initialize_data(fixcoef* coef);

// Store only the defaults of garbwipe (-1 x6, 999999 x2, -1 x4), fg_correction and
// bg_correction (hue 0, brightness 1, saturation 1, black 0, white 1, gamma 1).
void init_garbwipe(fixcoef* coef);
void init_fg_col(fixcoef* coef);
void init_bg_col(fixcoef* coef);

// Copies src into dst byte for byte, except that the copy does not take over src's per-render
// block: dst->model_instance and dst->simd_planes are null, so releasing both records never
// frees twice, and so are the kernels that would read the table (a copy keys through the
// per-pixel path until it is prepared itself). The copy shares the (unowned) shape lists.
// dst may equal src (nothing happens).
void copyKEYp(fixcoef* dst, const fixcoef* src);

// Blends two keys into out (t = 0 gives a, t = 1 gives b) with (1 - t) * x + t * y in single
// precision; out's flag becomes 0; spare ints, file names and grain level come from a; integers
// are blended on their float values and truncated toward zero (limited to their type's range,
// NaN giving 0). Shape lists, adjust-lighting settings and the prepared block of out are left
// alone. out may alias a or b. Throws std::bad_alloc when a model object cannot be made.
void weightave(fixcoef* out, const fixcoef* a, const fixcoef* b, float t);

// Releases the per-render block a record holds: model_instance (through its virtual
// destructor) and the aligned simd_planes block; both become null. Safe on an unprepared record.
void release_prepared(fixcoef* coef);

// The aligned face table of the prepared block: 128 x 20 floats on a 16-byte boundary, taken
// from the engine allocator. Null when the allocation fails. Free only with
// free_simd_planes (null is ignored).
float* alloc_simd_planes();
void free_simd_planes(float* planes);
