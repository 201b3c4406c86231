/*
 * Takes the host's commands and routes them to the handlers. EntryPointFunc drops commands that
 * isHandled does not list, checks its pointers, records the host's callbacks and runs Dispatch
 * inside Guarded, so a thrown error leaves as a code. Global set-up creates the handle that
 * LockedGlobals and ParamIndex read later, and global set-down disposes of it. The render guard
 * and the engine's models belong to the loaded library instead, and are released by static
 * destructors.
 */
#include "plugin/Korvanta.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "engine/model/korvanta_rt.h"
#include "engine/model/korvanta_rtplus.h"
#include "framework/HostHandles.h"
#include "platform/os/critical_region.h"
#include "platform/sdk/pf_suites.h"
#include "plugin/ArbData.h"
#include "plugin/CustomUI.h"
#include "plugin/Globals.h"
#include "plugin/Params.h"
#include "plugin/Render.h"

namespace korv {
namespace {

// Read by both About and GlobalSetup, so the text shown and the number reported to the host agree.
constexpr int kVersionMajor = 5, kVersionMinor = 0, kVersionBug = 0;
constexpr A_long kOutFlags = PF_OutFlag_KEEP_RESOURCE_OPEN |
                             PF_OutFlag_SEQUENCE_DATA_NEEDS_FLATTENING |
                             PF_OutFlag_USE_OUTPUT_EXTENT | PF_OutFlag_PIX_INDEPENDENT |
                             PF_OutFlag_CUSTOM_UI | PF_OutFlag_DEEP_COLOR_AWARE;
constexpr A_long kOutFlags2 = PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG |
                              PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE;
// Pins the combined bits. After Effects compares these flags with the ones in the effect's PiPL
// resource, so a change here needs the same change there.
static_assert(kOutFlags == 0x2008451 && kOutFlags2 == 0x1408);

// The host's utility callbacks of the latest handled command.
std::atomic<PF_UtilCallbacks*> gHostUtils{nullptr};

// What the effect keeps process-wide lives exactly as long as the loaded library: a host that
// unloads the effect and loads it again must find nothing of the last load left behind.

// The render guard: created on first use, deleted when the library is unloaded.
class RenderGuardRegion {
  public:
    RenderGuardRegion() { MPCreateCriticalRegion(&id_); }
    ~RenderGuardRegion() { MPDeleteCriticalRegion(id_); }
    // A copy would hold the same region id and delete it a second time.
    RenderGuardRegion(const RenderGuardRegion&) = delete;
    RenderGuardRegion& operator=(const RenderGuardRegion&) = delete;
    MPCriticalRegionID* id() { return &id_; }

