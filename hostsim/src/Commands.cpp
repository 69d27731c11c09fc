// The command runner: each command's records laid out at the host's
// offsets, the module called, its answers and changes taken back, and the
// ledger of what it left behind.
#include <cstring>

#include "Internal.h"

namespace hostsim {

using detail::ApplyValue;
using detail::Ctx;
using detail::FromDef;
using detail::HostTime;
using detail::Modeled;

namespace {

// What the module left in the output record, read at the host's offsets.
PF_OutData ReadOutData(const detail::layout::RawRecord<detail::layout::out_data::kSize>& raw) {
    namespace o = detail::layout::out_data;
    // Value-initialised, so a field that is not copied below reads as zero or null.
    PF_OutData out{};
    out.my_version = raw.Get<A_u_long>(o::kMyVersion);
    // The whole fixed-size array is copied and no terminator is added, so the text ends where the
    // module ended it.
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

// A command outside this list gives nullptr, which CmdLabel must handle before it builds a string.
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

// Names a command for ledger reports by name and id, for example "PF_Cmd_RENDER (#12)". FinishPair
// runs the deleter under cmd -1, which gives "pre-render data deletion (#13)"; other unlisted
// commands show their number.
std::string CmdLabel(PF_Cmd cmd, std::uint64_t id) {
    const char* n = CmdName(cmd);
    std::string s =
        n ? n : (cmd < 0 ? "pre-render data deletion" : "command " + std::to_string(cmd));
    return s + " (#" + std::to_string(id) + ")";
}

// The enumerator's numeric value itself is sent as the bit depth of both smart commands, so
// renumbering Depth would change what the module is told.
A_short BitDepth(Depth d) {
    return static_cast<A_short>(d);
}

// Puts a newline between two reports only when both have text, so joining two empty ones stays
// empty and Conclude still sees a balanced command.
std::string Join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + "\n" + b;
}

}  // namespace

// ---------------------------------------------------------------------------
// Impl: commands

CommandResult Host::Impl::Run(Ctx& ctx, const Setup& s) {
    // Checked first, so a host without a module throws before an id is used up or the context is
    // filled in.
    if (!effect) throw HostError("no module loaded: call Host::Load or Host::UseEffect first");
    ctx.host = this;
    // PreRenderOnce takes its pair ids from this same counter, so a number names either a command
    // or a pair. CloseLedger compares this id with a handle's createdIn to find what this command
    // made.
    ctx.id = nextId++;
    ctx.cmd = s.cmd;
    const bool smart = s.cmd == PF_Cmd_SMART_PRE_RENDER || s.cmd == PF_Cmd_SMART_RENDER;
    const bool renders = s.cmd == PF_Cmd_RENDER || smart;
    // Commands that do not render see the layer at full resolution, whatever reduction is set for
    // rendering.
    ctx.downsample = renders ? downsample : 1;
    // These limits throw before the module is called. The frame depth matters only to commands
    // that render, and both the layer and the output, if there is one, must be 8-bit.
    if (options.IsPremierePro()) {
        if (smart) throw HostError("Premiere Pro sends no smart render: use Render");
        if (renders && (layer.depth() != Depth::k8 || (s.output && s.output->depth() != Depth::k8)))
            throw HostError("Premiere Pro renders 8-bit frames only");
    }
    const PF_Field field = renders ? FieldForEffect() : PF_Field_FRAME;

    // defs owns the record bytes, while ptrs is the pointer array the module receives into them.
    // Both must live until the changes are read back, and defs must not be resized once ptrs is
    // filled, or the pointers would dangle.
    std::vector<detail::layout::ParamDefBytes> defs;
    std::vector<PF_ParamDef*> ptrs;
    namespace ind = detail::layout::in_data;
    namespace outd = detail::layout::out_data;
    detail::layout::RawRecord<ind::kSize> in;
    {
        // Held shared while the records are built from the stored parameters and the layer. The
        // scope ends before the module is called, so the module runs without this lock.
        std::shared_lock lock(store);
        const HostTime t{s.time, options.timeScale};
        // Must come before ctx.handed and ctx.handedOrigin are used below to choose the input
        // frame and place it in layer coordinates.
        if (renders) HandLayerLocked(ctx, t, field);
        // PreRenderOnce and SendSmartRender turn this off. ptrs then stays empty, the module gets
        // a null array, and the loop that reads changes back has nothing to visit.
        if (s.params) {
            // The array as the host lays it out; the change flags, which share
            // their storage with the ID, start cleared.
            defs.resize(params.size());
            for (std::size_t i = 0; i < params.size(); ++i) {
                PF_ParamDef def = DefForCommand(ctx, static_cast<PF_ParamIndex>(i), t);
                // After the call the kChangedValue bit is read from this same storage. An ID that
                // happened to contain that bit would otherwise count as a change the module never
                // made.
                def.uu.change_flags = 0;
                detail::layout::WriteParamDef(defs[i].data(), def);
            }
            for (auto& d : defs) ptrs.push_back(reinterpret_cast<PF_ParamDef*>(d.data()));
        }
        // Without a handed frame, the input is the layer at this command's resolution.
        const Frame& handed = ctx.handed ? *ctx.handed : LayerAt(ctx.downsample);
        // Copies the world's description, not its pixels. The view below can therefore move the
        // data pointer and shrink the size without altering the frame itself.
        ctx.inputWorld = *handed.World();
        // Set on entry when SmartRender has copied the rectangle kept from the matching
        // pre-render; otherwise the module sees the entire handed frame.
        if (ctx.inputRect) {
            // The smart render's input holds the checkout's result rectangle
            // (and the world margin around it, where the layer has pixels): a
            // view into the layer's rows, its first pixel at (left, top).
            // The handed frame's extent in layer pixels (an earlier effect's
            // buffer starts left of and above the layer).
            const A_long o = ctx.handedOrigin;
            // For a handed frame of 120 by 100 with an origin of 10, this gives (-10, -10, 110,
            // 90): buffer pixel (10, 10) is layer pixel (0, 0).
            const PF_LRect b{-o, -o, handed.width() - o, handed.height() - o};
            const PF_LRect in = *ctx.inputRect;
            const bool some = in.right > in.left && in.bottom > in.top;
            // An empty checkout gets no margin, since widening would give it pixels: (5, 5, 5, 5)
            // with a margin of 2 would become (3, 3, 7, 7).
            const A_long m = some ? worldMargin : 0;
            // The margin is cut off at the frame's edges. With a 100 by 80 frame, origin 0 and
            // margin 4, a checkout of (0, 0, 50, 40) becomes (0, 0, 54, 44): it grows right and
            // down but not left or up.
            const PF_LRect r{std::max(in.left - m, b.left), std::max(in.top - m, b.top),
                             std::min(in.right + m, b.right), std::min(in.bottom + m, b.bottom)};
            PF_EffectWorld& w = ctx.inputWorld;
            if (r.right > r.left && r.bottom > r.top) {
                // Adding o turns layer coordinates into buffer coordinates: with o = 10, left = -4
                // and top = 0, the view starts at row 10, column 6. rowbytes keeps the full
                // frame's stride, so rows of the view are not contiguous in memory.
                w.data = reinterpret_cast<PF_PixelPtr>(
                    reinterpret_cast<std::uint8_t*>(w.data) +
                    static_cast<std::ptrdiff_t>(r.top + o) * w.rowbytes +
                    static_cast<std::ptrdiff_t>(r.left + o) *
                        static_cast<std::ptrdiff_t>(handed.PixelSize()));
                w.width = r.right - r.left;
                w.height = r.bottom - r.top;
            } else {
                // Nothing of the checkout lies on the frame, so the world has no pixels; its
                // origin is still set below.
                w.data = nullptr;
                w.width = w.height = 0;
            }
            w.origin_x = r.left;
            w.origin_y = r.top;
        }
        ctx.haveInput = !noInputPixels;
        // worlds pairs a world's address with its pixel format, and datas does the same for a
        // first-pixel address. The frame and the view are both entered in datas, because their
        // addresses differ once the view starts inside the frame.
        ctx.worlds.emplace_back(&ctx.inputWorld, handed.Format());
        ctx.datas.emplace_back(handed.World()->data, handed.Format());
        ctx.datas.emplace_back(ctx.inputWorld.data, handed.Format());
        // Parameter 0 carries its own copy of a layer world inside its raw record, at an address
        // different from ctx.inputWorld, so it needs its own entry.
        if (!defs.empty() && params[0]->def.param_type == PF_Param_LAYER)
            ctx.worlds.emplace_back(defs[0].bytes.data() + detail::layout::param_def::kDefinition,
                                    handed.Format());
        if (s.output) {
            // Written into the caller's frame itself, so the origin remains there after the
            // command.
            s.output->World()->origin_x = s.outputOrigin.h;
            s.output->World()->origin_y = s.outputOrigin.v;
            // Withholding clears ctx.output alone. The world is still registered here and still
            // passed as the call's output argument.
            const bool withheld = s.cmd == PF_Cmd_SMART_RENDER && noOutputPixels;
            ctx.output = withheld ? nullptr : s.output->World();
            ctx.worlds.emplace_back(s.output->World(), s.output->Format());
            ctx.datas.emplace_back(s.output->World()->data, s.output->Format());
        }
        // The size is the stored layer's, regardless of downsampling, while the extent hint gives
        // the bounds of the frame actually handed over.
        in.Put<A_long>(ind::kWidth, layer.width());
        in.Put<A_long>(ind::kHeight, layer.height());
        in.Put(ind::kExtentHint, detail::Bounds(handed));
        in.Put<A_long>(ind::kNumParams, static_cast<A_long>(params.size()));
    }
    // Written at the host's offsets, not through the module's declarations.
    in.Put(ind::kInter, detail::InteractCallbacks());
    in.Put(ind::kUtils, detail::UtilCallbacks());
    // The context travels through the module as an opaque pointer, so ctx must outlive the call;
    // callers keep it on their stack until the ledger is closed.
    in.Put(ind::kEffectRef, static_cast<void*>(&ctx));
    in.Put<A_short>(ind::kVersionMajor, 13);
    in.Put<A_short>(ind::kVersionMinor, 28);
    in.Put<A_long>(ind::kApplId, options.applId);
    in.Put<A_long>(ind::kCurrentTime, s.time);
    in.Put<A_long>(ind::kTimeStep, options.timeStep);
    in.Put<A_long>(ind::kLocalTimeStep, options.timeStep);
    // In time-scale units, not frames: 100 frames with a step of 1001 give 100100.
    in.Put<A_long>(ind::kTotalTime, options.totalFrames * options.timeStep);
    in.Put<A_u_long>(ind::kTimeScale, options.timeScale);
    // Whole frames, unless this is a field render of an effect that claims
    // pixel independence.
    in.Put<A_long>(ind::kField, field);
    // 1/n for render commands at reduced resolution; the output origin stays
    // 0, since the effect never moves it.
    const PF_RationalScale factor{1, static_cast<A_u_long>(ctx.downsample)};
    in.Put(ind::kDownsampleX, factor);
    in.Put(ind::kDownsampleY, factor);
    in.Put(ind::kPixelAspectRatio, PF_RationalScale{1, 1});
    // The handle last returned by a global setup, taken over further down in this method.
    in.Put(ind::kGlobalData, globalData);
    in.Put(ind::kPicaBasic,
           options.basicSuite ? static_cast<void*>(detail::BasicSuite()) : nullptr);
    // Where the layer lies in the legacy render's grown input buffer; the
    // smart commands work in layer coordinates and get 0.
    const A_long sourceOrigin = s.cmd == PF_Cmd_RENDER ? ctx.handedOrigin : 0;
    in.Put<A_long>(ind::kPreEffectSourceOriginX, sourceOrigin);
    in.Put<A_long>(ind::kPreEffectSourceOriginY, sourceOrigin);

    detail::layout::RawRecord<outd::kSize> out;
    // A copy from before the call. Comparing bytes afterwards shows whether the module changed the
    // record; rewriting a value that was already there does not count.
    const auto fresh = out;

    PF_InData* inP = reinterpret_cast<PF_InData*>(in.data());
    PF_OutData* outP = reinterpret_cast<PF_OutData*>(out.data());
    PF_ParamDef** paramsP = ptrs.empty() ? nullptr : ptrs.data();
    PF_LayerDef* outputP = s.output ? s.output->World() : nullptr;
    void* extra = s.extra;
    // Runs after the records are complete, so it has the last word on what the module receives. It
    // may replace the pointers, which is why outP and the entries of ptrs are examined again after
    // the call. An empty adjuster is skipped.
    if (s.adjust && *s.adjust) (*s.adjust)(inP, outP, paramsP, outputP, extra);

    CommandResult r;
    {
        // The scope covers just the module's call, so the guard has ended before the host reads
        // the answers back.
        detail::InFlight inFlight(ctx);
        r.err = effect(s.cmd, inP, outP, paramsP, outputP, extra);
    }

    // Read back at the host's offsets. A test that swapped the record gets its own.
    r.outTouched = out.bytes != fresh.bytes;
    // A substituted record must hold at least kSize bytes. It is copied after outTouched is
    // settled, so that flag speaks of the host's own record. With a null outP, the host's record
    // is read as it stands.
    if (outP && outP != reinterpret_cast<PF_OutData*>(out.data()))
        std::memcpy(out.data(), outP, outd::kSize);
    r.out = ReadOutData(out);

    if (s.cmd == PF_Cmd_GLOBAL_SETUP) declaredOutFlags = r.out.out_flags;
    // CloseLedger reports an undisposed handle made in the command only while its pendingPair is
    // 0, so the all-ones mark exempts this one. A lock left on it is still reported.
    if (s.cmd == PF_Cmd_GLOBAL_SETUP && r.out.global_data) {
        // The host keeps global data for the module's lifetime.
        if (auto b = detail::FindHandle(r.out.global_data)) b->pendingPair = ~std::uint64_t{0};
        globalData = r.out.global_data;
    }

    {
        // Taking entries over writes the store; nothing below locks it again.
        std::unique_lock lock(store, std::defer_lock);
        // Without takeOver the loop only fills r.changed and leaves the store alone, so the lock
        // stays untaken.
        if (s.takeOver) lock.lock();
        for (std::size_t i = 0; i < ptrs.size(); ++i) {
            // The adjuster can reach this array through paramsP, so an entry may be null or point
            // to a record other than the host's.
            if (!ptrs[i]) continue;
            // Read at the host's offsets; uu holds the change flags here.
            const PF_ParamDef def = detail::layout::ReadParamDef(ptrs[i]);
            if (!(def.uu.change_flags & values::kChangedValue)) continue;
            const auto index = static_cast<PF_ParamIndex>(i);
            // Listed before the checks below, so the caller learns of a change even when the
            // command does not take it over or the kind is not modelled.
            r.changed.push_back(index);
            if (!s.takeOver || !Modeled(def.param_type)) continue;
            auto* p = FindParam(index);
            // A record whose type no longer matches the stored parameter is not applied, since its
            // value would be read as the wrong kind.
            if (!p || p->def.param_type != def.param_type) continue;
            const ParamValue v = FromDef(def);
            // An unanimated parameter takes the new value directly. One with keys gets a key at
            // the command's time instead, leaving its other keys to shape the rest of the
            // animation.
            if (p->keys.empty()) {
                ApplyValue(p->def, v);
            } else {
                SetKeyLocked(index, HostTime{s.time, options.timeScale}, v);
            }
        }
    }

    // Keeps what the matching smart render and the deleter will need. This happens even when r.err
    // is set, so a failed pre-render must also be ended through FinishPair.
    if (s.preOut) {
        detail::PairState st;
        st.layerIds = ctx.layerIds;
        st.inputRect = ctx.inputRect;
        st.data = s.preOut->pre_render_data;
        st.deleter = s.preOut->delete_pre_render_data_func;
        // Marking a live handle of this host as pending keeps CloseLedger from reporting it as
        // forgotten, so this must happen before the ledger is closed. st.pending lets FinishPair
        // check it later.
        if (auto b = detail::FindHandle(st.data); b && b->owner == this && b->alive) {
            b->pendingPair = s.pairId;
            st.pending.push_back(b);
        }
        std::lock_guard g(pairMutex);
        pairs[s.pairId] = std::move(st);
    }
    return r;
}

// Turns whatever the context still holds into one report, or an empty string when nothing is
// outstanding. It is called after Run returns, because until then the module may still give things
// back.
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
        // A layer checked out three times and checked in once is reported as two more.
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
            // Applies to a live handle of any age that this context lists. An unlocked handle from
            // an earlier command is not reported, and one made here can yield both this line and
            // the next.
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
        // The collections are emptied along with this, so closing the same context again would not
        // pass the same pointers on twice.
        for (auto* e : ctx.effects) detail::ForgetAegp(e);
        for (auto* st : ctx.streams) detail::ForgetAegp(st);
        ctx.effects.clear();
        ctx.streams.clear();
    }
    if (problems.empty()) return {};
    // The label heads the report and findings follow indented, as in "PF_Cmd_RENDER (#12):" and
    // then "  path 3 checked out and not checked in".
    std::string s = CmdLabel(ctx.cmd, ctx.id) + ":";
    for (const auto& p : problems) s += "\n  " + p;
    return s;
}

