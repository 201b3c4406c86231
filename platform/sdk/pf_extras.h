// Command-specific extra records: custom-UI events, arbitrary-data callbacks, changed
// parameters and the smart pre-render and render protocol.
#pragma once

#include "platform/sdk/pf_callbacks.h"

// ---- custom user interface ------------------------------------------------------------------
enum : A_long {
    // Each window is its own bit, so an effect can ask for several at once: composition and effect
    // windows together are 1 | 4 = 5.
    PF_CustomEFlag_NONE = 0,
    PF_CustomEFlag_COMP = 1 << 0,
    PF_CustomEFlag_LAYER = 1 << 1,
    PF_CustomEFlag_EFFECT = 1 << 2,
    PF_CustomEFlag_PREVIEW = 1 << 3,
};

// Handed to PF_InteractCallbacks::register_ui. Sizes exist here for the composition, layer and
// preview windows only; the size of a control in the effect window is in PF_ParamDef::ui_width and
// ui_height.
struct PF_CustomUIInfo {
    A_long reserved;
    A_long events;  // PF_CustomEFlag_*
    A_long comp_ui_width, comp_ui_height;
    A_long comp_ui_alignment;
    A_long layer_ui_width, layer_ui_height;
    A_long layer_ui_alignment;
    A_long preview_ui_width, preview_ui_height;
    A_long preview_ui_alignment;
};

using PF_WindowType = A_long;
// Consecutive numbers, not bits, so compare them with ==. For 0 to 2, 1 << type gives the matching
// PF_CustomEFlag value (PF_Window_EFFECT: 1 << 2 = 4), but PF_Window_NONE is negative and must not
// be shifted. A zeroed context reads as a composition window.
enum : PF_WindowType {
    PF_Window_NONE = -1,
    PF_Window_COMP = 0,
    PF_Window_LAYER = 1,
    PF_Window_EFFECT = 2,
};

// One window the custom UI draws into; the host owns it.
struct PF_Context {
    A_u_long magic;
    PF_WindowType w_type;
    A_long reserved_flt;
    void* reserved_window;
    void* reserved_drawref;  // the host's drawing reference for this window
};
using PF_ContextH = PF_Context**;

using PF_EventType = A_long;
enum : PF_EventType {
    PF_Event_NEW_CONTEXT = 0,
    PF_Event_ACTIVATE = 1,
    PF_Event_DO_CLICK = 2,
    PF_Event_DRAG = 3,
    PF_Event_DRAW = 4,
    PF_Event_DEACTIVATE = 5,
    PF_Event_CLOSE_CONTEXT = 6,
    PF_Event_IDLE = 7,
    PF_Event_ADJUST_CURSOR = 8,
    PF_Event_KEYDOWN = 9,
    PF_Event_MOUSE_EXITED = 10,
};

using PF_EventOutFlags = A_long;
// Bits the effect combines in its answer to an event: handled and redraw now is 1 | 8 = 9.
enum : PF_EventOutFlags {
    PF_EO_NONE = 0,
    PF_EO_HANDLED_EVENT = 1 << 0,
    PF_EO_ALWAYS_UPDATE = 1 << 1,
    PF_EO_NEVER_UPDATE = 1 << 2,
    PF_EO_UPDATE_NOW = 1 << 3,
};
using PF_EventInFlags = A_long;

// Test these with a mask, not with ==, because both keys may be down at once: 256 + 512 = 768.
enum : A_long { PF_Mod_NONE = 0, PF_Mod_CMD_CTRL_KEY = 1 << 8, PF_Mod_SHIFT_KEY = 1 << 9 };

// A click and the drags that follow it: the host hands continue_refcon back unchanged with
// every drag event, keeps calling while send_drag is set, and marks the release with last_time.
struct PF_DoClickEventInfo {
    A_u_long when;
    PF_Point screen_point;
    A_long num_clicks;
    A_long modifiers;
    // Four slots for drag state, such as the value at the moment of the click. The record itself
    // is only valid for the current event, so whatever a later drag needs has to be stored here.
    A_intptr_t continue_refcon[4];
    PF_Boolean send_drag;
    PF_Boolean last_time;
};

