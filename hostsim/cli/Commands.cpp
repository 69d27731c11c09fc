/*
 * Carries out the program's commands: rendering a scene file, listing the effect's controls and
 * rendering a built-in demo. Both rendering commands check first and write later: frame list,
 * output names and memory budget are settled before the first render, and --check returns before
 * any file is written. A Session holds the layer, the controls and the view, and RenderFrames
 * hands each finished frame to a callback that writes it and reports progress. For a layer
 * sequence the session's layer is replaced between frames, so those are rendered one by one.
 * Failures leave as exceptions.
 */
#include "Commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include "Budget.h"
#include "ContactSheet.h"
#include "Errors.h"
#include "Files.h"
#include "Frames.h"
#include "ImageIO.h"
#include "Interrupt.h"
#include "Pattern.h"
#include "Progress.h"
#include "Runner.h"
#include "Scene.h"

namespace corvane::cli {

namespace fs = std::filesystem;

namespace {

// Progress is written to std::cerr, so that stream is tested and not standard output: sending the
// output to a file keeps the bar.
Progress::Style StyleFor(const Options& options) {
    if (options.quiet) return Progress::Style::kQuiet;
    return isatty(STDERR_FILENO) ? Progress::Style::kBar : Progress::Style::kLines;
}

// The frames to render: all of the scene's, or those asked for, which must
// lie within the scene.
std::vector<int> FramesToRender(const Options& options, const Scene& scene) {
    std::vector<int> frames;
    if (options.frames.empty()) {
        // Both ends are included: first 3 and last 5 give three frames.
        for (int f = scene.firstFrame; f <= scene.lastFrame; ++f) frames.push_back(f);
        return frames;
    }
    return ParseFrameList(options.frames, scene.firstFrame, scene.lastFrame);
}

// A pattern takes precedence over a file. It offers float as its own depth, which must agree with
// what LayerHeaders reports for a pattern, since the depth of the run is chosen from that header.
hostsim::Frame LoadLayer(const LayerSource& layer, const DepthChoice& depthFor) {
    if (!layer.pattern.empty()) {
        return MakePatternFrame(layer.pattern, layer.width, layer.height, depthFor(Depth::kFloat));
    }
    return ReadLayer(layer.file, depthFor);
}

// Each "Name=value" of --set replaces what the scene gives that control (under
// any of its names) by one value for every frame. The value is read as JSON
// where it is JSON (50, true, [10, 20], null, "Draft"), else as the text itself
// (a popup's entry or a mask's name).
void ApplySets(Scene& scene, const std::vector<std::string>& sets, const ControlCatalog& catalog) {
    for (const std::string& set : sets) {
        // Only the first = separates, so a value may contain more of them. "Name=" is allowed and
        // gives an empty text; "=value" is refused.
        const std::size_t eq = set.find('=');
        if (eq == std::string::npos || eq == 0) {
            throw InputError("--set " + Quoted(set) +
                             ": expected Name=value, e.g. \"Quality=Draft\"");
        }
        const std::string name = set.substr(0, eq);
        const std::string text = set.substr(eq + 1);
        const std::string where = "--set " + Quoted(name);
        const ControlInfo& info = catalog.Find(name, where);
        // Entries are compared by their address in the catalog, so different names for one control
        // count as the same. Earlier --set values are already in this list and go too: with
        // Quality=Draft followed by Quality=Best, the last one wins.
        std::erase_if(scene.controls, [&](const SceneControl& c) {
            try {
                return &catalog.Find(c.name, c.where) == &info;
            } catch (const InputError&) {
                return false;  // reported when the scene is applied
            }
        });
        // The last argument turns exceptions off, so text that is not JSON comes back as a
        // discarded value. A mask named 50 has to be given as "50" with its quotes, or it is read
        // as a number.
        Json value = Json::parse(text, nullptr, false);
        if (value.is_discarded()) value = text;
        scene.controls.push_back({name, where, false, {{0, value, where}}});
    }
}

// Any other value, 0 for a depth not given included, becomes 8 bits; RunScene replaces the result
// in the case of 0.
Depth DepthFromOption(int depth) {
    return depth == 16 ? Depth::k16 : depth == 32 ? Depth::kFloat : Depth::k8;
}

// 0 stands for no --max-memory. ParseMemorySize cannot return it, as it refuses anything below one
// byte.
std::uint64_t Budget(const Options& options) {
    return options.maxMemory > 0 ? options.maxMemory : DefaultMemoryBudget();
}

// The header of every picture the run will read, checked before anything is
// read in full or written: for a sequence, each frame's picture is there,
// whole as far as its header tells, and of the first one's size. Returns the
// first one's, with the most any of them holds while being read; a generated
// layer's own size.
PictureHeader LayerHeaders(const Scene& scene, const std::vector<int>& frames, bool sequence,
                           const std::function<fs::path(int)>& layerFile) {
    if (!scene.layer.pattern.empty()) {
        // Nothing is read for a generated layer, hence 0 reading bytes.
        return {scene.layer.width, scene.layer.height, Depth::kFloat, 0};
    }
    // The frame list must not be empty here. The first picture sets the size for the whole run.
    PictureHeader first = ReadPictureHeader(layerFile(frames.front()));
    if (!sequence) return first;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const int frame = frames[i];
        const PictureHeader header = ReadPictureHeader(layerFile(frame));
        // The memory plan and the check of the requested area use the first picture's size, so
        // another size later would make both wrong. Depths may differ, because each picture is
        // converted to the depth chosen for the first.
        if (header.width != first.width || header.height != first.height) {
            throw InputError("layer sequence: frame " + std::to_string(frame) + " " +
                             Quoted(layerFile(frame)) + " is " + std::to_string(header.width) +
                             "x" + std::to_string(header.height) + ", but frame " +
                             std::to_string(frames.front()) + " is " + std::to_string(first.width) +
                             "x" + std::to_string(first.height) +
                             "; every picture of a sequence must have one size");
        }
        // Pictures are read one after another, so the largest need counts and not the sum.
        first.readingBytes = std::max(first.readingBytes, header.readingBytes);
    }
    return first;
}

}  // namespace

