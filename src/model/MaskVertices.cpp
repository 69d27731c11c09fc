#include "model/MaskVertices.h"

#include "host/Suites.h"

namespace corvane {
namespace {

// Hands a checked-out path back whatever happens after the checkout,
// including an allocation failure while the vertices are copied.
class PathCheckout {
  public:
    PathCheckout(const PF_PathQuerySuite1& suite, PF_ProgPtr effect_ref, PF_PathID id)
        : suite_(suite), effect_ref_(effect_ref), id_(id) {}
    ~PathCheckout() {
        if (path_) suite_.PF_CheckinPath(effect_ref_, id_, false, path_);
    }
    PathCheckout(const PathCheckout&) = delete;
    PathCheckout& operator=(const PathCheckout&) = delete;

    PF_PathOutlinePtr* out() { return &path_; }
    PF_PathOutlinePtr get() const { return path_; }

  private:
    const PF_PathQuerySuite1& suite_;
    PF_ProgPtr effect_ref_;
    PF_PathID id_;
    PF_PathOutlinePtr path_ = nullptr;
};

}  // namespace

Polygon GetClosedMaskVertices(const PF_InData* in_data, PF_PathID maskId) {
    Polygon polygon;
    if (!in_data || maskId == 0) return polygon;

    // No out_data: a missing path suite is quietly an empty outline.
    ScopedSuite<PF_PathQuerySuite1> query(in_data, nullptr, kPFPathQuerySuite,
                                          kPFPathQuerySuiteVersion1);
    if (!query) return polygon;
    ScopedSuite<PF_PathDataSuite1> data(in_data, nullptr, kPFPathDataSuite,
                                        kPFPathDataSuiteVersion1);
    if (!data) return polygon;

    PathCheckout path(*query.get(), in_data->effect_ref, maskId);
    if (query->PF_CheckoutPath(in_data->effect_ref, maskId, in_data->current_time,
                               in_data->time_step, in_data->time_scale,
                               path.out()) != PF_Err_NONE) {
        // A refused checkout owes no check-in, whatever the host left behind.
        *path.out() = nullptr;
        return polygon;
    }
    if (!path.get()) return polygon;

    PF_Boolean open = true;
    if (data->PF_PathIsOpen(in_data->effect_ref, path.get(), &open) != PF_Err_NONE) return polygon;
    A_long segments = 0;
    if (data->PF_PathNumSegments(in_data->effect_ref, path.get(), &segments) != PF_Err_NONE ||
        open || segments < 3) {
        return polygon;
    }

    // A closed path has as many vertices as segments.
    polygon.reserve(static_cast<size_t>(segments));
    for (A_long i = 0; i < segments; ++i) {
        PF_PathVertex vertex{};
        if (data->PF_PathVertexInfo(in_data->effect_ref, path.get(), i, &vertex) != PF_Err_NONE) {
            polygon.clear();  // never a partial outline
            break;
        }
        polygon.push_back(PointD{vertex.x, vertex.y});
    }
    return polygon;
}

}  // namespace corvane
