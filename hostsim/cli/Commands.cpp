#include "Commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>

#include "ContactSheet.h"
#include "Errors.h"
#include "Files.h"
#include "Frames.h"
#include "ImageIO.h"
#include "Pattern.h"
#include "Progress.h"
#include "Runner.h"
#include "Scene.h"

namespace corvane::cli {

namespace fs = std::filesystem;

namespace {

Progress::Style StyleFor(const Options& options) {
    if (options.quiet) return Progress::Style::kQuiet;
    return isatty(STDERR_FILENO) ? Progress::Style::kBar : Progress::Style::kLines;
}

// The frames to render: all of the scene's, or those asked for, which must
// lie within the scene.
std::vector<int> FramesToRender(const Options& options, const Scene& scene) {
    std::vector<int> frames;
    if (options.frames.empty()) {
        for (int f = scene.firstFrame; f <= scene.lastFrame; ++f) frames.push_back(f);
        return frames;
    }
    return ParseFrameList(options.frames, scene.firstFrame, scene.lastFrame);
}

hostsim::Frame LoadLayer(const LayerSource& layer, const DepthChoice& depthFor) {
    if (!layer.pattern.empty()) {
        return ToFrame(MakePattern(layer.pattern, layer.width, layer.height),
                       depthFor(Depth::kFloat));
    }
    return ReadLayer(layer.file, depthFor);
}

// Makes the folder if needed and proves a file can be created in it, before
// any frame is rendered. Only checking: a missing folder must be one the
// nearest folder that is there lets us make.
void PrepareFolder(const fs::path& folder, bool onlyCheck = false) {
    const fs::path dir = folder.empty() ? fs::path(".") : folder;
    std::error_code ec;
    if (onlyCheck) {
        fs::path existing = fs::absolute(dir, ec);
        while (!fs::exists(existing, ec) && existing.has_relative_path()) {
            existing = existing.parent_path();
        }
        if (!fs::is_directory(existing, ec) || ::access(existing.c_str(), W_OK | X_OK) != 0) {
            throw InputError(
                "cannot use output folder " + Quoted(dir) + ": " + Quoted(existing) +
                (fs::is_directory(existing, ec) ? " is not writable" : " is not a folder"));
        }
        return;
    }
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) {
        throw InputError("cannot use output folder " + Quoted(dir) + ": " +
                         (ec ? ec.message() : "not a folder"));
    }
    const fs::path probe = dir / (".corvane-render-probe-" + std::to_string(getpid()));
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        throw InputError("output folder " + Quoted(dir) +
                         " is not writable: " + std::strerror(errno));
    }
    ::close(fd);
    fs::remove(probe, ec);
}

Depth DepthFromOption(int depth) {
    return depth == 16 ? Depth::k16 : depth == 32 ? Depth::kFloat : Depth::k8;
}

}  // namespace

int RunScene(const Options& options) {
    if (options.output.empty())
        throw InputError("give the output with -o, e.g. -o out/frame_####.png");
    const fs::path scenePath(options.scene);
    const Scene scene = LoadScene(scenePath);
    const std::vector<int> frames = FramesToRender(options, scene);
    const fs::path pattern(options.output);
    const FileFormat format = FormatForName(pattern);
    if (frames.size() > 1 && !HasFrameNumber(pattern)) {
        throw InputError("output " + Quoted(pattern) +
                         " needs # for the frame number when rendering several frames, e.g. "
                         "frame_####.png");
    }
    // Rendered at the depth asked for, else float for OpenEXR, else the layer's.
    const auto depthFor = [&](Depth own) {
        Depth depth = DepthFromOption(options.depth);
        if (options.depth == 0) {
            depth = format == FileFormat::kExr ? Depth::kFloat
                    : own == Depth::k8         ? Depth::k8
                                               : Depth::k16;
        }
        if (depth == Depth::kFloat && format == FileFormat::kPng) {
            throw InputError(
                "float frames (--depth 32) are written as OpenEXR: name the output .exr");
        }
        return depth;
    };
    if (options.depth == 32) depthFor(Depth::kFloat);  // before reading a large layer
    // A layer named with # is a sequence, one picture per frame: each must be
    // there before the first frame; the first decides the depth.
    const bool sequence = !scene.layer.file.empty() && HasFrameNumber(scene.layer.file);
    const auto layerFile = [&](int frame) {
        return sequence ? FrameFileName(scene.layer.file, frame) : scene.layer.file;
    };
    if (sequence) {
        for (int frame : frames) std::fclose(OpenInput(layerFile(frame), "layer"));
    }
    std::optional<Depth> chosen;
    const DepthChoice keepDepth = [&](Depth own) {
        if (!chosen) chosen = depthFor(own);
        return *chosen;
    };
    LayerSource first = scene.layer;
    if (sequence) first.file = layerFile(frames.front());
    hostsim::Frame layer = LoadLayer(first, keepDepth);

    Session session(options.module);
    session.SetLayer(std::move(layer));
    session.ApplyScene(scene, scenePath.string());
    session.SetView(options.view);
    PrepareFolder(pattern.parent_path(), options.check);
    InputFiles inputs;
    inputs.Add(scenePath, "scene file");
    if (sequence) {
        for (int frame : frames) inputs.Add(layerFile(frame), "layer");
    } else if (!scene.layer.file.empty()) {
        inputs.Add(scene.layer.file, "layer");
    }
    inputs.Add(session.ModulePath(), "effect module");
    std::vector<fs::path> files;
    for (int frame : frames) files.push_back(FrameFileName(pattern, frame));
    CheckOutputNames(files, inputs);
    if (options.check) {
        const hostsim::Frame& frame = session.Layer();
        const PF_LRect area = session.RenderedArea();
        std::cout << scenePath.string() << ": OK: " << frames.size() << " frame"
                  << (frames.size() == 1 ? "" : "s") << " of " << (area.right - area.left) << "x"
                  << (area.bottom - area.top) << " at " << DepthName(frame.depth()) << " bits to "
                  << files.front().string() << (files.size() > 1 ? " ..." : "") << "\n";
        return kExitOk;
    }

    Progress progress(std::cerr, StyleFor(options), static_cast<int>(frames.size()));
    const auto write = [&](int frame, const Image& image) {
        const fs::path file = FrameFileName(pattern, frame);
        WriteImageAtomically(file, image);
        progress.FrameDone(file.string());
    };
    if (!sequence) {
        RenderFrames(session, frames, options.path, options.jobs, write);
    } else {
        // The host holds one layer: a sequence renders a frame at a time.
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (i > 0) session.SetLayer(ReadLayer(layerFile(frames[i]), keepDepth));
            RenderFrames(session, {frames[i]}, options.path, 1, write);
        }
    }
    progress.Finish();
    return kExitOk;
}

