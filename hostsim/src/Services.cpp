// The services the module calls: record callbacks, the suites, handles and
// the smart-render callbacks. Each finds its command from effect_ref (or, for
// the calls that carry none, from the calling thread), consults the injected
// faults, keeps the ledger and logs the call.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <unordered_set>

#include "Internal.h"

namespace hostsim::detail {

// The command the calling thread is working on. Each thread has its own copy, which starts as
// null, so services that rely on it turn away a thread for which it was not set.
thread_local Ctx* t_ctx = nullptr;

namespace {

// Guards g_ctxs. An effect_ref is the address of a Ctx, and being in this set is what decides
// whether it may be dereferenced.
std::mutex g_ctxMutex;
std::unordered_set<Ctx*> g_ctxs;

// Guards the map and the changes made here to a block's lock count, alive flag and pointer. The
// shared pointers let a block outlive its entry in the map, for instance in the list of a command
// that used it.
std::mutex g_handleMutex;
std::unordered_map<const void*, std::shared_ptr<HandleBlock>> g_handles;  // by PF_Handle

// Not held together with a command's own mutex: NewHeld and DisposeHeld take the two one after the
// other, so no lock order arises between them.
std::mutex g_aegpMutex;
std::unordered_set<const void*> g_aegp;  // live AEGP effect and stream references

using Impl = Host::Impl;

// Starts the log entry; the service fills in the fields that matter to it and passes it to Finish.
// Command 0 stands for a call from a thread with no command, which the handle calls allow.
CallRecord Rec(Call call, const Ctx* ctx) {
    CallRecord r;
    r.call = call;
    r.command = ctx ? ctx->id : 0;
    return r;
}

// A callback whose effect_ref names no command in flight: nothing to serve.
PF_Err UnknownRef(const char* what) {
    // The bad reference leads to no host, so the misuse can be reported only if the calling thread
    // has a command of its own.
    if (t_ctx) t_ctx->host->Misuse(t_ctx, std::string(what) + " called with an unknown effect_ref");
    return PF_Err_BAD_CALLBACK_PARAM;
}

// The common end of the services: once a record is begun, each way out passes through here, or the
// call would be absent from the log. The record is moved away, so it must not be used afterwards.
// Callers have released their locks by then.
PF_Err Finish(Impl& h, CallRecord& r, PF_Err err) {
    r.result = err;
    h.Record(std::move(r));
    return err;
}

// Versions are part of the key, so "PF World Suite v2" is counted apart from any other version of
// that suite.
std::string SuiteKey(const char* name, A_long version) {
    return std::string(name) + " v" + std::to_string(version);
}

// ---------------------------------------------------------------------------
// Record callbacks

PF_Err CheckoutParam(PF_ProgPtr ref, PF_ParamIndex index, A_long t, A_long step, A_u_long scale,
                     PF_ParamDef* def) {
    Ctx* ctx = FindCtx(ref);
    if (!ctx) return UnknownRef("checkout_param");
    Impl& h = *ctx->host;
    CallRecord r = Rec(Call::CheckoutParam, ctx);
    r.index = index;
    r.time = t;
    r.step = step;
    r.scale = scale;
    // The pattern of most services: the injected fault is asked for first, and each later step
    // runs only while err is still zero. The first error is therefore the one returned, and a
    // fault hides a bad argument.
    PF_Err err = h.Refuse(Call::CheckoutParam, index);
    if (!err && (!def || scale == 0)) err = PF_Err_BAD_CALLBACK_PARAM;
    // Kept outside the locked block so that the ledger entry below uses the host's own values
    // rather than reading back the module's memory.
    PF_ParamDef given{};
    if (!err) {
        std::shared_lock lock(h.store);
        if (!h.FindParam(index)) {
            err = PF_Err_INVALID_INDEX;
        } else {
            given = h.DefAtLocked(index, HostTime{t, scale});
            layout::WriteParamDef(def, given);
        }
    }
    if (!err) {
        std::lock_guard g(ctx->m);
        // Check-in gets only the definition, so id and type are what identify the copy. A
        // parameter checked out twice stands here twice, and each check-in removes one entry.
        ctx->paramsOut.emplace_back(given.uu.id, given.param_type);
        h.Count([](LedgerCounts& c) { ++c.paramsOut; });
    }
    return Finish(h, r, err);
}

PF_Err CheckinParam(PF_ProgPtr ref, PF_ParamDef* def) {
    Ctx* ctx = FindCtx(ref);
    if (!ctx) return UnknownRef("checkin_param");
    Impl& h = *ctx->host;
    CallRecord r = Rec(Call::CheckinParam, ctx);
    PF_Err err = h.Refuse(Call::CheckinParam, -1);
    // Without a definition there is nothing to match, so this error is recorded even when a fault
    // was injected.
    if (!def) return Finish(h, r, PF_Err_BAD_CALLBACK_PARAM);
    const PF_ParamDef back = layout::ReadParamDef(def);
    // The definition does not carry an index, so the record shows -1 and gives the id as its
    // number.
    r.index = -1;
    r.number = back.uu.id;
    // A refused check-in still hands the copy back: the module has done its part.
    bool found = false;
    {
        std::lock_guard g(ctx->m);
        // Matched by value, not by address: the module may hand back the definition from other
        // memory, but one whose id or type was changed is no longer found.
        auto it = std::find(ctx->paramsOut.begin(), ctx->paramsOut.end(),
                            std::make_pair(back.uu.id, back.param_type));
        if (it != ctx->paramsOut.end()) {
            ctx->paramsOut.erase(it);
            found = true;
        }
    }
    if (found) {
        h.Count([](LedgerCounts& c) { ++c.paramsIn; });
    } else {
        h.Misuse(ctx, "checkin_param of a parameter (id " + std::to_string(back.uu.id) +
                          ") that is not checked out");
        // An injected fault keeps its own error code; the misuse is reported either way.
        if (!err) err = PF_Err_BAD_CALLBACK_PARAM;
    }
    return Finish(h, r, err);
}

PF_Err AddParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDefPtr def) {
    Ctx* ctx = FindCtx(ref);
    if (!ctx) return UnknownRef("add_param");
    Impl& h = *ctx->host;
    CallRecord r = Rec(Call::AddParam, ctx);
    // Held from the count to the push_back, so that the position worked out from the count is
    // still the end of the list when the parameter is added.
    std::unique_lock lock(h.store);
    const auto count = static_cast<PF_ParamIndex>(h.params.size());
    // Parameters can only be appended. With 3 stored, -1 and 3 both mean position 3, while 1 stays
    // 1 and fails below with PF_Err_INVALID_INDEX.
    const PF_ParamIndex at = (index == -1 || index == count) ? count : index;
    r.index = at;
    PF_Err err = h.Refuse(Call::AddParam, at);
    if (!err && ctx->cmd != PF_Cmd_PARAMS_SETUP) {
        h.Misuse(ctx, "add_param outside PF_Cmd_PARAMS_SETUP");
        err = PF_Err_BAD_CALLBACK_PARAM;
    }
    if (!err && !def) err = PF_Err_BAD_CALLBACK_PARAM;
    if (!err && at != count) err = PF_Err_INVALID_INDEX;
    if (!err) {
        auto p = std::make_unique<StoredParam>();
        p->def = layout::ReadParamDef(def);
        const PF_ParamDef& added = p->def;
        r.number = added.uu.id;
        // A name that fills its whole field has no NUL, so the length is bounded by the field.
        r.text.assign(added.name, strnlen(added.name, sizeof added.name));
        // Keep the strings the module points to: they must outlive its memory.
        if (added.param_type == PF_Param_POPUP && added.u.pd.u.namesptr) {
            p->label = added.u.pd.u.namesptr;
            // The definition now points into label, so the StoredParam must stay where it is: a
            // short string keeps its characters inside the string object. It does, because params
            // holds unique pointers and growing the list moves only those.
            p->def.u.pd.u.namesptr = p->label.c_str();
        } else if (added.param_type == PF_Param_CHECKBOX && added.u.bd.u.nameptr) {
            p->label = added.u.bd.u.nameptr;
            p->def.u.bd.u.nameptr = p->label.c_str();
        }
        // Read before the stack changes, so a group start belongs to the group around it and a
        // group end to the group it closes. For start "A", slider, end, slider at the top level,
        // the groups are "", "A", "A" and "".
        p->group = h.groupStack.empty() ? std::string() : h.groupStack.back();
        if (added.param_type == PF_Param_GROUP_START) {
            h.groupStack.push_back(r.text);
        } else if (added.param_type == PF_Param_GROUP_END && !h.groupStack.empty()) {
            h.groupStack.pop_back();
        }
        h.params.push_back(std::move(p));
    }
    // Released before Finish so that the logging runs without the store lock.
    lock.unlock();
    return Finish(h, r, err);
}

int HostSprintf(A_char* buffer, const A_char* format, ...) {
    if (!buffer || !format) return -1;
    va_list ap;
    va_start(ap, format);
    // The buffer is return_msg: 256 bytes, never more.
    const int n = std::vsnprintf(buffer, 256, format, ap);
    va_end(ap);
    // The length the whole text would need, not what was stored: 300 characters leave 255 and a
    // NUL in the buffer and return 300. It is negative when formatting fails.
    return n;
}

// ---------------------------------------------------------------------------
// World suite

PF_Err GetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
    Ctx* ctx = t_ctx;
    // This call carries no effect_ref, so without a command on the thread there is no host to log
    // to and only the error goes back.
    if (!ctx) return PF_Err_BAD_CALLBACK_PARAM;
    Impl& h = *ctx->host;
    CallRecord r = Rec(Call::GetPixelFormat, ctx);
    PF_Err err = h.Refuse(Call::GetPixelFormat);
    if (!err && (!world || !format)) err = PF_Err_BAD_CALLBACK_PARAM;
    if (!err) {
        *format = h.FormatOf(ctx, world);
        r.number = *format;
        // The module gets the invalid format in its variable as well as the error.
        if (*format == values::kPixelFormatInvalid) err = PF_Err_BAD_CALLBACK_PARAM;
    }
    return Finish(h, r, err);
}

