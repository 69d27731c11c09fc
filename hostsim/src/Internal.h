// hostsim's inner state, shared by the host (Host.cpp), its value store
// (Store.cpp), the command runner (Commands.cpp) and the services the module
// calls (services/).
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "HostLayout.h"
#include "Loader.h"
#include "hostsim/hostsim.h"

namespace hostsim {

namespace detail {

inline constexpr std::size_t kCallKinds = static_cast<std::size_t>(Call::DeletePreRenderData) + 1;

// A time as the module or the caller gave it: value / scale seconds.
struct HostTime {
    A_long value = 0;
    A_u_long scale = 1;
};

struct ParamKey {
    HostTime at;
    ParamValue value;
};

struct StoredParam {
    PF_ParamDef def{};           // as declared, static value and current ui_flags
    std::string label;           // popup choices or checkbox label, kept by us
    std::string group;           // innermost group it was declared in
    std::vector<ParamKey> keys;  // sorted by time
    std::optional<PF_ParamDef> lastUi;
    std::optional<bool> hidden;
};

struct MaskKey {
    HostTime at;
    std::vector<PF_PathVertex> vertices;
};

struct Mask {
    std::string name;
    PF_PathID id = 0;
    bool closed = true;
    bool deleted = false;
    MaskMode mode = MaskMode::kNone;
    std::vector<PF_PathVertex> vertices;
    std::vector<MaskKey> keys;
};

// A checked-out path, as the module holds it.
struct PathOutline {
    PF_PathID id = 0;
    bool closed = true;
    std::vector<PF_PathVertex> vertices;
};

struct HandleBlock {
    void* ptr = nullptr;  // PF_Handle is the address of this member
    std::vector<std::uint8_t> bytes;
    A_u_long size = 0;
    long locks = 0;
    bool alive = true;
    Host::Impl* owner = nullptr;
    std::uint64_t createdIn = 0;    // command id
    std::uint64_t pendingPair = 0;  // pre-render data awaiting its smart render
};

struct AegpEffect {};
struct AegpStream {
    PF_ParamIndex index = 0;
};

struct PairState;

// One command in flight. Its address is the effect_ref the module gets.
struct Ctx {
    Host::Impl* host = nullptr;
    std::uint64_t id = 0;
    PF_Cmd cmd = 0;  // -1 while the host runs a pre-render data deletion function

    std::mutex m;
    std::map<std::string, long> suites;                      // "name v" -> acquired minus released
    std::vector<std::pair<A_long, PF_ParamType>> paramsOut;  // (id, type) outstanding
    std::vector<std::unique_ptr<PathOutline>> paths;
    std::map<A_long, long> layersOut;  // checkout id -> pixels checked out minus in
    std::set<AegpEffect*> effects;
    std::set<AegpStream*> streams;
    std::vector<std::shared_ptr<HandleBlock>> handles;  // created or locked here
    std::vector<std::string> misuse;

    // Frames of this command and their formats.
    PF_EffectWorld inputWorld{};
    bool haveInput = false;
    // Render commands get the layer at 1/downsample; every other command 1.
    A_long downsample = 1;
    // The layer as this command gets it (see Impl::HandLayerLocked) and the
    // largest rectangle of it that can hold pixels, in its own pixels.
    std::shared_ptr<const Frame> handedOwn;
    const Frame* handed = nullptr;
    PF_LRect handedMax{};  // in layer pixels
    // Where layer pixel (0, 0) lies in the handed frame: (g, g) when an
    // earlier effect grew the buffer by g on every side.
    A_long handedOrigin = 0;
    PF_LayerDef* output = nullptr;
    std::vector<std::pair<const void*, PF_PixelFormat>> worlds;  // world pointer -> format
    std::vector<std::pair<const void*, PF_PixelFormat>> datas;   // pixel data -> format

