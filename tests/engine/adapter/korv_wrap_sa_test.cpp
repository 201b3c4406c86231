/*
 * Runs KorvWrapSA and its held world KorvWrapSABufferPtr against a small fake host and checks the
 * pixels, formats and resource counts that come out. A FakeHost supplies the in-data with its
 * callbacks and a basic suite, Layer objects supply the pixels, and SetupAEvars binds both to a
 * keyer before rows are read with getFgdBuf or getBgdBuf and written with putCompBuf. The fake
 * callbacks share file-level globals: counters, the formats the World Suite reports and the
 * refusal switches, which the fixture resets before each test. Expected values are exact, and
 * several buffers are sized so that ASan or LSan catches a stray access or a leak.
 */
#include "engine/adapter/korv_wrap_sa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "engine/drivers/korvproc_driver.h"
#include "engine/kernels/korvcoef_prep.h"
#include "platform/os/memory.h"
#include "tests/engine/support/test_keyer.h"

namespace {

using Info = KorvWrapSA::RasterInfo;

// ---- a small fake host: layers over owned memory, a World Suite, counted callbacks -------------

struct Counters {
    // The counts must balance: tests compare acquires with releases, and new worlds or handles
    // with disposed ones, after the objects under test have been destroyed.
    int acquires = 0, releases = 0;
    int newWorlds = 0, disposeWorlds = 0, suiteNewWorlds = 0, suiteDisposeWorlds = 0;
    int newHandles = 0, disposeHandles = 0, pixelData = 0, progress = 0;
    // The -1 here and in lastFlags marks that the callback has not run since the last reset.
    long lastProgressTotal = -1;
    PF_NewWorldFlags lastFlags = -1;
    // An input rather than a count: while it is not PF_Err_NONE, host_new_world returns it and
    // allocates nothing.
    PF_Err newWorldResult = PF_Err_NONE;
};

// Each basic suite N reports into g_counters[N], so a test can see through which in-data a
// release went.
Counters g_counters[2];
// Pixel format the World Suite reports: per world when listed, else g_format.
PF_PixelFormat g_format = PF_PixelFormat_ARGB32;
// Keyed by the address of a layer's def, so an entry means nothing once that layer is gone. A
// later layer may get the same address, which is why the map is cleared around each test and
// entries are set again whenever layers are rebuilt.
std::map<const PF_EffectWorld*, PF_PixelFormat> g_formats;

struct WorldPixels {
    std::vector<unsigned char> bytes;
};

// Ignores the requested format and reserves 16 bytes for each pixel, enough for float, the widest
// one. A 6 x 4 world gets rows of 96 bytes and 385 bytes in all; the extra byte keeps the
// allocation non-empty for a zero size.
PF_Err suite_new_world(PF_ProgPtr, A_long w, A_long h, PF_Boolean, PF_PixelFormat,
                       PF_EffectWorld* world) {
    ++g_counters[0].suiteNewWorlds;
    world->width = w;
    world->height = h;
    world->rowbytes = w * 16;
    world->data = reinterpret_cast<PF_PixelPtr>(new unsigned char[size_t(w) * size_t(h) * 16 + 1]);
    return PF_Err_NONE;
}
// Deletes through unsigned char*, the type the pixels were allocated with, and clears the pointer
// so that a second call would delete null, which does nothing. The count goes to g_counters[0]
// whichever basic suite was used to get the World Suite.
PF_Err suite_dispose_world(PF_ProgPtr, PF_EffectWorld* world) {
    ++g_counters[0].suiteDisposeWorlds;
    delete[] reinterpret_cast<unsigned char*>(world->data);
    world->data = nullptr;
    return PF_Err_NONE;
}
// A world that is not listed gets g_format, so tests whose layers share one format need not list
// them.
PF_Err suite_pixel_format(const PF_EffectWorld* w, PF_PixelFormat* f) {
    const auto it = g_formats.find(w);
    *f = it != g_formats.end() ? it->second : g_format;
    return PF_Err_NONE;
}
PF_WorldSuite2 g_worldSuite = {&suite_new_world, &suite_dispose_world, &suite_pixel_format};

template <int N>
SPErr acquire(const char* name, A_long version, const void** suite) {
    // Any other suite name or version is answered with the not-found error and leaves *suite
    // unwritten.
    if (std::strcmp(name, kPFWorldSuite) != 0 || version != kPFWorldSuiteVersion2)
        return kSPSuiteNotFoundError;
    ++g_counters[N].acquires;
    *suite = &g_worldSuite;
    return kSPNoError;
}
template <int N>
SPErr release(const char*, A_long) {
    ++g_counters[N].releases;
    return kSPNoError;
}
// Only the first two entries, acquire and release, are set. The others are null, so code that
// called them would crash the test rather than pass unnoticed.
SPBasicSuite g_basic[2] = {{&acquire<0>, &release<0>, nullptr, nullptr, nullptr, nullptr, nullptr},
                           {&acquire<1>, &release<1>, nullptr, nullptr, nullptr, nullptr, nullptr}};

// Mirrors the host's older way of making worlds, which knows only 8 and 16 bits: the deep flag
// chooses 8 bytes per pixel, its absence 4. There is no float form.
PF_Err host_new_world(PF_ProgPtr, A_long w, A_long h, PF_NewWorldFlags flags,
                      PF_EffectWorld* world) {
    ++g_counters[0].newWorlds;
    g_counters[0].lastFlags = flags;
    // A failure returns after the call is counted and the flags are noted but before the world is
    // touched, so its data stays as the caller left it.
    if (g_counters[0].newWorldResult != PF_Err_NONE) return g_counters[0].newWorldResult;
    const int bpp = (flags & PF_NewWorldFlag_DEEP_PIXELS) ? 8 : 4;
    world->width = w;
    world->height = h;
    world->rowbytes = w * bpp;
    // The flag must agree with the bytes per pixel chosen above, since it is the only mark of
    // depth that the world itself carries.
    world->world_flags = (flags & PF_NewWorldFlag_DEEP_PIXELS) ? PF_WorldFlag_DEEP : 0;
    world->data =
        reinterpret_cast<PF_PixelPtr>(new unsigned char[size_t(w) * size_t(h) * size_t(bpp) + 1]);
    return PF_Err_NONE;
}
PF_Err host_dispose_world(PF_ProgPtr, PF_EffectWorld* world) {
    ++g_counters[0].disposeWorlds;
    delete[] reinterpret_cast<unsigned char*>(world->data);
    world->data = nullptr;
    return PF_Err_NONE;
}
// The host's pixel pointers: the layer's data, so that a test sees whether they were asked.
// A refused depth answers null, with an error or without one.
bool g_refuse8 = false, g_refuse16 = false;
// The error that goes with a refused pointer. PF_Err_NONE makes the callback report success and
// still hand back null, so a caller that looks only at the error would miss the refusal.
PF_Err g_refuseError = PF_Err_NONE;
PF_Err pixel_data8(PF_EffectWorld* w, PF_PixelPtr, PF_Pixel8** out) {
    ++g_counters[0].pixelData;
    *out = g_refuse8 ? nullptr : w->data;
    return g_refuse8 ? g_refuseError : PF_Err_NONE;
}
PF_Err pixel_data16(PF_EffectWorld* w, PF_PixelPtr, PF_Pixel16** out) {
    ++g_counters[0].pixelData;
    *out = g_refuse16 ? nullptr : reinterpret_cast<PF_Pixel16*>(w->data);
    return g_refuse16 ? g_refuseError : PF_Err_NONE;
}
// Built on the same NewHandle as the system path, so LiveHandleCount sees leaks from both, while
// the counter tells which path was taken.
PF_Handle host_new_handle(A_u_long size) {
    ++g_counters[0].newHandles;
    return NewHandle(Size(size));
}
void* host_lock_handle(PF_Handle h) {
    return HLock(h) == noErr ? *h : nullptr;
}
void host_unlock_handle(PF_Handle h) {
    HUnlock(h);
}
void host_dispose_handle(PF_Handle h) {
    ++g_counters[0].disposeHandles;
    DisposeHandle(h);
}
// Keeps only the total, and returns no error so that the work goes on.
PF_Err host_progress(PF_ProgPtr, A_long, A_long total) {
    ++g_counters[0].progress;
    g_counters[0].lastProgressTotal = total;
    return PF_Err_NONE;
}

// The in-data holds a pointer to this object's own utils, so a FakeHost must stay where it was
// built: a copy would still point at the callbacks of the first one. It must also outlive the
// keyers bound to it, whose destructors release through its in-data.
struct FakeHost {
    PF_UtilCallbacks utils{};
    PF_InData in{};
    PF_OutData out{};
    // version major.minor, application id, whether the host gives handle callbacks, and which
    // basic suite (0 or 1) reports.
    FakeHost(int major, int minor, A_long appl = PF_ApplId_AE, bool handles = true, int basic = 0) {
        utils.new_world = &host_new_world;
        utils.dispose_world = &host_dispose_world;
        utils.get_pixel_data8 = &pixel_data8;
        utils.get_pixel_data16 = &pixel_data16;
        // Without handles the four pointers stay null from the initialisation above, which is how
        // a test presents a host that offers none.
        if (handles) {
            utils.host_new_handle = &host_new_handle;
            utils.host_lock_handle = &host_lock_handle;
            utils.host_unlock_handle = &host_unlock_handle;
            utils.host_dispose_handle = &host_dispose_handle;
        }
        in.utils = &utils;
        in.version = {A_short(major), A_short(minor)};
        in.appl_id = appl;
        in.pica_basicP = &g_basic[basic];
        in.inter.progress = &host_progress;
    }
};

// A layer over owned bytes, rows padded by `pad` bytes.
struct Layer {
    // Owns the pixels that def.data points into. Copying a Layer would leave the copy's def
    // pointing at the first one's bytes.
    std::vector<unsigned char> bytes;
    PF_LayerDef def{};
    Layer(int w, int h, int bpp, bool deep, int pad = 0) {
        def.width = w;
        def.height = h;
        def.rowbytes = w * bpp + pad;
        def.world_flags = deep ? PF_WorldFlag_DEEP : 0;
        // Padding is part of the allocation and starts at zero, the last row's included. A write
        // that runs into it is therefore found by looking at those bytes, not by ASan.
        bytes.assign(size_t(def.rowbytes) * size_t(h), 0);
        def.data = reinterpret_cast<PF_PixelPtr>(bytes.data());
    }
    // The bpp passed here must be the one given to the constructor, because the layer does not
    // keep it. An x equal to the width reaches the first padding byte: column 67 of a 67-pixel
    // 16-bit row is offset 536.
    unsigned char* at(int x, int y, int bpp) {
        return bytes.data() + size_t(y) * size_t(def.rowbytes) + size_t(x) * size_t(bpp);
    }
    // The pixel accessors copy bytes because a padded row need not be aligned: with 67 float
    // pixels and 12 bytes of padding, row 1 starts at offset 1084, which is not a multiple of 8.
    void put16(int x, int y, PF_Pixel16 p) { std::memcpy(at(x, y, 8), &p, 8); }
    PF_Pixel16 get16(int x, int y) {
        PF_Pixel16 p;
        std::memcpy(&p, at(x, y, 8), 8);
        return p;
    }
    void putF(int x, int y, PF_PixelFloat p) { std::memcpy(at(x, y, 16), &p, 16); }
    PF_PixelFloat getF(int x, int y) {
        PF_PixelFloat p;
        std::memcpy(&p, at(x, y, 16), 16);
        return p;
    }
};

// Resets the globals that the fake callbacks use, since they outlive a single test. Tests that
// loop over several cases must clear g_counters themselves, as SetUp runs once per test.
class WrapSA : public testing::Test {
  protected:
    void SetUp() override {
        for (Counters& c : g_counters) c = Counters{};
        g_format = PF_PixelFormat_ARGB32;
        g_formats.clear();
        g_refuse8 = g_refuse16 = false;
        g_refuseError = PF_Err_NONE;
    }
    void TearDown() override {
        // The keys are addresses of layers that ended with the test body.
        g_formats.clear();
        g_refuse8 = g_refuse16 = false;
    }
};

// ---- conversions
// ---------------------------------------------------------------------------------

TEST_F(WrapSA, SixteenBitChannelsWidenAndNarrow) {
    FakeHost host(13, 0);
    g_format = PF_PixelFormat_ARGB64;
    Layer in(5, 1, 8, true), out(5, 1, 8, true);
    // Runs from zero to full scale at 32768 and past it. Widening is 2v - 1 limited to 65535, with
    // 0 staying 0: 16384 gives 32767, 32768 gives 65535, and 40000 would give 79999 and is
    // limited.
    const uint16_t host16[5] = {0, 1, 16384, 32768, 40000};
    for (int x = 0; x < 5; ++x)
        in.put16(x, 0, {host16[x], host16[x], uint16_t(32768 - host16[x] / 2), 7});
    KorvWrapSA k;
    k.SetupAEvars(&in.def, &out.def, &host.in, &host.out, nullptr);
    ASSERT_EQ(k.inputInfo.format, KorvWrapSA::kFormatARGB16);
    pixeli row[5];
    k.getFgdBuf(row, 0, 0, 5);
    const uint16_t engine[5] = {0, 1, 32767, 65535, 65535};
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(row[x].a, engine[x]) << "alpha is the host's first channel";
        EXPECT_EQ(row[x].r, engine[x]);
        EXPECT_EQ(row[x].b, 13) << "blue 7 widens to 13";
    }
    // Narrowing is (v + 1) >> 1, and the sum needs more than 16 bits: 65535 gives 65536 >> 1 =
    // 32768, where a 16-bit sum would wrap to 0. 65534 gives 32767 and 1 stays 1. The engine pixel
    // is ordered r, g, b, a, unlike the host's a, r, g, b.
    const pixeli w[4] = {{65535, 65534, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    k.putCompBuf(const_cast<pixeli*>(w), 0, 0, 1);
    const PF_Pixel16 p = out.get16(0, 0);
    EXPECT_EQ(p.red, 32768);
    EXPECT_EQ(p.green, 32767);
    EXPECT_EQ(p.blue, 1);
    EXPECT_EQ(p.alpha, 0);
}

TEST_F(WrapSA, EightBitArgbAndBgraOrderAndScale) {
    FakeHost host(13, 0);
    for (const PF_PixelFormat f : {PF_PixelFormat_ARGB32, PF_PixelFormat_BGRA32}) {
        g_format = f;
        const bool bgra = f == PF_PixelFormat_BGRA32;
        Layer in(8, 2, 4, false), out(8, 2, 4, false);
        // Pixel 5 of row 1 holds channel bytes 0x10, 0x20, 0x30, 0x80 in memory order.
        const unsigned char mem[4] = {0x10, 0x20, 0x30, 0x80};
        // Offset 20 is pixel 5 at 4 bytes each. Row 1 and a column other than 0 make an error in
        // the row step or in the start column visible.
        std::memcpy(in.bytes.data() + in.def.rowbytes + 20, mem, 4);
        KorvWrapSA k;
        k.SetupAEvars(&in.def, &out.def, &host.in, &host.out, nullptr);
        EXPECT_EQ(k.inputInfo.format, bgra ? KorvWrapSA::kFormatBGRA8 : KorvWrapSA::kFormatARGB8);
        pixeli p;
        // The arguments are the buffer, the row, the first column and the pixel count. An 8-bit
        // value widens by repeating its byte, which is v * 257, so 0xFF reaches 0xFFFF exactly.
        k.getFgdBuf(&p, 1, 5, 1);
        if (bgra) {
            EXPECT_EQ(p.b, 0x1010);
            EXPECT_EQ(p.g, 0x2020);
            EXPECT_EQ(p.r, 0x3030);
            EXPECT_EQ(p.a, 0x8080);
        } else {
            EXPECT_EQ(p.a, 0x1010);
            EXPECT_EQ(p.r, 0x2020);
            EXPECT_EQ(p.g, 0x3030);
            EXPECT_EQ(p.b, 0x8080);
        }
        // Narrowing to 8 bits keeps the high byte and does not round: 0x80FF becomes 0x80, where
        // adding half a step first would give 0x81.
        pixeli w = {0x80FF, 0x0001, 0xFFFF, 0x7F00};
        k.putCompBuf(&w, 1, 5, 1);
        const unsigned char* o = out.bytes.data() + out.def.rowbytes + 20;
        if (bgra) {
            EXPECT_EQ(o[0], 0xFF);
            EXPECT_EQ(o[1], 0x00);
            EXPECT_EQ(o[2], 0x80);
            EXPECT_EQ(o[3], 0x7F);
        } else {
            EXPECT_EQ(o[0], 0x7F);
            EXPECT_EQ(o[1], 0x80);
            EXPECT_EQ(o[2], 0x00);
            EXPECT_EQ(o[3], 0xFF);
        }
    }
}

TEST_F(WrapSA, FloatChannelsScaleWithoutLimits) {
    FakeHost host(13, 0);
    g_format = PF_PixelFormat_ARGB128;
    Layer in(2, 1, 16, false), out(2, 1, 16, false);
    // Values above 1 and below 0 are legal in float layers and must come through the scaling
    // without being limited.
    in.putF(0, 0, {1.0f, 0.5f, 2.0f, -0.25f});
    KorvWrapSA k;
    k.SetupAEvars(&in.def, &out.def, &host.in, &host.out, nullptr);
    ASSERT_TRUE(k.isFloat());
    EXPECT_EQ(k.getNumBits(), 32);
    pixelf p;
    k.getFgdBuf(&p, 0, 0, 1);
    EXPECT_EQ(p.r, 0.5f * 65535.0f);
    EXPECT_EQ(p.g, 2.0f * 65535.0f);
    EXPECT_EQ(p.b, -0.25f * 65535.0f);
    EXPECT_EQ(p.a, 65535.0f);
    // 131070 is twice full scale and returns as about 2.0, and the negative blue stays negative,
    // so writing does not limit either.
    pixelf w = {65535.0f, 131070.0f, -100.0f, 32767.5f};
    k.putCompBuf(&w, 0, 1, 1);
    const PF_PixelFloat o = out.getF(1, 0);
    // The comparison is exact, so the expected value multiplies by the same rounded constant;
    // dividing by 65535 could differ in the last bit.
    EXPECT_EQ(o.red, 65535.0f * 1.5259022e-5f);
    EXPECT_EQ(o.green, 131070.0f * 1.5259022e-5f);
    EXPECT_EQ(o.blue, -100.0f * 1.5259022e-5f);
    EXPECT_EQ(o.alpha, 32767.5f * 1.5259022e-5f);
}

// Input and output of different depths: rows always have the output's type, converted from
// whatever the input holds (no float rows into a 16-bit buffer).
TEST_F(WrapSA, MixedFormatsReadAsTheOutputsRowType) {
    // Version 11.0 lies below the version from which the suite is used, so the formats in g_format
    // and g_formats play no part in this block.
    FakeHost host(11, 0);  // no World Suite: the depth comes from the world flags
    {
        Layer in(3, 1, 8, true), out(3, 1, 4, false);
        in.put16(0, 0, {32768, 16384, 1, 0});
        KorvWrapSA k;
        k.SetupAEvars(&in.def, &out.def, &host.in, &host.out, nullptr);
        // The output's flag decides for every layer on such hosts.
        EXPECT_EQ(k.inputInfo.format, KorvWrapSA::kFormatARGB8);
    }
    FakeHost modern(13, 0);
    Layer inF(4, 1, 16, false);
    inF.putF(0, 0, {1.0f, 2.0f, NAN, -1.0f});
    inF.putF(1, 0, {0.5f, 0.25f, 0.0f, 1.0f});
    Layer out16(4, 1, 8, true);
    // Separate entries give the two layers different formats, which a single g_format could not
    // do.
    g_formats[&inF.def] = PF_PixelFormat_ARGB128;
    g_formats[&out16.def] = PF_PixelFormat_ARGB64;
    KorvWrapSA k;
    k.SetupAEvars(&inF.def, &out16.def, &modern.in, &modern.out, nullptr);
    ASSERT_EQ(k.inputInfo.format, KorvWrapSA::kFormatARGBFloat);
    ASSERT_FALSE(k.isFloat());
    auto rows = std::make_unique<pixeli[]>(4);  // exactly four pixeli: ASan sees any float row
    k.getFgdBuf(rows.get(), 0, 0, 4);
    EXPECT_EQ(rows[0].a, 65535);
    EXPECT_EQ(rows[0].r, 65535) << "above full scale limits";
    EXPECT_EQ(rows[0].g, 0) << "NaN gives 0";
    EXPECT_EQ(rows[0].b, 0) << "below 0 gives 0";
    // The fraction is cut off: 0.25 * 65535 = 16383.75 gives 16383.
    EXPECT_EQ(rows[1].r, uint16_t(0.25f * 65535.0f));

    // The other way: 16-bit input, float output.
    Layer in16(2, 1, 8, true), outF(2, 1, 16, false);
    // The 16-bit value is first widened as an integer and only then becomes a float, so 16384
    // reads as 32767.0 and not as 32767.5.
    in16.put16(0, 0, {32768, 16384, 1, 0});
    g_formats[&in16.def] = PF_PixelFormat_ARGB64;
    g_formats[&outF.def] = PF_PixelFormat_ARGB128;
    KorvWrapSA f;
    f.SetupAEvars(&in16.def, &outF.def, &modern.in, &modern.out, nullptr);
    ASSERT_TRUE(f.isFloat());
    pixelf pf[2];
    f.getFgdBuf(pf, 0, 0, 2);
    EXPECT_EQ(pf[0].a, 65535.0f);
    EXPECT_EQ(pf[0].r, 32767.0f);
    EXPECT_EQ(pf[0].g, 1.0f);
}

// ---- clipping
// ------------------------------------------------------------------------------------

TEST_F(WrapSA, ReadsOutsideTheLayerAreZeros) {
    FakeHost host(13, 0);
    for (const PF_PixelFormat f : {PF_PixelFormat_ARGB32, PF_PixelFormat_BGRA32,
                                   PF_PixelFormat_ARGB64, PF_PixelFormat_ARGB128}) {
        SCOPED_TRACE(f);
        g_format = f;
        const int bpp = f == PF_PixelFormat_ARGB64 ? 8 : f == PF_PixelFormat_ARGB128 ? 16 : 4;
        // The layers have different row lengths in bytes, since only the input is padded. Reading
        // the background with the input's row step would land on the wrong bytes.
        Layer in(100, 3, bpp, bpp == 8, 12), bg(100, 3, bpp, bpp == 8, 0),
            out(100, 3, bpp, bpp == 8);
        // The fill covers the padding too, so a read past column 99 that went to memory would give
        // non-zero channels in each of the four formats.
        for (auto* l : {&in, &bg}) std::memset(l->bytes.data(), 0x40, l->bytes.size());
        // Column 0 gets a zero first byte, yet its pixel still counts as non-zero below because
        // the other channels keep 0x40.
        for (int x = 0; x < 100; ++x)
            in.at(x, 1, bpp)[0] = uint8_t(x);  // first byte tells the column
        KorvWrapSA k;
        k.SetupAEvars(&in.def, &out.def, &host.in, &host.out, &bg.def);
        const bool fl = k.isFloat();
        // Starting from 9 shows that the zeros are really written; a buffer left as it was would
        // fail the test.
        std::vector<pixelf> rowF(10, pixelf{9, 9, 9, 9});
        std::vector<pixeli> row(10, pixeli{9, 9, 9, 9});
        // The row type follows isFloat, and both vectors hold ten pixels, so the same calls serve
        // either type.
        void* buf = fl ? static_cast<void*>(rowF.data()) : static_cast<void*>(row.data());
        auto zero = [&](int i) {
            return fl ? (rowF[i].r == 0 && rowF[i].g == 0 && rowF[i].b == 0 && rowF[i].a == 0)
                      : (row[i].r == 0 && row[i].g == 0 && row[i].b == 0 && row[i].a == 0);
        };
        // One row above the layer, the first row below it and one far below. The background must
        // obey the same limits as the foreground.
        for (const int r : {-1, 3, 1000}) {
            k.getFgdBuf(buf, r, 0, 10);
            for (int i = 0; i < 10; ++i) EXPECT_TRUE(zero(i)) << "row " << r;
            k.getBgdBuf(buf, r, 0, 10);
            for (int i = 0; i < 10; ++i) EXPECT_TRUE(zero(i)) << "background row " << r;
        }
        // From x = -2: two zero pixels, then host pixels 0..7.
        k.getFgdBuf(buf, 1, -2, 10);
        EXPECT_TRUE(zero(0) && zero(1));
        for (int i = 2; i < 10; ++i) EXPECT_FALSE(zero(i)) << i;
        // Columns 95 to 99 fill buffer pixels 0 to 4, and pixels 5 to 9 lie past the edge.
        k.getFgdBuf(buf, 1, 95, 10);
        for (int i = 5; i < 10; ++i) EXPECT_TRUE(zero(i)) << "past the right edge " << i;
    }
}

TEST_F(WrapSA, WritesAreClippedToTheOutputLayer) {
    FakeHost host(13, 0);
    g_format = PF_PixelFormat_ARGB32;
    // The input is larger than the output: clipping must follow the output.
    Layer in(300, 8, 4, false), out(100, 3, 4, false);
    KorvWrapSA k;
    k.SetupAEvars(&in.def, &out.def, &host.in, &host.out, nullptr);
    std::vector<pixeli> row(300);
    // Red holds i + 1 in its high byte, so the byte written to the layer names the buffer pixel it
    // came from. The value wraps to 0 at i = 255, which does no harm because only columns below
    // 100 are compared.
    for (int i = 0; i < 300; ++i) row[size_t(i)] = {uint16_t((i + 1) << 8), 0, 0, 0};
    // Starting at -3 drops buffer pixels 0 to 2, so column 0 receives pixel 3 with value 4.
    // Shifting the column without also advancing the buffer would put 1 there.
    k.putCompBuf(row.data(), 0, -3, 10);
    for (int x = 0; x < 7; ++x) EXPECT_EQ(out.at(x, 0, 4)[1], x + 4) << x;  // buffer pixels 3..9
    // Ten pixels from -3 end at column 6, so column 7 keeps its zero.
    EXPECT_EQ(out.at(7, 0, 4)[1], 0);
    k.putCompBuf(row.data(), 1, 95, 10);
    for (int x = 95; x < 100; ++x) EXPECT_EQ(out.at(x, 1, 4)[1], x - 95 + 1) << x;
    k.putCompBuf(row.data(), 2, 0, 300);  // ASan: nothing past the output's row
    k.putCompBuf(row.data(), 5, 0, 10);   // a row of the input, not of the output
    k.putCompBuf(row.data(), -1, 0, 10);
    // This span and the next lie wholly beside the layer, 100 to 109 and -20 to -11, so after
    // clipping the count is zero or negative and nothing may be written.
    k.putCompBuf(row.data(), 1, 100, 10);
    k.putCompBuf(row.data(), 1, -20, 10);
    // The row of 300 stops at the last column, which holds buffer pixel 99 with value 100.
    EXPECT_EQ(out.at(99, 2, 4)[1], 100);
}

// While bins are given, every pixel putCompBuf writes is counted by the value now in the layer
// (the first byte at 8 bits, the first channel up to 32768 at 16 bits, float alpha x 255
// truncated and limited): long runs, runs broken inside and across the groups of eight it takes
// at once, lone values, and only the columns that land on the layer.
TEST_F(WrapSA, WrittenPixelsAreCountedAsTheLayerHoldsThem) {
    FakeHost host(13, 0);
    // Not a multiple of eight: six whole groups leave five columns for the remainder.
    constexpr int kW = 53;
    // Engine alphas (0..65535) of one row: a run of 0, a run of full, a ramp, isolated changes.
    std::vector<uint16_t> alphas;
    // The zeros fill pixels 0 to 19, two whole groups and half of a third, so the first run ends
    // inside a group. The later runs end at pixels 28 and 41.
    for (int i = 0; i < 20; ++i) alphas.push_back(0);
    for (int i = 0; i < 9; ++i) alphas.push_back(65535);
    for (int i = 0; i < 13; ++i) alphas.push_back(uint16_t(i * 5000));
    // Two values that alternate within three pixels leave no long run, so each group here must be
    // counted pixel by pixel.
    for (int i = 0; i < 17; ++i) alphas.push_back(i % 3 == 0 ? 65534 : 7);
    const int n = int(alphas.size());  // 59: each row runs past the layer's edge
    struct Case {
        PF_PixelFormat format;
        int bpp;
        int bins;
    } cases[] = {{PF_PixelFormat_ARGB32, 4, 256},
                 {PF_PixelFormat_ARGB64, 8, 32769},
                 {PF_PixelFormat_ARGB128, 16, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        g_format = c.format;
        const bool isFloat = c.format == PF_PixelFormat_ARGB128;
        Layer in(kW, 2, c.bpp, c.bpp == 8), out(kW, 2, c.bpp, c.bpp == 8);
        KorvWrapSA k;
        k.SetupAEvars(&in.def, &out.def, &host.in, &host.out, nullptr);
        // At 16 bits the channel runs from 0 to 32768, both included, hence 32769 bins rather than
        // 32768.
        std::vector<uint32_t> bins(size_t(c.bins) + 1, 0u);  // one past: nothing counts there
        // Setting the pointer turns counting on, and the keyer only borrows the array. It is
        // cleared again after the writes, before the vector goes out of scope.
        k.writtenAlphaBins = bins.data();
        // From column 0 the buffer's pixels 0 to 52 land in row 0. From -5 pixels 5 to 57 land in
        // row 1, which also shifts the runs against the groups of eight. Pixels that fall off
        // either edge must not be counted, so the bins add up to 106.
        for (const int from : {0, -5}) {
            if (isFloat) {
                std::vector<pixelf> row(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i) row[size_t(i)] = {1, 2, 3, float(alphas[size_t(i)])};
                // Values that have no bin of their own: NaN and the negative one count in bin 0,
                // and 70000, about 272 after scaling, in bin 255.
                row[30].a = NAN;
                row[31].a = -4.0f;
                row[32].a = 70000.0f;
                k.putCompBuf(row.data(), from == 0 ? 0 : 1, from, n);
            } else {
                std::vector<pixeli> row(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i) row[size_t(i)] = {1, 2, 3, alphas[size_t(i)]};
                k.putCompBuf(row.data(), from == 0 ? 0 : 1, from, n);
            }
        }
        k.writtenAlphaBins = nullptr;
        // The expected counts are read back from the layer itself, so they do not depend on how
        // putCompBuf converts the values.
        std::vector<uint32_t> expected(bins.size(), 0u);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < kW; ++x) {
                int bin = 0;
                if (c.bpp == 4) {
                    bin = out.at(x, y, 4)[0];
                } else if (c.bpp == 8) {
                    bin = std::min<int>(out.get16(x, y).alpha, 32768);
                } else {
                    const float a = out.getF(x, y).alpha;
                    // NaN is handled apart because clamp passes it through and converting it to
                    // int is undefined.
                    bin = std::isnan(a) ? 0 : int(std::clamp(double(a) * 255.0, 0.0, 255.0));
                }
                ++expected[size_t(bin)];
            }
        // Comparing the whole vectors also proves that the extra bin past the end stayed zero.
        EXPECT_EQ(bins, expected);
    }
}

TEST_F(WrapSA, UnboundLayersAreNeverTouched) {
    FakeHost host(13, 0);
    Layer in(4, 4, 4, false), out(4, 4, 4, false);
    KorvWrapSA k;
    k.SetupAEvars(&in.def, &out.def, &host.in, &host.out, nullptr);
    // The custom UI binds no layers: the stale descriptions must not be used.
    k.SetupAEvars(nullptr, nullptr, &host.in, &host.out, nullptr);
    // Clearing alone keeps the allocation, and a read through a stale pointer could then go
    // unseen. Asking the vector to shrink releases the block so that ASan can report such a read.
    in.bytes.clear();
    in.bytes.shrink_to_fit();
    out.bytes.clear();
    out.bytes.shrink_to_fit();
    // Filled with ones so that the zero expected below proves the row was written even though no
    // layer is bound.
    pixeli row[4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    k.getFgdBuf(row, 0, 0, 4);
    EXPECT_EQ(row[3].r, 0);
    k.putCompBuf(row, 0, 0, 4);  // ASan: the freed output is not written
}

TEST_F(WrapSA, HeldPlateSuppliesColourButNotAlpha) {
    FakeHost host(13, 0);
    Layer in(4, 2, 4, false), out(4, 2, 4, false);
    KorvWrapSA k;
    k.SetupAEvars(&in.def, &out.def, &host.in, &host.out, nullptr);
    std::vector<pixeli> plate(8);
    for (int i = 0; i < 8; ++i)
        plate[size_t(i)] = {uint16_t(100 + i), uint16_t(200 + i), uint16_t(300 + i), 5};
    // While this pointer is set, getFgdBuf takes colour from the plate instead of the input layer,
    // whose pixels here are all zero. The width and height set next bound the reads.
    k.viewBuffer = plate.data();
    k.viewBufferWidth = 4;
    k.viewBufferHeight = 2;
    pixeli row[6];
    // 77 differs from the plate's alpha of 5 and from zero, so it shows both that the plate's
    // alpha is not copied and that the clipped pixels keep their alpha too.
    for (pixeli& p : row) p = {9, 9, 9, 77};
    // Buffer pixel 0 is column -1 and gives zero colour. Pixel 1 is column 0 of row 1, plate index
    // 4, so red is 104; pixel 4 is index 7 with blue 307; pixel 5 is column 4, past the plate.
    k.getFgdBuf(row, 1, -1, 6);
    EXPECT_EQ(row[0].r, 0);
    EXPECT_EQ(row[1].r, 104);
    EXPECT_EQ(row[4].b, 307);
    EXPECT_EQ(row[5].g, 0);
    for (const pixeli& p : row) EXPECT_EQ(p.a, 77);
    k.getFgdBuf(row, 2, 0, 4);  // a row past the plate
    EXPECT_EQ(row[0].r, 0);
    // The plate is declared after the keyer and so is destroyed first; clearing the pointer keeps
    // the keyer from holding a dangling one.
    k.viewBuffer = nullptr;
}

// ---- host versions and the second host
// ------------------------------------------------------------

TEST_F(WrapSA, FormatChoiceAcrossHostVersionsAndHosts) {
    struct Case {
        int major, minor;
        A_long appl;
        bool outputDeep;
        PF_PixelFormat suiteFormat;
        int32_t want;
        bool suiteHeld;
        bool pixelCallbacks;
    };
    // The World Suite is used from 12.12 on and its answer beats the world flag, even
    // PF_PixelFormat_INVALID, which reads as 8-bit ARGB on a deep output. Up to 12.11 the output's
    // deep flag decides. The pixel-data callbacks are used above 12.4, but not in Premiere Pro.
    const Case cases[] = {
        {13, 0, PF_ApplId_AE, false, PF_PixelFormat_ARGB64, KorvWrapSA::kFormatARGB16, true, true},
        {12, 12, PF_ApplId_AE, false, PF_PixelFormat_BGRA32, KorvWrapSA::kFormatBGRA8, true, true},
        {12, 12, PF_ApplId_AE, true, PF_PixelFormat_ARGB128, KorvWrapSA::kFormatARGBFloat, true,
         true},
        {12, 12, PF_ApplId_AE, true, PF_PixelFormat_INVALID, KorvWrapSA::kFormatARGB8, true, true},
        {12, 11, PF_ApplId_AE, true, PF_PixelFormat_ARGB128, KorvWrapSA::kFormatARGB16, false,
         true},
        {12, 5, PF_ApplId_AE, false, PF_PixelFormat_ARGB64, KorvWrapSA::kFormatARGB8, false, true},
        {12, 4, PF_ApplId_AE, true, PF_PixelFormat_ARGB64, KorvWrapSA::kFormatARGB16, false, false},
        {13, 0, PF_ApplId_PREMIERE, false, PF_PixelFormat_BGRA32, KorvWrapSA::kFormatBGRA8, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " appl " << c.appl);
        // Cleared for each case, because the counts are compared as totals.
        for (Counters& n : g_counters) n = Counters{};
        g_format = c.suiteFormat;
        FakeHost host(c.major, c.minor, c.appl);
        // Rows have 16 bytes per pixel whatever format is claimed, so each case fits in memory.
        // The input is never marked deep, so a 16-bit result without the suite can only come from
        // the output's flag.
        Layer in(3, 3, 16, false), out(3, 3, 16, c.outputDeep);
        {
            // The keyer lives in an inner scope so that its destructor has released the suite
            // before the counters are compared.
            KorvWrapSA k;
            k.SetupAEvars(&in.def, &out.def, &host.in, &host.out, nullptr);
            EXPECT_EQ(k.inputInfo.format, c.want);
            EXPECT_EQ(k.outputInfo.format, c.want);
            EXPECT_EQ(k.inputInfo.bytesPerPixel, c.want == 2 ? 8 : c.want == 3 ? 16 : 4);
            EXPECT_EQ(k.inputInfo.width, 3);
            EXPECT_EQ(k.inputInfo.rowBytes, in.def.rowbytes);
            EXPECT_EQ(k.worldSuite != nullptr, c.suiteHeld);
            EXPECT_EQ(g_counters[0].pixelData > 0, c.pixelCallbacks);
            // The fake callbacks return the layer's own data, so the pointer must be the same
            // whether or not they were asked.
            EXPECT_EQ(k.inputInfo.data, static_cast<void*>(in.bytes.data()));
            EXPECT_EQ(k.is16(), c.want == 2);
            // A second binding keeps the one suite.
            k.SetupAEvars(&in.def, &out.def, &host.in, &host.out, nullptr);
        }
        // Still 1 after two bindings: the suite taken by the first is kept and not acquired again.
        EXPECT_EQ(g_counters[0].acquires, c.suiteHeld ? 1 : 0);
        EXPECT_EQ(g_counters[0].releases, g_counters[0].acquires);
    }
}

TEST_F(WrapSA, DestructorsReleaseThroughTheInDataBoundLast) {
    // The hosts differ in their basic suite, 0 for the first and 1 for the last, so the counters
    // tell which in-data each acquire and release went through.
    FakeHost first(13, 0, PF_ApplId_AE, true, 0), last(13, 0, PF_ApplId_AE, true, 1);
    {
        KorvWrapSA k;
        k.SetupAEvars(nullptr, nullptr, &first.in, &first.out, nullptr);
        KorvWrapSABufferPtr held(&first.in, &first.out);
        // A 32-bit world needs the World Suite, so the held buffer acquires it as well, in
        // addition to the keyer.
        ASSERT_EQ(held.create(4, 4, 32), PF_Err_NONE);
        // Both objects must be moved to the new in-data before they end. Without this they would
        // release through the first one, which a host may have withdrawn by then.
        k.rebind(&last.in, &last.out);
        held.rebind(&last.in, &last.out);
    }
    EXPECT_EQ(g_counters[0].acquires, 2);
    EXPECT_EQ(g_counters[0].releases, 0);
    EXPECT_EQ(g_counters[1].releases, 2);
    // The world callbacks count into g_counters[0] even though the release itself went through
    // basic suite 1.
    EXPECT_EQ(g_counters[0].suiteDisposeWorlds, 1);
}

// ---- scratch buffers and progress
// ------------------------------------------------------------------

TEST_F(WrapSA, BuffersComeFromHostHandlesOrSystemHandles) {
    // Both ways of getting memory end in the same handle functions, so this one count shows at the
    // end whether either of them leaked.
    const size_t before = LiveHandleCount();
    for (const bool hostHandles : {true, false}) {
        FakeHost host(13, 0, PF_ApplId_AE, hostHandles);
        KorvWrapSA k;
        k.SetupAEvars(nullptr, nullptr, &host.in, &host.out, nullptr);
        char** h = nullptr;
        char* p = k.allocateBuffer(1000, h);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(h, nullptr);
        // Touches the last of the 1000 bytes, so a block that is too small shows under ASan.
        p[999] = 1;
        // The buffer comes back locked exactly once; the raw pointer p is valid only while that
        // lock is held.
        EXPECT_EQ(HGetLockCount(h), 1);
        k.freeBuffer(h);
        EXPECT_EQ(g_counters[0].newHandles, hostHandles ? 1 : 0);
        EXPECT_EQ(g_counters[0].disposeHandles, hostHandles ? 1 : 0);
        g_counters[0] = Counters{};
        // More than a handle can hold: refused, not truncated to 32 bits.
        EXPECT_EQ(k.allocateBuffer(size_t(1) << 32, h), nullptr);
        // Cut to 32 bits the size would be 0, and the caller could get a tiny block for a huge
        // request. The refusal also leaves h null, so there is no handle to free by mistake.
        EXPECT_EQ(h, nullptr);
    }
    EXPECT_EQ(LiveHandleCount(), before);
}

TEST_F(WrapSA, ProgressReportsAgainstTheKeyersHeight) {
    FakeHost host(13, 0);
    KorvWrapSA k;
    k.SetupAEvars(nullptr, nullptr, &host.in, &host.out, nullptr);
    // The total passed to the host is this height and not a number from the call, so it must be
    // set before progress is reported.
    k.height = 480;
    EXPECT_TRUE(k.ProgressUpdate(0, 12));
    EXPECT_EQ(g_counters[0].lastProgressTotal, 480);
}

// ---- the held world
// --------------------------------------------------------------------------------

TEST_F(WrapSA, HeldWorldDepthFollowsTheHost) {
    struct Case {
        int minor, ask, depth, newWorlds, suiteWorlds;
        PF_NewWorldFlags flags;
    };
    // Only 32 bits from 12.12 on goes through the suite. At 12.11 a request for 32 falls back to a
    // 16-bit world from the host's new_world, and 15 is treated as 16. Flags of -1 mean that
    // new_world is not expected to run.
    for (const Case& c :
         {Case{12, 32, 32, 0, 1, -1}, Case{11, 32, 16, 1, 0, PF_NewWorldFlag_DEEP_PIXELS},
          Case{12, 8, 8, 1, 0, PF_NewWorldFlag_NONE},
          Case{12, 16, 16, 1, 0, PF_NewWorldFlag_DEEP_PIXELS},
          Case{12, 15, 16, 1, 0, PF_NewWorldFlag_DEEP_PIXELS}}) {
        SCOPED_TRACE(testing::Message() << "12." << c.minor << " ask " << c.ask);
        g_counters[0] = Counters{};
        FakeHost host(12, c.minor);
        {
            KorvWrapSABufferPtr held(&host.in, &host.out);
            ASSERT_EQ(held.create(6, 4, c.ask), PF_Err_NONE);
            // The depth records what was obtained, which can be less than what was asked, so
            // callers must read it back before using the pixels.
            EXPECT_EQ(held.depth, c.depth);
            EXPECT_TRUE(held.ownsWorld);
            ASSERT_NE(held.world, nullptr);
            EXPECT_NE(held.world->data, nullptr);
            EXPECT_EQ(g_counters[0].newWorlds, c.newWorlds);
            EXPECT_EQ(g_counters[0].suiteNewWorlds, c.suiteWorlds);
            if (c.flags >= 0) {
                EXPECT_EQ(g_counters[0].lastFlags, c.flags);
            }
            ASSERT_EQ(held.create(3, 3, c.ask), PF_Err_NONE);  // the first world goes first
        }
        // Two worlds are made in each case: the second create disposes of the first, and the
        // destructor disposes of the second.
        EXPECT_EQ(g_counters[0].disposeWorlds, 2 * c.newWorlds);
        EXPECT_EQ(g_counters[0].suiteDisposeWorlds, 2 * c.suiteWorlds);
    }
}

TEST_F(WrapSA, FailedCreateKeepsNoWorldAndLeaksNoRecord) {
    FakeHost host(12, 0);
    KorvWrapSABufferPtr held(&host.in, &host.out);
    // Makes the host's new_world fail from here on, until the result is set back below.
    g_counters[0].newWorldResult = PF_Err_OUT_OF_MEMORY;
    EXPECT_EQ(held.create(6, 4, 16), PF_Err_OUT_OF_MEMORY);
    EXPECT_FALSE(held.ownsWorld);
    // After a failure the world record exists but has no pixels, so testing world for null is not
    // enough: ownsWorld or the data pointer tells whether there is an image.
    ASSERT_NE(held.world, nullptr);
    EXPECT_EQ(held.world->data, nullptr);
    // A second failed create and then a good one: every record is freed (LSan), and the
    // failed ones are never disposed of as worlds.
    EXPECT_EQ(held.create(6, 4, 16), PF_Err_OUT_OF_MEMORY);
    g_counters[0].newWorldResult = PF_Err_NONE;
    EXPECT_EQ(held.create(6, 4, 16), PF_Err_NONE);
    held.freeImage();
    EXPECT_EQ(held.world, nullptr);
    EXPECT_FALSE(held.ownsWorld);
    // Three creates but one dispose, because only the last one made a world.
    EXPECT_EQ(g_counters[0].disposeWorlds, 1);

    // Without an in-data there is no host to ask, and create must report that instead of following
    // the null pointer.
    KorvWrapSABufferPtr unbound(nullptr, nullptr);
    EXPECT_EQ(unbound.create(2, 2, 8), PF_Err_BAD_CALLBACK_PARAM);
}

TEST_F(WrapSA, SequenceDataLivesInAHandle) {
    FakeHost host(13, 0);
    Handle h = NewHandle(Size(sizeof(KORVANTA_DATA)));
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(HLock(h), noErr);
    // Constructed in place inside the handle's block, which must stay locked for as long as the
    // object or a pointer to it is in use, since an unlocked handle's block may move.
    auto* data = new (*h) KORVANTA_DATA();
    EXPECT_EQ(data->alphaLevels, TWS::Gamma{});
    EXPECT_EQ(data->alphaLevels.gamma, 1.0);
    EXPECT_EQ(data->alphaLevels.inputWhite, 1.0);
    EXPECT_EQ(data->keyer.secondView, 8);
    EXPECT_TRUE(data->keyer.smartSelectBG);
    EXPECT_EQ(data->cachedFrame.world, nullptr);
    EXPECT_EQ(data->cachedFrame.depth, 0);
    data->keyer.InitKorvantaData();
    data->keyer.SetupAEvars(nullptr, nullptr, &host.in, &host.out, nullptr);
    data->cachedFrame.setAE(&host.in, &host.out);
    ASSERT_EQ(data->cachedFrame.create(8, 8, 32), PF_Err_NONE);
    data->rebind(&host.in, &host.out);
    // The handle functions know nothing of C++ objects, so the destructor is called by hand, and
    // it has to come before the block is unlocked and freed. It is what releases the suites and
    // the cached world counted below.
    data->~KORVANTA_DATA();
    HUnlock(h);
    DisposeHandle(h);
    // One acquire by the keyer's binding and one by the cached frame when it made its 32-bit
    // world.
    EXPECT_EQ(g_counters[0].acquires, 2);
    EXPECT_EQ(g_counters[0].releases, 2);
    EXPECT_EQ(g_counters[0].suiteDisposeWorlds, 1);
}

// The host may refuse the pixel pointer of the other depth; a refused pointer of the layer's
// own depth fails the render before anything is read or written.
TEST_F(WrapSA, RefusedPixelPointers) {
    struct Case {
        bool deep, refuse8, refuse16;
        PF_Err error;
        unsigned char result;
    };
    // The first three cases refuse the depth the layer does not have, which must do no harm, with
    // or without an error. The last two refuse the layer's own depth, once as a bare null and once
    // with an error, and the render must return 0.
    const Case cases[] = {{false, false, true, PF_Err_NONE, 1},
                          {false, false, true, PF_Err_BAD_CALLBACK_PARAM, 1},
                          {true, true, false, PF_Err_NONE, 1},
                          {false, true, false, PF_Err_NONE, 0},
                          {true, false, true, PF_Err_BAD_CALLBACK_PARAM, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.deep ? "16-bit" : "8-bit") << " refuse8 " << c.refuse8
                                        << " refuse16 " << c.refuse16);
        FakeHost host(12, 11);  // pixel-data callbacks, no World Suite
        g_refuse8 = c.refuse8;
        g_refuse16 = c.refuse16;
        g_refuseError = c.error;
        const int bpp = c.deep ? 8 : 4;
        Layer in(6, 4, bpp, c.deep), out(6, 4, bpp, c.deep);
        // A fill other than zero lets the comparison see any write, even one that stores zeros.
        std::memset(out.bytes.data(), 0x11, out.bytes.size());
        const auto before = out.bytes;
        KorvWrapSA k;
        k.InitKorvantaData();
        // Each coefficient record gets the same key, so the result does not depend on which of
        // them is used.
        for (fixcoef& r : k.coef) r = korvtest::makeGreenKey(0x10);
        k.SetupAEvars(&in.def, &out.def, &host.in, &host.out, nullptr);
        k.width = k.frameWidth = 6;
        k.height = k.frameHeight = 4;
        EXPECT_EQ(k.ApplyKorvanta(1, 0), c.result);
        if (c.result == 0) {
            EXPECT_EQ(out.bytes, before);
            k.viewMode = kKorvViewForeground;  // nothing to key: no pointer needed
            EXPECT_EQ(k.ApplyKorvanta(1, 0), 1);
        } else {
            EXPECT_NE(out.bytes, before);
        }
    }
}

// ---- a whole render through the adapter
// -------------------------------------------------------------

TEST_F(WrapSA, RenderKeysThe16BitLayerIntoTheOutput) {
    FakeHost host(13, 0);
    g_format = PF_PixelFormat_ARGB64;
    const int w = 12, h = 7;
    // The paddings differ, giving rows of 112 bytes in and 104 bytes out, so using one layer's row
    // step for the other shifts the picture from row 1 on.
    Layer in(w, h, 8, true, 16), out(w, h, 8, true, 8);
    const auto frame = korvtest::makeFrame(w, h, 30);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const pixeli p = frame[size_t(y) * w + x];
            // Host values that widen back exactly: 2v - 1 of v = (p + 1) / 2.
            in.put16(x, y,
                     {uint16_t((p.a + 1) / 2), uint16_t((p.r + 1) / 2), uint16_t((p.g + 1) / 2),
                      uint16_t((p.b + 1) / 2)});
        }
    KorvWrapSA k;
    k.InitKorvantaData();
    for (fixcoef& c : k.coef) c = korvtest::makeGreenKey(0);
    k.SetupAEvars(&in.def, &out.def, &host.in, &host.out, nullptr);
    k.width = k.frameWidth = w;
    k.height = k.frameHeight = h;
    k.BackColor(1, PF_Pixel{0, 0, 0, 0});
    ASSERT_EQ(k.ApplyKorvanta(1, 0), 1);

    std::vector<pixeli> src(frame.size()), want(frame.size());
    // The reference starts from the rows as the adapter reads them, so both renders key the same
    // source and a difference can come only from the keying or from the writing.
    for (int y = 0; y < h; ++y) k.getFgdBuf(src.data() + size_t(y) * w, y, 0, w);
    // The direct engine call works on a copy of the keyer's first record, with begin before it and
    // finish after it.
    fixcoef c = k.coef[0];
    korvcoef_begin(&c);
    ASSERT_EQ(doKorvProc(src.data(), want.data(), nullptr, nullptr, w, h, &c, nullptr), kKorvOk);
    korvcoef_finish(&c);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const pixeli e = want[size_t(y) * w + x];
            const PF_Pixel16 o = out.get16(x, y);
            // The engine result has passed through the 16-bit narrowing, so the same (v + 1) >> 1
            // is applied to the reference.
            EXPECT_EQ(o.red, (e.r + 1) >> 1);
            EXPECT_EQ(o.alpha, (e.a + 1) >> 1);
        }
}

