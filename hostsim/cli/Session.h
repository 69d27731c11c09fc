// The effect loaded in the headless host, with a scene's layer, masks and
// controls in place, rendering frames on any number of threads.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "Controls.h"
#include "Image.h"
#include "Scene.h"
#include "View.h"

namespace hostsim {
class Host;
}

namespace corvane::cli {

enum class RenderPath { kSmart, kLegacy };

class Session {
  public:
    // Loads the module ("" for the one built beside this program), sets it up
    // and learns its controls. Throws RenderError when that fails.
    // With `premiere`, the host is Premiere Pro (no AEGP suites, legacy
    // renders of 8-bit frames only).
    explicit Session(const std::string& modulePath, bool premiere = false);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const ControlCatalog& Catalog() const { return *catalog_; }
    // The host, for reading what it holds (values and masks at a time).
    const hostsim::Host& Host() const { return *host_; }
    // The layer being rendered.
    const hostsim::Frame& Layer() const;
    // The module file loaded.
    const std::string& ModulePath() const { return modulePath_; }

    // Checks the scene's controls against the module's (InputError with the
    // place of the first bad one), then hands the frame rate, the masks and
    // the controls to the host. Masks are chosen first, as a user would in
    // the panel, so the effect puts each region's anchor at its mask's centre;
    // an anchor the scene gives wins.
    void ApplyScene(const Scene& scene, const std::string& label);

    // Sets one control to a value for every frame (no keyframes).
    void SetControl(const std::string& name, const ControlValue& value);

    // The layer for every frame, rendered at its depth.
    void SetLayer(hostsim::Frame layer);

    // The resolution and the part of the layer to render from now on; checks
    // the request against the layer (InputError).
    void SetView(const View& view);

    // The size of a rendered frame: the layer's, or the request's, at the
    // view's resolution.
    PF_LRect RenderedArea() const;

    // Renders one frame of the scene, at the layer's depth; safe on several
    // threads at once. Throws RenderError when the effect reports an error.
    hostsim::Frame Render(int frame, RenderPath path) const;

  private:
    void Apply(const ResolvedControl& control);

    std::unique_ptr<hostsim::Host> host_;
    std::unique_ptr<ControlCatalog> catalog_;
    std::string modulePath_;
    std::unordered_map<std::string, PF_PathID> maskIds_;  // the scene's masks in the host
    View view_;
};

}  // namespace corvane::cli
