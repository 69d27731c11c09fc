// The frame: the legacy render command and the frame operations both render paths use.
#pragma once

#include "host/HostApi.h"

namespace corvane {

PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);

PF_PixelFormat GetWorldPixelFormat(const PF_InData* in_data, PF_OutData* out_data,
                                   const PF_LayerDef* frame);

}  // namespace corvane
