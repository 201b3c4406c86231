#include "host/cli/image_io.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <OpenImageIO/parallel.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "host/cli/files.h"
#include "host/cli/text.h"

namespace korv::cli {
namespace {

Depth depthOf(const OIIO::TypeDesc& t) {
    if (t == OIIO::TypeDesc::UINT8 || t == OIIO::TypeDesc::INT8) return Depth::Eight;
    if (t.is_floating_point()) return Depth::Float;
    return Depth::Sixteen;
}

// PNG_FILTER_NONE: every row as it stands.
constexpr int kPngFilterNone = 8;

// Formats whose colour is premultiplied by alpha in the file, whatever the file says.
bool premultipliedFormat(const std::string& format) {
    return format == "openexr";
}

}  // namespace

Image readImage(const std::string& path, const Admit& admit) {
    // Straight colour where the file holds it: the library would otherwise premultiply it.
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) fail("cannot read \"" + path + "\": " + OIIO::geterror());
    const OIIO::ImageSpec& spec = in->spec();
    if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0)
        fail("\"" + path + "\" holds no pixels");
    // A volume's slices would all be read into a buffer sized for one.
    if (spec.depth != 1) fail("\"" + path + "\" is a volume, not one image");
    if (size_t(spec.width) * size_t(spec.height) > (size_t(1) << 27))
        fail("\"" + path + "\" is too large (" + std::to_string(spec.width) + " x " +
             std::to_string(spec.height) + ")");
    if (admit) admit(spec.width, spec.height, depthOf(spec.format));
    const int n = std::min(spec.nchannels, 4);
    const int alpha = spec.alpha_channel >= 0 && spec.alpha_channel < n ? spec.alpha_channel
                      : n == 4                                          ? 3
                                                                        : -1;
    Image img;
    img.width = spec.width;
    img.height = spec.height;
    img.depth = depthOf(spec.format);
    const size_t px = size_t(spec.width) * size_t(spec.height);
    img.rgba.resize(px * 4);
    // RGBA files (most) are read straight into the image; others are spread out below.
    const bool direct = n == 4 && alpha == 3;
    std::vector<float> pixels(direct ? 0 : px * size_t(n));
    if (!in->read_image(0, 0, 0, n, OIIO::TypeDesc::FLOAT,
                        direct ? img.rgba.data() : pixels.data()))
        fail("cannot read \"" + path + "\": " + in->geterror());
    // What the library hands over is premultiplied where the file is (EXR, or a TIFF marked
    // associated); the effect takes straight colour.
    const bool premultiplied =
        alpha >= 0 && spec.get_int_attribute("oiio:UnassociatedAlpha", 0) == 0 &&
        (premultipliedFormat(in->format_name()) || std::strcmp(in->format_name(), "tiff") == 0);
    OIIO::parallel_for_chunked(0, int64_t(px), 0, [&](int64_t i0, int64_t i1) {
        for (size_t i = size_t(i0); i < size_t(i1); ++i) {
            float* d = &img.rgba[i * 4];
            if (!direct) {
                const float* s = &pixels[i * size_t(n)];
                d[0] = s[0];
                d[1] = n >= 3 ? s[1] : s[0];
                d[2] = n >= 3 ? s[2] : s[0];
                d[3] = alpha >= 0 ? s[alpha] : 1.0f;
            }
            // Colour where alpha is 0 (or not a number) has nothing to divide by and stays.
            if (premultiplied && d[3] > 0.0f)
                for (int c = 0; c < 3; ++c) d[c] /= d[3];
        }
    });
    return img;
}

size_t channelBytes(FileLayout::Type type) {
    return type == FileLayout::Type::U8 ? 1 : type == FileLayout::Type::F32 ? 4 : 2;
}