// ---------------------------------------------------------------------------
// Handle suite

std::shared_ptr<HandleBlock> ExactHandle(PF_Handle handle) {
    // Finds a block by its handle alone; FindHandle also takes the data pointer. The shared
    // pointer keeps the block in existence for the caller even if another thread disposes of the
    // handle meanwhile.
    std::lock_guard g(g_handleMutex);
    auto it = g_handles.find(handle);
    return it == g_handles.end() ? nullptr : it->second;
}

void RememberIn(Ctx* ctx, const std::shared_ptr<HandleBlock>& b) {
    if (!ctx) return;
    std::lock_guard g(ctx->m);
    // Each block is listed once per command, however often the command locks it.
    if (std::find(ctx->handles.begin(), ctx->handles.end(), b) == ctx->handles.end())
        ctx->handles.push_back(b);
}

// The host a handle call belongs to: the calling command's, else the handle's.
Impl* HostFor(const std::shared_ptr<HandleBlock>& b) {
    if (t_ctx) return t_ctx->host;
    // With neither a command nor a known handle the result is null, and the callers return without
    // a record.
    return b ? b->owner : nullptr;
}

PF_Handle NewHandle(A_u_long size) {
    Ctx* ctx = t_ctx;
    if (!ctx) return nullptr;
    Impl& h = *ctx->host;
    CallRecord r = Rec(Call::NewHandle, ctx);
    r.number = static_cast<A_long>(size);
    if (PF_Err err = h.Refuse(Call::NewHandle)) {
        Finish(h, r, err);
        return nullptr;
    }
    auto b = std::make_shared<HandleBlock>();
    // Fresh memory is not zeroed by the host: make reads of it visible.
    b->bytes.assign(std::max<std::size_t>(size, 1), 0xA5);
    b->ptr = b->bytes.data();
    // Keeps the size asked for, which can differ from the buffer: a request for 0 bytes gets a
    // buffer of 1, so that ptr has something to point to, yet GetHandleSize reports 0.
    b->size = size;
    b->owner = &h;
    b->createdIn = ctx->id;
    // The handle is the address of the block's ptr field, so dereferencing it once yields the
    // data. The block is on the heap and does not move, which makes that address usable as the key
    // in g_handles.
    auto handle = reinterpret_cast<PF_Handle>(&b->ptr);
    {
        std::lock_guard g(g_handleMutex);
        g_handles[handle] = b;
    }
    RememberIn(ctx, b);
    h.Count([](LedgerCounts& c) { ++c.handlesNew; });
    Finish(h, r, PF_Err_NONE);
    return handle;
}