struct PF_DrawEventInfo {
    PF_Rect update_rect;
    A_long depth;
};

struct PF_KeyDownEvent {
    A_u_long when;
    PF_Point screen_point;
    A_long char_code;
    A_long modifiers;
};

struct PF_AdjustCursorEventInfo {
    PF_Point screen_point;
    A_long modifiers;
    A_long set_cursor;
};

// The members share storage, so read only the one that PF_EventExtra::e_type selects. Events such
// as PF_Event_ACTIVATE or PF_Event_IDLE have no member here.
union PF_EventUnion {
    PF_DoClickEventInfo do_click;  // also for PF_Event_DRAG
    PF_DrawEventInfo draw;
    PF_KeyDownEvent key_down;
    PF_AdjustCursorEventInfo adjust_cursor;
};

using PF_EffectArea = A_long;
enum : PF_EffectArea { PF_EA_NONE = 0, PF_EA_PARAM_TITLE = 1, PF_EA_CONTROL = 2 };

struct PF_EffectWindowInfo {
    PF_ParamIndex index;  // the parameter whose control the event is for
    PF_EffectArea area;
    PF_Rect current_frame;
    PF_Rect param_title_frame;
    A_long horiz_offset;
};

// Coordinate and info-palette callbacks of an event. Points are 16.16 and changed in place.
struct PF_EventCallbacks {
    // Must be passed as the first argument of every callback below.
    void* refcon;
    // The time is curr_time / time_scale seconds (50 at a scale of 25 is second 2); it matters
    // because a layer's transform can be animated.
    PF_Err (*layer_to_comp)(void* refcon, PF_ContextH context, A_long curr_time, A_long time_scale,
                            PF_FixedPoint* pt);
    PF_Err (*comp_to_layer)(void* refcon, PF_ContextH context, A_long curr_time, A_long time_scale,
                            PF_FixedPoint* pt);
    // Takes no time, unlike the two conversions above. A whole pixel position must be shifted into
    // 16.16 first: 10.5 is 10.5 * 65536 = 688128.
    PF_Err (*source_to_frame)(void* refcon, PF_ContextH context, PF_FixedPoint* pt);
    PF_Err (*frame_to_source)(void* refcon, PF_ContextH context, PF_FixedPoint* pt);
    PF_Err (*info_draw_color)(void* refcon, PF_Pixel color);
    PF_Err (*info_draw_text)(void* refcon, const A_char* text1, const A_char* text2);
};

// One event, travelling both ways: the host fills in the context, type and details, and the effect
// answers through evt_out_flags and, for clicks and drags, through fields inside u.
struct PF_EventExtra {
    PF_ContextH contextH;
    PF_EventType e_type;
    PF_EventUnion u;
    PF_EffectWindowInfo effect_win;
    PF_EventCallbacks cbs;
    PF_EventInFlags evt_in_flags;
    // Separate from the PF_Err the entry function returns: an event the effect ignores is no
    // error, it merely lacks PF_EO_HANDLED_EVENT.
    PF_EventOutFlags evt_out_flags;
};

// ---- changed parameter (PF_Cmd_USER_CHANGED_PARAM) ----------------------------------------
struct PF_UserChangedParamExtra {
    PF_ParamIndex param_index;
};

// ---- arbitrary data (PF_Cmd_ARBITRARY_CALLBACK) --------------------------------------------
using PF_FunctionSelector = A_long;
enum : PF_FunctionSelector {
    PF_Arbitrary_NEW_FUNC = 0,
    PF_Arbitrary_DISPOSE_FUNC = 1,
    PF_Arbitrary_COPY_FUNC = 2,
    PF_Arbitrary_FLAT_SIZE_FUNC = 3,
    PF_Arbitrary_FLATTEN_FUNC = 4,
    PF_Arbitrary_UNFLATTEN_FUNC = 5,
    PF_Arbitrary_INTERP_FUNC = 6,
    PF_Arbitrary_COMPARE_FUNC = 7,
    PF_Arbitrary_PRINT_SIZE_FUNC = 8,
    PF_Arbitrary_PRINT_FUNC = 9,
    PF_Arbitrary_SCAN_FUNC = 10,
};

