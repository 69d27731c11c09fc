/*
 * Defines the shared plug-in id, constant-initialized to 0 before any code runs.
 */
#include "host/GlobalState.h"

namespace corvane {

std::atomic<AEGP_PluginID> g_aegp_plugin_id{0};

}  // namespace corvane
