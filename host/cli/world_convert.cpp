/*
 * Converts between float RGBA images, the host's ARGB worlds in three depths, and the packed rows
 * a file is written from. fillWorld and readWorld work with whole images; filePixels goes straight
 * from world to file, through a lookup table when both hold the same integer type and the colour
 * stays straight, otherwise through floatRow and layoutRow. The row work goes through eachRows and
 * may run on several threads at once, so each callback writes only to its own rows.
 */
#include "host/cli/world_convert.h"

#include <OpenImageIO/parallel.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

namespace korv::cli {

using korv::host::World;

PF_PixelFormat formatOf(Depth d) {
    return d == Depth::Float     ? PF_PixelFormat_ARGB128
           : d == Depth::Sixteen ? PF_PixelFormat_ARGB64
                                 : PF_PixelFormat_ARGB32;
}

namespace {

// v (0..1) as a channel of `full`, rounded and limited; NaN becomes 0.
template <class T>
T toChannel(float v, float full) {
    // Adding a half and cutting off rounds to nearest: 0.5 at full 255 is 127.5 + 0.5, stored as
    // 128.
    const float s = v * full + 0.5f;
    // NaN fails every comparison, so the negated test catches it along with zero and negatives.
    if (!(s > 0.0f)) return 0;
    // Limited before the cast, because converting a float that is out of the integer's range is
    // undefined.
    if (s >= full) return T(full);
    return T(s);
}

// Rows [y0, y1) at a time, over the image library's threads.
template <class Rows>
void eachRows(int height, Rows&& rows) {
    // The chunk size of 0 leaves the division to the library. The call returns when all rows are
    // done, so callbacks may hold references to the caller's locals.
    OIIO::parallel_for_chunked(0, height, 0,
                               [&](int64_t y0, int64_t y1) { rows(int(y0), int(y1)); });
}

// The world's channels of row y as straight floats, RGBA.
void floatRow(const World& w, int y, float* d) {
    const int width = w.width();
    switch (w.format()) {
        case PF_PixelFormat_ARGB128: {
            // Rows are padded, so each one is looked up through row() and not reached by stepping
            // on from the last. Float channels pass through unlimited, above 1 or below 0.
            const auto* p = reinterpret_cast<const PF_PixelFloat*>(w.row(y));
            for (int x = 0; x < width; ++x, d += 4)
                d[0] = p[x].red, d[1] = p[x].green, d[2] = p[x].blue, d[3] = p[x].alpha;
            break;
        }
        case PF_PixelFormat_ARGB64: {
            const auto* p = reinterpret_cast<const PF_Pixel16*>(w.row(y));
            for (int x = 0; x < width; ++x, d += 4) {
                // White in a 16-bit world is 32768, not 65535; dividing by this power of two is
                // exact.
                d[0] = p[x].red / 32768.0f, d[1] = p[x].green / 32768.0f;
                d[2] = p[x].blue / 32768.0f, d[3] = p[x].alpha / 32768.0f;
            }
            break;
        }
        default: {
            const auto* p = reinterpret_cast<const PF_Pixel*>(w.row(y));
            for (int x = 0; x < width; ++x, d += 4) {
                d[0] = p[x].red / 255.0f, d[1] = p[x].green / 255.0f;
                d[2] = p[x].blue / 255.0f, d[3] = p[x].alpha / 255.0f;
            }
        }
    }
}

// Every value a channel of the world can hold, as readWorld's float and then as the file's
// channel: a table lookup is the same conversion, done once.
template <class T, int Values>
std::array<T, Values> channelTable(float full, FileLayout::Type type) {
    std::vector<float> values(Values);
    // In the 16-bit table entry 32768 is 1.0. The entries above it, up to 65535 at just under 2.0,
    // exist so that whatever a channel holds is a valid index.
    for (int v = 0; v < Values; ++v) values[size_t(v)] = float(v) / full;
    std::array<T, Values> table{};
    // T must be the C++ type of `type`, since storeChannels writes its channels directly into the
    // table.
    storeChannels(values.data(), values.size(), type, table.data());
    return table;
}

// Integer worlds into a file of their own depth, straight colour: each channel through the
// table, in the file's channel order.
template <class Pixel, class T, size_t Values>
void tableRows(const World& w, const std::array<T, Values>& table, FilePixels& px) {
    const size_t channels = size_t(px.layout.channels), width = size_t(w.width());
    eachRows(w.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const auto* s = reinterpret_cast<const Pixel*>(w.row(y));
            // The file's rows have no padding, so a row's start follows from y alone, counted in
            // channels of type T.
            T* d = reinterpret_cast<T*>(px.bytes.data()) + size_t(y) * width * channels;
            for (size_t x = 0; x < width; ++x, d += channels) {
                d[0] = table[s[x].red], d[1] = table[s[x].green], d[2] = table[s[x].blue];
                // A file without a fourth channel simply loses the alpha.
                if (channels == 4) d[3] = table[s[x].alpha];
            }
        }
    });
}

}  // namespace

