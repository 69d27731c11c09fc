// The memory a run holds, added up from the pictures' headers before any
// frame-sized allocation and held against a budget: by default half of the
// machine's memory, or --max-memory.
#pragma once

#include <cstdint>
#include <string>

#include "ImageIO.h"
#include "Session.h"
#include "View.h"

namespace corvane::cli {

// "512M", "8G", "1.5G", "64K", "1T" in powers of 1024 ("MB", "MiB" and "m"
// mean the same), in bytes. Throws InputError for anything else.
std::uint64_t ParseMemorySize(const std::string& text);

// Half of the machine's memory, or of its container's limit when lower.
std::uint64_t DefaultMemoryBudget();

// "977 MiB", "1.5 GiB".
std::string MemoryText(std::uint64_t bytes);

// What a run holds at its peak, in bytes: the layer all along, and then
// either what reading it takes or the frames being rendered.
struct MemoryPlan {
    std::uint64_t layer = 0;    // the layer at the depth rendered, and a copy at a lower resolution
    std::uint64_t reading = 0;  // held only while a layer is read
    std::uint64_t perJob = 0;   // each frame being rendered and written
    std::string layerText;      // "the 8000x8000 layer at 8 bits"

    std::uint64_t Need(int jobs) const;
};

// The plan for a layer of width x height pixels held at `depth`, rendered as
// `view` asks on `path` and written as `format`. `reading` is what reading the
// layer holds besides it (PictureHeader::readingBytes).
MemoryPlan PlanMemory(int width, int height, Depth depth, std::uint64_t reading, const View& view,
                      RenderPath path, FileFormat format);

// The jobs to run within `budget`: `jobs` when they fit; when the user did
// not choose them, as many of them as fit. Throws InputError naming what the
// run needs and the budget when that is not even one.
int JobsWithinBudget(const MemoryPlan& plan, std::uint64_t budget, int jobs, bool jobsGiven);

}  // namespace corvane::cli
