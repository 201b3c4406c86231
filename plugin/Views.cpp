/*
 * Turns a keyed image into the view the user chose, pixel by pixel and in place, and provides
 * helpers that fill, copy or remap alpha. RunViewPass picks the source, the callback for the pixel
 * depth and the column range, then lets the host's iterate functions call back for each pixel. One
 * template yields the callbacks for all three depths, and they get their settings only through the
 * ViewRecord passed as refcon. A split view runs two such passes one after the other on the same
 * record, so the columns must be changed between them. The fill and copy helpers do not use
 * iterate but walk the rows themselves.
 */
#include "plugin/Views.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <type_traits>

#include "engine/adapter/korv_wrap_sa.h"
#include "engine/keyer/korvanta_wrapper.h"
#include "platform/os/numeric.h"
#include "platform/records/Gamma.h"
#include "platform/sdk/aefx_suites.h"
#include "platform/sdk/pf_suites.h"

namespace korv {
namespace {

// Channel facts of the three host pixel types, named as the image library names their scales:
// 8 bits (0..255), the host's 16-bit pixels on 0..32768 (15 bits, not 0..65535), float. kInv
// is the single-precision reciprocal of the full scale, as the views multiply by it.
struct Chan8 {
    using Pixel = PF_Pixel;
    using Value = A_u_char;
    // Selects the arithmetic at compile time: integer channels are scaled by kInv, limited and
    // truncated, while float channels are multiplied as they are.
    static constexpr bool kInteger = true;
    static constexpr float kFull = 255.0f;
    static constexpr float kInv = 0.003921569f;
    // A preview channel (0..65535) on this scale, before the multiplication by kInv.
    static float preview(uint16_t v) { return float(v >> 8); }
};
struct Chan15 {
    using Pixel = PF_Pixel16;
    using Value = A_u_short;
    static constexpr bool kInteger = true;
    static constexpr float kFull = 32768.0f;
    static constexpr float kInv = 3.0517578e-5f;
    // Halves with rounding, so 65535 becomes exactly 32768 and 0 stays 0. The sum is made in 32
    // bits because 65535 + 1 would not fit in 16.
    static float preview(uint16_t v) { return float((uint32_t(v) + 1) >> 1); }
};
struct ChanF {
    using Pixel = PF_PixelFloat;
    using Value = PF_FpShort;
    static constexpr bool kInteger = false;
    static constexpr float kFull = 1.0f;
    // Unlike in the integer types, this is not the reciprocal of kFull; in the float case only the
    // preview branches of viewPixel multiply by it.
    static constexpr float kInv = kKorv16ToUnit;  // the previews are on 0..65535
    static float preview(uint16_t v) { return float(v); }
};

// A computed channel as stored: integers truncated after limiting to 0..full (NaN to 0).
template <class C>
typename C::Value store(float v) {
    if constexpr (C::kInteger) {
        // Written as a negated comparison so that NaN, which fails every comparison, is caught
        // here as well.
        if (!(v > 0.0f)) return 0;
        // Limiting before the cast matters, since converting a float beyond the integer type's
        // range is undefined.
        if (v >= C::kFull) return typename C::Value(C::kFull);
        return typename C::Value(v);
    } else {
        // Float channels are not limited: values below 0 or above 1 pass through.
        return v;
    }
}

template <class C>
float value(typename C::Value v) {
    return float(v);
}

// Colour scaled by a factor: v * 1/full * factor for integers, v * factor for float.
template <class C>
typename C::Value scaled(typename C::Value v, typename C::Value factor) {
    // For 8 bits, 200 scaled by 128 gives 200 * 128 / 255 = 100.4, stored as 100.
    if constexpr (C::kInteger)
        return store<C>(value<C>(v) * C::kInv * value<C>(factor));
    else
        return v * factor;
}

template <class C>
void setOpaque(typename C::Pixel& p) {
    p.alpha = typename C::Value(C::kFull);
}

// On entry the out pixel holds the image made so far and the in pixel the source. Comp, Matte and
// ProcessedForeground combine the two; the other views replace the out pixel.
template <class C, ViewKind kView>
PF_Err viewPixel(void* refcon, A_long x, A_long y, typename C::Pixel* in, typename C::Pixel* out) {
    const ViewRecord& r = *static_cast<const ViewRecord*>(refcon);
    // Columns outside the record's range keep their content, which is how one callback can serve
    // just a part of the destination.
    if (x < r.startColumn || x > r.endColumn) return PF_Err_NONE;
    // Comp changes alpha alone, lowering the key's alpha by the input's own; the colours stay.
    if constexpr (kView == ViewKind::Comp) {
        if constexpr (C::kInteger)
            // The product as a float first; widened so that host values past full scale
            // cannot overflow it.
            out->alpha = store<C>(float(uint32_t(out->alpha) * uint32_t(in->alpha)) * C::kInv);
        else
            out->alpha = out->alpha * in->alpha;
    } else if constexpr (kView == ViewKind::Matte) {
        // The product is taken before any channel is overwritten. Alpha is then set to full, so
        // the matte shows as an opaque grey image.
        const typename C::Value m = scaled<C>(out->alpha, in->alpha);
        out->red = out->green = out->blue = m;
        setOpaque<C>(*out);
    } else if constexpr (kView == ViewKind::ProcessedForeground) {
        // The colours are scaled by the input's alpha, not by the alpha in the destination, which
        // the last step replaces with full.
        out->red = scaled<C>(out->red, in->alpha);
        out->green = scaled<C>(out->green, in->alpha);
        out->blue = scaled<C>(out->blue, in->alpha);
        setOpaque<C>(*out);
    } else if constexpr (kView == ViewKind::Foreground || kView == ViewKind::Background) {
        *out = r.copy ? *in : typename C::Pixel{};
    } else {
        const pixeli* preview = kView == ViewKind::HybridMatte ? r.hybridPreview : r.lightPreview;
        // The preview may be missing or smaller than the world; pixels beyond it are left as they
        // are instead of being read out of bounds.
        if (preview == nullptr || x < 0 || y < 0 || x >= r.previewWidth || y >= r.previewHeight)
            return PF_Err_NONE;
        // Preview rows follow each other without padding: at a width of 640, column 3 of row 2 is
        // element 1283.
        const pixeli& p = preview[size_t(y) * size_t(r.previewWidth) + size_t(x)];
        const float a = value<C>(in->alpha);
        if constexpr (C::kInteger) {
            // For 8 bits, a preview channel of 32768 becomes 128, and with an input alpha of 128
            // the result is 128 * 128 / 255 = 64.25, stored as 64.
            out->red = store<C>(C::preview(p.r) * C::kInv * a);
            out->green = store<C>(C::preview(p.g) * C::kInv * a);
            out->blue = store<C>(C::preview(p.b) * C::kInv * a);
        } else {
            out->red = C::preview(p.r) * C::kInv * a;
            out->green = C::preview(p.g) * C::kInv * a;
            out->blue = C::preview(p.b) * C::kInv * a;
        }
        setOpaque<C>(*out);
    }
    return PF_Err_NONE;
}

// The callbacks of one depth, by view value - 1: comp_func, matte_func, copy_func (for
// "Foreground" and "Background" alike), procfg_func, adjustlight_func and hybridmatte_func,
// each with the depth's suffix 8, 16 or F.
template <class C>
using ViewFunc = PF_Err (*)(void*, A_long, A_long, typename C::Pixel*, typename C::Pixel*);
// The order must follow the view numbers, since the lookup is by position. The third and fourth
// entries are the same function: the record's copy flag, which RunViewPass sets before each half,
// decides whether it copies the source or clears the pixel.
template <class C>
constexpr ViewFunc<C> kCallbacks[] = {viewPixel<C, ViewKind::Comp>,
                                      viewPixel<C, ViewKind::Matte>,
                                      viewPixel<C, ViewKind::Foreground>,
                                      viewPixel<C, ViewKind::Foreground>,
                                      viewPixel<C, ViewKind::ProcessedForeground>,
                                      viewPixel<C, ViewKind::AdjustLightForeground>,
                                      viewPixel<C, ViewKind::HybridMatte>};
// The host's iterate functions take these pointers without a cast, so a changed signature must
// fail here at compile time.
static_assert(std::is_same_v<ViewFunc<Chan8>, PF_IteratePixel8Func> &&
              std::is_same_v<ViewFunc<Chan15>, PF_IteratePixel16Func> &&
              std::is_same_v<ViewFunc<ChanF>, PF_IteratePixelFloatFunc>);

// The range matches the seven entries of kCallbacks; the lookups depend on this test to stay
// inside the table.
bool validView(int view) {
    return view >= 1 && view <= 7;
}

// On these hosts the 8-bit pixels are read straight from the world's data pointer instead of
// through the utility callback.
bool premiereOrOld(const PF_InData* in_data) {
    return in_data->appl_id == PF_ApplId_PREMIERE || korv_host_version(in_data) <= 1204;
}

// The first pixel of a world and its row step, or null when the world cannot be walked.
struct Walk {
    // The default is an empty walk: with zero width and height the loops below do nothing, so
    // their callers need not test for failure.
    unsigned char* first = nullptr;
    size_t rowStep = 0;
    A_long width = 0, height = 0;
};

// Rows follow at the world's row bytes. (Rounding the padding down to whole pixels would step
// short of the next row in a world whose row bytes are not a multiple of four.)
Walk walkOf(const PF_LayerDef* world, void* first, size_t pixelBytes) {
    Walk w;
    if (world == nullptr || first == nullptr || world->width <= 0 || world->height <= 0) return w;
    const size_t pixels = size_t(world->width) * pixelBytes;
    // A row must hold all its pixels: 100 pixels of 4 bytes need at least 400 row bytes. Shorter
    // or negative steps give the empty walk, and the sign is tested before the conversion to
    // size_t, which would make a negative step huge.
    if (world->rowbytes < 0 || size_t(world->rowbytes) < pixels) return w;
    w.rowStep = size_t(world->rowbytes);
    w.first = static_cast<unsigned char*>(first);
    w.width = world->width;
    w.height = world->height;
    return w;
}

// Returns null if the world, the callback or the pixels cannot be had; walkOf turns that into an
// empty walk.
void* pixels8(PF_InData* in_data, PF_LayerDef* world) {
    if (world == nullptr) return nullptr;
    if (premiereOrOld(in_data)) return world->data;
    PF_Pixel8* p = nullptr;
    const PF_UtilCallbacks* u = in_data->utils;
    if (u == nullptr || u->get_pixel_data8 == nullptr ||
        u->get_pixel_data8(world, nullptr, &p) != PF_Err_NONE)
        return nullptr;
    return p;
}

// The 16-bit form always asks the callback, with no direct route for particular hosts.
void* pixels16(PF_InData* in_data, PF_LayerDef* world) {
    if (world == nullptr) return nullptr;
    PF_Pixel16* p = nullptr;
    const PF_UtilCallbacks* u = in_data->utils;
    if (u == nullptr || u->get_pixel_data16 == nullptr ||
        u->get_pixel_data16(world, nullptr, &p) != PF_Err_NONE)
        return nullptr;
    return p;
}

// Sets alpha to full over the whole world and, with matte set, makes the colours white as well.
template <class C>
void fillOpaque(const Walk& w, bool matte) {
    using P = typename C::Pixel;
    for (A_long y = 0; y < w.height; ++y) {
        // The offset is counted in bytes before the cast, because the row step may include padding
        // that is not a whole number of pixels.
        P* p = reinterpret_cast<P*>(w.first + size_t(y) * w.rowStep);
        for (A_long x = 0; x < w.width; ++x) {
            if (matte) p[x].red = p[x].green = p[x].blue = typename C::Value(C::kFull);
            setOpaque<C>(p[x]);
        }
    }
}

template <class C>
void copyAlpha(const Walk& from, const Walk& to) {
    using P = typename C::Pixel;
    // Only the top left area common to both worlds is copied; if either walk is empty, nothing is.
    const A_long width = std::min(from.width, to.width), height = std::min(from.height, to.height);
    for (A_long y = 0; y < height; ++y) {
        const P* s = reinterpret_cast<const P*>(from.first + size_t(y) * from.rowStep);
        P* d = reinterpret_cast<P*>(to.first + size_t(y) * to.rowStep);
        for (A_long x = 0; x < width; ++x) d[x].alpha = s[x].alpha;
    }
}

// The previews of the last two views, taken from the keyer for one pass and given back on
// every way out.
class Previews {
  public:
    // Asks the keyer only for the previews wanted. Both calls report into the same width, and the
    // height is read from the keyer after them.
    Previews(KorvantaWrapper& keyer, bool hybrid, bool light) : keyer_(keyer) {
        int width = 0;
        if (hybrid) hybrid_ = keyer.processView(true, width);
        if (light) light_ = keyer.processView(false, width);
        width_ = width;
        height_ = keyer.frameHeight;
    }
    ~Previews() {
        // Each preview goes back to the keyer it came from, and only if it was obtained.
        if (hybrid_) keyer_.clearProcessView(hybrid_);
        if (light_) keyer_.clearProcessView(light_);
    }
    Previews(const Previews&) = delete;
    Previews& operator=(const Previews&) = delete;

