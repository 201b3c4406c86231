/*
 * Moves rows of pixels between host layers in four formats and the engine's R, G, B, A row
 * buffers, and wraps the host's handles, worlds and progress callback for the keyer. SetupAEvars
 * binds the layers and works out a RasterInfo for each one, and every later read or write relies
 * on those records. During a render, rows come in through getFgdBuf and getBgdBuf and go out
 * through putCompBuf; the output layer's format decides whether row buffers hold pixeli or pixelf.
 * Both use a 0..65535 scale, so the keyer sees one range at any depth. Host pointers and the world
 * suite are shared state: they must be bound before anything that calls the host, and still be
 * bound when memory is given back.
 */
#include "engine/adapter/korv_wrap_sa.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/drivers/korvproc_driver.h"
#include "platform/os/memory.h"
#include "platform/os/numeric.h"
#include "platform/sdk/aefx_suites.h"

namespace {

constexpr int kWorldSuiteFromVersion = 1212;  // World Suite, pixel formats, float worlds
constexpr int kPixelDataAboveVersion = 1204;  // pixel-data callbacks
constexpr const char* kLoadMsg = "Couldn't load kPFWorldSuite.";
constexpr const char* kReleaseMsg = "Couldn't release kPFWorldSuite.";

// A 16-bit host channel (0..32768) on the engine's 0..65535 scale. Values above 32768 come
// from no valid frame; they are limited so that they stay bright instead of wrapping.
uint16_t widen16(uint16_t v) {
    // 0 stays 0, v > 0 becomes 2v - 1; written without a branch so that rows vectorise.
    const uint32_t w = 2u * v;
    // Subtracting the comparison result takes 1 off everything but zero: 1 gives 1, 16384 gives
    // 32767, 32768 gives 65535. An input of 40000 gives 79999, which the next line limits to
    // 65535.
    const uint32_t x = w - uint32_t(w != 0u);
    return uint16_t(x > 65535u ? 65535u : x);
}
// Undoes widen16 exactly for 0..32768, since (2v - 1 + 1) >> 1 is v. The sum is taken in 32 bits,
// so 65535 becomes 32768 instead of wrapping to 0.
uint16_t narrow16(uint16_t v) {
    return uint16_t((uint32_t(v) + 1u) >> 1);
}

// Does no range check: callers clip row and column first. The offset is signed and 64-bit, so
// large layers don't overflow it. With rowBytes 7680 and 4 bytes a pixel, row 2, column 3 lies at
// 15372.
const unsigned char* pixel_at(const KorvWrapSA::RasterInfo& info, int row, int col) {
    return static_cast<const unsigned char*>(info.data) + int64_t(row) * info.rowBytes +
           int64_t(col) * info.bytesPerPixel;
}

// Relies on the format constants being one unbroken range from kFormatARGB8 to kFormatARGBFloat; a
// new format has to be placed inside it.
bool known_format(int32_t f) {
    return f >= KorvWrapSA::kFormatARGB8 && f <= KorvWrapSA::kFormatARGBFloat;
}

// One host pixel on the engine's 16-bit scale, by format.
pixeli read16(const unsigned char* p, int32_t format) {
    switch (format) {
        case KorvWrapSA::kFormatARGB8:
            // Multiplying by 257 repeats the byte in both halves of the 16-bit value, so 255
            // reaches exactly 65535 and 200 becomes 51400. write16 gets the same byte back with a
            // shift by 8.
            return {uint16_t(p[1] * 257), uint16_t(p[2] * 257), uint16_t(p[3] * 257),
                    uint16_t(p[0] * 257)};
        case KorvWrapSA::kFormatBGRA8:
            return {uint16_t(p[2] * 257), uint16_t(p[1] * 257), uint16_t(p[0] * 257),
                    uint16_t(p[3] * 257)};
        case KorvWrapSA::kFormatARGB16: {
            PF_Pixel16 h;
            std::memcpy(&h, p, sizeof(h));
            return {widen16(h.red), widen16(h.green), widen16(h.blue), widen16(h.alpha)};
        }
        // Any value that isn't one of the three integer formats is read as 16 bytes of float, so
        // readLayer turns unknown formats away before it gets here.
        default: {
            PF_PixelFloat h;
            std::memcpy(&h, p, sizeof(h));
            return {korv_unit_to_u16(h.red), korv_unit_to_u16(h.green), korv_unit_to_u16(h.blue),
                    korv_unit_to_u16(h.alpha)};
        }
    }
}

// The same as floats: integer formats through their 16-bit value, float unlimited.
pixelf readF(const unsigned char* p, int32_t format) {
    // Values beyond the 0..1 range survive here: 1.5 becomes 98302.5 and negatives stay negative.
    // Going through read16 would force them into 16 bits.
    if (format == KorvWrapSA::kFormatARGBFloat) {
        PF_PixelFloat h;
        std::memcpy(&h, p, sizeof(h));
        return {h.red * 65535.0f, h.green * 65535.0f, h.blue * 65535.0f, h.alpha * 65535.0f};
    }
    const pixeli v = read16(p, format);
    return {float(v.r), float(v.g), float(v.b), float(v.a)};
}

// n host pixels from p on into dst. The format is a template argument so that each row
// loop has its conversion inlined instead of choosing it per pixel.
template <int32_t kFormat>
constexpr size_t kPixelBytes = kFormat == KorvWrapSA::kFormatARGBFloat ? sizeof(PF_PixelFloat)
                               : kFormat == KorvWrapSA::kFormatARGB16  ? sizeof(PF_Pixel16)
                                                                       : 4;

// A row of host 16-bit pixels as engine pixels. Two pixels a vector: widen16 is v + (v - 1)
// with both steps saturating (0 stays 0, 32768 and above give 65535), then A, R, G, B turn into
// R, G, B, A.
void widen16_row(const PF_Pixel16* __restrict s, pixeli* __restrict d, int64_t n) {
    int64_t i = 0;
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi16(1);
    // Takes pixels in pairs, 8 bytes each; with an odd n the last pixel is left to the scalar loop
    // below, which must give the same values.
    for (; i + 2 <= n; i += 2) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        // 100 gives 99 and then 199, which is 2 * 100 - 1. For 0 the subtraction stops at 0, and
        // for 40000 the addition stops at 65535, matching widen16 without a compare.
        const __m128i w = _mm_adds_epu16(v, _mm_subs_epu16(v, one));
        // Each result lane takes the next source lane and the last takes lane 0, so A, R, G, B
        // becomes R, G, B, A. The low and high halves hold one pixel each and need their own
        // shuffle.
        const __m128i rgba = _mm_shufflehi_epi16(_mm_shufflelo_epi16(w, _MM_SHUFFLE(0, 3, 2, 1)),
                                                 _MM_SHUFFLE(0, 3, 2, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), rgba);
    }
#endif
    for (; i < n; ++i)
        d[i] = {widen16(s[i].red), widen16(s[i].green), widen16(s[i].blue), widen16(s[i].alpha)};
}

