#include "plugin/Render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "engine/adapter/korv_wrap_sa.h"
#include "engine/model/runtime.h"
#include "framework/HostHandles.h"
#include "framework/ImageProc.h"
#include "framework/ParameterDef.h"
#include "lib/QVLib/AE/AEPixelBuffer.h"
#include "lib/QVLib/DeartifacterQV.h"
#include "platform/records/Gamma.h"
#include "platform/sdk/aefx_suites.h"
#include "plugin/ArbData.h"
#include "plugin/Globals.h"
#include "plugin/Korvanta.h"
#include "plugin/ParamTable.h"
#include "plugin/PostKey.h"
#include "plugin/Views.h"

namespace korv {
namespace {

// The engine's temporaries come from the global allocation operators.
void* korvAllocate(size_t bytes) {
    return ::operator new(bytes);
}
void korvRelease(void* p) {
    ::operator delete(p);
}
const korv_alloc_table korv_cb = {korvAllocate, korvRelease};

// ---- settings --------------------------------------------------------------------------------

// Every parameter the render reads, converted once.
struct RenderSettings {
    bool smartSample = false;
    int deartMode = 1;
    double deartStrength = 1.0;  // fraction
    int view = 1;
    int defocusRadius = 0;
    bool inwardDefocus = false;
    float shrink = 0.0f;
    long edgeMode = 1;
    PF_Pixel replacement{};
    bool split = false;
    int right = 1;
    int grainType = 0;
    int grainAmount = 0;
    PF_Pixel baseColor{};
    bool adjustLight = false;
    int32_t lightStrength = 0;
    float hybridBlur = 0.0f, hybridErode = 0.0f;
    bool hybridOn = false;
    TWS::Gamma levels;
    float amount = 0.5f;  // split position, fraction
};

// v limited to the int32 range before it becomes an integer (NaN to 0).
int32_t toInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

// Fixed slider value / 65536 + 0.5, rounded down.
int roundedFixed(const TWS::ParameterDef& def, int index) {
    return toInt(std::floor(def.GetFloatValue(index, true) + 0.5));
}

RenderSettings readSettings(const TWS::ParameterDef& def, const TWS::ParamMap& map) {
    const auto at = [&map](int id) { return map.getParamIndex(id); };
    RenderSettings s;
    s.smartSample = def.GetBoolValue(at(pid::SmartSample));
    s.deartMode = def.GetMenuValue(at(pid::DeartMode));
    s.deartStrength = def.GetFloatValue(at(pid::DeartStrength), false) / 100.0;
    s.view = def.GetMenuValue(at(pid::View));
    s.defocusRadius = roundedFixed(def, at(pid::DefocusMatte));
    s.inwardDefocus = def.GetBoolValue(at(pid::InwardDefocus));
    s.shrink = float(def.GetFloatValue(at(pid::ShrinkMatte), false) / 100.0);
    s.edgeMode = long(def.GetMenuValue(at(pid::EdgeColorReplace)));
    s.replacement = def.GetPFColor(at(pid::ReplacementColor));
    s.split = def.GetBoolValue(at(pid::SplitScreen));
    s.right = def.GetMenuValue(at(pid::Right));
    s.grainType = def.GetMenuValue(at(pid::GrainType)) - 1;
    s.grainAmount = roundedFixed(def, at(pid::GrainAmount));
    s.baseColor = def.GetPFColor(at(pid::BaseColorSample));
    s.adjustLight = def.GetBoolValue(at(pid::AdjustLight));
    s.lightStrength = toInt(double(toInt(def.GetFloatValue(at(pid::LightStrength), true))) * 255.0);
    s.hybridBlur = float(def.GetFloatValue(at(pid::HybridBlur), false));
    s.hybridErode = float(def.GetFloatValue(at(pid::HybridErode), false));
    s.hybridOn = def.GetBoolValue(at(pid::HybridOn));
    s.levels.inputBlack = def.GetFloatValue(at(pid::InputBlack), false) * 0.01;
    s.levels.inputWhite = def.GetFloatValue(at(pid::InputWhite), false) * 0.01;
    s.levels.gamma = def.GetFloatValue(at(pid::Gamma), false);
    s.levels.outputBlack = def.GetFloatValue(at(pid::OutputBlack), false) * 0.01;
    s.levels.outputWhite = def.GetFloatValue(at(pid::OutputWhite), false) * 0.01;
    s.amount = float(def.GetFloatValue(at(pid::Amount), false) * 0.01);
    return s;
}

bool isView(int value, ViewKind k) {
    return value == int(k);
}

// The keyer writes nothing for a frame that shows only the source or nothing at all.
bool keySkipped(const KorvantaWrapper& keyer) {
    const int v = keyer.viewMode, s = keyer.secondView;
    return (v == kKorvViewForeground && (s == kKorvViewForeground || s == kKorvViewNoSplit)) ||
           (v == kKorvViewBackground && (s == kKorvViewBackground || s == kKorvViewNoSplit));
}

bool sameRect(const PF_LRect& a, const PF_LRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool zeroRect(const PF_LRect& r) {
    return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
}

double ratio(const PF_RationalScale& s) {
    return double(s.num) / double(s.den);
}

PF_Err copyWorld(PF_InData* in_data, PF_LayerDef* from, PF_LayerDef* to) {
    const PF_UtilCallbacks* u = in_data->utils;
    if (u == nullptr || u->copy == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return u->copy(in_data->effect_ref, from, to, nullptr, nullptr);
}

bool isDeep(const PF_LayerDef* world) {
    return (world->world_flags & PF_WorldFlag_DEEP) != 0;
}

// ---- the working worlds ---------------------------------------------------------------------

struct KeyPair {
    PF_LayerDef* source;
    PF_LayerDef* destination;
};

// Deartifacting: the output becomes the key source, A the destination. Without it, or when
// it fails with anything but a host error, A is the source and the output the destination.
KeyPair deartifact(PF_InData* in_data, PF_OutData* out_data, QVContext& context,
                   const RenderSettings& s, PF_LayerDef* a, PF_LayerDef* output) {
    if (s.deartMode <= 1) return {a, output};
    try {
        const std::unique_ptr<QVLib::PixelBuffer> dst =
            QVLib::MakeAEPixelBuffer(in_data, out_data, output);
        const std::unique_ptr<QVLib::PixelBuffer> src =
            QVLib::MakeAEPixelBuffer(in_data, out_data, a);
        QVLib::Deartifacter(context, *dst, *src, QVLib::DA_ColorMode(s.deartMode - 2),
                            float(s.deartStrength), false, QVLib::kDATestNormal);
    } catch (int) {
        throw;
    } catch (...) {
        std::puts("Deartifact error");
        return {a, output};
    }
    return {output, a};
}

// The key rectangle: the in-data's extent, or the destination's when the in-data gives none.
// A rectangle other than the destination's clears the destination's first, so that nothing
// outside the keyed part keeps old pixels.
PF_Err keyExtent(PF_InData* in_data, PF_LayerDef* destination, PF_LRect* extent) {
    *extent = in_data->extent_hint;
    if (zeroRect(*extent)) {
        *extent = destination->extent_hint;
        return PF_Err_NONE;
    }
    if (sameRect(*extent, destination->extent_hint)) return PF_Err_NONE;
    const PF_UtilCallbacks* u = in_data->utils;
    if (u == nullptr || u->fill == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return u->fill(in_data->effect_ref, nullptr, &destination->extent_hint, destination);
}

// The cached frame the custom UI samples from, remade only when its size or depth changed.
PF_Err refreshCachedFrame(PF_InData* in_data, PF_OutData* out_data, KORVANTA_DATA& data,
                          PF_LayerDef* source, int bits) {
    KorvWrapSABufferPtr& cache = data.cachedFrame;
    cache.setAE(in_data, out_data);
    const PF_LayerDef* w = cache.world;
    if (!(w && w->data && w->width == source->width && w->height == source->height &&
          cache.depth == bits)) {
        cache.freeImage();
        cache.setAE(in_data, out_data);
        if (const PF_Err err = cache.create(source->width, source->height, bits)) return err;
    }
    if (const PF_Err err = copyWorld(in_data, source, cache.world)) return err;
    data.sampleArea[0] = in_data->downsample_x.num;
    data.sampleArea[1] = int32_t(in_data->downsample_x.den);
    data.sampleArea[2] = in_data->downsample_y.num;
    data.sampleArea[3] = int32_t(in_data->downsample_y.den);
    return PF_Err_NONE;
}

// The keyer's settings for this frame, after the keyer state is loaded.
void configureKeyer(KorvWrapSA& keyer, const PF_InData* in_data, const RenderSettings& s,
                    const PF_LRect& extent) {
    keyer.engineVariant = 0;
    keyer.grainLevel = s.grainType;
    keyer.grainPercent = s.grainAmount;
    keyer.defocusInward = s.inwardDefocus;
    keyer.defocusRadiusX = toInt(ratio(in_data->downsample_x) * double(s.defocusRadius));
    keyer.defocusRadiusY = toInt(double(s.defocusRadius) * ratio(in_data->downsample_y));
    keyer.defocusShrink = s.shrink;
    keyer.originX = extent.left;
    keyer.originY = extent.top;
    keyer.width = keyer.frameWidth = extent.right - extent.left;
    keyer.height = keyer.frameHeight = extent.bottom - extent.top;
    keyer.BackColor(s.edgeMode, s.replacement);
    keyer.viewMode = s.view - 1;
    keyer.secondView = s.split ? s.right - 1 : kKorvViewNoSplit;
}

void setKeyerOptions(KorvWrapSA& keyer, const RenderSettings& s) {
    fixcoef* c = keyer.coef;
    if (s.adjustLight)
        c[0].flag |= fixcoef_flag::adjust_lighting;
    else
        c[0].flag &= ~fixcoef_flag::adjust_lighting;
    c[1].flag = c[2].flag = c[0].flag;
    for (int i = 0; i < 3; ++i) c[i].adjust_threshold = s.lightStrength;
    keyer.hybridBlur = s.hybridBlur;
    keyer.hybridErode = s.hybridErode;
    keyer.hybridOn = s.hybridOn;
    // No backing colour yet: nothing for a hybrid matte to key.
    if (c[0].center[0] == 0.0f && c[0].center[1] == 0.0f && c[0].center[2] == 0.0f)
        keyer.hybridOn = false;
}

// A backing colour given through "Base Color Sample" becomes the key's, once: a colour whose
// high bytes already equal the key's backing is not applied again, so that the state is not
// rewritten on every render. Only all three channels 0 mean "no colour": pure green (0, 255, 0)
// is a backing like any other.
void applyBaseColour(KorvWrapSA& keyer, const PF_Pixel& c, KORVANTA_ARB_DATA& state) {
    if (keyer.currentTool != 0) return;
    if (c.red == 0 && c.green == 0 && c.blue == 0) return;
    pixeli sample{0, 0, 0, 0};
    keyer.GetFgdPixSample(&sample, true);
    if ((sample.r >> 8) == c.red && (sample.g >> 8) == c.green && (sample.b >> 8) == c.blue) return;
    sample.r = uint16_t(c.red * 257);
    sample.g = uint16_t(c.green * 257);
    sample.b = uint16_t(c.blue * 257);
    keyer.SamplePixel(kKorvSampleRestart, sample);
    keyer.SamplePixel(kKorvSampleApply, sample);
    keyer.GetKorvantaData(&state.block);
}

// Whether the keyer state still is the default one (no key made yet). The comparison ignores
// what only the view and the custom UI own.
PF_Err keyIsUnset(PF_InData* in_data, PF_OutData* out_data, const KORVANTA_ARB_DATA& state,
                  int view, bool* unset) {
    PF_Handle h = nullptr;
    if (const PF_Err err = CreateDefaultArb(in_data, out_data, &h)) return err;
    PF_ArbCompareResult result = PF_ArbCompare_NOT_EQUAL;
    PF_Err err = PF_Err_OUT_OF_MEMORY;
    {
        TWS::KorvantaGetAndLockHandle<KORVANTA_ARB_DATA> fresh(in_data, h);
        if (fresh) {
            fresh->currentTool = state.currentTool;
            fresh->secondWord = uint16_t(view);
            fresh->fineTuningArmed = state.fineTuningArmed;
            err = CompareArbNoLock(in_data, out_data, &state, fresh.get(), &result);
        }
    }
    TWS::DisposeHostHandle(in_data, h);
    *unset = err == PF_Err_NONE && result == PF_ArbCompare_EQUAL;
    return err;
}

void fillOpaque(PF_InData* in_data, PF_LayerDef* world, bool isFloat, bool matte) {
    if (isFloat)
        FillAlphaOpaqueF(in_data, world, matte);
    else if (isDeep(world))
        FillAlphaOpaque16(in_data, world, matte);
    else
        FillAlphaOpaque8(in_data, world, matte);
}

// Float alpha v (1.0 full) as an 8-bit histogram bin.
int floatBin(float v) {
    const double b = double(v) * 255.0;
    if (!(b > 0.0)) return 0;
    if (b >= 255.0) return 255;
    return int(b);
}

// The alpha histogram of the key destination, counted only from pixels this call wrote.
void countHistogram(KORVANTA_DATA& data, PF_LayerDef* world, bool isFloat, bool written) {
    std::fill(std::begin(data.alphaHistogram), std::end(data.alphaHistogram), 0u);
    data.histogramIs16Bit = !isFloat && isDeep(world);
    if (!written || world->data == nullptr) return;
    if (isFloat) {
        if (world->width <= 0 || world->height <= 0 ||
            size_t(world->rowbytes) < size_t(world->width) * sizeof(PF_PixelFloat))
            return;
        for (A_long y = 0; y < world->height; ++y) {
            const auto* p = reinterpret_cast<const PF_PixelFloat*>(
                reinterpret_cast<const unsigned char*>(world->data) +
                size_t(y) * size_t(world->rowbytes));
            // Runs of one bin are counted in a register and added once; a value equal to the
            // one before has its bin.
            float lastValue = p[0].alpha;
            int last = floatBin(lastValue);
            uint32_t run = 1;
            for (A_long x = 1; x < world->width; ++x) {
                if (p[x].alpha == lastValue) {
                    ++run;
                    continue;
                }
                lastValue = p[x].alpha;
                const int b = floatBin(lastValue);
                if (b == last) {
                    ++run;
                    continue;
                }
                data.alphaHistogram[last] += run;
                last = b;
                run = 1;
            }
            data.alphaHistogram[last] += run;
        }
    } else if (data.histogramIs16Bit) {
        TWS::AEImageBuffer<unsigned short> buffer(*world);
        TWS::AEImageProc<unsigned short>().histogramLUT(buffer, nullptr, nullptr, nullptr,
                                                        data.alphaHistogram);
    } else {
        TWS::AEImageBuffer<unsigned char> buffer(*world);
        TWS::AEImageProc<unsigned char>().histogramLUT(buffer, nullptr, nullptr, nullptr,
                                                       data.alphaHistogram);
    }
}

template <class T>
void applyLevelsTable(PF_LayerDef* world, const TWS::Gamma& levels) {
    const TWS::AEImageProc<T> proc;
    std::vector<T> table(size_t(proc.baseTypeMax()) + 1, T(0));
    proc.alphaGammaLUT(levels, table.data(), false);
    TWS::AEImageBuffer<T> buffer(*world);
    proc.applyAlphaLUT(buffer, table.data());
}

PF_Err applyLevels(PF_InData* in_data, PF_OutData* out_data, PF_LayerDef* world, bool isFloat,
                   TWS::Gamma& levels) {
    if (levels == TWS::Gamma{}) return PF_Err_NONE;
    if (!isFloat) {
        if (isDeep(world))
            applyLevelsTable<unsigned short>(world, levels);
        else
            applyLevelsTable<unsigned char>(world, levels);
        return PF_Err_NONE;
    }
    if (korv_host_version(in_data) <= 1211) return PF_Err_NONE;
    void* s = nullptr;
    if (const PF_Err err =
            AEFX_AcquireSuite(in_data, out_data, kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1,
                              "Couldn't load kPFIterateFloatSuite.", &s))
        return err;
    PF_Err result = PF_Err_NONE;
    try {
        result = static_cast<PF_iterateFloatSuite1*>(s)->iterate(
            in_data, 0, world->extent_hint.bottom - world->extent_hint.top, world, nullptr, &levels,
            alphaGamma_funcF, world);
    } catch (...) {
        result = kRenderStageThrew;
    }
    AEFX_ReleaseSuite(in_data, out_data, kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1,
                      "Couldn't release kPFIterateFloatSuite.");
    return result;
}

PF_Err renderLocked(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef** params,
                    PF_LayerDef* output, KORVANTA_DATA& data, LockedGlobals& globals) {
    const TWS::ParamMap& map = globals.paramMap();
    TWS::KorvantaGetAndLockHandle<KORVANTA_ARB_DATA> state(
        in_data, TWS::ParameterDef(in_data, params).GetArbData(map.getParamIndex(pid::Select)));
    if (!state || TWS::HostHandleSize(in_data, state.handle()) != sizeof(KORVANTA_ARB_DATA))
        return PF_Err_INTERNAL_STRUCT_DAMAGED;

    if (data.dragging && !globals->whileSampling) {
        data.renderedDuringDrag = true;
        globals->whileSampling = 1;
    }

    const TWS::ParameterDef def(in_data, params);
    const RenderSettings s = readSettings(def, map);
    PF_LayerDef* input = &params[0]->u.ld;
    KorvWrapSA& keyer = data.keyer;
    keyer.SetupAEvars(input, output, in_data, out_data, nullptr);
    // The working worlds end with this call: the keyer keeps no pointer to them.
    struct Unbind {
        KorvWrapSA& keyer;
        PF_InData* in;
        PF_OutData* out;
        ~Unbind() { keyer.SetupAEvars(nullptr, nullptr, in, out, nullptr); }
    } unbind{keyer, in_data, out_data};
    const bool isFloat = keyer.isFloat();
    const int bits = keyer.getNumBits();

    KorvWrapSABufferPtr a(in_data, out_data);
    if (const PF_Err err = a.create(output->width, output->height, bits)) return err;
    KorvWrapSABufferPtr b(in_data, out_data);
    if (const PF_Err err = copyWorld(in_data, input, a.world)) return err;

    QVContext context(in_data);
    keyer.smartSelectBG = s.smartSample;
    const KeyPair pair = deartifact(in_data, out_data, context, s, a.world, output);
    const bool deartifacted = pair.source == output;

    PF_LRect extent{};
    if (const PF_Err err = keyExtent(in_data, pair.destination, &extent)) return err;
    if (const PF_Err err = refreshCachedFrame(in_data, out_data, data, pair.source, bits))
        return err;

    std::unique_ptr<LayerCheckout> background;
    if (s.edgeMode == int(EdgeReplaceChoice::BgDefocus)) {
        background =
            std::make_unique<LayerCheckout>(map.getParamIndex(pid::BgDefocusLayer), in_data);
        if (!background->present()) background.reset();
    }
    keyer.SetupAEvars(pair.source, pair.destination, in_data, out_data,
                      background ? background->layer() : nullptr);
    keyer.SetKorvantaData(&state->block);
    configureKeyer(keyer, in_data, s, extent);

    if (isView(s.view, ViewKind::Foreground) ||
        (s.split && isView(s.right, ViewKind::Foreground))) {
        if (const PF_Err err = b.create(output->width, output->height, bits)) return err;
        if (const PF_Err err = copyWorld(in_data, pair.source, b.world)) return err;
    }

    applyBaseColour(keyer, s.baseColor, *state);
    korvanta_memory_funcs_callback(&korv_cb);
    setKeyerOptions(keyer, s);

    const bool keyed = keyer.ApplyKorvanta(1, 0) != 0;
    background.reset();
    if (!keyed) return kRenderKeyFailed;
    bool written = deartifacted || !keySkipped(keyer);

    bool unset = false;
    if (const PF_Err err = keyIsUnset(in_data, out_data, *state, s.view, &unset)) return err;
    if (unset) {
        fillOpaque(in_data, pair.destination, isFloat, isView(s.view, ViewKind::Matte));
        written = true;
    }

    countHistogram(data, pair.destination, isFloat, written);
    out_data->out_flags |= PF_OutFlag_REFRESH_UI;

    data.alphaLevels = s.levels;
    if (const PF_Err err =
            applyLevels(in_data, out_data, pair.destination, isFloat, data.alphaLevels))
        return err;

    WorkingPair work{pair.destination, pair.source};
    if (!PostKeySkipped(s.view, s.split, s.right)) {
        if (const PF_Err err = RunPostKeyStages(in_data, out_data, params, map, context, work))
            return err;
    }
    PF_LayerDef* current = work.current;

    ViewPass pass;
    pass.current = current;
    pass.input = input;
    pass.foreground = b.world;
    pass.isFloat = isFloat;
    pass.split = s.split;
    pass.view = s.view;
    pass.right = s.right;
    pass.amount = s.amount;
    PF_Err result = RunViewPass(in_data, out_data, keyer, pass);

    if (current != output) {
        if (const PF_Err err = copyWorld(in_data, current, output)) result = err;
    }
    return result;
}

}  // namespace

// ---- LayerCheckout ----------------------------------------------------------------------------

LayerCheckout::LayerCheckout(int index, PF_InData* in_data) : in_data_(in_data) {
    if (in_data->inter.checkout_param == nullptr) throw int(PF_Err_BAD_CALLBACK_PARAM);
    const PF_Err err =
        in_data->inter.checkout_param(in_data->effect_ref, index, in_data->current_time,
                                      in_data->time_step, in_data->time_scale, &param_);
    if (err != PF_Err_NONE) throw int(err);
}

LayerCheckout::~LayerCheckout() {
    // Checked in whether or not the layer has pixels: the host counts every check-out.
    if (in_data_->inter.checkin_param != nullptr)
        in_data_->inter.checkin_param(in_data_->effect_ref, &param_);
}

// ---- Render -----------------------------------------------------------------------------------

PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef** params, PF_LayerDef* output) {
    if (params == nullptr || params[0] == nullptr || output == nullptr)
        return PF_Err_BAD_CALLBACK_PARAM;
    if (in_data->sequence_data == nullptr) {
        if (const PF_Err err = SequenceSetup(in_data, out_data)) return err;
    }
    LockedGlobals globals(in_data);
    PF_Handle h = in_data->sequence_data;
    if (TWS::HostHandleSize(in_data, h) != sizeof(KORVANTA_DATA))
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    TWS::KorvantaGetAndLockHandle<KORVANTA_DATA> data(in_data, h);
    if (!data) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    data->rebind(in_data, out_data);
    return renderLocked(in_data, out_data, params, output, *data, globals);
}

// ---- smart render ----------------------------------------------------------------------------

namespace {

constexpr A_long kWideRequest = 10000;

bool emptyRect(const PF_LRect& r) {
    return !(r.left < r.right && r.top < r.bottom);
}

// The parameter array the smart render builds: entries 1..n-1 checked out, each checked in
// and freed when the array ends.
class CheckedOutParams {
  public:
    CheckedOutParams(PF_InData* in_data, int count) : in_data_(in_data) {
        records_.reserve(size_t(count));
        for (int i = 0; i < count; ++i) records_.push_back(std::make_unique<PF_ParamDef>());
        for (auto& r : records_) pointers_.push_back(r.get());
        checkedOut_.assign(size_t(count), false);
    }
    ~CheckedOutParams() {
        for (size_t i = 0; i < records_.size(); ++i)
            if (checkedOut_[i])
                in_data_->inter.checkin_param(in_data_->effect_ref, records_[i].get());
    }
    CheckedOutParams(const CheckedOutParams&) = delete;
    CheckedOutParams& operator=(const CheckedOutParams&) = delete;

    PF_Err checkOutAll() {
        if (in_data_->inter.checkout_param == nullptr || in_data_->inter.checkin_param == nullptr)
            return PF_Err_BAD_CALLBACK_PARAM;
        for (size_t i = 1; i < records_.size(); ++i) {
            const PF_Err err = in_data_->inter.checkout_param(
                in_data_->effect_ref, PF_ParamIndex(i), in_data_->current_time, in_data_->time_step,
                in_data_->time_scale, records_[i].get());
            if (err != PF_Err_NONE) return err;
            checkedOut_[i] = true;
        }
        return PF_Err_NONE;
    }
    PF_ParamDef** array() { return pointers_.data(); }
    PF_ParamDef& input() { return *records_[0]; }

  private:
    PF_InData* in_data_;
    std::vector<std::unique_ptr<PF_ParamDef>> records_;
    std::vector<PF_ParamDef*> pointers_;
    std::vector<bool> checkedOut_;
};

// The depth of a world of the output's kind: the World Suite's pixel format on hosts above
// 12.11 (8 bits when the suite is missing), the deep flag on older ones.
int outputDepth(PF_InData* in_data, PF_OutData* out_data, const PF_LayerDef* output) {
    if (korv_host_version(in_data) <= 1211) return isDeep(output) ? 16 : 8;
    void* s = nullptr;
    if (AEFX_AcquireSuite(in_data, out_data, kPFWorldSuite, kPFWorldSuiteVersion2,
                          "Couldn't load kPFWorldSuite.", &s) != PF_Err_NONE)
        return 8;
    PF_PixelFormat format = PF_PixelFormat_INVALID;
    auto* suite = static_cast<PF_WorldSuite2*>(s);
    if (suite->PF_GetPixelFormat == nullptr ||
        suite->PF_GetPixelFormat(output, &format) != PF_Err_NONE)
        format = PF_PixelFormat_INVALID;
    AEFX_ReleaseSuite(in_data, out_data, kPFWorldSuite, kPFWorldSuiteVersion2,
                      "Couldn't release kPFWorldSuite.");
    return format == PF_PixelFormat_ARGB128 ? 32 : format == PF_PixelFormat_ARGB64 ? 16 : 8;
}

// Render through a world of the output's size holding the input at its origin.
PF_Err renderResized(PF_InData* in_data, PF_OutData* out_data, CheckedOutParams& params,
                     PF_LayerDef* input, PF_LayerDef* output) {
    KorvWrapSABufferPtr temp(in_data, out_data);
    const int depth = outputDepth(in_data, out_data, output);
    if (const PF_Err err = temp.create(output->width, output->height, depth)) return err;
    PF_Rect from{0, 0, input->width, input->height};
    PF_Rect to{input->origin_x, input->origin_y, input->origin_x + input->width,
               input->origin_y + input->height};
    const PF_UtilCallbacks* u = in_data->utils;
    if (u == nullptr || u->copy == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (const PF_Err err = u->copy(in_data->effect_ref, input, temp.world, &from, &to)) return err;
    params.input().u.ld = *temp.world;
    return Render(in_data, out_data, params.array(), output);
}

}  // namespace

PF_Err SmartPreRender(PF_InData* in_data, PF_OutData*, PF_ParamDef**, PF_LayerDef*,
                      PF_PreRenderExtra* extra) {
    if (extra == nullptr || extra->input == nullptr || extra->output == nullptr ||
        extra->cb == nullptr || extra->cb->checkout_layer == nullptr)
        return PF_Err_BAD_CALLBACK_PARAM;
    PF_RenderRequest request = extra->input->output_request;
    request.preserve_rgb_of_zero_alpha = true;
    request.field = PF_Field_FRAME;
    PF_LRect& r = request.rect;
    if (!emptyRect(r)) {
        r.left = std::min(r.left, -kWideRequest);
        r.top = std::min(r.top, -kWideRequest);
        r.right = std::max(r.right, kWideRequest);
        r.bottom = std::max(r.bottom, kWideRequest);
    } else {
        r = PF_LRect{-kWideRequest, -kWideRequest, kWideRequest, kWideRequest};
    }
    PF_CheckoutResult checkout{};
    const PF_Err err =
        extra->cb->checkout_layer(in_data->effect_ref, 0, 0, &request, in_data->current_time,
                                  in_data->time_step, in_data->time_scale, &checkout);
    // A failed check-out leaves the host's answer untouched: nothing was learnt about the layer.
    if (err != PF_Err_NONE) return err;

    const int32_t w = toInt(double(in_data->width) * ratio(in_data->downsample_x));
    const int32_t h = toInt(double(in_data->height) * ratio(in_data->downsample_y));
    const PF_LRect m = checkout.max_result_rect;
    PF_LRect answer = m;
    if (emptyRect(m))
        answer = PF_LRect{0, 0, w, h};
    else if (w >= 1 && h >= 1)
        answer = PF_LRect{std::min(m.left, 0), std::min(m.top, 0), std::max(m.right, w),
                          std::max(m.bottom, h)};
    extra->output->result_rect = answer;
    extra->output->max_result_rect = answer;
    extra->output->flags |= PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS;
    return PF_Err_NONE;
}

PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef**, PF_LayerDef*,
                   PF_SmartRenderExtra* extra) {
    if (extra == nullptr || extra->cb == nullptr || extra->cb->checkout_layer_pixels == nullptr ||
        extra->cb->checkout_output == nullptr)
        return PF_Err_BAD_CALLBACK_PARAM;
    const int count = LockedGlobals(in_data).paramMap().getCount();
    if (count < 1) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    auto params = std::make_unique<CheckedOutParams>(in_data, count);
    try {
        if (const PF_Err err = params->checkOutAll()) return err;
        PF_EffectWorld* input = nullptr;
        if (const PF_Err err = extra->cb->checkout_layer_pixels(in_data->effect_ref, 0, &input))
            return err;
        if (input == nullptr) {
            params.reset();
            PF_EffectWorld* output = nullptr;
            if (const PF_Err err = extra->cb->checkout_output(in_data->effect_ref, &output))
                return err;
            if (output != nullptr) {
                const PF_UtilCallbacks* u = in_data->utils;
                if (u == nullptr || u->fill == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
                return u->fill(in_data->effect_ref, nullptr, nullptr, output);
            }
            return PF_Err_NONE;
        }
        params->input().u.ld = *input;
        PF_EffectWorld* output = nullptr;
        if (const PF_Err err = extra->cb->checkout_output(in_data->effect_ref, &output)) return err;
        if (output == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        if (input->width == output->width && input->height == output->height)
            return Render(in_data, out_data, params->array(), output);
        return renderResized(in_data, out_data, *params, input, output);
    } catch (int err) {
        return err;
    } catch (...) {
        std::puts("Error");
        throw;
    }
}

}  // namespace korv
