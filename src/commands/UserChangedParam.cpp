// A user's change of a region control: keep the uniform and X/Y scales in
// step with the link, put the anchor on a newly chosen mask's centroid, copy
// the changed transform into the region's hidden caches, and ask for a render.
#include "commands/UserChangedParam.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "commands/Visibility.h"
#include "model/MaskVertices.h"
#include "params/ParamReaders.h"

namespace corvane {
namespace {

// The change flag makes the host take the new value over from the array; without it the write
// would be lost. Neither the array nor the index is checked here.
void WriteFloat(PF_ParamDef* params[], A_long index, double value) {
    params[index]->u.fs_d.value = value;
    params[index]->uu.change_flags = PF_ChangeFlag_CHANGED_VALUE;
}

// Reads the array itself, so it sees what WriteFloat stored earlier in the same call.
double ArrayFloat(PF_ParamDef* params[], A_long index) {
    return params[index]->u.fs_d.value;
}

void AskRerender(PF_OutData* out_data) {
    // Added to the flags, so others already set there survive.
    if (out_data) out_data->out_flags |= PF_OutFlag_FORCE_RERENDER;
}

bool ArrayLinked(PF_ParamDef* params[], const RegionParamMap& map) {
    return params[map.linkScaleParam]->u.bd.value != 0;
}

// Pixels to 16.16, truncated toward zero; coordinates beyond the 16.16 range
// pin to its ends instead of overflowing. NaN must be ruled out by the caller.
PF_Fixed PixelsToFixed(double pixels) {
    // 1.5 pixels become 98304. 40000 pixels would be 2621440000, beyond 32 bits, and end up as
    // 2147483647.
    const double v = pixels * 65536.0;
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<PF_Fixed>(v);
}

// The checkbox already holds its new state here. With X at 50 and Y at 80, linking sets all three
// scales to 50; unlinking at a uniform 50 sets both axes to 50, so the picture does not jump at
// that moment.
PF_Err LinkStep(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                const RegionParamMap& map) {
    if (ArrayLinked(params, map)) {
        // Just linked: the X value becomes the uniform one.
        const double x = ArrayFloat(params, map.scaleXParam);
        WriteFloat(params, map.scaleParam, x);
        WriteFloat(params, map.scaleYParam, x);
    } else {
        // Just unlinked: both axes start from the uniform value.
        const double s = ArrayFloat(params, map.scaleParam);
        WriteFloat(params, map.scaleXParam, s);
        WriteFloat(params, map.scaleYParam, s);
    }
    // Comes after the writes above, because the caches are filled from those parameters. If it
    // fails, neither the re-render nor the visibility update happens.
    if (const PF_Err err = SyncScaleCacheForRegion(in_data, params, map)) return err;
    AskRerender(out_data);
    return UpdateScaleParamVisibilityForRegion(in_data, out_data, params, map);
}

// Carries the uniform value to both axes, so the three scales stay equal while linked.
PF_Err LinkedScaleStep(const PF_InData* in_data, PF_ParamDef* params[], const RegionParamMap& map) {
    const double s = ArrayFloat(params, map.scaleParam);
    WriteFloat(params, map.scaleXParam, s);
    WriteFloat(params, map.scaleYParam, s);
    return SyncScaleCacheForRegion(in_data, params, map);
}

// The hidden uniform scale follows Scale X while unlinked, whichever axis moved.
PF_Err UnlinkedScaleStep(const PF_InData* in_data, PF_ParamDef* params[],
                         const RegionParamMap& map) {
    // With X at 120 and Y at 80 the uniform scale becomes 120 while the caches keep 120 and 80.
    // Linking later also takes X, so the uniform value then stays the same.
    WriteFloat(params, map.scaleParam, ArrayFloat(params, map.scaleXParam));
    return SyncScaleCacheForRegion(in_data, params, map);
}

PF_Err MaskStep(const PF_InData* in_data, PF_ParamDef* params[], const RegionParamMap& map) {
    if (!in_data) return PF_Err_BAD_CALLBACK_PARAM;
    // The ID is read from the array, which holds the mask just chosen.
    const Polygon polygon = GetClosedMaskVertices(in_data, params[map.maskParam]->u.path_d.path_id);
    // No mask, an open one or too few segments: the anchor stays where it is.
    if (polygon.size() < 3) return PF_Err_NONE;
    const PointD c = PolygonCentroid(polygon, ComputePolygonBounds(polygon));
    // NaN would pass both range tests in PixelsToFixed and reach a cast that is undefined for it.
    if (std::isnan(c.x) || std::isnan(c.y)) return PF_Err_NONE;
    PF_ParamDef* anchor = params[map.anchorParam];
    anchor->u.td.x_value = PixelsToFixed(c.x);
    anchor->u.td.y_value = PixelsToFixed(c.y);
    anchor->uu.change_flags = PF_ChangeFlag_CHANGED_VALUE;
    // The caches are read back from the anchor parameter, so it has to be written first.
    return SyncAnchorCacheForRegion(in_data, params, map);
}

PF_Err SyncPointCache(const PF_InData* in_data, PF_ParamDef* params[], A_long point, A_long xCache,
                      A_long yCache) {
    // The public position and anchor functions come straight here, so the array is checked before
    // it is used.
    if (!params) return PF_Err_BAD_CALLBACK_PARAM;
    const PointD p = ReadPointParam(in_data, params, point);
    WriteFloat(params, xCache, p.x);
    WriteFloat(params, yCache, p.y);
    return PF_Err_NONE;
}

// Relies on UserChangedParam having checked the array.
PF_Err SyncFloatCache(const PF_InData* in_data, PF_ParamDef* params[], A_long slider,
                      A_long cache) {
    WriteFloat(params, cache, ReadFloatParam(in_data, params, slider));
    return PF_Err_NONE;
}

// Tells the caller whether to go on to the next region (kNone), return at once because the step
// dealt with the re-render itself (kLink), or ask for the render (kOther).
enum class Match { kNone, kLink, kOther };

// Runs the step that the changed index `i` selects in `map`. Everything but
// the link step leaves the re-render request to the caller.
Match DispatchRegionChange(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                           const RegionParamMap& map, A_long i, PF_Err& err) {
    if (i == map.linkScaleParam) {
        err = LinkStep(in_data, out_data, params, map);
        return Match::kLink;
    }
    const bool linked = ArrayLinked(params, map);
    // A uniform scale changed while unlinked, or an axis changed while linked, fits no branch and
    // ends as kNone. Nothing is written and no render is requested for it.
    if (i == map.scaleParam && linked) {
        err = LinkedScaleStep(in_data, params, map);
    } else if ((i == map.scaleXParam || i == map.scaleYParam) && !linked) {
        err = UnlinkedScaleStep(in_data, params, map);
    } else if (i == map.maskParam) {
        err = MaskStep(in_data, params, map);
    } else if (i == map.positionParam) {
        err = SyncPositionCacheForRegion(in_data, params, map);
    } else if (i == map.anchorParam) {
        err = SyncAnchorCacheForRegion(in_data, params, map);
    } else if (i == map.opacityParam) {
        err = SyncFloatCache(in_data, params, map.opacityParam, map.opacityCacheParam);
    } else if (i == map.rotationParam) {
        err = SyncFloatCache(in_data, params, map.rotationParam, map.rotationCacheParam);
    } else if (i == map.enableParam) {
        // Enabling has no cache to update; matching it is enough to get the render.
        err = PF_Err_NONE;
    } else {
        return Match::kNone;
    }
    return Match::kOther;
}

}  // namespace

// A missing extra counts as nothing changed, whereas a missing parameter array is an error.
PF_Err UserChangedParam(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                        const PF_UserChangedParamExtra* extra) {
    if (!extra) return PF_Err_NONE;
    const A_long i = extra->param_index;
    if (!params) return PF_Err_BAD_CALLBACK_PARAM;

    for (const RegionParamMap& map : kAllRegionMaps) {
        PF_Err err = PF_Err_NONE;
        switch (DispatchRegionChange(in_data, out_data, params, map, i, err)) {
            case Match::kNone:
                // Continues the loop over the regions, not the switch. Indices differ between
                // regions, so at most one map matches.
                continue;
            case Match::kLink:
                return err;
            case Match::kOther:
                // A failed step returns its error without asking for a render.
                if (err) return err;
                AskRerender(out_data);
                return PF_Err_NONE;
        }
    }
    // The popups belong to no region, so they are tested once every map has declined. Any other
    // index is ignored without error.
    if (i == kCompositeModeParam || i == kQualityParam) AskRerender(out_data);
    return PF_Err_NONE;
}

// The caches hold the scale in effect: linked at 75 both get 75, whatever X and Y say; unlinked at
// 120 and 80 they get 120 and 80.
PF_Err SyncScaleCacheForRegion(const PF_InData* in_data, PF_ParamDef* params[],
                               const RegionParamMap& map) {
    if (!params) return PF_Err_BAD_CALLBACK_PARAM;
    double x = 0.0;
    double y = 0.0;
    if (ReadCheckboxParam(in_data, params, map.linkScaleParam)) {
        x = ReadFloatParam(in_data, params, map.scaleParam);
        y = ReadFloatParam(in_data, params, map.scaleParam);
    } else {
        x = ReadFloatParam(in_data, params, map.scaleXParam);
        y = ReadFloatParam(in_data, params, map.scaleYParam);
    }
    WriteFloat(params, map.scaleXCacheParam, x);
    WriteFloat(params, map.scaleYCacheParam, y);
    return PF_Err_NONE;
}

PF_Err SyncPositionCacheForRegion(const PF_InData* in_data, PF_ParamDef* params[],
                                  const RegionParamMap& map) {
    return SyncPointCache(in_data, params, map.positionParam, map.positionXCacheParam,
                          map.positionYCacheParam);
}

PF_Err SyncAnchorCacheForRegion(const PF_InData* in_data, PF_ParamDef* params[],
                                const RegionParamMap& map) {
    return SyncPointCache(in_data, params, map.anchorParam, map.anchorXCacheParam,
                          map.anchorYCacheParam);
}

// Area-weighted centroid by the shoelace sums. The square (0,0), (2,0), (2,2), (0,2) gives s = 8,
// sx = sy = 24 and area 4, so f = 1/24 and the result is (1, 1). The centre of the bounds stands
// in when there is no usable area.
PointD PolygonCentroid(PolygonView polygon, const PolygonBounds& bounds) {
    const PointD centre{(bounds.minX + bounds.maxX) * 0.5, (bounds.minY + bounds.maxY) * 0.5};
    const size_t n = polygon.size();
    if (n < 3) return centre;
    double s = 0.0;
    double sx = 0.0;
    double sy = 0.0;
    for (size_t k = 0; k < n; ++k) {
        const PointD& a = polygon[k];
        // The modulo joins the last vertex to the first, so the outline need not repeat its first
        // point.
        const PointD& b = polygon[(k + 1) % n];
        const double c = a.x * b.y - b.x * a.y;
        s += c;
        sx += (a.x + b.x) * c;
        sy += (a.y + b.y) * c;
    }
    const double area = s * 0.5;
    // Collinear or degenerate: no area to weigh by.
    if (std::fabs(area) < 1e-8) return centre;
    // The sign of the area cancels against that of sx and sy, so both winding directions give the
    // same point.
    const double f = 1.0 / (area * 6.0);
    return PointD{f * sx, f * sy};
}

}  // namespace corvane