// And back: narrow16 is the rounded average with 0, and R, G, B, A turn into A, R, G, B.
void narrow16_row(const pixeli* __restrict s, PF_Pixel16* __restrict d, int64_t n) {
    int64_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 2 <= n; i += 2) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        // The average is (v + 0 + 1) >> 1 with the carry kept inside the instruction, so 65535
        // gives 32768 just as in narrow16.
        const __m128i h = _mm_avg_epu16(v, zero);
        // The opposite rotation to the one in widen16_row: lane 0 takes lane 3, the alpha, and the
        // colours move up by one.
        const __m128i argb = _mm_shufflehi_epi16(_mm_shufflelo_epi16(h, _MM_SHUFFLE(2, 1, 0, 3)),
                                                 _MM_SHUFFLE(2, 1, 0, 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), argb);
    }
#endif
    for (; i < n; ++i)
        d[i] = {narrow16(s[i].a), narrow16(s[i].r), narrow16(s[i].g), narrow16(s[i].b)};
}

// The caller must have checked that the pixels are packed, that p is aligned to 4 bytes and that
// the two ranges don't overlap; the casts and __restrict below depend on all three. The special
// loops apply only when the format's natural row type is asked for. Other pairs, such as 16-bit
// pixels into pixelf, go through one.
template <int32_t kFormat, class Out, class One>
void read_packed(const unsigned char* __restrict p, Out* __restrict dst, int64_t n, One one) {
    constexpr bool k16 = kFormat == KorvWrapSA::kFormatARGB16 && std::is_same_v<Out, pixeli>;
    constexpr bool kF = kFormat == KorvWrapSA::kFormatARGBFloat && std::is_same_v<Out, pixelf>;
    if constexpr (k16) {
        widen16_row(reinterpret_cast<const PF_Pixel16*>(p), dst, n);
    } else if constexpr (kF) {
        const auto* s = reinterpret_cast<const PF_PixelFloat*>(p);
        for (int64_t i = 0; i < n; ++i)
            dst[i] = {s[i].red * 65535.0f, s[i].green * 65535.0f, s[i].blue * 65535.0f,
                      s[i].alpha * 65535.0f};
    } else {
        for (int64_t i = 0; i < n; ++i) dst[i] = one(p + size_t(i) * kPixelBytes<kFormat>);
    }
}

template <int32_t kFormat, class Out>
void read_span(const unsigned char* p, size_t step, Out* dst, int64_t n) {
    const auto one = [](const unsigned char* q) {
        if constexpr (std::is_same_v<Out, pixelf>)
            return readF(q, kFormat);
        else
            return read16(q, kFormat);
    };
    // Packed pixels (every world this host makes) in a row apart from dst get a loop with a
    // constant stride and no aliasing, which the compiler vectorises.
    const auto* end = p + size_t(n) * step;
    // dst and its end are taken as byte addresses so that they can be compared with the source
    // range in the test below.
    const auto* d0 = reinterpret_cast<const unsigned char*>(dst);
    const auto* d1 = reinterpret_cast<const unsigned char*>(dst + n);
    if (step == kPixelBytes<kFormat> && reinterpret_cast<uintptr_t>(p) % 4 == 0 &&
        (end <= d0 || d1 <= p)) {
        read_packed<kFormat>(p, dst, n, one);
        return;
    }
    // The general path for any step, alignment or overlap. The conversions copy multi-byte pixels
    // with memcpy, so p needs no alignment here.
    for (int64_t i = 0; i < n; ++i, p += step) dst[i] = one(p);
}

