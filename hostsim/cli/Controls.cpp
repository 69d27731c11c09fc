/*
 * Turns the module's declared parameters into a list of controls that can be named, then checks a
 * scene's values against that list. The constructor walks the declarations once, tracking open
 * groups, and fills controls_, which the other methods only read. Resolve takes each scene control
 * through Find, then converts its keys according to the control's kind. Find falls back on
 * Closest, and so on EditDistance, to suggest names when nothing matches. Bad input ends in an
 * InputError at the first problem, so a returned list is fully checked.
 */
#include "Controls.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string_view>
#include <unordered_set>

#include "Errors.h"

namespace corvane::cli {

// Keeps a single row of the distance table, overwritten for each character of a, so memory grows
// with b alone. Before the first step row[j] is j, the cost of building j characters from nothing;
// an empty a therefore returns b's length. "Blur" against "blue" gives 1, as case is ignored and
// one letter differs.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saves the old row[j] before it is overwritten; it becomes the diagonal neighbour of
            // the next column, which prices a match or a substitution.
            const std::size_t above = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

namespace {

// The length is bounded by the array, so a name that fills it without a terminator is not read
// past its end.
std::string NameOf(const PF_ParamDef& def) {
    return std::string(def.name, strnlen(def.name, sizeof def.name));
}

// Empty entries are kept, so "A||B" yields three choices: dropping one would shift the 1-based
// numbers of those after it. A null pointer yields no choices.
std::vector<std::string> SplitChoices(const char* names) {
    std::vector<std::string> choices;
    if (names == nullptr) return choices;
    std::string current;
    for (const char* c = names; *c != '\0'; ++c) {
        if (*c == '|') {
            choices.push_back(current);
            current.clear();
        } else {
            current += *c;
        }
    }
    choices.push_back(current);
    return choices;
}

// The first few names, and how many more there are.
std::string JoinQuoted(const std::vector<std::string>& names) {
    constexpr std::size_t kShown = 8;
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < kShown; ++i) {
        out += (out.empty() ? "" : ", ") + Quoted(names[i]);
    }
    if (names.size() > kShown) out += " and " + std::to_string(names.size() - kShown) + " more";
    return out;
}

}  // namespace

const char* KindName(ControlKind kind) {
    switch (kind) {
        case ControlKind::kPopup:
            return "popup";
        case ControlKind::kCheckbox:
            return "checkbox";
        case ControlKind::kPoint:
            return "point";
        case ControlKind::kFloat:
            return "slider";
        case ControlKind::kPath:
            return "mask";
    }
    return "?";
}

namespace {

// Default stream formatting gives six significant digits without trailing zeros, so 0.5 prints as
// "0.5". It serves for text only; the checks compare the full doubles.
std::string Number(double v) {
    std::ostringstream text;
    text << v;
    return text.str();
}

}  // namespace

// The groups vector is a stack of open groups. Group markers are handled before the visibility
// test, so a hidden group start is still matched with its end.
ControlCatalog::ControlCatalog(std::span<const PF_ParamDef> params) {
    std::vector<std::string> groups;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const PF_ParamDef& def = params[i];
        if (def.param_type == PF_Param_GROUP_START) {
            groups.push_back(NameOf(def));
            continue;
        }
        if (def.param_type == PF_Param_GROUP_END) {
            // An end without a start is ignored, as popping an empty vector would be undefined.
            if (!groups.empty()) groups.pop_back();
            continue;
        }
        if (i == 0 || (def.ui_flags & PF_PUI_INVISIBLE) != 0) continue;
        ControlInfo info;
        // This is the position among all parameters, not in controls_; the two differ because the
        // input layer, group markers and skipped parameters take up indices too.
        info.index = static_cast<int>(i);
        info.name = NameOf(def);
        // Only the innermost group is used: a control Size in Inner, itself within Outer, becomes
        // "Inner/Size".
        info.qualified = groups.empty() ? info.name : groups.back() + "/" + info.name;
        info.group = groups.empty() ? "" : groups.back();
        switch (def.param_type) {
            case PF_Param_POPUP:
                info.kind = ControlKind::kPopup;
                info.choices = SplitChoices(def.u.pd.u.namesptr);
                // The declared value counts from 1. One outside the list leaves defaultText empty
                // instead of indexing out of bounds.
                if (def.u.pd.value >= 1 &&
                    def.u.pd.value <= static_cast<A_long>(info.choices.size())) {
                    info.defaultText =
                        Quoted(info.choices[static_cast<std::size_t>(def.u.pd.value - 1)]);
                }
                break;
            case PF_Param_CHECKBOX:
                info.kind = ControlKind::kCheckbox;
                info.defaultText = def.u.bd.value != 0 ? "true" : "false";
                break;
            case PF_Param_POINT:
                info.kind = ControlKind::kPoint;
                // Points are declared in 16.16 fixed point, so 98304 reads as 98304 / 65536 = 1.5.
                info.defaultText = "[" + Number(def.u.td.x_value / 65536.0) + ", " +
                                   Number(def.u.td.y_value / 65536.0) + "]";
                break;
            case PF_Param_FLOAT_SLIDER:
                info.kind = ControlKind::kFloat;
                info.validMin = def.u.fs_d.valid_min;
                info.validMax = def.u.fs_d.valid_max;
                info.defaultText = Number(def.u.fs_d.value);
                break;
            case PF_Param_PATH:
                info.kind = ControlKind::kPath;
                info.defaultText = "null";
                break;
            default:
                // Continues the loop over parameters, not the switch, so the half-filled entry is
                // dropped.
                continue;  // a kind this renderer cannot set
        }
        if (info.name.empty()) continue;
        controls_.push_back(std::move(info));
    }
}

