// Every command the module handles, with each host call it makes refused in
// turn (the first, each later one, and every one), each suite it acquires
// missing in turn, and each allocation it makes failing in turn. The calls
// come from a clean run's log, so a new call is covered without a new line
// here. For each case: the error is the one the command owes the host,
// whatever the command still produces is what it must produce with that
// refusal, nothing is written outside the output frame, and everything taken
// from the host is given back.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FrameScene.h"
#include "PrivateModule.h"

// ---------------------------------------------------------------------------
// The module's own allocations: counted, and the n-th made to fail, while a
// case arms them. An allocation is the module's when operator new is called
// from the module's code (its containers are instantiated there).

namespace {

std::atomic<bool> g_armed{false};
std::atomic<long> g_moduleAllocations{0};
std::atomic<long> g_failAt{0};
thread_local bool t_inHook = false;

bool CalledFromModule(const void* caller) {
    if (t_inHook) return false;
    t_inHook = true;
    Dl_info info{};
    bool mine = false;
    if (dladdr(caller, &info) != 0 && info.dli_fname) {
        const char* slash = std::strrchr(info.dli_fname, '/');
        mine = std::strncmp(slash ? slash + 1 : info.dli_fname, "Corvane.", 8) == 0;
    }
    t_inHook = false;
    return mine;
}

void* Allocate(std::size_t size, const void* caller) {
    if (g_armed.load(std::memory_order_relaxed) && CalledFromModule(caller)) {
        const long n = ++g_moduleAllocations;
        if (n == g_failAt.load()) throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size, __builtin_return_address(0));
}
void* operator new[](std::size_t size) {
    return Allocate(size, __builtin_return_address(0));
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace frames {
namespace {

using hostsim::Call;
using hostsim::CallRecord;
using hostsim::CommandResult;
namespace values = hostsim::values;

constexpr PF_Err kRefused = 0x7A11;  // what an injected refusal answers
constexpr A_long kW = 16, kH = 12;
constexpr A_long kPad = 12;

// --- The scene ---------------------------------------------------------------

// Two masked regions in "Cut Original Region", so that losing either one
// shows in the pixels; the other six are disabled.
constexpr int kRegionA = 2, kRegionB = 6;

std::unique_ptr<Host> SceneHost(Depth depth) {
    auto host = MakeHost();
    host->SetLayer(OpaqueLayer(kW, kH, depth));
    SetModes(*host, 2, 2);
    SetRegion(*host, {.region = kRegionA,
                      .mask = host->AddMask("a", Rect(1, 1, 7, 6)),
                      .positionX = 6,
                      .positionY = 3});
    SetRegion(*host, {.region = kRegionB,
                      .mask = host->AddMask("b", Star(6, 11, 7, 4, 2)),
                      .anchorX = 11,
                      .anchorY = 7,
                      .link = false,
                      .scaleX = 130,
                      .scaleY = 80,
                      .rotation = 25,
                      .opacity = 60});
    return host;
}

// What a refused checkout reads as on the smart path.
ParamValue SmartDefault(PF_ParamIndex i) {
    if (i == 1) return ParamValue::Popup(1);
    if (i == 2) return ParamValue::Popup(2);
    for (int r = 1; r <= corvane::kNumRegions; ++r) {
        const auto& m = MapOf(r);
        if (i == m.enableParam) return ParamValue::Checkbox(0);
        if (i == m.linkScaleParam) return ParamValue::Checkbox(1);
        if (i == m.scaleParam || i == m.scaleXParam || i == m.scaleYParam || i == m.opacityParam)
            return ParamValue::Float(100);
        if (i == m.rotationParam) return ParamValue::Float(0);
        if (i == m.positionParam || i == m.anchorParam) return ParamValue::Point(0, 0);
        if (i == m.maskParam) return ParamValue::Path(0);
    }
    ADD_FAILURE() << "no default known for parameter " << i;
    return {};
}

int RegionOfMask(const Host& host, PF_PathID id) {
    for (int r = 1; r <= corvane::kNumRegions; ++r)
        if (host.ValueAt(MapOf(r).maskParam, 0).path == id) return r;
    return 0;
}

// --- Commands ----------------------------------------------------------------

enum class Kind { kGlobalSetup, kParamsSetup, kUserChange, kPanel, kLegacy, kPreRender, kRender };

// What one run of a command gave.
struct Outcome {
    PF_Err err = PF_Err_NONE;
    bool balanced = true;
    std::string ledger;
    PF_OutData out{};
    std::vector<PF_ParamIndex> changed;
    std::vector<ParamValue> changedValues;
    Frame frame;
    bool hasFrame = false;
    std::vector<CallRecord> log;  // the faulted command's calls
};

struct Row {
    std::string name;
    Kind kind;
    Depth depth = Depth::k8;
    // The control a user change is about, and the value it is changed to.
    std::function<PF_ParamIndex()> control;
    std::function<void(Host&, PF_ParamIndex)> change;
};

Frame OutputFor(const Row& row) {
    // Padded rows, bottom-up on the smart path: a stray write lands in the
    // padding, which keeps its canary otherwise.
    return StaleOutput(kW, kH, row.depth, kPad, row.kind == Kind::kRender);
}

void Take(Outcome& o, const CommandResult& r) {
    o.err = r.err;
    o.balanced = o.balanced && r.balanced;
    o.ledger += r.ledger;
    o.out = r.out;
    o.changed = r.changed;
}

// Runs the row's command on `host`; `arm` is called just before the command
// the faults are meant for (after any clean command the row needs first).
Outcome RunOn(Host& host, const Row& row, const std::function<void()>& arm,
              const std::function<void()>& disarm) {
    Outcome o;
    Frame out = OutputFor(row);
    switch (row.kind) {
        case Kind::kGlobalSetup:
            arm();
            Take(o, host.GlobalSetup());
            break;
        case Kind::kParamsSetup:
            arm();
            Take(o, host.ParamsSetup());
            break;
        case Kind::kUserChange: {
            const PF_ParamIndex i = row.control();
            row.change(host, i);
            arm();
            Take(o, host.UserChangedParam(i));
            break;
        }
        case Kind::kPanel:
            arm();
            Take(o, host.UpdateParamsUi());
            break;
        case Kind::kLegacy:
            arm();
            Take(o, host.Render(0, out));
            o.hasFrame = true;
            break;
        case Kind::kPreRender: {
            arm();
            hostsim::PreRender pre = host.SmartPreRender(0);
            disarm();
            Take(o, pre.result);
            o.log = host.Calls();
            // The frame the record draws, whatever the pre-render answered.
            const CommandResult r = host.SmartRender(pre, out);
            o.balanced = o.balanced && r.balanced;
            o.ledger += r.ledger;
            EXPECT_EQ(r.err, PF_Err_NONE) << "the smart render after the pre-render";
            o.hasFrame = true;
            break;
        }
        case Kind::kRender: {
            hostsim::PreRender pre = host.SmartPreRender(0);
            EXPECT_EQ(pre.result.err, PF_Err_NONE);
            host.ClearLog();
            arm();
            Take(o, host.SmartRenderWith(0, out, pre.output.pre_render_data));
            disarm();
            o.log = host.Calls();
            // The host disposes of the pre-render data after the render, not
            // in it: its deletion function is not this command's.
            pre.Abandon();
            o.hasFrame = true;
            break;
        }
    }
    disarm();
    if (row.kind != Kind::kPreRender && row.kind != Kind::kRender) o.log = host.Calls();
    if (o.hasFrame) o.frame = out;
    for (PF_ParamIndex i : o.changed) o.changedValues.push_back(host.ValueAt(i, 0));
    return o;
}

// A host for the row, ready for its command: global setup needs a module
// that has never registered, everything else the scene.
struct RowHost {
    std::unique_ptr<testsupport::PrivateModule> copy;
    std::unique_ptr<Host> host;
};

RowHost MakeRowHost(const Row& row) {
    RowHost h;
    if (row.kind == Kind::kGlobalSetup) {
        h.copy = std::make_unique<testsupport::PrivateModule>();
        h.host = std::make_unique<Host>(hostsim::HostOptions{.throwOnImbalance = false});
        h.host->Load(h.copy->path());
    } else {
        h.host = SceneHost(row.depth);
    }
    h.host->ClearLog();
    return h;
}

// --- Cases -------------------------------------------------------------------

struct Case {
    std::string name;
    enum { kRefuse, kMissingSuite, kNoMemory } what = kRefuse;
    hostsim::Fault fault;
    std::string suite;
    long allocation = 0;
};

// The cases a clean run's log calls for: each kind of call refused at each
// of its calls and at every one, each suite missing, each allocation failing.
std::vector<Case> CasesFor(const std::vector<CallRecord>& log, long allocations) {
    std::map<Call, int> counts;
    std::set<std::string> suites;
    for (const CallRecord& c : log) {
        if (c.call == Call::DeletePreRenderData) continue;  // the host's call, not the module's
        ++counts[c.call];
        if (c.call == Call::AcquireSuite) suites.insert(c.text);
    }
    std::vector<Case> cases;
    for (const auto& [call, n] : counts) {
        for (int k = 0; k <= n; ++k) {
            Case c;
            c.fault = {.call = call, .nth = k, .err = kRefused};
            c.name = std::string(hostsim::CallName(call)) +
                     (k == 0 ? " refused every time" : " refused at call " + std::to_string(k));
            cases.push_back(c);
        }
    }
    for (const std::string& s : suites) {
        Case c;
        c.what = Case::kMissingSuite;
        c.suite = s;
        c.name = "\"" + s + "\" missing";
        cases.push_back(c);
    }
    for (long k = 1; k <= allocations; ++k) {
        Case c;
        c.what = Case::kNoMemory;
        c.allocation = k;
        c.name = "allocation " + std::to_string(k) + " fails";
        cases.push_back(c);
    }
    return cases;
}

// --- What each case must give ------------------------------------------------

enum class Want {
    kClean,     // the clean run's result, as if nothing had been refused
    kPatched,   // the clean result of the scene with `patches` applied
    kStale,     // the output frame untouched
    kCleared,   // the output frame transparent black
    kErrorOnly  // only the error, the message and the ledger are owed
};

struct Expected {
    PF_Err err = PF_Err_NONE;
    Want want = Want::kClean;
    std::map<PF_ParamIndex, ParamValue> patches;
    bool message = false;  // "Not able to acquire AEFX Suite." posted
    // A refused read of a value the command has just written to its array
    // gives the array's (new) value instead of the host's (old) one.
    bool valuesMayDiffer = false;
};

bool IsPathCall(const CallRecord& r) {
    switch (r.call) {
        case Call::AcquireSuite:
            return r.text == "PF Path Query Suite" || r.text == "PF Path Data Suite";
        case Call::CheckoutPath:
        case Call::PathIsOpen:
        case Call::PathNumSegments:
        case Call::PathVertexInfo:
            return true;
        default:
            return false;
    }
}

// The region of each outline read, in the order a run reads them (each read
// starts by acquiring the path query suite).
std::vector<int> OutlineReads(const std::vector<CallRecord>& log, const Host& host) {
    std::vector<int> regions;
    for (const CallRecord& r : log) {
        if (r.call == Call::AcquireSuite && r.text == "PF Path Query Suite") regions.push_back(0);
        if (r.call == Call::CheckoutPath && !regions.empty())
            regions.back() = RegionOfMask(host, r.path);
    }
    return regions;
}

// Reads the faulted run's log against what the commands owe the host.
Expected Expect(const Row& row, const Case& c, const Outcome& got, const std::vector<int>& reads) {
    Expected e;
    if (c.what == Case::kNoMemory) {
        // Either the module does without the memory and gives the clean
        // result, or it gives up before drawing or writing anything.
        if (got.err == PF_Err_NONE) return e;
        e.err = values::kErrOutOfMemory;
        if (row.kind == Kind::kLegacy) {
            e.want = Want::kStale;
        } else if (row.kind == Kind::kPreRender) {
            e.patches[MapOf(kRegionA).maskParam] = ParamValue::Path(0);
            e.patches[MapOf(kRegionB).maskParam] = ParamValue::Path(0);
            e.want = Want::kPatched;  // no record: the smart render copies the input
        } else {
            e.want = Want::kErrorOnly;
        }
        return e;
    }
    const auto fail = [&](PF_Err err) {
        if (e.err == PF_Err_NONE) e.err = err;
        e.want = Want::kErrorOnly;
    };
    const auto patch = [&](PF_ParamIndex i, const ParamValue& v) {
        e.patches[i] = v;
        if (e.want == Want::kClean) e.want = Want::kPatched;
    };
    // A region whose outline cannot be read draws nothing and moves no
    // anchor: as if it had no mask.
    const auto noOutline = [&](int region) {
        if (region > 0) patch(MapOf(region).maskParam, ParamValue::Path(0));
    };
    int read = -1;
    for (const CallRecord& r : got.log) {
        if (r.call == Call::AcquireSuite && r.text == "PF Path Query Suite") ++read;
        if (r.result == PF_Err_NONE) continue;
        if (IsPathCall(r)) {
            // Silently: the outline reader has no message to post.
            if (read >= 0 && read < static_cast<int>(reads.size())) noOutline(reads[read]);
            continue;
        }
        switch (r.call) {
            case Call::AcquireSuite:
                e.message = true;
                if (r.text == "PF Handle Suite") {
                    fail(values::kErrMissingSuite);
                } else if (r.text != "PF World Suite") {
                    // Without the world suite the format comes from the flags.
                    fail(values::kErrBadCallbackParam);
                }
                break;
            case Call::CheckoutParam:
                // The smart path has no array to fall back on.
                if (row.kind == Kind::kPreRender) patch(r.index, SmartDefault(r.index));
                if (row.kind == Kind::kUserChange) e.valuesMayDiffer = true;
                break;
            case Call::AddParam:
            case Call::RegisterWithAEGP:
            case Call::UpdateParamUI:
            case Call::GetNewEffectForEffect:
            case Call::GetNewEffectStreamByIndex:
            case Call::SetDynamicStreamFlag:
                fail(r.result);
                break;
            case Call::CheckoutOutput:
                fail(r.result);
                e.want = Want::kStale;
                break;
            case Call::CheckoutLayer:
                // The record is still built and attached, but the render has
                // no input layer to check out: the output is cleared.
                if (e.err == PF_Err_NONE) e.err = r.result;
                e.want = Want::kCleared;
                break;
            case Call::CheckinLayerPixels:  // the frame is drawn all the same
                if (e.err == PF_Err_NONE) e.err = r.result;
                break;
            case Call::NewHandle:
            case Call::LockHandle:
                // No record to draw from: the smart render copies the input.
                if (row.kind == Kind::kPreRender && e.err == PF_Err_NONE)
                    e.err = values::kErrOutOfMemory;
                noOutline(kRegionA);
                noOutline(kRegionB);
                break;
            case Call::CheckoutLayerPixels:
                e.want = Want::kCleared;  // no input frame
                break;
            default:
                // Check-ins, releases, unlocks and disposals: a host that
                // refuses to take something back changes nothing owed.
                break;
        }
    }
    return e;
}

// --- The table ---------------------------------------------------------------

void SetFloat(Host& host, PF_ParamIndex i, double v) {
    host.SetValue(i, ParamValue::Float(v));
}

std::vector<Row> Rows() {
    const auto& a = MapOf(kRegionA);
    const auto& b = MapOf(kRegionB);
    const auto index = [](PF_ParamIndex i) { return [i] { return i; }; };
    const auto keep = [](Host&, PF_ParamIndex) {};
    std::vector<Row> rows = {
        {"global setup", Kind::kGlobalSetup, Depth::k8, {}, {}},
        {"parameter setup", Kind::kParamsSetup, Depth::k8, {}, {}},
        {"panel update", Kind::kPanel, Depth::k8, {}, {}},
        {"legacy render", Kind::kLegacy, Depth::k16, {}, {}},
        {"smart pre-render", Kind::kPreRender, Depth::k8, {}, {}},
        {"smart render", Kind::kRender, Depth::k8, {}, {}},
    };
    const std::vector<Row> changes = {
        {"link turned on", Kind::kUserChange, Depth::k8, index(b.linkScaleParam),
         [](Host& h, PF_ParamIndex i) { h.SetValue(i, ParamValue::Checkbox(1)); }},
        {"link turned off", Kind::kUserChange, Depth::k8, index(a.linkScaleParam),
         [](Host& h, PF_ParamIndex i) { h.SetValue(i, ParamValue::Checkbox(0)); }},
        {"scale while linked", Kind::kUserChange, Depth::k8, index(a.scaleParam),
         [](Host& h, PF_ParamIndex i) { SetFloat(h, i, 140); }},
        {"scale Y while unlinked", Kind::kUserChange, Depth::k8, index(b.scaleYParam),
         [](Host& h, PF_ParamIndex i) { SetFloat(h, i, 70); }},
        {"mask chosen", Kind::kUserChange, Depth::k8, index(b.maskParam), keep},
        {"position", Kind::kUserChange, Depth::k8, index(a.positionParam),
         [](Host& h, PF_ParamIndex i) { h.SetValue(i, ParamValue::Point(2.5, -1)); }},
        {"anchor", Kind::kUserChange, Depth::k8, index(b.anchorParam),
         [](Host& h, PF_ParamIndex i) { h.SetValue(i, ParamValue::Point(9, 8)); }},
        {"opacity", Kind::kUserChange, Depth::k8, index(a.opacityParam),
         [](Host& h, PF_ParamIndex i) { SetFloat(h, i, 35); }},
        {"rotation", Kind::kUserChange, Depth::k8, index(b.rotationParam),
         [](Host& h, PF_ParamIndex i) { SetFloat(h, i, -80); }},
        {"enable", Kind::kUserChange, Depth::k8, index(a.enableParam),
         [](Host& h, PF_ParamIndex i) { h.SetValue(i, ParamValue::Checkbox(0)); }},
        {"composite mode", Kind::kUserChange, Depth::k8, index(1),
         [](Host& h, PF_ParamIndex i) { h.SetValue(i, ParamValue::Popup(3)); }},
    };
    rows.insert(rows.end(), changes.begin(), changes.end());
    return rows;
}

// One run of a row: on a fresh host, with `patches` applied to the scene and
// the case's fault armed just before the row's command.
Outcome RunCase(const Row& row, const Case* c, const std::map<PF_ParamIndex, ParamValue>& patches,
                long* allocations = nullptr) {
    RowHost rh = MakeRowHost(row);
    Host& host = *rh.host;
    for (const auto& [i, v] : patches) host.SetValue(i, v);
    const auto arm = [&] {
        host.ClearLog();
        g_moduleAllocations = 0;
        g_failAt = c && c->what == Case::kNoMemory ? c->allocation : 0;
        if (c && c->what == Case::kRefuse) host.InjectFault(c->fault);
        if (c && c->what == Case::kMissingSuite) host.RemoveSuite(c->suite);
        g_armed = true;
    };
    const auto disarm = [&] {
        if (!g_armed.exchange(false)) return;
        if (allocations) *allocations = g_moduleAllocations;
        g_failAt = 0;
        host.ClearFaults();
        host.RestoreSuites();
    };
    Outcome o = RunOn(host, row, arm, disarm);
    EXPECT_TRUE(host.LedgerBalanced()) << host.LedgerReport();
    return o;
}

std::string Key(const std::map<PF_ParamIndex, ParamValue>& patches) {
    std::string k;
    for (const auto& [i, v] : patches)
        k += std::to_string(i) + ":" + std::to_string(v.integer) + "/" + std::to_string(v.number) +
             "/" + std::to_string(v.x) + "/" + std::to_string(v.y) + "/" + std::to_string(v.path) +
             ";";
    return k;
}

constexpr PF_OutFlags kDisplayError = values::kOutFlagDisplayErrorMessage;

void Compare(const Outcome& got, const Outcome& want, bool valuesMayDiffer = false) {
    EXPECT_EQ(got.out.out_flags & ~kDisplayError, want.out.out_flags & ~kDisplayError);
    EXPECT_EQ(got.out.out_flags2, want.out.out_flags2);
    EXPECT_EQ(got.changed, want.changed);
    if (!valuesMayDiffer) {
        EXPECT_EQ(got.changedValues, want.changedValues);
    }
    if (got.hasFrame) {
        EXPECT_TRUE(SamePixels(got.frame, want.frame));
    }
}

TEST(FaultMatrix, EveryCommandEveryCallEveryFault) {
    const auto start = std::chrono::steady_clock::now();
    long total = 0;
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        long allocations = 0;
        const Outcome clean = RunCase(row, nullptr, {}, &allocations);
        ASSERT_EQ(clean.err, PF_Err_NONE);
        ASSERT_TRUE(clean.balanced) << clean.ledger;
        const std::vector<Case> cases = CasesFor(clean.log, allocations);
        std::map<std::string, Outcome> references{{Key({}), clean}};
        // Outline reads as the clean run made them, to name the region a
        // refused path call belongs to.
        const std::vector<int> reads = OutlineReads(clean.log, *SceneHost(row.depth));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Outcome got = RunCase(row, &c, {});
            const Expected e = Expect(row, c, got, reads);
            ++total;
            EXPECT_EQ(got.err, e.err);
            EXPECT_TRUE(got.balanced) << got.ledger;
            if (c.what != Case::kNoMemory) {
                EXPECT_EQ((got.out.out_flags & kDisplayError) != 0, e.message);
                if (e.message) {
                    EXPECT_STREQ(got.out.return_msg, "Not able to acquire AEFX Suite.");
                }
            }
            if (got.hasFrame) {
                EXPECT_TRUE(got.frame.PaddingIntact()) << "written outside the frame";
            }
            // Global and parameter setup report what they must on every exit.
            if (row.kind == Kind::kGlobalSetup) {
                EXPECT_EQ(got.out.my_version, clean.out.my_version);
                EXPECT_EQ(got.out.out_flags & ~kDisplayError, clean.out.out_flags);
                EXPECT_EQ(got.out.out_flags2, clean.out.out_flags2);
            }
            if (row.kind == Kind::kParamsSetup) {
                EXPECT_EQ(got.out.num_params, corvane::kNumParams);
            }
            switch (e.want) {
                case Want::kClean:
                    Compare(got, clean, e.valuesMayDiffer);
                    break;
                case Want::kPatched: {
                    const std::string key = Key(e.patches);
                    auto it = references.find(key);
                    if (it == references.end())
                        it = references.emplace(key, RunCase(row, nullptr, e.patches)).first;
                    EXPECT_EQ(it->second.err, PF_Err_NONE);
                    Compare(got, it->second);
                    break;
                }
                case Want::kStale:
                    EXPECT_TRUE(SamePixels(got.frame, OutputFor(row)));
                    break;
                case Want::kCleared: {
                    Frame cleared = OutputFor(row);
                    cleared.Fill({});
                    EXPECT_TRUE(SamePixels(got.frame, cleared));
                    break;
                }
                case Want::kErrorOnly:
                    break;
            }
        }
        std::printf("%-24s %3zu cases (%ld module allocations)\n", row.name.c_str(), cases.size(),
                    allocations);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%ld cases in %.1f s\n", total, seconds);
}

}  // namespace
}  // namespace frames
