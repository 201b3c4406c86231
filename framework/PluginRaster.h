// Host-neutral rasters: an object that stands for one host image, and a plain description of
// an image's memory.
//
// A raster returned by the host interface belongs to the caller. One over a host layer
// (getInputRaster, getOutputRaster) is only deleted; one whose layer the framework made
// (allocRaster, checkoutLayer, lockTemporalRaster) goes back through deallocRaster (or
// checkinLayer / unlockTemporalRaster, which also delete it). No raster outlives the host call.
#pragma once

#include <cstdint>

#include "platform/sdk/pf_types.h"

class PluginHost_API;
class PluginHost_AE_Impl;

// Channel order and depth of a described image. 0..20 are known; the After Effects host makes
// only 0 (8-bit ARGB), 1 (8-bit BGRA), 3 (16-bit ARGB, 0..32768) and 9 (float ARGB).
namespace RasterFormat {
inline constexpr int kARGB8 = 0, kBGRA8 = 1, kARGB15 = 3, kARGBFloat = 9, kLastKnown = 20;
// The 8-bit codes: 0, 1, 2, 12, 15, 16, 19.
bool isEightBit(int code);
// Byte (or channel) positions of alpha, red, green, blue within a pixel; all 0 above 20.
struct Positions {
    int alpha, red, green, blue;
};
Positions positions(int code);
// Bits a channel for the 2-byte codes (15, 14, 16), 8 for the 8-bit codes, 0 for float.
int depth(int code);
}  // namespace RasterFormat

struct PluginRasterInfo {
    uint8_t* data = nullptr;  // first byte of row 0
    int32_t format = 0;
    int32_t width = 0, height = 0;
    int32_t rowBytes = 0;
    int32_t bytesPerPixel = 0;
    float pixelAspect = 1.0f;
    // Maps channel values to the caller's 16-bit range (2.0 reading a 0..32768 image, 0.5
    // writing one back) and back; 1.0 for 8-bit and float images.
    float channelScale = 1.0f;
    bool flag = false;
};

class PluginRaster_API {
  public:
    enum PixelType : int { kPixel8 = 0, kPixel16 = 1, kPixelFloat = 4 };

    virtual ~PluginRaster_API() = 0;
    virtual int getWidth() = 0;
    virtual int getHeight() = 0;
    virtual PixelType getPixelType() = 0;
    virtual int getRowBytes() = 0;
    virtual PluginRaster_API* getAERaster() = 0;
    virtual PluginRaster_API* getAVX1Raster() = 0;
    virtual PluginRaster_API* getAVX2Raster() = 0;
    virtual PluginRaster_API* getFXPLUGRaster() = 0;
    virtual PluginRaster_API* getSPARKRaster() = 0;
    virtual PluginRaster_API* getOFXRaster() { return nullptr; }
    virtual PluginRaster_API* getGASKETRaster() { return nullptr; }
    virtual PluginRaster_API* getRTFXRaster() { return nullptr; }
    virtual PluginRaster_API* getVEGASRaster() { return nullptr; }
    virtual PluginHost_API* setHost(PluginHost_API* host) = 0;
    // Inclusive in the base; the After Effects raster answers its layer's extent hint, whose
    // bottom and right are exclusive.
    virtual int getExtentTop() { return 0; }
    virtual int getExtentLeft() { return 0; }
    virtual int getExtentBottom() { return getHeight() - 1; }
    virtual int getExtentRight() { return getWidth() - 1; }
    // A raster that carries its own description; null for layer rasters.
    virtual PluginRasterInfo* getRasterInfoBase() { return nullptr; }
};

class PluginRaster_AE_Impl : public PluginRaster_API {
  public:
    // Neither the layer nor the host is owned; `owned` says whether the framework made the
    // layer (and its record), which then goes back through deallocRaster.
    PluginRaster_AE_Impl(PF_LayerDef* layer, PluginHost_AE_Impl* host, bool owned = false)
        : layer_(layer), host_(host), owned_(owned) {}
    ~PluginRaster_AE_Impl() override = default;

    int getWidth() override;
    int getHeight() override;
    // Above 12.11 the World Suite's pixel format ('ae32' 4, 'ae16' 1, else 0); older hosts,
    // or one that did not give the suite, the deep bit of the layer.
    PixelType getPixelType() override;
    int getRowBytes() override;
    PluginRaster_API* getAERaster() override { return this; }
    PluginRaster_API* getAVX1Raster() override { return nullptr; }
    PluginRaster_API* getAVX2Raster() override { return nullptr; }
    PluginRaster_API* getFXPLUGRaster() override { return nullptr; }
    PluginRaster_API* getSPARKRaster() override { return nullptr; }
    PluginHost_API* setHost(PluginHost_API* host) override;
    int getExtentTop() override;
    int getExtentLeft() override;
    int getExtentBottom() override;
    int getExtentRight() override;

    PF_LayerDef* layer() const { return layer_; }
    bool owned() const { return owned_; }
    // deallocRaster has disposed of the layer and deleted its record.
    void released() {
        layer_ = nullptr;
        owned_ = false;
    }

  private:
    PF_LayerDef* layer_;
    PluginHost_AE_Impl* host_;
    bool owned_;
};

// A one-pixel line from (x0, y0) to (x1, y1), both ends included, in opaque red (alpha 0 on
// the AVX hosts); points outside the image are skipped.
void drawLine(PluginHost_API* host, PluginRasterInfo& image, int x0, int y0, int x1, int y1);

// Rows copied alternately: even rows from evenSource, odd rows from oddSource, as many rows and
// columns as all three share. Returns 1.
int mergeFrames(PluginHost_API* host, PluginRaster_API* oddSource, PluginRaster_API* evenSource,
                PluginRaster_API* destination);