// Compares bare names exactly, case included, and ignores groups.
bool ControlCatalog::Ambiguous(const std::string& name) const {
    return std::count_if(controls_.begin(), controls_.end(),
                         [&](const ControlInfo& c) { return c.name == name; }) > 1;
}

// Ranks both spellings of each control, leaving out bare names that several controls share. The
// sort is stable, so equally distant names stay in declaration order.
std::vector<std::string> ControlCatalog::Closest(const std::string& written,
                                                 std::size_t count) const {
    // Names are short: the start of a long one is as close as all of it, and
    // the distance costs its length times theirs.
    const std::string name = written.substr(0, 100);
    std::vector<std::pair<std::size_t, std::string>> ranked;
    for (const auto& c : controls_) {
        if (!Ambiguous(c.name)) ranked.emplace_back(EditDistance(name, c.name), c.name);
        if (c.qualified != c.name) {
            ranked.emplace_back(EditDistance(name, c.qualified), c.qualified);
        }
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (const auto& [distance, n] : ranked) {
        if (names.size() == count) break;
        // Controls with the same group and name give the same qualified text, which is offered
        // once.
        if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    }
    return names;
}

// A qualified match wins at once, even over an earlier control with that bare name, so the loop
// cannot stop at the first bare match. An ungrouped control's qualified name is its bare name, so
// it stays reachable when a grouped one shares it. The reference points into controls_ and lives
// only as long as the catalog.
const ControlInfo& ControlCatalog::Find(const std::string& name, const std::string& where) const {
    const ControlInfo* byName = nullptr;
    for (const auto& c : controls_) {
        if (c.qualified == name) return c;
        if (c.name == name && byName == nullptr) byName = &c;
    }
    if (byName != nullptr && !Ambiguous(name)) return *byName;
    if (byName != nullptr) {
        std::vector<std::string> options;
        for (const auto& c : controls_) {
            if (c.name == name && options.size() < 3) options.push_back(c.qualified);
        }
        throw InputError(where + ": several controls are named " + Quoted(name) +
                         "; name one with its group, e.g. " + JoinQuoted(options));
    }
    throw InputError(where + ": unknown control " + Quoted(name) + "; did you mean " +
                     JoinQuoted(Closest(name, 3)) + "?");
}

// Keeps the scene's order of controls and keys. Each result holds a pointer into controls_, so the
// catalog must outlive the returned list.
std::vector<ResolvedControl> ControlCatalog::Resolve(const Scene& scene,
                                                     const std::string& label) const {
    std::vector<ResolvedControl> resolved;
    std::map<int, std::string> seen;  // parameter index -> name used
    // Views into the scene's own strings, valid here because the scene is not changed during the
    // call.
    std::unordered_set<std::string_view> maskNames;
    for (const auto& m : scene.masks) maskNames.insert(m.name);
    // Always throws, so the conversions below it can rely on the value having passed its check.
    const auto fail = [&](const std::string& where, const std::string& what) {
        throw InputError(label + ": " + where + ": " + what);
    };
    for (const SceneControl& control : scene.controls) {
        const ControlInfo* info = nullptr;
        try {
            info = &Find(control.name, control.where);
        } catch (const InputError& e) {
            // Find knows the place in the scene but not the label, so its message is thrown again
            // with the label in front.
            throw InputError(label + ": " + e.what());
        }
        // Keyed by parameter index, so a control given once by bare name and once as "Group/Name"
        // is caught as a duplicate.
        if (const auto it = seen.find(info->index); it != seen.end()) {
            fail(control.where, "sets the same control as " + Quoted(it->second));
        }
        seen.emplace(info->index, control.name);
        ResolvedControl out{info, control.animated, {}};
        for (const ControlKey& key : control.keys) {
            const Json& v = key.value;
            ControlValue value;
            switch (info->kind) {
                case ControlKind::kPopup: {
                    const auto& choices = info->choices;
                    // The match is exact, case included. A value that is not a string goes
                    // straight to the end iterator and so shares the error path of an unknown
                    // choice.
                    const auto it = v.is_string() ? std::find(choices.begin(), choices.end(),
                                                              v.get<std::string>())
                                                  : choices.end();
                    if (it == choices.end()) {
                        fail(key.where,
                             "expected one of " + JoinQuoted(choices) + ", found " +
                                 (v.is_string() ? Quoted(v.get<std::string>()) : JsonKind(v)));
                    }
                    // Iterator distance counts from 0 and the host's choices from 1, so the first
                    // entry becomes 1.
                    value = PopupValue{static_cast<int>(it - choices.begin()) + 1};
                    break;
                }
                case ControlKind::kCheckbox:
                    // Only JSON booleans pass; 0 and 1 are refused.
                    if (!v.is_boolean())
                        fail(key.where, "expected true or false, found " + JsonKind(v));
                    value = v.get<bool>();
                    break;
                case ControlKind::kPoint: {
                    if (!v.is_array() || v.size() != 2) {
                        fail(key.where, "expected a point [x, y] in pixels, found " + JsonKind(v));
                    }
                    double xy[2] = {};
                    for (std::size_t i = 0; i < 2; ++i) {
                        const std::string at = JoinPath(key.where, i);
                        if (!v[i].is_number())
                            fail(at, "expected a number, found " + JsonKind(v[i]));
                        xy[i] = v[i].get<double>();
                        // Points are 16.16 fixed point in the host, which holds
                        // +-32767 and a little more.
                        if (!(std::fabs(xy[i]) <= 32767.0)) {
                            fail(at, "must lie between -32767 and 32767 pixels, both included");
                        }
                    }
                    value = PointValue{xy[0], xy[1]};
                    break;
                }
                case ControlKind::kFloat: {
                    if (!v.is_number()) fail(key.where, "expected a number, found " + JsonKind(v));
                    const double d = v.get<double>();
                    // Both ends are allowed, and the negated form refuses NaN as above.
                    if (!(d >= info->validMin && d <= info->validMax)) {
                        std::ostringstream range;
                        range << "must lie between " << info->validMin << " and " << info->validMax
                              << ", both included";
                        fail(key.where, range.str());
                    }
                    value = d;
                    break;
                }
                case ControlKind::kPath: {
                    if (v.is_null()) {
                        // Null is a valid choice here: it becomes an empty MaskRef, meaning no
                        // mask.
                        value = MaskRef{};
                        break;
                    }
                    if (!v.is_string()) {
                        fail(key.where, "expected a mask name or null, found " + JsonKind(v));
                    }
                    const std::string name = v.get<std::string>();
                    // Checked against the scene's masks, not the module's declarations, so the
                    // same control value can be valid in one scene and refused in another.
                    if (!maskNames.contains(name)) {
                        std::vector<std::string> names;
                        for (const auto& m : scene.masks) names.push_back(m.name);
                        fail(key.where,
                             "no mask named " + Quoted(name) +
                                 (names.empty() ? "; the scene has no masks"
                                                : "; the masks are " + JoinQuoted(names)));
                    }
                    value = MaskRef{name};
                    break;
                }
            }
            out.keys.push_back({key.frame, value});
        }
        resolved.push_back(std::move(out));
    }
    return resolved;
}

}  // namespace corvane::cli
