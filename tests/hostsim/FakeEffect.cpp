/*
 * Paints every channel of the output with a number derived from one slider, so a test can tell
 * from any pixel which value the effect saw. Main sends each command on: a plain render reads the
 * slider and fills at once, while the smart path reads it in the pre-render and carries it to the
 * render in a handle. Both end in Fill, which takes its channel values from ChannelFor, the
 * function tests can use for the expected ones. SetUp installs Main on a host, and RunRaw replaces
 * the effect with a single function.
 */
#include "FakeEffect.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

namespace fake {

namespace {

// The deletion function gets nothing but the data, so the suite it needs is
// kept from the pre-render (the host's suite tables live as long as it does).
std::atomic<const PF_HandleSuite1*> g_handles{nullptr};

// Takes def by value, so the caller's record stays as it was. Index -1 appends, which makes the
// order of calls decide each parameter's index.
void Declare(PF_InData* in, PF_ParamDef def, PF_ParamType type, const char* name, A_long id) {
    def.param_type = type;
    // Copies one byte less than the array holds. The callers pass zeroed records, so the last byte
    // stays 0 and the name is terminated.
    std::strncpy(def.name, name, sizeof def.name - 1);
    def.uu.id = id;
    in->inter.add_param(in->effect_ref, -1, &def);
}

// The declarations must follow the order of the enum in the header, since the other functions find
// parameters by those indices.
PF_Err ParamsSetup(PF_InData* in, PF_OutData* out) {
    PF_ParamDef d{};
    Declare(in, d, PF_Param_GROUP_START, "Stuff", 1);
    // The value types share a union, so the record is cleared to keep one parameter's fields out
    // of the next.
    d = {};
    d.u.fs_d.value = 10;
    d.u.fs_d.dephault = 10;
    Declare(in, d, PF_Param_FLOAT_SLIDER, "Amount", 2);
    d = {};
    d.u.bd.u.nameptr = "on";
    Declare(in, d, PF_Param_CHECKBOX, "Toggle", 3);
    d = {};
    d.u.pd.value = 1;
    d.u.pd.num_choices = 3;
    d.u.pd.u.namesptr = "One|Two|Three";
    Declare(in, d, PF_Param_POPUP, "Choice", 4);
    d = {};
    Declare(in, d, PF_Param_POINT, "Spot", 5);
    d = {};
    Declare(in, d, PF_Param_PATH, "Mask", 6);
    d = {};
    Declare(in, d, PF_Param_GROUP_END, "", 7);
    d = {};
    // Repeats the name of the slider inside the group on purpose: the bare name is then ambiguous
    // while the path through the group is not.
    Declare(in, d, PF_Param_FLOAT_SLIDER, "Amount", 8);
    // Counts the host's input layer too: 8 declarations and the layer make 9.
    out->num_params = kCount;
    return PF_Err_NONE;
}

// Reads the slider at the command's current time. A refused checkout gives -1 and has nothing to
// check in.
double ReadAmount(PF_InData* in) {
    PF_ParamDef def{};
    if (in->inter.checkout_param(in->effect_ref, kAmount, in->current_time, in->time_step,
                                 in->time_scale, &def))
        return -1;
    const double v = def.u.fs_d.value;
    in->inter.checkin_param(in->effect_ref, &def);
    return v;
}

PF_Err Fill(PF_InData* in, PF_LayerDef* world, double amount) {
    const void* p = nullptr;
    if (in->pica_basicP->AcquireSuite(kPFWorldSuite, kPFWorldSuiteVersion2, &p)) return 516;
    auto* ws = static_cast<const PF_WorldSuite2*>(p);
    PF_PixelFormat format = hostsim::values::kPixelFormatInvalid;
    const PF_Err err = ws->PF_GetPixelFormat(world, &format);
    // Released before the error is looked at, so a failed format query doesn't leave the suite
    // held.
    in->pica_basicP->ReleaseSuite(kPFWorldSuite, kPFWorldSuiteVersion2);
    if (err) return err;
    for (A_long y = 0; y < world->height; ++y) {
        // rowbytes is negative for a bottom-up frame, so the offset has to be signed.
        auto* row =
            reinterpret_cast<char*>(world->data) + static_cast<std::ptrdiff_t>(y) * world->rowbytes;
        for (A_long x = 0; x < world->width; ++x) {
            if (format == hostsim::values::kPixelFormatArgb128) {
                const auto v = static_cast<PF_FpShort>(ChannelFor(amount, hostsim::Depth::kFloat));
                reinterpret_cast<PF_PixelFloat*>(row)[x] = PF_PixelFloat{v, v, v, v};
            } else if (format == hostsim::values::kPixelFormatArgb64) {
                const auto v = static_cast<A_u_short>(ChannelFor(amount, hostsim::Depth::k16));
                reinterpret_cast<PF_Pixel16*>(row)[x] = PF_Pixel16{v, v, v, v};
            } else {
                const auto v = static_cast<A_u_char>(ChannelFor(amount, hostsim::Depth::k8));
                reinterpret_cast<PF_Pixel*>(row)[x] = PF_Pixel{v, v, v, v};
            }
        }
    }
    return PF_Err_NONE;
}

// PreRender stores g_handles before it hands this function over, so the suite is known by the time
// the host calls it.
void DeleteData(void* data) {
    g_handles.load()->host_dispose_handle(static_cast<PF_Handle>(data));
}

PF_Err PreRender(PF_InData* in, PF_PreRenderExtra* extra) {
    const void* p = nullptr;
    if (in->pica_basicP->AcquireSuite(kPFHandleSuite, kPFHandleSuiteVersion1, &p)) return 13;
    auto* hs = static_cast<const PF_HandleSuite1*>(p);
    g_handles = hs;
    PF_CheckoutResult res{};
    PF_Err err = extra->cb->checkout_layer(in->effect_ref, 0, 0, &extra->input->output_request,
                                           in->current_time, in->time_step, in->time_scale, &res);
    extra->output->result_rect = res.result_rect;
    PF_Handle h = hs->host_new_handle(sizeof(double));
    if (!h) {
        err = hostsim::values::kErrOutOfMemory;
    } else {
        *static_cast<double*>(hs->host_lock_handle(h)) = ReadAmount(in);
        hs->host_unlock_handle(h);
        // From here the host owns the handle. The function is set only together with a handle, so
        // it isn't offered for a failed allocation.
        extra->output->pre_render_data = h;
        extra->output->delete_pre_render_data_func = DeleteData;
    }
    in->pica_basicP->ReleaseSuite(kPFHandleSuite, kPFHandleSuiteVersion1);
    return err;
}

PF_Err SmartRender(PF_InData* in, PF_SmartRenderExtra* extra) {
    const void* p = nullptr;
    if (in->pica_basicP->AcquireSuite(kPFHandleSuite, kPFHandleSuiteVersion1, &p)) return 13;
    auto* hs = static_cast<const PF_HandleSuite1*>(p);
    // Stays at -1 when the pre-render left no handle.
    double amount = -1;
    auto h = static_cast<PF_Handle>(extra->input->pre_render_data);
    if (h) {
        amount = *static_cast<double*>(hs->host_lock_handle(h));
        // Unlocked but not disposed of: the deletion function given to the host does that.
        hs->host_unlock_handle(h);
    }
    PF_EffectWorld* input = nullptr;
    PF_EffectWorld* output = nullptr;
    extra->cb->checkout_layer_pixels(in->effect_ref, 0, &input);
    PF_Err err = extra->cb->checkout_output(in->effect_ref, &output);
    if (!err && output) err = Fill(in, output, amount);
    // Fill doesn't use the input pixels. They are taken and given back to exercise the host's
    // checkout accounting.
    if (input) extra->cb->checkin_layer_pixels(in->effect_ref, 0);
    in->pica_basicP->ReleaseSuite(kPFHandleSuite, kPFHandleSuiteVersion1);
    return err;
}

}  // namespace

// Integer depths wrap where they could have clamped, so large amounts still give varied values:
// 300 becomes 44 in 8 bits, and 42 becomes 4200 in 16 bits.
double ChannelFor(double amount, hostsim::Depth depth) {
    switch (depth) {
        case hostsim::Depth::k8:
            return std::fmod(std::round(amount), 256.0);
        case hostsim::Depth::k16:
            return std::fmod(std::round(amount * 100), 32769.0);
        case hostsim::Depth::kFloat:
            // Narrowed to float first, so the double returned equals what a float pixel can hold.
            return static_cast<PF_FpShort>(amount / 100.0);
    }
    return 0;
}

PF_Err Main(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef* params[], PF_LayerDef* output,
            void* extra) {
    switch (cmd) {
        case PF_Cmd_PARAMS_SETUP:
            return ParamsSetup(in, out);
        case PF_Cmd_RENDER:
            return Fill(in, output, ReadAmount(in));
        case PF_Cmd_SMART_PRE_RENDER:
            return PreRender(in, static_cast<PF_PreRenderExtra*>(extra));
        case PF_Cmd_SMART_RENDER:
            return SmartRender(in, static_cast<PF_SmartRenderExtra*>(extra));
        case PF_Cmd_USER_CHANGED_PARAM:
            params[kAmount]->u.fs_d.value = 42;
            // Marks the write as a change, which the host reports and takes over as the
            // parameter's value.
            params[kAmount]->uu.change_flags = PF_ChangeFlag_CHANGED_VALUE;
            return PF_Err_NONE;
        default:
            return PF_Err_NONE;
    }
}

hostsim::CommandResult RunRaw(hostsim::Host& host, RawBody body, hostsim::Frame* output) {
    host.UseEffect([body = std::move(body)](PF_Cmd, PF_InData* in, PF_OutData* out, PF_ParamDef**,
                                            PF_LayerDef*, void*) { return body(in, out); });
    return host.Command(PF_Cmd_COMPLETELY_GENERAL, 0, output);
}

void SetUp(hostsim::Host& host) {
    host.UseEffect(Main);
    host.SetLayer(hostsim::Frame(8, 6, hostsim::Depth::k8));
    host.ParamsSetup();
}

}  // namespace fake
