/*
 * Checks that memory owned by a host is wrapped as pixel views of the right type and byte order,
 * against a fake host made of plain callbacks. The callbacks carry no user pointer, so they read
 * their answers from one FakeHost through the global host, which the fixture sets before a test
 * and nulls after it. A test first sets the fake's format, error or suite fields, then builds a
 * view over a World, whose sentinel bytes reveal writes outside the pixels.
 */
#include "lib/QVLib/AE/AEPixelBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/QVLib/DeartifacterQV.h"
#include "platform/sdk/pf_suites.h"
#include "support/guarded.h"

namespace {

using namespace QVLib;
using qvtest::FailsCheckOnLine;

// ---- a hand-built host -----------------------------------------------------------------------

struct FakeHost {
    PF_PixelFormat format = PF_PixelFormat_ARGB32;
    PF_Err formatError = PF_Err_NONE;
    bool hasWorldSuite = true;
    int acquired = 0, released = 0;
    void* pixelData = nullptr;  // what the pixel-data callbacks hand out; null: the world's data
    PF_Err pixelDataError = PF_Err_NONE;
    int pixelDataCalls = 0;
    PF_Err abortResult = PF_Err_NONE;
    PF_Err progressResult = PF_Err_NONE;
    std::vector<std::pair<A_long, A_long>> progress;
};
FakeHost* host = nullptr;

// Writes the format even when it returns an error, so a test with formatError set can show that
// the error counts and not the plausible format beside it.
PF_Err GetPixelFormat(const PF_EffectWorld*, PF_PixelFormat* format) {
    *format = host->format;
    return host->formatError;
}
PF_WorldSuite2 worldSuite = {nullptr, nullptr, GetPixelFormat};

SPErr AcquireSuite(const char* name, A_long version, const void** suite) {
    if (!host->hasWorldSuite || std::string(name) != kPFWorldSuite || version != 2) {
        *suite = nullptr;
        return 1;
    }
    // Only a granted request is counted. A refused one hands out null and needs no release, so the
    // balance checked in TearDown still holds.
    ++host->acquired;
    *suite = &worldSuite;
    return kSPNoError;
}
SPErr ReleaseSuite(const char*, A_long) {
    ++host->released;
    return kSPNoError;
}
SPBasicSuite basicSuite = {AcquireSuite, ReleaseSuite, nullptr, nullptr, nullptr, nullptr, nullptr};

// Serves both integer depths, with Pix chosen in SetUp. The pointer is written before the error is
// returned, so under pixelDataError the caller gets data and a failure code together and must go
// by the code.
template <class Pix>
PF_Err PixelDataCallback(PF_EffectWorld* world, PF_PixelPtr, Pix** out) {
    ++host->pixelDataCalls;
    *out = static_cast<Pix*>(host->pixelData ? host->pixelData : static_cast<void*>(world->data));
    return host->pixelDataError;
}

PF_Err Abort(PF_ProgPtr) {
    return host->abortResult;
}
PF_Err Progress(PF_ProgPtr, A_long current, A_long total) {
    host->progress.emplace_back(current, total);
    return host->progressResult;
}

// A world with padded rows; the padding and a guard after the last row hold a sentinel.
struct World {
    // The whole block starts as sentinel, and only the pixel part of each row is zeroed after
    // that. With width 5, 16 bytes per pixel and pad 20, a row is 100 bytes, of which 80 are
    // cleared. def.data points into bytes, so a copied World would still describe the original's
    // storage.
    World(int width, int height, int bytesPerPixel, int pad = 12, PF_WorldFlags flags = 0)
        : bytes(static_cast<size_t>(width * bytesPerPixel + pad) * height + qvtest::kGuardBytes,
                qvtest::kSentinel),
          elementBytes(width * bytesPerPixel) {
        std::memset(&def, 0, sizeof def);
        def.width = width;
        def.height = height;
        def.rowbytes = width * bytesPerPixel + pad;
        def.world_flags = flags;
        def.data = reinterpret_cast<PF_PixelPtr>(bytes.data());
        for (int y = 0; y < height; ++y)
            std::memset(bytes.data() + static_cast<size_t>(y) * def.rowbytes, 0, elementBytes);
    }
    uint8_t* row(int y) { return bytes.data() + static_cast<size_t>(y) * def.rowbytes; }
    // Looks at the bytes that are not pixels. In a 3 x 2 world of 4-byte pixels with pad 8,
    // rowbytes is 20 and elementBytes 12, so offsets 12 to 19, 32 to 39 and those from 40 on must
    // hold the sentinel. rowbytes must not be zero, as it is the divisor.
    bool paddingIntact() const {
        for (size_t i = 0; i < bytes.size(); ++i)
            if (static_cast<int>(i % def.rowbytes) >= elementBytes ||
                i >= static_cast<size_t>(def.rowbytes) * def.height)
                if (bytes[i] != qvtest::kSentinel) return false;
        return true;
    }
    std::vector<uint8_t> bytes;
    int elementBytes;
    PF_LayerDef def;
};

class AEHost : public ::testing::Test {
  protected:
    void SetUp() override {
        host = &fake;
        std::memset(&in, 0, sizeof in);
        std::memset(&out, 0, sizeof out);
        utils.get_pixel_data8 = PixelDataCallback<PF_Pixel8>;
        utils.get_pixel_data16 = PixelDataCallback<PF_Pixel16>;
        in.utils = &utils;
        in.pica_basicP = &basicSuite;
        in.inter.abort = Abort;
        in.inter.progress = Progress;
        setVersion(13, 0);
    }
    void TearDown() override {
        // The view may still be alive here, so the suite has to be given back during construction
        // and not when the view is destroyed.
        EXPECT_EQ(fake.acquired, fake.released);
        host = nullptr;
    }
    void setVersion(int16_t major, int16_t minor) {
        in.version.major = major;
        in.version.minor = minor;
    }
    // The result is borrowed from view, and the next call destroys the object it points to. It is
    // null when the factory chose another pixel type; EXPECT_NE only records that, so the null
    // still reaches the caller.
    template <class P>
    const AEPixelBuffer<P>* make(World& w) {
        view = MakeAEPixelBuffer(&in, &out, &w.def);
        const auto* typed = dynamic_cast<const AEPixelBuffer<P>*>(view.get());
        EXPECT_NE(typed, nullptr);
        return typed;
    }