// Whole rows, longer than any vector step and crossing both edges, against the pixel rules:
// Every 16-bit value in every channel, read and written in rows whose starts and lengths fall
// on and off the two-pixel vectors: host v -> min(2v - 1, 65535) (0 stays 0), engine
// v -> (v + 1) >> 1.
TEST_F(WrapSA, SixteenBitRowsConvertEveryValue) {
    FakeHost host(13, 0);
    g_format = PF_PixelFormat_ARGB64;
    // One more than the 65536 possible values, so a row that starts at column 1 still meets each
    // value in each channel.
    constexpr int kW = 65537;
    Layer in(kW, 1, 8, true), out(kW, 1, 8, true);
    // Each channel runs through the same values from a different offset, so two channels swapped
    // on the way cannot compare equal.
    const auto value = [](int x, int channel) { return uint16_t((x + channel * 12345) & 0xFFFF); };
    for (int x = 0; x < kW; ++x)
        in.put16(x, 0, {value(x, 0), value(x, 1), value(x, 2), value(x, 3)});
    KorvWrapSA k;
    k.SetupAEvars(&in.def, &out.def, &host.in, &host.out, nullptr);
    const auto widen = [](uint16_t v) {
        return uint16_t(v == 0 ? 0 : std::min(2 * int(v) - 1, 65535));
    };
    // Starting at 0 gives 65537 pixels, an odd count with one left over after the pairs; starting
    // at 1 gives an even count from an odd column.
    for (const int from : {0, 1}) {
        const int count = kW - from;
        std::vector<pixeli> row(static_cast<size_t>(count));
        k.getFgdBuf(row.data(), 0, from, count);
        for (int i = 0; i < count; ++i) {
            const int x = from + i;
            const pixeli& o = row[size_t(i)];
            ASSERT_TRUE(o.a == widen(value(x, 0)) && o.r == widen(value(x, 1)) &&
                        o.g == widen(value(x, 2)) && o.b == widen(value(x, 3)))
                << "from " << from << " x " << x;
        }
        for (int i = 0; i < count; ++i) {
            const int x = from + i;
            // The buffer is refilled in the engine's order r, g, b, a, so alpha comes from host
            // channel 0 and returns to the host's first channel.
            row[size_t(i)] = {value(x, 1), value(x, 2), value(x, 3), value(x, 0)};
        }
        k.putCompBuf(row.data(), 0, from, count);
        for (int x = from; x < kW; ++x) {
            const PF_Pixel16 h = out.get16(x, 0);
            ASSERT_TRUE(h.alpha == (value(x, 0) + 1) >> 1 && h.red == (value(x, 1) + 1) >> 1 &&
                        h.green == (value(x, 2) + 1) >> 1 && h.blue == (value(x, 3) + 1) >> 1)
                << "from " << from << " x " << x;
        }
    }
}

