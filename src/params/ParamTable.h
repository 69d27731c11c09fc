// The declarations the effect makes at parameter setup, as data. Each table
// reads row by row like the parameter list it describes; ParamsSetup only walks
// them.
#pragma once

#include <array>

#include "host/HostApi.h"
#include "params/RegionParamMap.h"

namespace corvane {

// ---------------------------------------------------------------------------
// The two global popups, indices 1 and 2.

struct PopupSpec {
    A_long id;
    const char* name;
    const char* choices;  // '|'-separated, values 1-based
    A_short numChoices;
    A_short dflt;  // value and default
};

inline constexpr std::array<PopupSpec, 2> kGlobalPopups = {{
    {1, "Composite Mode", "Over Original|Cut Original Region|Regions Only", 3, 1},
    {2, "Quality", "Draft|Normal|High", 3, 2},
}};

// ---------------------------------------------------------------------------
// Float sliders: value (a double) and default (a float) are the same number.

struct FloatSliderSpec {
    double value;
    PF_FpShort validMin;
    PF_FpShort validMax;
    PF_FpShort sliderMin;
    PF_FpShort sliderMax;
    A_short precision;
    A_short displayFlags;
};

// clang-format off
//                                              value  valid            slider           prec  display
inline constexpr FloatSliderSpec kScaleSlider       {100.0,   0.0f,   400.0f,   0.0f,   200.0f, 1, PF_ValueDisplayFlag_PERCENT};
inline constexpr FloatSliderSpec kRotationSlider    {  0.0, -360.0f,  360.0f, -180.0f,  180.0f, 1, PF_ValueDisplayFlag_NONE};
inline constexpr FloatSliderSpec kOpacitySlider     {100.0,   0.0f,   100.0f,   0.0f,   100.0f, 0, PF_ValueDisplayFlag_PERCENT};
inline constexpr FloatSliderSpec kPositionCacheSlider{ 0.0, -30000.0f, 30000.0f, -30000.0f, 30000.0f, 1, PF_ValueDisplayFlag_NONE};
// clang-format on

// ---------------------------------------------------------------------------
// One region group: twelve places, in declaration order. `%d` is the region
// number. Checkboxes start checked with an empty label; points start at
// (0, 0) without bounds; a path starts with no mask.

inline constexpr int kRegionPlaces = 12;

struct RegionPlaceSpec {
    const char* nameFormat;  // nullptr: the place has no name
    PF_ParamType type;
    PF_ParamFlags flags;
    FloatSliderSpec slider;  // float sliders only
};

// clang-format off
inline constexpr std::array<RegionPlaceSpec, kRegionPlaces> kRegionGroup = {{
    {"Region %d",          PF_Param_GROUP_START,  PF_ParamFlag_START_COLLAPSED, {}},
    {"Enable Region %d",   PF_Param_CHECKBOX,     PF_ParamFlag_SUPERVISE,       {}},
    {"Region %d Mask",     PF_Param_PATH,         PF_ParamFlag_SUPERVISE,       {}},
    {"Region %d Position", PF_Param_POINT,        PF_ParamFlag_SUPERVISE,       {}},
    {"Region %d Anchor",   PF_Param_POINT,        PF_ParamFlag_SUPERVISE,       {}},
    {"Link Scale X/Y",     PF_Param_CHECKBOX,     PF_ParamFlag_SUPERVISE,       {}},
    {"Region %d Scale",    PF_Param_FLOAT_SLIDER, PF_ParamFlag_SUPERVISE,       kScaleSlider},
    {"Region %d Scale X",  PF_Param_FLOAT_SLIDER, PF_ParamFlag_SUPERVISE,       kScaleSlider},
    {"Region %d Scale Y",  PF_Param_FLOAT_SLIDER, PF_ParamFlag_SUPERVISE,       kScaleSlider},
    {"Region %d Rotation", PF_Param_FLOAT_SLIDER, PF_ParamFlag_SUPERVISE,       kRotationSlider},
    {"Region %d Opacity",  PF_Param_FLOAT_SLIDER, PF_ParamFlag_SUPERVISE,       kOpacitySlider},
    {nullptr,              PF_Param_GROUP_END,    kNoParamFlags,            {}},
}};

// IDs of each region's group, in place order. Regions 1 to 4 keep the anchor
// apart (70 + region); regions 5 to 8 are one run each.
inline constexpr std::array<std::array<A_long, kRegionPlaces>, kNumRegions> kRegionGroupIds = {{
    // start enable mask pos anchor link scale sX   sY   rot  opac end
    {   3,    4,     5,   6,  71,    7,   8,    9,   10,  11,  12,  13 },
    {  14,   15,    16,  17,  72,   18,  19,   20,   21,  22,  23,  24 },
    {  25,   26,    27,  28,  73,   29,  30,   31,   32,  33,  34,  35 },
    {  36,   37,    38,  39,  74,   40,  41,   42,   43,  44,  45,  46 },
    {  83,   84,    85,  86,  87,   88,  89,   90,   91,  92,  93,  94 },
    {  95,   96,    97,  98,  99,  100, 101,  102,  103, 104, 105, 106 },
    { 107,  108,   109, 110, 111,  112, 113,  114,  115, 116, 117, 118 },
    { 119,  120,   121, 122, 123,  124, 125,  126,  127, 128, 129, 130 },
}};
// clang-format on

// ---------------------------------------------------------------------------
// The sixty-four hidden caches: float sliders, invisible, outside every group.

enum CacheKind : int {
    kPositionXCache,
    kPositionYCache,
    kAnchorXCache,
    kAnchorYCache,
    kOpacityCache,
    kScaleXCache,
    kScaleYCache,
    kRotationCache,
    kCacheKinds
};

struct CacheSpec {
    const char* nameFormat;
    FloatSliderSpec slider;
};

// clang-format off
inline constexpr std::array<CacheSpec, kCacheKinds> kCaches = {{
    {"Region %d Position X Cache", kPositionCacheSlider},
    {"Region %d Position Y Cache", kPositionCacheSlider},
    {"Region %d Anchor X Cache",   kPositionCacheSlider},
    {"Region %d Anchor Y Cache",   kPositionCacheSlider},
    {"Region %d Opacity Cache",    kOpacitySlider},
    {"Region %d Scale X Cache",    kScaleSlider},
    {"Region %d Scale Y Cache",    kScaleSlider},
    {"Region %d Rotation Cache",   kRotationSlider},
}};

// IDs of each region's caches, in CacheKind order.
inline constexpr std::array<std::array<A_long, kCacheKinds>, kNumRegions> kCacheIds = {{
    // posX posY ancX ancY opac scX  scY  rot
    {  47,  48,  75,  76,  55,  59,  60,  67 },
    {  49,  50,  77,  78,  56,  61,  62,  68 },
    {  51,  52,  79,  80,  57,  63,  64,  69 },
    {  53,  54,  81,  82,  58,  65,  66,  70 },
    { 131, 132, 155, 156, 139, 143, 144, 151 },
    { 133, 134, 157, 158, 140, 145, 146, 152 },
    { 135, 136, 159, 160, 141, 147, 148, 153 },
    { 137, 138, 161, 162, 142, 149, 150, 154 },
}};
// clang-format on

// The caches are declared in five runs; within a run, region by region, and
// within a region the run's kinds in order (X before Y).
struct CacheRun {
    int count;
    CacheKind kinds[2];
};

inline constexpr std::array<CacheRun, 5> kCacheRuns = {{
    {2, {kPositionXCache, kPositionYCache}},
    {2, {kAnchorXCache, kAnchorYCache}},
    {1, {kOpacityCache, kOpacityCache}},
    {2, {kScaleXCache, kScaleYCache}},
    {1, {kRotationCache, kRotationCache}},
}};

}  // namespace corvane
