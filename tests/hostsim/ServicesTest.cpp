// The services themselves: fault injection, suites, paths, pixel formats,
// AEGP records, smart-render callbacks and the description callback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "FakeEffect.h"

namespace {

using hostsim::Call;
using hostsim::Fault;
using hostsim::Host;

// A host whose effect runs `body` for the raw command and returns its result.
// Imbalances are reported, not thrown, and checked when the test ends.
class Services : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::SetUp(host);
        host.Options().throwOnImbalance = false;
    }
    // Runs after each test, so a body must give back what it took even where the test itself makes
    // no ledger check.
    void TearDown() override { EXPECT_TRUE(host.LedgerBalanced()) << host.LedgerReport(); }
    // Without an output frame the raw command gets none; only tests that need the frame during the
    // command pass one.
    hostsim::CommandResult Run(fake::RawBody body, hostsim::Frame* output = nullptr) {
        return fake::RunRaw(host, std::move(body), output);
    }
    Host host;
};

// Takes a parameter and gives it straight back, returning the checkout's error. A refused checkout
// took nothing, so it must not be checked in. The check-in's own result is dropped, which is why a
// fault on that callback still yields 0 here.
PF_Err Checkout(PF_InData* in, PF_ParamIndex i) {
    PF_ParamDef d{};
    const PF_Err err = in->inter.checkout_param(in->effect_ref, i, 0, 100, 2400, &d);
    if (!err) in->inter.checkin_param(in->effect_ref, &d);
    return err;
}

TEST_F(Services, FaultsRefuseTheChosenCallsOnly) {
    // The parameters in calls are checked out in order and want holds the error expected for each.
    // nth counts from 1: with nth 2, the calls 2, 3, 2, 2 give 0, 7, 0, 0, and andLater extends
    // the refusal, so 2, 3, 2 give 0, 7, 7. With no nth and no index, each call is refused.
    struct Case {
        const char* what;
        Fault fault;
        std::vector<PF_ParamIndex> calls;
        std::vector<PF_Err> want;
    } cases[] = {
        {"every call", {.call = Call::CheckoutParam, .err = 7}, {2, 3, 2}, {7, 7, 7}},
        {"second call",
         {.call = Call::CheckoutParam, .nth = 2, .err = 7},
         {2, 3, 2, 2},
         {0, 7, 0, 0}},
        {"second and later",
         {.call = Call::CheckoutParam, .nth = 2, .andLater = true, .err = 7},
         {2, 3, 2},
         {0, 7, 7}},
        {"one index",
         {.call = Call::CheckoutParam, .index = 3, .err = 7},
         {2, 3, 2, 3},
         {0, 7, 0, 7}},
        {"first call about one index",
         {.call = Call::CheckoutParam, .nth = 1, .index = 3, .err = 7},
         {3, 2, 3},
         {7, 0, 0}},
        {"another callback", {.call = Call::CheckinParam, .err = 7}, {2, 3}, {0, 0}},
    };
    for (const auto& c : cases) {
        // Faults add up until cleared, so an old one would refuse calls in the next case. Counting
        // starts afresh too: the second case expects its own second call to fail, although the
        // first case already made three.
        host.ClearFaults();
        host.InjectFault(c.fault);
        std::vector<PF_Err> got;
        Run([&](PF_InData* in, PF_OutData*) {
            // Refused calls are recorded as well, so got lines up with want entry by entry.
            for (PF_ParamIndex i : c.calls) got.push_back(Checkout(in, i));
            return PF_Err_NONE;
        });
        EXPECT_EQ(got, c.want) << c.what;
    }
    EXPECT_TRUE(host.LedgerBalanced()) << host.LedgerReport();  // refusals take nothing
}

