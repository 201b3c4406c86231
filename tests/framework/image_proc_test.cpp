// Alpha histogram and alpha-levels tables over small hand-made layers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/ImageProc.h"

namespace {

using TWS::AEImageBuffer;
using TWS::AEImageProc;
using TWS::Gamma;
using TWS::PixelARGB;

// A layer of w x h pixels of T in a larger block: padded rows and guard rows before and after,
// all holding a sentinel, so that a pass that leaves its extent shows.
template <class T>
struct Layer {
    static constexpr unsigned char kSentinel = 0x5A;
    static constexpr int kPadPixels = 3, kGuardRows = 2;

    Layer(int w, int h, PixelARGB<T> fill) : width(w), height(h) {
        rowBytes = int((w + kPadPixels) * sizeof(PixelARGB<T>));
        // The block covers the guard rows too. An 8-bit layer of 120 x 230 has rows of 123 * 4 =
        // 492 bytes and 234 of them, 115128 bytes in all.
        bytes.assign(size_t(rowBytes) * size_t(h + 2 * kGuardRows), kSentinel);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) at(x, y) = fill;
        // Row 0 of the layer is row 2 of the block, so a pass that starts a row too early lands in
        // guard bytes and not outside the allocation. The extent hint stays all zero, which means
        // the whole layer, unless a test sets it.
        def.data = reinterpret_cast<PF_PixelPtr>(bytes.data() + size_t(rowBytes) * kGuardRows);
        def.width = w;
        def.height = h;
        def.rowbytes = rowBytes;
    }
    PixelARGB<T>& at(int x, int y) {
        return reinterpret_cast<PixelARGB<T>*>(bytes.data() +
                                               size_t(rowBytes) * size_t(y + kGuardRows))[x];
    }
    // Every byte outside the w x h pixels still holds the sentinel.
    bool guardsIntact() const {
        // The byte offset is turned back into a layer row and a pixel column. The signed type
        // matters: the leading guard rows come out as -2 and -1. In a layer 120 wide, columns 120
        // to 122 are padding and must also hold the sentinel.
        for (size_t i = 0; i < bytes.size(); ++i) {
            const long row = long(i / size_t(rowBytes)) - kGuardRows;
            const long col = long(i % size_t(rowBytes)) / long(sizeof(PixelARGB<T>));
            if (row >= 0 && row < height && col < width) continue;
            if (bytes[i] != kSentinel) return false;
        }
        return true;
    }

    int width, height, rowBytes;
    // def.data points into this storage, so resizing it or copying the layer would leave a def
    // that refers to other memory.
    std::vector<unsigned char> bytes;
    PF_LayerDef def{};
};

// Builds the whole table for one set of levels. Full scale is itself a valid index, hence the
// extra entry: 256 entries for 8 bits and 32769 for the host's 16-bit form.
template <class T>
std::vector<T> curve(const AEImageProc<T>& proc, const Gamma& g) {
    std::vector<T> table(size_t(proc.baseTypeMax()) + 1, 0);
    EXPECT_EQ(proc.alphaGammaLUT(g, table.data(), false), 0);
    return table;
}

