// The 28 tool-button pictures, drawn here from simple shapes: a glyph per tool on a dark
// button face (normal) or a light face with a blue rim (pressed). The table holds them as the
// buttons have always been stored: 50 x 50, rows bottom first, blue, green, red, alpha.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "plugin/DrawShims.h"

namespace korv {
namespace {

constexpr int kSide = kKorvPictureSide;

struct Rgb {
    uint8_t r, g, b;
};

constexpr Rgb kFaceNormal{58, 58, 62}, kFacePressed{200, 200, 206}, kRim{40, 110, 235};
constexpr Rgb kWhite{240, 240, 240}, kDark{20, 20, 20}, kGreen{40, 200, 60};
constexpr Rgb kSkin{232, 180, 150}, kSpill{170, 220, 40}, kMatte{215, 215, 215},
    kDetail{245, 150, 40}, kSponge{235, 205, 70};

// One picture being drawn, top row first.
class Canvas {
  public:
    Canvas() : px_(size_t(kSide) * kSide, kFaceNormal) {}
    void set(int x, int y, Rgb c) {
        if (x >= 0 && y >= 0 && x < kSide && y < kSide) px_[size_t(y) * kSide + size_t(x)] = c;
    }
    void rect(int x0, int y0, int x1, int y1, Rgb c) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) set(x, y, c);
    }
    void disc(int cx, int cy, int r, Rgb c) {
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) set(x, y, c);
    }
    // A line of square dots of side `w`.
    void line(int x0, int y0, int x1, int y1, int w, Rgb c) {
        const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int i = 0; i <= steps; ++i) {
            const int x = steps ? x0 + (x1 - x0) * i / steps : x0;
            const int y = steps ? y0 + (y1 - y0) * i / steps : y0;
            rect(x - w / 2, y - w / 2, x - w / 2 + w - 1, y - w / 2 + w - 1, c);
        }
    }
    Rgb at(int x, int y) const { return px_[size_t(y) * kSide + size_t(x)]; }

  private:
    std::vector<Rgb> px_;
};

void specks(Canvas& c, Rgb colour) {
    static constexpr int kAt[][2] = {{15, 16}, {30, 13}, {22, 26}, {35, 31}, {14, 34}};
    for (const auto& p : kAt) c.disc(p[0], p[1], 2, colour);
}

void plusMinus(Canvas& c, bool plus, Rgb colour) {
    c.line(12, 22, 28, 22, 4, kWhite);
    if (plus) c.line(20, 14, 20, 30, 4, kWhite);
    c.rect(31, 30, 41, 40, colour);  // the shell it works on, as a swatch
}

void glyph(Canvas& c, int tool) {
    switch (tool) {
        case 0:  // backing colour: a dropper over a green swatch
            c.rect(28, 28, 42, 42, kGreen);
            c.line(10, 38, 28, 20, 4, kWhite);
            c.disc(32, 15, 6, kWhite);
            break;
        case 1:  // backing noise: specks in the green
            c.rect(8, 8, 41, 41, kGreen);
            specks(c, kDark);
            break;
        case 2:  // foreground noise: green specks in the subject
            c.disc(25, 25, 17, kSkin);
            specks(c, kGreen);
            break;
        case 3:  // fine tuning: three sliders
            for (int i = 0; i < 3; ++i) {
                const int y = 13 + i * 12;
                c.line(8, y, 41, y, 2, kWhite);
                c.rect(12 + i * 10, y - 4, 16 + i * 10, y + 4,
                       i == 0   ? kSpill
                       : i == 1 ? kMatte
                                : kDetail);
            }
            break;
        case 4:  // spill sponge
        case 5:  // matte sponge
            c.rect(9, 14, 40, 36, tool == 4 ? kSponge : kMatte);
            c.disc(16, 21, 3, kDark);
            c.disc(29, 19, 2, kDark);
            c.disc(22, 30, 3, kDark);
            c.disc(34, 29, 2, kDark);
            break;
        case 6:  // foreground made transparent: a checkered subject
            for (int y = 8; y < 42; ++y)
                for (int x = 8; x < 42; ++x)
                    if ((x - 25) * (x - 25) + (y - 25) * (y - 25) <= 17 * 17)
                        c.set(x, y, ((x / 6 + y / 6) % 2) ? kWhite : kDark);
            break;
        case 7:  // detail: strands of hair
            for (int s = 0; s < 3; ++s)
                for (int i = 0; i < 4; ++i)
                    c.line(10 + s * 10 + (i % 2) * 6, 8 + i * 9, 10 + s * 10 + ((i + 1) % 2) * 6,
                           8 + (i + 1) * 9, 2, kDetail);
            break;
        case 16:
        case 19:
            plusMinus(c, tool == 16, kSpill);
            break;
        case 17:
        case 20:
            plusMinus(c, tool == 17, kMatte);
            break;
        default:  // 18, 21
            plusMinus(c, tool == 18, kDetail);
            break;
    }
}

