// Declaring the effect's parameters.
#pragma once

#include "host/HostApi.h"

namespace corvane {

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data);

// Declares one region group; `def` is scratch, reused for every declaration.
PF_Err AddRegionParams(PF_InData* in_data, PF_ParamDef& def, int region, A_long groupStartId,
                       A_long enableId, A_long maskId, A_long positionId, A_long anchorId,
                       A_long linkId, A_long scaleId, A_long scaleXId, A_long scaleYId,
                       A_long rotationId, A_long opacityId, A_long groupEndId);

}  // namespace corvane
