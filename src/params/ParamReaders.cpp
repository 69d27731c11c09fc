/*
 * Reads single parameter values at the command's current time through the host's checkout
 * callback. Each public reader pairs a small value extractor with one of two templates, which
 * differ in what they do when the checkout is refused: one falls back to the params array, the
 * other returns the caller's default. Both take the value first and then check the parameter in,
 * so the typed readers leave nothing checked out.
 */
#include "params/ParamReaders.h"

namespace corvane {
namespace {

bool CheckboxValue(const PF_ParamDef& def) {
    return def.u.bd.value != 0;
}
double FloatValue(const PF_ParamDef& def) {
    return def.u.fs_d.value;
}
PointD PointValue(const PF_ParamDef& def) {
    // Point coordinates are 16.16 fixed point: a raw 98304 becomes 1.5.
    return PointD{def.u.td.x_value / 65536.0, def.u.td.y_value / 65536.0};
}
int PopupValue(const PF_ParamDef& def) {
    return def.u.pd.value;
}
PF_PathID PathValue(const PF_ParamDef& def) {
    return def.u.path_d.path_id;
}

// Checks the parameter out at the command's time; false when that cannot be
// done, with nothing owed.
bool CheckoutNow(const PF_InData* in_data, PF_ParamIndex index, PF_ParamDef& def) {
    // Tested before the call, so a null record or a missing callback takes the same path as a
    // refusal by the host.
    if (!in_data || !in_data->inter.checkout_param) return false;
    return in_data->inter.checkout_param(in_data->effect_ref, index, in_data->current_time,
                                         in_data->time_step, in_data->time_scale, &def) == 0;
}

// The check-in result is of no use to a reader: the value is already taken.
void Checkin(const PF_InData* in_data, PF_ParamDef& def) {
    if (in_data->inter.checkin_param) in_data->inter.checkin_param(in_data->effect_ref, &def);
}

template <typename T, typename Value>
T ReadWithFallback(const PF_InData* in_data, PF_ParamDef* const* params, PF_ParamIndex index,
                   Value value) {
    ParamCopy copy = CheckoutParamAtCurrentTime(in_data, params, index);
    const T result = value(copy.def);
    // Only a definition that came from a checkout is handed back; one copied from the params array
    // owes no check-in.
    if (copy.checkedOut) Checkin(in_data, copy.def);
    return result;
}

// Needs no params array: a refused checkout yields dflt unchanged, and nothing is checked in.
template <typename T, typename Value>
T ReadWithDefault(const PF_InData* in_data, PF_ParamIndex index, T dflt, Value value) {
    PF_ParamDef def{};
    if (!CheckoutNow(in_data, index, def)) return dflt;
    const T result = value(def);
    Checkin(in_data, def);
    return result;
}

}  // namespace

// When checkedOut is true in the result, the caller owes the check-in, as ReadWithFallback does.
ParamCopy CheckoutParamAtCurrentTime(const PF_InData* in_data, PF_ParamDef* const* params,
                                     PF_ParamIndex index) {
    ParamCopy copy{};
    // The host writes into a separate definition, so whatever a refused checkout leaves there
    // never reaches the copy.
    PF_ParamDef def{};
    if (CheckoutNow(in_data, index, def)) {
        copy.def = def;
        copy.checkedOut = true;
        return copy;
    }
    // Callers guarantee the array; a hole in it reads as a zeroed definition
    // rather than a crash.
    if (params && index >= 0 && params[index]) copy.def = *params[index];
    // checkedOut is still false here, whether the definition came from the array or stayed zeroed.
    return copy;
}

bool ReadCheckboxParam(const PF_InData* in_data, PF_ParamDef* const* params, PF_ParamIndex index) {
    return ReadWithFallback<bool>(in_data, params, index, CheckboxValue);
}

double ReadFloatParam(const PF_InData* in_data, PF_ParamDef* const* params, PF_ParamIndex index) {
    return ReadWithFallback<double>(in_data, params, index, FloatValue);
}

PointD ReadPointParam(const PF_InData* in_data, PF_ParamDef* const* params, PF_ParamIndex index) {
    return ReadWithFallback<PointD>(in_data, params, index, PointValue);
}

bool ReadCheckboxParamOr(const PF_InData* in_data, PF_ParamIndex index, bool dflt) {
    return ReadWithDefault<bool>(in_data, index, dflt, CheckboxValue);
}

double ReadFloatParamOr(const PF_InData* in_data, PF_ParamIndex index, double dflt) {
    return ReadWithDefault<double>(in_data, index, dflt, FloatValue);
}

PointD ReadPointParamOr(const PF_InData* in_data, PF_ParamIndex index, PointD dflt) {
    return ReadWithDefault<PointD>(in_data, index, dflt, PointValue);
}

int ReadPopupParamOr(const PF_InData* in_data, PF_ParamIndex index, int dflt) {
    return ReadWithDefault<int>(in_data, index, dflt, PopupValue);
}

PF_PathID ReadPathParamOr(const PF_InData* in_data, PF_ParamIndex index, PF_PathID dflt) {
    return ReadWithDefault<PF_PathID>(in_data, index, dflt, PathValue);
}

}  // namespace corvane
