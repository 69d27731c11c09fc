// How the host learns what the module is, before sending any command.
#include "host/EntryGuard.h"
#include "host/HostApi.h"
#include "resources/EffectInfo.h"

namespace {

const A_u_char* Text(const char* s) {
    return reinterpret_cast<const A_u_char*>(s);
}

}  // namespace

extern "C" CORVANE_EXPORT PF_Err PluginDataEntryFunction2(PF_PluginDataPtr inPtr,
                                                          PF_PluginDataCB2 callback,
                                                          SPBasicSuite* /*basic*/,
                                                          const char* /*host_name*/,
                                                          const char* /*host_version*/) {
    namespace info = corvane::info;
    if (!callback) return PF_Err_BAD_CALLBACK_PARAM;
    // The callback is the host's; still, nothing but a PF_Err goes back.
    return corvane::CallGuarded([&] {
        return callback(inPtr, Text(info::kName), Text(info::kMatchName), Text(info::kCategory),
                        Text(info::kEntryPoint), static_cast<A_long>(info::kKindEffect),
                        PF_AE_PLUG_IN_VERSION, PF_AE_PLUG_IN_SUBVERS, kPluginDataReservedInfo,
                        Text(info::kSupportUrl));
    });
}