// Stores the ledger text in the result, where empty means balanced. An imbalance also goes into
// the host's list before the throw, so it survives even when the caller loses the result to the
// exception.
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

// Ends a pre-render: runs the module's deleter, then reports pending handles that are still alive.
// An unknown or already finished id returns an empty string.
std::string Host::Impl::FinishPair(std::uint64_t pairId) {
    detail::PairState st;
    {
        std::lock_guard g(pairMutex);
        auto it = pairs.find(pairId);
        if (it == pairs.end()) return {};
        // The state is moved out and erased under the mutex, so a pair can be finished only once,
        // and the deleter then runs without the mutex held.
        st = std::move(it->second);
        pairs.erase(it);
    }
    std::string problems;
    // The deleter gets a context and id of its own, so whatever it leaves behind is reported under
    // the deletion rather than the render. Without data or without a deleter there is nothing to
    // call.
    if (st.deleter && st.data) {
        Ctx ctx;
        ctx.host = this;
        ctx.id = nextId++;
        ctx.cmd = -1;
        if (!detail::t_quiet) ++counts[static_cast<std::size_t>(Call::DeletePreRenderData)];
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
        // Checked after the deleter has had its chance. A handle of 64 bytes that it disposed of
        // is no longer alive and passes; otherwise the report names those 64 bytes.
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
    // The pair now belongs to the new object; the emptied one's destructor finds no host and does
    // nothing.
    o.host_ = nullptr;
}

PreRender& PreRender::operator=(PreRender&& o) noexcept {
    // Assigning to itself must be skipped, since Abandon would end the very pair being kept. For
    // another object, the pair held so far is ended first, or its id would be lost while the pair
    // stayed stored.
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

// Reached from the destructor and the noexcept move assignment, so findings are put straight into
// the host's list instead of going through Conclude, which may throw. The host must outlive a
// PreRender that still holds a pair.
void PreRender::Abandon() {
    if (!host_) return;
    Host::Impl& h = *host_->impl_;
    // Cleared before the pair is finished, so a second call returns at once even if the first one
    // failed.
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

namespace {

// The common path for commands without a pair: Run calls the module, CloseLedger gathers what it
// left, and Conclude records that and may throw.
CommandResult Simple(Host::Impl& h, PF_Cmd cmd, A_long time, Frame* output, void* extra,
                     const RecordAdjuster* adjust) {
    Ctx ctx;
    Host::Impl::Setup s;
    s.cmd = cmd;
    s.time = time;
    s.output = output;
    s.extra = extra;
    // Only for these two commands do changed values go into the stored parameters; for others they
    // are just listed in the result.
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
        // Starts the list afresh with the layer at index 0, so a repeated setup does not pile up
        // parameters. The lock must be released before Simple, because Run takes the same one.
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
    // Lives on this stack frame, which is enough because the module is called before Simple
    // returns.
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

namespace {

std::string RectText(const PF_LRect& r) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely on "(" + string.
    std::string s = "(";
    for (const A_long v : {r.left, r.top, r.right, r.bottom}) {
        // Only the opening bracket is present before the first number, so the text comes out as
        // "(0, 0, 100, 80)".
        if (s.size() > 1) s += ", ";
        s += std::to_string(v);
    }
    s += ")";
    return s;
}

// Compares coordinates, not areas: two empty rectangles at different positions are different.
bool SameRect(const PF_LRect& a, const PF_LRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Runs a command of hostsim's own: quiet (neither logged, counted nor
// faulted) on this thread until the scope ends.
class Quiet {
  public:
    // Restores the earlier value rather than false, so a quiet scope inside another does not end
    // the outer one.
    Quiet() : prev_(detail::t_quiet) { detail::t_quiet = true; }
    ~Quiet() { detail::t_quiet = prev_; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

  private:
    bool prev_;
};

}  // namespace

PreRender Host::SmartPreRender(A_long time, const SmartRequest& request) {
    if (impl_->options.IsPremierePro())
        throw HostError("Premiere Pro sends no smart render: use Render");
    if (!impl_->options.probeEmptyRequest) return PreRenderOnce(time, request);
    // The host may ask with an empty request just to learn the largest
    // output; that answer must not depend on the request.
    std::optional<PF_LRect> probed;
    {
        const Quiet quiet;
        // Everything but the rectangle stays as requested, so a differing answer can be put down
        // to the rectangle.
        SmartRequest empty = request;
        empty.rect = PF_LRect{0, 0, 0, 0};
        PreRender probe = PreRenderOnce(time, empty);
        // A failed probe leaves probed empty, and the comparison below is skipped.
        if (probe.result.err == PF_Err_NONE) probed = probe.output.max_result_rect;
        // Ends the probe's pair, and deletes its data, before the real request is sent.
        probe.Abandon();
    }
    PreRender pre = PreRenderOnce(time, request);
    if (probed && pre.result.err == PF_Err_NONE && !SameRect(*probed, pre.output.max_result_rect)) {
        // Replaces the ledger text that PreRenderOnce put in the result; an earlier finding
        // remains in the host's list. If this throws, pre's destructor ends the pair.
        impl_->Conclude(pre.result,
                        "PF_Cmd_SMART_PRE_RENDER: max_result_rect " +
                            RectText(pre.output.max_result_rect) + " for the request " +
                            RectText(pre.request.rect) + " but " + RectText(*probed) +
                            " for an empty request of the same frame",
                        true);
    }
    return pre;
}

PreRender Host::PreRenderOnce(A_long time, const SmartRequest& request) {
    Impl& h = *impl_;
    PF_RenderRequest req{};
    A_short depth = 8;
    {
        std::shared_lock lock(h.store);
        // A missing rectangle means the entire layer at the current resolution. A given one is
        // passed on unscaled, so it must already be in downsampled pixels.
        req.rect = request.rect.value_or(detail::Bounds(h.LayerAt(h.downsample)));
        depth = BitDepth(h.layer.depth());
    }
    // A field render's request names the field, as in_data does.
    req.field = request.field != PF_Field_FRAME ? request.field : h.FieldForEffect();
    req.channel_mask = request.channelMask;
    req.preserve_rgb_of_zero_alpha = request.preserveRgbOfZeroAlpha ? 1 : 0;
    PF_PreRenderInput input{};
    input.output_request = req;
    input.bitdepth = depth;
    PF_PreRenderOutput output{};
    // extra points at input and output, so both must stay in place until Run returns. Run then
    // reads the data pointer and deleter from the same output through s.preOut.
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
    // Set before Run, so that pre's destructor ends the pair if Conclude throws. If Run throws
    // before storing a pair, FinishPair simply finds none.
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
                              const PF_RenderRequest* request, void* preRenderData,
                              PF_Point outputOrigin = {}) {
    PF_SmartRenderInput input{};
    {
        std::shared_lock lock(h.store);
        if (request) {
            input.output_request = *request;
        } else {
            input.output_request.rect = detail::Bounds(h.LayerAt(h.downsample));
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
    s.outputOrigin = outputOrigin;
    return h.Run(ctx, s);
}

}  // namespace

CommandResult Host::SmartRender(PreRender& pre, Frame& output) {
    // Also refuses a second render from the same pre-render, since the first clears host_ below.
    if (pre.host_ != this)
        throw HostError("SmartRender: this pre-render is not pending on this host");
    Impl& h = *impl_;
    Ctx ctx;
    {
        std::lock_guard g(h.pairMutex);
        auto it = h.pairs.find(pre.pairId_);
        if (it != h.pairs.end()) {
            // Copied rather than moved, as the pair stays stored until FinishPair. Run uses the
            // rectangle to cut the input view.
            ctx.layerIds = it->second.layerIds;
            ctx.inputRect = it->second.inputRect;
        }
    }
    // From here this method must end the pair itself, on the normal path and in the handler alike,
    // because pre's destructor no longer will.
    pre.host_ = nullptr;
    CommandResult r;
    try {
        // The output world holds the result rectangle the pre-render gave
        // (with the world margin around it). The caller's frame is either
        // that world or the request, whose pixels outside the result are
        // empty.
        const PF_LRect got = pre.output.result_rect;
        // Example used below: the module gives (10, 5, 60, 45) for a request of (0, 0, 100, 80). A
        // 50 by 40 frame then holds the result, and a 100 by 80 frame holds the request.
        const PF_LRect asked = pre.request.rect;
        // In 64 bits: a module's rectangle may span more than 32 bits hold.
        const auto span = [](A_long from, A_long to) { return std::int64_t{to} - from; };
        // An inverted rectangle counts as size zero instead of giving a negative width or height.
        const bool holdsResult =
            output.width() == std::max<std::int64_t>(span(got.left, got.right), 0) &&
            output.height() == std::max<std::int64_t>(span(got.top, got.bottom), 0);
        const bool resultEmpty = got.right <= got.left || got.bottom <= got.top;
        const bool withinRequest =
            resultEmpty || (got.left >= asked.left && got.top >= asked.top &&
                            got.right <= asked.right && got.bottom <= asked.bottom);
        // When the frame's size fits both readings, it is taken as the result, so nothing is
        // cleared or shifted.
        const bool holdsRequest = !holdsResult && withinRequest &&
                                  output.width() == span(asked.left, asked.right) &&
                                  output.height() == span(asked.top, asked.bottom);
        // Only a result that fits the request is ever laid into it.
        const A_long gotW =
            holdsRequest && !resultEmpty ? static_cast<A_long>(span(got.left, got.right)) : 0;
        // The narrowing loses nothing: a result laid into the request is no larger than the frame,
        // whose size is already an A_long.
        const A_long gotH =
            holdsRequest && !resultEmpty ? static_cast<A_long>(span(got.top, got.bottom)) : 0;
        A_long margin = 0, pad = 0;
        bool withheld = false;
        {
            std::shared_lock lock(h.store);
            margin = h.worldMargin;
            pad = h.worldPad;
            withheld = h.noOutputPixels;
        }
        // The module draws straight into the caller's frame when no separate buffer is called for,
        // with the result's top left corner as the origin.
        if (withheld || (!holdsRequest && margin == 0 && pad == 0)) {
            r = SendSmartRender(h, ctx, pre.time, output, &pre.request, pre.output.pre_render_data,
                                PF_Point{got.left, got.top});
        } else {
            const A_long w = holdsRequest ? gotW : output.width();
            const A_long hgt = holdsRequest ? gotH : output.height();
            // In the example, a margin of 2 gives a world of 54 by 44 with its origin at (8, 3),
            // so result pixel (10, 5) lies at (2, 2) in the buffer.
            Frame world(w + 2 * margin, hgt + 2 * margin, output.depth(), pad);
            world.FillPattern(0x5eed);  // stale: whatever the buffer held before
            r = SendSmartRender(h, ctx, pre.time, world, &pre.request, pre.output.pre_render_data,
                                PF_Point{got.left - margin, got.top - margin});
            // Where the result starts in the caller's frame: (10, 5) in the example, so world
            // pixel (2, 2) lands there. The copy starts inside the margin, so what the module drew
            // in the margin is dropped.
            const A_long dx = holdsRequest && !resultEmpty ? got.left - asked.left : 0;
            const A_long dy = holdsRequest && !resultEmpty ? got.top - asked.top : 0;
            // Clears the frame before the copy, so the part of the request outside the result does
            // not keep old pixels.
            if (holdsRequest) output.Fill(Color{});
            // Within the caller's frame: a result may reach beyond the request.
            for (A_long y = std::max<A_long>(0, -dy); y < hgt && y + dy < output.height(); ++y)
                for (A_long x = std::max<A_long>(0, -dx); x < w && x + dx < output.width(); ++x)
                    output.Set(x + dx, y + dy, world.Get(x + margin, y + margin));
        }
    } catch (...) {
        // Runs the deleter even though the render threw. Its findings are dropped in favour of the
        // original exception.
        h.FinishPair(pre.pairId_);
        throw;
    }
    // Closed before FinishPair, so the render is judged before its data is deleted. Join merges
    // both reports, and Conclude handles them as one.
    const std::string problems = h.CloseLedger(ctx);
    h.Conclude(r, Join(problems, h.FinishPair(pre.pairId_)), true);
    return r;
}

CommandResult Host::SmartRenderWith(A_long time, Frame& output, void* preRenderData) {
    Impl& h = *impl_;
    if (h.options.IsPremierePro())
        throw HostError("Premiere Pro sends no smart render: use Render");
    Ctx ctx;
    // No pre-render has filled the set of checkout ids here, so id 0 is entered by hand.
    ctx.layerIds.insert(0);
    // No pair is stored for this call, so preRenderData is passed to the module but not deleted
    // here; it remains the caller's concern.
    CommandResult r = SendSmartRender(h, ctx, time, output, nullptr, preRenderData);
    h.Conclude(r, h.CloseLedger(ctx), true);
    return r;
}

SmartPairResult Host::SmartRenderPair(A_long time, Frame& output, const SmartRequest& request) {
    SmartPairResult res;
    PreRender pre = SmartPreRender(time, request);
    // Copied out now, so the caller still gets the pre-render's answer when the method returns
    // early.
    res.pre = pre.result;
    res.preOutput = pre.output;
    if (pre.result.err != PF_Err_NONE) {
        pre.Abandon();  // the host sends no smart render after a failed pre-render
        return res;
    }
    res.render = SmartRender(pre, output);
    // Says that the command was sent, not that it succeeded; the module's error code is in
    // res.render.
    res.rendered = true;
    return res;
}

}  // namespace hostsim
