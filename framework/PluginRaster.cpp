// Rasters over host layers and the raster half of the After Effects host object.
#include "framework/PluginRaster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "framework/PluginHost.h"
#include "framework/PluginUpdate.h"

namespace {

// Packs the version so that one comparison orders it: 12.11 gives 1211 and 13.0 gives 1300. The
// order holds while the minor number stays below 100.
int versionNumber(const PF_InData* in) {
    return int(in->version.major) * 100 + int(in->version.minor);
}
// True from 12.12 on, where the code below reads pixel formats and makes float worlds through the
// World Suite. A true result does not mean the suite was obtained, so users also test the suite
// pointer for null.
bool newHost(const PF_InData* in) {
    return versionNumber(in) > 1211;
}

// NaN to 0, then limited to [lo, hi], truncated toward zero.
long long limitToInt(double v, long long lo, long long hi) {
    // The range tests come before the cast because converting a NaN or an out-of-range double to
    // an integer is undefined behaviour.
    if (std::isnan(v)) return 0;
    if (v <= double(lo)) return lo;
    if (v >= double(hi)) return hi;
    return static_cast<long long>(v);
}
// Host times are integers, so fractions are dropped toward zero: 10.9 becomes 10 and -10.9 becomes
// -10. Values too large for A_long stick at its limits instead of wrapping.
A_long toTime(double v) {
    return A_long(
        limitToInt(v, std::numeric_limits<A_long>::min(), std::numeric_limits<A_long>::max()));
}

// Finds the host layer behind any raster. The result is null for a null raster and for one that is
// not backed by an After Effects layer, and callers must test for that. The pointer is borrowed
// from the raster.
PF_LayerDef* layerOf(PluginRaster_API* raster) {
    if (raster == nullptr) return nullptr;
    auto* ae = dynamic_cast<PluginRaster_AE_Impl*>(raster->getAERaster());
    return ae != nullptr ? ae->layer() : nullptr;
}

bool isDeep(const PF_LayerDef* layer) {
    return layer != nullptr && (layer->world_flags & PF_WorldFlag_DEEP) != 0;
}

// The fields are filled by position, so they have to follow PF_Rect's own order: left, top, right,
// bottom.
PF_Rect hostRect(const TW_Rect& r) {
    return PF_Rect{r.left, r.top, r.right, r.bottom};
}

// Rows are stepped by rowBytes, not by width times pixel size, since rows may carry padding.
// Widening both factors before the multiplication keeps large images from overflowing int.
uint8_t* rowOf(const PluginRasterInfo& info, int y) {
    return info.data + std::ptrdiff_t(y) * std::ptrdiff_t(info.rowBytes);
}

// Every pixel of `info` gets its four channels moved from the positions of code `from` to those
// of code `to`; channels are floats in 16-byte pixels, 2-byte values in 8-byte ones, else bytes.
template <class C>
void reorderAs(const PluginRasterInfo& info, RasterFormat::Positions from,
               RasterFormat::Positions to) {
    // Needs bytesPerPixel to equal four times sizeof(C), which reorder ensures by choosing C from
    // the pixel size. All four channels are read before one is written, so the swap works in
    // place. With from {3,2,1,0} and to {0,1,2,3}, the bytes 10, 20, 30, 255 become 255, 30, 20,
    // 10.
    for (int y = 0; y < info.height; ++y) {
        uint8_t* p = rowOf(info, y);
        for (int x = 0; x < info.width; ++x, p += info.bytesPerPixel) {
            C c[4];
            std::memcpy(c, p, sizeof c);
            C out[4];
            out[to.alpha] = c[from.alpha];
            out[to.red] = c[from.red];
            out[to.green] = c[from.green];
            out[to.blue] = c[from.blue];
            std::memcpy(p, out, sizeof out);
        }
    }
}
// Moves channels only and never rescales their values. Two codes that differ in depth but share a
// layout therefore return early with the pixels unchanged.
void reorder(const PluginRasterInfo& info, int fromCode, int toCode) {
    const auto from = RasterFormat::positions(fromCode), to = RasterFormat::positions(toCode);
    if (from.alpha == to.alpha && from.red == to.red && from.green == to.green &&
        from.blue == to.blue)
        return;
    // Codes above 20 put every channel at 0: nothing sensible to move.
    if (fromCode > RasterFormat::kLastKnown || toCode > RasterFormat::kLastKnown) return;
    // The pixel size alone picks the channel type. A size other than 16, 8 or 4 leaves the image
    // as it is.
    if (info.bytesPerPixel == 16)
        reorderAs<float>(info, from, to);
    else if (info.bytesPerPixel == 8)
        reorderAs<uint16_t>(info, from, to);
    else if (info.bytesPerPixel == 4)
        reorderAs<uint8_t>(info, from, to);
}

// Multiplies the alpha channel of every pixel: floats by fade, integers by f / 256.
template <class C>
void fadeAlpha(const PluginRasterInfo& info, int alphaPos, float fade, unsigned f) {
    for (int y = 0; y < info.height; ++y) {
        // The pointer starts on the alpha of the first pixel and then advances by whole pixels, so
        // it lands on alpha each time and the colour channels stay untouched.
        uint8_t* p = rowOf(info, y) + std::size_t(alphaPos) * sizeof(C);
        for (int x = 0; x < info.width; ++x, p += info.bytesPerPixel) {
            C a;
            std::memcpy(&a, p, sizeof a);
            // The integer path ignores fade and the float path ignores f. With f = 127 an alpha of
            // 200 becomes 200 * 127 >> 8 = 99.
            if constexpr (std::is_floating_point_v<C>)
                a = a * fade;
            else
                a = C((unsigned(a) * f) >> 8);
            std::memcpy(p, &a, sizeof a);
        }
    }
}

}  // namespace

