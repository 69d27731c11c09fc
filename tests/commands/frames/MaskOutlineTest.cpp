// Reading a layer mask as a closed polygon.
#include <gtest/gtest.h>

#include "DirectEffect.h"
#include "model/MaskVertices.h"

namespace frames {
namespace {

using corvane::Polygon;
using hostsim::Call;
using hostsim::Fault;

// Gives each test a read of one mask from inside a simulated command, because
// GetClosedMaskVertices needs the PF_InData that exists only while a command runs.
class MaskOutlineTest : public DirectTest {
  protected:
    // The callback fills `polygon` through its reference capture, so the outline outlives the
    // command. Any read, including one that yields an empty outline, must leave the display-error
    // flag clear.
    Polygon Read(PF_PathID id, A_long time = 0) {
        Polygon polygon;
        const hostsim::CommandResult r =
            Run(PF_Cmd_RENDER, time, [&](PF_Cmd, PF_InData* in, PF_OutData*, PF_ParamDef**) {
                polygon = corvane::GetClosedMaskVertices(in, id);
            });
        // A missing suite is not reported here.
        EXPECT_FALSE(r.out.out_flags & hostsim::values::kOutFlagDisplayErrorMessage);
        return polygon;
    }

    // Plain coordinate arrays let EXPECT_EQ compare whole outlines exactly, covering vertex count
    // and order as well as values.
    static std::vector<std::array<double, 2>> Points(const Polygon& p) {
        std::vector<std::array<double, 2>> v;
        for (const auto& q : p) v.push_back({q.x, q.y});
        return v;
    }
};

using Pts = std::vector<std::array<double, 2>>;

TEST_F(MaskOutlineTest, ClosedMaskGivesItsVerticesInOrder) {
    const PF_PathID id =
        host_->AddMask("quad", hostsim::Vertices({{1, 2}, {9.5, 2}, {9, 7.25}, {-3, 6}}));
    EXPECT_EQ(Points(Read(id)), (Pts{{1, 2}, {9.5, 2}, {9, 7.25}, {-3, 6}}));
    // Curved segments: the tangents change nothing.
    std::vector<PF_PathVertex> curved = hostsim::Vertices({{0, 0}, {10, 0}, {10, 10}});
    // Nonzero tangents make the segments real curves, so a reader that flattened them or moved the
    // vertices would no longer match the three corners.
    for (auto& v : curved) {
        v.tan_in_x = -4;
        v.tan_in_y = 3;
        v.tan_out_x = 5;
        v.tan_out_y = -2;
    }
    EXPECT_EQ(Points(Read(host_->AddMask("curved", curved))), (Pts{{0, 0}, {10, 0}, {10, 10}}));
    // Checked out at the command's time, and handed back unchanged.
    const auto calls = host_->Calls(Call::CheckoutPath);
    // Stops the test here if nothing was logged, since back() on an empty list is undefined.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().time, 0);
    EXPECT_EQ(host_->CallCount(Call::CheckinPath), host_->CallCount(Call::CheckoutPath));
}

TEST_F(MaskOutlineTest, AnimatedMaskIsReadAtTheCommandTime) {
    const PF_PathID id = host_->AddMask("moving", Rect(0, 0, 10, 10));
    host_->SetMaskKeyframe(id, host_->FrameTime(0), Rect(0, 0, 10, 10));
    host_->SetMaskKeyframe(id, host_->FrameTime(4), Rect(8, 4, 18, 14));
    // Frame 1 is a quarter of the way from key 0 to key 4, so the (8, 4) move has covered (2, 1):
    // corner (10, 10) is read as (12, 11).
    EXPECT_EQ(Points(Read(id, host_->FrameTime(1))), (Pts{{2, 1}, {12, 1}, {12, 11}, {2, 11}}));
    EXPECT_EQ(host_->Calls(Call::CheckoutPath).back().time, host_->FrameTime(1));
}

TEST_F(MaskOutlineTest, UnusableMasksGiveAnEmptyOutline) {
    // Each case: what is wrong, and whether the path was checked out (and so
    // must be checked back in).
    struct Row {
        const char* what;
        std::function<PF_PathID(Host&)> arrange;
        bool checkedOut;
    };
    const Row rows[] = {
        {"open mask", [](Host& h) { return h.AddMask("open", Rect(0, 0, 5, 5), false); }, true},
        {"two segments",
         [](Host& h) {
             return h.AddMask("two", hostsim::Vertices({{0, 0}, {5, 5}}));
         },
         true},
        {"fifth of eight vertices unreadable",
         [](Host& h) {
             // Four vertices are read before the fifth fails, so this row shows that a partly
             // filled outline is dropped rather than returned.
             h.InjectFault(Fault{.call = Call::PathVertexInfo, .nth = 5});
             return h.AddMask("eight", Star(8, 10, 10, 8, 3));
         },
         true},
        {"open flag unreadable",
         [](Host& h) {
             h.InjectFault(Fault{.call = Call::PathIsOpen});
             return h.AddMask("q", Rect(0, 0, 5, 5));
         },
         true},
        {"segment count unreadable",
         [](Host& h) {
             h.InjectFault(Fault{.call = Call::PathNumSegments});
             return h.AddMask("q", Rect(0, 0, 5, 5));
         },
         true},
        {"deleted mask",
         [](Host& h) {
             // The id was valid once but its mask is gone by the time of the read, and no check-in
             // may follow.
             const PF_PathID id = h.AddMask("gone", Rect(0, 0, 5, 5));
             h.DeleteMask(id);
             return id;
         },
         false},
        {"path query suite missing",
         [](Host& h) {
             h.RemoveSuite(kPFPathQuerySuite);
             return h.AddMask("q", Rect(0, 0, 5, 5));
         },
         false},
        {"path data suite missing",
         [](Host& h) {
             h.RemoveSuite(kPFPathDataSuite);
             return h.AddMask("q", Rect(0, 0, 5, 5));
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const PF_PathID id = row.arrange(*host_);
        // Arranging comes first and the log is cleared after it, so the check-in count below
        // belongs to this row's read alone.
        host_->ClearLog();
        EXPECT_TRUE(Read(id).empty());
        EXPECT_EQ(host_->CallCount(Call::CheckinPath), row.checkedOut ? 1 : 0);
        // All rows share one host. Faults and removed suites must be undone here, or they would
        // carry over into the next row.
        host_->ClearFaults();
        host_->RestoreSuites();
    }
}

TEST_F(MaskOutlineTest, NoMaskMakesNoHostCall) {
    host_->ClearLog();
    // Id 0 stands for no mask. It must be turned away before any suite is acquired, not merely
    // give an empty result.
    EXPECT_TRUE(Read(0).empty());
    EXPECT_EQ(host_->CallCount(Call::AcquireSuite), 0);
    EXPECT_EQ(host_->CallCount(Call::CheckoutPath), 0);
}

}  // namespace
}  // namespace frames
