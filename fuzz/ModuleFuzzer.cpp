// The module, driven by hostsim, through a whole run of the host decoded
// from the input: the host's answers (application, plug-in ID, basic suite),
// a layer of any size, depth and row layout, masks of 0 to thousands of
// vertices with NaN, infinite and huge coordinates, then a sequence of
// commands in any order: any value or keyframe of any control, user changes,
// panel updates, legacy and smart renders into frames of any size, refusals
// of any callback, missing suites, odd checkout results, raw commands with
// missing records.
//
// Checked after every command: the ledger balances, nothing was written into
// a row's padding, the error is one the module can give (while nothing is
// refused, none at all for the commands a host sends in order), and whenever
// the run allows, the legacy and the smart path draw the same bytes.
//
// The module's code is linked into this program and handed to hostsim in place
// of a loaded file: its one process-wide value, the AEGP plug-in ID kept from
// the first global setup, is cleared before each input, so every run starts
// as a freshly loaded module in a fresh host would (a loaded module keeps the
// ID of the first host for good, and a second host never registered it).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "host/GlobalState.h"
#include "hostsim/hostsim.h"

extern "C" PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                             PF_ParamDef* params[], PF_LayerDef* output, void* extra);
extern "C" PF_Err PluginDataEntryFunction2(PF_PluginDataPtr inPtr,
                                           PF_PluginDataCB2 inPluginDataCallBackPtr,
                                           SPBasicSuite* inSPBasicSuitePtr, const char* inHostName,
                                           const char* inHostVersion);

namespace {

using corvane::fuzz::Check;
using corvane::fuzz::Fail;
using corvane::fuzz::Number;
using hostsim::Call;
using hostsim::CommandResult;
using hostsim::Depth;
using hostsim::Frame;
using hostsim::Host;
using hostsim::ParamValue;

// The smart path keeps this many vertices of an outline; the legacy path all.
constexpr std::size_t kSmartVertexLimit = 1024;
constexpr int kMostCommands = 30;
constexpr A_long kLargestSide = 40;

const char* const kSuites[] = {
    "PF World Suite",          "PF Handle Suite",       "PF Param Utils Suite",
    "PF Path Query Suite",     "PF Path Data Suite",    "AEGP Utility Suite",
    "AEGP PF Interface Suite", "AEGP Stream Suite",     "AEGP Dynamic Stream Suite",
    "AEGP Effect Suite",       "PF Pixel Format Suite", "PF Iterate8 Suite",
};

constexpr PF_Err kInjectedErrors[] = {
    PF_Err_INTERNAL_STRUCT_DAMAGED, PF_Err_OUT_OF_MEMORY, PF_Err_BAD_CALLBACK_PARAM, 13, -1, 7};

// What the module may answer: success, its own three codes, or an error a
// callback gave it.
bool KnownError(PF_Err err) {
    if (err == PF_Err_NONE || err == PF_Err_OUT_OF_MEMORY || err == PF_Err_BAD_CALLBACK_PARAM ||
        err == 13)
        return true;
    return std::find(std::begin(kInjectedErrors), std::end(kInjectedErrors), err) !=
           std::end(kInjectedErrors);
}

Depth PickDepth(FuzzedDataProvider& in) {
    constexpr Depth kDepths[] = {Depth::k8, Depth::k16, Depth::kFloat};
    return kDepths[in.ConsumeIntegralInRange(0, 2)];
}

std::size_t ChannelSize(Depth depth) {
    return depth == Depth::k8 ? 1 : depth == Depth::k16 ? 2 : 4;
}

// A frame of any size up to kLargestSide (now and then a wide one), rows
// padded by whole channels or not, top-down or bottom-up.
Frame MakeFrame(FuzzedDataProvider& in, Depth depth) {
    A_long w = in.ConsumeIntegralInRange<A_long>(0, kLargestSide);
    A_long h = in.ConsumeIntegralInRange<A_long>(0, kLargestSide);
    if (in.ConsumeIntegralInRange(0, 15) == 0) {
        w = in.ConsumeIntegralInRange<A_long>(0, 300);
        h = in.ConsumeIntegralInRange<A_long>(0, 3);
    }
    const A_long pad =
        in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<A_long>(1, 5) * A_long(ChannelSize(depth));
    return Frame(w, h, depth, pad, in.ConsumeBool());
}

// Pixels from a pattern, some overwritten with extreme channel values: 16-bit
// above full scale, float out of range, infinite or NaN.
void Paint(FuzzedDataProvider& in, Frame& f) {
    f.FillPattern(in.ConsumeIntegral<std::uint32_t>());
    if (f.width() == 0 || f.height() == 0) return;
    const int extremes = in.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < extremes; ++i) {
        const A_long x = in.ConsumeIntegralInRange<A_long>(0, f.width() - 1);
        const A_long y = in.ConsumeIntegralInRange<A_long>(0, f.height() - 1);
        switch (f.depth()) {
            case Depth::k8: {
                auto& p = f.At<PF_Pixel>(x, y);
                p.alpha = in.ConsumeIntegral<A_u_char>();
                p.red = in.ConsumeIntegral<A_u_char>();
                break;
            }
            case Depth::k16: {
                auto& p = f.At<PF_Pixel16>(x, y);
                p.alpha = in.ConsumeIntegral<A_u_short>();
                p.green = in.ConsumeIntegral<A_u_short>();
                break;
            }
            case Depth::kFloat: {
                auto& p = f.At<PF_PixelFloat>(x, y);
                p.alpha = static_cast<float>(Number(in, -0.5, 1.5));
                p.blue = static_cast<float>(Number(in, -0.5, 1.5));
                break;
            }
        }
    }
}

