// Reading and writing image files, and the built-in green-screen frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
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

// How a file takes its pixels: the format, the channel type the file is asked for, what the
// pixels are handed over in (that type where the writer stores it as asked; half floats for EXR
// at 8 and 16 bits, which it stores so; else floats for the library to convert as it always
// has), RGBA or, where the format holds no alpha, RGB, and whether colour is multiplied by
// alpha (EXR).
struct FileLayout {
    enum class Type { U8, U16, F16, F32 };
    std::string format;
    Type file = Type::U8, given = Type::F32;
    int channels = 4;
    bool premultiplied = false;
};

// Fails naming `path` where no writer takes it. PNG holds no floats: a float render goes to
// it at 16 bits, which keep more of it than the library's 8.
FileLayout fileLayout(const std::string& path, Depth depth);

// Leaves new elements as they are: every byte of a file's pixels is written once, by the
// conversion over the library's threads, which then also take the pages' first touch.
template <class T>
struct Uninitialised : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = Uninitialised<U>;
    };
    Uninitialised() = default;
    template <class U>
    Uninitialised(const Uninitialised<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Pixels as a file takes them: interleaved rows top to bottom in the layout's given type.
struct FilePixels {
    int width = 0, height = 0;
    FileLayout layout;
    std::vector<unsigned char, Uninitialised<unsigned char>> bytes;
};

// Bytes a channel of the type takes.
size_t channelBytes(FileLayout::Type type);

// `count` floats as channels of `type`, converted as the library converts them when it writes
// floats to a file of that type (NaN to 0, limited, rounded); floats are copied.
void storeChannels(const float* values, size_t count, FileLayout::Type type, void* out);

// One row of `width` straight RGBA floats as the layout takes it, at `out`; `scratch` is room
// the row is made in.
void layoutRow(const float* rgba, size_t width, const FileLayout& layout,
               std::vector<float>& scratch, void* out);

// Straight-colour floats in the layout: colour times alpha where it says so, then converted
// to its given type as the library converts (NaN to 0, limited, rounded).
FilePixels filePixels(const Image& img, const FileLayout& layout);

// A file made from pixels, marked straight where the format can say it (TIFF), and put in
// place whole by place(). `pngCompression` (0..9) is the zlib level of a PNG file and changes
// none of its pixels.
class EncodedFile {
  public:
    // Encodes in memory; a writer that cannot write to memory keeps the pixels for place().
    // Fails naming `path` when the writer does.
    EncodedFile(std::string path, FilePixels pixels, int pngCompression = kDefaultPngCompression);
    // Replaces the file, or leaves it as it was and fails naming it.
    void place() const;

  private:
    std::string path_;
    int pngCompression_;
    std::vector<unsigned char> bytes_;
    FilePixels direct_;  // for a writer that cannot write to memory
};

// EncodedFile(path, pixels, pngCompression).place().
void writePixels(const std::string& path, FilePixels pixels,
                 int pngCompression = kDefaultPngCompression);

// Writes straight colour, marked so where the format can say it (TIFF); EXR, premultiplied by
// its convention, gets colour times alpha.
void writeImage(const std::string& path, const Image& img, Depth depth,
                int pngCompression = kDefaultPngCompression);

// The built-in frame: a green screen with a red disc and a light grey block in front of it,
// and below them a strip fading from the screen's green to white (a soft edge).
constexpr int kSyntheticW = 320, kSyntheticH = 180;
constexpr uint8_t kSyntheticBacking[3] = {40, 190, 70};

Image syntheticFrame();

}  // namespace korv::cli
