// The keyer's host side: KorvWrapSA implements the keyer object's row hooks over the host's
// layers (8-bit ARGB and BGRA, 16-bit ARGB on 0..32768, float ARGB on 0..1) and takes its
// scratch buffers from host memory handles; KorvWrapSABufferPtr holds one host image world
// between renders; KORVANTA_DATA is the effect's per-sequence object bundling both.
//
// In-data and out-data pointers are those of the command that bound them last. Before any of
// these objects is destroyed (sequence setdown, flatten, or any failure path that ends one),
// rebind it to the current command's in-data and out-data: the destructors release the World
// Suite and the held world through them. With null in-data nothing can be released and the
// destructor skips it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/keyer/korvanta_wrapper.h"
#include "platform/records/Gamma.h"
#include "platform/sdk/pf_callbacks.h"
#include "platform/sdk/pf_suites.h"
#include "platform/sdk/pf_types.h"

// Host version as major * 100 + minor; 0 without in-data.
int korv_host_version(const PF_InData* inData) noexcept;

class KorvWrapSA : public KorvantaWrapper {
  public:
    // Pixel format codes of RasterInfo::format.
    enum : int32_t {
        kFormatARGB8 = 0,
        kFormatBGRA8 = 1,
        kFormatARGB16 = 2,     // channels 0..32768
        kFormatARGBFloat = 3,  // channels 0.0..1.0, not limited
    };

    struct RasterInfo {
        void* data = nullptr;  // first byte of the layer's pixels
        int32_t format = kFormatARGB8;
        int32_t width = 0;
        int32_t height = 0;
        int32_t rowBytes = 0;
        int32_t bytesPerPixel = 4;
    };

    KorvWrapSA() = default;
    KorvWrapSA(const KorvWrapSA&) = delete;
    KorvWrapSA& operator=(const KorvWrapSA&) = delete;
    // Frees the kept render blocks and releases a held World Suite, through the in-data and
    // out-data bound last.
    ~KorvWrapSA() override;

    // The host reports progress `progress` of the keyer's height; true when it returns no
    // error (or has no progress callback).
    bool ProgressUpdate(int, int progress) override;
    // A locked block from a new host handle (the system's handles when the host gives no
    // handle callbacks); null when the size exceeds what a handle holds or none can be had.
    char* allocateBuffer(size_t size, char**& handle) override;
    void freeBuffer(char** handle) override;
    // The render's working blocks stay from one render of the sequence to the next (the
    // sequence data owns this object): they are freed at the sequence's end, when the size
    // changes, and after a failed render.
    bool keepsRenderBuffers() const override { return true; }
    // Source rows: from viewBuffer while the keyer holds one, else from the input layer.
    // Rows are pixelf when isFloat(), else pixeli, whatever the input layer's own format;
    // pixels outside the layer (or with no input layer bound) read as zeros.
    void* getFgdBuf(void* buffer, int row, int x, int count) override;
    // The same over the background layer; the viewBuffer is never used.
    void* getBgdBuf(void* buffer, int row, int x, int count) override;
    // Writes a row to the output layer, clipped to the output layer.
    void putCompBuf(void* buffer, int row, int x, int count) override;
    // The keyer's renders, refused (0, nothing written) when a key is needed but the output,
    // the input (unless a plate is held) or a bound background has no pixel pointer.
    unsigned char DoRender(unsigned char u1, unsigned char u2) override;
    unsigned char DoRender_Float(unsigned char u1, unsigned char u2) override;
    void PreRender() override {}
    void PostRender() override {}
    // The bound output layer is float (format 3).
    bool isFloat() override;
    bool hasValidBgInput() const override { return backgroundLayer != nullptr; }
    // The bound output layer is 16-bit (format 2).
    virtual bool is16();

    // Stores the five pointers; acquires the World Suite on hosts from 12.12 on when none is
    // held; describes each non-null layer (a null layer's record stays as it was, but a null
    // layer is never read or written).
    void SetupAEvars(PF_LayerDef* input, PF_LayerDef* output, PF_InData* inData,
                     PF_OutData* outData, PF_LayerDef* background);
    // Binds this command's in-data and out-data and nothing else.
    void rebind(PF_InData* inData, PF_OutData* outData);
    void getRasterInfo(PF_LayerDef* layer, bool isInput, RasterInfo* info);
    // 16 for a 16-bit output, 32 for float, else 8.
    int32_t getNumBits();
    // What getNumBits would answer with `world` bound as the output, without binding it (the
    // in-data bound by rebind; acquires the World Suite as SetupAEvars does).
    int32_t depthOf(PF_LayerDef* world);

