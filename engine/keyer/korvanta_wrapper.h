// The keyer object: the one object through which the effect keys a frame and edits the key.
//
// It owns the three coefficient records (coef[0] the main key, coef[1] and coef[2] the hybrid
// matte's), the sample list and points, and the per-sequence render settings. It reads and
// writes host pixels only through its virtual row hooks, which a host subclass implements;
// everything here is host-neutral.
//
// Row buffers handed to the hooks hold pixeli (8 bytes a pixel, channels 0..65535) for a
// 16-bit render and pixelf (16 bytes a pixel, channels on 0..65535) when isFloat() is true.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/keyer/korvanta_data.h"
#include "engine/model/fixcoef.h"
#include "engine/model/pixels.h"
#include "engine/model/tune_axis.h"
#include "platform/sdk/pf_types.h"

inline constexpr int kKorvMaxSamples = 50000;

// View codes of viewMode and secondView.
enum KorvView : int32_t {
    kKorvViewComp = 0,
    kKorvViewMatte = 1,
    kKorvViewForeground = 2,
    kKorvViewBackground = 3,
    kKorvViewProcessedForeground = 4,
    kKorvViewAdjustLightForeground = 5,
    kKorvViewHybridMatte = 6,
    kKorvViewNoSplit = 8,  // secondView only: no split screen
};

// Steps of SamplePixel.
enum KorvantaSampleType : int32_t {
    kKorvSampleRestart = 0,  // the list becomes this one sample
    kKorvSampleAppend = 1,   // append, unless the list already holds kKorvMaxSamples
    kKorvSampleApply = 2,    // apply the list with currentTool (the pixel is not used)
    kKorvSampleClear = 3,    // every entry zero, count 0
};

// What one render sets on the keyer, already in the keyer's units (applyRenderSettings).
struct KorvRenderSettings {
    int32_t originX = 0, originY = 0;  // the region keyed, in host frame coordinates
    int32_t width = 0, height = 0;
    int32_t grainLevel = 0;  // 0 none .. 3 large
    int32_t grainPercent = 0;
    int32_t defocusRadiusX = 0, defocusRadiusY = 0;
    bool defocusInward = false;
    float defocusShrink = 0.0f;  // fraction
    long edgeMode = 1;           // as BackColor takes it
    PF_Pixel replacement = {0, 0, 0, 0};
    int32_t viewMode = kKorvViewComp;
    int32_t secondView = kKorvViewNoSplit;
    PF_Pixel baseColour = {0, 0, 0, 0};  // all of R, G, B 0: none
    bool adjustLighting = false;
    int32_t lightThreshold = 0;
    float hybridBlur = 20.0f, hybridErode = 0.5f;
    bool hybridOn = false;
};

class KorvantaWrapper {
  public:
    // Sets the defaults and builds the process-wide axis and face tables. The records are not
    // set: the owner calls InitKorvantaData right after.
    KorvantaWrapper();
    // Copies the key, samples and render settings; the copy starts with no sample points, no
    // view buffer, engine variant and grain 0 and the inward switch off.
    KorvantaWrapper(const KorvantaWrapper& other);
    KorvantaWrapper& operator=(const KorvantaWrapper&) = delete;
    // Frees an owned view buffer.
    virtual ~KorvantaWrapper();

