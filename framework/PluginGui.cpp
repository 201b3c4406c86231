#include "framework/PluginGui.h"

#include <cstring>
#include <limits>
#include <new>

#include "framework/Fixed16.h"
#include "platform/sdk/aefx_suites.h"

namespace {

constexpr const char* kAppAcquireText = "Failed to acquire PFAppSuite4.";
constexpr const char* kAppReleaseText = "Failed to release PFAppSuite4.";
constexpr size_t kTextBytes = 1023;  // UTF-16 output, with its NUL

DRAWBOT_ColorRGBA drawbotColour(const UI_Color& c) {
    return {float(c.red) / 65535.0f, float(c.green) / 65535.0f, float(c.blue) / 65535.0f, 1.0f};
}

PluginGui_AE_Impl* asGui(void* dc) {
    return static_cast<PluginGui_AE_Impl*>(dc);
}

}  // namespace

void PluginGui_API::setForegroundColor(void* dc, UI_Color const* colour, int) {
    getDrawingUtils()->UI_RGBForeColor(dc, colour, 2);
}

PluginGui_AE_Impl::PluginGui_AE_Impl(PluginHost_API* host, PF_EventExtra* event)
    : host_(host != nullptr ? host->getAEHost() : nullptr), event_(event) {}

PluginGui_AE_Impl::~PluginGui_AE_Impl() {
    delete stateStack_;  // pops what beginDraw pushed, when finishDraw did not
    stateStack_ = nullptr;
    releaseObject(path_);
    releaseObject(pen_);
    releaseObject(font_);
    if (suitesHeld_) AEFX_ReleaseDrawbotSuites(host_->inData(), host_->outData(), &suites_);
    suitesHeld_ = false;
}

void PluginGui_AE_Impl::releaseObject(DRAWBOT_ObjectRef& ref) {
    if (ref != nullptr && suitesHeld_ && suites_.supplier_suiteP != nullptr)
        suites_.supplier_suiteP->ReleaseObject(ref);
    ref = nullptr;
}

void PluginGui_AE_Impl::GetWindowRect(TW_Rect& rect) {
    const PF_Rect& f = event_->effect_win.current_frame;
    rect = {int16_t(f.top), int16_t(f.left), int16_t(f.bottom), int16_t(f.right)};
}

void PluginGui_AE_Impl::refreshUi() {
    if (host_ != nullptr && host_->outData() != nullptr)
        host_->outData()->out_flags |= PF_OutFlag_REFRESH_UI;
}

uint32_t PluginGui_AE_Impl::GetMouseDown() {
    const PF_Point p = event_->u.do_click.screen_point;
    event_->u.do_click.continue_refcon[1] = p.h;
    return (uint32_t(p.h) << 16) | (uint32_t(p.v) & 0xFFFFu);
}

void PluginGui_AE_Impl::SetMouseDragHandled() {
    event_->u.do_click.send_drag = 1;
    event_->evt_out_flags = PF_EO_HANDLED_EVENT;
}

PluginGui_DrawUtilsApi* PluginGui_AE_Impl::getDrawingUtils() {
    return PluginGui_DrawUtils::instance();
}

void PluginGui_AE_Impl::beginDraw() {
    error_ = 0;
    if (host_ == nullptr || suitesHeld_) return;
    PF_InData* in = host_->inData();
    PF_OutData* out = host_->outData();
    error_ = AEFX_AcquireDrawbotSuites(in, out, &suites_);
    if (error_ != 0) return;
    suitesHeld_ = true;
    void* s = nullptr;
    error_ = AEFX_AcquireSuite(in, out, kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion1,
                               nullptr, &s);
    if (error_ == 0 && s != nullptr) {
        error_ = static_cast<PF_EffectCustomUISuite1*>(s)->PF_GetDrawingReference(event_->contextH,
                                                                                  &drawRef_);
        AEFX_ReleaseSuite(in, out, kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion1, nullptr);
    }
    if (drawRef_ == nullptr) return;
    error_ = suites_.drawbot_suiteP->GetSupplier(drawRef_, &supplier_);
    if (error_ == 0) error_ = suites_.drawbot_suiteP->GetSurface(drawRef_, &surface_);
    if (error_ != 0 || surface_ == nullptr) {
        surface_ = nullptr;
        return;
    }
    error_ = suites_.surface_suiteP->SetAntiAliasPolicy(surface_, kDRAWBOT_AntiAliasPolicy_High);
    stateStack_ = new DRAWBOT_SaveAndRestoreStateStack(suites_.surface_suiteP, surface_);
}

