// The utility and interaction callbacks the harness hands the plug-in.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/host_impl.h"
#include "platform/os/memory.h"

namespace korv::host {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// ---- memory handles -----------------------------------------------------------------------
// Host handles are system handles (so *h is the block and it never moves) that the host also
// keeps in its own set: a handle it did not make, or made and disposed, is refused and booked.

PF_Handle hostNewHandle(A_u_long size) {
    Host::Impl* h = liveHost();
    if (!h) return nullptr;
    Lock guard(h->mutex);
    // The request is counted before either refusal, so one turned down for its size also uses up a
    // place in the failHandleAfter count. With failHandleAfter at 2, requests 0 and 1 can succeed
    // and later ones fail; a negative value turns this off.
    const long n = h->handleRequests++;
    if (size > h->opt.maxHandleSize) return nullptr;
    if (h->opt.failHandleAfter >= 0 && n >= h->opt.failHandleAfter) return nullptr;
    Handle made = NewHandle(Size(size));
    if (!made) return nullptr;
    // From here on the handle is accepted by the other handle callbacks, which look it up in this
    // set before they touch it.
    h->hostHandles.insert(made);
    h->ledger.count(&CallTotals::handlesMade);
    return made;
}

// The handle is looked up by value, without being dereferenced, so a stale or foreign pointer can
// be tested. The callers already hold the mutex, and `what` is the callback name that opens the
// misuse text. On false they must return without using the handle.
bool known(Host::Impl* h, PF_Handle handle, const char* what) {
    if (!handle) {
        h->ledger.misuse(std::string(what) + " on a null handle");
        return false;
    }
    if (!h->hostHandles.count(handle)) {
        h->ledger.misuse(std::string(what) +
                         " on a handle the host did not make or already disposed");
        return false;
    }
    return true;
}

void* hostLockHandle(PF_Handle handle) {
    Host::Impl* h = liveHost();
    if (!h) return nullptr;
    Lock guard(h->mutex);
    if (!known(h, handle, "host_lock_handle")) return nullptr;
    // A lock that the memory layer refuses gives null and is not counted, so locksTaken holds
    // successful locks only.
    if (HLock(handle) != noErr) return nullptr;
    h->ledger.count(&CallTotals::locksTaken);
    return *handle;
}

void hostUnlockHandle(PF_Handle handle) {
    Host::Impl* h = liveHost();
    if (!h) return;
    Lock guard(h->mutex);
    if (!known(h, handle, "host_unlock_handle")) return;
    // An unlock too many has no return value to report it through, so it is noted in the ledger.
    if (HUnlock(handle) == memNotLockedErr)
        h->ledger.misuse("host_unlock_handle on a handle that is not locked");
}

void hostDisposeHandle(PF_Handle handle) {
    Host::Impl* h = liveHost();
    if (!h) return;
    Lock guard(h->mutex);
    if (!known(h, handle, "host_dispose_handle")) return;
    // Outstanding locks are booked but do not stop the disposal: the handle is gone afterwards
    // either way.
    if (int locks = HGetLockCount(handle); locks > 0)
        h->ledger.misuse("host_dispose_handle on a handle still locked " + std::to_string(locks) +
                         " time(s)");
    // The handle leaves the set before its memory is released. If it stayed, a later call with the
    // stale handle would pass known() and reach freed memory.
    h->hostHandles.erase(handle);
    DisposeHandle(handle);
}

A_u_long hostGetHandleSize(PF_Handle handle) {
    Host::Impl* h = liveHost();
    if (!h) return 0;
    Lock guard(h->mutex);
    if (!known(h, handle, "host_get_handle_size")) return 0;
    return A_u_long(GetHandleSize(handle));
}

// A resize makes a new block (memory never moves under a live handle), so it refuses a
// locked handle and hands back a new handle.
PF_Err hostResizeHandle(A_u_long newSize, PF_Handle* handleP) {
    Host::Impl* h = liveHost();
    if (!h || !handleP) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    PF_Handle old = *handleP;
    if (!known(h, old, "host_resize_handle")) return PF_Err_BAD_CALLBACK_PARAM;
    // A locked handle may have its block address in use by the caller, and the old block is freed
    // below. The refusal is an error return without a ledger entry.
    if (HGetLockCount(old) > 0) return PF_Err_BAD_CALLBACK_PARAM;
    // This takes the mutex a second time on the same thread, which works because it is recursive.
    // A resize also goes through the size limit and the failure count like any new request, and
    // adds to handlesMade.
    PF_Handle made = hostNewHandle(newSize);
    // The old handle has not been touched yet, so after a failed resize the caller still owns it
    // with its contents intact.
    if (!made) return PF_Err_OUT_OF_MEMORY;
    // The smaller of the two sizes is copied: 100 bytes resized to 40 keep the first 40, and 40
    // resized to 100 keep all 40.
    std::memcpy(*made, *old, std::min<size_t>(newSize, size_t(GetHandleSize(old))));
    h->hostHandles.erase(old);
    DisposeHandle(old);
    *handleP = made;
    return PF_Err_NONE;
}

// ---- worlds -------------------------------------------------------------------------------

PF_Err newWorldCB(PF_ProgPtr ref, A_long width, A_long height, PF_NewWorldFlags flags,
                  PF_EffectWorld* world) {
    Host::Impl* h = hostFor(ref);
    if (!h || !world) return PF_Err_BAD_CALLBACK_PARAM;
    // The flag chooses between 8 and 16 bits per channel; a float world cannot be requested
    // through this callback.
    const PF_PixelFormat format =
        (flags & PF_NewWorldFlag_DEEP_PIXELS) ? PF_PixelFormat_ARGB64 : PF_PixelFormat_ARGB32;
    return h->newWorld(width, height, format, true, world);
}

PF_Err disposeWorldCB(PF_ProgPtr ref, PF_EffectWorld* world) {
    Host::Impl* h = hostFor(ref);
    if (!h) return PF_Err_BAD_CALLBACK_PARAM;
    return h->disposeWorld(world, "dispose_world");
}

// The pixel address in the depth asked for. A world of another depth gets a null pointer and
// no error (callers may ask for both depths and use the one that fits); an empty layer gets
// null too. A null world or out-pointer, or pixels the host does not know, are misuses.
PF_Err pixelData(PF_EffectWorld* world, int bpp, void** out, const char* what) {
    Host::Impl* h = liveHost();
    if (!h) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    if (!out || !world) {
        // When both pointers are null, the message names the missing result.
        h->ledger.misuse(std::string(what) + (out ? " on a null world" : " with a null result"));
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *out = nullptr;
    if (!world->data) return PF_Err_NONE;
    // The pixel size is taken from the host's own record of the world, because the caller's
    // structure does not by itself prove where the pixels came from.
    const World* known = h->findWorld(world);
    if (!known) {
        h->ledger.misuse(std::string(what) + " on pixels the host did not make");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // For example, asking for 16-bit pixels (8 bytes) of a world with 4 bytes per pixel leaves the
    // result null and still returns no error.
    if (known->bytesPerPixel() == bpp) *out = world->data;
    return PF_Err_NONE;
}

// The default pixel pointer is ignored. A null pixPP is passed on as it is, since pixelData books
// it as a misuse.
PF_Err getPixelData8(PF_EffectWorld* world, PF_PixelPtr, PF_Pixel8** pixPP) {
    return pixelData(world, 4, reinterpret_cast<void**>(pixPP), "get_pixel_data8");
}
PF_Err getPixelData16(PF_EffectWorld* world, PF_PixelPtr, PF_Pixel16** pixPP) {
    return pixelData(world, 8, reinterpret_cast<void**>(pixPP), "get_pixel_data16");
}

// The part of r (null: the whole world) inside the world; false when nothing is left.
bool clipTo(const PF_LayerDef& w, const PF_Rect* r, PF_LRect& out) {
    out = r ? *r : PF_LRect{0, 0, w.width, w.height};
    out.left = std::max<A_long>(out.left, 0);
    out.top = std::max<A_long>(out.top, 0);
    out.right = std::min<A_long>(out.right, w.width);
    out.bottom = std::min<A_long>(out.bottom, w.height);
    return out.left < out.right && out.top < out.bottom;
}

// Rows are stepped by rowbytes, which may be larger than width times bpp. The factors are widened
// before multiplying so that large worlds do not overflow 32 bits on a 64-bit build. There is no
// range check: x and y must already be clipped to the world.
uint8_t* pixelAt(const PF_LayerDef& w, A_long x, A_long y, int bpp) {
    return reinterpret_cast<uint8_t*>(w.data) + std::ptrdiff_t(y) * w.rowbytes +
           std::ptrdiff_t(x) * bpp;
}

// Whole pixels are copied; both worlds must have the same pixel size. The source rectangle is
// placed at the destination rectangle's corner, clipped to both worlds.
PF_Err copyCB(PF_ProgPtr ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_r,
              PF_Rect* dst_r) {
    Host::Impl* h = hostFor(ref);
    if (!h || !src || !dst || !src->data || !dst->data) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    const int bpp = bytesPerPixel(h->formatOf(src));
    // Only pixel sizes are compared, not channel orders, and the bytes are copied without
    // reordering. A size of 0, for a format without a known pixel size, is refused in the same way
    // as a mismatch.
    if (bpp == 0 || bpp != bytesPerPixel(h->formatOf(dst))) {
        h->ledger.misuse("copy between worlds of different depths");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    PF_LRect s;
    if (!clipTo(*src, src_r, s)) return PF_Err_NONE;
    // Whatever clipping cut off the source's left or top edge must shift the destination by the
    // same amount, or the picture would slide. With a source left of -2 clipped to 0 and a
    // destination left of 10, the first column copied lands at 12. Without a destination
    // rectangle, pixels keep their source coordinates. The right and bottom of dst_r are not used.
    const A_long dx0 = dst_r ? dst_r->left + (s.left - (src_r ? src_r->left : 0)) : s.left;
    const A_long dy0 = dst_r ? dst_r->top + (s.top - (src_r ? src_r->top : 0)) : s.top;
    // Source columns whose destination lies inside the destination world.
    const int64_t xlo = std::max<int64_t>(s.left, int64_t(s.left) - dx0);
    // With source columns 0 to 10, dx0 = -3 and a destination 5 wide, xlo is 3 and xhi is min(10,
    // 0 + 5 + 3) = 8. Columns 3 to 7 are copied, and dxFirst is -3 + 3 = 0.
    const int64_t xhi = std::min<int64_t>(s.right, int64_t(s.left) + dst->width - dx0);
    if (xlo >= xhi) return PF_Err_NONE;
    const A_long x0 = A_long(xlo), dxFirst = A_long(dx0 + (xlo - s.left));
    const size_t span = size_t(xhi - xlo) * size_t(bpp);
    for (A_long y = s.top; y < s.bottom; ++y) {
        const A_long dy = dy0 + (y - s.top);
        // Columns were clipped once for all rows; rows are tested one at a time, so those above or
        // below the destination are passed over.
        if (dy < 0 || dy >= dst->height) continue;
        const uint8_t* from = pixelAt(*src, x0, y, bpp);
        uint8_t* to = pixelAt(*dst, dxFirst, dy, bpp);
        // memcpy needs separate memory, so it is used only when neither span reaches into the
        // other. In the other case the order shows in the result: pixels A B C D with the first
        // three copied one place to the right become A A A A.
        if (from + span <= to || to + span <= from) {
            std::memcpy(to, from, span);
            continue;
        }
        // Overlapping spans keep the pixel-by-pixel order of a copy within one world.
        for (size_t i = 0; i < span; i += size_t(bpp)) std::memmove(to + i, from + i, size_t(bpp));
    }
    return PF_Err_NONE;
}

// The 8-bit colour is converted to the world's format as it is written. BGRA has its bytes
// reversed by hand, and the default case copies PF_Pixel's own layout. memcpy is used throughout,
// so p needs no particular alignment.
void storePixel(uint8_t* p, PF_PixelFormat format, const PF_Pixel& c) {
    switch (format) {
        case PF_PixelFormat_BGRA32: {
            const uint8_t v[4] = {c.blue, c.green, c.red, c.alpha};
            std::memcpy(p, v, 4);
            break;
        }
        case PF_PixelFormat_ARGB64: {
            const PF_Pixel16 v{to16(c.alpha), to16(c.red), to16(c.green), to16(c.blue)};
            std::memcpy(p, &v, sizeof v);
            break;
        }
        case PF_PixelFormat_ARGB128: {
            const PF_PixelFloat v{toFloat(c.alpha), toFloat(c.red), toFloat(c.green),
                                  toFloat(c.blue)};
            std::memcpy(p, &v, sizeof v);
            break;
        }
        default:
            std::memcpy(p, &c, 4);
    }
}

// A null colour fills with transparent black and a null rectangle covers the whole world. An area
// clipped to nothing counts as success. Pixels are replaced, not blended.
PF_Err fillCB(PF_ProgPtr ref, const PF_Pixel* color, const PF_Rect* rect, PF_EffectWorld* world) {
    Host::Impl* h = hostFor(ref);
    if (!h || !world || !world->data) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    const PF_PixelFormat format = h->formatOf(world);
    const int bpp = bytesPerPixel(format);
    if (bpp == 0) return PF_Err_BAD_CALLBACK_PARAM;
    const PF_Pixel c = color ? *color : PF_Pixel{0, 0, 0, 0};
    PF_LRect r;
    if (!clipTo(*world, rect, r)) return PF_Err_NONE;
    for (A_long y = r.top; y < r.bottom; ++y)
        for (A_long x = r.left; x < r.right; ++x) storePixel(pixelAt(*world, x, y, bpp), format, c);
    return PF_Err_NONE;
}

PF_Err fill16CB(PF_ProgPtr ref, const PF_Pixel16* color, const PF_Rect* rect,
                PF_EffectWorld* world) {
    Host::Impl* h = hostFor(ref);
    if (!h || !world || !world->data) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    // The colour is stored without conversion, so only the 16-bit ARGB format can take it; other
    // worlds are refused with no ledger entry.
    if (h->formatOf(world) != PF_PixelFormat_ARGB64) return PF_Err_BAD_CALLBACK_PARAM;
    const PF_Pixel16 c = color ? *color : PF_Pixel16{0, 0, 0, 0};
    PF_LRect r;
    if (!clipTo(*world, rect, r)) return PF_Err_NONE;
    for (A_long y = r.top; y < r.bottom; ++y)
        for (A_long x = r.left; x < r.right; ++x) std::memcpy(pixelAt(*world, x, y, 8), &c, 8);
    return PF_Err_NONE;
}

}  // namespace

// One iterate for every depth: the destination must hold pixels of type P; the source pixel
// at the same place is handed in (a zero pixel where the source is smaller). A non-zero
// result of the pixel function ends the walk and is returned.
template <class P, class Fn>
PF_Err iterateWorld(PF_InData* in_data, PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                    Fn pix_fn, PF_EffectWorld* dst, const char* what) {
    Host::Impl* h = in_data ? hostFor(in_data->effect_ref) : nullptr;
    if (!h || !dst || !dst->data || !pix_fn) return PF_Err_BAD_CALLBACK_PARAM;
    {
        // The lock covers only the checks and the count. It is released before the walk, so the
        // plug-in's pixel function runs without the host's mutex and can take its time without
        // holding up callbacks made from other threads.
        Lock guard(h->mutex);
        h->ledger.count(&CallTotals::iterateCalls);
        // P must be as large as a pixel of both worlds, because the walk moves through rows with
        // pointers to P. A source without pixels is exempt, as it is replaced below.
        if (bytesPerPixel(h->formatOf(dst)) != int(sizeof(P)) ||
            (src && src->data && bytesPerPixel(h->formatOf(src)) != int(sizeof(P)))) {
            h->ledger.misuse(std::string(what) + " on a world of another depth");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
    }
    // Without a source the destination is its own source: `in` and `out` then point at the same
    // pixel, and the function works in place.
    if (!src || !src->data) src = dst;
    PF_LRect r;
    if (!clipTo(*dst, area, r)) return PF_Err_NONE;
    for (A_long y = r.top; y < r.bottom; ++y) {
        // Columns before `inside` have a source pixel; the rest get a fresh zero pixel each.
        const A_long inside =
            y < src->height ? std::min(r.right, std::max(r.left, src->width)) : r.left;
        // The output pointer starts at the left of the clipped area and moves on in both loops, so
        // the second continues where the first stopped. With a source 6 wide and an area from 2 to
        // 10, columns 2 to 5 read the source and 6 to 9 get zeros. On rows below the source,
        // `inside` equals r.left and the first loop is skipped.
        P* out = reinterpret_cast<P*>(pixelAt(*dst, r.left, y, sizeof(P)));
        A_long x = r.left;
        if (x < inside) {
            P* in = reinterpret_cast<P*>(pixelAt(*src, x, y, sizeof(P)));
            for (; x < inside; ++x, ++in, ++out)
                if (PF_Err err = pix_fn(refcon, x, y, in, out)) return err;
        }
        for (; x < r.right; ++x, ++out) {
            // The pixel is made anew inside the loop because the function gets a writable pointer
            // to it; whatever it writes there cannot reach the next column.
            P zero{};
            if (PF_Err err = pix_fn(refcon, x, y, &zero, out)) return err;
        }
    }
    return PF_Err_NONE;
}

// The two unnamed counts are ignored, so an iterate reports no progress and makes no abort check
// of its own. The same holds for the 16-bit and float forms, which differ only in the pixel type
// named for iterateWorld.
PF_Err iterate8CB(PF_InData* in_data, A_long, A_long, PF_EffectWorld* src, const PF_Rect* area,
                  void* refcon, PF_IteratePixel8Func fn, PF_EffectWorld* dst) {
    return iterateWorld<PF_Pixel>(in_data, src, area, refcon, fn, dst, "iterate");
}
PF_Err iterate16CB(PF_InData* in_data, A_long, A_long, PF_EffectWorld* src, const PF_Rect* area,
                   void* refcon, PF_IteratePixel16Func fn, PF_EffectWorld* dst) {
    return iterateWorld<PF_Pixel16>(in_data, src, area, refcon, fn, dst, "iterate16");
}
PF_Err iterateFloatCB(PF_InData* in_data, A_long, A_long, PF_EffectWorld* src, const PF_Rect* area,
                      void* refcon, PF_IteratePixelFloatFunc fn, PF_EffectWorld* dst) {
    return iterateWorld<PF_PixelFloat>(in_data, src, area, refcon, fn, dst, "iterateFloat");
}

namespace {

// A pixel as straight alpha, red, green, blue on 0..1, whatever the world's format.
struct Straight {
    float a, r, g, b;
};
// Full scale is 255 for 8-bit channels and 32768 for 16-bit ones, so 16384 reads as 0.5. Float
// channels pass through unscaled and may lie outside 0..1.
Straight loadPixel(const uint8_t* p, PF_PixelFormat format) {
    switch (format) {
        case PF_PixelFormat_BGRA32:
            return {p[3] / 255.0f, p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f};
        case PF_PixelFormat_ARGB64: {
            PF_Pixel16 v;
            std::memcpy(&v, p, sizeof v);
            return {v.alpha / 32768.0f, v.red / 32768.0f, v.green / 32768.0f, v.blue / 32768.0f};
        }
        case PF_PixelFormat_ARGB128: {
            PF_PixelFloat v;
            std::memcpy(&v, p, sizeof v);
            return {v.alpha, v.red, v.green, v.blue};
        }
        default:
            return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
    }
}
void storeStraight(uint8_t* p, PF_PixelFormat format, const Straight& c) {
    auto q = [](float v, float full) {
        // Adding 0.5 before the cut to int rounds to nearest: 0.5 on a scale of 255 gives 127.5 +
        // 0.5 = 128. A NaN passes through clamp unchanged and is turned into 0 on the next line,
        // because converting it to int is undefined.
        const float s = std::clamp(v, 0.0f, 1.0f) * full + 0.5f;
        return std::isnan(s) ? 0 : int(s);
    };
    switch (format) {
        case PF_PixelFormat_BGRA32: {
            const uint8_t v[4] = {uint8_t(q(c.b, 255)), uint8_t(q(c.g, 255)), uint8_t(q(c.r, 255)),
                                  uint8_t(q(c.a, 255))};
            std::memcpy(p, v, 4);
            break;
        }
        case PF_PixelFormat_ARGB64: {
            const PF_Pixel16 v{A_u_short(q(c.a, 32768)), A_u_short(q(c.r, 32768)),
                               A_u_short(q(c.g, 32768)), A_u_short(q(c.b, 32768))};
            std::memcpy(p, &v, sizeof v);
            break;
        }
        // Float worlds take the values as they are, without the clamping or rounding of the
        // integer formats.
        case PF_PixelFormat_ARGB128: {
            const PF_PixelFloat v{c.a, c.r, c.g, c.b};
            std::memcpy(p, &v, sizeof v);
            break;
        }
        default: {
            const uint8_t v[4] = {uint8_t(q(c.a, 255)), uint8_t(q(c.r, 255)), uint8_t(q(c.g, 255)),
                                  uint8_t(q(c.b, 255))};
            std::memcpy(p, v, 4);
        }
    }
}

// The one transfer mode the harness serves: the source laid over the destination in straight
// alpha, its alpha scaled by the opacity (the 16-bit opacity for deep worlds). Other modes and
// masks are booked as misuses.
PF_Err transferRectCB(PF_ProgPtr ref, PF_Quality, PF_ModeFlags, PF_Field, const PF_Rect* src_rec,
                      const PF_EffectWorld* src, const PF_CompositeMode* comp,
                      const PF_MaskWorld* mask, A_long dest_x, A_long dest_y, PF_EffectWorld* dst) {
    Host::Impl* h = hostFor(ref);
    if (!h || !src || !dst || !comp || !src->data || !dst->data) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    // An unserved request is refused before any pixel is written. If a mask and another mode come
    // together, the message names the mask.
    if (comp->xfer != kXferOver || mask) {
        h->ledger.misuse(mask ? "transfer_rect with a mask is not served by the harness"
                              : "transfer_rect mode " + std::to_string(comp->xfer) +
                                    " is not served by the harness");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const PF_PixelFormat sf = h->formatOf(src), df = h->formatOf(dst);
    const int sb = bytesPerPixel(sf), db = bytesPerPixel(df);
    if (sb == 0 || db == 0) return PF_Err_BAD_CALLBACK_PARAM;
    // The destination's format decides which opacity field is read, whatever the source's depth
    // is.
    const float opacity =
        df == PF_PixelFormat_ARGB64 ? comp->opacitySu / 32768.0f : comp->opacity / 255.0f;
    PF_LRect s;
    if (!clipTo(*src, src_rec, s)) return PF_Err_NONE;
    for (A_long y = s.top; y < s.bottom; ++y) {
        // Only the source is clipped by clipTo. Its first remaining row and column land at dest_y
        // and dest_x, even if clipping moved them, and pixels falling outside the destination are
        // skipped one by one.
        const A_long ty = dest_y + (y - s.top);
        if (ty < 0 || ty >= dst->height) continue;
        for (A_long x = s.left; x < s.right; ++x) {
            const A_long tx = dest_x + (x - s.left);
            if (tx < 0 || tx >= dst->width) continue;
            const uint8_t* in = pixelAt(*src, x, y, sb);
            uint8_t* out = pixelAt(*dst, tx, ty, db);
            const Straight a = loadPixel(in, sf);
            const float as = a.a * opacity;
            // Exact at both ends: nothing laid over, or an opaque source.
            if (!(as > 0.0f)) continue;
            // The direct copy avoids a round trip through float, so an opaque pixel arrives with
            // exactly its source bytes. It needs equal formats; otherwise the pixel goes through
            // the blend below and is converted.
            if (as >= 1.0f && sf == df) {
                std::memcpy(out, in, size_t(db));
                continue;
            }
            const Straight b = loadPixel(out, df);
            // `rest` is the share of the destination that still shows. With as = 0.5 and b.a =
            // 0.5, rest is 0.25 and oa 0.75; red 1 over red 0 gives 0.5 / 0.75, about 0.67.
            // Dividing by oa returns the colour to straight alpha.
            const float rest = b.a * (1.0f - as), oa = as + rest;
            Straight c{oa, 0, 0, 0};
            if (oa > 0) {
                c.r = (a.r * as + b.r * rest) / oa;
                c.g = (a.g * as + b.g * rest) / oa;
                c.b = (a.b * as + b.b * rest) / oa;
            }
            storeStraight(out, df, c);
        }
    }
    return PF_Err_NONE;
}

// Nearest-pixel mapping through one matrix (row vector times matrix: the translation is in
// mat[2][0], mat[2][1]); every destination pixel of dest_rect whose source falls inside the
// source world is replaced by it. Both worlds must have one format.
PF_Err transformWorldCB(PF_ProgPtr ref, PF_Quality, PF_ModeFlags, PF_Field,
                        const PF_EffectWorld* src, const PF_CompositeMode*,
                        const PF_MaskWorld* mask, const PF_FloatMatrix* m, A_long count,
                        PF_Boolean src2dst, const PF_Rect* dest_rect, PF_EffectWorld* dst) {
    Host::Impl* h = hostFor(ref);
    if (!h || !src || !dst || !m || !src->data || !dst->data) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    const PF_PixelFormat format = h->formatOf(src);
    // Unlike copyCB, this compares the formats themselves, so two worlds with equal pixel size but
    // different channel order are refused.
    if (count != 1 || mask || format != h->formatOf(dst)) {
        h->ledger.misuse("transform_world: only one matrix, no mask and one format are served");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // The destination-to-source matrix.
    const auto& a = m->mat;
    double inv[3][3];
    // The determinant matters only when the matrix has to be inverted. At zero, or NaN, there is
    // no usable inverse and the call fails before any pixel is written.
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    if (src2dst) {
        if (det == 0 || std::isnan(det)) return PF_Err_BAD_CALLBACK_PARAM;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                // The inverse is the transposed cofactor matrix over the determinant. Taking the
                // row and column indices cyclically gives the cofactors their signs without a
                // separate sign table: for r = 0, c = 1 the entry is (a[2][1] * a[0][2] - a[2][2]
                // * a[0][1]) / det.
                const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
                inv[r][c] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
            }
    } else {
        // The matrix already leads from destination to source, so it is used as it stands and a
        // zero determinant is not refused.
        std::memcpy(inv, a, sizeof inv);
    }
    const int bpp = bytesPerPixel(format);
    PF_LRect r;
    if (!clipTo(*dst, dest_rect, r)) return PF_Err_NONE;
    for (A_long y = r.top; y < r.bottom; ++y)
        for (A_long x = r.left; x < r.right; ++x) {
            // For a source-to-destination shift of 10 to the right, inv[2][0] is -10, so
            // destination column 12 reads source column 2. Walking the destination instead of the
            // source leaves no holes when the picture is enlarged.
            const double X = x * inv[0][0] + y * inv[1][0] + inv[2][0];
            const double Y = x * inv[0][1] + y * inv[1][1] + inv[2][1];
            const double W = x * inv[0][2] + y * inv[1][2] + inv[2][2];
            // W is the homogeneous divisor; where it is zero the point has no finite source
            // position and the pixel keeps its old value.
            if (W == 0) continue;
            const double u = std::floor(X / W + 0.5), v = std::floor(Y / W + 0.5);
            // The range test is done in double, before the cast to A_long, and is written as a
            // negation so that a NaN fails it too. Destination pixels without a source keep what
            // they had.
            if (!(u >= 0 && u < src->width && v >= 0 && v < src->height)) continue;
            std::memcpy(pixelAt(*dst, x, y, bpp), pixelAt(*src, A_long(u), A_long(v), bpp),
                        size_t(bpp));
        }
    return PF_Err_NONE;
}

// ---- ANSI ---------------------------------------------------------------------------------

double ansiAtan(double v) {
    return std::atan(v);
}
double ansiAtan2(double y, double x) {
    return std::atan2(y, x);
}
double ansiCeil(double v) {
    return std::ceil(v);
}
double ansiCos(double v) {
    return std::cos(v);
}
double ansiExp(double v) {
    return std::exp(v);
}
double ansiFabs(double v) {
    return std::fabs(v);
}
double ansiFloor(double v) {
    return std::floor(v);
}
double ansiFmod(double x, double y) {
    return std::fmod(x, y);
}
double ansiHypot(double x, double y) {
    return std::hypot(x, y);
}
double ansiLog(double v) {
    return std::log(v);
}
double ansiLog10(double v) {
    return std::log10(v);
}
double ansiPow(double x, double y) {
    return std::pow(x, y);
}
double ansiSin(double v) {
    return std::sin(v);
}
double ansiSqrt(double v) {
    return std::sqrt(v);
}
double ansiTan(double v) {
    return std::tan(v);
}
double ansiAsin(double v) {
    return std::asin(v);
}
double ansiAcos(double v) {
    return std::acos(v);
}

// Into a return message the text is cut to the message's room (the full length is still
// returned, so the caller can see the cut); elsewhere the caller's buffer must be large enough,
// as with the C library.
size_t roomAt(const char* dst) {
    // A result of 0 tells the callers to write without a limit; it is also what they get when no
    // host is live.
    Host::Impl* h = liveHost();
    if (!h) return 0;
    Lock guard(h->mutex);
    return h->messageRoom(dst);
}

int ansiSprintf(char* dst, const char* format, ...) {
    // A null argument gives -1, the kind of negative result sprintf uses for failure, and writes
    // nothing.
    if (!dst || !format) return -1;
    const size_t room = roomAt(dst);
    va_list args;
    va_start(args, format);
    // With a room of 256, a text of 300 characters is stored as 255 and a terminator, and 300 is
    // returned.
    int n = room ? std::vsnprintf(dst, room, format, args) : std::vsprintf(dst, format, args);
    va_end(args);
    return n;
}

char* ansiStrcpy(char* dst, const char* src) {
    if (!dst || !src) return dst;
    if (const size_t room = roomAt(dst)) {
        // snprintf terminates the text even when it cuts it. Passing src through "%s" keeps
        // percent signs in it from being read as formats.
        std::snprintf(dst, room, "%s", src);
        return dst;
    }
    return std::strcpy(dst, src);
}

// ---- interaction ----------------------------------------------------------------------------

PF_Err checkoutParam(PF_ProgPtr ref, PF_ParamIndex index, A_long what_time, A_long, A_u_long,
                     PF_ParamDef* param) {
    Host::Impl* h = hostFor(ref);
    if (!h || !param) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    if (index < 0 || index >= A_long(h->store.size())) {
        h->ledger.misuse("checkout_param of index " + std::to_string(index) + " outside the array");
        return PF_Err_INVALID_INDEX;
    }
    *param = h->currentParam(index);
    // Only the layer at index 0 varies with time here: if the options hold a frame for exactly
    // this time, it replaces the current one. For other times and other parameters the current
    // value is handed out.
    if (auto f = h->opt.sourceFrames.find(what_time); index == 0 && f != h->opt.sourceFrames.end())
        param->u.ld = f->second->def();
    // The token in the record's spare field finds the check-out again at check-in, also when
    // the plug-in checks in a copy of the record.
    const A_long token = h->nextToken++;
    param->unused = token;
    // The entry stays until checkinParam erases it. Checking out the same parameter twice makes
    // two entries with different tokens, and each needs its own check-in.
    h->checkouts[token] = CheckoutRecord{index, what_time};
    h->ledger.count(&CallTotals::checkoutsMade);
    return PF_Err_NONE;
}

PF_Err checkinParam(PF_ProgPtr ref, PF_ParamDef* param) {
    Host::Impl* h = hostFor(ref);
    if (!h || !param) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    // Erasing by token is both the test and the release: a second check-in with the same token,
    // even through another copy of the record, finds nothing and is booked.
    if (!h->checkouts.erase(param->unused)) {
        h->ledger.misuse("checkin_param of a record that is not checked out");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    param->unused = 0;
    return PF_Err_NONE;
}

PF_Err addParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDefPtr def) {
    Host::Impl* h = hostFor(ref);
    if (!h || !def) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    // `declaring` is true only while parameters may be added; at other times the store stays as it
    // is, so indices already given out keep their meaning.
    if (!h->declaring) {
        h->ledger.misuse("add_param outside parameter set-up");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Both -1 and the current count mean append: with three parameters stored, -1 and 3 are
    // accepted and 2 is refused.
    if (index != -1 && index != A_long(h->store.size())) {
        h->ledger.misuse("add_param at index " + std::to_string(index) + " instead of appending");
        return PF_Err_INVALID_INDEX;
    }
    // The search is bounded by the array's size, so a missing terminator is found without reading
    // past the name. Later code can then treat a stored name as a C string.
    if (std::memchr(def->name, 0, sizeof def->name) == nullptr) {
        h->ledger.misuse("add_param with a name that is not NUL-terminated");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    PF_ParamDef stored = *def;
    // The id is saved before the stored copy's change flags are cleared, because uu is shared by
    // the two. One push to ids and one to store keep the lists in step, so the same index serves
    // both.
    h->ids.push_back(def->uu.id);
    stored.uu.change_flags = 0;
    // The stored parameter does not keep the value pointer that came with the definition.
    if (stored.param_type == PF_Param_ARBITRARY_DATA) stored.u.arb_d.value = nullptr;
    h->store.push_back(stored);
    return PF_Err_NONE;
}

PF_Err abortCB(PF_ProgPtr ref) {
    Host::Impl* h = hostFor(ref);
    if (!h) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    h->ledger.count(&CallTotals::abortChecks);
    // The count before this call decides: with abortAfter at 2 the first two checks pass and the
    // third and later ones cancel. At 0 the very first check cancels, and a negative value never
    // does.
    const long n = h->abortCalls++;
    return (h->opt.abortAfter >= 0 && n >= h->opt.abortAfter) ? PF_Interrupt_CANCEL : PF_Err_NONE;
}

PF_Err progressCB(PF_ProgPtr ref, A_long current, A_long total) {
    Host::Impl* h = hostFor(ref);
    if (!h) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    h->ledger.count(&CallTotals::progressCalls);
    // The pairs are kept in call order and unchecked, so a total of zero or a current beyond the
    // total is recorded as it came. The answer comes from the options and does not depend on them.
    h->progress.emplace_back(current, total);
    return h->opt.progressResult;
}

PF_Err registerUI(PF_ProgPtr ref, PF_CustomUIInfo* info) {
    Host::Impl* h = hostFor(ref);
    if (!h || !info) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    // A later registration replaces the earlier one.
    h->customUI = *info;
    return PF_Err_NONE;
}

}  // namespace

void Host::Impl::installCallbacks() {
    utils.copy = copyCB;
    utils.fill = fillCB;
    utils.fill16 = fill16CB;
    utils.iterate = iterate8CB;
    utils.iterate16 = iterate16CB;
    utils.new_world = newWorldCB;
    utils.dispose_world = disposeWorldCB;
    utils.transfer_rect = transferRectCB;
    utils.transform_world = transformWorldCB;
    // With this option off, the handle members of utils are left as they were; handleSuite still
    // supplies the same functions.
    if (opt.handleCallbacks) {
        utils.host_new_handle = hostNewHandle;
        utils.host_lock_handle = hostLockHandle;
        utils.host_unlock_handle = hostUnlockHandle;
        utils.host_dispose_handle = hostDisposeHandle;
        utils.host_get_handle_size = hostGetHandleSize;
        utils.host_resize_handle = hostResizeHandle;
    }
    utils.get_pixel_data8 = getPixelData8;
    utils.get_pixel_data16 = getPixelData16;
    // The members are filled by position, and most of the functions share one signature, so a
    // swapped pair would compile unnoticed. The arcsine and arccosine come last, after the two
    // string functions.
    utils.ansi =
        PF_ANSICallbacks{ansiAtan, ansiAtan2,   ansiCeil,   ansiCos,   ansiExp, ansiFabs, ansiFloor,
                         ansiFmod, ansiHypot,   ansiLog,    ansiLog10, ansiPow, ansiSin,  ansiSqrt,
                         ansiTan,  ansiSprintf, ansiStrcpy, ansiAsin,  ansiAcos};
}

PF_InteractCallbacks interactCallbacks() {
    return PF_InteractCallbacks{checkoutParam, checkinParam, addParam,
                                abortCB,       progressCB,   registerUI};
}

// These are the functions installCallbacks puts into utils, working on the same set of handles, so
// a handle made through one route can be locked, resized or disposed of through the other.
PF_HandleSuite2 handleSuite() {
    return PF_HandleSuite2{hostNewHandle,     hostLockHandle,    hostUnlockHandle,
                           hostDisposeHandle, hostGetHandleSize, hostResizeHandle};
}

}  // namespace korv::host