// Slot -> tool index and whether it is the pressed picture.
void slotTool(int slot, int& tool, bool& pressed) {
    pressed = (slot >= 8 && slot < 16) || slot >= 22;
    tool = slot < 8 ? slot : slot < 16 ? slot - 8 : slot < 22 ? slot : slot - 6;
}

std::vector<uint8_t> buildTable() {
    std::vector<uint8_t> table(size_t(kKorvPictureCount) * kKorvPictureBytes);
    for (int slot = 0; slot < kKorvPictureCount; ++slot) {
        int tool = 0;
        bool pressed = false;
        slotTool(slot, tool, pressed);
        Canvas c;
        c.rect(0, 0, kSide - 1, kSide - 1, pressed ? kFacePressed : kFaceNormal);
        if (pressed) {
            c.rect(0, 0, kSide - 1, 2, kRim);
            c.rect(0, kSide - 3, kSide - 1, kSide - 1, kRim);
            c.rect(0, 0, 2, kSide - 1, kRim);
            c.rect(kSide - 3, 0, kSide - 1, kSide - 1, kRim);
        } else {
            c.rect(0, 0, kSide - 1, 0, Rgb{90, 90, 96});
            c.rect(0, kSide - 1, kSide - 1, kSide - 1, Rgb{30, 30, 32});
        }
        glyph(c, tool);
        uint8_t* pic = table.data() + size_t(slot) * kKorvPictureBytes;
        for (int row = 0; row < kSide; ++row) {
            const int y = kSide - 1 - row;  // stored bottom row first
            for (int x = 0; x < kSide; ++x) {
                const Rgb p = c.at(x, y);
                uint8_t* o = pic + (size_t(row) * kSide + size_t(x)) * 4;
                o[0] = p.b;
                o[1] = p.g;
                o[2] = p.r;
                o[3] = 255;
            }
        }
    }
    return table;
}

struct Converted {
    std::vector<uint8_t> bytes;
    UI_ResourceImage records[kKorvPictureCount];
};

Converted& converted() {
    static Converted c = [] {
        Converted out;
        out.bytes.assign(StoredPictures(),
                         StoredPictures() + kKorvPictureCount * kKorvPictureBytes);
        for (int i = 0; i < kKorvPictureCount; ++i) {
            uint8_t* pic = out.bytes.data() + size_t(i) * kKorvPictureBytes;
            for (int p = 0; p < kSide * kSide; ++p) std::reverse(pic + p * 4, pic + p * 4 + 4);
            for (int r = 0; r < kSide / 2; ++r)
                std::swap_ranges(pic + r * kSide * 4, pic + (r + 1) * kSide * 4,
                                 pic + (kSide - 1 - r) * kSide * 4);
            out.records[i].width = kSide;
            out.records[i].height = kSide;
            out.records[i].owned = nullptr;
            out.records[i].data = pic;
        }
        return out;
    }();
    return c;
}

}  // namespace

const uint8_t* StoredPictures() {
    static const std::vector<uint8_t> table = buildTable();
    return table.data();
}

const UI_ResourceImage* PictureRecord(int i) {
    Converted& c = converted();  // converted on first use, drawn or not
    if (i < 0 || i >= kKorvPictureCount) return nullptr;
    return &c.records[i];
}

}  // namespace korv
