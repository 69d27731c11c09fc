#include "params/RegionSettingsReaders.h"

#include "params/ParamReaders.h"

namespace corvane {
namespace {

constexpr double kPi = 3.141592653589793;

double DegreesToRadians(double degrees) {
    return degrees * kPi / 180.0;
}

// Keeps the record's opacity within [0, 1]. NaN reads as 0 so that a broken
// value draws nothing rather than spreading NaN through the blend.
double OpacityFromPercent(double percent) {
    double opacity = percent / 100.0;
    if (opacity > 1.0) return 1.0;
    if (opacity >= 0.0) return opacity;
    return 0.0;  // negative or NaN
}

// The transform of a region, read in the same order by both readers through
// checkbox(index, default), number(index, default) and point(index, default).
template <typename Checkbox, typename Number, typename Point>
void ReadTransform(const RegionParamMap& map, Checkbox&& checkbox, Number&& number, Point&& point,
                   RegionSettings& s) {
    if (checkbox(map.linkScaleParam, true)) {
        s.scaleX = s.scaleY = number(map.scaleParam, 100.0) / 100.0;
    } else {
        s.scaleX = number(map.scaleXParam, 100.0) / 100.0;
        s.scaleY = number(map.scaleYParam, 100.0) / 100.0;
    }
    s.rotation = DegreesToRadians(number(map.rotationParam, 0.0));
    s.opacity = OpacityFromPercent(number(map.opacityParam, 100.0));
    const PointD position = point(map.positionParam, PointD{0.0, 0.0});
    s.positionX = position.x;
    s.positionY = position.y;
    const PointD anchor = point(map.anchorParam, PointD{0.0, 0.0});
    s.anchorX = anchor.x;
    s.anchorY = anchor.y;
}

}  // namespace

RegionSettings GetRegionSettings(const PF_InData* in_data, PF_ParamDef* const* params,
                                 const RegionParamMap& map) {
    RegionSettings s = NeutralRegionSettings();
    s.enabled = ReadCheckboxParam(in_data, params, map.enableParam);
    // The command's own values stand in for a refused checkout: no defaults.
    ReadTransform(
        map, [&](PF_ParamIndex i, bool) { return ReadCheckboxParam(in_data, params, i); },
        [&](PF_ParamIndex i, double) { return ReadFloatParam(in_data, params, i); },
        [&](PF_ParamIndex i, PointD) { return ReadPointParam(in_data, params, i); }, s);
    // The legacy command's array already holds the mask chosen at this time.
    const PF_ParamDef* mask = params ? params[map.maskParam] : nullptr;
    s.maskId = mask ? mask->u.path_d.path_id : 0;
    return s;
}

RegionSettings CheckoutRegionSettings(const PF_InData* in_data, const RegionParamMap& map) {
    RegionSettings s = NeutralRegionSettings();
    if (!ReadCheckboxParamOr(in_data, map.enableParam, false)) return s;
    s.enabled = true;
    ReadTransform(
        map, [&](PF_ParamIndex i, bool d) { return ReadCheckboxParamOr(in_data, i, d); },
        [&](PF_ParamIndex i, double d) { return ReadFloatParamOr(in_data, i, d); },
        [&](PF_ParamIndex i, PointD d) { return ReadPointParamOr(in_data, i, d); }, s);
    s.maskId = ReadPathParamOr(in_data, map.maskParam, 0);
    return s;
}

}  // namespace corvane