void* LockHandle(PF_Handle handle) {
    auto b = ExactHandle(handle);
    Impl* h = HostFor(b);
    if (!h) return nullptr;
    CallRecord r = Rec(Call::LockHandle, t_ctx);
    if (PF_Err err = h->Refuse(Call::LockHandle)) {
        Finish(*h, r, err);
        return nullptr;
    }
    if (!b || !b->alive) {
        h->Misuse(t_ctx, "host_lock_handle on a handle that is not alive");
        Finish(*h, r, PF_Err_BAD_CALLBACK_PARAM);
        return nullptr;
    }
    {
        std::lock_guard g(g_handleMutex);
        // Locks nest: a handle locked twice needs two unlocks.
        ++b->locks;
    }
    // A command that locks a handle made by another command is also listed as having used it.
    RememberIn(t_ctx, b);
    h->Count([](LedgerCounts& c) { ++c.handleLocks; });
    Finish(*h, r, PF_Err_NONE);
    return b->ptr;
}

void UnlockHandle(PF_Handle handle) {
    auto b = ExactHandle(handle);
    Impl* h = HostFor(b);
    if (!h) return;
    CallRecord r = Rec(Call::UnlockHandle, t_ctx);
    // A refusal does not stop the unlock, and as nothing is returned to the module, it shows only
    // in the record.
    PF_Err err = h->Refuse(Call::UnlockHandle);
    bool ok = false;
    if (b && b->alive) {
        std::lock_guard g(g_handleMutex);
        // The count never drops below zero; one unlock too many is a misuse and leaves the ledger
        // unchanged.
        if (b->locks > 0) {
            --b->locks;
            ok = true;
        }
    }
    if (ok) {
        // handleLocks is a running balance of open locks, unlike the counters that come in pairs,
        // such as paramsOut and paramsIn.
        h->Count([](LedgerCounts& c) { --c.handleLocks; });
    } else {
        h->Misuse(t_ctx, "host_unlock_handle on a handle that is not locked");
        if (!err) err = PF_Err_BAD_CALLBACK_PARAM;
    }
    Finish(*h, r, err);
}

void DisposeHandle(PF_Handle handle) {
    auto b = ExactHandle(handle);
    Impl* h = HostFor(b);
    if (!h) return;
    CallRecord r = Rec(Call::DisposeHandle, t_ctx);
    // As with check-ins, a refused call still disposes of the handle.
    PF_Err err = h->Refuse(Call::DisposeHandle);
    if (!b) {
        h->Misuse(t_ctx, "host_dispose_handle on a handle that is not alive");
        Finish(*h, r, err ? err : PF_Err_BAD_CALLBACK_PARAM);
        return;
    }
    long locks = 0;
    {
        std::lock_guard g(g_handleMutex);
        // Taking the block out of the map and clearing it happen under one lock, so a lookup finds
        // the handle either whole or not at all.
        g_handles.erase(handle);
        locks = b->locks;
        b->locks = 0;
        b->alive = false;
        // While a command still keeps the block, reading through the old handle gives null rather
        // than the address of freed memory.
        b->ptr = nullptr;
        // Swapping with an empty vector frees the memory now; clear() would keep it allocated.
        std::vector<std::uint8_t>().swap(b->bytes);
    }
    r.number = static_cast<A_long>(b->size);
    // Counted with the host that made the handle, while the call is logged with the host of the
    // calling command. Locks still open go with it: a handle locked twice lowers the balance by 2.
    b->owner->Count([locks](LedgerCounts& c) {
        ++c.handlesDisposed;
        c.handleLocks -= locks;
    });
    Finish(*h, r, err);
}

A_u_long GetHandleSize(PF_Handle handle) {
    auto b = ExactHandle(handle);
    Impl* h = HostFor(b);
    if (!h) return 0;
    CallRecord r = Rec(Call::GetHandleSize, t_ctx);
    PF_Err err = h->Refuse(Call::GetHandleSize);
    if (!b) err = err ? err : PF_Err_BAD_CALLBACK_PARAM;
    Finish(*h, r, err);
    // 0 can mean an error or a handle of size 0; the result in the record tells them apart.
    return err ? 0 : b->size;
}

// ---------------------------------------------------------------------------
// Param utils suite

PF_Err UpdateParamUI(PF_ProgPtr ref, PF_ParamIndex index, const PF_ParamDef* def) {
    Ctx* ctx = FindCtx(ref);
    if (!ctx) return UnknownRef("PF_UpdateParamUI");
    Impl& h = *ctx->host;
    CallRecord r = Rec(Call::UpdateParamUI, ctx);
    r.index = index;
    PF_Err err = h.Refuse(Call::UpdateParamUI, index);
    if (!err && !def) err = PF_Err_BAD_CALLBACK_PARAM;
    if (!err) {
        const PF_ParamDef pushed = layout::ReadParamDef(def);
        r.number = pushed.ui_flags;
        std::unique_lock lock(h.store);
        if (auto* p = h.FindParam(index)) {
            // The whole pushed definition is kept for inspection, but only its ui_flags reach the
            // stored parameter. Other changes in it, such as a new value, have no effect on later
            // checkouts.
            p->lastUi = pushed;
            p->def.ui_flags = pushed.ui_flags;
        } else {
            err = PF_Err_INVALID_INDEX;
        }
    }
    return Finish(h, r, err);
}

// ---------------------------------------------------------------------------
// Path suites

PathOutline* FindOutline(Ctx* ctx, PF_PathOutlinePtr path) {
    // Compares addresses and never dereferences the module's pointer, so any value may be passed
    // in. The result is good until the command checks the path in.
    std::lock_guard g(ctx->m);
    for (auto& p : ctx->paths)
        if (reinterpret_cast<PF_PathOutlinePtr>(p.get()) == path) return p.get();
    return nullptr;
}

