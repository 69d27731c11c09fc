// The path suites: masks checked out as outlines at a time, and the
// queries on a checked-out outline.
#include <algorithm>

#include "Service.h"

namespace hostsim::detail {

namespace {

// Lends masks to the module as outlines and answers questions about them. CheckoutPath works out
// the vertices at the requested time, stores them in a PathOutline owned by the command, and gives
// out its address as the token. The queries and CheckinPath look for that token by comparing it
// with the addresses in ctx->paths, so an unknown one is never dereferenced. A checkin ends the
// outline's life, after which the same token is a misuse. The command's lock guards the list, the
// host's store lock the masks.
PathOutline* FindOutline(Ctx* ctx, PF_PathOutlinePtr path) {
    std::lock_guard g(ctx->m);
    for (auto& p : ctx->paths)
        if (reinterpret_cast<PF_PathOutlinePtr>(p.get()) == path) return p.get();
    return nullptr;
}

PF_Err CheckoutPath(PF_ProgPtr ref, PF_PathID id, A_long t, A_long step, A_u_long scale,
                    PF_PathOutlinePtr* path) {
    return ServeRef(ref, Call::CheckoutPath, [&](Ctx* ctx, Impl& h, CallRecord& r) -> PF_Err {
        r.path = id;
        RecordTime(r, t, step, scale);
        r.Arg("path_id", id).Arg("what_time", t).Arg("time_step", step).Arg("time_scale", scale);
        r.Out("path", path);
        // Cleared before any check, so a failed checkout leaves the module with null and not an
        // old token.
        if (path) *path = nullptr;
        PF_Err err = h.Refuse(Call::CheckoutPath, -1, id);
        if (!err && (!path || scale == 0)) err = PF_Err_BAD_CALLBACK_PARAM;
        if (err) return err;
        // Allocated on its own because the address is the token: it must not change when the
        // outline moves into the list or the list grows.
        auto outline = std::make_unique<PathOutline>();
        {
            std::shared_lock lock(h.store);
            const Mask* m = h.FindMaskLocked(id);
            if (!m) return PF_Err_BAD_CALLBACK_PARAM;  // no such mask, or deleted
            outline->id = id;
            outline->closed = m->closed;
            // Computed once, under the same lock as the mask lookup. The queries read this result
            // and do not go back to the mask.
            outline->vertices = h.MaskAtLocked(*m, HostTime{t, scale});
        }
        *path = reinterpret_cast<PF_PathOutlinePtr>(outline.get());
        std::lock_guard g(ctx->m);
        // Ownership passes to the command here. The earlier returns free the outline themselves
        // and leave the count of checkouts as it was.
        ctx->paths.push_back(std::move(outline));
        h.Count([](LedgerCounts& c) { ++c.pathsOut; });
        return PF_Err_NONE;
    });
}

PF_Err CheckinPath(PF_ProgPtr ref, PF_PathID id, PF_Boolean changed, PF_PathOutlinePtr path) {
    return ServeRef(ref, Call::CheckinPath, [&](Ctx* ctx, Impl& h, CallRecord& r) -> PF_Err {
        r.path = id;
        r.number = changed;
        {
            // Looked up for the log while the outline still exists. A token that is not checked
            // out is logged as path 0.
            const PathOutline* o = FindOutline(ctx, path);
            r.Arg("path_id", id).Arg("changed", changed).Arg("path", o ? o->id : 0);
        }
        // A refusal is kept as the result, but the outline is still taken back below.
        PF_Err err = h.Refuse(Call::CheckinPath, -1, id);
        // Takes the outline out of the list, so that its id can be compared after the lock is
        // released. It is freed when the call ends.
        std::unique_ptr<PathOutline> gone;
        {
            std::lock_guard g(ctx->m);
            for (auto it = ctx->paths.begin(); it != ctx->paths.end(); ++it) {
                if (reinterpret_cast<PF_PathOutlinePtr>(it->get()) == path) {
                    gone = std::move(*it);
                    ctx->paths.erase(it);
                    // The erase has invalidated the iterator, so the loop must stop here.
                    break;
                }
            }
        }
        if (!gone) {
            h.Misuse(ctx, "PF_CheckinPath of a path (id " + std::to_string(id) +
                              ") that is not checked out");
            return err ? err : PF_Err_BAD_CALLBACK_PARAM;
        }
        // The token decides which outline is returned, and the id is a cross-check. A path checked
        // out as 7 and returned as 8 is reported, yet it counts as checked in and the call adds no
        // error.
        if (gone->id != id) {
            h.Misuse(ctx, "PF_CheckinPath under id " + std::to_string(id) +
                              " of a path checked out as " + std::to_string(gone->id));
        }
        h.Count([](LedgerCounts& c) { ++c.pathsIn; });
        return err;
    });
}

// Serves a query on a checked-out outline: `body(outline, r)` runs once the
// outline is found and the call not refused.
template <class Body>
PF_Err ServeOutline(PF_ProgPtr ref, Call call, PF_PathOutlinePtr path, PF_ParamIndex index,
                    Body&& body) {
    return ServeRef(ref, call, [&](Ctx* ctx, Impl& h, CallRecord& r) -> PF_Err {
        // The search comes before the refusal so that the log and the refusal can use the
        // outline's id, with 0 for none.
        PathOutline* outline = FindOutline(ctx, path);
        r.index = index;
        r.path = outline ? outline->id : 0;
        r.Arg("path", r.path);
        // Queries that concern the whole path pass -1, which keeps "which" out of their log
        // record.
        if (index >= 0) r.Arg("which", index);
        r.Arg("out", "out");
        // A refused call ends here, so an unknown token is not reported as a misuse on top of it.
        if (PF_Err err = h.Refuse(call, index, r.path)) return err;
        if (!outline) {
            h.Misuse(ctx, std::string(CallName(call)) + " on a path that is not checked out");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        return body(*outline, r);
    });
}

PF_Err PathIsOpen(PF_ProgPtr ref, PF_PathOutlinePtr path, PF_Boolean* open) {
    return ServeOutline(ref, Call::PathIsOpen, path, -1,
                        [&](const PathOutline& o, CallRecord&) -> PF_Err {
                            // Each query checks its own output pointer, since the shared frame
                            // does not know its type.
                            if (!open) return PF_Err_BAD_CALLBACK_PARAM;
                            *open = o.closed ? 0 : 1;
                            return PF_Err_NONE;
                        });
}

PF_Err PathNumSegments(PF_ProgPtr ref, PF_PathOutlinePtr path, A_long* num) {
    return ServeOutline(ref, Call::PathNumSegments, path, -1,
                        [&](const PathOutline& o, CallRecord& r) -> PF_Err {
                            if (!num) return PF_Err_BAD_CALLBACK_PARAM;
                            // Made signed before 1 is taken off: an unsigned count of 0 would wrap
                            // round and not end as 0 below. Four vertices give 4 segments when
                            // closed, where the last joins the first, and 3 when open.
                            const auto n = static_cast<A_long>(o.vertices.size());
                            *num = o.closed ? n : std::max<A_long>(n - 1, 0);
                            r.number = *num;
                            return PF_Err_NONE;
                        });
}

PF_Err PathVertexInfo(PF_ProgPtr ref, PF_PathOutlinePtr path, A_long which, PF_PathVertex* v) {
    return ServeOutline(ref, Call::PathVertexInfo, path, which,
                        [&](const PathOutline& o, CallRecord&) -> PF_Err {
                            // With four vertices, 0 to 3 are valid. Asking for 4 fails even on a
                            // closed path, as the index does not wrap to the first vertex. The
                            // signed test must come first, before the value is used as an index.
                            if (!v || which < 0 || which >= static_cast<A_long>(o.vertices.size()))
                                return PF_Err_BAD_CALLBACK_PARAM;
                            *v = o.vertices[which];
                            return PF_Err_NONE;
                        });
}

namespace sl = layout::slots;

const auto kPathQuerySuite = layout::SlotTable<sl::kPathQuery>{}
                                 .Set(sl::kCheckoutPath, CheckoutPath)
                                 .Set(sl::kCheckinPath, CheckinPath);
const auto kPathDataSuite = layout::SlotTable<sl::kPathData>{}
                                .Set(sl::kPathIsOpen, PathIsOpen)
                                .Set(sl::kPathNumSegments, PathNumSegments)
                                .Set(sl::kPathVertexInfo, PathVertexInfo);

}  // namespace

// The address of a constant table, the same on each call, so the module can keep it without owning
// it.
const void* PathQuerySuite() {
    return &kPathQuerySuite;
}
const void* PathDataSuite() {
    return &kPathDataSuite;
}

}  // namespace hostsim::detail
