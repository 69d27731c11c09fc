#include "commands/FrameRender.h"

#include <new>

#include "host/Suites.h"
#include "model/FrameScale.h"
#include "model/MaskVertices.h"
#include "params/RegionParamMap.h"
#include "params/RegionSettingsReaders.h"
#include "render/FrameOps.h"
#include "render/RenderChoices.h"

namespace corvane {
namespace {

PF_PixelFormat PixelFormatFromFlags(const PF_LayerDef& frame) {
    return (frame.world_flags & PF_WorldFlag_DEEP) ? PF_PixelFormat_ARGB64 : PF_PixelFormat_ARGB32;
}

int PopupValueOr(PF_ParamDef* const* params, PF_ParamIndex index, int dflt) {
    return params[index] ? params[index]->u.pd.value : dflt;
}

// An earlier effect on the layer that grew its buffer puts the layer's
// pixel (0, 0) at the source origin of the buffer the legacy render gets,
// and the host shifts every point parameter by as much. That is right for
// the anchor, a place in the layer, but not for the position, a move; and
// mask vertices stay in layer pixels. So the move is shifted back and the
// outlines are shifted along.
void PlaceInSourceBuffer(const PF_InData& in_data, FrameRegions& regions,
                         std::array<Polygon, kNumRegions>& outlines) {
    const double ox = in_data.pre_effect_source_origin_x;
    const double oy = in_data.pre_effect_source_origin_y;
    if (ox == 0.0 && oy == 0.0) return;
    for (int i = 0; i < kNumRegions; ++i) {
        regions.settings[i].positionX -= ox;
        regions.settings[i].positionY -= oy;
        for (PointD& p : outlines[i]) {
            p.x += ox;
            p.y += oy;
        }
    }
}

}  // namespace

PF_PixelFormat GetWorldPixelFormat(const PF_InData* in_data, PF_OutData* out_data,
                                   const PF_LayerDef* frame) {
    if (!frame) return PF_PixelFormat_ARGB32;
    {
        ScopedSuite<PF_WorldSuite2> world(in_data, out_data, kPFWorldSuite, kPFWorldSuiteVersion2);
        PF_PixelFormat format = PF_PixelFormat_INVALID;
        if (world && world->PF_GetPixelFormat(frame, &format) == PF_Err_NONE &&
            format != PF_PixelFormat_INVALID) {
            return format;
        }
    }
    return PixelFormatFromFlags(*frame);
}

bool SamePixelFormat(const PF_InData* in_data, PF_OutData* out_data, const PF_LayerDef* frame,
                     PF_PixelFormat format) {
    return GetWorldPixelFormat(in_data, out_data, frame) == format;
}

PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
              PF_LayerDef* output) {
    if (!in_data || !out_data || !params || !output) return PF_Err_BAD_CALLBACK_PARAM;
    try {
        const PF_PixelFormat format = GetWorldPixelFormat(in_data, out_data, output);

        const PF_LayerDef* input =
            params[kInputLayerParam] ? &params[kInputLayerParam]->u.ld : nullptr;
        if (!input || !input->data) {
            // Nothing to draw from: a transparent frame, as on the smart path.
            ClearWorld(format, output);
            return PF_Err_NONE;
        }
        if (!SamePixelFormat(in_data, out_data, input, format)) return PF_Err_BAD_CALLBACK_PARAM;

        FrameRegions regions{};
        for (int i = 0; i < kNumRegions; ++i) {
            regions.settings[i] = GetRegionSettings(in_data, params, kAllRegionMaps[i]);
        }
        const int compositeMode = PopupValueOr(params, kCompositeModeParam, kOverOriginal);
        const int quality = PopupValueOr(params, kQualityParam, kNormalQuality);

        // Every outline is needed before drawing starts, since all cuts come
        // before the first region is drawn. Full vertex lists, no limit here.
        std::array<Polygon, kNumRegions> outlines;
        for (int i = 0; i < kNumRegions; ++i) {
            outlines[i] = GetClosedMaskVertices(in_data, regions.settings[i].maskId);
            // Mask vertices are in full-resolution layer pixels; a reduced
            // resolution render hands over a smaller frame.
            ScaleOutline(outlines[i], GetFrameScale(in_data));
        }
        PlaceInSourceBuffer(*in_data, regions, outlines);
        for (int i = 0; i < kNumRegions; ++i) regions.outlines[i] = outlines[i];

        RenderRegions(format, *input, *output, compositeMode, quality, regions);
        return PF_Err_NONE;
    } catch (const std::bad_alloc&) {
        // Raised before any pixel is written: the outlines are all read first.
        return PF_Err_OUT_OF_MEMORY;
    }
}

}  // namespace corvane
