// Parameter indices of the effect, and of each region's eighteen parameters.
#pragma once

#include <array>

#include "host/HostApi.h"
#include "model/RegionSettings.h"

namespace corvane {

inline constexpr A_long kNumParams = 163;  // the input layer plus 162 declared

inline constexpr PF_ParamIndex kInputLayerParam = 0;
inline constexpr PF_ParamIndex kCompositeModeParam = 1;
inline constexpr PF_ParamIndex kQualityParam = 2;

struct RegionParamMap {
    A_long enableParam;
    A_long maskParam;
    A_long positionParam;
    A_long positionXCacheParam;
    A_long positionYCacheParam;
    A_long anchorParam;
    A_long anchorXCacheParam;
    A_long anchorYCacheParam;
    A_long linkScaleParam;
    A_long scaleParam;
    A_long scaleXParam;
    A_long scaleYParam;
    A_long scaleXCacheParam;
    A_long scaleYCacheParam;
    A_long rotationParam;
    A_long rotationCacheParam;
    A_long opacityParam;
    A_long opacityCacheParam;
};

// clang-format off
inline constexpr std::array<RegionParamMap, kNumRegions> kAllRegionMaps = {{
    // enable mask pos posXc posYc anchor ancXc ancYc link scale sX  sY  sXc  sYc  rot rotc opac opacc
    {  4,     5,   6,  99,   100,  7,     115,  116,  8,   9,    10, 11, 139, 140, 12, 155, 13,  131 },
    { 16,    17,  18, 101,   102, 19,     117,  118, 20,  21,    22, 23, 141, 142, 24, 156, 25,  132 },
    { 28,    29,  30, 103,   104, 31,     119,  120, 32,  33,    34, 35, 143, 144, 36, 157, 37,  133 },
    { 40,    41,  42, 105,   106, 43,     121,  122, 44,  45,    46, 47, 145, 146, 48, 158, 49,  134 },
    { 52,    53,  54, 107,   108, 55,     123,  124, 56,  57,    58, 59, 147, 148, 60, 159, 61,  135 },
    { 64,    65,  66, 109,   110, 67,     125,  126, 68,  69,    70, 71, 149, 150, 72, 160, 73,  136 },
    { 76,    77,  78, 111,   112, 79,     127,  128, 80,  81,    82, 83, 151, 152, 84, 161, 85,  137 },
    { 88,    89,  90, 113,   114, 91,     129,  130, 92,  93,    94, 95, 153, 154, 96, 162, 97,  138 },
}};
// clang-format on

}  // namespace corvane