void PluginGui_AE_Impl::finishDraw() {
    changePen(nullptr, 1);
    delete stateStack_;
    stateStack_ = nullptr;
}

void PluginGui_AE_Impl::changePen(UI_Color const* colour, int width) {
    if (!drawing()) return;
    if (path_ != nullptr && pen_ != nullptr) {
        error_ = suites_.surface_suiteP->StrokePath(surface_, pen_, path_);
        releaseObject(path_);
    }
    releaseObject(pen_);
    if (colour != nullptr) {
        const DRAWBOT_ColorRGBA c = drawbotColour(*colour);
        error_ = suites_.supplier_suiteP->NewPen(supplier_, &c, float(width), &pen_);
        if (error_ != 0) pen_ = nullptr;
    }
}

bool PluginGui_AE_Impl::ensurePath() {
    if (!drawing()) return false;
    if (path_ != nullptr) return true;
    error_ = suites_.supplier_suiteP->NewPath(supplier_, &path_);
    if (error_ != 0 || path_ == nullptr) {
        path_ = nullptr;
        return false;
    }
    suites_.path_suiteP->MoveTo(path_, currentX_, currentY_);
    return true;
}

namespace {

// Window point (16.16, rounded half away from zero) through the event's mapping callbacks.
PF_FixedPoint toFixed(double x, double y) {
    return {TWS::fixedRounded(x), TWS::fixedRounded(y)};
}

}  // namespace

void PluginGui_AE_Impl::convertToScreenPosition(double x, double y, double& sx, double& sy) {
    PF_InData* in = host_->inData();
    PF_FixedPoint p = toFixed(x * in->width, y * in->height);
    PF_EventCallbacks& cb = event_->cbs;
    if ((*event_->contextH)->w_type == PF_Window_COMP && cb.layer_to_comp)
        cb.layer_to_comp(cb.refcon, event_->contextH, in->current_time, A_long(in->time_scale), &p);
    if (cb.source_to_frame) cb.source_to_frame(cb.refcon, event_->contextH, &p);
    sx = p.x / 65536.0;
    sy = p.y / 65536.0;
}

void PluginGui_AE_Impl::convertFromScreenPosition(double sx, double sy, double& x, double& y) {
    PF_InData* in = host_->inData();
    PF_FixedPoint p = toFixed(sx, sy);
    PF_EventCallbacks& cb = event_->cbs;
    if (cb.frame_to_source) cb.frame_to_source(cb.refcon, event_->contextH, &p);
    if ((*event_->contextH)->w_type == PF_Window_COMP && cb.comp_to_layer)
        cb.comp_to_layer(cb.refcon, event_->contextH, in->current_time, A_long(in->time_scale), &p);
    x = in->width != 0 ? (p.x / 65536.0) / in->width : 0.0;
    y = in->height != 0 ? (p.y / 65536.0) / in->height : 0.0;
}

bool PluginGui_AE_Impl::isCurrentToolPointer() {
    PF_InData* in = host_->inData();
    if (in->appl_id == PF_ApplId_PREMIERE || in->version.major < 12 || in->pica_basicP == nullptr)
        return true;
    const void* s = nullptr;
    if (in->pica_basicP->AcquireSuite(kAEPluginHelperSuite, kAEPluginHelperSuiteVersion1, &s) !=
            0 ||
        s == nullptr)
        return true;
    PF_SuiteTool tool = PF_SuiteTool_ARROW;
    const PF_Err err = static_cast<const PF_HelperSuite1*>(s)->PF_GetCurrentTool(&tool);
    // Released whether or not the query worked: an acquisition is always given back.
    in->pica_basicP->ReleaseSuite(kAEPluginHelperSuite, kAEPluginHelperSuiteVersion1);
    return err != PF_Err_NONE || tool == PF_SuiteTool_ARROW;
}

