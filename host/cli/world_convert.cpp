#include "host/cli/world_convert.h"

#include <cstddef>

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
    const float s = v * full + 0.5f;
    if (!(s > 0.0f)) return 0;
    if (s >= full) return T(full);
    return T(s);
}

}  // namespace

void fillWorld(World& w, const Image& img) {
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const float* s = &img.rgba[(size_t(y) * size_t(img.width) + size_t(x)) * 4];
            switch (w.format()) {
                case PF_PixelFormat_ARGB128:
                    w.at<PF_PixelFloat>(x, y) = {s[3], s[0], s[1], s[2]};
                    break;
                case PF_PixelFormat_ARGB64:
                    w.at<PF_Pixel16>(x, y) = {
                        toChannel<A_u_short>(s[3], 32768), toChannel<A_u_short>(s[0], 32768),
                        toChannel<A_u_short>(s[1], 32768), toChannel<A_u_short>(s[2], 32768)};
                    break;
                default:
                    w.at<PF_Pixel>(x, y) = {
                        toChannel<A_u_char>(s[3], 255), toChannel<A_u_char>(s[0], 255),
                        toChannel<A_u_char>(s[1], 255), toChannel<A_u_char>(s[2], 255)};
            }
        }
}

Image readWorld(const World& w) {
    Image img;
    img.width = w.width();
    img.height = w.height();
    img.rgba.resize(size_t(img.width) * size_t(img.height) * 4);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            float* d = &img.rgba[(size_t(y) * size_t(img.width) + size_t(x)) * 4];
            switch (w.format()) {
                case PF_PixelFormat_ARGB128: {
                    const PF_PixelFloat& p = w.at<PF_PixelFloat>(x, y);
                    d[0] = p.red, d[1] = p.green, d[2] = p.blue, d[3] = p.alpha;
                    break;
                }
                case PF_PixelFormat_ARGB64: {
                    const PF_Pixel16& p = w.at<PF_Pixel16>(x, y);
                    d[0] = p.red / 32768.0f, d[1] = p.green / 32768.0f;
                    d[2] = p.blue / 32768.0f, d[3] = p.alpha / 32768.0f;
                    break;
                }
                default: {
                    const PF_Pixel& p = w.at<PF_Pixel>(x, y);
                    d[0] = p.red / 255.0f, d[1] = p.green / 255.0f;
                    d[2] = p.blue / 255.0f, d[3] = p.alpha / 255.0f;
                }
            }
        }
    return img;
}

}  // namespace korv::cli
