/*
 * Builds a host ready for an editing command and checks what a command did to it. MakeHost loads
 * the module, runs global setup and then parameter setup, and clears the log last, so a test sees
 * just the calls of its own command. A test takes a Snapshot, runs the command, then gives the
 * result to ExpectBalanced and both snapshots to ExpectOnlyChanged.
 */
#include "EditingHost.h"

#include "PrivateModule.h"

namespace editing {

std::unique_ptr<Host> MakeHost(HostOptions options) {
    options.throwOnImbalance = false;
    auto host = std::make_unique<Host>(options);
    {
        // Removed once loaded: the module stays mapped without its file.
        const testsupport::PrivateModule copy;
        host->Load(copy.path());
    }

    const CommandResult setup = host->GlobalSetup();
    EXPECT_EQ(setup.err, PF_Err_NONE);
    ExpectBalanced(*host, setup);
    const CommandResult params = host->ParamsSetup();
    EXPECT_EQ(params.err, PF_Err_NONE);
    ExpectBalanced(*host, params);
    EXPECT_EQ(host->NumParams(), corvane::kNumParams);
    host->ClearLog();
    return host;
}

std::vector<ParamValue> Snapshot(const Host& host, A_long time) {
    std::vector<ParamValue> values;
    for (PF_ParamIndex i = 0; i < host.NumParams(); ++i) values.push_back(host.ValueAt(i, time));
    return values;
}

void ExpectOnlyChanged(const std::vector<ParamValue>& before, const std::vector<ParamValue>& after,
                       const std::set<PF_ParamIndex>& allowed) {
    // A size mismatch ends this function before the loop can index past the shorter vector; the
    // calling test goes on.
    ASSERT_EQ(before.size(), after.size());
    for (PF_ParamIndex i = 0; i < static_cast<PF_ParamIndex>(before.size()); ++i) {
        if (allowed.count(i)) continue;
        EXPECT_TRUE(before[i] == after[i]) << "parameter " << i << " changed";
    }
}

void ExpectBalanced(const Host& host, const CommandResult& r) {
    EXPECT_TRUE(r.balanced) << r.ledger;
    EXPECT_TRUE(host.LedgerBalanced()) << host.LedgerReport();
}

bool Disabled(const Host& host, PF_ParamIndex i) {
    const auto def = host.LastUiUpdate(i);
    // Also false when nothing was ever pushed for the parameter, so a false result alone does not
    // prove that an update happened.
    return def && (def->ui_flags & hostsim::values::kPuiDisabled) != 0;
}

void ExpectGreyed(const Host& host, const corvane::RegionParamMap& m, bool linked) {
    EXPECT_EQ(Disabled(host, m.scaleParam), !linked);
    EXPECT_EQ(Disabled(host, m.scaleXParam), linked);
    EXPECT_EQ(Disabled(host, m.scaleYParam), linked);
}

void ExpectHidden(const Host& host, const corvane::RegionParamMap& m, bool linked) {
    // A stream whose flag was never set holds no value and equals neither true nor false, so these
    // checks also need the call to have been made.
    EXPECT_EQ(host.StreamHidden(m.scaleParam), !linked);
    EXPECT_EQ(host.StreamHidden(m.scaleXParam), linked);
    EXPECT_EQ(host.StreamHidden(m.scaleYParam), linked);
}

}  // namespace editing