int PluginGui_AE_Impl::forceUIUpdate() {
    PF_InData* in = host_->inData();
    PF_OutData* out = host_->outData();
    void* s = nullptr;
    const int err =
        AEFX_AcquireSuite(in, out, kPFAppSuite, kPFAppSuiteVersion6, kAppAcquireText, &s);
    if (err == PF_Err_NONE && s != nullptr) {
        static_cast<PF_AppSuite6*>(s)->PF_InvalidateRect(event_->contextH, nullptr);
        AEFX_ReleaseSuite(in, out, kPFAppSuite, kPFAppSuiteVersion6, kAppReleaseText);
    }
    return err;
}

void PluginGui_AE_Impl::flush() {
    if (drawing()) suites_.surface_suiteP->Flush(surface_);
}

int PluginGui_AE_Impl::getAppColor(int which, int& r, int& g, int& b) {
    return host_ != nullptr ? host_->getAppColor(which, r, g, b) : 1;
}

// ---- drawing utilities -----------------------------------------------------------------------

PluginGui_DrawUtils* PluginGui_DrawUtils::instance() {
    static PluginGui_DrawUtils utils;
    return &utils;
}

void PluginGui_DrawUtils::UI_MoveTo(void* dc, short x, short y) {
    PluginGui_AE_Impl* g = asGui(dc);
    if (g == nullptr || !g->ensurePath()) return;
    g->suites_.path_suiteP->MoveTo(g->path_, float(x), float(y));
    g->currentX_ = x;
    g->currentY_ = y;
}

void PluginGui_DrawUtils::UI_LineTo(void* dc, short x, short y) {
    PluginGui_AE_Impl* g = asGui(dc);
    if (g == nullptr || !g->ensurePath()) return;
    g->suites_.path_suiteP->LineTo(g->path_, float(x), float(y));
    g->currentX_ = x;
    g->currentY_ = y;
}

void PluginGui_DrawUtils::UI_DrawBezier(void* dc, double x0, double y0, double c1x, double c1y,
                                        double c2x, double c2y, double x1, double y1) {
    PluginGui_AE_Impl* g = asGui(dc);
    if (g == nullptr || !g->ensurePath()) return;
    g->suites_.path_suiteP->MoveTo(g->path_, float(x0), float(y0));
    g->suites_.path_suiteP->BezierTo(g->path_, float(c1x), float(c1y), float(c2x), float(c2y),
                                     float(x1), float(y1));
    g->currentX_ = float(x1);
    g->currentY_ = float(y1);
}

void* PluginGui_DrawUtils::UI_RGBForeColor(void* dc, UI_Color const* colour, int width) {
    PluginGui_AE_Impl* g = asGui(dc);
    if (g == nullptr) return nullptr;
    g->changePen(colour, width);
    return g->pen_;
}

void PluginGui_DrawUtils::UI_FillRect(void* dc, TW_Rect* rect, UI_Color const* colour) {
    PluginGui_AE_Impl* g = asGui(dc);
    if (g == nullptr || rect == nullptr || colour == nullptr || !g->drawing()) return;
    auto& s = g->suites_;
    DRAWBOT_PathRef path = nullptr;
    DRAWBOT_BrushRef brush = nullptr;
    const DRAWBOT_ColorRGBA c = drawbotColour(*colour);
    g->error_ = s.supplier_suiteP->NewPath(g->supplier_, &path);
    if (g->error_ == 0) g->error_ = s.supplier_suiteP->NewBrush(g->supplier_, &c, &brush);
    if (g->error_ == 0) {
        const DRAWBOT_RectF32 r{float(rect->left), float(rect->top),
                                float(rect->right - rect->left), float(rect->bottom - rect->top)};
        s.path_suiteP->AddRect(path, &r);
        g->error_ = s.surface_suiteP->FillPath(g->surface_, brush, path, kDRAWBOT_FillType_Winding);
    }
    if (brush != nullptr) s.supplier_suiteP->ReleaseObject(brush);
    if (path != nullptr) s.supplier_suiteP->ReleaseObject(path);
}

