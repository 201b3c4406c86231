// The basic suite and every suite it serves, the drawing suites included.
#include <cstring>

#include "host/host_impl.h"

namespace korv::host {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;
// The PF error code doubles as the failure value of the functions here that return SPErr, so a
// plug-in sees the same code from the basic suite, the drawing suites and the PF suites.
constexpr SPErr kBad = PF_Err_BAD_CALLBACK_PARAM;

// The version is part of the key, so each version of a suite is booked on its own: name "A" gives
// "A v1" and "A v2", and releasing one does not balance an acquire of the other. The name must not
// be null, since std::string cannot be built from a null pointer; both callers test it first.
std::string suiteKey(const char* name, A_long version) {
    return std::string(name) + " v" + std::to_string(version);
}

// ---- basic suite --------------------------------------------------------------------------

SPErr acquireSuite(const char* name, A_long version, const void** suite) {
    // Cleared before the checks, so that each failing path leaves a null suite pointer instead of
    // whatever the plug-in had there.
    if (suite) *suite = nullptr;
    Host::Impl* h = liveHost();
    if (!h || !name || !suite) return kBad;
    Lock guard(h->mutex);
    // The lookup comes before the refusal list, and a refusal just drops the result. A refused
    // suite and an unknown one therefore take the same path below: same count, same error code.
    const void* found = h->suiteFor(name, version);
    // The match is on the name alone, so one entry refuses every version of that suite.
    for (const auto& refused : h->opt.refusedSuites)
        if (refused == name) found = nullptr;
    if (!found) {
        h->ledger.count(&CallTotals::suitesRefused);
        return kSPSuiteNotFoundError;
    }
    // Booked only once the suite is certain to be handed out; a refused request must not leave an
    // entry that the plug-in has no reason to release.
    h->ledger.suiteAcquired(suiteKey(name, version));
    *suite = found;
    return kSPNoError;
}

SPErr releaseSuite(const char* name, A_long version) {
    Host::Impl* h = liveHost();
    if (!h || !name) return kBad;
    // The key must be built exactly as in acquireSuite. A release with the right name but another
    // version than the one acquired is looked up under a different key.
    if (!h->ledger.suiteReleased(suiteKey(name, version))) {
        h->ledger.misuse("release of " + suiteKey(name, version) + " that is not held");
        return kSPSuiteNotFoundError;
    }
    return kSPNoError;
}

// A null string equals nothing, not even another null, which also keeps strcmp from being called
// on a null pointer.
A_Boolean isEqual(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}
// Fails for every size, but still nulls the output so that the plug-in does not go on with a stale
// pointer.
SPErr allocateBlock(size_t, void** block) {
    if (block) *block = nullptr;
    return kBad;  // block memory is not served: the plug-in uses handles
}
SPErr freeBlock(void*) {
    return kBad;
}
SPErr reallocateBlock(void*, size_t, void** block) {
    if (block) *block = nullptr;
    return kBad;
}
SPErr undefinedCB() {
    return kBad;
}

// ---- world and pixel-format suites --------------------------------------------------------

PF_Err suiteNewWorld(PF_ProgPtr ref, A_long w, A_long h, PF_Boolean clear, PF_PixelFormat format,
                     PF_EffectWorld* world) {
    // The effect reference picks the host. The suite's argument order differs from newWorld's:
    // here clear comes before format, there it comes after, and the PF_Boolean becomes a bool on
    // the way.
    Host::Impl* host = hostFor(ref);
    if (!host || !world) return PF_Err_BAD_CALLBACK_PARAM;
    return host->newWorld(w, h, format, clear != 0, world);
}
PF_Err suiteDisposeWorld(PF_ProgPtr ref, PF_EffectWorld* world) {
    Host::Impl* host = hostFor(ref);
    if (!host) return PF_Err_BAD_CALLBACK_PARAM;
    // The second argument tells disposeWorld by which route the call came in.
    return host->disposeWorld(world, "PF_DisposeWorld");
}
PF_Err suitePixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
    // This call carries no effect reference, so the host can only be found through liveHost().
    Host::Impl* host = liveHost();
    if (!host || !world || !format) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(host->mutex);
    *format = host->formatOf(world);
    return PF_Err_NONE;
}
// Checks the reference and drops the format: nothing is recorded, so a call here does not change
// what suitePixelFormat reports.
PF_Err addPixelFormat(PF_ProgPtr ref, PF_PixelFormat) {
    return hostFor(ref) ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}
