/*
 * Turns parameter names and values given as text into entries of the host's parameter store, and
 * prints that store back. paramEntries flattens the store into entries that carry their group
 * path, findSettable matches a typed name against them, and setParameter parses the text by the
 * parameter's kind and writes it into the matching union member. Every check comes before the
 * write and fail throws, so a refused assignment leaves the parameter as it was.
 */
#include "host/cli/params.h"

#include <cmath>
#include <iostream>
#include <sstream>
#include <vector>

#include "host/cli/text.h"

namespace korv::cli {

using korv::host::Host;

namespace {

// Fixed-point and floating sliders share one word: setParameter accepts fractions for both, while
// PF_Param_SLIDER takes whole numbers only.
const char* kindName(PF_ParamType t) {
    switch (t) {
        case PF_Param_LAYER:
            return "layer";
        case PF_Param_SLIDER:
            return "integer slider";
        case PF_Param_FIX_SLIDER:
            return "slider";
        case PF_Param_FLOAT_SLIDER:
            return "slider";
        case PF_Param_ANGLE:
            return "angle";
        case PF_Param_CHECKBOX:
            return "checkbox";
        case PF_Param_COLOR:
            return "colour";
        case PF_Param_POINT:
            return "point";
        case PF_Param_POPUP:
            return "popup";
        case PF_Param_ARBITRARY_DATA:
            return "keyer state";
        case PF_Param_GROUP_START:
            return "group";
        default:
            return "control";
    }
}

// setParameter relies on this list: after its switch it treats whatever is neither a float nor a
// fixed slider as an integer slider. A kind added here needs its own branch there, or the wrong
// union member is written.
bool settable(PF_ParamType t) {
    return t == PF_Param_SLIDER || t == PF_Param_FIX_SLIDER || t == PF_Param_FLOAT_SLIDER ||
           t == PF_Param_CHECKBOX || t == PF_Param_COLOR || t == PF_Param_POPUP;
}

// Every parameter with the names of the groups it sits in, outermost first.
struct ParamEntry {
    // The index in the host's store, not the position in the entry list; the two drift apart
    // because group ends get no entry.
    int index;
    std::string name;
    std::vector<std::string> groups;
};

// One pass with a stack of the open groups. A group start "Matte", a slider "Gain" and a group end
// give two entries: "Matte" with no groups, and "Gain" with the group "Matte".
std::vector<ParamEntry> paramEntries(Host& host) {
    std::vector<ParamEntry> entries;
    std::vector<std::string> groups;
    // Index 0 is the input layer, which is not a control of the effect.
    for (int i = 1; i < host.paramCount(); ++i) {
        const PF_ParamDef& p = host.param(i);
        if (p.param_type == PF_Param_GROUP_END) {
            // A group end without a start is passed over, since pop_back on an empty vector is
            // undefined.
            if (!groups.empty()) groups.pop_back();
            continue;
        }
        // The entry copies the stack before the group's own name goes on it, so a group is not
        // listed as sitting in itself.
        entries.push_back({i, p.name, groups});
        if (p.param_type == PF_Param_GROUP_START) groups.push_back(p.name);
    }
    return entries;
}

std::string qualified(const ParamEntry& e) {
    std::string s;
    for (const std::string& g : e.groups) s += g + "/";
    return s + e.name;
}

// Default stream formatting gives six significant digits, so 0.5 prints as "0.5" and 1000000 as
// "1e+06".
std::string rangeText(double lo, double hi) {
    std::ostringstream s;
    s << lo << ".." << hi;
    return s.str();
}

}  // namespace

// The settable parameter `name` (optionally "Group/.../Name"); an error names it.
int findSettable(Host& host, const std::string& name) {
    const std::vector<std::string> path = split(name, '/');
    std::vector<const ParamEntry*> found;
    // `found` points into this vector, so it must stay alive and unchanged until the index has
    // been read.
    const std::vector<ParamEntry> entries = paramEntries(host);
    for (const ParamEntry& e : entries) {
        // The last part of the path is the parameter's own name; case and blanks around the typed
        // part do not matter.
        if (lower(e.name) != lower(trim(path.back()))) continue;
        // Each given group must be among the entry's groups, in order.
        bool groupsMatch = true;
        // `g` only moves forward, and groups may be left out. For an entry in groups A, B, both
        // "A/Gain" and "B/Gain" match; "B/A/Gain" does not, because after B is found at 1 the
        // search for A starts at 2, past the end.
        size_t g = 0;
        for (size_t k = 0; k + 1 < path.size() && groupsMatch; ++k) {
            while (g < e.groups.size() && lower(e.groups[g]) != lower(trim(path[k]))) ++g;
            groupsMatch = g < e.groups.size();
            ++g;
        }
        // Namesakes of other kinds drop out here, so a group and a slider of one name are not
        // ambiguous. A name that belongs only to a point or a layer is therefore reported as
        // unknown.
        if (groupsMatch && settable(host.param(e.index).param_type)) found.push_back(&e);
    }
    if (found.empty()) fail("unknown parameter \"" + name + "\" (see --list-params)");
    if (found.size() > 1) {
        std::string which;
        for (const ParamEntry* e : found) which += "\n  " + qualified(*e);
        fail("parameter \"" + name + "\" is ambiguous; name it with its group:" + which);
    }
    return found.front()->index;
}

// Blanks around a number are allowed, fractions such as 12.5 are not. "1,2,3," splits into four
// parts and is refused like any other wrong count.
PF_Pixel parseColour(const std::string& param, const std::string& text) {
    const std::vector<std::string> parts = split(text, ',');
    if (parts.size() == 3) {
        int c[3];
        for (int i = 0; i < 3; ++i) {
            const auto v = number(parts[i]);
            if (!v || *v < 0 || *v > 255 || *v != std::floor(*v))
                fail(param + ": \"" + text + "\" is not a colour R,G,B with each of 0..255");
            c[i] = int(*v);
        }
        // PF_Pixel starts with alpha, set here to opaque.
        return PF_Pixel{255, A_u_char(c[0]), A_u_char(c[1]), A_u_char(c[2])};
    }
    fail(param + ": \"" + text + "\" is not a colour R,G,B with each of 0..255");
}

void setParameter(Host& host, const std::string& assignment) {
    // Only the first '=' separates, so the value may contain more of them.
    const size_t eq = assignment.find('=');
    if (eq == std::string::npos || eq == 0)
        fail("--set \"" + assignment + "\": expected NAME=VALUE");
    const std::string name = trim(assignment.substr(0, eq));
    const std::string text = trim(assignment.substr(eq + 1));
    const int index = findSettable(host, name);
    PF_ParamDef& p = host.param(index);
    const std::string what = "parameter \"" + std::string(p.name) + "\"";
    switch (p.param_type) {
        case PF_Param_POPUP: {
            const std::vector<std::string> choices =
                split(p.u.pd.u.namesptr ? p.u.pd.u.namesptr : "", '|');
            // Popup values count from 1, which leaves 0 to mean no match. With "A|B|C" the text
            // "b" gives 2; of two equal labels the later one wins.
            int pick = 0;
            for (size_t i = 0; i < choices.size(); ++i)
                if (lower(choices[i]) == lower(text)) pick = int(i) + 1;
            // The text is tried as a position only when no label matched, so a label that is
            // itself a number takes precedence over the position.
            if (const auto v = number(text);
                pick == 0 && v && *v == std::floor(*v) && *v >= 1 && *v <= p.u.pd.num_choices)
                pick = int(*v);
            if (pick == 0) {
                std::string all;
                for (const std::string& c : choices) all += (all.empty() ? "" : ", ") + c;
                fail(what + ": \"" + text + "\" is not one of " + all);
            }
            p.u.pd.value = pick;
            return;
        }
        case PF_Param_CHECKBOX: {
            const std::string t = lower(text);
            if (t == "on" || t == "true" || t == "yes" || t == "1")
                p.u.bd.value = 1;
            else if (t == "off" || t == "false" || t == "no" || t == "0")
                p.u.bd.value = 0;
            else
                fail(what + ": \"" + text + "\" is not on or off");
            return;
        }
        case PF_Param_COLOR: {
            const PF_Pixel c = parseColour(what, text);
            // The stored alpha is left alone; only the three colour channels come from the text.
            p.u.cd.value.red = c.red, p.u.cd.value.green = c.green, p.u.cd.value.blue = c.blue;
            return;
        }
        default:
            break;
    }
    // Only the three slider kinds get this far: the other settable kinds have returned above.
    const auto v = number(text);
    if (!v) fail(what + ": \"" + text + "\" is not a number");
    double lo = 0, hi = 0;
    if (p.param_type == PF_Param_FLOAT_SLIDER) {
        lo = p.u.fs_d.valid_min, hi = p.u.fs_d.valid_max;
    } else if (p.param_type == PF_Param_FIX_SLIDER) {
        // Fixed sliders hold 16.16 numbers: a stored 6553600 is 100.0.
        lo = p.u.fd.valid_min / 65536.0, hi = p.u.fd.valid_max / 65536.0;
    } else {
        lo = p.u.sd.valid_min, hi = p.u.sd.valid_max;
    }
    // Both ends are allowed. The limits come from fields of the slider's own kind, so passing this
    // test also keeps the integer conversions below from overflowing.
    if (*v < lo || *v > hi) fail(what + ": " + text + " is outside " + rangeText(lo, hi));
    if (p.param_type == PF_Param_FLOAT_SLIDER) {
        p.u.fs_d.value = *v;
    } else if (p.param_type == PF_Param_FIX_SLIDER) {
        // Rounded, not cut off: 0.3 * 65536 is 19660.8 and is stored as 19661.
        p.u.fd.value = PF_Fixed(std::lround(*v * 65536.0));
    } else {
        if (*v != std::floor(*v)) fail(what + ": " + text + " is not a whole number");
        p.u.sd.value = A_long(*v);
    }
}

// Groups get no line of their own and show up only as the prefix of their members' names.
void listParameters(Host& host) {
    for (const ParamEntry& e : paramEntries(host)) {
        const PF_ParamDef& p = host.param(e.index);
        if (p.param_type == PF_Param_GROUP_START) continue;
        std::ostringstream line;
        line << qualified(e) << "  (" << kindName(p.param_type);
        switch (p.param_type) {
            case PF_Param_POPUP:
                // The labels are printed as stored, with '|' between them, and the value as its
                // position counted from 1.
                line << ": " << (p.u.pd.u.namesptr ? p.u.pd.u.namesptr : "") << "; now "
                     << p.u.pd.value;
                break;
            case PF_Param_CHECKBOX:
                line << "; now " << (p.u.bd.value ? "on" : "off");
                break;
            case PF_Param_COLOR:
                // Without the casts the 8-bit channels would be printed as characters.
                line << "; now " << int(p.u.cd.value.red) << "," << int(p.u.cd.value.green) << ","
                     << int(p.u.cd.value.blue);
                break;
            case PF_Param_FLOAT_SLIDER:
                line << " " << rangeText(p.u.fs_d.valid_min, p.u.fs_d.valid_max) << "; now "
                     << p.u.fs_d.value;
                break;
            case PF_Param_FIX_SLIDER:
                line << " " << rangeText(p.u.fd.valid_min / 65536.0, p.u.fd.valid_max / 65536.0)
                     << "; now " << p.u.fd.value / 65536.0;
                break;
            case PF_Param_SLIDER:
                line << " " << rangeText(p.u.sd.valid_min, p.u.sd.valid_max) << "; now "
                     << p.u.sd.value;
                break;
            default:
                line << ", not set from here";
                break;
        }
        line << ")";
        std::cout << line.str() << "\n";
    }
}

}  // namespace korv::cli
