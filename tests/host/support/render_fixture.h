// A small synthetic green-screen frame at the three depths, parameter setters by id, and a
// hand-built key, for the end-to-end render scenarios.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/adapter/korv_wrap_sa.h"
#include "host/harness.h"
#include "host/support/korv_flat_state.h"
#include "plugin/ParamTable.h"

namespace korv::test {

using korv::host::Host;
using korv::host::HostOptions;
using korv::host::World;

// The frame: columns 0..5 pure backing green, 6..7 a green near the backing (partly keyed),
// 8..15 red foreground; all opaque.
inline constexpr A_long kFrameW = 16, kFrameH = 6;
enum class Region { Backing, Edge, Foreground };
// Looks at the column alone, so all rows are alike. From column 8 on everything is Foreground: a
// frame made wider than 16 gains red columns, not backing.
inline Region regionOf(A_long x) {
    return x < 6 ? Region::Backing : x < 8 ? Region::Edge : Region::Foreground;
}
inline PF_Pixel frameColour(A_long x) {
    switch (regionOf(x)) {
        case Region::Backing:
            return {255, 0, 255, 0};
        case Region::Edge:
            return {255, 0, 208, 0};
        default:
            return {255, 255, 0, 0};
    }
}

// Any format other than the two integer ones is labelled float.
inline const char* depthName(PF_PixelFormat f) {
    return f == PF_PixelFormat_ARGB32 ? "8-bit" : f == PF_PixelFormat_ARGB64 ? "16-bit" : "float";
}
inline constexpr PF_PixelFormat kDepths[] = {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64,
                                             PF_PixelFormat_ARGB128};

// One pixel of any depth as fractions of full scale, alpha first.
struct Px {
    double a, r, g, b;
};

// Divides by the full scale of each depth, 255, 32768 or 1, so one expected value serves all
// three: 16384 in a 16-bit world reads as 0.5, while 128 in an 8-bit one reads as about 0.502.
// Comparisons across depths therefore need a tolerance.
inline Px readPx(const World& w, A_long x, A_long y) {
    switch (w.format()) {
        case PF_PixelFormat_ARGB64: {
            const PF_Pixel16& p = w.at<PF_Pixel16>(x, y);
            return {p.alpha / 32768.0, p.red / 32768.0, p.green / 32768.0, p.blue / 32768.0};
        }
        case PF_PixelFormat_ARGB128: {
            const PF_PixelFloat& p = w.at<PF_PixelFloat>(x, y);
            return {p.alpha, p.red, p.green, p.blue};
        }
        default: {
            const PF_Pixel& p = w.at<PF_Pixel>(x, y);
            return {p.alpha / 255.0, p.red / 255.0, p.green / 255.0, p.blue / 255.0};
        }
    }
}

// Alpha as the integer the world stores (float: the float itself).
inline double rawAlpha(const World& w, A_long x, A_long y) {
    // Opaque is 255, 32768 or 1.0 here, depending on the depth. A double holds each of these types
    // exactly, so results can be compared without rounding.
    switch (w.format()) {
        case PF_PixelFormat_ARGB64:
            return w.at<PF_Pixel16>(x, y).alpha;
        case PF_PixelFormat_ARGB128:
            return w.at<PF_PixelFloat>(x, y).alpha;
        default:
            return w.at<PF_Pixel>(x, y).alpha;
    }
}

// The colour comes in as 8-bit and is widened to the world's depth, which lets frameColour serve
// every format.
inline void writePx(World& w, A_long x, A_long y, const PF_Pixel& c) {
    switch (w.format()) {
        case PF_PixelFormat_ARGB64:
            w.at<PF_Pixel16>(x, y) = {korv::host::to16(c.alpha), korv::host::to16(c.red),
                                      korv::host::to16(c.green), korv::host::to16(c.blue)};
            break;
        case PF_PixelFormat_ARGB128:
            w.at<PF_PixelFloat>(x, y) = {korv::host::toFloat(c.alpha), korv::host::toFloat(c.red),
                                         korv::host::toFloat(c.green), korv::host::toFloat(c.blue)};
            break;
        default:
            w.at<PF_Pixel>(x, y) = c;
    }
}

inline void paintFrame(World& w) {
    for (A_long y = 0; y < w.height(); ++y)
        for (A_long x = 0; x < w.width(); ++x) writePx(w, x, y, frameColour(x));
}

// A key around pure green: inner, middle and outer radius the same on every axis, in all
// three coefficient sets.
inline std::vector<uint8_t> greenKeyState(float inner = 8000, float mid = 16000,
                                          float outer = 24000) {
    // Bytes not written below stay zero, the spill, detail and transparency fields among them.
    std::vector<uint8_t> b(kFlatSize, 0);
    putF32(b, 0, 0.0f);
    putF32(b, 4, 65535.0f);
    putF32(b, 8, 0.0f);
    putU32(b, 12, 0x10);
    putU32(b, 20, 5);
    for (int set = 0; set < 3; ++set)
        for (int a = 0; a < 66; ++a) {
            // Tables go by set, then inner, middle, outer, so the outer table of the last set is
            // number 8. Its last radius sits at 44 + 8 * 264 + 4 * 65 = 2416 and ends right where
            // the 16-bit words at 2420 begin.
            putF32(b, radiusAt(set * 3 + 0, a), inner);
            putF32(b, radiusAt(set * 3 + 1, a), mid);
            putF32(b, radiusAt(set * 3 + 2, a), outer);
        }
    putU16(b, 2420, 1);
    putU16(b, 2422, 1);
    putU16(b, 2424, 0);
    return b;
}

// A host over the plug-in with the frame painted, started up.
inline std::unique_ptr<Host> startHost(PF_PixelFormat format, A_long width = kFrameW,
                                       A_long height = kFrameH) {
    HostOptions options;
    options.format = format;
    options.width = width;
    options.height = height;
    auto host = std::make_unique<Host>(KORV_PLUGIN_PATH, options);
    // Painted before start-up, so the plug-in's first commands already run with the finished
    // frame. A failed start-up is recorded, yet the host is still returned.
    paintFrame(host->input());
    EXPECT_EQ(host->startUp(), PF_Err_NONE);
    return host;
}

// Returns a reference into the host's list, so the setters below edit the parameter in place and
// send no command of their own. The id must be a declared one: EXPECT_GE records a miss but does
// not end the function.
inline PF_ParamDef& byId(Host& host, int id) {
    const int index = host.findParamById(id);
    EXPECT_GE(index, 0) << "parameter id " << id;
    return host.param(index);
}
inline void setPopup(Host& host, int id, int value) {
    byId(host, id).u.pd.value = value;
}
inline void setCheck(Host& host, int id, bool on) {
    byId(host, id).u.bd.value = on ? 1 : 0;
}
inline void setFloat(Host& host, int id, double v) {
    byId(host, id).u.fs_d.value = v;
}
inline void setColour(Host& host, int id, PF_Pixel c) {
    byId(host, id).u.cd.value = c;
}
// The enum value is stored without an offset, so ViewChoice has to number its entries as the popup
// does.
inline void setView(Host& host, korv::ViewChoice v) {
    setPopup(host, korv::pid::View, int(v));
}

// ASSERT_EQ leaves only this helper; the calling test records the failure and runs on.
inline void loadKey(Host& host, const std::vector<uint8_t>& state) {
    ASSERT_EQ(host.loadArb(host.findParamById(korv::pid::Select), state), PF_Err_NONE);
}

// Points straight into the host's handle without copying, so the result must not be kept beyond
// the sequence data's life. Null when there is none.
inline const KORVANTA_DATA* sequenceOf(const Host& host) {
    return host.sequenceData() ? reinterpret_cast<const KORVANTA_DATA*>(*host.sequenceData())
                               : nullptr;
}

// Shuts the host down and checks that nothing is left open or unbalanced.
inline void expectCleanShutdown(Host& host) {
    // Shut-down comes first, because handles the plug-in rightly holds until set-down would
    // otherwise still be open when leaks are counted.
    EXPECT_EQ(host.shutDown(), PF_Err_NONE);
    const korv::host::LeakReport leaks = host.leaks();
    EXPECT_TRUE(leaks.clean()) << leaks.text();
    EXPECT_TRUE(host.worldsIntact());
}

// Copies just the visible part of each row, so padding between rows cannot make two equal pictures
// differ. The default frame gives 16 * 4 * 6 = 384 bytes at 8 bits and 1536 in float.
inline std::vector<uint8_t> outputBytes(Host& host) {
    World& w = host.output();
    std::vector<uint8_t> bytes;
    for (A_long y = 0; y < w.height(); ++y) {
        const uint8_t* r = w.row(y);
        bytes.insert(bytes.end(), r, r + size_t(w.width()) * size_t(w.bytesPerPixel()));
    }
    return bytes;
}

}  // namespace korv::test