using PF_ArbCompareResult = A_long;
// Not the convention of strcmp: less is 1 and more is 2, so a negative, zero or positive result
// has to be translated. PF_ArbCompare_NOT_EQUAL suits values that differ but have no order.
enum : PF_ArbCompareResult {
    PF_ArbCompare_EQUAL = 0,
    PF_ArbCompare_LESS = 1,
    PF_ArbCompare_MORE = 2,
    PF_ArbCompare_NOT_EQUAL = 3,
};

struct PF_ArbNewFuncParams {
    void* refconPV;
    PF_ArbitraryH* arbPH;  // receives the new handle
};
struct PF_ArbDisposeFuncParams {
    void* refconPV;
    PF_ArbitraryH arbH;
};
struct PF_ArbCopyFuncParams {
    void* refconPV;
    PF_ArbitraryH src_arbH;
    PF_ArbitraryH* dst_arbPH;  // receives the new copy
};
struct PF_ArbFlatSizeFuncParams {
    void* refconPV;
    PF_ArbitraryH arbH;
    // Receives the byte count for the flattened form. It must agree with what the flatten call
    // then writes, since that call gets a buffer of limited size.
    A_u_long* flat_data_sizePLu;
};
struct PF_ArbFlattenFuncParams {
    void* refconPV;
    PF_ArbitraryH arbH;
    // Size of the buffer at flat_dataPV; writing past it overruns the host's memory.
    A_u_long buf_sizeLu;
    void* flat_dataPV;
};
struct PF_ArbUnFlattenFuncParams {
    void* refconPV;
    // Bounds every read from flat_dataPV, which is plain bytes and not a handle.
    A_u_long buf_sizeLu;
    const void* flat_dataPV;
    PF_ArbitraryH* arbPH;  // receives the new handle
};
struct PF_ArbInterpFuncParams {
    void* refconPV;
    PF_ArbitraryH left_arbH;
    PF_ArbitraryH right_arbH;
    // Position between the two values: 0 is the left one and 1 the right one, so 0.25 between 10
    // and 20 gives 12.5.
    PF_FpLong tF;
    PF_ArbitraryH* interpPH;  // receives the new handle
};
struct PF_ArbCompareFuncParams {
    void* refconPV;
    PF_ArbitraryH a_arbH;
    PF_ArbitraryH b_arbH;
    PF_ArbCompareResult* compareP;
};
struct PF_ArbPrintSizeFuncParams {
    void* refconPV;
    PF_ArbitraryH arbH;
    A_u_long* print_sizePLu;
};
struct PF_ArbPrintFuncParams {
    void* refconPV;
    A_long print_flags;
    PF_ArbitraryH arbH;
    A_u_long print_sizeLu;
    A_char* print_bufferPC;
};
struct PF_ArbScanFuncParams {
    void* refconPV;
    const A_char* bufPC;
    // Number of characters to read from bufPC; use this count instead of searching for a NUL.
    A_u_long bytes_to_scanLu;
    PF_ArbitraryH* arbPH;
};

// which_function selects the one valid member of u, whose members stand in the same order as the
// selectors. The results go out through the pointers in that member, not through this record.
struct PF_ArbParamsExtra {
    PF_FunctionSelector which_function;
    A_short id;  // the parameter index
    A_short padding;
    void* refconPV;  // the value registered with the parameter's definition
    union {
        PF_ArbNewFuncParams new_func_params;
        PF_ArbDisposeFuncParams dispose_func_params;
        PF_ArbCopyFuncParams copy_func_params;
        PF_ArbFlatSizeFuncParams flat_size_func_params;
        PF_ArbFlattenFuncParams flatten_func_params;
        PF_ArbUnFlattenFuncParams unflatten_func_params;
        PF_ArbInterpFuncParams interp_func_params;
        PF_ArbCompareFuncParams compare_func_params;
        PF_ArbPrintSizeFuncParams print_size_func_params;
        PF_ArbPrintFuncParams print_func_params;
        PF_ArbScanFuncParams scan_func_params;
    } u;
};