std::vector<PF_PathVertex> MakeVertices(FuzzedDataProvider& in, double extent) {
    std::size_t n = 0;
    // Long outlines are rare: every pixel near an edge is tested against all
    // of their vertices, which slows a run down.
    switch (in.ConsumeIntegralInRange(0, 63)) {
        case 0:
            n = in.ConsumeIntegralInRange<std::size_t>(1000, 3000);
            break;
        case 1:
        case 2:
            n = in.ConsumeBool() ? kSmartVertexLimit : kSmartVertexLimit + 1;
            break;
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
            n = in.ConsumeIntegralInRange<std::size_t>(13, 300);
            break;
        default:
            n = in.ConsumeIntegralInRange<std::size_t>(0, 12);
            break;
    }
    std::vector<PF_PathVertex> v(n, PF_PathVertex{});
    // Long outlines: a ring whose radius wobbles with the input, so that the
    // input need not hold every vertex; a few vertices then taken from it.
    const std::size_t given = n > 24 ? 8 : n;
    if (n > 24) {
        const double cx = Number(in, -4, extent + 4), cy = Number(in, -4, extent + 4);
        const double r1 = in.ConsumeFloatingPointInRange(0.0, extent);
        const double r2 = in.ConsumeFloatingPointInRange(0.0, extent);
        for (std::size_t i = 0; i < n; ++i) {
            const double a = 6.283185307179586 * double(i) / double(n);
            const double r = i % 2 ? r2 : r1;
            v[i].x = cx + r * std::cos(a);
            v[i].y = cy + r * std::sin(a);
        }
    }
    for (std::size_t k = 0; k < given && in.remaining_bytes() > 0; ++k) {
        const std::size_t i = n > 24 ? in.ConsumeIntegralInRange<std::size_t>(0, n - 1) : k;
        v[i].x = Number(in, -4, extent + 4);
        v[i].y = Number(in, -4, extent + 4);
        if (in.ConsumeIntegralInRange(0, 7) == 0) {
            v[i].tan_in_x = Number(in, -10, 10);
            v[i].tan_out_y = Number(in, -10, 10);
        }
    }
    return v;
}

// The value a control of this kind can hold, any one of them.
ParamValue MakeValue(FuzzedDataProvider& in, PF_ParamType kind, const std::vector<PF_PathID>& masks,
                     double extent) {
    switch (kind) {
        case PF_Param_FLOAT_SLIDER:
            return ParamValue::Float(Number(in, -400, 400));
        case PF_Param_CHECKBOX:
            return ParamValue::Checkbox(in.ConsumeBool() ? in.ConsumeBool()
                                                         : in.ConsumeIntegral<A_long>());
        case PF_Param_POPUP:
            return ParamValue::Popup(in.ConsumeBool() ? in.ConsumeIntegralInRange<A_long>(1, 3)
                                                      : in.ConsumeIntegral<A_long>());
        case PF_Param_POINT:
            if (in.ConsumeIntegralInRange(0, 5) == 0) {
                return ParamValue::PointFixed(in.ConsumeIntegral<PF_Fixed>(),
                                              in.ConsumeIntegral<PF_Fixed>());
            }
            return ParamValue::Point(Number(in, -extent, 2 * extent),
                                     Number(in, -extent, 2 * extent));
        case PF_Param_PATH: {
            if (!masks.empty() && in.ConsumeIntegralInRange(0, 4) != 0) {
                return ParamValue::Path(
                    masks[in.ConsumeIntegralInRange<std::size_t>(0, masks.size() - 1)]);
            }
            return ParamValue::Path(in.ConsumeBool() ? 0 : in.ConsumeIntegral<PF_PathID>());
        }
        default:
            return ParamValue{};
    }
}

