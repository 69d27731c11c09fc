// Greying out and hiding the scale controls that the link rules out, through
// the real module: the panel refresh over all regions, hosts that cannot
// hide, failures at every host call, and what is pushed to the host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "EditingHost.h"

namespace editing {
namespace {

using corvane::RegionParamMap;
using hostsim::CallRecord;

// The call order test compares these names as text and the failure table passes them to
// RemoveSuite, so they must match what the module asks for, character for character. This is also
// the one name here without the AEGP prefix, which AcquiredAnyAegpSuite relies on to tell greying
// from hiding.
constexpr const char* kParamUtils = "PF Param Utils Suite";
constexpr const char* kPFInterface = "AEGP PF Interface Suite";
constexpr const char* kStream = "AEGP Stream Suite";
constexpr const char* kDynStream = "AEGP Dynamic Stream Suite";
constexpr const char* kEffect = "AEGP Effect Suite";

// Every suite released was the last one still held, and none is left held.
void ExpectSuitesNested(const std::vector<CallRecord>& calls) {
    // Used as a stack: a granted acquire pushes its name, and a release must match the name on top
    // before it is popped.
    std::vector<std::string> held;
    for (const CallRecord& c : calls) {
        // A refused acquire is skipped, because the module holds nothing from it and owes no
        // release.
        if (c.call == Call::AcquireSuite && c.result == PF_Err_NONE) held.push_back(c.text);
        if (c.call != Call::ReleaseSuite) continue;
        // This has to be the ASSERT form: back() and pop_back() on an empty vector are undefined.
        // It leaves this helper only, so the calling test carries on after the failure is
        // recorded.
        ASSERT_FALSE(held.empty()) << "released " << c.text << " while holding nothing";
        EXPECT_EQ(c.text, held.back()) << "released out of order";
        held.pop_back();
    }
    EXPECT_TRUE(held.empty()) << held.size() << " suites never released";
}

// The result of the acquire is not looked at, so even a refused request for an AEGP suite counts
// as having asked for one.
bool AcquiredAnyAegpSuite(const Host& host) {
    for (const CallRecord& c : host.Calls(Call::AcquireSuite)) {
        // rfind with position 0 can match only at the start of the string, which makes it a prefix
        // test.
        if (c.text.rfind("AEGP", 0) == 0) return true;
    }
    return false;
}

// Link checkbox per region, indexed by region - 1 because regions count from 1. Regions 1, 3, 6
// and 8 are linked and 2, 4, 5 and 7 are not, so the state both flips and repeats between
// neighbours, and a result carried over from the previous region would show up.
const bool kLinkPattern[8] = {true, false, true, false, false, true, false, true};

// Gives the eight regions their link state before the command runs. The enable box is off for
// regions 3 and 6 and on for the rest, so linked regions occur with it on (1 and 8) as well as off
// (3 and 6), and the expectations follow the link state alone.
void SetPanel(Host& host) {
    for (int region = 1; region <= 8; ++region) {
        const RegionParamMap& m = MapOf(region);
        host.SetValue(m.linkScaleParam, ParamValue::Checkbox(kLinkPattern[region - 1] ? 1 : 0));
        // The enable checkbox plays no part.
        host.SetValue(m.enableParam, ParamValue::Checkbox(region % 3 == 0 ? 0 : 1));
    }
}

// One refresh over a panel that mixes linked and unlinked regions must set the greyed and hidden
// state of every region while leaving the parameter values as they were.
TEST(Visibility, LinkedAndUnlinkedPanels) {
    auto host = MakeHost();
    SetPanel(*host);
    // Taken after SetPanel and before the command, so that the comparison below sees changes made
    // by the command and not by the setup.
    const auto before = Snapshot(*host);

    const CommandResult r = host->UpdateParamsUi();
    ExpectBalanced(*host, r);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_TRUE(r.out.out_flags & hostsim::values::kOutFlagRefreshUi);
    EXPECT_TRUE(r.changed.empty());
    // The empty list means that no parameter at all may differ from the snapshot: the refresh
    // touches how controls look, never what they hold.
    ExpectOnlyChanged(before, Snapshot(*host), {});
    for (int region = 1; region <= 8; ++region) {
        SCOPED_TRACE(region);
        ExpectGreyed(*host, MapOf(region), kLinkPattern[region - 1]);
        ExpectHidden(*host, MapOf(region), kLinkPattern[region - 1]);
    }
    const auto ledger = host->Ledger();
    // One effect reference is taken per region, so 8 regions give 8. Each region also takes three
    // streams, for Scale, Scale X and Scale Y, which gives 8 * 3 = 24 on the next line. Sharing
    // one effect reference across regions would change the first number.
    EXPECT_EQ(ledger.effectsOut, 8);
    EXPECT_EQ(ledger.streamsOut, 24);
    ExpectSuitesNested(host->Calls());
}

// A region's calls, in the order made: grey, hide, then give everything back.
TEST(Visibility, CallOrderForOneRegion) {
    auto host = MakeHost();
    SetPanel(*host);
    const RegionParamMap& m = MapOf(1);

    const CommandResult r = host->UpdateParamsUi();
    ExpectBalanced(*host, r);
    ASSERT_EQ(r.err, PF_Err_NONE);

    std::vector<std::pair<Call, std::string>> got;
    for (const CallRecord& c : host->Calls()) {
        std::string what = c.text;
        // For these two calls the parameter index tells Scale, Scale X and Scale Y apart, so it
        // replaces the recorded text in the comparison.
        if (c.call == Call::UpdateParamUI || c.call == Call::GetNewEffectStreamByIndex) {
            what = std::to_string(c.index);
        }
        got.emplace_back(c.call, what);
        // The command goes on through all eight regions. The parameter utilities suite is acquired
        // first and released last within a region, so its first release marks the end of region 1
        // and the rest of the log is left out.
        if (c.call == Call::ReleaseSuite && c.text == kParamUtils) break;
    }
    const std::string s = std::to_string(m.scaleParam);
    const std::string x = std::to_string(m.scaleXParam);
    const std::string y = std::to_string(m.scaleYParam);
    // The three streams are all fetched before the first flag is set, so a failed fetch leaves no
    // control hidden. Suites are released in the reverse of the order they were acquired. An empty
    // string means that the detail of that call is not compared.
    const std::vector<std::pair<Call, std::string>> want = {
        {Call::AcquireSuite, kParamUtils},
        {Call::UpdateParamUI, s},
        {Call::UpdateParamUI, x},
        {Call::UpdateParamUI, y},
        {Call::AcquireSuite, kPFInterface},
        {Call::AcquireSuite, kStream},
        {Call::AcquireSuite, kDynStream},
        {Call::AcquireSuite, kEffect},
        {Call::GetNewEffectForEffect, ""},
        {Call::GetNewEffectStreamByIndex, s},
        {Call::GetNewEffectStreamByIndex, x},
        {Call::GetNewEffectStreamByIndex, y},
        {Call::SetDynamicStreamFlag, ""},
        {Call::SetDynamicStreamFlag, ""},
        {Call::SetDynamicStreamFlag, ""},
        {Call::DisposeStream, ""},
        {Call::DisposeStream, ""},
        {Call::DisposeStream, ""},
        {Call::DisposeEffect, ""},
        {Call::ReleaseSuite, kEffect},
        {Call::ReleaseSuite, kDynStream},
        {Call::ReleaseSuite, kStream},
        {Call::ReleaseSuite, kPFInterface},
        {Call::ReleaseSuite, kParamUtils},
    };
    // The loop below indexes got by the length of want, so a shorter log has to end the test here.
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(got[k].first, want[k].first)
            << "call " << k << ": got " << hostsim::CallName(got[k].first);
        if (!want[k].second.empty()) {
            EXPECT_EQ(got[k].second, want[k].second) << "call " << k;
        }
    }
}

// Premiere Pro, or no AEGP id from global setup: greyed only, no AEGP suite.
TEST(Visibility, HostsThatCannotHide) {
    struct Case {
        const char* name;
        A_long applId;
        AEGP_PluginID pluginId;
    };
    // Each row breaks one condition and keeps the other good: the first has a nonzero plugin id in
    // the wrong host, the second the right host with id 0. Either one alone must be enough to turn
    // hiding off.
    const std::vector<Case> cases = {
        {"Premiere Pro", hostsim::values::kPremiereProApplId, 77},
        {"no AEGP id", hostsim::kApplIdAfterEffects, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostOptions options;
        options.applId = c.applId;
        options.aegpPluginId = c.pluginId;
        auto host = MakeHost(options);
        SetPanel(*host);

        const CommandResult r = host->UpdateParamsUi();
        ExpectBalanced(*host, r);
        EXPECT_EQ(r.err, PF_Err_NONE);
        EXPECT_TRUE(r.out.out_flags & hostsim::values::kOutFlagRefreshUi);
        EXPECT_FALSE(AcquiredAnyAegpSuite(*host));
        for (int region = 1; region <= 8; ++region) {
            SCOPED_TRACE(region);
            ExpectGreyed(*host, MapOf(region), kLinkPattern[region - 1]);
            // An empty optional is expected, not a stored false: the hidden flag must never have
            // been set, and setting it to visible would fail here too.
            EXPECT_FALSE(host->StreamHidden(MapOf(region).scaleParam).has_value());
            EXPECT_FALSE(host->StreamHidden(MapOf(region).scaleXParam).has_value());
        }
    }
}

// A failure partway through keeps the finished regions as they are, leaves the current one half
// done and does not start the later ones.
TEST(Visibility, ErrorInRegionThreeStopsTheLoop) {
    auto host = MakeHost();
    SetPanel(*host);
    const RegionParamMap& r3 = MapOf(3);
    // The fault is tied to the parameter index of region 3's Scale X, so the same call for regions
    // 1 and 2 goes through normally.
    host->InjectFault({.call = Call::UpdateParamUI, .index = r3.scaleXParam, .err = 4321});

    const CommandResult r = host->UpdateParamsUi();
    ExpectBalanced(*host, r);
    EXPECT_EQ(r.err, 4321);
    for (int region : {1, 2}) {
        SCOPED_TRACE(region);
        ExpectGreyed(*host, MapOf(region), kLinkPattern[region - 1]);
        ExpectHidden(*host, MapOf(region), kLinkPattern[region - 1]);
    }
    // Region 3 stopped at Scale X: Scale Y never pushed, nothing hidden.
    EXPECT_TRUE(host->LastUiUpdate(r3.scaleParam).has_value());
    // Pushes go Scale, Scale X, Scale Y, and hiding starts only after the third. The failure on
    // the second push therefore rules out both the third push and any hidden flag for this region.
    EXPECT_FALSE(host->LastUiUpdate(r3.scaleYParam).has_value());
    EXPECT_FALSE(host->StreamHidden(r3.scaleParam).has_value());
    for (int region = 4; region <= 8; ++region) {
        SCOPED_TRACE(region);
        const RegionParamMap& m = MapOf(region);
        for (PF_ParamIndex i : {m.scaleParam, m.scaleXParam, m.scaleYParam}) {
            EXPECT_FALSE(host->LastUiUpdate(i).has_value());
            EXPECT_FALSE(host->StreamHidden(i).has_value());
        }
    }
    ExpectSuitesNested(host->Calls());
}

// A failure at each host call and each suite in turn, in region 1: the error
// comes back, the loop stops, nothing is left held, and nothing after the
// failure is called.
TEST(Visibility, EveryFailureGivesEverythingBack) {
    constexpr PF_Err kInjected = 1234;
    struct Case {
        const char* name;
        hostsim::Fault fault;      // used when suite is null
        const char* missingSuite;  // a suite the host does not have
        PF_Err want;
        // Totals for the whole command, which equal those of region 1 because the loop stops
        // there. Calls not listed in a row are not counted for it.
        std::vector<std::pair<Call, long>> counts;  // calls made in all
    };
    // The nth values follow the order Scale, Scale X, Scale Y. With the third stream fetch
    // failing, two streams were obtained, so two are disposed and no flag is set. With the PF
    // Interface suite absent, the three pushes are done, the second acquire is the refused one,
    // and just the first suite is released: 2 acquires, 1 release.
    const std::vector<Case> cases = {
        {"PF_UpdateParamUI on Scale X",
         {.call = Call::UpdateParamUI, .nth = 2, .err = kInjected},
         nullptr,
         kInjected,
         {{Call::UpdateParamUI, 2}, {Call::GetNewEffectForEffect, 0}}},
        {"AEGP_GetNewEffectForEffect",
         {.call = Call::GetNewEffectForEffect, .err = kInjected},
         nullptr,
         kInjected,
         {{Call::GetNewEffectStreamByIndex, 0}, {Call::DisposeEffect, 0}}},
        {"stream of Scale",
         {.call = Call::GetNewEffectStreamByIndex, .nth = 1, .err = kInjected},
         nullptr,
         kInjected,
         {{Call::GetNewEffectStreamByIndex, 1}, {Call::DisposeEffect, 1}}},
        {"stream of Scale X",
         {.call = Call::GetNewEffectStreamByIndex, .nth = 2, .err = kInjected},
         nullptr,
         kInjected,
         {{Call::GetNewEffectStreamByIndex, 2},
          {Call::SetDynamicStreamFlag, 0},
          {Call::DisposeStream, 1}}},
        {"stream of Scale Y",
         {.call = Call::GetNewEffectStreamByIndex, .nth = 3, .err = kInjected},
         nullptr,
         kInjected,
         {{Call::SetDynamicStreamFlag, 0}, {Call::DisposeStream, 2}}},
        {"hidden flag of Scale",
         {.call = Call::SetDynamicStreamFlag, .nth = 1, .err = kInjected},
         nullptr,
         kInjected,
         {{Call::SetDynamicStreamFlag, 1}, {Call::DisposeStream, 3}}},
        {"hidden flag of Scale Y",
         {.call = Call::SetDynamicStreamFlag, .nth = 3, .err = kInjected},
         nullptr,
         kInjected,
         {{Call::SetDynamicStreamFlag, 3}, {Call::DisposeStream, 3}, {Call::DisposeEffect, 1}}},
        {"PF Param Utils Suite missing",
         {},
         kParamUtils,
         hostsim::values::kErrBadCallbackParam,
         {{Call::UpdateParamUI, 0}, {Call::ReleaseSuite, 0}}},
        {"AEGP PF Interface Suite missing",
         {},
         kPFInterface,
         hostsim::values::kErrBadCallbackParam,
         {{Call::UpdateParamUI, 3}, {Call::AcquireSuite, 2}, {Call::ReleaseSuite, 1}}},
        {"AEGP Stream Suite missing",
         {},
         kStream,
         hostsim::values::kErrBadCallbackParam,
         {{Call::AcquireSuite, 3}, {Call::ReleaseSuite, 2}}},
        {"AEGP Dynamic Stream Suite missing",
         {},
         kDynStream,
         hostsim::values::kErrBadCallbackParam,
         {{Call::AcquireSuite, 4}, {Call::ReleaseSuite, 3}, {Call::GetNewEffectForEffect, 0}}},
        {"AEGP Effect Suite missing",
         {},
         kEffect,
         hostsim::values::kErrBadCallbackParam,
         {{Call::AcquireSuite, 5}, {Call::ReleaseSuite, 4}, {Call::GetNewEffectForEffect, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh host per row keeps call counts, faults and removed suites from leaking into the
        // next one.
        auto host = MakeHost();
        SetPanel(*host);
        // A null missingSuite selects the injected fault. Rows that name a suite carry an empty
        // fault, which must not be injected.
        if (c.missingSuite) {
            host->RemoveSuite(c.missingSuite);
        } else {
            host->InjectFault(c.fault);
        }

        const CommandResult r = host->UpdateParamsUi();
        ExpectBalanced(*host, r);
        EXPECT_EQ(r.err, c.want);
        // The refresh flag belongs to a run that finished; a run that stopped early must not ask
        // for it, even if some controls were already pushed.
        EXPECT_FALSE(r.out.out_flags & hostsim::values::kOutFlagRefreshUi);
        // An absent suite must also be reported to the user, with this exact text. For injected
        // errors just the returned code is checked here.
        if (c.missingSuite) {
            EXPECT_TRUE(r.out.out_flags & hostsim::values::kOutFlagDisplayErrorMessage);
            EXPECT_EQ(r.Message(), "Not able to acquire AEFX Suite.");
        }
        const auto ledger = host->Ledger();
        // The ledger has to balance even in rows where CallCount sees one more acquire than
        // releases, because the refused acquire gave nothing to return.
        EXPECT_EQ(ledger.suitesAcquired, ledger.suitesReleased);
        EXPECT_EQ(ledger.effectsOut, ledger.effectsDisposed);
        EXPECT_EQ(ledger.streamsOut, ledger.streamsDisposed);
        ExpectSuitesNested(host->Calls());
        for (const auto& [call, count] : c.counts) {
            EXPECT_EQ(host->CallCount(call), count) << hostsim::CallName(call);
        }
        // The loop stopped in region 1.
        EXPECT_FALSE(host->LastUiUpdate(MapOf(2).scaleParam).has_value());
    }
}

// Apart from the greyed bit, what is pushed is the array's definition, value
// at the command's time included.
TEST(Visibility, PushedDefinitionsAreTheArrays) {
    auto host = MakeHost();
    SetPanel(*host);
    const RegionParamMap& m = MapOf(4);
    // Keyframes of 50 at time 0 and 150 at time 200 put the value at time 100 halfway, at 100.
    // That differs from both keyframes, so a value read at the wrong time is noticed.
    host->SetKeyframe(m.scaleParam, 0, ParamValue::Float(50));
    host->SetKeyframe(m.scaleParam, 200, ParamValue::Float(150));
    host->SetValue(m.scaleXParam, ParamValue::Float(42.5));
    host->SetValue(m.scaleYParam, ParamValue::Float(300));
    const A_long time = 100;
    const A_u_long scale = host->Options().timeScale;

    const CommandResult r = host->UpdateParamsUi(time);
    ExpectBalanced(*host, r);
    ASSERT_EQ(r.err, PF_Err_NONE);
    for (PF_ParamIndex i : {m.scaleParam, m.scaleXParam, m.scaleYParam}) {
        SCOPED_TRACE(i);
        const auto pushed = host->LastUiUpdate(i);
        // The optional is dereferenced from here on, so an absent push must end the test.
        ASSERT_TRUE(pushed.has_value());
        // Read at the same time and time scale as the command, otherwise the animated Scale would
        // not compare equal.
        const PF_ParamDef want = host->DefAt(i, time, scale);
        // uu is left as the array had it: there it holds the host's change
        // flags, which share their storage with the ID.
        EXPECT_EQ(pushed->ui_flags & ~hostsim::values::kPuiDisabled,
                  want.ui_flags & ~hostsim::values::kPuiDisabled);
        EXPECT_EQ(pushed->ui_width, want.ui_width);
        EXPECT_EQ(pushed->ui_height, want.ui_height);
        EXPECT_EQ(pushed->param_type, want.param_type);
        EXPECT_STREQ(pushed->name, want.name);
        EXPECT_EQ(pushed->flags, want.flags);
        // The type was compared just above; these fields are read from the float slider member of
        // the union, which is what the scale parameters use.
        const PF_FloatSliderDef& p = pushed->u.fs_d;
        const PF_FloatSliderDef& w = want.u.fs_d;
        EXPECT_EQ(p.value, w.value);
        EXPECT_EQ(p.valid_min, w.valid_min);
        EXPECT_EQ(p.valid_max, w.valid_max);
        EXPECT_EQ(p.slider_min, w.slider_min);
        EXPECT_EQ(p.slider_max, w.slider_max);
        EXPECT_EQ(p.dephault, w.dephault);
        EXPECT_EQ(p.precision, w.precision);
        EXPECT_EQ(p.display_flags, w.display_flags);
        EXPECT_EQ(p.fs_flags, w.fs_flags);
    }
    // Checks against a fixed number as well, so that the test does not rest on DefAt alone for the
    // interpolated value.
    EXPECT_EQ(host->LastUiUpdate(m.scaleParam)->u.fs_d.value, 100.0);
}

// Without one of the records it needs, the command must return an error before it calls the host
// or writes any output.
TEST(Visibility, MissingRecords) {
    struct Case {
        const char* name;
        bool noInData, noParams, noBasicSuite;
    };
    const std::vector<Case> cases = {
        {"no in_data", true, false, false},
        {"no parameter array", false, true, false},
        {"no basic suite", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = MakeHost();
        // Set on the host before the command is sent; the other two rows leave the basic suite in
        // place.
        host->Options().basicSuite = !c.noBasicSuite;
        // The callback receives the argument pointers by reference, so setting one to null changes
        // what the module is called with.
        const CommandResult r = host->Command(
            PF_Cmd_UPDATE_PARAMS_UI, 0, nullptr, nullptr,
            [&](PF_InData*& in, PF_OutData*&, PF_ParamDef**& params, PF_LayerDef*&, void*&) {
                if (c.noInData) in = nullptr;
                if (c.noParams) params = nullptr;
            });
        ExpectBalanced(*host, r);
        EXPECT_EQ(r.err, hostsim::values::kErrBadCallbackParam);
        // Unlike an absent suite, which leaves a message for the user, this failure must leave the
        // output record as it was.
        EXPECT_FALSE(r.outTouched);
        // Zero acquires shows that the check comes ahead of the first suite request, so there is
        // nothing to give back.
        EXPECT_EQ(host->CallCount(Call::AcquireSuite), 0);
    }
}

}  // namespace
}  // namespace editing