// Picks the format once for the span, so the per-pixel loops contain no switch. Formats outside
// the three named cases are taken as float, as in read16.
template <class Out>
void read_span(int32_t format, const unsigned char* p, size_t step, Out* dst, int64_t n) {
    switch (format) {
        case KorvWrapSA::kFormatARGB8:
            return read_span<KorvWrapSA::kFormatARGB8>(p, step, dst, n);
        case KorvWrapSA::kFormatBGRA8:
            return read_span<KorvWrapSA::kFormatBGRA8>(p, step, dst, n);
        case KorvWrapSA::kFormatARGB16:
            return read_span<KorvWrapSA::kFormatARGB16>(p, step, dst, n);
        default:
            return read_span<KorvWrapSA::kFormatARGBFloat>(p, step, dst, n);
    }
}

// Eight-bit output keeps the top byte and does not round: 51400 and 51455 both give 200, and 51456
// gives 201. The default case writes 16-bit pixels, and write_one keeps float away from it.
void write16(unsigned char* p, int32_t format, const pixeli& s) {
    switch (format) {
        case KorvWrapSA::kFormatARGB8:
            p[0] = uint8_t(s.a >> 8), p[1] = uint8_t(s.r >> 8), p[2] = uint8_t(s.g >> 8),
            p[3] = uint8_t(s.b >> 8);
            break;
        case KorvWrapSA::kFormatBGRA8:
            p[0] = uint8_t(s.b >> 8), p[1] = uint8_t(s.g >> 8), p[2] = uint8_t(s.r >> 8),
            p[3] = uint8_t(s.a >> 8);
            break;
        default: {
            const PF_Pixel16 h = {narrow16(s.a), narrow16(s.r), narrow16(s.g), narrow16(s.b)};
            std::memcpy(p, &h, sizeof(h));
            break;
        }
    }
}

// The row arrives untyped, so its element type must fit the format: pixelf for float output,
// pixeli for the rest. A mismatch would compile and read with the wrong stride.
template <int32_t kFormat>
void write_one(unsigned char* p, const void* row, int64_t i) {
    if constexpr (kFormat == KorvWrapSA::kFormatARGBFloat) {
        const pixelf& s = static_cast<const pixelf*>(row)[i];
        const PF_PixelFloat h = {s.a * kKorv16ToUnit, s.r * kKorv16ToUnit, s.g * kKorv16ToUnit,
                                 s.b * kKorv16ToUnit};
        std::memcpy(p, &h, sizeof(h));
    } else {
        write16(p, kFormat, static_cast<const pixeli*>(row)[i]);
    }
}

template <int32_t kFormat>
void write_packed(unsigned char* __restrict p, const void* __restrict row, int64_t n) {
    if constexpr (kFormat == KorvWrapSA::kFormatARGB16) {
        narrow16_row(static_cast<const pixeli*>(row), reinterpret_cast<PF_Pixel16*>(p), n);
    } else if constexpr (kFormat == KorvWrapSA::kFormatARGBFloat) {
        const auto* s = static_cast<const pixelf*>(row);
        auto* d = reinterpret_cast<PF_PixelFloat*>(p);
        for (int64_t i = 0; i < n; ++i)
            d[i] = {s[i].a * kKorv16ToUnit, s[i].r * kKorv16ToUnit, s[i].g * kKorv16ToUnit,
                    s[i].b * kKorv16ToUnit};
    } else {
        for (int64_t i = 0; i < n; ++i)
            write_one<kFormat>(p + size_t(i) * kPixelBytes<kFormat>, row, i);
    }
}

template <int32_t kFormat>
void write_span(unsigned char* p, size_t step, const void* row, int64_t n) {
    // As for reading: packed pixels apart from the row buffer take the vectorised loop.
    constexpr size_t kRowPixel =
        kFormat == KorvWrapSA::kFormatARGBFloat ? sizeof(pixelf) : sizeof(pixeli);
    // The row's byte length depends on its own pixel type and not on the host's: an 8-bit output
    // still has pixeli elements behind it, so the two ranges in the overlap test differ in size.
    const auto* r0 = static_cast<const unsigned char*>(row);
    const auto* r1 = r0 + size_t(n) * kRowPixel;
    if (step == kPixelBytes<kFormat> && reinterpret_cast<uintptr_t>(p) % 4 == 0 &&
        (p + size_t(n) * step <= r0 || r1 <= p)) {
        write_packed<kFormat>(p, row, n);
        return;
    }
    for (int64_t i = 0; i < n; ++i, p += step) write_one<kFormat>(p, row, i);
}

// What writtenAlphaBins reads of one written pixel: its first channel (8-bit, 16-bit) or its
// alpha's bits (float), and the bin of that.
template <int32_t kFormat>
using WrittenRaw = std::conditional_t<
    kFormat == KorvWrapSA::kFormatARGB16, uint16_t,
    std::conditional_t<kFormat == KorvWrapSA::kFormatARGBFloat, uint32_t, uint8_t>>;

