// A scene file: the layer, its masks, the frame range and the effect's
// controls by the names the panel shows. Parsing checks the file's shape and
// keeps each control's JSON with its place in the file; what a control's
// value must be is only known once the module has declared its parameters
// (see Controls.h).
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace corvane::cli {

using Json = nlohmann::ordered_json;

// What kind of JSON value a user wrote, for error messages: "a number", ...
std::string JsonKind(const Json& j);

struct Vec2 {
    double x = 0.0;
    double y = 0.0;
};

// Tangents are relative to the vertex, as the host keeps them.
struct MaskVertex {
    Vec2 position;
    Vec2 tangentIn;
    Vec2 tangentOut;
};

struct MaskKey {
    int frame = 0;
    std::vector<MaskVertex> vertices;
};

struct SceneMask {
    std::string name;
    bool closed = true;
    bool add = false;           // "mode": "add": the host cuts the layer to it first
    std::vector<MaskKey> keys;  // one key: a mask that does not move
};

struct LayerSource {
    std::filesystem::path file;  // resolved against the scene's folder; empty for a pattern
    std::string pattern;         // one of kPatternNames when generated
    int width = 0;
    int height = 0;
};

// One value of a control as written, with where it is in the file for messages.
struct ControlKey {
    int frame = 0;
    Json value;
    std::string where;
};

struct SceneControl {
    std::string name;
    std::string where;
    bool animated = false;
    std::vector<ControlKey> keys;  // one key when not animated
};

struct Scene {
    LayerSource layer;
    double fps = 24.0;
    int firstFrame = 0;
    int lastFrame = 0;
    std::vector<SceneMask> masks;
    std::vector<SceneControl> controls;
};

// Parses the text of a scene file. `folder` is where relative paths start;
// `label` names the file in messages. Throws InputError with the line and
// column of malformed JSON, or with the place of a bad field, e.g.
// controls."Region 1 Position"[1].
Scene ParseScene(const std::string& text, const std::filesystem::path& folder,
                 const std::string& label);

// Reads and parses a scene file.
Scene LoadScene(const std::filesystem::path& path);

// The place of a field for messages: keys that are not plain words are quoted.
std::string JoinPath(const std::string& parent, const std::string& key);
std::string JoinPath(const std::string& parent, std::size_t index);

// Names of the generated layers.
inline constexpr const char* kPatternNames[] = {"demo", "ramp", "hdr"};

}  // namespace corvane::cli
