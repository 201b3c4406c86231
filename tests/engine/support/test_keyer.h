// Fixtures for the keyer-object and driver tests: a keyer whose row hooks serve a synthetic
// frame and record their calls, a counting engine allocator that can fail its n-th request,
// and a small hand-built key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/keyer/korvanta_wrapper.h"
#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"
#include "engine/model/runtime.h"

namespace korvtest {

// Counts every request through the engine allocator pair and fails the failAt-th one
// (1-based; 0 never). Installs itself on construction and puts the previous pair back on
// destruction. One at a time.
class CountingAllocator {
  public:
    explicit CountingAllocator(int failAt = 0);
    ~CountingAllocator();
    CountingAllocator(const CountingAllocator&) = delete;
    CountingAllocator& operator=(const CountingAllocator&) = delete;

    int requests() const;      // allocations asked for so far
    long outstanding() const;  // blocks not yet freed
    void failAt(int n);        // fail the n-th request from now on counting from 1 again

  private:
    korv_alloc_table m_saved;
};

// A keyer over synthetic host frames of hostWidth x hostHeight. Rows outside the frame read as
// zeros; columns outside read as zeros; writes are clipped to the frame.
class TestKeyer : public KorvantaWrapper {
  public:
    struct Call {
        char hook;  // 'F' getFgdBuf, 'B' getBgdBuf, 'P' putCompBuf
        int row, x, count;
    };

    TestKeyer(int hostWidth, int hostHeight, bool floatRows, bool withBackground);
    ~TestKeyer() override;

    // Host frames: 16-bit pixeli values (float rows read them as floats).
    std::vector<pixeli> hostSource, hostBackground;
    std::vector<pixeli> hostOutput;       // written by putCompBuf (16-bit)
    std::vector<pixelf> hostOutputFloat;  // written by putCompBuf (float)
    std::vector<pixelf> hostSourceFloat;  // when non-empty, float rows read from it instead
    int hostWidth, hostHeight;
    bool floatRows, withBackground;

    std::vector<Call> calls;
    int preRenders = 0, postRenders = 0;
    int bufferRequests = 0;  // allocateBuffer calls
    int failBufferAt = 0;    // fail the n-th allocateBuffer call (1-based), 0 never
    long liveBuffers = 0;    // blocks handed out and not yet freed
    size_t lastBufferSize = 0;

    void setRegion(int x, int y, int w, int h);  // width/height/origin and frame size
    int countCalls(char hook) const;

    bool ProgressUpdate(int, int) override { return true; }
    char* allocateBuffer(size_t size, char**& handle) override;
    void freeBuffer(char** handle) override;
    void* getFgdBuf(void* buffer, int row, int x, int count) override;
    void* getBgdBuf(void* buffer, int row, int x, int count) override;
    void putCompBuf(void* buffer, int row, int x, int count) override;
    void PreRender() override { ++preRenders; }
    void PostRender() override { ++postRenders; }
    bool isFloat() override { return floatRows; }
    bool hasValidBgInput() const override { return withBackground; }

  private:
    void* readRows(const std::vector<pixeli>& frame, void* buffer, int row, int x, int count,
                   bool source);
};

// A record with a green backing and uniform shells (inner 6000, middle 14000, outer 26000 on
// every axis), flag `flag`; axis tables built.
fixcoef makeGreenKey(uint32_t flag);

// The two keys have the same shape: centre, the three shells' radii and the RT and RT+
// thresholds, bit for bit.
bool sameShape(const fixcoef& a, const fixcoef& b);

// A deterministic test frame of w x h: a mix of backing-like greens, edge colours and
// foreground colours, full alpha.
std::vector<pixeli> makeFrame(int w, int h, uint32_t seed);
std::vector<pixelf> toFloat(const std::vector<pixeli>& frame, float scale);

}  // namespace korvtest
