// Garbage and obey shapes through a whole render of the host keyer at the three host depths.
// The plug-in has no parameter that hands shapes to the keyer, so the shapes are put on the
// keyer's main record directly, after the render settings (BackColor sets the whole flag word).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "engine/adapter/korv_wrap_sa.h"
#include "engine/drivers/mask_shape.h"
#include "engine/model/runtime.h"
#include "tests/engine/support/test_keyer.h"

namespace {

namespace ff = fixcoef_flag;

// Keyed by the address of a world's layer record: the Layer constructor adds the entry, its
// destructor removes it, and pixel_format looks it up.
std::map<const PF_EffectWorld*, PF_PixelFormat> g_formats;

// Uses at(), so a world that no Layer has registered throws instead of passing for some default
// depth.
PF_Err pixel_format(const PF_EffectWorld* w, PF_PixelFormat* f) {
    *f = g_formats.at(w);
    return PF_Err_NONE;
}
// The third slot is the pixel format query; the two before it, which create and dispose of worlds,
// are null and must not be called.
PF_WorldSuite2 g_suite = {nullptr, nullptr, &pixel_format};
// Hands out the world suite under its own name; a request for another suite gets the not-found
// error.
SPErr acquire(const char* name, A_long, const void** suite) {
    if (std::strcmp(name, kPFWorldSuite) != 0) return kSPSuiteNotFoundError;
    *suite = &g_suite;
    return kSPNoError;
}
SPErr release(const char*, A_long) {
    return kSPNoError;
}
SPBasicSuite g_basic = {&acquire, &release, nullptr, nullptr, nullptr, nullptr, nullptr};

// A host frame with its pixels. The record points into bytes and its address is the map key, so a
// Layer must stay where it was built: a copy would be unregistered and still point at the first
// one's pixels.
struct Layer {
    std::vector<unsigned char> bytes;
    PF_LayerDef def{};
    int bpp;
    Layer(int w, int h, PF_PixelFormat f)
        : bpp(f == PF_PixelFormat_ARGB128  ? 16
              : f == PF_PixelFormat_ARGB64 ? 8
                                           : 4) {
        def.width = w;
        def.height = h;
        // For 32 pixels this gives 140, 268 or 524 bytes a row, so code that steps by width
        // instead of rowbytes lands on the wrong pixel.
        def.rowbytes = w * bpp + 12;  // padded rows
        bytes.assign(size_t(def.rowbytes) * size_t(h), 0);
        def.data = reinterpret_cast<PF_PixelPtr>(bytes.data());
        g_formats[&def] = f;
    }
    ~Layer() { g_formats.erase(&def); }
    unsigned char* at(int x, int y) {
        return bytes.data() + size_t(y) * size_t(def.rowbytes) + size_t(x) * size_t(bpp);
    }
};

constexpr int kW = 32, kH = 24;
constexpr std::array<double, 3> kBacking = {4000 / 65535.0, 52000 / 65535.0, 6000 / 65535.0};
constexpr std::array<double, 3> kForeground = {60000 / 65535.0, 5000 / 65535.0, 5000 / 65535.0};

bool foreground_at(int x) {
    return x >= kW / 2;
}

// Writes a colour given as fractions of full scale, alpha full.
void put(Layer& l, int x, int y, const std::array<double, 3>& c) {
    unsigned char* p = l.at(x, y);
    if (l.bpp == 4) {
        // Adding 0.5 rounds to nearest: the backing's red, 4000 / 65535 * 255 = 15.6, is stored as
        // 16.
        const PF_Pixel v = {255, A_u_char(c[0] * 255 + 0.5), A_u_char(c[1] * 255 + 0.5),
                            A_u_char(c[2] * 255 + 0.5)};
        std::memcpy(p, &v, 4);
    } else if (l.bpp == 8) {
        // Full scale is 32768 at this depth, not 65535, so the same red becomes 2000.
        const PF_Pixel16 v = {32768, A_u_short(c[0] * 32768 + 0.5), A_u_short(c[1] * 32768 + 0.5),
                              A_u_short(c[2] * 32768 + 0.5)};
        std::memcpy(p, &v, 8);
    } else {
        const PF_PixelFloat v = {1.0f, float(c[0]), float(c[1]), float(c[2])};
        std::memcpy(p, &v, 16);
    }
}

// Alpha and red of an output pixel as fractions of full scale.
std::array<double, 2> get(Layer& l, int x, int y) {
    const unsigned char* p = l.at(x, y);
    if (l.bpp == 4) return {p[0] / 255.0, p[1] / 255.0};
    if (l.bpp == 8) {
        PF_Pixel16 v;
        std::memcpy(&v, p, 8);
        return {v.alpha / 32768.0, v.red / 32768.0};
    }
    PF_PixelFloat v;
    std::memcpy(&v, p, 16);
    return {v.alpha, v.red};
}

struct ShapeFree {
    void operator()(KorvantaShapeImpl* s) const { freeShape(s); }
};
using Shape = std::unique_ptr<KorvantaShapeImpl, ShapeFree>;

// Corners are fractions of the frame: 0.625 of 32 columns is x = 20, and 8 / 24 of the height is y
// = 8. The callers put the outer corners at -0.5 or 1.5, beyond the frame, so just the inner edges
// cross the picture.
Shape square(float x0, float y0, float x1, float y1) {
    Shape s(allocateShape());
    for (auto p : {std::array<float, 2>{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}})
        addPoint(s.get(), -1, true, p[0], p[1]);
    return s;
}

// Garbage over the foreground's top rows (x 20..31, y 0..7); obey over the backing's bottom
// rows (x 0..11, y 16..23).
bool in_garbage(int x, int y) {
    return x >= 20 && y < 8;
}
bool in_obey(int x, int y) {
    return x < 12 && y >= 16;
}

std::vector<unsigned char> render(PF_PixelFormat format, int threads) {
    PF_InData in{};
    PF_OutData out{};
    in.version = {13, 0};
    in.appl_id = PF_ApplId_AE;
    in.pica_basicP = &g_basic;
    Layer src(kW, kH, format), dst(kW, kH, format);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) put(src, x, y, foreground_at(x) ? kForeground : kBacking);

