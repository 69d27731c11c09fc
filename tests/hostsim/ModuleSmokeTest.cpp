// Loads the built module the way the host does and sets it up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "hostsim/hostsim.h"

namespace {

TEST(ModuleSmoke, LoadsSetsUpAndDeclaresEveryParameter) {
    hostsim::Host host;
    host.Load();
    EXPECT_FALSE(host.ModulePath().empty());

    // The description is read before any command is sent; the callback must be called exactly
    // once.
    const auto d = host.Describe();
    EXPECT_EQ(d.calls, 1);
    EXPECT_TRUE(d.opaqueMatched);
    EXPECT_EQ(d.entryPoint, "EffectMain");

    const auto g = host.GlobalSetup();
    EXPECT_EQ(g.err, PF_Err_NONE);
    EXPECT_NE(g.out.my_version, 0u);

    const auto p = host.ParamsSetup();
    EXPECT_EQ(p.err, PF_Err_NONE);
    // The count includes the input layer at index 0, so 162 parameters follow it. Adding or
    // removing a parameter changes both expectations.
    EXPECT_EQ(p.out.num_params, 163);
    EXPECT_EQ(host.NumParams(), 163);
    EXPECT_EQ(host.Def(0).param_type, PF_Param_LAYER);
    EXPECT_TRUE(host.LedgerBalanced()) << host.LedgerReport();
}

TEST(ModuleSmoke, MissingModuleIsAClearError) {
    hostsim::Host host;
    EXPECT_THROW(host.Load("/nonexistent/Corvane.so"), hostsim::HostError);
}

#if !defined(_WIN32)
// Left out on Windows because setenv and unsetenv are POSIX calls.
TEST(ModuleSmoke, EnvironmentOverridesTheBuiltInPathAndAnExplicitPathWins) {
    hostsim::Host plain;
    plain.Load();
    const std::string built = plain.ModulePath();

    const char* before = std::getenv("CORVANE_MODULE");
    // Copied because setenv may invalidate the text getenv returned; afterwards the pointer only
    // tells whether the variable was set.
    const std::string saved = before ? before : "";
    setenv("CORVANE_MODULE", "/nonexistent/Other.so", 1);
    EXPECT_EQ(hostsim::DefaultModulePath(), "/nonexistent/Other.so");
    hostsim::Host fromEnv;
    try {
        fromEnv.Load();
        // A non-fatal failure, so the test still reaches the code that restores the environment.
        ADD_FAILURE() << "loaded a module that does not exist";
    } catch (const hostsim::HostError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/Other.so"), std::string::npos);
    }
    hostsim::Host explicitPath;
    // The variable still names the missing module here, so a successful load shows that the
    // argument wins.
    explicitPath.Load(built);
    EXPECT_EQ(explicitPath.ModulePath(), built);
    if (before) {
        setenv("CORVANE_MODULE", saved.c_str(), 1);
    } else {
        unsetenv("CORVANE_MODULE");
    }
}
#endif

}  // namespace
