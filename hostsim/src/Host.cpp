// The host's side of the conversation: the stores, the commands, the ledger.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

#include "Internal.h"

namespace hostsim {

using detail::Ctx;
using detail::HostTime;

// ---------------------------------------------------------------------------
// Values

ParamValue ParamValue::Float(double v) {
    ParamValue p;
    p.kind = PF_Param_FLOAT_SLIDER;
    p.number = v;
    return p;
}
ParamValue ParamValue::Checkbox(A_long v) {
    ParamValue p;
    p.kind = PF_Param_CHECKBOX;
    p.integer = v;
    return p;
}
ParamValue ParamValue::Popup(A_long choice) {
    ParamValue p;
    p.kind = PF_Param_POPUP;
    p.integer = choice;
    return p;
}

namespace {

// What the module left in the output record, read at the host's offsets.
PF_OutData ReadOutData(const detail::layout::RawRecord<detail::layout::out_data::kSize>& raw) {
    namespace o = detail::layout::out_data;
    PF_OutData out{};
    out.my_version = raw.Get<A_u_long>(o::kMyVersion);
    std::memcpy(out.name, raw.bytes.data() + o::kName, sizeof out.name);
    out.global_data = raw.Get<PF_Handle>(o::kGlobalData);
    out.num_params = raw.Get<A_long>(o::kNumParams);
    out.sequence_data = raw.Get<PF_Handle>(o::kSequenceData);
    out.flat_sdata_size = raw.Get<A_long>(o::kFlatSdataSize);
    out.frame_data = raw.Get<PF_Handle>(o::kFrameData);
    out.width = raw.Get<A_long>(o::kWidth);
    out.height = raw.Get<A_long>(o::kHeight);
    out.origin = raw.Get<PF_Point>(o::kOrigin);
    out.out_flags = raw.Get<A_long>(o::kOutFlags);
    std::memcpy(out.return_msg, raw.bytes.data() + o::kReturnMsg, sizeof out.return_msg);
    out.out_flags2 = raw.Get<A_long>(o::kOutFlags2);
    return out;
}

PF_Fixed RoundFixed(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    if (r >= 2147483647.0) return std::numeric_limits<PF_Fixed>::max();
    if (r <= -2147483648.0) return std::numeric_limits<PF_Fixed>::min();
    return static_cast<PF_Fixed>(r);
}

}  // namespace

ParamValue ParamValue::Point(double xPixels, double yPixels) {
    return PointFixed(RoundFixed(xPixels * 65536.0), RoundFixed(yPixels * 65536.0));
}
ParamValue ParamValue::PointFixed(PF_Fixed x, PF_Fixed y) {
    ParamValue p;
    p.kind = PF_Param_POINT;
    p.x = x;
    p.y = y;
    return p;
}
ParamValue ParamValue::Path(PF_PathID id) {
    ParamValue p;
    p.kind = PF_Param_PATH;
    p.path = id;
    return p;
}

const char* CallName(Call call) {
    static const char* const kNames[] = {
        "AcquireSuite",
        "ReleaseSuite",
        "add_param",
        "checkout_param",
        "checkin_param",
        "checkout_layer",
        "checkout_layer_pixels",
        "checkin_layer_pixels",
        "checkout_output",
        "PF_CheckoutPath",
        "PF_CheckinPath",
        "PF_PathIsOpen",
        "PF_PathNumSegments",
        "PF_PathVertexInfo",
        "PF_GetPixelFormat",
        "PF_UpdateParamUI",
        "AEGP_RegisterWithAEGP",
        "AEGP_GetNewEffectForEffect",
        "AEGP_GetNewEffectStreamByIndex",
        "AEGP_DisposeStream",
        "AEGP_SetDynamicStreamFlag",
        "AEGP_DisposeEffect",
        "host_new_handle",
        "host_lock_handle",
        "host_unlock_handle",
        "host_dispose_handle",
        "host_get_handle_size",
        "delete_pre_render_data_func",
    };
    static_assert(sizeof kNames / sizeof kNames[0] == detail::kCallKinds);
    const auto i = static_cast<std::size_t>(call);
    return i < detail::kCallKinds ? kNames[i] : "?";
}

std::string DefaultModulePath() {
    if (const char* env = std::getenv("CORVANE_MODULE"); env && *env) return env;
#if defined(HOSTSIM_DEFAULT_MODULE)
    return HOSTSIM_DEFAULT_MODULE;
#else
    return {};
#endif
}

namespace detail {

namespace {
__extension__ typedef __int128 Wide;
}

int CompareTimes(HostTime a, HostTime b) {
    const Wide l = static_cast<Wide>(a.value) * b.scale;
    const Wide r = static_cast<Wide>(b.value) * a.scale;
    return l < r ? -1 : (l > r ? 1 : 0);
}

double Fraction(HostTime t, HostTime t0, HostTime t1) {
    const Wide num =
        (static_cast<Wide>(t.value) * t0.scale - static_cast<Wide>(t0.value) * t.scale) * t1.scale;
    const Wide den =
        (static_cast<Wide>(t1.value) * t0.scale - static_cast<Wide>(t0.value) * t1.scale) * t.scale;
    if (den == 0) return 0.0;
    return static_cast<double>(num) / static_cast<double>(den);
}

}  // namespace detail

namespace {

bool Modeled(PF_ParamType t) {
    return t == PF_Param_FLOAT_SLIDER || t == PF_Param_CHECKBOX || t == PF_Param_POPUP ||
           t == PF_Param_POINT || t == PF_Param_PATH;
}

ParamValue FromDef(const PF_ParamDef& d) {
    switch (d.param_type) {
        case PF_Param_FLOAT_SLIDER:
            return ParamValue::Float(d.u.fs_d.value);
        case PF_Param_CHECKBOX:
            return ParamValue::Checkbox(d.u.bd.value);
        case PF_Param_POPUP:
            return ParamValue::Popup(d.u.pd.value);
        case PF_Param_POINT:
            return ParamValue::PointFixed(d.u.td.x_value, d.u.td.y_value);
        case PF_Param_PATH:
            return ParamValue::Path(d.u.path_d.path_id);
        default: {
            ParamValue v;
            v.kind = d.param_type;
            return v;
        }
    }
}

void ApplyValue(PF_ParamDef& d, const ParamValue& v) {
    switch (d.param_type) {
        case PF_Param_FLOAT_SLIDER:
            d.u.fs_d.value = v.number;
            break;
        case PF_Param_CHECKBOX:
            d.u.bd.value = v.integer;
            break;
        case PF_Param_POPUP:
            d.u.pd.value = v.integer;
            break;
        case PF_Param_POINT:
            d.u.td.x_value = v.x;
            d.u.td.y_value = v.y;
            break;
        case PF_Param_PATH:
            d.u.path_d.path_id = v.path;
            break;
        default:
            break;
    }
}

const char* CmdName(PF_Cmd cmd) {
    switch (cmd) {
        case PF_Cmd_ABOUT:
            return "PF_Cmd_ABOUT";
        case PF_Cmd_GLOBAL_SETUP:
            return "PF_Cmd_GLOBAL_SETUP";
        case PF_Cmd_PARAMS_SETUP:
            return "PF_Cmd_PARAMS_SETUP";
        case PF_Cmd_RENDER:
            return "PF_Cmd_RENDER";
        case PF_Cmd_USER_CHANGED_PARAM:
            return "PF_Cmd_USER_CHANGED_PARAM";
        case PF_Cmd_UPDATE_PARAMS_UI:
            return "PF_Cmd_UPDATE_PARAMS_UI";
        case PF_Cmd_SMART_PRE_RENDER:
            return "PF_Cmd_SMART_PRE_RENDER";
        case PF_Cmd_SMART_RENDER:
            return "PF_Cmd_SMART_RENDER";
        default:
            return nullptr;
    }
}

std::string CmdLabel(PF_Cmd cmd, std::uint64_t id) {
    const char* n = CmdName(cmd);
    std::string s =
        n ? n : (cmd < 0 ? "pre-render data deletion" : "command " + std::to_string(cmd));
    return s + " (#" + std::to_string(id) + ")";
}

A_short BitDepth(Depth d) {
    return static_cast<A_short>(d);
}

std::string Join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + "\n" + b;
}

}  // namespace

