#include "commands/SmartRender.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "commands/FrameRender.h"
#include "host/Suites.h"
#include "model/FrameScale.h"
#include "model/MaskVertices.h"
#include "params/ParamReaders.h"
#include "params/RegionSettingsReaders.h"
#include "render/FrameOps.h"
#include "render/RegionRenderer.h"
#include "render/RenderChoices.h"

namespace corvane {
namespace {

constexpr A_long kInputCheckoutId = 0;

// What the pre-render handle holds. The host calls the deletion function with
// nothing but the handle, so the handle itself carries the way back to the
// handle suite: the basic suite of the host that made it. The pointer is valid
// for as long as the host runs, and the block never leaves the process (it is
// not saved with the project), so the record proper stays pointer-free.
//
// Beside the record it keeps the rectangles of this request: the result
// rectangle handed back (which the output world holds), the one the input
// checkout gave (which the input world holds) and the largest the input can
// be (nothing is sampled beyond it).
struct PreRenderBlock {
    SPBasicSuite* basic;
    bool placed;  // the input checkout succeeded and the rectangles below hold
    PF_LRect outputRect;
    PF_LRect inputRect;
    PF_LRect layerRect;
    SmartRenderData data;
};

// Registered with the pre-render output: disposes the handle once the host is
// done with it. A handle's first word is its block (the host's handles are
// pointers to a pointer), so it is reached without locking.
void DeletePreRenderData(void* pre_render_data) {
    auto handle = static_cast<PF_Handle>(pre_render_data);
    if (!handle || !*handle) return;
    SPBasicSuite* basic = static_cast<const PreRenderBlock*>(*handle)->basic;
    if (!basic || !basic->AcquireSuite || !basic->ReleaseSuite) return;
    const void* suite = nullptr;
    if (basic->AcquireSuite(kPFHandleSuite, kPFHandleSuiteVersion1, &suite) != 0) return;
    if (suite) static_cast<const PF_HandleSuite1*>(suite)->host_dispose_handle(handle);
    basic->ReleaseSuite(kPFHandleSuite, kPFHandleSuiteVersion1);
}

// Owns a new pre-render handle until it is handed to the host: whatever way
// the pre-render ends early, the handle is unlocked and disposed.
class PendingHandle {
  public:
    explicit PendingHandle(const PF_HandleSuite1& suite) : suite_(suite) {}
    ~PendingHandle() {
        if (!handle_) return;
        if (locked_) suite_.host_unlock_handle(handle_);
        suite_.host_dispose_handle(handle_);
    }
    PendingHandle(const PendingHandle&) = delete;
    PendingHandle& operator=(const PendingHandle&) = delete;

    // Null when the host cannot make or lock the handle.
    PreRenderBlock* Create() {
        handle_ = suite_.host_new_handle(static_cast<A_HandleSize>(sizeof(PreRenderBlock)));
        if (!handle_) return nullptr;
        void* p = suite_.host_lock_handle(handle_);
        if (!p) return nullptr;
        locked_ = true;
        return static_cast<PreRenderBlock*>(p);
    }

    // Unlocks the handle and gives it up to the host.
    PF_Handle Release() {
        suite_.host_unlock_handle(handle_);
        locked_ = false;
        return std::exchange(handle_, nullptr);
    }