    // True to go on; the base version always answers true.
    virtual bool ProgressUpdate(int, int);
    // A locked block of `size` bytes and, through `handle`, the handle that frees it; null
    // (handle unspecified) on failure.
    virtual char* allocateBuffer(size_t size, char**& handle) = 0;
    // Frees a block from allocateBuffer.
    virtual void freeBuffer(char** handle) = 0;
    // Reads `count` source pixels of host row `row` from column `x` into `buffer` (row type
    // as in the file comment); returns `buffer`.
    virtual void* getFgdBuf(void* buffer, int row, int x, int count) = 0;
    // The same from the background layer.
    virtual void* getBgdBuf(void* buffer, int row, int x, int count) = 0;
    // Writes `count` result pixels to host row `row` from column `x`.
    virtual void putCompBuf(void* buffer, int row, int x, int count) = 0;
    // Keys the region in 16-bit, respectively float, pixels. 1 when the region was keyed and
    // written back, or needed no key; 0 when a buffer could not be had, the region is too
    // large to address, a stage failed or is not available: the host's output is then not
    // written (for the float render: a failed matte defocus still writes the keyed rows). A key
    // that makes each pixel from its own source pixel (korv_key_is_pointwise, no hybrid matte,
    // no matte defocus) is read, keyed and written a band of rows at a time; a band that fails
    // leaves the bands before it written.
    virtual unsigned char DoRender(unsigned char, unsigned char);
    virtual unsigned char DoRender_Float(unsigned char, unsigned char);
    virtual void PreRender() = 0;
    virtual void PostRender() = 0;
    // The output is 32-bit float.
    virtual bool isFloat() = 0;
    // One render: PreRender, DoRender_Float or DoRender, PostRender, then frees a plate left
    // by processAdjustLighting. Exceptions of PreRender and PostRender pass through.
    virtual unsigned char ApplyKorvanta(unsigned char u1, unsigned char u2);
    // A background layer is bound.
    virtual bool hasValidBgInput() const = 0;
    // The render's working blocks (its source, background and output rows, and the float
    // matte defocus's 16-bit frame) come from allocateBuffer. A subclass that answers true
    // keeps them from one render to the next while their sizes stay the same: a render that
    // needs another size, or none, frees the old block, and a render that fails frees them
    // all. Such a subclass frees what is kept with releaseRenderBuffers while its freeBuffer
    // can still reach the memory's owner, at the latest in its own destructor (the base
    // destructor cannot call freeBuffer). The base answers false: every block is freed when
    // its render ends.
    virtual bool keepsRenderBuffers() const { return false; }
    void releaseRenderBuffers() noexcept;
    // Slot `slot` (0..kKorvRenderSlots - 1) of this render: the kept block when it holds
    // `bytes`, else a new one (the old freed first); null when none can be had. Used once per
    // slot by a render, which ends with endRenderBuffers.
    char* renderBuffer(int slot, size_t bytes);
    // Ends a render's use of the slots: each slot the render did not use is freed, and every
    // slot when the render failed or the subclass keeps nothing.
    void endRenderBuffers(bool failed) noexcept;
    static constexpr int kKorvRenderSlots = 4;

    // False when a render has nothing to key: the Foreground or Background view without
    // another split view, or a region with a negative width or height.
    bool needsKey() const;

    // Render background: coef[0].back_color = color x 257; the flag word from the mode
    // (1 -> replace_complement, 2 -> replace_color, 3 -> 0, other -> replace_complement), only
    // the key's generated_geometry bit kept (it names how the radii are numbered); both copied
    // into coef[1] and coef[2].
    void BackColor(long mode, const PF_Pixel& color);
    // Model choice and grain settings into the three records.
    void setupLibkorv40();
    // A render's settings, in the order they depend on each other: the region, grain, defocus
    // and views; the render background (BackColor, which rewrites the flag word); a base colour
    // that differs from the key's backing in its high bytes re-keys the records from it
    // (only while no tool is armed) and the records so keyed are stored into *rekeyed; then
    // adjust lighting into the flag word, copied to all three records, and the hybrid matte,
    // off while the key has no backing colour. True when the base colour re-keyed the records
    // (*rekeyed written; rekeyed may be null).
    bool applyRenderSettings(const KorvRenderSettings& s, KorvantaData* rekeyed);

    // A preview frame of frameWidth x frameHeight read from (0, 0): the hybrid matte, or the
    // adjust-lighting simulated foreground. The caller owns it and gives it back through
    // clearProcessView; widthOut = frameWidth. Null (widthOut 0) when the frame cannot be had
    // or the stage failed: the caller then skips the preview.
    pixeli* processView(bool hybrid, int& widthOut);
    // Frees a preview frame, or the owned view buffer when given that.
    void clearProcessView(pixeli* buffer);
    // Replaces the source of the next render by a simulated adjust-lighting plate. When the
    // plate cannot be made the next render reads the host layer as usual.
    void processAdjustLighting(bool background);
    // Keys one row with coef[0]; `second` and `third` are not read. Every scanlineStep-th
    // pixel is keyed fully (a step of 0 or less keys every pixel). Nothing for count < 1.
    // Returns 1; 0 when the key could not be prepared (its model object could not be made).
    int processScanline(pixeli* in, pixeli* second, pixeli* third, pixeli* out, int count);
    // The 16-bit matte defocus on the alpha of a float frame whose alpha lies on 0..65535
    // (`range` is not used; alphas outside it are limited, NaN counts as 0). 1 done; 0 when
    // no working buffer could be had or the defocus failed, the frame as it was then.
    int doDefocusMask_float_via16(float range, pixelf* image, int width, int height, int radius,
                                  int inward, float shrink);