// Copies the raw bits without converting them, so count_written can compare neighbours as integers
// and convert only when they change.
template <int32_t kFormat>
WrittenRaw<kFormat> written_raw(const unsigned char* p) {
    WrittenRaw<kFormat> v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <int32_t kFormat>
int written_bin(WrittenRaw<kFormat> v) {
    if constexpr (kFormat == KorvWrapSA::kFormatARGB16) {
        // 16-bit values index bins 0..32768, so the array needs 32769 entries for that format;
        // anything higher shares the last bin.
        return v < 32768 ? v : 32768;
    } else if constexpr (kFormat == KorvWrapSA::kFormatARGBFloat) {
        float a;
        std::memcpy(&a, &v, sizeof a);
        return korv_trunc_limit(double(a) * 255.0, 255);
    } else {
        return v;
    }
}

// Adds the n pixels from p on to the bins. A matte is mostly long runs of one value: a run is
// counted in a register and added once, and eight pixels that repeat the last value are
// taken at once.
template <int32_t kFormat>
void count_written(const unsigned char* p, size_t step, int64_t n, uint32_t* bins) {
    using Raw = WrittenRaw<kFormat>;
    if (n <= 0) return;
    // The first pixel starts the run. From here on, run holds the pixels already passed that
    // belong to bin last and have not yet been added to bins.
    Raw lastRaw = written_raw<kFormat>(p);
    int last = written_bin<kFormat>(lastRaw);
    uint32_t run = 1;
    int64_t i = 1;
    while (i < n) {
        if (i + 8 <= n) {
            // Gathers the differences of all eight pixels without a branch in between; diff is
            // zero only if every one equals lastRaw bit for bit.
            Raw diff = 0;
            for (int k = 0; k < 8; ++k)
                diff |= Raw(written_raw<kFormat>(p + size_t(i + k) * step) ^ lastRaw);
            if (diff == 0) {
                run += 8;
                i += 8;
                continue;
            }
        }
        // Not a repeat: these eight one by one.
        for (const int64_t end = std::min(i + 8, n); i < end; ++i) {
            const Raw raw = written_raw<kFormat>(p + size_t(i) * step);
            if (raw != lastRaw) {
                lastRaw = raw;
                const int b = written_bin<kFormat>(raw);
                // Different raw values can share a bin, for example two close float alphas; then
                // the run simply goes on. With values 5, 5, 7 the third pixel adds 2 to bin 5 and
                // sets run to 0, and the increment below counts the 7 itself.
                if (b != last) {
                    bins[last] += run;
                    last = b;
                    run = 0;
                }
            }
            ++run;
        }
    }
    // The last run has met no change of bin to flush it; without this line a row of one single
    // value would add nothing.
    bins[last] += run;
}

template <int32_t kFormat>
void write_row(unsigned char* p, size_t step, const void* row, int64_t n, uint32_t* bins) {
    // The write must come first: counting reads the pixels back from the layer, so the bins
    // describe the stored values after narrowing and not the engine's row. A null bins skips the
    // count.
    write_span<kFormat>(p, step, row, n);
    if (bins) count_written<kFormat>(p, step, n, bins);
}

void zero_row(void* buffer, int count, bool wantFloat) {
    const size_t px = wantFloat ? sizeof(pixelf) : sizeof(pixeli);
    std::memset(buffer, 0, size_t(count) * px);
}

PF_UtilCallbacks* utils_of(const PF_InData* in) {
    return in ? in->utils : nullptr;
}

// Any error becomes a null pointer. Callers treat that as a host without the suite and fall back
// to the layer's flags or the older world callbacks.
PF_WorldSuite2* acquire_world_suite(PF_InData* in, PF_OutData* out) {
    void* suite = nullptr;
    if (AEFX_AcquireSuite(in, out, kPFWorldSuite, kPFWorldSuiteVersion2, kLoadMsg, &suite) != 0)
        return nullptr;
    return static_cast<PF_WorldSuite2*>(suite);
}

// Takes the pointer by reference and clears it, so a second call does nothing. Without a bound
// PF_InData the host can't be called, and the pointer is only dropped.
void release_world_suite(PF_InData* in, PF_OutData* out, PF_WorldSuite2*& suite) noexcept {
    if (!suite) return;
    if (in) AEFX_ReleaseSuite(in, out, kPFWorldSuite, kPFWorldSuiteVersion2, kReleaseMsg);
    suite = nullptr;
}

}  // namespace

// 13.2 becomes 1302. Null gives 0, which is below every limit used here, so an unbound object
// takes the paths that need no suite or pixel-data callbacks.
int korv_host_version(const PF_InData* in) noexcept {
    return in ? int(in->version.major) * 100 + int(in->version.minor) : 0;
}

// ---- KorvWrapSA ------------------------------------------------------------------------------

KorvWrapSA::~KorvWrapSA() {
    // Has to run in this destructor: a virtual call made from here still reaches this class's
    // freeBuffer, while one made from the base destructor would not. inData must still be bound so
    // that freeBuffer picks the right allocator.
    releaseRenderBuffers();
    releaseSuite();
}