  private:
    MPCriticalRegionID id_ = nullptr;
};

MPCriticalRegionID* renderGuard() {
    // A function-local static is built by the first caller only, even when several threads arrive
    // together, and its destructor runs at unload.
    static RenderGuardRegion region;
    return region.id();
}

// The engine's two model objects, made on first need and never released by the engine.
struct ModelsAtUnload {
    // Deleting null does nothing, so a model that was not made needs no test. The pointers are
    // cleared so that code running later in the unload finds null and not a freed object.
    ~ModelsAtUnload() {
        delete g_korvRtPlus;
        g_korvRtPlus = nullptr;
        delete g_korvRt;
        g_korvRt = nullptr;
    }
} gModelsAtUnload;

// Must list the same commands as Dispatch. One added only there does not reach its handler; one
// added only here ends in Dispatch's default and answers 0.
bool isHandled(PF_Cmd cmd) {
    switch (cmd) {
        case PF_Cmd_ABOUT:
        case PF_Cmd_GLOBAL_SETUP:
        case PF_Cmd_GLOBAL_SETDOWN:
        case PF_Cmd_PARAMS_SETUP:
        case PF_Cmd_SEQUENCE_SETUP:
        case PF_Cmd_SEQUENCE_RESETUP:
        case PF_Cmd_SEQUENCE_FLATTEN:
        case PF_Cmd_SEQUENCE_SETDOWN:
        case PF_Cmd_RENDER:
        case PF_Cmd_USER_CHANGED_PARAM:
        case PF_Cmd_EVENT:
        case PF_Cmd_ARBITRARY_CALLBACK:
        case PF_Cmd_SMART_PRE_RENDER:
        case PF_Cmd_SMART_RENDER:
            return true;
        default:
            return false;
    }
}

PF_Err Dispatch(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                PF_LayerDef* output, void* extra) {
    switch (cmd) {
        case PF_Cmd_ABOUT:
            return About(in_data, out_data);
        case PF_Cmd_GLOBAL_SETUP:
            return GlobalSetup(in_data, out_data);
        case PF_Cmd_GLOBAL_SETDOWN:
            return GlobalSetdown(in_data, out_data);
        case PF_Cmd_PARAMS_SETUP:
            return ParamsSetup(in_data, out_data, params, output);
        // Set-up and re-set-up share a handler because flattening destroys the data, which leaves
        // nothing to restore from: both build it anew.
        case PF_Cmd_SEQUENCE_SETUP:
        case PF_Cmd_SEQUENCE_RESETUP:
            return SequenceSetup(in_data, out_data);
        case PF_Cmd_SEQUENCE_FLATTEN:
        case PF_Cmd_SEQUENCE_SETDOWN:
            return SequenceSetdown(in_data, out_data);
        case PF_Cmd_RENDER:
            // Dispatch takes the guard for the two render commands only; pre-render, events and
            // parameter changes run without it.
            return WithRenderGuard([&] { return Render(in_data, out_data, params, output); });
        case PF_Cmd_SMART_PRE_RENDER:
            return SmartPreRender(in_data, out_data, params, output,
                                  static_cast<PF_PreRenderExtra*>(extra));
        case PF_Cmd_SMART_RENDER:
            // The smart render calls Render itself, inside the guard it already holds.
            return WithRenderGuard([&] {
                return SmartRender(in_data, out_data, params, output,
                                   static_cast<PF_SmartRenderExtra*>(extra));
            });
        case PF_Cmd_USER_CHANGED_PARAM:
            return SuperviseParam(in_data, out_data, params, output,
                                  static_cast<PF_UserChangedParamExtra*>(extra));
        case PF_Cmd_EVENT:
            return HandleEvent(in_data, out_data, params, output,
                               static_cast<PF_EventExtra*>(extra));
        case PF_Cmd_ARBITRARY_CALLBACK:
            return ArbitraryCallback(in_data, out_data, static_cast<PF_ArbParamsExtra*>(extra));
        default:
            return PF_Err_NONE;
    }
}

void reportToUser(PF_OutData* out_data, const char* format, const char* name) {
    // Or-ed in, so flags the handler has already set survive. The text is cut to the field's size.
    out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
    std::snprintf(out_data->return_msg, sizeof out_data->return_msg, format,
                  name != nullptr ? name : "");
}

bool suitesUnsupported(const PF_InData* in_data) {
    return in_data->version.major <= 11;
}

}  // namespace

// Being noexcept, it is the boundary no exception may cross, as the caller is the host. The
// integer thrown by LockedGlobals comes out as the return value 512.
PF_Err Guarded(const std::function<PF_Err()>& handler) noexcept {
    try {
        return handler();
    } catch (int err) {
        return err;
    } catch (...) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}

PF_Err WithRenderGuard(const std::function<PF_Err()>& handler) {
    // The holder gives the guard back when the scope ends, by return or by exception, before
    // Guarded turns the exception into a code.
    TWS::CSLock guard(renderGuard());
    return handler();
}

PF_Err About(PF_InData* in_data, PF_OutData* out_data) {
    // The %c receives 13, a carriage return, which puts the version on a line of its own.
    const char* format = "%s%cVersion %d.%d.%d";
    const char* title = "Korvanta Keyer for After Effects";
    // Count first: the host's sprintf writes into a 256-byte field without a limit.
    const int length =
        std::snprintf(nullptr, 0, format, title, 13, kVersionMajor, kVersionMinor, kVersionBug);
    // The length leaves out the terminating zero, so a length equal to the limit is refused too. A
    // negative length means the formatting failed.
    if (length < 0 || length >= PF_MAX_EFFECT_MSG_LEN) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    const PF_UtilCallbacks* utils = in_data->utils;
    if (utils != nullptr && utils->ansi.sprintf != nullptr)
        utils->ansi.sprintf(out_data->return_msg, format, title, 13, kVersionMajor, kVersionMinor,
                            kVersionBug);
    else
        std::snprintf(out_data->return_msg, sizeof out_data->return_msg, format, title, 13,
                      kVersionMajor, kVersionMinor, kVersionBug);
    return PF_Err_NONE;
}

PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data) {
    out_data->my_version =
        PF_Version(kVersionMajor, kVersionMinor, kVersionBug, PF_Stage_RELEASE, 0);
    out_data->out_flags |= kOutFlags;
    out_data->out_flags2 |= kOutFlags2;
    // Cleared first, so that both failure returns below leave the host with a null handle.
    out_data->global_data = nullptr;

    PF_Handle h = TWS::NewHostHandle(in_data, sizeof(KorvantaGlobals));
    if (h == nullptr) return PF_Err_OUT_OF_MEMORY;
    {
        // The inner scope ends the lock before the handle is given to the host.
        TWS::KorvantaGetAndLockHandle<KorvantaGlobals> globals(in_data, h);
        if (!globals) {
            // The host has not been given the handle yet, so nobody else could dispose of it.
            TWS::DisposeHostHandle(in_data, h);
            return PF_Err_OUT_OF_MEMORY;
        }
        // Each field gets its starting value here; a field added to the struct needs a line of its
        // own.
        globals->whileSampling = 0;
        globals->paramMap.clear();
        for (int i = 0; i < kKorvPictureSlots; ++i) globals->pictureIndex[i] = i;
    }
    out_data->global_data = h;
    return PF_Err_NONE;
}

