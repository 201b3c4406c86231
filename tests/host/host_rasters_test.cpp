// The raster half of the host interface over the harness, in every depth: an entry function of
// the test's own runs each scenario inside a render, so every world it makes, copies, fills or
// blends goes through the host's callbacks and its guard bytes are checked after the command.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/PluginHost.h"
#include "framework/PluginRaster.h"
#include "host/harness.h"

namespace {

using korv::host::Host;
using korv::host::HostOptions;
using korv::host::World;

// Links the fixture to entry(), a plain function that has no state of its own. run() sets it just
// before a render and empties it afterwards, so the scenario's references to test locals don't
// outlive the call.
std::function<void(PluginHost_AE_Impl&)> g_scenario;

// Serves the whole command sequence, yet acts on two commands: parameter setup and render. The
// test for an empty g_scenario keeps a render without a scenario from throwing
// std::bad_function_call.
PF_Err entry(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef** params, PF_LayerDef* output,
             void*) {
    if (cmd == PF_Cmd_PARAMS_SETUP) out->num_params = 1;  // the input layer only
    if (cmd != PF_Cmd_RENDER || !g_scenario) return PF_Err_NONE;
    // The host object lives for this one command, so a scenario must not keep its address.
    PluginHost_AE_Impl host(in, out, params, output);
    g_scenario(host);
    // Success is returned whatever the scenario found. A failed ASSERT in a lambda leaves just
    // that lambda and is recorded by gtest, not passed on as an error code.
    return PF_Err_NONE;
}

// The tests below repeat this 9 x 7 size as literal numbers in their loops and rectangles, so
// changing it here means changing them too.
HostOptions withFormat(PF_PixelFormat format, PF_SpecVersion version = {13, 28}) {
    HostOptions o;
    o.format = format;
    o.version = version;
    o.width = 9;
    o.height = 7;
    return o;
}

// Every channel of every pixel gets a value of its own, in the world's own depth.
void paint(World& w, int seed) {
    for (A_long y = 0; y < w.height(); ++y)
        for (A_long x = 0; x < w.width(); ++x)
            for (int c = 0; c < 4; ++c) {
                // The mask keeps v in 0..127, so values wrap: x=8, y=6, c=3, seed=1 gives 150,
                // stored as 22. Bytes then span 100..227, 16-bit channels 1000..26400 and floats
                // 0.25 to about 1.24. No channel is ever zero, which lets the tests tell painted
                // pixels from cleared ones.
                const int v = (x * 7 + y * 13 + c * 5 + seed) & 0x7f;
                uint8_t* p = w.row(y) + size_t(x) * w.bytesPerPixel();
                if (w.bytesPerPixel() == 4) {
                    p[c] = uint8_t(v + 100);
                } else if (w.bytesPerPixel() == 8) {
                    const uint16_t s = uint16_t(v * 200 + 1000);
                    // memcpy writes the wider channels without casting the byte pointer, which
                    // would break the aliasing rules.
                    std::memcpy(p + 2 * c, &s, 2);
                } else {
                    const float f = float(v) / 128.0f + 0.25f;
                    std::memcpy(p + 4 * c, &f, 4);
                }
            }
}

// Packs the rows without their padding, so images with different rowBytes can be compared with ==.
// Pixel (x, y) then starts at (y * width + x) * bytesPerPixel, an index several tests compute
// themselves.
std::vector<uint8_t> pixelsOf(const PluginRasterInfo& info) {
    std::vector<uint8_t> out;
    for (int y = 0; y < info.height; ++y) {
        const uint8_t* r = info.data + std::ptrdiff_t(y) * info.rowBytes;
        out.insert(out.end(), r, r + size_t(info.width) * size_t(info.bytesPerPixel));
    }
    return out;
}
std::vector<uint8_t> pixelsOf(const World& w) {
    std::vector<uint8_t> out;
    for (A_long y = 0; y < w.height(); ++y)
        out.insert(out.end(), w.row(y), w.row(y) + size_t(w.width()) * w.bytesPerPixel());
    return out;
}

// code is the value expected in PluginRasterInfo::format and bpp counts the bytes of a whole
// four-channel pixel. Two entries share the 8-bit size and pixel type and differ in channel order
// alone.
struct Depth {
    PF_PixelFormat format;
    int code, bpp;
    PluginRaster_API::PixelType type;
    // The two ways of describing a layer report different channelScale values: readScale comes
    // from getInputRasterInfo, writeScale from getRasterInfo on a raster. At 16 bits these are 2.0
    // and 0.5, at the other depths both are 1.0.
    float readScale, writeScale;
};
const Depth kDepths[] = {
    {PF_PixelFormat_ARGB32, 0, 4, PluginRaster_API::kPixel8, 1.0f, 1.0f},
    {PF_PixelFormat_BGRA32, 1, 4, PluginRaster_API::kPixel8, 1.0f, 1.0f},
    {PF_PixelFormat_ARGB64, 3, 8, PluginRaster_API::kPixel16, 2.0f, 0.5f},
    {PF_PixelFormat_ARGB128, 9, 16, PluginRaster_API::kPixelFloat, 1.0f, 1.0f},
};
// gtest needs unique names made of letters, digits and underscores. The code is part of the name
// because bit depth alone would give both 8-bit cases the same one: 32bit_code0 and 32bit_code1.
std::string nameOf(const ::testing::TestParamInfo<Depth>& info) {
    return std::to_string(info.param.bpp * 8) + "bit_code" + std::to_string(info.param.code);
}

// One host per case; the scenario runs in a render. Torn down with the books checked: no
// world left, no misuse (guards overwritten included).
struct Rasters : ::testing::TestWithParam<Depth> {
    // Called by each test rather than from SetUp(), because the options vary from test to test and
    // some must be completed first.
    void start(HostOptions o) {
        host = std::make_unique<Host>(entry, o);
        ASSERT_EQ(host->startUp(), PF_Err_NONE);
    }
    // Runs fn inside one render command and returns when it is over, so lambdas may capture locals
    // by reference. A non-null output replaces the layer the host would hand over. The guard check
    // follows every run, which ties an overwrite to the command that made it.
    void run(std::function<void(PluginHost_AE_Impl&)> fn, PF_LayerDef* output = nullptr) {
        g_scenario = std::move(fn);
        EXPECT_EQ(host->command(PF_Cmd_RENDER, nullptr, output), PF_Err_NONE);
        g_scenario = nullptr;
        EXPECT_TRUE(host->worldsIntact());
    }
    // Leaks are counted after shutDown(), once the plug-in's last command has been handled, and
    // before the host that keeps the count is destroyed. This runs after the test body has ended,
    // so the host must hold no pointers to the test's locals by then.
    void TearDown() override {
        if (!host) return;
        EXPECT_EQ(host->shutDown(), PF_Err_NONE);
        EXPECT_TRUE(host->leaks().clean()) << host->leaks().text();
        host.reset();
    }
    std::unique_ptr<Host> host;
};

TEST_P(Rasters, AreDescribedInTheirOwnFormat) {
    const Depth d = GetParam();
    start(withFormat(d.format));
    World& in = host->input();
    run([&](PluginHost_AE_Impl& h) {
        PluginRasterInfo info;
        ASSERT_EQ(h.getInputRasterInfo(0, &info), 0);
        EXPECT_EQ(info.format, d.code);
        EXPECT_EQ(info.bytesPerPixel, d.bpp);
        // Equal addresses show that the input is described in place and not through a copy.
        EXPECT_EQ(info.data, in.row(0));
        EXPECT_EQ(info.width, in.width());
        EXPECT_EQ(info.height, in.height());
        EXPECT_EQ(info.rowBytes, in.rowBytes());
        EXPECT_EQ(info.channelScale, d.readScale);
        EXPECT_FALSE(info.flag);
        PluginRaster_API* r = h.getInputRaster(0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->getPixelType(), d.type);
        ASSERT_EQ(h.getRasterInfo(r, &info), 0);
        EXPECT_EQ(info.channelScale, d.writeScale);
        // Releasing a layer that belongs to the host is refused with an error. The raster object
        // around it is still the caller's, hence the delete that follows.
        EXPECT_EQ(h.deallocRaster(r), PF_Err_BAD_CALLBACK_PARAM) << "a host layer is not ours";
        delete r;
        // The plug-in declares one parameter, so index 5 has no layer and gives null.
        EXPECT_EQ(h.getInputRaster(5), nullptr);
    });
}

TEST_P(Rasters, CheckedOutLayersAreCopiesInTheRastersChannelOrder) {
    const Depth d = GetParam();
    start(withFormat(d.format));
    paint(host->input(), 1);
    const auto before = pixelsOf(host->input());
    run([&](PluginHost_AE_Impl& h) {
        PluginRaster_API* r = h.checkoutLayer(0, 0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->getPixelType(), d.type);
        PluginRasterInfo info;
        h.getRasterInfo(r, &info);
        // The checked-out layer must have its own memory. Together with the comparison after the
        // run, this shows that work on the copy leaves the input as it was.
        EXPECT_NE(info.data, host->input().row(0));
        const auto copy = pixelsOf(info);
        if (d.code != 1) {
            EXPECT_EQ(copy, before);
        } else {
            // A 'bgra' frame lands in an alpha-first raster: blue <-> alpha, green <-> red.
            EXPECT_EQ(info.format, 0);
            // The four bytes of each pixel are reversed: blue, green, red, alpha at offsets 0 to 3
            // become alpha, red, green, blue, so copy[0] must equal before[3].
            for (size_t i = 0; i < copy.size(); i += 4) {
                EXPECT_EQ(copy[i], before[i + 3]);
                EXPECT_EQ(copy[i + 1], before[i + 2]);
                EXPECT_EQ(copy[i + 2], before[i + 1]);
                EXPECT_EQ(copy[i + 3], before[i]);
            }
        }
        EXPECT_EQ(h.checkinLayer(r), 0);
    });
    EXPECT_EQ(pixelsOf(host->input()), before);
}

TEST_P(Rasters, TemporalFramesComeFromTheirTimesAndFieldsInterleave) {
    const Depth d = GetParam();
    HostOptions o = withFormat(d.format);
    auto a = World::make(o.width, o.height, d.format), b = World::make(o.width, o.height, d.format),
         c = World::make(o.width, o.height, d.format);
    // The seeds differ by less than 128, so the same channel of the same pixel has a different
    // value in each of the three frames. A row taken from the wrong frame can't match by chance.
    paint(*a, 10);
    paint(*b, 20);
    paint(*c, 30);
    // The options hold bare pointers to these worlds, which the test owns and must keep alive
    // while the host can still read them. Frame a stands at times 0 and 6, b at 3 and 7, c at 100.
    o.sourceFrames = {{0, a.get()}, {3, b.get()}, {100, c.get()}, {6, a.get()}, {7, b.get()}};
    start(o);
    auto rowsOf = [](const World& w) { return pixelsOf(w); };
    const size_t row = size_t(o.width) * size_t(d.bpp);
    run([&](PluginHost_AE_Impl& h) {
        struct {
            int time;
            const World* expect;
        } cases[] = {{-5, a.get()}, {3, b.get()}, {500, c.get()}};
        // Times outside the list go to its ends: -5 must give the frame at 0 and 500 the one at
        // 100. For the 'bgra' layout just the lock is checked, since the copy's bytes are in
        // another order than the frame's.
        for (auto& k : cases) {
            PluginRaster_API* r = h.lockTemporalRasterImpl(k.time);
            ASSERT_NE(r, nullptr) << k.time;
            PluginRasterInfo info;
            h.getRasterInfo(r, &info);
            if (d.code != 1) {
                EXPECT_EQ(pixelsOf(info), rowsOf(*k.expect)) << k.time;
            }
            h.unlockTemporalRaster(r);
        }
        PluginRaster_API* r = h.lockTemporalRaster(3, false, false);
        ASSERT_NE(r, nullptr);
        PluginRasterInfo info;
        h.getRasterInfo(r, &info);
        if (d.code != 1) {
            EXPECT_EQ(pixelsOf(info), rowsOf(*b));
        }
        h.unlockTemporalRaster(r);
    });
    if (d.code != 1) {  // the merge compares byte rows, so only where the copy keeps them
        // Changed on the running host, so the renders below see a fielded source while those above
        // saw whole frames.
        host->options().field = PF_Field_UPPER;
        for (bool order : {false, true}) {
            run([&](PluginHost_AE_Impl& h) {
                PluginRaster_API* r = h.lockTemporalRaster(3, false, order);
                ASSERT_NE(r, nullptr);
                PluginRasterInfo info;
                h.getRasterInfo(r, &info);
                const auto got = pixelsOf(info), first = rowsOf(*a), second = rowsOf(*b);
                for (int y = 0; y < o.height; ++y) {
                    // With order false, even rows come from a and odd rows from b; with order true
                    // it is the other way round. Row 0 is thus from a in the first pass and from b
                    // in the second.
                    const bool fromSecond = (y % 2 == 0) == order;
                    EXPECT_EQ(std::memcmp(got.data() + y * row,
                                          (fromSecond ? second : first).data() + y * row, row),
                              0)
                        << "row " << y << " order " << order;
                }
                h.unlockTemporalRaster(r);
            });
        }
    }
    EXPECT_TRUE(a->paddingIntact() && b->paddingIntact() && c->paddingIntact());
    host->options().sourceFrames.clear();  // the worlds end with this scope
}

TEST_P(Rasters, FillClearsWholeRastersAndClippedRectangles) {
    const Depth d = GetParam();
    start(withFormat(d.format));
    paint(host->input(), 2);
    const auto before = pixelsOf(host->input());
    const size_t bpp = size_t(d.bpp), w = size_t(host->input().width());
    run([&](PluginHost_AE_Impl& h) {
        PluginRaster_API* in = h.getInputRaster(0);
        int status = -1;
        PluginRaster_API* r = h.allocRaster(9, 7, d.type, status, 0);
        ASSERT_NE(r, nullptr);
        if (d.code == 1) {  // the host makes no 'bgra' worlds: fill the input itself
            // Two steps: deallocRaster releases the layer's pixels, delete the object around them.
            // Setting r to null then steers the rest of the test to the input layer.
            h.deallocRaster(r);
            delete r;
            r = nullptr;
        }
        PluginRaster_API* target = r ? r : in;
        struct {
            TW_Rect rect;
            int top, left, bottom, right;  // what must be cleared
        } cases[] = {
            {{2, 3, 5, 7}, 2, 3, 5, 7},
            {{-4, -2, 3, 100}, 0, 0, 3, 9},  // partly outside: clipped
            {{10, 10, 20, 20}, 0, 0, 0, 0},  // wholly outside: nothing
        };
        for (auto& k : cases) {
            // Each case starts from the painted picture again; otherwise pixels cleared by the
            // previous rectangle would fail the comparison with before.
            if (r) {
                ASSERT_EQ(h.copy(in, r), 0);
            }
            ASSERT_EQ(h.fill(target, &k.rect), 0);
            PluginRasterInfo info;
            h.getRasterInfo(target, &info);
            const auto got = pixelsOf(info);
            for (int y = 0; y < 7; ++y)
                for (size_t x = 0; x < w; ++x) {
                    // Bottom and right are exclusive. The first case clears rows 2 to 4 and
                    // columns 3 to 6, twelve pixels; the second is cut to rows 0 to 2 across all
                    // nine columns.
                    const bool cleared =
                        y >= k.top && y < k.bottom && int(x) >= k.left && int(x) < k.right;
                    const size_t at = (size_t(y) * w + x) * bpp;
                    for (size_t i = 0; i < bpp; ++i)
                        ASSERT_EQ(got[at + i], cleared ? 0 : before[at + i])
                            << "pixel " << x << "," << y;
                }
            if (!r) {  // restore the input for the next case
                PluginRasterInfo inInfo;
                h.getInputRasterInfo(0, &inInfo);
                // Copied row by row because before is packed while the layer's rows are rowBytes
                // apart.
                for (int y = 0; y < 7; ++y)
                    std::memcpy(inInfo.data + y * inInfo.rowBytes, before.data() + y * w * bpp,
                                w * bpp);
            }
        }
        // A null rectangle stands for the whole raster.
        ASSERT_EQ(h.fill(target, nullptr), 0);
        PluginRasterInfo info;
        h.getRasterInfo(target, &info);
        for (uint8_t b : pixelsOf(info)) ASSERT_EQ(b, 0);
        h.checkinLayer(r);
        delete in;
    });
}

TEST_P(Rasters, CopiesMoveWholeLayersAndRectangles) {
    const Depth d = GetParam();
    start(withFormat(d.format));
    paint(host->input(), 3);
    run([&](PluginHost_AE_Impl& h) {
        ASSERT_EQ(h.copyInputToOutput(), 0);
        EXPECT_EQ(pixelsOf(host->output()), pixelsOf(host->input()));
        // Clears the full copy just made, so that pixels outside the target rectangle are expected
        // to be zero below.
        h.fillOutput();
        PluginRaster_API* in = h.getInputRaster(0);
        PluginRaster_API* out = h.getOutputRaster();
        // Both rectangles are two rows by three columns, so nothing is scaled. Output (x, y) comes
        // from input (x + 2, y - 3): the target's first pixel (0, 4) is the source's (2, 1).
        TW_Rect from{1, 2, 3, 5}, to{4, 0, 6, 3};  // top, left, bottom, right
        ASSERT_EQ(h.copy(in, out, &from, &to), 0);
        const size_t bpp = size_t(d.bpp);
        for (A_long y = 0; y < 7; ++y)
            for (A_long x = 0; x < 9; ++x) {
                const bool inside = y >= 4 && y < 6 && x < 3;
                const uint8_t* got = host->output().row(y) + x * bpp;
                const uint8_t* want = host->input().row(y - 3) + (x + 2) * bpp;
                for (size_t i = 0; i < bpp; ++i)
                    ASSERT_EQ(got[i], inside ? want[i] : 0) << x << "," << y;
            }
        delete in;
        delete out;
    });
}

// The depths the host makes worlds in ('bgra' is only ever a host layer).
using MadeRasters = Rasters;

TEST_P(MadeRasters, BlendFadesTheSourceAndLaysTheFormerDestinationOverIt) {
    const Depth d = GetParam();
    start(withFormat(d.format));
    paint(host->input(), 4);
    const auto source = pixelsOf(host->input());
    const size_t bpp = size_t(d.bpp);
    // Reads the first channel of the pixel at byte i. That is alpha because all the depths of this
    // suite are alpha-first. The results are doubles so that one comparison serves integers and
    // floats.
    auto alphaOf = [&](const std::vector<uint8_t>& px, size_t i) -> double {
        if (bpp == 4) return px[i];
        if (bpp == 8) {
            uint16_t v;
            std::memcpy(&v, &px[i], 2);
            return v;
        }
        float f;
        std::memcpy(&f, &px[i], 4);
        return f;
    };
    // opacity weighs the former destination laid on top, fade the source beneath it. At opacity 0
    // the faded source alone remains, which the first two cases check with and without fading.
    struct {
        double opacity, fade;
    } cases[] = {{0.0, 1.0}, {0.0, 0.5}, {1.0, 0.5}};
    for (auto& k : cases) {
        paint(host->output(), 9);
        // The former destination is opaque, so at opacity 1 it covers the faded source.
        for (A_long y = 0; y < 7; ++y)
            for (A_long x = 0; x < 9; ++x) {
                uint8_t* p = host->output().row(y) + x * bpp;
                const uint8_t op8 = 255;
                const uint16_t op16 = 32768;
                const float opf = 1.0f;
                // Overwrites just the alpha of the painted pixel: bpp / 4 is the size of one
                // channel, 1, 2 or 4 bytes.
                std::memcpy(p,
                            bpp == 4   ? (const void*)&op8
                            : bpp == 8 ? (const void*)&op16
                                       : &opf,
                            bpp / 4);
            }
        const auto former = pixelsOf(host->output());
        run([&](PluginHost_AE_Impl& h) {
            PluginRaster_API* in = h.getInputRaster(0);
            PluginRaster_API* out = h.getOutputRaster();
            EXPECT_EQ(h.blend(korv::host::kXferOver, k.opacity, k.fade, in, out), 0);
            delete in;
            delete out;
        });
        const auto got = pixelsOf(host->output());
        if (k.opacity == 1.0) {
            EXPECT_EQ(got, former);
            continue;
        }
        // Integer depths fade in 8-bit steps: 0.5 gives 127, so an alpha of 104 becomes 104 * 127
        // >> 8 = 51. Full fade needs its own branch, since 104 * 255 >> 8 would give 103 and not
        // 104. Floats are simply multiplied.
        const unsigned f = unsigned(k.fade * 255);
        for (size_t i = 0; i < got.size(); i += bpp) {
            const double a = alphaOf(source, i);
            const double want = bpp == 16  ? double(float(a) * float(k.fade))
                                : f >= 255 ? a
                                           : double((unsigned(a) * f) >> 8);
            ASSERT_EQ(alphaOf(got, i), want) << "pixel " << i / bpp << " fade " << k.fade;
            // The remaining three channels must equal the source exactly: fading lowers alpha and
            // leaves colour unscaled.
            ASSERT_EQ(std::memcmp(&got[i + bpp / 4], &source[i + bpp / 4], bpp - bpp / 4), 0);
        }
    }
}

TEST_P(MadeRasters, AllocationMakesEachDepthAndReportsFailure) {
    const Depth d = GetParam();
    start(withFormat(d.format));
    run([&](PluginHost_AE_Impl& h) {
        // Starts at a non-zero value so that the check for 0 proves the call wrote it.
        int status = -1;
        PluginRaster_API* r = h.allocRaster(5, 4, d.type, status, 0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(r->getPixelType(), d.type);
        EXPECT_EQ(r->getWidth(), 5);
        EXPECT_EQ(r->getHeight(), 4);
        PluginRasterInfo info;
        h.getRasterInfo(r, &info);
        // 8- and 16-bit layers start transparent; a float one is left as the host made it.
        if (d.type != PluginRaster_API::kPixelFloat) {
            for (uint8_t b : pixelsOf(info)) ASSERT_EQ(b, 0);
        }
        EXPECT_EQ(h.deallocRaster(r), 0);
        EXPECT_EQ(h.deallocRaster(r), 0) << "a released raster has nothing left to release";
        delete r;
        // A pixel type that is none of the supported depths gives null and a non-zero status.
        EXPECT_EQ(h.allocRaster(5, 4, PluginRaster_API::PixelType(2), status, 0), nullptr);
        EXPECT_NE(status, 0);
    });
    // Makes the host refuse the next world. status starts at 0 in the render below, so the error
    // seen there must come from the failed allocation.
    host->options().failWorldAfter = 0;
    run([&](PluginHost_AE_Impl& h) {
        int status = 0;
        EXPECT_EQ(h.allocRaster(5, 4, d.type, status, 0), nullptr);
        EXPECT_EQ(status, PF_Err_OUT_OF_MEMORY);
    });
}

TEST_P(Rasters, LinesAreRedInEachDepthAndSkipPointsOutside) {
    const Depth d = GetParam();
    start(withFormat(d.format));
    run([&](PluginHost_AE_Impl& h) {
        PluginRasterInfo info;
        h.getInputRasterInfo(0, &info);
        // Three rows up and one across is not the shape here: the line goes three columns right
        // and one row down, covering (0,0), (1,0), (2,1) and (3,1). The step to row 1 falls
        // between columns 1 and 2.
        drawLine(&h, info, 0, 0, 3, 1);
        // Starts two columns left of the image, so of its five points just columns 0 to 2 are
        // drawn.
        drawLine(&h, info, -2, 5, 2, 5);
        drawLine(&h, info, 8, -3, 8, 100);  // a column, clipped to the image
        // Gives the channel positions for the layer's own format, so the same check works for
        // alpha-first and blue-first pixels.
        const auto pos = RasterFormat::positions(info.format);
        auto isRed = [&](int x, int y) {
            const uint8_t* p = info.data + y * info.rowBytes + x * info.bytesPerPixel;
            if (d.bpp == 4) return p[pos.red] == 255 && p[pos.alpha] == 255 && p[pos.green] == 0;
            if (d.bpp == 8) {
                uint16_t r, a;
                std::memcpy(&r, p + pos.red * 2, 2);
                std::memcpy(&a, p + pos.alpha * 2, 2);
                // Full intensity in a 16-bit line is 32767, one less than the 32768 used as opaque
                // in the blend test.
                return r == 32767 && a == 32767;
            }
            float r, a;
            std::memcpy(&r, p + pos.red * 4, 4);
            std::memcpy(&a, p + pos.alpha * 4, 4);
            return r == 1.0f && a == 1.0f;
        };
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) {
                const bool on = (y == 0 && x <= 1) || (y == 1 && (x == 2 || x == 3)) ||
                                (y == 5 && x <= 2) || x == 8;
                EXPECT_EQ(isRed(x, y), on) << x << "," << y;
            }
    });
}

INSTANTIATE_TEST_SUITE_P(EveryDepth, Rasters, ::testing::ValuesIn(kDepths), nameOf);
// An alias of the same fixture gives a second suite name, which can take its own parameters:
// kDepths[1], the 'bgra' entry, is left out.
INSTANTIATE_TEST_SUITE_P(EveryDepth, MadeRasters,
                         ::testing::Values(kDepths[0], kDepths[2], kDepths[3]), nameOf);

using RasterEdges = Rasters;

// The RasterEdges tests reuse the fixture through TEST_F and get no parameter, so they must name
// their format themselves and never call GetParam().
TEST_F(RasterEdges, OnOldHostsEachLayerKeepsItsOwnDepth) {
    start(withFormat(PF_PixelFormat_ARGB64, {11, 0}));
    // An 8-bit output beside the 16-bit input. It is passed to run() as the output layer and lives
    // until the command has ended.
    auto out8 = World::make(9, 7, PF_PixelFormat_ARGB32);
    run(
        [&](PluginHost_AE_Impl& h) {
            PluginRasterInfo in, out;
            h.getInputRasterInfo(0, &in);
            h.getOutputRasterInfo(&out);
            EXPECT_EQ(in.format, 3);
            EXPECT_EQ(in.bytesPerPixel, 8);
            EXPECT_EQ(out.format, 0);
            EXPECT_EQ(out.bytesPerPixel, 4);
            // Old hosts make 16-bit for type 1 and 8-bit for anything else.
            int status = 0;
            PluginRaster_API* f = h.allocRaster(3, 3, PluginRaster_API::kPixelFloat, status, 0);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->getPixelType(), PluginRaster_API::kPixel8);
            h.checkinLayer(f);
        },
        &out8->def());
}