    void into(ViewRecord& r) const {
        r.hybridPreview = hybrid_;
        r.lightPreview = light_;
        // Without any preview the size is zero, so the bounds test in viewPixel rejects every
        // pixel.
        r.previewWidth = (hybrid_ || light_) ? width_ : 0;
        r.previewHeight = (hybrid_ || light_) ? height_ : 0;
    }

  private:
    KorvantaWrapper& keyer_;
    pixeli* hybrid_ = nullptr;
    pixeli* light_ = nullptr;
    int32_t width_ = 0, height_ = 0;
};

// The iterate-float suite for one pass.
class FloatIterate {
  public:
    FloatIterate(PF_InData* in_data, PF_OutData* out_data) : in_(in_data), out_(out_data) {
        // On these hosts the suite is not requested. The pointer then stays null, as it does after
        // a failed acquisition, and RunViewPass must test get() before using it.
        if (korv_host_version(in_data) <= 1211) return;
        void* s = nullptr;
        if (AEFX_AcquireSuite(in_data, out_data, kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1,
                              "Couldn't load kPFIterateFloatSuite.", &s) == PF_Err_NONE)
            suite_ = static_cast<PF_iterateFloatSuite1*>(s);
    }
    ~FloatIterate() {
        if (suite_)
            AEFX_ReleaseSuite(in_, out_, kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1,
                              "Couldn't release kPFIterateFloatSuite.");
    }
    FloatIterate(const FloatIterate&) = delete;
    FloatIterate& operator=(const FloatIterate&) = delete;
    PF_iterateFloatSuite1* get() const { return suite_; }

