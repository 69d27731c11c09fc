// The AEGP suites: registration, effect and stream references, and the
// dynamic stream flags (the hidden state of a parameter).
#include <type_traits>
#include <unordered_set>

#include "Service.h"

namespace hostsim::detail {

namespace {

// Guards g_aegp and nothing else. It is taken on its own: no function here holds it together with
// a command's own mutex or the parameter store lock, so no lock order has to be kept between them.
std::mutex g_aegpMutex;
std::unordered_set<const void*> g_aegp;  // live AEGP effect and stream references

// Looks the address up without reading through it, so a stale or foreign pointer can be tested
// before anyone dereferences it. Null gives false.
bool AegpAlive(const void* p) {
    std::lock_guard g(g_aegpMutex);
    return p && g_aegp.count(p) != 0;
}

A_Err RegisterWithAEGP(AEGP_GlobalRefcon refcon, const A_char* name, AEGP_PluginID* id) {
    return ServeThread(Call::RegisterWithAEGP, A_Err_GENERIC,
                       [&](Ctx*, Impl& h, CallRecord& r) -> PF_Err {
                           if (name) r.text = name;
                           r.Arg("global_refcon", refcon ? "set" : "null")
                               .Arg("name", name ? name : "null")
                               .Out("plugin_id", id);
                           // An error from Refuse takes precedence over the argument check, and
                           // either one leaves *id unwritten.
                           PF_Err err = h.Refuse(Call::RegisterWithAEGP);
                           if (!err && !id) err = PF_Err_BAD_CALLBACK_PARAM;
                           if (!err) {
                               *id = h.options.aegpPluginId;
                               // PluginIdOk compares later calls against this value, so
                               // registration has to come before fetching an effect or a stream.
                               h.registeredId = *id;
                               r.number = static_cast<A_long>(*id);
                           }
                           return err;
                       });
}

// The test against zero matters while registeredId is itself zero: an id of 0 would otherwise
// match it and pass as registered.
bool PluginIdOk(const Impl& h, AEGP_PluginID id) {
    return id != 0 && id == h.registeredId;
}

// Makes an AEGP reference that the calling command holds until it disposes
// of it (see DisposeHeld).
template <class T, long LedgerCounts::*Out>
T* NewHeld(Ctx* ctx, std::set<T*> Ctx::*held, T ref) {
    // The copy is owned through a raw pointer: DisposeHeld takes it out of the held set, and
    // ForgetAegp deletes it.
    auto* obj = new T(ref);
    {
        // Two separate scopes, so the global mutex is released before the command's mutex is
        // taken.
        std::lock_guard g(g_aegpMutex);
        g_aegp.insert(obj);
    }
    {
        std::lock_guard g(ctx->m);
        (ctx->*held).insert(obj);
    }
    // Out is a template argument, not a captured variable, so the lambda can name the counter with
    // an empty capture list.
    ctx->host->Count([](LedgerCounts& c) { ++(c.*Out); });
    return obj;
}

A_Err GetNewEffectForEffect(AEGP_PluginID pid, PF_ProgPtr ref, AEGP_EffectRefH* effect) {
    return ServeRef(
        ref, Call::GetNewEffectForEffect, [&](Ctx* ctx, Impl& h, CallRecord& r) -> PF_Err {
            r.number = static_cast<A_long>(pid);
            r.Arg("plugin_id", pid).Out("effect", effect);
            // Cleared before the checks, so a caller that ignores the error finds null and not a
            // leftover pointer.
            if (effect) *effect = nullptr;
            PF_Err err = h.Refuse(Call::GetNewEffectForEffect);
            if (!err && !effect) err = PF_Err_BAD_CALLBACK_PARAM;
            // Checked after the out pointer, so a call with both a null pointer and a wrong id
            // reports PF_Err_BAD_CALLBACK_PARAM.
            if (!err && !PluginIdOk(h, pid)) err = A_Err_GENERIC;
            if (!err) {
                auto* e = NewHeld<AegpEffect, &LedgerCounts::effectsOut>(ctx, &Ctx::effects, {});
                *effect = reinterpret_cast<AEGP_EffectRefH>(e);
            }
            return err;
        });
}

A_Err GetNewEffectStreamByIndex(AEGP_PluginID pid, AEGP_EffectRefH effect, PF_ParamIndex index,
                                AEGP_StreamRefH* stream) {
    return ServeThread(Call::GetNewEffectStreamByIndex, A_Err_GENERIC,
                       [&](Ctx* ctx, Impl& h, CallRecord& r) -> PF_Err {
                           r.index = index;
                           r.Arg("plugin_id", pid)
                               .Arg("effect", AegpAlive(effect) ? "held" : "unknown")
                               .Arg("index", index)
                               .Out("stream", stream);
                           if (stream) *stream = nullptr;
                           PF_Err err = h.Refuse(Call::GetNewEffectStreamByIndex, index);
                           if (!err && (!stream || !AegpAlive(effect)))
                               err = PF_Err_BAD_CALLBACK_PARAM;
                           if (!err && !PluginIdOk(h, pid)) err = A_Err_GENERIC;
                           if (!err) {
                               // The shared lock covers only the existence test. The new stream
                               // keeps the index and not the parameter's address, so nothing
                               // points into the store once the lock is gone.
                               std::shared_lock lock(h.store);
                               if (!h.FindParam(index)) err = PF_Err_INVALID_INDEX;
                           }
                           // Tested again because the lookup above may have set err; a failed
                           // lookup allocates nothing and counts nothing.
                           if (!err) {
                               auto* s = NewHeld<AegpStream, &LedgerCounts::streamsOut>(
                                   ctx, &Ctx::streams, {index});
                               *stream = reinterpret_cast<AEGP_StreamRefH>(s);
                           }
                           return err;
                       });
}

// Disposes an AEGP reference that the calling command holds; a reference it
// does not hold is a misuse of the suite.
template <class T, long LedgerCounts::*Disposed>
A_Err DisposeHeld(Call call, T* obj, std::set<T*> Ctx::*held, const char* misuse) {
    return ServeThread(call, A_Err_GENERIC, [&](Ctx* ctx, Impl& h, CallRecord& r) -> PF_Err {
        PF_Err err = h.Refuse(call);
        // Resolved at compile time, so the effect instantiation is never asked for an index
        // member.
        if constexpr (std::is_same_v<T, AegpStream>) {
            r.Arg("stream", AegpAlive(obj) ? obj->index : -1);
        } else {
            r.Arg("effect", AegpAlive(obj) ? "held" : "unknown");
        }
        bool mine = false;
        {
            std::lock_guard g(ctx->m);
            // The number erased decides ownership without touching the object. Disposing the same
            // stream twice erases 1, then 0, and the second call ends as a misuse.
            mine = (ctx->*held).erase(obj) != 0;
        }
        // An object that is not held here is left undeleted, since another command may still hold
        // it.
        if (!mine) {
            h.Misuse(ctx, misuse);
            return err ? err : PF_Err_BAD_CALLBACK_PARAM;
        }
        // Has to be read before ForgetAegp deletes the object.
        if constexpr (std::is_same_v<T, AegpStream>) r.index = obj->index;
        ForgetAegp(obj);
        // Reached even when Refuse gave an error: the held reference is still released and
        // counted, and the error is only passed back.
        h.Count([](LedgerCounts& c) { ++(c.*Disposed); });
        return err;
    });
}

A_Err DisposeStream(AEGP_StreamRefH stream) {
    return DisposeHeld<AegpStream, &LedgerCounts::streamsDisposed>(
        Call::DisposeStream, reinterpret_cast<AegpStream*>(stream), &Ctx::streams,
        "AEGP_DisposeStream of a stream this command does not hold");
}

A_Err SetDynamicStreamFlag(AEGP_StreamRefH stream, AEGP_DynStreamFlags flag, A_Boolean undoable,
                           A_Boolean set) {
    return ServeThread(
        Call::SetDynamicStreamFlag, A_Err_GENERIC, [&](Ctx*, Impl& h, CallRecord& r) -> PF_Err {
            auto* s = reinterpret_cast<AegpStream*>(stream);
            const bool alive = AegpAlive(s);
            // The index is read only from a live reference; -1 stands in the record for an unknown
            // one.
            r.index = alive ? s->index : -1;
            r.number = set;
            r.text = "flag " + std::to_string(flag) + (undoable ? " undoable" : " not undoable");
            r.Arg("stream", r.index).Arg("flag", flag).Arg("undoable", undoable).Arg("set", set);
            PF_Err err = h.Refuse(Call::SetDynamicStreamFlag, r.index);
            if (!err && !alive) err = PF_Err_BAD_CALLBACK_PARAM;
            // Only the hidden flag changes the simulated parameter. Another flag on a live stream
            // succeeds and is merely recorded, as is the undoable argument.
            if (!err && flag == values::kDynStreamHidden) {
                // Exclusive, because this writes to a parameter that GetNewEffectStreamByIndex
                // looks up under a shared lock.
                std::unique_lock lock(h.store);
                if (auto* p = h.FindParam(s->index)) p->hidden = set != 0;
            }
            return err;
        });
}

A_Err DisposeEffect(AEGP_EffectRefH effect) {
    return DisposeHeld<AegpEffect, &LedgerCounts::effectsDisposed>(
        Call::DisposeEffect, reinterpret_cast<AegpEffect*>(effect), &Ctx::effects,
        "AEGP_DisposeEffect of an effect this command does not hold");
}

namespace sl = layout::slots;
template <std::size_t N>
using Table = layout::SlotTable<N>;

// The tables have static storage duration, so the addresses returned by the functions below stay
// valid until the program ends.
const auto kUtilitySuite = Table<sl::kUtility>{}.Set(sl::kRegisterWithAEGP, RegisterWithAEGP);
const auto kPFInterfaceSuite =
    Table<sl::kPFInterface>{}.Set(sl::kGetNewEffectForEffect, GetNewEffectForEffect);
const auto kStreamSuite = Table<sl::kStream>{}
                              .Set(sl::kGetNewEffectStreamByIndex, GetNewEffectStreamByIndex)
                              .Set(sl::kDisposeStream, DisposeStream);
const auto kDynamicStreamSuite =
    Table<sl::kDynamicStream>{}.Set(sl::kSetDynamicStreamFlag, SetDynamicStreamFlag);
const auto kEffectSuite = Table<sl::kEffect>{}.Set(sl::kDisposeEffect, DisposeEffect);

}  // namespace

const void* UtilitySuite() {
    return &kUtilitySuite;
}
const void* PFInterfaceSuite() {
    return &kPFInterfaceSuite;
}
const void* StreamSuite() {
    return &kStreamSuite;
}
const void* DynamicStreamSuite() {
    return &kDynamicStreamSuite;
}
const void* EffectSuite() {
    return &kEffectSuite;
}

template <class Ref>
void ForgetAegp(Ref* ref) {
    {
        std::lock_guard g(g_aegpMutex);
        // Erased before the delete: once freed, the address may be handed to a new reference on
        // another thread, and a late erase would drop that one's entry. The command's held set and
        // the ledger are left to the caller.
        g_aegp.erase(ref);
    }
    delete ref;
}
// The template's body is in this source file, so other sources can link only against the
// instantiations named here.
template void ForgetAegp(AegpEffect* ref);
template void ForgetAegp(AegpStream* ref);

}  // namespace hostsim::detail
