// Scalar types, error codes, commands, flags, pixels, geometry and image worlds of the
// effect-plug-in interface. Values the plug-in relies on are fixed here; where the plug-in
// relies on none, the value chosen is stated beside it.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- scalar types -----------------------------------------------------------------------
using A_long = int32_t;
using A_u_long = uint32_t;
using A_short = int16_t;
using A_u_short = uint16_t;
using A_char = char;
using A_u_char = uint8_t;
using A_Boolean = uint8_t;
using A_intptr_t = intptr_t;
using A_FpLong = double;
using A_FpShort = float;

using PF_Err = A_long;
using PF_Cmd = A_long;
using PF_Boolean = A_Boolean;
using PF_FpLong = double;
using PF_FpShort = float;
using PF_Fixed = A_long;  // 16.16: v is stored as v * 65536
using PF_UFixed = A_u_long;
using PF_Fract = A_long;  // 2.30
using PF_PixelFormat = A_u_long;
using PF_ParamIndex = A_long;
using PF_ParamType = A_long;
using PF_ParamFlags = A_long;
using PF_ParamUIFlags = A_u_long;
using PF_ChangeFlags = A_long;
using PF_WorldFlags = A_long;
using PF_NewWorldFlags = A_long;
using PF_Quality = A_long;
using PF_Field = A_long;
using PF_ValueDisplayFlags = A_short;
using PF_ChannelMask = A_long;
using PF_RenderOutputFlags = A_short;
using PF_ModeFlags = A_long;
using PF_XferMode = A_long;
using PF_SuiteTool = A_long;
using PF_PathID = A_u_long;

// A memory handle: a pointer to a master pointer that points at the block. The host's
// handles and the system's handles (platform/os) share this shape, so a handle from
// either can be locked by reading *h.
using PF_Handle = char**;
using PF_ArbitraryH = PF_Handle;

// The host's identity of one effect instance; opaque to the plug-in, passed back first to
// every callback.
struct PF_ProgressInfo;
using PF_ProgPtr = PF_ProgressInfo*;

// ---- four-character codes --------------------------------------------------------------
// Application ids carry the first character in the most significant byte ('PrMr' is
// 0x50724d72); pixel formats carry it in the least significant byte ('bgra' is 0x61726762).
constexpr A_long PF_ApplId(const char (&c)[5]) {
    return static_cast<A_long>((A_u_long(uint8_t(c[0])) << 24) | (A_u_long(uint8_t(c[1])) << 16) |
                               (A_u_long(uint8_t(c[2])) << 8) | A_u_long(uint8_t(c[3])));
}
constexpr PF_PixelFormat PF_PixelFormatCode(const char (&c)[5]) {
    return A_u_long(uint8_t(c[0])) | (A_u_long(uint8_t(c[1])) << 8) |
           (A_u_long(uint8_t(c[2])) << 16) | (A_u_long(uint8_t(c[3])) << 24);
}

constexpr A_long PF_ApplId_AE = PF_ApplId("FXTC");
constexpr A_long PF_ApplId_PREMIERE = PF_ApplId("PrMr");
constexpr A_long PF_ApplId_KEYG = PF_ApplId("KeyG");
constexpr A_long PF_ApplId_CBST = PF_ApplId("Cbst");
static_assert(PF_ApplId_PREMIERE == 0x50724d72);

// The ordinary 8-bit ARGB world has its own code ('ae08', chosen here); it is ARGB, not BGRA.
constexpr PF_PixelFormat PF_PixelFormat_ARGB32 = PF_PixelFormatCode("ae08");
constexpr PF_PixelFormat PF_PixelFormat_ARGB64 = PF_PixelFormatCode("ae16");   // 0..32768
constexpr PF_PixelFormat PF_PixelFormat_ARGB128 = PF_PixelFormatCode("ae32");  // float
constexpr PF_PixelFormat PF_PixelFormat_BGRA32 = PF_PixelFormatCode("bgra");
constexpr PF_PixelFormat PF_PixelFormat_INVALID = PF_PixelFormatCode("badf");  // chosen
static_assert(PF_PixelFormat_BGRA32 == 0x61726762);
static_assert(PF_PixelFormat_ARGB64 == 0x36316561);
static_assert(PF_PixelFormat_ARGB128 == 0x32336561);

