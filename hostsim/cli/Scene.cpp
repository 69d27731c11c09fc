/*
 * Turns the text of a scene file into a checked Scene, or throws an InputError that names the
 * place of the fault. The text goes through three stages: a scan for NUL bytes and deep nesting, a
 * SAX parse that builds the JSON tree while tracking where each value sits, and a walk over that
 * tree that checks fields and fills the Scene. The first two stages belong to PlacedParser, the
 * last to SceneParser. Both write places with JoinPath, so a message reads the same whichever
 * stage raised it.
 */
#include "Scene.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "Errors.h"
#include "Files.h"

namespace corvane::cli {

// The phrases carry their own article because callers put them straight after "found" or "not".
// Whole and fractional numbers both count as "a number".
std::string JsonKind(const Json& j) {
    if (j.is_number()) return "a number";
    if (j.is_string()) return "a string";
    if (j.is_boolean()) return "true/false";
    if (j.is_array()) return "an array";
    if (j.is_object()) return "an object";
    return "null";
}

namespace fs = std::filesystem;

// Under "controls", the key "blur2" gives controls.blur2, while "Region 1 Position" is quoted for
// its spaces and "2nd" for its leading digit. At the top level the parent is empty and no dot is
// written.
std::string JoinPath(const std::string& parent, const std::string& key) {
    // Short plain words go bare; anything else quoted (and cut when long).
    bool plain =
        !key.empty() && key.size() <= 40 && !std::isdigit(static_cast<unsigned char>(key[0]));
    for (std::size_t i = 0; plain && i < key.size(); ++i) {
        const auto c = static_cast<unsigned char>(key[i]);
        plain = std::isalnum(c) || c == '_';
    }
    const std::string part = plain ? key : Quoted(key);
    return parent.empty() ? part : parent + "." + part;
}

std::string JoinPath(const std::string& parent, std::size_t index) {
    return parent + "[" + std::to_string(index) + "]";
}

namespace {

// Walks the finished JSON tree from the root down. The methods hand the place of the value along
// as `where`, and the first bad value ends the walk through Fail, so a Scene is returned only when
// all of it passed.
class SceneParser {
  public:
    SceneParser(fs::path folder, std::string label)
        : folder_(std::move(folder)), label_(std::move(label)) {}

    Scene Parse(const Json& root) {
        if (!root.is_object()) Fail("", "the scene must be a JSON object, not " + JsonKind(root));
        RejectUnknown(root, "", {"layer", "fps", "frames", "masks", "controls"});
        Scene scene;
        if (!root.contains("layer")) Fail("layer", "missing: name a picture or a pattern");
        scene.layer = ParseLayer(root.at("layer"), "layer");
        if (root.contains("fps")) {
            // Fields that are absent keep the defaults of the Scene struct, here 24 frames per
            // second.
            scene.fps = Number(root.at("fps"), "fps");
            // From 0.01 up, every rate has a whole time scale of at least 1.
            if (!(scene.fps >= 0.01 && scene.fps <= 1000.0)) {
                Fail("fps", "must be from 0.01 to 1000");
            }
        }
        if (root.contains("frames")) ParseFrames(root.at("frames"), &scene);
        if (root.contains("masks")) scene.masks = ParseMasks(root.at("masks"), "masks");
        if (root.contains("controls")) {
            scene.controls = ParseControls(root.at("controls"), "controls");
        }
        return scene;
    }

  private:
    // An empty `where` stands for the root, whose message then has the label alone in front. Being
    // noreturn, it lets callers go on after a failed check as if the check had held.
    [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
        throw InputError(label_ + ": " + (where.empty() ? "" : where + ": ") + what);
    }

    // Refuses a misspelt field, which would otherwise be skipped and leave its default in force
    // without a word. The list of accepted names is put together in the same loop that looks for
    // the key.
    void RejectUnknown(const Json& object, const std::string& where,
                       std::initializer_list<const char*> known) const {
        for (const auto& item : object.items()) {
            bool found = false;
            std::string list;
            for (const char* k : known) {
                found = found || item.key() == k;
                list += (list.empty() ? "" : ", ") + std::string(k);
            }
            if (!found) {
                Fail(JoinPath(where, item.key()), "unknown field; expected one of: " + list);
            }
        }
    }