PF_Err CheckoutPath(PF_ProgPtr ref, PF_PathID id, A_long t, A_long step, A_u_long scale,
                    PF_PathOutlinePtr* path) {
    Ctx* ctx = FindCtx(ref);
    if (!ctx) return UnknownRef("PF_CheckoutPath");
    Impl& h = *ctx->host;
    CallRecord r = Rec(Call::CheckoutPath, ctx);
    r.path = id;
    r.time = t;
    r.step = step;
    r.scale = scale;
    // Cleared before anything can fail, so a module that overlooks the error finds null and not an
    // old pointer.
    if (path) *path = nullptr;
    PF_Err err = h.Refuse(Call::CheckoutPath, -1, id);
    if (!err && (!path || scale == 0)) err = PF_Err_BAD_CALLBACK_PARAM;
    if (!err) {
        auto outline = std::make_unique<PathOutline>();
        {
            std::shared_lock lock(h.store);
            const Mask* m = h.FindMaskLocked(id);
            if (!m) {
                err = PF_Err_BAD_CALLBACK_PARAM;  // no such mask, or deleted
            } else {
                outline->id = id;
                outline->closed = m->closed;
                // The shape is worked out here for the requested time; the path data calls read
                // this outline and do not go back to the mask.
                outline->vertices = h.MaskAtLocked(*m, HostTime{t, scale});
            }
        }
        if (!err) {
            *path = reinterpret_cast<PF_PathOutlinePtr>(outline.get());
            std::lock_guard g(ctx->m);
            // The command owns the outline, and the module holds its bare address. Moving the
            // unique pointer into the list does not change that address.
            ctx->paths.push_back(std::move(outline));
            h.Count([](LedgerCounts& c) { ++c.pathsOut; });
        }
    }
    return Finish(h, r, err);
}

PF_Err CheckinPath(PF_ProgPtr ref, PF_PathID id, PF_Boolean changed, PF_PathOutlinePtr path) {
    Ctx* ctx = FindCtx(ref);
    if (!ctx) return UnknownRef("PF_CheckinPath");
    Impl& h = *ctx->host;
    CallRecord r = Rec(Call::CheckinPath, ctx);
    r.path = id;
    r.number = changed;
    PF_Err err = h.Refuse(Call::CheckinPath, -1, id);
    // Takes the outline out of the list but keeps it until the return, because its id is still
    // compared below.
    std::unique_ptr<PathOutline> gone;
    {
        std::lock_guard g(ctx->m);
        for (auto it = ctx->paths.begin(); it != ctx->paths.end(); ++it) {
            if (reinterpret_cast<PF_PathOutlinePtr>(it->get()) == path) {
                gone = std::move(*it);
                ctx->paths.erase(it);
                break;
            }
        }
    }
    if (!gone) {
        h.Misuse(ctx, "PF_CheckinPath of a path (id " + std::to_string(id) +
                          ") that is not checked out");
        return Finish(h, r, err ? err : PF_Err_BAD_CALLBACK_PARAM);
    }
    // A wrong id is reported as misuse, yet the path counts as checked in and the call does not
    // fail for it.
    if (gone->id != id) {
        h.Misuse(ctx, "PF_CheckinPath under id " + std::to_string(id) +
                          " of a path checked out as " + std::to_string(gone->id));
    }
    h.Count([](LedgerCounts& c) { ++c.pathsIn; });
    return Finish(h, r, err);
}

// Shared start of the three path data calls.
PF_Err PathQuery(Ctx* ctx, Call call, PF_PathOutlinePtr path, PF_ParamIndex index,
                 PathOutline** outline, CallRecord& r) {
    Impl& h = *ctx->host;
    *outline = FindOutline(ctx, path);
    // Fills in the record and returns the first error. Callers may use the outline only when the
    // result is 0, since it is null for an unknown path; the record then shows path 0.
    r.index = index;
    r.path = *outline ? (*outline)->id : 0;
    PF_Err err = h.Refuse(call, index, r.path);
    if (!err && !*outline) {
        h.Misuse(ctx, std::string(CallName(call)) + " on a path that is not checked out");
        err = PF_Err_BAD_CALLBACK_PARAM;
    }
    return err;
}

PF_Err PathIsOpen(PF_ProgPtr ref, PF_PathOutlinePtr path, PF_Boolean* open) {
    Ctx* ctx = FindCtx(ref);
    if (!ctx) return UnknownRef("PF_PathIsOpen");
    CallRecord r = Rec(Call::PathIsOpen, ctx);
    PathOutline* o = nullptr;
    PF_Err err = PathQuery(ctx, Call::PathIsOpen, path, -1, &o, r);
    if (!err && !open) err = PF_Err_BAD_CALLBACK_PARAM;
    if (!err) *open = o->closed ? 0 : 1;
    return Finish(*ctx->host, r, err);
}

PF_Err PathNumSegments(PF_ProgPtr ref, PF_PathOutlinePtr path, A_long* num) {
    Ctx* ctx = FindCtx(ref);
    if (!ctx) return UnknownRef("PF_PathNumSegments");
    CallRecord r = Rec(Call::PathNumSegments, ctx);
    PathOutline* o = nullptr;
    PF_Err err = PathQuery(ctx, Call::PathNumSegments, path, -1, &o, r);
    if (!err && !num) err = PF_Err_BAD_CALLBACK_PARAM;
    if (!err) {
        // A closed path has a segment from its last vertex back to the first, an open one does
        // not: 4 vertices make 4 segments or 3. For an open path without vertices, max turns -1
        // into 0.
        const auto n = static_cast<A_long>(o->vertices.size());
        *num = o->closed ? n : std::max<A_long>(n - 1, 0);
        r.number = *num;
    }
    return Finish(*ctx->host, r, err);
}

PF_Err PathVertexInfo(PF_ProgPtr ref, PF_PathOutlinePtr path, A_long which, PF_PathVertex* v) {
    Ctx* ctx = FindCtx(ref);
    if (!ctx) return UnknownRef("PF_PathVertexInfo");
    CallRecord r = Rec(Call::PathVertexInfo, ctx);
    PathOutline* o = nullptr;
    PF_Err err = PathQuery(ctx, Call::PathVertexInfo, path, which, &o, r);
    if (!err && !v) err = PF_Err_BAD_CALLBACK_PARAM;
    // Vertices run from 0 to n - 1 for closed paths too: with 4 vertices, 4 is refused and does
    // not stand for the first one again.
    if (!err && (which < 0 || which >= static_cast<A_long>(o->vertices.size())))
        err = PF_Err_BAD_CALLBACK_PARAM;
    if (!err) *v = o->vertices[which];
    return Finish(*ctx->host, r, err);
}

