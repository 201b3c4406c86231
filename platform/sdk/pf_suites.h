// The suite registry (basic suite) and the suites, each a struct of function pointers that the
// plug-in acquires by name and version. Suite names are used as they stand; a version number
// names one layout.
#pragma once

#include "platform/sdk/pf_extras.h"

using SPErr = A_long;
constexpr SPErr kSPNoError = 0;
// The first character sits in the top byte, the order PF_ApplId uses, so '!' (0x21) leads the
// value.
constexpr SPErr kSPSuiteNotFoundError = 0x214e4f54;  // chosen: "!NOT"

// Calls go through these pointers by offset, so the order and signature of the members are the
// contract. Inserting or swapping one makes a later call land on a different function without any
// compile error. The same holds for the other suite structs below.
struct SPBasicSuite {
    // *suite receives the suite, or null with an error when the host has no such suite.
    // Every successful acquisition needs one release of the same name and version.
    SPErr (*AcquireSuite)(const char* name, A_long version, const void** suite);
    // Release identifies the suite by name and version, not by pointer, so a caller has to keep
    // the pair it acquired with.
    SPErr (*ReleaseSuite)(const char* name, A_long version);
    A_Boolean (*IsEqual)(const char* token1, const char* token2);
    SPErr (*AllocateBlock)(size_t size, void** block);
    SPErr (*FreeBlock)(void* block);
    // The result comes back through new_block, not through block, so a caller carries on with
    // *new_block and drops its old pointer.
    SPErr (*ReallocateBlock)(void* block, size_t new_size, void** new_block);
    SPErr (*Undefined)();
};

// ---- World suite -------------------------------------------------------------------------
inline constexpr const char* kPFWorldSuite = "PF World Suite";
// AcquireSuite hands back an untyped pointer, so nothing checks that the version asked for matches
// the struct it is cast to. Each constant therefore has to be used with the struct that carries
// the same number.
inline constexpr A_long kPFWorldSuiteVersion2 = 2;
struct PF_WorldSuite2 {
    // The caller supplies the PF_EffectWorld struct and the host fills it in. A world made here
    // goes back through PF_DisposeWorld.
    PF_Err (*PF_NewWorld)(PF_ProgPtr effect_ref, A_long widthL, A_long heightL,
                          PF_Boolean clear_pixB, PF_PixelFormat pixel_format,
                          PF_EffectWorld* worldP);
    PF_Err (*PF_DisposeWorld)(PF_ProgPtr effect_ref, PF_EffectWorld* worldP);
    // world_flags has a bit for 16-bit channels but none for float, so a float world cannot be
    // told from an 8-bit one by its flags. The pixel format has to be asked for here.
    PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* worldP, PF_PixelFormat* pixel_formatP);
};

// ---- pixel-format suite --------------------------------------------------------------------
inline constexpr const char* kPFPixelFormatSuite = "PF Pixel Format Suite";
inline constexpr A_long kPFPixelFormatSuiteVersion1 = 1;
struct PF_PixelFormatSuite1 {
    // Takes one format per call, so an effect that handles several depths calls it once for each.
    PF_Err (*AddSupportedPixelFormat)(PF_ProgPtr effect_ref, PF_PixelFormat pixel_format);
    PF_Err (*ClearSupportedPixelFormats)(PF_ProgPtr effect_ref);
};

// ---- iterate suites -------------------------------------------------------------------------
inline constexpr const char* kPFIterate8Suite = "PF Iterate8 Suite";
inline constexpr A_long kPFIterate8SuiteVersion1 = 1;
struct PF_Iterate8Suite1 {
    // The host calls pix_fn over the pixels and passes refcon through to it, which is how settings
    // reach the callback without globals. The progress pair gives the range this pass covers in
    // the progress display.
    PF_Err (*iterate)(PF_InData* in_data, A_long progress_base, A_long progress_final,
                      PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                      PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst);
};

