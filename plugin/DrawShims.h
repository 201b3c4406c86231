// The effect's small drawing vocabulary (move, line, frame, invert, erase, string, picture)
// over the drawing interface of the draw event in progress, and the 28 built-in button
// pictures of the tool grids. Outside a draw event every drawing call is silent.
#pragma once

#include <cstdint>

#include "framework/PluginGui.h"
#include "platform/os/types.h"
#include "platform/sdk/pf_extras.h"

inline constexpr int kKorvPictureCount = 28;
inline constexpr int kKorvPictureSide = 50;
inline constexpr int kKorvPictureBytes = kKorvPictureSide * kKorvPictureSide * 4;

namespace korv {

void TUI_setAEGui(PluginGui_AE_Impl* gui);
void TUI_setDrawingUtils(PluginGui_DrawUtilsApi* utils);
PluginGui_AE_Impl* TUI_getTUIAEGui();
PluginGui_DrawUtilsApi* TUI_getDrawingUtils();

// Sets both drawing globals for its scope and clears them when it ends, however it ends.
class DrawingScope {
  public:
    DrawingScope(PluginGui_AE_Impl* gui, PluginGui_DrawUtilsApi* utils);
    ~DrawingScope();
    DrawingScope(const DrawingScope&) = delete;
    DrawingScope& operator=(const DrawingScope&) = delete;
};

void PF_MoveTo(PF_InData*, PF_ContextH, short x, short y);
void PF_LineTo(PF_InData*, PF_ContextH, short x, short y);
void PF_RGBForeColor(PF_InData*, PF_ContextH, RGBColor const* colour, bool = false);
void PF_GetForeColor(PF_InData*, PF_ContextH, RGBColor* colour);
int PF_PenXor(PF_InData*, PF_ContextH);
void PF_PenRestore(PF_InData*, PF_ContextH, long);
// White 1-pixel outline, then a black 2-pixel outline one pixel inside.
void PF_FrameRect(PF_InData*, PF_ContextH, PF_LRect* rect);
// A white 1-pixel frame around a black inside.
void PF_InvertRect(PF_InData*, PF_ContextH, PF_LRect* rect);
// The host's background colour (a mid grey when the host cannot say).
void PF_EraseRect(PF_InData*, PF_OutData*, PF_ContextH, PF_LRect* rect);
// White text with its origin at (left, bottom).
void PF_DrawString(PF_InData*, PF_ContextH, PF_LRect* rect, char* text, bool = false);
void PF_DrawInfoText(PF_EventCallbacks* callbacks, const char* text);
bool PF_InsetRect(PF_LRect* rect, short dh, short dv);
void PF_OffsetRect(PF_LRect* rect, int dh, int dv);
bool PF_PtInRect(PF_Point point, const PF_LRect* rect);
// Built-in picture 0..27 with its top-left corner at the rectangle's; others draw nothing.
void PF_DrawPicture(PF_InData*, PF_ContextH, PF_LRect* rect, int picture);

// The background colour PF_EraseRect uses, on the 16-bit scale.
RGBColor HostBackground();

// The stored picture table: 28 pictures of 50 x 50, rows bottom first, blue, green, red,
// alpha. Built on first use; it is the form PF_DrawPicture converts from.
const uint8_t* StoredPictures();
// The converted record of picture i (alpha, red, green, blue; rows top first), or null.
const UI_ResourceImage* PictureRecord(int i);

}  // namespace korv
