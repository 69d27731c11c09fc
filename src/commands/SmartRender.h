// The two-step smart render.
#pragma once

#include <cstdint>
#include <type_traits>

#include "host/HostApi.h"
#include "model/RegionSettings.h"
#include "params/RegionParamMap.h"

namespace corvane {

inline constexpr int kMaxPolygonVertices = 1024;

// One region as the pre-render captured it: its settings and up to 1024
// outline vertices, the unused ones zero.
struct RegionRenderEntry {
    RegionSettings settings;
    int32_t vertexCount;  // 0 .. kMaxPolygonVertices
    PointD vertices[kMaxPolygonVertices];
};

// Everything the smart render draws from, captured at pre-render time. Fixed
// size and free of pointers: it lives in one host handle and is read in place.
struct SmartRenderData {
    int32_t compositeMode;
    int32_t quality;
    RegionRenderEntry entries[kNumRegions];
};
static_assert(std::is_trivially_copyable_v<SmartRenderData>);
static_assert(std::is_standard_layout_v<SmartRenderData>);

PF_Err SmartPreRender(PF_InData* in_data, PF_OutData* out_data, PF_PreRenderExtra* extra);
PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra);

// The region's entry: its settings, and for an enabled region with a mask the
// first 1024 vertices of its outline at the current time. May throw
// std::bad_alloc while the outline is read.
RegionRenderEntry BuildRegionRenderEntry(const PF_InData* in_data, const RegionSettings& settings);

}  // namespace corvane