// The names differ in case: "Iterate8" has a capital, "iterate16" and "iterateFloat" do not. They
// are lookup keys, so making the spelling uniform would ask for another suite.
inline constexpr const char* kPFIterate16Suite = "PF iterate16 Suite";
inline constexpr A_long kPFIterate16SuiteVersion1 = 1;
// Same argument list as the 8-bit suite except for the type of pix_fn, which must match the depth
// of both worlds.
struct PF_iterate16Suite1 {
    PF_Err (*iterate)(PF_InData* in_data, A_long progress_base, A_long progress_final,
                      PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                      PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst);
};

inline constexpr const char* kPFIterateFloatSuite = "PF iterateFloat Suite";
inline constexpr A_long kPFIterateFloatSuiteVersion1 = 1;
struct PF_iterateFloatSuite1 {
    // ApplyAlphaLevels calls this with a null area and with one world as both src and dst, so the
    // pass rewrites its input in place.
    PF_Err (*iterate)(PF_InData* in_data, A_long progress_base, A_long progress_final,
                      PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                      PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld* dst);
};

// ---- colour-parameter suite -------------------------------------------------------------------
inline constexpr const char* kPFColorParamSuite = "PF ColorParamSuite";
inline constexpr A_long kPFColorParamSuiteVersion1 = 1;
struct PF_ColorParamSuite1 {
    // The colour of a colour parameter at full precision (alpha, red, green, blue, 0..1).
    PF_Err (*PF_GetFloatingPointColorFromColorDef)(PF_ProgPtr effect_ref,
                                                   const PF_ParamDef* color_defP,
                                                   PF_PixelFloat* fp_colorP);
};

// ---- application suite --------------------------------------------------------------------------
inline constexpr const char* kPFAppSuite = "PF AE App Suite";
inline constexpr A_long kPFAppSuiteVersion6 = 6;

using PF_App_ColorType = A_long;
// The values are not consecutive: 2 to 4 have no name here, so the enum cannot be walked by
// counting from FRAME to HILITE.
enum : PF_App_ColorType {
    PF_App_Color_NONE = -1,
    PF_App_Color_FRAME = 0,  // the background of the effect controls
    PF_App_Color_FILL = 1,
    PF_App_Color_TEXT = 5,  // chosen order: text and highlight as the plug-in asks for them
    PF_App_Color_HILITE = 6,
};
// Full scale is 65535, not the 32768 of PF_Pixel16, so the two must not be exchanged unscaled.
// Dividing by 65535 gives the 0..1 range of DRAWBOT_ColorRGBA; dividing by 257 gives 8 bits, as
// 65535 / 257 = 255.
struct PF_App_Color {
    A_u_short red, green, blue;  // 0..65535
};

using PF_CursorType = A_long;
enum : PF_CursorType {
    PF_Cursor_NONE = 0,
    PF_Cursor_CUSTOM = 1,
    PF_Cursor_ARROW = 2,
    PF_Cursor_CROSSHAIRS = 8,
    PF_Cursor_EYEDROPPER = 41,
};

struct PF_AppSuite6 {
    PF_Err (*PF_AppGetBgColor)(PF_App_Color* bg_colorP);
    PF_Err (*PF_AppGetColor)(PF_App_ColorType color_type, PF_App_Color* app_colorP);
    // No buffer length is passed, so the callee cannot detect a short buffer and would write past
    // its end.
    PF_Err (*PF_AppGetLanguage)(A_char* lang_tagZ);  // at least 16 bytes
    PF_Err (*PF_SetCursor)(PF_CursorType cursor);
    PF_Err (*PF_IsRenderEngine)(PF_Boolean* render_enginePB);
    PF_Err (*PF_GetMouse)(PF_Point* pointP);
    // rectP null invalidates the whole window of the context.
    PF_Err (*PF_InvalidateRect)(PF_ContextH contextH, const PF_Rect* rectP);
    // Input and output are separate points, so the local position stays available after the
    // conversion.
    PF_Err (*PF_ConvertLocalToGlobal)(const PF_Point* localP, PF_Point* globalP);
};

// ---- custom-UI suite
// -----------------------------------------------------------------------------
struct _DRAWBOT_DrawRef;
using DRAWBOT_DrawRef = _DRAWBOT_DrawRef*;

