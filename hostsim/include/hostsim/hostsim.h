// hostsim: a headless host for the Corvane effect module.
//
// It loads the built module the way the host does, asks it to describe
// itself, sends it commands and provides every service the module asks for:
// parameters kept with keyframes and checked out at any time, masks as
// animated paths, suites by name and version, memory handles, the smart-render
// callbacks. It keeps a ledger of everything the module takes from it and
// checks that the ledger balances after every command. Faults can be injected
// into any callback. Render commands may run on several threads at once.
//
// Times are in the host's units: a time value t with a time scale s is t / s
// seconds; frame n sits at n * timeStep (see HostOptions, Host::FrameTime).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/host_values.h"
#include "pf_effect.h"

namespace hostsim {

// ---------------------------------------------------------------------------
// Frames

enum class Depth { k8 = 8, k16 = 16, kFloat = 32 };

// A channel's full scale at a depth: 255, 32768 (not 65535) or 1.0.
double FullScale(Depth depth);

// One pixel in the frame's own channel units (255, 32768 or 1.0 full scale).
struct Color {
    double a = 0, r = 0, g = 0, b = 0;
    bool operator==(const Color&) const = default;
};

// A frame that owns its pixels, with a PF_LayerDef view of them. Rows may be
// padded (padBytes extra bytes per row, filled with a canary) and may run
// bottom-up in memory (negative rowbytes). Copies are deep and keep the layout.
class Frame {
  public:
    Frame() = default;
    Frame(A_long width, A_long height, Depth depth, A_long padBytes = 0, bool bottomUp = false);
    Frame(const Frame& other);
    Frame& operator=(const Frame& other);
    Frame(Frame&& other) noexcept;
    Frame& operator=(Frame&& other) noexcept;

    A_long width() const { return world_.width; }
    A_long height() const { return world_.height; }
    A_long rowbytes() const { return world_.rowbytes; }
    Depth depth() const { return depth_; }
    std::size_t PixelSize() const;  // 4, 8 or 16 bytes
    PF_PixelFormat Format() const;  // ARGB32, ARGB64 or ARGB128

    // The host's view of this frame; world_flags has DEEP for 16-bit. The
    // pointer stays valid as long as this Frame lives and is not moved from.
    PF_LayerDef* World() { return &world_; }
    const PF_LayerDef* World() const { return &world_; }

    // Typed access; the type must match the depth (checked, throws).
    template <typename Pixel>
    Pixel& At(A_long x, A_long y);
    template <typename Pixel>
    const Pixel& At(A_long x, A_long y) const;

    // Format-independent access in the frame's channel units.
    Color Get(A_long x, A_long y) const;
    void Set(A_long x, A_long y, const Color& c);
    void Fill(const Color& c);
    // A deterministic picture of varied opaque and translucent pixels.
    void FillPattern(std::uint32_t seed);

    // Same size and depth and the same pixel values (padding not compared).
    bool SamePixels(const Frame& other) const;
    // "" when SamePixels, else where and how the first difference lies.
    std::string FirstDifference(const Frame& other) const;
    // The padding after each row still holds its canary (nothing wrote there).
    bool PaddingIntact() const;

  private:
    void Allocate(A_long width, A_long height, Depth depth, A_long padBytes, bool bottomUp);
    void Rebind();
    // The first byte of row y. Rows are |rowbytes| apart: the pixels, then the
    // padding; a negative rowbytes runs them bottom-up from the last row.
    std::uint8_t* Row(A_long y) const {
        return reinterpret_cast<std::uint8_t*>(world_.data) +
               static_cast<std::ptrdiff_t>(y) * world_.rowbytes;
    }
    std::vector<std::uint8_t> bytes_;
    Depth depth_ = Depth::k8;
    PF_LayerDef world_{};
};

// ---------------------------------------------------------------------------
// Parameter values

// One parameter value, tagged with the parameter kind it belongs to.
struct ParamValue {
    PF_ParamType kind = PF_Param_NO_DATA;
    double number = 0;   // float slider
    A_long integer = 0;  // checkbox value, popup choice (1-based)
    PF_Fixed x = 0;      // point, 16.16 fixed
    PF_Fixed y = 0;
    PF_PathID path = 0;  // path parameter: a mask's id, 0 for none