// The order matters: the cheap checks on names, headers, controls and memory come before the layer
// is read in full, so a mistake in the options shows up before the long work and before any
// output.
int RunScene(const Options& options) {
    if (options.output.empty())
        throw InputError("give the output with -o, e.g. -o out/frame_####.png");
    const fs::path scenePath(options.scene);
    Scene scene = LoadScene(scenePath);
    const std::vector<int> frames = FramesToRender(options, scene);
    const fs::path pattern(options.output);
    const FileFormat format = FormatForName(pattern);
    // Without a number in the name, each frame would replace the one before it.
    if (frames.size() > 1 && !HasFrameNumber(pattern)) {
        throw InputError("output " + Quoted(pattern) +
                         " needs # for the frame number when rendering several frames, e.g. "
                         "frame_####.png");
    }
    // Rendered at the depth asked for, else float for OpenEXR, else the layer's.
    const auto depthFor = [&](Depth own) {
        Depth depth = DepthFromOption(options.depth);
        if (options.depth == 0) {
            // With no --depth, a float layer written to PNG is rendered at 16 bits, and an 8-bit
            // layer written to OpenEXR at float.
            depth = format == FileFormat::kExr ? Depth::kFloat
                    : own == Depth::k8         ? Depth::k8
                                               : Depth::k16;
        }
        // This also catches a .exr output without --depth, since the choice above has then become
        // float.
        if (options.premiere && depth != Depth::k8) {
            throw InputError(
                "Premiere Pro renders 8-bit frames only: leave out --host premiere, "
                "or render with --depth 8 to a .png");
        }
        // Annotated, zoomed or exposed pictures are exempt: they are written as 8-bit pictures
        // whatever depth was rendered.
        if (depth == Depth::kFloat && format == FileFormat::kPng && !options.picture.Wanted()) {
            throw InputError(
                "float frames (--depth 32) are written as OpenEXR: name the output .exr");
        }
        return depth;
    };
    // Called only for its errors. At --depth 32 the answer does not depend on the layer's own
    // depth, so it can be asked before any header is read.
    if (options.depth == 32) depthFor(Depth::kFloat);  // before reading a large layer
    // A layer named with # is a sequence, one picture per frame: each must be
    // there before the first frame; the first decides the depth.
    const bool sequence = !scene.layer.file.empty() && HasFrameNumber(scene.layer.file);
    // For a single picture every frame gets the same path. The function refers to scene and
    // sequence, so both must outlive it.
    const std::function<fs::path(int)> layerFile = [&](int frame) {
        return sequence ? FrameFileName(scene.layer.file, frame) : scene.layer.file;
    };
    const PictureHeader header = LayerHeaders(scene, frames, sequence, layerFile);
    const Depth depth = depthFor(header.depth);
    if (options.view.request) {
        // The result is dropped; the call is there so that a request it refuses ends the run
        // before the session is created.
        ScaledRequest(*options.view.request, options.view.downsample, header.width, header.height);
    }

    if (options.picture.Wanted() && format != FileFormat::kPng) {
        throw InputError(
            "--annotate, --zoom and --exposure write 8-bit pictures: name the output .png");
    }

    Session session(options.module, options.premiere);
    // Must come before Resolve, so that the values from --set are checked together with those of
    // the scene.
    ApplySets(scene, options.sets, session.Catalog());
    session.Catalog().Resolve(scene, scenePath.string());  // the controls, before the layer
    // Everything the run reads is registered, the effect module too, so that CheckOutputNames can
    // hold the output names against it. For a sequence that means the picture of every frame.
    InputFiles inputs;
    inputs.Add(scenePath, "scene file");
    if (sequence) {
        for (int frame : frames) inputs.Add(layerFile(frame), "layer");
    } else if (!scene.layer.file.empty()) {
        inputs.Add(scene.layer.file, "layer");
    }
    inputs.Add(session.ModulePath(), "effect module");
    // Takes a position in the frame list and not a frame number: for frames 10 and 20, position 1
    // names the file of frame 20.
    const auto outputFile = [&](std::size_t i) { return FrameFileName(pattern, frames[i]); };
    CheckOutputNames(frames.size(), outputFile, inputs);
    // A sequence holds one layer and renders a frame at a time.
    const int jobs = JobsWithinBudget(
        PlanMemory(header.width, header.height, depth, header.readingBytes, options.view,
                   options.path, format),
        Budget(options),
        sequence ? 1 : std::min<int>(options.jobs, static_cast<int>(frames.size())),
        options.jobsGiven);

    // Ignores the picture's own depth. All pictures of a sequence are then held at the depth the
    // memory plan was made for.
    const DepthChoice keepDepth = [depth](Depth) { return depth; };
    // A copy, because layerFile still needs the # in scene.layer.file to name the later pictures.
    LayerSource first = scene.layer;
    if (sequence) first.file = layerFile(frames.front());
    session.SetLayer(LoadLayer(first, keepDepth));
    session.ApplyScene(scene, scenePath.string());
    session.SetView(options.view);
    // By now the module is loaded, the layer read and the scene applied, so an OK covers more than
    // the syntax of the scene file.
    if (options.check) {
        const PF_LRect area = session.RenderedArea();
        std::cout << scenePath.string() << ": OK: " << frames.size() << " frame"
                  << (frames.size() == 1 ? "" : "s") << " of " << (area.right - area.left) << "x"
                  << (area.bottom - area.top) << " at " << DepthName(depth) << " bits to "
                  << outputFile(0).string() << (frames.size() > 1 ? " ..." : "") << " with module "
                  << session.ModulePath() << "\n";
        return kExitOk;
    }

    // Pictures for people: the marks read from the host before any render.
    std::map<int, std::vector<RegionMark>> marks;
    FramePlacement placement;
    if (options.picture.Wanted()) {
        const PF_LRect area = session.RenderedArea();
        // A picture of a requested part begins at that part's corner, so the corner goes along
        // with the marks to place them correctly.
        placement = {options.view.downsample, static_cast<double>(area.left),
                     static_cast<double>(area.top)};
        if (options.picture.annotate) {
            // Filled here on one thread; once rendering begins the map is only looked up.
            for (int frame : frames) marks[frame] = ReadRegionMarks(session, scene, frame);
        }
    }
    RenderingStarts();
    Progress progress(std::cerr, StyleFor(options), static_cast<int>(frames.size()));
    const auto write = [&](int frame, const hostsim::Frame& image) {
        const fs::path file = FrameFileName(pattern, frame);
        if (options.picture.Wanted()) {
            const auto found = marks.find(frame);  // read only: frames render on several threads
            // Stands in when there are no marks, as without --annotate. Looking up with
            // marks[frame] instead would insert an entry while other threads read the map.
            const std::vector<RegionMark> none;
            WriteImageAtomically(
                file, MakePicture(ToImage(image), found == marks.end() ? none : found->second,
                                  placement, options.picture));
        } else {
            WriteFrameAtomically(file, image);
        }
        // Reported after the write has succeeded, so a frame counted as done has its file. Several
        // threads may arrive here at once.
        progress.FrameDone(file.string());
    };
    if (!sequence) {
        RenderFrames(session, frames, options.path, jobs, write);
    } else {
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (i > 0) {
                // The empty frame releases the old layer before the next picture is read.
                // Otherwise two layers would be held, while the budget counted one. The scene is
                // not applied again, as its controls stay in the session.
                session.SetLayer(hostsim::Frame());  // one layer held at a time
                try {
                    session.SetLayer(ReadLayer(layerFile(frames[i]), keepDepth));
                } catch (const InputError& e) {
                    // Its header passed, its pixels did not: what is written stays.
                    throw InputError(std::string(e.what()) + "; the " + std::to_string(i) +
                                     " frame" + (i == 1 ? "" : "s") +
                                     " before it are written and kept");
                }
            }
            // One frame and one job at a time, because every frame needs its own layer in the
            // session. The shared callback keeps the progress count running over the whole
            // sequence.
            RenderFrames(session, {frames[i]}, options.path, 1, write);
        }
    }
    progress.Finish();
    return kExitOk;
}

