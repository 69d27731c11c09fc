// corvane-render: renders the Corvane effect without the host, through the
// headless host, from a scene file or the built-in demo.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <new>
#include <thread>

#include "Budget.h"
#include "Commands.h"
#include "Errors.h"
#include "Interrupt.h"
#include "View.h"

namespace {

// Written by hand beside the options that main registers, so a renamed option or a changed exit
// code has to be updated here too.
constexpr const char* kExamples = R"(Examples:
  corvane-render --demo -o out/demo
      the built-in scene in all three composite modes, 8-bit, 16-bit and float,
      with a contact sheet out/demo/contact-sheet.png
  corvane-render examples/basic.json -o out/frame_####.png
      every frame of the scene; #### becomes 0000, 0001, ...
  corvane-render scene.json -o out/f_####.exr --frames 0,5,10-12 --jobs 2
      some frames, as float OpenEXR, two frames at a time
  corvane-render scene.json -o still.png --frames 7 --depth 16 --path legacy
      one 16-bit frame through the legacy render command
  corvane-render scene.json -o preview.png --frames 12 --resolution half
      one frame at Half resolution, as the host renders previews
  corvane-render scene.json -o part_####.png --request 100,50,320,240
      just the rectangle x 100, y 50, 320 by 240 layer pixels of every frame
  corvane-render scene.json -o modes.png --set "Composite Mode=Regions Only" --annotate
      one control set for every frame, the regions' outlines, anchors and moves drawn
  corvane-render scene.json -o out/f_####.png --check
      check the scene, its layer and every output name; render nothing
  corvane-render --list-controls
      the controls a scene can set, with their ranges and defaults

Exit codes: 0 done, 1 the module failed to load or render, 2 bad input.
The scene file format is described in the README.)";

// A whole number from lo to hi in plain digits (not 0x10, not 8.0), said
// plainly when it is not one.
CLI::Validator WholeNumber(int lo, int hi) {
    return CLI::Validator(
        [lo, hi](std::string& text) -> std::string {
            const std::string range = std::to_string(lo) + " to " + std::to_string(hi);
            // Nine digits at most keep stol below in range even where long has 32 bits. A sign
            // counts as a non-digit, so -1 is reported as not a whole number rather than as
            // outside the range.
            const bool digits = !text.empty() && text.size() <= 9 &&
                                std::all_of(text.begin(), text.end(),
                                            [](unsigned char c) { return c >= '0' && c <= '9'; });
            if (!digits) {
                return corvane::cli::Quoted(text) + " is not a whole number (expected " + range +
                       ")";
            }
            const long value = std::stol(text);
            if (value < lo || value > hi) return text + " is outside " + range;
            return "";
        },
        "INT in " + std::to_string(lo) + ".." + std::to_string(hi));
}

// One of a few words, spelled exactly.
CLI::Validator OneOf(std::vector<std::string> words) {
    std::string list;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Puts " or " before the last word and commas between the others: 8, 16 and 32 become "8,
        // 16 or 32", and two words become "smart or legacy".
        list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    }
    return CLI::Validator(
        [words, list](std::string& text) -> std::string {
            // The lambda holds its own copies of the words and the list, because the validator is
            // used long after this function has returned.
            if (std::find(words.begin(), words.end(), text) != words.end()) return "";
            return "expected " + list + ", found " + corvane::cli::Quoted(text);
        },
        list);
}