TEST(ImageProcConstants, TypesAndHostFormsReportTheirScales) {
    TWS::ImageProc<unsigned char> p8;
    TWS::ImageProc<unsigned short> p16;
    AEImageProc<unsigned char> a8;
    AEImageProc<unsigned short> a16;
    EXPECT_EQ(p8.baseTypeMax(), 255);
    // Half of an odd full scale rounds up: 127.5 becomes 128, and for 65535 it is 32767.5 that
    // becomes 32768. The host's 32768 halves exactly to 16384.
    EXPECT_EQ(p8.halfBaseMax(), 128);
    EXPECT_DOUBLE_EQ(p8.baseTypeMaxReciprocal(), 1.0 / 255);
    EXPECT_EQ(p16.baseTypeMax(), 65535);
    EXPECT_EQ(p16.halfBaseMax(), 32768);
    EXPECT_EQ(a8.halfBaseMax(), 128);
    // This is compared exactly with the 15-decimal constant, which is not the double nearest to
    // 1/255. Replacing it with a computed 1.0 / 255 would fail here.
    EXPECT_EQ(a8.baseTypeMaxReciprocal(), 0.003921568627451);
    EXPECT_EQ(a16.baseTypeMax(), 32768);
    EXPECT_EQ(a16.halfBaseMax(), 16384);
    // This decimal is exactly 1/32768, so nothing is lost in it.
    EXPECT_EQ(a16.baseTypeMaxReciprocal(), 3.0517578125e-5);
    EXPECT_EQ(a16.baseClamp(-4), 0);
    EXPECT_EQ(a16.baseClamp(40000), 32768);
    EXPECT_EQ(a16.baseClamp(123), 123);

    Layer<unsigned short> layer(2, 2, {0, 0, 0, 0});
    AEImageBuffer<unsigned short> b16(layer.def);
    EXPECT_EQ(b16.baseTypeMax(), 32768);
    // Four 16-bit channels make 8 bytes, or 64 bits, so the depth is that of a pixel and not of a
    // channel.
    EXPECT_EQ(b16.byteDepth(), 8);
    EXPECT_EQ(b16.bitDepth(), 64);
    // Row padding is included: rows of (2 + 3) * 8 = 40 bytes, two of them, give 80.
    EXPECT_EQ(b16.byteSize(), int64_t(layer.rowBytes) * 2);
    Layer<unsigned char> layer8(2, 2, {0, 0, 0, 0});
    EXPECT_EQ(AEImageBuffer<unsigned char>(layer8.def).baseTypeMax(), 255);
}

TEST(ImageProcHistogram, CountsAddUpOverCallsAndSkipNullArrays) {
    Layer<unsigned char> layer(4, 4, {200, 1, 2, 3});
    AEImageBuffer<unsigned char> buffer(layer.def);
    AEImageProc<unsigned char> proc;
    std::vector<uint32_t> alpha(256, 0), blue(256, 0);
    // The arrays go in as red, green, blue, alpha, though the pixel itself starts with alpha.
    // Counts are added to whatever the arrays hold, so the caller has to zero them first.
    EXPECT_EQ(proc.histogramLUT(buffer, nullptr, nullptr, blue.data(), alpha.data()), 0);
    EXPECT_EQ(alpha[200], 16u);
    EXPECT_EQ(blue[3], 16u);
    // The second pass adds another 16 to alpha, while blue, now passed as null, keeps its 16.
    EXPECT_EQ(proc.histogramLUT(buffer, nullptr, nullptr, nullptr, alpha.data()), 0);
    EXPECT_EQ(alpha[200], 32u);
    EXPECT_EQ(blue[3], 16u);
}

TEST(ImageProcHistogram, HostSixteenBitValuesAboveFullScaleStayInsideTheCounts) {
    // The host's 16-bit channels end at 32768, but the memory can hold up to 65535.
    Layer<unsigned short> layer(3, 1, {65535, 0, 0, 0});
    layer.at(1, 0).alpha = 32769;
    layer.at(2, 0).alpha = 32768;
    AEImageBuffer<unsigned short> buffer(layer.def);
    AEImageProc<unsigned short> proc;
    // One extra entry past the end, which must stay untouched.
    std::vector<uint32_t> alpha(32769 + 1, 0);
    proc.histogramLUT(buffer, nullptr, nullptr, nullptr, alpha.data());
    // 65535, 32769 and 32768 all land in the last entry.
    EXPECT_EQ(alpha[32768], 3u);
    EXPECT_EQ(alpha[32769], 0u);

    std::vector<unsigned short> identity = curve(proc, Gamma{});
    identity.push_back(7777);  // beyond the table: never read
    proc.applyAlphaLUT(buffer, identity.data());
    // Without the limit, the pixel holding 32769 would pick up the 7777 placed just past the
    // table.
    EXPECT_EQ(layer.at(0, 0).alpha, 32768);
    EXPECT_EQ(layer.at(1, 0).alpha, 32768);
}