PF_Err clearPixelFormats(PF_ProgPtr ref) {
    return hostFor(ref) ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}

// ---- colour, app, custom UI, helper, parameter utilities ---------------------------------

PF_Err floatColor(PF_ProgPtr ref, const PF_ParamDef* def, PF_PixelFloat* out) {
    // The type test must precede the read below: u is shared by all parameter types, and cd holds
    // a colour only when param_type is PF_Param_COLOR.
    if (!hostFor(ref) || !def || !out || def->param_type != PF_Param_COLOR)
        return PF_Err_BAD_CALLBACK_PARAM;
    // Reads the definition that the caller passed, not the host's stored parameter. The channels
    // go into the result in the order alpha, red, green, blue.
    const PF_Pixel& c = def->u.cd.value;
    *out = PF_PixelFloat{toFloat(c.alpha), toFloat(c.red), toFloat(c.green), toFloat(c.blue)};
    return PF_Err_NONE;
}

PF_Err appColor(PF_App_ColorType type, PF_App_Color* out) {
    Host::Impl* h = liveHost();
    if (!h || !out) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    // A colour type that the options do not list is an error, not a default colour, and the output
    // is then left untouched.
    auto it = h->opt.appColors.find(type);
    if (it == h->opt.appColors.end()) return PF_Err_BAD_CALLBACK_PARAM;
    *out = it->second;
    return PF_Err_NONE;
}
// The background is answered with the options' entry for PF_App_Color_FRAME, so it fails when the
// options lack that entry.
PF_Err appBgColor(PF_App_Color* out) {
    return appColor(PF_App_Color_FRAME, out);
}
PF_Err appLanguage(A_char* tag) {
    if (!tag) return PF_Err_BAD_CALLBACK_PARAM;
    // Writes six bytes, five characters and the terminator, so the caller's buffer must hold at
    // least that many.
    std::strcpy(tag, "en_US");
    return PF_Err_NONE;
}
PF_Err setCursor(PF_CursorType cursor) {
    Host::Impl* h = liveHost();
    if (!h) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    h->drawLog.cursors.push_back(cursor);
    return PF_Err_NONE;
}
PF_Err isRenderEngine(PF_Boolean* out) {
    if (!out) return PF_Err_BAD_CALLBACK_PARAM;
    *out = 0;
    return PF_Err_NONE;
}
PF_Err getMouse(PF_Point* out) {
    Host::Impl* h = liveHost();
    if (!h || !out) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    *out = h->opt.mouse;
    return PF_Err_NONE;
}
// Counts the request and ignores the rectangle. The context is tested for null but, unlike in
// drawingReference, not matched against the host's own contexts.
PF_Err invalidateRect(PF_ContextH context, const PF_Rect*) {
    Host::Impl* h = liveHost();
    if (!h || !context) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    ++h->drawLog.invalidations;
    return PF_Err_NONE;
}
// Local and global coordinates are the same here: a point (5, 7) comes back as (5, 7).
PF_Err localToGlobal(const PF_Point* local, PF_Point* global) {
    if (!local || !global) return PF_Err_BAD_CALLBACK_PARAM;
    *global = *local;
    return PF_Err_NONE;
}

// A context handle is the address of one of the host's contextPtrs slots, so it is recognised by
// address and not dereferenced. The loop variable has to be a reference, because the address of a
// copy would match nothing.
bool isOurContext(Host::Impl* h, PF_ContextH context) {
    for (auto& p : h->contextPtrs)
        if (context == &p) return true;
    return false;
}

// A drawing reference exists only during a draw event.
PF_Err drawingReference(const PF_ContextH context, DRAWBOT_DrawRef* ref) {
    if (ref) *ref = nullptr;
    Host::Impl* h = liveHost();
    if (!h || !ref) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    // The drawing flag and the context are both required: a context of this host is still refused
    // between draw events.
    if (!h->drawing || !isOurContext(h, context)) return PF_Err_BAD_CALLBACK_PARAM;
    *ref = reinterpret_cast<DRAWBOT_DrawRef>(&h->drawRefToken);
    return PF_Err_NONE;
}

// The tool is written before the configured error is returned, so a caller that gets an error also
// finds a value in the output.
PF_Err currentTool(PF_SuiteTool* tool) {
    Host::Impl* h = liveHost();
    if (!h || !tool) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    *tool = h->opt.currentTool;
    return h->opt.currentToolError;
}