int ListControls(const Options& options) {
    const Session session(options.module);
    std::vector<std::vector<std::string>> rows = {
        {"Control", "Group", "Kind", "Range or choices", "Default"}};
    for (const ControlInfo& c : session.Catalog().Controls()) {
        // The panel name, unless another control shares it.
        std::string name = c.qualified;
        try {
            if (&session.Catalog().Find(c.name, "") == &c) name = c.name;
        } catch (const InputError&) {
        }
        std::string range;
        if (c.kind == ControlKind::kFloat) {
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
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        std::cout << line << "\n";
    }
    return kExitOk;
}

int RunDemo(const Options& options) {
    if (options.view.downsample != 1 || options.view.request) {
        throw InputError("--resolution and --request apply to a scene file, not to --demo");
    }
    const fs::path folder(options.output.empty() ? "out/demo" : options.output);
    const Scene scene = ParseScene(kDemoSceneJson, "", "built-in demo scene");
    const std::vector<int> frames = FramesToRender(options, scene);
    const Image picture = MakePattern(scene.layer.pattern, scene.layer.width, scene.layer.height);

    Session session(options.module);
    session.SetLayer(ToFrame(picture, Depth::k8));
    session.ApplyScene(scene, "built-in demo scene");
    PrepareFolder(folder);

    struct Mode {
        const char* name;
        const char* slug;
    };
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

    Progress progress(std::cerr, StyleFor(options), static_cast<int>(frames.size() * 9));
    std::vector<ContactRow> rows;
    for (const Mode& mode : modes) {
        const auto& choices = session.Catalog().Find("Composite Mode", "demo").choices;
        const auto choice = std::find(choices.begin(), choices.end(), mode.name);
        if (choice == choices.end()) {
            throw RenderError(std::string("the module has no composite mode \"") + mode.name +
                              "\"");
        }
        session.SetControl("Composite Mode",
                           PopupValue{static_cast<int>(choice - choices.begin()) + 1});
        for (const DepthRun& run : depths) {
            session.SetLayer(ToFrame(picture, run.depth));
            const std::string ext = run.depth == Depth::kFloat ? ".exr" : ".png";
            const fs::path pattern =
                folder / (std::string(mode.slug) + "-" + run.slug + "_####" + ext);
            ContactRow row{std::string(mode.name) + "  " + run.label, {}};
            row.thumbnails.resize(frames.size());
            RenderFrames(session, frames, options.path, options.jobs,
                         [&](int frame, const Image& image) {
                             const fs::path file = FrameFileName(pattern, frame);
                             WriteImageAtomically(file, image);
                             const auto at = std::find(frames.begin(), frames.end(), frame);
                             row.thumbnails[static_cast<std::size_t>(at - frames.begin())] =
                                 MakeThumbnail(image, options.thumbWidth);
                             progress.FrameDone(file.string());
                         });
            rows.push_back(std::move(row));
        }
    }
    progress.Finish();
    const fs::path sheet = folder / "contact-sheet.png";
    WriteImageAtomically(sheet, MakeContactSheet(rows, frames));
    if (!options.quiet) {
        std::cout << "frames:        " << (folder / "<mode>-<depth>_####.png|exr").string() << "\n"
                  << "contact sheet: " << sheet.string() << "\n";
    }
    return kExitOk;
}

}  // namespace corvane::cli
