// What the services the module calls share: how a call finds its command,
// logs itself and ends, and the suite tables each service publishes.
#pragma once

#include <string>

#include "Internal.h"

namespace hostsim::detail {

using Impl = Host::Impl;

// A callback whose effect_ref names no command in flight: nothing to serve.
PF_Err UnknownRef(Call call);

// A callback the module may use only in the command `cmd` (named `cmdName`):
// sent in any other it is a misuse.
PF_Err OnlyIn(Impl& h, Ctx* ctx, Call call, PF_Cmd cmd, const char* cmdName);

// The frame of every service call: opens the call's log record for the
// command `ctx` (null for a handle call outside any command), runs
// `body(ctx, h, r)`, which consults the injected faults itself and returns
// the call's error, and logs the record with that error.
template <class Body>
PF_Err Serve(Impl& h, Ctx* ctx, Call call, Body&& body) {
    CallRecord r;
    r.call = call;
    r.command = ctx ? ctx->id : 0;
    const PF_Err err = body(ctx, h, r);
    r.result = err;
    h.Record(std::move(r));
    return err;
}

// A call that names its command by effect_ref; an unknown one is a misuse.
template <class Body>
PF_Err ServeRef(PF_ProgPtr ref, Call call, Body&& body) {
    Ctx* ctx = FindCtx(ref);
    if (!ctx) return UnknownRef(call);
    return Serve(*ctx->host, ctx, call, std::forward<Body>(body));
}

// A call that carries no effect_ref and belongs to the calling thread's
// command; outside any command it returns `none` and logs nothing.
template <class Body>
PF_Err ServeThread(Call call, PF_Err none, Body&& body) {
    Ctx* ctx = t_ctx;
    if (!ctx) return none;
    return Serve(*ctx->host, ctx, call, std::forward<Body>(body));
}

// Notes in a call's record the time it asks for.
inline void RecordTime(CallRecord& r, A_long t, A_long step, A_u_long scale) {
    r.time = t;
    r.step = step;
    r.scale = scale;
}

// The suite tables, one a service, for AcquireSuite to hand out.
const void* WorldSuite();
const void* HandleSuite();
const void* ParamUtilsSuite();
const void* PathQuerySuite();
const void* PathDataSuite();
const void* UtilitySuite();
const void* PFInterfaceSuite();
const void* StreamSuite();
const void* DynamicStreamSuite();
const void* EffectSuite();

}  // namespace hostsim::detail
