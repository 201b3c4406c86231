// The host harness: plays the host as the plug-in expects it. It loads the plug-in (dlopen, or
// an entry function given directly), hands it in-data with every callback and a basic suite
// serving each suite, keeps the parameter store that add_param fills, owns the input, output
// and layer worlds (padded rows, three depths), runs the command sequence, the arbitrary-data
// life cycle, custom-UI events and the smart pre-render and render protocol, and keeps books
// of every handle, lock, world, suite, check-out and drawing object so that a test can see
// what leaked or was unbalanced, by name.
//
// One Host may live at a time in a process: the handle and suite callbacks carry no context,
// so they reach the one live host. Commands may be sent from several threads at once; the
// books are locked, and each command gets its own in-data and out-data.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/drawlog.h"
#include "host/ledger.h"
#include "host/world.h"
#include "platform/sdk/sdk.h"

namespace korv::host {

// The plug-in's shared library, open while the object lives.
class PluginLibrary {
  public:
    // Throws std::runtime_error naming the file and the loader's message when the library or
    // its EntryPointFunc cannot be found.
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
    PF_EntryPointFunc entry() const { return entry_; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    void* handle_ = nullptr;
    PF_EntryPointFunc entry_ = nullptr;
};

struct HostOptions {
    A_long applId = PF_ApplId_AE;
    PF_SpecVersion version{13, 28};
    // false: the handle callbacks of the utility table are null, so the plug-in must use the
    // system's handles.
    bool handleCallbacks = true;
    // false: in-data carries no basic suite.
    bool basicSuite = true;
    // Suite names the basic suite answers "not found" for.
    std::vector<std::string> refusedSuites;

    PF_PixelFormat format = PF_PixelFormat_ARGB32;  // input and output worlds
    A_long width = 64, height = 48;                 // the input layer
    A_long outputWidth = -1, outputHeight = -1;     // -1: as the input

    A_long currentTime = 0, timeStep = 1, totalTime = 100, localTimeStep = 1;
    A_u_long timeScale = 24;
    PF_Field field = PF_Field_FRAME;
    PF_Quality quality = PF_Quality_HI;
    PF_RationalScale downsampleX{1, 1}, downsampleY{1, 1}, pixelAspect{1, 1};

    // The abort callback answers PF_Interrupt_CANCEL from its abortAfter-th call on (0: at once);
    // -1 never.
    long abortAfter = -1;
    PF_Err progressResult = PF_Err_NONE;
    // host_new_handle fails (returns null) from its failHandleAfter-th call on; -1 never.
    long failHandleAfter = -1;
    // new_world and PF_NewWorld fail with PF_Err_OUT_OF_MEMORY from that call on; -1 never.
    long failWorldAfter = -1;
    A_u_long maxHandleSize = 0x7fffffff;

    // Custom-UI state the suites report.
    PF_SuiteTool currentTool = PF_SuiteTool_ARROW;
    // What PF_GetCurrentTool answers (it still reports currentTool); PF_Err_NONE: it works.
    PF_Err currentToolError = PF_Err_NONE;
    PF_Point mouse{0, 0};
    std::map<PF_App_ColorType, PF_App_Color> appColors = {
        {PF_App_Color_FRAME, {0x4040, 0x4040, 0x4040}},
        {PF_App_Color_TEXT, {0xc0c0, 0xc0c0, 0xc0c0}},
        {PF_App_Color_HILITE, {0x2020, 0x6060, 0xffff}}};
    // What the AEGP suites report about the effect's layer (the preset writer reads them).
    struct Keyframe {
        A_Time time;
        AEGP_StreamVal2 value;
    };
    std::map<int, std::vector<Keyframe>> keyframes;  // by parameter index; none: not animated
    // The input layer's frame at a time, as checkout_param of index 0 hands it out; times not
    // listed get the input world. The worlds stay the test's.
    std::map<A_long, World*> sourceFrames;
    A_Time layerDuration{100, 24};
    AEGP_LayerFlags layerFlags = 0;
    AEGP_CompFlags compFlags = 0;
    // PushStateStack fails (a surface that cannot save its state).
    bool failStatePush = false;
    // Window mapping of the event callbacks: comp = layer + compOffset; frame = source * zoom.
    PF_FixedPoint compOffset{0, 0};
    double zoom = 1.0;
};

// The transfer mode transfer_rect serves: the source over the destination, straight alpha.
inline constexpr PF_XferMode kXferOver = 0;

// A presentation change the plug-in sent through PF_UpdateParamUI.
struct ParamUIUpdate {
    int index;
    PF_ParamDef def;
};

// What the smart pre-render asked for with checkout_layer.
struct LayerRequest {
    PF_ParamIndex index;
    A_long checkoutId;
    PF_RenderRequest request;
    A_long time, timeStep;
    A_u_long timeScale;
};

class Host {
  public:
    // Throws std::logic_error when another Host is alive, std::runtime_error when the plug-in
    // cannot be loaded or the worlds cannot be made.
    explicit Host(PF_EntryPointFunc entry, HostOptions options = {});
    explicit Host(const std::string& pluginPath, HostOptions options = {});
    // Frees everything the harness still owns (leaked handles and worlds included) without
    // calling the plug-in.
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    HostOptions& options();