  private:
    const PF_HandleSuite1& suite_;
    PF_Handle handle_ = nullptr;
    bool locked_ = false;
};

bool IsEmpty(const PF_LRect& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

PF_LRect Union(const PF_LRect& a, const PF_LRect& b) {
    if (IsEmpty(a)) return b;
    if (IsEmpty(b)) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// Empty as (0, 0, 0, 0) when the two do not meet.
PF_LRect Intersect(const PF_LRect& a, const PF_LRect& b) {
    const PF_LRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                     std::min(a.bottom, b.bottom)};
    return IsEmpty(r) ? PF_LRect{0, 0, 0, 0} : r;
}

bool Contains(const PF_LRect& outer, const PF_LRect& inner) {
    return IsEmpty(inner) || (outer.left <= inner.left && outer.top <= inner.top &&
                              outer.right >= inner.right && outer.bottom >= inner.bottom);
}

// The layer pixels a world holds whose first pixel lies at (left, top).
PF_LRect WorldRect(const PF_LayerDef& world, A_long left, A_long top) {
    const auto end = [](A_long from, A_long size) {
        return static_cast<A_long>(
            std::clamp<std::int64_t>(std::int64_t{from} + size, INT32_MIN, INT32_MAX));
    };
    return {left, top, end(left, world.width), end(top, world.height)};
}

// The layer's extent at the render's resolution: in_data's size is the
// layer's full size, whatever the downsampling.
PF_LRect LayerExtent(const PF_InData& in_data) {
    const FrameScale scale = GetFrameScale(&in_data);
    const auto scaled = [](A_long size, double factor) {
        return static_cast<A_long>(
            std::clamp(std::ceil(static_cast<double>(std::max<A_long>(size, 0)) * factor), 0.0,
                       static_cast<double>(INT32_MAX)));
    };
    return {0, 0, scaled(in_data.width, scale.x), scaled(in_data.height, scale.y)};
}

// The largest the output can be at this frame, whatever is asked for: all
// the input can hold (an earlier effect or the host's masks may have made it
// smaller or larger than the layer) and, within the layer, wherever a region
// that can draw lands. Pixels outside it are never displayed.
PF_LRect MaxResult(const PF_LRect& inputMax, const PF_LRect& layer, const SmartRenderData& data) {
    PF_LRect max = inputMax;
    for (const RegionRenderEntry& entry : data.entries) {
        const int32_t n = std::clamp<int32_t>(entry.vertexCount, 0, kMaxPolygonVertices);
        max = Union(max,
                    RegionDrawBounds(entry.settings,
                                     PolygonView(entry.vertices, static_cast<size_t>(n)), layer));
    }
    return max;
}

// The input a request needs: the request itself (every mode starts from it or
// cuts within it) and the source area of every region whose moved copy
// reaches into it, wherever that area lies.
PF_LRect InputArea(const PF_LRect& request, const SmartRenderData& data) {
    if (IsEmpty(request)) return request;
    PF_LRect area = request;
    for (const RegionRenderEntry& entry : data.entries) {
        const int32_t n = std::clamp<int32_t>(entry.vertexCount, 0, kMaxPolygonVertices);
        const PF_LRect need = RegionInputNeed(
            entry.settings, PolygonView(entry.vertices, static_cast<size_t>(n)), request);
        if (!IsEmpty(need)) area = Union(area, need);
    }
    return area;
}

// In 64 bits: a host's rectangle may span more than a 32-bit difference holds.
std::int64_t Width(const PF_LRect& r) {
    return std::int64_t{r.right} - r.left;
}
std::int64_t Height(const PF_LRect& r) {
    return std::int64_t{r.bottom} - r.top;
}

// Where the frames lie. The host's header gives origin_x/y of a smart
// checkout as the buffer's origin in layer coordinates, and a world may be
// larger than its rectangle; so each world lies at its origin, as long as it
// then holds the rectangle recorded for it at pre-render. Failing that (a
// host that leaves the origins unset), worlds of exactly the recorded sizes
// lie at the recorded rectangles, and anything else at the layer's origin.
// Nothing is sampled beyond what the input can hold, nor beyond its world.
FramePlacement PlacementOf(const PreRenderBlock* block, const PF_LayerDef& input,
                           const PF_LayerDef& output) {
    if (!block || !block->placed) return WholeLayerPlacement(input);
    const PF_LRect& in = block->inputRect;
    const PF_LRect& out = block->outputRect;
    const PF_LRect inWorld = WorldRect(input, input.origin_x, input.origin_y);
    if (Contains(inWorld, in) &&
        Contains(WorldRect(output, output.origin_x, output.origin_y), out)) {
        return {input.origin_x, input.origin_y, output.origin_x, output.origin_y,
                Intersect(block->layerRect, inWorld)};
    }
    if (input.width == Width(in) && input.height == Height(in) && output.width == Width(out) &&
        output.height == Height(out)) {
        return {in.left, in.top, out.left, out.top, Intersect(block->layerRect, in)};
    }
    return WholeLayerPlacement(input);
}

// Checks the smart render's input back in at the end of the call.
class InputPixels {
  public:
    InputPixels(const PF_SmartRenderCallbacks& cb, PF_ProgPtr effect_ref)
        : cb_(cb), effect_ref_(effect_ref) {
        // A refused checkout gives no frame and owes no check-in.
        if (cb_.checkout_layer_pixels(effect_ref_, kInputCheckoutId, &world_) != PF_Err_NONE) {
            world_ = nullptr;
        }
    }
    ~InputPixels() { CheckIn(); }
    InputPixels(const InputPixels&) = delete;
    InputPixels& operator=(const InputPixels&) = delete;

    PF_EffectWorld* get() const { return world_; }
    PF_Err CheckIn() {
        if (!world_) return PF_Err_NONE;
        world_ = nullptr;
        return cb_.checkin_layer_pixels(effect_ref_, kInputCheckoutId);
    }

  private:
    const PF_SmartRenderCallbacks& cb_;
    PF_ProgPtr effect_ref_;
    PF_EffectWorld* world_ = nullptr;
};

// Keeps the pre-render handle locked for the length of the smart render.
class LockedRecord {
  public:
    LockedRecord(const PF_HandleSuite1& suite, void* pre_render_data)
        : suite_(suite), handle_(static_cast<PF_Handle>(pre_render_data)) {
        if (!handle_) return;
        block_ = static_cast<const PreRenderBlock*>(suite_.host_lock_handle(handle_));
    }
    ~LockedRecord() {
        if (block_) suite_.host_unlock_handle(handle_);
    }
    LockedRecord(const LockedRecord&) = delete;
    LockedRecord& operator=(const LockedRecord&) = delete;

    const SmartRenderData* get() const { return block_ ? &block_->data : nullptr; }
    const PreRenderBlock* block() const { return block_; }

  private:
    const PF_HandleSuite1& suite_;
    PF_Handle handle_;
    const PreRenderBlock* block_ = nullptr;
};

bool HasUsableEntry(const SmartRenderData& data) {
    return std::any_of(
        std::begin(data.entries), std::end(data.entries),
        [](const RegionRenderEntry& e) { return e.settings.enabled && e.vertexCount > 2; });
}

FrameRegions RegionsFromRecord(const SmartRenderData& data) {
    FrameRegions regions{};
    for (int i = 0; i < kNumRegions; ++i) {
        const RegionRenderEntry& entry = data.entries[i];
        const int32_t n = std::clamp<int32_t>(entry.vertexCount, 0, kMaxPolygonVertices);
        regions.settings[i] = entry.settings;
        regions.outlines[i] = PolygonView(entry.vertices, static_cast<size_t>(n));
    }
    return regions;
}

}  // namespace

RegionRenderEntry BuildRegionRenderEntry(const PF_InData* in_data, const RegionSettings& settings) {
    RegionRenderEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.settings = settings;
    if (settings.enabled && settings.maskId != 0) {
        const Polygon polygon = GetClosedMaskVertices(in_data, settings.maskId);
        const size_t n = std::min<size_t>(polygon.size(), kMaxPolygonVertices);
        std::copy_n(polygon.begin(), n, entry.vertices);
        entry.vertexCount = static_cast<int32_t>(n);
        // Mask vertices are in full-resolution layer pixels; a reduced
        // resolution render hands over a smaller frame.
        ScaleOutline(std::span(entry.vertices, n), GetFrameScale(in_data));
    }
    return entry;
}

PF_Err SmartPreRender(PF_InData* in_data, PF_OutData* out_data, PF_PreRenderExtra* extra) {
    if (!in_data || !out_data || !extra || !extra->input || !extra->output || !extra->cb) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    PF_PreRenderOutput& output = *extra->output;
    const PF_LRect request = extra->input->output_request.rect;
    PF_RenderRequest inputRequest = extra->input->output_request;
    inputRequest.field = PF_Field_FRAME;
    inputRequest.preserve_rgb_of_zero_alpha = true;
    // Until the input's rectangles are known; kept when its checkout fails.
    output.result_rect = request;
    output.max_result_rect = request;

    // Throws A_Err_MISSING_SUITE for the entry point when the host has none.
    ScopedSuite<PF_HandleSuite1> handles(in_data, out_data, kPFHandleSuite, kPFHandleSuiteVersion1,
                                         true);

    // The regions come first: which input is needed depends on where they
    // move. Without them the input is asked for the request alone.
    PendingHandle pending(*handles.get());
    PreRenderBlock* block = nullptr;
    try {
        block = pending.Create();
        if (block) {
            std::memset(block, 0, sizeof *block);
            block->basic = in_data->pica_basicP;
            SmartRenderData& data = block->data;
            data.compositeMode = ReadPopupParamOr(in_data, kCompositeModeParam, kOverOriginal);
            data.quality = ReadPopupParamOr(in_data, kQualityParam, kNormalQuality);
            for (int i = 0; i < kNumRegions; ++i) {
                const RegionSettings settings = CheckoutRegionSettings(in_data, kAllRegionMaps[i]);
                data.entries[i] = BuildRegionRenderEntry(in_data, settings);
            }
            inputRequest.rect = InputArea(request, data);
        }
    } catch (const std::bad_alloc&) {
        // Everything read so far has been handed back; the handle goes with
        // `pending`.
        block = nullptr;
    }

    PF_CheckoutResult checkout{};
    const PF_Err err = extra->cb->checkout_layer(
        in_data->effect_ref, kInputLayerParam, kInputCheckoutId, &inputRequest,
        in_data->current_time, in_data->time_step, in_data->time_scale, &checkout);
    if (!block) return PF_Err_OUT_OF_MEMORY;
    if (err == PF_Err_NONE) {
        // The same maximum for every request of this frame, the empty one
        // included; the result is what of the request lies within it.
        const PF_LRect layer = LayerExtent(*in_data);
        const PF_LRect inputMax =
            IsEmpty(checkout.max_result_rect) ? layer : checkout.max_result_rect;
        output.max_result_rect = MaxResult(inputMax, layer, block->data);
        output.result_rect = Intersect(request, output.max_result_rect);
        block->placed = true;
        block->outputRect = output.result_rect;
        block->inputRect = checkout.result_rect;
        block->layerRect = inputMax;
    }
    output.pre_render_data = pending.Release();
    output.delete_pre_render_data_func = DeletePreRenderData;
    return err;
}

PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra) {
    if (!in_data || !out_data || !extra || !extra->input || !extra->cb) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    ScopedSuite<PF_HandleSuite1> handles(in_data, out_data, kPFHandleSuite, kPFHandleSuiteVersion1,
                                         true);
    const LockedRecord record(*handles.get(), extra->input->pre_render_data);
    InputPixels input(*extra->cb, in_data->effect_ref);
    PF_EffectWorld* output = nullptr;
    PF_Err err = extra->cb->checkout_output(in_data->effect_ref, &output);

    if (err == PF_Err_NONE && output) {
        if (input.get()) {
            const PF_PixelFormat format = GetWorldPixelFormat(in_data, out_data, input.get());
            // Without a usable entry the output is a plain copy: unlike a render,
            // it does not clear what lies beyond the input first.
            const SmartRenderData* data = record.get();
            const FramePlacement place = PlacementOf(record.block(), *input.get(), *output);
            // The result may reach beyond the input (where regions land): what
            // the input does not cover starts transparent, whatever the host's
            // buffer held.
            const bool beyondInput =
                record.block() && record.block()->placed &&
                !Contains(WorldRect(*input.get(), place.inputLeft, place.inputTop),
                          record.block()->outputRect);
            if (!SamePixelFormat(in_data, out_data, output, format)) {
                err = PF_Err_BAD_CALLBACK_PARAM;
            } else {
                if (beyondInput) ClearWorld(format, output);
                if (data && HasUsableEntry(*data)) {
                    RenderRegions(format, *input.get(), *output, place, data->compositeMode,
                                  data->quality, RegionsFromRecord(*data));
                } else {
                    CopyWorld(format, input.get(), output, place);
                }
            }
        } else {
            ClearWorld(GetWorldPixelFormat(in_data, out_data, output), output);
        }
    }

    const PF_Err checkinErr = input.CheckIn();
    return err != PF_Err_NONE ? err : checkinErr;
}

}  // namespace corvane