void KorvWrapSA::releaseSuite() noexcept {
    release_world_suite(inData, outData, worldSuite);
}

void KorvWrapSA::rebind(PF_InData* in, PF_OutData* out) {
    inData = in;
    outData = out;
}

void KorvWrapSA::SetupAEvars(PF_LayerDef* input, PF_LayerDef* output, PF_InData* in,
                             PF_OutData* out, PF_LayerDef* background) {
    inputLayer = input;
    outputLayer = output;
    // A copy target lasts for one setup only; copySourceRowsInto has to be called again after this
    // to turn copying back on.
    sourceCopy = nullptr;
    inData = in;
    outData = out;
    backgroundLayer = background;
    // The suite is taken once and kept across setups. After a failed attempt the pointer is null
    // and the next setup tries again. This must come before the getRasterInfo calls, which use
    // worldSuite, inData and outputLayer.
    if (korv_host_version(in) >= kWorldSuiteFromVersion && !worldSuite)
        worldSuite = acquire_world_suite(in, out);
    // A null layer leaves its RasterInfo as it was, so code that reads or writes pixels tests the
    // layer pointer before it uses the record.
    if (input) getRasterInfo(input, true, &inputInfo);
    if (background) getRasterInfo(background, true, &backgroundInfo);
    if (output) getRasterInfo(output, false, &outputInfo);
}

void KorvWrapSA::getRasterInfo(PF_LayerDef* layer, bool, RasterInfo* info) {
    void* p8 = layer->data;
    void* p16 = layer->data;
    const int version = korv_host_version(inData);
    PF_UtilCallbacks* u = utils_of(inData);
    // Under Premiere, on older hosts or without callbacks, both pointers stay at layer->data. The
    // same holds for a callback the host doesn't supply.
    if (inData && inData->appl_id != PF_ApplId_PREMIERE && version > kPixelDataAboveVersion && u) {
        // Both are asked; the host may refuse the one of the other depth. Only the pointer of
        // the layer's own depth is used, and a refused one stays null: such a layer is never
        // read or written (see rastersUsable).
        PF_Pixel8* q8 = nullptr;
        PF_Pixel16* q16 = nullptr;
        if (u->get_pixel_data8)
            p8 = u->get_pixel_data8(layer, nullptr, &q8) == PF_Err_NONE ? q8 : nullptr;
        if (u->get_pixel_data16)
            p16 = u->get_pixel_data16(layer, nullptr, &q16) == PF_Err_NONE ? q16 : nullptr;
    }
    PF_PixelFormat f = 0;
    // All these conditions must hold before f is used; if one fails, the depth comes from the
    // world flags in the else branch. An unlisted pixel format reported by the host is handled as
    // 8-bit ARGB.
    const bool haveFormat = version >= kWorldSuiteFromVersion && worldSuite &&
                            worldSuite->PF_GetPixelFormat &&
                            worldSuite->PF_GetPixelFormat(layer, &f) == PF_Err_NONE;
    if (haveFormat) {
        if (f == PF_PixelFormat_ARGB64) {
            *info = {p16, kFormatARGB16, 0, 0, 0, 8};
        } else if (f == PF_PixelFormat_BGRA32) {
            *info = {p8, kFormatBGRA8, 0, 0, 0, 4};
        } else if (f == PF_PixelFormat_ARGB128) {
            *info = {layer->data, kFormatARGBFloat, 0, 0, 0, 16};
        } else {
            *info = {p8, kFormatARGB8, 0, 0, 0, 4};
        }
    } else {
        // The host gives all layers of one render the output's depth.
        const PF_LayerDef* decider = outputLayer ? outputLayer : layer;
        if (decider->world_flags & PF_WorldFlag_DEEP)
            *info = {p16, kFormatARGB16, 0, 0, 0, 8};
        else
            *info = {p8, kFormatARGB8, 0, 0, 0, 4};
    }
    // Size and stride are filled in last because the assignments above replace the whole record
    // and set these fields to zero.
    info->width = layer->width;
    info->height = layer->height;
    info->rowBytes = layer->rowbytes;
}

bool KorvWrapSA::rastersUsable() const {
    // A bound layer with pixels to key must have its pixel pointer.
    const auto usable = [](const PF_LayerDef* layer, const RasterInfo& info) {
        // An absent or empty layer passes, since there is nothing to read from it; this is how a
        // missing background gets through. The output, and the input when no plate is held, are
        // also tested for being bound at all.
        return !layer || info.width <= 0 || info.height <= 0 || info.data != nullptr;
    };
    // With a held plate getFgdBuf never touches the input layer, so the input may then be missing
    // or have no pixels.
    const bool sourceHeld = viewBuffer != nullptr;
    return outputLayer && usable(outputLayer, outputInfo) &&
           (sourceHeld || (inputLayer && usable(inputLayer, inputInfo))) &&
           usable(backgroundLayer, backgroundInfo);
}

