#include "Session.h"

#include <hostsim/hostsim.h>

#include <cmath>
#include <vector>

#include "Errors.h"

namespace corvane::cli {

namespace {

std::vector<PF_PathVertex> HostVertices(const std::vector<MaskVertex>& vertices) {
    std::vector<PF_PathVertex> out;
    for (const auto& v : vertices) {
        out.push_back({v.position.x, v.position.y, v.tangentIn.x, v.tangentIn.y, v.tangentOut.x,
                       v.tangentOut.y});
    }
    return out;
}

// A time step and scale that land every frame on a whole number: 100 per
// frame for rates in hundredths, otherwise 1001, which holds the NTSC family
// (29.97 is 30000/1001) exactly and any other rate to within 0.0005 fps.
// Rates from 0.01 up (the scene's minimum) give a scale of at least 1.
void SetFrameRate(hostsim::HostOptions& options, double fps) {
    const double hundredths = fps * 100.0;
    const long step = std::fabs(hundredths - std::round(hundredths)) < 0.1 ? 100L : 1001L;
    options.timeStep = static_cast<A_long>(step);
    options.timeScale = static_cast<A_u_long>(std::lround(fps * static_cast<double>(step)));
}

std::string Describe(const hostsim::CommandResult& result) {
    std::string text = "error " + std::to_string(result.err);
    if (!result.Message().empty()) text += ": " + result.Message();
    return text;
}

}  // namespace

Session::Session(const std::string& modulePath) {
    hostsim::HostOptions options;
    options.throwOnImbalance = false;
    options.keepLog = false;
    host_ = std::make_unique<hostsim::Host>(options);
    modulePath_ = modulePath.empty() ? hostsim::DefaultModulePath() : modulePath;
    const std::string& path = modulePath_;
    if (path.empty()) {
        throw RenderError("no effect module: give one with --module PATH");
    }
    try {
        host_->Load(path);
    } catch (const std::exception& e) {
        throw RenderError(e.what());  // names the module's path
    }
    const hostsim::CommandResult setup = host_->GlobalSetup();
    if (setup.err != PF_Err_NONE) {
        throw RenderError("the effect failed to set up (" + Describe(setup) + ")");
    }
    const hostsim::CommandResult params = host_->ParamsSetup();
    if (params.err != PF_Err_NONE) {
        throw RenderError("the effect failed to declare its controls (" + Describe(params) + ")");
    }
    std::vector<PF_ParamDef> defs;
    for (int i = 0; i < host_->NumParams(); ++i) defs.push_back(host_->Def(i));
    catalog_ = std::make_unique<ControlCatalog>(defs);
}

Session::~Session() = default;

void Session::ApplyScene(const Scene& scene, const std::string& label) {
    const std::vector<ResolvedControl> controls = catalog_->Resolve(scene, label);
    SetFrameRate(host_->Options(), scene.fps);
    host_->Options().totalFrames = scene.lastFrame + 1;
    for (const SceneMask& mask : scene.masks) {
        const PF_PathID id =
            host_->AddMask(mask.name, HostVertices(mask.keys.front().vertices), mask.closed);
        if (mask.keys.size() > 1) {
            for (const MaskKey& key : mask.keys) {
                host_->SetMaskKeyframe(id, host_->FrameTime(key.frame), HostVertices(key.vertices));
            }
        }
    }
    // Masks first, each reported as a change so the effect can follow it.
    for (const ResolvedControl& control : controls) {
        if (control.info->kind != ControlKind::kPath) continue;
        Apply(control);
        const A_long time = host_->FrameTime(control.keys.front().frame);
        const hostsim::CommandResult changed = host_->UserChangedParam(control.info->index, time);
        if (changed.err != PF_Err_NONE) {
            throw RenderError("the effect refused the change of \"" + control.info->qualified +
                              "\" (" + Describe(changed) + ")");
        }
    }
    for (const ResolvedControl& control : controls) {
        if (control.info->kind != ControlKind::kPath) Apply(control);
    }
}

void Session::Apply(const ResolvedControl& control) {
    const auto value = [this](const ControlValue& v) {
        if (const auto* popup = std::get_if<PopupValue>(&v)) {
            return hostsim::ParamValue::Popup(popup->choice);
        }
        if (const auto* box = std::get_if<bool>(&v)) {
            return hostsim::ParamValue::Checkbox(*box ? 1 : 0);
        }
        if (const auto* point = std::get_if<PointValue>(&v)) {
            return hostsim::ParamValue::Point(point->x, point->y);
        }
        if (const auto* number = std::get_if<double>(&v)) {
            return hostsim::ParamValue::Float(*number);
        }
        const auto& mask = std::get<MaskRef>(v);
        return hostsim::ParamValue::Path(mask.mask.empty() ? 0 : host_->MaskId(mask.mask));
    };
    const int index = control.info->index;
    if (!control.animated) {
        host_->SetValue(index, value(control.keys.front().value));
        return;
    }
    for (const ResolvedKey& key : control.keys) {
        host_->SetKeyframe(index, host_->FrameTime(key.frame), value(key.value));
    }
}

void Session::SetControl(const std::string& name, const ControlValue& value) {
    const ControlInfo& info = catalog_->Find(name, "control");
    ResolvedControl control{&info, false, {{0, value}}};
    Apply(control);
}

const hostsim::Frame& Session::Layer() const {
    return host_->Layer();
}

void Session::SetLayer(hostsim::Frame layer) {
    host_->SetLayer(std::move(layer));
}

Image Session::Render(int frameNumber, RenderPath path) const {
    const hostsim::Frame& layer = host_->Layer();
    hostsim::Frame output(layer.width(), layer.height(), layer.depth());
    const A_long time = host_->FrameTime(frameNumber);
    hostsim::CommandResult result;
    if (path == RenderPath::kLegacy) {
        result = host_->Render(time, output);
    } else {
        hostsim::SmartPairResult pair = host_->SmartRenderPair(time, output);
        result = pair.rendered ? pair.render : pair.pre;
    }
    if (result.err != PF_Err_NONE) {
        throw RenderError("the effect failed to render frame " + std::to_string(frameNumber) +
                          " (" + Describe(result) + ")");
    }
    return ToImage(output);
}

}  // namespace corvane::cli