inline constexpr const char* kPFEffectCustomUISuite = "PF Effect Custom UI Suite";
inline constexpr A_long kPFEffectCustomUISuiteVersion1 = 1;
struct PF_EffectCustomUISuite1 {
    // First step of custom drawing: the reference obtained here is what DRAWBOT_DrawbotSuite1
    // turns into a supplier and a surface.
    PF_Err (*PF_GetDrawingReference)(const PF_ContextH effect_contextH,
                                     DRAWBOT_DrawRef* referenceP0);
};

// ---- plug-in helper suite
// ------------------------------------------------------------------------
inline constexpr const char* kAEPluginHelperSuite = "AE Plugin Helper Suite";
inline constexpr A_long kAEPluginHelperSuiteVersion1 = 1;
struct PF_HelperSuite1 {
    PF_Err (*PF_GetCurrentTool)(PF_SuiteTool* toolP);
};

// ---- parameter-utilities suite
// --------------------------------------------------------------------
inline constexpr const char* kPFParamUtilsSuite = "PF Param Utils Suite";
inline constexpr A_long kPFParamUtilsSuiteVersion2 = 2;
struct PF_ParamUtilsSuite2 {
    // Applies the presentation fields (ui_flags, name, flags) of *defP to parameter index; the
    // host's parameter array is not written.
    PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, PF_ParamIndex param_index,
                               const PF_ParamDef* defP);
};

// ---- handle suite
// ----------------------------------------------------------------------------------
inline constexpr const char* kPFHandleSuite = "PF Handle Suite";
inline constexpr A_long kPFHandleSuiteVersion2 = 2;
// Creation returns the handle itself and no error code, so a failed allocation can show only in
// the returned value. Sizes are 32-bit, which limits one block to 4294967295 bytes; a larger
// size_t would be cut off when passed.
struct PF_HandleSuite2 {
    PF_Handle (*host_new_handle)(A_u_long size);
    // The block pointer from a lock is for use up to the matching unlock; keep the handle, not
    // this pointer, across a resize.
    void* (*host_lock_handle)(PF_Handle pf_handle);
    void (*host_unlock_handle)(PF_Handle pf_handle);
    void (*host_dispose_handle)(PF_Handle pf_handle);
    A_u_long (*host_get_handle_size)(PF_Handle pf_handle);
    // Takes the address of the handle, so the handle variable itself may be rewritten; copies held
    // elsewhere would not follow. The size comes first, unlike in most calls that take a handle.
    PF_Err (*host_resize_handle)(A_u_long new_sizeL, PF_Handle* handlePH);
};

// ---- ANSI suite
// ----------------------------------------------------------------------------------
inline constexpr const char* kPFANSISuite = "PF ANSI Suite";
// This suite has no struct of its own: it is an alias of PF_ANSICallbacks, so a change to that
// table also changes this suite's layout.
inline constexpr A_long kPFANSISuiteVersion1 = 1;
using PF_ANSICallbacksSuite1 = PF_ANSICallbacks;

// ---- Drawbot suites
// ---------------------------------------------------------------------------------
using DRAWBOT_Boolean = A_u_char;
using DRAWBOT_UTF16Char = A_u_short;
// All Drawbot objects below share this one pointer type. RetainObject and ReleaseObject can
// therefore take any of them without a cast, but the compiler will not notice a pen passed where a
// brush is expected.
struct _DRAWBOT_ObjectRef;
using DRAWBOT_ObjectRef = _DRAWBOT_ObjectRef*;
using DRAWBOT_SupplierRef = DRAWBOT_ObjectRef;
using DRAWBOT_SurfaceRef = DRAWBOT_ObjectRef;
using DRAWBOT_PenRef = DRAWBOT_ObjectRef;
using DRAWBOT_BrushRef = DRAWBOT_ObjectRef;
using DRAWBOT_FontRef = DRAWBOT_ObjectRef;
using DRAWBOT_ImageRef = DRAWBOT_ObjectRef;
using DRAWBOT_PathRef = DRAWBOT_ObjectRef;