// ---------------------------------------------------------------------------
// AEGP suites

bool AegpAlive(const void* p) {
    // A lookup by address only, so a disposed or made-up reference can be tested without touching
    // its memory.
    std::lock_guard g(g_aegpMutex);
    return p && g_aegp.count(p) != 0;
}

A_Err RegisterWithAEGP(AEGP_GlobalRefcon, const A_char* name, AEGP_PluginID* id) {
    Ctx* ctx = t_ctx;
    if (!ctx) return A_Err_GENERIC;
    Impl& h = *ctx->host;
    CallRecord r = Rec(Call::RegisterWithAEGP, ctx);
    if (name) r.text = name;
    PF_Err err = h.Refuse(Call::RegisterWithAEGP);
    if (!err && !id) err = PF_Err_BAD_CALLBACK_PARAM;
    if (!err) {
        *id = h.options.aegpPluginId;
        // Remembered for PluginIdOk: the effect and stream requests below fail until the module
        // has registered and passes this id.
        h.registeredId = *id;
        r.number = static_cast<A_long>(*id);
    }
    return Finish(h, r, err);
}

bool PluginIdOk(const Impl& h, AEGP_PluginID id) {
    // 0 is refused by itself, so it cannot match a registeredId that is still 0.
    return id != 0 && id == h.registeredId;
}

// Makes an AEGP reference that the calling command holds until it disposes
// of it (see DisposeHeld).
template <class T, long LedgerCounts::*Out>
T* NewHeld(Ctx* ctx, std::set<T*> Ctx::*held, T ref) {
    // The object is entered in the global set, which answers whether it is alive, and in the
    // command's set, which answers who holds it. ForgetAegp later deletes it.
    auto* obj = new T(ref);
    {
        std::lock_guard g(g_aegpMutex);
        g_aegp.insert(obj);
    }
    {
        std::lock_guard g(ctx->m);
        (ctx->*held).insert(obj);
    }
    // Out names the ledger field as a template argument, so the lambda can reach it without
    // capturing anything.
    ctx->host->Count([](LedgerCounts& c) { ++(c.*Out); });
    return obj;
}

A_Err GetNewEffectForEffect(AEGP_PluginID pid, PF_ProgPtr ref, AEGP_EffectRefH* effect) {
    Ctx* ctx = FindCtx(ref);
    if (!ctx) return UnknownRef("AEGP_GetNewEffectForEffect");
    Impl& h = *ctx->host;
    CallRecord r = Rec(Call::GetNewEffectForEffect, ctx);
    r.number = static_cast<A_long>(pid);
    if (effect) *effect = nullptr;
    PF_Err err = h.Refuse(Call::GetNewEffectForEffect);
    if (!err && !effect) err = PF_Err_BAD_CALLBACK_PARAM;
    if (!err && !PluginIdOk(h, pid)) err = A_Err_GENERIC;
    if (!err) {
        auto* e = NewHeld<AegpEffect, &LedgerCounts::effectsOut>(ctx, &Ctx::effects, {});
        *effect = reinterpret_cast<AEGP_EffectRefH>(e);
    }
    return Finish(h, r, err);
}

A_Err GetNewEffectStreamByIndex(AEGP_PluginID pid, AEGP_EffectRefH effect, PF_ParamIndex index,
                                AEGP_StreamRefH* stream) {
    Ctx* ctx = t_ctx;
    if (!ctx) return A_Err_GENERIC;
    Impl& h = *ctx->host;
    CallRecord r = Rec(Call::GetNewEffectStreamByIndex, ctx);
    r.index = index;
    if (stream) *stream = nullptr;
    PF_Err err = h.Refuse(Call::GetNewEffectStreamByIndex, index);
    // The effect is checked here for being alive only; which command holds it does not matter.
    if (!err && (!stream || !AegpAlive(effect))) err = PF_Err_BAD_CALLBACK_PARAM;
    if (!err && !PluginIdOk(h, pid)) err = A_Err_GENERIC;
    if (!err) {
        std::shared_lock lock(h.store);
        if (!h.FindParam(index)) err = PF_Err_INVALID_INDEX;
    }
    if (!err) {
        // The stream stores the parameter index, which is how SetDynamicStreamFlag finds its
        // parameter. The store lock is released by now, so creating the reference happens outside
        // it.
        auto* s = NewHeld<AegpStream, &LedgerCounts::streamsOut>(ctx, &Ctx::streams, {index});
        *stream = reinterpret_cast<AEGP_StreamRefH>(s);
    }
    return Finish(h, r, err);
}

// Disposes an AEGP reference that the calling command holds; a reference it
// does not hold is a misuse of the suite.
template <class T, long LedgerCounts::*Disposed>
A_Err DisposeHeld(Call call, T* obj, std::set<T*> Ctx::*held, const char* misuse) {
    Ctx* ctx = t_ctx;
    if (!ctx) return A_Err_GENERIC;
    Impl& h = *ctx->host;
    CallRecord r = Rec(call, ctx);
    PF_Err err = h.Refuse(call);
    bool mine = false;
    {
        std::lock_guard g(ctx->m);
        // Looking up and removing are one step under the lock, so if two calls dispose of the same
        // reference, only one sees it as its own. Until then obj is just an address and is not
        // dereferenced.
        mine = (ctx->*held).erase(obj) != 0;
    }
    if (!mine) {
        h.Misuse(ctx, misuse);
        return Finish(h, r, err ? err : PF_Err_BAD_CALLBACK_PARAM);
    }
    // Must come before ForgetAegp, which deletes obj. Effects have no index to record, hence the
    // test on the type.
    if constexpr (std::is_same_v<T, AegpStream>) r.index = obj->index;
    ForgetAegp(obj);
    h.Count([](LedgerCounts& c) { ++(c.*Disposed); });
    return Finish(h, r, err);
}

