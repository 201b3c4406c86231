// Reading and writing image files, and the built-in green-screen frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/cli/options.h"

namespace korv::cli {

// RGBA floats, 0..1, rows top to bottom.
struct Image {
    int width = 0, height = 0;
    std::vector<float> rgba;
    Depth depth = Depth::Eight;  // the file's own
};

// Called with the frame's size and depth before its pixels are read; fails to refuse it.
using Admit = std::function<void(int width, int height, Depth fileDepth)>;

// Reads straight colour: premultiplied files (EXR, a TIFF marked associated) are divided by
// their alpha.
Image readImage(const std::string& path, const Admit& admit = {});

// Writes straight colour, marked so where the format can say it (TIFF); EXR, premultiplied by
// its convention, gets colour times alpha. The file is replaced whole or left as it was.
void writeImage(const std::string& path, const Image& img, Depth depth);

// The built-in frame: a green screen with a red disc and a light grey block in front of it,
// and below them a strip fading from the screen's green to white (a soft edge).
constexpr int kSyntheticW = 320, kSyntheticH = 180;
constexpr uint8_t kSyntheticBacking[3] = {40, 190, 70};

Image syntheticFrame();

}  // namespace korv::cli
