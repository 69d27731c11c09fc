// A layer mask at the current time as a closed polygon of its vertex positions.
#pragma once

#include "host/HostApi.h"
#include "model/RegionSettings.h"

namespace corvane {

// Empty for no mask, a missing suite, a refused checkout, an open path, fewer
// than three segments or any vertex that cannot be read; never partial.
// May throw std::bad_alloc.
Polygon GetClosedMaskVertices(const PF_InData* in_data, PF_PathID maskId);

}  // namespace corvane
