// The one piece of process-wide state: the AEGP plug-in id the host gave us at
// global setup (0 until then). Written once by an atomic exchange.
#pragma once

#include <atomic>

#include "host/HostApi.h"

namespace corvane {

extern std::atomic<AEGP_PluginID> g_aegp_plugin_id;

}  // namespace corvane
