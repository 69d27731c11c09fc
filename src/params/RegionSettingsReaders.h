// Reading one region's settings at the frame's time, on each render path's terms.
#pragma once

#include "host/HostApi.h"
#include "model/RegionSettings.h"
#include "params/RegionParamMap.h"

namespace corvane {

// Legacy render: every value by checkout at the current time, falling back to
// the command's parameter array; the mask comes straight from the array. A
// disabled region still carries its real values.
RegionSettings GetRegionSettings(const PF_InData* in_data, PF_ParamDef* const* params,
                                 const RegionParamMap& map);

// Smart pre-render: every value by checkout at the current time, falling back
// to fixed defaults. A disabled region (or one whose checkbox cannot be read)
// is the neutral record, and nothing else is read.
RegionSettings CheckoutRegionSettings(const PF_InData* in_data, const RegionParamMap& map);

}  // namespace corvane