// ---- error codes ------------------------------------------------------------------------
enum : PF_Err {
    PF_Err_NONE = 0,
    PF_Err_OUT_OF_MEMORY = 4,
    PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
    PF_Err_INVALID_INDEX = 513,            // chosen: a parameter index outside the array
    PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,  // chosen
    PF_Err_INVALID_CALLBACK = 515,
    PF_Err_BAD_CALLBACK_PARAM = 516,
    PF_Interrupt_CANCEL = 517,  // the user asked to stop
    PF_Err_CANNOT_PARSE_KEYFRAME_TEXT = 518,
};
constexpr PF_Err PF_Err_INTERRUPT_CANCEL = PF_Interrupt_CANCEL;

// ---- commands ---------------------------------------------------------------------------
enum : PF_Cmd {
    PF_Cmd_ABOUT = 0,
    PF_Cmd_GLOBAL_SETUP = 1,
    PF_Cmd_UNUSED_0 = 2,
    PF_Cmd_GLOBAL_SETDOWN = 3,
    PF_Cmd_PARAMS_SETUP = 4,
    PF_Cmd_SEQUENCE_SETUP = 5,
    PF_Cmd_SEQUENCE_RESETUP = 6,
    PF_Cmd_SEQUENCE_FLATTEN = 7,
    PF_Cmd_SEQUENCE_SETDOWN = 8,
    PF_Cmd_DO_DIALOG = 9,
    PF_Cmd_FRAME_SETUP = 10,
    PF_Cmd_RENDER = 11,
    PF_Cmd_FRAME_SETDOWN = 12,
    PF_Cmd_USER_CHANGED_PARAM = 13,
    PF_Cmd_UPDATE_PARAMS_UI = 14,
    PF_Cmd_EVENT = 15,
    PF_Cmd_GET_EXTERNAL_DEPENDENCIES = 16,
    PF_Cmd_COMPLETELY_GENERAL = 17,
    PF_Cmd_QUERY_DYNAMIC_FLAGS = 18,
    PF_Cmd_AUDIO_RENDER = 19,
    PF_Cmd_AUDIO_SETUP = 20,
    PF_Cmd_AUDIO_SETDOWN = 21,
    PF_Cmd_ARBITRARY_CALLBACK = 22,
    PF_Cmd_SMART_PRE_RENDER = 23,
    PF_Cmd_SMART_RENDER = 24,
    PF_Cmd_NUM_CMDS = 25,
};

// ---- out-flags (PF_OutData::out_flags) ---------------------------------------------------
enum : A_long {
    PF_OutFlag_NONE = 0,
    PF_OutFlag_KEEP_RESOURCE_OPEN = 1 << 0,
    PF_OutFlag_SEQUENCE_DATA_NEEDS_FLATTENING = 1 << 4,
    PF_OutFlag_USE_OUTPUT_EXTENT = 1 << 6,
    PF_OutFlag_DISPLAY_ERROR_MESSAGE = 1 << 8,  // 0x100
    PF_OutFlag_PIX_INDEPENDENT = 1 << 10,
    PF_OutFlag_CUSTOM_UI = 1 << 15,
    PF_OutFlag_REFRESH_UI = 1 << 17,      // 0x20000
    PF_OutFlag_FORCE_RERENDER = 1 << 22,  // 0x400000
    PF_OutFlag_DEEP_COLOR_AWARE = 1 << 25,
};
static_assert((PF_OutFlag_KEEP_RESOURCE_OPEN | PF_OutFlag_SEQUENCE_DATA_NEEDS_FLATTENING |
               PF_OutFlag_USE_OUTPUT_EXTENT | PF_OutFlag_PIX_INDEPENDENT | PF_OutFlag_CUSTOM_UI |
               PF_OutFlag_DEEP_COLOR_AWARE) == 0x2008451);

// ---- out-flags2 (PF_OutData::out_flags2) -------------------------------------------------
enum : A_long {
    PF_OutFlag2_NONE = 0,
    PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG = 1 << 3,
    PF_OutFlag2_SUPPORTS_SMART_RENDER = 1 << 10,
    PF_OutFlag2_FLOAT_COLOR_AWARE = 1 << 12,
};
static_assert((PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG | PF_OutFlag2_SUPPORTS_SMART_RENDER |
               PF_OutFlag2_FLOAT_COLOR_AWARE) == 0x1408);

