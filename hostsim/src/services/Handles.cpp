// The handle suite and the process-wide registry of handles (the suite
// carries no context: a handle finds its host through the calling command,
// else through the host that made it).
#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "Service.h"

namespace hostsim::detail {

namespace {

// Guards the map and the lock counts inside the blocks. A handle is the address of its block's ptr
// field, so the module reaches the data by dereferencing it, and the same address is the key here.
// NewHandle makes and registers a block, LockHandle and UnlockHandle move its count, and
// DisposeHandle takes it out of the map and frees its bytes. Blocks are shared, so a command that
// remembers one can still inspect it after disposal through alive and size.
std::mutex g_handleMutex;
std::unordered_map<const void*, std::shared_ptr<HandleBlock>> g_handles;  // by PF_Handle

std::shared_ptr<HandleBlock> ExactHandle(PF_Handle handle) {
    std::lock_guard g(g_handleMutex);
    auto it = g_handles.find(handle);
    return it == g_handles.end() ? nullptr : it->second;
}

// Adds the block to the command's list once, however often it is locked there. Outside a command
// there is no list and nothing happens.
void RememberIn(Ctx* ctx, const std::shared_ptr<HandleBlock>& b) {
    if (!ctx) return;
    std::lock_guard g(ctx->m);
    if (std::find(ctx->handles.begin(), ctx->handles.end(), b) == ctx->handles.end())
        ctx->handles.push_back(b);
}

// Serves a call on an existing handle: the host it belongs to is the calling
// command's, else the handle's; with neither the call does nothing.
// `body(b, h, r)` gets the handle's block, null when the handle is unknown.
template <class Body>
void ServeHandle(PF_Handle handle, Call call, Body&& body) {
    // This copy of the shared pointer keeps the block alive through the whole call, even when
    // DisposeHandle erases it from the map.
    auto b = ExactHandle(handle);
    Impl* h = t_ctx ? t_ctx->host : (b ? b->owner : nullptr);
    if (!h) return;
    // The body's error reaches just the log. The module sees a failure as a null pointer or a size
    // of 0.
    Serve(*h, t_ctx, call, [&](Ctx*, Impl& host, CallRecord& r) {
        if (b && b->alive) {
            r.Arg("handle", "size " + std::to_string(b->size));
        } else {
            r.Arg("handle", handle ? "unknown" : "null");
        }
        return body(b, host, r);
    });
}

// Handle sizes are 64-bit (A_HandleSize), as the module calls these two.
PF_Handle NewHandle(std::uint64_t size) {
    PF_Handle handle = nullptr;
    ServeThread(Call::NewHandle, PF_Err_NONE, [&](Ctx* ctx, Impl& h, CallRecord& r) -> PF_Err {
        // The record's number is narrower than the request, so the full 64-bit size is logged as
        // an argument too.
        r.number = static_cast<A_long>(size);
        r.Arg("size", size);
        if (PF_Err err = h.Refuse(Call::NewHandle)) return err;
        // hostsim keeps sizes in 32 bits: a larger handle is one it cannot make.
        if (size > std::numeric_limits<A_u_long>::max()) return PF_Err_OUT_OF_MEMORY;
        auto b = std::make_shared<HandleBlock>();
        // Fresh memory is not zeroed by the host: make reads of it visible.
        b->bytes.assign(std::max<std::size_t>(size, 1), 0xA5);
        // Points into the vector's storage, so bytes must not be resized later without setting ptr
        // again.
        b->ptr = b->bytes.data();
        b->size = static_cast<A_u_long>(size);
        b->owner = &h;
        b->createdIn = ctx->id;
        handle = reinterpret_cast<PF_Handle>(&b->ptr);
        {
            std::lock_guard g(g_handleMutex);
            // The map lock is dropped before RememberIn takes the command's lock, so the two are
            // not held together.
            g_handles[handle] = b;
        }
        RememberIn(ctx, b);
        h.Count([](LedgerCounts& c) { ++c.handlesNew; });
        return PF_Err_NONE;
    });
    return handle;
}

void* LockHandle(PF_Handle handle) {
    void* ptr = nullptr;
    ServeHandle(handle, Call::LockHandle, [&](auto& b, Impl& h, CallRecord&) -> PF_Err {
        // A refused lock leaves the count alone and returns null, so no unlock is owed for it.
        if (PF_Err err = h.Refuse(Call::LockHandle)) return err;
        if (!b || !b->alive) {
            h.Misuse(t_ctx, "host_lock_handle on a handle that is not alive");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        {
            std::lock_guard g(g_handleMutex);
            ++b->locks;
        }
        RememberIn(t_ctx, b);
        h.Count([](LedgerCounts& c) { ++c.handleLocks; });
        ptr = b->ptr;
        return PF_Err_NONE;
    });
    return ptr;
}

void UnlockHandle(PF_Handle handle) {
    ServeHandle(handle, Call::UnlockHandle, [&](auto& b, Impl& h, CallRecord&) -> PF_Err {
        // Unlike in LockHandle, a refusal does not end the call: the count still goes down and the
        // refusal is what gets logged.
        PF_Err err = h.Refuse(Call::UnlockHandle);
        bool ok = false;
        if (b && b->alive) {
            std::lock_guard g(g_handleMutex);
            // Locks nest: after two locks, two unlocks succeed and a third is a misuse.
            if (b->locks > 0) {
                --b->locks;
                ok = true;
            }
        }
        if (ok) {
            h.Count([](LedgerCounts& c) { --c.handleLocks; });
        } else {
            h.Misuse(t_ctx, "host_unlock_handle on a handle that is not locked");
            if (!err) err = PF_Err_BAD_CALLBACK_PARAM;
        }
        return err;
    });
}

void DisposeHandle(PF_Handle handle) {
    ServeHandle(handle, Call::DisposeHandle, [&](auto& b, Impl& h, CallRecord& r) -> PF_Err {
        PF_Err err = h.Refuse(Call::DisposeHandle);
        if (!b) {
            h.Misuse(t_ctx, "host_dispose_handle on a handle that is not alive");
            return err ? err : PF_Err_BAD_CALLBACK_PARAM;
        }
        long locks = 0;
        {
            std::lock_guard g(g_handleMutex);
            // Once erased, the handle is unknown, so disposing of it again takes the misuse path
            // above. This happens even when the call is refused.
            g_handles.erase(handle);
            locks = b->locks;
            b->locks = 0;
            b->alive = false;
            b->ptr = nullptr;
            // Swapping with an empty vector gives the memory back now, where clear() could keep
            // the capacity for as long as a command remembers the block.
            std::vector<std::uint8_t>().swap(b->bytes);
        }
        r.number = static_cast<A_long>(b->size);
        // Locks still held end with the handle: disposing of a block locked twice adds 1 to
        // handlesDisposed and takes 2 off handleLocks.
        b->owner->Count([locks](LedgerCounts& c) {
            ++c.handlesDisposed;
            c.handleLocks -= locks;
        });
        return err;
    });
}

std::uint64_t GetHandleSize(PF_Handle handle) {
    std::uint64_t size = 0;
    ServeHandle(handle, Call::GetHandleSize, [&](auto& b, Impl& h, CallRecord&) -> PF_Err {
        PF_Err err = h.Refuse(Call::GetHandleSize);
        // An unknown handle gives an error in the log and size 0, but is not reported as a misuse.
        if (!b) err = err ? err : PF_Err_BAD_CALLBACK_PARAM;
        if (!err) size = b->size;
        return err;
    });
    return size;
}

namespace sl = layout::slots;

const auto kHandleSuite = layout::SlotTable<sl::kHandle>{}
                              .Set(sl::kNewHandle, NewHandle)
                              .Set(sl::kLockHandle, LockHandle)
                              .Set(sl::kUnlockHandle, UnlockHandle)
                              .Set(sl::kDisposeHandle, DisposeHandle)
                              .Set(sl::kGetHandleSize, GetHandleSize);

}  // namespace

const void* HandleSuite() {
    return &kHandleSuite;
}

std::shared_ptr<HandleBlock> FindHandle(const void* handleOrData) {
    // Accepts either the handle or the start of its data. The handle is a direct lookup, the data
    // pointer a walk over the map, and an address further into the data finds nothing.
    if (!handleOrData) return nullptr;
    std::lock_guard g(g_handleMutex);
    auto it = g_handles.find(handleOrData);
    if (it != g_handles.end()) return it->second;
    for (auto& [key, b] : g_handles)
        if (b->ptr == handleOrData) return b;
    return nullptr;
}

std::vector<std::shared_ptr<HandleBlock>> HandlesOf(const Host::Impl* owner) {
    // Returns a snapshot in no fixed order, whose entries stay valid after the lock is released.
    std::vector<std::shared_ptr<HandleBlock>> out;
    std::lock_guard g(g_handleMutex);
    for (auto& [key, b] : g_handles)
        if (b->owner == owner) out.push_back(b);
    return out;
}

// Drops a handle with no log record and no change to the counts. The marks are set before the
// erase, which may destroy the block. A handle that is not registered is ignored.
void DisposeForget(PF_Handle handle) {
    std::lock_guard g(g_handleMutex);
    auto it = g_handles.find(handle);
    if (it == g_handles.end()) return;
    it->second->alive = false;
    it->second->ptr = nullptr;
    g_handles.erase(it);
}

}  // namespace hostsim::detail
