// corvane-render's bounds, measured through the program as a user runs it:
// the memory a frame holds per pixel at each depth and number of jobs
// (against what the memory budget reckons), the time per key of a scene
// with ever more masks and keyframes (flat when parsing is linear), and what
// hostile inputs cost to refuse.
//
//   render_bounds_bench [--largest N]   layers up to N x N (default 4000)
// Given --benchmark_filter (as ./x bench passes to every benchmark program),
// it runs only when the filter matches BM_RenderBounds; --benchmark_list_tests
// prints that name and runs nothing.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "Budget.h"
#include "OneCaseBench.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace cli = corvane::cli;

struct Run {
    int exitCode = -1;
    double seconds = 0.0;
    double peakMiB = 0.0;
};

// Runs corvane-render with `args`, its output thrown away.
Run RenderWith(const std::vector<std::string>& args) {
    std::vector<std::string> all = {CORVANE_RENDER_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Run run;
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.peakMiB = double(usage.ru_maxrss) / 1024.0;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Peak memory over the layer's pixels, between a small and a large layer, so
// what every run holds whatever its size drops out.
bool MemoryPerPixel(const fs::path& dir, int largest) {
    std::printf("\nMemory per layer pixel (peak of the whole program, between %dx%d and %dx%d):\n",
                largest / 4, largest / 4, largest, largest);
    bool ok = true;
    struct Depth {
        const char* bits;
        const char* ext;
        cli::Depth depth;
    };
    for (const Depth& d : {Depth{"8", ".png", cli::Depth::k8}, Depth{"16", ".png", cli::Depth::k16},
                           Depth{"32", ".exr", cli::Depth::kFloat}}) {
        for (int jobs : {1, 2}) {
            double peak[2] = {};
            const int sides[2] = {largest / 4, largest};
            for (int k = 0; k < 2; ++k) {
                const fs::path scene = dir / "memory.json";
                Write(scene, R"({"layer": {"pattern": "ramp", "width": )" +
                                 std::to_string(sides[k]) + R"(, "height": )" +
                                 std::to_string(sides[k]) +
                                 R"(}, "frames": {"first": 0, "last": 1}})");
                const Run run =
                    RenderWith({scene.string(), "-o", (dir / ("m_#" + std::string(d.ext))).string(),
                                "--depth", d.bits, "--jobs", std::to_string(jobs), "--frames",
                                jobs == 1 ? "0" : "0-1", "--quiet", "--max-memory", "1T"});
                ok = ok && run.exitCode == 0;
                peak[k] = run.peakMiB;
            }
            const double pixels = double(sides[1]) * sides[1] - double(sides[0]) * sides[0];
            const double measured = (peak[1] - peak[0]) * 1024.0 * 1024.0 / pixels;
            const cli::MemoryPlan plan = cli::PlanMemory(
                largest, largest, d.depth, 0, cli::View{}, cli::RenderPath::kSmart,
                d.depth == cli::Depth::kFloat ? cli::FileFormat::kExr : cli::FileFormat::kPng);
            const double reckoned = double(plan.Need(jobs)) / (double(largest) * largest);
            std::printf(
                "  %2s bits, %d job%s  %6.1f bytes per pixel measured, %6.1f reckoned "
                "(%.2f)  peak %.0f MiB\n",
                d.bits, jobs, jobs == 1 ? " " : "s", measured, reckoned, measured / reckoned,
                peak[1]);
        }
    }
    return ok;
}

// Scenes of n masks, each animated, and a mask control with n keyframes:
// the time per key stays flat when every lookup is constant.
bool TimePerKey(const fs::path& dir) {
    std::printf(
        "\n--check of a scene with n masks of two keyframes and a mask control of n "
        "keyframes:\n");
    bool ok = true;
    double first = 0.0;
    for (int n : {25000, 50000, 100000, 200000}) {
        // Streamed to the file: a child's peak memory counts its parent's
        // at the time it was started, so this program stays small.
        const fs::path scene = dir / "keys.json";
        std::ofstream out(scene, std::ios::binary);
        out << R"({"layer": {"pattern": "ramp", "width": 16, "height": 8}, "masks": {)";
        for (int i = 0; i < n; ++i) {
            out << (i > 0 ? ", " : "") << "\"m" << i
                << R"(": {"keyframes": [{"frame": 0, "vertices": [[0, 0]]}, )"
                << R"({"frame": 9, "vertices": [[1, 1]]}]})";
        }
        out << R"(}, "controls": {"Region 1 Mask": {"keyframes": [)";
        for (int i = 0; i < n; ++i) {
            out << (i > 0 ? ", " : "") << R"({"frame": )" << i << R"(, "value": "m)" << n - 1 - i
                << "\"}";
        }
        out << "]}}}";
        out.close();
        const Run run = RenderWith({scene.string(), "-o", (dir / "k.png").string(), "--check"});
        ok = ok && run.exitCode == 0;
        const double perKey = run.seconds * 1e6 / n;
        if (first == 0.0) first = perKey;
        std::printf("  %7d masks  %6.2f s  %5.2f us per key (%.2f of the first)  peak %.0f MiB\n",
                    n, run.seconds, perKey, perKey / first, run.peakMiB);
    }
    return ok;
}

// Each refused with exit code 2, at a cost in proportion to its size.
bool Refusals(const fs::path& dir) {
    std::printf("\nRefusals of hostile inputs:\n");
    Write(dir / "deep.json", std::string(1 << 20, '['));
    std::string png =
        std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x04\0\0\0\x04\x08\x06\0\0\0", 29);
    png += std::string("\xa9\xf1\x9e\x7e", 4);  // the header's CRC
    png += std::string("\x7f\xff\xff\xfftEXtabc", 11);
    Write(dir / "forged.png", png);
    Write(dir / "forged.exr", std::string("\x76\x2f\x31\x01\x02\0\0\0a\0string\0\xff\xff\xff\x7f"
                                          "1234",
                                          25));
    Write(dir / "png.json", R"({"layer": "forged.png"})");
    Write(dir / "exr.json", R"({"layer": "forged.exr"})");
    Write(dir / "name.json", R"({"layer": {"pattern": "ramp"}, "controls": {")" +
                                 std::string(1 << 20, 'x') + R"(": 1}})");
    Write(dir / "frames.json",
          R"({"layer": {"pattern": "ramp"}, "frames": {"first": 0, "last": 3}})");
    std::string ranges = "0-1000000";
    for (int i = 1; i < 300; ++i) ranges += ",0-1000000";
    const struct {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"1 MiB of [", {(dir / "deep.json").string()}},
        {"PNG chunk claiming 2 GiB", {(dir / "png.json").string()}},
        {"OpenEXR attribute claiming 2 GiB", {(dir / "exr.json").string()}},
        {"1 MiB unknown control name", {(dir / "name.json").string()}},
        {"300 frame ranges of a million", {(dir / "frames.json").string(), "--frames", ranges}},
    };
    bool ok = true;
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", (dir / "r_#.png").string(), "--check"});
        const Run run = RenderWith(args);
        ok = ok && run.exitCode == 2;
        std::printf("  %-34s exit %d  %6.3f s  peak %.0f MiB\n", c.what, run.exitCode, run.seconds,
                    run.peakMiB);
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const corvane::bench::OneCaseArgs args =
        corvane::bench::ReadOneCaseArgs(argc, argv, "render_bounds_bench", "BM_RenderBounds", 4000);
    if (args.exitCode) return *args.exitCode;
    const long largest = args.largest;
    if (largest < 400 || largest > 30000) {
        std::fprintf(stderr, "render_bounds_bench: --largest takes 400 to 30000 pixels\n");
        return 2;
    }
    char pattern[] = "/tmp/corvane-bounds-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) {
        std::perror("render_bounds_bench: mkdtemp");
        return 1;
    }
    const fs::path dir(made);
    const bool memory = MemoryPerPixel(dir, int(largest));
    const bool keys = TimePerKey(dir);
    const bool refusals = Refusals(dir);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return memory && keys && refusals ? 0 : 1;
}