// One line per error, whatever the message holds.
void Fail(const char* what) {
    std::cerr << "corvane-render: error: " << corvane::cli::OneLine(what) << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    using corvane::cli::kExitBadInput;
    using corvane::cli::kExitRenderFailed;
    CLI::App app{"Renders the Corvane effect through a headless host.", "corvane-render"};
    app.footer(kExamples);
    corvane::cli::Options options;
    // hardware_concurrency may return 0 when the count is unknown, so at least one job is kept.
    options.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    bool demo = false;
    // The parser writes into these variables through references, so each one must outlive
    // app.parse, and its initial value stands when the option is absent.
    std::string path = "smart";
    app.add_option("scene", options.scene, "Scene file (JSON)");
    app.add_option("-o,--output", options.output,
                   "Output frames, e.g. out/frame_####.png (.exr for float); for --demo, a folder");
    app.add_option("--frames", options.frames,
                   "Frames to render: 7, 0-47 or 0,5,10-12 (default: the scene's)");
    app.add_option("--depth", options.depth, "Bits per channel: 8, 16 or 32 (float)")
        ->check(OneOf({"8", "16", "32"}));
    // The option's handle is kept so that a typed "--path smart" can be told from the default,
    // which matters for Premiere Pro below.
    CLI::Option* pathOption =
        app.add_option("--path", path, "Render command: smart (default) or legacy")
            ->check(OneOf({"smart", "legacy"}));
    std::string hostName = "aftereffects";
    app.add_option("--host", hostName,
                   "Host to play: aftereffects (default) or premiere (Premiere Pro: 8-bit frames "
                   "and the legacy render only, controls greyed rather than hidden)")
        ->check(OneOf({"aftereffects", "premiere"}));
    std::string field = "frame";
    // Has no validator here: ParseField checks the word after parsing and reports a wrong one as
    // an InputError. The resolution and request below work the same way.
    app.add_option("--field", field,
                   "Render one field of interlaced output, upper or lower, as the host does for "
                   "field rendering (default: frame, whole frames)");
    std::string resolution = "full";
    std::string request;
    app.add_option("--resolution", resolution,
                   "Render at full, half, third or quarter resolution, as the host renders "
                   "previews: every pixel, or every second, third or fourth (default: full)");
    CLI::Option* requestOption =
        app.add_option("--request", request,
                       "Render only the rectangle x,y,w,h of the layer, in full-resolution layer "
                       "pixels, as the host asks for part of a layer; the written frame holds just "
                       "that rectangle, scaled by --resolution (default: the whole layer)");
    // Kept to find out later whether the number was typed or is the default of one job per core.
    CLI::Option* jobsOption =
        app.add_option("--jobs,-j", options.jobs,
                       "Frames rendered at once (default: the number of cores, as many of them as "
                       "the memory budget holds)")
            ->check(WholeNumber(1, 256));
    std::string maxMemory;
    CLI::Option* maxMemoryOption = app.add_option(
        "--max-memory", maxMemory,
        "The most memory the run's pictures may take, e.g. 2G or 512M; checked before any is "
        "taken (default: half of this machine's memory)");
    app.add_flag("--quiet,-q", options.quiet, "No progress and no summary");
    app.add_option(
        "--module", options.module,
        "Effect module to load (default: $CORVANE_MODULE, else the one installed beside this "
        "program, else the one built with it)");
    app.add_flag("--demo", demo, "Render the built-in demo scene");
    app.add_option("--thumb", options.thumbWidth, "Width of a frame on the demo's contact sheet")
        ->check(WholeNumber(16, 1024));
    app.add_flag("--check", options.check,
                 "Check the scene, its layer and the output names; render nothing");
    // Pictures for people, and controls set from the command line.
    app.add_option("--set", options.sets,
                   "Name=value: give a control this value on every frame, in place of the "
                   "scene's (e.g. --set \"Composite Mode=Regions Only\"); may be repeated");
    app.add_flag("--annotate", options.picture.annotate,
                 "Draw each region's outline, anchor and move over the frame (8-bit PNG)");
    app.add_option("--zoom", options.picture.zoom,
                   "Enlarge each pixel to N x N, to see pixels one by one (8-bit PNG)")
        ->check(WholeNumber(1, 32));
    app.add_option("--exposure", options.picture.exposure,
                   "Show the frame N stops brighter or darker, as the host's viewer does, so "
                   "float values above 1 can be seen (8-bit PNG)")
        ->check(CLI::Range(-16.0, 16.0));
    bool listControls = false;
    app.add_flag("--list-controls", listControls,
                 "List the effect's controls: name, group, kind, range and default");
    // Joins two adjacent string literals, so CORVANE_RENDER_VERSION must be defined as a quoted
    // string.
    app.set_version_flag("--version", "corvane-render " CORVANE_RENDER_VERSION);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {  // --help, --version
        // Success derives from ParseError and so has to be caught first, or asking for help would
        // be reported as an error. exit() prints the text and gives the exit code.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        const std::string text = std::string(e.what()) + " (see --help)";
        Fail(text.c_str());
        // The program's own code for bad input is returned in place of the parser's numbering, so
        // a mistyped option and a bad scene look the same to a script.
        return kExitBadInput;
    }
    options.premiere = hostName == "premiere";
    // The validator has let through only the two spellings, so whatever is not "legacy" is
    // "smart".
    options.path =
        path == "legacy" ? corvane::cli::RenderPath::kLegacy : corvane::cli::RenderPath::kSmart;
    if (options.premiere) {
        // Only a typed "smart" is refused. Without --path the variable also holds "smart", and the
        // legacy path is then chosen silently.
        if (pathOption->count() > 0 && path == "smart") {
            Fail("--path smart: Premiere Pro has no smart render; leave out --path");
            return kExitBadInput;
        }
        options.path = corvane::cli::RenderPath::kLegacy;
    }
    // Lets later code tell a number the user asked for from the default filled in above.
    options.jobsGiven = jobsOption->count() > 0;
    // Comes after parsing, so help, version and option errors return without it, and before any
    // command starts work.
    corvane::cli::CatchInterrupts();
    try {
        // An option left out is not parsed at all: its string is still empty, and for --request an
        // empty text would be refused as malformed.
        if (maxMemoryOption->count() > 0) {
            options.maxMemory = corvane::cli::ParseMemorySize(maxMemory);
        }
        options.view.downsample = corvane::cli::ParseResolution(resolution);
        options.view.field = corvane::cli::ParseField(field);
        if (requestOption->count() > 0) options.view.request = corvane::cli::ParseRequest(request);
        // Comes before the scene and demo checks, so listing needs neither and wins over both. The
        // view options have been parsed by now, so a bad --resolution still stops it.
        if (listControls) return corvane::cli::ListControls(options);
        if (demo) {
            // Refused rather than letting one win, since both name what to render.
            if (!options.scene.empty()) {
                throw corvane::cli::InputError("give either a scene file or --demo, not both");
            }
            return corvane::cli::RunDemo(options);
        }
        if (options.scene.empty()) {
            throw corvane::cli::InputError("give a scene file or --demo (see --help)");
        }
        return corvane::cli::RunScene(options);
    } catch (const corvane::cli::InterruptedError& e) {
        Fail(e.what());
        // Follows the shell's convention for a run ended by a signal: SIGINT, which is 2, gives
        // 130.
        return 128 + e.signal;
    } catch (const corvane::cli::InputError& e) {
        Fail(e.what());
        return kExitBadInput;
    } catch (const corvane::cli::RenderError& e) {
        Fail(e.what());
        return kExitRenderFailed;
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so it must be caught before the handler below.
        // The fixed text stands in for its what(), whose wording depends on the standard library.
        Fail("out of memory");
        return kExitRenderFailed;
    } catch (const std::exception& e) {
        // Catches what the handlers above do not, such as errors thrown by the standard library,
        // so that it still ends in a one-line message and an exit code instead of terminating the
        // program.
        Fail(e.what());
        return kExitRenderFailed;
    }
}