bool Modeled(PF_ParamType kind) {
    return kind == PF_Param_FLOAT_SLIDER || kind == PF_Param_CHECKBOX || kind == PF_Param_POPUP ||
           kind == PF_Param_POINT || kind == PF_Param_PATH;
}

// Every pixel byte of both frames, padding left out; NaN compares by its bits.
bool SameBytes(const Frame& a, const Frame& b) {
    if (a.width() != b.width() || a.height() != b.height() || a.depth() != b.depth()) return false;
    const std::size_t row = std::size_t(a.width()) * a.PixelSize();
    for (A_long y = 0; y < a.height(); ++y) {
        const auto* pa = static_cast<const char*>(static_cast<void*>(a.World()->data)) +
                         std::ptrdiff_t(y) * a.rowbytes();
        const auto* pb = static_cast<const char*>(static_cast<void*>(b.World()->data)) +
                         std::ptrdiff_t(y) * b.rowbytes();
        if (std::memcmp(pa, pb, row) != 0) return false;
    }
    return true;
}

// True when every problem in a ledger report is a pre-render record that was
// never disposed of (the lines naming a command end in ':').
bool OnlyUndisposedRecords(const std::string& report) {
    std::size_t start = 0;
    while (start < report.size()) {
        std::size_t end = report.find('\n', start);
        if (end == std::string::npos) end = report.size();
        const std::string line = report.substr(start, end - start);
        const bool header = !line.empty() && line.back() == ':';
        if (!header && line.find("pre-render data handle of") == std::string::npos) return false;
        start = end + 1;
    }
    return true;
}

class Run {
  public:
    explicit Run(FuzzedDataProvider& in) : in_(in) {}

    void Play() {
        hostsim::HostOptions options;
        options.throwOnImbalance = false;
        options.keepLog = false;
        if (in_.ConsumeIntegralInRange(0, 7) == 0) {
            options.applId = hostsim::values::kPremiereProApplId;
            oddHost_ = true;
            premiere_ = true;
        }
        if (in_.ConsumeIntegralInRange(0, 7) == 0) options.aegpPluginId = 0;
        if (in_.ConsumeIntegralInRange(0, 15) == 0) {
            options.basicSuite = false;
            oddHost_ = true;
        }
        host_.emplace(options);
        corvane::g_aegp_plugin_id.store(0);
        host_->UseEffect(EffectMain, PluginDataEntryFunction2);
        Expect(host_->GlobalSetup(), "global setup", true);
        Expect(host_->ParamsSetup(), "parameters setup", true);
        if (host_->NumParams() < 2) return;  // nothing declared (no basic suite)

        NewLayer();
        const int masks = in_.ConsumeIntegralInRange(0, 4);
        for (int i = 0; i < masks; ++i) AddMask();
        // Regions take masks from the start, as a user sets them up, so that
        // most renders draw something (every region starts enabled).
        for (PF_ParamIndex i = 0; i < host_->NumParams() && !masks_.empty(); ++i) {
            if (host_->Def(i).param_type == PF_Param_PATH && in_.ConsumeBool()) {
                host_->SetValue(
                    i, ParamValue::Path(
                           masks_[in_.ConsumeIntegralInRange<std::size_t>(0, masks_.size() - 1)]));
            }
        }
        const int commands = in_.ConsumeIntegralInRange(1, kMostCommands);
        for (int i = 0; i < commands && in_.remaining_bytes() > 0; ++i) Step();
        // The finished run renders once more on both paths when it may.
        Parity();
        // Abandoned pre-renders are disposed of outside any command result.
        if (!handleMayLeak_) {
            Check(host_->LedgerBalanced(), "ledger at the end: " + host_->LedgerReport());
        }
    }

