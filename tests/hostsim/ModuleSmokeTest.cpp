// Loads the built module the way the host does and sets it up.
#include <gtest/gtest.h>

#include "hostsim/hostsim.h"

namespace {

TEST(ModuleSmoke, LoadsSetsUpAndDeclaresEveryParameter) {
    hostsim::Host host;
    host.Load();
    EXPECT_FALSE(host.ModulePath().empty());

    const auto d = host.Describe();
    EXPECT_EQ(d.calls, 1);
    EXPECT_TRUE(d.opaqueMatched);
    EXPECT_EQ(d.entryPoint, "EffectMain");

    const auto g = host.GlobalSetup();
    EXPECT_EQ(g.err, PF_Err_NONE);
    EXPECT_NE(g.out.my_version, 0u);

    const auto p = host.ParamsSetup();
    EXPECT_EQ(p.err, PF_Err_NONE);
    EXPECT_EQ(p.out.num_params, 163);
    EXPECT_EQ(host.NumParams(), 163);
    EXPECT_EQ(host.Def(0).param_type, PF_Param_LAYER);
    EXPECT_TRUE(host.LedgerBalanced()) << host.LedgerReport();
}

TEST(ModuleSmoke, MissingModuleIsAClearError) {
    hostsim::Host host;
    EXPECT_THROW(host.Load("/nonexistent/Corvane.so"), hostsim::HostError);
}

}  // namespace
