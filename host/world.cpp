#include "host/world.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace korv::host {

int bytesPerPixel(PF_PixelFormat format) {
    switch (format) {
        case PF_PixelFormat_ARGB32:
        case PF_PixelFormat_BGRA32:
            return 4;
        case PF_PixelFormat_ARGB64:
            return 8;
        case PF_PixelFormat_ARGB128:
            return 16;
        default:
            return 0;
    }
}

PF_PixelFormat formatFromFlags(const PF_LayerDef& world) {
    return (world.world_flags & PF_WorldFlag_DEEP) ? PF_PixelFormat_ARGB64 : PF_PixelFormat_ARGB32;
}

namespace {

// A frame-sized world would otherwise take one page fault per 4 KiB on its first write; the
// harness makes several per render, which is host overhead, not the plug-in's. Only advice:
// the contents and the guards are unchanged.
void adviseHugePages(uint8_t* p, std::size_t bytes) {
    constexpr std::size_t kPage = 4096, kHuge = std::size_t(2) << 20;
    if (bytes < 2 * kHuge) return;
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kPage - 1);
#ifdef MADV_HUGEPAGE
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)first, (void)end;
#endif
}

}  // namespace

std::unique_ptr<World> World::make(A_long width, A_long height, PF_PixelFormat format) {
    const int bpp = korv::host::bytesPerPixel(format);
    if (width <= 0 || height <= 0 || bpp == 0) return nullptr;
    // Two pixels and four bytes of padding a row: never packed, and a multiple of 4 so that
    // float channels stay aligned.
    const std::size_t w = std::size_t(width), h = std::size_t(height);
    if (w > kMaxBytes / std::size_t(bpp)) return nullptr;
    const std::size_t rowBytes = w * std::size_t(bpp) + 2 * std::size_t(bpp) + 4;
    if (rowBytes > std::size_t(std::numeric_limits<A_long>::max())) return nullptr;
    if (h > (kMaxBytes - 2 * kGuardBytes) / rowBytes) return nullptr;
    const std::size_t total = rowBytes * h + 2 * kGuardBytes;

    std::unique_ptr<World> world(new World);
    world->storage_.reset(new (std::nothrow) uint8_t[total]);
    if (!world->storage_) return nullptr;
    world->storageBytes_ = total;
    adviseHugePages(world->storage_.get(), total);
    world->format_ = format;
    world->bpp_ = bpp;
    PF_LayerDef& d = world->def_;
    d.data = reinterpret_cast<PF_PixelPtr>(world->storage_.get() + kGuardBytes);
    d.width = width;
    d.height = height;
    d.rowbytes = A_long(rowBytes);
    d.world_flags =
        PF_WorldFlag_WRITEABLE | (format == PF_PixelFormat_ARGB64 ? PF_WorldFlag_DEEP : 0);
    d.extent_hint = PF_LRect{0, 0, width, height};
    d.pix_aspect_ratio = PF_RationalScale{1, 1};
    // Guards and row padding hold the sentinel, pixels start cleared; each byte is written once.
    uint8_t* base = world->storage_.get();
    std::memset(base, kSentinel, kGuardBytes);
    std::memset(base + total - kGuardBytes, kSentinel, kGuardBytes);
    const std::size_t used = w * std::size_t(bpp);
    for (std::size_t y = 0; y < h; ++y) {
        uint8_t* r = base + kGuardBytes + y * rowBytes;
        std::memset(r, 0, used);
        std::memset(r + used, kSentinel, rowBytes - used);
    }
    return world;
}

void World::clear() {
    for (A_long y = 0; y < def_.height; ++y)
        std::memset(row(y), 0, std::size_t(def_.width) * std::size_t(bpp_));
}

bool World::paddingIntact() const {
    const uint8_t* p = storage_.get();
    for (std::size_t i = 0; i < kGuardBytes; ++i)
        if (p[i] != kSentinel || p[storageBytes_ - 1 - i] != kSentinel) return false;
    const std::size_t used = std::size_t(def_.width) * std::size_t(bpp_);
    for (A_long y = 0; y < def_.height; ++y) {
        const uint8_t* r = row(y);
        for (std::size_t i = used; i < std::size_t(def_.rowbytes); ++i)
            if (r[i] != kSentinel) return false;
    }
    return true;
}

}  // namespace korv::host