    // The three records reset to the default key.
    void InitKorvantaData();

    // The automatic key and the smart backing selection (korvanta_wrapper_auto.cpp).
    // With smartSelectBG, the histogram key's foreground passes on coef[0] around its own
    // backing colour: 1 when pixels were selected, 0 when none (or smartSelectBG is off),
    // -1 for a null image with pixels or a negative size.
    int DoSmartSelectBG(pixeli* image, int width, int height);
    // The automatic key on coef[0], coef[1] (matte pass off) and coef[2] (matte pass on), from
    // one detection of the frame. kKorvAutoOk, or a status of engine/model/auto_key.h with
    // every record exactly as it was (kKorvAutoNoBacking: "no backing found"); the text for
    // the user is korv_auto_status_text(result).
    int auto_compute(pixeli* image, int width, int height, float bgWiden, float fgWiden);

    // The sample list and the sample points (engine/pipeline/korvanta_wrapper_samples.cpp).
    // One step of the sample list; other step values do nothing.
    void SamplePixel(KorvantaSampleType type, pixeli& sample);
    // Copies fgdPixSample to `out`; with `refresh` its R, G, B first become coef[0]'s backing
    // colour, truncated.
    void GetFgdPixSample(pixeli* out, bool refresh);
    // A point with both coordinates equal is in the list.
    bool Found_SamplePoint(const PF_Point& point) const;
    void Add_SamplePoint(const PF_Point& point);
    // The point at `index`, or the first one when `index` is at or past the end (the list must
    // not be empty).
    const PF_Point* Get_SamplePoint(unsigned int index) const;
    unsigned int Count_SamplePoints() const;
    void Clear_SamplePoints();

    // ---- fine tuning and the backing sample (korvanta_wrapper_tune.cpp) -------------------
    // Reads the source pixel at column x of row y (a float source limited to 0..65535, NaN to
    // 0, and truncated) and runs SamplePixel(type, that pixel). 1; 0 with nothing done for a
    // point outside the frame of frameWidth x frameHeight.
    int SamplePixel(KorvantaSampleType type, int x, int y);
    // R, G, B of fgdPixSample = the average of the list (64-bit sums, truncated); alpha kept.
    // Nothing for an empty list. (korvanta_wrapper_samples.cpp)
    void AverageSamples();
    // Fine Tuning: the face of the sample average on coef[0]. 0 for an empty list (nothing
    // changes), else the two-argument form's result.
    int RegistTuneaxis();
    // Registers the colour's face on `record` (its axes, weights and three shells' radii, and
    // the models' slider references, kept in tuneFace). 1; otherwise the previous face stays
    // and korvanta_registtuneaxis's negative result is returned.
    int RegistTuneaxis(pixeli& colour, fixcoef* record);
    // Sliders: `value` is the wanted weighted radius on the tune face (the effect passes
    // 2 x 65535 x the slider fraction). modify_in runs on coef[0], coef[1]; modify_mid on all
    // three; modify_out on coef[0], coef[2]. The one-record forms set the shell's three face
    // radii so that getAve gives `value` back (each at least 1.0), repair the nesting, and
    // move the RT+ and RT thresholds from this keyer's own registration by the slider's
    // distance from the registered position. Nothing before a face is registered, nor for a
    // NaN value.
    void modify_in(float value);
    void modify_mid(float value);
    void modify_out(float value);
    void modify_in(float value, fixcoef* record);
    void modify_mid(float value, fixcoef* record);
    void modify_out(float value, fixcoef* record);
    // Weighted radius of the record's inner, middle, outer shell on the tune face, truncated
    // (limited to the int range); 0 while no face is registered.
    int32_t getAve_in(const fixcoef* record) const;
    int32_t getAve_mid(const fixcoef* record) const;
    int32_t getAve_out(const fixcoef* record) const;
    // fgdPixSample = pixel; with `apply`, setcentercolor with it on coef[0], coef[1], coef[2].
    void SetFgdPixSample(const pixeli& pixel, bool apply);
    // The engine's face and model references as registered by this keyer.
    KorvTuneFace tuneFace = {};

