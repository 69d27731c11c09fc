// Reacting to a user's change of a control: scale link, anchor on a new mask,
// hidden caches, re-render.
#pragma once

#include "host/HostApi.h"
#include "model/Polygon.h"
#include "model/RegionSettings.h"
#include "params/RegionParamMap.h"

namespace corvane {

PF_Err UserChangedParam(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                        const PF_UserChangedParamExtra* extra);

PF_Err SyncScaleCacheForRegion(const PF_InData* in_data, PF_ParamDef* params[],
                               const RegionParamMap& map);
PF_Err SyncPositionCacheForRegion(const PF_InData* in_data, PF_ParamDef* params[],
                                  const RegionParamMap& map);
PF_Err SyncAnchorCacheForRegion(const PF_InData* in_data, PF_ParamDef* params[],
                                const RegionParamMap& map);

// Area centroid of a closed polygon; the centre of `bounds` when it has fewer
// than three vertices or no area.
PointD PolygonCentroid(PolygonView polygon, const PolygonBounds& bounds);

}  // namespace corvane
