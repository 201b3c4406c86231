// The alpha histogram and alpha-levels lookup tables over 8-bit and 16-bit ARGB host layers.
//
// ImageBuffer is a non-owning strided view; ImageProc holds no data and carries the three table
// operations. The AE forms describe the host's layers, whose 16-bit channels run 0..32768: an
// AEImageProc<unsigned short> has a maximum of 32768 and its tables hold 32769 entries.
//
// Status codes of the table operations: 0 success, 10 an unexpected failure inside, 20 a table
// that cannot be had, 40 no table. Nothing is thrown to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "framework/PixelARGB.h"
#include "platform/records/Gamma.h"
#include "platform/sdk/pf_types.h"

namespace TWS {

inline constexpr int32_t kLutOk = 0;
inline constexpr int32_t kLutFailed = 10;
inline constexpr int32_t kLutNoAllocation = 20;
inline constexpr int32_t kLutNoTable = 40;

template <class T, class P = PixelARGB<T>>
class ImageBuffer {
  public:
    static_assert(sizeof(P) == 4 * sizeof(T), "a pixel is four channels of T");

    ImageBuffer() = default;
    ImageBuffer(void* pixels, int32_t w, int32_t h, int32_t row_bytes)
        : data(pixels), width(w), height(h), rowBytes(row_bytes), right(w), bottom(h) {}
    virtual ~ImageBuffer() = default;

    // Largest channel value: 255 or 65535 here.
    virtual int32_t baseTypeMax() const { return std::numeric_limits<T>::max(); }
    virtual int32_t byteDepth() const { return int32_t(sizeof(P)); }
    virtual int32_t bitDepth() const { return 8 * byteDepth(); }
    virtual int64_t byteSize() const { return int64_t(rowBytes) * int64_t(height); }

    // Row y of the view; computed wide so that a large layer cannot overflow the offset.
    P* row(int64_t y) const {
        return reinterpret_cast<P*>(static_cast<unsigned char*>(data) +
                                    static_cast<std::ptrdiff_t>(y * rowBytes));
    }

    void* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
    // Pixels visited by the passes; right and bottom exclusive.
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t reserved = 0;
};

// A host layer as an image buffer, without copying. The layer's extent hint limits the passes;
// an all-zero hint means the whole layer, and any hint is clipped to the layer, so that a hint
// reaching past the pixels never walks outside them.
template <class T>
class AEImageBuffer : public ImageBuffer<T> {
  public:
    explicit AEImageBuffer(const PF_LayerDef& layer);
    // The host's 16-bit channels stop at 32768.
    int32_t baseTypeMax() const override;
};

template <class T, class P = PixelARGB<T>>
class ImageProc {
  public:
    virtual T baseTypeMax() const { return std::numeric_limits<T>::max(); }
    virtual T halfBaseMax() const { return T((int32_t(baseTypeMax()) + 1) >> 1); }
    // v limited to 0..baseTypeMax().
    virtual T baseClamp(int32_t v) const {
        if (v < 0) return 0;
        const int32_t m = baseTypeMax();
        return v >= m ? T(m) : T(v);
    }
    virtual double baseTypeMaxReciprocal() const { return 1.0 / double(baseTypeMax()); }

    // Adds 1, per given (non-null) array, at each visited pixel's channel value. Arrays hold
    // baseTypeMax() + 1 counts and are not cleared first. A channel value above baseTypeMax()
    // (a 16-bit host layer may hold up to 65535) counts in the top entry, never past the
    // array. Returns 0.
    int32_t histogramLUT(ImageBuffer<T, P>& buffer, uint32_t* red, uint32_t* green, uint32_t* blue,
                         uint32_t* alpha) const;

    // Fills baseTypeMax() + 1 entries of `table` with the levels curve of `levels`. A null table
    // writes nothing: 0, or 20 when `allocate` asks for a table (one made here could not reach
    // the caller, so none is made). 10 when the curve throws.
    int32_t alphaGammaLUT(const Gamma& levels, T* table, bool allocate) const;

    // Alpha a of each visited pixel becomes table[a], a limited to baseTypeMax() so that a
    // value beyond the table's end reads its last entry. 40 for a null table, else 0.
    int32_t applyAlphaLUT(ImageBuffer<T, P>& buffer, const T* table) const;
};

template <class T>
class AEImageProc;

template <>
class AEImageProc<unsigned char> : public ImageProc<unsigned char> {
  public:
    unsigned char baseTypeMax() const override { return 255; }
    unsigned char halfBaseMax() const override { return 128; }
    double baseTypeMaxReciprocal() const override { return 0.003921568627451; }
};

template <>
class AEImageProc<unsigned short> : public ImageProc<unsigned short> {
  public:
    unsigned short baseTypeMax() const override { return 32768; }
    unsigned short halfBaseMax() const override { return 16384; }
    double baseTypeMaxReciprocal() const override { return 3.0517578125e-5; }
};

extern template class ImageBuffer<unsigned char>;
extern template class ImageBuffer<unsigned short>;
extern template class AEImageBuffer<unsigned char>;
extern template class AEImageBuffer<unsigned short>;
extern template class ImageProc<unsigned char>;
extern template class ImageProc<unsigned short>;

}  // namespace TWS
