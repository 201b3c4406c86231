// Layer parameters given on the command line ("Background Layer=bg.png"): each picture is
// checked out to the effect as a host does, at the input's size and depth. A picture of another
// size is placed as a host places a layer: centred, not scaled (cropped or bordered with
// transparent black).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/cli/sequence.h"
#include "host/harness.h"

namespace korv::cli {

class LayerInputs {
  public:
    // Each one given is "NAME=FILE" (FILE may be a sequence pattern). An unknown layer name, a
    // layer given twice, or a pattern without a sequence input fails with the name.
    LayerInputs(korv::host::Host& host, const std::vector<std::string>& given, bool sequence);
    ~LayerInputs();
    LayerInputs(const LayerInputs&) = delete;
    LayerInputs& operator=(const LayerInputs&) = delete;

    // Reads each layer's picture for the frame and attaches it, at the given size and format.
    void prepare(long frame, int width, int height, PF_PixelFormat format);

    // Whether a picture is given for the layer parameter of this name.
    bool gives(const std::string& name) const;

  private:
    struct Layer {
        int index;
        std::string name, path;
        Pattern pattern;
        std::unique_ptr<korv::host::World> world;
    };
    korv::host::Host& host_;
    std::vector<Layer> layers_;
};

}  // namespace korv::cli
