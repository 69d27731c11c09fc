// Shared pieces of the frame tests: a host with the module loaded and its
// parameters declared, region controls set in one call, outlines, and the two
// render paths returning their output frames.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RegionMaps.h"
#include "hostsim/hostsim.h"

namespace frames {

using hostsim::Depth;
using hostsim::Frame;
using hostsim::Host;
using hostsim::ParamValue;

enum class Path { kLegacy, kSmart };
const char* PathName(Path path);
inline constexpr Path kBothPaths[] = {Path::kLegacy, Path::kSmart};
inline constexpr Depth kAllDepths[] = {Depth::k8, Depth::k16, Depth::kFloat};
std::string DepthName(Depth depth);

// One region's controls; fields left alone keep the declared defaults.
struct RegionControls {
    int region = 1;  // 1 .. 8
    PF_PathID mask = 0;
    bool enabled = true;
    double positionX = 0, positionY = 0;
    double anchorX = 0, anchorY = 0;
    bool link = true;
    double scale = 100, scaleX = 100, scaleY = 100;  // percent
    double rotation = 0;                             // degrees
    double opacity = 100;                            // percent
};

using testsupport::MapOf;
void SetRegion(Host& host, const RegionControls& c);
void SetModes(Host& host, int compositeMode, int quality);

// A host with the real module loaded, set up, its parameters declared and
// every region disabled (the declared default enables them all). Ledger
// imbalances are reported, not thrown: every command sent on it must be
// followed by a balance check (ExpectSucceeded, RenderOn, FramesTest's
// TearDown or LedgerBalanced()).
std::unique_ptr<Host> MakeHost(hostsim::HostOptions options = {});

// EXPECT helper: the command returned no error and left the ledger balanced.
void ExpectSucceeded(const hostsim::CommandResult& r);

// Outlines in layer pixels.
std::vector<PF_PathVertex> Rect(double left, double top, double right, double bottom);
// A star of n vertices alternating between two radii.
std::vector<PF_PathVertex> Star(int n, double cx, double cy, double r1, double r2,
                                double phase = 0.0);
// n vertices of a circle, clockwise on screen from angle `start` (radians).
std::vector<PF_PathVertex> Circle(int n, double cx, double cy, double r, double start = 0.0);

// An opaque picture: each pixel its own colour, so any misplaced pixel shows.
Frame OpaqueLayer(A_long width, A_long height, Depth depth);

// The output frame before rendering: filled with a colour no render produces,
// so pixels that were not written stand out.
Frame StaleOutput(A_long width, A_long height, Depth depth, A_long padBytes = 0,
                  bool bottomUp = false);

// Renders the frame at `time` on one path into a copy of `output`; the
// command (both commands on the smart path) must succeed with a balanced
// ledger.
Frame RenderOn(Host& host, Path path, A_long time, const Frame& output);

// EXPECT helper: equal pixels, and the first difference when not.
::testing::AssertionResult SamePixels(const Frame& actual, const Frame& expected);

// A fixture whose host is checked to balance when the test ends.
class FramesTest : public ::testing::Test {
  protected:
    void SetUp() override { host_ = MakeHost(); }
    void TearDown() override {
        if (host_) {
            EXPECT_TRUE(host_->LedgerBalanced()) << host_->LedgerReport();
        }
    }
    Host& host() { return *host_; }
    std::unique_ptr<Host> host_;
};

}  // namespace frames