unsigned char KorvWrapSA::DoRender(unsigned char u1, unsigned char u2) {
    // Stops before the base render starts and reports through renderError as well as the 0 result.
    // When needsKey() is false the rasters aren't checked.
    if (needsKey() && !rastersUsable()) {
        renderError = kKorvErrArgs;
        return 0;
    }
    return KorvantaWrapper::DoRender(u1, u2);
}

unsigned char KorvWrapSA::DoRender_Float(unsigned char u1, unsigned char u2) {
    if (needsKey() && !rastersUsable()) {
        renderError = kKorvErrArgs;
        return 0;
    }
    return KorvantaWrapper::DoRender_Float(u1, u2);
}

// Sets the row pixel type for the whole render, inputs included: with a float output, an 8-bit
// input value of 200 is delivered as the pixelf value 51400.0.
bool KorvWrapSA::isFloat() {
    return outputInfo.format == kFormatARGBFloat;
}
bool KorvWrapSA::is16() {
    return outputInfo.format == kFormatARGB16;
}
namespace {
int32_t bits_of(int32_t format) {
    return format == KorvWrapSA::kFormatARGB16      ? 16
           : format == KorvWrapSA::kFormatARGBFloat ? 32
                                                    : 8;
}
}  // namespace

int32_t KorvWrapSA::getNumBits() {
    return bits_of(outputInfo.format);
}

int32_t KorvWrapSA::depthOf(PF_LayerDef* world) {
    if (!world) return 8;
    // Takes the suite here if it isn't held yet, so the depth can be asked before any SetupAEvars;
    // the suite is then kept for later use.
    if (korv_host_version(inData) >= kWorldSuiteFromVersion && !worldSuite)
        worldSuite = acquire_world_suite(inData, outData);
    PF_LayerDef* const bound = outputLayer;
    outputLayer = nullptr;  // as the output, the world decides its own depth
    // A local record, so asking for a world's depth leaves the bound input, background and output
    // records alone.
    RasterInfo info;
    getRasterInfo(world, false, &info);
    outputLayer = bound;
    return bits_of(info.format);
}

// True means carry on. A host without a progress callback never stops the render; any result other
// than PF_Err_NONE from the callback does. Progress is reported against height as the total.
bool KorvWrapSA::ProgressUpdate(int, int progress) {
    if (!inData || !inData->inter.progress) return true;
    return inData->inter.progress(inData->effect_ref, progress, height) == PF_Err_NONE;
}

char* KorvWrapSA::allocateBuffer(size_t size, char**& handle) {
    handle = nullptr;
    // Checked before the size is cast to the host's and the memory manager's own size types. Every
    // failure returns null with handle null as well, so a caller can pass the handle to freeBuffer
    // regardless.
    if (size > size_t(kMaxHandleSize)) return nullptr;
    PF_UtilCallbacks* u = utils_of(inData);
    if (u && u->host_new_handle) {
        PF_Handle h = u->host_new_handle(A_u_long(size));
        if (!h) return nullptr;
        void* p = u->host_lock_handle ? u->host_lock_handle(h) : *h;
        // A handle that can't be locked is given back at once; the caller gets a null handle and
        // could not free it later.
        if (!p) {
            if (u->host_dispose_handle) u->host_dispose_handle(h);
            return nullptr;
        }
        handle = h;
        return static_cast<char*>(p);
    }
    Handle h = NewHandle(Size(size));
    if (!h) return nullptr;
    if (HLock(h) != noErr || !*h) {
        DisposeHandle(h);
        return nullptr;
    }
    handle = h;
    return *h;
}

void KorvWrapSA::freeBuffer(char** handle) {
    if (!handle) return;
    PF_UtilCallbacks* u = utils_of(inData);
    // Tests the same callback as allocateBuffer, so a handle goes back to the allocator that made
    // it. That holds only while inData points to a host with the same callbacks as at allocation.
    if (u && u->host_new_handle) {
        if (u->host_unlock_handle) u->host_unlock_handle(handle);
        if (u->host_dispose_handle) u->host_dispose_handle(handle);
        return;
    }
    HUnlock(handle);
    DisposeHandle(handle);
}

void* KorvWrapSA::readLayer(const PF_LayerDef* layer, const RasterInfo& info, void* buffer, int row,
                            int x, int count) {
    if (count <= 0) return buffer;
    const bool wantFloat = isFloat();
    // A missing layer or a row off the layer still fills the whole buffer with zero pixels, so the
    // caller never keys leftovers from the previous row.
    if (!layer || !info.data || row < 0 || row >= info.height) {
        zero_row(buffer, count, wantFloat);
        return buffer;
    }
    if (!known_format(info.format)) return buffer;
    // Columns [lo, hi) of the row lie on the layer; those outside read as zero pixels.
    const int64_t lo = std::clamp<int64_t>(-int64_t(x), 0, count);
    // With width 100 and count 10, x = -3 gives [3, 10) and x = 95 gives [0, 5). A span wholly off
    // the layer gives lo equal to hi, and the two fills below then cover all of it. The lower
    // limit lo keeps hi from falling below it.
    const int64_t hi = std::clamp<int64_t>(int64_t(info.width) - x, lo, count);
    const size_t px = wantFloat ? sizeof(pixelf) : sizeof(pixeli);
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::memset(bytes, 0, size_t(lo) * px);
    std::memset(bytes + size_t(hi) * px, 0, size_t(count - hi) * px);
    if (hi > lo) {
        const unsigned char* first = pixel_at(info, row, int(x + lo));
        const size_t step = size_t(info.bytesPerPixel);
        if (wantFloat)
            read_span(info.format, first, step, static_cast<pixelf*>(buffer) + lo, hi - lo);
        else
            read_span(info.format, first, step, static_cast<pixeli*>(buffer) + lo, hi - lo);
    }
    return buffer;
}

