// module-probe: loads the effect module through hostsim, like the host, and
// prints what it says about itself or hashes of the frames it renders from a
// fixed set of scenes. The same program is built for Linux and for Windows, so
// comparing the two outputs shows the two modules behave alike.
//
//   module-probe describe [MODULE]   description callback and global setup
//   module-probe scenes [MODULE]     one line per scene, depth and render path
//
// Exit status 0 when every command succeeded with a balanced ledger, 1 otherwise.
#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "hostsim/hostsim.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using hostsim::Depth;
using hostsim::Frame;
using hostsim::Host;
using hostsim::ParamValue;
using hostsim::Vertices;

// Whether the module exports a function under `name`, asked of the platform's
// loader directly rather than through hostsim's fixed names.
bool ExportsName(const std::string& path, const std::string& name) {
#if defined(_WIN32)
    HMODULE h = LoadLibraryA(path.c_str());
    if (!h) return false;
    const bool found = GetProcAddress(h, name.c_str()) != nullptr;
    FreeLibrary(h);
#else
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) return false;
    const bool found = dlsym(h, name.c_str()) != nullptr;
    dlclose(h);
#endif
    return found;
}

int Describe(const std::string& module) {
    Host host;
    host.Load(module);
    const hostsim::Description d = host.Describe();
    const hostsim::CommandResult setup = host.GlobalSetup();
    std::printf("description_err=%d\n", static_cast<int>(d.err));
    std::printf("description_calls=%d\n", d.calls);
    std::printf("name=%s\n", d.name.c_str());
    std::printf("match_name=%s\n", d.matchName.c_str());
    std::printf("category=%s\n", d.category.c_str());
    std::printf("entry_point=%s\n", d.entryPoint.c_str());
    std::printf("entry_point_found=%d\n", ExportsName(host.ModulePath(), d.entryPoint) ? 1 : 0);
    std::printf("kind=0x%08x\n", static_cast<unsigned>(d.kind));
    std::printf("api_version=%d.%d\n", static_cast<int>(d.version), static_cast<int>(d.subversion));
    std::printf("reserved_info=%d\n", static_cast<int>(d.reservedInfo));
    std::printf("support_url=%s\n", d.supportUrl.c_str());
    std::printf("global_setup_err=%d\n", static_cast<int>(setup.err));
    std::printf("my_version=0x%08x\n", static_cast<unsigned>(setup.out.my_version));
    std::printf("out_flags=0x%08x\n", static_cast<unsigned>(setup.out.out_flags));
    std::printf("out_flags2=0x%08x\n", static_cast<unsigned>(setup.out.out_flags2));
    return d.err == PF_Err_NONE && d.calls == 1 && setup.err == PF_Err_NONE ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Scenes

// n vertices (a multiple of 4) around a centre, alternating between two
// radii; tangents set, which the module ignores. Built from the rational
// parametrisation of the circle and exact quarter turns, not from the C
// library's sine and cosine, so both platforms get the same vertices.
std::vector<PF_PathVertex> Star(int n, double cx, double cy, double r1, double r2) {
    std::vector<PF_PathVertex> v;
    const int quarter = n / 4;
    for (int q = 0; q < 4; ++q) {
        for (int k = 0; k < quarter; ++k) {
            const double t = static_cast<double>(k) / quarter;
            double c = (1 - t * t) / (1 + t * t), s = 2 * t / (1 + t * t);
            for (int turn = 0; turn < q; ++turn) {
                const double c0 = c;
                c = -s;
                s = c0;
            }
            const double r = (q * quarter + k) % 2 ? r2 : r1;
            v.push_back(PF_PathVertex{cx + r * c, cy + r * s, 3, -2, -3, 2});
        }
    }
    return v;
}

struct Region {
    int number;
    std::vector<PF_PathVertex> mask;
    double posX, posY, anchorX, anchorY;
    bool link;
    double scale, scaleX, scaleY, rotation, opacity;
    // A second keyframe at frame 8 for position and rotation (frame 0 holds
    // the values above); the scene renders between the two.
    bool animated = false;
    double posX2 = 0, posY2 = 0, rotation2 = 0;
};

struct Scene {
    const char* name;
    int compositeMode;  // 1 over, 2 cut, 3 regions only
    int quality;        // 1 draft, 2 normal, 3 high
    int frame;
    std::vector<Region> regions;
};

// Moves, turns, scales and fades, with outlines from a triangle to 700
// vertices: the sampling, blending and edge decisions all take part.
std::vector<Scene> Scenes() {
    const double w = 97, h = 61;
    return {
        {"over-draft",
         1,
         1,
         0,
         {{1, Vertices({{10, 8}, {50, 12}, {44, 50}, {6, 40}}), 12.5, -7.25, 28, 30, true, 80, 0, 0,
           17, 70}}},
        {"cut-normal",
         2,
         2,
         0,
         {{1, Star(64, 30, 30, 22, 11), 25.3, 4.9, 30, 30, false, 0, 120, 65, -33, 100},
          {2, Vertices({{60, 5}, {92, 20}, {70, 55}}), -31, 2.5, 74, 27, true, 110, 0, 0, 250,
           55}}},
        {"only-high",
         3,
         3,
         0,
         {{3, Star(700, w / 2, h / 2, 28, 24), 3.75, -2.5, w / 2, h / 2, true, 150, 0, 0, 200,
           90}}},
        // Quarter turns: exact in degrees, but their sines and cosines in
        // radians are not, and pixel centres land right on sampling edges.
        {"turns-draft",
         1,
         1,
         0,
         {{1, Vertices({{4, 4}, {30, 4}, {30, 24}, {4, 24}}), 0, 30, 17, 14, true, 100, 0, 0, 90,
           100},
          {2, Vertices({{40, 6}, {70, 6}, {70, 30}, {40, 30}}), 5, 25, 55, 18, true, 100, 0, 0, 180,
           100},
          {3, Star(16, 80, 40, 14, 9), -20, 5, 80, 40, true, 100, 0, 0, -270, 100}}},
        {"turns-high",
         2,
         3,
         0,
         {{1, Vertices({{4, 4}, {30, 4}, {30, 24}, {4, 24}}), 0, 30, 17, 14, true, 100, 0, 0, 90,
           100},
          {2, Vertices({{40, 6}, {70, 6}, {70, 30}, {40, 30}}), 5, 25, 55, 18, true, 100, 0, 0, 180,
           100},
          {3, Star(16, 80, 40, 14, 9), -20, 5, 80, 40, true, 100, 0, 0, 360, 100}}},
        // Angles at which the two platforms' C libraries give sines or
        // cosines one unit in the last place apart.
        {"libm-angles",
         1,
         3,
         0,
         {{4, Star(40, 25, 20, 18, 12), 2.5, 1.5, 25, 20, true, 100, 0, 0, 77.15, 100},
          {5, Vertices({{50, 5}, {95, 8}, {90, 40}, {55, 35}}), -3, 12, 72, 22, false, 0, 95, 105,
           150.95, 80},
          {6, Star(24, 30, 45, 14, 8), 40, -6, 30, 45, true, 120, 0, 0, 212.3, 100},
          {8, Vertices({{5, 30}, {45, 58}, {10, 60}}), 44, -20, 20, 50, true, 90, 0, 0, 303.7,
           65}}},
        {"animated-over",
         1,
         2,
         5,
         {{2, Vertices({{20, 10}, {80, 14}, {60, 50}}), 0, 0, 50, 25, false, 0, 90, 130, 0, 85,
           true, 15.5, -9, 75},
          {7, Star(12, 70, 40, 15, 6), -40, -20, 70, 40, true, 60, 0, 0, -140, 100}}},
    };
}

std::string Formatted(const char* format, int region) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, region);
    return buf;
}

