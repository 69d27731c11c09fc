// What the host receives from the commands that use the AEGP and parameter
// UI suites: every argument of every call, and the order of the flag,
// disposal and release calls, as hostsim recorded them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EditingHost.h"
#include "PrivateModule.h"

namespace editing {
namespace {

using corvane::RegionParamMap;
using hostsim::CallRecord;

// The calls the greying and hiding of one region make, as "Call(args)".
std::vector<std::string> RegionCalls(const Host& host, const RegionParamMap& m, bool linked) {
    // The plugin id of default options: the test calls MakeHost without arguments, so its host
    // hands out this same id.
    const std::string id = std::to_string(hostsim::HostOptions{}.aegpPluginId);
    const PF_ParamIndex s = m.scaleParam, x = m.scaleXParam, y = m.scaleYParam;
    const auto ui = [&](PF_ParamIndex i, bool greyed) {
        // Starts from the declared flags with the greyed bit cleared, so the control's other flags
        // must come through unchanged and just the greyed bit follows the link.
        const A_long declared = host.Def(i).ui_flags & ~hostsim::values::kPuiDisabled;
        const A_long flags = declared | (greyed ? hostsim::values::kPuiDisabled : 0);
        return "PF_UpdateParamUI(index=" + std::to_string(i) +
               ", def.ui_flags=" + std::to_string(flags) + ")";
    };
    const auto stream = [&](PF_ParamIndex i) {
        return "AEGP_GetNewEffectStreamByIndex(plugin_id=" + id +
               ", effect=held, index=" + std::to_string(i) + ", stream=out)";
    };
    // Hidden, never undoable: an undo step on every panel refresh would
    // bury the user's own edits.
    const auto hide = [&](PF_ParamIndex i, bool hidden) {
        // The log names a stream by its parameter index, which ties the get, flag and dispose
        // lines of one control together.
        return "AEGP_SetDynamicStreamFlag(stream=" + std::to_string(i) +
               ", flag=" + std::to_string(hostsim::values::kDynStreamHidden) +
               ", undoable=0, set=" + (hidden ? "1" : "0") + ")";
    };
    const auto dispose = [](PF_ParamIndex i) {
        return "AEGP_DisposeStream(stream=" + std::to_string(i) + ")";
    };
    // The order is part of the check: greying comes before hiding, all three streams are held
    // before the first flag is set, and they are disposed of before the effect they came from.
    // Suites are released in the reverse of the order they were acquired. With the link on, Scale
    // is pushed ungreyed and shown, Scale X and Scale Y greyed and hidden.
    return {
        "AcquireSuite(name=PF Param Utils Suite, version=3, suite=out)",
        ui(s, !linked),
        ui(x, linked),
        ui(y, linked),
        "AcquireSuite(name=AEGP PF Interface Suite, version=1, suite=out)",
        "AcquireSuite(name=AEGP Stream Suite, version=11, suite=out)",
        "AcquireSuite(name=AEGP Dynamic Stream Suite, version=5, suite=out)",
        "AcquireSuite(name=AEGP Effect Suite, version=4, suite=out)",
        "AEGP_GetNewEffectForEffect(plugin_id=" + id + ", effect=out)",
        stream(s),
        stream(x),
        stream(y),
        hide(s, !linked),
        hide(x, linked),
        hide(y, linked),
        dispose(s),
        dispose(x),
        dispose(y),
        "AEGP_DisposeEffect(effect=held)",
        "ReleaseSuite(name=AEGP Effect Suite, version=4)",
        "ReleaseSuite(name=AEGP Dynamic Stream Suite, version=5)",
        "ReleaseSuite(name=AEGP Stream Suite, version=11)",
        "ReleaseSuite(name=AEGP PF Interface Suite, version=1)",
        "ReleaseSuite(name=PF Param Utils Suite, version=3)",
    };
}

// The suite calls of the log, as "Call(args)"; the parameter checkouts the
// link step makes between them are left out.
std::vector<std::string> SuiteCalls(const Host& host) {
    std::vector<std::string> out;
    for (const CallRecord& c : host.Calls()) {
        if (c.call == Call::CheckoutParam || c.call == Call::CheckinParam) continue;
        out.push_back(std::string(hostsim::CallName(c.call)) + "(" + c.args + ")");
    }
    return out;
}

TEST(HostArguments, EveryArgumentOfTheSuiteCalls) {
    struct Case {
        const char* what;
        int region;
        bool linked;
        // One signature for both commands, so the table can mix them; the panel update ignores the
        // map because it takes no region.
        std::function<CommandResult(Host&, const RegionParamMap&)> run;
        // Only this region's calls (the panel update visits all eight).
        bool firstRegionOnly;
    };
    const auto panel = [](Host& host, const RegionParamMap&) { return host.UpdateParamsUi(); };
    const auto link = [](Host& host, const RegionParamMap& m) {
        return host.UserChangedParam(m.linkScaleParam);
    };
    // The panel cases use region 1 because its calls come first in the log, where the cut below
    // keeps them. The link cases use region 5 and compare the whole log, so a call made for
    // another region would fail them.
    const Case cases[] = {
        {"panel update, linked", 1, true, panel, true},
        {"panel update, unlinked", 1, false, panel, true},
        {"link turned on", 5, true, link, false},
        {"link turned off", 5, false, link, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto host = MakeHost();
        const RegionParamMap& m = MapOf(c.region);
        host->SetValue(m.linkScaleParam, ParamValue::Checkbox(c.linked ? 1 : 0));
        // Built before the command runs, so nothing the command does can feed into the
        // expectation.
        const std::vector<std::string> want = RegionCalls(*host, m, c.linked);

        const CommandResult r = c.run(*host, m);
        ExpectBalanced(*host, r);
        ASSERT_EQ(r.err, PF_Err_NONE);
        std::vector<std::string> got = SuiteCalls(*host);
        if (c.firstRegionOnly) {
            // One region makes 24 calls, so eight make 192. The count is checked before the cut,
            // because resize would drop extra calls unseen and pad a short log with empty strings.
            ASSERT_EQ(got.size(), 8 * want.size());
            got.resize(want.size());
        }
        EXPECT_EQ(got, want);
    }
}

TEST(HostArguments, RegistrationAtGlobalSetup) {
    // Built by hand rather than with MakeHost, which clears the log after global setup and would
    // erase the calls under test.
    Host host(HostOptions{.throwOnImbalance = false});
    {
        const testsupport::PrivateModule copy;
        host.Load(copy.path());
    }
    const CommandResult r = host.GlobalSetup();
    ExpectBalanced(host, r);
    ASSERT_EQ(r.err, PF_Err_NONE);
    // The utility suite is held just for the registration: acquired, used once and released within
    // the same command.
    const std::vector<std::string> want = {
        "AcquireSuite(name=AEGP Utility Suite, version=13, suite=out)",
        "AEGP_RegisterWithAEGP(global_refcon=null, name=Corvane, plugin_id=out)",
        "ReleaseSuite(name=AEGP Utility Suite, version=13)",
    };
    EXPECT_EQ(SuiteCalls(host), want);
}

}  // namespace
}  // namespace editing