    // Smart render.
    std::set<A_long> layerIds;  // checkout ids the pre-render asked for / the render may use
    // The input checkout's result rectangle within the layer: what the smart
    // render's input frame holds. Unset: the whole layer.
    std::optional<PF_LRect> inputRect;
};

struct PairState {
    std::set<A_long> layerIds;
    std::optional<PF_LRect> inputRect;
    void* data = nullptr;
    PF_DeletePreRenderDataFunc deleter = nullptr;
    std::vector<std::shared_ptr<HandleBlock>> pending;
};

struct FaultState {
    Fault fault;
    long seen = 0;
};

// The context of the calling thread, for callbacks that carry no effect_ref.
extern thread_local Ctx* t_ctx;
// Set while hostsim runs a command of its own (the empty-request probe):
// calls are then neither logged, counted nor faulted.
extern thread_local bool t_quiet;

// Finds the live command an effect_ref names (null when none).
Ctx* FindCtx(PF_ProgPtr effect_ref);
void RegisterCtx(Ctx* ctx);
void UnregisterCtx(Ctx* ctx);

// Puts a command in flight for its lifetime: its Ctx is registered for
// effect_ref look-ups and is the calling thread's context. Leaving the scope,
// by return or by throw, restores the thread's previous context.
class InFlight {
  public:
    explicit InFlight(Ctx& ctx) : ctx_(ctx), prev_(t_ctx) {
        RegisterCtx(&ctx_);
        t_ctx = &ctx_;
    }
    ~InFlight() {
        t_ctx = prev_;
        UnregisterCtx(&ctx_);
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

  private:
    Ctx& ctx_;
    Ctx* prev_;
};

// The records the module gets in every command.
// The host's callback and suite tables, laid out slot by slot.
layout::SlotTable<layout::slots::kInteract> InteractCallbacks();
void* UtilCallbacks();
SPBasicSuite* BasicSuite();
PF_PreRenderCallbacks* PreRenderCallbacks();
PF_SmartRenderCallbacks* SmartRenderCallbacks();

// Handles, process-wide (the handle suite carries no context).
std::shared_ptr<HandleBlock> FindHandle(const void* handleOrData);
std::vector<std::shared_ptr<HandleBlock>> HandlesOf(const Host::Impl* owner);
// Drops a handle from the registry without the module's involvement.
void DisposeForget(PF_Handle handle);
// Frees an AEGP reference (AegpEffect or AegpStream): disposed, or never
// disposed by the module.
template <class Ref>
void ForgetAegp(Ref* ref);

// Parameter kinds whose value hostsim keeps, and their value in a definition.
bool Modeled(PF_ParamType t);
ParamValue FromDef(const PF_ParamDef& d);
void ApplyValue(PF_ParamDef& d, const ParamValue& v);

// Exact comparisons and blend factors between times of different scales.
int CompareTimes(HostTime a, HostTime b);
double Fraction(HostTime t, HostTime t0, HostTime t1);  // where t lies from t0 (0) to t1 (1)

// The layer's bounds: the whole frame.
inline PF_LRect Bounds(const Frame& frame) {
    return PF_LRect{0, 0, frame.width(), frame.height()};
}

// Keyframes, sorted by time, of parameters (ParamKey) and masks (MaskKey),
// found by binary search: a scene's keys come in time order and append.
// Puts `v` into the key at `at`, which is added when there is none.
template <class Key, class V>
void PutKey(std::vector<Key>& keys, HostTime at, V Key::*field, V v) {
    const auto it = std::partition_point(keys.begin(), keys.end(),
                                         [&](const Key& k) { return CompareTimes(k.at, at) < 0; });
    if (it != keys.end() && CompareTimes(it->at, at) == 0) {
        (*it).*field = std::move(v);
    } else {
        keys.insert(it, Key{at, std::move(v)});
    }
}

// The keys (not empty) around t: {k0, k1} to blend from k0 to k1, or
// {k0, null} when k0 holds (before the first, at or after the last, exactly
// at k0).
template <class Key>
std::pair<const Key*, const Key*> Bracket(const std::vector<Key>& keys, HostTime t) {
    // The first key after t.
    const auto after = std::partition_point(
        keys.begin(), keys.end(), [&](const Key& k) { return CompareTimes(k.at, t) <= 0; });
    const auto hi = static_cast<std::size_t>(after - keys.begin());
    if (hi == 0) return {&keys.front(), nullptr};
    if (hi == keys.size()) return {&keys.back(), nullptr};
    const Key* k0 = &keys[hi - 1];
    if (CompareTimes(k0->at, t) == 0) return {k0, nullptr};
    return {k0, &keys[hi]};
}

}  // namespace detail

struct Host::Impl {
    explicit Impl(HostOptions o) : options(o) {}

    HostOptions options;
    std::unique_ptr<detail::Module> module;
    std::string modulePath;
    EffectFn effect;
    PF_PluginDataEntryFunc2 describe = nullptr;

    // Parameters, masks, the layer and the smart-render settings: shared
    // reads during commands, exclusive writes.
    mutable std::shared_mutex store;
    std::vector<std::unique_ptr<detail::StoredParam>> params;
    std::vector<std::string> groupStack;  // during PARAMS_SETUP
    std::vector<detail::Mask> masks;      // in order of id, never removed: masks[id - kFirstMaskId]
    static constexpr PF_PathID kFirstMaskId = 1001;
    PF_PathID nextMaskId = kFirstMaskId;
    Frame layer;
    A_long downsample = 1;
    Frame reduced;  // layer pixels (n i, n j) when downsample n is above 1
    std::optional<PF_LRect> checkoutResult, checkoutMaxResult;
    std::optional<PF_LRect> inputCrop;
    A_long worldMargin = 0, worldPad = 0;
    A_long earlierGrowth = 0;
    PF_Field field = 0;  // PF_Field_FRAME
    bool noInputPixels = false, noOutputPixels = false;
    // The out_flags the effect declared at its last global setup.
    std::atomic<A_long> declaredOutFlags{0};
    std::optional<PF_RenderRequest> lastLayerRequest;
    PF_Handle globalData = nullptr;

