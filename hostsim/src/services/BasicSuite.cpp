// The basic suite, which hands out every other suite by name and version,
// the utility callbacks, and the registry of commands in flight by which the
// services find the command an effect_ref names.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "Service.h"

namespace hostsim::detail {

// Answers the module's requests for suites and keeps the counts by which a release is checked. A
// suite call finds its command through t_ctx, which is per thread, while a callback that carries
// an effect_ref goes through FindCtx and the shared set g_ctxs. RegisterCtx must therefore run
// before the module can call back with that reference, and UnregisterCtx after its last call. A
// successful acquire raises a count kept on the command, and a release that finds no such count is
// reported as a misuse.
thread_local Ctx* t_ctx = nullptr;
thread_local bool t_quiet = false;

namespace {

std::mutex g_ctxMutex;
std::unordered_set<Ctx*> g_ctxs;

// Builds the key under which a command counts its holds, such as "PF World Suite v2". Acquire and
// release must build it the same way, and name must not be null.
std::string SuiteKey(const char* name, A_long version) {
    return std::string(name) + " v" + std::to_string(version);
}

int HostSprintf(A_char* buffer, const A_char* format, ...) {
    if (!buffer || !format) return -1;
    va_list ap;
    // The result is the length the whole text needs, not what was stored: a text of 300 characters
    // leaves 255 and a terminator in the buffer and returns 300.
    va_start(ap, format);
    // The buffer is return_msg: 256 bytes, never more.
    const int n = std::vsnprintf(buffer, 256, format, ap);
    va_end(ap);
    return n;
}

// Suite names and versions as the host publishes them.
struct SuiteEntry {
    const char* name;
    A_long version;
    const void* (*suite)();
};
const SuiteEntry kSuites[] = {
    {"PF World Suite", 2, WorldSuite},
    {"PF Handle Suite", 2, HandleSuite},
    {"PF Param Utils Suite", 3, ParamUtilsSuite},
    {"PF Path Query Suite", 1, PathQuerySuite},
    {"PF Path Data Suite", 1, PathDataSuite},
    {"AEGP Utility Suite", 13, UtilitySuite},
    {"AEGP PF Interface Suite", 1, PFInterfaceSuite},
    {"AEGP Stream Suite", 11, StreamSuite},
    {"AEGP Dynamic Stream Suite", 5, DynamicStreamSuite},
    {"AEGP Effect Suite", 4, EffectSuite},
};

SPErr AcquireSuite(const char* name, A_long version, const void** suite) {
    // Cleared before the command is looked up, so the caller reads null after any failure, even on
    // a thread that runs no command.
    if (suite) *suite = nullptr;
    return ServeThread(
        Call::AcquireSuite, A_Err_GENERIC, [&](Ctx* ctx, Impl& h, CallRecord& r) -> PF_Err {
            if (name) r.text = name;
            r.number = version;
            r.Arg("name", name ? name : "null").Arg("version", version).Out("suite", suite);
            // An injected refusal is asked for first and wins over the checks below, each of which
            // runs only while err is still clear.
            PF_Err err = h.Refuse(Call::AcquireSuite);
            if (!err && (!name || !suite)) err = PF_Err_BAD_CALLBACK_PARAM;
            if (!err) {
                std::lock_guard g(h.faultMutex);
                if (h.removedSuites.count(std::string_view(name))) err = A_Err_MISSING_SUITE;
            }
            // Premiere Pro offers none of the AEGP suites.
            if (!err && h.options.IsPremierePro() && std::string_view(name).starts_with("AEGP "))
                err = A_Err_MISSING_SUITE;
            if (err) return err;
            const SuiteEntry* hit = nullptr;
            // Both name and version must match exactly: "PF Handle Suite" is found as version 2,
            // and a request for version 1 ends as a missing suite.
            for (const auto& e : kSuites)
                if (std::strcmp(e.name, name) == 0 && e.version == version) hit = &e;
            if (!hit) return A_Err_MISSING_SUITE;  // unknown, or asked with another version
            *suite = hit->suite();
            std::lock_guard g(ctx->m);
            // Holds are counted, not flagged: two acquires of one suite give 2 and need two
            // releases.
            ++ctx->suites[SuiteKey(name, version)];
            h.Count([](LedgerCounts& c) { ++c.suitesAcquired; });
            return PF_Err_NONE;
        });
}

SPErr ReleaseSuite(const char* name, A_long version) {
    return ServeThread(Call::ReleaseSuite, A_Err_GENERIC,
                       [&](Ctx* ctx, Impl& h, CallRecord& r) -> PF_Err {
                           if (name) r.text = name;
                           r.number = version;
                           r.Arg("name", name ? name : "null").Arg("version", version);
                           PF_Err err = h.Refuse(Call::ReleaseSuite);
                           // Leaves before SuiteKey, which cannot build a string from null.
                           if (!name) return PF_Err_BAD_CALLBACK_PARAM;
                           bool held = false;
                           {
                               std::lock_guard g(ctx->m);
                               auto it = ctx->suites.find(SuiteKey(name, version));
                               if (it != ctx->suites.end() && it->second > 0) {
                                   // The entry goes when its count reaches zero, so what remains
                                   // in the map is what the command still holds.
                                   if (--it->second == 0) ctx->suites.erase(it);
                                   held = true;
                               }
                           }
                           if (held) {
                               h.Count([](LedgerCounts& c) { ++c.suitesReleased; });
                           } else {
                               h.Misuse(ctx, "released " + SuiteKey(name, version) +
                                                 " that this command does not hold");
                               // An injected refusal keeps its own error code. It does not stop
                               // the release either: the count above has gone down by then.
                               if (!err) err = PF_Err_BAD_CALLBACK_PARAM;
                           }
                           return err;
                       });
}

namespace sl = layout::slots;

auto g_basic = layout::SlotTable<sl::kBasic>{}
                   .Set(sl::kAcquireSuite, AcquireSuite)
                   .Set(sl::kReleaseSuite, ReleaseSuite);
auto g_utils = layout::SlotTable<sl::kUtil>{}.Set(sl::kAnsiSprintf, HostSprintf);

}  // namespace

PF_Err UnknownRef(Call call) {
    // With no command on this thread there is no host to report to, so the caller gets just the
    // error.
    if (t_ctx)
        t_ctx->host->Misuse(t_ctx,
                            std::string(CallName(call)) + " called with an unknown effect_ref");
    return PF_Err_BAD_CALLBACK_PARAM;
}

PF_Err OnlyIn(Impl& h, Ctx* ctx, Call call, PF_Cmd cmd, const char* cmdName) {
    if (ctx->cmd == cmd) return PF_Err_NONE;
    h.Misuse(ctx, std::string(CallName(call)) + " outside " + cmdName);
    return PF_Err_BAD_CALLBACK_PARAM;
}

Ctx* FindCtx(PF_ProgPtr effect_ref) {
    // The reference is only compared as an address until it is found in the set, so a stale or
    // made-up value is never dereferenced.
    auto* ctx = reinterpret_cast<Ctx*>(effect_ref);
    std::lock_guard g(g_ctxMutex);
    return g_ctxs.count(ctx) ? ctx : nullptr;
}

void RegisterCtx(Ctx* ctx) {
    std::lock_guard g(g_ctxMutex);
    g_ctxs.insert(ctx);
}

void UnregisterCtx(Ctx* ctx) {
    std::lock_guard g(g_ctxMutex);
    g_ctxs.erase(ctx);
}

void* UtilCallbacks() {
    return &g_utils;
}
SPBasicSuite* BasicSuite() {
    return reinterpret_cast<SPBasicSuite*>(&g_basic);
}

}  // namespace hostsim::detail