    double Number(const Json& j, const std::string& where) const {
        if (!j.is_number()) Fail(where, "expected a number, found " + JsonKind(j));
        const double v = j.get<double>();
        if (!std::isfinite(v)) Fail(where, "expected a finite number");
        return v;
    }

    int Integer(const Json& j, const std::string& where, int lo, int hi) const {
        const double v = Number(j, where);
        // The check is on the value, not on how it was written: 24.0 passes as 24, and 24.5 is
        // refused.
        if (v != std::floor(v)) Fail(where, "expected a whole number");
        // Must come before the cast below, since converting a double outside the range of int is
        // undefined.
        if (v < lo || v > hi) {
            Fail(where, "must lie between " + std::to_string(lo) + " and " + std::to_string(hi) +
                            ", both included");
        }
        return static_cast<int>(v);
    }

    Vec2 Pair(const Json& j, const std::string& where) const {
        if (!j.is_array() || j.size() != 2) Fail(where, "expected [x, y], found " + JsonKind(j));
        return {Number(j[0], JoinPath(where, 0)), Number(j[1], JoinPath(where, 1))};
    }

    LayerSource ParseLayer(const Json& j, const std::string& where) const {
        LayerSource layer;
        // A bare string is the short form of {"file": ...}; both end in ResolveFile and leave the
        // width and height at 0.
        if (j.is_string()) {
            layer.file = ResolveFile(j.get<std::string>(), where);
            return layer;
        }
        if (!j.is_object()) {
            Fail(where, "expected a file name or {\"pattern\": ...}, found " + JsonKind(j));
        }
        RejectUnknown(j, where, {"file", "pattern", "width", "height"});
        // The two tests are equal when both fields are given or when neither is, so one comparison
        // refuses both cases.
        if (j.contains("file") == j.contains("pattern")) {
            Fail(where, "give either \"file\" or \"pattern\"");
        }
        if (j.contains("file")) {
            const Json& file = j.at("file");
            if (!file.is_string()) Fail(JoinPath(where, "file"), "expected a file name");
            if (j.contains("width") || j.contains("height")) {
                Fail(where, "a picture file has its own size; width and height are for patterns");
            }
            layer.file = ResolveFile(file.get<std::string>(), JoinPath(where, "file"));
            return layer;
        }
        const Json& pattern = j.at("pattern");
        std::string names;
        // One loop gathers the names for the message and looks for a match. A value that is not a
        // string matches nothing, so it too leaves layer.pattern empty and fails below.
        for (const char* name : kPatternNames) {
            names += (names.empty() ? "" : ", ") + std::string(name);
            if (pattern.is_string() && pattern.get<std::string>() == name) layer.pattern = name;
        }
        if (layer.pattern.empty()) Fail(JoinPath(where, "pattern"), "expected one of: " + names);
        layer.width =
            j.contains("width") ? Integer(j.at("width"), JoinPath(where, "width"), 1, 16384) : 640;
        layer.height = j.contains("height")
                           ? Integer(j.at("height"), JoinPath(where, "height"), 1, 16384)
                           : 360;
        return layer;
    }

    // Relative names start at the scene's folder, not at the working directory, so a scene can be
    // loaded from elsewhere. An empty name has to be refused first, because joining it to the
    // folder would give the folder itself.
    fs::path ResolveFile(const std::string& name, const std::string& where) const {
        if (name.empty()) Fail(where, "the file name is empty");
        // The system would read the name only up to the NUL: another file.
        if (name.find('\0') != std::string::npos) {
            Fail(where, "the file name " + Quoted(name) + " holds a NUL character");
        }
        const fs::path path(name);
        return path.is_absolute() ? path : folder_ / path;
    }