    std::mutex faultMutex;
    std::vector<detail::FaultState> faults;
    std::set<std::string, std::less<>> removedSuites;

    std::array<std::atomic<long>, detail::kCallKinds> counts{};
    mutable std::mutex logMutex;
    std::vector<CallRecord> log;

    mutable std::mutex ledgerMutex;
    LedgerCounts totals;
    std::vector<std::string> imbalances;

    std::mutex pairMutex;
    std::map<std::uint64_t, detail::PairState> pairs;

    std::atomic<std::uint64_t> nextId{1};
    std::atomic<AEGP_PluginID> registeredId{0};

    // --- what every service call does (Host.cpp) ---
    // Counts the call and returns the injected error for it, 0 when none.
    PF_Err Refuse(Call call, PF_ParamIndex index = -1, PF_PathID path = 0);
    void Record(CallRecord rec);
    // Changes the ledger totals under their lock.
    template <class Bump>
    void Count(Bump&& bump) {
        if (detail::t_quiet) return;  // hostsim's own probe: checked, not totalled
        std::lock_guard g(ledgerMutex);
        bump(totals);
    }
    void Misuse(detail::Ctx* ctx, const std::string& what);

    // Parameters: FindParam is null for an index out of range, Param throws.
    detail::StoredParam* FindParam(PF_ParamIndex index) const;
    detail::StoredParam& Param(PF_ParamIndex index);
    const detail::StoredParam& Param(PF_ParamIndex index) const;
    PF_ParamDef DefAtLocked(PF_ParamIndex index, detail::HostTime t) const;
    // As a command gets it: at reduced resolution the layer is the reduced
    // frame and point values are scaled by 1/n.
    PF_ParamDef DefForCommand(const detail::Ctx& ctx, PF_ParamIndex index,
                              detail::HostTime t) const;
    // The layer a command at downsample n gets.
    const Frame& LayerAt(A_long n) const { return n > 1 ? reduced : layer; }
    // What a render command at `t` is handed, in ctx.handed and
    // ctx.handedMax: the layer at the command's resolution, cut to the Add
    // masks and the test crop, with the other field's lines as garbage for a
    // field render of an effect that claims pixel independence.
    void HandLayerLocked(detail::Ctx& ctx, detail::HostTime t, PF_Field garbageField) const;
    // The field a render command is told (PF_Field_FRAME unless the effect
    // claims pixel independence).
    PF_Field FieldForEffect() const;
    void RebuildReducedLocked();
    ParamValue ValueAtLocked(PF_ParamIndex index, detail::HostTime t) const;
    std::vector<PF_PathVertex> MaskAtLocked(const detail::Mask& m, detail::HostTime t) const;
    // Null when there is none, or it is deleted and deletedToo is false.
    const detail::Mask* FindMaskLocked(PF_PathID id, bool deletedToo = false) const;
    void SetValueLocked(PF_ParamIndex index, const ParamValue& v);
    void SetKeyLocked(PF_ParamIndex index, detail::HostTime at, const ParamValue& v);
    PF_PixelFormat FormatOf(detail::Ctx* ctx, const PF_EffectWorld* world) const;

    // Commands.
    struct Setup {
        PF_Cmd cmd = 0;
        A_long time = 0;
        Frame* output = nullptr;
        void* extra = nullptr;
        bool params = true;
        bool takeOver = false;  // take CHANGED_VALUE entries over after the command
        const RecordAdjuster* adjust = nullptr;
        PF_PreRenderOutput* preOut = nullptr;  // a pre-render: keep its data for the pair
        std::uint64_t pairId = 0;
        PF_Point outputOrigin{};  // the output frame's first pixel in the layer
    };
    CommandResult Run(detail::Ctx& ctx, const Setup& s);
    // Ledger of one finished command; returns "" when balanced.
    std::string CloseLedger(detail::Ctx& ctx);
    void Conclude(CommandResult& r, const std::string& problems, bool mayThrow);
    // Runs the deletion function of a pair and checks its data is gone.
    std::string FinishPair(std::uint64_t pairId);
};

}  // namespace hostsim