TEST_F(RasterEdges, AllocFromADescriptionReleasesItOnlyOnceTheLayerExists) {
    start(withFormat(PF_PixelFormat_ARGB32));
    run([&](PluginHost_AE_Impl& h) {
        // Allocated with new because a successful allocRaster(info) deletes it. The first call
        // fails and must leave it alone, which is why it can be filled in again and reused.
        auto* info = new PluginRasterInfo{};
        info->width = 6;
        info->height = 3;
        info->format = 3;
        EXPECT_EQ(h.allocRaster(info), nullptr) << "not an 8-bit code";
        info->format = 19;
        info->data = static_cast<uint8_t*>(h.allocMemory(64));
        ASSERT_NE(info->data, nullptr);
        PluginRaster_API* r = h.allocRaster(info);  // info and its memory are gone now
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->getWidth(), 6);
        EXPECT_EQ(r->getPixelType(), PluginRaster_API::kPixel8);
        h.checkinLayer(r);
    });
    host->options().failWorldAfter = 0;
    run([&](PluginHost_AE_Impl& h) {
        // A local object works here because the call is made to fail, and on failure neither the
        // description nor its memory is released. The test therefore frees the memory itself.
        PluginRasterInfo info{};
        info.width = 6;
        info.height = 3;
        info.format = 0;
        info.data = static_cast<uint8_t*>(h.allocMemory(64));
        EXPECT_EQ(h.allocRaster(&info), nullptr);
        EXPECT_NE(h.lockMemory(info.data), nullptr) << "the caller's memory is still alive";
        h.unlockMemory(info.data);
        h.deallocMemory(info.data);
    });
}