    static ParamValue Float(double v);
    static ParamValue Checkbox(A_long v);
    static ParamValue Popup(A_long choice);
    static ParamValue Point(double xPixels, double yPixels);  // rounded to nearest 16.16
    static ParamValue PointFixed(PF_Fixed x, PF_Fixed y);
    static ParamValue Path(PF_PathID id);

    double PointX() const { return x / 65536.0; }
    double PointY() const { return y / 65536.0; }
    bool operator==(const ParamValue&) const = default;
};

// ---------------------------------------------------------------------------
// Callbacks, logs and faults

// Every service the module can call, for logs, counts and fault injection.
enum class Call {
    AcquireSuite,
    ReleaseSuite,
    AddParam,
    CheckoutParam,
    CheckinParam,
    CheckoutLayer,
    CheckoutLayerPixels,
    CheckinLayerPixels,
    CheckoutOutput,
    CheckoutPath,
    CheckinPath,
    PathIsOpen,
    PathNumSegments,
    PathVertexInfo,
    GetPixelFormat,
    UpdateParamUI,
    RegisterWithAEGP,
    GetNewEffectForEffect,
    GetNewEffectStreamByIndex,
    DisposeStream,
    SetDynamicStreamFlag,
    DisposeEffect,
    NewHandle,
    LockHandle,
    UnlockHandle,
    DisposeHandle,
    GetHandleSize,
    DeletePreRenderData,  // the host calling the module's deletion function
};
const char* CallName(Call call);

// One call the module made, with the arguments tests ask about.
struct CallRecord {
    Call call{};
    std::uint64_t command = 0;  // sequence number of the command it came in (0: none)
    PF_ParamIndex index = -1;   // parameter or layer index, vertex index for PathVertexInfo
    A_long time = 0;            // checkout times as passed
    A_long step = 0;
    A_u_long scale = 0;
    PF_PathID path = 0;           // path calls
    std::string text;             // suite name, plug-in name for RegisterWithAEGP
    A_long number = 0;            // suite version, ui_flags pushed, hidden flag set, handle size
    PF_Err result = PF_Err_NONE;  // what hostsim answered
    // Every argument the module passed, in the call's order, as
    // "name=value, name=value": suite and plug-in names as text, references
    // by what they stand for (a stream by its parameter index, a handle by
    // its size), out-pointers as "out" or "null". The effect_ref, which must
    // name the command in flight, is not repeated.
    std::string args;
    CallRecord& Arg(std::string_view name, long long value);
    CallRecord& Arg(std::string_view name, std::string_view value);
    CallRecord& Out(std::string_view name, const void* pointer);
};

// Makes one callback refuse. Matching calls are counted from the moment the
// fault is injected; nth = 0 refuses every matching call, nth = n only the
// n-th (and, with andLater, every one after it). index and path narrow the
// match to calls about one parameter index (for add_param: the index the
// parameter would get) or one path id. NewHandle and LockHandle refuse by
// returning null; every other call returns err.
struct Fault {
    Call call{};
    int nth = 0;
    bool andLater = false;
    PF_ParamIndex index = -1;
    PF_PathID path = 0;
    PF_Err err = PF_Err_INTERNAL_STRUCT_DAMAGED;
};

// ---------------------------------------------------------------------------
// Commands

// What one command gave back. balanced is false when the module left the
// ledger unbalanced in this command; ledger then says how.
struct CommandResult {
    PF_Err err = PF_Err_NONE;
    PF_OutData out{};
    bool outTouched = false;             // out_data differs from what the host handed in
    std::vector<PF_ParamIndex> changed;  // array entries flagged PF_ChangeFlag_CHANGED_VALUE
    bool balanced = true;
    std::string ledger;
    std::string Message() const { return out.return_msg; }
};

// Thrown by a command when the ledger did not balance and
// HostOptions::throwOnImbalance is set.
class LedgerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Thrown for misuse of hostsim itself (bad index, kind mismatch, no module).
class HostError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The ten arguments PluginDataEntryFunction2 passed to the description callback.
struct Description {
    PF_Err err = PF_Err_NONE;    // what PluginDataEntryFunction2 returned
    int calls = 0;               // how often the callback was called
    bool opaqueMatched = false;  // the opaque pointer came back as given
    std::string name, matchName, category, entryPoint, supportUrl;
    A_long kind = 0, version = 0, subversion = 0, reservedInfo = 0;
};

// The request of a smart pre-render, in the pixels of the layer as handed
// over (smaller by the downsample factor when there is one). rect defaults to
// the layer's bounds.
struct SmartRequest {
    std::optional<PF_LRect> rect;
    PF_Field field = PF_Field_FRAME;
    PF_ChannelMask channelMask = 0xF;
    bool preserveRgbOfZeroAlpha = false;
};

class Host;

// A finished pre-render whose smart render is still to come. Its
// pre_render_data belongs to the host until Host::SmartRender consumes it;
// destroying it unused abandons the pair (the deletion function runs now).
class PreRender {
  public:
    PreRender() = default;
    PreRender(PreRender&& other) noexcept;
    PreRender& operator=(PreRender&& other) noexcept;
    PreRender(const PreRender&) = delete;
    PreRender& operator=(const PreRender&) = delete;
    ~PreRender();

