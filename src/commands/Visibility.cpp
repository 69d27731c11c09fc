// Shows either the uniform scale or the X/Y pair of a region: the controls that
// do not apply are greyed out through the parameter UI and, where the host
// allows it, hidden through their streams.
#include "commands/Visibility.h"

#include <array>
#include <optional>

#include "host/GlobalState.h"
#include "host/Suites.h"

namespace corvane {
namespace {

void SetDisabled(PF_ParamDef& def, bool disabled) {
    if (disabled) {
        def.ui_flags |= PF_PUI_DISABLED;
    } else {
        def.ui_flags &= ~PF_PUI_DISABLED;
    }
}

// The three scale controls of a region, in the order they are updated, and
// whether each is the one that does not apply: the uniform scale while
// unlinked, the X/Y pair while linked.
struct ScaleControl {
    A_long index;
    bool off;
};

std::array<ScaleControl, 3> ScaleControls(const RegionParamMap& map, bool linked) {
    return {{{map.scaleParam, !linked}, {map.scaleXParam, linked}, {map.scaleYParam, linked}}};
}

// Acquires a suite only while nothing has failed yet; a failure lands in err.
template <typename Suite>
void AcquireIfClear(std::optional<ScopedSuite<Suite>>& slot, const PF_InData* in_data,
                    PF_OutData* out_data, const char* name, A_long version, PF_Err& err) {
    if (err) return;
    slot.emplace(in_data, out_data, name, version);
    if (!*slot) err = slot->error() ? slot->error() : PF_Err_BAD_CALLBACK_PARAM;
}

// The effect and stream references obtained for one call. Disposed streams
// first (Scale, Scale X, Scale Y), then the effect, while the suites that made
// them are still held.
struct AegpHandles {
    const AEGP_StreamSuite6* streamSuite = nullptr;
    const AEGP_EffectSuite4* effectSuite = nullptr;
    AEGP_EffectRefH effect = nullptr;
    AEGP_StreamRefH streams[3] = {nullptr, nullptr, nullptr};

    AegpHandles() = default;
    AegpHandles(const AegpHandles&) = delete;
    AegpHandles& operator=(const AegpHandles&) = delete;
    ~AegpHandles() {
        for (AEGP_StreamRefH& s : streams) {
            if (s && streamSuite) streamSuite->AEGP_DisposeStream(s);
            s = nullptr;
        }
        if (effect && effectSuite) effectSuite->AEGP_DisposeEffect(effect);
        effect = nullptr;
    }
};

// Sets or clears the hidden flag of the three scale streams. Every suite and
// reference is given back before returning, whatever failed.
PF_Err HideScaleStreams(PF_InData* in_data, PF_OutData* out_data, const RegionParamMap& map,
                        AEGP_PluginID pluginId, bool linked) {
    PF_Err err = PF_Err_NONE;
    // Declared in acquisition order, so they are released in reverse.
    std::optional<ScopedSuite<AEGP_PFInterfaceSuite1>> pfInterface;
    std::optional<ScopedSuite<AEGP_StreamSuite6>> streamSuite;
    std::optional<ScopedSuite<AEGP_DynamicStreamSuite4>> dynStream;
    std::optional<ScopedSuite<AEGP_EffectSuite4>> effectSuite;
    AcquireIfClear(pfInterface, in_data, out_data, kAEGPPFInterfaceSuite,
                   kAEGPPFInterfaceSuiteVersion1, err);
    AcquireIfClear(streamSuite, in_data, out_data, kAEGPStreamSuite, kAEGPStreamSuiteVersion6, err);
    AcquireIfClear(dynStream, in_data, out_data, kAEGPDynamicStreamSuite,
                   kAEGPDynamicStreamSuiteVersion4, err);
    AcquireIfClear(effectSuite, in_data, out_data, kAEGPEffectSuite, kAEGPEffectSuiteVersion4, err);
    if (err) return err;

    // Destroyed before the suites above.
    AegpHandles handles;
    handles.streamSuite = streamSuite->get();
    handles.effectSuite = effectSuite->get();

    err =
        (*pfInterface)->AEGP_GetNewEffectForEffect(pluginId, in_data->effect_ref, &handles.effect);
    // No effect reference without an error: nothing to hide, and not a failure.
    if (err || !handles.effect) return err;

    const std::array<ScaleControl, 3> controls = ScaleControls(map, linked);
    for (int k = 0; k < 3 && !err; ++k) {
        err = (*streamSuite)
                  ->AEGP_GetNewEffectStreamByIndex(pluginId, handles.effect, controls[k].index,
                                                   &handles.streams[k]);
    }
    if (err) return err;
    for (AEGP_StreamRefH s : handles.streams) {
        if (!s) return PF_Err_NONE;
    }

    for (int k = 0; k < 3 && !err; ++k) {
        err = (*dynStream)
                  ->AEGP_SetDynamicStreamFlag(handles.streams[k], AEGP_DynStreamFlag_HIDDEN,
                                              /*undoable=*/0, controls[k].off ? 1 : 0);
    }
    return err;
}

// Greys out the controls that do not apply, then hides them where possible.
// Returns with "PF Param Utils Suite" released.
PF_Err PushScaleVisibility(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                           const RegionParamMap& map, bool linked) {
    ScopedSuite<PF_ParamUtilsSuite3> paramUtils(in_data, out_data, kPFParamUtilsSuite,
                                                kPFParamUtilsSuiteVersion3);
    if (!paramUtils) return PF_Err_BAD_CALLBACK_PARAM;

    const std::array<ScaleControl, 3> controls = ScaleControls(map, linked);
    PF_ParamDef copies[3] = {*params[controls[0].index], *params[controls[1].index],
                             *params[controls[2].index]};
    PF_Err err = PF_Err_NONE;
    for (int k = 0; k < 3; ++k) SetDisabled(copies[k], controls[k].off);
    for (int k = 0; k < 3 && !err; ++k) {
        err = paramUtils->PF_UpdateParamUI(in_data->effect_ref, controls[k].index, &copies[k]);
    }

    const AEGP_PluginID pluginId = g_aegp_plugin_id.load();
    if (!err && pluginId != 0 && in_data->appl_id != kPremiereProApplId) {
        err = HideScaleStreams(in_data, out_data, map, pluginId, linked);
    }
    return err;
}

}  // namespace

PF_Err UpdateScaleParamVisibilityForRegion(PF_InData* in_data, PF_OutData* out_data,
                                           PF_ParamDef* params[], const RegionParamMap& map) {
    if (!in_data || !in_data->pica_basicP || !params) return PF_Err_BAD_CALLBACK_PARAM;
    const bool linked = params[map.linkScaleParam]->u.bd.value != 0;
    const PF_Err err = PushScaleVisibility(in_data, out_data, params, map, linked);
    if (!err && out_data) out_data->out_flags |= PF_OutFlag_REFRESH_UI;
    return err;
}

}  // namespace corvane
