// corvane-render: renders the Corvane effect without the host, through the
// headless host, from a scene file or the built-in demo.
#include <CLI/CLI.hpp>
#include <iostream>
#include <new>
#include <thread>

#include "Commands.h"
#include "Errors.h"
#include "Interrupt.h"

namespace {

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

Exit codes: 0 done, 1 the module failed to load or render, 2 bad input.
The scene file format is described in the README.)";

// One line per error, whatever the message holds.
void Fail(const char* what) {
    std::string line = what;
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    std::cerr << "corvane-render: error: " << line << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    using corvane::cli::kExitBadInput;
    using corvane::cli::kExitRenderFailed;
    CLI::App app{"Renders the Corvane effect through a headless host.", "corvane-render"};
    app.footer(kExamples);
    corvane::cli::Options options;
    options.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    bool demo = false;
    std::string path = "smart";
    app.add_option("scene", options.scene, "Scene file (JSON)");
    app.add_option("-o,--output", options.output,
                   "Output frames, e.g. out/frame_####.png (.exr for float); for --demo, a folder");
    app.add_option("--frames", options.frames,
                   "Frames to render: 7, 0-47 or 0,5,10-12 (default: the scene's)");
    app.add_option("--depth", options.depth, "Bits per channel: 8, 16 or 32 (float)")
        ->check(CLI::IsMember({8, 16, 32}));
    app.add_option("--path", path, "Render command: smart (default) or legacy")
        ->check(CLI::IsMember({"smart", "legacy"}));
    app.add_option("--jobs,-j", options.jobs, "Frames rendered at once (default: number of cores)")
        ->check(CLI::Range(1, 256));
    app.add_flag("--quiet,-q", options.quiet, "No progress and no summary");
    app.add_option(
        "--module", options.module,
        "Effect module to load (default: $CORVANE_MODULE, else the one built with this program)");
    app.add_flag("--demo", demo, "Render the built-in demo scene");
    app.add_option("--thumb", options.thumbWidth, "Width of a frame on the demo's contact sheet")
        ->check(CLI::Range(16, 1024));
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        const std::string text = std::string(e.what()) + " (see --help)";
        Fail(text.c_str());
        return kExitBadInput;
    }
    options.path =
        path == "legacy" ? corvane::cli::RenderPath::kLegacy : corvane::cli::RenderPath::kSmart;
    corvane::cli::CatchInterrupts();
    try {
        if (demo) {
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
        return 128 + e.signal;
    } catch (const corvane::cli::InputError& e) {
        Fail(e.what());
        return kExitBadInput;
    } catch (const corvane::cli::RenderError& e) {
        Fail(e.what());
        return kExitRenderFailed;
    } catch (const std::bad_alloc&) {
        Fail("out of memory");
        return kExitRenderFailed;
    } catch (const std::exception& e) {
        Fail(e.what());
        return kExitRenderFailed;
    }
}
