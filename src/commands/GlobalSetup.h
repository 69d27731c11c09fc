// The two commands the entry point answers itself.
#pragma once

#include "host/HostApi.h"

namespace corvane {

// The about text: name, version, description.
PF_Err About(PF_OutData* out_data);

// Reports version and global flags, and registers with the AEGP layer once per
// loaded module (the id lands in g_aegp_plugin_id).
PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data);

}  // namespace corvane
