// A host whose "module" is a function of this test binary: parameters are
// declared by the real ParamsSetup, and each command runs a probe with the
// host's own records, so the readers can be watched with real checkouts,
// faults and ledger.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "FrameScene.h"
#include "commands/ParamsSetup.h"

namespace frames {

using Probe = std::function<void(PF_Cmd, PF_InData*, PF_OutData*, PF_ParamDef**)>;

// A direct host per test. Ledger imbalances are reported, not thrown: each
// command is checked to balance, and the whole ledger when the test ends.
class DirectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hostsim::HostOptions options;
        options.throwOnImbalance = false;
        host_ = std::make_unique<Host>(options);
        host_->UseEffect([this](PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef* params[],
                                PF_LayerDef*, void*) -> PF_Err {
            if (cmd == PF_Cmd_PARAMS_SETUP) return corvane::ParamsSetup(in, out);
            if (probe_) probe_(cmd, in, out, params);
            return PF_Err_NONE;
        });
        ExpectSucceeded(host_->ParamsSetup());
        EXPECT_EQ(host_->NumParams(), corvane::kNumParams);
    }
    void TearDown() override { EXPECT_TRUE(host_->LedgerBalanced()) << host_->LedgerReport(); }

    // Sends `cmd` at `time` with `probe` watching it (and only it).
    hostsim::CommandResult Run(PF_Cmd cmd, A_long time, Probe probe) {
        probe_ = std::move(probe);
        const hostsim::CommandResult r = host_->Command(cmd, time);
        probe_ = nullptr;
        EXPECT_TRUE(r.balanced) << r.ledger;
        return r;
    }

    Probe probe_;
    std::unique_ptr<Host> host_;
};

}  // namespace frames
