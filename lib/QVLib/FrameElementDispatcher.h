// The one place where a buffer's run-time element type becomes a call of typed code.
//
// An operation writes its body once as a generic callable over FrameBuf<T> and lists the types
// it supports once:
//
//     Dispatch<PixelTypes>(buffer, "Deartifacter", [&](const auto& typed) { ... });
//
// A buffer of any other element type reaches the base overload, which fails the check with
// that overload's line and records the operation's name and the element type in AssertDetail.
#pragma once

#include "lib/QVLib/Pixel.h"

namespace QVLib {

template <class T>
class FrameBuf;

class FrameElementDispatcher {
  public:
    virtual ~FrameElementDispatcher() = default;

    // Each base overload throws 999 (line 24, 36, 30, ... in FrameElementDispatcher).
    virtual void handleFrameElement(const FrameBuf<Channel8>& buffer);
    virtual void handleFrameElement(const FrameBuf<Channel16>& buffer);
    virtual void handleFrameElement(const FrameBuf<Channel15>& buffer);
    virtual void handleFrameElement(const FrameBuf<Channel32>& buffer);
    virtual void handleFrameElement(const FrameBuf<Channel32f>& buffer);
    virtual void handleFrameElement(const FrameBuf<Pixel<Channel8>>& buffer);
    virtual void handleFrameElement(const FrameBuf<Pixel<Channel15>>& buffer);
    virtual void handleFrameElement(const FrameBuf<Pixel<Channel16>>& buffer);
    virtual void handleFrameElement(const FrameBuf<Pixel<Channel32>>& buffer);
    virtual void handleFrameElement(const FrameBuf<Pixel<Channel32f>>& buffer);
    virtual void handleFrameElement(const FrameBuf<PixelRGBA<Channel8>>& buffer);
    virtual void handleFrameElement(const FrameBuf<PixelRGBA<Channel16>>& buffer);
    virtual void handleFrameElement(const FrameBuf<PixelRGBA<Channel32f>>& buffer);

  protected:
    // Named in the failure detail of a missing overload.
    virtual const char* operationName() const { return "unnamed operation"; }

  private:
    template <class T>
    [[noreturn]] void unsupported(int line);
};

// Line of each base overload's failed check.
template <class T>
inline constexpr int kDispatchFailLine = 0;
template <>
inline constexpr int kDispatchFailLine<Channel8> = 24;
template <>
inline constexpr int kDispatchFailLine<Channel15> = 30;
template <>
inline constexpr int kDispatchFailLine<Channel16> = 36;
template <>
inline constexpr int kDispatchFailLine<Channel32> = 42;
template <>
inline constexpr int kDispatchFailLine<Channel32f> = 48;
template <>
inline constexpr int kDispatchFailLine<Pixel<Channel8>> = 54;
template <>
inline constexpr int kDispatchFailLine<Pixel<Channel15>> = 60;
template <>
inline constexpr int kDispatchFailLine<Pixel<Channel16>> = 66;
template <>
inline constexpr int kDispatchFailLine<Pixel<Channel32>> = 72;
template <>
inline constexpr int kDispatchFailLine<Pixel<Channel32f>> = 78;
template <>
inline constexpr int kDispatchFailLine<PixelRGBA<Channel8>> = 84;
template <>
inline constexpr int kDispatchFailLine<PixelRGBA<Channel16>> = 90;
template <>
inline constexpr int kDispatchFailLine<PixelRGBA<Channel32f>> = 96;

// Type lists for Dispatch.
template <class... Ts>
struct ElementTypes {};

using ChannelTypes = ElementTypes<Channel8, Channel15, Channel16, Channel32f>;
using PixelTypes =
    ElementTypes<Pixel<Channel8>, Pixel<Channel15>, Pixel<Channel16>, Pixel<Channel32f>>;
using BufferTypes = ElementTypes<Channel8, Channel15, Channel16, Channel32f, Pixel<Channel8>,
                                 Pixel<Channel15>, Pixel<Channel16>, Pixel<Channel32f>>;

namespace detail {

template <class F, class... Ts>
class TypedDispatcher;

template <class F>
class TypedDispatcher<F> : public FrameElementDispatcher {
  public:
    TypedDispatcher(F& body, const char* name) : body_(body), name_(name) {}
    using FrameElementDispatcher::handleFrameElement;

  protected:
    const char* operationName() const override { return name_; }
    F& body_;

  private:
    const char* name_;
};

template <class F, class T, class... Rest>
class TypedDispatcher<F, T, Rest...> : public TypedDispatcher<F, Rest...> {
  public:
    using TypedDispatcher<F, Rest...>::TypedDispatcher;
    using TypedDispatcher<F, Rest...>::handleFrameElement;
    void handleFrameElement(const FrameBuf<T>& buffer) override { this->body_(buffer); }
};

template <class F, class List>
struct DispatcherFor;
template <class F, class... Ts>
struct DispatcherFor<F, ElementTypes<Ts...>> {
    using type = TypedDispatcher<F, Ts...>;
};

}  // namespace detail

// Runs body(const FrameBuf<T>&) for the buffer's own element type T when T is in Types;
// otherwise fails the check of the dispatcher's base overload for T.
template <class Types, class Buffer, class F>
void Dispatch(const Buffer& buffer, const char* operation, F&& body) {
    typename detail::DispatcherFor<std::remove_reference_t<F>, Types>::type dispatcher(body,
                                                                                       operation);
    buffer.dispatchOnElementType(dispatcher);
}

}  // namespace QVLib