// ---------------------------------------------------------------------------
// Impl: helpers

PF_Err Host::Impl::Refuse(Call call, PF_ParamIndex index, PF_PathID path) {
    ++counts[static_cast<std::size_t>(call)];
    PF_Err err = PF_Err_NONE;
    std::lock_guard g(faultMutex);
    for (auto& f : faults) {
        if (f.fault.call != call) continue;
        if (f.fault.index >= 0 && f.fault.index != index) continue;
        if (f.fault.path != 0 && f.fault.path != path) continue;
        const long n = ++f.seen;
        const bool fire =
            f.fault.nth <= 0 || n == f.fault.nth || (f.fault.andLater && n > f.fault.nth);
        if (fire && !err) err = f.fault.err ? f.fault.err : PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    return err;
}

void Host::Impl::Record(CallRecord rec) {
    if (!options.keepLog) return;
    std::lock_guard g(logMutex);
    log.push_back(std::move(rec));
}

void Host::Impl::Misuse(Ctx* ctx, const std::string& what) {
    if (ctx) {
        std::lock_guard g(ctx->m);
        ctx->misuse.push_back(what);
    } else {
        std::lock_guard g(ledgerMutex);
        imbalances.push_back("outside any command: " + what);
    }
}

detail::StoredParam* Host::Impl::FindParam(PF_ParamIndex index) const {
    if (index < 0 || index >= static_cast<PF_ParamIndex>(params.size())) return nullptr;
    return params[index].get();
}

detail::StoredParam& Host::Impl::Param(PF_ParamIndex index) {
    if (auto* p = FindParam(index)) return *p;
    throw HostError("no parameter at index " + std::to_string(index));
}

const detail::StoredParam& Host::Impl::Param(PF_ParamIndex index) const {
    return const_cast<Impl*>(this)->Param(index);
}

ParamValue Host::Impl::ValueAtLocked(PF_ParamIndex index, HostTime t) const {
    const auto& p = Param(index);
    if (p.keys.empty()) return FromDef(p.def);
    const auto [k0p, k1p] = detail::Bracket(p.keys, t);
    if (!k1p) return k0p->value;
    const auto& k0 = *k0p;
    const auto& k1 = *k1p;
    const double u = detail::Fraction(t, k0.at, k1.at);
    ParamValue v = k0.value;
    switch (p.def.param_type) {
        case PF_Param_FLOAT_SLIDER:
            v.number = k0.value.number + (k1.value.number - k0.value.number) * u;
            break;
        case PF_Param_POINT:
            v.x = RoundFixed(k0.value.x + (static_cast<double>(k1.value.x) - k0.value.x) * u);
            v.y = RoundFixed(k0.value.y + (static_cast<double>(k1.value.y) - k0.value.y) * u);
            break;
        default:  // checkbox, popup, path: held until the next key
            break;
    }
    return v;
}

PF_ParamDef Host::Impl::DefAtLocked(PF_ParamIndex index, HostTime t) const {
    const auto& p = Param(index);
    PF_ParamDef d = p.def;
    if (d.param_type == PF_Param_LAYER) {
        d.u.ld = *layer.World();
    } else if (!p.keys.empty()) {
        ApplyValue(d, ValueAtLocked(index, t));
    }
    return d;
}

std::vector<PF_PathVertex> Host::Impl::MaskAtLocked(const detail::Mask& m, HostTime t) const {
    if (m.keys.empty()) return m.vertices;
    const auto [k0p, k1p] = detail::Bracket(m.keys, t);
    if (!k1p || k0p->vertices.size() != k1p->vertices.size()) return k0p->vertices;
    const auto& k0 = *k0p;
    const auto& k1 = *k1p;
    const double u = detail::Fraction(t, k0.at, k1.at);
    auto lerp = [u](double a, double b) { return a + (b - a) * u; };
    std::vector<PF_PathVertex> out(k0.vertices.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto& a = k0.vertices[i];
        const auto& b = k1.vertices[i];
        out[i] = PF_PathVertex{lerp(a.x, b.x),
                               lerp(a.y, b.y),
                               lerp(a.tan_in_x, b.tan_in_x),
                               lerp(a.tan_in_y, b.tan_in_y),
                               lerp(a.tan_out_x, b.tan_out_x),
                               lerp(a.tan_out_y, b.tan_out_y)};
    }
    return out;
}

const detail::Mask* Host::Impl::FindMaskLocked(PF_PathID id, bool deletedToo) const {
    for (const auto& m : masks)
        if (m.id == id && id != 0 && (deletedToo || !m.deleted)) return &m;
    return nullptr;
}

namespace {

void CheckKind(const detail::StoredParam& p, PF_ParamIndex index, const ParamValue& v) {
    if (!Modeled(p.def.param_type))
        throw HostError("parameter " + std::to_string(index) + " holds no value hostsim can set");
    if (v.kind != p.def.param_type)
        throw HostError("value of kind " + std::to_string(v.kind) + " for parameter " +
                        std::to_string(index) + " of kind " + std::to_string(p.def.param_type));
}

}  // namespace

void Host::Impl::SetValueLocked(PF_ParamIndex index, const ParamValue& v) {
    auto& p = Param(index);
    CheckKind(p, index, v);
    p.keys.clear();
    ApplyValue(p.def, v);
}

void Host::Impl::SetKeyLocked(PF_ParamIndex index, HostTime at, const ParamValue& v) {
    auto& p = Param(index);
    CheckKind(p, index, v);
    detail::PutKey(p.keys, at, &detail::ParamKey::value, v);
}

PF_PixelFormat Host::Impl::FormatOf(Ctx* ctx, const PF_EffectWorld* world) const {
    for (const auto& [w, f] : ctx->worlds)
        if (w == world) return f;
    for (const auto& [d, f] : ctx->datas)
        if (d && d == world->data) return f;
    return values::kPixelFormatInvalid;
}

// ---------------------------------------------------------------------------
// Impl: commands

CommandResult Host::Impl::Run(Ctx& ctx, const Setup& s) {
    if (!effect) throw HostError("no module loaded: call Host::Load or Host::UseEffect first");
    ctx.host = this;
    ctx.id = nextId++;
    ctx.cmd = s.cmd;

    std::vector<detail::layout::ParamDefBytes> defs;
    std::vector<PF_ParamDef*> ptrs;
    namespace ind = detail::layout::in_data;
    namespace outd = detail::layout::out_data;
    detail::layout::RawRecord<ind::kSize> in;
    {
        std::shared_lock lock(store);
        const HostTime t{s.time, options.timeScale};
        if (s.params) {
            // The array as the host lays it out; the change flags, which share
            // their storage with the ID, start cleared.
            defs.resize(params.size());
            for (std::size_t i = 0; i < params.size(); ++i) {
                PF_ParamDef def = DefAtLocked(static_cast<PF_ParamIndex>(i), t);
                def.uu.change_flags = 0;
                detail::layout::WriteParamDef(defs[i].data(), def);
            }
            for (auto& d : defs) ptrs.push_back(reinterpret_cast<PF_ParamDef*>(d.data()));
        }
        ctx.inputWorld = *layer.World();
        ctx.haveInput = !noInputPixels;
        ctx.worlds.emplace_back(&ctx.inputWorld, layer.Format());
        ctx.datas.emplace_back(layer.World()->data, layer.Format());
        if (!defs.empty() && params[0]->def.param_type == PF_Param_LAYER)
            ctx.worlds.emplace_back(defs[0].bytes.data() + detail::layout::param_def::kDefinition,
                                    layer.Format());
        if (s.output) {
            const bool withheld = s.cmd == PF_Cmd_SMART_RENDER && noOutputPixels;
            ctx.output = withheld ? nullptr : s.output->World();
            ctx.worlds.emplace_back(s.output->World(), s.output->Format());
            ctx.datas.emplace_back(s.output->World()->data, s.output->Format());
        }
        in.Put<A_long>(ind::kWidth, layer.width());
        in.Put<A_long>(ind::kHeight, layer.height());
        in.Put(ind::kExtentHint, detail::Bounds(layer));
        in.Put<A_long>(ind::kNumParams, static_cast<A_long>(params.size()));
    }
    // Written at the host's offsets, not through the module's declarations.
    in.Put(ind::kInter, detail::InteractCallbacks());
    in.Put(ind::kUtils, detail::UtilCallbacks());
    in.Put(ind::kEffectRef, static_cast<void*>(&ctx));
    in.Put<A_short>(ind::kVersionMajor, 13);
    in.Put<A_short>(ind::kVersionMinor, 28);
    in.Put<A_long>(ind::kApplId, options.applId);
    in.Put<A_long>(ind::kCurrentTime, s.time);
    in.Put<A_long>(ind::kTimeStep, options.timeStep);
    in.Put<A_long>(ind::kLocalTimeStep, options.timeStep);
    in.Put<A_long>(ind::kTotalTime, options.totalFrames * options.timeStep);
    in.Put<A_u_long>(ind::kTimeScale, options.timeScale);
    in.Put<A_long>(ind::kField, 0);  // whole frames
    in.Put(ind::kDownsampleX, PF_RationalScale{1, 1});
    in.Put(ind::kDownsampleY, PF_RationalScale{1, 1});
    in.Put(ind::kPixelAspectRatio, PF_RationalScale{1, 1});
    in.Put(ind::kGlobalData, globalData);
    in.Put(ind::kPicaBasic,
           options.basicSuite ? static_cast<void*>(detail::BasicSuite()) : nullptr);

    detail::layout::RawRecord<outd::kSize> out;
    const auto fresh = out;

    PF_InData* inP = reinterpret_cast<PF_InData*>(in.data());
    PF_OutData* outP = reinterpret_cast<PF_OutData*>(out.data());
    PF_ParamDef** paramsP = ptrs.empty() ? nullptr : ptrs.data();
    PF_LayerDef* outputP = s.output ? s.output->World() : nullptr;
    void* extra = s.extra;
    if (s.adjust && *s.adjust) (*s.adjust)(inP, outP, paramsP, outputP, extra);

    CommandResult r;
    {
        detail::InFlight inFlight(ctx);
        r.err = effect(s.cmd, inP, outP, paramsP, outputP, extra);
    }

    // Read back at the host's offsets. A test that swapped the record gets its own.
    r.outTouched = out.bytes != fresh.bytes;
    if (outP && outP != reinterpret_cast<PF_OutData*>(out.data()))
        std::memcpy(out.data(), outP, outd::kSize);
    r.out = ReadOutData(out);

    if (s.cmd == PF_Cmd_GLOBAL_SETUP && r.out.global_data) {
        // The host keeps global data for the module's lifetime.
        if (auto b = detail::FindHandle(r.out.global_data)) b->pendingPair = ~std::uint64_t{0};
        globalData = r.out.global_data;
    }

    {
        // Taking entries over writes the store; nothing below locks it again.
        std::unique_lock lock(store, std::defer_lock);
        if (s.takeOver) lock.lock();
        for (std::size_t i = 0; i < ptrs.size(); ++i) {
            if (!ptrs[i]) continue;
            // Read at the host's offsets; uu holds the change flags here.
            const PF_ParamDef def = detail::layout::ReadParamDef(ptrs[i]);
            if (!(def.uu.change_flags & values::kChangedValue)) continue;
            const auto index = static_cast<PF_ParamIndex>(i);
            r.changed.push_back(index);
            if (!s.takeOver || !Modeled(def.param_type)) continue;
            auto* p = FindParam(index);
            if (!p || p->def.param_type != def.param_type) continue;
            const ParamValue v = FromDef(def);
            if (p->keys.empty()) {
                ApplyValue(p->def, v);
            } else {
                SetKeyLocked(index, HostTime{s.time, options.timeScale}, v);
            }
        }
    }

    if (s.preOut) {
        detail::PairState st;
        st.layerIds = ctx.layerIds;
        st.data = s.preOut->pre_render_data;
        st.deleter = s.preOut->delete_pre_render_data_func;
        if (auto b = detail::FindHandle(st.data); b && b->owner == this && b->alive) {
            b->pendingPair = s.pairId;
            st.pending.push_back(b);
        }
        std::lock_guard g(pairMutex);
        pairs[s.pairId] = std::move(st);
    }
    return r;
}

std::string Host::Impl::CloseLedger(Ctx& ctx) {
    std::vector<std::string> problems;
    {
        std::lock_guard g(ctx.m);
        for (const auto& [suite, n] : ctx.suites)
            problems.push_back(suite + " acquired " + std::to_string(n) +
                               " more time(s) than released");
        for (const auto& [id, type] : ctx.paramsOut)
            problems.push_back("parameter with id " + std::to_string(id) + " (kind " +
                               std::to_string(type) + ") checked out and not checked in");
        for (const auto& p : ctx.paths)
            problems.push_back("path " + std::to_string(p->id) + " checked out and not checked in");
        for (const auto& [id, n] : ctx.layersOut)
            problems.push_back("layer pixels of checkout " + std::to_string(id) + " checked out " +
                               std::to_string(n) + " more time(s) than checked in");
        if (!ctx.effects.empty())
            problems.push_back(std::to_string(ctx.effects.size()) +
                               " AEGP effect reference(s) not disposed");
        if (!ctx.streams.empty())
            problems.push_back(std::to_string(ctx.streams.size()) +
                               " AEGP stream reference(s) not disposed");
        for (const auto& b : ctx.handles) {
            if (!b->alive) continue;
            if (b->locks > 0)
                problems.push_back("handle of " + std::to_string(b->size) + " bytes left locked (" +
                                   std::to_string(b->locks) + ")");
            if (b->createdIn == ctx.id && b->pendingPair == 0)
                problems.push_back("handle of " + std::to_string(b->size) +
                                   " bytes made in this command and never disposed");
        }
        for (const auto& m : ctx.misuse) problems.push_back(m);
    }
    // Free what the module forgot, so that only the report remains of it.
    {
        std::lock_guard g(ctx.m);
        for (auto* e : ctx.effects) detail::ForgetAegp(e);
        for (auto* st : ctx.streams) detail::ForgetAegp(st);
        ctx.effects.clear();
        ctx.streams.clear();
    }
    if (problems.empty()) return {};
    std::string s = CmdLabel(ctx.cmd, ctx.id) + ":";
    for (const auto& p : problems) s += "\n  " + p;
    return s;
}

void Host::Impl::Conclude(CommandResult& r, const std::string& problems, bool mayThrow) {
    r.balanced = problems.empty();
    r.ledger = problems;
    if (r.balanced) return;
    {
        std::lock_guard g(ledgerMutex);
        imbalances.push_back(problems);
    }
    if (mayThrow && options.throwOnImbalance) throw LedgerError(problems);
}

std::string Host::Impl::FinishPair(std::uint64_t pairId) {
    detail::PairState st;
    {
        std::lock_guard g(pairMutex);
        auto it = pairs.find(pairId);
        if (it == pairs.end()) return {};
        st = std::move(it->second);
        pairs.erase(it);
    }
    std::string problems;
    if (st.deleter && st.data) {
        Ctx ctx;
        ctx.host = this;
        ctx.id = nextId++;
        ctx.cmd = -1;
        ++counts[static_cast<std::size_t>(Call::DeletePreRenderData)];
        CallRecord rec;
        rec.call = Call::DeletePreRenderData;
        rec.command = ctx.id;
        Record(rec);
        {
            detail::InFlight inFlight(ctx);
            st.deleter(st.data);
        }
        problems = CloseLedger(ctx);
    }
    for (auto& b : st.pending) {
        b->pendingPair = 0;
        if (b->alive)
            problems = Join(problems, "pre-render data handle of " + std::to_string(b->size) +
                                          " bytes outlived its frame (never disposed)");
    }
    return problems;
}

// ---------------------------------------------------------------------------
// PreRender

PreRender::PreRender(PreRender&& o) noexcept
    : result(std::move(o.result)),
      output(o.output),
      request(o.request),
      time(o.time),
      host_(o.host_),
      pairId_(o.pairId_) {
    o.host_ = nullptr;
}

PreRender& PreRender::operator=(PreRender&& o) noexcept {
    if (this != &o) {
        Abandon();
        result = std::move(o.result);
        output = o.output;
        request = o.request;
        time = o.time;
        host_ = o.host_;
        pairId_ = o.pairId_;
        o.host_ = nullptr;
    }
    return *this;
}

PreRender::~PreRender() {
    Abandon();
}

void PreRender::Abandon() {
    if (!host_) return;
    Host::Impl& h = *host_->impl_;
    host_ = nullptr;
    try {
        const std::string problems = h.FinishPair(pairId_);
        if (!problems.empty()) {
            std::lock_guard g(h.ledgerMutex);
            h.imbalances.push_back(problems);
        }
    } catch (...) {
        std::lock_guard g(h.ledgerMutex);
        h.imbalances.push_back("abandoning a pre-render threw");
    }
}

// ---------------------------------------------------------------------------
// Host

Host::Host(HostOptions options) : impl_(std::make_unique<Impl>(options)) {}

Host::~Host() {
    std::vector<std::uint64_t> open;
    {
        std::lock_guard g(impl_->pairMutex);
        for (const auto& [id, st] : impl_->pairs) open.push_back(id);
    }
    for (auto id : open) {
        try {
            impl_->FinishPair(id);
        } catch (...) {
        }
    }
    // Handles the module never gave back die with their host.
    for (auto& b : detail::HandlesOf(impl_.get())) {
        auto* handle = reinterpret_cast<PF_Handle>(&b->ptr);
        detail::DisposeForget(handle);
    }
    impl_->effect = nullptr;
    impl_->module.reset();
}

void Host::Load(const std::string& path) {
    const std::string p = path.empty() ? DefaultModulePath() : path;
    if (p.empty()) throw HostError("no module path: pass one, or set CORVANE_MODULE");
    auto module = std::make_unique<detail::Module>(p);
    auto main = reinterpret_cast<PF_EffectMainFunc>(module->Symbol("EffectMain"));
    auto describe =
        reinterpret_cast<PF_PluginDataEntryFunc2>(module->Symbol("PluginDataEntryFunction2"));
    if (!main) throw HostError(p + " exports no EffectMain");
    if (!describe) throw HostError(p + " exports no PluginDataEntryFunction2");
    impl_->effect = main;
    impl_->describe = describe;
    impl_->module = std::move(module);
    impl_->modulePath = p;
}

void Host::UseEffect(EffectFn effect, PF_PluginDataEntryFunc2 describe) {
    impl_->effect = std::move(effect);
    impl_->describe = describe;
    impl_->modulePath.clear();
}

const std::string& Host::ModulePath() const {
    return impl_->modulePath;
}
HostOptions& Host::Options() {
    return impl_->options;
}
A_long Host::FrameTime(A_long frame) const {
    return frame * impl_->options.timeStep;
}

namespace {

struct DescribeState {
    Description d;
    PF_Err answer = PF_Err_NONE;
};
thread_local DescribeState* t_describe = nullptr;

std::string Str(const A_u_char* s) {
    return s ? reinterpret_cast<const char*>(s) : std::string();
}

PF_Err DescribeCallback(PF_PluginDataPtr in, const A_u_char* name, const A_u_char* matchName,
                        const A_u_char* category, const A_u_char* entryPoint, A_long kind,
                        A_long version, A_long subversion, A_long reserved, const A_u_char* url) {
    DescribeState* s = t_describe;
    if (!s) return PF_Err_BAD_CALLBACK_PARAM;
    ++s->d.calls;
    s->d.opaqueMatched = in == s;
    s->d.name = Str(name);
    s->d.matchName = Str(matchName);
    s->d.category = Str(category);
    s->d.entryPoint = Str(entryPoint);
    s->d.kind = kind;
    s->d.version = version;
    s->d.subversion = subversion;
    s->d.reservedInfo = reserved;
    s->d.supportUrl = Str(url);
    return s->answer;
}

}  // namespace

Description Host::Describe(PF_Err callbackResult) {
    if (!impl_->describe) throw HostError("no PluginDataEntryFunction2 to call");
    DescribeState st;
    st.answer = callbackResult;
    t_describe = &st;
    try {
        st.d.err = impl_->describe(&st, DescribeCallback, detail::BasicSuite(), "hostsim", "1.0");
    } catch (...) {
        t_describe = nullptr;
        throw;
    }
    t_describe = nullptr;
    return st.d;
}

namespace {

CommandResult Simple(Host::Impl& h, PF_Cmd cmd, A_long time, Frame* output, void* extra,
                     const RecordAdjuster* adjust) {
    Ctx ctx;
    Host::Impl::Setup s;
    s.cmd = cmd;
    s.time = time;
    s.output = output;
    s.extra = extra;
    s.takeOver = cmd == PF_Cmd_USER_CHANGED_PARAM || cmd == PF_Cmd_UPDATE_PARAMS_UI;
    s.adjust = adjust;
    CommandResult r = h.Run(ctx, s);
    h.Conclude(r, h.CloseLedger(ctx), true);
    return r;
}

}  // namespace

CommandResult Host::GlobalSetup() {
    return Simple(*impl_, PF_Cmd_GLOBAL_SETUP, 0, nullptr, nullptr, nullptr);
}

CommandResult Host::About() {
    return Simple(*impl_, PF_Cmd_ABOUT, 0, nullptr, nullptr, nullptr);
}

CommandResult Host::ParamsSetup() {
    {
        std::unique_lock lock(impl_->store);
        impl_->params.clear();
        impl_->groupStack.clear();
        auto layer = std::make_unique<detail::StoredParam>();
        layer->def.param_type = PF_Param_LAYER;
        impl_->params.push_back(std::move(layer));
    }
    return Simple(*impl_, PF_Cmd_PARAMS_SETUP, 0, nullptr, nullptr, nullptr);
}

CommandResult Host::Render(A_long time, Frame& output) {
    return Simple(*impl_, PF_Cmd_RENDER, time, &output, nullptr, nullptr);
}

CommandResult Host::UserChangedParam(PF_ParamIndex index, A_long time) {
    PF_UserChangedParamExtra extra{index};
    return Simple(*impl_, PF_Cmd_USER_CHANGED_PARAM, time, nullptr, &extra, nullptr);
}

CommandResult Host::UpdateParamsUi(A_long time) {
    return Simple(*impl_, PF_Cmd_UPDATE_PARAMS_UI, time, nullptr, nullptr, nullptr);
}

CommandResult Host::Command(PF_Cmd cmd, A_long time, Frame* output, void* extra,
                            const RecordAdjuster& adjust) {
    return Simple(*impl_, cmd, time, output, extra, &adjust);
}

PreRender Host::SmartPreRender(A_long time, const SmartRequest& request) {
    Impl& h = *impl_;
    PF_RenderRequest req{};
    A_short depth = 8;
    {
        std::shared_lock lock(h.store);
        req.rect = request.rect.value_or(detail::Bounds(h.layer));
        depth = BitDepth(h.layer.depth());
    }
    req.field = request.field;
    req.channel_mask = request.channelMask;
    req.preserve_rgb_of_zero_alpha = request.preserveRgbOfZeroAlpha ? 1 : 0;
    PF_PreRenderInput input{};
    input.output_request = req;
    input.bitdepth = depth;
    PF_PreRenderOutput output{};
    PF_PreRenderExtra extra{&input, &output, detail::PreRenderCallbacks()};

    Ctx ctx;
    Impl::Setup s;
    s.cmd = PF_Cmd_SMART_PRE_RENDER;
    s.time = time;
    s.extra = &extra;
    s.params = false;
    s.preOut = &output;
    s.pairId = h.nextId++;
    PreRender pre;
    pre.host_ = this;
    pre.pairId_ = s.pairId;
    pre.request = req;
    pre.time = time;
    pre.result = h.Run(ctx, s);
    pre.output = output;
    h.Conclude(pre.result, h.CloseLedger(ctx), true);
    return pre;
}

namespace {

// Sends PF_Cmd_SMART_RENDER for `request` (the layer's bounds when null) and
// leaves the command's ledger open in ctx for the caller to close.
CommandResult SendSmartRender(Host::Impl& h, Ctx& ctx, A_long time, Frame& output,
                              const PF_RenderRequest* request, void* preRenderData) {
    PF_SmartRenderInput input{};
    {
        std::shared_lock lock(h.store);
        if (request) {
            input.output_request = *request;
        } else {
            input.output_request.rect = detail::Bounds(h.layer);
        }
        input.bitdepth = BitDepth(h.layer.depth());
    }
    input.pre_render_data = preRenderData;
    PF_SmartRenderExtra extra{&input, detail::SmartRenderCallbacks()};
    Host::Impl::Setup s;
    s.cmd = PF_Cmd_SMART_RENDER;
    s.time = time;
    s.output = &output;
    s.extra = &extra;
    s.params = false;
    return h.Run(ctx, s);
}

}  // namespace

CommandResult Host::SmartRender(PreRender& pre, Frame& output) {
    if (pre.host_ != this)
        throw HostError("SmartRender: this pre-render is not pending on this host");
    Impl& h = *impl_;
    Ctx ctx;
    {
        std::lock_guard g(h.pairMutex);
        auto it = h.pairs.find(pre.pairId_);
        if (it != h.pairs.end()) ctx.layerIds = it->second.layerIds;
    }
    pre.host_ = nullptr;
    CommandResult r;
    try {
        r = SendSmartRender(h, ctx, pre.time, output, &pre.request, pre.output.pre_render_data);
    } catch (...) {
        h.FinishPair(pre.pairId_);
        throw;
    }
    const std::string problems = h.CloseLedger(ctx);
    h.Conclude(r, Join(problems, h.FinishPair(pre.pairId_)), true);
    return r;
}

CommandResult Host::SmartRenderWith(A_long time, Frame& output, void* preRenderData) {
    Impl& h = *impl_;
    Ctx ctx;
    ctx.layerIds.insert(0);
    CommandResult r = SendSmartRender(h, ctx, time, output, nullptr, preRenderData);
    h.Conclude(r, h.CloseLedger(ctx), true);
    return r;
}

SmartPairResult Host::SmartRenderPair(A_long time, Frame& output, const SmartRequest& request) {
    SmartPairResult res;
    PreRender pre = SmartPreRender(time, request);
    res.pre = pre.result;
    res.preOutput = pre.output;
    if (pre.result.err != PF_Err_NONE) {
        pre.Abandon();  // the host sends no smart render after a failed pre-render
        return res;
    }
    res.render = SmartRender(pre, output);
    res.rendered = true;
    return res;
}

// --- Layer, masks, smart-render settings ------------------------------------

void Host::SetLayer(Frame layer) {
    std::unique_lock lock(impl_->store);
    impl_->layer = std::move(layer);
}

const Frame& Host::Layer() const {
    return impl_->layer;
}

PF_PathID Host::AddMask(std::string name, std::vector<PF_PathVertex> vertices, bool closed) {
    std::unique_lock lock(impl_->store);
    detail::Mask m;
    m.name = std::move(name);
    m.id = impl_->nextMaskId++;
    m.closed = closed;
    m.vertices = std::move(vertices);
    impl_->masks.push_back(std::move(m));
    return impl_->masks.back().id;
}

namespace {
// Any mask the host was given, deleted ones too.
detail::Mask& MaskOrThrow(Host::Impl& h, PF_PathID id) {
    if (const auto* m = h.FindMaskLocked(id, true)) return const_cast<detail::Mask&>(*m);
    throw HostError("no mask with id " + std::to_string(id));
}
}  // namespace

void Host::SetMaskKeyframe(PF_PathID id, A_long time, std::vector<PF_PathVertex> vertices) {
    std::unique_lock lock(impl_->store);
    auto& m = MaskOrThrow(*impl_, id);
    const HostTime at{time, impl_->options.timeScale};
    detail::PutKey(m.keys, at, &detail::MaskKey::vertices, std::move(vertices));
}

void Host::SetMaskClosed(PF_PathID id, bool closed) {
    std::unique_lock lock(impl_->store);
    MaskOrThrow(*impl_, id).closed = closed;
}

void Host::DeleteMask(PF_PathID id) {
    std::unique_lock lock(impl_->store);
    MaskOrThrow(*impl_, id).deleted = true;
}

PF_PathID Host::MaskId(std::string_view name) const {
    std::shared_lock lock(impl_->store);
    for (const auto& m : impl_->masks)
        if (m.name == name && !m.deleted) return m.id;
    return 0;
}

std::vector<PF_PathVertex> Host::MaskAt(PF_PathID id, A_long time) const {
    std::shared_lock lock(impl_->store);
    return impl_->MaskAtLocked(MaskOrThrow(*impl_, id), HostTime{time, impl_->options.timeScale});
}

void Host::SetCheckoutResult(std::optional<PF_LRect> resultRect,
                             std::optional<PF_LRect> maxResultRect) {
    std::unique_lock lock(impl_->store);
    impl_->checkoutResult = resultRect;
    impl_->checkoutMaxResult = maxResultRect;
}

void Host::SetNoInputPixels(bool none) {
    std::unique_lock lock(impl_->store);
    impl_->noInputPixels = none;
}

void Host::SetNoOutputPixels(bool none) {
    std::unique_lock lock(impl_->store);
    impl_->noOutputPixels = none;
}

std::optional<PF_RenderRequest> Host::LastLayerRequest() const {
    std::lock_guard g(impl_->logMutex);
    return impl_->lastLayerRequest;
}

// --- Parameters ----------------------------------------------------------------

int Host::NumParams() const {
    std::shared_lock lock(impl_->store);
    return static_cast<int>(impl_->params.size());
}

PF_ParamDef Host::Def(PF_ParamIndex index) const {
    std::shared_lock lock(impl_->store);
    return impl_->DefAtLocked(index, HostTime{0, impl_->options.timeScale});
}

std::string Host::Name(PF_ParamIndex index) const {
    std::shared_lock lock(impl_->store);
    const auto& d = impl_->Param(index).def;
    return std::string(d.name, strnlen(d.name, sizeof d.name));
}

PF_ParamIndex Host::Index(std::string_view name) const {
    std::shared_lock lock(impl_->store);
    const auto& ps = impl_->params;
    auto nameOf = [](const PF_ParamDef& d) {
        return std::string_view(d.name, strnlen(d.name, sizeof d.name));
    };
    std::vector<PF_ParamIndex> hits;
    for (std::size_t i = 0; i < ps.size(); ++i)
        if (nameOf(ps[i]->def) == name) hits.push_back(static_cast<PF_ParamIndex>(i));
    if (hits.size() == 1) return hits.front();
    // "Group/Name": names may hold '/' themselves, so try every split.
    for (std::size_t cut = name.find('/'); cut != std::string_view::npos;
         cut = name.find('/', cut + 1)) {
        const auto group = name.substr(0, cut);
        const auto rest = name.substr(cut + 1);
        std::vector<PF_ParamIndex> inGroup;
        for (std::size_t i = 0; i < ps.size(); ++i)
            if (ps[i]->group == group && nameOf(ps[i]->def) == rest)
                inGroup.push_back(static_cast<PF_ParamIndex>(i));
        if (inGroup.size() == 1) return inGroup.front();
    }
    throw HostError(
        std::string(hits.empty() ? "no parameter named \"" : "ambiguous parameter name \"") +
        std::string(name) + "\"");
}

void Host::SetValue(PF_ParamIndex index, const ParamValue& v) {
    std::unique_lock lock(impl_->store);
    impl_->SetValueLocked(index, v);
}

void Host::SetValue(std::string_view name, const ParamValue& v) {
    SetValue(Index(name), v);
}

void Host::SetKeyframe(PF_ParamIndex index, A_long time, const ParamValue& v) {
    std::unique_lock lock(impl_->store);
    impl_->SetKeyLocked(index, HostTime{time, impl_->options.timeScale}, v);
}

void Host::SetKeyframe(std::string_view name, A_long time, const ParamValue& v) {
    SetKeyframe(Index(name), time, v);
}

bool Host::IsAnimated(PF_ParamIndex index) const {
    std::shared_lock lock(impl_->store);
    return !impl_->Param(index).keys.empty();
}

ParamValue Host::ValueAt(PF_ParamIndex index, A_long time) const {
    std::shared_lock lock(impl_->store);
    return impl_->ValueAtLocked(index, HostTime{time, impl_->options.timeScale});
}

PF_ParamDef Host::DefAt(PF_ParamIndex index, A_long t, A_u_long scale) const {
    if (scale == 0) throw HostError("DefAt: time scale 0");
    std::shared_lock lock(impl_->store);
    return impl_->DefAtLocked(index, HostTime{t, scale});
}

std::optional<PF_ParamDef> Host::LastUiUpdate(PF_ParamIndex index) const {
    std::shared_lock lock(impl_->store);
    return impl_->Param(index).lastUi;
}

std::optional<bool> Host::StreamHidden(PF_ParamIndex index) const {
    std::shared_lock lock(impl_->store);
    return impl_->Param(index).hidden;
}

// --- Faults ------------------------------------------------------------------------

void Host::InjectFault(const Fault& fault) {
    std::lock_guard g(impl_->faultMutex);
    impl_->faults.push_back(detail::FaultState{fault, 0});
}

void Host::ClearFaults() {
    std::lock_guard g(impl_->faultMutex);
    impl_->faults.clear();
}

void Host::RemoveSuite(std::string_view name) {
    std::lock_guard g(impl_->faultMutex);
    impl_->removedSuites.insert(std::string(name));
}

void Host::RestoreSuites() {
    std::lock_guard g(impl_->faultMutex);
    impl_->removedSuites.clear();
}

// --- Ledger and logs -------------------------------------------------------------

namespace {
// The totals as reported: handles alive are those made and not disposed.
LedgerCounts Reported(LedgerCounts c) {
    c.handlesAlive = c.handlesNew - c.handlesDisposed;
    return c;
}

std::vector<std::string> AliveHandles(const Host::Impl* h) {
    std::vector<std::string> out;
    for (const auto& b : detail::HandlesOf(h))
        if (b->pendingPair == 0)
            out.push_back("handle of " + std::to_string(b->size) + " bytes (made in command #" +
                          std::to_string(b->createdIn) + ") still alive");
    return out;
}
}  // namespace

bool Host::LedgerBalanced() const {
    {
        std::lock_guard g(impl_->ledgerMutex);
        if (!impl_->imbalances.empty()) return false;
    }
    return AliveHandles(impl_.get()).empty();
}

std::string Host::LedgerReport() const {
    std::ostringstream s;
    LedgerCounts c;
    {
        std::lock_guard g(impl_->ledgerMutex);
        for (const auto& i : impl_->imbalances) s << i << "\n";
        c = Reported(impl_->totals);
    }
    for (const auto& a : AliveHandles(impl_.get())) s << a << "\n";
    s << "totals: suites " << c.suitesAcquired << "/" << c.suitesReleased << ", params "
      << c.paramsOut << "/" << c.paramsIn << ", paths " << c.pathsOut << "/" << c.pathsIn
      << ", layers " << c.layersOut << "/" << c.layersIn << ", handles " << c.handlesNew << "/"
      << c.handlesDisposed << " (alive " << c.handlesAlive << ", locks " << c.handleLocks
      << "), AEGP effects " << c.effectsOut << "/" << c.effectsDisposed << ", streams "
      << c.streamsOut << "/" << c.streamsDisposed;
    return s.str();
}

LedgerCounts Host::Ledger() const {
    std::lock_guard g(impl_->ledgerMutex);
    return Reported(impl_->totals);
}

void Host::ResetLedger() {
    std::lock_guard g(impl_->ledgerMutex);
    impl_->imbalances.clear();
}

std::vector<CallRecord> Host::Calls() const {
    std::lock_guard g(impl_->logMutex);
    return impl_->log;
}

std::vector<CallRecord> Host::Calls(Call call) const {
    std::lock_guard g(impl_->logMutex);
    std::vector<CallRecord> out;
    for (const auto& r : impl_->log)
        if (r.call == call) out.push_back(r);
    return out;
}

long Host::CallCount(Call call) const {
    return impl_->counts[static_cast<std::size_t>(call)];
}

void Host::ClearLog() {
    std::lock_guard g(impl_->logMutex);
    impl_->log.clear();
    for (auto& c : impl_->counts) c = 0;
}

}  // namespace hostsim