TEST(ImageProcHistogram, AlphaAloneCountsAsTheFullHistogramDoes) {
    // Runs of one value, runs across row ends, single pixels and values past full scale.
    Layer<unsigned short> layer(37, 5, {0, 0, 0, 0});
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 37; ++x) {
            const int i = y * 37 + x;
            // Past the zeros this gives 32768 or 52768, or 72768, which the cast wraps to 7232,
            // and then single values of i * 97. So i = 6, 7, 8 and 9 hold 32768, 52768, 7232 and
            // 873.
            const int v = i % 11 < 6 ? 0 : i % 11 < 9 ? 32768 + (i % 3) * 20000 : i * 97;
            layer.at(x, y).alpha = static_cast<unsigned short>(v);
        }
    AEImageBuffer<unsigned short> buffer(layer.def);
    AEImageProc<unsigned short> proc;
    // Both arrays start at 5, so a pass that overwrites the counts instead of adding to them would
    // be caught.
    std::vector<uint32_t> alone(32769, 5), full(32769, 5), red(32769, 0);
    proc.histogramLUT(buffer, nullptr, nullptr, nullptr, alone.data());
    // Asking for red as well means this call cannot be served by counting alpha alone. The two
    // alpha results must still agree in every entry.
    proc.histogramLUT(buffer, red.data(), nullptr, nullptr, full.data());
    EXPECT_EQ(alone, full);
    EXPECT_EQ(red[0], 37u * 5u);
}

TEST(ImageProcExtent, HintLimitsBothPassesAndIsClippedToTheLayer) {
    struct Case {
        PF_LRect hint;
        int64_t left, top, right, bottom;
    } cases[] = {
        {{0, 0, 0, 0}, 0, 0, 120, 230},          // all zero: the whole layer
        {{10, 20, 110, 220}, 10, 20, 110, 220},  // inside
        {{-5, -7, 500, 900}, 0, 0, 120, 230},    // beyond every side: clipped
        {{50, 40, 30, 60}, 50, 40, 30, 60},      // empty: visits nothing
    };
    for (const Case& c : cases) {
        Layer<unsigned char> layer(120, 230, {100, 0, 0, 0});
        // The hint has to be in place before the buffer is built, since the edges checked below
        // are taken from it there.
        layer.def.extent_hint = c.hint;
        AEImageBuffer<unsigned char> buffer(layer.def);
        EXPECT_EQ(buffer.left, c.left);
        EXPECT_EQ(buffer.top, c.top);
        EXPECT_EQ(buffer.right, c.right);
        EXPECT_EQ(buffer.bottom, c.bottom);

        AEImageProc<unsigned char> proc;
        std::vector<uint32_t> alpha(256, 0);
        proc.histogramLUT(buffer, nullptr, nullptr, nullptr, alpha.data());
        // Each side is limited to zero before multiplying. For the empty hint the width is 30 - 50
        // = -20, which counts as 0 and gives no pixels. The inside case gives 100 * 200 = 20000.
        const int64_t visited =
            std::max<int64_t>(c.right - c.left, 0) * std::max<int64_t>(c.bottom - c.top, 0);
        EXPECT_EQ(alpha[100], uint32_t(visited));

        std::vector<unsigned char> zero(256, 0);
        // The histogram had to come first, because this call rewrites the alpha values it counts.
        proc.applyAlphaLUT(buffer, zero.data());
        for (int y = 0; y < 230; ++y)
            for (int x = 0; x < 120; ++x) {
                // Right and bottom are exclusive, so with the second hint column 109 changes and
                // column 110 does not.
                const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                ASSERT_EQ(layer.at(x, y).alpha, inside ? 0 : 100) << x << "," << y;
                ASSERT_EQ(layer.at(x, y).red, 0);
            }
        EXPECT_TRUE(layer.guardsIntact());
    }
}

TEST(ImageProcLevels, IdentityMapsEveryEntryToItself) {
    const std::vector<unsigned char> t8 = curve(AEImageProc<unsigned char>{}, Gamma{});
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t8[i], i);
    const std::vector<unsigned short> t16 = curve(AEImageProc<unsigned short>{}, Gamma{});
    ASSERT_EQ(t16.size(), 32769u);
    for (int i = 0; i < 32769; ++i) ASSERT_EQ(t16[i], i);
}

