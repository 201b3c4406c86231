// The AEGP suites: the effect's layer, its parameter streams and their keyframes, as the
// options describe them. Effects and streams handed out must be disposed of; what is not is
// named in the leak report.
#include "host/host_impl.h"

namespace korv::host {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;
// This is the one id registerWithAEGP hands out, however many times it is called. The calls that
// create effects and streams refuse any other id, while keyframeValue ignores the id it gets.
constexpr AEGP_PluginID kPluginId = 1;

// Most AEGP calls carry no effect reference, so they act on whichever host is live. The result can
// be null, which is why the callers test it before they take the lock.
Host::Impl* aegpHost() {
    return liveHost();
}

// Repeated registrations are not merged: the same name registered twice is listed twice in
// aegpNames, with the same id returned both times.
PF_Err registerWithAEGP(AEGP_GlobalRefcon, const A_char* name, AEGP_PluginID* id) {
    Host::Impl* h = aegpHost();
    if (!h || !name || !id) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    h->aegpNames.emplace_back(name);
    *id = kPluginId;
    return PF_Err_NONE;
}

// The layer handle is the address of a member of the host, so it serves as an identity and nothing
// is allocated or needs disposing. Repeated calls for one host give the same handle, and isLayer
// recognises it by that address.
PF_Err effectLayer(PF_ProgPtr ref, AEGP_LayerH* layer) {
    Host::Impl* h = hostFor(ref);
    if (!h || !layer) return PF_Err_BAD_CALLBACK_PARAM;
    *layer = reinterpret_cast<AEGP_LayerH>(&h->aegpLayerToken);
    return PF_Err_NONE;
}

PF_Err newEffectForEffect(AEGP_PluginID id, PF_ProgPtr ref, AEGP_EffectRefH* effect) {
    Host::Impl* h = hostFor(ref);
    if (!h || !effect || id != kPluginId) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    // A separately allocated int gives each live effect a distinct address, which is the handle.
    // The number stored in it is not used; membership in aegpEffects decides whether the effect is
    // alive.
    const int* token = new int(0);
    h->aegpEffects.insert(token);
    *effect = reinterpret_cast<AEGP_EffectRefH>(const_cast<int*>(token));
    return PF_Err_NONE;
}

PF_Err disposeEffect(AEGP_EffectRefH effect) {
    Host::Impl* h = aegpHost();
    if (!h) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    // The set is asked before the pointer is used. A handle that is not in it is only compared,
    // then booked and refused, and delete is reached only for an address that newEffectForEffect
    // put there.
    if (!h->aegpEffects.erase(effect)) {
        h->ledger.misuse("AEGP_DisposeEffect of an effect that is not alive");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    delete reinterpret_cast<int*>(effect);
    return PF_Err_NONE;
}

// The effect must be alive and the index must name a declared parameter: with five entries in the
// store, 0 to 4 pass. The stream does not depend on the effect afterwards, so disposing of the
// effect leaves its streams alive and still to be disposed of.
PF_Err newEffectStream(AEGP_PluginID id, AEGP_EffectRefH effect, PF_ParamIndex index,
                       AEGP_StreamRefH* stream) {
    Host::Impl* h = aegpHost();
    if (!h || !stream || id != kPluginId) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    if (!h->aegpEffects.count(effect) || index < 0 || index >= A_long(h->store.size()))
        return PF_Err_BAD_CALLBACK_PARAM;
    const int* token = new int(index);
    // Later calls find the parameter through this map and not by reading the int behind the
    // handle, so a dead handle can be refused without being dereferenced.
    h->aegpStreams[token] = index;
    *stream = reinterpret_cast<AEGP_StreamRefH>(const_cast<int*>(token));
    return PF_Err_NONE;
}

PF_Err disposeStream(AEGP_StreamRefH stream) {
    Host::Impl* h = aegpHost();
    if (!h) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    // As with effects, the entry is removed first and the memory freed only if there was one. A
    // second dispose of the same handle therefore ends here as a booked misuse.
    if (!h->aegpStreams.erase(stream)) {
        h->ledger.misuse("AEGP_DisposeStream of a stream that is not alive");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    delete reinterpret_cast<int*>(stream);
    return PF_Err_NONE;
}

// The keyframes of a live stream, or null.
const std::vector<HostOptions::Keyframe>* keys(Host::Impl* h, AEGP_StreamRefH stream) {
    auto it = h->aegpStreams.find(stream);
    if (it == h->aegpStreams.end()) return nullptr;
    // A live stream without keyframes must differ from a dead one, since null makes the callers
    // fail. It gets this shared empty list, so numKeyframes reports 0 with no error.
    static const std::vector<HostOptions::Keyframe> none;
    auto k = h->opt.keyframes.find(it->second);
    return k == h->opt.keyframes.end() ? &none : &k->second;
}

PF_Err numKeyframes(AEGP_StreamRefH stream, A_long* n) {
    Host::Impl* h = aegpHost();
    if (!h || !n) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    const auto* k = keys(h, stream);
    if (!k) return PF_Err_BAD_CALLBACK_PARAM;
    *n = A_long(k->size());
    return PF_Err_NONE;
}

// The time mode is ignored and the time is returned as the options give it. With three keyframes,
// keys 0 to 2 are valid; a key of 3 or -1 is an error and leaves the result untouched.
PF_Err keyframeTime(AEGP_StreamRefH stream, AEGP_KeyframeIndex key, AEGP_LTimeMode, A_Time* time) {
    Host::Impl* h = aegpHost();
    if (!h || !time) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    const auto* k = keys(h, stream);
    if (!k || key < 0 || key >= A_long(k->size())) return PF_Err_BAD_CALLBACK_PARAM;
    *time = (*k)[size_t(key)].time;
    return PF_Err_NONE;
}

PF_Err keyframeValue(AEGP_PluginID, AEGP_StreamRefH stream, AEGP_KeyframeIndex key,
                     AEGP_StreamValue2* value) {
    Host::Impl* h = aegpHost();
    if (!h || !value) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    const auto* k = keys(h, stream);
    if (!k || key < 0 || key >= A_long(k->size())) return PF_Err_BAD_CALLBACK_PARAM;
    // This is the caller's own stream handle passed back, not a new one, so reading a value adds
    // nothing to the streams that must be disposed of.
    value->streamH = stream;
    value->val = (*k)[size_t(key)].value;
    return PF_Err_NONE;
}

// The handle is compared and never dereferenced, so any pointer may be passed in.
bool isLayer(Host::Impl* h, AEGP_LayerH layer) {
    return layer == reinterpret_cast<AEGP_LayerH>(&h->aegpLayerToken);
}

PF_Err layerFlags(AEGP_LayerH layer, AEGP_LayerFlags* flags) {
    Host::Impl* h = aegpHost();
    if (!h || !flags || !isLayer(h, layer)) return PF_Err_BAD_CALLBACK_PARAM;
    *flags = h->opt.layerFlags;
    return PF_Err_NONE;
}

// The composition handle is a token like the layer's: an address inside the host, accepted by
// compFlags and needing no disposal.
PF_Err layerParentComp(AEGP_LayerH layer, AEGP_CompH* comp) {
    Host::Impl* h = aegpHost();
    if (!h || !comp || !isLayer(h, layer)) return PF_Err_BAD_CALLBACK_PARAM;
    *comp = reinterpret_cast<AEGP_CompH>(&h->aegpCompToken);
    return PF_Err_NONE;
}

PF_Err layerDuration(AEGP_LayerH layer, AEGP_LTimeMode, A_Time* duration) {
    Host::Impl* h = aegpHost();
    if (!h || !duration || !isLayer(h, layer)) return PF_Err_BAD_CALLBACK_PARAM;
    *duration = h->opt.layerDuration;
    return PF_Err_NONE;
}

PF_Err compFlags(AEGP_CompH comp, AEGP_CompFlags* flags) {
    Host::Impl* h = aegpHost();
    if (!h || !flags || comp != reinterpret_cast<AEGP_CompH>(&h->aegpCompToken))
        return PF_Err_BAD_CALLBACK_PARAM;
    *flags = h->opt.compFlags;
    return PF_Err_NONE;
}

// These tables are filled by position, so the order of the functions must follow the order of the
// members in each suite's struct.
AEGP_UtilitySuite7 gUtility{registerWithAEGP};
AEGP_PFInterfaceSuite1 gPFInterface{effectLayer, newEffectForEffect};
AEGP_StreamSuite7 gStream{newEffectStream, disposeStream};
AEGP_KeyframeSuite4 gKeyframe{numKeyframes, keyframeTime, keyframeValue};
AEGP_LayerSuite8 gLayer{layerFlags, layerParentComp, layerDuration};
AEGP_CompSuite9 gComp{compFlags};
AEGP_EffectSuite2 gEffect{disposeEffect};

}  // namespace

// Name and version must both match exactly; a request for a version that is not listed gets null,
// not the nearest one. The pointers lead to static tables, so they stay valid for the rest of the
// program and need no release here.
const void* aegpSuite(const std::string& name, A_long version) {
    struct Entry {
        const char* name;
        A_long version;
        const void* suite;
    };
    // The layer suite is listed under two versions that share one table, so a request for 8 or 11
    // returns the same pointer.
    static const Entry served[] = {
        {kAEGPUtilitySuite, kAEGPUtilitySuiteVersion7, &gUtility},
        {kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1, &gPFInterface},
        {kAEGPStreamSuite, kAEGPStreamSuiteVersion7, &gStream},
        {kAEGPKeyframeSuite, kAEGPKeyframeSuiteVersion4, &gKeyframe},
        {kAEGPLayerSuite, kAEGPLayerSuiteVersion8, &gLayer},
        {kAEGPLayerSuite, kAEGPLayerSuiteVersion11, &gLayer},
        {kAEGPCompSuite, kAEGPCompSuiteVersion9, &gComp},
        {kAEGPEffectSuite, kAEGPEffectSuiteVersion2, &gEffect},
    };
    for (const auto& e : served)
        if (name == e.name && version == e.version) return e.suite;
    return nullptr;
}

// Streams get a line each, because the map knows their parameter; effects are indistinguishable
// and are only counted. Two streams left on parameter 3 and one effect give three lines, and an
// empty result means that nothing was left alive.
std::vector<std::string> aegpLeaks(const Host::Impl& h) {
    std::vector<std::string> out;
    for (const auto& [stream, index] : h.aegpStreams)
        out.push_back("AEGP stream of parameter " + std::to_string(index) + " not disposed");
    if (!h.aegpEffects.empty())
        out.push_back(std::to_string(h.aegpEffects.size()) + " AEGP effect(s) not disposed");
    return out;
}

}  // namespace korv::host
