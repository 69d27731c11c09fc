// The smart-render pair: rectangles, the pre-render handle and the failures
// of each host service on the way.
#include <gtest/gtest.h>

#include "CompositeModel.h"
#include "FrameScene.h"

// The host's rectangle lives in the global namespace, where gtest looks.
static bool operator==(const PF_LRect& a, const PF_LRect& b) {
    // Compares edges, not areas: two empty rectangles with different coordinates are unequal, so
    // the tests also pin down which empty rectangle comes back.
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// Lets gtest print the four edges when a rectangle comparison fails.
[[maybe_unused]] static std::ostream& operator<<(std::ostream& os, const PF_LRect& r) {
    return os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace frames {
namespace {

using hostsim::Call;
using hostsim::Fault;

constexpr A_long kW = 40, kH = 20;

// Region 1: the square (2, 2)-(12, 12) moved 3 pixels right.
void MoveSquare(Host& host) {
    SetRegion(host, {.region = 1, .mask = host.AddMask("m", Rect(2, 2, 12, 12)), .positionX = 3});
}

// No region draws here: the largest output is what the input can hold (the
// layer when the host gives no maximum), whatever the request; the result is
// the request within it, and may be empty.
TEST_F(FramesTest, ResultIsTheRequestWithinTheLargestOutput) {
    const PF_LRect request{0, 0, 100, 100};
    struct Row {
        const char* what;
        PF_LRect result, max;
        PF_LRect expectResult, expectMax;
    };
    const Row rows[] = {
        {"narrowed", {-10, 20, 50, 200}, {-10, 20, 50, 200}, {0, 20, 50, 100}, {-10, 20, 50, 200}},
        {"input empty", {5, 5, 5, 50}, {10, 10, 0, 0}, {0, 0, kW, kH}, {0, 0, kW, kH}},
        {"input disjoint",
         {200, 0, 300, 100},
         {0, 150, 100, 300},
         {0, 0, 0, 0},
         {0, 150, 100, 300}},
        {"max differs", {10, 10, 90, 90}, {-5, -5, 60, 120}, {0, 0, 60, 100}, {-5, -5, 60, 120}},
    };
    // The 40 x 20 size matters only to the row with an empty maximum, where it becomes the largest
    // output.
    host().SetLayer(Frame(kW, kH, Depth::k8));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Replaces the host's own answer to the input checkout, so a row may report rectangles
        // unrelated to the layer.
        host().SetCheckoutResult(row.result, row.max);
        hostsim::PreRender pre = host().SmartPreRender(0, {.rect = request});
        EXPECT_EQ(pre.result.err, PF_Err_NONE);
        EXPECT_EQ(pre.output.result_rect, row.expectResult);
        EXPECT_EQ(pre.output.max_result_rect, row.expectMax);
        const auto checkouts = host().Calls(Call::CheckoutLayer);
        // Stops the test on an empty list, since back() on an empty vector is undefined.
        ASSERT_FALSE(checkouts.empty());
        EXPECT_EQ(checkouts.back().index, corvane::kInputLayerParam);
        EXPECT_EQ(checkouts.back().number, 0);  // checkout id
    }
}

// The module's view of the input request, caught by a checkout_layer of our own.
PF_RenderRequest g_inputRequest{};
// Has to be a plain function, because the callback table holds function pointers and a capturing
// lambda cannot become one; hence the global it writes to. It returns success with a zeroed
// result, so the command carries on with defined values.
PF_Err RecordInputRequest(PF_ProgPtr, PF_ParamIndex, A_long, const PF_RenderRequest* req, A_long,
                          A_long, A_u_long, PF_CheckoutResult* result) {
    // Copies the request instead of keeping the pointer, which may refer to a local of the caller.
    g_inputRequest = *req;
    *result = PF_CheckoutResult{};
    return PF_Err_NONE;
}

// The host's request asks for the upper field and does not preserve colour under zero alpha. The
// input request must turn these into a whole frame and true, while the rectangle and the channel
// mask pass through unchanged.
TEST_F(FramesTest, InputIsAskedForWholeFramesKeepingColourUnderZeroAlpha) {
    PF_PreRenderInput input{};
    input.output_request.rect = PF_LRect{3, 4, 30, 15};
    input.output_request.field = PF_Field_UPPER;
    input.output_request.channel_mask = 0x5;
    input.output_request.preserve_rgb_of_zero_alpha = false;
    PF_PreRenderOutput output{};
    PF_PreRenderCallbacks cb{RecordInputRequest, nullptr};
    PF_PreRenderExtra extra{&input, &output, &cb};
    // No handle: the command then owns nothing this test would have to dispose.
    host().InjectFault(Fault{.call = Call::NewHandle});
    // The command ends with out of memory because of the refused handle, yet the input has still
    // been asked for, so the recorded request is there to check.
    const hostsim::CommandResult r = host().Command(PF_Cmd_SMART_PRE_RENDER, 0, nullptr, &extra);
    EXPECT_EQ(r.err, hostsim::values::kErrOutOfMemory);
    EXPECT_EQ(g_inputRequest.rect, (PF_LRect{3, 4, 30, 15}));
    EXPECT_EQ(g_inputRequest.field, PF_Field_FRAME);
    EXPECT_EQ(g_inputRequest.channel_mask, 0x5);
    EXPECT_TRUE(g_inputRequest.preserve_rgb_of_zero_alpha);
    // The host's own request is left as it was.
    EXPECT_EQ(input.output_request.field, PF_Field_UPPER);
    EXPECT_EQ(output.pre_render_data, nullptr);
}

// Follows the handle through both endings of a pre-render: used by a smart render, or abandoned.
// In either case the host calls the delete function that the command attached, and no handle may
// remain alive.
TEST_F(FramesTest, PreRenderHandleIsDisposedAfterItsFrame) {
    host().SetLayer(OpaqueLayer(kW, kH, Depth::k8));
    MoveSquare(host());
    Frame out = StaleOutput(kW, kH, Depth::k8);
    hostsim::PreRender pre = host().SmartPreRender(0);
    ASSERT_EQ(pre.result.err, PF_Err_NONE);
    // These are assertions because the rest of the test depends on both the data and its delete
    // function being attached.
    ASSERT_NE(pre.output.pre_render_data, nullptr);
    ASSERT_NE(pre.output.delete_pre_render_data_func, nullptr);
    EXPECT_EQ(host().Ledger().handlesAlive, 1);
    EXPECT_EQ(host().SmartRender(pre, out).err, PF_Err_NONE);
    EXPECT_EQ(host().CallCount(Call::DeletePreRenderData), 1);
    const hostsim::LedgerCounts ledger = host().Ledger();
    EXPECT_EQ(ledger.handlesAlive, 0);
    // The totals show that the pair made exactly one handle; a count of living handles alone would
    // miss a second one that was made and disposed on the way.
    EXPECT_EQ(ledger.handlesNew, 1);
    EXPECT_EQ(ledger.handlesDisposed, 1);

    // A pair that is abandoned after its pre-render disposes its handle too.
    hostsim::PreRender abandoned = host().SmartPreRender(0);
    abandoned.Abandon();
    EXPECT_EQ(host().Ledger().handlesAlive, 0);
}

// Pre-render failures that leave no record: the smart render then has no
// data and gives a plain copy of the input.
TEST_F(FramesTest, HandleThatCannotBeMadeOrLockedGivesACopy) {
    const Frame layer = OpaqueLayer(kW, kH, Depth::k16);
    host().SetLayer(layer);
    MoveSquare(host());
    for (Call refused : {Call::NewHandle, Call::LockHandle}) {
        SCOPED_TRACE(hostsim::CallName(refused));
        host().ClearFaults();
        host().InjectFault(Fault{.call = refused, .nth = 1});
        hostsim::PreRender pre = host().SmartPreRender(0);
        EXPECT_EQ(pre.result.err, hostsim::values::kErrOutOfMemory);
        EXPECT_TRUE(pre.result.balanced) << pre.result.ledger;
        EXPECT_EQ(pre.output.pre_render_data, nullptr);
        EXPECT_EQ(host().Ledger().handlesAlive, 0);

        Frame out = StaleOutput(kW, kH, Depth::k16);
        // Passes null as the pre-render data, just as a host would after a pre-render that
        // attached none.
        const hostsim::CommandResult r = host().SmartRenderWith(0, out, nullptr);
        EXPECT_EQ(r.err, PF_Err_NONE);
        EXPECT_TRUE(SamePixels(out, layer));
    }
}

// Here the record exists but cannot be read. The render must fall back to a copy without an error,
// and the handle must still be disposed.
TEST_F(FramesTest, RecordThatCannotBeLockedAtRenderGivesACopy) {
    const Frame layer = OpaqueLayer(kW, kH, Depth::k8);
    host().SetLayer(layer);
    SetModes(host(), 3, 2);
    MoveSquare(host());
    hostsim::PreRender pre = host().SmartPreRender(0);
    ASSERT_EQ(pre.result.err, PF_Err_NONE);
    // Injected after the pre-render, so its own lock succeeds and the refusal falls on the lock
    // made by the smart render.
    host().InjectFault(Fault{.call = Call::LockHandle, .nth = 1});
    Frame out = StaleOutput(kW, kH, Depth::k8);
    EXPECT_EQ(host().SmartRender(pre, out).err, PF_Err_NONE);
    EXPECT_TRUE(SamePixels(out, layer));
    EXPECT_EQ(host().Ledger().handlesAlive, 0);
}

// The suite is needed before any other work, so neither command reaches its layer checkout. The
// pre-render still fills both rectangles with the request, and the render leaves the output pixels
// as they were.
TEST_F(FramesTest, MissingHandleSuiteStopsBothCommandsWithThirteen) {
    host().SetLayer(OpaqueLayer(kW, kH, Depth::k8));
    host().RemoveSuite(kPFHandleSuite);
    hostsim::PreRender pre = host().SmartPreRender(0, {.rect = PF_LRect{1, 2, 30, 15}});
    EXPECT_EQ(pre.result.err, hostsim::values::kErrMissingSuite);
    EXPECT_TRUE(pre.result.out.out_flags & hostsim::values::kOutFlagDisplayErrorMessage);
    EXPECT_EQ(pre.result.Message(), "Not able to acquire AEFX Suite.");
    // The request starts at (1, 2), not at the origin, so zeroed or layer-sized rectangles could
    // not pass for it.
    EXPECT_EQ(pre.output.result_rect, (PF_LRect{1, 2, 30, 15}));
    EXPECT_EQ(pre.output.max_result_rect, (PF_LRect{1, 2, 30, 15}));
    EXPECT_EQ(pre.output.pre_render_data, nullptr);
    EXPECT_EQ(host().CallCount(Call::CheckoutLayer), 0);

    const Frame before = StaleOutput(kW, kH, Depth::k8);
    Frame out = before;
    const hostsim::CommandResult r = host().SmartRenderWith(0, out, nullptr);
    EXPECT_EQ(r.err, hostsim::values::kErrMissingSuite);
    EXPECT_EQ(r.Message(), "Not able to acquire AEFX Suite.");
    EXPECT_EQ(host().CallCount(Call::CheckoutLayerPixels), 0);
    // Unlike a missing record, a missing suite does not give a copy of the input: the output keeps
    // its old pixels.
    EXPECT_TRUE(SamePixels(out, before));
}

// The error is passed on unchanged and both rectangles fall back to the request. Because the
// record is attached despite the error, the host still has a handle to dispose, which the abandon
// does.
TEST_F(FramesTest, RefusedInputCheckoutAtPreRenderStillAttachesTheRecord) {
    host().SetLayer(OpaqueLayer(kW, kH, Depth::k8));
    // Differs from the request, so a result built from the checkout's rectangles in spite of the
    // error would be noticed.
    host().SetCheckoutResult(PF_LRect{5, 5, 10, 10});
    host().InjectFault(Fault{.call = Call::CheckoutLayer, .err = PF_Interrupt_CANCEL});
    hostsim::PreRender pre = host().SmartPreRender(0, {.rect = PF_LRect{0, 0, 30, 15}});
    EXPECT_EQ(pre.result.err, PF_Interrupt_CANCEL);
    EXPECT_EQ(pre.output.result_rect, (PF_LRect{0, 0, 30, 15}));
    EXPECT_EQ(pre.output.max_result_rect, (PF_LRect{0, 0, 30, 15}));
    EXPECT_NE(pre.output.pre_render_data, nullptr);
    pre.Abandon();
    EXPECT_EQ(host().Ledger().handlesAlive, 0);
}

// The missing side decides the outcome. Without input the output is cleared and no error is
// returned. Without an output frame nothing is written. Only a refused output checkout passes its
// error on.
TEST_F(FramesTest, SmartRenderWithoutInputOrOutputFrame) {
    const Frame layer = OpaqueLayer(kW, kH, Depth::kFloat);
    host().SetLayer(layer);
    MoveSquare(host());
    const Frame before = StaleOutput(kW, kH, Depth::kFloat);
    Frame cleared(kW, kH, Depth::kFloat);

    struct Row {
        const char* what;
        std::function<void(Host&)> arrange;
        PF_Err err;
        const Frame* expected;
    };
    const Row rows[] = {
        {"input checkout refused",
         [](Host& h) { h.InjectFault(Fault{.call = Call::CheckoutLayerPixels}); }, PF_Err_NONE,
         &cleared},
        {"no input frame", [](Host& h) { h.SetNoInputPixels(true); }, PF_Err_NONE, &cleared},
        {"no output frame", [](Host& h) { h.SetNoOutputPixels(true); }, PF_Err_NONE, &before},
        {"output checkout refused",
         [](Host& h) {
             h.InjectFault(
                 Fault{.call = Call::CheckoutOutput, .err = hostsim::values::kErrOutOfMemory});
         },
         hostsim::values::kErrOutOfMemory, &before},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        hostsim::PreRender pre = host().SmartPreRender(0);
        ASSERT_EQ(pre.result.err, PF_Err_NONE);
        // Arranged after the pre-render has succeeded, so just the smart render meets the failure.
        row.arrange(host());
        // A fresh copy of the stale pixels for each row, so that an untouched output can be told
        // from a cleared one.
        Frame out = before;
        const hostsim::CommandResult r = host().SmartRender(pre, out);
        EXPECT_EQ(r.err, row.err);
        // Whatever was checked out before the failure has to be returned by the end of the
        // command.
        EXPECT_TRUE(r.balanced) << r.ledger;
        EXPECT_TRUE(SamePixels(out, *row.expected));
        // All three settings outlive the render, so they are reset here whichever one the row
        // used.
        host().ClearFaults();
        host().SetNoInputPixels(false);
        host().SetNoOutputPixels(false);
    }
    EXPECT_EQ(host().Ledger().handlesAlive, 0);
}

TEST_F(FramesTest, RefusedPopupsAtPreRenderDrawOverOriginalAtNormal) {
    const Frame layer = OpaqueLayer(kW, kH, Depth::k8);
    host().SetLayer(layer);
    SetRegion(host(),
              {.region = 1, .mask = host().AddMask("m", Rect(4, 5, 20, 13)), .positionX = 10.5});
    SetModes(host(), 1, 2);
    // The reference is drawn with mode 1 and quality 2 read normally; the refused popups must lead
    // to these same pixels.
    const Frame overOriginalNormal =
        RenderOn(host(), Path::kSmart, 0, StaleOutput(kW, kH, Depth::k8));

    // Both values differ from the reference, so a popup that was read after all would change the
    // picture.
    SetModes(host(), 3, 1);
    // Only the two popups are refused. The region's own parameters stay readable, so the square is
    // still drawn.
    host().InjectFault(Fault{.call = Call::CheckoutParam, .index = corvane::kCompositeModeParam});
    host().InjectFault(Fault{.call = Call::CheckoutParam, .index = corvane::kQualityParam});
    const Frame out = RenderOn(host(), Path::kSmart, 0, StaleOutput(kW, kH, Depth::k8));
    EXPECT_TRUE(SamePixels(out, overOriginalNormal));
    // The half-pixel move makes Normal differ from Draft, and the mode shows outside the region.
    EXPECT_NE(out.Get(0, 0), hostsim::Color{});
}

// One fault on all parameter checkouts, with opposite results: the legacy path draws the rectangle
// (4, 5)-(20, 13) moved 10 to the right, so it covers x from 14 to 30, while the smart path gives
// the bare layer.
TEST_F(FramesTest, EveryCheckoutRefused) {
    // The legacy path falls back to the parameter array and draws as usual;
    // the smart path reads every region as disabled and copies the input.
    for (Depth depth : kAllDepths) {
        SCOPED_TRACE(DepthName(depth));
        const Frame layer = OpaqueLayer(kW, kH, depth);
        host().SetLayer(layer);
        SetModes(host(), 2, 2);
        SetRegion(host(),
                  {.region = 1, .mask = host().AddMask("m", Rect(4, 5, 20, 13)), .positionX = 10});
        const Frame before = StaleOutput(kW, kH, depth);
        host().InjectFault(Fault{.call = Call::CheckoutParam});
        EXPECT_TRUE(SamePixels(RenderOn(host(), Path::kLegacy, 0, before),
                               ExpectedComposite(layer, before, 2, {{4, 5, 20, 13, 10, 0}})));
        EXPECT_TRUE(SamePixels(RenderOn(host(), Path::kSmart, 0, before), layer));
        EXPECT_EQ(host().Ledger().paramsIn, 0);
        host().ClearFaults();
    }
}

}  // namespace
}  // namespace frames
