// The ledger: after every command everything the module took must be given
// back, and a handle must not outlive its frame.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "FakeEffect.h"

namespace {

using hostsim::Call;
using hostsim::Host;

// The services a test effect reaches, taken from the command's records.
struct Services {
    // Borrowed from the command being run. RunBody builds a new Services for each command, so the
    // pointer is not carried over to the next one.
    PF_InData* in;
    // The caller casts the result to the suite struct that belongs to this name and version;
    // nothing checks that cast. Each call takes one more reference, to be given back through
    // Release with the same pair.
    const void* Acquire(const char* name, A_long version) {
        return fake::Acquire<void>(in, name, version);
    }
    void Release(const char* name, A_long version) { in->pica_basicP->ReleaseSuite(name, version); }
    // Acquires again on each call, so a body calls it once, keeps the pointer and releases
    // kPFHandleSuite once.
    const PF_HandleSuite1* Handles() {
        return fake::Acquire<PF_HandleSuite1>(in, kPFHandleSuite, kPFHandleSuiteVersion1);
    }
};

// Runs `body` as the effect's answer to one raw command.
hostsim::CommandResult RunBody(Host& host, std::function<void(Services&)> body) {
    // The answer is PF_Err_NONE whatever the body did, so a test learns about misuse from the
    // result's ledger and not from an error code.
    return fake::RunRaw(host, [body = std::move(body)](PF_InData* in, PF_OutData*) {
        Services s{in};
        body(s);
        return PF_Err_NONE;
    });
}

class Ledger : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::SetUp(host);
        // With throwing on, an unbalanced command would end in an exception and leave no result
        // whose ledger text could be searched.
        host.Options().throwOnImbalance = false;
        mask = host.AddMask("M", hostsim::Vertices({{0, 0}, {4, 0}, {4, 4}}));
    }
    Host host;
    PF_PathID mask = 0;
};

// One row of the table below. The body takes the mask id as an argument, which lets the lambdas in
// the static-looking table capture nothing.
struct Unbalanced {
    const char* what;
    // Matched as a substring, so the rest of the report's wording is free to change.
    const char* reported;  // words the report must hold
    std::function<void(Services&, PF_PathID)> body;
};

TEST_F(Ledger, CatchesEveryKindOfUnbalancedUse) {
    const Unbalanced cases[] = {
        {"param not checked in", "checked out and not checked in",
         [](Services& s, PF_PathID) {
             PF_ParamDef d{};
             // Time 0, step 100 and scale 2400 stand for the first frame at 2400 / 100 = 24 frames
             // per second.
             s.in->inter.checkout_param(s.in->effect_ref, fake::kAmount, 0, 100, 2400, &d);
         }},
        {"param checked in twice", "not checked out",
         [](Services& s, PF_PathID) {
             PF_ParamDef d{};
             s.in->inter.checkout_param(s.in->effect_ref, fake::kAmount, 0, 100, 2400, &d);
             s.in->inter.checkin_param(s.in->effect_ref, &d);
             // The first check-in settled the one checkout, so this one has nothing left to match.
             s.in->inter.checkin_param(s.in->effect_ref, &d);
         }},
        {"suite kept", "acquired 1 more",
         [](Services& s, PF_PathID) { s.Acquire(kPFWorldSuite, kPFWorldSuiteVersion2); }},
        {"suite released unheld", "does not hold",
         [](Services& s, PF_PathID) { s.Release(kPFWorldSuite, kPFWorldSuiteVersion2); }},
        {"path kept", "path",
         [](Services& s, PF_PathID id) {
             auto* q = static_cast<const PF_PathQuerySuite1*>(
                 s.Acquire(kPFPathQuerySuite, kPFPathQuerySuiteVersion1));
             PF_PathOutlinePtr p = nullptr;
             q->PF_CheckoutPath(s.in->effect_ref, id, 0, 100, 2400, &p);
             // The suite goes back although the path does not, which leaves the path as the one
             // thing still held.
             s.Release(kPFPathQuerySuite, kPFPathQuerySuiteVersion1);
         }},
        {"handle leaked", "never disposed",
         [](Services& s, PF_PathID) {
             // The returned handle is dropped on the spot, so nothing could dispose it later.
             s.Handles()->host_new_handle(16);
             s.Release(kPFHandleSuite, kPFHandleSuiteVersion1);
         }},
        {"handle left locked", "left locked",
         [](Services& s, PF_PathID) {
             auto* hs = s.Handles();
             PF_Handle h = hs->host_new_handle(16);
             hs->host_lock_handle(h);
             hs->host_dispose_handle(h);  // disposing clears the lock...
             h = hs->host_new_handle(8);
             // Two locks less one unlock leave a count of 1. This second handle is not disposed
             // either, but the case only needs "left locked" to appear somewhere in the report.
             hs->host_lock_handle(h);
             hs->host_lock_handle(h);
             hs->host_unlock_handle(h);  // ...but this one stays locked once
             s.Release(kPFHandleSuite, kPFHandleSuiteVersion1);
         }},
        {"AEGP effect kept", "AEGP effect",
         [](Services& s, PF_PathID) {
             auto* u = static_cast<const AEGP_UtilitySuite6*>(
                 s.Acquire(kAEGPUtilitySuite, kAEGPUtilitySuiteVersion6));
             AEGP_PluginID id = 0;
             // Registration fills in the id that AEGP_GetNewEffectForEffect needs, so it has to
             // come first.
             u->AEGP_RegisterWithAEGP(nullptr, "T", &id);
             auto* pfi = static_cast<const AEGP_PFInterfaceSuite1*>(
                 s.Acquire(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1));
             AEGP_EffectRefH e = nullptr;
             // The effect reference belongs to the caller and needs AEGP_DisposeEffect. Both
             // suites are released below, so only this reference stays out.
             pfi->AEGP_GetNewEffectForEffect(id, s.in->effect_ref, &e);
             s.Release(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1);
             s.Release(kAEGPUtilitySuite, kAEGPUtilitySuiteVersion6);
         }},
    };
    for (const auto& c : cases) {
        // Each case leaves the host unbalanced on purpose, as the last check in the loop confirms;
        // without the reset that debt would run into the next case.
        host.ResetLedger();
        const auto r = RunBody(host, [&](Services& s) { c.body(s, mask); });
        EXPECT_FALSE(r.balanced) << c.what;
        EXPECT_NE(r.ledger.find(c.reported), std::string::npos) << c.what << ":\n" << r.ledger;
        // The host's running ledger must keep the debt too, not just the result of the one
        // command.
        EXPECT_FALSE(host.LedgerBalanced()) << c.what;
    }
}