TEST(ImageProcLevels, EightBitCurvesGiveTheWorkedEntries) {
    struct Entry {
        int index, value;
    };
    struct Case {
        // The values are gamma, input black, input white, output black and output white, with the
        // levels as fractions of full scale.
        Gamma g;
        std::vector<Entry> entries;
    } cases[] = {
        {{2, 0, 1, 0, 1}, {{0, 0}, {1, 16}, {64, 128}, {128, 181}, {254, 254}, {255, 255}}},
        {{1, 0.2, 0.8, 0, 1},
         {{0, 0}, {51, 0}, {52, 2}, {127, 127}, {203, 253}, {204, 255}, {255, 255}}},
        {{1, 0, 1, 0.1, 0.9}, {{0, 25}, {1, 26}, {128, 128}, {254, 229}, {255, 229}}},
        // Black and white inputs equal: a step, and no division by zero.
        {{1, 0.5, 0.5, 0, 1}, {{0, 0}, {127, 0}, {128, 255}, {255, 255}}},
        // Inputs reversed: the curve runs downwards between them.
        {{1, 0.8, 0.2, 0, 1}, {{51, 0}, {127, 128}, {204, 255}}},
    };
    for (const Case& c : cases) {
        // Two entries worked through: with gamma 2, entry 64 is sqrt(64 / 255) * 255 + 0.5 =
        // 128.25, stored as 128. With inputs 0.2 to 0.8, entry 52 is (52 / 255 - 0.2) / 0.6 * 255
        // + 0.5 = 2.17, stored as 2.
        const std::vector<unsigned char> t = curve(AEImageProc<unsigned char>{}, c.g);
        for (const Entry& e : c.entries)
            EXPECT_EQ(t[e.index], e.value) << "gamma " << c.g.gamma << " in " << c.g.inputBlack
                                           << ".." << c.g.inputWhite << " entry " << e.index;
    }
}

TEST(ImageProcLevels, OutOfRangeOrNaNLevelsAreLimitedToTheChannel) {
    const std::vector<unsigned char> t =
        curve(AEImageProc<unsigned char>{}, Gamma{1, 0.2, 0.8, -0.5, std::nan("")});
    EXPECT_EQ(t[0], 0);    // negative black: 0
    EXPECT_EQ(t[255], 0);  // NaN white: 0
    // An output white of 3 takes entry 200 to about 600, which has to stop at 255 and not wrap
    // round in the 8-bit table.
    const std::vector<unsigned char> up = curve(AEImageProc<unsigned char>{}, Gamma{1, 0, 1, 0, 3});
    EXPECT_EQ(up[255], 255);
    EXPECT_EQ(up[200], 255);
}

TEST(ImageProcLevels, MissingTablesAreReportedAndNothingChanges) {
    AEImageProc<unsigned char> proc;
    // With the last argument false a missing table passes quietly as 0, and with true the same
    // call answers 20.
    EXPECT_EQ(proc.alphaGammaLUT(Gamma{}, nullptr, false), 0);
    EXPECT_EQ(proc.alphaGammaLUT(Gamma{}, nullptr, true), 20);
    Layer<unsigned char> layer(2, 2, {77, 1, 2, 3});
    AEImageBuffer<unsigned char> buffer(layer.def);
    // Applying without a table has its own code, and the pixels are left as they were.
    EXPECT_EQ(proc.applyAlphaLUT(buffer, nullptr), 40);
    EXPECT_EQ(layer.at(1, 1).alpha, 77);
}

TEST(ImageProcLevels, ApplyChangesOnlyAlpha) {
    Layer<unsigned short> layer(5, 3, {16384, 100, 200, 300});
    AEImageBuffer<unsigned short> buffer(layer.def);
    AEImageProc<unsigned short> proc;
    // Gamma 2 takes a square root, which would move the colour values too. A red of 100 sent
    // through this table by mistake would come out as 1810.
    const std::vector<unsigned short> t = curve(proc, Gamma{2, 0, 1, 0, 1});
    proc.applyAlphaLUT(buffer, t.data());
    // sqrt(0.5) * 32768 + 0.5 = 23170.97...
    const PixelARGB<unsigned short> want{23170, 100, 200, 300};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(layer.at(x, y), want);
    EXPECT_TRUE(layer.guardsIntact());
}

}  // namespace