A_Err DisposeStream(AEGP_StreamRefH stream) {
    return DisposeHeld<AegpStream, &LedgerCounts::streamsDisposed>(
        Call::DisposeStream, reinterpret_cast<AegpStream*>(stream), &Ctx::streams,
        "AEGP_DisposeStream of a stream this command does not hold");
}

A_Err SetDynamicStreamFlag(AEGP_StreamRefH stream, AEGP_DynStreamFlags flag, A_Boolean undoable,
                           A_Boolean set) {
    Ctx* ctx = t_ctx;
    if (!ctx) return A_Err_GENERIC;
    Impl& h = *ctx->host;
    CallRecord r = Rec(Call::SetDynamicStreamFlag, ctx);
    auto* s = reinterpret_cast<AegpStream*>(stream);
    // Tested before s->index is read, since a stream already disposed of is freed memory. The
    // record shows -1 for it.
    const bool alive = AegpAlive(s);
    r.index = alive ? s->index : -1;
    r.number = set;
    r.text = "flag " + std::to_string(flag) + (undoable ? " undoable" : " not undoable");
    PF_Err err = h.Refuse(Call::SetDynamicStreamFlag, r.index);
    if (!err && !alive) err = PF_Err_BAD_CALLBACK_PARAM;
    // Any other flag is logged and accepted but changes nothing in the host.
    if (!err && flag == values::kDynStreamHidden) {
        std::unique_lock lock(h.store);
        if (auto* p = h.FindParam(s->index)) p->hidden = set != 0;
    }
    return Finish(h, r, err);
}

A_Err DisposeEffect(AEGP_EffectRefH effect) {
    return DisposeHeld<AegpEffect, &LedgerCounts::effectsDisposed>(
        Call::DisposeEffect, reinterpret_cast<AegpEffect*>(effect), &Ctx::effects,
        "AEGP_DisposeEffect of an effect this command does not hold");
}

// ---------------------------------------------------------------------------
// Smart-render callbacks

PF_Err CheckoutLayer(PF_ProgPtr ref, PF_ParamIndex index, A_long id, const PF_RenderRequest* req,
                     A_long t, A_long step, A_u_long scale, PF_CheckoutResult* result) {
    Ctx* ctx = FindCtx(ref);
    if (!ctx) return UnknownRef("checkout_layer");
    Impl& h = *ctx->host;
    CallRecord r = Rec(Call::CheckoutLayer, ctx);
    r.index = index;
    r.time = t;
    r.step = step;
    r.scale = scale;
    r.number = id;
    PF_Err err = h.Refuse(Call::CheckoutLayer, index);
    if (!err && ctx->cmd != PF_Cmd_SMART_PRE_RENDER) {
        h.Misuse(ctx, "checkout_layer outside PF_Cmd_SMART_PRE_RENDER");
        err = PF_Err_BAD_CALLBACK_PARAM;
    }
    if (!err && (!req || !result)) err = PF_Err_BAD_CALLBACK_PARAM;
    if (!err) {
        std::shared_lock lock(h.store);
        const auto* p = h.FindParam(index);
        // An index that exists but is not a layer gets the same error as one that does not exist.
        if (!p || p->def.param_type != PF_Param_LAYER) {
            err = PF_Err_INVALID_INDEX;
        } else {
            // The host writes the whole record, reserved bytes included.
            namespace cr = layout::checkout_result;
            const PF_LRect bounds = Bounds(h.layer);
            layout::RawRecord<cr::kSize> raw;
            // A result rectangle set on the host replaces the layer's bounds, and the two are
            // chosen independently. The fields are put at fixed offsets into raw bytes and copied
            // in one go, so the module's layout decides, not the host's struct.
            raw.Put(cr::kResultRect, h.checkoutResult.value_or(bounds));
            raw.Put(cr::kMaxResultRect, h.checkoutMaxResult.value_or(bounds));
            raw.Put(cr::kPar, PF_RationalScale{1, 1});
            raw.Put(cr::kSolid, std::uint8_t{0});
            raw.Put(cr::kRefWidth, h.layer.width());
            raw.Put(cr::kRefHeight, h.layer.height());
            std::memcpy(result, raw.data(), cr::kSize);
        }
    }
    if (!err) {
        {
            std::lock_guard g(ctx->m);
            // CheckoutLayerPixels accepts only ids found here, and it runs under
            // PF_Cmd_SMART_RENDER, so the ids must be present in the Ctx of that command too.
            ctx->layerIds.insert(id);
        }
        // The last request is shared by the host's commands and is guarded by its log mutex; the
        // command's own mutex has been released above.
        std::lock_guard g(h.logMutex);
        h.lastLayerRequest = *req;
    }
    return Finish(h, r, err);
}

PF_Err CheckoutLayerPixels(PF_ProgPtr ref, A_long id, PF_EffectWorld** pixels) {
    Ctx* ctx = FindCtx(ref);
    if (!ctx) return UnknownRef("checkout_layer_pixels");
    Impl& h = *ctx->host;
    CallRecord r = Rec(Call::CheckoutLayerPixels, ctx);
    // In the two pixel calls the index is the checkout id the module chose in checkout_layer, not
    // a parameter index. Faults are matched against it as well.
    r.index = id;
    if (pixels) *pixels = nullptr;
    PF_Err err = h.Refuse(Call::CheckoutLayerPixels, id);
    if (!err && ctx->cmd != PF_Cmd_SMART_RENDER) {
        h.Misuse(ctx, "checkout_layer_pixels outside PF_Cmd_SMART_RENDER");
        err = PF_Err_BAD_CALLBACK_PARAM;
    }
    if (!err && !pixels) err = PF_Err_BAD_CALLBACK_PARAM;
    if (!err) {
        std::lock_guard g(ctx->m);
        if (!ctx->layerIds.count(id)) err = PF_Err_BAD_CALLBACK_PARAM;  // never requested
    }
    // Without input the call succeeds, leaves *pixels null and counts nothing. No check-in is due
    // then, and one made for it would be reported as misuse.
    if (!err && ctx->haveInput) {
        *pixels = &ctx->inputWorld;
        std::lock_guard g(ctx->m);
        // Counted per id: pixels checked out twice under one id need two check-ins.
        ++ctx->layersOut[id];
        h.Count([](LedgerCounts& c) { ++c.layersOut; });
    }
    return Finish(h, r, err);
}