// The host applies the presentation fields; the values stay as they are.
PF_Err updateParamUI(PF_ProgPtr ref, PF_ParamIndex index, const PF_ParamDef* def) {
    Host::Impl* h = hostFor(ref);
    if (!h || !def) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    // Valid indices run from 0 to size - 1: with four parameters stored, 3 is accepted, while 4
    // and -1 are booked as misuse. The size is cast to A_long so that the comparison stays signed.
    if (index < 0 || index >= A_long(h->store.size())) {
        h->ledger.misuse("PF_UpdateParamUI of index " + std::to_string(index) +
                         " outside the array");
        return PF_Err_INVALID_INDEX;
    }
    // Searches the whole fixed-size array for a zero byte without running past its end, as strlen
    // could. This must come before the name is stored, since later readers may treat it as a C
    // string.
    if (std::memchr(def->name, 0, sizeof def->name) == nullptr) {
        h->ledger.misuse("PF_UpdateParamUI with a name that is not NUL-terminated");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Reached only after the checks above, so rejected calls show up as misuse and appear neither
    // in this count nor in uiUpdates.
    h->ledger.count(&CallTotals::paramUIUpdates);
    h->uiUpdates.push_back(ParamUIUpdate{index, *def});
    PF_ParamDef& stored = h->store[size_t(index)];
    // Only the two flag fields and the name are taken over. Whatever else the plug-in changed in
    // its definition stays out of the stored parameter.
    stored.ui_flags = def->ui_flags;
    stored.flags = def->flags;
    std::memcpy(stored.name, def->name, sizeof stored.name);
    return PF_Err_NONE;
}

// ---- drawing suites -------------------------------------------------------------------------

SPErr newObject(DrawObject::Kind kind, DRAWBOT_ObjectRef* out, DrawObject** made) {
    Host::Impl* h = liveHost();
    if (!h || !out) return kBad;
    Lock guard(h->mutex);
    auto* obj = new DrawObject(kind);
    // Membership in this set is what makes a reference alive: object(), retainObject() and
    // releaseObject() look the address up here before they touch the object.
    h->drawObjects.insert(obj);
    *out = reinterpret_cast<DRAWBOT_ObjectRef>(obj);
    if (made) *made = obj;
    return kSPNoError;
}

// The supplier reference is the address of a token inside the live host. The token's value plays
// no part, so a reference from another host does not match.
bool isSupplier(Host::Impl* h, DRAWBOT_SupplierRef s) {
    return s == reinterpret_cast<DRAWBOT_SupplierRef>(&h->supplierToken);
}

SPErr getSupplier(DRAWBOT_DrawRef ref, DRAWBOT_SupplierRef* out) {
    Host::Impl* h = liveHost();
    if (!h || !out || ref != reinterpret_cast<DRAWBOT_DrawRef>(&h->drawRefToken)) return kBad;
    *out = reinterpret_cast<DRAWBOT_SupplierRef>(&h->supplierToken);
    return kSPNoError;
}
// Hands out the same address on each call. Whether a draw event is in progress is tested by
// surfaceHost at each surface operation, not here.
SPErr getSurface(DRAWBOT_DrawRef ref, DRAWBOT_SurfaceRef* out) {
    Host::Impl* h = liveHost();
    if (!h || !out || ref != reinterpret_cast<DRAWBOT_DrawRef>(&h->drawRefToken)) return kBad;
    *out = reinterpret_cast<DRAWBOT_SurfaceRef>(&h->surfaceToken);
    return kSPNoError;
}

SPErr newPen(DRAWBOT_SupplierRef s, const DRAWBOT_ColorRGBA* color, float size,
             DRAWBOT_PenRef* out) {
    Host::Impl* h = liveHost();
    if (!h || !color || !isSupplier(h, s)) return kBad;
    DrawObject* obj = nullptr;
    SPErr err = newObject(DrawObject::kPen, out, &obj);
    // The comma keeps both assignments under the one condition; obj is still null when newObject
    // failed. The size reappears as penWidth when a path is stroked.
    if (!err) obj->color = *color, obj->size = size;
    return err;
}
SPErr newBrush(DRAWBOT_SupplierRef s, const DRAWBOT_ColorRGBA* color, DRAWBOT_BrushRef* out) {
    Host::Impl* h = liveHost();
    if (!h || !color || !isSupplier(h, s)) return kBad;
    DrawObject* obj = nullptr;
    SPErr err = newObject(DrawObject::kBrush, out, &obj);
    if (!err) obj->color = *color;
    return err;
}
// Text is reported as supported whatever supplier is passed; the reference is not examined.
SPErr supportsText(DRAWBOT_SupplierRef, DRAWBOT_Boolean* out) {
    if (!out) return kBad;
    *out = 1;
    return kSPNoError;
}
SPErr defaultFontSize(DRAWBOT_SupplierRef, float* out) {
    if (!out) return kBad;
    *out = 12.0f;
    return kSPNoError;
}
SPErr newDefaultFont(DRAWBOT_SupplierRef s, float size, DRAWBOT_FontRef* out) {
    Host::Impl* h = liveHost();
    if (!h || !isSupplier(h, s)) return kBad;
    DrawObject* obj = nullptr;
    SPErr err = newObject(DrawObject::kFont, out, &obj);
    if (!err) obj->size = size;
    return err;
}
SPErr newImage(DRAWBOT_SupplierRef s, int width, int height, int rowBytes,
               DRAWBOT_PixelLayout layout, const void* data, DRAWBOT_ImageRef* out) {
    Host::Impl* h = liveHost();
    // A row may be padded but not shorter than its pixels: at width 3, rowBytes must be at least
    // 12. Since width is positive here, this also rules out zero and negative row sizes.
    if (!h || !isSupplier(h, s) || !data || width <= 0 || height <= 0 || rowBytes < width * 4)
        return kBad;
    DrawObject* obj = nullptr;
    SPErr err = newObject(DrawObject::kImage, out, &obj);
    if (!err) {
        obj->width = width, obj->height = height, obj->layout = layout;
        // Kept packed (4 bytes a pixel) so that a drawing can be rasterised later.
        const auto* src = static_cast<const uint8_t*>(data);
        // For a 3 x 2 image with rowBytes 16 this gives 24 bytes. Row 1 is read from offset 16 and
        // written at offset 12, which drops the four padding bytes. The sizes are widened to
        // size_t before they are multiplied.
        obj->pixels.resize(size_t(width) * size_t(height) * 4);
        for (int y = 0; y < height; ++y)
            std::memcpy(obj->pixels.data() + size_t(y) * size_t(width) * 4,
                        src + size_t(y) * size_t(rowBytes), size_t(width) * 4);
    }
    return err;
}
SPErr newPath(DRAWBOT_SupplierRef s, DRAWBOT_PathRef* out) {
    Host::Impl* h = liveHost();
    if (!h || !isSupplier(h, s)) return kBad;
    return newObject(DrawObject::kPath, out, nullptr);
}
SPErr supportsBGRA(DRAWBOT_SupplierRef, DRAWBOT_Boolean* out) {
    if (!out) return kBad;
    *out = 1;
    return kSPNoError;
}
// Each retain calls for one more release. A reference that is not alive just fails here, whereas
// releaseObject also books a misuse.
SPErr retainObject(DRAWBOT_ObjectRef ref) {
    Host::Impl* h = liveHost();
    if (!h) return kBad;
    Lock guard(h->mutex);
    auto* obj = reinterpret_cast<DrawObject*>(ref);
    if (!h->drawObjects.count(obj)) return kBad;
    ++obj->refs;
    return kSPNoError;
}
SPErr releaseObject(DRAWBOT_ObjectRef ref) {
    Host::Impl* h = liveHost();
    if (!h) return kBad;
    Lock guard(h->mutex);
    auto* obj = reinterpret_cast<DrawObject*>(ref);
    // The set is searched by address alone, so a pointer to a deleted object is turned away
    // without being read.
    if (!h->drawObjects.count(obj)) {
        h->ledger.misuse("ReleaseObject of a drawing object that is not alive");
        return kBad;
    }
    // An object made and retained once has two references: the first release leaves one, the
    // second deletes it, and a third is booked as misuse. The entry leaves the set before the
    // delete so that the set holds no dead address.
    if (--obj->refs == 0) {
        h->drawObjects.erase(obj);
        delete obj;
    }
    return kSPNoError;
}

// Surface operations are valid only on the surface of a draw event in progress.
Host::Impl* surfaceHost(DRAWBOT_SurfaceRef surface, const char* what) {
    Host::Impl* h = liveHost();
    if (!h || surface != reinterpret_cast<DRAWBOT_SurfaceRef>(&h->surfaceToken)) return nullptr;
    if (!h->drawing) {
        h->ledger.misuse(std::string(what) + " outside a draw event");
        return nullptr;
    }
    return h;
}

SPErr pushState(DRAWBOT_SurfaceRef surface) {
    Host::Impl* h = surfaceHost(surface, "PushStateStack");
    if (!h) return kBad;
    Lock guard(h->mutex);
    // The simulated failure comes before the depth changes, so a plug-in that pops after a failed
    // push is out of balance: at depth 0 that pop is booked as misuse.
    if (h->opt.failStatePush) return kBad;
    ++h->stateDepth;
    return kSPNoError;
}
SPErr popState(DRAWBOT_SurfaceRef surface) {
    Host::Impl* h = surfaceHost(surface, "PopStateStack");
    if (!h) return kBad;
    Lock guard(h->mutex);
    // Tested before the decrement, so the depth does not go negative.
    if (h->stateDepth == 0) {
        h->ledger.misuse("PopStateStack without a push");
        return kBad;
    }
    --h->stateDepth;
    return kSPNoError;
}
SPErr paintRect(DRAWBOT_SurfaceRef surface, const DRAWBOT_ColorRGBA* color,
                const DRAWBOT_RectF32* rect) {
    Host::Impl* h = surfaceHost(surface, "PaintRect");
    if (!h || !color || !rect) return kBad;
    Lock guard(h->mutex);
    DrawOp op(DrawOp::kPaint);
    op.color = *color;
    op.rect = *rect;
    h->drawLog.ops.push_back(op);
    return kSPNoError;
}
// Shared by fill and stroke, which differ in the tool's kind and the kind of operation logged. The
// tool must be a brush or a pen as toolKind says.
SPErr pathOp(DRAWBOT_SurfaceRef surface, DRAWBOT_ObjectRef tool, DrawObject::Kind toolKind,
             DRAWBOT_PathRef path, DrawOp::Kind kind, const char* what) {
    Host::Impl* h = surfaceHost(surface, what);
    if (!h) return kBad;
    Lock guard(h->mutex);
    // Both lookups run before either result is tested, so a call with a bad tool and a bad path
    // books two misuses.
    DrawObject* t = h->object(tool, toolKind);
    DrawObject* p = h->object(path, DrawObject::kPath);
    if (!t || !p) return kBad;
    DrawOp op(kind);
    op.color = t->color;
    // A brush keeps the default size, so a fill is logged with width 0; for a stroke this is the
    // size given to newPen.
    op.penWidth = t->size;
    op.path = p->path;
    h->drawLog.ops.push_back(op);
    return kSPNoError;
}
SPErr fillPath(DRAWBOT_SurfaceRef surface, DRAWBOT_BrushRef brush, DRAWBOT_PathRef path,
               DRAWBOT_FillType) {
    return pathOp(surface, brush, DrawObject::kBrush, path, DrawOp::kFill, "FillPath");
}
SPErr strokePath(DRAWBOT_SurfaceRef surface, DRAWBOT_PenRef pen, DRAWBOT_PathRef path) {
    return pathOp(surface, pen, DrawObject::kPen, path, DrawOp::kStroke, "StrokePath");
}
SPErr drawString(DRAWBOT_SurfaceRef surface, DRAWBOT_BrushRef brush, DRAWBOT_FontRef font,
                 const DRAWBOT_UTF16Char* text, const DRAWBOT_PointF32* origin,
                 DRAWBOT_TextAlignment, DRAWBOT_TextTruncation, float) {
    Host::Impl* h = surfaceHost(surface, "DrawString");
    if (!h || !text || !origin) return kBad;
    Lock guard(h->mutex);
    DrawObject* b = h->object(brush, DrawObject::kBrush);
    // The font is checked for being alive and of the right kind, but its size does not go into the
    // log. With a bad brush the function returns before the font is looked at.
    if (!b || !h->object(font, DrawObject::kFont)) return kBad;
    DrawOp op(DrawOp::kString);
    op.color = b->color;
    // The text must end in a zero unit, which stops the loop and is not stored. Units are taken
    // one by one, so a character outside the basic plane adds two entries. Alignment, truncation
    // and the last argument are ignored.
    for (const DRAWBOT_UTF16Char* c = text; *c; ++c) op.text.push_back(char16_t(*c));
    op.origin = *origin;
    h->drawLog.ops.push_back(op);
    return kSPNoError;
}
SPErr drawImage(DRAWBOT_SurfaceRef surface, DRAWBOT_ImageRef image, const DRAWBOT_PointF32* origin,
                float alpha) {
    Host::Impl* h = surfaceHost(surface, "DrawImage");
    if (!h || !origin) return kBad;
    Lock guard(h->mutex);
    DrawObject* img = h->object(image, DrawObject::kImage);
    if (!img) return kBad;
    DrawOp op(DrawOp::kImage);
    op.origin = *origin;
    op.imageWidth = img->width;
    op.imageHeight = img->height;
    op.layout = img->layout;
    op.pixels = img->pixels;
    // An image has no colour of its own, so the alpha channel of the operation's colour carries
    // its opacity.
    op.color.alpha = alpha;
    h->drawLog.ops.push_back(op);
    return kSPNoError;
}
// The policy itself is not recorded; the call only checks that the surface is usable now.
SPErr setInterpolation(DRAWBOT_SurfaceRef surface, DRAWBOT_InterpolationPolicy) {
    return surfaceHost(surface, "SetInterpolationPolicy") ? kSPNoError : kBad;
}
SPErr setAntiAlias(DRAWBOT_SurfaceRef surface, DRAWBOT_AntiAliasPolicy policy) {
    Host::Impl* h = surfaceHost(surface, "SetAntiAliasPolicy");
    if (!h) return kBad;
    Lock guard(h->mutex);
    // Holds the latest policy only; a second call replaces the first and no drawing operation is
    // logged.
    h->drawLog.antiAliasPolicy = policy;
    return kSPNoError;
}
SPErr flushSurface(DRAWBOT_SurfaceRef surface) {
    Host::Impl* h = surfaceHost(surface, "Flush");
    if (!h) return kBad;
    Lock guard(h->mutex);
    ++h->drawLog.flushes;
    return kSPNoError;
}

// Goes through liveHost() and not surfaceHost(), so adding to a path does not depend on a draw
// event being in progress. A dead object or one of another kind is booked by object().
SPErr addSegment(DRAWBOT_PathRef path, PathSegment seg) {
    Host::Impl* h = liveHost();
    if (!h) return kBad;
    Lock guard(h->mutex);
    DrawObject* p = h->object(path, DrawObject::kPath);
    if (!p) return kBad;
    p->path.push_back(seg);
    return kSPNoError;
}
SPErr pathMoveTo(DRAWBOT_PathRef path, float x, float y) {
    return addSegment(path, {PathSegment::kMove, {x, y}});
}
SPErr pathLineTo(DRAWBOT_PathRef path, float x, float y) {
    return addSegment(path, {PathSegment::kLine, {x, y}});
}
SPErr pathBezierTo(DRAWBOT_PathRef path, float x1, float y1, float x2, float y2, float x3,
                   float y3) {
    return addSegment(path, {PathSegment::kBezier, {x1, y1, x2, y2, x3, y3}});
}
SPErr pathAddRect(DRAWBOT_PathRef path, const DRAWBOT_RectF32* r) {
    if (!r) return kBad;
    // The last two numbers are width and height, not the right and bottom edges: left 10, top 20,
    // width 30, height 40 is kept as 10, 20, 30, 40.
    return addSegment(path, {PathSegment::kRect, {r->left, r->top, r->width, r->height}});
}
SPErr pathClose(DRAWBOT_PathRef path) {
    // Closing carries no coordinates; it is kept as a segment of its own so that its place in the
    // sequence is preserved.
    return addSegment(path, {PathSegment::kClose, {}});
}

// ---- the suite objects ------------------------------------------------------------------------

PF_WorldSuite2 gWorldSuite{suiteNewWorld, suiteDisposeWorld, suitePixelFormat};
PF_PixelFormatSuite1 gPixelFormatSuite{addPixelFormat, clearPixelFormats};
PF_Iterate8Suite1 gIterate8Suite{iterate8CB};
PF_iterate16Suite1 gIterate16Suite{iterate16CB};
PF_iterateFloatSuite1 gIterateFloatSuite{iterateFloatCB};
PF_ColorParamSuite1 gColorParamSuite{floatColor};
PF_AppSuite6 gAppSuite{appBgColor,     appColor, appLanguage,    setCursor,
                       isRenderEngine, getMouse, invalidateRect, localToGlobal};
PF_EffectCustomUISuite1 gCustomUISuite{drawingReference};
PF_HelperSuite1 gHelperSuite{currentTool};
PF_ParamUtilsSuite2 gParamUtilsSuite{updateParamUI};
PF_HandleSuite2 gHandleSuite = handleSuite();
DRAWBOT_DrawbotSuite1 gDrawbotSuite{getSupplier, getSurface};
// The entries are matched to the suite's slots by position. supportsText and supportsBGRA have the
// same signature, so swapping them would still compile and answer the wrong question.
DRAWBOT_SupplierSuite1 gSupplierSuite{newPen,         newBrush,     supportsText, defaultFontSize,
                                      newDefaultFont, newImage,     newPath,      supportsBGRA,
                                      retainObject,   releaseObject};
DRAWBOT_SurfaceSuite1 gSurfaceSuite{pushState,    popState,    paintRect, fillPath,
                                    strokePath,   drawString,  drawImage, setInterpolation,
                                    setAntiAlias, flushSurface};
// Order matters here too: pathMoveTo and pathLineTo share a signature, and the compiler would
// accept them the wrong way round.
DRAWBOT_PathSuite1 gPathSuite{pathMoveTo, pathLineTo, pathBezierTo, pathAddRect, pathClose};

}  // namespace