    void ParseFrames(const Json& j, Scene* scene) const {
        if (!j.is_object()) Fail("frames", "expected {\"first\": N, \"last\": M}");
        RejectUnknown(j, "frames", {"first", "last"});
        if (j.contains("first"))
            scene->firstFrame = Integer(j.at("first"), "frames.first", 0, kMaxFrame);
        // Set after "first" is read, so that a lone "first": 5 means the single frame 5. A lone
        // "last": 10 means frames 0 to 10, and "first": 5 with "last": 3 is refused.
        scene->lastFrame = scene->firstFrame;
        if (j.contains("last"))
            scene->lastFrame = Integer(j.at("last"), "frames.last", 0, kMaxFrame);
        if (scene->lastFrame < scene->firstFrame) Fail("frames.last", "comes before frames.first");
    }

    // Takes both forms of vertex, mixed freely within one array. A plain [x, y] keeps zero
    // tangents, as does an object without "in" or "out". The result has at least one vertex.
    std::vector<MaskVertex> Vertices(const Json& j, const std::string& where) const {
        if (!j.is_array()) Fail(where, "expected an array of vertices, found " + JsonKind(j));
        std::vector<MaskVertex> vertices;
        for (std::size_t i = 0; i < j.size(); ++i) {
            const std::string at = JoinPath(where, i);
            const Json& v = j[i];
            MaskVertex vertex;
            if (v.is_array()) {
                vertex.position = Pair(v, at);
            } else if (v.is_object()) {
                RejectUnknown(v, at, {"position", "in", "out"});
                if (!v.contains("position")) Fail(at, "missing \"position\"");
                vertex.position = Pair(v.at("position"), JoinPath(at, "position"));
                if (v.contains("in")) vertex.tangentIn = Pair(v.at("in"), JoinPath(at, "in"));
                if (v.contains("out")) vertex.tangentOut = Pair(v.at("out"), JoinPath(at, "out"));
            } else {
                Fail(at, "expected [x, y] or {\"position\": [x, y], \"in\": ..., \"out\": ...}");
            }
            vertices.push_back(vertex);
        }
        if (vertices.empty()) Fail(where, "a mask needs at least one vertex");
        return vertices;
    }