    // Block <-> records. store writes the header fields and the first three tables from `a`,
    // the next three from `b`, the last three from `c`; bytes 24..35 are left as they are.
    static void storeKorvantaData(KorvantaData* block, const fixcoef* a, const fixcoef* b,
                                  const fixcoef* c);
    // Loads the block's header fields and first tables into `a` (its other fields kept); `b`
    // and `c` become copies of `a` with their own tables from the block.
    static void retrieveKorvantaData(fixcoef* a, fixcoef* b, fixcoef* c, const KorvantaData* block);
    void GetKorvantaData(KorvantaData* block) const;
    void SetKorvantaData(const KorvantaData* block);
    // 1 written, 0 failed (a previous file at `path` is then left as it was).
    int SaveSettingsToFile(const char* path);
    // 1 loaded (and rendered once), 0 refused or unreadable with the records unchanged.
    int LoadSettingsFromFile(const char* path);
    // One version-5 KEYp layer of `key` (engine/model/keyp.h, keyp_save_keyer / _load_keyer):
    // 1, 255 cannot open, 254 failed (the key is then as it was).
    int saveKEYp(const char* path, const fixcoef* key);
    int loadKEYp(const char* path, fixcoef* key);

    // ---- data, in this order ------------------------------------------------------------
    pixeli samples[kKorvMaxSamples] = {};
    int32_t sampleCount = 0;
    pixeli fgdPixSample = {0, 0, 0, 0};
    int32_t tuneAxisSet = 0;
    int32_t currentTool = 0;
    int32_t viewMode = kKorvViewComp;
    int32_t secondView = kKorvViewNoSplit;
    int32_t tuneAxis[3] = {0, 0, 0};
    float tuneWeight[3] = {0, 0, 0};
    float tuneInner[3] = {0, 0, 0};
    float tuneMid[3] = {0, 0, 0};
    float tuneOuter[3] = {0, 0, 0};
    int32_t width = 0;  // region keyed by a render, at originX, originY of the host frame
    int32_t height = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    int32_t frameWidth = 0;  // whole frame read by the previews, and rows of viewBuffer
    int32_t frameHeight = 0;
    int32_t defocusRadiusX = 0;  // the radius passed to the matte defocus
    int32_t defocusRadiusY = 0;  // only decides whether the defocus runs
    float defocusShrink = 0.0f;
    fixcoef coef[3] = {};  // zeroed so that no pointer in them is ever garbage
    int32_t scanlineStep = 0;
    bool defocusInward = false;
    std::vector<PF_Point> samplePoints;
    int32_t engineVariant = 0;  // 0 three-shell model, 1 RT, 2 RT+
    int32_t grainLevel = 0;     // 0 none .. 3 large
    int32_t grainPercent = 0;
    bool smartSelectBG = true;
    bool ownsViewBuffer = false;
    // A whole frame of frameWidth x frameHeight from the process heap; while set, the host
    // subclass reads source rows from it instead of the host layer.
    pixeli* viewBuffer = nullptr;
    int32_t viewBufferWidth = 0;
    int32_t viewBufferHeight = 0;
    bool hybridOn = false;
    float hybridBlur = 20.0f;  // passed truncated to an integer
    float hybridErode = 0.5f;
    // Why the last DoRender or DoRender_Float gave 0: kKorvErrNoMemory (a buffer could not be
    // had), kKorvErrTooLarge, kKorvErrUnavailable (a stage not part of this build: the hybrid
    // matte, adjust lighting), kKorvErrArgs (a bound layer without pixels), kKorvErrStage
    // (a stage failed or threw); kKorvOk after a render that gave 1.
    int32_t renderError = 1;

  private:
    struct RenderBlock {
        char* block = nullptr;
        char** handle = nullptr;
        size_t bytes = 0;
        bool used = false;  // by the render under way
    };
    // Never copied: a copy starts with none.
    RenderBlock renderBlocks[kKorvRenderSlots] = {};
    void freeRenderBlock(RenderBlock& b) noexcept;

    // Reads the whole frame into a new heap frame (R, G, B and, when `withAlpha`, A); null
    // when it cannot be had. Owned by the object until handed out.
    pixeli* readViewFrame(bool withAlpha);
    void dropOwnedViewBuffer() noexcept;
};