// The loops run over the image's size, so the world must be at least that wide and high; nothing
// here checks it.
void fillWorld(World& w, const Image& img) {
    const size_t width = size_t(img.width);
    eachRows(img.height, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const float* s = &img.rgba[size_t(y) * width * 4];
            switch (w.format()) {
                case PF_PixelFormat_ARGB128: {
                    auto* d = reinterpret_cast<PF_PixelFloat*>(w.row(y));
                    // Images are RGBA and worlds ARGB, so the alpha in s[3] goes first.
                    for (size_t x = 0; x < width; ++x, s += 4) d[x] = {s[3], s[0], s[1], s[2]};
                    break;
                }
                case PF_PixelFormat_ARGB64: {
                    auto* d = reinterpret_cast<PF_Pixel16*>(w.row(y));
                    for (size_t x = 0; x < width; ++x, s += 4)
                        d[x] = {
                            toChannel<A_u_short>(s[3], 32768), toChannel<A_u_short>(s[0], 32768),
                            toChannel<A_u_short>(s[1], 32768), toChannel<A_u_short>(s[2], 32768)};
                    break;
                }
                default: {
                    auto* d = reinterpret_cast<PF_Pixel*>(w.row(y));
                    for (size_t x = 0; x < width; ++x, s += 4)
                        d[x] = {toChannel<A_u_char>(s[3], 255), toChannel<A_u_char>(s[0], 255),
                                toChannel<A_u_char>(s[1], 255), toChannel<A_u_char>(s[2], 255)};
                }
            }
        }
    });
}

Image readWorld(const World& w) {
    Image img;
    img.width = w.width();
    img.height = w.height();
    img.rgba.resize(size_t(img.width) * size_t(img.height) * 4);
    eachRows(img.height, [&](int y0, int y1) {
        // The image is packed, so row y starts at y * width * 4, and rows can be filled in
        // whatever order the threads reach them.
        for (int y = y0; y < y1; ++y) floatRow(w, y, &img.rgba[size_t(y) * size_t(img.width) * 4]);
    });
    return img;
}

FilePixels filePixels(const World& w, const FileLayout& layout) {
    FilePixels px;
    px.width = w.width();
    px.height = w.height();
    px.layout = layout;
    const size_t width = size_t(w.width()), channels = size_t(layout.channels);
    // Rows are packed: 100 pixels of three 2-byte channels take 600 bytes.
    const size_t rowBytes = width * channels * channelBytes(layout.given);
    // Sized in full before the threads start, so the buffer does not move while they write into
    // it.
    px.bytes.resize(rowBytes * size_t(w.height()));
    // Premultiplied files are given floats (EXR), which need no table.
    if (!layout.premultiplied && w.format() == PF_PixelFormat_ARGB64 &&
        layout.given == FileLayout::Type::U16) {
        // Built on the first call and kept for later frames. That is sound because the table
        // depends only on the world's depth and the file's type, and both are fixed by the
        // condition above.
        static const auto table = channelTable<uint16_t, 65536>(32768.0f, layout.given);
        tableRows<PF_Pixel16>(w, table, px);
        return px;
    }
    if (!layout.premultiplied && w.format() == PF_PixelFormat_ARGB32 &&
        layout.given == FileLayout::Type::U8) {
        static const auto table = channelTable<uint8_t, 256>(255.0f, layout.given);
        tableRows<PF_Pixel>(w, table, px);
        return px;
    }
    eachRows(w.height(), [&](int y0, int y1) {
        // Declared inside the callback so that each chunk has buffers of its own, reused from row
        // to row.
        std::vector<float> rgba(width * 4), scratch;
        for (int y = y0; y < y1; ++y) {
            floatRow(w, y, rgba.data());
            layoutRow(rgba.data(), width, layout, scratch, &px.bytes[size_t(y) * rowBytes]);
        }
    });
    return px;
}

}  // namespace korv::cli
