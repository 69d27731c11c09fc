#include "commands/GlobalSetup.h"

#include <cstdio>

#include "host/GlobalState.h"
#include "host/Suites.h"
#include "resources/EffectInfo.h"

namespace corvane {

PF_Err About(PF_OutData* out_data) {
    if (!out_data) return PF_Err_BAD_CALLBACK_PARAM;
    std::snprintf(out_data->return_msg, sizeof out_data->return_msg, "%s v%d.%d\r%s", info::kName,
                  info::kMajorVersion, info::kMinorVersion, info::kDescription);
    return PF_Err_NONE;
}

PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data) {
    if (!out_data) return PF_Err_BAD_CALLBACK_PARAM;
    // Reported first, and kept whatever the registration below does.
    out_data->my_version = info::kVersion;
    out_data->out_flags = static_cast<PF_OutFlags>(info::kOutFlags);
    out_data->out_flags2 = static_cast<PF_OutFlags2>(info::kOutFlags2);

    if (g_aegp_plugin_id.load() != 0) return PF_Err_NONE;
    // Premiere Pro offers no AEGP suites and refuses to load an effect whose
    // global setup fails; the id is only needed to hide controls, which
    // Premiere cannot do anyway (the panel update greys them instead).
    if (in_data && in_data->appl_id == kPremiereProApplId) return PF_Err_NONE;

    ScopedSuite<AEGP_UtilitySuite6> utility(in_data, out_data, kAEGPUtilitySuite,
                                            kAEGPUtilitySuiteVersion6);
    if (!utility) return utility.error();
    if (!utility->AEGP_RegisterWithAEGP) return PF_Err_BAD_CALLBACK_PARAM;

    AEGP_PluginID id = 0;
    const A_Err err = utility->AEGP_RegisterWithAEGP(nullptr, info::kName, &id);
    if (err == A_Err_NONE && id != 0) {
        // First registration wins; the id is never rewritten once set.
        AEGP_PluginID unset = 0;
        g_aegp_plugin_id.compare_exchange_strong(unset, id);
    }
    return err;
}

}  // namespace corvane