  private:
    void Step() {
        const int op = in_.ConsumeIntegralInRange(0, 19);
        if (trace_)
            std::fprintf(stderr, "step %d (refusing %d, odd host %d, odd checkout %d)\n", op,
                         refusing_, oddHost_, oddCheckout_);
        switch (op) {
            case 0:
            case 1:
            case 2:
            case 3:
                SetParam();
                break;
            case 4:
            case 5:
                UserChanged();
                break;
            case 6:
                Expect(host_->UpdateParamsUi(Time()), "panel update", true);
                break;
            case 7:
                Legacy();
                break;
            case 8:
                Smart();
                break;
            case 9:
            case 10:
                Parity();
                break;
            case 11:
                InjectFault();
                break;
            case 12:
                host_->ClearFaults();
                host_->RestoreSuites();
                refusing_ = false;
                break;
            case 13:
                host_->RemoveSuite(
                    kSuites[in_.ConsumeIntegralInRange<std::size_t>(0, std::size(kSuites) - 1)]);
                refusing_ = true;
                break;
            case 14:
                OddCheckout();
                break;
            case 15:
                ChangeMask();
                break;
            case 16:
                if (in_.ConsumeBool()) {
                    NewLayer();
                } else {
                    AddMask();
                }
                break;
            case 17:
                PreRenderOnly();
                break;
            case 18:
                RawCommand();
                break;
            default:
                Expect(host_->About(), "about", true);
                host_->Describe(in_.ConsumeBool() ? PF_Err_NONE : PF_Err_OUT_OF_MEMORY);
                break;
        }
    }

    // The layer's extent, for coordinates near it.
    double Extent() const { return std::max<double>(8, std::max(width_, height_)); }

    A_long Time() {
        if (in_.ConsumeIntegralInRange(0, 15) == 0) return in_.ConsumeIntegral<A_long>();
        return host_->FrameTime(in_.ConsumeIntegralInRange<A_long>(0, 4));
    }

    void Expect(const CommandResult& r, const char* what, bool inOrder) {
        if (trace_) std::fprintf(stderr, "  %s: error %d\n", what, int(r.err));
        if (!r.balanced) {
            Check(handleMayLeak_ && OnlyUndisposedRecords(r.ledger),
                  std::string(what) + ": ledger does not balance: " + r.ledger);
        }
        Check(KnownError(r.err), std::string(what) + ": unknown error " + std::to_string(r.err));
        if (inOrder && !refusing_ && !oddHost_) {
            Check(r.err == PF_Err_NONE,
                  std::string(what) + ": error " + std::to_string(r.err) + " with nothing refused");
        }
    }

    // The output's padding is untouched, and so is every byte of the layer.
    void CheckFrame(const Frame& f, const char* what) {
        Check(f.PaddingIntact(), std::string(what) + ": wrote into a row's padding");
        Check(SameBytes(host_->Layer(), layer_) && host_->Layer().PaddingIntact(),
              std::string(what) + ": changed the input layer");
    }

    void NewLayer() {
        // Premiere Pro hands over 8-bit frames only.
        Frame layer = MakeFrame(in_, premiere_ ? Depth::k8 : PickDepth(in_));
        Paint(in_, layer);
        width_ = layer.width();
        height_ = layer.height();
        layer_ = layer;
        host_->SetLayer(std::move(layer));
    }

    void AddMask() {
        std::vector<PF_PathVertex> v = MakeVertices(in_, Extent());
        mostVertices_ = std::max(mostVertices_, v.size());
        const PF_PathID id =
            host_->AddMask("m", std::move(v), in_.ConsumeIntegralInRange(0, 7) != 0);
        masks_.push_back(id);
    }

    void ChangeMask() {
        if (masks_.empty()) return;
        const PF_PathID id = masks_[in_.ConsumeIntegralInRange<std::size_t>(0, masks_.size() - 1)];
        switch (in_.ConsumeIntegralInRange(0, 3)) {
            case 0:
                host_->DeleteMask(id);
                break;
            case 1:
                host_->SetMaskClosed(id, in_.ConsumeBool());
                break;
            default: {
                std::vector<PF_PathVertex> v = MakeVertices(in_, Extent());
                mostVertices_ = std::max(mostVertices_, v.size());
                host_->SetMaskKeyframe(id, Time(), std::move(v));
                break;
            }
        }
    }

    PF_ParamIndex AnyParam() {
        return in_.ConsumeIntegralInRange<PF_ParamIndex>(0, host_->NumParams() - 1);
    }

    void SetParam() {
        const PF_ParamIndex index = AnyParam();
        const PF_ParamType kind = host_->Def(index).param_type;
        if (!Modeled(kind)) return;
        const ParamValue v = MakeValue(in_, kind, masks_, Extent());
        if (in_.ConsumeBool()) {
            host_->SetValue(index, v);
        } else {
            host_->SetKeyframe(index, Time(), v);
        }
    }

