/*
 * Works out how much memory a run needs and how many frames may be rendered at once within a
 * budget. The budget is a size parsed from text, or half of the memory found on the machine.
 * PlanMemory adds up the bytes from the layer's size, depth, view and output format, and
 * MemoryPlan::Need turns them into a peak for a number of jobs. JobsWithinBudget compares the two
 * and either returns a job count or throws an InputError that explains the shortage.
 */
#include "Budget.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "Errors.h"

namespace corvane::cli {

// Splits the text into a number and a unit: "1.5G" gives 1.5 and "G", whose index 2 in the unit
// list means 1024 to the power 3, so 1610612736 bytes.
std::uint64_t ParseMemorySize(const std::string& text) {
    const std::string usage =
        "--max-memory " + Quoted(text) + ": expected a size such as 512M, 8G or 1.5G";
    std::size_t end = 0;
    while (end < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[end])) || (text[end] == '.' && end > 0))) {
        ++end;
    }
    // At most twelve characters of number are taken, which keeps std::stod far from overflow.
    if (end == 0 || end > 12 || text[end - 1] == '.') throw InputError(usage);
    std::string unit = text.substr(end);
    for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // "MB" and "MIB" shrink to "M". A lone "B" or a missing unit finds no power below and is
    // refused.
    if (unit.size() > 1 && (unit.substr(1) == "B" || unit.substr(1) == "IB")) unit.resize(1);
    const std::string units = "KMGT";
    const auto power = unit.size() == 1 ? units.find(unit[0]) : std::string::npos;
    if (power == std::string::npos) throw InputError(usage);
    const double bytes = std::stod(text.substr(0, end)) * std::pow(1024.0, double(power + 1));
    // The upper limit, 4194304T, is 2 to the power 62, so the conversion to 64 bits below cannot
    // overflow.
    if (!(bytes >= 1.0) || bytes > std::pow(2.0, 62)) {
        throw InputError("--max-memory " + Quoted(text) + ": must be from 1K to 4194304T");
    }
    return static_cast<std::uint64_t>(bytes);
}

std::uint64_t DefaultMemoryBudget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    std::uint64_t memory = pages > 0 && pageSize > 0
                               ? std::uint64_t(pages) * std::uint64_t(pageSize)
                               : std::uint64_t{4} << 30;
    // A container's limit (cgroup v2, then v1), when one is set and lower.
    for (const char* file :
         {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
        std::ifstream in(file);
        unsigned long long limit = 0;
        // Without a limit, cgroup v2 holds the word "max", which fails to parse as a number. Like
        // a missing file, that leaves the figure as it was.
        if (in >> limit && limit > 0) memory = std::min<std::uint64_t>(memory, limit);
    }
    return memory / 2;
}

std::string MemoryText(std::uint64_t bytes) {
    char text[32];
    const double mib = double(bytes) / (1024.0 * 1024.0);
    if (mib >= 1024.0) {
        std::snprintf(text, sizeof text, "%.1f GiB", mib / 1024.0);
    } else if (mib >= 1.0) {
        std::snprintf(text, sizeof text, "%.0f MiB", mib);
    } else {
        // Rounded up, so a single byte shows as 1 KiB and not as 0.
        std::snprintf(text, sizeof text, "%.0f KiB", std::ceil(double(bytes) / 1024.0));
    }
    return text;
}

// Reading and rendering do not overlap, so only the larger counts. With layer 100, reading 300 and
// perJob 120, two jobs need 400 and three need 460.
std::uint64_t MemoryPlan::Need(int jobs) const {
    return layer + std::max(reading, perJob * static_cast<std::uint64_t>(std::max(jobs, 1)));
}

// For 1000x1000 pixels at 8 bits, full resolution, no request and PNG output, layer is 4000000
// bytes and perJob 4024000: the frame plus 24 bytes for each pixel of a row.
MemoryPlan PlanMemory(int width, int height, Depth depth, std::uint64_t reading, const View& view,
                      RenderPath path, FileFormat format) {
    const std::uint64_t pixel = depth == Depth::k8 ? 4 : depth == Depth::k16 ? 8 : 16;
    // The divisions below round up, as a last partial step still yields a pixel: 1001 wide at n =
    // 4 gives 251.
    const std::uint64_t n = static_cast<std::uint64_t>(std::max(view.downsample, 1));
    // The host's layer at a lower resolution: every nth pixel.
    const std::uint64_t reducedWidth = (std::uint64_t(width) + n - 1) / n;
    const std::uint64_t reducedHeight = (std::uint64_t(height) + n - 1) / n;
    const std::uint64_t reduced = reducedWidth * reducedHeight;
    MemoryPlan plan;
    plan.layer =
        std::uint64_t(width) * std::uint64_t(height) * pixel + (n > 1 ? reduced * pixel : 0);
    plan.reading = reading;
    // A frame holds the area rendered; the legacy command renders the whole
    // layer, so a part of it costs a second, whole frame.
    std::uint64_t areaWidth = reducedWidth;
    std::uint64_t area = reduced;
    if (view.request) {
        const PF_LRect r = ScaledRequest(*view.request, view.downsample, width, height);
        areaWidth = std::uint64_t(r.right - r.left);
        area = areaWidth * std::uint64_t(r.bottom - r.top);
        if (path == RenderPath::kLegacy) plan.perJob += reduced * pixel;
    }
    plan.perJob += area * pixel;
    // The writer's rows: one for PNG, a band of 64 for OpenEXR, as floats and bytes.
    plan.perJob += areaWidth * 4 * (format == FileFormat::kExr ? 64 * 4 + 4 : 4 + 2);
    plan.layerText = "the " + std::to_string(width) + "x" + std::to_string(height) + " layer at " +
                     DepthName(depth) + " bits";
    return plan;
}

int JobsWithinBudget(const MemoryPlan& plan, std::uint64_t budget, int jobs, bool jobsGiven) {
    jobs = std::max(jobs, 1);
    if (plan.Need(jobs) <= budget) return jobs;
    // Need does not fall as jobs rise, so the first count that fits on the way down is the
    // largest.
    int fitting = jobs;
    while (fitting > 1 && plan.Need(fitting) > budget) --fitting;
    // A count the user chose is not lowered silently. It ends in the error, which names the count
    // that would fit.
    if (!jobsGiven && plan.Need(fitting) <= budget) return fitting;
    const int shown = jobsGiven ? jobs : 1;
    std::string what = "the run needs about " + MemoryText(plan.Need(shown)) + " (" +
                       plan.layerText + " takes " + MemoryText(plan.layer) + ", ";
    if (plan.reading > plan.perJob * std::uint64_t(shown)) {
        what += "reading it " + MemoryText(plan.reading) + " more)";
    } else {
        what += shown == 1 ? "rendering a frame " + MemoryText(plan.perJob) + ")"
                           : std::to_string(shown) + " frames rendered at once " +
                                 MemoryText(plan.perJob) + " each)";
    }
    what += ", more than the memory budget of " + MemoryText(budget);
    if (jobsGiven && fitting < jobs && plan.Need(fitting) <= budget) {
        what += "; --jobs " + std::to_string(fitting) + " fits";
    } else {
        what +=
            "; give more with --max-memory, or render at a lower --resolution or part of the "
            "layer with --request";
    }
    throw InputError(what);
}

}  // namespace corvane::cli
