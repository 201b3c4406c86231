// Image files for the command-line host's tests, read and written by each format's own
// convention: straight colour in PNG, DPX and a TIFF marked unassociated, premultiplied colour
// in EXR. Suites that include this link the image library.
#pragma once

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <string>
#include <vector>

namespace korv::test {

// RGBA floats, straight colour, rows top to bottom.
struct Rgba {
    int width = 0, height = 0;
    std::vector<float> px;
    const float* at(int x, int y) const { return &px[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

// The library's own thread pool races under ThreadSanitizer while writing; the tests need
// none of it.
inline void oneImageThread() {
    OIIO::attribute("threads", 1);
}

inline bool premultipliedFile(const std::string& format) {
    return format == "openexr";
}

inline bool writeRgba(const std::string& path, const Rgba& img, OIIO::TypeDesc type) {
    oneImageThread();
    auto out = OIIO::ImageOutput::create(path);
    if (!out) return false;
    OIIO::ImageSpec spec(img.width, img.height, 4, type);
    spec.alpha_channel = 3;
    std::vector<float> px = img.px;
    if (premultipliedFile(out->format_name())) {
        for (size_t i = 0; i < px.size(); i += 4)
            for (int c = 0; c < 3; ++c) px[i + c] *= px[i + 3];
    } else {
        spec.attribute("oiio:UnassociatedAlpha", 1);
    }
    return out->open(path, spec) && out->write_image(OIIO::TypeDesc::FLOAT, px.data()) &&
           out->close();
}

struct ReadRgba {
    Rgba img;
    bool ok = false;
    bool markedUnassociated = false;  // the file says its colour is straight
    std::string format;
    OIIO::TypeDesc type;
};

inline ReadRgba readRgba(const std::string& path) {
    oneImageThread();
    ReadRgba r;
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) return r;
    const OIIO::ImageSpec& spec = in->spec();
    r.format = in->format_name();
    r.type = spec.format;
    r.markedUnassociated = spec.get_int_attribute("oiio:UnassociatedAlpha", 0) != 0;
    r.img.width = spec.width;
    r.img.height = spec.height;
    r.img.px.assign(size_t(spec.width) * size_t(spec.height) * 4, 1.0f);
    const int n = std::min(spec.nchannels, 4);
    std::vector<float> raw(size_t(spec.width) * size_t(spec.height) * size_t(n));
    if (!in->read_image(0, 0, 0, n, OIIO::TypeDesc::FLOAT, raw.data())) return r;
    for (size_t i = 0; i < size_t(spec.width) * size_t(spec.height); ++i)
        for (int c = 0; c < n; ++c) r.img.px[i * 4 + size_t(c)] = raw[i * size_t(n) + size_t(c)];
    if (premultipliedFile(r.format))
        for (size_t i = 0; i < r.img.px.size(); i += 4)
            if (r.img.px[i + 3] > 0)
                for (int c = 0; c < 3; ++c) r.img.px[i + c] /= r.img.px[i + 3];
    r.ok = true;
    return r;
}

}  // namespace korv::test