// ---- world flags and new-world flags -----------------------------------------------------
enum : PF_WorldFlags {
    PF_WorldFlag_DEEP = 1 << 0,       // 16-bit channels 0..32768
    PF_WorldFlag_WRITEABLE = 1 << 1,  // chosen
};
enum : PF_NewWorldFlags {
    PF_NewWorldFlag_NONE = 0,
    PF_NewWorldFlag_CLEAR_PIXELS = 1 << 0,
    PF_NewWorldFlag_DEEP_PIXELS = 1 << 1,  // 2
};

// ---- quality and field --------------------------------------------------------------------
enum : PF_Quality { PF_Quality_LO = 0, PF_Quality_HI = 1 };
enum : PF_Field { PF_Field_FRAME = 0, PF_Field_UPPER = 1, PF_Field_LOWER = 2 };

// ---- pixels (memory order alpha, red, green, blue) ---------------------------------------
struct PF_Pixel {
    A_u_char alpha, red, green, blue;
};
using PF_Pixel8 = PF_Pixel;
using PF_UnionablePixel = PF_Pixel;
struct PF_Pixel16 {
    A_u_short alpha, red, green, blue;  // 0..32768
};
struct PF_PixelFloat {
    PF_FpShort alpha, red, green, blue;  // 0.0..1.0, not limited
};
using PF_Pixel32 = PF_PixelFloat;
static_assert(sizeof(PF_Pixel) == 4 && sizeof(PF_Pixel16) == 8 && sizeof(PF_PixelFloat) == 16);

using PF_PixelPtr = PF_Pixel*;
constexpr A_u_short PF_MAX_CHAN8 = 255;
constexpr A_u_short PF_MAX_CHAN16 = 32768;
constexpr A_u_short PF_HALF_CHAN16 = 16384;

// ---- geometry ------------------------------------------------------------------------------
struct PF_Point {
    A_long h, v;  // horizontal, vertical
};
struct PF_FixedPoint {
    PF_Fixed x, y;
};
// Rectangles: left, top, right, bottom; right and bottom exclusive.
struct PF_LRect {
    A_long left, top, right, bottom;
};
using PF_Rect = PF_LRect;
using PF_UnionableRect = PF_LRect;
struct PF_FixedRect {
    PF_Fixed left, top, right, bottom;
};
struct PF_RationalScale {
    A_long num;
    A_u_long den;
};
struct PF_FloatMatrix {
    PF_FpLong mat[3][3];
};
struct PF_SpecVersion {
    A_short major, minor;
};

inline constexpr double PF_FIX_ONE = 65536.0;

// ---- image worlds ----------------------------------------------------------------------------
// rowbytes may exceed width * bytes per pixel: rows are padded, never assume packed rows.
struct PF_LayerDef {
    void* reserved0;
    void* reserved1;
    PF_WorldFlags world_flags;
    PF_PixelPtr data;  // first byte of row 0; null when the layer has no pixels
    A_long rowbytes;
    A_long width;
    A_long height;
    PF_UnionableRect extent_hint;
    void* platform_ref;
    A_long reserved_long1;
    void* reserved_long4;
    PF_RationalScale pix_aspect_ratio;
    void* reserved_long2;
    A_long origin_x;
    A_long origin_y;
    A_long reserved_long3;
    A_long dephault;  // layer parameter default: 0 none, 1 the effect's own input
};
using PF_EffectWorld = PF_LayerDef;
using PF_World = PF_LayerDef;

enum : A_long { PF_LayerDefault_NONE = 0, PF_LayerDefault_MYSELF = 1 };

// Composite settings of the transfer and transform callbacks.
struct PF_CompositeMode {
    PF_XferMode xfer;
    A_long rand_seed;
    A_u_char opacity;  // 0..255
    PF_Boolean rgb_only;
    A_u_short opacitySu;  // 0..32768, for deep worlds
};
struct PF_MaskWorld {
    PF_EffectWorld mask;
    PF_Point offset;
    A_long what_is_mask;
};
enum : PF_ModeFlags { PF_MF_Alpha_PREMUL = 0, PF_MF_Alpha_STRAIGHT = 1 };

// ---- tools, windows, custom-UI event kinds -------------------------------------------------
enum : PF_SuiteTool { PF_SuiteTool_NONE = 0, PF_SuiteTool_ARROW = 1, PF_SuiteTool_ROTATE = 2 };
