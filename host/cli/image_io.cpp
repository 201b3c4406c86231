#include "host/cli/image_io.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>

#include "host/cli/text.h"

namespace korv::cli {
namespace {

Depth depthOf(const OIIO::TypeDesc& t) {
    if (t == OIIO::TypeDesc::UINT8 || t == OIIO::TypeDesc::INT8) return Depth::Eight;
    if (t.is_floating_point()) return Depth::Float;
    return Depth::Sixteen;
}

}  // namespace

Image readImage(const std::string& path) {
    auto in = OIIO::ImageInput::open(path);
    if (!in) fail("cannot read \"" + path + "\": " + OIIO::geterror());
    const OIIO::ImageSpec& spec = in->spec();
    if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0)
        fail("\"" + path + "\" holds no pixels");
    // A volume's slices would all be read into a buffer sized for one.
    if (spec.depth != 1) fail("\"" + path + "\" is a volume, not one image");
    if (size_t(spec.width) * size_t(spec.height) > (size_t(1) << 27))
        fail("\"" + path + "\" is too large (" + std::to_string(spec.width) + " x " +
             std::to_string(spec.height) + ")");
    const int n = std::min(spec.nchannels, 4);
    std::vector<float> pixels(size_t(spec.width) * size_t(spec.height) * size_t(n));
    if (!in->read_image(0, 0, 0, n, OIIO::TypeDesc::FLOAT, pixels.data()))
        fail("cannot read \"" + path + "\": " + in->geterror());
    Image img;
    img.width = spec.width;
    img.height = spec.height;
    img.depth = depthOf(spec.format);
    img.rgba.resize(size_t(spec.width) * size_t(spec.height) * 4);
    const int alpha = spec.alpha_channel >= 0 && spec.alpha_channel < n ? spec.alpha_channel
                      : n == 4                                          ? 3
                                                                        : -1;
    for (size_t i = 0, px = size_t(spec.width) * size_t(spec.height); i < px; ++i) {
        const float* s = &pixels[i * size_t(n)];
        float* d = &img.rgba[i * 4];
        d[0] = s[0];
        d[1] = n >= 3 ? s[1] : s[0];
        d[2] = n >= 3 ? s[2] : s[0];
        d[3] = alpha >= 0 ? s[alpha] : 1.0f;
    }
    return img;
}

void writeImage(const std::string& path, const Image& img, Depth depth) {
    auto out = OIIO::ImageOutput::create(path);
    if (!out) fail("cannot write \"" + path + "\": " + OIIO::geterror());
    const OIIO::TypeDesc type = depth == Depth::Eight     ? OIIO::TypeDesc::UINT8
                                : depth == Depth::Sixteen ? OIIO::TypeDesc::UINT16
                                                          : OIIO::TypeDesc::FLOAT;
    // A format without alpha (PNM, for one) gets the colour channels only.
    const bool alpha = out->supports("alpha");
    OIIO::ImageSpec spec(img.width, img.height, alpha ? 4 : 3, type);
    if (alpha) spec.alpha_channel = 3;
    if (!out->open(path, spec)) fail("cannot write \"" + path + "\": " + out->geterror());
    if (!out->write_image(OIIO::TypeDesc::FLOAT, img.rgba.data(), 4 * sizeof(float)))
        fail("cannot write \"" + path + "\": " + out->geterror());
    if (!out->close()) fail("cannot write \"" + path + "\": " + out->geterror());
}

// The built-in frame: a green screen with a red disc and a light grey block in front of it,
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
