#include "plugin/Render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "engine/adapter/korv_wrap_sa.h"
#include "engine/drivers/korvproc_driver.h"
#include "engine/model/runtime.h"
#include "framework/HostHandles.h"
#include "framework/ImageProc.h"
#include "framework/ParameterDef.h"
#include "lib/QVLib/AE/AEPixelBuffer.h"
#include "lib/QVLib/DeartifacterQV.h"
#include "platform/os/numeric.h"
#include "platform/records/Gamma.h"
#include "platform/sdk/aefx_suites.h"
#include "plugin/AlphaPasses.h"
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

// Fixed slider value / 65536 + 0.5, rounded down.
int roundedFixed(const TWS::ParameterDef& def, int index) {
    return korv_trunc_i32(std::floor(def.GetFloatValue(index, true) + 0.5));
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
    s.lightStrength = korv_trunc_i32(
        double(korv_trunc_i32(def.GetFloatValue(at(pid::LightStrength), true))) * 255.0);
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

// A world held in the sequence data, of width x height at the keyer's depth: the one held when it
// already is, else made anew (the old one freed first).
PF_Err heldWorld(PF_InData* in_data, PF_OutData* out_data, KorvWrapSABufferPtr& holder,
                 A_long width, A_long height, int bits) {
    holder.setAE(in_data, out_data);
    const PF_LayerDef* w = holder.world;
    if (w && w->data && w->width == width && w->height == height && holder.depth == bits)
        return PF_Err_NONE;
    holder.freeImage();
    holder.setAE(in_data, out_data);
    return holder.create(width, height, bits);
}

// Copies `from` into the held world `to` at its corner. Where `from` does not cover it, `to` is
// cleared first, so that it holds what a world made for this call would (nothing of the last
// frame).
PF_Err copyInto(PF_InData* in_data, PF_LayerDef* from, PF_LayerDef* to) {
    if (from->width < to->width || from->height < to->height) {
        const PF_UtilCallbacks* u = in_data->utils;
        if (u == nullptr || u->fill == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        if (const PF_Err err = u->fill(in_data->effect_ref, nullptr, nullptr, to)) return err;
    }
    return copyWorld(in_data, from, to);
}

// The cached frame the custom UI samples from, of width x height (remade only when its size or
// depth changed), with the downsampling it was rendered at; `source` copied into it unless null.
PF_Err refreshCachedFrame(PF_InData* in_data, PF_OutData* out_data, KORVANTA_DATA& data,
                          PF_LayerDef* source, A_long width, A_long height, int bits) {
    if (const PF_Err err = heldWorld(in_data, out_data, data.cachedFrame, width, height, bits))
        return err;
    if (source != nullptr) {
        if (const PF_Err err = copyInto(in_data, source, data.cachedFrame.world)) return err;
    }
    data.sampleArea[0] = in_data->downsample_x.num;
    data.sampleArea[1] = int32_t(in_data->downsample_x.den);
    data.sampleArea[2] = in_data->downsample_y.num;
    data.sampleArea[3] = int32_t(in_data->downsample_y.den);
    return PF_Err_NONE;
}

// The keyer's settings for this frame, in its units (the defocus radius scaled by the
// downsampling).
KorvRenderSettings keyerSettings(const PF_InData* in_data, const RenderSettings& s,
                                 const PF_LRect& extent) {
    KorvRenderSettings k;
    k.originX = extent.left;
    k.originY = extent.top;
    k.width = extent.right - extent.left;
    k.height = extent.bottom - extent.top;
    k.grainLevel = s.grainType;
    k.grainPercent = s.grainAmount;
    k.defocusInward = s.inwardDefocus;
    k.defocusRadiusX = korv_trunc_i32(ratio(in_data->downsample_x) * double(s.defocusRadius));
    k.defocusRadiusY = korv_trunc_i32(double(s.defocusRadius) * ratio(in_data->downsample_y));
    k.defocusShrink = s.shrink;
    k.edgeMode = s.edgeMode;
    k.replacement = s.replacement;
    k.viewMode = s.view - 1;
    k.secondView = s.split ? s.right - 1 : kKorvViewNoSplit;
    k.baseColour = s.baseColor;
    k.adjustLighting = s.adjustLight;
    k.lightThreshold = s.lightStrength;
    k.hybridBlur = s.hybridBlur;
    k.hybridErode = s.hybridErode;
    k.hybridOn = s.hybridOn;
    return k;
}

// The result of a key that failed: out of memory only where memory ran out; a stage this build
// does not have is named to the user.
PF_Err keyFailure(PF_OutData* out_data, const KorvantaWrapper& keyer) {
    if (keyer.renderError == kKorvErrNoMemory) return kRenderOutOfMemory;
    if (keyer.renderError == kKorvErrUnavailable) {
        const char* name = keyer.hybridOn ? "Hybrid On/Off"
                           : (keyer.coef[0].flag & fixcoef_flag::adjust_lighting) != 0
                               ? "Adjust Light On/Off"
                               : "the key";
        out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
        std::snprintf(out_data->return_msg, sizeof out_data->return_msg,
                      "\"%s\" is not available in this version of the effect.", name);
    }
    return kRenderStageFailed;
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
    // The keyer keeps no pointer to this call's worlds past it.
    struct Unbind {
        KorvWrapSA& keyer;
        PF_InData* in;
        PF_OutData* out;
        ~Unbind() { keyer.SetupAEvars(nullptr, nullptr, in, out, nullptr); }
    } unbind{keyer, in_data, out_data};
    const int bits = keyer.depthOf(output);
    const bool isFloat = bits == 32;

    // The key source. Deartifacting and the post-key stages write into a copy of the input, the
    // working world; without them the key only reads the input, and the cached frame, the copy
    // of the key source, takes each row as the key reads it (copied whole after the key when the
    // key did not read every row, or when the input cannot be read into it as it is).
    QVContext context(in_data);
    keyer.smartSelectBG = s.smartSample;
    const bool working = s.deartMode > 1 || (!PostKeySkipped(s.view, s.split, s.right) &&
                                             AnyPostKeyStageOn(in_data, params, map));
    KeyPair pair{nullptr, output};
    bool deartifacted = false;
    PF_LRect extent{};
    if (working) {
        KorvWrapSABufferPtr& a = data.workingWorld;
        if (const PF_Err err = heldWorld(in_data, out_data, a, output->width, output->height, bits))
            return err;
        if (const PF_Err err = copyInto(in_data, input, a.world)) return err;
        pair = deartifact(in_data, out_data, context, s, a.world, output);
        deartifacted = pair.source == output;
        if (const PF_Err err = keyExtent(in_data, pair.destination, &extent)) return err;
        if (const PF_Err err = refreshCachedFrame(in_data, out_data, data, pair.source,
                                                  pair.source->width, pair.source->height, bits))
            return err;
    } else {
        // A working world of an earlier frame is not held for frames that need none.
        data.workingWorld.setAE(in_data, out_data);
        data.workingWorld.freeImage();
        // An input that is the output itself (no host hands one over) is copied first.
        const bool apart = input->data != output->data;
        if (const PF_Err err = refreshCachedFrame(in_data, out_data, data, apart ? nullptr : input,
                                                  output->width, output->height, bits))
            return err;
        pair.source = apart ? input : data.cachedFrame.world;
        if (const PF_Err err = keyExtent(in_data, pair.destination, &extent)) return err;
    }

    std::unique_ptr<LayerCheckout> background;
    if (s.edgeMode == int(EdgeReplaceChoice::BgDefocus)) {
        background =
            std::make_unique<LayerCheckout>(map.getParamIndex(pid::BgDefocusLayer), in_data);
        if (!background->present()) background.reset();
    }

    keyer.SetupAEvars(pair.source, pair.destination, in_data, out_data,
                      background ? background->layer() : nullptr);
    keyer.SetKorvantaData(&state->block);
    korvanta_memory_funcs_callback(&korv_cb);
    keyer.applyRenderSettings(keyerSettings(in_data, s, extent), &state->block);

    KeyedAlphaHistogram histogram(keyer, pair.destination, isFloat);
    const bool readsInput = pair.source == input;
    const bool copying = readsInput && keyer.copySourceRowsInto(data.cachedFrame.world);
    const bool keyed = keyer.ApplyKorvanta(1, 0) != 0;
    const bool copiedWhole =
        copying && keyer.sourceRowsCopied == int64_t(data.cachedFrame.world->height);
    keyer.copySourceRowsInto(nullptr);
    background.reset();
    if (readsInput && !copiedWhole) {
        if (const PF_Err err = copyInto(in_data, input, data.cachedFrame.world)) return err;
    }
    if (!keyed) return keyFailure(out_data, keyer);
    bool written = deartifacted || keyer.needsKey();

    bool unset = false;
    if (const PF_Err err = keyIsUnset(in_data, out_data, *state, s.view, &unset)) return err;
    if (unset) {
        fillOpaque(in_data, pair.destination, isFloat, isView(s.view, ViewKind::Matte));
        written = true;
    }

    histogram.store(data, written, unset);
    out_data->out_flags |= PF_OutFlag_REFRESH_UI;

    data.alphaLevels = s.levels;
    if (const PF_Err err =
            ApplyAlphaLevels(in_data, out_data, pair.destination, isFloat, data.alphaLevels))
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
    // "Foreground" shows the key source as it was keyed: the cached frame is its copy.
    pass.foreground = data.cachedFrame.world;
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

}  // namespace korv