void PluginGui_DrawUtils::UI_DrawString(void* dc, int x, int y, char* text, UI_Color*,
                                        UI_Color* colour) {
    PluginGui_AE_Impl* g = asGui(dc);
    if (g == nullptr || text == nullptr || !g->drawing()) return;
    auto& s = g->suites_;
    DRAWBOT_Boolean supports = 0;
    if (s.supplier_suiteP->SupportsText(g->supplier_, &supports) != 0 || !supports) return;
    if (g->font_ == nullptr) {
        float size = 0;
        if (s.supplier_suiteP->GetDefaultFontSize(g->supplier_, &size) != 0) return;
        if (s.supplier_suiteP->NewDefaultFont(g->supplier_, size, &g->font_) != 0) {
            g->font_ = nullptr;
            return;
        }
    }
    DRAWBOT_UTF16Char wide[kTextBytes / sizeof(DRAWBOT_UTF16Char) + 1];
    size_t n = 0;
    for (; text[n] != 0 && n + 1 < sizeof wide / sizeof wide[0]; ++n)
        wide[n] = DRAWBOT_UTF16Char(static_cast<unsigned char>(text[n]));
    wide[n] = 0;
    const UI_Color white{65535, 65535, 65535};
    const DRAWBOT_ColorRGBA c = drawbotColour(colour != nullptr ? *colour : white);
    DRAWBOT_BrushRef brush = nullptr;
    g->error_ = s.supplier_suiteP->NewBrush(g->supplier_, &c, &brush);
    if (g->error_ != 0 || brush == nullptr) return;
    const DRAWBOT_PointF32 origin{float(x), float(y)};
    g->error_ = s.surface_suiteP->DrawString(g->surface_, brush, g->font_, wide, &origin,
                                             kDRAWBOT_TextAlignment_Left,
                                             kDRAWBOT_TextTruncation_None, 0.0f);
    s.supplier_suiteP->ReleaseObject(brush);
}

void PluginGui_DrawUtils::drawImage(void* dc, TW_Rect* rect, UI_ResourceImage* image,
                                    DRAWBOT_PixelLayout layout) {
    PluginGui_AE_Impl* g = asGui(dc);
    if (g == nullptr || rect == nullptr || image == nullptr || image->data == nullptr ||
        !g->drawing())
        return;
    auto& s = g->suites_;
    DRAWBOT_ImageRef img = nullptr;
    g->error_ = s.supplier_suiteP->NewImageFromBuffer(g->supplier_, image->width, image->height,
                                                      image->width * 4, layout, image->data, &img);
    if (g->error_ != 0 || img == nullptr) return;
    const DRAWBOT_PointF32 origin{float(rect->left), float(rect->top)};
    g->error_ = s.surface_suiteP->DrawImage(g->surface_, img, &origin, 1.0f);
    s.supplier_suiteP->ReleaseObject(img);
}

void PluginGui_DrawUtils::UI_DrawPicture(void* dc, TW_Rect* rect, UI_ResourceImage* image) {
    drawImage(dc, rect, image, kDRAWBOT_PixelLayout_32RGB);
}

void PluginGui_DrawUtils::UI_DrawPictureAlphaBlend(void* dc, TW_Rect* rect, UI_ResourceImage* image,
                                                   UI_ResourceImage*) {
    drawImage(dc, rect, image, kDRAWBOT_PixelLayout_32ARGB_Premul);
}

void PluginGui_DrawUtils::UI_DrawPictureColorAlphaBlend(void* dc, TW_Rect* rect, UI_Color* colour,
                                                        UI_ResourceImage* image,
                                                        UI_ResourceImage* mask, int) {
    UI_FillRect(dc, rect, colour);
    UI_DrawPictureAlphaBlend(dc, rect, image, mask);
}

UI_ResourceImage* PluginGui_DrawUtils::makeResource(int width, int height, unsigned char* pixels,
                                                    unsigned char* alpha) {
    if (width <= 0 || height <= 0 || pixels == nullptr) return nullptr;
    if (size_t(width) > std::numeric_limits<size_t>::max() / 4 / size_t(height)) return nullptr;
    auto* r = new (std::nothrow) UI_ResourceImage;
    if (r == nullptr) return nullptr;
    r->width = width;
    r->height = height;
    r->data = pixels;
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i)
        pixels[i * 4 + 3] = alpha != nullptr ? alpha[i * 4] : pixels[i * 4];
    return r;
}

void PluginGui_DrawUtils::freeResource(UI_ResourceImage* image) {
    if (image == nullptr) return;
    delete[] image->owned;
    delete image;
}