    CommandResult result;
    PF_PreRenderOutput output{};
    PF_RenderRequest request{};  // the request as sent
    A_long time = 0;
    bool Pending() const { return host_ != nullptr; }
    void Abandon();  // runs the deletion function now, if any

  private:
    friend class Host;
    Host* host_ = nullptr;
    std::uint64_t pairId_ = 0;
};

// Both halves of a smart render. When the pre-render fails, its data is
// abandoned and no smart render is sent (rendered is false).
struct SmartPairResult {
    CommandResult pre;
    PF_PreRenderOutput preOutput{};
    CommandResult render;
    bool rendered = false;
};

// Last-moment access to a raw command's records: null them, change them.
using RecordAdjuster = std::function<void(PF_InData*& in, PF_OutData*& out, PF_ParamDef**& params,
                                          PF_LayerDef*& output, void*& extra)>;

// The effect's entry point as hostsim calls it; a test may supply its own
// in place of a module.
using EffectFn = std::function<PF_Err(PF_Cmd cmd, PF_InData* in, PF_OutData* out,
                                      PF_ParamDef* params[], PF_LayerDef* output, void* extra)>;

// ---------------------------------------------------------------------------
// Ledger totals, over all commands so far

struct LedgerCounts {
    long suitesAcquired = 0, suitesReleased = 0;
    long paramsOut = 0, paramsIn = 0;
    long pathsOut = 0, pathsIn = 0;
    long layersOut = 0, layersIn = 0;
    long handlesNew = 0, handlesDisposed = 0, handlesAlive = 0, handleLocks = 0;
    long effectsOut = 0, effectsDisposed = 0;
    long streamsOut = 0, streamsDisposed = 0;
};

inline constexpr A_long kApplIdAfterEffects = 0x46585443;  // 'FXTC'

struct HostOptions {
    A_long applId = kApplIdAfterEffects;  // or values::kPremiereProApplId
    AEGP_PluginID aegpPluginId = 77;      // what AEGP_RegisterWithAEGP gives (0 allowed)
    A_long timeStep = 100;                // one frame, in timeScale units
    A_u_long timeScale = 2400;            // 24 fps with the step above
    A_long totalFrames = 48;
    bool throwOnImbalance = true;  // a command whose ledger does not balance throws
    bool keepLog = true;           // record every call (off for long renders)
    bool basicSuite = true;        // false: pica_basicP is null
    // Before every smart pre-render, a pre-render of the same frame with an
    // empty request, as the host may send to learn the output's largest
    // rectangle; its max_result_rect must equal the real one's (a difference
    // is reported like an imbalance). The probe is ledger-checked but not
    // logged, counted or subject to injected faults.
    bool probeEmptyRequest = true;

