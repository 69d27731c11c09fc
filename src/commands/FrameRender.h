// The frame: the legacy render command and the frame operations both render paths use.
#pragma once

#include "host/HostApi.h"

namespace corvane {

PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);

// The frame's pixel format as the world suite gives it, else from its DEEP flag.
PF_PixelFormat GetWorldPixelFormat(const PF_InData* in_data, PF_OutData* out_data,
                                   const PF_LayerDef* frame);

// Both frames of a render hold pixels of one format. A host never hands over
// two, but if one did, copying or drawing from one into the other would run
// past the rows of the one with the smaller pixels; the render then refuses
// with PF_Err_BAD_CALLBACK_PARAM and touches neither frame.
bool SamePixelFormat(const PF_InData* in_data, PF_OutData* out_data, const PF_LayerDef* frame,
                     PF_PixelFormat format);

}  // namespace corvane
