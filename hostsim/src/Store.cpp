// The value store: parameters with their keyframes, masks with theirs, the
// layer and the smart-render settings, and the values they take at a time.
#include <cmath>
#include <cstring>
#include <limits>

#include "Internal.h"

namespace hostsim {

using detail::HostTime;

namespace {

// Rounds halves away from zero and saturates instead of wrapping. NaN becomes 0, and the range
// tests come before the cast because converting an out-of-range double to an integer is undefined
// in C++.
PF_Fixed RoundFixed(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    if (r >= 2147483647.0) return std::numeric_limits<PF_Fixed>::max();
    if (r <= -2147483648.0) return std::numeric_limits<PF_Fixed>::min();
    return static_cast<PF_Fixed>(r);
}

}  // namespace

// ---------------------------------------------------------------------------
// Values

ParamValue ParamValue::Float(double v) {
    // The kind set here is what CheckKind compares with the parameter's own type, and number is
    // the field ApplyValue reads for that type. The other factories pair a kind with its field in
    // the same way.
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
// Pixels become 16.16 fixed point, where 65536 is one pixel: 1.5 is stored as 98304. A coordinate
// of 32768 or more saturates at the largest PF_Fixed.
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

namespace detail {

namespace {
// __extension__ keeps pedantic builds from warning about the non-standard 128-bit type.
__extension__ typedef __int128 Wide;
}

// Orders two times as the fractions value/scale by cross-multiplying, so times on different scales
// compare exactly: 1/2 against 2/4 gives 4 and 4, hence 0. Both scales must be above zero, or the
// products no longer reflect the order.
int CompareTimes(HostTime a, HostTime b) {
    const Wide l = static_cast<Wide>(a.value) * b.scale;
    const Wide r = static_cast<Wide>(b.value) * a.scale;
    return l < r ? -1 : (l > r ? 1 : 0);
}

// How far t lies from t0 to t1, with both differences brought to a common denominator so that only
// the final division rounds. For t = 15/30, t0 = 0/30 and t1 = 1/1, num is 450 and den is 900,
// giving 0.5. The result is not clamped, so t has to lie between the two for a value from 0 to 1.
double Fraction(HostTime t, HostTime t0, HostTime t1) {
    const Wide num =
        (static_cast<Wide>(t.value) * t0.scale - static_cast<Wide>(t0.value) * t.scale) * t1.scale;
    const Wide den =
        (static_cast<Wide>(t1.value) * t0.scale - static_cast<Wide>(t0.value) * t1.scale) * t.scale;
    // Two keys at the same time leave no span to divide by; 0 makes the caller take the first
    // key's value.
    if (den == 0) return 0.0;
    return static_cast<double>(num) / static_cast<double>(den);
}

// The kinds listed here must stay in step with the cases of FromDef and ApplyValue. CheckKind
// relies on this, because ApplyValue silently ignores a kind it has no case for.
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
        // For other kinds the result carries the type alone, and its value fields keep their
        // defaults.
        default: {
            ParamValue v;
            v.kind = d.param_type;
            return v;
        }
    }
}

// The field is picked by the definition's own type and v.kind is not looked at, so a mismatched
// value would write a default from an unused field. CheckKind rules that out before a value or key
// is stored.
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

}  // namespace detail

using detail::ApplyValue;
using detail::FromDef;
using detail::Modeled;

// ---------------------------------------------------------------------------
// Impl: lookups and values at a time

detail::StoredParam* Host::Impl::FindParam(PF_ParamIndex index) const {
    // The sign is tested first, since a negative index would turn into a huge subscript.
    if (index < 0 || index >= static_cast<PF_ParamIndex>(params.size())) return nullptr;
    return params[index].get();
}

detail::StoredParam& Host::Impl::Param(PF_ParamIndex index) {
    if (auto* p = FindParam(index)) return *p;
    throw HostError("no parameter at index " + std::to_string(index));
}

const detail::StoredParam& Host::Impl::Param(PF_ParamIndex index) const {
    // Reuses the throwing lookup above; dropping const does no harm here because that overload
    // changes nothing itself.
    return const_cast<Impl*>(this)->Param(index);
}

