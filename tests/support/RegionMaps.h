// The parameter map of a region, by its number as the user sees it.
#pragma once

#include "params/RegionParamMap.h"

namespace testsupport {

inline const corvane::RegionParamMap& MapOf(int region) {  // 1 .. 8
    return corvane::kAllRegionMaps.at(region - 1);
}

}  // namespace testsupport