    // ---- commands --------------------------------------------------------------------------
    // One command with this host's records: in-data from the options, the parameter store as
    // the parameter array, output as given (the output world when null). The out-data is kept
    // (lastOut); global and sequence data are taken back from it; parameters the plug-in marked
    // changed are listed (changedParams). An exception leaving the plug-in is booked as a
    // misuse and answered PF_Err_INTERNAL_STRUCT_DAMAGED.
    PF_Err command(PF_Cmd cmd, void* extra = nullptr, PF_LayerDef* output = nullptr);

    PF_Err about();
    PF_Err globalSetup();
    // Declares the parameters; then makes the value of every arbitrary-data parameter as a
    // copy of its default (COPY selector; NEW when the default is null).
    PF_Err paramsSetup();
    PF_Err sequenceSetup();
    PF_Err sequenceResetup();
    PF_Err sequenceFlatten();
    PF_Err sequenceSetdown();
    // Disposes of every arbitrary-data value and default first (DISPOSE selector).
    PF_Err globalSetdown();
    PF_Err render();
    // The pre-render for a requested rectangle; the answer goes to *answer when given.
    PF_Err smartPreRender(const PF_LRect& request, PF_PreRenderOutput* answer = nullptr);
    PF_Err smartRender();
    PF_Err userChangedParam(int index);
    // Global set-up, parameter set-up, sequence set-up; the first error ends it.
    PF_Err startUp();
    // Sequence set-down (when sequence data exists), arbitrary data, global set-down; every
    // step runs, the first error is returned.
    PF_Err shutDown();

    // The in-data the next command would get (with every callback), for tests that call the
    // host's callbacks themselves.
    PF_InData inData() const;
    const PF_OutData& lastOut() const;
    std::string lastMessage() const;  // the last command's return message
    PF_Handle globalData() const;
    PF_Handle sequenceData() const;
    // Another instance of the effect in the same process: the next commands get `other` as
    // their sequence data (null: none yet, so sequenceSetup makes one), and the data of the
    // instance until now is handed back, for the test to swap in again and set down.
    PF_Handle swapSequenceData(PF_Handle other);

    // ---- parameters ------------------------------------------------------------------------
    int paramCount() const;
    PF_ParamDef& param(int index);                 // throws std::out_of_range
    int paramId(int index) const;                  // the id given at declaration
    int findParam(const std::string& name) const;  // first with that name, -1 when none
    int findParamById(int id) const;
    const std::vector<int>& changedParams() const;
    std::optional<PF_CustomUIInfo> customUI() const;
    std::vector<ParamUIUpdate> uiUpdates() const;
    // The world a layer parameter carries (null: no layer). Index 0 is the input.
    void attachLayer(int index, World* world);

    // ---- worlds ----------------------------------------------------------------------------
    World& input();
    World& output();
    // Remakes input and output from the options' format and sizes (output as the input unless
    // the options say otherwise). References to the old worlds are no longer valid.
    void remakeWorlds();
    // Whether every world the harness made still has intact padding and guards.
    bool worldsIntact() const;

    // ---- arbitrary data (each through PF_Cmd_ARBITRARY_CALLBACK with the parameter's refcon)
    PF_Err arbCall(int index, PF_ArbParamsExtra& extra);
    PF_Err arbNew(int index, PF_ArbitraryH* out);
    PF_Err arbDispose(int index, PF_ArbitraryH h);
    PF_Err arbCopy(int index, PF_ArbitraryH src, PF_ArbitraryH* dst);
    PF_Err arbFlatSize(int index, PF_ArbitraryH h, A_u_long* size);
    PF_Err arbFlatten(int index, PF_ArbitraryH h, void* buffer, A_u_long size);
    PF_Err arbUnflatten(int index, const void* bytes, A_u_long size, PF_ArbitraryH* out);
    PF_Err arbInterpolate(int index, PF_ArbitraryH left, PF_ArbitraryH right, double t,
                          PF_ArbitraryH* out);
    PF_Err arbCompare(int index, PF_ArbitraryH a, PF_ArbitraryH b, PF_ArbCompareResult* result);
    // The parameter's value as the project stores it (flat size, then flatten).
    PF_Err saveArb(int index, std::vector<uint8_t>& bytes);
    // Unflattens bytes into a new value, disposes of the old one and keeps the new one.
    PF_Err loadArb(int index, const std::vector<uint8_t>& bytes);

    // ---- custom-UI events --------------------------------------------------------------------
    // A click; the control frame of paramIndex (setControlFrame) goes into effect_win. When the
    // plug-in sets send_drag, the continuation data is carried into the next drag.
    PF_Err click(PF_WindowType window, PF_Point where, int paramIndex = 0,
                 PF_EffectArea area = PF_EA_CONTROL);
    // A drag (last: the mouse is released); carries the click's continuation data.
    PF_Err drag(PF_Point where, bool last);
    PF_Err draw(PF_WindowType window, int paramIndex = 0);
    void setControlFrame(int paramIndex, PF_Rect frame);
    const PF_EventExtra& lastEvent() const;
    bool dragRequested() const;  // the last event left send_drag set
    std::vector<std::pair<std::string, std::string>> infoTexts() const;
    const DrawLog& drawLog() const;
    void clearDrawLog();

    // ---- smart render books ----------------------------------------------------------------
    std::vector<LayerRequest> layerRequests() const;

    // ---- progress --------------------------------------------------------------------------
    std::vector<std::pair<A_long, A_long>> progressReports() const;

    // ---- books -----------------------------------------------------------------------------
    OpenCounts open() const;
    CallTotals totals() const;
    std::vector<std::string> misuses() const;
    // Everything still open, by name, and every misuse. Empty after a clean shut-down.
    LeakReport leaks() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace korv::host