// Gathers all rows first, since a column's width is known only when its longest entry is.
int ListControls(const Options& options) {
    const Session session(options.module, options.premiere);
    std::vector<std::vector<std::string>> rows = {
        {"Control", "Group", "Kind", "Range or choices", "Default"}};
    for (const ControlInfo& c : session.Catalog().Controls()) {
        // The panel name, unless another control shares it.
        std::string name = c.qualified;
        try {
            // Find throws for a name it cannot settle, and may also lead to another control. In
            // both cases the qualified name stays, so that the name printed is one that --set can
            // use.
            if (&session.Catalog().Find(c.name, "") == &c) name = c.name;
        } catch (const InputError&) {
        }
        std::string range;
        if (c.kind == ControlKind::kFloat) {
            // A stream prints 100 as "100" and 0.5 as "0.5", where std::to_string would add a row
            // of zeros.
            std::ostringstream text;
            text << c.validMin << " to " << c.validMax;
            range = text.str();
        } else if (c.kind == ControlKind::kPopup) {
            for (const auto& choice : c.choices) range += (range.empty() ? "" : " | ") + choice;
        } else if (c.kind == ControlKind::kCheckbox) {
            range = "true | false";
        } else if (c.kind == ControlKind::kPoint) {
            range = "[x, y] pixels, -32767 to 32767";
        } else {
            range = "a mask name or null";
        }
        rows.push_back(
            {name, c.group.empty() ? "-" : c.group, KindName(c.kind), range, c.defaultText});
    }
    // The header row is always present, so front() is valid, and the headings count towards the
    // widths.
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // Pads to the column width plus two spaces: an entry of 7 in a column of 9 gets 4. The
            // last column gets none, which avoids trailing blanks.
            if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        std::cout << line << "\n";
    }
    return kExitOk;
}

