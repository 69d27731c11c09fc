// The two things corvane-render does: render a scene file, render the demo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Picture.h"
#include "Session.h"

namespace corvane::cli {

struct Options {
    std::string scene;   // scene file
    std::string output;  // frame name pattern, or the demo's folder
    std::string frames;  // "" for all of the scene's frames
    int depth = 0;       // 8, 16, 32; 0 to pick from the output name and the layer
    RenderPath path = RenderPath::kSmart;
    int jobs = 1;
    bool jobsGiven = false;       // --jobs given: kept, or refused beyond the memory budget
    std::uint64_t maxMemory = 0;  // --max-memory in bytes; 0 for the default budget
    bool quiet = false;
    std::string module;  // "" for the module built beside us
    int thumbWidth = 160;
    bool check = false;     // check the scene and the outputs, render nothing
    bool premiere = false;  // Premiere Pro as the host: 8-bit, legacy render only
    View view;              // resolution and part of the layer, for a scene
    // "Name=value": a control's value for every frame, in place of the scene's.
    std::vector<std::string> sets;
    PictureOptions picture;  // frames written as pictures for people
};

// Each returns the exit code; bad input throws InputError, a failed render
// RenderError.
int RunScene(const Options& options);
int RunDemo(const Options& options);
// Prints every control the module declares: the name a scene gives, group,
// kind, range or choices, default.
int ListControls(const Options& options);

// The demo's scene file, built into the program from examples/demo.json.
extern const char* const kDemoSceneJson;

}  // namespace corvane::cli