PF_Err CheckinLayerPixels(PF_ProgPtr ref, A_long id) {
    Ctx* ctx = FindCtx(ref);
    if (!ctx) return UnknownRef("checkin_layer_pixels");
    Impl& h = *ctx->host;
    CallRecord r = Rec(Call::CheckinLayerPixels, ctx);
    r.index = id;
    PF_Err err = h.Refuse(Call::CheckinLayerPixels, id);
    bool found = false;
    {
        std::lock_guard g(ctx->m);
        auto it = ctx->layersOut.find(id);
        if (it != ctx->layersOut.end() && it->second > 0) {
            // Entries at zero are removed, so what remains in the map is exactly what is still
            // checked out.
            if (--it->second == 0) ctx->layersOut.erase(it);
            found = true;
        }
    }
    if (found) {
        h.Count([](LedgerCounts& c) { ++c.layersIn; });
    } else {
        h.Misuse(ctx, "checkin_layer_pixels of checkout " + std::to_string(id) +
                          " that holds no pixels");
        if (!err) err = PF_Err_BAD_CALLBACK_PARAM;
    }
    return Finish(h, r, err);
}

PF_Err CheckoutOutput(PF_ProgPtr ref, PF_EffectWorld** output) {
    Ctx* ctx = FindCtx(ref);
    if (!ctx) return UnknownRef("checkout_output");
    Impl& h = *ctx->host;
    CallRecord r = Rec(Call::CheckoutOutput, ctx);
    // Output has no matching check-in here, so unlike the layer pixels this call adds nothing to
    // the ledger.
    if (output) *output = nullptr;
    PF_Err err = h.Refuse(Call::CheckoutOutput);
    if (!err && ctx->cmd != PF_Cmd_SMART_RENDER) {
        h.Misuse(ctx, "checkout_output outside PF_Cmd_SMART_RENDER");
        err = PF_Err_BAD_CALLBACK_PARAM;
    }
    if (!err && !output) err = PF_Err_BAD_CALLBACK_PARAM;
    if (!err) *output = ctx->output;  // null when the host has no output to give
    return Finish(h, r, err);
}

// ---------------------------------------------------------------------------
// The basic suite

namespace sl = layout::slots;
template <std::size_t N>
using Table = layout::SlotTable<N>;

// The module calls these functions by their position in the table, so each goes into the slot that
// layout::slots names for it. The tables have static storage, and the pointers AcquireSuite hands
// out refer to them directly.
const auto kWorldSuite = Table<sl::kWorld>{}.Set(sl::kGetPixelFormat, GetPixelFormat);
const auto kHandleSuite = Table<sl::kHandle>{}
                              .Set(sl::kNewHandle, NewHandle)
                              .Set(sl::kLockHandle, LockHandle)
                              .Set(sl::kUnlockHandle, UnlockHandle)
                              .Set(sl::kDisposeHandle, DisposeHandle)
                              .Set(sl::kGetHandleSize, GetHandleSize);
const auto kParamUtilsSuite = Table<sl::kParamUtils>{}.Set(sl::kUpdateParamUI, UpdateParamUI);
const auto kPathQuerySuite =
    Table<sl::kPathQuery>{}.Set(sl::kCheckoutPath, CheckoutPath).Set(sl::kCheckinPath, CheckinPath);
const auto kPathDataSuite = Table<sl::kPathData>{}
                                .Set(sl::kPathIsOpen, PathIsOpen)
                                .Set(sl::kPathNumSegments, PathNumSegments)
                                .Set(sl::kPathVertexInfo, PathVertexInfo);
const auto kUtilitySuite = Table<sl::kUtility>{}.Set(sl::kRegisterWithAEGP, RegisterWithAEGP);
const auto kPFInterfaceSuite =
    Table<sl::kPFInterface>{}.Set(sl::kGetNewEffectForEffect, GetNewEffectForEffect);
const auto kStreamSuite = Table<sl::kStream>{}
                              .Set(sl::kGetNewEffectStreamByIndex, GetNewEffectStreamByIndex)
                              .Set(sl::kDisposeStream, DisposeStream);
const auto kDynamicStreamSuite =
    Table<sl::kDynamicStream>{}.Set(sl::kSetDynamicStreamFlag, SetDynamicStreamFlag);
const auto kEffectSuite = Table<sl::kEffect>{}.Set(sl::kDisposeEffect, DisposeEffect);

// Suite names and versions as the host publishes them.
struct SuiteEntry {
    const char* name;
    A_long version;
    const void* suite;
};
// A new suite needs a table above and an entry here. Name and version must both match exactly, so
// asking for "PF World Suite" version 1 finds nothing.
const SuiteEntry kSuites[] = {
    {"PF World Suite", 2, &kWorldSuite},
    {"PF Handle Suite", 2, &kHandleSuite},
    {"PF Param Utils Suite", 3, &kParamUtilsSuite},
    {"PF Path Query Suite", 1, &kPathQuerySuite},
    {"PF Path Data Suite", 1, &kPathDataSuite},
    {"AEGP Utility Suite", 13, &kUtilitySuite},
    {"AEGP PF Interface Suite", 1, &kPFInterfaceSuite},
    {"AEGP Stream Suite", 11, &kStreamSuite},
    {"AEGP Dynamic Stream Suite", 5, &kDynamicStreamSuite},
    {"AEGP Effect Suite", 4, &kEffectSuite},
};

SPErr AcquireSuite(const char* name, A_long version, const void** suite) {
    if (suite) *suite = nullptr;
    Ctx* ctx = t_ctx;
    if (!ctx) return A_Err_GENERIC;
    Impl& h = *ctx->host;
    CallRecord r = Rec(Call::AcquireSuite, ctx);
    if (name) r.text = name;
    r.number = version;
    PF_Err err = h.Refuse(Call::AcquireSuite);
    if (!err && (!name || !suite)) err = PF_Err_BAD_CALLBACK_PARAM;
    if (!err) {
        std::lock_guard g(h.faultMutex);
        // Removal goes by name alone and so covers every version of the suite. It gives the same
        // error as a suite the host never had.
        if (h.removedSuites.count(std::string_view(name))) err = A_Err_MISSING_SUITE;
    }
    if (!err) {
        const SuiteEntry* hit = nullptr;
        for (const auto& e : kSuites)
            if (std::strcmp(e.name, name) == 0 && e.version == version) hit = &e;
        if (!hit) {
            err = A_Err_MISSING_SUITE;  // unknown, or asked with another version
        } else {
            *suite = hit->suite;
            std::lock_guard g(ctx->m);
            // Counted per command, so each acquire needs a release with the same name and version
            // from that command.
            ++ctx->suites[SuiteKey(name, version)];
            h.Count([](LedgerCounts& c) { ++c.suitesAcquired; });
        }
    }
    return Finish(h, r, err);
}