// Alpha comes last here and first in PF_PixelFloat. Both are four floats, so copying one over the
// other as raw memory would shift every channel.
struct DRAWBOT_ColorRGBA {
    float red, green, blue, alpha;  // 0..1
};
struct DRAWBOT_PointF32 {
    float x, y;
};
// Holds a size, not far edges: a PF_LRect with left 10 and right 30 becomes left 10 and width 20.
struct DRAWBOT_RectF32 {
    float left, top, width, height;
};

using DRAWBOT_PixelLayout = A_long;
// The letters give the byte order in memory, so PF_Pixel data corresponds to the ARGB layouts.
// Premul means the colour channels are already multiplied by alpha; naming the wrong kind makes
// soft edges too dark or too bright.
enum : DRAWBOT_PixelLayout {
    kDRAWBOT_PixelLayout_24RGB = 0,
    kDRAWBOT_PixelLayout_24BGR = 1,
    kDRAWBOT_PixelLayout_32RGB = 2,  // 4 bytes, the last unused
    kDRAWBOT_PixelLayout_32BGR = 3,
    kDRAWBOT_PixelLayout_32ARGB_Straight = 4,
    kDRAWBOT_PixelLayout_32ARGB_Premul = 5,
    kDRAWBOT_PixelLayout_32BGRA_Straight = 6,
    kDRAWBOT_PixelLayout_32BGRA_Premul = 7,
};
using DRAWBOT_FillType = A_long;
// The two rules differ where outlines overlap. For a rectangle inside another, drawn in the same
// direction, the inner area is enclosed twice: even-odd leaves it as a hole, winding fills it.
enum : DRAWBOT_FillType { kDRAWBOT_FillType_EvenOdd = 0, kDRAWBOT_FillType_Winding = 1 };
using DRAWBOT_AntiAliasPolicy = A_long;
enum : DRAWBOT_AntiAliasPolicy {
    kDRAWBOT_AntiAliasPolicy_None = 0,
    kDRAWBOT_AntiAliasPolicy_Low = 1,
    kDRAWBOT_AntiAliasPolicy_High = 2,
};
using DRAWBOT_TextAlignment = A_long;
enum : DRAWBOT_TextAlignment { kDRAWBOT_TextAlignment_Left = 0 };
using DRAWBOT_TextTruncation = A_long;
enum : DRAWBOT_TextTruncation { kDRAWBOT_TextTruncation_None = 0 };
using DRAWBOT_InterpolationPolicy = A_long;

inline constexpr const char* kDRAWBOT_DrawSuite = "DRAWBOT Draw Suite";
inline constexpr A_long kDRAWBOT_DrawSuite_Version1 = 1;
// Splits the drawing reference in two: the supplier creates pens, brushes, fonts, images and
// paths, and the surface is what they are drawn on.
struct DRAWBOT_DrawbotSuite1 {
    SPErr (*GetSupplier)(DRAWBOT_DrawRef in_drawbot_ref, DRAWBOT_SupplierRef* out_supplierP);
    SPErr (*GetSurface)(DRAWBOT_DrawRef in_drawbot_ref, DRAWBOT_SurfaceRef* out_surfaceP);
};

