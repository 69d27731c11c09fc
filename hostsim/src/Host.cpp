// The host itself: loading the module, its description, the injected
// faults, and the ledger and call log every service keeps.
#include <cstdlib>
#include <sstream>

#include "Internal.h"

namespace hostsim {

using detail::Ctx;

const char* CallName(Call call) {
    static const char* const kNames[] = {
        "AcquireSuite",
        "ReleaseSuite",
        "add_param",
        "checkout_param",
        "checkin_param",
        "checkout_layer",
        "checkout_layer_pixels",
        "checkin_layer_pixels",
        "checkout_output",
        "PF_CheckoutPath",
        "PF_CheckinPath",
        "PF_PathIsOpen",
        "PF_PathNumSegments",
        "PF_PathVertexInfo",
        "PF_GetPixelFormat",
        "PF_UpdateParamUI",
        "AEGP_RegisterWithAEGP",
        "AEGP_GetNewEffectForEffect",
        "AEGP_GetNewEffectStreamByIndex",
        "AEGP_DisposeStream",
        "AEGP_SetDynamicStreamFlag",
        "AEGP_DisposeEffect",
        "host_new_handle",
        "host_lock_handle",
        "host_unlock_handle",
        "host_dispose_handle",
        "host_get_handle_size",
        "delete_pre_render_data_func",
    };
    // The names are looked up by enumerator value, so they must stand in the order of Call. This
    // check catches a missing or extra name, but not two that are swapped.
    static_assert(sizeof kNames / sizeof kNames[0] == detail::kCallKinds);
    const auto i = static_cast<std::size_t>(call);
    return i < detail::kCallKinds ? kNames[i] : "?";
}

std::string DefaultModulePath() {
    // An empty variable counts as unset. Without a built-in path either, the result is empty,
    // which Load turns into an error.
    if (const char* env = std::getenv("CORVANE_MODULE"); env && *env) return env;
#if defined(HOSTSIM_DEFAULT_MODULE)
    return HOSTSIM_DEFAULT_MODULE;
#else
    return {};
#endif
}

// ---------------------------------------------------------------------------
// Impl: what every service call does

PF_Err Host::Impl::Refuse(Call call, PF_ParamIndex index, PF_PathID path) {
    // A quiet call leaves before the count and the fault counters, so hostsim's own probe cannot
    // use up a fault meant for the module.
    if (detail::t_quiet) return PF_Err_NONE;
    ++counts[static_cast<std::size_t>(call)];
    PF_Err err = PF_Err_NONE;
    std::lock_guard g(faultMutex);
    // A negative index and a zero path match any call. Each matching fault advances its own
    // counter, even when an earlier one has already set the error, so overlapping faults count
    // independently.
    for (auto& f : faults) {
        if (f.fault.call != call) continue;
        if (f.fault.index >= 0 && f.fault.index != index) continue;
        if (f.fault.path != 0 && f.fault.path != path) continue;
        const long n = ++f.seen;
        // With nth 3 the fault fires on the third matching call alone, or on the third and all
        // that follow when andLater is set. With nth 0 or below it fires on every match.
        const bool fire =
            f.fault.nth <= 0 || n == f.fault.nth || (f.fault.andLater && n > f.fault.nth);
        // The fault injected first wins. One injected without an error code still yields an error,
        // so a firing fault never looks like success.
        if (fire && !err) err = f.fault.err ? f.fault.err : PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    return err;
}

CallRecord& CallRecord::Arg(std::string_view name, std::string_view value) {
    // The separator goes in only before a second or later argument: index 7, then time 30, reads
    // "index=7, time=30".
    if (!args.empty()) args += ", ";
    args.append(name).append("=").append(value);
    return *this;
}

CallRecord& CallRecord::Arg(std::string_view name, long long value) {
    return Arg(name, std::to_string(value));
}

CallRecord& CallRecord::Out(std::string_view name, const void* pointer) {
    // The address itself stays out of the record; it tells only whether the module passed a
    // pointer.
    return Arg(name, pointer ? "out" : "null");
}

void Host::Impl::Record(CallRecord rec) {
    if (!options.keepLog || detail::t_quiet) return;
    std::lock_guard g(logMutex);
    log.push_back(std::move(rec));
}

void Host::Impl::Misuse(Ctx* ctx, const std::string& what) {
    // With a command the problem is kept in that command's own list. Without one it goes straight
    // to the host's imbalances and keeps LedgerBalanced false until ResetLedger.
    if (ctx) {
        std::lock_guard g(ctx->m);
        ctx->misuse.push_back(what);
    } else {
        std::lock_guard g(ledgerMutex);
        imbalances.push_back("outside any command: " + what);
    }
}

// ---------------------------------------------------------------------------
// Host

Host::Host(HostOptions options) : impl_(std::make_unique<Impl>(options)) {}

// The order matters: open pairs are finished while the module is still loaded, because their
// deletion functions may lie in it. Leftover handles follow, and the module goes last.
Host::~Host() {
    // The ids are copied out first, so that neither pairMutex nor an iterator into pairs is held
    // while FinishPair runs.
    std::vector<std::uint64_t> open;
    {
        std::lock_guard g(impl_->pairMutex);
        for (const auto& [id, st] : impl_->pairs) open.push_back(id);
    }
    for (auto id : open) {
        // An exception leaving a destructor would end the process. Catching it per pair also lets
        // the remaining pairs be finished.
        try {
            impl_->FinishPair(id);
        } catch (...) {
        }
    }
    // Handles the module never gave back die with their host.
    for (auto& b : detail::HandlesOf(impl_.get())) {
        // A PF_Handle is the address of the block's ptr member, so it can be rebuilt from the
        // block. The returned list shares ownership and keeps each block alive during the call.
        auto* handle = reinterpret_cast<PF_Handle>(&b->ptr);
        detail::DisposeForget(handle);
    }
    // The effect may point into the module, so it is dropped before the module is released.
    impl_->effect = nullptr;
    impl_->module.reset();
}

void Host::Load(const std::string& path) {
    const std::string p = path.empty() ? DefaultModulePath() : path;
    if (p.empty()) throw HostError("no module path: pass one, or set CORVANE_MODULE");
    // The new module stays local until both exports are found. A failed load therefore unloads it
    // again and leaves the previous module, entry points and path as they were.
    auto module = std::make_unique<detail::Module>(p);
    auto main = reinterpret_cast<PF_EffectMainFunc>(module->Symbol("EffectMain"));
    auto describe =
        reinterpret_cast<PF_PluginDataEntryFunc2>(module->Symbol("PluginDataEntryFunction2"));
    if (!main) throw HostError(p + " exports no EffectMain");
    if (!describe) throw HostError(p + " exports no PluginDataEntryFunction2");
    impl_->effect = main;
    impl_->describe = describe;
    impl_->module = std::move(module);
    impl_->modulePath = p;
}

void Host::UseEffect(EffectFn effect, PF_PluginDataEntryFunc2 describe) {
    // A module loaded earlier is not released here; only the entry points change, and the empty
    // path shows that they came from no file.
    impl_->effect = std::move(effect);
    impl_->describe = describe;
    impl_->modulePath.clear();
}

const std::string& Host::ModulePath() const {
    return impl_->modulePath;
}

EffectFn Host::Effect() const {
    return impl_->effect;
}

HostOptions HostOptions::PremierePro() {
    HostOptions o;
    o.applId = values::kPremiereProApplId;
    return o;
}

bool HostOptions::IsPremierePro() const {
    return applId == values::kPremiereProApplId;
}
HostOptions& Host::Options() {
    return impl_->options;
}
// Frame 10 at a timeStep of 1001 is time 10010.
A_long Host::FrameTime(A_long frame) const {
    return frame * impl_->options.timeStep;
}

namespace {

struct DescribeState {
    Description d;
    PF_Err answer = PF_Err_NONE;
};
// The callback finds its state here and not through the pointer the module passes, so a wrong
// pointer can be reported without being followed. Being per thread, it keeps simultaneous
// descriptions apart.
thread_local DescribeState* t_describe = nullptr;

std::string Str(const A_u_char* s) {
    return s ? reinterpret_cast<const char*>(s) : std::string();
}

PF_Err DescribeCallback(PF_PluginDataPtr in, const A_u_char* name, const A_u_char* matchName,
                        const A_u_char* category, const A_u_char* entryPoint, A_long kind,
                        A_long version, A_long subversion, A_long reserved, const A_u_char* url) {
    DescribeState* s = t_describe;
    // Null means that no Describe is running on this thread, as when the module keeps the callback
    // and calls it later.
    if (!s) return PF_Err_BAD_CALLBACK_PARAM;
    // Repeated calls add up here, while the fields below keep the values of the last one.
    ++s->d.calls;
    s->d.opaqueMatched = in == s;
    s->d.name = Str(name);
    s->d.matchName = Str(matchName);
    s->d.category = Str(category);
    s->d.entryPoint = Str(entryPoint);
    s->d.kind = kind;
    s->d.version = version;
    s->d.subversion = subversion;
    s->d.reservedInfo = reserved;
    s->d.supportUrl = Str(url);
    return s->answer;
}

}  // namespace

Description Host::Describe(PF_Err callbackResult) {
    if (!impl_->describe) throw HostError("no PluginDataEntryFunction2 to call");
    DescribeState st;
    // This is what the callback answers the module; the entry function's own return value ends up
    // separately in d.err.
    st.answer = callbackResult;
    t_describe = &st;
    try {
        st.d.err = impl_->describe(&st, DescribeCallback, detail::BasicSuite(), "hostsim", "1.0");
    } catch (...) {
        // The state lives on this stack frame, so the pointer must be cleared on a throw as well.
        t_describe = nullptr;
        throw;
    }
    t_describe = nullptr;
    return st.d;
}

// --- Faults ------------------------------------------------------------------------

void Host::InjectFault(const Fault& fault) {
    std::lock_guard g(impl_->faultMutex);
    // The counter starts at 0, so calls made before the injection do not count towards nth.
    impl_->faults.push_back(detail::FaultState{fault, 0});
}

void Host::ClearFaults() {
    std::lock_guard g(impl_->faultMutex);
    impl_->faults.clear();
}

void Host::RemoveSuite(std::string_view name) {
    std::lock_guard g(impl_->faultMutex);
    impl_->removedSuites.insert(std::string(name));
}

void Host::RestoreSuites() {
    std::lock_guard g(impl_->faultMutex);
    impl_->removedSuites.clear();
}

// --- Ledger and logs -------------------------------------------------------------

namespace {
// The totals as reported: handles alive are those made and not disposed.
LedgerCounts Reported(LedgerCounts c) {
    // With 5 made and 3 disposed, 2 are alive. Only the copy is changed, not the host's running
    // totals.
    c.handlesAlive = c.handlesNew - c.handlesDisposed;
    return c;
}

std::vector<std::string> AliveHandles(const Host::Impl* h) {
    std::vector<std::string> out;
    // Blocks with a pendingPair are passed over: they hold pre-render data still waiting for its
    // smart render and are not leaks.
    for (const auto& b : detail::HandlesOf(h))
        if (b->pendingPair == 0)
            out.push_back("handle of " + std::to_string(b->size) + " bytes (made in command #" +
                          std::to_string(b->createdIn) + ") still alive");
    return out;
}
}  // namespace

bool Host::LedgerBalanced() const {
    {
        // The lock covers the imbalances only and is released before the handle registry is
        // walked, so the two checks are not one snapshot.
        std::lock_guard g(impl_->ledgerMutex);
        if (!impl_->imbalances.empty()) return false;
    }
    return AliveHandles(impl_.get()).empty();
}

std::string Host::LedgerReport() const {
    std::ostringstream s;
    LedgerCounts c;
    {
        std::lock_guard g(impl_->ledgerMutex);
        for (const auto& i : impl_->imbalances) s << i << "\n";
        c = Reported(impl_->totals);
    }
    for (const auto& a : AliveHandles(impl_.get())) s << a << "\n";
    // This line is written even when everything balances, so an empty report cannot serve as the
    // test for balance.
    s << "totals: suites " << c.suitesAcquired << "/" << c.suitesReleased << ", params "
      << c.paramsOut << "/" << c.paramsIn << ", paths " << c.pathsOut << "/" << c.pathsIn
      << ", layers " << c.layersOut << "/" << c.layersIn << ", handles " << c.handlesNew << "/"
      << c.handlesDisposed << " (alive " << c.handlesAlive << ", locks " << c.handleLocks
      << "), AEGP effects " << c.effectsOut << "/" << c.effectsDisposed << ", streams "
      << c.streamsOut << "/" << c.streamsDisposed;
    return s.str();
}

LedgerCounts Host::Ledger() const {
    std::lock_guard g(impl_->ledgerMutex);
    return Reported(impl_->totals);
}

void Host::ResetLedger() {
    std::lock_guard g(impl_->ledgerMutex);
    // The totals run on, and a handle still alive keeps LedgerBalanced false after the reset.
    impl_->imbalances.clear();
}

std::vector<CallRecord> Host::Calls() const {
    std::lock_guard g(impl_->logMutex);
    return impl_->log;
}

std::vector<CallRecord> Host::Calls(Call call) const {
    std::lock_guard g(impl_->logMutex);
    std::vector<CallRecord> out;
    for (const auto& r : impl_->log)
        if (r.call == call) out.push_back(r);
    return out;
}

long Host::CallCount(Call call) const {
    // Refuse counts calls whether or not they are logged, so this can exceed the number of records
    // when keepLog is off.
    return impl_->counts[static_cast<std::size_t>(call)];
}

void Host::ClearLog() {
    std::lock_guard g(impl_->logMutex);
    impl_->log.clear();
    // The faults' own counters are untouched, so an nth still counts from the injection.
    for (auto& c : impl_->counts) c = 0;
}

}  // namespace hostsim
