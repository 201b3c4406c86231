// One pixel or colour as four values of one element type, in memory order alpha, red, green,
// blue: the layout of the host's 8-bit and 16-bit pixels.
#pragma once

namespace TWS {

template <class T>
struct PixelARGB {
    T alpha;
    T red;
    T green;
    T blue;

    friend bool operator==(const PixelARGB&, const PixelARGB&) = default;
};

static_assert(sizeof(PixelARGB<unsigned char>) == 4);
static_assert(sizeof(PixelARGB<unsigned short>) == 8);

}  // namespace TWS
