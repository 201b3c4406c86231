// The preset writer over the harness's parameters and AEGP suites; every file is read back with
// an XML parser (expat), so the test sees what a reader of the file would see.
#include <expat.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/ParameterDef.h"
#include "host/harness.h"

namespace {

namespace fs = std::filesystem;
using korv::host::Host;
using korv::host::HostOptions;

// ---- the file as a reader sees it ------------------------------------------------------------

struct Key {
    // Both stay text as read, so the tests pin the exact number format and not just the value.
    std::string position, value;
};
struct Parm {
    std::string value, name;
    std::vector<Key> keys;
};
// A successful parse leaves error empty; after a failed one the other members hold whatever was
// read before the error.
struct Preset {
    int lists = 0;
    std::string name;
    std::map<int, Parm> parms;  // by id
    std::string error;
};

// Expat reports elements as a stream, so the stack of open elements supplies each one's parent. An
// element counts only under its expected parent: a keyframe outside a parmvalue is ignored.
Preset parse(const std::string& text) {
    struct State {
        Preset out;
        std::vector<std::string> open;
        int current = -1;
    } s;
    XML_Parser p = XML_ParserCreate("UTF-8");
    XML_SetUserData(p, &s);
    XML_SetElementHandler(
        p,
        [](void* data, const XML_Char* el, const XML_Char** attrs) {
            // Expat takes plain function pointers, so the lambdas capture nothing and reach the
            // state through the user data set above.
            auto& st = *static_cast<State*>(data);
            std::map<std::string, std::string> a;
            // Expat passes names and values alternately and ends the array with a null, hence the
            // step of two.
            for (int i = 0; attrs[i]; i += 2) a[attrs[i]] = attrs[i + 1];
            // The parent must be read before this element is pushed at the end of the handler, or
            // each element would be its own parent.
            const std::string e = el, parent = st.open.empty() ? "" : st.open.back();
            if (e == "PresetList" && parent.empty()) ++st.out.lists;
            if (e == "Preset" && parent == "PresetList") st.out.name = a["name"];
            if (e == "parmvalue" && parent == "Preset") {
                st.current = std::stoi(a.at("id"));
                Parm& parm = st.out.parms[st.current];
                parm.value = a["value"];
                parm.name = a["name"];
            }
            if (e == "keyframe" && parent == "parmvalue") {
                EXPECT_EQ(a["interpolation"], "linear");
                // Keyframes belong to the parmvalue opened last; the parent check above ensures
                // that it is still open.
                st.out.parms[st.current].keys.push_back({a["position"], a["value"]});
            }
            st.open.push_back(e);
        },
        [](void* data, const XML_Char*) { static_cast<State*>(data)->open.pop_back(); });
    // The final 1 says that this is the whole document, so a file cut off before its closing tags
    // is an error and not a wait for more input.
    if (XML_Parse(p, text.data(), int(text.size()), 1) == XML_STATUS_ERROR)
        s.out.error = std::string(XML_ErrorString(XML_GetErrorCode(p))) + " at line " +
                      std::to_string(XML_GetCurrentLineNumber(p));
    XML_ParserFree(p);
    return s.out;
}

// A file that cannot be opened reads as an empty string, which parse() then reports as an error.
std::string slurp(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A fresh directory per test, removed afterwards.
struct TempDir {
    TempDir() {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char tmpl[] = "/tmp/korv-preset-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::vector<fs::path> files() const {
        std::vector<fs::path> out;
        for (auto& e : fs::directory_iterator(path)) out.push_back(e.path());
        return out;
    }
    fs::path path;
};

// ---- an effect of the test's own ---------------------------------------------------------------

enum : int { kCount = 1, kGain, kMix, kInvert, kScreen, kCentre, kMode, kBlur, kOdd, kParams };
// Ids in enum order without the layer, so parameter i has kIds[i - 1]: kCentre is 6 and its id is
// kIds[5], 3. Keep this in step with the enum and with declare().
const int kIds[] = {7, 8, 9, 10, 5, 3, 11, 12, 13};
// Holds the characters that XML reserves, so a name written without escaping would fail to parse
// or read back changed.
const char* const kOddName = "Comp <Mode> & \"quoted\" 'x'";

// The calls must follow the enum's order, because the tests address parameters by index. After the
// first error the remaining ones are skipped.
PF_Err declare(PF_InData* in, PF_OutData* out) {
    TWS::ParameterDef def(in);
    def.CountInputLayer();
    PF_Err err = def.AddIntSlider("Count", 0, 100, 100, 42, 7);
    if (!err) err = def.AddFixedSlider("Gain", 0, 4, 4, 1.5, 8, 2, false, false);
    if (!err) err = def.AddFloatSlider("Mix", 0, 1, 1, 0.25f, 9, 2, false, false);
    if (!err) err = def.AddCheckbox("Invert", "", true, 10);
    // PF_Pixel starts with alpha, so red, green and blue are 10, 20 and 30.
    if (!err) err = def.AddColor("Screen", PF_Pixel{255, 10, 20, 30}, 5);
    if (!err) err = def.AddPoint("Centre", 160, 60, false, 3);
    if (!err) err = def.AddPopup("Mode", 3, "A|B|C", 11);
    if (!err) err = def.AddPopup("Motion Blur", 3, "Off|On|Comp", 12);
    if (!err) err = def.AddCustomParam(kOddName, 10, 10, 13);
    out->num_params = def.Count();
    return err;
}
// Answers the parameter set-up and lets other commands succeed without doing anything, so the host
// can start up and shut down without a built plug-in.
PF_Err entry(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef**, PF_LayerDef*, void*) {
    return cmd == PF_Cmd_PARAMS_SETUP ? declare(in, out) : PF_Err_NONE;
}

AEGP_StreamVal2 one(double v) {
    AEGP_StreamVal2 s{};
    s.one_d = v;
    return s;
}
AEGP_StreamVal2 two(double x, double y) {
    AEGP_StreamVal2 s{};
    s.two_d = {x, y};
    return s;
}

// One host and one temporary folder per test. A test calls start(), then write(), then only() to
// read the result; TearDown() checks shutdown and leaks.
struct Presets : ::testing::Test {
    void start(HostOptions o = {}) {
        // The size is forced whatever the caller passes, since the expected point percentages rest
        // on 320 x 240.
        o.width = 320;
        o.height = 240;
        host = std::make_unique<Host>(entry, o);
        ASSERT_EQ(host->startUp(), PF_Err_NONE);
        // Catches an enum that no longer matches declare(). A failed ASSERT here leaves start()
        // only, not the calling test.
        ASSERT_EQ(host->paramCount(), kParams);
    }
    // The writer over the host's current parameters, as a command would call it.
    PF_Err write(int count = kParams, int reserved = 0, const char* filter = "mode",
                 const char* dir = nullptr) {
        PF_InData in = host->inData();
        std::vector<PF_ParamDef*> params;
        // These point at the host's own parameters, layer included, so the writer sees their
        // current values.
        for (int i = 0; i < host->paramCount(); ++i) params.push_back(&host->param(i));
        TWS::ParameterDef def(&in, params.data());
        // Only a null dir means the temporary folder; an empty string goes to the writer as it is,
        // which one test relies on.
        const std::string d = dir ? dir : tmp.path.string();
        // After success `why` holds the path of the file written, after a failure the reason; the
        // tests use it both ways.
        return def.savePreset(d.c_str(), count, kIds, reserved, filter, "Test Effect", &why);
    }
    // The one file written, parsed.
    Preset only() {
        const auto files = tmp.files();
        EXPECT_EQ(files.size(), 1u);
        if (files.empty()) return {};
        Preset p = parse(slurp(files[0]));
        EXPECT_EQ(p.error, "");
        // The name inside the file must equal the file's own name, extension included.
        EXPECT_EQ(p.name, files[0].filename().string());
        return p;
    }
    void TearDown() override {
        // Lets a test end a host itself: after TearDown() and host.reset(), the framework's own
        // call finds nothing to do.
        if (!host) return;
        EXPECT_EQ(host->shutDown(), PF_Err_NONE);
        EXPECT_TRUE(host->leaks().clean()) << host->leaks().text();
    }
    TempDir tmp;
    std::unique_ptr<Host> host;
    std::string why;
};

TEST_F(Presets, StaticValuesAreWrittenByType) {
    start();
    ASSERT_EQ(write(), 0) << why;
    const Preset p = only();
    EXPECT_EQ(p.lists, 1);
    // Nine parameters give twelve entries. A colour takes its id, +1000 and +2000 for red, green
    // and blue; a point takes its id and +1000 for x and y in percent, so 160 of 320 is 50 and 60
    // of 240 is 25. Popups count from 1 in the host and from 0 in the file, so 3 becomes 2.
    const std::map<int, std::string> want = {
        {7, "42"},    {8, "1.500000"},  {9, "0.250000"},     {10, "1"}, {5, "10"}, {1005, "20"},
        {2005, "30"}, {3, "50.000000"}, {1003, "25.000000"}, {11, "2"}, {12, "0"}, {13, "0"}};
    ASSERT_EQ(p.parms.size(), want.size());
    for (auto& [id, value] : want) {
        ASSERT_TRUE(p.parms.count(id)) << id;
        EXPECT_EQ(p.parms.at(id).value, value) << id;
        EXPECT_TRUE(p.parms.at(id).keys.empty()) << id;
    }
    EXPECT_EQ(p.parms.at(13).name, kOddName) << "escaped in the file, whole when read";
}

TEST_F(Presets, MotionBlurFollowsTheLayerAndTheComp) {
    struct {
        AEGP_LayerFlags layer;
        AEGP_CompFlags comp;
        const char* want;
    } cases[] = {{8, 8, "1"}, {8, 0, "0"}, {0, 8, "0"}};
    // Either flag alone gives 0; the answer is 1 only with both. The popup's own value stays 3
    // throughout and is never what gets written.
    for (auto& k : cases) {
        HostOptions o;
        o.layerFlags = k.layer;
        o.compFlags = k.comp;
        start(o);
        ASSERT_EQ(write(), 0) << why;
        const Preset p = only();
        EXPECT_EQ(p.parms.at(12).value, k.want);
        TearDown();
        host.reset();
        // The folder outlives each round, and only() expects exactly one file in it.
        for (auto& f : tmp.files()) fs::remove(f);
    }
}

TEST_F(Presets, KeyframesAreWrittenAtPercentOfTheLayer) {
    HostOptions o;
    o.layerDuration = {96, 24};  // 4 s
    // Times are value over scale: 48/24 is 2 s, half of the 4 s layer, so position 50. The value
    // 42.7 tests that an integer slider cuts the fraction and does not round to 43.
    o.keyframes[kCount] = {{{48, 24}, one(42.7)}};
    o.keyframes[kMix] = {{{0, 24}, one(0.5)}, {{96, 24}, one(0.75)}};
    o.keyframes[kCentre] = {{{24, 24}, two(160, 60)}, {{72, 24}, two(320, 120)}};
    start(o);
    ASSERT_EQ(write(), 0) << why;
    const Preset p = only();
    auto keysOf = [&](int id) {
        std::vector<std::pair<std::string, std::string>> out;
        for (auto& k : p.parms.at(id).keys) out.emplace_back(k.position, k.value);
        return out;
    };
    using KV = std::vector<std::pair<std::string, std::string>>;
    // The writer frames the host's keys with one at 0 holding the first value and one at 100
    // holding the last, so a single key comes out as three.
    EXPECT_EQ(keysOf(7), (KV{{"0", "42"}, {"50", "42"}, {"100", "42"}}));
    // The framing keys are added even where the host already has keys at both ends, so those
    // positions appear twice.
    EXPECT_EQ(keysOf(9),
              (KV{{"0", "0.500000"}, {"0", "0.500000"}, {"100", "0.750000"}, {"100", "0.750000"}}));
    // One host key feeds both ids: (320, 120) at 72/24 = 3 s becomes 100 percent under id 3 and 50
    // percent under id 1003, both at position 75.
    EXPECT_EQ(
        keysOf(3),
        (KV{{"0", "50.000000"}, {"25", "50.000000"}, {"75", "100.000000"}, {"100", "100.000000"}}));
    EXPECT_EQ(
        keysOf(1003),
        (KV{{"0", "25.000000"}, {"25", "25.000000"}, {"75", "50.000000"}, {"100", "50.000000"}}));
    EXPECT_EQ(p.parms.at(8).value, "1.500000") << "not keyframed: its value";
}

TEST_F(Presets, AZeroLayerDurationPutsInnerKeysAtTheStart) {
    HostOptions o;
    // The key's 2 s cannot be divided by a length of zero, so it lands on 0, while the closing key
    // stays at 100.
    o.layerDuration = {0, 24};
    o.keyframes[kCount] = {{{48, 24}, one(5)}};
    start(o);
    ASSERT_EQ(write(), 0) << why;
    const Preset p = only();
    ASSERT_EQ(p.parms.at(7).keys.size(), 3u);
    EXPECT_EQ(p.parms.at(7).keys[1].position, "0");
    EXPECT_EQ(p.parms.at(7).keys[2].position, "100");
}

TEST_F(Presets, WithoutTheHostsSuitesValuesStand) {
    HostOptions o;
    o.basicSuite = false;
    // The key's 5 differs from the default 42, so the result shows which of the two was used.
    o.keyframes[kCount] = {{{48, 24}, one(5)}};
    start(o);
    ASSERT_EQ(write(), 0) << why;
    const Preset p = only();
    EXPECT_EQ(p.parms.at(7).value, "42");
    EXPECT_TRUE(p.parms.at(7).keys.empty());
    EXPECT_FALSE(p.parms.count(12)) << "the motion-blur answer needs the host";
}

TEST_F(Presets, FilesAreNumberedAndOnlyCompleteOnesCount) {
    start();
    ASSERT_EQ(write(), 0) << why;
    const std::string first = fs::path(why).filename();
    // stoi stops at the dot, leaving the number; later names are checked relative to it.
    const int n = std::stoi(first);
    EXPECT_EQ(write(kParams, 1), PF_Err_BAD_CALLBACK_PARAM);
    // The number does not come from the folder's contents: this folder does not exist and the
    // message still names n + 1. Failed writes use up no number, as the last write below gets n +
    // 1 too.
    EXPECT_EQ(write(kParams, 0, "mode", "/nonexistent-korv-dir"), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_NE(why.find("/nonexistent-korv-dir/" + std::to_string(n + 1) + ".preset"),
              std::string::npos)
        << why;
    EXPECT_EQ(write(kParams, 0, "mode", ""), PF_Err_BAD_CALLBACK_PARAM);

    // A file that cannot grow: the write fails, no piece of it stays behind.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // Passing the size limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write itself fail.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Sixteen bytes hold the 13 of the first line and break off in the second. Only the soft limit
    // is lowered, so the old one can be put back.
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit covers the whole process, so the result is kept and checked only after limit and
    // handler are restored.
    const PF_Err full = write();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(full, PF_Err_INTERNAL_STRUCT_DAMAGED) << why;

    // The count includes the input layer, so 1 means no parameters and the file is just its frame.
    ASSERT_EQ(write(1), 0) << why;
    EXPECT_EQ(fs::path(why).filename(), std::to_string(n + 1) + ".preset");
    const auto files = tmp.files();
    EXPECT_EQ(files.size(), 2u);
    EXPECT_EQ(slurp(why), "<PresetList>\n<Preset name=\"" + std::to_string(n + 1) +
                              ".preset\">\n</Preset>\n</PresetList>\n");
}

// ---- the effect's own parameters, through the built plug-in ----------------------------------

#ifdef KORV_PLUGIN_PATH
TEST(PresetOfTheEffect, EveryParameterReadsBackAsTheHostHoldsIt) {
    HostOptions o;
    o.width = 320;
    o.height = 240;
    o.layerDuration = {240, 24};
    TempDir tmp;
    {
        Host probe(KORV_PLUGIN_PATH, o);  // where the float sliders are, to key two of them
        ASSERT_EQ(probe.startUp(), PF_Err_NONE);
        int keyed = 0;
        // The first float slider found is keyed with 3.25, the second with 12.5. The key sits at
        // 60/24 = 2.5 s of a 10 s layer, hence position 25 below.
        for (int i = 1; i < probe.paramCount() && keyed < 2; ++i)
            if (probe.param(i).param_type == PF_Param_FLOAT_SLIDER)
                o.keyframes[i] = {{{60, 24}, one(keyed++ ? 12.5 : 3.25)}};
        EXPECT_EQ(probe.shutDown(), PF_Err_NONE);
    }
    ASSERT_EQ(o.keyframes.size(), 2u);
    Host host(KORV_PLUGIN_PATH, o);
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    PF_InData in = host.inData();
    std::vector<PF_ParamDef*> params;
    std::vector<int> ids;
    for (int i = 0; i < host.paramCount(); ++i) {
        params.push_back(&host.param(i));
        // The ids leave out the layer although the parameters and the count include it, as with
        // kIds above.
        if (i > 0) ids.push_back(host.paramId(i));
    }
    TWS::ParameterDef def(&in, params.data());
    std::string why;
    ASSERT_EQ(def.savePreset(tmp.path.c_str(), host.paramCount(), ids.data(), 0, nullptr,
                             "Korvanta Keyer", &why),
              0)
        << why;
    const Preset p = parse(slurp(why));
    ASSERT_EQ(p.error, "");
    // Matches the file's six decimals. Callers cast to float first because that can show: 1234.1
    // prints as 1234.099976 once it has been a float.
    auto f = [](double v) {
        char b[64];
        std::snprintf(b, sizeof b, "%f", v);
        return std::string(b);
    };
    size_t checked = 0;
    for (int i = 1; i < host.paramCount(); ++i) {
        const PF_ParamDef& d = host.param(i);
        const int id = host.paramId(i);
        SCOPED_TRACE(std::string(d.name) + " id " + std::to_string(id));
        if (o.keyframes.count(i)) {
            ASSERT_TRUE(p.parms.count(id));
            const auto& keys = p.parms.at(id).keys;
            const std::string v = f(float(o.keyframes[i][0].value.one_d));
            ASSERT_EQ(keys.size(), 3u);
            EXPECT_EQ(keys[0].position, "0");
            EXPECT_EQ(keys[1].position, "25");
            EXPECT_EQ(keys[2].position, "100");
            for (auto& k : keys) EXPECT_EQ(k.value, v);
            ++checked;
            continue;
        }
        switch (d.param_type) {
            case PF_Param_FLOAT_SLIDER:
                EXPECT_EQ(p.parms.at(id).value, f(float(d.u.fs_d.value)));
                break;
            case PF_Param_FIX_SLIDER:
                // Fixed sliders hold 16.16 numbers, so 98304 stands for 1.5.
                EXPECT_EQ(p.parms.at(id).value, f(float(d.u.fd.value / 65536.0)));
                break;
            case PF_Param_CHECKBOX:
                EXPECT_EQ(p.parms.at(id).value, d.u.bd.value ? "1" : "0");
                break;
            case PF_Param_POPUP:
                EXPECT_EQ(p.parms.at(id).value, std::to_string(d.u.pd.value - 1));
                break;
            case PF_Param_COLOR:
                EXPECT_EQ(p.parms.at(id).value, std::to_string(d.u.cd.value.red));
                EXPECT_EQ(p.parms.at(id + 1000).value, std::to_string(d.u.cd.value.green));
                EXPECT_EQ(p.parms.at(id + 2000).value, std::to_string(d.u.cd.value.blue));
                break;
            default:
                EXPECT_FALSE(p.parms.count(id)) << "no value format and no filter";
                // Continues the loop and so skips ++checked: only parameters found in the file are
                // counted.
                continue;
        }
        ++checked;
    }
    // Keeps the test from passing on a loop that compared little or nothing.
    EXPECT_GT(checked, 50u);
    EXPECT_EQ(host.shutDown(), PF_Err_NONE);
    EXPECT_TRUE(host.leaks().clean()) << host.leaks().text();
}

// The command-line host's --write-preset: the values it was given, in the folder it was given.
TEST(PresetOfTheEffect, TheCommandLineWritesIntoTheFolderItIsGiven) {
    // Two levels up from the plug-in's file, then into the sibling folder "host".
    const fs::path program =
        fs::path(KORV_PLUGIN_PATH).parent_path().parent_path() / "host" / "korvanta-host";
    if (!fs::exists(program)) GTEST_SKIP() << "korvanta-host is not built";
    TempDir tmp;
    // Changing into the temporary folder makes the relative names presets, k.png and out.txt land
    // there. A run that hangs is ended after 60 seconds and returns non-zero.
    const std::string base = "cd '" + tmp.path.string() + "' && timeout 60 " + program.string() +
                             " --plugin " + KORV_PLUGIN_PATH + " -o k.png";
    EXPECT_NE(std::system((base + " --write-preset presets > out.txt 2>&1").c_str()), 0);
    EXPECT_NE(slurp(tmp.path / "out.txt").find("presets/0.preset"), std::string::npos)
        << "no folder yet: refused, naming the file";
    ASSERT_EQ(std::system(("mkdir '" + tmp.path.string() + "/presets'").c_str()), 0);
    ASSERT_EQ(std::system((base + " --set Deartifacting/Strength=37 --write-preset presets"
                                  " > out.txt 2>&1")
                              .c_str()),
              0)
        << slurp(tmp.path / "out.txt");
    const Preset p = parse(slurp(tmp.path / "presets" / "0.preset"));
    ASSERT_EQ(p.error, "");
    // Still number 0 after the refused run, since each run is a new process that starts counting
    // afresh.
    EXPECT_EQ(p.name, "0.preset");
    EXPECT_EQ(p.parms.at(102).value, "37.000000") << "Deartifacting/Strength";
}
#endif

}  // namespace
