// The world suite: the pixel format of the frames a command was given.
#include "Service.h"

namespace hostsim::detail {

namespace {

// Reports the format FormatOf finds for a world, and turns its invalid result into an error.
PF_Err GetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
    return ServeThread(Call::GetPixelFormat, PF_Err_BAD_CALLBACK_PARAM,
                       [&](Ctx* ctx, Impl& h, CallRecord& r) -> PF_Err {
                           // This label only feeds the call record; the lookup below does not
                           // depend on it.
                           r.Arg("world", !world                      ? "null"
                                          : world == &ctx->inputWorld ? "input"
                                          : world == ctx->output      ? "output"
                                                                      : "other");
                           r.Out("format", format);
                           PF_Err err = h.Refuse(Call::GetPixelFormat);
                           if (!err && (!world || !format)) err = PF_Err_BAD_CALLBACK_PARAM;
                           if (!err) {
                               *format = h.FormatOf(ctx, world);
                               // Recorded before the validity test, so a failed lookup also shows
                               // its number.
                               r.number = *format;
                               if (*format == values::kPixelFormatInvalid)
                                   err = PF_Err_BAD_CALLBACK_PARAM;
                           }
                           return err;
                       });
}

namespace sl = layout::slots;

const auto kWorldSuite = layout::SlotTable<sl::kWorld>{}.Set(sl::kGetPixelFormat, GetPixelFormat);

}  // namespace

const void* WorldSuite() {
    return &kWorldSuite;
}

}  // namespace hostsim::detail

namespace hostsim {

PF_PixelFormat Host::Impl::FormatOf(detail::Ctx* ctx, const PF_EffectWorld* world) const {
    // The address of the world record is tried first and settles most direct calls without reading
    // the record.
    for (const auto& [w, f] : ctx->worlds)
        if (w == world) return f;
    // A copied world record has a new address but the same pixel pointer, so it is still
    // recognised here. Null pixel pointers are skipped, or two empty worlds would match. This pass
    // reads world, which must not be null.
    for (const auto& [d, f] : ctx->datas)
        if (d && d == world->data) return f;
    return values::kPixelFormatInvalid;
}

}  // namespace hostsim