PF_Err GlobalSetdown(PF_InData* in_data, PF_OutData* out_data) {
    // Both fields are cleared below, so a second set-down with the same in-data stops here and
    // does not dispose twice.
    if (in_data->global_data == nullptr) return PF_Err_NONE;
    TWS::DisposeHostHandle(in_data, in_data->global_data);
    out_data->global_data = nullptr;
    in_data->global_data = nullptr;
    return PF_Err_NONE;
}

PF_Err Korvanta_AcquireSuite(PF_InData* in_data, PF_OutData* out_data, const char* name,
                             long version, void** suite, bool quiet) {
    // Returns before *suite is written: on these hosts the caller's pointer keeps its old value.
    if (suitesUnsupported(in_data) || suite == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    *suite = nullptr;
    if (const SPBasicSuite* basic = in_data->pica_basicP; basic != nullptr) {
        const void* got = nullptr;
        const SPErr err = basic->AcquireSuite(name, static_cast<A_long>(version), &got);
        // Success needs both a zero error and a pointer; anything else falls through to the
        // message, as does a missing basic suite.
        if (got != nullptr && err == 0) {
            *suite = const_cast<void*>(got);
            return PF_Err_NONE;
        }
    }
    if (!quiet) reportToUser(out_data, "Not able to acquire %s", name);
    return PF_Err_BAD_CALLBACK_PARAM;
}

PF_Err Korvanta_ReleaseSuite(PF_InData* in_data, PF_OutData* out_data, const char* name,
                             long version, bool quiet) {
    if (suitesUnsupported(in_data)) return PF_Err_BAD_CALLBACK_PARAM;
    if (const SPBasicSuite* basic = in_data->pica_basicP; basic != nullptr) {
        // The result is not looked at, so the message below appears only when there is no basic
        // suite. Name and version must be those used to acquire.
        basic->ReleaseSuite(name, static_cast<A_long>(version));
        return PF_Err_NONE;
    }
    if (!quiet) reportToUser(out_data, "Not able to release %s", name);
    return PF_Err_BAD_CALLBACK_PARAM;
}

PF_UtilCallbacks* HostUtils() {
    // Relaxed order is enough to read the pointer whole; it orders no other memory between
    // threads.
    return gHostUtils.load(std::memory_order_relaxed);
}

bool isPremiereHackEnabled(PF_InData*) {
    return false;
}
PF_Err KorvantaHelp_Start(PF_InData*) {
    return PF_Err_NONE;
}

// ---- global data access --------------------------------------------------------------------

LockedGlobals::LockedGlobals(PF_InData* in_data)
    : lock_(in_data, in_data != nullptr ? in_data->global_data : nullptr) {
    if (!lock_) throw static_cast<int>(PF_Err_INTERNAL_STRUCT_DAMAGED);
}

int ParamIndex(PF_InData* in_data, int id) {
    // The temporary holds the lock until the lookup has finished, and the index is returned by
    // value. Each call locks again, so code needing several indices can keep one LockedGlobals and
    // use its paramMap().
    return LockedGlobals(in_data).paramMap().getParamIndex(id);
}

}  // namespace korv

extern "C" PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                 PF_ParamDef* params[], PF_LayerDef* output, void* extra) {
    // Commands this effect does not handle, above 24 included, answer 0 and touch nothing.
    if (!korv::isHandled(cmd)) return PF_Err_NONE;
    if (in_data == nullptr || out_data == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // Stored before the dispatch, so HostUtils() already answers with this command's callbacks
    // inside the handler.
    korv::gHostUtils.store(in_data->utils, std::memory_order_relaxed);
    return korv::Guarded(
        [&] { return korv::Dispatch(cmd, in_data, out_data, params, output, extra); });
}