// Renders every frame once for each pair of composite mode and depth, nine runs over the frame
// list, and then gathers small copies of them all in one sheet.
int RunDemo(const Options& options) {
    if (options.view.downsample != 1 || options.view.request) {
        throw InputError("--resolution and --request apply to a scene file, not to --demo");
    }
    if (options.premiere) {
        throw InputError(
            "--demo renders 16-bit and float frames on the smart path, which Premiere "
            "Pro does not: leave out --host premiere");
    }
    const fs::path folder(options.output.empty() ? "out/demo" : options.output);
    const Scene scene = ParseScene(kDemoSceneJson, "", "built-in demo scene");
    const std::vector<int> frames = FramesToRender(options, scene);

    struct Mode {
        const char* name;
        const char* slug;
    };
    // The names must match the module's popup entries exactly, as they are looked up below; the
    // slugs only go into file names.
    const Mode modes[] = {{"Over Original", "over-original"},
                          {"Cut Original Region", "cut-original-region"},
                          {"Regions Only", "regions-only"}};
    struct DepthRun {
        Depth depth;
        const char* label;
        const char* slug;
    };
    const DepthRun depths[] = {{Depth::k8, "8-bit", "8bit"},
                               {Depth::k16, "16-bit", "16bit"},
                               {Depth::kFloat, "float", "float"}};
    // Gives names such as over-original-8bit_####.png in the output folder; float frames go to
    // .exr.
    const auto patternFor = [&](const Mode& mode, const DepthRun& run) {
        const std::string ext = run.depth == Depth::kFloat ? ".exr" : ".png";
        return folder / (std::string(mode.slug) + "-" + run.slug + "_####" + ext);
    };
    const fs::path sheet = folder / "contact-sheet.png";

    Session session(options.module);
    InputFiles inputs;
    inputs.Add(session.ModulePath(), "effect module");
    // Lists every file in advance, the sheet and nine for each frame, so three frames make 28. A
    // clash is then found before the first one is written.
    std::vector<fs::path> files = {sheet};
    for (const Mode& mode : modes) {
        for (const DepthRun& run : depths) {
            for (int frame : frames) files.push_back(FrameFileName(patternFor(mode, run), frame));
        }
    }
    CheckOutputNames(
        files.size(), [&](std::size_t i) { return files[i]; }, inputs);
    // Float frames hold the most.
    const int jobs = JobsWithinBudget(
        PlanMemory(scene.layer.width, scene.layer.height, Depth::kFloat, 0, View{}, options.path,
                   FileFormat::kExr),
        Budget(options), std::min<int>(options.jobs, static_cast<int>(frames.size())),
        options.jobsGiven);
    // Made once and converted for each depth, so all three depths show the same picture.
    const Image picture = MakePattern(scene.layer.pattern, scene.layer.width, scene.layer.height);
    // This layer only serves for applying the scene. The loop below sets one again for each depth.
    session.SetLayer(ToFrame(picture, Depth::k8));
    session.ApplyScene(scene, "built-in demo scene");
    if (options.check) {
        std::cout << "built-in demo scene: OK: " << frames.size() << " frame"
                  << (frames.size() == 1 ? "" : "s") << " of " << scene.layer.width << "x"
                  << scene.layer.height << " in 3 modes and 3 depths, and a contact sheet, to "
                  << folder.string() << "\n";
        return kExitOk;
    }

    RenderingStarts();
    // Nine is three modes times three depths. It must change with those two tables, or the
    // progress total no longer matches the frames reported.
    Progress progress(std::cerr, StyleFor(options), static_cast<int>(frames.size() * 9));
    std::vector<ContactRow> rows;
    for (const Mode& mode : modes) {
        const auto& choices = session.Catalog().Find("Composite Mode", "demo").choices;
        const auto choice = std::find(choices.begin(), choices.end(), mode.name);
        if (choice == choices.end()) {
            throw RenderError(std::string("the module has no composite mode \"") + mode.name +
                              "\"");
        }
        // Popup values count from 1, so the first entry, at index 0, is set as 1.
        session.SetControl("Composite Mode",
                           PopupValue{static_cast<int>(choice - choices.begin()) + 1});
        for (const DepthRun& run : depths) {
            session.SetLayer(ToFrame(picture, run.depth));
            const fs::path pattern = patternFor(mode, run);
            ContactRow row{std::string(mode.name) + "  " + run.label, {}};
            // Sized before rendering, so each callback fills an element of its own and the vector
            // does not move while threads write to it.
            row.thumbnails.resize(frames.size());
            RenderFrames(session, frames, options.path, jobs,
                         [&](int frame, const hostsim::Frame& image) {
                             const fs::path file = FrameFileName(pattern, frame);
                             WriteFrameAtomically(file, image);
                             // Frames may finish in any order, so the thumbnail's column comes
                             // from the frame's position in the list and not from a counter. The
                             // search finds it, as RenderFrames was given this same list.
                             const auto at = std::find(frames.begin(), frames.end(), frame);
                             row.thumbnails[static_cast<std::size_t>(at - frames.begin())] =
                                 MakeThumbnail(ToImage(image), options.thumbWidth);
                             progress.FrameDone(file.string());
                         });
            // The callback refers to row, so it may be moved away only once RenderFrames has
            // returned.
            rows.push_back(std::move(row));
        }
    }
    progress.Finish();
    // Written last, when all rows are complete. The sheet is not part of the progress count.
    WriteImageAtomically(sheet, MakeContactSheet(rows, frames));
    if (!options.quiet) {
        std::cout << "frames:        " << (folder / "<mode>-<depth>_####.png|exr").string() << "\n"
                  << "contact sheet: " << sheet.string() << "\n";
    }
    return kExitOk;
}

}  // namespace corvane::cli