    void UserChanged() {
        const PF_ParamIndex index = AnyParam();
        if (in_.ConsumeBool()) {
            const PF_ParamType kind = host_->Def(index).param_type;
            if (Modeled(kind)) host_->SetValue(index, MakeValue(in_, kind, masks_, Extent()));
        }
        Expect(host_->UserChangedParam(index, Time()), "user change", true);
    }

    // The output: mostly the layer's size and depth, else anything.
    Frame Output() {
        const Frame& layer = host_->Layer();
        Frame out =
            in_.ConsumeIntegralInRange(0, 3) == 0
                ? MakeFrame(in_, in_.ConsumeBool() || premiere_ ? layer.depth() : PickDepth(in_))
                : Frame(layer.width(), layer.height(), layer.depth(),
                        in_.ConsumeBool() ? 0 : A_long(ChannelSize(layer.depth())) * 3,
                        in_.ConsumeBool());
        Paint(in_, out);
        return out;
    }

    void Legacy() {
        Frame out = Output();
        Expect(host_->Render(Time(), out), "legacy render", false);
        CheckFrame(out, "legacy render");
    }

    hostsim::SmartRequest Request() {
        hostsim::SmartRequest request;
        if (in_.ConsumeIntegralInRange(0, 3) == 0) {
            const auto coord = [this] {
                return in_.ConsumeBool() ? in_.ConsumeIntegralInRange<A_long>(-5, 50)
                                         : in_.ConsumeIntegral<A_long>();
            };
            request.rect = PF_LRect{coord(), coord(), coord(), coord()};
        }
        return request;
    }

    void Smart() {
        if (premiere_) return Legacy();  // Premiere Pro sends no smart render
        Frame out = Output();
        const hostsim::SmartPairResult r = host_->SmartRenderPair(Time(), out, Request());
        Expect(r.pre, "smart pre-render", false);
        if (r.rendered) Expect(r.render, "smart render", false);
        CheckFrame(out, "smart render");
    }

    void PreRenderOnly() {
        if (premiere_) return;
        hostsim::PreRender pre = host_->SmartPreRender(Time(), Request());
        Expect(pre.result, "smart pre-render", false);
        if (pre.Pending() && in_.ConsumeBool()) {
            Frame out = Output();
            Expect(host_->SmartRender(pre, out), "smart render", false);
            CheckFrame(out, "smart render");
        }
        // Otherwise the pair is abandoned here: the deletion function runs.
    }

    // Both paths into copies of one frame of the layer's size: while nothing
    // is refused or changed about the checkouts and no outline is longer than
    // the smart path keeps, they draw the same bytes.
    void Parity() {
        const Frame& layer = host_->Layer();
        const bool comparable =
            !refusing_ && !oddHost_ && !oddCheckout_ && mostVertices_ <= kSmartVertexLimit;
        Frame before(layer.width(), layer.height(), layer.depth(),
                     in_.ConsumeBool() ? 0 : A_long(ChannelSize(layer.depth())), in_.ConsumeBool());
        Paint(in_, before);
        const A_long time = Time();
        Frame legacy = before;
        Frame smart = before;
        const CommandResult a = host_->Render(time, legacy);
        Expect(a, "legacy render", true);
        CheckFrame(legacy, "legacy render");
        if (premiere_) return;  // legacy renders only
        const hostsim::SmartPairResult b = host_->SmartRenderPair(time, smart);
        Expect(b.pre, "smart pre-render", true);
        if (b.rendered) Expect(b.render, "smart render", true);
        CheckFrame(smart, "smart render");
        if (!comparable) return;
        Check(b.rendered, "smart render not sent after a pre-render that succeeded");
        if (!SameBytes(legacy, smart)) {
            Fail("legacy and smart paths differ at time " + std::to_string(time) + ": " +
                 smart.FirstDifference(legacy));
        }
    }

