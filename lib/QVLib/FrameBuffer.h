// Frame buffers of the image library: a frame description (size, address, padded rows), the two
// abstract views operations take (PixelBuffer, ChannelBuffer), their typed implementations and
// the owning buffers, with the transfers between buffers of one element type.
//
// Element (x, y) lies at data + y * rowBytes + x * elementSize(). Operations take buffers by
// const reference: const protects the description, never the elements. Nothing converts between
// element types; a transfer between two types fails a check or raises std::bad_cast.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <typeinfo>

#include "lib/QVLib/FrameElementDispatcher.h"
#include "lib/QVLib/Pixel.h"
#include "lib/QVLib/QVUtils.h"
#include "platform/os/types.h"

namespace QVLib {

inline constexpr const char* kFrameBufferHeader = "FrameBuffer.h";
inline constexpr const char* kFrameBufferSource = "FrameBuffer.cpp";

// Lines of the buffer checks, as reported in AssertLine.
namespace FrameBufferLine {
inline constexpr int kChannelAllocate = 794;
inline constexpr int kSimpleAllocate = 1113;
inline constexpr int kLoadCast = 591;
inline constexpr int kAlignment = 624;
inline constexpr int kChannelTransposeCast = 751;
inline constexpr int kPixelTransposeCast = 909;
inline constexpr int kChannelLoadAlphaCast = 767;
inline constexpr int kChannelLoadAlphaSize = 775;       // FrameBuffer.h, integer channels
inline constexpr int kChannelLoadAlphaSizeFloat = 112;  // FrameBuffer.cpp, Channel32f
}  // namespace FrameBufferLine

enum Alignment : int {
    kAlignTopLeft = 0,
    kAlignCentered = 1,  // offsets are half the size difference, halved toward zero
};

// Bits follow the channel index of Pixel: alpha 0, red 1, green 2, blue 3. Higher bits ignored.
enum ChannelSelector : unsigned {
    kSelectNone = 0,
    kSelectAlpha = 1,
    kSelectRed = 2,
    kSelectGreen = 4,
    kSelectBlue = 8,
    kSelectAll = 15,
};
constexpr ChannelSelector operator|(ChannelSelector a, ChannelSelector b) {
    return static_cast<ChannelSelector>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// The platform rectangle (top, left, bottom, right): bottom and right lie one past the last
// row and column.
using Rect = ::Rect;

// Row layout of an owning buffer: each row's element bytes rounded up to a multiple of 16.
// Computed in size_t; a negative size, a row longer than INT32_MAX bytes or a frame whose byte
// count overflows size_t throws std::bad_array_new_length before anything is allocated.
struct RowLayout {
    int rowBytes;
    int rowPadding;
    std::size_t frameBytes;
};
RowLayout PaddedRowLayout(int width, int height, int elementSize);

class ChannelBuffer;
class PixelBuffer;
template <class P>
class PixelBuf;

class FrameBuffer {
  public:
    FrameBuffer() = default;
    FrameBuffer(const FrameBuffer&) = delete;  // copying elements is always an explicit transfer
    FrameBuffer& operator=(const FrameBuffer&) = delete;
    virtual ~FrameBuffer() = default;

    virtual const std::type_info& elementType() const = 0;
    virtual int elementKey() const = 0;
    virtual bool isMultiChannel() const = 0;
    virtual int elementSize() const = 0;
    virtual int channelSize() const = 0;
    // elementSize() * max(width, height) bytes, not cleared; null for channel buffers.
    virtual std::unique_ptr<char[]> newPremultRowCache() const = 0;
    virtual void dispatchOnElementType(FrameElementDispatcher& dispatcher) const = 0;
    // A new owning buffer of this element type, elements not cleared.
    virtual std::unique_ptr<FrameBuffer> newFrameBuffer(int width, int height) const = 0;
    // Copies a source of this element type placed by alignment; zero fill, crop. A source of
    // another type fails (line 591), an invalid alignment fails (line 624).
    virtual void load(const FrameBuffer& source, Alignment alignment) const = 0;
    // dest(x, y) = src(y, x); the source must be at least height wide and width tall.
    virtual void transpose(const FrameBuffer& source) const = 0;
    virtual void allocate() = 0;
    virtual void deallocate() = 0;

    // Releases, resizes and allocates again through the virtual table.
    void initialize(int width, int height);
    // Zeroes every element byte; bytes past the elements at a row's end keep their values.
    void clear() const;

    char* rowAddress(int y) const {
        return static_cast<char*>(data) + static_cast<std::ptrdiff_t>(y) * rowBytes;
    }
    bool sameSize(const FrameBuffer& other) const {
        return width == other.width && height == other.height;
    }

    int width = -1;
    int height = -1;
    void* data = nullptr;
    int rowBytes = 0;
    int rowPadding = 0;
};

class ChannelBuffer : public virtual FrameBuffer {
  public:
    ~ChannelBuffer() override = default;
    std::unique_ptr<char[]> newPremultRowCache() const override { return nullptr; }
    // dest(x, y) = alpha of src(x, y); the source must have this size.
    virtual void loadAlpha(const PixelBuffer& source) const = 0;
};

class PixelBuffer : public virtual FrameBuffer {
  public:
    ~PixelBuffer() override = default;
    std::unique_ptr<char[]> newPremultRowCache() const override;
    // Alpha of each pixel from the channel buffer; raises std::bad_cast for another channel type.
    virtual void loadAlpha(const ChannelBuffer& source) const = 0;
    // A new channel buffer holding every pixel's alpha.
    virtual std::unique_ptr<ChannelBuffer> getAlpha() const = 0;
    // The selected channels of every pixel from the source; raises std::bad_cast for another type.
    virtual void loadChans(const PixelBuffer& source, ChannelSelector channels) const = 0;
    // Every pixel becomes the colour with alpha from the channel buffer (the colour's own alpha
    // is not used); raises std::bad_cast for another channel type.
    virtual void paint(const ChannelBuffer& alpha, const Pixel<Channel32f>& colour) const = 0;
    // Every pixel inside the area, clipped to the buffer, becomes the colour, alpha included.
    virtual void paint(Rect area, const Pixel<Channel32f>& colour) const = 0;
};

template <class T>
class FrameBuf : public virtual FrameBuffer {
  public:
    using Value = typename Element<T>::Value;
    using Channel = typename Element<T>::Channel;

    ~FrameBuf() override = default;
    int elementKey() const override { return Element<T>::kKey; }
    const std::type_info& elementType() const override { return typeid(Value); }
    int elementSize() const override { return static_cast<int>(sizeof(Value)); }
    void dispatchOnElementType(FrameElementDispatcher& dispatcher) const override {
        dispatcher.handleFrameElement(*this);
    }
    void load(const FrameBuffer& source, Alignment alignment) const override;
    void load(const FrameBuf<T>& source, Alignment alignment) const;

    Value* row(int y) const { return reinterpret_cast<Value*>(rowAddress(y)); }
    Value& at(int x, int y) const { return row(y)[x]; }

  protected:
    void transposeFrom(const FrameBuf<T>& source) const;
};

template <ChannelType C>
class ChannelBuf : public FrameBuf<C>, public ChannelBuffer {
  public:
    ChannelBuf(int width, int height);
    ~ChannelBuf() override;

    void loadAlpha(const PixelBuffer& source) const override;
    virtual void loadAlpha(const PixelBuf<Pixel<C>>& source) const;
    void transpose(const FrameBuffer& source) const override;
    std::unique_ptr<FrameBuffer> newFrameBuffer(int width, int height) const override;
    bool isMultiChannel() const override { return false; }
    int channelSize() const override { return static_cast<int>(sizeof(typename C::Storage)); }
    void allocate() override;
    void deallocate() override;
};

template <class P>
class PixelBuf : public FrameBuf<P>, public PixelBuffer {
  public:
    using C = typename P::Channel;

    PixelBuf() = default;  // describes nothing; for views over memory of their own
    ~PixelBuf() override = default;

    void transpose(const FrameBuffer& source) const override;
    void loadAlpha(const ChannelBuffer& source) const override;
    void loadAlpha(const ChannelBuf<C>& source) const;
    std::unique_ptr<ChannelBuffer> getAlpha() const override;
    void loadChans(const PixelBuffer& source, ChannelSelector channels) const override;
    void loadChans(const PixelBuf<P>& source, ChannelSelector channels) const;
    void paint(const ChannelBuffer& alpha, const Pixel<Channel32f>& colour) const override;
    void paint(const ChannelBuf<C>& alpha, const Pixel<Channel32f>& colour) const;
    void paint(Rect area, const Pixel<Channel32f>& colour) const override;
    std::unique_ptr<FrameBuffer> newFrameBuffer(int width, int height) const override;
    bool isMultiChannel() const override { return true; }
    int channelSize() const override { return static_cast<int>(sizeof(typename C::Storage)); }
};

template <class P>
class SimplePixelBuffer : public PixelBuf<P> {
  public:
    SimplePixelBuffer(int width, int height);
    // An owning copy with its own row layout.
    explicit SimplePixelBuffer(const FrameBuf<P>& source);
    ~SimplePixelBuffer() override;

    void allocate() override;
    void deallocate() override;
};

// Owning memory of a frame: 16-byte aligned, not cleared.
void* AllocateFrameBytes(std::size_t bytes);
void FreeFrameBytes(void* data) noexcept;

namespace detail {
// Fails the check unless the buffer has a size (width and height not negative).
void RequireDescribed(const FrameBuffer& buffer, int line);
// Allocation of an owning buffer: the check that no memory is held, then the padded layout.
void AllocateOwned(FrameBuffer& buffer, int line);
// Frees an owning buffer's memory, if any, and forgets it; the size is kept.
void ReleaseOwned(FrameBuffer& buffer) noexcept;
}  // namespace detail

// ---------------------------------------------------------------------------------------------

template <class T>
void FrameBuf<T>::load(const FrameBuffer& source, Alignment alignment) const {
    if (&source == static_cast<const FrameBuffer*>(this)) return;
    const auto* typed = dynamic_cast<const FrameBuf<T>*>(&source);
    _Assert(typed != nullptr, FrameBufferLine::kLoadCast, kFrameBufferHeader);
    load(*typed, alignment);
}

template <class T>
void FrameBuf<T>::load(const FrameBuf<T>& source, Alignment alignment) const {
    if (&source == this) return;
    const int dw = width, dh = height, sw = source.width, sh = source.height;
    const int dx = dw - sw, dy = dh - sh;
    int left = 0, top = 0;
    switch (alignment) {
        case kAlignTopLeft:
            break;
        case kAlignCentered:
            left = dx / 2;  // toward zero: -3 / 2 = -1
            top = dy / 2;
            break;
        default:
            _Assert(false, FrameBufferLine::kAlignment, kFrameBufferHeader);
    }
    detail::RequireDescribed(*this, __LINE__);
    detail::RequireDescribed(source, __LINE__);

    constexpr std::size_t kSize = sizeof(Value);
    const std::size_t rowElementBytes = static_cast<std::size_t>(dw) * kSize;
    const std::size_t copyBytes = static_cast<std::size_t>(std::min(sw, dw)) * kSize;
    const int right = std::max(dx - left, 0);
    const int bottom = std::max(dy - top, 0);
    const std::size_t srcSkip = static_cast<std::size_t>(std::max(-left, 0)) * kSize;
    const std::size_t dstSkip = static_cast<std::size_t>(std::max(left, 0)) * kSize;
    for (int y = 0; y < dh; ++y) {
        char* d = rowAddress(y);
        if (y < top || y >= dh - bottom) {
            if (rowElementBytes) std::memset(d, 0, rowElementBytes);
            continue;
        }
        if (dstSkip) std::memset(d, 0, dstSkip);
        if (copyBytes) std::memcpy(d + dstSkip, source.rowAddress(y - top) + srcSkip, copyBytes);
        if (right > 0)
            std::memset(d + static_cast<std::size_t>(dw - right) * kSize, 0,
                        static_cast<std::size_t>(right) * kSize);
    }
}

template <class T>
void FrameBuf<T>::transposeFrom(const FrameBuf<T>& source) const {
    detail::RequireDescribed(*this, __LINE__);
    _Assert(source.width >= height && source.height >= width, __LINE__, kFrameBufferHeader);
    for (int x = 0; x < width; ++x) {
        const Value* s = source.row(x);
        for (int y = 0; y < height; ++y) at(x, y) = s[y];
    }
}

template <ChannelType C>
ChannelBuf<C>::ChannelBuf(int width, int height) {
    this->initialize(width, height);
}

template <ChannelType C>
ChannelBuf<C>::~ChannelBuf() {
    detail::ReleaseOwned(*this);
}

template <ChannelType C>
void ChannelBuf<C>::allocate() {
    detail::AllocateOwned(*this, FrameBufferLine::kChannelAllocate);
}

template <ChannelType C>
void ChannelBuf<C>::deallocate() {
    detail::ReleaseOwned(*this);
}

template <ChannelType C>
void ChannelBuf<C>::loadAlpha(const PixelBuffer& source) const {
    const auto* typed = dynamic_cast<const PixelBuf<Pixel<C>>*>(&source);
    _Assert(typed != nullptr, FrameBufferLine::kChannelLoadAlphaCast, kFrameBufferHeader);
    loadAlpha(*typed);
}

template <ChannelType C>
void ChannelBuf<C>::loadAlpha(const PixelBuf<Pixel<C>>& source) const {
    if constexpr (std::is_same_v<C, Channel32f>)
        _Assert(this->sameSize(source), FrameBufferLine::kChannelLoadAlphaSizeFloat,
                kFrameBufferSource);
    else
        _Assert(this->sameSize(source), FrameBufferLine::kChannelLoadAlphaSize, kFrameBufferHeader);
    detail::RequireDescribed(*this, __LINE__);
    for (int y = 0; y < this->height; ++y) {
        auto* d = this->row(y);
        const Pixel<C>* s = source.row(y);
        for (int x = 0; x < this->width; ++x) d[x] = s[x].alpha;
    }
}

template <ChannelType C>
void ChannelBuf<C>::transpose(const FrameBuffer& source) const {
    if (&source == static_cast<const FrameBuffer*>(this)) return;
    const auto* typed = dynamic_cast<const ChannelBuf<C>*>(&source);
    _Assert(typed != nullptr, FrameBufferLine::kChannelTransposeCast, kFrameBufferHeader);
    this->transposeFrom(*typed);
}

template <ChannelType C>
std::unique_ptr<FrameBuffer> ChannelBuf<C>::newFrameBuffer(int width, int height) const {
    return std::make_unique<ChannelBuf<C>>(width, height);
}

template <class P>
void PixelBuf<P>::transpose(const FrameBuffer& source) const {
    if (&source == static_cast<const FrameBuffer*>(this)) return;
    const auto* typed = dynamic_cast<const PixelBuf<P>*>(&source);
    _Assert(typed != nullptr, FrameBufferLine::kPixelTransposeCast, kFrameBufferHeader);
    this->transposeFrom(*typed);
}

template <class P>
void PixelBuf<P>::loadAlpha(const ChannelBuffer& source) const {
    loadAlpha(dynamic_cast<const ChannelBuf<C>&>(source));
}

template <class P>
void PixelBuf<P>::loadAlpha(const ChannelBuf<C>& source) const {
    detail::RequireDescribed(*this, __LINE__);
    _Assert(source.width >= this->width && source.height >= this->height, __LINE__,
            kFrameBufferHeader);
    for (int y = 0; y < this->height; ++y) {
        P* d = this->row(y);
        const auto* s = source.row(y);
        for (int x = 0; x < this->width; ++x) d[x].alpha = s[x];
    }
}

template <class P>
std::unique_ptr<ChannelBuffer> PixelBuf<P>::getAlpha() const {
    auto alpha = std::make_unique<ChannelBuf<C>>(this->width, this->height);
    alpha->loadAlpha(*this);
    return alpha;
}

template <class P>
void PixelBuf<P>::loadChans(const PixelBuffer& source, ChannelSelector channels) const {
    loadChans(dynamic_cast<const PixelBuf<P>&>(source), channels);
}

template <class P>
void PixelBuf<P>::loadChans(const PixelBuf<P>& source, ChannelSelector channels) const {
    detail::RequireDescribed(*this, __LINE__);
    _Assert(source.width >= this->width && source.height >= this->height, __LINE__,
            kFrameBufferHeader);
    const bool selected[4] = {(channels & kSelectAlpha) != 0, (channels & kSelectRed) != 0,
                              (channels & kSelectGreen) != 0, (channels & kSelectBlue) != 0};
    for (int y = 0; y < this->height; ++y) {
        P* d = this->row(y);
        const P* s = source.row(y);
        for (int x = 0; x < this->width; ++x) {
            if (selected[0]) d[x].alpha = s[x].alpha;
            if (selected[1]) d[x].red = s[x].red;
            if (selected[2]) d[x].green = s[x].green;
            if (selected[3]) d[x].blue = s[x].blue;
        }
    }
}

template <class P>
void PixelBuf<P>::paint(const ChannelBuffer& alpha, const Pixel<Channel32f>& colour) const {
    paint(dynamic_cast<const ChannelBuf<C>&>(alpha), colour);
}

template <class P>
void PixelBuf<P>::paint(const ChannelBuf<C>& alpha, const Pixel<Channel32f>& colour) const {
    detail::RequireDescribed(*this, __LINE__);
    _Assert(alpha.width >= this->width && alpha.height >= this->height, __LINE__,
            kFrameBufferHeader);
    const P value = PixelFromFloat<C>(colour);
    for (int y = 0; y < this->height; ++y) {
        P* d = this->row(y);
        const auto* a = alpha.row(y);
        for (int x = 0; x < this->width; ++x) {
            d[x] = value;
            d[x].alpha = a[x];
        }
    }
}

template <class P>
void PixelBuf<P>::paint(Rect area, const Pixel<Channel32f>& colour) const {
    const P value = PixelFromFloat<C>(colour);
    const int top = std::max<int>(area.top, 0), bottom = std::min<int>(area.bottom, this->height);
    const int left = std::max<int>(area.left, 0), right = std::min<int>(area.right, this->width);
    for (int y = top; y < bottom; ++y) {
        P* d = this->row(y);
        for (int x = left; x < right; ++x) d[x] = value;
    }
}

template <class P>
std::unique_ptr<FrameBuffer> PixelBuf<P>::newFrameBuffer(int width, int height) const {
    return std::make_unique<SimplePixelBuffer<P>>(width, height);
}

template <class P>
SimplePixelBuffer<P>::SimplePixelBuffer(int width, int height) {
    this->width = width;
    this->height = height;
    allocate();
}

template <class P>
SimplePixelBuffer<P>::SimplePixelBuffer(const FrameBuf<P>& source)
    : SimplePixelBuffer(source.width, source.height) {
    this->load(source, kAlignTopLeft);
}

template <class P>
SimplePixelBuffer<P>::~SimplePixelBuffer() {
    detail::ReleaseOwned(*this);
}

template <class P>
void SimplePixelBuffer<P>::allocate() {
    detail::AllocateOwned(*this, FrameBufferLine::kSimpleAllocate);
}

template <class P>
void SimplePixelBuffer<P>::deallocate() {
    detail::ReleaseOwned(*this);
}

#define KORV_EXTERN_BUFFERS(C)                \
    extern template class FrameBuf<C>;        \
    extern template class FrameBuf<Pixel<C>>; \
    extern template class ChannelBuf<C>;      \
    extern template class PixelBuf<Pixel<C>>; \
    extern template class SimplePixelBuffer<Pixel<C>>;
KORV_EXTERN_BUFFERS(Channel8)
KORV_EXTERN_BUFFERS(Channel15)
KORV_EXTERN_BUFFERS(Channel16)
KORV_EXTERN_BUFFERS(Channel32f)
#undef KORV_EXTERN_BUFFERS

}  // namespace QVLib
