// The drawing interface of one custom-UI event and the drawing utilities that draw into it.
//
// PluginGui_AE_Impl knows the event, its window and the host's drawing surface; it lives for
// one event. PluginGui_DrawUtils is a stateless set of move/line/fill/string/picture calls
// that take a PluginGui_AE_Impl as an untyped drawing context. Lines are not drawn one by one:
// moves, lines and curves build one path, stroked with the current pen when the pen changes or
// the drawing ends.
#pragma once

#include <cstdint>

#include "framework/PluginHost.h"
#include "platform/sdk/drawbot_helpers.h"

class PluginGui_DrawUtilsApi;

class PluginGui_API {
  public:
    virtual void* GetUIDC() = 0;
    virtual void GetWindowRect(TW_Rect& rect) = 0;
    virtual void refreshUi() = 0;
    virtual uint32_t GetMouseDown() = 0;
    virtual void SetMouseDragHandled() = 0;
    virtual PluginGui_DrawUtilsApi* getDrawingUtils() = 0;
    virtual PluginGui_DrawUtilsApi* getDrawingUtilsApi() = 0;
    virtual void beginDraw() = 0;
    virtual void finishDraw() = 0;
    virtual void convertToScreenPosition(double x, double y, double& sx, double& sy) = 0;
    virtual void convertFromScreenPosition(double sx, double sy, double& x, double& y) = 0;
    virtual void setForegroundColor(void* dc, UI_Color const* colour, int);
    virtual bool isCurrentToolPointer() { return true; }
    virtual int forceUIUpdate() { return 0; }
    virtual int getError() { return 0; }
    virtual void flush() {}

  protected:
    ~PluginGui_API() = default;
};

class PluginGui_DrawUtilsApi {
  public:
    virtual void UI_DrawPicture(void* dc, TW_Rect* rect, UI_ResourceImage* image) = 0;
    virtual void UI_LineTo(void* dc, short x, short y) = 0;
    virtual void UI_MoveTo(void* dc, short x, short y) = 0;
    virtual void* UI_RGBForeColor(void* dc, UI_Color const* colour, int width) = 0;
    virtual void UI_DrawString(void* dc, int x, int y, char* text, UI_Color* other,
                               UI_Color* colour) = 0;
    virtual void UI_DrawPictureAlphaBlend(void* dc, TW_Rect* rect, UI_ResourceImage* image,
                                          UI_ResourceImage* mask) = 0;
    virtual void UI_FillRect(void* dc, TW_Rect* rect, UI_Color const* colour) = 0;
    virtual void UI_DrawPictureColorAlphaBlend(void* dc, TW_Rect* rect, UI_Color* colour,
                                               UI_ResourceImage* image, UI_ResourceImage* mask,
                                               int) = 0;
    virtual UI_ResourceImage* makeResource(int width, int height, unsigned char* pixels,
                                           unsigned char* alpha) = 0;
    virtual void freeResource(UI_ResourceImage* image) = 0;
    virtual void UI_DrawBezier(void* dc, double x0, double y0, double c1x, double c1y, double c2x,
                               double c2y, double x1, double y1) = 0;

  protected:
    ~PluginGui_DrawUtilsApi() = default;
};

class PluginGui_AE_Impl : public PluginGui_API {
  public:
    PluginGui_AE_Impl(PluginHost_API* host, PF_EventExtra* event);
    // Ends a drawing left open, releases the path, pen and font, and the drawing suites when
    // they were acquired: each acquisition is released once.
    ~PluginGui_AE_Impl();
    PluginGui_AE_Impl(const PluginGui_AE_Impl&) = delete;
    PluginGui_AE_Impl& operator=(const PluginGui_AE_Impl&) = delete;

    void* GetUIDC() override { return error_ == 0 ? this : nullptr; }
    void GetWindowRect(TW_Rect& rect) override;
    void refreshUi() override;
    uint32_t GetMouseDown() override;
    void SetMouseDragHandled() override;
    PluginGui_DrawUtilsApi* getDrawingUtils() override;
    PluginGui_DrawUtilsApi* getDrawingUtilsApi() override { return getDrawingUtils(); }
    // Throws DRAWBOT_Exception when the surface's state cannot be pushed; what it acquired is
    // released by the destructor then.
    void beginDraw() override;
    void finishDraw() override;
    void convertToScreenPosition(double x, double y, double& sx, double& sy) override;
    void convertFromScreenPosition(double sx, double sy, double& x, double& y) override;
    bool isCurrentToolPointer() override;
    int forceUIUpdate() override;
    int getError() override { return error_; }
    void flush() override;
    int getAppColor(int which, int& r, int& g, int& b);

  private:
    friend class PluginGui_DrawUtils;
    // Strokes a pending path with the current pen and releases both; then a new pen of
    // `colour` (none when null).
    void changePen(UI_Color const* colour, int width);
    bool ensurePath();
    void releaseObject(DRAWBOT_ObjectRef& ref);
    bool drawing() const { return surface_ != nullptr && suitesHeld_; }

    PluginHost_AE_Impl* host_;
    PF_EventExtra* event_;
    DRAWBOT_Suites suites_{};
    bool suitesHeld_ = false;
    DRAWBOT_DrawRef drawRef_ = nullptr;
    DRAWBOT_SurfaceRef surface_ = nullptr;
    DRAWBOT_SupplierRef supplier_ = nullptr;
    DRAWBOT_PathRef path_ = nullptr;
    DRAWBOT_PenRef pen_ = nullptr;
    DRAWBOT_FontRef font_ = nullptr;
    DRAWBOT_SaveAndRestoreStateStack* stateStack_ = nullptr;
    float currentX_ = 0, currentY_ = 0;
    int32_t error_ = 0;
};

class PluginGui_DrawUtils : public PluginGui_DrawUtilsApi {
  public:
    // The one instance of the process.
    static PluginGui_DrawUtils* instance();

    void UI_DrawPicture(void* dc, TW_Rect* rect, UI_ResourceImage* image) override;
    void UI_LineTo(void* dc, short x, short y) override;
    void UI_MoveTo(void* dc, short x, short y) override;
    void* UI_RGBForeColor(void* dc, UI_Color const* colour, int width) override;
    void UI_DrawString(void* dc, int x, int y, char* text, UI_Color* other,
                       UI_Color* colour) override;
    void UI_DrawPictureAlphaBlend(void* dc, TW_Rect* rect, UI_ResourceImage* image,
                                  UI_ResourceImage* mask) override;
    void UI_FillRect(void* dc, TW_Rect* rect, UI_Color const* colour) override;
    void UI_DrawPictureColorAlphaBlend(void* dc, TW_Rect* rect, UI_Color* colour,
                                       UI_ResourceImage* image, UI_ResourceImage* mask,
                                       int) override;
    // A record over the caller's pixels (not copied, not owned); byte 3 of every pixel becomes
    // byte 0 of the pixel, or of the alpha buffer's entry when one is given. Null for a size
    // that is not positive or too large.
    UI_ResourceImage* makeResource(int width, int height, unsigned char* pixels,
                                   unsigned char* alpha) override;
    void freeResource(UI_ResourceImage* image) override;
    void UI_DrawBezier(void* dc, double x0, double y0, double c1x, double c1y, double c2x,
                       double c2y, double x1, double y1) override;

  private:
    void drawImage(void* dc, TW_Rect* rect, UI_ResourceImage* image, DRAWBOT_PixelLayout layout);
    void* unused_ = nullptr;
};
