// Parameter records: the kinds, their flags and the per-kind definitions in PF_ParamDef::u.
#pragma once

#include "platform/sdk/pf_types.h"

// Selects the valid member of PF_ParamDef::u. PF_Param_LAYER is 0, so a zeroed record counts as a
// layer parameter until param_type is set.
enum : PF_ParamType {
    PF_Param_RESERVED = -1,
    PF_Param_LAYER = 0,
    PF_Param_SLIDER = 1,
    PF_Param_FIX_SLIDER = 2,
    PF_Param_ANGLE = 3,
    PF_Param_CHECKBOX = 4,
    PF_Param_COLOR = 5,
    PF_Param_POINT = 6,
    PF_Param_POPUP = 7,
    PF_Param_CUSTOM = 8,
    PF_Param_NO_DATA = 9,
    PF_Param_FLOAT_SLIDER = 10,
    PF_Param_ARBITRARY_DATA = 11,
    PF_Param_PATH = 12,
    PF_Param_GROUP_START = 13,
    PF_Param_GROUP_END = 14,
    PF_Param_BUTTON = 15,
};

// Behaviour flags (PF_ParamDef::flags).
enum : PF_ParamFlags {
    PF_ParamFlag_RESERVED1 = 1 << 0,
    PF_ParamFlag_CANNOT_TIME_VARY = 1 << 1,  // 2
    PF_ParamFlag_CANNOT_INTERP = 1 << 2,
    PF_ParamFlag_COLLAPSE_TWIRLY = 1 << 5,  // 0x20: the twirl-down is shut
    PF_ParamFlag_START_COLLAPSED = PF_ParamFlag_COLLAPSE_TWIRLY,
    // Asks the host to send PF_Cmd_USER_CHANGED_PARAM when the user changes this parameter.
    PF_ParamFlag_SUPERVISE = 1 << 6,  // 0x40
};

// User-interface flags (PF_ParamDef::ui_flags).
enum : PF_ParamUIFlags {
    // Bits to combine: a control with its own drawing that is not erased first is 2 | 128 = 130.
    // Keep them out of PF_ParamDef::flags, where the same numbers mean other things (1 << 5 is
    // disabled here, collapsed there).
    PF_PUI_NONE = 0,
    PF_PUI_TOPIC = 1 << 0,
    PF_PUI_CONTROL = 1 << 1,  // 2
    PF_PUI_STD_CONTROL_ONLY = 1 << 2,
    PF_PUI_NO_ECW_UI = 1 << 3,
    PF_PUI_ECW_SEPARATOR = 1 << 4,
    PF_PUI_DISABLED = 1 << 5,  // 0x20
    PF_PUI_DONT_ERASE_TOPIC = 1 << 6,
    PF_PUI_DONT_ERASE_CONTROL = 1 << 7,  // 0x80
    PF_PUI_INVISIBLE = 1 << 9,
};

// Set in PF_ParamDef::uu after the effect itself changes a value, so that the host takes the
// change over.
enum : PF_ChangeFlags { PF_ChangeFlag_NONE = 0, PF_ChangeFlag_CHANGED_VALUE = 1 };

enum : PF_ValueDisplayFlags {
    PF_ValueDisplayFlag_NONE = 0,
    PF_ValueDisplayFlag_PERCENT = 1,
    PF_ValueDisplayFlag_PIXEL = 2,
};

constexpr int PF_MAX_EFFECT_PARAM_NAME_LEN = 31;  // name field holds 32 bytes with the NUL
constexpr int PF_MAX_PARAM_VALUE_LEN = 31;
constexpr int PF_MAX_PARAM_DESCRIPTION_LEN = 31;
constexpr int PF_MAX_EFFECT_MSG_LEN = 255;  // return_msg holds 256 bytes with the NUL

// Integer slider.
struct PF_SliderDef {
    A_long value;
    A_char value_str[PF_MAX_PARAM_VALUE_LEN + 1];
    A_char value_desc[PF_MAX_PARAM_DESCRIPTION_LEN + 1];
    // The valid range limits the value itself, while the slider range only sets how far the
    // control drags; the slider range belongs inside the valid one.
    A_long valid_min, valid_max;
    A_long slider_min, slider_max;
    // Spelled this way because default is a reserved word and cannot name a field.
    A_long dephault;
};