// The value at time t, read with the store lock already held by the caller. Without keys the
// definition's own value holds at all times; with keys that value is ignored and the result comes
// from the keys around t.
ParamValue Host::Impl::ValueAtLocked(PF_ParamIndex index, HostTime t) const {
    const auto& p = Param(index);
    if (p.keys.empty()) return FromDef(p.def);
    const auto [k0p, k1p] = detail::Bracket(p.keys, t);
    // With no second key there is nothing to blend towards, so the one key's value stands as it
    // is.
    if (!k1p) return k0p->value;
    const auto& k0 = *k0p;
    const auto& k1 = *k1p;
    const double u = detail::Fraction(t, k0.at, k1.at);
    // Starting from a copy of the first key keeps the kind and gives held types their value, so
    // the switch only overwrites what is blended.
    ParamValue v = k0.value;
    switch (p.def.param_type) {
        case PF_Param_FLOAT_SLIDER:
            // Keys of 10 and 20 with u = 0.25 give 12.5.
            v.number = k0.value.number + (k1.value.number - k0.value.number) * u;
            break;
        case PF_Param_POINT:
            // The cast to double comes before the subtraction: two fixed-point coordinates far
            // apart could overflow as integers.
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
        // This copies the world's description and not its pixels, so the returned definition
        // points at the host's own layer buffer.
        d.u.ld = *layer.World();
    } else if (!p.keys.empty()) {
        // Only keyed parameters need this step, as the copied definition already holds the value
        // of an unkeyed one.
        ApplyValue(d, ValueAtLocked(index, t));
    }
    return d;
}

// Takes the definition at time t and adapts it to what the running command sees: layers get the
// buffer that command works on, points are moved into that buffer's coordinates, and other kinds
// pass unchanged.
PF_ParamDef Host::Impl::DefForCommand(const detail::Ctx& ctx, PF_ParamIndex index,
                                      HostTime t) const {
    PF_ParamDef d = DefAtLocked(index, t);
    // The layer as the command is handed it (masks applied, field garbage).
    if (d.param_type == PF_Param_LAYER) {
        // A frame handed to the command wins over the reduced layer. With neither, the full-size
        // layer set by DefAtLocked stays.
        if (ctx.handed) {
            d.u.ld = *ctx.handed->World();
        } else if (ctx.downsample > 1) {
            d.u.ld = *reduced.World();
        }
        return d;
    }
    if (d.param_type != PF_Param_POINT) return d;
    if (ctx.downsample > 1) {
        const auto scaled = [n = static_cast<double>(ctx.downsample)](PF_Fixed v) {
            // Dividing the fixed-point number directly keeps the fraction of a pixel: at factor 2,
            // 1.5 pixels (98304) become 49152, which is 0.75.
            return static_cast<PF_Fixed>(std::lround(v / n));
        };
        d.u.td.x_value = scaled(d.u.td.x_value);
        d.u.td.y_value = scaled(d.u.td.y_value);
    }
    // "Point parameters are adjusted for this shift automatically": in the
    // legacy render a point arrives in the grown buffer's pixels.
    if (ctx.cmd == PF_Cmd_RENDER && ctx.handedOrigin > 0) {
        // The shift is added after the downsampling above, so it is not divided by the factor. An
        // origin of 10 adds 655360, ten whole pixels.
        const PF_Fixed shift = static_cast<PF_Fixed>(ctx.handedOrigin) * 65536;
        d.u.td.x_value += shift;
        d.u.td.y_value += shift;
    }
    return d;
}

// Must run under the exclusive store lock after every change to the layer or the factor, because
// reduced is a stored copy and does not follow them by itself. At factor 1 it is emptied.
void Host::Impl::RebuildReducedLocked() {
    if (downsample <= 1) {
        reduced = Frame();
        return;
    }
    const A_long n = downsample;
    // Sizes round up so a partial last block still gives a pixel: width 5 at factor 2 gives 3,
    // sampled from columns 0, 2 and 4. The last sample therefore never passes the layer's edge.
    reduced = Frame((layer.width() + n - 1) / n, (layer.height() + n - 1) / n, layer.depth());
    const std::size_t px = layer.PixelSize();
    for (A_long y = 0; y < reduced.height(); ++y) {
        // Rows are stepped by rowbytes, which may exceed width times pixel size. Widening y first
        // keeps the offset from overflowing 32 bits on large frames.
        const auto* from = reinterpret_cast<const std::uint8_t*>(layer.World()->data) +
                           static_cast<std::ptrdiff_t>(y) * n * layer.rowbytes();
        auto* to = reinterpret_cast<std::uint8_t*>(reduced.World()->data) +
                   static_cast<std::ptrdiff_t>(y) * reduced.rowbytes();
        for (A_long x = 0; x < reduced.width(); ++x) {
            // Copies the top-left pixel of each block whole, without averaging, so the same loop
            // serves every pixel depth.
            std::memcpy(to + static_cast<std::size_t>(x) * px,
                        from + static_cast<std::size_t>(x) * n * px, px);
        }
    }
}