    // While set, putCompBuf also adds every pixel it writes to these bins, by the value the
    // render's alpha histogram reads from the layer: the first byte of an 8-bit pixel (256
    // bins), the first channel of a 16-bit pixel limited to 32768 (32769 bins), the alpha of a
    // float pixel times 255 in doubles, truncated and limited to 0..255 (256 bins).
    uint32_t* writtenAlphaBins = nullptr;

    // While a world is set here, every part of a source row getFgdBuf reads from the input
    // layer (not from a held plate) is also copied, pixel for pixel, into that world at the
    // same place; sourceRowsCopied counts the rows copied whole. copySourceRowsInto(world)
    // sets it, resetting the count, when the world has the bound input's size and pixel format
    // and lies apart from it, and answers whether it did; null clears it, and so does binding
    // other layers.
    bool copySourceRowsInto(PF_LayerDef* world);
    int64_t sourceRowsCopied = 0;

    PF_LayerDef* inputLayer = nullptr;
    PF_LayerDef* backgroundLayer = nullptr;
    PF_LayerDef* outputLayer = nullptr;
    PF_InData* inData = nullptr;
    PF_OutData* outData = nullptr;
    PF_WorldSuite2* worldSuite = nullptr;
    RasterInfo inputInfo;
    RasterInfo outputInfo;
    RasterInfo backgroundInfo;
    PF_LayerDef* sourceCopy = nullptr;
    RasterInfo sourceCopyInfo;

  private:
    bool rastersUsable() const;
    void* readLayer(const PF_LayerDef* layer, const RasterInfo& info, void* buffer, int row, int x,
                    int count);
    void copySourceRow(int row, int x, int count);
    void releaseSuite() noexcept;
};

// One host image world kept between renders.
class KorvWrapSABufferPtr {
  public:
    KorvWrapSABufferPtr(PF_InData* inData, PF_OutData* outData);
    KorvWrapSABufferPtr(const KorvWrapSABufferPtr&) = delete;
    KorvWrapSABufferPtr& operator=(const KorvWrapSABufferPtr&) = delete;
    // freeImage, then releases a held World Suite, through the in-data bound last.
    ~KorvWrapSABufferPtr();

    // Binds both and acquires the World Suite on hosts from 12.12 on when none is held.
    void setAE(PF_InData* inData, PF_OutData* outData);
    // Binds both and nothing else.
    void rebind(PF_InData* inData, PF_OutData* outData);
    // Frees any held world, then makes one of width x height: float through the World Suite
    // for 32 (hosts from 12.12 on with the suite), 8-bit for 8, 16-bit otherwise. Returns 0 or
    // the host's error (PF_Err_OUT_OF_MEMORY when the record cannot be had,
    // PF_Err_BAD_CALLBACK_PARAM without in-data or callback); after an error `world` holds
    // a record without pixels, freed by the next create or freeImage.
    PF_Err create(int width, int height, int depth);
    // Disposes of the held world by the route that made it and frees the record.
    void freeImage();

    PF_LayerDef* world = nullptr;
    int32_t depth = 0;  // 8, 16 or 32; 0 before the first create
    PF_InData* inData = nullptr;
    PF_OutData* outData = nullptr;
    PF_WorldSuite2* worldSuite = nullptr;
    bool ownsWorld = false;
};

inline constexpr int kKorvHistogramBins = 32769;

// The effect's sequence data, built in place in a host handle.
struct KORVANTA_DATA {
    // Builds the keyer, the cached-frame holder bound to nothing, and the identity alpha
    // levels. The effect then calls InitKorvantaData and SetupAEvars on the keyer.
    KORVANTA_DATA();
    KORVANTA_DATA(const KORVANTA_DATA&) = delete;
    KORVANTA_DATA& operator=(const KORVANTA_DATA&) = delete;
    // Destroys workingWorld, cachedFrame, then keyer. Call rebind first.
    ~KORVANTA_DATA() = default;

    // Binds the keyer and both held worlds to this command's in-data and out-data.
    void rebind(PF_InData* inData, PF_OutData* outData);

    KorvWrapSA keyer;
    KorvWrapSABufferPtr cachedFrame{nullptr, nullptr};
    // The render's working world (the input's copy that deartifacting and the post-key stages
    // work on), kept between renders of the sequence and remade when its size or depth changes.
    KorvWrapSABufferPtr workingWorld{nullptr, nullptr};
    // The effect's own fields, listed here for the layout.
    int32_t sampleArea[4] = {1, 1, 1, 1};  // downsample x num, den, y num, den of the last render
    bool dragging = false;
    bool renderedDuringDrag = false;
    uint32_t alphaHistogram[kKorvHistogramBins] = {};
    int32_t histogramLimit = 0;
    bool histogramIs16Bit = false;
    TWS::Gamma alphaLevels;
    // The keyer state of this instance's last sampling step, for a host that restores it
    // through parameter supervision; valid only once a stroke has made it.
    KorvantaData lastStroke{};
    bool lastStrokeValid = false;
};
