// The effect's controls as its panel shows them, learnt from the parameters
// the module declared, and the scene's values checked against them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "Scene.h"
#include "pf_effect.h"

namespace corvane::cli {

enum class ControlKind { kPopup, kCheckbox, kPoint, kFloat, kPath };

struct ControlInfo {
    int index = 0;          // parameter index
    std::string name;       // as the panel shows it
    std::string qualified;  // "Group/Name" inside a group, else the name
    std::string group;      // the innermost group, "" for none
    ControlKind kind = ControlKind::kFloat;
    std::vector<std::string> choices;  // popup entries, in order
    double validMin = 0.0;             // float sliders
    double validMax = 0.0;
    std::string defaultText;  // the value the module declared, as a scene writes it
};

// "popup", "checkbox", "point", "slider" or "mask".
const char* KindName(ControlKind kind);

// A checked value, ready for the host's parameter.
struct PopupValue {
    int choice = 1;  // 1-based
};
struct PointValue {
    double x = 0.0;  // layer pixels
    double y = 0.0;
};
struct MaskRef {
    std::string mask;  // a mask of the scene, by name; empty for none
};
using ControlValue = std::variant<PopupValue, bool, PointValue, double, MaskRef>;

struct ResolvedKey {
    int frame = 0;
    ControlValue value;
};

struct ResolvedControl {
    const ControlInfo* info = nullptr;
    bool animated = false;
    std::vector<ResolvedKey> keys;
};

class ControlCatalog {
  public:
    // From the declared parameters in index order (index 0, the input layer,
    // included). Hidden parameters are not controls; group starts and ends
    // give the groups.
    explicit ControlCatalog(std::span<const PF_ParamDef> params);

    const std::vector<ControlInfo>& Controls() const { return controls_; }

    // The control a scene name means: its panel name when no other control
    // shares it, or "Group/Name". Throws InputError naming the closest names.
    const ControlInfo& Find(const std::string& name, const std::string& where) const;

    // Checks every control of the scene: names, kinds of values, ranges and
    // mask names. Throws InputError with the place of the first bad value.
    std::vector<ResolvedControl> Resolve(const Scene& scene, const std::string& label) const;

    // Up to `count` accepted names, closest first by edit distance.
    std::vector<std::string> Closest(const std::string& name, std::size_t count) const;

  private:
    bool Ambiguous(const std::string& name) const;

    std::vector<ControlInfo> controls_;
};

// Levenshtein distance, ignoring case.
std::size_t EditDistance(const std::string& a, const std::string& b);

}  // namespace corvane::cli