  private:
    PF_InData* in_;
    PF_OutData* out_;
    PF_iterateFloatSuite1* suite_ = nullptr;
};

// (float) width x fraction, truncated and limited to 0..width.
int32_t splitColumn(A_long width, float amount) {
    // A width of 1920 and a fraction of 0.25 give column 480. NaN and negative products become 0,
    // and anything at or past the width is caught before the conversion to int.
    const float c = float(width) * amount;
    if (!(c > 0.0f)) return 0;
    if (c >= float(width)) return width;
    return int32_t(c);
}

}  // namespace

PF_IteratePixel8Func viewCallback8(int view) {
    return validView(view) ? kCallbacks<Chan8>[view - 1] : nullptr;
}
PF_IteratePixel16Func viewCallback16(int view) {
    return validView(view) ? kCallbacks<Chan15>[view - 1] : nullptr;
}
PF_IteratePixelFloatFunc viewCallbackF(int view) {
    return validView(view) ? kCallbacks<ChanF>[view - 1] : nullptr;
}

// Applies a levels curve to alpha. With inputs 0 to 1, gamma 2 and outputs 0.2 to 1, an alpha of
// 0.25 becomes 0.25 to the power 1/2, which is 0.5, and then 0.8 * 0.5 + 0.2 = 0.6.
PF_Err alphaGamma_funcF(void* refcon, A_long, A_long, PF_PixelFloat*, PF_PixelFloat* out) {
    const TWS::Gamma& g = *static_cast<const TWS::Gamma*>(refcon);
    const double a = double(out->alpha);
    double v;
    // Testing against the smaller and larger input keeps the base of the power between 0 and 1
    // even if black and white are swapped. When they are equal, one of the first two cases takes
    // every ordinary alpha, so the division by zero is not reached.
    if (a <= std::min(g.inputBlack, g.inputWhite))
        v = g.outputBlack;
    else if (a >= std::max(g.inputBlack, g.inputWhite))
        v = g.outputWhite;
    else
        v = (g.outputWhite - g.outputBlack) *
                std::pow((a - g.inputBlack) / (g.inputWhite - g.inputBlack), 1.0 / g.gamma) +
            g.outputBlack;
    out->alpha = float(v);
    return PF_Err_NONE;
}

void FillAlphaOpaque8(PF_InData* in_data, PF_LayerDef* world, bool matte) {
    fillOpaque<Chan8>(walkOf(world, pixels8(in_data, world), sizeof(PF_Pixel)), matte);
}
void FillAlphaOpaque16(PF_InData* in_data, PF_LayerDef* world, bool matte) {
    fillOpaque<Chan15>(walkOf(world, pixels16(in_data, world), sizeof(PF_Pixel16)), matte);
}
// Float worlds are walked straight from their data pointer, so the in-data is not needed.
void FillAlphaOpaqueF(PF_InData*, PF_LayerDef* world, bool matte) {
    fillOpaque<ChanF>(walkOf(world, world ? world->data : nullptr, sizeof(PF_PixelFloat)), matte);
}

void CopyAlpha8(PF_InData* in_data, PF_LayerDef* source, PF_LayerDef* destination) {
    copyAlpha<Chan8>(walkOf(source, pixels8(in_data, source), sizeof(PF_Pixel)),
                     walkOf(destination, pixels8(in_data, destination), sizeof(PF_Pixel)));
}
void CopyAlpha16(PF_InData* in_data, PF_LayerDef* source, PF_LayerDef* destination) {
    copyAlpha<Chan15>(walkOf(source, pixels16(in_data, source), sizeof(PF_Pixel16)),
                      walkOf(destination, pixels16(in_data, destination), sizeof(PF_Pixel16)));
}

// Draws one view, or two side by side, into the current world, which already holds the keyed image
// and is changed in place. The first error ends the pass and is returned.
PF_Err RunViewPass(PF_InData* in_data, PF_OutData* out_data, KorvantaWrapper& keyer,
                   const ViewPass& pass) {
    PF_LayerDef* current = pass.current;
    if (current == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    ViewRecord record;
    record.copy = true;
    record.endColumn = current->width;
    if (pass.split) record.endColumn = splitColumn(current->width, pass.amount);
    // Passed to iterate as the end of its progress range; it does not limit the area, which the
    // null rectangle leaves at the whole world.
    const A_long lines = current->extent_hint.bottom - current->extent_hint.top;

    const auto wants = [&](ViewKind k) { return pass.view == int(k) || pass.right == int(k); };
    // The record receives bare pointers to these previews, so the object has to live until both
    // halves are done; as a local of the function, it does.
    const Previews previews(keyer, wants(ViewKind::HybridMatte),
                            wants(ViewKind::AdjustLightForeground));
    previews.into(record);

    std::unique_ptr<FloatIterate> floatSuite;
    if (pass.isFloat) {
        floatSuite = std::make_unique<FloatIterate>(in_data, out_data);
        // A float pass cannot go on without the suite. The previews already taken are given back
        // by their destructor on this return.
        if (floatSuite->get() == nullptr) return 1;
    }
    const PF_UtilCallbacks* u = in_data->utils;
    const bool deep = (current->world_flags & PF_WorldFlag_DEEP) != 0;

    // One half: the view's callback over the whole destination, limited by the record's
    // columns. A value outside 1..7 makes no call.
    const auto half = [&](int view) -> PF_Err {
        if (!validView(view)) return PF_Err_NONE;
        PF_LayerDef* source = pass.input;
        if (view == int(ViewKind::Foreground)) {
            // The foreground view reads a world of its own; if there is none, the half succeeds
            // and leaves the destination as it is.
            source = pass.foreground;
            record.copy = true;
            if (source == nullptr) return PF_Err_NONE;
        } else if (view == int(ViewKind::Background)) {
            // The background view clears its pixels, so no source value is read; the current world
            // is passed because iterate is given a source in every case.
            source = current;
            record.copy = false;
        }
        // Float is decided by the pass and tested first; the world's deep flag only separates 16
        // from 8 bits.
        if (pass.isFloat)
            return floatSuite->get()->iterate(in_data, 0, lines, source, nullptr, &record,
                                              viewCallbackF(view), current);
        if (u == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        if (deep)
            return u->iterate16 ? u->iterate16(in_data, 0, lines, source, nullptr, &record,
                                               viewCallback16(view), current)
                                : PF_Err_BAD_CALLBACK_PARAM;
        return u->iterate ? u->iterate(in_data, 0, lines, source, nullptr, &record,
                                       viewCallback8(view), current)
                          : PF_Err_BAD_CALLBACK_PARAM;
    };

    PF_Err err = half(pass.view);
    // The second half runs only after the first has succeeded, and reuses the record with new
    // columns: at a width of 1920 and an amount of 0.25 it starts at column 480.
    if (err == PF_Err_NONE && pass.split) {
        record.startColumn = splitColumn(current->width, pass.amount);
        record.endColumn = current->width;
        err = half(pass.right);
    }
    return err;
}

}  // namespace korv
