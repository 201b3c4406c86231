// Images to and from the host's worlds at the render depth. Rows are shared out over the image
// library's threads; each pixel is converted alone, so the result is the same on any count.
#pragma once

#include "host/cli/image_io.h"
#include "host/cli/options.h"
#include "host/world.h"

namespace korv::cli {

PF_PixelFormat formatOf(Depth d);
void fillWorld(korv::host::World& w, const Image& img);
Image readWorld(const korv::host::World& w);

// The world's pixels as the file takes them, in one pass: the same pixels as readWorld and
// filePixels one after the other.
FilePixels filePixels(const korv::host::World& w, const FileLayout& layout);

}  // namespace korv::cli