void storeChannels(const float* values, size_t count, FileLayout::Type type, void* out) {
    if (type == FileLayout::Type::F32) {
        std::memcpy(out, values, count * sizeof(float));
        return;
    }
    // The function the writers convert floats with: the pixels stay what they were when the
    // library converted them itself.
    const OIIO::TypeDesc to = type == FileLayout::Type::U8    ? OIIO::TypeDesc::UINT8
                              : type == FileLayout::Type::U16 ? OIIO::TypeDesc::UINT16
                                                              : OIIO::TypeDesc::HALF;
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(count - done, size_t(1) << 30);
        OIIO::convert_pixel_values(OIIO::TypeDesc::FLOAT, values + done, to,
                                   static_cast<unsigned char*>(out) + done * channelBytes(type),
                                   int(n));
        done += n;
    }
}

FileLayout fileLayout(const std::string& path, Depth depth) {
    auto out = OIIO::ImageOutput::create(path);
    if (!out) fail("cannot write \"" + path + "\": " + OIIO::geterror());
    FileLayout layout;
    layout.format = out->format_name();
    layout.file = depth == Depth::Eight                               ? FileLayout::Type::U8
                  : depth == Depth::Sixteen || layout.format == "png" ? FileLayout::Type::U16
                                                                      : FileLayout::Type::F32;
    // PNG and TIFF store 8 and 16 bits as asked, EXR as half floats; another writer may store
    // them otherwise and is handed floats, as it converts them.
    layout.given =
        layout.file == FileLayout::Type::F32 || layout.format == "png" || layout.format == "tiff"
            ? layout.file
        : layout.format == "openexr" ? FileLayout::Type::F16
                                     : FileLayout::Type::F32;
    // A format without alpha (PNM, for one) gets the colour channels only.
    layout.channels = out->supports("alpha") ? 4 : 3;
    layout.premultiplied = layout.channels == 4 && premultipliedFormat(layout.format);
    return layout;
}

void layoutRow(const float* rgba, size_t width, const FileLayout& layout,
               std::vector<float>& scratch, void* out) {
    const size_t channels = size_t(layout.channels);
    scratch.resize(width * channels);
    for (size_t x = 0; x < width; ++x, rgba += 4)
        for (size_t c = 0; c < channels; ++c)
            scratch[x * channels + c] = layout.premultiplied && c < 3 ? rgba[c] * rgba[3] : rgba[c];
    storeChannels(scratch.data(), scratch.size(), layout.given, out);
}

FilePixels filePixels(const Image& img, const FileLayout& layout) {
    FilePixels px;
    px.width = img.width;
    px.height = img.height;
    px.layout = layout;
    const size_t width = size_t(img.width), channels = size_t(layout.channels);
    const size_t rowBytes = width * channels * channelBytes(layout.given);
    px.bytes.resize(rowBytes * size_t(img.height));
    OIIO::parallel_for_chunked(0, img.height, 0, [&](int64_t y0, int64_t y1) {
        std::vector<float> scratch;
        for (int64_t y = y0; y < y1; ++y)
            layoutRow(&img.rgba[size_t(y) * width * 4], width, layout, scratch,
                      &px.bytes[size_t(y) * rowBytes]);
    });
    return px;
}

namespace {

OIIO::TypeDesc typeDesc(FileLayout::Type t) {
    return t == FileLayout::Type::U8    ? OIIO::TypeDesc::UINT8
           : t == FileLayout::Type::U16 ? OIIO::TypeDesc::UINT16
           : t == FileLayout::Type::F16 ? OIIO::TypeDesc::HALF
                                        : OIIO::TypeDesc::FLOAT;
}

std::unique_ptr<OIIO::ImageOutput> writerFor(const std::string& path) {
    auto out = OIIO::ImageOutput::create(path);
    if (!out) fail("cannot write \"" + path + "\": " + OIIO::geterror());
    return out;
}

// Writes the pixels through `out` to `name`; errors name `path`, the file meant.
void writeThrough(OIIO::ImageOutput& out, const std::string& name, const FilePixels& pixels,
                  int pngCompression, const std::string& path) {
    const FileLayout& layout = pixels.layout;
    OIIO::ImageSpec spec(pixels.width, pixels.height, layout.channels, typeDesc(layout.file));
    if (layout.format == "png") {
        spec.attribute("png:compressionLevel", pngCompression);
        // Stored data is not compressed: sorting each row's filter for it is time lost.
        if (pngCompression == 0) spec.attribute("png:filter", kPngFilterNone);
    }
    if (layout.channels == 4) {
        spec.alpha_channel = 3;
        // Written as it stands, and so marked where the format can say it (TIFF).
        if (!layout.premultiplied) spec.attribute("oiio:UnassociatedAlpha", 1);
    }
    const auto failed = [&](const char* step) {
        const std::string why = out.geterror();
        fail("cannot write \"" + path + "\": " + (why.empty() ? step : why));
    };
    if (!out.open(name, spec)) failed("cannot open");
    if (!out.write_image(typeDesc(layout.given), pixels.bytes.data())) failed("write error");
    if (!out.close()) failed("write error");
}

}  // namespace

