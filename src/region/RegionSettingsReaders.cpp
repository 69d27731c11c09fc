/*
 * Turns one region's host parameters into a RegionSettings record, with one reader for each way of
 * handling a refused checkout. Both start from the neutral record, then convert percentages to
 * factors and degrees to radians, so the record holds no host units for these values.
 * GetRegionSettings reads on even when the region is disabled; CheckoutRegionSettings stops at the
 * enable checkbox.
 */
#include "region/RegionSettingsReaders.h"

#include "params/ParamReaders.h"

namespace corvane {
namespace {

constexpr double kPi = 3.141592653589793;

// Turns are not wrapped: 90 gives about 1.571 and 720 gives about 12.566, two full turns.
double DegreesToRadians(double degrees) {
    return degrees * kPi / 180.0;
}

// Keeps the record's opacity within [0, 1]. NaN reads as 0 so that a broken
// value draws nothing rather than spreading NaN through the blend.
double OpacityFromPercent(double percent) {
    double opacity = percent / 100.0;
    if (opacity > 1.0) return 1.0;
    // NaN fails this comparison and the one above, so it reaches the last return; testing for
    // opacity < 0.0 instead would let it through.
    if (opacity >= 0.0) return opacity;
    return 0.0;  // negative or NaN
}

}  // namespace

RegionSettings GetRegionSettings(const PF_InData* in_data, PF_ParamDef* const* params,
                                 const RegionParamMap& map) {
    RegionSettings s = NeutralRegionSettings();
    s.enabled = ReadCheckboxParam(in_data, params, map.enableParam);
    // Linked, the single scale drives both axes and the X and Y sliders are not read: 150 gives
    // 1.5 for each.
    if (ReadCheckboxParam(in_data, params, map.linkScaleParam)) {
        s.scaleX = s.scaleY = ReadFloatParam(in_data, params, map.scaleParam) / 100.0;
    } else {
        s.scaleX = ReadFloatParam(in_data, params, map.scaleXParam) / 100.0;
        s.scaleY = ReadFloatParam(in_data, params, map.scaleYParam) / 100.0;
    }
    s.rotation = DegreesToRadians(ReadFloatParam(in_data, params, map.rotationParam));
    s.opacity = OpacityFromPercent(ReadFloatParam(in_data, params, map.opacityParam));
    const PointD position = ReadPointParam(in_data, params, map.positionParam);
    s.positionX = position.x;
    s.positionY = position.y;
    const PointD anchor = ReadPointParam(in_data, params, map.anchorParam);
    s.anchorX = anchor.x;
    s.anchorY = anchor.y;
    // The legacy command's array already holds the mask chosen at this time.
    const PF_ParamDef* mask = params ? params[map.maskParam] : nullptr;
    // Without an array or an entry for the mask, the id is 0, the same value the other reader uses
    // as its default.
    s.maskId = mask ? mask->u.path_d.path_id : 0;
    return s;
}

RegionSettings CheckoutRegionSettings(const PF_InData* in_data, const RegionParamMap& map) {
    RegionSettings s = NeutralRegionSettings();
    // The default of false makes an unreadable checkbox count as disabled, and returning here
    // spares the remaining checkouts.
    if (!ReadCheckboxParamOr(in_data, map.enableParam, false)) return s;
    s.enabled = true;
    // If neither the link nor the scale can be read, the defaults give 100 / 100 = 1.0 on both
    // axes.
    if (ReadCheckboxParamOr(in_data, map.linkScaleParam, true)) {
        s.scaleX = s.scaleY = ReadFloatParamOr(in_data, map.scaleParam, 100.0) / 100.0;
    } else {
        s.scaleX = ReadFloatParamOr(in_data, map.scaleXParam, 100.0) / 100.0;
        s.scaleY = ReadFloatParamOr(in_data, map.scaleYParam, 100.0) / 100.0;
    }
    s.rotation = DegreesToRadians(ReadFloatParamOr(in_data, map.rotationParam, 0.0));
    s.opacity = OpacityFromPercent(ReadFloatParamOr(in_data, map.opacityParam, 100.0));
    const PointD position = ReadPointParamOr(in_data, map.positionParam, PointD{0.0, 0.0});
    s.positionX = position.x;
    s.positionY = position.y;
    const PointD anchor = ReadPointParamOr(in_data, map.anchorParam, PointD{0.0, 0.0});
    s.anchorX = anchor.x;
    s.anchorY = anchor.y;
    s.maskId = ReadPathParamOr(in_data, map.maskParam, 0);
    return s;
}

}  // namespace corvane
