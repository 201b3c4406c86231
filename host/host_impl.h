// The harness's internal state, shared by its source files. Not for tests.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/harness.h"

namespace korv::host {

// A drawing object handed out by the supplier suite.
struct DrawObject {
    enum Kind { kPen, kBrush, kFont, kImage, kPath };
    explicit DrawObject(Kind k) : kind(k) {}
    Kind kind;
    int refs = 1;
    DRAWBOT_ColorRGBA color{};
    float size = 0;
    std::vector<PathSegment> path;
    int width = 0, height = 0;
    DRAWBOT_PixelLayout layout = 0;
    std::vector<uint8_t> pixels;  // images: width x height x 4 bytes
};

struct CheckoutRecord {
    PF_ParamIndex index;
    A_long time;
};

struct Host::Impl {
    explicit Impl(Host* owner, HostOptions options);
    ~Impl();

    Host* self;
    HostOptions opt;
    std::unique_ptr<PluginLibrary> library;
    PF_EntryPointFunc entry = nullptr;
    Ledger ledger;

    // Everything below that callbacks reach is guarded by this one lock.
    mutable std::recursive_mutex mutex;

    // ---- records and suites served ----
    PF_UtilCallbacks utils{};
    SPBasicSuite basic{};

    // ---- memory ----
    std::unordered_set<PF_Handle> hostHandles;
    std::size_t systemHandleBaseline = 0;
    long handleRequests = 0;

    // ---- worlds ----
    std::unique_ptr<World> inputWorld, outputWorld;
    void makeWorlds();  // from the options; throws std::runtime_error
    std::map<const void*, std::unique_ptr<World>> madeWorlds;  // by pixel address
    long worldRequests = 0;
    std::set<const World*> guardsReported;
    // Books a misuse for each world whose padding or guards the plug-in overwrote.
    void checkGuards(PF_Cmd cmd);
    World* findWorld(const PF_LayerDef* def);  // host-owned or made; null when unknown
    PF_PixelFormat formatOf(const PF_LayerDef* def);
    PF_Err newWorld(A_long width, A_long height, PF_PixelFormat format, bool clear,
                    PF_LayerDef* out);
    PF_Err disposeWorld(PF_LayerDef* world, const char* via);

    // ---- parameters ----
    std::deque<PF_ParamDef> store;  // addresses stay put while the store grows
    std::vector<int> ids;
    std::map<int, World*> layers;
    bool declaring = false;
    std::vector<int> changed;
    std::optional<PF_CustomUIInfo> customUI;
    std::vector<ParamUIUpdate> uiUpdates;
    std::map<A_long, CheckoutRecord> checkouts;  // by token
    A_long nextToken = 1;
    PF_ParamDef currentParam(int index) const;  // with its layer content filled in

    // ---- commands ----
    PF_Handle globalData = nullptr;
    PF_Handle sequenceData = nullptr;
    PF_OutData lastOut{};
    std::vector<PF_OutData*> activeOuts;
    PF_InData makeInData() const;
    size_t messageRoom(const char* dst) const;  // bytes left when dst lies in a return message

    // ---- events ----
    PF_Context contexts[3]{};
    PF_Context* contextPtrs[3]{};
    std::map<int, PF_Rect> frames;
    PF_EventExtra lastEvent{};
    bool dragRequested = false;
    std::vector<std::pair<std::string, std::string>> infoTexts;
    PF_EventExtra makeEvent(PF_WindowType window, PF_EventType type, int paramIndex,
                            PF_EffectArea area);
    PF_Err sendEvent(PF_EventExtra& event);

    // ---- drawing ----
    DrawLog drawLog;
    std::set<DrawObject*> drawObjects;
    int stateDepth = 0;
    bool drawing = false;
    int drawRefToken = 0;  // its address is the drawing reference
    int supplierToken = 0, surfaceToken = 0;
    DrawObject* object(DRAWBOT_ObjectRef ref, DrawObject::Kind kind);

    // ---- smart render ----
    std::vector<LayerRequest> layerRequests;
    std::set<A_long> pixelCheckouts;

    // ---- AEGP objects (host_aegp.cpp) ----
    std::set<const void*> aegpEffects;
    std::map<const void*, int> aegpStreams;  // stream -> parameter index
    std::vector<std::string> aegpNames;      // names registered with RegisterWithAEGP
    int aegpLayerToken = 0, aegpCompToken = 0;

    // ---- progress ----
    std::vector<std::pair<A_long, A_long>> progress;
    long abortCalls = 0;

    void installCallbacks();  // host_callbacks.cpp
    void installSuites();     // host_suites.cpp
    const void* suiteFor(const std::string& name, A_long version) const;
};

// The one live host; the context-free callbacks reach it through this.
extern std::atomic<Host::Impl*> g_liveHost;

// Callback tables and functions shared between the harness's files.
PF_InteractCallbacks interactCallbacks();
PF_HandleSuite2 handleSuite();
PF_Err iterate8CB(PF_InData*, A_long, A_long, PF_EffectWorld*, const PF_Rect*, void*,
                  PF_IteratePixel8Func, PF_EffectWorld*);
PF_Err iterate16CB(PF_InData*, A_long, A_long, PF_EffectWorld*, const PF_Rect*, void*,
                   PF_IteratePixel16Func, PF_EffectWorld*);
PF_Err iterateFloatCB(PF_InData*, A_long, A_long, PF_EffectWorld*, const PF_Rect*, void*,
                      PF_IteratePixelFloatFunc, PF_EffectWorld*);

// The AEGP suite of that name and version, or null (host_aegp.cpp).
const void* aegpSuite(const std::string& name, A_long version);
// What is still open of the AEGP objects, one line each.
std::vector<std::string> aegpLeaks(const Host::Impl& h);

// The live host for an effect reference, or null when the reference is not the live host's.
Host::Impl* hostFor(PF_ProgPtr effect_ref);
Host::Impl* liveHost();

}  // namespace korv::host