inline constexpr const char* kDRAWBOT_SupplierSuite = "DRAWBOT Supplier Suite";
inline constexpr A_long kDRAWBOT_SupplierSuite_Version1 = 1;
// Objects from the New functions are reference counted and owned by the caller, who gives each one
// back with ReleaseObject, also when a later drawing call fails.
struct DRAWBOT_SupplierSuite1 {
    SPErr (*NewPen)(DRAWBOT_SupplierRef supplier, const DRAWBOT_ColorRGBA* colorP, float size,
                    DRAWBOT_PenRef* penP);
    SPErr (*NewBrush)(DRAWBOT_SupplierRef supplier, const DRAWBOT_ColorRGBA* colorP,
                      DRAWBOT_BrushRef* brushP);
    // Ask this before creating a font or calling DrawString.
    SPErr (*SupportsText)(DRAWBOT_SupplierRef supplier, DRAWBOT_Boolean* supports_textPB);
    SPErr (*GetDefaultFontSize)(DRAWBOT_SupplierRef supplier, float* font_sizeF);
    SPErr (*NewDefaultFont)(DRAWBOT_SupplierRef supplier, float font_sizeF, DRAWBOT_FontRef* fontP);
    // row_bytes is the distance between row starts and may include padding. A 100-pixel row in a
    // 32-bit layout needs at least 400 bytes; passing width * 4 for a padded world would skew the
    // picture.
    SPErr (*NewImageFromBuffer)(DRAWBOT_SupplierRef supplier, int width, int height, int row_bytes,
                                DRAWBOT_PixelLayout pl, const void* dataP,
                                DRAWBOT_ImageRef* imageP);
    SPErr (*NewPath)(DRAWBOT_SupplierRef supplier, DRAWBOT_PathRef* pathP);
    // Decides whether the BGRA layouts may be passed to NewImageFromBuffer on this supplier.
    SPErr (*SupportsPixelLayoutBGRA)(DRAWBOT_SupplierRef supplier, DRAWBOT_Boolean* supportsPB);
    // Each retain adds one reference and so needs one more ReleaseObject.
    SPErr (*RetainObject)(DRAWBOT_ObjectRef obj_ref);
    SPErr (*ReleaseObject)(DRAWBOT_ObjectRef obj_ref);
};

inline constexpr const char* kDRAWBOT_SurfaceSuite = "DRAWBOT Surface Suite";
inline constexpr A_long kDRAWBOT_SurfaceSuite_Version1 = 1;
struct DRAWBOT_SurfaceSuite1 {
    // Pair with PopStateStack on every path out, or changed drawing state stays in force for
    // whatever is drawn next.
    SPErr (*PushStateStack)(DRAWBOT_SurfaceRef surface);
    SPErr (*PopStateStack)(DRAWBOT_SurfaceRef surface);
    // Takes a colour directly, so a plain rectangle needs no brush or path object to create and
    // release.
    SPErr (*PaintRect)(DRAWBOT_SurfaceRef surface, const DRAWBOT_ColorRGBA* colorP,
                       const DRAWBOT_RectF32* rectP);
    SPErr (*FillPath)(DRAWBOT_SurfaceRef surface, DRAWBOT_BrushRef brush, DRAWBOT_PathRef path,
                      DRAWBOT_FillType fill_type);
    SPErr (*StrokePath)(DRAWBOT_SurfaceRef surface, DRAWBOT_PenRef pen, DRAWBOT_PathRef path);
    // No length is passed, so the string has to end with a zero unit. Characters above U+FFFF take
    // two units: U+1F600 is 0xD83D 0xDE00. The unit type is unsigned short, so a u"" literal,
    // being char16_t, needs a conversion.
    SPErr (*DrawString)(DRAWBOT_SurfaceRef surface, DRAWBOT_BrushRef brush, DRAWBOT_FontRef font,
                        const DRAWBOT_UTF16Char* stringP, const DRAWBOT_PointF32* originP,
                        DRAWBOT_TextAlignment alignment, DRAWBOT_TextTruncation truncation,
                        float truncation_width);
    SPErr (*DrawImage)(DRAWBOT_SurfaceRef surface, DRAWBOT_ImageRef image,
                       const DRAWBOT_PointF32* originP, float alpha);
    SPErr (*SetInterpolationPolicy)(DRAWBOT_SurfaceRef surface, DRAWBOT_InterpolationPolicy interp);
    SPErr (*SetAntiAliasPolicy)(DRAWBOT_SurfaceRef surface, DRAWBOT_AntiAliasPolicy policy);
    SPErr (*Flush)(DRAWBOT_SurfaceRef surface);
};