// 16-bit host 0 -> 0, v -> min(2v - 1, 65535) and back (v + 1) >> 1; float host scaled by
// 65535 (unlimited into float rows, limited with NaN -> 0 into 16-bit rows) and back by
// 1/65535.
TEST_F(WrapSA, WholeRowsFollowThePixelRules) {
    FakeHost host(13, 0);
    // An odd width leaves a pixel over after vector steps, and the padding makes each row's end
    // differ from the next row's start.
    constexpr int kW = 67, kPad = 12;
    // Includes values close to the limits: 2e-6 scales to about 0.13 and is cut to 0, and 0.99999
    // to about 65534.3 and is cut to 65534, not to full scale.
    const float specials[] = {0.0f, -0.0f, 1.0f, 0.5f, -0.25f, 1.75f, NAN, 2e-6f, 0.99999f};
    for (const bool floatIn : {false, true})
        for (const bool floatOut : {false, true}) {
            if (!floatIn && floatOut) continue;  // a float output reads float layers only
            Layer in(kW, 2, floatIn ? 16 : 8, !floatIn, kPad);
            Layer out(kW, 2, floatOut ? 16 : 8, !floatOut, kPad);
            // Entered again on each round because the layers are rebuilt, possibly at the
            // addresses of the last ones.
            g_formats[&in.def] = floatIn ? PF_PixelFormat_ARGB128 : PF_PixelFormat_ARGB64;
            g_formats[&out.def] = floatOut ? PF_PixelFormat_ARGB128 : PF_PixelFormat_ARGB64;
            for (int x = 0; x < kW; ++x) {
                if (floatIn) {
                    const float v = specials[size_t(x) % std::size(specials)];
                    // Alpha and blue carry the special values while red and green hold plain
                    // ramps, so a NaN that spread to a neighbouring channel would be seen.
                    in.putF(x, 1, {v, float(x) / kW, 1.0f - float(x) / kW, v * 0.5f});
                } else {
                    // 0, 1, full scale and past it, and a spread between.
                    const uint16_t v = x == 0   ? 0
                                       : x == 1 ? 1
                                       : x == 2 ? 32768
                                       : x == 3 ? 40000
                                                : uint16_t(x * 487);
                    in.put16(x, 1, {v, uint16_t(v / 2), uint16_t(32768 - v % 32768), uint16_t(x)});
                }
            }
            KorvWrapSA k;
            k.SetupAEvars(&in.def, &out.def, &host.in, &host.out, nullptr);
            // Covers columns -3 to 69, three beyond each edge, so one call meets both kinds of
            // clipping as well as the whole row.
            constexpr int kFrom = -3, kCount = kW + 6;
            const auto widen = [](uint16_t v) {
                return uint16_t(v == 0 ? 0 : std::min(2 * int(v) - 1, 65535));
            };
            const auto limited = [](float v) {
                // The test is written as not greater than zero so that NaN, which fails every
                // ordered comparison, lands on 0 and never reaches the conversion to int.
                const float s = v * 65535.0f;
                return uint16_t(!(s > 0.0f) ? 0 : s >= 65535.0f ? 65535 : int(s));
            };
            const auto same = [](float a, float b) {
                // Compares bits, so -0.0 and 0.0 count as different; any NaN matches any other,
                // because its payload need not survive the arithmetic.
                return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, 4) == 0;
            };
            if (floatOut) {
                std::vector<pixelf> row(kCount, pixelf{7, 7, 7, 7});
                k.getFgdBuf(row.data(), 1, kFrom, kCount);
                for (int i = 0; i < kCount; ++i) {
                    const int x = kFrom + i;
                    const pixelf& o = row[size_t(i)];
                    if (x < 0 || x >= kW) {
                        EXPECT_TRUE(o.r == 0 && o.g == 0 && o.b == 0 && o.a == 0) << x;
                        continue;
                    }
                    const PF_PixelFloat h = in.getF(x, 1);
                    EXPECT_TRUE(same(o.r, h.red * 65535.0f) && same(o.g, h.green * 65535.0f) &&
                                same(o.b, h.blue * 65535.0f) && same(o.a, h.alpha * 65535.0f))
                        << x;
                }
                // The row just read is written back to the other row of the output. Its three
                // extra pixels at each end must be dropped, so column x comes from buffer pixel x
                // + 3.
                k.putCompBuf(row.data(), 0, kFrom, kCount);
                for (int x = 0; x < kW; ++x) {
                    const pixelf& s = row[size_t(x - kFrom)];
                    const PF_PixelFloat h = out.getF(x, 0);
                    const float f = 1.5259022e-5f;
                    EXPECT_TRUE(same(h.red, s.r * f) && same(h.green, s.g * f) &&
                                same(h.blue, s.b * f) && same(h.alpha, s.a * f))
                        << x;
                }
                continue;
            }
            std::vector<pixeli> row(kCount, pixeli{7, 7, 7, 7});
            k.getFgdBuf(row.data(), 1, kFrom, kCount);
            for (int i = 0; i < kCount; ++i) {
                const int x = kFrom + i;
                const pixeli& o = row[size_t(i)];
                // Stays all zero for columns outside the layer, which is what a clipped read must
                // deliver.
                pixeli e{0, 0, 0, 0};
                if (x >= 0 && x < kW && floatIn) {
                    const PF_PixelFloat h = in.getF(x, 1);
                    e = {limited(h.red), limited(h.green), limited(h.blue), limited(h.alpha)};
                } else if (x >= 0 && x < kW) {
                    const PF_Pixel16 h = in.get16(x, 1);
                    e = {widen(h.red), widen(h.green), widen(h.blue), widen(h.alpha)};
                }
                EXPECT_TRUE(o.r == e.r && o.g == e.g && o.b == e.b && o.a == e.a) << x;
            }
            for (int i = 0; i < kCount; ++i)
                row[size_t(i)] = {uint16_t(i * 900), uint16_t(65535 - i), uint16_t(i), 65535};
            // Replaces the pixels just read with new ones, so the write is tested on values that
            // do not depend on the read.
            k.putCompBuf(row.data(), 0, kFrom, kCount);
            for (int x = 0; x < kW; ++x) {
                const pixeli& s = row[size_t(x - kFrom)];
                const PF_Pixel16 h = out.get16(x, 0);
                EXPECT_EQ(h.red, (s.r + 1) >> 1) << x;
                EXPECT_EQ(h.green, (s.g + 1) >> 1) << x;
                EXPECT_EQ(h.blue, (s.b + 1) >> 1) << x;
                EXPECT_EQ(h.alpha, (s.a + 1) >> 1) << x;
            }
            // The padding after each row is never written.
            for (int b = 0; b < kPad; ++b) EXPECT_EQ(out.at(kW, 0, 8)[b], 0) << b;
        }
}

}  // namespace