TEST_F(RasterEdges, ResetOutputOriginGivesTheOutputMemoryOfTheStatedSize) {
    start(withFormat(PF_PixelFormat_ARGB64));
    paint(host->output(), 5);
    const auto before = pixelsOf(host->output());
    run([&](PluginHost_AE_Impl& h) {
        PF_OutData* out = h.outData();
        out->width = 40;
        out->height = 30;
        EXPECT_EQ(h.resetOutputOrigin(9, 7, 0, 0), 0);
        EXPECT_EQ(h.output(), &host->output().def()) << "large enough: nothing changes";
        // 20 x 16 exceeds the 9 x 7 world, so the output gets new memory. The expected origin of
        // 15, 12 matches (40 - 10) / 2 and (30 - 6) / 2, taken from the size set in out and the
        // last two arguments.
        EXPECT_EQ(h.resetOutputOrigin(20, 16, 10, 6), 0);
        EXPECT_EQ(h.getOutputWidth(), 20);
        EXPECT_EQ(h.getOutputHeight(), 16);
        EXPECT_EQ(out->origin.h, 15);
        EXPECT_EQ(out->origin.v, 12);
        PluginRasterInfo info;
        h.getOutputRasterInfo(&info);
        EXPECT_EQ(info.format, 3);
        // The whole stated size is writable; the old pixels sit in its corner.
        drawLine(&h, info, 0, 15, 19, 15);
        for (int y = 0; y < 7; ++y)
            EXPECT_EQ(std::memcmp(info.data + y * info.rowBytes, before.data() + y * 9 * 8, 9 * 8),
                      0);
        PluginRaster_API* o = h.getOutputRaster();
        EXPECT_EQ(o->getPixelType(), PluginRaster_API::kPixel16);
        delete o;
    });
    EXPECT_EQ(host->output().width(), 9) << "the host's own world keeps its size";
    host->options().failWorldAfter = 0;
    run([&](PluginHost_AE_Impl& h) {
        // If the larger world can't be made, the error is returned and the former output stays in
        // place.
        EXPECT_EQ(h.resetOutputOrigin(20, 16, 0, 0), PF_Err_OUT_OF_MEMORY);
        EXPECT_EQ(h.output()->width, 9);
    });
}