    // Premiere Pro as the host: appl_id 'PrMr', no AEGP suite at all, no
    // smart render (PF_Cmd_RENDER only) and 8-bit frames only.
    static HostOptions PremierePro();
    bool IsPremierePro() const;
};

// How the host uses a mask before the effects: kNone leaves the layer alone
// (the outline is only read by the effect); kAdd, the mode of a new mask in
// the host, cuts the layer to the mask before any effect sees it.
enum class MaskMode { kNone, kAdd };

// The module path: CORVANE_MODULE from the environment if set, else the
// path built into hostsim (the corvane_module target), else "".
std::string DefaultModulePath();

// Loads the effect and plays the host. All methods are thread-safe; render
// commands (Render, SmartPreRender, SmartRender, SmartRenderPair) may run on
// several threads at once, each with its own output frame, while nothing
// else changes the host's state.
class Host {
  public:
    explicit Host(HostOptions options = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The module: load one from a path ("" means DefaultModulePath()) and
    // find its two entry points, or use a function in place of a module.
    // Loading throws HostError when the module or an entry point is missing.
    void Load(const std::string& path = "");
    void UseEffect(EffectFn effect, PF_PluginDataEntryFunc2 describe = nullptr);
    const std::string& ModulePath() const;
    // The effect's entry point as loaded (or as given to UseEffect).
    EffectFn Effect() const;

    HostOptions& Options();                // change between commands only
    A_long FrameTime(A_long frame) const;  // frame * timeStep

    // --- Description and commands ------------------------------------------

    // Calls PluginDataEntryFunction2; the callback returns callbackResult.
    Description Describe(PF_Err callbackResult = PF_Err_NONE);

    CommandResult GlobalSetup();
    CommandResult About();
    // Clears the parameters, adds the input layer at index 0, then sends
    // PF_Cmd_PARAMS_SETUP; the module's add_param calls fill the store.
    CommandResult ParamsSetup();
    // Legacy render at a time: params[0] is the input layer, every other
    // entry the parameter's value at that time.
    CommandResult Render(A_long time, Frame& output);
    // The user changed param `index` at `time` (set the new value first).
    // Afterwards entries flagged CHANGED_VALUE are taken over: a keyframe at
    // `time` for an animated parameter, else the static value.
    CommandResult UserChangedParam(PF_ParamIndex index, A_long time = 0);
    CommandResult UpdateParamsUi(A_long time = 0);
    // Any selector, with the parameter array at `time`, `output` if given,
    // `extra` as given; adjust may change or null the records last of all.
    CommandResult Command(PF_Cmd cmd, A_long time = 0, Frame* output = nullptr,
                          void* extra = nullptr, const RecordAdjuster& adjust = {});

    // Smart render: the pair, or each half alone.
    PreRender SmartPreRender(A_long time, const SmartRequest& request = {});
    CommandResult SmartRender(PreRender& pre, Frame& output);
    // A smart render with any pre_render_data (null included), no pre-render.
    CommandResult SmartRenderWith(A_long time, Frame& output, void* preRenderData);
    SmartPairResult SmartRenderPair(A_long time, Frame& output, const SmartRequest& request = {});

    // --- The layer, its masks, the smart-render callbacks ------------------

    void SetLayer(Frame layer);  // one image for every time
    const Frame& Layer() const;
    // Reduced resolution, as the host renders previews at Half, Third or
    // Quarter resolution: from now on render commands get every nth pixel of
    // the layer (a frame of ceil(width / n) by ceil(height / n) pixels made of
    // layer pixels (n i, n j)), downsample factors of 1/n, and point
    // parameters scaled by 1/n (rounded to the nearest 16.16 value) in the
    // parameter array and in checkouts. Mask vertices stay in full-resolution
    // layer pixels, and in_data's width and height stay the layer's. Other
    // commands see the full resolution. n from 1 (full, the default) to 16;
    // HostError otherwise.
    void SetDownsample(A_long n);
    A_long Downsample() const;
    // The layer as render commands get it: (0, 0, width, height) at the
    // current downsample factor.
    PF_LRect LayerBounds() const;

    // A mask of the layer; returns its non-zero PF_PathID. A closed path has
    // as many segments as vertices, an open one one fewer.
    PF_PathID AddMask(std::string name, std::vector<PF_PathVertex> vertices, bool closed = true);
    // Vertex positions (and tangents) at a time; linear between keyframes,
    // held before the first and after the last. Keys of another vertex count
    // than their neighbour are held, not interpolated. Once a mask has
    // keyframes, the vertices it was added with are no longer used.
    void SetMaskKeyframe(PF_PathID id, A_long time, std::vector<PF_PathVertex> vertices);
    void SetMaskClosed(PF_PathID id, bool closed);
    // kAdd applies the mask before the effect, as the host does: in render
    // commands the layer is transparent outside the union of the closed Add
    // masks (pixel centres inside their straight outlines, at the command's
    // time), and checkout_layer's rectangles are cropped to those masks'
    // bounds. Outlines are still read through the path suites either way.
    void SetMaskMode(PF_PathID id, MaskMode mode);
    void DeleteMask(PF_PathID id);                  // later checkouts of it are refused
    PF_PathID MaskId(std::string_view name) const;  // 0 when none
    std::vector<PF_PathVertex> MaskAt(PF_PathID id, A_long time) const;

    // checkout_layer's result rectangles; unset means the request within the
    // layer's bounds and the layer's bounds. The input frame of the smart
    // render then holds the result rectangle within the layer: a view into
    // the layer's pixels whose first pixel is layer pixel (left, top), as its
    // origin_x and origin_y also say. The output frame's origin_x and origin_y
    // are set to the pre-render's result rectangle's top-left corner.
    void SetCheckoutResult(std::optional<PF_LRect> resultRect,
                           std::optional<PF_LRect> maxResultRect = std::nullopt);
    // The layer as an earlier stage left it, for tests: transparent outside
    // `rect` (layer pixels at the render's resolution) and checkout_layer's
    // rectangles cropped to it, as Add masks do.
    void SetInputCrop(std::optional<PF_LRect> rect);
    // Checked-out smart-render worlds larger than their rectangles: the
    // input reaches `margin` pixels further on each side where the layer
    // has them, the output is a frame `margin` pixels larger on each side
    // (stale pixels, rows padded by `padBytes`) whose result-rectangle part
    // is copied back into the caller's frame. origin_x/y say where each
    // world's first pixel lies in the layer.
    void SetWorldMargin(A_long margin, A_long padBytes = 0);
    // An earlier effect on the same layer that grew its output by `growth`
    // pixels on every side (a blur, a glow), leaving EarlierEffectEdge in the
    // new border. The legacy render gets the grown buffer, with the layer's
    // pixel (0, 0) at (growth, growth) as pre_effect_source_origin_x/y say,
    // every point parameter shifted by the same amount, as the host
    // documents, and must be given an output frame of the grown size. The
    // smart pre-render's checkout reaches `growth` pixels beyond the layer on
    // every side (negative coordinates on the left and top), in layer
    // coordinates; points are not shifted there. 0 (the default): no such
    // effect.
    void SetEarlierEffect(A_long growth);
    static Color EarlierEffectEdge(Depth depth);
    // Field rendering: PF_Field_UPPER or PF_Field_LOWER for the render
    // commands that follow, PF_Field_FRAME (the default) for whole frames.
    // As the host documents, only an effect that declared
    // PF_OutFlag_PIX_INDEPENDENT at global setup is told the field, and it
    // then gets input whose lines of the other field hold garbage. The upper
    // field is made of lines 0, 2, 4, ... of the frame as handed over.
    void SetField(PF_Field field);
    // The opaque pattern hostsim writes into lines the host does not care
    // about: (x + y) even full-scale magenta, odd full-scale green.
    static Color FieldGarbage(A_long x, A_long y, Depth depth);
    void SetNoInputPixels(bool none);   // checkout_layer_pixels succeeds with no frame
    void SetNoOutputPixels(bool none);  // checkout_output succeeds with no frame
    // The request the module last passed to checkout_layer.
    std::optional<PF_RenderRequest> LastLayerRequest() const;

    // --- Parameters ---------------------------------------------------------

    int NumParams() const;
    // The definition as declared, with ui_flags as last pushed and the
    // static value (strings the module pointed to are kept by the host).
    PF_ParamDef Def(PF_ParamIndex index) const;
    std::string Name(PF_ParamIndex index) const;
    // By name; "Group/Name" picks one inside a group (e.g. "Region 3/Link
    // Scale X/Y"). Throws HostError when the name is unknown or ambiguous.
    PF_ParamIndex Index(std::string_view name) const;

    void SetValue(PF_ParamIndex index, const ParamValue& v);  // static: drops keyframes
    void SetValue(std::string_view name, const ParamValue& v);
    void SetKeyframe(PF_ParamIndex index, A_long time, const ParamValue& v);
    void SetKeyframe(std::string_view name, A_long time, const ParamValue& v);
    bool IsAnimated(PF_ParamIndex index) const;
    // Floats and points linear (points rounded to nearest 16.16), everything
    // else held; constant before the first and after the last key.
    ParamValue ValueAt(PF_ParamIndex index, A_long time) const;
    // Full definition with the value at time t (scale: t / scale seconds),
    // as checkout_param gives it.
    PF_ParamDef DefAt(PF_ParamIndex index, A_long t, A_u_long scale) const;

    // What PF_UpdateParamUI last pushed for a parameter, and the hidden flag
    // last set on its stream through the AEGP suites.
    std::optional<PF_ParamDef> LastUiUpdate(PF_ParamIndex index) const;
    std::optional<bool> StreamHidden(PF_ParamIndex index) const;

    // --- Faults -------------------------------------------------------------

    void InjectFault(const Fault& fault);
    void ClearFaults();
    void RemoveSuite(std::string_view name);  // acquiring it fails until restored
    void RestoreSuites();

    // --- Ledger and logs ----------------------------------------------------

    // True when every command so far balanced and no handle is alive but
    // the data of pending pre-renders. LedgerReport says what did not.
    bool LedgerBalanced() const;
    std::string LedgerReport() const;
    LedgerCounts Ledger() const;
    void ResetLedger();  // forget recorded imbalances (totals stay)

    std::vector<CallRecord> Calls() const;
    std::vector<CallRecord> Calls(Call call) const;
    long CallCount(Call call) const;  // counted even with keepLog off
    void ClearLog();

    struct Impl;

  private:
    PreRender PreRenderOnce(A_long time, const SmartRequest& request);
    friend class PreRender;
    std::unique_ptr<Impl> impl_;
};

// Convenience: polygon vertices with zero tangents.
std::vector<PF_PathVertex> Vertices(std::initializer_list<std::array<double, 2>> points);

// ---------------------------------------------------------------------------

template <typename Pixel>
Pixel& Frame::At(A_long x, A_long y) {
    if (sizeof(Pixel) != PixelSize()) throw HostError("Frame::At: pixel type does not match depth");
    if (x < 0 || y < 0 || x >= width() || y >= height())
        throw HostError("Frame::At: outside frame");
    return *reinterpret_cast<Pixel*>(Row(y) + static_cast<std::ptrdiff_t>(x) * sizeof(Pixel));
}

template <typename Pixel>
const Pixel& Frame::At(A_long x, A_long y) const {
    return const_cast<Frame*>(this)->At<Pixel>(x, y);
}

}  // namespace hostsim
