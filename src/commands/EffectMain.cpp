// The module's entry point for the host's commands.
#include "commands/FrameRender.h"
#include "commands/GlobalSetup.h"
#include "commands/ParamsSetup.h"
#include "commands/SmartRender.h"
#include "commands/UserChangedParam.h"
#include "commands/Visibility.h"
#include "host/EntryGuard.h"
#include "host/HostApi.h"
#include "params/RegionParamMap.h"

namespace corvane {
namespace {

// Regions are handled in the order of kAllRegionMaps, and the first error ends the walk, so the
// regions after the failing one are not visited in that call.
PF_Err UpdateParamsUI(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[]) {
    for (const RegionParamMap& map : kAllRegionMaps) {
        const PF_Err err = UpdateScaleParamVisibilityForRegion(in_data, out_data, params, map);
        if (err != PF_Err_NONE) return err;
    }
    return PF_Err_NONE;
}

// The type behind extra depends on cmd, so each cast must stay with its own case; a wrong pairing
// would still compile. Pointers are passed on unchecked.
PF_Err Dispatch(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                PF_LayerDef* output, void* extra) {
    switch (cmd) {
        case PF_Cmd_ABOUT:
            return About(out_data);
        case PF_Cmd_GLOBAL_SETUP:
            return GlobalSetup(in_data, out_data);
        case PF_Cmd_PARAMS_SETUP:
            return ParamsSetup(in_data, out_data);
        case PF_Cmd_RENDER:
            // Render rejects null pointers itself and turns bad_alloc into an error code, so only
            // other exceptions travel up from here to CallGuarded.
            return Render(in_data, out_data, params, output);
        case PF_Cmd_USER_CHANGED_PARAM:
            return UserChangedParam(in_data, out_data, params,
                                    static_cast<const PF_UserChangedParamExtra*>(extra));
        case PF_Cmd_UPDATE_PARAMS_UI:
            return UpdateParamsUI(in_data, out_data, params);
        case PF_Cmd_SMART_PRE_RENDER:
            return SmartPreRender(in_data, out_data, static_cast<PF_PreRenderExtra*>(extra));
        case PF_Cmd_SMART_RENDER:
            return SmartRender(in_data, out_data, static_cast<PF_SmartRenderExtra*>(extra));
        // A command without a case counts as success and leaves out_data untouched.
        default:
            return PF_Err_NONE;
    }
}

}  // namespace
}  // namespace corvane

// Only a PF_Err reaches the host: CallGuarded turns a thrown int into the
// command's error, bad_alloc into PF_Err_OUT_OF_MEMORY and anything else into
// PF_Err_INTERNAL_STRUCT_DAMAGED.
extern "C" CORVANE_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                            PF_ParamDef* params[], PF_LayerDef* output,
                                            void* extra) {
    // The lambda delays the call until CallGuarded is running. Passing Dispatch's result instead
    // would evaluate it first, and a throw would escape the guard.
    return corvane::CallGuarded(
        [&] { return corvane::Dispatch(cmd, in_data, out_data, params, output, extra); });
}
