// Greying out and hiding the scale controls that the link checkbox rules out.
#pragma once

#include "host/HostApi.h"
#include "params/RegionParamMap.h"

namespace corvane {

PF_Err UpdateScaleParamVisibilityForRegion(PF_InData* in_data, PF_OutData* out_data,
                                           PF_ParamDef* params[], const RegionParamMap& map);

}  // namespace corvane