inline constexpr const char* kDRAWBOT_PathSuite = "DRAWBOT Path Suite";
inline constexpr A_long kDRAWBOT_PathSuite_Version1 = 1;
// A path is built by steps that each continue from the current point, so a figure starts with
// MoveTo before any LineTo or BezierTo.
struct DRAWBOT_PathSuite1 {
    SPErr (*MoveTo)(DRAWBOT_PathRef path, float x, float y);
    SPErr (*LineTo)(DRAWBOT_PathRef path, float x, float y);
    // The first two points are control points and the third is the end of the curve; the start is
    // the current point.
    SPErr (*BezierTo)(DRAWBOT_PathRef path, float x1, float y1, float x2, float y2, float x3,
                      float y3);
    SPErr (*AddRect)(DRAWBOT_PathRef path, const DRAWBOT_RectF32* rectP);
    SPErr (*Close)(DRAWBOT_PathRef path);
};

// Bundles the four Drawbot tables. The members have no initializers, so a plain local variable
// holds indeterminate pointers until each is filled, and each table needs its own acquire and
// release.
struct DRAWBOT_Suites {
    DRAWBOT_DrawbotSuite1* drawbot_suiteP;
    DRAWBOT_SupplierSuite1* supplier_suiteP;
    DRAWBOT_SurfaceSuite1* surface_suiteP;
    DRAWBOT_PathSuite1* path_suiteP;
};

// ---- AEGP interface (used only by the preset writer)
// --------------------------------------------------
using AEGP_PluginID = A_long;
// Unlike the Drawbot references, each AEGP handle has its own incomplete struct, so passing a
// layer where a stream is expected does not compile.
struct _AEGP_EffectRefH;
using AEGP_EffectRefH = _AEGP_EffectRefH*;
struct _AEGP_StreamRefH;
using AEGP_StreamRefH = _AEGP_StreamRefH*;
struct _AEGP_LayerH;
using AEGP_LayerH = _AEGP_LayerH*;
struct _AEGP_CompH;
using AEGP_CompH = _AEGP_CompH*;
using AEGP_KeyframeIndex = A_long;
using AEGP_LTimeMode = A_long;
// The same key has a different time in each mode when the layer does not start at the beginning of
// its comp, so times should be compared within one mode.
enum : AEGP_LTimeMode { AEGP_LTimeMode_LayerTime = 0, AEGP_LTimeMode_CompTime = 1 };
using AEGP_LayerFlags = A_long;
// Equal in value to the comp flag below but tested in a different word. Both flag types are
// A_long, so the compiler accepts either constant on either word.
enum : AEGP_LayerFlags { AEGP_LayerFlag_MOTION_BLUR = 0x8 };
using AEGP_CompFlags = A_long;
enum : AEGP_CompFlags { AEGP_CompFlag_ENABLE_MOTION_BLUR = 0x8 };
using AEGP_GlobalRefcon = void*;

// The time in seconds is value / scale: 15 at scale 30 is 0.5. Convert to double before dividing.
// In integer arithmetic a negative value turns unsigned against scale, so -1 / 30 would give
// 143165576.
struct A_Time {
    A_long value;
    A_u_long scale;
};

struct AEGP_TwoDVal {
    A_FpLong x, y;
};
// Nothing in the union records which member is valid; the reader has to know it from the kind of
// stream. The members overlap, so one_d shares its storage with color[0].
union AEGP_StreamVal2 {
    A_FpLong one_d;
    AEGP_TwoDVal two_d;
    A_FpLong three_d[3];
    A_FpLong color[4];
};
struct AEGP_StreamValue2 {
    AEGP_StreamRefH streamH;
    AEGP_StreamVal2 val;
};

inline constexpr const char* kAEGPUtilitySuite = "AEGP Utility Suite";
inline constexpr A_long kAEGPUtilitySuiteVersion7 = 7;
struct AEGP_UtilitySuite7 {
    // Comes first in the AEGP sequence: the id it returns is an argument to the calls that get
    // effects, streams and keyframe values.
    PF_Err (*AEGP_RegisterWithAEGP)(AEGP_GlobalRefcon global_refcon, const A_char* plugin_name,
                                    AEGP_PluginID* plugin_id);
};