void SetUpScene(Host& host, const Scene& scene) {
    host.SetValue("Composite Mode", ParamValue::Popup(scene.compositeMode));
    host.SetValue("Quality", ParamValue::Popup(scene.quality));
    for (int r = 1; r <= 8; ++r)
        host.SetValue(Formatted("Enable Region %d", r), ParamValue::Checkbox(0));
    for (const Region& g : scene.regions) {
        const int n = g.number;
        auto name = [n](const char* format) { return Formatted(format, n); };
        const PF_PathID id = host.AddMask("Mask " + std::to_string(n), g.mask);
        host.SetValue(name("Enable Region %d"), ParamValue::Checkbox(1));
        host.SetValue(name("Region %d Mask"), ParamValue::Path(id));
        host.SetValue(name("Region %d Anchor"), ParamValue::Point(g.anchorX, g.anchorY));
        host.SetValue(name("Region %d/Link Scale X/Y"), ParamValue::Checkbox(g.link ? 1 : 0));
        host.SetValue(name("Region %d Scale"), ParamValue::Float(g.scale));
        host.SetValue(name("Region %d Scale X"), ParamValue::Float(g.scaleX));
        host.SetValue(name("Region %d Scale Y"), ParamValue::Float(g.scaleY));
        host.SetValue(name("Region %d Opacity"), ParamValue::Float(g.opacity));
        if (g.animated) {
            host.SetKeyframe(name("Region %d Position"), 0, ParamValue::Point(g.posX, g.posY));
            host.SetKeyframe(name("Region %d Position"), host.FrameTime(8),
                             ParamValue::Point(g.posX2, g.posY2));
            host.SetKeyframe(name("Region %d Rotation"), 0, ParamValue::Float(g.rotation));
            host.SetKeyframe(name("Region %d Rotation"), host.FrameTime(8),
                             ParamValue::Float(g.rotation2));
        } else {
            host.SetValue(name("Region %d Position"), ParamValue::Point(g.posX, g.posY));
            host.SetValue(name("Region %d Rotation"), ParamValue::Float(g.rotation));
        }
    }
}