TEST_F(Ledger, BalancedUseOfEveryServicePasses) {
    const auto r = RunBody(host, [&](Services& s) {
        PF_ParamDef d{};
        s.in->inter.checkout_param(s.in->effect_ref, fake::kAmount, 0, 100, 2400, &d);
        s.in->inter.checkin_param(s.in->effect_ref, &d);
        auto* q = static_cast<const PF_PathQuerySuite1*>(
            s.Acquire(kPFPathQuerySuite, kPFPathQuerySuiteVersion1));
        PF_PathOutlinePtr p = nullptr;
        q->PF_CheckoutPath(s.in->effect_ref, mask, 0, 100, 2400, &p);
        // The path goes back under the same mask id it was taken with; false says it was not
        // changed.
        q->PF_CheckinPath(s.in->effect_ref, mask, false, p);
        auto* hs = s.Handles();
        PF_Handle h = hs->host_new_handle(4);
        hs->host_lock_handle(h);
        hs->host_unlock_handle(h);
        hs->host_dispose_handle(h);
        s.Release(kPFHandleSuite, kPFHandleSuiteVersion1);
        s.Release(kPFPathQuerySuite, kPFPathQuerySuiteVersion1);
    });
    EXPECT_TRUE(r.balanced) << r.ledger;
    EXPECT_TRUE(host.LedgerBalanced()) << host.LedgerReport();
    const auto c = host.Ledger();
    // The raw counters are read as well as the verdict: one checkout against one check-in, one
    // handle made and disposed, one lock and one unlock.
    EXPECT_EQ(c.paramsOut, c.paramsIn);
    EXPECT_EQ(c.handlesAlive, 0);
    EXPECT_EQ(c.handleLocks, 0);
}

TEST_F(Ledger, ImbalanceThrowsByDefault) {
    // Undoes the setting from SetUp. The exception leaves RunBody before any result exists, and
    // the suite stays held, which is harmless here because this fixture checks no balance at
    // teardown.
    host.Options().throwOnImbalance = true;
    EXPECT_THROW(
        RunBody(host, [](Services& s) { s.Acquire(kPFWorldSuite, kPFWorldSuiteVersion2); }),
        hostsim::LedgerError);
}

