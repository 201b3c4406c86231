/*
 * Supplies the fallback for element types an operation does not list. Each base overload ends in
 * unsupported, which builds a message from the operation and element names and fails the check
 * with that type's line.
 */
#include "lib/QVLib/FrameElementDispatcher.h"

#include <cstdio>

namespace QVLib {

template <class T>
void FrameElementDispatcher::unsupported(int line) {
    // Sized like AssertDetail; snprintf cuts a longer message to fit.
    char detail[sizeof AssertDetail];
    std::snprintf(detail, sizeof detail, "%s: no overload for element type %s", operationName(),
                  Element<T>::kName);
    FailCheck(line, "FrameElementDispatcher", detail);
}

// Every element type declared in the header needs one expansion below.
#define KORV_BASE_OVERLOAD(T)                                             \
    void FrameElementDispatcher::handleFrameElement(const FrameBuf<T>&) { \
        unsupported<T>(kDispatchFailLine<T>);                             \
    }

KORV_BASE_OVERLOAD(Channel8)
KORV_BASE_OVERLOAD(Channel16)
KORV_BASE_OVERLOAD(Channel15)
KORV_BASE_OVERLOAD(Channel32)
KORV_BASE_OVERLOAD(Channel32f)
KORV_BASE_OVERLOAD(Pixel<Channel8>)
KORV_BASE_OVERLOAD(Pixel<Channel15>)
KORV_BASE_OVERLOAD(Pixel<Channel16>)
KORV_BASE_OVERLOAD(Pixel<Channel32>)
KORV_BASE_OVERLOAD(Pixel<Channel32f>)
KORV_BASE_OVERLOAD(PixelRGBA<Channel8>)
KORV_BASE_OVERLOAD(PixelRGBA<Channel16>)
KORV_BASE_OVERLOAD(PixelRGBA<Channel32f>)

#undef KORV_BASE_OVERLOAD

}  // namespace QVLib
