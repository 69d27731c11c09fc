// Reading a parameter at the host's current time. The fallback readers use the
// command's parameter array when the checkout is refused (or there is no
// in_data); the default readers return the caller's default instead. Reading
// never fails, and every successful checkout is checked back in.
#pragma once

#include "host/HostApi.h"
#include "model/RegionSettings.h"

namespace corvane {

struct ParamCopy {
    PF_ParamDef def;
    bool checkedOut;  // the caller owes a checkin_param
};

// Only call with a parameter array: the array is read whenever the checkout
// cannot be used.
ParamCopy CheckoutParamAtCurrentTime(const PF_InData* in_data, PF_ParamDef* const* params,
                                     PF_ParamIndex index);
bool ReadCheckboxParam(const PF_InData* in_data, PF_ParamDef* const* params, PF_ParamIndex index);
double ReadFloatParam(const PF_InData* in_data, PF_ParamDef* const* params, PF_ParamIndex index);
PointD ReadPointParam(const PF_InData* in_data, PF_ParamDef* const* params, PF_ParamIndex index);

bool ReadCheckboxParamOr(const PF_InData* in_data, PF_ParamIndex index, bool dflt);
double ReadFloatParamOr(const PF_InData* in_data, PF_ParamIndex index, double dflt);
PointD ReadPointParamOr(const PF_InData* in_data, PF_ParamIndex index, PointD dflt);
int ReadPopupParamOr(const PF_InData* in_data, PF_ParamIndex index, int dflt);
PF_PathID ReadPathParamOr(const PF_InData* in_data, PF_ParamIndex index, PF_PathID dflt);

}  // namespace corvane
