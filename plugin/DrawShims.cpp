/*
 * Turns the effect's drawing calls into calls on the drawing interface of the current draw event.
 * A DrawingScope stores the gui object and the interface in two file-wide pointers and clears them
 * at its end; shapes, text and pictures are drawn only while both are set. The in_data and context
 * arguments are therefore ignored. Framed shapes are built from the simpler calls and change the
 * current pen, so a caller sets its own colour before drawing on.
 */
#include "plugin/DrawShims.h"

namespace korv {
namespace {

// Borrowed pointers, never freed here; they are valid only while the draw event's objects live.
PluginGui_AE_Impl* g_TUI_pGuiAe = nullptr;
PluginGui_DrawUtilsApi* g_TUI_pDrawUtils = nullptr;

bool drawing() {
    return g_TUI_pGuiAe != nullptr && g_TUI_pDrawUtils != nullptr;
}

// The target struct starts with top, then left, and holds 16-bit values, so coordinates are
// narrowed.
TW_Rect twRect(const PF_LRect& r) {
    return {int16_t(r.top), int16_t(r.left), int16_t(r.bottom), int16_t(r.right)};
}

// Null arguments are fine because the two line calls ignore them. The last line returns to the
// start and closes the outline.
void outline(const PF_LRect& r) {
    PF_MoveTo(nullptr, nullptr, short(r.left), short(r.top));
    PF_LineTo(nullptr, nullptr, short(r.right), short(r.top));
    PF_LineTo(nullptr, nullptr, short(r.right), short(r.bottom));
    PF_LineTo(nullptr, nullptr, short(r.left), short(r.bottom));
    PF_LineTo(nullptr, nullptr, short(r.left), short(r.top));
}

constexpr UI_Color kWhite{65535, 65535, 65535}, kBlack{0, 0, 0};
constexpr RGBColor kFallbackBackground{0x4000, 0x4000, 0x4000};

}  // namespace

void TUI_setAEGui(PluginGui_AE_Impl* gui) {
    g_TUI_pGuiAe = gui;
}
void TUI_setDrawingUtils(PluginGui_DrawUtilsApi* utils) {
    g_TUI_pDrawUtils = utils;
}
PluginGui_AE_Impl* TUI_getTUIAEGui() {
    return g_TUI_pGuiAe;
}
PluginGui_DrawUtilsApi* TUI_getDrawingUtils() {
    return g_TUI_pDrawUtils;
}

DrawingScope::DrawingScope(PluginGui_AE_Impl* gui, PluginGui_DrawUtilsApi* utils) {
    TUI_setAEGui(gui);
    TUI_setDrawingUtils(utils);
}
// Sets null instead of restoring earlier values, so scopes must not be nested: the end of an inner
// one would silence the outer.
DrawingScope::~DrawingScope() {
    TUI_setAEGui(nullptr);
    TUI_setDrawingUtils(nullptr);
}

void PF_MoveTo(PF_InData*, PF_ContextH, short x, short y) {
    if (drawing()) g_TUI_pDrawUtils->UI_MoveTo(g_TUI_pGuiAe, x, y);
}
void PF_LineTo(PF_InData*, PF_ContextH, short x, short y) {
    if (drawing()) g_TUI_pDrawUtils->UI_LineTo(g_TUI_pGuiAe, x, y);
}
void PF_RGBForeColor(PF_InData*, PF_ContextH, RGBColor const* colour, bool) {
    if (!drawing()) return;
    if (colour == nullptr) {
        g_TUI_pDrawUtils->UI_RGBForeColor(g_TUI_pGuiAe, nullptr, 1);
        return;
    }
    const UI_Color c{colour->red, colour->green, colour->blue};
    g_TUI_pDrawUtils->UI_RGBForeColor(g_TUI_pGuiAe, &c, 1);
}
// Reports white whatever colour was set last.
void PF_GetForeColor(PF_InData*, PF_ContextH, RGBColor* colour) {
    if (colour != nullptr) *colour = {65535, 65535, 65535};
}
// There is no xor pen: this and PF_PenRestore change nothing.
int PF_PenXor(PF_InData*, PF_ContextH) {
    return 0;
}
void PF_PenRestore(PF_InData*, PF_ContextH, long) {}

void PF_FrameRect(PF_InData*, PF_ContextH, PF_LRect* rect) {
    if (!drawing() || rect == nullptr) return;
    g_TUI_pDrawUtils->UI_RGBForeColor(g_TUI_pGuiAe, &kWhite, 1);
    outline(*rect);
    // The last argument is the pen width. Black at width 2 is still set when the function returns.
    g_TUI_pDrawUtils->UI_RGBForeColor(g_TUI_pGuiAe, &kBlack, 2);
    PF_LRect inner = *rect;
    PF_InsetRect(&inner, 1, 1);
    outline(inner);
}

void PF_InvertRect(PF_InData*, PF_ContextH, PF_LRect* rect) {
    if (!drawing() || rect == nullptr) return;
    TW_Rect r = twRect(*rect);
    // Nothing is inverted: white is filled first, then black one pixel inside, covering what was
    // there. A second call does not bring it back.
    g_TUI_pDrawUtils->UI_FillRect(g_TUI_pGuiAe, &r, &kWhite);
    PF_LRect inner = *rect;
    PF_InsetRect(&inner, 1, 1);
    r = twRect(inner);
    g_TUI_pDrawUtils->UI_FillRect(g_TUI_pGuiAe, &r, &kBlack);
}

RGBColor HostBackground() {
    int r = 0, g = 0, b = 0;
    if (g_TUI_pGuiAe == nullptr || g_TUI_pGuiAe->getAppColor(0, r, g, b) != 0)
        return kFallbackBackground;
    // Scales 8-bit components to 16 bits: 35 becomes 8960 and 255 becomes 65280.
    return {uint16_t(r * 256), uint16_t(g * 256), uint16_t(b * 256)};
}

void PF_EraseRect(PF_InData*, PF_OutData*, PF_ContextH, PF_LRect* rect) {
    if (!drawing() || rect == nullptr) return;
    const RGBColor b = HostBackground();
    const UI_Color bg{b.red, b.green, b.blue};
    TW_Rect r = twRect(*rect);
    g_TUI_pDrawUtils->UI_FillRect(g_TUI_pGuiAe, &r, &bg);
}

void PF_DrawString(PF_InData*, PF_ContextH, PF_LRect* rect, char* text, bool) {
    if (!drawing() || rect == nullptr) return;
    UI_Color white = kWhite;
    g_TUI_pDrawUtils->UI_DrawString(g_TUI_pGuiAe, short(rect->left), short(rect->bottom), text,
                                    nullptr, &white);
}

// Uses the event's callbacks, so it also works outside a draw event.
void PF_DrawInfoText(PF_EventCallbacks* callbacks, const char* text) {
    if (callbacks != nullptr && callbacks->info_draw_text != nullptr)
        callbacks->info_draw_text(callbacks->refcon, text, "");
}

// Negative amounts grow the rectangle. Nothing stops the edges from crossing when it is smaller
// than twice the inset.
bool PF_InsetRect(PF_LRect* rect, short dh, short dv) {
    rect->left += dh;
    rect->right -= dh;
    rect->top += dv;
    rect->bottom -= dv;
    return true;
}
void PF_OffsetRect(PF_LRect* rect, int dh, int dv) {
    rect->left += dh;
    rect->right += dh;
    rect->top += dv;
    rect->bottom += dv;
}
// All four edges count as inside.
bool PF_PtInRect(PF_Point point, const PF_LRect* rect) {
    return rect->left <= point.h && point.h <= rect->right && rect->top <= point.v &&
           point.v <= rect->bottom;
}

void PF_DrawPicture(PF_InData*, PF_ContextH, PF_LRect* rect, int picture) {
    const UI_ResourceImage* record = PictureRecord(picture);
    if (record == nullptr || !drawing() || rect == nullptr) return;
    TW_Rect r = twRect(*rect);
    // The cast is needed because the interface takes a non-const record.
    g_TUI_pDrawUtils->UI_DrawPicture(g_TUI_pGuiAe, &r, const_cast<UI_ResourceImage*>(record));
}

}  // namespace korv
