// Images to and from the host's worlds at the render depth.
#pragma once

#include "host/cli/image_io.h"
#include "host/cli/options.h"
#include "host/world.h"

namespace korv::cli {

PF_PixelFormat formatOf(Depth d);
void fillWorld(korv::host::World& w, const Image& img);
Image readWorld(const korv::host::World& w);

}  // namespace korv::cli