DrawObject* Host::Impl::object(DRAWBOT_ObjectRef ref, DrawObject::Kind kind) {
    auto* obj = reinterpret_cast<DrawObject*>(ref);
    // The order of the two tests matters: the kind is read only after the set has shown that the
    // object is alive. The caller must hold the lock, as this function does not take it.
    if (!drawObjects.count(obj) || obj->kind != kind) {
        ledger.misuse("a drawing call with an object that is not alive or of another kind");
        return nullptr;
    }
    return obj;
}

// Finds a suite by exact name and version; a near version is not substituted. The PF and drawing
// suites are tried first, then the AEGP ones. It does not consult the refusal list, which
// acquireSuite applies to the result.
const void* Host::Impl::suiteFor(const std::string& name, A_long version) const {
    struct Entry {
        const char* name;
        A_long version;
        const void* suite;
    };
    // Built on each call because the ANSI entry points into this host's own utils. That pointer is
    // valid only as long as the host, unlike the others in the table.
    const Entry served[] = {
        {kPFWorldSuite, kPFWorldSuiteVersion2, &gWorldSuite},
        {kPFPixelFormatSuite, kPFPixelFormatSuiteVersion1, &gPixelFormatSuite},
        {kPFIterate8Suite, kPFIterate8SuiteVersion1, &gIterate8Suite},
        {kPFIterate16Suite, kPFIterate16SuiteVersion1, &gIterate16Suite},
        {kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1, &gIterateFloatSuite},
        {kPFColorParamSuite, kPFColorParamSuiteVersion1, &gColorParamSuite},
        {kPFAppSuite, kPFAppSuiteVersion6, &gAppSuite},
        {kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion1, &gCustomUISuite},
        {kAEPluginHelperSuite, kAEPluginHelperSuiteVersion1, &gHelperSuite},
        {kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2, &gParamUtilsSuite},
        {kPFHandleSuite, kPFHandleSuiteVersion2, &gHandleSuite},
        {kPFANSISuite, kPFANSISuiteVersion1, &utils.ansi},
        {kDRAWBOT_DrawSuite, kDRAWBOT_DrawSuite_Version1, &gDrawbotSuite},
        {kDRAWBOT_SupplierSuite, kDRAWBOT_SupplierSuite_Version1, &gSupplierSuite},
        {kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version1, &gSurfaceSuite},
        {kDRAWBOT_PathSuite, kDRAWBOT_PathSuite_Version1, &gPathSuite},
    };
    for (const auto& e : served)
        if (name == e.name && version == e.version) return e.suite;
    return aegpSuite(name, version);  // null for any other name or version
}

// Fills just the basic suite, again by position. The other suites need no installing, since
// acquireSuite finds them through suiteFor when the plug-in asks.
void Host::Impl::installSuites() {
    basic = SPBasicSuite{acquireSuite, releaseSuite,    isEqual,    allocateBlock,
                         freeBlock,    reallocateBlock, undefinedCB};
}

}  // namespace korv::host
