/*
 * Hands the host the popups, then one group of controls per region, then the hidden cache sliders.
 * The host numbers parameters in the order they arrive, so this order fixes every index the rest
 * of the effect uses. The compile-time checks tie the tables to kNumParams, kAllRegionMaps and the
 * ID range before anything runs. At run time one PF_ParamDef is refilled for each declaration, and
 * the first error stops further calls to the host.
 */
#include "commands/ParamsSetup.h"

#include <cstdio>
#include <cstring>

#include "params/ParamTable.h"

namespace corvane {
namespace {

// ---------------------------------------------------------------------------
// The tables must agree with the indices the rest of the effect uses.

constexpr int kDeclared = static_cast<int>(kGlobalPopups.size()) + kNumRegions * kRegionPlaces +
                          kNumRegions * kCacheKinds;
// The one extra is index 0, the input layer, which the host supplies without a declaration.
static_assert(kDeclared + 1 == kNumParams);

// Index at which a region place is declared (popups first, then the groups).
constexpr A_long RegionPlaceIndex(int region, int place) {
    // The 1 skips the input layer. Regions count from 1 and places from 0, so region 2 starts
    // kRegionPlaces after region 1.
    return 1 + static_cast<A_long>(kGlobalPopups.size()) + (region - 1) * kRegionPlaces + place;
}

// Index at which a region's cache is declared, following the runs.
constexpr A_long CacheIndex(int region, CacheKind kind) {
    // No such region exists; its place 0 is the first index after the last group, where the caches
    // begin.
    A_long index = RegionPlaceIndex(kNumRegions + 1, 0);
    for (const CacheRun& run : kCacheRuns) {
        for (int i = 0; i < run.count; ++i) {
            // Inside a run the kinds of one region lie together. With a run of two kinds, the
            // second kind of region 3 sits at index + 2 * 2 + 1, five past the start of the run.
            if (run.kinds[i] == kind) return index + (region - 1) * run.count + i;
        }
        index += kNumRegions * run.count;
    }
    // A kind that no run lists gets an index no parameter has, so the check below fails to
    // compile.
    return -1;
}

// Compares each map field with the index the tables give it. The group start and group end have no
// field in the map, so places 0 and 11 are not compared.
constexpr bool MapsMatchTables() {
    for (int r = 1; r <= kNumRegions; ++r) {
        const RegionParamMap& m = kAllRegionMaps[r - 1];
        const bool ok =
            m.enableParam == RegionPlaceIndex(r, 1) && m.maskParam == RegionPlaceIndex(r, 2) &&
            m.positionParam == RegionPlaceIndex(r, 3) && m.anchorParam == RegionPlaceIndex(r, 4) &&
            m.linkScaleParam == RegionPlaceIndex(r, 5) && m.scaleParam == RegionPlaceIndex(r, 6) &&
            m.scaleXParam == RegionPlaceIndex(r, 7) && m.scaleYParam == RegionPlaceIndex(r, 8) &&
            m.rotationParam == RegionPlaceIndex(r, 9) &&
            m.opacityParam == RegionPlaceIndex(r, 10) &&
            m.positionXCacheParam == CacheIndex(r, kPositionXCache) &&
            m.positionYCacheParam == CacheIndex(r, kPositionYCache) &&
            m.anchorXCacheParam == CacheIndex(r, kAnchorXCache) &&
            m.anchorYCacheParam == CacheIndex(r, kAnchorYCache) &&
            m.opacityCacheParam == CacheIndex(r, kOpacityCache) &&
            m.scaleXCacheParam == CacheIndex(r, kScaleXCache) &&
            m.scaleYCacheParam == CacheIndex(r, kScaleYCache) &&
            m.rotationCacheParam == CacheIndex(r, kRotationCache);
        if (!ok) return false;
    }
    // The last region's rotation cache must also be the very last parameter, so a kind added
    // behind it in the runs is noticed.
    return CacheIndex(kNumRegions, kRotationCache) == kNumParams - 1;
}
static_assert(MapsMatchTables(), "declaration tables and kAllRegionMaps disagree");

// Saved projects find values by ID: every ID from 1 to 162 exactly once.
constexpr bool IdsAreAPermutation() {
    // Indexed by ID; slot 0 stays unused.
    int seen[kNumParams] = {};
    auto mark = [&](A_long id) {
        // An ID out of range is not counted, which keeps the index inside the array.
        if (id >= 1 && id < kNumParams) ++seen[id];
    };
    for (const PopupSpec& p : kGlobalPopups) mark(p.id);
    for (const auto& row : kRegionGroupIds) {
        for (A_long id : row) mark(id);
    }
    for (const auto& row : kCacheIds) {
        for (A_long id : row) mark(id);
    }
    for (int id = 1; id < kNumParams; ++id) {
        // Zero means a missing ID, two or more a duplicate.
        if (seen[id] != 1) return false;
    }
    return true;
}
static_assert(IdsAreAPermutation(), "parameter IDs must be 1..162, each once");

// ---------------------------------------------------------------------------

// The host's name field holds 31 characters and always ends in a zero.
void CopyName(PF_ParamDef& def, const char* name) {
    // A name shorter than the field is copied without its terminator; the zero comes from the
    // callers, which reset def before naming it. A longer name fills the field and loses its last
    // character to the zero below.
    const size_t n = strnlen(name, sizeof def.name);
    std::memcpy(def.name, name, n);
    def.name[sizeof def.name - 1] = '\0';
}

// Region names are formatted into a roomy scratch first, then copied.
void SetName(PF_ParamDef& def, const char* format, int region) {
    char scratch[64] = {};
    std::snprintf(scratch, sizeof scratch, format, region);
    CopyName(def, scratch);
}

// Serves visible sliders and caches alike. Only the default is narrowed to PF_FpShort; the value
// keeps its full precision.
void FillFloatSlider(PF_ParamDef& def, const FloatSliderSpec& s) {
    def.u.fs_d.value = s.value;
    def.u.fs_d.dephault = static_cast<PF_FpShort>(s.value);
    def.u.fs_d.valid_min = s.validMin;
    def.u.fs_d.valid_max = s.validMax;
    def.u.fs_d.slider_min = s.sliderMin;
    def.u.fs_d.slider_max = s.sliderMax;
    def.u.fs_d.precision = s.precision;
    def.u.fs_d.display_flags = s.displayFlags;
}

void FillRegionPlace(PF_ParamDef& def, const RegionPlaceSpec& place, int region, A_long id) {
    // The definition still holds the previous declaration, whose name and union values would
    // otherwise leak into this one.
    def = PF_ParamDef{};
    def.param_type = place.type;
    def.flags = place.flags;
    def.uu.id = id;
    if (place.nameFormat) SetName(def, place.nameFormat, region);
    switch (place.type) {
        case PF_Param_CHECKBOX:
            // Both enable and link checkboxes pass here, so they start checked.
            def.u.bd.value = 1;
            def.u.bd.dephault = 1;
            def.u.bd.u.nameptr = "";
            break;
        case PF_Param_FLOAT_SLIDER:
            FillFloatSlider(def, place.slider);
            break;
        default:  // group ends, paths and points stay all zero
            break;
    }
}

PF_Err Declare(PF_InData* in_data, PF_ParamDef& def) {
    if (!in_data || !in_data->inter.add_param) return PF_Err_BAD_CALLBACK_PARAM;
    // The -1 appends at the end of the list, so the order of calls alone decides the index.
    return in_data->inter.add_param(in_data->effect_ref, -1, &def);
}

// The default is a choice number counted from 1, and numChoices must agree with the entries in the
// choices string.
PF_Err DeclarePopup(PF_InData* in_data, PF_ParamDef& def, const PopupSpec& p) {
    def = PF_ParamDef{};
    def.param_type = PF_Param_POPUP;
    def.uu.id = p.id;
    CopyName(def, p.name);
    def.u.pd.value = p.dflt;
    def.u.pd.dephault = p.dflt;
    def.u.pd.num_choices = p.numChoices;
    def.u.pd.u.namesptr = p.choices;
    return Declare(in_data, def);
}

PF_Err DeclareCache(PF_InData* in_data, PF_ParamDef& def, int region, CacheKind kind) {
    const CacheSpec& c = kCaches[kind];
    def = PF_ParamDef{};
    def.param_type = PF_Param_FLOAT_SLIDER;
    def.ui_flags = PF_PUI_INVISIBLE;
    // The ID goes by region and kind, not by position in the runs, so reordering the runs moves
    // the index but leaves the ID alone.
    def.uu.id = kCacheIds[region - 1][kind];
    SetName(def, c.nameFormat, region);
    FillFloatSlider(def, c.slider);
    return Declare(in_data, def);
}

}  // namespace

PF_Err AddRegionParams(PF_InData* in_data, PF_ParamDef& def, int region, A_long groupStartId,
                       A_long enableId, A_long maskId, A_long positionId, A_long anchorId,
                       A_long linkId, A_long scaleId, A_long scaleXId, A_long scaleYId,
                       A_long rotationId, A_long opacityId, A_long groupEndId) {
    // Must follow the order of kRegionGroup, as the loop pairs the two by place.
    const A_long ids[kRegionPlaces] = {groupStartId, enableId,   maskId,    positionId,
                                       anchorId,     linkId,     scaleId,   scaleXId,
                                       scaleYId,     rotationId, opacityId, groupEndId};
    // Once a declaration fails the rest are still filled but no longer handed
    // to the host.
    PF_Err err = PF_Err_NONE;
    for (int place = 0; place < kRegionPlaces; ++place) {
        FillRegionPlace(def, kRegionGroup[place], region, ids[place]);
        if (err == PF_Err_NONE) err = Declare(in_data, def);
    }
    return err;
}

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data) {
    PF_Err err = PF_Err_NONE;
    // Recorded rather than returned, so that the parameter count below is still reported.
    if (!in_data || !in_data->inter.add_param) err = PF_Err_BAD_CALLBACK_PARAM;

    PF_ParamDef def{};
    for (const PopupSpec& popup : kGlobalPopups) {
        if (err != PF_Err_NONE) break;
        err = DeclarePopup(in_data, def, popup);
    }
    for (int r = 1; r <= kNumRegions && err == PF_Err_NONE; ++r) {
        const auto& id = kRegionGroupIds[r - 1];
        err = AddRegionParams(in_data, def, r, id[0], id[1], id[2], id[3], id[4], id[5], id[6],
                              id[7], id[8], id[9], id[10], id[11]);
    }
    // The nesting of run, region and kind must mirror CacheIndex. The static checks compare the
    // maps with that function, not with this loop, so a change here alone would still compile.
    for (const CacheRun& run : kCacheRuns) {
        for (int r = 1; r <= kNumRegions && err == PF_Err_NONE; ++r) {
            for (int i = 0; i < run.count && err == PF_Err_NONE; ++i) {
                err = DeclareCache(in_data, def, r, run.kinds[i]);
            }
        }
    }

    // The host sizes its parameter array from this, whatever happened above.
    if (out_data) out_data->num_params = kNumParams;
    return err;
}

}  // namespace corvane