TEST_F(Ledger, HandleSizesTakeSixtyFourBits) {
    const hostsim::CommandResult r = RunBody(host, [](Services& s) {
        const PF_HandleSuite1* hs = s.Handles();
        PF_Handle small = hs->host_new_handle(5);
        // A fatal assertion returns from this lambda only, not from the test. The release below
        // would then be skipped and the balance check after the command would fail as well.
        ASSERT_NE(small, nullptr);
        EXPECT_EQ(hs->host_get_handle_size(small), 5u);
        hs->host_dispose_handle(small);
        // A host that read only the low 32 bits would make a 5-byte handle here.
        EXPECT_EQ(hs->host_new_handle((A_HandleSize{1} << 32) + 5), nullptr);
        s.Release(kPFHandleSuite, kPFHandleSuiteVersion1);
    });
    EXPECT_TRUE(r.balanced) << r.ledger;
}

TEST_F(Ledger, PreRenderDataLivesUntilItsSmartRenderThenIsDeleted) {
    hostsim::Frame out(8, 6, hostsim::Depth::k8);
    auto pre = host.SmartPreRender(0);
    ASSERT_TRUE(pre.result.balanced) << pre.result.ledger;
    // The one live handle is the pre-render data, held by the pair until its smart render.
    EXPECT_EQ(host.Ledger().handlesAlive, 1);
    EXPECT_TRUE(host.LedgerBalanced()) << host.LedgerReport();  // pending data is no leak
    EXPECT_EQ(host.CallCount(Call::DeletePreRenderData), 0);
    // Uses up the pending data: the deletion count goes from 0 to 1 and the live handles from 1 to
    // 0.
    const auto r = host.SmartRender(pre, out);
    EXPECT_TRUE(r.balanced) << r.ledger;
    EXPECT_EQ(host.CallCount(Call::DeletePreRenderData), 1);
    EXPECT_EQ(host.Ledger().handlesAlive, 0);
    EXPECT_TRUE(host.LedgerBalanced()) << host.LedgerReport();
}

TEST_F(Ledger, AbandonedPairDeletesItsDataAtOnce) {
    {
        // Leaves scope at the closing brace with no smart render sent, and that is what triggers
        // the deletion counted below.
        auto pre = host.SmartPreRender(0);
        EXPECT_TRUE(pre.Pending());
    }
    EXPECT_EQ(host.CallCount(Call::DeletePreRenderData), 1);
    EXPECT_EQ(host.Ledger().handlesAlive, 0);

    // A failed pre-render: its data is deleted, no smart render is sent.
    host.InjectFault({.call = Call::CheckoutLayer, .err = PF_Interrupt_CANCEL});
    hostsim::Frame out(8, 6, hostsim::Depth::k8);
    const auto pair = host.SmartRenderPair(0, out);
    EXPECT_EQ(pair.pre.err, PF_Interrupt_CANCEL);
    EXPECT_FALSE(pair.rendered);
    // The count runs on from the first half: one deletion for the abandoned pair and one for the
    // cancelled pre-render.
    EXPECT_EQ(host.CallCount(Call::DeletePreRenderData), 2);
    EXPECT_TRUE(host.LedgerBalanced()) << host.LedgerReport();
}

TEST_F(Ledger, HandleWithoutDeletionFunctionOutlivesItsFrame) {
    host.UseEffect([](PF_Cmd cmd, PF_InData* in, PF_OutData*, PF_ParamDef**, PF_LayerDef*,
                      void* extra) {
        // Other commands, the smart render among them, succeed without touching the data.
        if (cmd != PF_Cmd_SMART_PRE_RENDER) return PF_Err_NONE;
        const void* p = nullptr;
        in->pica_basicP->AcquireSuite(kPFHandleSuite, kPFHandleSuiteVersion1, &p);
        auto* hs = static_cast<const PF_HandleSuite1*>(p);
        // Only the data is set and no deletion function is given, so neither the host nor this
        // effect disposes the handle.
        static_cast<PF_PreRenderExtra*>(extra)->output->pre_render_data = hs->host_new_handle(8);
        in->pica_basicP->ReleaseSuite(kPFHandleSuite, kPFHandleSuiteVersion1);
        return PF_Err_NONE;
    });
    hostsim::Frame out(8, 6, hostsim::Depth::k8);
    const auto pair = host.SmartRenderPair(0, out);
    // The pre-render alone still counts as balanced because its data is pending. The fault can
    // only show once the smart render has ended the frame.
    EXPECT_TRUE(pair.pre.balanced) << pair.pre.ledger;
    EXPECT_FALSE(pair.render.balanced);
    EXPECT_NE(pair.render.ledger.find("outlived its frame"), std::string::npos)
        << pair.render.ledger;
}

}  // namespace