    FakeHost fake;
    PF_UtilCallbacks utils{};
    PF_InData in;
    PF_OutData out;
    // Declared last, so it is destroyed before the in, out and utils it was built from. Unless a
    // test resets it, that happens after TearDown has nulled host.
    std::unique_ptr<PixelBuffer> view;
};

// ---- choosing the view ----------------------------------------------------------------------

TEST_F(AEHost, OldHostsChooseByTheDeepFlagAndUseTheWorldsData) {
    setVersion(12, 11);
    World deep(3, 2, 8, 16, PF_WorldFlag_DEEP), flat(3, 2, 4);
    std::vector<uint8_t> elsewhere(256);
    // A decoy: a view that asked the pixel-data callback would point here instead of at its world.
    fake.pixelData = elsewhere.data();
    const auto* v15 = make<Pixel<Channel15>>(deep);
    ASSERT_NE(v15, nullptr);
    EXPECT_EQ(v15->data, deep.def.data);
    EXPECT_EQ(v15->rowPadding, 16);
    const auto* v8 = make<Pixel<Channel8>>(flat);
    ASSERT_NE(v8, nullptr);
    EXPECT_EQ(v8->data, flat.def.data);
    EXPECT_EQ(fake.pixelDataCalls, 0);
    EXPECT_EQ(fake.acquired, 0);
}

TEST_F(AEHost, NewHostsChooseByPixelFormatAndAskTheHostForIntegerPixels) {
    std::vector<uint8_t> elsewhere(4096);
    fake.pixelData = elsewhere.data();
    World f(5, 3, 16, 20);
    fake.format = PF_PixelFormat_ARGB128;
    const auto* vf = make<Pixel<Channel32f>>(f);
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(vf->data, f.def.data);  // float pixels always from the world
    EXPECT_EQ(vf->rowPadding, f.def.rowbytes - 16 * 5);
    EXPECT_EQ(vf->rowBytes, f.def.rowbytes);
    EXPECT_EQ(vf->width, 5);
    EXPECT_EQ(vf->height, 3);

    World d(5, 3, 8);
    fake.format = PF_PixelFormat_ARGB64;
    const auto* v15 = make<Pixel<Channel15>>(d);
    ASSERT_NE(v15, nullptr);
    EXPECT_EQ(v15->data, elsewhere.data());

    World e(5, 3, 4);
    fake.format = PF_PixelFormat_ARGB32;
    const auto* v8 = make<Pixel<Channel8>>(e);
    ASSERT_NE(v8, nullptr);
    EXPECT_EQ(v8->data, elsewhere.data());
    EXPECT_EQ(fake.pixelDataCalls, 2);
    EXPECT_EQ(fake.acquired, 3);
}

TEST_F(AEHost, DeepOrFloatFramesGetAnErrorNotAnEightBitViewWhenTheDepthIsUnknown) {
    // Rows are 44 bytes, more than the 16 that four 8-bit pixels need, and the deep flag is not
    // set. Neither would expose a mistaken 8-bit view, so an unknown depth has to end in an error.
    World d(4, 4, 8);
    fake.hasWorldSuite = false;
    EXPECT_TRUE(qvtest::ThrowsCode([&] { MakeAEPixelBuffer(&in, &out, &d.def); },
                                   PF_Err_BAD_CALLBACK_PARAM));
    EXPECT_STREQ(out.return_msg, "Couldn't load kPFWorldSuite.");

    fake.hasWorldSuite = true;
    fake.format = PF_PixelFormatCode("zz16");
    EXPECT_TRUE(qvtest::ThrowsCode([&] { MakeAEPixelBuffer(&in, &out, &d.def); },
                                   PF_Err_BAD_CALLBACK_PARAM));
    EXPECT_STREQ(out.return_msg, "Unsupported pixel format.");

    // The format is a supported one again, so the returned error alone must cause the throw, with
    // its own code passed through.
    fake.format = PF_PixelFormat_ARGB64;
    fake.formatError = PF_Err_INTERNAL_STRUCT_DAMAGED;
    EXPECT_TRUE(qvtest::ThrowsCode([&] { MakeAEPixelBuffer(&in, &out, &d.def); },
                                   PF_Err_INTERNAL_STRUCT_DAMAGED));
    EXPECT_TRUE(d.paddingIntact());
}

TEST_F(AEHost, APixelDataCallbackFailureIsAnError) {
    World e(4, 2, 4);
    fake.pixelDataError = PF_Err_OUT_OF_MEMORY;
    EXPECT_TRUE(
        qvtest::ThrowsCode([&] { MakeAEPixelBuffer(&in, &out, &e.def); }, PF_Err_OUT_OF_MEMORY));
    fake.pixelDataError = PF_Err_NONE;
    // Success with a null pointer is refused too, under a different code than the host's own error
    // above.
    utils.get_pixel_data8 = [](PF_EffectWorld*, PF_PixelPtr, PF_Pixel8** p) -> PF_Err {
        *p = nullptr;
        return PF_Err_NONE;
    };
    EXPECT_TRUE(qvtest::ThrowsCode([&] { MakeAEPixelBuffer(&in, &out, &e.def); },
                                   PF_Err_BAD_CALLBACK_PARAM));
    utils.get_pixel_data8 = nullptr;
    EXPECT_TRUE(
        qvtest::ThrowsCode([&] { MakeAEPixelBuffer(&in, &out, &e.def); }, PF_Err_INVALID_CALLBACK));
}

TEST_F(AEHost, DamagedWorldDescriptionsAreRefused) {
    World e(4, 2, 4);
    const auto damaged = [&] { AEPixelBuffer<Pixel<Channel8>> v(&in, e.def); };
    e.def.rowbytes = 15;  // shorter than four 4-byte pixels
    EXPECT_TRUE(qvtest::ThrowsCode(damaged, PF_Err_INTERNAL_STRUCT_DAMAGED));
    e.def.rowbytes = 16;
    e.def.width = -2;
    EXPECT_TRUE(qvtest::ThrowsCode(damaged, PF_Err_INTERNAL_STRUCT_DAMAGED));
    // An old host's view takes def.data itself, so the null shows there; at 13.0 the 8-bit pointer
    // would come from the callback.
    setVersion(12, 0);
    e.def.width = 4;
    e.def.data = nullptr;
    EXPECT_TRUE(qvtest::ThrowsCode(damaged, PF_Err_INTERNAL_STRUCT_DAMAGED));
    World empty(0, 0, 16);
    EXPECT_NO_THROW(AEPixelBuffer<Pixel<Channel32f>>(&in, empty.def));
}

// ---- the view ---------------------------------------------------------------------------------

TEST_F(AEHost, AViewNeverAllocatesAndDeletingItLeavesTheHostsPixels) {
    World d(3, 3, 8);
    fake.format = PF_PixelFormat_ARGB64;
    make<Pixel<Channel15>>(d);
    FrameBuffer& base = const_cast<PixelBuffer&>(*view);
    // The numbers are source lines of the checks in the file named by kAEPixelBufferFile, so they
    // change when code there moves. initialize stops on the same line as deallocate, which shows
    // that it tries to free before it allocates.
    EXPECT_TRUE(FailsCheckOnLine([&] { base.allocate(); }, 132));
    EXPECT_STREQ(AssertFile, kAEPixelBufferFile);
    EXPECT_TRUE(FailsCheckOnLine([&] { base.deallocate(); }, 139));
    EXPECT_TRUE(FailsCheckOnLine([&] { base.initialize(4, 4); }, 139));
    const auto made = view->newFrameBuffer(2, 2);
    EXPECT_NE(dynamic_cast<const SimplePixelBuffer<Pixel<Channel15>>*>(made.get()), nullptr);
    std::unique_ptr<FrameBuffer> asBase(view.release());
    asBase.reset();  // through the virtual base: frees only the view
    EXPECT_EQ(d.def.data, reinterpret_cast<PF_PixelPtr>(d.bytes.data()));
    EXPECT_TRUE(d.paddingIntact());
}

TEST_F(AEHost, TransfersIntoAPaddedWorldLeaveItsPaddingAlone) {
    World f(7, 5, 16, 36);
    fake.format = PF_PixelFormat_ARGB128;
    const auto* v = make<Pixel<Channel32f>>(f);
    const SimplePixelBuffer<Pixel<Channel32f>> src(4, 6);
    qvtest::FillUnit(src, [](int x, int y, int c) { return 0.1f * (x + y + c); });
    v->load(static_cast<const FrameBuffer&>(src), kAlignCentered);
    // The bounds run top, left, bottom, right, as the check at row 2, column 6 shows. The right
    // bound of 9 lies past the 7 columns; unclipped, the paint would run into the 36 padding bytes
    // that paddingIntact then reads.
    v->paint(Rect{1, 1, 3, 9}, Pixel<Channel32f>(1, 0.5f, 0.25f, 0));
    EXPECT_TRUE(f.paddingIntact());
    EXPECT_EQ(reinterpret_cast<const PF_PixelFloat*>(f.row(2))[6].red, 0.5f);
}

TEST_F(AEHost, ABgraWorldIsReadAndWrittenInItsOwnOrder) {
    World b(3, 2, 4, 8);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            uint8_t* p = b.row(y) + 4 * x;
            p[0] = 10;   // blue
            p[1] = 20;   // green
            p[2] = 30;   // red
            p[3] = 255;  // alpha
        }
    fake.format = PF_PixelFormat_BGRA32;
    const auto* v = make<Pixel<Channel8>>(b);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->at(2, 1), Pixel<Channel8>(255, 30, 20, 10));
    v->paint(Rect{0, 0, 1, 1}, Pixel<Channel32f>(0.5f, 1.0f, 0.0f, 0.25f));
    // The bytes can be checked in the host's order only once the view is gone, and it must go
    // while b still exists, because its destruction touches the pixels.
    view.reset();
    const uint8_t* p = b.row(0);
    // 0.25 x 255 is 63.75 and gives 64; 0.5 x 255 is 127.5 and gives 128.
    EXPECT_EQ(p[0], 64);                 // blue
    EXPECT_EQ(p[1], 0);                  // green
    EXPECT_EQ(p[2], 255);                // red
    EXPECT_EQ(p[3], 128);                // alpha
    EXPECT_EQ(b.row(1)[4 * 2 + 2], 30);  // untouched pixels are back in B, G, R, A order
    EXPECT_TRUE(b.paddingIntact());
}