// Fixed-point (16.16) slider.
struct PF_FixedSliderDef {
    PF_Fixed value;
    A_char value_str[PF_MAX_PARAM_VALUE_LEN + 1];
    A_char value_desc[PF_MAX_PARAM_DESCRIPTION_LEN + 1];
    PF_Fixed valid_min, valid_max;
    PF_Fixed slider_min, slider_max;
    PF_Fixed dephault;
    A_short precision;
    PF_ValueDisplayFlags display_flags;
};

// Floating-point slider; the value is a double, the ranges are floats.
struct PF_FloatSliderDef {
    // Mind the mixed widths when comparing with the limits: a valid_max of 0.1f widens to about
    // 0.1000000015, which is not equal to the double 0.1.
    PF_FpLong value;
    PF_FpLong phase;
    A_char value_desc[PF_MAX_PARAM_DESCRIPTION_LEN + 1];
    PF_FpShort valid_min, valid_max;
    PF_FpShort slider_min, slider_max;
    PF_FpShort dephault;
    A_short precision;
    PF_ValueDisplayFlags display_flags;
    A_u_long fs_flags;
    PF_FpShort curve_tolerance;
};

// Angle, 16.16 degrees.
struct PF_AngleDef {
    // Whole degrees are multiplied by 65536: 90 degrees is 5898240.
    PF_Fixed value;
    PF_Fixed dephault;
    PF_Fixed valid_min, valid_max;
};

struct PF_CheckBoxDef {
    A_long value;
    A_long dephault;
    A_long reserved;
    union {
        const A_char* nameptr;  // the label beside the box
    } u;
};

struct PF_ColorDef {
    PF_Pixel value;
    PF_Pixel dephault;
};

struct PF_PointDef {
    // 16.16 fixed point, so divide by 65536 to get pixels.
    PF_Fixed x_value, y_value;
    A_char reserved[3];
    PF_Boolean restrict_bounds;
    PF_Fixed x_dephault, y_dephault;
};

struct PF_PopupDef {
    // Subtract 1 before indexing an array: in "A|B|C" the value 3 is C, at index 2.
    A_long value;  // 1-based
    // Must match namesptr: one more than its separators, so 3 for "A|B|C".
    A_short num_choices;
    A_short dephault;  // 1-based
    union {
        const A_char* namesptr;  // choices separated by '|'
    } u;
};

// Both values are handles, so copying this record copies references and not the data behind them;
// a real duplicate goes through PF_Arbitrary_COPY_FUNC.
struct PF_ArbitraryDef {
    A_short id;
    A_short pad;
    PF_ArbitraryH dephault;
    PF_ArbitraryH value;
    void* refconPV;
};

struct PF_PathDef {
    PF_PathID path_id;
    A_long reserved0;
    A_long dephault;
};

struct PF_ButtonDef {
    A_long value;
    union {
        const A_char* namesptr;
    } u;
};

// The members overlap, so check param_type before reading: a PF_Param_FLOAT_SLIDER value read
// through sd would take part of a double for an integer. Group starts and ends have no member.
union PF_ParamDefUnion {
    PF_LayerDef ld;
    PF_SliderDef sd;
    PF_FixedSliderDef fd;
    PF_AngleDef ad;
    PF_CheckBoxDef bd;
    PF_ColorDef cd;
    PF_PointDef td;
    PF_PopupDef pd;
    PF_FloatSliderDef fs_d;
    PF_ArbitraryDef arb_d;
    PF_PathDef path_d;
    PF_ButtonDef button_d;
};

struct PF_ParamDef {
    // id while declaring (parameter set-up), change flags afterwards: the two share storage.
    union {
        A_long id;
        PF_ChangeFlags change_flags;
    } uu;
    PF_ParamUIFlags ui_flags;
    A_short ui_width;
    A_short ui_height;
    PF_ParamType param_type;
    // Holds at most 31 characters and the NUL; longer names must be cut before they are copied in.
    A_char name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];
    PF_ParamFlags flags;
    A_long unused;
    PF_ParamDefUnion u;
};
using PF_ParamDefPtr = PF_ParamDef*;
using PF_ParamList = PF_ParamDef**;
