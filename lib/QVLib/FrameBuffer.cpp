/*
 * Handles the memory of frame buffers: padded row layout, aligned allocation and release, resizing
 * and clearing. Resizing reaches the owning buffers' allocate and deallocate through the virtual
 * table, and these forward to AllocateOwned and ReleaseOwned. A null data pointer marks a buffer
 * that holds no memory, and both of them rely on it.
 */
#include "lib/QVLib/FrameBuffer.h"

#include <climits>
#include <new>

namespace QVLib {

RowLayout PaddedRowLayout(int width, int height, int elementSize) {
    if (width < 0 || height < 0 || elementSize <= 0) throw std::bad_array_new_length();
    const std::size_t elementBytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(elementSize);
    // Adding 15 and clearing the low four bits rounds up to 16: five elements of 4 bytes take 20
    // bytes, so rowBytes is 32 and rowPadding 12.
    const std::size_t rowBytes = (elementBytes + 15) & ~static_cast<std::size_t>(15);
    if (rowBytes > static_cast<std::size_t>(INT_MAX)) throw std::bad_array_new_length();
    std::size_t frameBytes = 0;
    if (__builtin_mul_overflow(rowBytes, static_cast<std::size_t>(height), &frameBytes) ||
        frameBytes > static_cast<std::size_t>(PTRDIFF_MAX))
        throw std::bad_array_new_length();
    return {static_cast<int>(rowBytes), static_cast<int>(rowBytes - elementBytes), frameBytes};
}

void* AllocateFrameBytes(std::size_t bytes) {
    return ::operator new (bytes, std::align_val_t{16});
}

void FreeFrameBytes(void* data) noexcept {
    if (data) ::operator delete (data, std::align_val_t{16});
}

void FrameBuffer::initialize(int newWidth, int newHeight) {
    // The old memory goes first, since AllocateOwned refuses a buffer whose data is not null.
    deallocate();
    width = newWidth;
    height = newHeight;
    allocate();
}

void FrameBuffer::clear() const {
    if (width <= 0 || height <= 0) return;
    const std::size_t elementBytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(elementSize());
    // One memset may cover the frame only when rows touch; otherwise it would overwrite bytes
    // between them.
    if (rowPadding == 0 && static_cast<std::size_t>(rowBytes) == elementBytes) {
        std::memset(data, 0, static_cast<std::size_t>(height) * elementBytes);
        return;
    }
    for (int y = 0; y < height; ++y) std::memset(rowAddress(y), 0, elementBytes);
}

std::unique_ptr<char[]> PixelBuffer::newPremultRowCache() const {
    // The larger side lets one cache hold a row or a column; a size still at -1 counts as 0.
    const std::size_t count = static_cast<std::size_t>(std::max(std::max(width, height), 0));
    return std::unique_ptr<char[]>(new char[count * static_cast<std::size_t>(elementSize())]);
}

namespace detail {

void RequireDescribed(const FrameBuffer& buffer, int line) {
    _Assert(buffer.width >= 0 && buffer.height >= 0, line, kFrameBufferHeader);
}

void AllocateOwned(FrameBuffer& buffer, int line) {
    _Assert(buffer.data == nullptr, line, kFrameBufferHeader);
    // The layout is computed before any field changes, so a size it rejects leaves the buffer as
    // it was.
    const RowLayout layout = PaddedRowLayout(buffer.width, buffer.height, buffer.elementSize());
    buffer.rowBytes = layout.rowBytes;
    buffer.rowPadding = layout.rowPadding;
    buffer.data = AllocateFrameBytes(layout.frameBytes);
}

void ReleaseOwned(FrameBuffer& buffer) noexcept {
    FreeFrameBytes(buffer.data);
    buffer.data = nullptr;
}

}  // namespace detail

#define KORV_BUFFERS(C)                \
    template class FrameBuf<C>;        \
    template class FrameBuf<Pixel<C>>; \
    template class ChannelBuf<C>;      \
    template class PixelBuf<Pixel<C>>; \
    template class SimplePixelBuffer<Pixel<C>>;
KORV_BUFFERS(Channel8)
KORV_BUFFERS(Channel15)
KORV_BUFFERS(Channel16)
KORV_BUFFERS(Channel32f)
#undef KORV_BUFFERS

}  // namespace QVLib
