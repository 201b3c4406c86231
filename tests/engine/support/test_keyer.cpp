/*
 * Plays the host for a keyer: it feeds synthetic rows in, takes output rows back and can make a
 * chosen memory request fail. Both input hooks go through readRows, which fills the caller's
 * buffer, while putCompBuf stores into the 16-bit or the float output; each row hook logs its call
 * first. The allocator pair keeps its counters in file-level variables that a new
 * CountingAllocator resets, so two alive at once would share them. The remaining functions build a
 * key and repeatable frames, and compare keys.
 */
#include "tests/engine/support/test_keyer.h"

#include <cstdlib>
#include <cstring>

#include "engine/model/shell_geometry.h"

namespace korvtest {

namespace {

int g_requests = 0;
int g_failAt = 0;
long g_outstanding = 0;

// The request is numbered before the check and the match is exact, so a single request fails: with
// g_failAt 3, calls 1 and 2 are served, call 3 gets null and call 4 is served again.
void* counting_alloc(size_t n) {
    ++g_requests;
    if (g_failAt != 0 && g_requests == g_failAt) return nullptr;
    void* p = std::malloc(n);
    if (p) ++g_outstanding;
    return p;
}

void counting_free(void* p) {
    if (p) --g_outstanding;
    std::free(p);
}

}  // namespace

// m_saved must copy the current pair before the body installs the counting one, or the destructor
// would have nothing older to put back.
CountingAllocator::CountingAllocator(int failAt) : m_saved(*gKorvCB) {
    g_requests = 0;
    g_outstanding = 0;
    g_failAt = failAt;
    const korv_alloc_table t = {&counting_alloc, &counting_free};
    korvanta_memory_funcs_callback(&t);
}

CountingAllocator::~CountingAllocator() {
    korvanta_memory_funcs_callback(&m_saved);
}

int CountingAllocator::requests() const {
    return g_requests;
}
long CountingAllocator::outstanding() const {
    return g_outstanding;
}
void CountingAllocator::failAt(int n) {
    g_requests = 0;
    g_failAt = n;
}

TestKeyer::TestKeyer(int w, int h, bool f, bool bg)
    : hostWidth(w), hostHeight(h), floatRows(f), withBackground(bg) {
    InitKorvantaData();
    const size_t n = size_t(w) * size_t(h);
    hostSource.assign(n, pixeli{0, 0, 0, 0});
    // Without a background this vector stays empty, and readRows indexes it for positions inside
    // the frame, so getBgdBuf needs withBackground.
    if (bg) hostBackground.assign(n, pixeli{0, 0, 0, 0});
    hostOutput.assign(n, pixeli{0x5a5a, 0x5a5a, 0x5a5a, 0x5a5a});
    hostOutputFloat.assign(n, pixelf{-7.0f, -7.0f, -7.0f, -7.0f});
    setRegion(0, 0, w, h);
}

TestKeyer::~TestKeyer() = default;

void TestKeyer::setRegion(int x, int y, int w, int h) {
    originX = x;
    originY = y;
    width = w;
    height = h;
    frameWidth = hostWidth;
    frameHeight = hostHeight;
}

int TestKeyer::countCalls(char hook) const {
    int n = 0;
    for (const Call& c : calls) n += c.hook == hook;
    return n;
}

// handle is cleared before anything can fail, so it is null on each failure path, and liveBuffers
// rises only once both blocks exist.
char* TestKeyer::allocateBuffer(size_t size, char**& handle) {
    ++bufferRequests;
    lastBufferSize = size;
    handle = nullptr;
    if (failBufferAt != 0 && bufferRequests == failBufferAt) return nullptr;
    // malloc(0) may return null, which would look like a failure, so an empty request gets one
    // byte.
    char* block = static_cast<char*>(std::malloc(size ? size : 1));
    if (!block) return nullptr;
    // A handle is a pointer to the master pointer: keep both on the heap.
    char** h = static_cast<char**>(std::malloc(sizeof(char*)));
    if (!h) {
        std::free(block);
        return nullptr;
    }
    *h = block;
    handle = h;
    ++liveBuffers;
    return block;
}

void TestKeyer::freeBuffer(char** handle) {
    if (!handle) return;
    std::free(*handle);
    std::free(handle);
    --liveBuffers;
}

// Each pixel is tested by itself, so a span may hang over either side: with hostWidth 100, x -2
// and count 5, two zero pixels come first, then columns 0 to 2.
void* TestKeyer::readRows(const std::vector<pixeli>& frame, void* buffer, int row, int x, int count,
                          bool source) {
    for (int i = 0; i < count; ++i) {
        const int col = x + i;
        const bool inside = row >= 0 && row < hostHeight && col >= 0 && col < hostWidth;
        const size_t at = inside ? size_t(row) * size_t(hostWidth) + size_t(col) : 0;
        if (floatRows) {
            pixelf v{0, 0, 0, 0};
            if (inside && source && !hostSourceFloat.empty()) {
                v = hostSourceFloat[at];
            } else if (inside) {
                const pixeli p = frame[at];
                v = pixelf{float(p.r), float(p.g), float(p.b), float(p.a)};
            }
            static_cast<pixelf*>(buffer)[i] = v;
        } else {
            static_cast<pixeli*>(buffer)[i] = inside ? frame[at] : pixeli{0, 0, 0, 0};
        }
    }
    return buffer;
}

void* TestKeyer::getFgdBuf(void* buffer, int row, int x, int count) {
    calls.push_back({'F', row, x, count});
    return readRows(hostSource, buffer, row, x, count, true);
}

void* TestKeyer::getBgdBuf(void* buffer, int row, int x, int count) {
    calls.push_back({'B', row, x, count});
    return readRows(hostBackground, buffer, row, x, count, false);
}

void TestKeyer::putCompBuf(void* buffer, int row, int x, int count) {
    // Logged before clipping, so a row outside the frame still counts as a call.
    calls.push_back({'P', row, x, count});
    if (row < 0 || row >= hostHeight) return;
    for (int i = 0; i < count; ++i) {
        const int col = x + i;
        if (col < 0 || col >= hostWidth) continue;
        const size_t at = size_t(row) * size_t(hostWidth) + size_t(col);
        if (floatRows)
            hostOutputFloat[at] = static_cast<const pixelf*>(buffer)[i];
        else
            hostOutput[at] = static_cast<const pixeli*>(buffer)[i];
    }
}

fixcoef makeGreenKey(uint32_t flag) {
    gen_axtable();
    fixcoef c{};
    initialize_data(&c);
    c.center[0] = 4000.0f;
    c.center[1] = 52000.0f;
    c.center[2] = 6000.0f;
    for (int i = 0; i < kNumAxes; ++i) {
        c.inner_radius[i] = 6000.0f;
        c.mid_radius[i] = 14000.0f;
        c.outer_radius[i] = 26000.0f;
    }
    c.flag = flag;
    c.back_color[0] = 1000;
    c.back_color[1] = 2000;
    c.back_color[2] = 30000;
    return c;
}

std::vector<pixeli> makeFrame(int w, int h, uint32_t seed) {
    std::vector<pixeli> f(size_t(w) * size_t(h));
    // The shifts below turn a state of 0 into 0 for ever; the added constant keeps seed 0 from
    // starting there.
    uint32_t s = seed * 2654435761u + 12345u;
    auto next = [&s] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    };
    for (pixeli& p : f) {
        const uint32_t k = next() % 4;
        // Gives -4500..4499. Divided by 4 for the backing it is -1125..1124, so backing green
        // stays within 50875..53124, while edge green spans 37500..46499.
        const auto jitter = [&] { return int(next() % 9000) - 4500; };
        const auto clamp16 = [](int v) { return uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v); };
        if (k == 0) {  // backing
            // Braced lists evaluate left to right, so red, green and blue draw successive numbers
            // in a fixed order and a seed gives the same frame on any compiler.
            p = {clamp16(4000 + jitter() / 4), clamp16(52000 + jitter() / 4),
                 clamp16(6000 + jitter() / 4), 65535};
        } else if (k == 1) {  // edge: between backing and foreground
            p = {clamp16(16000 + jitter()), clamp16(42000 + jitter()), clamp16(14000 + jitter()),
                 65535};
        } else {  // foreground
            // Green stops at 29999, below the lowest edge green of 37500, while red and blue take
            // the full range.
            p = {uint16_t(next()), uint16_t(next() % 30000), uint16_t(next()), 65535};
        }
    }
    return f;
}

std::vector<pixelf> toFloat(const std::vector<pixeli>& frame, float scale) {
    std::vector<pixelf> f(frame.size());
    for (size_t i = 0; i < frame.size(); ++i)
        f[i] = {frame[i].r * scale, frame[i].g * scale, frame[i].b * scale, frame[i].a * scale};
    return f;
}

// flag and back_color are not compared, so keys that differ only there have the same shape.
bool sameShape(const fixcoef& a, const fixcoef& b) {
    return std::memcmp(a.center, b.center, sizeof a.center) == 0 &&
           std::memcmp(a.inner_radius, b.inner_radius, sizeof a.inner_radius) == 0 &&
           std::memcmp(a.mid_radius, b.mid_radius, sizeof a.mid_radius) == 0 &&
           std::memcmp(a.outer_radius, b.outer_radius, sizeof a.outer_radius) == 0 &&
           std::memcmp(a.rt_threshold, b.rt_threshold, sizeof a.rt_threshold) == 0 &&
           std::memcmp(a.rtplus_threshold, b.rtplus_threshold, sizeof a.rtplus_threshold) == 0;
}

}  // namespace korvtest