    std::vector<SceneMask> ParseMasks(const Json& j, const std::string& where) const {
        if (!j.is_object())
            Fail(where, "expected an object of masks by name, found " + JsonKind(j));
        std::vector<SceneMask> masks;
        // The ordered JSON type keeps members as they were written, so masks come out in the
        // file's order.
        for (const auto& item : j.items()) {
            const std::string at = JoinPath(where, item.key());
            const Json& m = item.value();
            if (item.key().empty()) Fail(at, "a mask needs a name");
            if (!m.is_object()) Fail(at, "expected an object, found " + JsonKind(m));
            RejectUnknown(m, at, {"closed", "mode", "vertices", "keyframes"});
            SceneMask mask;
            mask.name = item.key();
            if (m.contains("closed")) {
                if (!m.at("closed").is_boolean()) {
                    Fail(JoinPath(at, "closed"), "expected true or false");
                }
                mask.closed = m.at("closed").get<bool>();
            }
            if (m.contains("mode")) {
                // How the host uses the mask before the effect: "none" leaves
                // the layer whole, "add" (the host's default for a new mask)
                // cuts it to the mask.
                const Json& mode = m.at("mode");
                if (!mode.is_string() || (mode != "none" && mode != "add")) {
                    Fail(JoinPath(at, "mode"), "expected \"none\" or \"add\"");
                }
                // Without a "mode" field mask.add stays false, which is the same as writing
                // "none", although the host itself would start a new mask at "add".
                mask.add = mode == "add";
            }
            if (m.contains("vertices") == m.contains("keyframes")) {
                Fail(at, "give either \"vertices\" or \"keyframes\"");
            }
            if (m.contains("vertices")) {
                // A still mask is stored as a single key at frame 0, so code that uses masks finds
                // at least one key in either form.
                mask.keys.push_back({0, Vertices(m.at("vertices"), JoinPath(at, "vertices"))});
            } else {
                const std::string keysAt = JoinPath(at, "keyframes");
                const Json& keys = m.at("keyframes");
                if (!keys.is_array() || keys.empty()) {
                    Fail(keysAt, "expected a non-empty array of {\"frame\", \"vertices\"}");
                }
                for (std::size_t k = 0; k < keys.size(); ++k) {
                    const std::string keyAt = JoinPath(keysAt, k);
                    const Json& key = keys[k];
                    if (!key.is_object() || !key.contains("frame") || !key.contains("vertices")) {
                        Fail(keyAt, "expected {\"frame\": N, \"vertices\": [...]}");
                    }
                    RejectUnknown(key, keyAt, {"frame", "vertices"});
                    MaskKey parsed{Integer(key.at("frame"), JoinPath(keyAt, "frame"), 0, kMaxFrame),
                                   Vertices(key.at("vertices"), JoinPath(keyAt, "vertices"))};
                    // Frames must rise strictly: 0, 10, 20 passes, while 0, 10, 10 fails at the
                    // third key. The list is therefore sorted and has no two keys on one frame.
                    if (!mask.keys.empty() && parsed.frame <= mask.keys.back().frame) {
                        Fail(JoinPath(keyAt, "frame"), "keyframes must go forward in time");
                    }
                    // Comparing with the first key is enough, since the keys in between have
                    // already passed the same test.
                    if (!mask.keys.empty() &&
                        parsed.vertices.size() != mask.keys.front().vertices.size()) {
                        Fail(JoinPath(keyAt, "vertices"),
                             "every keyframe of a mask needs the same number of vertices (" +
                                 std::to_string(mask.keys.front().vertices.size()) + ")");
                    }
                    mask.keys.push_back(std::move(parsed));
                }
            }
            masks.push_back(std::move(mask));
        }
        return masks;
    }

    std::vector<SceneControl> ParseControls(const Json& j, const std::string& where) const {
        if (!j.is_object())
            Fail(where, "expected an object of controls by name, found " + JsonKind(j));
        std::vector<SceneControl> controls;
        // Names and values are not checked against the effect here. The JSON value is kept with
        // its place, so that a later check can still point into the file.
        for (const auto& item : j.items()) {
            SceneControl control;
            control.name = item.key();
            control.where = JoinPath(where, item.key());
            const Json& v = item.value();
            // An object can only mean keyframes. Other kinds of value, arrays and null included,
            // are taken as they are for a control that does not change.
            if (v.is_object()) {
                RejectUnknown(v, control.where, {"keyframes"});
                const std::string keysAt = JoinPath(control.where, "keyframes");
                if (!v.contains("keyframes")) {
                    Fail(control.where, "expected a value or {\"keyframes\": [...]}");
                }
                const Json& keys = v.at("keyframes");
                if (!keys.is_array() || keys.empty()) {
                    Fail(keysAt, "expected a non-empty array of {\"frame\", \"value\"}");
                }
                // Set by the form used, not by the number of keys: a "keyframes" array with one
                // entry still counts as animated.
                control.animated = true;
                for (std::size_t k = 0; k < keys.size(); ++k) {
                    const std::string keyAt = JoinPath(keysAt, k);
                    const Json& key = keys[k];
                    if (!key.is_object() || !key.contains("frame") || !key.contains("value")) {
                        Fail(keyAt, "expected {\"frame\": N, \"value\": ...}");
                    }
                    RejectUnknown(key, keyAt, {"frame", "value"});
                    const int frame =
                        Integer(key.at("frame"), JoinPath(keyAt, "frame"), 0, kMaxFrame);
                    if (!control.keys.empty() && frame <= control.keys.back().frame) {
                        Fail(JoinPath(keyAt, "frame"), "keyframes must go forward in time");
                    }
                    // The place of the value itself is stored, such as
                    // controls.blur.keyframes[2].value, rather than that of the control.
                    control.keys.push_back({frame, key.at("value"), JoinPath(keyAt, "value")});
                }
            } else {
                control.keys.push_back({0, v, control.where});
            }
            controls.push_back(std::move(control));
        }
        return controls;
    }

