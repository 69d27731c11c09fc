// Several threads render regions at once from one shared source, each into
// its own destination, as the host does with frames. The results must equal
// the same renders done one after another.
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "TestFrames.h"
#include "render/RegionRenderer.h"
#include "render/loops/PixelKernels.h"

namespace corvane {
namespace {

using test::TestFrame;

template <typename Pixel>
void RenderJob(const TestFrame<Pixel>& src, int job, TestFrame<Pixel>& dst) {
    // The job number moves, turns and widens the star and changes the quality, so the jobs differ;
    // job 3 gets positionX 9.9, scaleX 1.3 and quality 1 + 3 % 3 = 1.
    RegionSettings s = NeutralRegionSettings();
    s.enabled = true;
    s.anchorX = 60;
    s.anchorY = 40;
    s.positionX = 3.3 * job;
    s.rotation = 0.2 * job;
    s.scaleX = 1.0 + 0.1 * job;
    s.scaleY = 0.9;
    s.opacity = 0.8;
    const Polygon star = test::Star(2 * (40 + job), 60, 40, 38, 15);  // 40 + job points
    // The cut comes before the render, since the other order could cut into what was just drawn.
    ClearRegionSourceArea<Pixel>(s, star, dst.def());
    RenderRegionWithPolygon<Pixel, typename PixelTraits<Pixel>::Channel>(src.def(), 2, 1 + job % 3,
                                                                         s, star, dst.def());
}

template <typename T>
class RenderThreads : public ::testing::Test {};
using PixelTypes = ::testing::Types<PF_Pixel, PF_Pixel16, PF_PixelFloat>;
TYPED_TEST_SUITE(RenderThreads, PixelTypes);

TYPED_TEST(RenderThreads, ConcurrentRendersEqualSequentialOnes) {
    using Pixel = TypeParam;
    constexpr int kJobs = 4;
    std::mt19937_64 rng(11);
    TestFrame<Pixel> src(121, 81);
    src.Randomise(rng);
    TestFrame<Pixel> start(121, 81);
    start.Randomise(rng);

    std::vector<TestFrame<Pixel>> sequential, concurrent;
    for (int j = 0; j < kJobs; ++j) {
        sequential.push_back(start.Clone());
        concurrent.push_back(start.Clone());
        RenderJob(src, j, sequential[j]);
    }
    std::vector<std::thread> threads;
    for (int j = 0; j < kJobs; ++j) {
        // j is captured by value because the loop changes it while threads run. The rest is shared
        // by reference: src and start are only read, and concurrent already has its full length,
        // so no push_back moves its elements while thread j writes element j.
        threads.emplace_back([&, j] {
            for (int repeat = 0; repeat < 3; ++repeat) {
                // A new clone for each repeat, because drawing over the previous result would
                // blend the star in twice.
                TestFrame<Pixel> scratch = start.Clone();
                RenderJob(src, j, scratch);
                if (repeat == 2) concurrent[j].CopyBytesFrom(scratch);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int j = 0; j < kJobs; ++j) {
        EXPECT_TRUE(concurrent[j].SameBytes(sequential[j]))
            << "job " << j << ": " << concurrent[j].FirstDifference(sequential[j]);
        // Without this check, renders that left the frame untouched would compare equal and pass.
        EXPECT_FALSE(concurrent[j].SameBytes(start)) << "job " << j << " drew nothing";
    }
}

}  // namespace
}  // namespace corvane
