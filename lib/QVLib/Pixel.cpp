#include "lib/QVLib/Pixel.h"

namespace QVLib {

// The zero pixels are constant-initialised in the header; these make every instance exist
// in one translation unit for code that takes their address.
template struct Pixel<Channel8>;
template struct Pixel<Channel15>;
template struct Pixel<Channel16>;
template struct Pixel<Channel32>;
template struct Pixel<Channel32f>;

}  // namespace QVLib