// Copies nothing itself: it checks that world matches the input and turns copying on, and
// getFgdBuf then copies each row as it is read. The target is cleared first, so a false result
// leaves copying off.
bool KorvWrapSA::copySourceRowsInto(PF_LayerDef* world) {
    sourceCopy = nullptr;
    sourceRowsCopied = 0;
    if (!world || !inputLayer) return false;
    RasterInfo info;
    getRasterInfo(world, false, &info);
    const RasterInfo& in = inputInfo;
    if (!info.data || !in.data || !known_format(in.format) || info.format != in.format ||
        info.bytesPerPixel != in.bytesPerPixel || info.width != in.width ||
        info.height != in.height || in.width <= 0 || in.height <= 0)
        return false;
    const int64_t rowPixels = int64_t(in.width) * in.bytesPerPixel;
    // Each stride must hold a full row of pixels. This also turns away negative strides, for which
    // the extents computed below would be meaningless.
    if (in.rowBytes < rowPixels || info.rowBytes < rowPixels) return false;
    // Apart: neither block reaches into the other.
    const auto* a = static_cast<const unsigned char*>(in.data);
    const auto* b = static_cast<const unsigned char*>(info.data);
    // The last row counts only its pixels, not its padding: stride 128, 120 bytes of pixels and
    // height 3 give 2 * 128 + 120 = 376. Two layers that meet within that padding still count as
    // apart.
    const int64_t aBytes = int64_t(in.rowBytes) * (in.height - 1) + rowPixels;
    const int64_t bBytes = int64_t(info.rowBytes) * (info.height - 1) + rowPixels;
    if (!(a + aBytes <= b || b + bBytes <= a)) return false;
    sourceCopy = world;
    sourceCopyInfo = info;
    return true;
}

// Copies the host's own bytes, not the converted row, so the copy is exact at every depth. Equal
// formats and sizes, checked in copySourceRowsInto, let one clipped range serve both layers.
void KorvWrapSA::copySourceRow(int row, int x, int count) {
    const RasterInfo& in = inputInfo;
    if (row < 0 || row >= in.height || count <= 0) return;
    const int64_t lo = std::max<int64_t>(x, 0);
    const int64_t hi = std::min<int64_t>(int64_t(x) + count, in.width);
    if (hi <= lo) return;
    std::memcpy(const_cast<unsigned char*>(pixel_at(sourceCopyInfo, row, int(lo))),
                pixel_at(in, row, int(lo)), size_t(hi - lo) * size_t(in.bytesPerPixel));
    // Counts calls that covered the full width. A row read in pieces is copied but adds nothing
    // here.
    if (lo == 0 && hi == in.width) ++sourceRowsCopied;
}

void* KorvWrapSA::getFgdBuf(void* buffer, int row, int x, int count) {
    if (!viewBuffer) {
        readLayer(inputLayer, inputInfo, buffer, row, x, count);
        if (sourceCopy) copySourceRow(row, x, count);
        return buffer;
    }
    // A held plate: R, G, B from it, alpha as the row buffer held it. Pixels off the plate
    // are black.
    const bool wantFloat = isFloat();
    // The plate has its own size, separate from the layers, so its bounds are tested here. Float
    // rows need no scaling, because the plate already holds values on the 0..65535 scale.
    const bool rowInside = row >= 0 && row < viewBufferHeight;
    for (int i = 0; i < count; ++i) {
        const int64_t col = int64_t(x) + i;
        pixeli v = {0, 0, 0, 0};
        if (rowInside && col >= 0 && col < viewBufferWidth)
            v = viewBuffer[size_t(row) * size_t(viewBufferWidth) + size_t(col)];
        if (wantFloat) {
            pixelf& o = static_cast<pixelf*>(buffer)[i];
            o.r = float(v.r), o.g = float(v.g), o.b = float(v.b);
        } else {
            pixeli& o = static_cast<pixeli*>(buffer)[i];
            o.r = v.r, o.g = v.g, o.b = v.b;
        }
    }
    return buffer;
}

void* KorvWrapSA::getBgdBuf(void* buffer, int row, int x, int count) {
    return readLayer(backgroundLayer, backgroundInfo, buffer, row, x, count);
}