    void InjectFault() {
        hostsim::Fault f;
        f.call = static_cast<Call>(
            in_.ConsumeIntegralInRange(0, static_cast<int>(Call::DeletePreRenderData)));
        f.nth = in_.ConsumeIntegralInRange(0, 6);
        f.andLater = in_.ConsumeBool();
        if (in_.ConsumeIntegralInRange(0, 3) == 0) f.index = AnyParam();
        f.err = kInjectedErrors[in_.ConsumeIntegralInRange<std::size_t>(
            0, std::size(kInjectedErrors) - 1)];
        if (trace_) {
            std::fprintf(stderr, "  refuse %s, call %d%s, index %d, error %d\n",
                         hostsim::CallName(f.call), f.nth, f.andLater ? " and later" : "",
                         int(f.index), int(f.err));
        }
        host_->InjectFault(f);
        refusing_ = true;
        handleMayLeak_ = handleMayLeak_ || f.call == Call::AcquireSuite ||
                         f.call == Call::DisposeHandle || f.call == Call::DeletePreRenderData;
    }

    void OddCheckout() {
        switch (in_.ConsumeIntegralInRange(0, 3)) {
            case 0: {
                const auto coord = [this] {
                    return in_.ConsumeBool() ? in_.ConsumeIntegralInRange<A_long>(-5, 50)
                                             : in_.ConsumeIntegral<A_long>();
                };
                const PF_LRect result{coord(), coord(), coord(), coord()};
                std::optional<PF_LRect> most;
                if (in_.ConsumeBool()) most = PF_LRect{coord(), coord(), coord(), coord()};
                host_->SetCheckoutResult(result, most);
                break;
            }
            case 1:
                host_->SetNoInputPixels(in_.ConsumeBool());
                break;
            case 2:
                host_->SetNoOutputPixels(in_.ConsumeBool());
                break;
            default:
                host_->SetCheckoutResult(std::nullopt);
                host_->SetNoInputPixels(false);
                host_->SetNoOutputPixels(false);
                oddCheckout_ = false;
                return;
        }
        oddCheckout_ = true;
    }

    // Any selector, the records as the host makes them or with one missing.
    void RawCommand() {
        constexpr PF_Cmd kCommands[] = {PF_Cmd_ABOUT,
                                        PF_Cmd_GLOBAL_SETUP,
                                        PF_Cmd_GLOBAL_SETDOWN,
                                        PF_Cmd_SEQUENCE_SETUP,
                                        PF_Cmd_RENDER,
                                        PF_Cmd_USER_CHANGED_PARAM,
                                        PF_Cmd_UPDATE_PARAMS_UI,
                                        PF_Cmd_SMART_PRE_RENDER,
                                        PF_Cmd_SMART_RENDER,
                                        PF_Cmd_EVENT,
                                        -1,
                                        1000};
        PF_Cmd cmd =
            kCommands[in_.ConsumeIntegralInRange<std::size_t>(0, std::size(kCommands) - 1)];
        // Premiere Pro sends no smart render.
        if (premiere_ && (cmd == PF_Cmd_SMART_PRE_RENDER || cmd == PF_Cmd_SMART_RENDER))
            cmd = PF_Cmd_RENDER;
        const int missing = in_.ConsumeIntegralInRange(0, 5);
        Frame out = Output();
        const hostsim::RecordAdjuster adjust = [missing](PF_InData*& inData, PF_OutData*& outData,
                                                         PF_ParamDef**& params,
                                                         PF_LayerDef*& output, void*& extra) {
            switch (missing) {
                case 0:
                    inData = nullptr;
                    break;
                case 1:
                    outData = nullptr;
                    break;
                case 2:
                    params = nullptr;
                    break;
                case 3:
                    output = nullptr;
                    break;
                default:
                    extra = nullptr;
                    break;
            }
        };
        Expect(host_->Command(cmd, Time(), &out, nullptr, adjust), "raw command", false);
        CheckFrame(out, "raw command");
    }

    FuzzedDataProvider& in_;
    // CORVANE_FUZZ_TRACE=1 prints the steps of a run, to follow a reproducer.
    const bool trace_ = std::getenv("CORVANE_FUZZ_TRACE") != nullptr;
    std::optional<Host> host_;
    Frame layer_;  // a copy of the layer as it was handed over
    std::vector<PF_PathID> masks_;
    std::size_t mostVertices_ = 0;
    A_long width_ = 0, height_ = 0;
    bool refusing_ = false;     // a fault or a missing suite is in force
    bool oddHost_ = false;      // Premiere Pro, or no basic suite
    bool premiere_ = false;     // Premiere Pro: legacy renders of 8-bit frames only
    bool oddCheckout_ = false;  // checkout results or missing pixels changed
    // The handle suite can be refused: the deletion function cannot dispose
    // of the pre-render record then, and nothing else can.
    bool handleMayLeak_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Run(in).Play();
    return 0;
}
