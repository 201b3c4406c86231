// Buffers over memory inside a larger block filled with a sentinel, so a test can see any
// write outside the elements: before the first row, after the last, or into row padding.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "lib/QVLib/FrameBuffer.h"

namespace qvtest {

// Every element type a buffer is made of, and every pixel type, for typed tests.
using AllElements =
    ::testing::Types<QVLib::Channel8, QVLib::Channel15, QVLib::Channel16, QVLib::Channel32f,
                     QVLib::Pixel<QVLib::Channel8>, QVLib::Pixel<QVLib::Channel15>,
                     QVLib::Pixel<QVLib::Channel16>, QVLib::Pixel<QVLib::Channel32f>>;
using AllPixels = ::testing::Types<QVLib::Pixel<QVLib::Channel8>, QVLib::Pixel<QVLib::Channel15>,
                                   QVLib::Pixel<QVLib::Channel16>, QVLib::Pixel<QVLib::Channel32f>>;

inline constexpr uint8_t kSentinel = 0xA5;
inline constexpr int kGuardBytes = 64;

// Rows of width * elementSize bytes plus padBytes of padding, with guards on both sides.
class GuardedBlock {
  public:
    GuardedBlock(int width, int height, int elementSize, int padBytes)
        : rowBytes_(width * elementSize + padBytes),
          elementBytes_(width * elementSize),
          height_(height),
          bytes_(static_cast<size_t>(kGuardBytes) * 2 + static_cast<size_t>(rowBytes_) * height,
                 kSentinel) {}

    void* data() { return bytes_.data() + kGuardBytes; }
    int rowBytes() const { return rowBytes_; }

    // True when every byte outside the elements still holds the sentinel.
    ::testing::AssertionResult guardsIntact() const {
        for (size_t i = 0; i < bytes_.size(); ++i) {
            const ptrdiff_t inside = static_cast<ptrdiff_t>(i) - kGuardBytes;
            const bool element = inside >= 0 &&
                                 inside < static_cast<ptrdiff_t>(rowBytes_) * height_ &&
                                 inside % rowBytes_ < elementBytes_;
            if (!element && bytes_[i] != kSentinel)
                return ::testing::AssertionFailure()
                       << "byte " << inside << " outside the elements changed";
        }
        return ::testing::AssertionSuccess();
    }

  private:
    int rowBytes_, elementBytes_, height_;
    std::vector<uint8_t> bytes_;
};

template <class T>
void Describe(QVLib::FrameBuffer& b, GuardedBlock& block, int width, int height) {
    b.width = width;
    b.height = height;
    b.data = block.data();
    b.rowBytes = block.rowBytes();
    b.rowPadding =
        block.rowBytes() - width * static_cast<int>(sizeof(typename QVLib::Element<T>::Value));
}

// A pixel view over a guarded block (a stand-in for a host frame with padded rows).
template <class P>
class GuardedPixels : public QVLib::PixelBuf<P> {
  public:
    GuardedPixels(int width, int height, int padBytes = 24)
        : block_(width, height, sizeof(P), padBytes) {
        Describe<P>(*this, block_, width, height);
    }
    void allocate() override { QVLib::_Assert(false, __LINE__, "guarded"); }
    void deallocate() override { QVLib::_Assert(false, __LINE__, "guarded"); }
    ::testing::AssertionResult guardsIntact() const { return block_.guardsIntact(); }

  private:
    GuardedBlock block_;
};

// A channel buffer whose memory is a guarded block instead of its own allocation.
template <class C>
class GuardedChannels : public QVLib::ChannelBuf<C> {
  public:
    GuardedChannels(int width, int height, int padBytes = 20)
        : QVLib::ChannelBuf<C>(0, 0), block_(width, height, sizeof(typename C::Storage), padBytes) {
        QVLib::ChannelBuf<C>::deallocate();
        Describe<C>(*this, block_, width, height);
    }
    ~GuardedChannels() override { this->data = nullptr; }
    ::testing::AssertionResult guardsIntact() const { return block_.guardsIntact(); }

  private:
    GuardedBlock block_;
};

// Fills every element of a buffer from f(x, y, channelIndex) -> unit value in 0..1.
template <class T, class F>
void FillUnit(const QVLib::FrameBuf<T>& b, F f) {
    using Value = typename QVLib::Element<T>::Value;
    using C = typename QVLib::Element<T>::Channel;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            if constexpr (QVLib::Element<T>::kMultiChannel) {
                Value& p = b.at(x, y);
                for (int c = 0; c < 4; ++c) p[c] = QVLib::ChannelFromFloat<C>(f(x, y, c));
            } else {
                b.at(x, y) = QVLib::ChannelFromFloat<C>(f(x, y, 0));
            }
        }
}

// True when two buffers of one element type hold the same elements.
template <class T>
::testing::AssertionResult SameElements(const QVLib::FrameBuf<T>& a, const QVLib::FrameBuf<T>& b) {
    if (!a.sameSize(b)) return ::testing::AssertionFailure() << "sizes differ";
    for (int y = 0; y < a.height; ++y)
        if (a.width > 0 && std::memcmp(a.row(y), b.row(y),
                                       sizeof(typename QVLib::Element<T>::Value) * a.width) != 0)
            for (int x = 0; x < a.width; ++x)
                if (std::memcmp(&a.at(x, y), &b.at(x, y),
                                sizeof(typename QVLib::Element<T>::Value)) != 0)
                    return ::testing::AssertionFailure()
                           << "first difference at (" << x << ", " << y << ")";
    return ::testing::AssertionSuccess();
}

// Runs f() expecting the int 999 from a failed check on the given line.
template <class F>
::testing::AssertionResult FailsCheckOnLine(F f, int line) {
    try {
        f();
    } catch (int e) {
        if (e != QVLib::kAssertError) return ::testing::AssertionFailure() << "threw " << e;
        if (QVLib::AssertLine != line)
            return ::testing::AssertionFailure()
                   << "failed on line " << QVLib::AssertLine << " of " << QVLib::AssertFile;
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no failure";
}

// Runs f() expecting it to throw exactly the int code.
template <class F>
::testing::AssertionResult ThrowsCode(F f, int code) {
    try {
        f();
    } catch (int e) {
        if (e == code) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "threw " << e << " instead of " << code;
    }
    return ::testing::AssertionFailure() << "no throw of " << code;
}

}  // namespace qvtest
