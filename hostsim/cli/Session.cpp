/*
 * Drives one effect module inside the headless host, from loading it to handing back finished
 * frames. The constructor sets the module up and builds the catalogue of its controls, which
 * ApplyScene and SetControl use to turn names into host parameter indexes. Layer, masks, keyframes
 * and frame rate live in the host; the view is kept here as well, so that Render can work out
 * which rectangle to ask for. The layer has to be in place before SetView, which measures a
 * request against it.
 */
#include "Session.h"

#include <hostsim/hostsim.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "Errors.h"

namespace corvane::cli {

namespace {

// The braces fill PF_PathVertex by position, so the order point, incoming tangent, outgoing
// tangent must follow the struct's fields.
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

A_long Width(const PF_LRect& r) {
    return r.right - r.left;
}
A_long Height(const PF_LRect& r) {
    return r.bottom - r.top;
}
bool SameRect(const PF_LRect& a, const PF_LRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Copies the pixels of `src`, which holds layer rectangle `srcArea`, that lie
// within `dstArea` into `dst`, which holds that rectangle.
void PlaceFrame(const hostsim::Frame& src, const PF_LRect& srcArea, hostsim::Frame& dst,
                const PF_LRect& dstArea) {
    // The overlap of both rectangles, in layer coordinates. The source's far edges come from the
    // frame's real size, because Render clamps an inverted rectangle to an empty frame. A source
    // 50 wide starting at 10 and a target from 0 to 40 share columns 10 to 39.
    const A_long left = std::max(srcArea.left, dstArea.left);
    const A_long right = std::min(srcArea.left + src.width(), dstArea.right);
    const A_long top = std::max(srcArea.top, dstArea.top);
    const A_long bottom = std::min(srcArea.top + src.height(), dstArea.bottom);
    // A negative width would become a huge size_t below. An empty height needs no test, as the
    // loop then never runs.
    if (right <= left) return;
    const std::size_t bytes = static_cast<std::size_t>(right - left) * src.PixelSize();
    for (A_long y = top; y < bottom; ++y) {
        // Signed offsets, because rowbytes is negative in a bottom-up frame. Both frames must have
        // the same depth, since the byte count comes from the source alone.
        const auto* from = reinterpret_cast<const char*>(src.World()->data) +
                           std::ptrdiff_t{y - srcArea.top} * src.rowbytes() +
                           std::ptrdiff_t{left - srcArea.left} * std::ptrdiff_t(src.PixelSize());
        auto* to = reinterpret_cast<char*>(dst.World()->data) +
                   std::ptrdiff_t{y - dstArea.top} * dst.rowbytes() +
                   std::ptrdiff_t{left - dstArea.left} * std::ptrdiff_t(dst.PixelSize());
        std::memcpy(to, from, bytes);
    }
}

// The module to load when none is named: $CORVANE_MODULE, else the one
// installed beside the program (PREFIX/lib/corvane/ for PREFIX/bin/), else
// the one built with it.
std::string DefaultModule() {
    if (const char* env = std::getenv("CORVANE_MODULE"); env != nullptr && *env != '\0') {
        return env;
    }
    const std::filesystem::path built = hostsim::DefaultModulePath();
    std::error_code ec;
    // With an error code passed, a failed read does not throw; the installed copy is then skipped.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && !built.empty()) {
        // Two steps up drop the program's name and its folder, so /usr/bin/corvane-render leads to
        // /usr/lib/corvane/.
        const auto installed =
            program.parent_path().parent_path() / "lib" / "corvane" / built.filename();
        if (std::filesystem::is_regular_file(installed, ec)) return installed.string();
    }
    return built.string();
}

std::string Describe(const hostsim::CommandResult& result) {
    std::string text = "error " + std::to_string(result.err);
    if (!result.Message().empty()) text += ": " + result.Message();
    return text;
}

}  // namespace

Session::Session(const std::string& modulePath, bool premiere) {
    hostsim::HostOptions options =
        premiere ? hostsim::HostOptions::PremierePro() : hostsim::HostOptions{};
    // An unbalanced ledger then does not throw from a command; the err codes checked here decide
    // what counts as failure.
    options.throwOnImbalance = false;
    // A record of every callback would grow with each frame rendered.
    options.keepLog = false;
    host_ = std::make_unique<hostsim::Host>(options);
    modulePath_ = modulePath.empty() ? DefaultModule() : modulePath;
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
    // Only complete once ParamsSetup has run, and gathered in host index order with the input
    // layer at 0.
    std::vector<PF_ParamDef> defs;
    for (int i = 0; i < host_->NumParams(); ++i) defs.push_back(host_->Def(i));
    catalog_ = std::make_unique<ControlCatalog>(defs);
}

// Defined here because the header only forward declares Host, and unique_ptr cannot delete an
// incomplete type.
Session::~Session() = default;

void Session::ApplyScene(const Scene& scene, const std::string& label) {
    // Resolved before the host is touched, so a bad control throws with the host unchanged.
    const std::vector<ResolvedControl> controls = catalog_->Resolve(scene, label);
    // Must precede the FrameTime calls below, which multiply by the time step set here.
    SetFrameRate(host_->Options(), scene.fps);
    // Frames count from 0, so a last frame of 47 makes 48 frames.
    host_->Options().totalFrames = scene.lastFrame + 1;
    for (const SceneMask& mask : scene.masks) {
        const PF_PathID id =
            host_->AddMask(mask.name, HostVertices(mask.keys.front().vertices), mask.closed);
        if (mask.add) host_->SetMaskMode(id, hostsim::MaskMode::kAdd);
        // Apply looks masks up here by name, so every mask must be entered before the first path
        // control is applied.
        maskIds_.emplace(mask.name, id);
        // A single key needs no keyframe: the vertices given to AddMask hold for all times.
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
        // The value is already set, as the host requires, and parameters the effect flags as
        // changed are written back into the host.
        const hostsim::CommandResult changed = host_->UserChangedParam(control.info->index, time);
        if (changed.err != PF_Err_NONE) {
            throw RenderError("the effect refused the change of \"" + control.info->qualified +
                              "\" (" + Describe(changed) + ")");
        }
    }
    // Runs second so that the scene's own values replace those the effect wrote in response to the
    // masks.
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
        // An empty name means no mask, which the host knows as id 0; a name missing from maskIds_
        // makes at() throw.
        return hostsim::ParamValue::Path(mask.mask.empty() ? 0 : maskIds_.at(mask.mask));
    };
    const int index = control.info->index;
    if (!control.animated) {
        // Also drops any keyframes the parameter had, so SetControl can override an animated
        // control.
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

void Session::SetView(const View& view) {
    const hostsim::Frame& layer = host_->Layer();
    // Called only for its checks: a bad request throws before the host or view_ changes.
    if (view.request) ScaledRequest(*view.request, view.downsample, layer.width(), layer.height());
    host_->SetDownsample(view.downsample);
    host_->SetField(view.field);
    view_ = view;
}

PF_LRect Session::RenderedArea() const {
    const hostsim::Frame& layer = host_->Layer();
    // LayerBounds already allows for the downsample factor, whereas ScaledRequest takes the
    // full-resolution size and scales the request itself.
    if (!view_.request) return host_->LayerBounds();
    return ScaledRequest(*view_.request, view_.downsample, layer.width(), layer.height());
}

hostsim::Frame Session::Render(int frameNumber, RenderPath path) const {
    const Depth depth = host_->Layer().depth();
    const PF_LRect area = RenderedArea();
    const A_long time = host_->FrameTime(frameNumber);
    hostsim::CommandResult result;
    // The written frame holds the area asked for; what the effect leaves out
    // of it (a smaller result rectangle) is transparent. The effect renders
    // straight into it when it renders just that area, as it mostly does:
    // a second frame only when the rectangles differ.
    hostsim::Frame written(Width(area), Height(area), depth);
    const auto renderInto = [&](const PF_LRect& rendered, const auto& render) {
        if (SameRect(rendered, area)) {
            result = render(written);
            return;
        }
        // The effect chooses this rectangle, which may be empty or inverted; clamping keeps the
        // frame's size from going negative.
        hostsim::Frame output(std::max(Width(rendered), A_long{0}),
                              std::max(Height(rendered), A_long{0}), depth);
        result = render(output);
        PlaceFrame(output, rendered, written, area);
    };
    if (path == RenderPath::kLegacy) {
        // The legacy command always renders the whole layer.
        renderInto(host_->LayerBounds(),
                   [&](hostsim::Frame& output) { return host_->Render(time, output); });
    } else {
        hostsim::PreRender pre = host_->SmartPreRender(time, {.rect = area});
        result = pre.result;
        if (result.err == PF_Err_NONE) {
            renderInto(pre.output.result_rect,
                       [&](hostsim::Frame& output) { return host_->SmartRender(pre, output); });
        } else {
            pre.Abandon();  // the host sends no smart render after a failed pre-render
        }
    }
    // One check serves both paths; after a failed pre-render, result still holds that command's
    // error.
    if (result.err != PF_Err_NONE) {
        throw RenderError("the effect failed to render frame " + std::to_string(frameNumber) +
                          " (" + Describe(result) + ")");
    }
    return written;
}

}  // namespace corvane::cli