TEST_F(AEHost, DeartifacterRunsOverHostViewsOfEveryDepth) {
    struct Case {
        PF_PixelFormat format;
        int bytes;
    } cases[] = {{PF_PixelFormat_ARGB32, 4},
                 {PF_PixelFormat_BGRA32, 4},
                 {PF_PixelFormat_ARGB64, 8},
                 {PF_PixelFormat_ARGB128, 16}};
    for (const auto& c : cases) {
        // Different padding gives the two worlds different strides, 44 and 52 bytes at 4 bytes per
        // pixel, so using one stride for both would misplace rows.
        World src(8, 8, c.bytes, 12), dst(8, 8, c.bytes, 20);
        for (int y = 0; y < 8; ++y) std::memset(src.row(y), 0, static_cast<size_t>(c.bytes) * 8);
        fake.format = c.format;
        auto s = MakeAEPixelBuffer(&in, &out, &src.def);
        auto d = MakeAEPixelBuffer(&in, &out, &dst.def);
        QVContext context(&in);
        Deartifacter(context, *d, *s, kDAColorDV, 1.0f, false, kDATestNormal);
        s.reset();
        d.reset();
        EXPECT_TRUE(dst.paddingIntact()) << c.bytes;
        EXPECT_TRUE(src.paddingIntact()) << c.bytes;
    }
    // Set after the loop, so the four runs above finish; here the host's cancel has to come out as
    // the thrown code 517.
    fake.abortResult = PF_Interrupt_CANCEL;
    World src(8, 8, 4), dst(8, 8, 4);
    fake.format = PF_PixelFormat_ARGB32;
    auto s = MakeAEPixelBuffer(&in, &out, &src.def);
    auto d = MakeAEPixelBuffer(&in, &out, &dst.def);
    QVContext context(&in);
    EXPECT_TRUE(qvtest::ThrowsCode(
        [&] { Deartifacter(context, *d, *s, kDAColorDV, 1.0f, false, kDATestNormal); }, 517));
}

