// Several frames rendered at once, each on its own thread with its own output,
// on both render paths.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "FakeEffect.h"

namespace {

TEST(Threads, ConcurrentRendersSeeTheirOwnFrameAndBalance) {
    // A LedgerError thrown on a worker thread would end the program: imbalances
    // are reported instead, and checked once the threads are done.
    hostsim::HostOptions options;
    options.throwOnImbalance = false;
    hostsim::Host host(options);
    fake::SetUp(host);
    host.SetLayer(hostsim::Frame(16, 8, hostsim::Depth::kFloat));
    host.SetKeyframe(fake::kAmount, host.FrameTime(0), hostsim::ParamValue::Float(0));
    host.SetKeyframe(fake::kAmount, host.FrameTime(40), hostsim::ParamValue::Float(80));

    constexpr int kFrames = 24;
    std::vector<hostsim::Frame> outs(kFrames, hostsim::Frame(16, 8, hostsim::Depth::kFloat));
    std::vector<PF_Err> errs(kFrames, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int f = t; f < kFrames; f += 4) {
                const A_long time = host.FrameTime(f);
                errs[f] = (f % 2) ? host.Render(time, outs[f]).err
                                  : host.SmartRenderPair(time, outs[f]).render.err;
            }
        });
    }
    for (auto& th : threads) th.join();

    for (int f = 0; f < kFrames; ++f) {
        EXPECT_EQ(errs[f], PF_Err_NONE) << "frame " << f;
        const double want = fake::ChannelFor(2.0 * f, hostsim::Depth::kFloat);
        EXPECT_EQ(outs[f].Get(15, 7).a, want) << "frame " << f;
    }
    EXPECT_TRUE(host.LedgerBalanced()) << host.LedgerReport();
    const auto c = host.Ledger();
    EXPECT_EQ(c.handlesNew, kFrames / 2);
    EXPECT_EQ(c.handlesAlive, 0);
    EXPECT_EQ(c.suitesAcquired, c.suitesReleased);
}

}  // namespace
