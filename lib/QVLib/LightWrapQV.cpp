/*
 * Builds the wrap light inside the destination: the background is loaded, blurred and brightened,
 * then its alpha is multiplied by a blurred, inverted foreground matte. The operation then decides
 * how the foreground is applied to that light. The steps depend on their order, since each one
 * reads what the previous one left in the destination or the matte.
 */
#include "lib/QVLib/LightWrapQV.h"

#include "lib/QVLib/Blur.h"
#include "lib/QVLib/ChannelMath.h"
#include "lib/QVLib/Compositing.h"
#include "lib/QVLib/FrameBufferOps.h"

namespace QVLib {

namespace {

template <ChannelType C>
void PremultiplyOpaque(const PixelBuf<Pixel<C>>& buffer) {
    for (int y = 0; y < buffer.height; ++y) {
        Pixel<C>* row = buffer.row(y);
        for (int x = 0; x < buffer.width; ++x) {
            Pixel<C>& p = row[x];
            if constexpr (kFloatChannel<C>) {
                // The negated test sends a NaN alpha into the multiplication, which makes the
                // colours NaN. The largest float below 1, about 0.99999994, counts as full.
                if (!(static_cast<double>(p.alpha) > 0.9999999)) {
                    p.red *= p.alpha;
                    p.green *= p.alpha;
                    p.blue *= p.alpha;
                }
                // Alpha is overwritten only after the three products have read it.
                p.alpha = 1.0f;
            } else {
                // Skipping full alpha keeps colours exact: in 16 bits, 65535 scaled by 65535 would
                // give 65534.
                if (p.alpha != C::kFullScale) {
                    const int64_t a = Capped<C>(p.alpha);
                    const auto scaled = [a](typename C::Storage v) {
                        return static_cast<typename C::Storage>(
                            std::min<int64_t>(MulScaled<C>(Capped<C>(v), a), C::kFullScale));
                    };
                    p.red = scaled(p.red);
                    p.green = scaled(p.green);
                    p.blue = scaled(p.blue);
                }
                p.alpha = C::kFullScale;
            }
        }
    }
}

}  // namespace

void PremultiplyOnBlack(const PixelBuffer& buffer) {
    // The name passed here is the one a failed dispatch reports, so the detail begins with
    // LightWrap even when this function is called directly.
    Dispatch<PixelTypes>(buffer, "LightWrap", [&]<class P>(const FrameBuf<P>& typed) {
        PremultiplyOpaque<typename P::Channel>(dynamic_cast<const PixelBuf<P>&>(typed));
    });
}

void LightWrap(Context& context, const PixelBuffer& destination, const PixelBuffer& foreground,
               const PixelBuffer& background, LW_OpMode operation, float backgroundBlur,
               int compMode, float width, float brightness, bool /*flag*/) {
    // The wrap light is built in the destination while the foreground is still read.
    _Assert(static_cast<const FrameBuffer*>(&destination) !=
                    static_cast<const FrameBuffer*>(&foreground) &&
                (destination.data == nullptr || destination.data != foreground.data),
            __LINE__, kLightWrapFile);
    _Assert(destination.sameSize(foreground), __LINE__, kLightWrapFile);

    destination.load(background, kAlignCentered);
    // The destination is already overwritten, so an abort from here on leaves it partly built.
    context.checkAbort();
    TentBlur(context, destination, destination, backgroundBlur, backgroundBlur);
    context.checkAbort();
    Brighten(destination, brightness);
    const std::unique_ptr<ChannelBuffer> matte = foreground.getAlpha();
    // Inverting before the blur makes the area outside the foreground strong, and the blur then
    // spreads it inward across the edge. Deep inside an opaque foreground the matte stays 0, so no
    // light remains there.
    Invert(*matte);
    TentBlur(context, *matte, *matte, width, width);
    context.checkAbort();
    MaskAlpha(destination, *matte);
    switch (operation) {
        case kLWCompOnBackground:
            Composite(destination, foreground, destination, static_cast<CompMode>(compMode),
                      kAlignTopLeft);
            // Loading this alpha before Composite would replace the masked alpha that confines the
            // light to the edges.
            destination.loadChans(foreground, kSelectAlpha);
            break;
        case kLWWrapOnly:
            // Multiplying by the foreground's alpha removes the light outside the foreground,
            // where that alpha is 0, and leaves the band just inside its edges.
            MultAlphaChannels(destination, foreground);
            break;
        case kLWWrapOnBlack:
            MultAlphaChannels(destination, foreground);
            PremultiplyOnBlack(destination);
            break;
        default:
            _Assert(false, LightWrapLine::kOperation, kLightWrapFile);
    }
}

}  // namespace QVLib
