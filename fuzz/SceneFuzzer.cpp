// What corvane-render reads from the user: a scene file (JSON) and a layer
// picture (PNG or OpenEXR, told apart by their first bytes as the reader
// does). A bad input must end in InputError and nothing else; a scene that is
// accepted is checked against the module's controls, applied to a host and
// rendered on both paths, which must agree.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "Errors.h"
#include "FuzzSupport.h"
#include "ImageIO.h"
#include "Pattern.h"
#include "Scene.h"
#include "Session.h"

namespace {

using corvane::fuzz::Check;
using corvane::fuzz::Fail;
namespace cli = corvane::cli;

// Layers of accepted scenes are cut to this size, for speed.
constexpr int kLargestSide = 48;
constexpr std::size_t kSmartVertexLimit = 1024;

// One session for the catalog of controls; it also keeps the module loaded.
std::unique_ptr<cli::Session> g_catalogSession;

bool StartsWith(const std::uint8_t* data, std::size_t size, const char* magic, std::size_t n) {
    return size >= n && std::memcmp(data, magic, n) == 0;
}

// The bytes as a file the reader opens by name, kept in memory.
void ReadPicture(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("corvane-fuzz-picture", 0);
    Check(fd >= 0, "memfd_create failed");
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        Check(n > 0, "writing the picture to memory failed");
        written += std::size_t(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    try {
        const hostsim::Frame frame = cli::ReadLayer(path, [](cli::Depth own) { return own; });
        Check(frame.width() > 0 && frame.height() > 0, "a picture read with no pixels");
        Check(frame.width() <= cli::kMaxLayerSide && frame.height() <= cli::kMaxLayerSide,
              "a picture read beyond the size limit");
        // Back to the renderer's terms and on to the other depths, as a run does.
        const cli::Image image = cli::ToImage(frame);
        for (cli::Depth d : {cli::Depth::k8, cli::Depth::k16, cli::Depth::kFloat}) {
            cli::ToFrame(image, d);
        }
    } catch (const cli::InputError&) {
        // The expected way to refuse a bad picture.
    }
    ::close(fd);
}

void LoadScene(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    cli::Scene scene;
    try {
        scene = cli::ParseScene(text, "/nonexistent", "scene.json");
        g_catalogSession->Catalog().Resolve(scene, "scene.json");
    } catch (const cli::InputError& e) {
        Check(std::strlen(e.what()) > 0, "an input error without a message");
        return;
    }
    // Accepted: a host with the scene's masks and controls over a small
    // generated layer, one frame on each path.
    cli::Session session("");
    const std::string pattern = scene.layer.pattern.empty() ? "ramp" : scene.layer.pattern;
    const int w = std::clamp(scene.layer.width, 1, kLargestSide);
    const int h = std::clamp(scene.layer.height, 1, kLargestSide);
    session.SetLayer(
        cli::ToFrame(cli::MakePattern(pattern, w, h), static_cast<cli::Depth>(8 << (size % 3))));
    try {
        session.ApplyScene(scene, "scene.json");
    } catch (const cli::InputError& e) {
        Fail(std::string("a resolved scene refused when applied: ") + e.what());
    } catch (const cli::RenderError&) {
        return;  // the effect refused a change; corvane-render reports it
    }
    std::size_t most = 0;
    for (const cli::SceneMask& m : scene.masks) {
        for (const cli::MaskKey& k : m.keys) most = std::max(most, k.vertices.size());
    }
    const hostsim::Frame smart = session.Render(scene.firstFrame, cli::RenderPath::kSmart);
    const hostsim::Frame legacy = session.Render(scene.firstFrame, cli::RenderPath::kLegacy);
    if (most <= kSmartVertexLimit) {
        Check(smart.SamePixels(legacy), "legacy and smart paths differ on an accepted scene");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_catalogSession = std::make_unique<cli::Session>("");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (StartsWith(data, size, "\x89PNG\r\n\x1a\n", 8) ||
        StartsWith(data, size, "\x76\x2f\x31\x01", 4)) {
        ReadPicture(data, size);
    } else {
        LoadScene(data, size);
    }
    return 0;
}
