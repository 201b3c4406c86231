#include "framework/ImageProc.h"

#include <algorithm>
#include <cmath>

namespace TWS {
namespace {

// A double limited to 0..max before it becomes an integer; NaN becomes 0.
int32_t limitToRange(double v, int32_t max) {
    if (!(v > 0.0)) return 0;
    if (v >= double(max)) return max;
    return int32_t(v);  // truncates toward zero
}

// Calls fn(pixel) for every pixel of the buffer's extent, rows in memory order.
template <class T, class P, class Fn>
void forEachPixel(ImageBuffer<T, P>& b, Fn&& fn) {
    if (b.data == nullptr || b.right <= b.left || b.bottom <= b.top) return;
    const int32_t step = b.byteDepth();
    for (int64_t y = b.top; y < b.bottom; ++y) {
        unsigned char* p = reinterpret_cast<unsigned char*>(b.row(y)) + b.left * step;
        for (int64_t x = b.left; x < b.right; ++x, p += step) fn(*reinterpret_cast<P*>(p));
    }
}

}  // namespace

template <class T>
AEImageBuffer<T>::AEImageBuffer(const PF_LayerDef& layer)
    : ImageBuffer<T>(layer.data, layer.width, layer.height, layer.rowbytes) {
    const PF_LRect& e = layer.extent_hint;
    const int64_t w = std::max<int64_t>(layer.width, 0), h = std::max<int64_t>(layer.height, 0);
    if (e.left == 0 && e.top == 0 && e.right == 0 && e.bottom == 0) {
        this->left = 0, this->top = 0, this->right = w, this->bottom = h;
    } else {
        this->left = std::clamp<int64_t>(e.left, 0, w);
        this->top = std::clamp<int64_t>(e.top, 0, h);
        this->right = std::clamp<int64_t>(e.right, 0, w);
        this->bottom = std::clamp<int64_t>(e.bottom, 0, h);
    }
    // Rows shorter than their pixels cannot be walked: such a layer is visited nowhere.
    if (int64_t(layer.rowbytes) < w * int64_t(sizeof(PixelARGB<T>))) this->right = this->left;
    this->reserved = 0;
}

template <class T>
int32_t AEImageBuffer<T>::baseTypeMax() const {
    if constexpr (sizeof(T) == 2) return PF_MAX_CHAN16;
    return ImageBuffer<T>::baseTypeMax();
}

template <class T, class P>
int32_t ImageProc<T, P>::histogramLUT(ImageBuffer<T, P>& buffer, uint32_t* red, uint32_t* green,
                                      uint32_t* blue, uint32_t* alpha) const {
    const int32_t top = baseTypeMax();
    auto bin = [top](T v) { return std::min<int32_t>(v, top); };
    if (alpha && !red && !green && !blue) {
        // A matte is mostly long runs of one value: a run is counted in a register and added
        // once, instead of incrementing the same bin in memory for every pixel.
        int32_t last = 0;
        uint32_t run = 0;
        forEachPixel(buffer, [&](const P& p) {
            const int32_t v = bin(p.alpha);
            if (v == last) {
                ++run;
                return;
            }
            alpha[last] += run;
            last = v;
            run = 1;
        });
        alpha[last] += run;
        return kLutOk;
    }
    forEachPixel(buffer, [&](const P& p) {
        if (red) ++red[bin(p.red)];
        if (green) ++green[bin(p.green)];
        if (blue) ++blue[bin(p.blue)];
        if (alpha) ++alpha[bin(p.alpha)];
    });
    return kLutOk;
}

template <class T, class P>
int32_t ImageProc<T, P>::alphaGammaLUT(const Gamma& levels, T* table, bool allocate) const {
    if (table == nullptr) return allocate ? kLutNoAllocation : kLutOk;
    try {
        const int32_t mi = baseTypeMax();
        const double m = double(mi);
        const double inB = m * levels.inputBlack, inW = m * levels.inputWhite;
        const double outB = m * levels.outputBlack, outW = m * levels.outputWhite;
        const double lo = std::min(inB, inW), hi = std::max(inB, inW);
        // Levels outside 0..1 (or NaN) would not fit the channel: they are limited first.
        const T blackValue = T(limitToRange(outB, mi));
        const T whiteValue = T(limitToRange(outW, mi));
        for (int32_t i = 0; i <= mi; ++i) {
            const double x = double(i);
            if (x <= lo) {
                table[i] = blackValue;
            } else if (x >= hi) {
                table[i] = whiteValue;
            } else {
                const double v =
                    std::pow((x - inB) / (inW - inB), 1.0 / levels.gamma) * (outW - outB) + outB +
                    0.5;
                table[i] = T(limitToRange(v, mi));
            }
        }
    } catch (...) {
        return kLutFailed;
    }
    return kLutOk;
}

template <class T, class P>
int32_t ImageProc<T, P>::applyAlphaLUT(ImageBuffer<T, P>& buffer, const T* table) const {
    if (table == nullptr) return kLutNoTable;
    const int32_t top = baseTypeMax();
    forEachPixel(buffer, [&](P& p) { p.alpha = table[std::min<int32_t>(p.alpha, top)]; });
    return kLutOk;
}

template class ImageBuffer<unsigned char>;
template class ImageBuffer<unsigned short>;
template class AEImageBuffer<unsigned char>;
template class AEImageBuffer<unsigned short>;
template class ImageProc<unsigned char>;
template class ImageProc<unsigned short>;

}  // namespace TWS
