// Suite access and the entry-point guard, against fake host records.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "host/EntryGuard.h"
#include "host/Suites.h"
#include "hostsim/host_values.h"

namespace corvane {
namespace {

// A basic suite that hands out one fake suite by name, counting what it does.
struct FakeBasic {
    // State is static because the suite callbacks are plain function pointers with no object
    // behind them. It therefore outlives a test, and Reset has to clear it.
    static inline int acquires = 0;
    static inline int releases = 0;
    static inline std::string releasedName;
    static inline A_long releasedVersion = 0;
    static inline SPErr acquireErr = 0;
    static inline bool giveNull = false;
    // Only its address matters: tests compare it with the pointer they receive.
    static inline const int suiteObject = 0;

    static SPErr Acquire(const char*, A_long, const void** suite) {
        ++acquires;
        *suite = giveNull ? nullptr : &suiteObject;
        // The pointer has been written even when an error goes back, so code that looked at the
        // pointer alone would accept a refused suite.
        return acquireErr;
    }
    static SPErr Release(const char* name, A_long version) {
        ++releases;
        releasedName = name;
        releasedVersion = version;
        return 0;
    }
    static void Reset() {
        acquires = releases = 0;
        releasedName.clear();
        releasedVersion = 0;
        acquireErr = 0;
        giveNull = false;
    }
};

// The host's formatter, counted so a test can tell it was the one used.
int g_hostSprintfCalls = 0;
// Writes at most 256 bytes including the terminator, so the caller's buffer must be that large.
// The result is the length the full text would have had, even if it was cut.
int HostSprintf(A_char* buffer, const A_char* format, ...) {
    ++g_hostSprintfCalls;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, 256, format, args);
    va_end(args);
    return n;
}

// Holds the host records that the suite helpers read: in_data leads to the basic suite and to the
// formatter. A test breaks one link by nulling it.
class Suites : public testing::Test {
  protected:
    // Also called by hand between the cases of a table test, so it must rebuild everything a case
    // may have changed.
    void SetUp() override {
        FakeBasic::Reset();
        g_hostSprintfCalls = 0;
        in = PF_InData{};
        out = PF_OutData{};
        basic.AcquireSuite = &FakeBasic::Acquire;
        basic.ReleaseSuite = &FakeBasic::Release;
        utils.ansi.sprintf = &HostSprintf;
        in.pica_basicP = &basic;
        in.utils = &utils;
        // Starts with one flag set, which shows whether a failure adds its flag or overwrites what
        // was there.
        out.out_flags = hostsim::values::kOutFlagPixIndependent;
    }
    SPBasicSuite basic{};
    PF_UtilCallbacks utils{};
    PF_InData in{};
    PF_OutData out{};
};

TEST_F(Suites, AcquireHandsOutTheSuiteAndLeavesOutDataAlone) {
    const void* suite = nullptr;
    EXPECT_EQ(AEFX_AcquireSuite(&in, &out, "X Suite", 3, &suite), PF_Err_NONE);
    EXPECT_EQ(suite, &FakeBasic::suiteObject);
    EXPECT_EQ(out.out_flags, hostsim::values::kOutFlagPixIndependent);
    EXPECT_STREQ(out.return_msg, "");

    EXPECT_EQ(AEFX_ReleaseSuite(&in, &out, "X Suite", 3), PF_Err_NONE);
    EXPECT_EQ(FakeBasic::releasedName, "X Suite");
    EXPECT_EQ(FakeBasic::releasedVersion, 3);
}

// Each case breaks a different step on the way to a suite, yet all must end in the same error,
// message and flags.
TEST_F(Suites, FailedAcquisitionPostsTheMessage) {
    struct Case {
        const char* what;
        bool inData, basicSuite, hostFormatter;
        SPErr hostErr;
        bool hostGivesNull;
    };
    const Case cases[] = {
        {"host refuses the suite", true, true, true, 7, false},
        {"host returns no suite", true, true, true, 0, true},
        {"no basic suite", true, false, true, 0, false},
        {"no host formatter", true, true, false, 0, true},
        {"no in_data at all", false, true, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the previous case, whose null pointers and added error flag would otherwise carry
        // over.
        SetUp();
        FakeBasic::acquireErr = c.hostErr;
        FakeBasic::giveNull = c.hostGivesNull;
        if (!c.basicSuite) in.pica_basicP = nullptr;
        if (!c.hostFormatter) in.utils = nullptr;
        // Starts non-null so that the null check below proves the call cleared it. In the refused
        // case the fake host hands out a real pointer along with error 7, and that must not get
        // through either.
        const void* suite = &basic;  // must come back null
        EXPECT_EQ(AEFX_AcquireSuite(c.inData ? &in : nullptr, &out, "X Suite", 1, &suite),
                  hostsim::values::kErrBadCallbackParam);
        EXPECT_EQ(suite, nullptr);
        EXPECT_EQ(out.out_flags, hostsim::values::kOutFlagPixIndependent |
                                     hostsim::values::kOutFlagDisplayErrorMessage);
        EXPECT_STREQ(out.return_msg, "Not able to acquire AEFX Suite.");
        // The formatter is reached through in_data, so it can run only when both in_data and utils
        // are there. The message must be the same without it.
        EXPECT_EQ(g_hostSprintfCalls, c.inData && c.hostFormatter ? 1 : 0);
        EXPECT_EQ(FakeBasic::releases, 0);
    }
}

// With no out_data there is nowhere to put a message, so the formatter must not be called at all.
TEST_F(Suites, WithoutOutDataOnlyTheErrorComesBack) {
    FakeBasic::giveNull = true;
    const void* suite = nullptr;
    EXPECT_EQ(AEFX_AcquireSuite(&in, nullptr, "X Suite", 1, &suite),
              hostsim::values::kErrBadCallbackParam);
    in.pica_basicP = nullptr;
    EXPECT_EQ(AEFX_ReleaseSuite(&in, nullptr, "X Suite", 1), hostsim::values::kErrBadCallbackParam);
    EXPECT_EQ(g_hostSprintfCalls, 0);
}

TEST_F(Suites, ReleaseWithoutBasicSuitePostsTheReleaseMessage) {
    in.pica_basicP = nullptr;
    EXPECT_EQ(AEFX_ReleaseSuite(&in, &out, "X Suite", 1), hostsim::values::kErrBadCallbackParam);
    EXPECT_EQ(out.out_flags, hostsim::values::kOutFlagPixIndependent |
                                 hostsim::values::kOutFlagDisplayErrorMessage);
    EXPECT_STREQ(out.return_msg, "Not able to release AEFX Suite.");
    EXPECT_EQ(FakeBasic::releases, 0);
}

TEST_F(Suites, ScopedSuiteReleasesOnceOrThrowsTheMissingSuite) {
    {
        // The braces matter: the release happens when s goes out of scope, so the count is still 0
        // inside and 1 after them.
        ScopedSuite<int> s(&in, &out, "X Suite", 2);
        ASSERT_TRUE(s);
        EXPECT_EQ(s.error(), PF_Err_NONE);
        EXPECT_EQ(FakeBasic::releases, 0);
    }
    EXPECT_EQ(FakeBasic::releases, 1);

    FakeBasic::giveNull = true;
    try {
        // The extra argument asks for a throw when the suite is missing. The constructor doesn't
        // complete, so no destructor runs and the release count stays at 1 from the block above.
        ScopedSuite<int> s(&in, &out, "X Suite", 2, true);
        ADD_FAILURE() << "no throw";
    } catch (int err) {
        EXPECT_EQ(err, hostsim::values::kErrMissingSuite);
    }
    EXPECT_EQ(FakeBasic::releases, 1);
    EXPECT_STREQ(out.return_msg, "Not able to acquire AEFX Suite.");
    EXPECT_TRUE(out.out_flags & hostsim::values::kOutFlagDisplayErrorMessage);
}

TEST(EntryGuard, OnlyAnErrorCodeComesOut) {
    // Checked at compile time: a guard that could let an exception through would not build here.
    static_assert(noexcept(CallGuarded([] { return PF_Err_NONE; })));
    EXPECT_EQ(CallGuarded([] { return PF_Err(6); }), 6);
    // The casts make the thrown type exactly int, because a handler for int does not catch an
    // enum. Thrown ints come back unchanged, negative ones included.
    EXPECT_EQ(CallGuarded([]() -> PF_Err { throw int(hostsim::values::kErrMissingSuite); }), 13);
    EXPECT_EQ(CallGuarded([]() -> PF_Err { throw int(-3); }), -3);
    EXPECT_EQ(CallGuarded([]() -> PF_Err { throw std::bad_alloc(); }),
              hostsim::values::kErrOutOfMemory);
    // Derives from std::bad_alloc, so it must be reported as out of memory and not as a general
    // exception.
    EXPECT_EQ(CallGuarded([]() -> PF_Err { throw std::bad_array_new_length(); }),
              hostsim::values::kErrOutOfMemory);
    EXPECT_EQ(CallGuarded([]() -> PF_Err { throw std::runtime_error("x"); }),
              PF_Err_INTERNAL_STRUCT_DAMAGED);
    // A double matches neither an int handler nor a std::exception one, so this needs the guard's
    // catch-all.
    EXPECT_EQ(CallGuarded([]() -> PF_Err { throw 2.5; }), PF_Err_INTERNAL_STRUCT_DAMAGED);
}

}  // namespace
}  // namespace corvane
