// Renders a list of frames on several threads at once, as the host does, and
// hands each finished frame to a callback (on the thread that rendered it).
#pragma once

#include <functional>
#include <vector>

#include "Image.h"
#include "Session.h"

namespace corvane::cli {

// Stops at the first error (from the render or from `deliver`) or signal:
// frames already started finish, no new ones start, and the error (or
// InterruptedError) is thrown.
void RenderFrames(const Session& session, const std::vector<int>& frames, RenderPath path, int jobs,
                  const std::function<void(int frame, const hostsim::Frame& image)>& deliver);

}  // namespace corvane::cli