TEST_F(Services, RefusedHandleCallsReturnNullAndCallsAreCounted) {
    // The counts and records read at the end should cover only the calls made from here on.
    host.ClearLog();
    // No error code is given, so the record checked at the end shows the one a fault uses by
    // default.
    host.InjectFault({.call = Call::NewHandle, .nth = 2});
    host.InjectFault({.call = Call::LockHandle, .nth = 1});
    Run([&](PF_InData* in, PF_OutData*) {
        auto* hs = fake::Acquire<PF_HandleSuite1>(in, kPFHandleSuite, kPFHandleSuiteVersion1);
        PF_Handle a = hs->host_new_handle(10);
        EXPECT_NE(a, nullptr);
        EXPECT_EQ(hs->host_new_handle(10), nullptr);
        // The first lock is refused and the second is granted, so a single unlock below brings the
        // count back to zero.
        EXPECT_EQ(hs->host_lock_handle(a), nullptr);
        EXPECT_NE(hs->host_lock_handle(a), nullptr);
        EXPECT_EQ(hs->host_get_handle_size(a), 10u);
        hs->host_unlock_handle(a);
        hs->host_dispose_handle(a);
        in->pica_basicP->ReleaseSuite(kPFHandleSuite, kPFHandleSuiteVersion1);
        return PF_Err_NONE;
    });
    // Refused calls count as well: two requests were made and only one handle came out.
    EXPECT_EQ(host.CallCount(Call::NewHandle), 2);
    EXPECT_EQ(host.CallCount(Call::LockHandle), 2);
    // The effect only sees a null handle; the error code behind the refusal is found in the log.
    EXPECT_EQ(host.Calls(Call::NewHandle).back().result, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_TRUE(host.LedgerBalanced()) << host.LedgerReport();
}

TEST_F(Services, SuitesAreServedByNameAndExactVersion) {
    // From here this suite is refused even under its right name and version.
    host.RemoveSuite(kAEGPEffectSuite);
    host.ClearLog();
    Run([&](PF_InData* in, PF_OutData*) {
        const void* p = nullptr;
        // The name is known but the version is not the one served, and that is reported as a
        // missing suite.
        EXPECT_EQ(in->pica_basicP->AcquireSuite(kPFWorldSuite, 1, &p),
                  hostsim::values::kErrMissingSuite);
        EXPECT_EQ(p, nullptr);
        EXPECT_NE(in->pica_basicP->AcquireSuite(kAEGPEffectSuite, kAEGPEffectSuiteVersion4, &p), 0);
        EXPECT_NE(in->pica_basicP->AcquireSuite("No Such Suite", 1, &p), 0);
        EXPECT_EQ(in->pica_basicP->AcquireSuite(kPFPathDataSuite, kPFPathDataSuiteVersion1, &p), 0);
        EXPECT_NE(p, nullptr);
        // Overwrites the pointer to the path data suite. That loses nothing, because releasing
        // goes by name and version and not by pointer.
        EXPECT_EQ(in->pica_basicP->AcquireSuite(kPFWorldSuite, kPFWorldSuiteVersion2, &p), 0);
        in->pica_basicP->ReleaseSuite(kPFWorldSuite, kPFWorldSuiteVersion2);
        in->pica_basicP->ReleaseSuite(kPFPathDataSuite, kPFPathDataSuiteVersion1);
        return PF_Err_NONE;
    });
    std::vector<std::string> order;
    // The log holds five requests, three of them refused; only the two that were granted are kept,
    // in the order they were made.
    for (const auto& r : host.Calls(Call::AcquireSuite))
        if (r.result == PF_Err_NONE) order.push_back(r.text);
    EXPECT_EQ(order, (std::vector<std::string>{kPFPathDataSuite, kPFWorldSuite}));
    EXPECT_TRUE(host.LedgerBalanced()) << host.LedgerReport();

    // Done last because a body run after this has no way to acquire or release a suite.
    host.Options().basicSuite = false;
    Run([](PF_InData* in, PF_OutData*) {
        EXPECT_EQ(in->pica_basicP, nullptr);
        return PF_Err_NONE;
    });
}

TEST_F(Services, PathsGiveVerticesSegmentsAndRefuseDeletedMasks) {
    auto tri = hostsim::Vertices({{1, 2}, {5, 2}, {5, 7}});
    // The tangents make this vertex differ from its neighbours in more than position, so the
    // comparison below also covers them.
    tri[1].tan_in_x = -0.5;
    tri[1].tan_out_y = 0.25;
    const PF_PathID closed = host.AddMask("Closed", tri);
    // The final false leaves the outline open.
    const PF_PathID open = host.AddMask("Open", tri, false);
    const PF_PathID gone = host.AddMask("Gone", tri);
    // The id is kept after the deletion to show that a stale one is refused.
    host.DeleteMask(gone);
    EXPECT_NE(closed, 0u);
    EXPECT_EQ(host.MaskId("Open"), open);
    EXPECT_EQ(host.MaskId("Gone"), 0u);

    Run([&](PF_InData* in, PF_OutData*) {
        auto* q =
            fake::Acquire<PF_PathQuerySuite1>(in, kPFPathQuerySuite, kPFPathQuerySuiteVersion1);
        auto* d = fake::Acquire<PF_PathDataSuite1>(in, kPFPathDataSuite, kPFPathDataSuiteVersion1);
        // Three vertices make three segments when closed, as the last joins the first, and two
        // when open.
        struct Case {
            PF_PathID id;
            PF_Boolean open;
            A_long segments;
        } cases[] = {{closed, 0, 3}, {open, 1, 2}};
        for (const auto& c : cases) {
            PF_PathOutlinePtr p = nullptr;
            EXPECT_EQ(q->PF_CheckoutPath(in->effect_ref, c.id, 0, 100, 2400, &p), 0);
            // Neither 0 nor 1, so a call that succeeds without writing its answer cannot pass.
            PF_Boolean isOpen = 9;
            A_long n = 0;
            EXPECT_EQ(d->PF_PathIsOpen(in->effect_ref, p, &isOpen), 0);
            EXPECT_EQ(d->PF_PathNumSegments(in->effect_ref, p, &n), 0);
            EXPECT_EQ(isOpen, c.open);
            EXPECT_EQ(n, c.segments);
            PF_PathVertex v{};
            EXPECT_EQ(d->PF_PathVertexInfo(in->effect_ref, p, 1, &v), 0);
            // Compares the position and both tangents in one go.
            EXPECT_EQ(std::memcmp(&v, &tri[1], sizeof v), 0);
            // The vertices are numbered 0 to 2, so 3 is the first index past the end.
            EXPECT_NE(d->PF_PathVertexInfo(in->effect_ref, p, 3, &v), 0);
            EXPECT_EQ(q->PF_CheckinPath(in->effect_ref, c.id, false, p), 0);
        }
        // A non-null start value shows that the refused checkout itself writes null. The address
        // is never followed.
        PF_PathOutlinePtr p = reinterpret_cast<PF_PathOutlinePtr>(1);
        EXPECT_NE(q->PF_CheckoutPath(in->effect_ref, gone, 0, 100, 2400, &p), 0);
        EXPECT_EQ(p, nullptr);
        in->pica_basicP->ReleaseSuite(kPFPathDataSuite, kPFPathDataSuiteVersion1);
        in->pica_basicP->ReleaseSuite(kPFPathQuerySuite, kPFPathQuerySuiteVersion1);
        return PF_Err_NONE;
    });
    EXPECT_TRUE(host.LedgerBalanced()) << host.LedgerReport();
    const auto calls = host.Calls(Call::CheckoutPath);
    // Two granted checkouts and the refused one: the log keeps refusals together with the mask
    // they asked for.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].path, gone);
}

TEST_F(Services, PixelFormatFollowsTheFrame) {
    struct Case {
        hostsim::Depth depth;
        PF_PixelFormat want;
    } cases[] = {{hostsim::Depth::k8, hostsim::values::kPixelFormatArgb32},
                 {hostsim::Depth::k16, hostsim::values::kPixelFormatArgb64},
                 {hostsim::Depth::kFloat, hostsim::values::kPixelFormatArgb128}};
    for (const auto& c : cases) {
        hostsim::Frame out(3, 2, c.depth, 5, true);
        // Only 16-bit frames carry this flag. It cannot tell 8-bit from float, which is why the
        // pixel format has to be asked for.
        EXPECT_EQ((out.World()->world_flags & PF_WorldFlag_DEEP) != 0,
                  c.depth == hostsim::Depth::k16);
        Run(
            [&](PF_InData* in, PF_OutData*) {
                auto* w = fake::Acquire<PF_WorldSuite2>(in, kPFWorldSuite, kPFWorldSuiteVersion2);
                PF_PixelFormat f = 0;
                EXPECT_EQ(w->PF_GetPixelFormat(out.World(), &f), 0);
                EXPECT_EQ(f, c.want);
                // The struct has a new address but points at the same pixel memory, so the host
                // must not recognise a world by the address of its struct.
                PF_EffectWorld copy = *out.World();  // a copy of the same pixels
                EXPECT_EQ(w->PF_GetPixelFormat(&copy, &f), 0);
                EXPECT_EQ(f, c.want);
                // An all-zero world belongs to no frame of the host and must be refused.
                PF_EffectWorld stranger{};
                EXPECT_NE(w->PF_GetPixelFormat(&stranger, &f), 0);
                in->pica_basicP->ReleaseSuite(kPFWorldSuite, kPFWorldSuiteVersion2);
                return PF_Err_NONE;
            },
            &out);
    }
}

TEST_F(Services, SprintfIsBoundedToTheMessage) {
    const auto r = Run([](PF_InData* in, PF_OutData* out) {
        const std::string longText(400, 'x');
        // The full text would be 401 characters. 255 of them fit ahead of the terminator, so the 5
        // at the end is cut off.
        in->utils->ansi.sprintf(out->return_msg, "%s%d", longText.c_str(), 5);
        return PF_Err_NONE;
    });
    EXPECT_EQ(r.Message(), std::string(255, 'x'));
    // Writing the message alone is enough to mark the output record as changed.
    EXPECT_TRUE(r.outTouched);
}

TEST_F(Services, AegpAndUiCallsAreRecordedPerParameter) {
    // A chosen id lets the test see that registration hands out this value and that 92 is turned
    // down.
    host.Options().aegpPluginId = 91;
    Run([&](PF_InData* in, PF_OutData*) {
        auto* u =
            fake::Acquire<AEGP_UtilitySuite6>(in, kAEGPUtilitySuite, kAEGPUtilitySuiteVersion6);
        auto* pfi = fake::Acquire<AEGP_PFInterfaceSuite1>(in, kAEGPPFInterfaceSuite,
                                                          kAEGPPFInterfaceSuiteVersion1);
        auto* st = fake::Acquire<AEGP_StreamSuite6>(in, kAEGPStreamSuite, kAEGPStreamSuiteVersion6);
        auto* dyn = fake::Acquire<AEGP_DynamicStreamSuite4>(in, kAEGPDynamicStreamSuite,
                                                            kAEGPDynamicStreamSuiteVersion4);
        auto* fx = fake::Acquire<AEGP_EffectSuite4>(in, kAEGPEffectSuite, kAEGPEffectSuiteVersion4);
        auto* pu =
            fake::Acquire<PF_ParamUtilsSuite3>(in, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3);
        AEGP_PluginID id = 0;
        EXPECT_EQ(u->AEGP_RegisterWithAEGP(nullptr, "Fake", &id), 0);
        EXPECT_EQ(id, 91u);
        AEGP_EffectRefH e = nullptr;
        // The refused call takes no effect reference, so only the next one has to be disposed.
        EXPECT_NE(pfi->AEGP_GetNewEffectForEffect(id + 1, in->effect_ref, &e), 0);  // wrong id
        EXPECT_EQ(pfi->AEGP_GetNewEffectForEffect(id, in->effect_ref, &e), 0);
        AEGP_StreamRefH s = nullptr;
        EXPECT_EQ(st->AEGP_GetNewEffectStreamByIndex(id, e, fake::kAmount, &s), 0);
        // The last two arguments say that the change is not undoable and that the flag is being
        // set, not cleared.
        EXPECT_EQ(dyn->AEGP_SetDynamicStreamFlag(s, hostsim::values::kDynStreamHidden, 0, 1), 0);
        // Stream and effect references are separate debts; the ledger balances only when both are
        // given back.
        st->AEGP_DisposeStream(s);
        fx->AEGP_DisposeEffect(e);
        PF_ParamDef d{};
        d.ui_flags = hostsim::values::kPuiDisabled;
        d.param_type = PF_Param_FLOAT_SLIDER;
        EXPECT_EQ(pu->PF_UpdateParamUI(in->effect_ref, fake::kTwin, &d), 0);
        // Releases the suites in the reverse of the order they were acquired.
        for (const char* n : {kPFParamUtilsSuite, kAEGPEffectSuite, kAEGPDynamicStreamSuite,
                              kAEGPStreamSuite, kAEGPPFInterfaceSuite, kAEGPUtilitySuite}) {
            // Names are compared as strings, since == on the pointers would compare addresses. The
            // numbers must equal the version constants used above, and they need not match the
            // digit in the type name: AEGP_StreamSuite6 is version 11 and AEGP_UtilitySuite6 is
            // version 13.
            const auto v = std::string(n) == kPFParamUtilsSuite        ? 3
                           : std::string(n) == kAEGPEffectSuite        ? 4
                           : std::string(n) == kAEGPDynamicStreamSuite ? 5
                           : std::string(n) == kAEGPStreamSuite        ? 11
                           : std::string(n) == kAEGPPFInterfaceSuite   ? 1
                                                                       : 13;
            in->pica_basicP->ReleaseSuite(n, v);
        }
        return PF_Err_NONE;
    });
    EXPECT_EQ(host.StreamHidden(fake::kAmount), true);
    // No flag was ever set for this parameter, so the answer is empty, which is not the same as
    // false.
    EXPECT_FALSE(host.StreamHidden(fake::kToggle).has_value());
    ASSERT_TRUE(host.LastUiUpdate(fake::kTwin).has_value());
    // The update reaches the host's own definition of the parameter as well as the log.
    EXPECT_EQ(host.Def(fake::kTwin).ui_flags, hostsim::values::kPuiDisabled);
    EXPECT_EQ(host.Calls(Call::RegisterWithAEGP).back().text, "Fake");
    EXPECT_TRUE(host.LedgerBalanced()) << host.LedgerReport();
}

TEST_F(Services, SmartCallbacksGiveRectsFramesAndOptions) {
    host.SetLayer(hostsim::Frame(20, 10, hostsim::Depth::k16));
    hostsim::Frame out(20, 10, hostsim::Depth::k16);
    host.SetValue(fake::kAmount, hostsim::ParamValue::Float(3));

    // The request lies inside the 20 by 10 layer, so it comes back uncut and the right edge stays
    // at 12.
    auto pair = host.SmartRenderPair(0, out, {.rect = PF_LRect{2, 3, 12, 9}});
    ASSERT_TRUE(pair.rendered);
    EXPECT_EQ(pair.render.err, PF_Err_NONE);
    EXPECT_EQ(pair.preOutput.result_rect.right, 12);  // default: the request within the layer
    // This corner is outside the requested rectangle and is written all the same, so the request
    // does not limit what the fake effect draws.
    EXPECT_EQ(out.Get(19, 9).r, fake::ChannelFor(3, hostsim::Depth::k16));
    ASSERT_TRUE(host.LastLayerRequest().has_value());
    EXPECT_EQ(host.LastLayerRequest()->rect.left, 2);

    // Replaces the rectangle the layer checkout reports, here with one that starts outside the
    // layer, to show that the effect passes it on unchanged.
    host.SetCheckoutResult(PF_LRect{-1, -2, 5, 6});
    pair = host.SmartRenderPair(0, out);
    EXPECT_EQ(pair.preOutput.result_rect.left, -1);
    EXPECT_EQ(pair.preOutput.result_rect.bottom, 6);

    // No output frame: the effect draws nothing and the ledger still balances.
    host.SetNoOutputPixels(true);
    // A new value makes drawing visible: the pixel checked below must still hold the result for 3,
    // not for 5.
    host.SetValue(fake::kAmount, hostsim::ParamValue::Float(5));
    pair = host.SmartRenderPair(0, out);
    EXPECT_EQ(out.Get(0, 0).r, fake::ChannelFor(3, hostsim::Depth::k16));
    EXPECT_TRUE(host.LedgerBalanced()) << host.LedgerReport();
    // One check-in for each of the three pairs, including the one that had no output frame.
    EXPECT_EQ(host.Calls(Call::CheckinLayerPixels).size(), 3u);
}

TEST_F(Services, DescriptionRecordsTheArgumentsAndReturnsTheCallbacksAnswer) {
    // The second argument replaces the description entry point. It passes its first argument back
    // to the callback as received, which the opaqueMatched check relies on, and returns whatever
    // the callback answers.
    host.UseEffect(fake::Main,
                   [](PF_PluginDataPtr in, PF_PluginDataCB2 cb, SPBasicSuite*, const char*,
                      const char*) -> PF_Err {
                       return cb(in, reinterpret_cast<const A_u_char*>("N"),
                                 reinterpret_cast<const A_u_char*>("M N"),
                                 reinterpret_cast<const A_u_char*>("C"),
                                 reinterpret_cast<const A_u_char*>("EffectMain"), 0x65464B54, 13,
                                 28, 8, reinterpret_cast<const A_u_char*>("https://x"));
                   });
    // The argument is the answer the host's callback gives. Seeing it in err shows that it
    // travelled back through the effect, and the fields are recorded even though the answer is an
    // error.
    const auto d = host.Describe(PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(d.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(d.calls, 1);
    EXPECT_TRUE(d.opaqueMatched);
    EXPECT_EQ(d.matchName, "M N");
    EXPECT_EQ(d.kind, 0x65464B54);
    EXPECT_EQ(d.reservedInfo, 8);
    EXPECT_EQ(d.supportUrl, "https://x");
}

}  // namespace