// ---- formats --------------------------------------------------------------------------------

bool RasterFormat::isEightBit(int code) {
    // These are exactly the codes to which depth() gives 8, so a new eight-bit code has to be
    // added in both places.
    switch (code) {
        case 0:
        case 1:
        case 2:
        case 12:
        case 15:
        case 16:
        case 19:
            return true;
        default:
            return false;
    }
}

// Gives the index of alpha, red, green and blue, in that order, within a pixel. The indices count
// channels, not bytes, so users multiply them by the channel size. Each code from 0 to 20 has a
// layout here; the all-zero result marks a code outside that range and must not be used to address
// channels.
RasterFormat::Positions RasterFormat::positions(int code) {
    switch (code) {
        case 0:
        case 3:
        case 5:
        case 7:
        case 9:
        case 19:
        case 20:
            return {0, 1, 2, 3};
        case 2:
        case 8:
        case 10:
            return {3, 0, 1, 2};
        default:
            if ((code >= 11 && code <= 18) || code == 1 || code == 4 || code == 6)
                return {3, 2, 1, 0};
            return {0, 0, 0, 0};
    }
}

int RasterFormat::depth(int code) {
    // Indexed by format code, with 0 where no integer depth is given. The table must have an entry
    // for each code up to kLastKnown, or the lookup below would read past its end.
    static constexpr int kDepth[21] = {8, 8, 8,  15, 15, 14, 14, 16, 16, 0, 0,
                                       0, 8, 15, 0,  8,  8,  14, 14, 8,  0};
    return code >= 0 && code <= kLastKnown ? kDepth[code] : 0;
}

// ---- the After Effects raster -------------------------------------------------------------

PluginRaster_API::~PluginRaster_API() = default;

int PluginRaster_AE_Impl::getWidth() {
    return layer_ != nullptr ? int(layer_->width) : 0;
}
int PluginRaster_AE_Impl::getHeight() {
    return layer_ != nullptr ? int(layer_->height) : 0;
}
int PluginRaster_AE_Impl::getRowBytes() {
    return layer_ != nullptr ? int(layer_->rowbytes) : 0;
}

// Asks the World Suite first, because the layer's deep flag can only tell 8 from 16 bits and would
// report a float layer wrongly. The flag decides when the host is older, the suite is absent or
// the query fails. A raster without a layer counts as 8-bit.
PluginRaster_API::PixelType PluginRaster_AE_Impl::getPixelType() {
    if (layer_ == nullptr) return kPixel8;
    PF_WorldSuite2* suite = host_ != nullptr ? host_->worldSuite() : nullptr;
    if (host_ != nullptr && newHost(host_->inData()) && suite != nullptr) {
        PF_PixelFormat format = 0;
        if (suite->PF_GetPixelFormat(layer_, &format) == PF_Err_NONE) {
            if (format == PF_PixelFormat_ARGB128) return kPixelFloat;
            if (format == PF_PixelFormat_ARGB64) return kPixel16;
            return kPixel8;
        }
    }
    return isDeep(layer_) ? kPixel16 : kPixel8;
}

// Keeps only the After Effects side of the host, without taking ownership. A null argument clears
// it, after which getPixelType can rely on the deep flag alone.
PluginHost_API* PluginRaster_AE_Impl::setHost(PluginHost_API* host) {
    host_ = host != nullptr ? host->getAEHost() : nullptr;
    return host_;
}

int PluginRaster_AE_Impl::getExtentTop() {
    return layer_ != nullptr ? int(layer_->extent_hint.top) : 0;
}
int PluginRaster_AE_Impl::getExtentLeft() {
    return layer_ != nullptr ? int(layer_->extent_hint.left) : 0;
}
int PluginRaster_AE_Impl::getExtentBottom() {
    return layer_ != nullptr ? int(layer_->extent_hint.bottom) : 0;
}
int PluginRaster_AE_Impl::getExtentRight() {
    return layer_ != nullptr ? int(layer_->extent_hint.right) : 0;
}

// ---- descriptions ---------------------------------------------------------------------------