TEST_F(RasterEdges, TransformMapsThroughTheMatrix) {
    start(withFormat(PF_PixelFormat_ARGB32));
    paint(host->input(), 6);
    run([&](PluginHost_AE_Impl& h) {
        PluginRaster_API* in = h.getInputRaster(0);
        PluginRaster_API* out = h.getOutputRaster();
        // The offsets stand in the third row, so points are row vectors multiplied from the left:
        // input (0, 0) lands on output (2, 1).
        TW_FloatMatrix shift{{{1, 0, 0}, {0, 1, 0}, {2, 1, 1}}};  // x + 2, y + 1
        ASSERT_EQ(h.transformWorld(in, &shift, nullptr, out), 0);
        // Row 0 and columns 0 and 1 have no source pixel after the shift, so the loops begin past
        // them; (0, 0) is checked for zero afterwards.
        for (A_long y = 1; y < 7; ++y)
            for (A_long x = 2; x < 9; ++x)
                ASSERT_EQ(host->output().at<uint32_t>(x, y),
                          host->input().at<uint32_t>(x - 2, y - 1));
        EXPECT_EQ(host->output().at<uint32_t>(0, 0), 0u);
        delete in;
        delete out;
    });
}

TEST_F(RasterEdges, AvxHostsDrawTransparentLinesAndOddPixelsDrawNothing) {
    struct AvxHost : PluginHost_AE_Impl {
        using PluginHost_AE_Impl::PluginHost_AE_Impl;
        // Any non-null result makes drawLine treat this as an AVX host and write alpha 0 instead
        // of full alpha.
        void* getAVX1Host() override { return this; }
    };
    start(withFormat(PF_PixelFormat_ARGB32));
    run([&](PluginHost_AE_Impl& h) {
        // Built over the same data as h, so both draw into the same layers and differ in the
        // override alone.
        AvxHost avx(h.inData(), h.outData(), h.params(), h.output());
        PluginRasterInfo info;
        h.getInputRasterInfo(0, &info);
        drawLine(&avx, info, 0, 0, 0, 0);
        EXPECT_EQ(info.data[0], 0) << "alpha";
        EXPECT_EQ(info.data[1], 255) << "red";
        PluginRasterInfo odd = info;
        odd.bytesPerPixel = 3;  // no room for four channels: nothing written
        odd.format = 0;
        drawLine(&h, odd, 1, 0, 1, 0);
        EXPECT_EQ(info.data[4 + 1], 0);
    });
}

}  // namespace
