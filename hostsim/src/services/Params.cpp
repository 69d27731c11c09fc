// Parameters: add_param, checkout and check-in through the interact
// callbacks, and the param utils suite's UI updates.
#include <algorithm>
#include <cstring>

#include "Service.h"

namespace hostsim::detail {

namespace {

// Serves the parameter callbacks against the host's stored list, h.params, which h.store guards:
// shared to read, exclusive to change. AddParam appends to the list during setup, a checkout
// writes a copy of one definition as the current command sees it at the given time, and
// UpdateParamUI changes the flags kept in the list. A successful checkout leaves an entry of id
// and type in the command's paramsOut, and CheckinParam must find and remove such an entry.
// Definitions cross to and from module memory through WriteParamDef and ReadParamDef.
PF_Err CheckoutParam(PF_ProgPtr ref, PF_ParamIndex index, A_long t, A_long step, A_u_long scale,
                     PF_ParamDef* def) {
    return ServeRef(ref, Call::CheckoutParam, [&](Ctx* ctx, Impl& h, CallRecord& r) -> PF_Err {
        r.index = index;
        RecordTime(r, t, step, scale);
        r.Arg("index", index).Arg("what_time", t).Arg("time_step", step).Arg("time_scale", scale);
        r.Out("param", def);
        PF_Err err = h.Refuse(Call::CheckoutParam, index);
        // A scale of zero is turned down because the time is t divided by scale.
        if (!err && (!def || scale == 0)) err = PF_Err_BAD_CALLBACK_PARAM;
        PF_ParamDef given{};
        if (!err) {
            std::shared_lock lock(h.store);
            if (!h.FindParam(index)) {
                err = PF_Err_INVALID_INDEX;
            } else {
                given = h.DefForCommand(*ctx, index, HostTime{t, scale});
                layout::WriteParamDef(def, given);
            }
        }
        if (!err) {
            std::lock_guard g(ctx->m);
            // One entry is added for each checkout, so a parameter taken at two times appears
            // twice and needs two check-ins. The store lock is already released here.
            ctx->paramsOut.emplace_back(given.uu.id, given.param_type);
            h.Count([](LedgerCounts& c) { ++c.paramsOut; });
        }
        return err;
    });
}

PF_Err CheckinParam(PF_ProgPtr ref, PF_ParamDef* def) {
    return ServeRef(ref, Call::CheckinParam, [&](Ctx* ctx, Impl& h, CallRecord& r) -> PF_Err {
        PF_Err err = h.Refuse(Call::CheckinParam, -1);
        if (!def) {
            r.Arg("param", "null");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        // Read only after the null check; the id and type found in the module's memory are all
        // that ties the copy to its checkout.
        const PF_ParamDef back = layout::ReadParamDef(def);
        r.Arg("param.id", back.uu.id);
        r.index = -1;
        r.number = back.uu.id;
        // A refused check-in still hands the copy back: the module has done its part.
        bool found = false;
        {
            std::lock_guard g(ctx->m);
            // Matches on id and type, not on the address, so the module may check in from another
            // copy. If it changed either field, nothing matches and the call is a misuse.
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
            // An injected refusal, if there is one, stays the reported error.
            if (!err) err = PF_Err_BAD_CALLBACK_PARAM;
        }
        return err;
    });
}

PF_Err AddParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDefPtr def) {
    return ServeRef(ref, Call::AddParam, [&](Ctx* ctx, Impl& h, CallRecord& r) -> PF_Err {
        // Held from the start, so that the count read next is still the list's end when the
        // parameter is pushed.
        std::unique_lock lock(h.store);
        const auto count = static_cast<PF_ParamIndex>(h.params.size());
        // Both -1 and the current count mean append. With 3 parameters stored, -1 and 3 give 3,
        // while 2 stays 2 and is turned down below as an invalid index.
        const PF_ParamIndex at = (index == -1 || index == count) ? count : index;
        r.index = at;
        r.Arg("index", index);
        if (def) {
            const PF_ParamDef d = layout::ReadParamDef(def);
            r.Arg("def.id", d.uu.id).Arg("def.param_type", d.param_type);
        } else {
            r.Arg("def", "null");
        }
        PF_Err err = h.Refuse(Call::AddParam, at);
        if (!err) err = OnlyIn(h, ctx, Call::AddParam, PF_Cmd_PARAMS_SETUP, "PF_Cmd_PARAMS_SETUP");
        if (!err && !def) err = PF_Err_BAD_CALLBACK_PARAM;
        if (!err && at != count) err = PF_Err_INVALID_INDEX;
        if (!err) {
            // The parameter lives on the heap because its definition will point into its own
            // label. Pushing the pointer into the list then moves neither of them, even if the
            // label is short enough to sit inside the string object.
            auto p = std::make_unique<StoredParam>();
            p->def = layout::ReadParamDef(def);
            const PF_ParamDef& added = p->def;
            r.number = added.uu.id;
            // The length is bounded by the array, since a name that fills it has no terminator.
            r.text.assign(added.name, strnlen(added.name, sizeof added.name));
            // Keep the strings the module points to: they must outlive its memory.
            if (added.param_type == PF_Param_POPUP && added.u.pd.u.namesptr) {
                p->label = added.u.pd.u.namesptr;
                // From here the stored definition points at the host's copy of the text, and later
                // checkouts are built from that.
                p->def.u.pd.u.namesptr = p->label.c_str();
            } else if (added.param_type == PF_Param_CHECKBOX && added.u.bd.u.nameptr) {
                p->label = added.u.bd.u.nameptr;
                p->def.u.bd.u.nameptr = p->label.c_str();
            }
            // Taken before the stack changes, so a group's start is filed under its parent and its
            // end under the group itself. For a top-level group "Glow", the start gets an empty
            // group, while the members and the end get "Glow".
            p->group = h.groupStack.empty() ? std::string() : h.groupStack.back();
            if (added.param_type == PF_Param_GROUP_START) {
                // r.text holds the name just read, which becomes the group of the parameters that
                // follow.
                h.groupStack.push_back(r.text);
            } else if (added.param_type == PF_Param_GROUP_END && !h.groupStack.empty()) {
                h.groupStack.pop_back();
            }
            h.params.push_back(std::move(p));
        }
        return err;
    });
}

PF_Err UpdateParamUI(PF_ProgPtr ref, PF_ParamIndex index, const PF_ParamDef* def) {
    return ServeRef(ref, Call::UpdateParamUI, [&](Ctx*, Impl& h, CallRecord& r) -> PF_Err {
        r.index = index;
        r.Arg("index", index);
        if (def) {
            r.Arg("def.ui_flags", layout::ReadParamDef(def).ui_flags);
        } else {
            r.Arg("def", "null");
        }
        PF_Err err = h.Refuse(Call::UpdateParamUI, index);
        // The log lines above cope with a null definition, so such a call is recorded before it
        // fails here.
        if (!err && !def) err = PF_Err_BAD_CALLBACK_PARAM;
        if (!err) {
            const PF_ParamDef pushed = layout::ReadParamDef(def);
            r.number = pushed.ui_flags;
            std::unique_lock lock(h.store);
            if (auto* p = h.FindParam(index)) {
                // The whole pushed definition is kept for inspection, but of its fields only
                // ui_flags takes effect on the stored parameter. A change of value or name sent
                // this way does not.
                p->lastUi = pushed;
                p->def.ui_flags = pushed.ui_flags;
            } else {
                err = PF_Err_INVALID_INDEX;
            }
        }
        return err;
    });
}

namespace sl = layout::slots;

const auto kParamUtilsSuite =
    layout::SlotTable<sl::kParamUtils>{}.Set(sl::kUpdateParamUI, UpdateParamUI);

}  // namespace

// Returned by value, so the caller has a table of its own to keep for as long as the module may
// use it.
layout::SlotTable<layout::slots::kInteract> InteractCallbacks() {
    return layout::SlotTable<sl::kInteract>{}
        .Set(sl::kCheckoutParam, CheckoutParam)
        .Set(sl::kCheckinParam, CheckinParam)
        .Set(sl::kAddParam, AddParam);
}

const void* ParamUtilsSuite() {
    return &kParamUtilsSuite;
}

}  // namespace hostsim::detail
