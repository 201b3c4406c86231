/*
 * Checks how failures are reported and how an operation on a generic buffer reaches the code for
 * its element type. The typed tests build a 2 x 2 buffer per element type and hand it to Dispatch,
 * once with the full type list and once with an empty one that leaves only the failing base
 * overloads. The outcome is read from AssertLine, AssertFile and AssertDetail, which keep the last
 * failure, so expectations on them must come before the next failing call.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib/QVLib/FrameBuffer.h"
#include "lib/QVLib/FrameElementDispatcher.h"
#include "lib/QVLib/QVUtils.h"
#include "support/guarded.h"

namespace {

using namespace QVLib;
using qvtest::FailsCheckOnLine;

TEST(ThrowIfErr, ReturnsOnZeroAndThrowsAnyOtherCode) {
    EXPECT_NO_THROW(ThrowIfErr(0));
    for (int code : {517, -1, 4, 999}) {
        EXPECT_TRUE(qvtest::ThrowsCode([&] { ThrowIfErr(code); }, code));
    }
}

TEST(Assert, RecordsTheLastFailureAndThrows999) {
    // Known values go in first, so a passing check that overwrote them would show.
    AssertLine = 11;
    AssertFile = "before";
    EXPECT_NO_THROW(_Assert(true, 624, "FrameBuffer.h"));
    EXPECT_EQ(AssertLine, 11);
    EXPECT_STREQ(AssertFile, "before");
    EXPECT_TRUE(FailsCheckOnLine([] { _Assert(false, 624, "FrameBuffer.h"); }, 624));
    EXPECT_STREQ(AssertFile, "FrameBuffer.h");
    EXPECT_TRUE(FailsCheckOnLine([] { _Assert(false, 30, "Second"); }, 30));
    EXPECT_STREQ(AssertFile, "Second");
}

// Every element type that a buffer exists for, with the base overload's line.
template <class T>
class Dispatch : public ::testing::Test {};
TYPED_TEST_SUITE(Dispatch, qvtest::AllElements);

template <class T>
std::unique_ptr<FrameBuffer> MakeBuffer() {
    // The branch not taken is discarded at compile time, so a channel type never instantiates a
    // pixel buffer.
    if constexpr (Element<T>::kMultiChannel)
        return std::make_unique<SimplePixelBuffer<T>>(2, 2);
    else
        return std::make_unique<ChannelBuf<T>>(2, 2);
}

TYPED_TEST(Dispatch, RunsTheBodyForExactlyTheBuffersOwnType) {
    const auto buffer = MakeBuffer<TypeParam>();
    // -1 is no element key, so a body that never runs fails the comparison at the end.
    int key = -1;
    QVLib::Dispatch<BufferTypes>(*buffer, "probe", [&]<class T>(const FrameBuf<T>& typed) {
        key = Element<T>::kKey;
        EXPECT_EQ(&typed, dynamic_cast<const FrameBuf<T>*>(buffer.get()));
    });
    EXPECT_EQ(key, Element<TypeParam>::kKey);
}

// Lines of the base overloads' failed checks, independent of the library's table.
template <class T>
int ExpectedLine() {
    // The used entries follow 24 + 6 * key, for example 48 for key 4; -1 fills the keys that
    // expect no line.
    const int lines[] = {24, 30, 36, -1, 48, 54, 60, 66, -1, 78};  // by element key
    return lines[Element<T>::kKey];
}

TYPED_TEST(Dispatch, AMissingTypeFailsOnItsBaseOverloadLineNamingOperationAndType) {
    const auto buffer = MakeBuffer<TypeParam>();
    bool ran = false;
    const auto run = [&] {
        QVLib::Dispatch<ElementTypes<>>(*buffer, "Probe", [&](const auto&) { ran = true; });
    };
    EXPECT_TRUE(FailsCheckOnLine(run, ExpectedLine<TypeParam>()));
    EXPECT_FALSE(ran);
    EXPECT_STREQ(AssertFile, "FrameElementDispatcher");
    const std::string detail = AssertDetail;
    EXPECT_NE(detail.find("Probe"), std::string::npos) << detail;
    EXPECT_NE(detail.find(Element<TypeParam>::kName), std::string::npos) << detail;
}

TEST(Dispatch, BaseOverloadLinesFollowTheFailureTable) {
    // Channel16 comes before Channel15 in slot order, with the higher line.
    // A dispatcher that handles pixels only, reached with channel buffers.
    struct PixelsOnly : FrameElementDispatcher {
        using FrameElementDispatcher::handleFrameElement;
        // Declaring one overload hides the inherited ones of that name; the using-declaration
        // keeps them visible.
        void handleFrameElement(const FrameBuf<Pixel<Channel8>>&) override {}
    } pixelsOnly;
    const ChannelBuf<Channel15> c15(1, 1);
    const ChannelBuf<Channel16> c16(1, 1);
    EXPECT_TRUE(FailsCheckOnLine([&] { c15.dispatchOnElementType(pixelsOnly); }, 30));
    EXPECT_TRUE(FailsCheckOnLine([&] { c16.dispatchOnElementType(pixelsOnly); }, 36));
    EXPECT_NE(std::string(AssertDetail).find("Channel16"), std::string::npos);
}

}  // namespace