std::vector<PF_PathVertex> Host::Impl::MaskAtLocked(const detail::Mask& m, HostTime t) const {
    if (m.keys.empty()) return m.vertices;
    const auto [k0p, k1p] = detail::Bracket(m.keys, t);
    // Vertices are paired by position, so keys with different counts cannot be blended; the first
    // key's shape is held until the next key.
    if (!k1p || k0p->vertices.size() != k1p->vertices.size()) return k0p->vertices;
    const auto& k0 = *k0p;
    const auto& k1 = *k1p;
    const double u = detail::Fraction(t, k0.at, k1.at);
    auto lerp = [u](double a, double b) { return a + (b - a) * u; };
    std::vector<PF_PathVertex> out(k0.vertices.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto& a = k0.vertices[i];
        const auto& b = k1.vertices[i];
        // Tangents are blended along with the positions, so curves change shape smoothly between
        // keys.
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
    // Ids are handed out in order, so a mask is found by its id in one step.
    if (id < kFirstMaskId || static_cast<std::size_t>(id - kFirstMaskId) >= masks.size()) {
        return nullptr;
    }
    // A mask's position is its id minus kFirstMaskId. This holds because AddMask appends in id
    // order and DeleteMask only sets a flag; erasing or reordering entries would make ids find the
    // wrong mask.
    const detail::Mask& m = masks[static_cast<std::size_t>(id - kFirstMaskId)];
    return deletedToo || !m.deleted ? &m : nullptr;
}

namespace {

// Both setters call this before they change anything, so a refused value leaves the parameter and
// its keys as they were.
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
    // The keys have to go, or ValueAtLocked would keep reading them and never see the new value.
    p.keys.clear();
    ApplyValue(p.def, v);
}

void Host::Impl::SetKeyLocked(PF_ParamIndex index, HostTime at, const ParamValue& v) {
    auto& p = Param(index);
    CheckKind(p, index, v);
    // PutKey serves parameters and masks alike; the member pointer tells it which field of the key
    // to fill. The value in the definition is left alone but is not read while keys exist.
    detail::PutKey(p.keys, at, &detail::ParamKey::value, v);
}

// --- Layer, masks, smart-render settings ------------------------------------

void Host::SetDownsample(A_long n) {
    if (n < 1 || n > 16) {
        throw HostError("SetDownsample: " + std::to_string(n) + " is not a factor from 1 to 16");
    }
    std::unique_lock lock(impl_->store);
    impl_->downsample = n;
    // Rebuilding under the same lock keeps readers from seeing the new factor beside the old
    // reduced frame.
    impl_->RebuildReducedLocked();
}

A_long Host::Downsample() const {
    std::shared_lock lock(impl_->store);
    return impl_->downsample;
}

PF_LRect Host::LayerBounds() const {
    std::shared_lock lock(impl_->store);
    return detail::Bounds(impl_->LayerAt(impl_->downsample));
}

void Host::SetLayer(Frame layer) {
    std::unique_lock lock(impl_->store);
    impl_->layer = std::move(layer);
    impl_->RebuildReducedLocked();
}

const Frame& Host::Layer() const {
    return impl_->layer;
}

PF_PathID Host::AddMask(std::string name, std::vector<PF_PathVertex> vertices, bool closed) {
    std::unique_lock lock(impl_->store);
    detail::Mask m;
    m.name = std::move(name);
    // The id is taken and the mask appended under one lock, which keeps ids and positions in step
    // for FindMaskLocked.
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
    // From the first key on, MaskAtLocked reads only the keys and no longer the vertices given to
    // AddMask. The time counts in units of options.timeScale, so 15 at a scale of 30 means 15/30.
    detail::PutKey(m.keys, at, &detail::MaskKey::vertices, std::move(vertices));
}

void Host::SetMaskClosed(PF_PathID id, bool closed) {
    std::unique_lock lock(impl_->store);
    MaskOrThrow(*impl_, id).closed = closed;
}

void Host::SetMaskMode(PF_PathID id, MaskMode mode) {
    std::unique_lock lock(impl_->store);
    MaskOrThrow(*impl_, id).mode = mode;
}

void Host::DeleteMask(PF_PathID id) {
    std::unique_lock lock(impl_->store);
    // The entry stays in the list so later masks keep their positions. MaskId skips it from now
    // on, while MaskAt and the setters still accept its id.
    MaskOrThrow(*impl_, id).deleted = true;
}

// Names need not be unique: the earliest added mask that is not deleted wins, and 0 means there is
// none.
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

// Both rectangles are replaced on each call, so passing an empty one clears what an earlier call
// set.
void Host::SetCheckoutResult(std::optional<PF_LRect> resultRect,
                             std::optional<PF_LRect> maxResultRect) {
    std::unique_lock lock(impl_->store);
    impl_->checkoutResult = resultRect;
    impl_->checkoutMaxResult = maxResultRect;
}

void Host::SetInputCrop(std::optional<PF_LRect> rect) {
    std::unique_lock lock(impl_->store);
    impl_->inputCrop = rect;
}

void Host::SetWorldMargin(A_long margin, A_long padBytes) {
    // Arguments are checked before anything is stored, so a throw leaves both settings unchanged.
    if (margin < 0 || padBytes < 0) throw HostError("SetWorldMargin: negative margin or padding");
    std::unique_lock lock(impl_->store);
    impl_->worldMargin = margin;
    impl_->worldPad = padBytes;
}

void Host::SetEarlierEffect(A_long growth) {
    if (growth < 0 || growth > 4096) throw HostError("SetEarlierEffect: growth from 0 to 4096");
    std::unique_lock lock(impl_->store);
    impl_->earlierGrowth = growth;
}

void Host::SetField(PF_Field field) {
    if (field != PF_Field_FRAME && field != PF_Field_UPPER && field != PF_Field_LOWER)
        throw HostError("SetField: not PF_Field_FRAME, PF_Field_UPPER or PF_Field_LOWER");
    std::unique_lock lock(impl_->store);
    impl_->field = field;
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
    // The request is guarded by the log mutex and not by the store lock, so writers of it must
    // take this one.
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
    // A keyed parameter is reported with its value at time 0, not with the value stored in its
    // definition.
    return impl_->DefAtLocked(index, HostTime{0, impl_->options.timeScale});
}

std::string Host::Name(PF_ParamIndex index) const {
    std::shared_lock lock(impl_->store);
    const auto& d = impl_->Param(index).def;
    // The name sits in a fixed-size array, so the length is bounded by the array in case no
    // terminator is found.
    return std::string(d.name, strnlen(d.name, sizeof d.name));
}

PF_ParamIndex Host::Index(std::string_view name) const {
    std::shared_lock lock(impl_->store);
    const auto& ps = impl_->params;
    auto nameOf = [](const PF_ParamDef& d) {
        // The view points into the stored definition, which is why the lambda takes it by
        // reference; a by-value copy would leave the view dangling.
        return std::string_view(d.name, strnlen(d.name, sizeof d.name));
    };
    std::vector<PF_ParamIndex> hits;
    for (std::size_t i = 0; i < ps.size(); ++i)
        if (nameOf(ps[i]->def) == name) hits.push_back(static_cast<PF_ParamIndex>(i));
    // The whole name is tried first, and one exact match settles it even if the name contains a
    // slash. No match, or several, goes on to the group form.
    if (hits.size() == 1) return hits.front();
    // "Group/Name": names may hold '/' themselves, so try every split.
    for (std::size_t cut = name.find('/'); cut != std::string_view::npos;
         cut = name.find('/', cut + 1)) {
        // "A/B/C" is tried as group "A" with name "B/C", then as group "A/B" with name "C". The
        // first split with exactly one match wins; one with several is passed over.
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
    // Index takes the shared lock and releases it before SetValue takes the exclusive one. Holding
    // both at once on one thread would deadlock.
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
    // A single key is enough to count as animated, even though the value then never changes.
    return !impl_->Param(index).keys.empty();
}

ParamValue Host::ValueAt(PF_ParamIndex index, A_long time) const {
    std::shared_lock lock(impl_->store);
    return impl_->ValueAtLocked(index, HostTime{time, impl_->options.timeScale});
}

PF_ParamDef Host::DefAt(PF_ParamIndex index, A_long t, A_u_long scale) const {
    // The scale comes from the caller here and not from the options. Zero is refused because times
    // are treated as fractions over it.
    if (scale == 0) throw HostError("DefAt: time scale 0");
    std::shared_lock lock(impl_->store);
    return impl_->DefAtLocked(index, HostTime{t, scale});
}

// An unknown index throws in Param, so an empty result means that the parameter exists but has
// nothing recorded.
std::optional<PF_ParamDef> Host::LastUiUpdate(PF_ParamIndex index) const {
    std::shared_lock lock(impl_->store);
    return impl_->Param(index).lastUi;
}

std::optional<bool> Host::StreamHidden(PF_ParamIndex index) const {
    std::shared_lock lock(impl_->store);
    return impl_->Param(index).hidden;
}

}  // namespace hostsim