    Shape garbage = square(0.625f, -0.5f, 1.5f, 8.0f / kH);
    Shape obey = square(-0.5f, 16.0f / kH, 12.0f / kW, 1.5f);
    // Both lists end in a null pointer. Lists and shapes belong to this function and outlast the
    // keyer in the block below.
    KorvantaShapeImpl* ext[2] = {garbage.get(), nullptr};
    KorvantaShapeImpl* obeyList[2] = {obey.get(), nullptr};
    setKorvantaRenderThreads(threads);
    {
        KorvWrapSA k;
        k.InitKorvantaData();
        for (fixcoef& c : k.coef) c = korvtest::makeGreenKey(0);
        k.SetupAEvars(&src.def, &dst.def, &in, &out, nullptr);
        k.width = k.frameWidth = kW;
        k.height = k.frameHeight = kH;
        k.BackColor(1, PF_Pixel{0, 0, 0, 0});
        // Or-ed in, so the flags BackColor has just written stay.
        k.coef[0].flag |= ff::has_ext_shapes | ff::has_obey_shapes;
        k.coef[0].ext_shapes = ext;
        k.coef[0].obey_shapes = obeyList;
        EXPECT_EQ(k.ApplyKorvanta(1, 0), 1);
        // The record borrows these pointers and gives them up before the keyer is destroyed; the
        // unique_ptrs free the shapes.
        k.coef[0].ext_shapes = k.coef[0].obey_shapes = nullptr;
    }
    setKorvantaRenderThreads(1);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const auto [a, r] = get(dst, x, y);
            if (in_garbage(x, y)) {
                EXPECT_EQ(a, 0.0) << "garbage at " << x << "," << y;
            } else if (in_obey(x, y)) {
                EXPECT_EQ(a, 1.0) << "obey at " << x << "," << y;
                // The tolerance of one 8-bit step covers rounding at the coarsest depth.
                EXPECT_NEAR(r, kBacking[0], 1.0 / 255) << "the source colour";
            } else if (x < 10) {
                // The colours meet at x = 16, so columns near that seam, and foreground pixels
                // close to the garbage shape, fall through without a check.
                EXPECT_EQ(a, 0.0) << "keyed backing at " << x << "," << y;
            } else if (x >= 18 && y >= 10) {
                EXPECT_EQ(a, 1.0) << "keyed foreground at " << x << "," << y;
            }
        }
    // Row padding is returned too, so the comparison between thread counts also covers the bytes
    // past the end of a row.
    return dst.bytes;
}

TEST(MaskShapesRender, GarbageClearsAndObeyKeepsAtEveryDepth) {
    for (PF_PixelFormat f :
         {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64, PF_PixelFormat_ARGB128}) {
        SCOPED_TRACE(f);
        const auto one = render(f, 1);
        const auto many = render(f, 4);
        EXPECT_EQ(one, many) << "threaded equals one thread";
    }
}

}  // namespace