// FNV-1a over the pixels, row by row, padding left out.
std::uint64_t Hash(const Frame& f) {
    std::uint64_t h = 1469598103934665603ull;
    const PF_LayerDef* world = f.World();
    const std::size_t rowBytes = static_cast<std::size_t>(f.width()) * f.PixelSize();
    for (A_long y = 0; y < f.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(world->data) +
                          static_cast<std::ptrdiff_t>(y) * world->rowbytes;
        for (std::size_t i = 0; i < rowBytes; ++i) h = (h ^ row[i]) * 1099511628211ull;
    }
    return h;
}

const char* DepthName(Depth d) {
    switch (d) {
        case Depth::k8:
            return "8";
        case Depth::k16:
            return "16";
        case Depth::kFloat:
            return "32";
    }
    return "?";
}

int RunScenes(const std::string& module) {
    int failures = 0;
    for (const Scene& scene : Scenes()) {
        Host host;
        host.Load(module);
        host.GlobalSetup();
        host.ParamsSetup();
        SetUpScene(host, scene);
        const A_long time = host.FrameTime(scene.frame);
        for (Depth depth : {Depth::k8, Depth::k16, Depth::kFloat}) {
            Frame layer(97, 61, depth);
            layer.FillPattern(7);
            host.SetLayer(layer);
            for (bool smart : {false, true}) {
                Frame out(97, 61, depth);
                PF_Err err = PF_Err_NONE;
                if (smart) {
                    const hostsim::SmartPairResult r = host.SmartRenderPair(time, out);
                    err = r.rendered ? r.render.err : r.pre.err;
                } else {
                    err = host.Render(time, out).err;
                }
                if (err) ++failures;
                std::printf("scene=%s depth=%s path=%s err=%d changed=%d hash=%016llx\n",
                            scene.name, DepthName(depth), smart ? "smart" : "legacy",
                            static_cast<int>(err), out.SamePixels(layer) ? 0 : 1,
                            static_cast<unsigned long long>(Hash(out)));
            }
        }
        if (!host.LedgerBalanced()) {
            std::fprintf(stderr, "%s: %s\n", scene.name, host.LedgerReport().c_str());
            ++failures;
        }
    }
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    const std::string module = argc > 2 ? argv[2] : "";
    try {
        if (what == "describe") return Describe(module);
        if (what == "scenes") return RunScenes(module);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "module-probe: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: module-probe describe|scenes [MODULE]\n");
    return 2;
}