    static constexpr int kMaxFrame = 1000000;
    fs::path folder_;
    std::string label_;
};

// Line and column (1-based) of a byte offset in the text.
std::pair<std::size_t, std::size_t> LineAndColumn(const std::string& text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

// Builds the document while keeping the place in the file of what is being
// read, so a key given twice and a number no double holds are reported with
// their place like any other bad value (the library's own parser keeps the
// last of two keys and knows no place).
class PlacedParser {
  public:
    PlacedParser(const std::string& text, std::string label)
        : text_(text), label_(std::move(label)) {}

    Json Parse() {
        CheckText();
        // The result can be ignored because both callbacks that stop the parse, key() and
        // parse_error(), set error_ before they return false.
        Json::sax_parse(text_, this);
        if (!error_.empty()) throw InputError(error_);
        // The tree is moved out, so a parser object serves for one call.
        return std::move(root_);
    }

    // The library's SAX interface.
    bool null() { return Value(nullptr); }
    bool boolean(bool v) { return Value(v); }
    bool number_integer(Json::number_integer_t v) { return Value(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return Value(v); }
    bool number_float(Json::number_float_t v, const std::string&) { return Value(v); }
    bool string(std::string& v) { return Value(std::move(v)); }
    bool binary(Json::binary_t& v) { return Value(std::move(v)); }
    bool start_object(std::size_t) { return Open(Json::object()); }
    bool start_array(std::size_t) { return Open(Json::array()); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool key(std::string& k) {
        Level& level = open_.back();
        // A set of the object's keys: the document's own lookup is linear.
        if (!level.keys.insert(k).second) {
            error_ = label_ + ": " + JoinPath(level.where, k) +
                     ": given twice in the same object; give each field once";
            return false;
        }
        level.key = std::move(k);
        return true;
    }
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& e) {
        const auto [line, column] = LineAndColumn(text_, position > 0 ? position - 1 : 0);
        const std::string at =
            " at line " + std::to_string(line) + ", column " + std::to_string(column);
        if (e.id == 406) {  // a number beyond the range of a double
            // The number has not been placed yet, so Here() still names the spot it was meant for.
            const std::string where = Here();
            error_ = label_ + ": " + (where.empty() ? "" : where + ": ") + "the number " +
                     Shortened(token) + at + " is too large (a double goes up to about 1.8e308)";
            return false;
        }
        // The library's own text starts with its error code and position; keep the reason,
        // with what it last read cut short.
        std::string reason = e.what();
        const auto colon = reason.find(": ");
        if (colon != std::string::npos) reason = reason.substr(colon + 2);
        const std::string lastRead = "; last read: '";
        if (const auto from = reason.find(lastRead); from != std::string::npos) {
            // Searched from the end, so that a quote inside the text last read does not cut it
            // short. If no quote follows the opening one, `to` falls before `start` and the reason
            // is left as it is.
            const auto to = reason.rfind('\'');
            const auto start = from + lastRead.size();
            if (to != std::string::npos && to >= start) {
                reason = reason.substr(0, from) + "; last read: " +
                         Quoted(std::string_view(reason).substr(start, to - start)) +
                         reason.substr(to + 1);
            }
        }
        error_ = label_ + ": malformed JSON" + at + ": " + reason;
        return false;
    }

  private:
    struct Level {
        // Points into the tree under root_. It stays valid because only the innermost open
        // container grows: an append may move that container's finished children, but their levels
        // have already been popped.
        Json* value;
        std::string where;
        std::string key;                       // of the member being read, in an object
        std::unordered_set<std::string> keys;  // the object's keys so far
    };

    // A scene needs eight levels; far deeper is a hostile file, whose every
    // level would cost a place name. So is a NUL, where the library would
    // stop reading. Both are found in one pass before anything is built.
    static constexpr std::size_t kDeepest = 32;

    void CheckText() {
        std::size_t depth = 0;
        bool inString = false;
        for (std::size_t i = 0; i < text_.size(); ++i) {
            const char c = text_[i];
            // Worked out only when an error is thrown, since LineAndColumn counts again from the
            // start of the text.
            const auto at = [&] {
                const auto [line, column] = LineAndColumn(text_, i);
                return " at line " + std::to_string(line) + ", column " + std::to_string(column);
            };
            if (c == '\0') {
                throw InputError(label_ + ": a NUL byte" + at() +
                                 "; a scene file is UTF-8 text (is it UTF-16?)");
            }
            if (inString) {
                if (c == '\\') {
                    // Without this step the string "a\"[" would seem to end at the escaped quote,
                    // and the bracket after it would be counted as nesting.
                    ++i;  // an escaped character, a quote included
                } else if (c == '"') {
                    inString = false;
                }
            } else if (c == '"') {
                inString = true;
            } else if (c == '[' || c == '{') {
                // Raised before the test, so 32 open brackets pass and the 33rd is refused.
                if (++depth > kDeepest) {
                    throw InputError(label_ + ": nested deeper than " + std::to_string(kDeepest) +
                                     " levels" + at() + "; a scene needs at most eight");
                }
            } else if ((c == ']' || c == '}') && depth > 0) {
                // A stray closing bracket at depth 0 is passed over, as the unsigned count would
                // wrap around. The parser that runs next reports it as malformed JSON.
                --depth;
            }
        }
    }

    // The place of the value being read.
    std::string Here() const {
        if (open_.empty()) return "";
        const Level& level = open_.back();
        // In an array the size is the index of the element about to be added: with two elements in
        // place, the next one is [2]. This holds only until Place has run.
        return level.value->is_object() ? JoinPath(level.where, level.key)
                                        : JoinPath(level.where, level.value->size());
    }

    // Puts a value in its place; returns where it went.
    Json* Place(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Level& level = open_.back();
        if (level.value->is_object()) {
            // Appended: key() has made sure the key is new.
            auto& members = level.value->get_ref<Json::object_t&>();
            // Appending straight to the member list avoids the linear search that a lookup by key
            // would make for each new member.
            members.emplace_back(level.key, std::move(value));
            return &members.back().second;
        }
        level.value->push_back(std::move(value));
        return &level.value->back();
    }

    bool Value(Json value) {
        Place(std::move(value));
        return true;
    }

    bool Open(Json container) {
        // Must be asked before Place puts the container in. Afterwards the parent array would have
        // grown, and its first element would be named [1] instead of [0].
        const std::string where = Here();
        open_.push_back({Place(std::move(container)), where, {}, {}});
        return true;
    }

    bool Close() {
        // The container already sits in the tree, so only the record of its place and keys is
        // dropped, and the parent becomes the innermost level again.
        open_.pop_back();
        return true;
    }

    // Held by reference, so the text must outlive the parser. It is read again for line and column
    // when an error is reported.
    const std::string& text_;
    std::string label_;
    Json root_;
    std::vector<Level> open_;  // the objects and arrays being read, outermost first
    std::string error_;
};

}  // namespace

Scene ParseScene(const std::string& text, const fs::path& folder, const std::string& label) {
    // The whole text is parsed before any field is looked at, so malformed JSON near the end is
    // reported ahead of a bad value near the start.
    const Json root = PlacedParser(text, label).Parse();
    return SceneParser(folder, label).Parse(root);
}

Scene LoadScene(const fs::path& path) {
    std::FILE* file = OpenInput(path, "scene file");
    std::string text;
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    // fread returns 0 both at the end of the file and on an error, and ferror tells them apart. It
    // is asked before fclose, and the file is closed before the throw so that a failed read does
    // not leave it open.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) throw InputError("cannot read scene file " + Quoted(path));
    return ParseScene(text, path.parent_path(), path.string());
}

}  // namespace corvane::cli