int PluginHost_AE_Impl::getAELayerInfo(PF_LayerDef* layer, RasterInfo* info, bool reading) {
    // Builds a description that points into the layer's own memory. Nothing is copied, so it is
    // valid only as long as the layer is.
    if (layer == nullptr || info == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    PF_UtilCallbacks* u = in_data_->utils;
    uint8_t* data8 = reinterpret_cast<uint8_t*>(layer->data);
    uint8_t* data16 = data8;
    const bool ownPointer = in_data_->appl_id == PF_ApplId_PREMIERE ||
                            in_data_->version.major < 12 || in_data_->version.minor < 5;
    // Both pointers start out as layer->data, and a callback that is missing or returns an error
    // leaves that value in place. Both depths are asked for because the format is not settled
    // until further down.
    if (!ownPointer && u != nullptr) {
        PF_Pixel8* p8 = nullptr;
        PF_Pixel16* p16 = nullptr;
        if (u->get_pixel_data8 != nullptr && u->get_pixel_data8(layer, nullptr, &p8) == 0)
            data8 = reinterpret_cast<uint8_t*>(p8);
        if (u->get_pixel_data16 != nullptr && u->get_pixel_data16(layer, nullptr, &p16) == 0)
            data16 = reinterpret_cast<uint8_t*>(p16);
    }
    // Each layer keeps its own depth: without the World Suite its deep bit decides.
    PF_PixelFormat format = isDeep(layer) ? PF_PixelFormat_ARGB64 : PF_PixelFormat_ARGB32;
    // A failed query leaves the format derived from the deep bit, so a description is still
    // produced.
    if (newHost(in_data_) && worldSuite_ != nullptr) {
        PF_PixelFormat asked = 0;
        if (worldSuite_->PF_GetPixelFormat(layer, &asked) == PF_Err_NONE) format = asked;
    }
    *info = RasterInfo{};
    if (format == PF_PixelFormat_ARGB64) {
        info->format = RasterFormat::kARGB15;
        info->bytesPerPixel = 8;
        info->data = data16;
        // The two factors are reciprocal: 2.0 for a reading description and 0.5 otherwise. Only
        // this format sets channelScale here; the others keep the default of RasterInfo.
        info->channelScale = reading ? 2.0f : 0.5f;
    } else if (format == PF_PixelFormat_BGRA32) {
        info->format = RasterFormat::kBGRA8;
        info->bytesPerPixel = 4;
        info->data = data8;
    } else if (format == PF_PixelFormat_ARGB128) {
        info->format = RasterFormat::kARGBFloat;
        info->bytesPerPixel = 16;
        info->data = reinterpret_cast<uint8_t*>(layer->data);
    } else {
        // Any format not matched above is described as 8-bit ARGB.
        info->format = RasterFormat::kARGB8;
        info->bytesPerPixel = 4;
        info->data = data8;
    }
    info->width = layer->width;
    info->height = layer->height;
    info->rowBytes = layer->rowbytes;
    const PF_RationalScale& par = in_data_->pixel_aspect_ratio;
    // A zero denominator would make the ratio infinite or NaN, so it counts as square pixels. A
    // scale of 10 over 11 gives about 0.909.
    info->pixelAspect = par.den == 0 ? 1.0f : float(par.num) / float(par.den);
    info->flag = false;
    return PF_Err_NONE;
}

int PluginHost_AE_Impl::getInputRasterInfo(int index, RasterInfo* info) {
    // The order of these tests matters: the index must be known to be in range before
    // params_[index] is read, and u.ld is the valid union member only for a layer parameter.
    if (params_ == nullptr || index < 0 || index >= in_data_->num_params ||
        params_[index]->param_type != PF_Param_LAYER)
        return PF_Err_BAD_CALLBACK_PARAM;
    return getAELayerInfo(&params_[index]->u.ld, info, true);
}
int PluginHost_AE_Impl::getOutputRasterInfo(RasterInfo* info) {
    return getAELayerInfo(output_, info, true);
}
int PluginHost_AE_Impl::getRasterInfo(PluginRaster_API* raster, RasterInfo* info) {
    if (raster == nullptr || info == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // A raster that carries its own description has no need of a host layer, so this comes first.
    // The struct is copied, but its data pointer still refers to the raster's pixels. Other
    // rasters go through their layer, where a missing one yields the error code.
    if (RasterInfo* own = raster->getRasterInfoBase()) {
        *info = *own;
        return PF_Err_NONE;
    }
    return getAELayerInfo(layerOf(raster), info, false);
}

// ---- clearing and copying -----------------------------------------------------------------

int PluginHost_API::fill(PluginRaster_API* raster, TW_Rect* rect) {
    // A null rectangle means the whole raster and goes to the one-argument overload. Otherwise the
    // bytes are zeroed directly, alpha included, without the host's fill callback.
    if (rect == nullptr) return fill(raster);
    RasterInfo info;
    if (int err = getRasterInfo(raster, &info)) return err;
    if (info.data == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // Only the part of the rectangle inside the raster.
    const int top = std::max<int>(rect->top, 0), left = std::max<int>(rect->left, 0);
    // Right and bottom are exclusive. On a raster 8 pixels wide, a rectangle from -5 to 10 is cut
    // to 0 through 8, so eight pixels per row are cleared. A rectangle wholly outside ends as an
    // empty range, which counts as success.
    const int bottom = std::min<int>(rect->bottom, info.height);
    const int right = std::min<int>(rect->right, info.width);
    if (top >= bottom || left >= right) return PF_Err_NONE;
    const std::size_t bytes = std::size_t(right - left) * std::size_t(info.bytesPerPixel);
    for (int y = top; y < bottom; ++y)
        std::memset(rowOf(info, y) + std::size_t(left) * std::size_t(info.bytesPerPixel), 0, bytes);
    return PF_Err_NONE;
}

int PluginHost_AE_Impl::fillOutput() {
    if (output_ == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // The null colour and null rectangle ask the host to clear the entire layer to transparent
    // black.
    return in_data_->utils->fill(in_data_->effect_ref, nullptr, nullptr, output_);
}
int PluginHost_AE_Impl::fill(PluginRaster_API* raster) {
    PF_LayerDef* layer = layerOf(raster);
    if (layer == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return in_data_->utils->fill(in_data_->effect_ref, nullptr, nullptr, layer);
}

// Parameter 0 is the effect's input layer by After Effects convention.
int PluginHost_AE_Impl::copyInputToOutput() {
    if (params_ == nullptr || output_ == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return in_data_->utils->copy(in_data_->effect_ref, &params_[0]->u.ld, output_, nullptr,
                                 nullptr);
}
int PluginHost_AE_Impl::copy(PluginRaster_API* src, PluginRaster_API* dst) {
    return copy(src, dst, nullptr, nullptr);
}
int PluginHost_AE_Impl::copy(PluginRaster_API* src, PluginRaster_API* dst, TW_Rect* srcRect,
                             TW_Rect* dstRect) {
    PF_LayerDef *s = layerOf(src), *d = layerOf(dst);
    if (s == nullptr || d == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // The converted rectangles need to live until the call returns, as the host receives their
    // addresses. A null rectangle is passed on as null and not as an empty one, so that it still
    // means the whole layer.
    PF_Rect sr{}, dr{};
    if (srcRect != nullptr) sr = hostRect(*srcRect);
    if (dstRect != nullptr) dr = hostRect(*dstRect);
    return in_data_->utils->copy(in_data_->effect_ref, s, d, srcRect ? &sr : nullptr,
                                 dstRect ? &dr : nullptr);
}

// Copies raw bytes over the area both images share and returns 0 on success, 1 on bad arguments.
// Only the pixel sizes are compared, so two formats of equal size but different channel order are
// copied unconverted; copyOfLayer reorders afterwards for that reason.
int PluginHost_AE_Impl::copy(const RasterInfo* src, const RasterInfo* dst) {
    if (src == nullptr || dst == nullptr || src->data == nullptr || dst->data == nullptr ||
        src->bytesPerPixel != dst->bytesPerPixel)
        return 1;
    const int rows = std::min(src->height, dst->height);
    const int cols = std::min(src->width, dst->width);
    if (rows <= 0 || cols <= 0) return 0;
    const std::size_t bytes = std::size_t(cols) * std::size_t(dst->bytesPerPixel);
    // memmove permits a row to overlap its destination, for instance when both descriptions refer
    // to the same memory.
    for (int y = 0; y < rows; ++y) std::memmove(rowOf(*dst, y), rowOf(*src, y), bytes);
    return 0;
}

// ---- rasters over host layers ---------------------------------------------------------------

PluginRaster_API* PluginHost_AE_Impl::getInputRaster(int index) {
    if (params_ == nullptr || index < 0 || index >= in_data_->num_params ||
        params_[index]->param_type != PF_Param_LAYER)
        return nullptr;
    // The caller owns the returned wrapper but not the layer inside it. checkinLayer deletes the
    // wrapper and leaves the host's layer alone.
    return new PluginRaster_AE_Impl(&params_[index]->u.ld, this);
}
PluginRaster_API* PluginHost_AE_Impl::getOutputRaster() {
    return output_ != nullptr ? new PluginRaster_AE_Impl(output_, this) : nullptr;
}
// output_ only borrows the layer, which must outlive its use as output. A raster without a layer
// leaves the previous output in place.
void PluginHost_AE_Impl::setOutputRaster(PluginRaster_API* raster) {
    if (PF_LayerDef* layer = layerOf(raster)) output_ = layer;
}

// ---- making and releasing ---------------------------------------------------------------------

PluginRaster_API* PluginHost_AE_Impl::allocRaster(int width, int height,
                                                  PluginRaster_API::PixelType type, int& status,
                                                  int flags) {
    // On success the raster owns its layer and goes back through checkinLayer. On failure the
    // result is null and status holds a nonzero error.
    status = PF_Err_NONE;
    PF_UtilCallbacks* u = in_data_->utils;
    auto* layer = new PF_LayerDef{};
    // The deep bit is taken out of the caller's flags because type alone decides the depth; it is
    // put back below for 16-bit worlds.
    const int plain = flags & ~PF_NewWorldFlag_DEEP_PIXELS;
    if (newHost(in_data_) && type == PluginRaster_API::kPixelFloat) {
        // The clear argument is false here and no fill follows, unlike on the path below. The
        // pixels of a new float raster are undefined until written. The flags have no effect on
        // this path either.
        status = worldSuite_ != nullptr
                     ? worldSuite_->PF_NewWorld(in_data_->effect_ref, width, height, false,
                                                PF_PixelFormat_ARGB128, layer)
                     : PF_Err_BAD_CALLBACK_PARAM;
    } else if (newHost(in_data_) && type != PluginRaster_API::kPixel8 &&
               type != PluginRaster_API::kPixel16) {
        status = PF_Err_BAD_CALLBACK_PARAM;  // a depth the host does not make
    } else {
        // A host that is not new also arrives here with a float request and gets an 8-bit world,
        // so callers should read the depth from the raster rather than assume the one they asked
        // for.
        const bool deep = type == PluginRaster_API::kPixel16;
        status = u->new_world(in_data_->effect_ref, width, height,
                              deep ? plain | PF_NewWorldFlag_DEEP_PIXELS : plain, layer);
        if (status == PF_Err_NONE) {
            status = u->fill(in_data_->effect_ref, nullptr, nullptr, layer);
            // The world's pixels belong to the host and must be given back before the struct that
            // describes them is deleted below.
            if (status != PF_Err_NONE) u->dispose_world(in_data_->effect_ref, layer);
        }
    }
    // A world without pixels is a failure even when the host reports none, and status is changed
    // so that a null result always comes with an error.
    if (status != PF_Err_NONE || layer->data == nullptr) {
        if (status == PF_Err_NONE) status = PF_Err_OUT_OF_MEMORY;
        delete layer;
        return nullptr;
    }
    return new PluginRaster_AE_Impl(layer, this, true);
}

PluginRaster_API* PluginHost_AE_Impl::allocRaster(RasterInfo* info) {
    // Takes over the description on success: its memory is released and the struct deleted, so
    // info must come from new and must not be used afterwards. The new 8-bit raster takes only the
    // width and height, not the pixels.
    if (info == nullptr ||
        (info->format <= RasterFormat::kLastKnown && !RasterFormat::isEightBit(info->format)))
        return nullptr;
    auto* layer = new PF_LayerDef{};
    const int err =
        in_data_->utils->new_world(in_data_->effect_ref, info->width, info->height, 0, layer);
    if (err != PF_Err_NONE || layer->data == nullptr) {
        delete layer;
        return nullptr;  // the description and its memory stay the caller's
    }
    if (info->data != nullptr) deallocMemory(info->data);
    delete info;
    return new PluginRaster_AE_Impl(layer, this, true);
}

int PluginHost_AE_Impl::deallocRaster(PluginRaster_API* raster) {
    auto* ae =
        raster != nullptr ? dynamic_cast<PluginRaster_AE_Impl*>(raster->getAERaster()) : nullptr;
    // A raster with no layer has nothing to release, so this counts as success and not as an
    // error.
    if (ae == nullptr || ae->layer() == nullptr) return PF_Err_NONE;
    if (!ae->owned()) return PF_Err_BAD_CALLBACK_PARAM;  // a host layer is not ours to dispose
    PF_LayerDef* layer = ae->layer();
    int err = PF_Err_NONE;
    // Each world has to return through the interface that made it: float worlds came from the
    // World Suite, the rest from new_world. The type is read while the layer still exists, since
    // getPixelType looks into it.
    if (newHost(in_data_) && ae->getPixelType() == PluginRaster_API::kPixelFloat) {
        if (worldSuite_ == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        err = worldSuite_->PF_DisposeWorld(in_data_->effect_ref, layer);
    } else {
        err = in_data_->utils->dispose_world(in_data_->effect_ref, layer);
    }
    if (err != PF_Err_NONE) return err;  // the layer stays with the raster
    delete layer;
    ae->released();
    return PF_Err_NONE;
}

// ---- checkouts and temporal frames -------------------------------------------------------------

namespace {

// A raster of the framework's own holding a copy of a checked-out layer, channels in the new
// raster's order; null when it cannot be made.
PluginRaster_API* copyOfLayer(PluginHost_AE_Impl& host, PF_LayerDef* layer) {
    // A temporary wrapper that does not own the layer, used so that the format and depth queries
    // work on it. Its destruction leaves the checked-out layer to the caller.
    PluginRaster_AE_Impl temp(layer, &host);
    PluginRasterInfo from;
    if (host.getRasterInfo(&temp, &from) != PF_Err_NONE) return nullptr;
    int status = 0;
    PluginRaster_API* result =
        host.allocRaster(layer->width, layer->height, temp.getPixelType(), status, 0);
    if (result == nullptr) return nullptr;
    PluginRasterInfo to;
    host.getRasterInfo(result, &to);
    // Byte copy needs pixels of one size: a checkout always has the depth of its copy.
    if (PluginHost_AE_Impl::copy(&from, &to) != 0) {
        host.checkinLayer(result);
        return nullptr;
    }
    // A layer delivered as BGRA is copied into an ARGB raster of the same pixel size, so its
    // channels are still in the old order at this point.
    if (from.format != to.format) reorder(to, from.format, to.format);
    return result;
}

}  // namespace

// Returns a copy because the checked-out pixels may not be used after checkin_param. The caller
// releases it with checkinLayer. The time is in units of the host's time_scale.
PluginRaster_API* PluginHost_AE_Impl::checkoutLayer(int index, double time, int) {
    PF_ParamDef p{};
    if (in_data_->inter.checkout_param(in_data_->effect_ref, index, toTime(time),
                                       in_data_->time_step, in_data_->time_scale,
                                       &p) != PF_Err_NONE)
        return nullptr;
    PluginRaster_API* result = nullptr;
    PF_LayerDef& l = p.u.ld;
    // A layer parameter with no layer chosen can be checked out successfully and still have no
    // pixels. The result then stays null.
    if (p.param_type == PF_Param_LAYER && l.width > 0 && l.height > 0 && l.data != nullptr)
        result = copyOfLayer(*this, &l);
    // Every successful checkout has to be paired with a checkin, so this runs whether or not a
    // copy was made. It must come after the copy, which reads the checked-out pixels.
    in_data_->inter.checkin_param(in_data_->effect_ref, &p);
    return result;
}
PluginRaster_API* PluginHost_AE_Impl::checkoutLayer(int index, int third) {
    return checkoutLayer(index, double(in_data_->current_time), third);
}
// Deletes the raster whatever deallocRaster returns, so the pointer is dead even after an error.
// Null is accepted, which lets callers clean up without testing.
int PluginHost_AE_Impl::checkinLayer(PluginRaster_API* raster) {
    if (raster == nullptr) return PF_Err_NONE;
    const int err = deallocRaster(raster);
    delete raster;
    return err;
}

PluginRaster_API* PluginHost_AE_Impl::lockTemporalRasterImpl(int time) {
    // Keeps the time within the layer: with a total time of 1000, -50 becomes 0 and 1200 becomes
    // 1000. The inner max stops a negative total from putting the upper bound below the lower one,
    // which std::clamp does not allow.
    const int t = std::clamp<int>(time, 0, std::max<A_long>(in_data_->total_time, 0));
    PF_ParamDef p{};
    if (in_data_->inter.checkout_param(in_data_->effect_ref, 0, t, in_data_->time_step,
                                       in_data_->time_scale, &p) != PF_Err_NONE)
        return nullptr;
    PluginRaster_API* result = nullptr;
    PF_LayerDef& l = p.u.ld;
    if (l.width > 0 && l.height > 0 && l.data != nullptr) result = copyOfLayer(*this, &l);
    in_data_->inter.checkin_param(in_data_->effect_ref, &p);
    return result;
}

// For full frames this fetches one raster. For fields it fetches two, one time step apart, and
// interleaves their rows into the first. The result is the caller's, to be released with
// unlockTemporalRaster, and may be null.
PluginRaster_API* PluginHost_AE_Impl::lockTemporalRaster(double frame, bool, bool fieldOrder) {
    if (in_data_->field == PF_Field_FRAME) {
        const double t0 = double(in_data_->current_time), s = double(in_data_->local_time_step);
        // The frame times the local step, written relative to the current time.
        const double t = s != 0.0 ? t0 + s * (frame - t0 / s) : 0.0;
        return lockTemporalRasterImpl(toTime(t));
    }
    const long long f =
        limitToInt(frame, std::numeric_limits<A_long>::min(), std::numeric_limits<A_long>::max());
    // A frame spans two time steps here. With a step of 50, frame 3.7 is cut to 3 and the fields
    // are taken at 300 and 350. The product is formed in double so that it cannot overflow before
    // toTime limits it.
    const double base = 2.0 * double(in_data_->time_step) * double(f);
    PluginRaster_API* first = lockTemporalRasterImpl(toTime(base));
    PluginRaster_API* second = lockTemporalRasterImpl(toTime(base + in_data_->time_step));
    if (first == nullptr || second == nullptr) {
        // The merge needs both fields.
        checkinLayer(first);
        checkinLayer(second);
        return nullptr;
    }
    // The flag decides which field supplies the odd rows: the first when true, the second when
    // false. The destination is the first raster in both cases, so only the second is released
    // afterwards.
    if (fieldOrder)
        mergeFrames(this, first, second, first);
    else
        mergeFrames(this, second, first, first);
    unlockTemporalRaster(second);
    return first;
}

int PluginHost_AE_Impl::unlockTemporalRaster(PluginRaster_API* raster) {
    return checkinLayer(raster);
}

int mergeFrames(PluginHost_API* host, PluginRaster_API* oddSource, PluginRaster_API* evenSource,
                PluginRaster_API* destination) {
    PluginRasterInfo odd, even, dst;
    if (host == nullptr || host->getRasterInfo(oddSource, &odd) != 0 ||
        host->getRasterInfo(evenSource, &even) != 0 || host->getRasterInfo(destination, &dst) != 0)
        return 1;
    if (odd.bytesPerPixel != dst.bytesPerPixel || even.bytesPerPixel != dst.bytesPerPixel ||
        !odd.data || !even.data || !dst.data)
        return 1;
    // Only the area common to all three images is written; destination pixels beyond it keep their
    // values.
    const int rows = std::min({odd.height, even.height, dst.height});
    const int cols = std::min({odd.width, even.width, dst.width});
    if (rows <= 0 || cols <= 0) return 1;
    const std::size_t bytes = std::size_t(cols) * std::size_t(dst.bytesPerPixel);
    // Rows count from 0, so rows 0, 2, 4 come from evenSource and 1, 3, 5 from oddSource. The
    // destination may also be one of the sources: its own rows are then moved onto themselves,
    // which memmove permits.
    for (int y = 0; y < rows; ++y)
        std::memmove(rowOf(dst, y), rowOf(y % 2 == 0 ? even : odd, y), bytes);
    return 1;
}

// ---- compositing and transforming -----------------------------------------------------------

int PluginHost_AE_Impl::blend(int mode, double opacity, double fade, PluginRaster_API* src,
                              PluginRaster_API* dst) {
    // The old destination is saved in a temporary raster, the source is copied over the
    // destination and its alpha is faded, and then the saved pixels are composited on top with the
    // given mode. The opacity therefore applies to the old destination and the fade to the source.
    PF_LayerDef *s = layerOf(src), *d = layerOf(dst);
    if (s == nullptr || d == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    const bool deep = isDeep(s);
    PF_CompositeMode comp{};
    comp.xfer = mode;
    const int o = int(limitToInt(opacity * 255.0, 0, 255));
    comp.opacity = A_u_char(o);
    comp.rgb_only = 0;
    // Rescales the 0 to 255 opacity to the 0 to 32768 range of deep pixels. An opacity of 0.5
    // gives o = 127 and (127 * 32768 + 128) / 255 = 16320, while 255 gives exactly 32768.
    if (deep) comp.opacitySu = A_u_short((o * 32768 + 128) / 255);
    const PF_Rect rect{0, 0, d->width, d->height};

    int status = 0;
    PluginRaster_API* temp =
        allocRaster(d->width, d->height, dst->getPixelType(), status, deep ? 2 : 0);
    if (temp == nullptr) return status != PF_Err_NONE ? status : PF_Err_OUT_OF_MEMORY;
    PF_LayerDef* t = layerOf(temp);
    PF_UtilCallbacks* u = in_data_->utils;
    int err = u->copy(in_data_->effect_ref, d, t, nullptr, nullptr);
    // Must follow the save into the temporary raster, since it overwrites the destination. An
    // error in either copy skips all later steps but still reaches the release at the end.
    if (err == PF_Err_NONE) err = u->copy(in_data_->effect_ref, s, d, nullptr, nullptr);
    if (err == PF_Err_NONE) {
        const unsigned f = unsigned(limitToInt(fade * 255.0, 0, 255));
        // At 255 the alpha is left alone. The integer formula would otherwise turn a full alpha of
        // 255 into 255 * 255 >> 8 = 254.
        if (f <= 254) {
            RasterInfo info;
            err = getAELayerInfo(d, &info, false);
            const int alpha = RasterFormat::positions(info.format).alpha;
            if (err == PF_Err_NONE && info.data != nullptr) {
                if (src->getPixelType() == PluginRaster_API::kPixelFloat)
                    fadeAlpha<float>(info, alpha, float(std::clamp(fade, 0.0, 1.0)), f);
                else if (!deep)
                    fadeAlpha<uint8_t>(info, alpha, 0.0f, f);
                else
                    fadeAlpha<uint16_t>(info, alpha, 0.0f, f);
            }
        }
    }
    if (err == PF_Err_NONE)
        err = u->transfer_rect(in_data_->effect_ref, in_data_->quality, PF_MF_Alpha_STRAIGHT,
                               in_data_->field, &rect, t, &comp, nullptr, 0, 0, d);
    checkinLayer(temp);
    return err;
}

int PluginHost_AE_Impl::transformWorld(PluginRaster_API* src, TW_FloatMatrix* matrix, TW_Rect* rect,
                                       PluginRaster_API* dst) {
    PF_LayerDef *s = layerOf(src), *d = layerOf(dst);
    if (s == nullptr || d == nullptr || matrix == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    PF_CompositeMode comp{};
    comp.xfer = 0;
    // Full opacity is stated in both scales, 255 for 8-bit and 32768 for deep pixels, so the
    // source is not dimmed at either depth.
    comp.opacity = 255;
    comp.rgb_only = 0;
    comp.opacitySu = 32768;
    PF_FloatMatrix m;
    // Copies as many bytes as the host's matrix holds, so the mat arrays of both types need the
    // same size and element type.
    std::memcpy(m.mat, matrix->mat, sizeof m.mat);
    PF_Rect r{};
    if (rect != nullptr) r = hostRect(*rect);
    // A single matrix is passed, with the flag saying that it maps source to destination. A null
    // rect is handed on as null.
    return in_data_->utils->transform_world(in_data_->effect_ref, in_data_->quality,
                                            PF_MF_Alpha_STRAIGHT, in_data_->field, s, &comp,
                                            nullptr, &m, 1, true, rect ? &r : nullptr, d);
}

bool PluginHost_AE_Impl::maintainEvenSize(PluginRaster_API* raster) {
    // A raster without a layer gives false, since isDeep accepts null.
    return in_data_->appl_id == PF_ApplId_CBST && isDeep(layerOf(raster));
}

int PluginHost_AE_Impl::resetOutputOrigin(int width, int height, int x, int y) {
    if (output_ == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // An output that is already large enough in both directions is kept, and its origin is not
    // touched either.
    if (output_->width >= width && output_->height >= height) return PF_Err_NONE;
    // The stated size never exceeds the memory: a layer of the new size takes the output's
    // place, with the old pixels in its corner.
    PluginRaster_AE_Impl old(output_, this);
    int status = 0;
    PluginRaster_API* grown = allocRaster(width, height, old.getPixelType(), status, 0);
    if (grown == nullptr) return status;
    if (int err = in_data_->utils->copy(in_data_->effect_ref, output_, layerOf(grown), nullptr,
                                        nullptr)) {
        checkinLayer(grown);
        return err;
    }
    // This order matters: after an earlier call output_ may point into the raster held by
    // grownOutput_. The pixels are copied and output_ is moved to the new layer before the old
    // raster is released. The host object then holds the new raster, because output_ only borrows
    // its layer.
    output_ = layerOf(grown);
    if (grownOutput_ != nullptr) checkinLayer(grownOutput_);
    grownOutput_ = grown;
    if (out_data_ != nullptr) {
        out_data_->origin.h = int16_t(out_data_->width - x) / 2;
        out_data_->origin.v = int16_t(out_data_->height - y) / 2;
    }
    return PF_Err_NONE;
}

// Each call makes a new object, which the caller has to delete.
PluginUpdate_API* PluginHost_AE_Impl::makeUpdateApi() {
    return new PluginUpdate_AE_Impl(this);
}

// ---- line ---------------------------------------------------------------------------------------

void drawLine(PluginHost_API* host, PluginRasterInfo& image, int x0, int y0, int x1, int y1) {
    if (image.data == nullptr || image.bytesPerPixel <= 0) return;
    const auto pos = RasterFormat::positions(image.format);
    const bool avx = host != nullptr && (host->getAVX2Host() != nullptr || host->getAVX1Host());
    const int bpp = image.bytesPerPixel;
    // The channel size follows from the pixel size: 4 bytes means one byte per channel, up to 8
    // means two, and more means four.
    const int channel = bpp == 4 ? 1 : bpp <= 8 ? 2 : 4;
    // Every channel must lie inside the pixel.
    if ((std::max({pos.alpha, pos.red, pos.green, pos.blue}) + 1) * channel > bpp) return;
    // Writes one fully red pixel in the image's own channel order. Alpha is zero when the host
    // offers an AVX interface and full otherwise.
    auto plot = [&](uint8_t* p) {
        if (channel == 1) {
            p[pos.red] = 255, p[pos.green] = 0, p[pos.blue] = 0;
            p[pos.alpha] = avx ? 0 : 255;
        } else if (channel == 2) {
            const int d = RasterFormat::depth(image.format);
            // The largest value that fits the format's depth: 32767 for 15 bits and 65535 for 16.
            const uint16_t max = uint16_t((1u << d) - 1u), zero = 0, a = avx ? zero : max;
            std::memcpy(p + pos.red * 2, &max, 2);
            std::memcpy(p + pos.green * 2, &zero, 2);
            std::memcpy(p + pos.blue * 2, &zero, 2);
            std::memcpy(p + pos.alpha * 2, &a, 2);
        } else {
            const float one = 1.0f, zero = 0.0f, a = avx ? zero : one;
            std::memcpy(p + pos.red * 4, &one, 4);
            std::memcpy(p + pos.green * 4, &zero, 4);
            std::memcpy(p + pos.blue * 4, &zero, 4);
            std::memcpy(p + pos.alpha * 4, &a, 4);
        }
    };
    // Computed in 64 bits because the distance between two ints, and its double below, can exceed
    // the int range.
    const int64_t dx = std::llabs(int64_t(x1) - x0), dy = std::llabs(int64_t(y1) - y0);
    const int64_t sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? 1 : -1;
    const bool yMajor = dx < dy;
    const int64_t major = yMajor ? dy : dx, minor = yMajor ? dx : dy;
    // Bresenham's method: d tells when the line has drifted far enough to step along the shorter
    // axis as well. From (0,0) to (5,2) it starts at 4 - 5 = -1 and visits (0,0), (1,0), (2,1),
    // (3,1), (4,2), (5,2). Both ends are drawn, and equal end points give a single pixel.
    int64_t d = 2 * minor - major, x = x0, y = y0;
    for (int64_t i = 0; i <= major; ++i) {
        // Clipping is done per pixel, so a line may start or end outside the image and keeps its
        // exact slope inside. The loop still walks the hidden part, so its cost grows with the
        // full length.
        if (x >= 0 && x < image.width && y >= 0 && y < image.height)
            plot(image.data + std::ptrdiff_t(y) * image.rowBytes + std::ptrdiff_t(x) * bpp);
        if (d < 0) {
            d += 2 * minor;
            (yMajor ? y : x) += yMajor ? sy : sx;
        } else {
            d += 2 * (minor - major);
            x += sx;
            y += sy;
        }
    }
}