// ---- progress and abort ---------------------------------------------------------------------

TEST_F(AEHost, ContextReportsProgressAndPassesHostResultsOn) {
    QVContext context(&in);
    // The arguments are a start and an end, kept in ten-thousandths: 0.25 gives base 2500, and
    // 0.75 - 0.25 gives span 5000. doProgress(1, 2) then reports 2500 + 5000 / 2 = 5000.
    context.setProgress(0.25f, 0.75f);
    EXPECT_EQ(context.progressBase(), 2500);
    EXPECT_EQ(context.progressSpan(), 5000);
    context.doProgress(1, 2);
    context.doProgress(5, 0);  // nothing reported
    context.setProgress(0.0f, 1.0f);
    // 2000000000 x 10000 is 2e13, far above the 32-bit range, yet the report must be exactly
    // 10000.
    context.doProgress(2000000000, 2000000000);  // no 32-bit overflow
    ASSERT_EQ(fake.progress.size(), 2u);
    EXPECT_EQ(fake.progress[0], (std::pair<A_long, A_long>(5000, 10000)));
    EXPECT_EQ(fake.progress[1], (std::pair<A_long, A_long>(10000, 10000)));

    context.setProgress(std::numeric_limits<float>::quiet_NaN(), 1e30f);
    EXPECT_EQ(context.progressBase(), 0);

    EXPECT_NO_THROW(context.checkAbort());
    fake.abortResult = PF_Interrupt_CANCEL;
    EXPECT_TRUE(qvtest::ThrowsCode([&] { context.checkAbort(); }, 517));
    fake.progressResult = PF_Err_OUT_OF_MEMORY;
    EXPECT_THROW(context.doProgress(1, 2), int);
}

}  // namespace
