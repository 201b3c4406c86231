// The preset writer: one XML element per parameter, with its value or its keyframes.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/ParameterDef.h"
#include "platform/sdk/aefx_suites.h"

namespace TWS {

namespace {

// Guards g_presetIndex and is held through the file writing, so two threads cannot take the same
// number.
std::mutex g_presetMutex;
// Goes up only after a file is in place, so a failed save leaves its number for the next one.
int g_presetIndex = 0;  // numbers the files written since the plug-in was loaded

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...) {
    char buf[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, not the length it stored. For a wanted length of
    // 300, the 255 characters in the buffer are appended; a negative result appends nothing.
    if (n > 0) out.append(buf, std::min<size_t>(size_t(n), sizeof buf - 1));
}

// Text as an XML attribute value.
std::string escaped(const char* text) {
    std::string out;
    // One pass over the source text, so the ampersands this writes are not escaped again: a<b
    // becomes a&lt;b. The text must not be null.
    for (const char* p = text; *p != '\0'; ++p) {
        switch (*p) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            // The cast keeps bytes of 0x80 and above, as in UTF-8 names, from counting as negative
            // and turning into spaces where char is signed.
            default:
                // Control characters have no place in an attribute: written as a space.
                out += (static_cast<unsigned char>(*p) < 0x20) ? ' ' : *p;
        }
    }
    return out;
}

// The parameter's name (at most its 32-byte field) as a string.
std::string nameOf(const PF_ParamDef& p) {
    // strnlen stops at the end of the field, so a name that fills all 32 bytes without a
    // terminator is not read past.
    return std::string(p.name, strnlen(p.name, sizeof p.name));
}

bool containsNoCase(const std::string& hay, const char* needle) {
    const size_t n = std::strlen(needle);
    // An empty needle matches every name.
    if (n == 0) return true;
    // Written as i + n so that a needle longer than the text ends the loop at once; size() - n
    // would wrap around, being unsigned.
    for (size_t i = 0; i + n <= hay.size(); ++i) {
        size_t k = 0;
        while (k < n && std::tolower(static_cast<unsigned char>(hay[i + k])) ==
                            std::tolower(static_cast<unsigned char>(needle[k])))
            ++k;
        if (k == n) return true;
    }
    return false;
}

// NaN to 0, then limited to the int range, truncated toward zero.
long long limited(double v, double lo, double hi) {
    // NaN has to be caught first: it fails both comparisons below and would reach the cast, which
    // is undefined for it.
    if (std::isnan(v)) return 0;
    if (v <= lo) return static_cast<long long>(lo);
    if (v >= hi) return static_cast<long long>(hi);
    return static_cast<long long>(v);
}
int toInt(double v) {
    // Both int limits are exact as doubles. 3e9 becomes 2147483647 and -2.9 becomes -2.
    return int(limited(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Turns a 16.16 fixed-point value into a real one: 98304 * kFix is 1.5.
constexpr double kFix = 1.52587890625e-5;  // 1 / 65536

// A key's position in percent of the layer's duration; 0 when the duration is zero.
int percentOf(const A_Time& t, const A_Time& duration) {
    if (t.scale == 0 || duration.scale == 0 || duration.value == 0) return 0;
    // The two times may have different scales, so each is turned into seconds first. A time of
    // 125/25 is 5 s, a duration of 240/24 is 10 s, and the result is 50. A key outside the layer's
    // span can give less than 0 or more than 100.
    const float time = float(t.value) / float(t.scale);
    const float length = float(duration.value) / float(duration.scale);
    return toInt(double(time / length * 100.0f));
}

// The AEGP objects of one parameter, released when it is written.
struct Streams {
    explicit Streams(const SPBasicSuite* basic) : suites(basic) {}
    // Disposes in the reverse order of creation and skips handles that were never obtained, so it
    // suits a setup that stopped halfway. Nothing may be thrown out of here, since an exception
    // leaving a destructor ends the program.
    ~Streams() {
        try {
            if (stream != nullptr) suites.StreamSuite7()->AEGP_DisposeStream(stream);
            if (effect != nullptr) suites.EffectSuite2()->AEGP_DisposeEffect(effect);
        } catch (int) {
            // A suite that was there to make the object is there to dispose of it.
        }
    }
    AEGP_SuiteHandler suites;
    AEGP_PluginID plugin = 0;
    AEGP_EffectRefH effect = nullptr;
    AEGP_StreamRefH stream = nullptr;
};

// One keyframe entry as it will be written: a position in percent, and the host's value, whose
// member to read (one_d or two_d) depends on the parameter type.
struct Key {
    int position;
    AEGP_StreamVal2 value;
};

}  // namespace

// Builds the whole document in memory, then writes it to disk in one go. When why is given, it
// receives the reason on failure and the path of the new file on success, so only the return code
// tells the two apart.
PF_Err ParameterDef::savePreset(const char* directory, int count, const int* ids, int reserved,
                                const char* nameFilter, const char* effectName, std::string* why) {
    auto refuse = [&](const char* reason) {
        if (why != nullptr) *why = reason;
        return PF_Err(PF_Err_BAD_CALLBACK_PARAM);
    };
    if (reserved != 0) return refuse("preset: the reserved argument is not 0");
    if (params_ == nullptr || in_data_ == nullptr) return refuse("preset: no parameters");
    // The count includes entry 0 of the array, which is not written. A count of 1 is valid, needs
    // no ids and gives a preset without parameters.
    if (count < 1 || count > in_data_->num_params) return refuse("preset: count outside the array");
    if (count > 1 && ids == nullptr) return refuse("preset: no ids");
    if (directory == nullptr || *directory == '\0') return refuse("preset: no directory");

    std::lock_guard<std::mutex> guard(g_presetMutex);
    // Read under the lock and used twice, for the Preset name and the file name, so the two agree.
    const int number = g_presetIndex;
    std::string text = "<PresetList>\n<Preset name=\"";
    appendf(text, "%d.preset", number);
    text += "\">\n";

    for (int i = 1; i < count; ++i) {
        const PF_ParamDef& p = *params_[i];
        // ids has no slot for entry 0: with a count of 4, ids[0] to ids[2] belong to parameters 1
        // to 3.
        const int id = ids[i - 1];
        const std::string name = nameOf(p);
        // Matters only in the default branches of the two switches below. A null filter matches
        // nothing, an empty one everything.
        const bool named = nameFilter != nullptr && containsNoCase(name, nameFilter);
        const double w = double(in_data_->width), h = double(in_data_->height);

        // Keys (and the motion-blur answer) from the host; any failure leaves them unread.
        std::vector<Key> keys;
        // Covers the steps up to the key count. A later failure to read a single key does not set
        // it, so the motion-blur question is still asked then.
        bool hostFailed = false;
        std::optional<bool> motionBlur;
        // Popup values count from 1, so this holds from the third choice on: 3 - 1 >= 2. For those
        // choices the layer and composition switches decide what is written, not the choice
        // itself.
        const bool motionPopup =
            p.param_type == PF_Param_POPUP && name == "Motion Blur" && p.u.pd.value - 1 >= 2;
        try {
            // Lives inside the try block, so the handles are given back on every way out, a thrown
            // suite error included.
            Streams s(in_data_->pica_basicP);
            PF_Err err = s.suites.UtilitySuite7()->AEGP_RegisterWithAEGP(
                nullptr, effectName != nullptr ? effectName : "", &s.plugin);
            if (!err)
                err = s.suites.PFInterfaceSuite1()->AEGP_GetNewEffectForEffect(
                    s.plugin, in_data_->effect_ref, &s.effect);
            if (!err)
                err = s.suites.StreamSuite7()->AEGP_GetNewEffectStreamByIndex(s.plugin, s.effect, i,
                                                                              &s.stream);
            // Stays 0 when an earlier step failed, so the loop has nothing to do.
            A_long k = 0;
            if (!err) err = s.suites.KeyframeSuite4()->AEGP_GetStreamNumKFs(s.stream, &k);
            hostFailed = err != PF_Err_NONE;
            // Runs k + 2 times, adding the first key again at position 0 and the last one again at
            // 100, so that the written curve spans the whole layer. With k = 3, j goes from 0 to 4
            // and reads keys 0, 0, 1, 2, 2.
            for (A_long j = 0; !err && k >= 1 && j <= k + 1; ++j) {
                const A_long key = j == 0 ? 0 : j <= k ? j - 1 : k - 1;
                AEGP_LayerH layer = nullptr;
                A_Time time{}, duration{};
                AEGP_StreamValue2 value{};
                err =
                    s.suites.PFInterfaceSuite1()->AEGP_GetEffectLayer(in_data_->effect_ref, &layer);
                if (!err)
                    err = s.suites.KeyframeSuite4()->AEGP_GetKeyframeTime(
                        s.stream, key, AEGP_LTimeMode_LayerTime, &time);
                if (!err)
                    err = s.suites.KeyframeSuite4()->AEGP_GetNewKeyframeValue(s.plugin, s.stream,
                                                                              key, &value);
                if (!err)
                    err = s.suites.LayerSuite11()->AEGP_GetLayerDuration(
                        layer, AEGP_LTimeMode_LayerTime, &duration);
                const int position = j == 0 ? 0 : j == k + 1 ? 100 : percentOf(time, duration);
                keys.push_back(Key{position, value.val});
            }
            // A key that cannot be read: the parameter is written with its current value.
            if (err) keys.clear();
            if (motionPopup && !hostFailed) {
                AEGP_LayerH layer = nullptr;
                AEGP_LayerFlags lf = 0;
                AEGP_CompH comp = nullptr;
                AEGP_CompFlags cf = 0;
                // Kept apart from err, so that a failed key read does not block these calls. If
                // one of them fails, motionBlur stays empty.
                PF_Err e =
                    s.suites.PFInterfaceSuite1()->AEGP_GetEffectLayer(in_data_->effect_ref, &layer);
                if (!e) e = s.suites.LayerSuite8()->AEGP_GetLayerFlags(layer, &lf);
                if (!e) e = s.suites.LayerSuite8()->AEGP_GetLayerParentComp(layer, &comp);
                if (!e) e = s.suites.CompSuite9()->AEGP_GetCompFlags(comp, &cf);
                // True only when both the layer's own switch and the composition's enabling switch
                // are on.
                if (!e)
                    motionBlur = (lf & AEGP_LayerFlag_MOTION_BLUR) != 0 &&
                                 (cf & AEGP_CompFlag_ENABLE_MOTION_BLUR) != 0;
            }
        } catch (int) {
            hostFailed = true;  // no basic suite, or a suite the host does not have
            // The throw may come after some keys were collected.
            keys.clear();
        }

        if (!keys.empty()) {
            // Wraps one entry per key in a parmvalue element; the caller supplies the function
            // that writes an entry.
            auto block = [&](int blockId, auto&& line) {
                appendf(text, "\t<parmvalue id=\"%d\">\n", blockId);
                for (const Key& key : keys) line(key);
                text += "\t</parmvalue>\n";
            };
            switch (p.param_type) {
                case PF_Param_SLIDER:
                    // The host gives the slider's key as a double; it is written as a whole
                    // number, so 12.9 becomes 12.
                    block(id, [&](const Key& key) {
                        appendf(
                            text,
                            "\t  <keyframe position=\"%i\" value=\"%li\" "
                            "interpolation=\"linear\" />\n",
                            key.position,
                            long(limited(key.value.one_d, double(std::numeric_limits<long>::min()),
                                         double(std::numeric_limits<long>::max()))));
                    });
                    break;
                case PF_Param_FIX_SLIDER:
                case PF_Param_ANGLE:
                case PF_Param_FLOAT_SLIDER:
                    block(id, [&](const Key& key) {
                        appendf(text,
                                "\t  <keyframe position=\"%d\" value=\"%f\" "
                                "interpolation=\"linear\" />\n",
                                key.position, double(float(key.value.one_d)));
                    });
                    break;
                case PF_Param_POINT:
                    // A point becomes two elements, x under id and y under id + 1000, in percent
                    // of the effect's width and height. An x of 960 in a width of 1920 is written
                    // as 50.000000; a zero width or height gives 0 instead of a division by zero.
                    block(id, [&](const Key& key) {
                        appendf(text,
                                "\t\t<keyframe position=\"%d\" value=\"%f\" "
                                "interpolation=\"linear\" />\n",
                                key.position, w != 0 ? key.value.two_d.x / w * 100 : 0.0);
                    });
                    block(id + 1000, [&](const Key& key) {
                        appendf(text,
                                "\t\t<keyframe position=\"%d\" value=\"%f\" "
                                "interpolation=\"linear\" />\n",
                                key.position, h != 0 ? key.value.two_d.y / h * 100 : 0.0);
                    });
                    break;
                default:
                    block(id, [&](const Key& key) {
                        if (named)
                            appendf(text,
                                    "\t<keyframe position=\"%i\" value=\"%s\" "
                                    "interpolation=\"linear\" />\n",
                                    key.position, escaped(name.c_str()).c_str());
                    });
            }
            // A parameter with keys is finished here; its current value is not written as well.
            continue;
        }

        auto intLine = [&](int lineId, long long v) {
            appendf(text, "\t<parmvalue id=\"%d\" value=\"%lld\" />\n", lineId, v);
        };
        auto floatLine = [&](int lineId, double v) {
            appendf(text, "\t<parmvalue id=\"%d\" value=\"%f\" />\n", lineId, v);
        };
        switch (p.param_type) {
            case PF_Param_SLIDER:
                intLine(id, p.u.sd.value);
                break;
            case PF_Param_FIX_SLIDER:
                floatLine(id, double(float(p.u.fd.value * kFix)));
                break;
            case PF_Param_ANGLE:
                floatLine(id, double(float(p.u.ad.value * kFix)));
                break;
            case PF_Param_FLOAT_SLIDER:
                // isKeyG() decides which member of the record holds the value: the 16.16 one or
                // the double.
                floatLine(id, double(float(isKeyG() ? p.u.fd.value * kFix : p.u.fs_d.value)));
                break;
            case PF_Param_CHECKBOX:
                intLine(id, p.u.bd.value != 0 ? 1 : 0);
                break;
            case PF_Param_COLOR:
                // The channels take id, id + 1000 and id + 2000, so id 7 also uses 1007 and 2007.
                // The caller's ids must leave those free. Alpha is not written.
                intLine(id, p.u.cd.value.red);
                intLine(id + 1000, p.u.cd.value.green);
                intLine(id + 2000, p.u.cd.value.blue);
                break;
            case PF_Param_POINT:
                // Unlike the key values above, these coordinates are 16.16: 62914560 * kFix is
                // 960, which is 50 percent of 1920.
                floatLine(id, w != 0 ? p.u.td.x_value * kFix / w * 100 : 0.0);
                floatLine(id + 1000, h != 0 ? p.u.td.y_value * kFix / h * 100 : 0.0);
                break;
            case PF_Param_POPUP:
                // An ordinary choice is written counting from 0, so the first one is 0.
                if (!motionPopup)
                    intLine(id, p.u.pd.value - 1);
                else if (motionBlur)  // unanswered: nothing is written
                    intLine(id, *motionBlur ? 1 : 0);
                break;
            default:
                // Other types appear only when the filter matches their name, always with the
                // value 0; otherwise they leave no element.
                if (named)
                    appendf(text, "\t<parmvalue id=\"%d\" name=\"%s\" value=\"%d\" />\n", id,
                            escaped(name.c_str()).c_str(), 0);
        }
    }
    text += "</Preset>\n</PresetList>\n";

    // Written beside its place and renamed into it only when whole.
    std::string path = directory;
    // back() needs a non-empty string, which the directory check at the top ensures.
    if (path.back() != '/') path += '/';
    path += std::to_string(number) + ".preset";
    // In the same directory as the final file, so the rename does not have to cross file systems.
    const std::string temp = path + ".part";
    // The message is built before the partial file is removed, because remove may change errno.
    auto fail = [&](const char* what) {
        if (why != nullptr)
            *why = "cannot " + std::string(what) + " " + path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return PF_Err(PF_Err_INTERNAL_STRUCT_DAMAGED);
    };
    // The directory must already exist. On failure there is no partial file to remove, so this
    // path does not go through fail.
    FILE* f = std::fopen(temp.c_str(), "w");
    if (f == nullptr) {
        if (why != nullptr) *why = "cannot create " + path + ": " + std::strerror(errno);
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool flushed = std::fflush(f) == 0;
    // fclose stands first so that it runs even after a failed write. Its own result counts too, as
    // buffered data may fail to reach the file only at this point.
    if (std::fclose(f) != 0 || !written || !flushed) return fail("write");
    if (std::rename(temp.c_str(), path.c_str()) != 0) return fail("rename into");
    ++g_presetIndex;
    if (why != nullptr) *why = path;
    return PF_Err_NONE;
}

}  // namespace TWS