// ---- smart pre-render and smart render -----------------------------------------------------
enum : PF_RenderOutputFlags {
    PF_RenderOutputFlag_NONE = 0,
    PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS = 1,
    PF_RenderOutputFlag_GPU_RENDER_POSSIBLE = 2,
};
// One bit per channel, alpha lowest, so the full mask is 1 + 2 + 4 + 8 = 15.
enum : PF_ChannelMask {
    PF_ChannelMask_ALPHA = 1,
    PF_ChannelMask_RED = 2,
    PF_ChannelMask_GREEN = 4,
    PF_ChannelMask_BLUE = 8,
    PF_ChannelMask_ARGB = 15,
};

// Describes the output wanted from the effect and also the input the effect asks for in
// checkout_layer. An effect that reads neighbouring pixels enlarges the rectangle first: 0 to 100
// with a radius of 5 becomes -5 to 105, so negative edges are normal.
struct PF_RenderRequest {
    PF_LRect rect;  // left, top, right, bottom; empty when right <= left or bottom <= top
    PF_Field field;
    PF_ChannelMask channel_mask;
    PF_Boolean preserve_rgb_of_zero_alpha;
    A_char unused[3];
    A_long reserved[4];
};

// result_rect is what the layer can supply for this request and may be empty; max_result_rect is
// the most it could supply for any request.
struct PF_CheckoutResult {
    PF_LRect result_rect;
    PF_LRect max_result_rect;
    PF_RationalScale par;
    A_long solid;
    PF_Boolean reservedB[3];
    A_long ref_width;
    A_long ref_height;
    A_long reserved[6];
};

using PF_DeletePreRenderDataFunc = void (*)(void* pre_render_data);

struct PF_PreRenderInput {
    PF_RenderRequest output_request;
    A_short bitdepth;
    const void* gpu_data;
    A_u_long device_index;
};

struct PF_PreRenderOutput {
    // Must lie inside max_result_rect, and may go beyond the requested rectangle only with
    // PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS set.
    PF_LRect result_rect;
    PF_LRect max_result_rect;
    PF_Boolean solid;
    PF_Boolean reserved;
    PF_RenderOutputFlags flags;
    // Comes back as PF_SmartRenderInput::pre_render_data, which is how results of the pre-render
    // reach the render without shared globals.
    void* pre_render_data;
    // Frees pre_render_data. It gets only that pointer, with no PF_InData, so the data must hold
    // whatever its own release needs.
    PF_DeletePreRenderDataFunc delete_pre_render_data_func;
};

struct PF_PreRenderCallbacks {
    // Checks out layer parameter index for req; the host fills checkout_result. checkout_idL
    // names the check-out in the smart render that follows.
    PF_Err (*checkout_layer)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_idL,
                             const PF_RenderRequest* req, A_long what_time, A_long time_step,
                             A_u_long time_scale, PF_CheckoutResult* checkout_result);
    PF_Err (*GuidMixInPtr)(PF_ProgPtr effect_ref, A_u_long buf_sizeLu, const void* buf);
};

struct PF_PreRenderExtra {
    PF_PreRenderInput* input;
    PF_PreRenderOutput* output;
    PF_PreRenderCallbacks* cb;
};

struct PF_SmartRenderInput {
    PF_RenderRequest output_request;
    A_short bitdepth;
    void* pre_render_data;
    const void* gpu_data;
    A_u_long device_index;
};

// Works on the ids chosen in the pre-render: a layer not checked out there cannot be fetched here.
struct PF_SmartRenderCallbacks {
    // The pixels of a check-out made in the pre-render; *pixels is null when there are none.
    PF_Err (*checkout_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL,
                                    PF_EffectWorld** pixels);
    PF_Err (*checkin_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL);
    // Gives the world to draw into. It has no matching check-in in this table.
    PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld** output);
};

struct PF_SmartRenderExtra {
    PF_SmartRenderInput* input;
    PF_SmartRenderCallbacks* cb;
};
