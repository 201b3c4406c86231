// Reading and writing image files, and the built-in green-screen frame.
#pragma once

#include <cstdint>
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

Image readImage(const std::string& path);
void writeImage(const std::string& path, const Image& img, Depth depth);

// The built-in frame: a green screen with a red disc and a light grey block in front of it,
// and below them a strip fading from the screen's green to white (a soft edge).
constexpr int kSyntheticW = 320, kSyntheticH = 180;
constexpr uint8_t kSyntheticBacking[3] = {40, 190, 70};

Image syntheticFrame();

}  // namespace korv::cli