SPErr ReleaseSuite(const char* name, A_long version) {
    Ctx* ctx = t_ctx;
    if (!ctx) return A_Err_GENERIC;
    Impl& h = *ctx->host;
    CallRecord r = Rec(Call::ReleaseSuite, ctx);
    if (name) r.text = name;
    r.number = version;
    PF_Err err = h.Refuse(Call::ReleaseSuite);
    // Returns before SuiteKey, which cannot build a string from a null name.
    if (!name) return Finish(h, r, PF_Err_BAD_CALLBACK_PARAM);
    bool held = false;
    {
        std::lock_guard g(ctx->m);
        auto it = ctx->suites.find(SuiteKey(name, version));
        if (it != ctx->suites.end() && it->second > 0) {
            // One release settles one acquire; the key goes when the last one is settled, so a
            // further release is a misuse.
            if (--it->second == 0) ctx->suites.erase(it);
            held = true;
        }
    }
    if (held) {
        h.Count([](LedgerCounts& c) { ++c.suitesReleased; });
    } else {
        h.Misuse(ctx, "released " + SuiteKey(name, version) + " that this command does not hold");
        if (!err) err = PF_Err_BAD_CALLBACK_PARAM;
    }
    return Finish(h, r, err);
}

// Not const, unlike the suite tables, because the functions below pass these on through non-const
// pointers. One set serves all hosts: the callbacks find theirs through effect_ref or the thread.
auto g_basic =
    Table<sl::kBasic>{}.Set(sl::kAcquireSuite, AcquireSuite).Set(sl::kReleaseSuite, ReleaseSuite);
auto g_utils = Table<sl::kUtil>{}.Set(sl::kAnsiSprintf, HostSprintf);
auto g_preRender = Table<sl::kPreRender>{}.Set(sl::kCheckoutLayer, CheckoutLayer);
auto g_smartRender = Table<sl::kSmartRender>{}
                         .Set(sl::kCheckoutLayerPixels, CheckoutLayerPixels)
                         .Set(sl::kCheckinLayerPixels, CheckinLayerPixels)
                         .Set(sl::kCheckoutOutput, CheckoutOutput);

}  // namespace

Ctx* FindCtx(PF_ProgPtr effect_ref) {
    // The cast result is only compared until the set confirms it. The lock covers just the lookup,
    // so a Ctx must stay in existence until the callbacks using it have returned.
    auto* ctx = reinterpret_cast<Ctx*>(effect_ref);
    std::lock_guard g(g_ctxMutex);
    return g_ctxs.count(ctx) ? ctx : nullptr;
}

void RegisterCtx(Ctx* ctx) {
    // Must happen before the module is given this effect_ref, or its callbacks are answered as
    // coming from an unknown command.
    std::lock_guard g(g_ctxMutex);
    g_ctxs.insert(ctx);
}

void UnregisterCtx(Ctx* ctx) {
    // Must happen before the Ctx is destroyed; afterwards a reference the module has kept is
    // refused instead of followed.
    std::lock_guard g(g_ctxMutex);
    g_ctxs.erase(ctx);
}

layout::SlotTable<layout::slots::kInteract> InteractCallbacks() {
    // Returned by value, so the caller has its own copy to place where it needs it; the functions
    // below return pointers to shared tables.
    return Table<sl::kInteract>{}
        .Set(sl::kCheckoutParam, CheckoutParam)
        .Set(sl::kCheckinParam, CheckinParam)
        .Set(sl::kAddParam, AddParam);
}
void* UtilCallbacks() {
    return &g_utils;
}
SPBasicSuite* BasicSuite() {
    return reinterpret_cast<SPBasicSuite*>(&g_basic);
}
PF_PreRenderCallbacks* PreRenderCallbacks() {
    return reinterpret_cast<PF_PreRenderCallbacks*>(&g_preRender);
}
PF_SmartRenderCallbacks* SmartRenderCallbacks() {
    return reinterpret_cast<PF_SmartRenderCallbacks*>(&g_smartRender);
}

std::shared_ptr<HandleBlock> FindHandle(const void* handleOrData) {
    if (!handleOrData) return nullptr;
    std::lock_guard g(g_handleMutex);
    auto it = g_handles.find(handleOrData);
    if (it != g_handles.end()) return it->second;
    // The argument may also be the data pointer that LockHandle returned. That is not a key, so
    // the blocks are searched one by one.
    for (auto& [key, b] : g_handles)
        if (b->ptr == handleOrData) return b;
    return nullptr;
}

void DisposeForget(PF_Handle handle) {
    std::lock_guard g(g_handleMutex);
    auto it = g_handles.find(handle);
    if (it == g_handles.end()) return;
    // Drops a handle without a record or a ledger entry, unlike DisposeHandle. The bytes stay with
    // the block and go when its last shared pointer does.
    it->second->alive = false;
    it->second->ptr = nullptr;
    g_handles.erase(it);
}

template <class Ref>
void ForgetAegp(Ref* ref) {
    {
        std::lock_guard g(g_aegpMutex);
        // Removed from the set before the delete, so AegpAlive never vouches for memory that is
        // already freed.
        g_aegp.erase(ref);
    }
    delete ref;
}
// The template's body is in this source file, so the types other files use it with must be
// instantiated here.
template void ForgetAegp(AegpEffect* ref);
template void ForgetAegp(AegpStream* ref);

std::vector<std::shared_ptr<HandleBlock>> HandlesOf(const Host::Impl* owner) {
    std::vector<std::shared_ptr<HandleBlock>> out;
    std::lock_guard g(g_handleMutex);
    for (auto& [key, b] : g_handles)
        if (b->owner == owner) out.push_back(b);
    return out;
}

}  // namespace hostsim::detail
