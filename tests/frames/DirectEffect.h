// A host whose "module" is a function of this test binary: parameters are
// declared by the real ParamsSetup, and each command runs a probe with the
// host's own records, so the readers can be watched with real checkouts,
// faults and ledger.
#pragma once

#include <functional>
#include <memory>

#include "FrameScene.h"
#include "params/ParamsSetup.h"

namespace frames {

using Probe = std::function<void(PF_Cmd, PF_InData*, PF_OutData*, PF_ParamDef**)>;

inline std::unique_ptr<Host> MakeDirectHost(Probe& probe) {
    auto host = std::make_unique<Host>();
    host->UseEffect([&probe](PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef* params[],
                             PF_LayerDef*, void*) -> PF_Err {
        if (cmd == PF_Cmd_PARAMS_SETUP) return corvane::ParamsSetup(in, out);
        if (probe) probe(cmd, in, out, params);
        return PF_Err_NONE;
    });
    EXPECT_EQ(host->ParamsSetup().err, PF_Err_NONE);
    EXPECT_EQ(host->NumParams(), corvane::kNumParams);
    return host;
}

}  // namespace frames
