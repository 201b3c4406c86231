/*
 * Drives an effect plug-in from a test harness: it builds the data a command needs, calls the
 * plug-in's entry function and books what comes back, including rules the plug-in broke. Every
 * command ends in runCommand, which lends out the parameter store and afterwards keeps global
 * data, sequence data and the answer for the next command. Callbacks find their host through
 * g_liveHost, so one Host lives at a time, and a recursive mutex guards the shared state. The
 * usual order is startUp, then renders or events, then shutDown, after which leaks() lists what is
 * still held.
 */
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "host/host_impl.h"
#include "platform/os/memory.h"

namespace korv::host {

// Atomic because callbacks read it before they take any lock; the mutex lives inside the very Impl
// that this pointer has yet to confirm.
std::atomic<Host::Impl*> g_liveHost{nullptr};

Host::Impl* liveHost() {
    return g_liveHost.load();
}

// The effect_ref handed out by makeInData is the Impl's own address. It is compared with the live
// host and not dereferenced, so a reference kept from a destroyed Host yields null instead of a
// read of freed memory.
Host::Impl* hostFor(PF_ProgPtr effect_ref) {
    Host::Impl* h = g_liveHost.load();
    return (h && reinterpret_cast<PF_ProgPtr>(h) == effect_ref) ? h : nullptr;
}

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// ---- smart-render callbacks ------------------------------------------------------------------

PF_Err checkoutLayerCB(PF_ProgPtr ref, PF_ParamIndex index, A_long checkoutId,
                       const PF_RenderRequest* req, A_long time, A_long step, A_u_long scale,
                       PF_CheckoutResult* result) {
    Host::Impl* h = hostFor(ref);
    if (!h || !req || !result) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    // The index comes from the plug-in, so it is range-checked before it touches the store. Index
    // 0, the input layer, is accepted like any other layer parameter.
    if (index < 0 || index >= A_long(h->store.size()) ||
        h->store[size_t(index)].param_type != PF_Param_LAYER) {
        h->ledger.misuse("checkout_layer of parameter " + std::to_string(index) +
                         ", which is not a layer");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Recorded before the layer is looked at, so a check-out of an empty layer is logged too and
    // its id can still be used in the smart render.
    h->layerRequests.push_back(LayerRequest{index, checkoutId, *req, time, step, scale});
    const PF_LayerDef layer = h->currentParam(index).u.ld;
    *result = PF_CheckoutResult{};
    // Without pixels both rectangles and the reference size stay zero, and the call still
    // succeeds: an empty layer is an answer, not an error.
    if (layer.data) {
        result->max_result_rect = PF_LRect{0, 0, layer.width, layer.height};
        // The result is the request clipped to the layer. For a 100 x 50 layer, a request of left
        // -10, top 0, right 120, bottom 40 gives 0, 0, 100, 40.
        PF_LRect r = req->rect;
        r.left = std::max<A_long>(r.left, 0);
        r.top = std::max<A_long>(r.top, 0);
        r.right = std::min<A_long>(r.right, layer.width);
        r.bottom = std::min<A_long>(r.bottom, layer.height);
        // A request wholly outside the layer clips to crossed edges, for example left 150 and
        // right 100; the result then stays the zero rectangle instead of having a negative width.
        if (r.left < r.right && r.top < r.bottom) result->result_rect = r;
        result->ref_width = layer.width;
        result->ref_height = layer.height;
    }
    result->par = h->opt.pixelAspect;
    return PF_Err_NONE;
}

// Accepts the bytes and drops them; the reference is all that is checked.
PF_Err guidMixInCB(PF_ProgPtr ref, A_u_long, const void*) {
    return hostFor(ref) ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}

// The world of a check-out made in the pre-render; *pixels null when the layer is empty.
PF_Err checkoutLayerPixelsCB(PF_ProgPtr ref, A_long checkoutId, PF_EffectWorld** pixels) {
    Host::Impl* h = hostFor(ref);
    if (!h || !pixels) return PF_Err_BAD_CALLBACK_PARAM;
    *pixels = nullptr;
    Lock guard(h->mutex);
    // Searches from the newest request backwards, so when a pre-render used the same id twice the
    // later check-out decides which layer is returned.
    auto it =
        std::find_if(h->layerRequests.rbegin(), h->layerRequests.rend(),
                     [checkoutId](const LayerRequest& r) { return r.checkoutId == checkoutId; });
    if (it == h->layerRequests.rend()) {
        h->ledger.misuse("checkout_layer_pixels of id " + std::to_string(checkoutId) +
                         " that the pre-render did not check out");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    h->ledger.count(&CallTotals::layerPixelCheckouts);
    h->pixelCheckouts.insert(checkoutId);
    // Index 0 has no entry in layers; its pixels come from the input world, the same mapping
    // currentParam uses.
    if (it->index == 0) {
        *pixels = &h->inputWorld->def();
    } else {
        auto layer = h->layers.find(it->index);
        if (layer != h->layers.end() && layer->second) *pixels = &layer->second->def();
    }
    return PF_Err_NONE;
}

PF_Err checkinLayerPixelsCB(PF_ProgPtr ref, A_long checkoutId) {
    Host::Impl* h = hostFor(ref);
    if (!h) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    // erase returns the number of entries removed, so zero means that the id was never checked out
    // or has already been checked in.
    if (!h->pixelCheckouts.erase(checkoutId)) {
        h->ledger.misuse("checkin_layer_pixels of id " + std::to_string(checkoutId) +
                         " that is not checked out");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    return PF_Err_NONE;
}

PF_Err checkoutOutputCB(PF_ProgPtr ref, PF_EffectWorld** output) {
    Host::Impl* h = hostFor(ref);
    if (!h || !output) return PF_Err_BAD_CALLBACK_PARAM;
    *output = &h->outputWorld->def();
    return PF_Err_NONE;
}

// ---- event callbacks ---------------------------------------------------------------------------

Host::Impl* eventHost(void* refcon, PF_ContextH context, PF_FixedPoint* pt) {
    Host::Impl* h = static_cast<Host::Impl*>(refcon);
    // Refcon is compared with the live host before anyone follows it, so an event callback kept
    // past its Host is refused. Callers turn the null into PF_Err_BAD_CALLBACK_PARAM.
    if (h != liveHost() || !pt || !context) return nullptr;
    return h;
}

// Scales in double and saturates, because converting an out-of-range double to an integer is
// undefined. 65536 times 1.5 gives 98304, while 65536 times 40000 would be 2621440000 and is held
// at 2147483647.
PF_Fixed scaleFixed(PF_Fixed v, double factor) {
    const double r = std::round(double(v) * factor);
    // NaN is the one value that differs from itself. It has to be caught here, since std::clamp
    // would pass it on to the integer conversion.
    if (!(r == r)) return 0;
    return PF_Fixed(std::clamp(r, -2147483648.0, 2147483647.0));
}

// The layer sits in the composition at a fixed offset, so the two time arguments are ignored.
// compToLayer subtracts the same offset and undoes this exactly, as long as neither step
// overflows.
PF_Err layerToComp(void* refcon, PF_ContextH context, A_long, A_long, PF_FixedPoint* pt) {
    Host::Impl* h = eventHost(refcon, context, pt);
    if (!h) return PF_Err_BAD_CALLBACK_PARAM;
    pt->x += h->opt.compOffset.x;
    pt->y += h->opt.compOffset.y;
    return PF_Err_NONE;
}
PF_Err compToLayer(void* refcon, PF_ContextH context, A_long, A_long, PF_FixedPoint* pt) {
    Host::Impl* h = eventHost(refcon, context, pt);
    if (!h) return PF_Err_BAD_CALLBACK_PARAM;
    pt->x -= h->opt.compOffset.x;
    pt->y -= h->opt.compOffset.y;
    return PF_Err_NONE;
}
PF_Err sourceToFrame(void* refcon, PF_ContextH context, PF_FixedPoint* pt) {
    Host::Impl* h = eventHost(refcon, context, pt);
    if (!h) return PF_Err_BAD_CALLBACK_PARAM;
    pt->x = scaleFixed(pt->x, h->opt.zoom);
    pt->y = scaleFixed(pt->y, h->opt.zoom);
    return PF_Err_NONE;
}
PF_Err frameToSource(void* refcon, PF_ContextH context, PF_FixedPoint* pt) {
    Host::Impl* h = eventHost(refcon, context, pt);
    // A zoom of zero has no inverse; it is refused before the division below. For other zooms this
    // undoes sourceToFrame up to rounding: at zoom 2, 100 becomes 200 and comes back as 100.
    if (!h || h->opt.zoom == 0) return PF_Err_BAD_CALLBACK_PARAM;
    pt->x = scaleFixed(pt->x, 1.0 / h->opt.zoom);
    pt->y = scaleFixed(pt->y, 1.0 / h->opt.zoom);
    return PF_Err_NONE;
}
PF_Err infoDrawColor(void* refcon, PF_Pixel) {
    return static_cast<Host::Impl*>(refcon) == liveHost() ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}
PF_Err infoDrawText(void* refcon, const A_char* text1, const A_char* text2) {
    Host::Impl* h = static_cast<Host::Impl*>(refcon);
    if (h != liveHost()) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(h->mutex);
    // A null text is stored as an empty string, because constructing a std::string from a null
    // pointer is undefined.
    h->infoTexts.emplace_back(text1 ? text1 : "", text2 ? text2 : "");
    return PF_Err_NONE;
}

const char* formatName(PF_PixelFormat f) {
    switch (f) {
        case PF_PixelFormat_ARGB32:
            return "8-bit ARGB";
        case PF_PixelFormat_BGRA32:
            return "8-bit BGRA";
        case PF_PixelFormat_ARGB64:
            return "16-bit";
        case PF_PixelFormat_ARGB128:
            return "float";
        default:
            return "unknown";
    }
}

}  // namespace

// ---- Impl -------------------------------------------------------------------------------------

Host::Impl::Impl(Host* owner, HostOptions options) : self(owner), opt(std::move(options)) {
    Impl* expected = nullptr;
    // The exchange claims the single live slot in one step, so of two Hosts built at the same
    // moment one throws. It comes first in the body so that the loser has set up nothing else.
    if (!g_liveHost.compare_exchange_strong(expected, this))
        throw std::logic_error("another harness Host is alive; only one may live at a time");
    installCallbacks();
    installSuites();
    for (int w = 0; w < 3; ++w) {
        contexts[w].magic = 0x4b6f7276;  // "Korv"
        contexts[w].w_type = w;
        contextPtrs[w] = &contexts[w];
    }
    // Counts the handles that exist before the plug-in has run; open() subtracts this number so
    // that they are not charged to the plug-in.
    systemHandleBaseline = LiveHandleCount();
    try {
        makeWorlds();
    } catch (...) {
        // A constructor that throws gets no destructor call, so the slot must be given back here
        // or no later Host could be built in this process.
        g_liveHost.store(nullptr);
        throw;
    }
}

// Sizes and format come from opt. Both worlds are made in locals first, so a failure throws with
// the previous pair still in place. An output width or height of zero or less falls back on the
// input's.
void Host::Impl::makeWorlds() {
    Lock guard(mutex);
    auto in = World::make(opt.width, opt.height, opt.format);
    auto out = World::make(opt.outputWidth > 0 ? opt.outputWidth : opt.width,
                           opt.outputHeight > 0 ? opt.outputHeight : opt.height, opt.format);
    if (!in || !out)
        throw std::runtime_error("harness: cannot make " + std::to_string(opt.width) + " x " +
                                 std::to_string(opt.height) + " " + formatName(opt.format) +
                                 " worlds");
    // Replacing the pair frees the old worlds: references taken earlier from Host::input() or
    // Host::output() are dead after this.
    inputWorld = std::move(in);
    outputWorld = std::move(out);
}

// Frees what the plug-in left behind, so a leaking plug-in does not burden the next Host. The sets
// hold untyped pointers that are deleted as const int, so whoever adds one must allocate an int.
Host::Impl::~Impl() {
    for (const void* e : aegpEffects) delete static_cast<const int*>(e);
    for (const auto& [s, index] : aegpStreams) delete static_cast<const int*>(s);
    for (PF_Handle h : hostHandles) DisposeHandle(h);
    for (DrawObject* obj : drawObjects) delete obj;
    // Cleared after the handles are disposed, so that a Host built next does not count them in its
    // baseline. Members such as the plug-in library are destroyed after this body, when references
    // to this Impl are already refused.
    g_liveHost.store(nullptr);
}

// Matches by pixel address, not by the address of the def, because the plug-in works with copies
// of the struct. Null when the def is empty or its pixels belong to no world known here.
World* Host::Impl::findWorld(const PF_LayerDef* def) {
    if (!def || !def->data) return nullptr;
    if (inputWorld && inputWorld->def().data == def->data) return inputWorld.get();
    if (outputWorld && outputWorld->def().data == def->data) return outputWorld.get();
    for (auto& [index, world] : layers)
        if (world && world->def().data == def->data) return world;
    for (auto& [time, world] : opt.sourceFrames)
        if (world && world->def().data == def->data) return world;
    auto it = madeWorlds.find(def->data);
    return it == madeWorlds.end() ? nullptr : it->second.get();
}

PF_PixelFormat Host::Impl::formatOf(const PF_LayerDef* def) {
    World* w = findWorld(def);
    // A def the host does not recognise has no recorded format, so its own flags have to tell it.
    return w ? w->format() : formatFromFlags(*def);
}

// Makes a world for the plug-in and keeps ownership in madeWorlds, keyed by pixel address; the
// plug-in gets a copy of the def. It stays there until disposeWorld removes it, which is how
// open() and leaks() see forgotten worlds.
PF_Err Host::Impl::newWorld(A_long width, A_long height, PF_PixelFormat format, bool clear,
                            PF_LayerDef* out) {
    Lock guard(mutex);
    // Counts requests, not successes, so that a test can fail the allocation at a chosen point.
    // With failWorldAfter at 2, requests 0 and 1 go through and all later ones report out of
    // memory; a negative value turns this off.
    const long n = worldRequests++;
    if (opt.failWorldAfter >= 0 && n >= opt.failWorldAfter) return PF_Err_OUT_OF_MEMORY;
    if (bytesPerPixel(format) == 0) return PF_Err_BAD_CALLBACK_PARAM;
    auto world = World::make(width, height, format);
    // World::make gives no reason for a null, so the size decides: a positive width and height are
    // taken as a lack of memory, anything else as a bad argument.
    if (!world) return width > 0 && height > 0 ? PF_Err_OUT_OF_MEMORY : PF_Err_BAD_CALLBACK_PARAM;
    if (!clear) {
        // An uncleared world holds whatever was there: make that visible as a pattern.
        for (A_long y = 0; y < height; ++y)
            std::memset(world->row(y), 0x3c, size_t(width) * size_t(world->bytesPerPixel()));
    }
    *out = world->def();
    ledger.count(&CallTotals::worldsMade);
    // Moving the unique_ptr into the map does not move the World itself, so the pixel address
    // already copied to the caller stays valid.
    madeWorlds.emplace(out->data, std::move(world));
    return PF_Err_NONE;
}

PF_Err Host::Impl::disposeWorld(PF_LayerDef* world, const char* via) {
    if (!world) return PF_Err_BAD_CALLBACK_PARAM;
    Lock guard(mutex);
    // An empty def is accepted without complaint. As the def is cleared on success, disposing of
    // the same struct twice is harmless, while disposing through a second copy of it is booked as
    // misuse.
    if (!world->data) return PF_Err_NONE;
    auto it = madeWorlds.find(world->data);
    if (it == madeWorlds.end()) {
        ledger.misuse(std::string(via) +
                      (findWorld(world) ? " of a world the host owns"
                                        : " of a world that was not made or is already disposed"));
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    madeWorlds.erase(it);
    *world = PF_LayerDef{};
    return PF_Err_NONE;
}

void Host::Impl::checkGuards(PF_Cmd cmd) {
    auto check = [&](const World* w, const char* what) {
        // The order of the tests matters: a world enters guardsReported once its padding is found
        // damaged, so later commands do not report the same damage again and the first report
        // names the command that did it.
        if (!w || w->paddingIntact() || !guardsReported.insert(w).second) return;
        ledger.misuse("command " + std::to_string(cmd) + " wrote outside the pixels of the " +
                      what + " (" + std::to_string(w->width()) + " x " +
                      std::to_string(w->height()) + ")");
    };
    check(inputWorld.get(), "input world");
    check(outputWorld.get(), "output world");
    for (auto& [index, w] : layers) check(w, "layer world");
    for (auto& [time, w] : opt.sourceFrames) check(w, "source frame");
    for (auto& [data, w] : madeWorlds) check(w.get(), "world from new_world");
}

// Returns a copy of the parameter, with a layer's def taken from the world attached at this
// moment. The index is not checked here; callers pass one that lies within the store.
PF_ParamDef Host::Impl::currentParam(int index) const {
    PF_ParamDef p = store[size_t(index)];
    if (p.param_type == PF_Param_LAYER) {
        // The whole layer def is replaced below, which would wipe the declared default, so it is
        // saved and put back.
        const A_long dephault = p.u.ld.dephault;
        World* w = nullptr;
        if (index == 0) {
            w = inputWorld.get();
        } else if (auto it = layers.find(index); it != layers.end()) {
            w = it->second;
        }
        p.u.ld = w ? w->def() : PF_LayerDef{};
        p.u.ld.dephault = dephault;
    }
    return p;
}

// Builds a fresh snapshot from opt and the current worlds, so a change to the options shows from
// the next command on. Both worlds must exist, as the input's size is read here.
PF_InData Host::Impl::makeInData() const {
    PF_InData in{};
    in.inter = interactCallbacks();
    in.utils = const_cast<PF_UtilCallbacks*>(&utils);
    in.effect_ref = reinterpret_cast<PF_ProgPtr>(const_cast<Impl*>(this));
    in.quality = opt.quality;
    in.version = opt.version;
    in.appl_id = opt.applId;
    in.num_params = A_long(store.size());
    in.current_time = opt.currentTime;
    in.time_step = opt.timeStep;
    in.total_time = opt.totalTime;
    in.local_time_step = opt.localTimeStep;
    in.time_scale = opt.timeScale;
    in.field = opt.field;
    // 180 degrees in 16.16 fixed point, which is 11796480.
    in.shutter_angle = 180 << 16;
    in.width = inputWorld->width();
    in.height = inputWorld->height();
    in.extent_hint = PF_LRect{0, 0, in.width, in.height};
    in.downsample_x = opt.downsampleX;
    in.downsample_y = opt.downsampleY;
    in.pixel_aspect_ratio = opt.pixelAspect;
    in.global_data = globalData;
    in.sequence_data = sequenceData;
    in.pica_basicP = opt.basicSuite ? &basic : nullptr;
    return in;
}

// Tells how many bytes may be written from dst to the end of a return_msg the plug-in is filling
// right now. A dst 10 bytes into the buffer gives its size less 10; an address in no active
// command's buffer gives 0, meaning that the room is unknown.
size_t Host::Impl::messageRoom(const char* dst) const {
    for (const PF_OutData* out : activeOuts) {
        const char* begin = out->return_msg;
        const char* end = begin + sizeof out->return_msg;
        if (dst >= begin && dst < end) return size_t(end - dst);
    }
    return 0;
}

PF_EventExtra Host::Impl::makeEvent(PF_WindowType window, PF_EventType type, int paramIndex,
                                    PF_EffectArea area) {
    PF_EventExtra e{};
    // Keeps the index within the prepared contexts whatever window value a test passes in.
    const int w = std::clamp<int>(window, PF_Window_COMP, PF_Window_EFFECT);
    e.contextH = &contextPtrs[w];
    e.e_type = type;
    e.effect_win.index = paramIndex;
    e.effect_win.area = area;
    auto it = frames.find(paramIndex);
    // A control whose frame was never set with setControlFrame gets one of 200 x 50 at the origin.
    e.effect_win.current_frame = it != frames.end() ? it->second : PF_LRect{0, 0, 200, 50};
    e.cbs = PF_EventCallbacks{this,          layerToComp,   compToLayer, sourceToFrame,
                              frameToSource, infoDrawColor, infoDrawText};
    return e;
}

// ---- Host: construction ------------------------------------------------------------------------

Host::Host(PF_EntryPointFunc entry, HostOptions options)
    : impl_(std::make_unique<Impl>(this, std::move(options))) {
    // Impl is fully built by now, so this throw destroys it and frees the live slot for the next
    // Host.
    if (!entry) throw std::runtime_error("harness: null entry function");
    impl_->entry = entry;
}

Host::Host(const std::string& pluginPath, HostOptions options)
    : impl_(std::make_unique<Impl>(this, std::move(options))) {
    impl_->library = std::make_unique<PluginLibrary>(pluginPath);
    impl_->entry = impl_->library->entry();
}

Host::~Host() = default;

HostOptions& Host::options() {
    return impl_->opt;
}

// Must be called after changing size or format in options(), as the worlds do not follow the
// options by themselves.
void Host::remakeWorlds() {
    impl_->makeWorlds();
}

World& Host::input() {
    return *impl_->inputWorld;
}
World& Host::output() {
    return *impl_->outputWorld;
}

bool Host::worldsIntact() const {
    Impl& h = *impl_;
    Lock guard(h.mutex);
    if (!h.inputWorld->paddingIntact() || !h.outputWorld->paddingIntact()) return false;
    for (auto& [index, w] : h.layers)
        if (w && !w->paddingIntact()) return false;
    for (auto& [data, w] : h.madeWorlds)
        if (!w->paddingIntact()) return false;
    return true;
}

// ---- commands ----------------------------------------------------------------------------------

namespace {

// The one place that calls the plug-in. It prepares the input under the lock, releases it for the
// call so that callbacks from other threads of the plug-in are not blocked, then locks again to
// take over the results.
PF_Err runCommand(Host::Impl& h, PF_Cmd cmd, void* extra, PF_LayerDef* output) {
    PF_InData in;
    PF_OutData out{};
    std::vector<PF_ParamDef*> params;
    {
        Lock guard(h.mutex);
        in = h.makeInData();
        // Both handles are preset with the current ones. A plug-in that leaves them alone thus
        // keeps its data when they are copied back after the call.
        out.global_data = h.globalData;
        out.sequence_data = h.sequenceData;
        out.width = h.outputWorld->width();
        out.height = h.outputWorld->height();
        // Registers this answer's message buffer for messageRoom while the call runs.
        h.activeOuts.push_back(&out);
        for (size_t i = 0; i < h.store.size(); ++i) {
            PF_ParamDef& p = h.store[i];
            // Flags left from the last command would otherwise be read as changes made by this
            // one.
            if (p.uu.change_flags) p.uu.change_flags = 0;
            if (p.param_type == PF_Param_LAYER) {
                PF_ParamDef current = h.currentParam(int(i));
                // The stored def is refreshed when the pixels behind it are different ones, as
                // after attachLayer or remakeWorlds; otherwise it stays as the previous command
                // left it.
                if (current.u.ld.data != p.u.ld.data) p.u.ld = current.u.ld;
            }
            params.push_back(&p);
        }
        // Ends the list with a null, so a loop that runs one past num_params meets a null pointer
        // instead of stray memory.
        params.push_back(nullptr);
    }
    PF_Err err;
    try {
        err = h.entry(cmd, &in, &out, params.data(), output, extra);
    } catch (...) {
        // Nothing may be thrown through the entry function; the breach is booked and turned into
        // an error code, so the clean-up below still runs.
        h.ledger.misuse("an exception left EntryPointFunc (command " + std::to_string(cmd) + ")");
        err = PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    Lock guard(h.mutex);
    // Removed by address and not by popping the end, since commands that overlap need not finish
    // in the order they began.
    h.activeOuts.erase(std::find(h.activeOuts.begin(), h.activeOuts.end(), &out));
    // lastMessage() builds a string from this buffer and would read past its end without a NUL, so
    // the last byte is sacrificed to supply one.
    if (std::memchr(out.return_msg, 0, sizeof out.return_msg) == nullptr) {
        h.ledger.misuse("return_msg left without a terminating NUL");
        out.return_msg[sizeof out.return_msg - 1] = 0;
    }
    h.checkGuards(cmd);
    // Taken over even when the command failed, so handles the plug-in set before its error are not
    // lost from the books.
    h.globalData = out.global_data;
    h.sequenceData = out.sequence_data;
    h.lastOut = out;
    h.changed.clear();
    for (size_t i = 0; i < h.store.size(); ++i)
        if (h.store[i].uu.change_flags & PF_ChangeFlag_CHANGED_VALUE) h.changed.push_back(int(i));
    return err;
}

}  // namespace

PF_Err Host::command(PF_Cmd cmd, void* extra, PF_LayerDef* output) {
    // A null output means the host's own output world. Commands that need a true null call
    // runCommand directly.
    return runCommand(*impl_, cmd, extra, output ? output : &impl_->outputWorld->def());
}

PF_Err Host::about() {
    return command(PF_Cmd_ABOUT);
}
PF_Err Host::globalSetup() {
    return command(PF_Cmd_GLOBAL_SETUP);
}

// Rebuilds the parameter list from nothing: the host adds the input layer, the plug-in declares
// the rest while declaring is set, then each arbitrary-data parameter receives a starting value.
PF_Err Host::paramsSetup() {
    Impl& h = *impl_;
    {
        Lock guard(h.mutex);
        h.store.clear();
        h.ids.clear();
        // The input layer is the host's, at index 0 with id 0.
        PF_ParamDef layer{};
        layer.param_type = PF_Param_LAYER;
        layer.u.ld.dephault = PF_LayerDefault_MYSELF;
        h.store.push_back(layer);
        h.ids.push_back(0);
        h.declaring = true;
    }
    PF_Err err = command(PF_Cmd_PARAMS_SETUP);
    {
        Lock guard(h.mutex);
        h.declaring = false;
        // The count includes the input layer: a plug-in that adds 3 parameters must report 4. A
        // mismatch is booked as misuse but does not fail the call.
        if (!err && h.lastOut.num_params != A_long(h.store.size()))
            h.ledger.misuse("num_params " + std::to_string(h.lastOut.num_params) + " but " +
                            std::to_string(h.store.size()) + " parameters were added");
    }
    if (err) return err;
    for (int i = 0; i < paramCount(); ++i) {
        if (param(i).param_type != PF_Param_ARBITRARY_DATA) continue;
        PF_ArbitraryH value = nullptr;
        PF_ArbitraryH dephault = param(i).u.arb_d.dephault;
        // The value must be a handle of its own, because globalSetdown disposes of value and
        // default separately. Hence the default is copied, and a new one is requested when there
        // is none.
        PF_Err e = dephault ? arbCopy(i, dephault, &value) : arbNew(i, &value);
        if (e) return e;
        param(i).u.arb_d.value = value;
    }
    return PF_Err_NONE;
}

PF_Err Host::sequenceSetup() {
    return command(PF_Cmd_SEQUENCE_SETUP);
}
PF_Err Host::sequenceResetup() {
    return command(PF_Cmd_SEQUENCE_RESETUP);
}
PF_Err Host::sequenceFlatten() {
    return command(PF_Cmd_SEQUENCE_FLATTEN);
}
PF_Err Host::sequenceSetdown() {
    return command(PF_Cmd_SEQUENCE_SETDOWN);
}

// Arbitrary data goes first, since disposing of it is itself a command to the plug-in and relies
// on the global data still being there. An error does not stop the rest; the first one is
// returned.
PF_Err Host::globalSetdown() {
    PF_Err first = PF_Err_NONE;
    for (int i = 0; i < paramCount(); ++i) {
        PF_ParamDef& p = param(i);
        if (p.param_type != PF_Param_ARBITRARY_DATA) continue;
        for (PF_ArbitraryH* h : {&p.u.arb_d.value, &p.u.arb_d.dephault}) {
            if (!*h) continue;
            PF_Err e = arbDispose(i, *h);
            // placeholder
            if (e && !first) first = e;
            *h = nullptr;
        }
    }
    PF_Err e = command(PF_Cmd_GLOBAL_SETDOWN);
    return first ? first : e;
}

PF_Err Host::render() {
    return command(PF_Cmd_RENDER);
}

PF_Err Host::smartPreRender(const PF_LRect& request, PF_PreRenderOutput* answer) {
    Impl& h = *impl_;
    PF_PreRenderInput input{};
    input.output_request.rect = request;
    input.output_request.channel_mask = PF_ChannelMask_ARGB;
    input.output_request.field = h.opt.field;
    // Bits per channel: bytes per pixel times 8 bits over 4 channels. Pixels of 4, 8 and 16 bytes
    // give 8, 16 and 32.
    input.bitdepth = A_short(bytesPerPixel(h.opt.format) * 2);
    PF_PreRenderOutput output{};
    PF_PreRenderCallbacks cb{checkoutLayerCB, guidMixInCB};
    PF_PreRenderExtra extra{&input, &output, &cb};
    {
        Lock guard(h.mutex);
        // The requests of this pre-render are what the next smartRender may ask pixels for, so
        // older ones must go. Run the two in this order.
        h.layerRequests.clear();
    }
    // Bypasses command(), so the output pointer stays null: smart rendering reaches its output
    // through the checkoutOutputCB callback.
    PF_Err err = runCommand(h, PF_Cmd_SMART_PRE_RENDER, &extra, nullptr);
    // Copied even when the command failed, so a caller has to look at the returned error first.
    if (answer) *answer = output;
    return err;
}

PF_Err Host::smartRender() {
    Impl& h = *impl_;
    PF_SmartRenderInput input{};
    input.bitdepth = A_short(bytesPerPixel(h.opt.format) * 2);
    PF_SmartRenderCallbacks cb{checkoutLayerPixelsCB, checkinLayerPixelsCB, checkoutOutputCB};
    PF_SmartRenderExtra extra{&input, &cb};
    PF_Err err = runCommand(h, PF_Cmd_SMART_RENDER, &extra, nullptr);
    // The host checks in what the smart render left checked out, as it always does.
    Lock guard(h.mutex);
    h.pixelCheckouts.clear();
    return err;
}

PF_Err Host::userChangedParam(int index) {
    PF_UserChangedParamExtra extra{index};
    return command(PF_Cmd_USER_CHANGED_PARAM, &extra);
}

PF_Err Host::startUp() {
    if (PF_Err e = globalSetup()) return e;
    if (PF_Err e = paramsSetup()) return e;
    return sequenceSetup();
}

PF_Err Host::shutDown() {
    PF_Err first = PF_Err_NONE;
    // Without sequence data there is nothing to set down. Global set-down follows even when this
    // step fails, and the earlier error wins.
    if (sequenceData()) first = sequenceSetdown();
    PF_Err e = globalSetdown();
    return first ? first : e;
}

PF_InData Host::inData() const {
    Lock guard(impl_->mutex);
    return impl_->makeInData();
}

// Refers to storage that the next command overwrites; copy it to compare two answers.
const PF_OutData& Host::lastOut() const {
    return impl_->lastOut;
}
std::string Host::lastMessage() const {
    return impl_->lastOut.return_msg;
}
PF_Handle Host::globalData() const {
    return impl_->globalData;
}
PF_Handle Host::sequenceData() const {
    return impl_->sequenceData;
}

// Gives the previous handle back to the caller. Neither handle is disposed of here.
PF_Handle Host::swapSequenceData(PF_Handle other) {
    Lock guard(impl_->mutex);
    std::swap(impl_->sequenceData, other);
    return other;
}

// ---- parameters
// ----------------------------------------------------------------------------------

int Host::paramCount() const {
    Lock guard(impl_->mutex);
    return int(impl_->store.size());
}

// The reference points into the store, so a write changes what the plug-in sees in the next
// command. It must not be kept across paramsSetup, which clears the store.
PF_ParamDef& Host::param(int index) {
    Lock guard(impl_->mutex);
    if (index < 0 || index >= int(impl_->store.size()))
        throw std::out_of_range("harness: no parameter at index " + std::to_string(index));
    return impl_->store[size_t(index)];
}

int Host::paramId(int index) const {
    Lock guard(impl_->mutex);
    if (index < 0 || index >= int(impl_->ids.size()))
        throw std::out_of_range("harness: no parameter at index " + std::to_string(index));
    return impl_->ids[size_t(index)];
}

// Returns the first parameter whose name matches, or -1; with duplicate names the later ones are
// found by id or index.
int Host::findParam(const std::string& name) const {
    Lock guard(impl_->mutex);
    for (size_t i = 0; i < impl_->store.size(); ++i)
        if (name == impl_->store[i].name) return int(i);
    return -1;
}

int Host::findParamById(int id) const {
    Lock guard(impl_->mutex);
    auto it = std::find(impl_->ids.begin(), impl_->ids.end(), id);
    return it == impl_->ids.end() ? -1 : int(it - impl_->ids.begin());
}

const std::vector<int>& Host::changedParams() const {
    return impl_->changed;
}

std::optional<PF_CustomUIInfo> Host::customUI() const {
    Lock guard(impl_->mutex);
    return impl_->customUI;
}

std::vector<ParamUIUpdate> Host::uiUpdates() const {
    Lock guard(impl_->mutex);
    return impl_->uiUpdates;
}

// Stores the bare pointer and takes no ownership: the world must outlive its attachment. Passing
// null detaches it, after which the parameter shows an empty layer.
void Host::attachLayer(int index, World* world) {
    Lock guard(impl_->mutex);
    if (world)
        impl_->layers[index] = world;
    else
        impl_->layers.erase(index);
}

// ---- arbitrary data --------------------------------------------------------------------------

PF_Err Host::arbCall(int index, PF_ArbParamsExtra& extra) {
    void* refcon = param(index).u.arb_d.refconPV;
    extra.id = A_short(index);
    extra.refconPV = refcon;
    // Every selector's parameters begin with the reference constant.
    extra.u.new_func_params.refconPV = refcon;
    return command(PF_Cmd_ARBITRARY_CALLBACK, &extra);
}

PF_Err Host::arbNew(int index, PF_ArbitraryH* out) {
    PF_ArbParamsExtra e{};
    e.which_function = PF_Arbitrary_NEW_FUNC;
    e.u.new_func_params.arbPH = out;
    return arbCall(index, e);
}

PF_Err Host::arbDispose(int index, PF_ArbitraryH h) {
    PF_ArbParamsExtra e{};
    e.which_function = PF_Arbitrary_DISPOSE_FUNC;
    e.u.dispose_func_params.arbH = h;
    return arbCall(index, e);
}

PF_Err Host::arbCopy(int index, PF_ArbitraryH src, PF_ArbitraryH* dst) {
    PF_ArbParamsExtra e{};
    e.which_function = PF_Arbitrary_COPY_FUNC;
    e.u.copy_func_params.src_arbH = src;
    e.u.copy_func_params.dst_arbPH = dst;
    return arbCall(index, e);
}

PF_Err Host::arbFlatSize(int index, PF_ArbitraryH h, A_u_long* size) {
    PF_ArbParamsExtra e{};
    e.which_function = PF_Arbitrary_FLAT_SIZE_FUNC;
    e.u.flat_size_func_params.arbH = h;
    e.u.flat_size_func_params.flat_data_sizePLu = size;
    return arbCall(index, e);
}

PF_Err Host::arbFlatten(int index, PF_ArbitraryH h, void* buffer, A_u_long size) {
    PF_ArbParamsExtra e{};
    e.which_function = PF_Arbitrary_FLATTEN_FUNC;
    e.u.flatten_func_params.arbH = h;
    e.u.flatten_func_params.buf_sizeLu = size;
    e.u.flatten_func_params.flat_dataPV = buffer;
    return arbCall(index, e);
}

PF_Err Host::arbUnflatten(int index, const void* bytes, A_u_long size, PF_ArbitraryH* out) {
    PF_ArbParamsExtra e{};
    e.which_function = PF_Arbitrary_UNFLATTEN_FUNC;
    e.u.unflatten_func_params.buf_sizeLu = size;
    e.u.unflatten_func_params.flat_dataPV = bytes;
    e.u.unflatten_func_params.arbPH = out;
    return arbCall(index, e);
}

PF_Err Host::arbInterpolate(int index, PF_ArbitraryH left, PF_ArbitraryH right, double t,
                            PF_ArbitraryH* out) {
    PF_ArbParamsExtra e{};
    e.which_function = PF_Arbitrary_INTERP_FUNC;
    e.u.interp_func_params.left_arbH = left;
    e.u.interp_func_params.right_arbH = right;
    e.u.interp_func_params.tF = t;
    e.u.interp_func_params.interpPH = out;
    return arbCall(index, e);
}

PF_Err Host::arbCompare(int index, PF_ArbitraryH a, PF_ArbitraryH b, PF_ArbCompareResult* result) {
    PF_ArbParamsExtra e{};
    e.which_function = PF_Arbitrary_COMPARE_FUNC;
    e.u.compare_func_params.a_arbH = a;
    e.u.compare_func_params.b_arbH = b;
    e.u.compare_func_params.compareP = result;
    return arbCall(index, e);
}

// Flattens in two steps, asking for the size and then filling a buffer of just that size. If the
// size call fails, bytes is left untouched; if the flatten fails, it already has the new size.
PF_Err Host::saveArb(int index, std::vector<uint8_t>& bytes) {
    PF_ArbitraryH value = param(index).u.arb_d.value;
    A_u_long size = 0;
    if (PF_Err e = arbFlatSize(index, value, &size)) return e;
    bytes.assign(size, 0);
    return arbFlatten(index, value, bytes.data(), size);
}

PF_Err Host::loadArb(int index, const std::vector<uint8_t>& bytes) {
    PF_ArbitraryH made = nullptr;
    PF_Err e = arbUnflatten(index, bytes.data(), A_u_long(bytes.size()), &made);
    if (e) {
        // A failed unflatten may still have made a handle: it is the host's to dispose of.
        if (made) arbDispose(index, made);
        return e;
    }
    PF_ArbitraryH old = param(index).u.arb_d.value;
    // The new value is installed before the old one is disposed of, so the parameter does not
    // point at a dead handle during the dispose command. An error from that dispose is returned
    // although the load itself took effect.
    param(index).u.arb_d.value = made;
    return old ? arbDispose(index, old) : PF_Err_NONE;
}

// ---- events
// --------------------------------------------------------------------------------------

PF_Err Host::Impl::sendEvent(PF_EventExtra& event) {
    PF_Err err = runCommand(*this, PF_Cmd_EVENT, &event, &outputWorld->def());
    Lock guard(mutex);
    lastEvent = event;
    return err;
}

PF_Err Host::click(PF_WindowType window, PF_Point where, int paramIndex, PF_EffectArea area) {
    Impl& h = *impl_;
    PF_EventExtra e = h.makeEvent(window, PF_Event_DO_CLICK, paramIndex, area);
    e.u.do_click.screen_point = where;
    e.u.do_click.num_clicks = 1;
    PF_Err err = h.sendEvent(e);
    h.dragRequested = e.u.do_click.send_drag != 0;
    return err;
}

// Starts from lastEvent, which every sent event replaces, so a drag has to follow its click or the
// previous drag directly.
PF_Err Host::drag(PF_Point where, bool last) {
    Impl& h = *impl_;
    if (!h.dragRequested)
        h.ledger.misuse("a drag was sent although the plug-in did not ask for drags");
    // The continuation data, context and control of the click come along unchanged.
    PF_EventExtra e = h.lastEvent;
    e.e_type = PF_Event_DRAG;
    e.u.do_click.screen_point = where;
    e.u.do_click.last_time = last ? 1 : 0;
    // The copy still carries the plug-in's answer to the previous event, which must not pass for
    // an answer to this one.
    e.evt_out_flags = 0;
    PF_Err err = h.sendEvent(e);
    // send_drag is carried over in the copy, so the drag goes on until the plug-in clears it or
    // the caller marks the last one.
    h.dragRequested = !last && e.u.do_click.send_drag != 0;
    return err;
}

PF_Err Host::draw(PF_WindowType window, int paramIndex) {
    Impl& h = *impl_;
    PF_EventExtra e = h.makeEvent(window, PF_Event_DRAW, paramIndex, PF_EA_CONTROL);
    // Asks for a redraw of the whole control, not of a part.
    e.u.draw.update_rect = e.effect_win.current_frame;
    {
        Lock guard(h.mutex);
        h.drawing = true;
        h.stateDepth = 0;
    }
    PF_Err err = h.sendEvent(e);
    Lock guard(h.mutex);
    h.drawing = false;
    if (h.stateDepth != 0)
        h.ledger.misuse("a draw event ended with " + std::to_string(h.stateDepth) +
                        " state stack(s) still pushed");
    // Reset so that one unbalanced draw is reported once and does not show up in open() later.
    h.stateDepth = 0;
    return err;
}

void Host::setControlFrame(int paramIndex, PF_Rect frame) {
    Lock guard(impl_->mutex);
    impl_->frames[paramIndex] = frame;
}

const PF_EventExtra& Host::lastEvent() const {
    return impl_->lastEvent;
}
bool Host::dragRequested() const {
    return impl_->dragRequested;
}

std::vector<std::pair<std::string, std::string>> Host::infoTexts() const {
    Lock guard(impl_->mutex);
    return impl_->infoTexts;
}

const DrawLog& Host::drawLog() const {
    return impl_->drawLog;
}

void Host::clearDrawLog() {
    Lock guard(impl_->mutex);
    impl_->drawLog = DrawLog{};
}

std::vector<LayerRequest> Host::layerRequests() const {
    Lock guard(impl_->mutex);
    return impl_->layerRequests;
}

std::vector<std::pair<A_long, A_long>> Host::progressReports() const {
    Lock guard(impl_->mutex);
    return impl_->progress;
}

// ---- books -------------------------------------------------------------------------------------

OpenCounts Host::open() const {
    Impl& h = *impl_;
    Lock guard(h.mutex);
    OpenCounts c;
    c.handles = h.hostHandles.size();
    // Adds up lock counts, not locked handles: a handle locked twice counts 2. A negative count is
    // taken as 0, as it would wrap in the unsigned sum.
    for (PF_Handle handle : h.hostHandles) c.locks += size_t(std::max(0, HGetLockCount(handle)));
    c.worlds = h.madeWorlds.size();
    for (const auto& [key, n] : h.ledger.heldSuites()) c.suites += size_t(n);
    c.checkouts = h.checkouts.size();
    c.drawObjects = h.drawObjects.size();
    c.stateStacks = size_t(h.stateDepth);
    const size_t live = LiveHandleCount();
    const size_t expected = h.systemHandleBaseline + h.hostHandles.size();
    // What exceeds the baseline and the host's own handles was made by other means. With 12 live,
    // a baseline of 5 and 4 host handles, 3 remain. The test guards against unsigned wrap-around
    // when old handles have since been freed.
    c.systemHandles = live > expected ? live - expected : 0;
    return c;
}

CallTotals Host::totals() const {
    return impl_->ledger.totals();
}
std::vector<std::string> Host::misuses() const {
    return impl_->ledger.misuses();
}

// Meant for after shutDown, when an empty list is expected; called earlier, it also lists
// everything legitimately in use.
LeakReport Host::leaks() const {
    Impl& h = *impl_;
    Lock guard(h.mutex);
    LeakReport r;
    for (PF_Handle handle : h.hostHandles) {
        std::string what =
            "host handle of " + std::to_string(GetHandleSize(handle)) + " bytes not disposed";
        if (handle == h.globalData) what += " (the global data)";
        if (handle == h.sequenceData) what += " (the sequence data)";
        if (int locks = HGetLockCount(handle); locks > 0)
            what += ", still locked " + std::to_string(locks) + " time(s)";
        r.problems.push_back(what);
    }
    // open() locks the mutex this function already holds, which works because the mutex is
    // recursive.
    const OpenCounts c = open();
    if (c.systemHandles)
        r.problems.push_back(std::to_string(c.systemHandles) +
                             " system handle(s) (NewHandle) not disposed");
    for (const auto& [data, w] : h.madeWorlds)
        r.problems.push_back("world " + std::to_string(w->width()) + " x " +
                             std::to_string(w->height()) + " " + formatName(w->format()) +
                             " not disposed");
    for (const auto& [key, n] : h.ledger.heldSuites())
        r.problems.push_back("suite \"" + key + "\" acquired " + std::to_string(n) +
                             " more time(s) than released");
    for (const auto& [token, rec] : h.checkouts)
        r.problems.push_back("parameter " + std::to_string(rec.index) + " checked out at time " +
                             std::to_string(rec.time) + " and not checked in");
    for (DrawObject* obj : h.drawObjects) {
        // Indexed by the object's kind, so the names must stay in the order of those values, and a
        // new kind needs a name here.
        static const char* kinds[] = {"pen", "brush", "font", "image", "path"};
        r.problems.push_back(std::string("drawing object (") + kinds[obj->kind] + ") not released");
    }
    // A handle still in hostHandles was named in the loop above. This catches a pointer that
    // remains set although the host does not list its handle.
    if (h.globalData && !h.hostHandles.count(h.globalData))
        r.problems.push_back("global data still set after set-down");
    if (h.sequenceData && !h.hostHandles.count(h.sequenceData))
        r.problems.push_back("sequence data still set after set-down");
    for (size_t i = 0; i < h.store.size(); ++i) {
        const PF_ParamDef& p = h.store[i];
        // One line per parameter, even when both its value and its default are still held.
        if (p.param_type == PF_Param_ARBITRARY_DATA && (p.u.arb_d.value || p.u.arb_d.dephault))
            r.problems.push_back("arbitrary data of parameter " + std::to_string(i) +
                                 " still held by the host");
    }
    for (auto& a : aegpLeaks(h)) r.problems.push_back(a);
    for (auto& m : h.ledger.misuses()) r.problems.push_back("misuse: " + m);
    return r;
}

// ---- the plug-in library ------------------------------------------------------------------------

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
    // RTLD_NOW makes a missing symbol fail here with a message instead of in the middle of a
    // command. RTLD_LOCAL keeps the plug-in's symbols from resolving those of libraries loaded
    // later.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        throw std::runtime_error("cannot load plug-in \"" + path +
                                 "\": " + (why ? why : "unknown"));
    }
    entry_ = reinterpret_cast<PF_EntryPointFunc>(dlsym(handle_, PF_ENTRY_POINT_NAME));
    if (!entry_) {
        // The destructor does not run for a constructor that throws, so the library is closed by
        // hand.
        dlclose(handle_);
        handle_ = nullptr;
        throw std::runtime_error("plug-in \"" + path + "\" has no " + PF_ENTRY_POINT_NAME);
    }
}

PluginLibrary::~PluginLibrary() {
    // Unloading makes the entry pointer and every callback into the plug-in's code invalid, so the
    // library must outlive all commands.
    if (handle_) dlclose(handle_);
}

}  // namespace korv::host