inline constexpr const char* kAEGPPFInterfaceSuite = "AEGP PF Interface Suite";
inline constexpr A_long kAEGPPFInterfaceSuiteVersion1 = 1;
struct AEGP_PFInterfaceSuite1 {
    PF_Err (*AEGP_GetEffectLayer)(PF_ProgPtr effect_ref, AEGP_LayerH* layerPH);
    // Turns the plug-in's own effect_ref into the handle type that the stream suite takes. The
    // handle is new, so it is given back with AEGP_DisposeEffect.
    PF_Err (*AEGP_GetNewEffectForEffect)(AEGP_PluginID aegp_plugin_id, PF_ProgPtr effect_ref,
                                         AEGP_EffectRefH* effectPH);
};

inline constexpr const char* kAEGPStreamSuite = "AEGP Stream Suite";
inline constexpr A_long kAEGPStreamSuiteVersion7 = 7;
struct AEGP_StreamSuite7 {
    // Gives a new stream for one parameter of the effect; pair it with AEGP_DisposeStream.
    PF_Err (*AEGP_GetNewEffectStreamByIndex)(AEGP_PluginID aegp_plugin_id, AEGP_EffectRefH effectH,
                                             PF_ParamIndex param_index, AEGP_StreamRefH* streamPH);
    PF_Err (*AEGP_DisposeStream)(AEGP_StreamRefH streamH);
};

inline constexpr const char* kAEGPKeyframeSuite = "AEGP Keyframe Suite";
inline constexpr A_long kAEGPKeyframeSuiteVersion4 = 4;
struct AEGP_KeyframeSuite4 {
    // Call this before reading keys: indices run from 0 to the count minus 1, and a parameter
    // without keys gives no index to read.
    PF_Err (*AEGP_GetStreamNumKFs)(AEGP_StreamRefH streamH, A_long* num_kfsPL);
    PF_Err (*AEGP_GetKeyframeTime)(AEGP_StreamRefH streamH, AEGP_KeyframeIndex key_index,
                                   AEGP_LTimeMode time_mode, A_Time* timeP);
    PF_Err (*AEGP_GetNewKeyframeValue)(AEGP_PluginID plugin_id, AEGP_StreamRefH streamH,
                                       AEGP_KeyframeIndex key_index, AEGP_StreamValue2* valueP);
};

inline constexpr const char* kAEGPLayerSuite = "AEGP Layer Suite";
inline constexpr A_long kAEGPLayerSuiteVersion8 = 8;
// Both layer versions share one struct, so code can work with either, but it has to release the
// version number it actually acquired.
inline constexpr A_long kAEGPLayerSuiteVersion11 = 11;
struct AEGP_LayerSuite8 {
    PF_Err (*AEGP_GetLayerFlags)(AEGP_LayerH layerH, AEGP_LayerFlags* layer_flagsP);
    // The step from a layer to its comp, whose flags are then read through AEGP_CompSuite9.
    PF_Err (*AEGP_GetLayerParentComp)(AEGP_LayerH layerH, AEGP_CompH* compPH);
    PF_Err (*AEGP_GetLayerDuration)(AEGP_LayerH layerH, AEGP_LTimeMode time_mode,
                                    A_Time* durationP);
};
using AEGP_LayerSuite11 = AEGP_LayerSuite8;  // the members used here are the same

inline constexpr const char* kAEGPCompSuite = "AEGP Comp Suite";
inline constexpr A_long kAEGPCompSuiteVersion9 = 9;
struct AEGP_CompSuite9 {
    PF_Err (*AEGP_GetCompFlags)(AEGP_CompH compH, AEGP_CompFlags* comp_flagsP);
};

inline constexpr const char* kAEGPEffectSuite = "AEGP Effect Suite";
inline constexpr A_long kAEGPEffectSuiteVersion2 = 2;
struct AEGP_EffectSuite2 {
    // Counterpart of AEGP_GetNewEffectForEffect; it ends the use of the handle, not the effect on
    // the layer.
    PF_Err (*AEGP_DisposeEffect)(AEGP_EffectRefH effectH);
};
