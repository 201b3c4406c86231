/*
 * Collects pointers to the host's live parameters along with their ids, has the framework's preset
 * writer save them, and prints where the preset went.
 */
#include "host/cli/preset_io.h"

#include <iostream>
#include <vector>

#include "framework/ParameterDef.h"
#include "host/cli/text.h"

namespace korv::cli {

void writePreset(korv::host::Host& host, const std::string& directory) {
    PF_InData in = host.inData();
    std::vector<PF_ParamDef*> params;
    std::vector<int> ids;
    for (int i = 0; i < host.paramCount(); ++i) {
        params.push_back(&host.param(i));
        // The input layer at index 0 is in `params` but not in `ids`, so ids[k] belongs to
        // parameter k + 1.
        if (i > 0) ids.push_back(host.paramId(i));
    }
    TWS::ParameterDef def(&in, params.data());
    std::string why;
    if (def.savePreset(directory.c_str(), host.paramCount(), ids.data(), 0, nullptr,
                       "Korvanta Keyer", &why) != PF_Err_NONE)
        fail("--write-preset: " + why);
    std::cout << "korvanta-host: preset written to " << why << "\n";
}

}  // namespace korv::cli
