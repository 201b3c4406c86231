// Process-wide engine runtime: the installable allocator pair and the worker-thread count.
//
// Every temporary buffer of the engine comes from gKorvCB->allocate and goes back through
// gKorvCB->free. The pair may be replaced by the host side; the replacement may either return
// null or throw std::bad_alloc on failure, so engine code goes through the helpers below, which
// turn both into a null result.
//
// Neither setting is guarded by a lock: change them only while no frame is being keyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

// Allocator table: allocate takes a byte count, free takes the block. Layout is fixed.
struct korv_alloc_table {
    void* (*allocate)(size_t);
    void (*free)(void*);
};

// The table in use; holds the system malloc/free until the first install.
extern korv_alloc_table korv_def_cb;
// Always points at korv_def_cb, whose entries are replaced in place.
extern korv_alloc_table* gKorvCB;

// Copies t's two entries into the table gKorvCB points at. A null table, or one with a null
// entry, is ignored: the pair in use stays.
void korvanta_memory_funcs_callback(const korv_alloc_table* t);

// Upper bound on worker threads (and so on bands per split).
inline constexpr int kKorvMaxThreads = 32;

// Worker-thread count, initially 1; a value of 1 or less means no worker threads.
extern int gNumKorvantaThreads;

// Stores n (33 or more stores 32) and returns the value stored. No lower bound: every user
// treats 1 or less as single-threaded.
int setKorvantaRenderThreads(int n);

// a * b in size_t; false when it overflows (out untouched then).
constexpr bool korv_size_mul(size_t a, size_t b, size_t* out) {
    if (a != 0 && b > std::numeric_limits<size_t>::max() / a) return false;
    *out = a * b;
    return true;
}

// width * height * per elements of a frame; false for a negative size or an overflow.
constexpr bool korv_frame_elems(int width, int height, size_t per, size_t* out) {
    if (width < 0 || height < 0) return false;
    size_t n = 0;
    return korv_size_mul(size_t(width), size_t(height), &n) && korv_size_mul(n, per, out);
}

// Bytes through the installed pair. Null on failure, whether the pair returned null or threw
// std::bad_alloc. A zero-byte request asks for one byte, so success is never null.
void* korv_alloc_bytes(size_t bytes) noexcept;
// Returns a block to the installed pair; null is ignored.
void korv_free(void* p) noexcept;

// Uninitialised storage for count objects of trivial type T; null when count * sizeof(T)
// overflows size_t or the allocation fails.
template <class T>
T* korv_alloc_array(size_t count) noexcept {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "engine buffers hold plain data only");
    size_t bytes = 0;
    if (!korv_size_mul(count, sizeof(T), &bytes)) return nullptr;
    return static_cast<T*>(korv_alloc_bytes(bytes));
}

// Move-only owner of an engine buffer of trivial T; frees through gKorvCB.
template <class T>
class KorvBuffer {
  public:
    KorvBuffer() = default;
    // Empty (operator bool false) for a count of 0, on overflow or allocation failure.
    explicit KorvBuffer(size_t count) noexcept
        : m_data(count ? korv_alloc_array<T>(count) : nullptr) {
        if (m_data) m_count = count;
    }
    KorvBuffer(const KorvBuffer&) = delete;
    KorvBuffer& operator=(const KorvBuffer&) = delete;
    KorvBuffer(KorvBuffer&& o) noexcept
        : m_data(std::exchange(o.m_data, nullptr)), m_count(std::exchange(o.m_count, 0)) {}
    KorvBuffer& operator=(KorvBuffer&& o) noexcept {
        if (this != &o) {
            reset();
            m_data = std::exchange(o.m_data, nullptr);
            m_count = std::exchange(o.m_count, 0);
        }
        return *this;
    }
    ~KorvBuffer() { reset(); }

    explicit operator bool() const noexcept { return m_data != nullptr; }
    T* get() const noexcept { return m_data; }
    size_t size() const noexcept { return m_count; }
    T& operator[](size_t i) const noexcept { return m_data[i]; }

    void reset() noexcept {
        korv_free(m_data);
        m_data = nullptr;
        m_count = 0;
    }
    // Hands the block to the caller, who frees it with korv_free.
    T* release() noexcept {
        m_count = 0;
        return std::exchange(m_data, nullptr);
    }

  private:
    T* m_data = nullptr;
    size_t m_count = 0;
};
