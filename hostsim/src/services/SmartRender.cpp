// The smart-render callbacks: the layer checkout of the pre-render, and the
// pixels and output of the smart render.
#include <cstring>

#include "Service.h"

namespace hostsim::detail {

namespace {

// Serves the two stages of a smart render. In the pre-render, CheckoutLayer tells the module which
// part of the layer it will get and enters its checkout id in the command's layerIds. In the
// render, CheckoutLayerPixels accepts only an id found there, gives out the input world and counts
// the loan in layersOut, which CheckinLayerPixels counts down again. CheckoutOutput lends the
// output world with no count. Apart from the checkin, the callbacks are confined to their own
// stage by OnlyIn.
PF_Err CheckoutLayer(PF_ProgPtr ref, PF_ParamIndex index, A_long id, const PF_RenderRequest* req,
                     A_long t, A_long step, A_u_long scale, PF_CheckoutResult* result) {
    return ServeRef(ref, Call::CheckoutLayer, [&](Ctx* ctx, Impl& h, CallRecord& r) -> PF_Err {
        r.index = index;
        RecordTime(r, t, step, scale);
        r.number = id;
        r.Arg("index", index).Arg("checkout_id", id);
        if (req) {
            r.Arg("req.field", req->field)
                .Arg("req.preserve_rgb_of_zero_alpha", req->preserve_rgb_of_zero_alpha);
        } else {
            r.Arg("req", "null");
        }
        r.Arg("what_time", t).Arg("time_step", step).Arg("time_scale", scale).Out("result", result);
        // Asked after the arguments are logged, so the record is complete whatever the outcome.
        PF_Err err = h.Refuse(Call::CheckoutLayer, index);
        if (!err)
            err = OnlyIn(h, ctx, Call::CheckoutLayer, PF_Cmd_SMART_PRE_RENDER,
                         "PF_Cmd_SMART_PRE_RENDER");
        if (!err && (!req || !result)) err = PF_Err_BAD_CALLBACK_PARAM;
        if (!err) {
            std::shared_lock lock(h.store);
            const auto* p = h.FindParam(index);
            // An index that exists but is not a layer gets the same error as one that does not
            // exist.
            if (!p || p->def.param_type != PF_Param_LAYER) {
                err = PF_Err_INVALID_INDEX;
            } else {
                // The host writes the whole record, reserved bytes included.
                namespace cr = layout::checkout_result;
                // The request within the layer as this command gets it (cropped
                // to the Add masks' bounds when the host applied masks); the
                // reference size disregards the downsample factor.
                const PF_LRect bounds = ctx->handedMax;
                // The overlap of request and layer. For bounds 0,0 to 100,50 and a request of
                // 80,-10 to 120,20 it is 80,0 to 100,20.
                const PF_LRect within{std::max(req->rect.left, bounds.left),
                                      std::max(req->rect.top, bounds.top),
                                      std::min(req->rect.right, bounds.right),
                                      std::min(req->rect.bottom, bounds.bottom)};
                // Without this test a request beside the layer would give a rectangle turned
                // inside out: left 120 against bounds that end at 100 yields right 100. Such a
                // request gets an empty rectangle at the origin.
                const bool meets = within.right > within.left && within.bottom > within.top;
                // A result set on the host replaces the computed one, whether or not the request
                // meets the layer. The maximum below can be replaced separately.
                const PF_LRect given =
                    h.checkoutResult.value_or(meets ? within : PF_LRect{0, 0, 0, 0});
                {
                    std::lock_guard g(ctx->m);
                    // The same rectangle the module is told, including a replaced one, is kept on
                    // the command.
                    ctx->inputRect = given;
                }
                // Built up field by field at fixed offsets, then copied in one go, so the module's
                // record is untouched until all of it is ready.
                layout::RawRecord<cr::kSize> raw;
                raw.Put(cr::kResultRect, given);
                raw.Put(cr::kMaxResultRect, h.checkoutMaxResult.value_or(bounds));
                raw.Put(cr::kPar, PF_RationalScale{1, 1});
                raw.Put(cr::kSolid, std::uint8_t{0});
                raw.Put(cr::kRefWidth, h.layer.width());
                raw.Put(cr::kRefHeight, h.layer.height());
                std::memcpy(result, raw.data(), cr::kSize);
            }
        }
        if (!err) {
            {
                std::lock_guard g(ctx->m);
                // Reached only after success, so an id from a failed checkout will not open any
                // pixels later.
                ctx->layerIds.insert(id);
            }
            // The last request has a lock of its own, logMutex. Reading req is allowed here
            // because a null one has already set err.
            std::lock_guard g(h.logMutex);
            h.lastLayerRequest = *req;
        }
        return err;
    });
}

PF_Err CheckoutLayerPixels(PF_ProgPtr ref, A_long id, PF_EffectWorld** pixels) {
    return ServeRef(ref, Call::CheckoutLayerPixels,
                    [&](Ctx* ctx, Impl& h, CallRecord& r) -> PF_Err {
                        r.index = id;
                        r.Arg("checkout_id", id).Out("pixels", pixels);
                        // Cleared first, so that failure and the case of no input both leave null.
                        if (pixels) *pixels = nullptr;
                        PF_Err err = h.Refuse(Call::CheckoutLayerPixels, id);
                        if (!err)
                            err = OnlyIn(h, ctx, Call::CheckoutLayerPixels, PF_Cmd_SMART_RENDER,
                                         "PF_Cmd_SMART_RENDER");
                        if (!err && !pixels) err = PF_Err_BAD_CALLBACK_PARAM;
                        if (!err) {
                            std::lock_guard g(ctx->m);
                            // The id is the module's own number from the pre-render, not a
                            // parameter index.
                            if (!ctx->layerIds.count(id))
                                err = PF_Err_BAD_CALLBACK_PARAM;  // never requested
                        }
                        // Without input the call succeeds with null pixels. Nothing is counted, so
                        // no checkin is owed.
                        if (!err && ctx->haveInput) {
                            *pixels = &ctx->inputWorld;
                            std::lock_guard g(ctx->m);
                            // Loans are counted by id: two checkouts of id 5 need two checkins of
                            // id 5. The world belongs to the command, and the same one serves each
                            // id.
                            ++ctx->layersOut[id];
                            h.Count([](LedgerCounts& c) { ++c.layersOut; });
                        }
                        return err;
                    });
}

PF_Err CheckinLayerPixels(PF_ProgPtr ref, A_long id) {
    return ServeRef(ref, Call::CheckinLayerPixels, [&](Ctx* ctx, Impl& h, CallRecord& r) -> PF_Err {
        r.index = id;
        r.Arg("checkout_id", id);
        // A refusal does not keep the pixels on loan: the count below still goes down and the
        // refusal is returned.
        PF_Err err = h.Refuse(Call::CheckinLayerPixels, id);
        bool found = false;
        {
            std::lock_guard g(ctx->m);
            auto it = ctx->layersOut.find(id);
            if (it != ctx->layersOut.end() && it->second > 0) {
                // The entry is removed at zero, so one more checkin finds nothing and is a misuse.
                if (--it->second == 0) ctx->layersOut.erase(it);
                found = true;
            }
        }
        if (found) {
            h.Count([](LedgerCounts& c) { ++c.layersIn; });
        } else {
            h.Misuse(ctx, "checkin_layer_pixels of checkout " + std::to_string(id) +
                              " that holds no pixels");
            if (!err) err = PF_Err_BAD_CALLBACK_PARAM;
        }
        return err;
    });
}

PF_Err CheckoutOutput(PF_ProgPtr ref, PF_EffectWorld** output) {
    return ServeRef(ref, Call::CheckoutOutput, [&](Ctx* ctx, Impl& h, CallRecord& r) -> PF_Err {
        r.Out("output", output);
        // Cleared first, so a call that is refused or comes in another command leaves null.
        if (output) *output = nullptr;
        PF_Err err = h.Refuse(Call::CheckoutOutput);
        if (!err)
            err = OnlyIn(h, ctx, Call::CheckoutOutput, PF_Cmd_SMART_RENDER, "PF_Cmd_SMART_RENDER");
        if (!err && !output) err = PF_Err_BAD_CALLBACK_PARAM;
        if (!err) *output = ctx->output;  // null when the host has no output to give
        return err;
    });
}

namespace sl = layout::slots;

// Not const, unlike the suite tables, because the module's callback types are reached through
// non-const pointers.
auto g_preRender = layout::SlotTable<sl::kPreRender>{}.Set(sl::kCheckoutLayer, CheckoutLayer);
auto g_smartRender = layout::SlotTable<sl::kSmartRender>{}
                         .Set(sl::kCheckoutLayerPixels, CheckoutLayerPixels)
                         .Set(sl::kCheckinLayerPixels, CheckinLayerPixels)
                         .Set(sl::kCheckoutOutput, CheckoutOutput);

}  // namespace

// The cast holds only while the table's slots lie where the module's struct has its function
// pointers. The table is static, so the pointer outlives any one command.
PF_PreRenderCallbacks* PreRenderCallbacks() {
    return reinterpret_cast<PF_PreRenderCallbacks*>(&g_preRender);
}
PF_SmartRenderCallbacks* SmartRenderCallbacks() {
    return reinterpret_cast<PF_SmartRenderCallbacks*>(&g_smartRender);
}

}  // namespace hostsim::detail
