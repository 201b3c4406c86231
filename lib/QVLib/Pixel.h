// Element types of the image library: five channel tags, the four-channel pixel over them and
// the conversion of a float pixel into each integer pixel type.
//
// A channel type is a tag, never a storage type: Channel15 (0..32768) and Channel16 (0..65535)
// both store uint16_t, so generic code asks the tag for kFullScale and never writes a number.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

#include "lib/QVLib/QVUtils.h"

namespace QVLib {

struct Channel8 {
    using Storage = uint8_t;
    static constexpr int kKey = 0;
    static constexpr Storage kFullScale = 255;
    static constexpr const char* kName = "Channel8";
};

// The host's 16-bit range: full scale 32768, not 32767 and not 65535.
struct Channel15 {
    using Storage = uint16_t;
    static constexpr int kKey = 1;
    static constexpr Storage kFullScale = 32768;
    static constexpr const char* kName = "Channel15";
};

struct Channel16 {
    using Storage = uint16_t;
    static constexpr int kKey = 2;
    static constexpr Storage kFullScale = 65535;
    static constexpr const char* kName = "Channel16";
};

// Named by a few operations; no buffer of it is ever made.
struct Channel32 {
    using Storage = int32_t;
    static constexpr int kKey = 3;
    static constexpr Storage kFullScale = 1 << 30;
    static constexpr const char* kName = "Channel32";
};

struct Channel32f {
    using Storage = float;
    static constexpr int kKey = 4;
    static constexpr Storage kFullScale = 1.0f;
    static constexpr float kOneF = 1.0f;
    static constexpr float kZeroValue = 0.0f;
    static constexpr const char* kName = "Channel32f";
};

template <class C>
concept ChannelType = requires {
    typename C::Storage;
    { C::kKey } -> std::convertible_to<int>;
    { C::kFullScale } -> std::convertible_to<typename C::Storage>;
};

template <class C>
concept IntegerChannel = ChannelType<C> && std::is_integral_v<typename C::Storage>;

// Float (unit scale) to channel storage: round half up to the nearest step of 1/S, saturate
// outside 0..1. NaN becomes 0 and any value above full scale becomes S, with no out-of-range
// float-to-int cast.
template <ChannelType C>
constexpr typename C::Storage ChannelFromFloat(float f) {
    if constexpr (std::is_floating_point_v<typename C::Storage>) {
        return f;
    } else {
        constexpr float kScale = static_cast<float>(C::kFullScale);
        const float t = f * kScale;
        const float u = t + 0.5f;
        if (!(u > 0.0f)) return 0;  // NaN, negative, and -0.001 (u = 0.245 truncates to 0 too)
        if (u >= kScale) return C::kFullScale;
        return static_cast<typename C::Storage>(static_cast<int32_t>(u));
    }
}

// Four channels in memory order alpha, red, green, blue, the host's own order, so a pixel
// buffer can lie directly over a host frame.
template <ChannelType C>
struct Pixel {
    using Channel = C;
    using Storage = typename C::Storage;

    Storage alpha, red, green, blue;

    static const Pixel kZeroValue;
    static constexpr float kOneF = 1.0f;

    Pixel() = default;
    constexpr Pixel(const Pixel&) = default;
    constexpr Pixel& operator=(const Pixel&) = default;
    constexpr Pixel(Storage a, Storage r, Storage g, Storage b)
        : alpha(a), red(r), green(g), blue(b) {}

    // Channel by channel in index order, rule of ChannelFromFloat.
    constexpr explicit Pixel(const Pixel<Channel32f>& source) requires(
        !std::is_same_v<C, Channel32f>)
        : alpha(ChannelFromFloat<C>(source.alpha)),
          red(ChannelFromFloat<C>(source.red)),
          green(ChannelFromFloat<C>(source.green)),
          blue(ChannelFromFloat<C>(source.blue)) {}

    // Index 0..3 = alpha, red, green, blue; any other index is a failed check.
    Storage& operator[](int index) { return this->*member(index); }
    const Storage& operator[](int index) const { return this->*member(index); }

    friend constexpr bool operator==(const Pixel&, const Pixel&) = default;

  private:
    static Storage Pixel::*member(int index) {
        static constexpr Storage Pixel::*kMembers[4] = {&Pixel::alpha, &Pixel::red, &Pixel::green,
                                                        &Pixel::blue};
        _Assert(index >= 0 && index < 4, __LINE__, "Pixel");
        return kMembers[index];
    }
};

template <ChannelType C>
constexpr Pixel<C> Pixel<C>::kZeroValue{0, 0, 0, 0};

// A float pixel in pixel type Pixel<C>: converted by ChannelFromFloat, unchanged for float.
template <ChannelType C>
constexpr Pixel<C> PixelFromFloat(const Pixel<Channel32f>& source) {
    if constexpr (std::is_same_v<C, Channel32f>)
        return source;
    else
        return Pixel<C>(source);
}

// Named only by the dispatcher's interface; nothing stores or reads one.
template <ChannelType C>
struct PixelRGBA {
    typename C::Storage red, green, blue, alpha;
};

// Facts about an element type T of a buffer: its stored value, channel, key and name. The
// primary template is undefined, so a type without facts fails to compile.
template <class T>
struct Element;

template <ChannelType C>
struct Element<C> {
    using Value = typename C::Storage;
    using Channel = C;
    static constexpr int kKey = C::kKey;
    static constexpr bool kMultiChannel = false;
    static constexpr const char* kName = C::kName;
};

template <ChannelType C>
struct Element<Pixel<C>> {
    using Value = Pixel<C>;
    using Channel = C;
    static constexpr int kKey = C::kKey + 5;
    static constexpr bool kMultiChannel = true;
    static constexpr const char* kName = std::is_same_v<C, Channel8>    ? "Pixel<Channel8>"
                                         : std::is_same_v<C, Channel15> ? "Pixel<Channel15>"
                                         : std::is_same_v<C, Channel16> ? "Pixel<Channel16>"
                                         : std::is_same_v<C, Channel32> ? "Pixel<Channel32>"
                                                                        : "Pixel<Channel32f>";
};

template <ChannelType C>
struct Element<PixelRGBA<C>> {
    using Value = PixelRGBA<C>;
    using Channel = C;
    static constexpr bool kMultiChannel = true;
    static constexpr const char* kName = std::is_same_v<C, Channel8>    ? "PixelRGBA<Channel8>"
                                         : std::is_same_v<C, Channel16> ? "PixelRGBA<Channel16>"
                                                                        : "PixelRGBA<Channel32f>";
};

static_assert(sizeof(Pixel<Channel8>) == 4);
static_assert(sizeof(Pixel<Channel15>) == 8);
static_assert(sizeof(Pixel<Channel16>) == 8);
static_assert(sizeof(Pixel<Channel32>) == 16);
static_assert(sizeof(Pixel<Channel32f>) == 16);
static_assert(std::is_trivially_copyable_v<Pixel<Channel16>>);

}  // namespace QVLib