EncodedFile::EncodedFile(std::string path, FilePixels pixels, int pngCompression)
    : path_(std::move(path)), pngCompression_(pngCompression) {
    auto out = writerFor(path_);
    if (!out->supports("ioproxy")) {
        direct_ = std::move(pixels);
        return;
    }
    // Encoded in memory and written out by place(): some writers do not report a failed write
    // (a full disk) in their result, only in a message that also holds harmless ones.
    // Room for the pixels as they stand: the vector does not grow, copying, as it fills.
    bytes_.reserve(pixels.bytes.size() / channelBytes(pixels.layout.given) *
                       channelBytes(pixels.layout.file) +
                   (size_t(1) << 20));
    OIIO::Filesystem::IOVecOutput proxy(bytes_);
    if (!out->set_ioproxy(&proxy)) fail("cannot write \"" + path_ + "\": cannot write to memory");
    writeThrough(*out, path_, pixels, pngCompression_, path_);
}

void EncodedFile::place() const {
    if (direct_.bytes.empty()) {
        replaceFile(path_, bytes_.data(), bytes_.size());
        return;
    }
    auto out = writerFor(path_);
    replaceFile(path_, [&](const std::string& temp) {
        writeThrough(*out, temp, direct_, pngCompression_, path_);
    });
}

void writePixels(const std::string& path, FilePixels pixels, int pngCompression) {
    EncodedFile(path, std::move(pixels), pngCompression).place();
}

void writeImage(const std::string& path, const Image& img, Depth depth, int pngCompression) {
    writePixels(path, filePixels(img, fileLayout(path, depth)), pngCompression);
}

Image syntheticFrame() {
    Image img;
    img.width = kSyntheticW;
    img.height = kSyntheticH;
    img.depth = Depth::Eight;
    img.rgba.resize(size_t(kSyntheticW) * kSyntheticH * 4);
    for (int y = 0; y < kSyntheticH; ++y)
        for (int x = 0; x < kSyntheticW; ++x) {
            float c[3] = {kSyntheticBacking[0] / 255.0f, kSyntheticBacking[1] / 255.0f,
                          kSyntheticBacking[2] / 255.0f};
            const double dx = x - 100.0, dy = y - 90.0;
            if (dx * dx + dy * dy <= 50.0 * 50.0) {
                c[0] = 220 / 255.0f, c[1] = 40 / 255.0f, c[2] = 40 / 255.0f;
            } else if (x >= 190 && x < 280 && y >= 40 && y < 140) {
                c[0] = c[1] = c[2] = 210 / 255.0f;
            } else if (x >= 20 && x < 300 && y >= 150 && y < 170) {
                const float t = float(x - 20) / 279.0f;
                for (float& v : c) v = v + (1.0f - v) * t;
            }
            float* d = &img.rgba[(size_t(y) * kSyntheticW + size_t(x)) * 4];
            d[0] = c[0], d[1] = c[1], d[2] = c[2], d[3] = 1.0f;
        }
    return img;
}

}  // namespace korv::cli