void KorvWrapSA::putCompBuf(void* buffer, int row, int x, int count) {
    const RasterInfo& info = outputInfo;
    if (!outputLayer || !info.data || !known_format(info.format)) return;
    if (row < 0 || row >= info.height) return;
    int64_t first = x, n = count, skip = 0;
    if (first < 0) {
        // Pixels cut off on the left must also be skipped in the buffer. With x = -2, count 10 and
        // width 5, skip is 2, n falls to 8 and then to 5, so buffer pixels 2..6 land in columns
        // 0..4.
        skip = -first;
        n -= skip;
        first = 0;
    }
    if (first + n > info.width) n = info.width - first;
    if (n <= 0) return;
    auto* p = const_cast<unsigned char*>(pixel_at(info, row, int(first)));
    const size_t step = size_t(info.bytesPerPixel);
    // Follows the same format test as isFloat, so the skip advances by the pixel type that the row
    // was built with.
    const size_t px = info.format == kFormatARGBFloat ? sizeof(pixelf) : sizeof(pixeli);
    const void* from = static_cast<const unsigned char*>(buffer) + size_t(skip) * px;
    switch (info.format) {
        case kFormatARGB8:
            write_row<kFormatARGB8>(p, step, from, n, writtenAlphaBins);
            break;
        case kFormatBGRA8:
            write_row<kFormatBGRA8>(p, step, from, n, writtenAlphaBins);
            break;
        case kFormatARGB16:
            write_row<kFormatARGB16>(p, step, from, n, writtenAlphaBins);
            break;
        default:
            write_row<kFormatARGBFloat>(p, step, from, n, writtenAlphaBins);
            break;
    }
}

// ---- KorvWrapSABufferPtr ----------------------------------------------------------------------

KorvWrapSABufferPtr::KorvWrapSABufferPtr(PF_InData* in, PF_OutData* out) {
    setAE(in, out);
    ownsWorld = false;
}

KorvWrapSABufferPtr::~KorvWrapSABufferPtr() {
    // The image goes first because disposing of a 32-bit world needs the suite that the next line
    // releases.
    freeImage();
    release_world_suite(inData, outData, worldSuite);
}

void KorvWrapSABufferPtr::rebind(PF_InData* in, PF_OutData* out) {
    inData = in;
    outData = out;
}

// Unlike rebind, this also takes the world suite, once, if the host is new enough; a suite already
// held is kept.
void KorvWrapSABufferPtr::setAE(PF_InData* in, PF_OutData* out) {
    rebind(in, out);
    if (in && !worldSuite && korv_host_version(in) >= kWorldSuiteFromVersion)
        worldSuite = acquire_world_suite(in, out);
}

PF_Err KorvWrapSABufferPtr::create(int w, int h, int wantDepth) {
    // Any record held, with pixels or after a failed create, goes first.
    freeImage();
    world = new (std::nothrow) PF_LayerDef{};
    if (!world) return PF_Err_OUT_OF_MEMORY;
    // Stays the result if the host offers no callback for making the world, so a missing callback
    // is reported as an error.
    PF_Err err = PF_Err_BAD_CALLBACK_PARAM;
    PF_UtilCallbacks* u = utils_of(inData);
    if (korv_host_version(inData) >= kWorldSuiteFromVersion && wantDepth == 32 && worldSuite) {
        depth = 32;
        if (worldSuite->PF_NewWorld)
            err = worldSuite->PF_NewWorld(inData->effect_ref, w, h, false, PF_PixelFormat_ARGB128,
                                          world);
    } else {
        // Everything but 8 becomes 16 here, including a request for 32 when the suite isn't
        // available. The depth member, not the requested value, tells what was made.
        depth = wantDepth == 8 ? 8 : 16;
        const PF_NewWorldFlags flags =
            depth == 8 ? PF_NewWorldFlag_NONE : PF_NewWorldFlag_DEEP_PIXELS;
        if (u && u->new_world) err = u->new_world(inData->effect_ref, w, h, flags, world);
    }
    // After a failure the record stays allocated but isn't owned, so freeImage deletes it without
    // asking the host to dispose of a world it never made.
    ownsWorld = err == PF_Err_NONE;
    return err;
}

void KorvWrapSABufferPtr::freeImage() {
    if (!world) return;
    if (world->data && ownsWorld && inData) {
        PF_UtilCallbacks* u = utils_of(inData);
        // The disposer must match the maker in create: the suite for 32-bit worlds, the older
        // callback for the rest. depth remembers which one it was.
        if (korv_host_version(inData) >= kWorldSuiteFromVersion && depth == 32 && worldSuite) {
            if (worldSuite->PF_DisposeWorld) worldSuite->PF_DisposeWorld(inData->effect_ref, world);
        } else if (u && u->dispose_world) {
            u->dispose_world(inData->effect_ref, world);
        }
    }
    // The record itself came from new in create and is deleted in every case, even when no host is
    // bound and the pixels can't be given back.
    delete world;
    world = nullptr;
    ownsWorld = false;
}

// ---- KORVANTA_DATA ----------------------------------------------------------------------------

KORVANTA_DATA::KORVANTA_DATA() = default;

// Each of the three keeps its own copies of the host pointers, so all of them must be updated
// before any calls the host, including to free memory. One left out would go on using the pointers
// of an earlier call.
void KORVANTA_DATA::rebind(PF_InData* in, PF_OutData* out) {
    keyer.rebind(in, out);
    cachedFrame.rebind(in, out);
    workingWorld.rebind(in, out);
}
