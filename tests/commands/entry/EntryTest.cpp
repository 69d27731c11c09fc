// The module's two entry points and its property list, through the real module
// loaded by hostsim. The AEGP plug-in id lives in the loaded module, so tests
// that depend on its first value load a private copy of the module.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PrivateModule.h"
#include "hostsim/hostsim.h"

namespace {

using hostsim::Call;
using hostsim::CommandResult;
using hostsim::Host;
using testsupport::PrivateModule;

// Sends commands to the effect module from a simulated host and compares the answers with fixed
// values, then parses the built property list byte by byte against what the module reports at run
// time. Registration state outlives a single command, so the order of setups matters: the tests
// that count registrations start from a module that has not registered yet. Errors, output flags,
// messages and the log of host calls are the evidence, and most commands are also checked for
// giving back what they took. The byte helpers in the second half build expected data and walk the
// file in step with it.
constexpr A_u_long kVersion = 0x00080620;
constexpr A_long kOutFlags = hostsim::values::kGlobalOutFlags;
constexpr A_long kOutFlags2 = hostsim::values::kGlobalOutFlags2;
constexpr A_long kDisplayErrorMessage = hostsim::values::kOutFlagDisplayErrorMessage;
constexpr const char* kAcquireFailed = "Not able to acquire AEFX Suite.";

void ExpectBalanced(const CommandResult& r) {
    EXPECT_TRUE(r.balanced) << r.ledger;
}

class Entry : public testing::Test {
  protected:
    // The option is set before loading, so an imbalance shows up as a failed expectation with its
    // ledger text instead of an exception that ends the test.
    void SetUp() override {
        host.Options().throwOnImbalance = false;  // reported by the checks instead
        host.Load(module.path());
    }
    // Runs while host is still alive and covers the whole test, where ExpectBalanced looks at one
    // command's result.
    void TearDown() override { EXPECT_TRUE(host.LedgerBalanced()) << host.LedgerReport(); }
    long Registrations() const { return host.CallCount(Call::RegisterWithAEGP); }

    PrivateModule module;  // before host: the file outlives the loaded module
    Host host;
};

TEST_F(Entry, OtherCommandsReturnNoneAndTouchNothing) {
    ExpectBalanced(host.GlobalSetup());
    ExpectBalanced(host.ParamsSetup());
    const PF_Cmd cmds[] = {PF_Cmd_GLOBAL_SETDOWN,
                           PF_Cmd_SEQUENCE_SETUP,
                           PF_Cmd_UNUSED_0,
                           PF_Cmd_SEQUENCE_SETDOWN,
                           PF_Cmd_FRAME_SETUP,
                           PF_Cmd_EVENT,
                           PF_Cmd_AUDIO_RENDER,
                           25,
                           100};
    for (PF_Cmd cmd : cmds) {
        SCOPED_TRACE("cmd " + std::to_string(cmd));
        // Drops the calls logged by the two setups and by the previous command, so the empty-log
        // check below speaks for this command alone.
        host.ClearLog();
        const CommandResult r = host.Command(cmd);
        ExpectBalanced(r);
        EXPECT_EQ(r.err, PF_Err_NONE);
        EXPECT_FALSE(r.outTouched);
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty log.
        EXPECT_TRUE(host.Calls().empty()) << hostsim::CallName(host.Calls().front().call);
    }
}

TEST_F(Entry, AboutTextIsExact) {
    const CommandResult r = host.About();
    ExpectBalanced(r);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.Message(), "Corvane v1.0\rMask-based motion pinning for After Effects.");
    EXPECT_EQ(r.out.out_flags, 0);
}

TEST_F(Entry, GlobalSetupReportsAndRegistersOnce) {
    const CommandResult first = host.GlobalSetup();
    ExpectBalanced(first);
    EXPECT_EQ(first.err, PF_Err_NONE);
    EXPECT_EQ(first.out.my_version, kVersion);
    EXPECT_EQ(first.out.out_flags, kOutFlags);
    EXPECT_EQ(first.out.out_flags2, kOutFlags2);
    const auto regs = host.Calls(Call::RegisterWithAEGP);
    // An assertion rather than an expectation, because regs[0] is read next.
    ASSERT_EQ(regs.size(), 1u);
    EXPECT_EQ(regs[0].text, "Corvane");
    const auto suites = host.Calls(Call::AcquireSuite);
    ASSERT_EQ(suites.size(), 1u);
    EXPECT_EQ(suites[0].text, "AEGP Utility Suite");
    EXPECT_EQ(suites[0].number, 13);
    EXPECT_EQ(first.out.global_data, nullptr);

    // Registered: later setups report the same and leave the AEGP layer alone.
    for (int i = 0; i < 2; ++i) {
        const CommandResult again = host.GlobalSetup();
        ExpectBalanced(again);
        EXPECT_EQ(again.err, PF_Err_NONE);
        EXPECT_EQ(again.out.my_version, kVersion);
        EXPECT_EQ(again.out.out_flags, kOutFlags);
        EXPECT_EQ(again.out.out_flags2, kOutFlags2);
    }
    // The log is not cleared in this test, so the count spans all three setups: one registration
    // from the first, none from the two repeats.
    EXPECT_EQ(Registrations(), 1);
    EXPECT_EQ(host.CallCount(Call::AcquireSuite), 1);
}

// A setup that leaves the module without an id still reports version and flags,
// and the next setup tries again.
TEST(EntryRetry, SetupWithoutAnIdIsRetried) {
    // Holds one way to leave the module without an id. err is what the failing setup must return,
    // and message says whether it must also post the acquire text and raise the display flag.
    struct Case {
        const char* what;
        void (*breakHost)(Host&);
        PF_Err err;
        bool message;
    };
    // The cases differ in what the host sees: a missing suite gives an error with a message, a
    // refused registration passes its error on without one, and id 0 gives no error at all yet
    // still has to be retried.
    const Case cases[] = {
        {"utility suite missing", [](Host& h) { h.RemoveSuite("AEGP Utility Suite"); },
         hostsim::values::kErrBadCallbackParam, true},
        {"no basic suite", [](Host& h) { h.Options().basicSuite = false; },
         hostsim::values::kErrBadCallbackParam, true},
        {"registration refused",
         [](Host& h) {
             h.InjectFault({Call::RegisterWithAEGP, 1, false, -1, 0, A_Err_GENERIC});
         },
         A_Err_GENERIC, false},
        {"registration gives id 0", [](Host& h) { h.Options().aegpPluginId = 0; }, PF_Err_NONE,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case; a shared module would keep the id won by the previous case's
        // retry and skip the registration under test. Declared before host so that host is
        // destroyed first.
        PrivateModule module;
        Host host;
        host.Options().throwOnImbalance = false;
        host.Load(module.path());
        // Comes after loading and before the first setup, so the setup command is the one that
        // meets the broken host.
        c.breakHost(host);

        const CommandResult failed = host.GlobalSetup();
        ExpectBalanced(failed);
        EXPECT_EQ(failed.err, c.err);
        EXPECT_EQ(failed.out.my_version, kVersion);
        // The parentheses are needed because | binds tighter than ?:. With a message the value is
        // kOutFlags plus the display bit, otherwise kOutFlags alone.
        EXPECT_EQ(failed.out.out_flags, kOutFlags | (c.message ? kDisplayErrorMessage : 0));
        EXPECT_EQ(failed.out.out_flags2, kOutFlags2);
        EXPECT_EQ(failed.Message(), c.message ? kAcquireFailed : "");

        // Undoes all four kinds of breakage whichever one this case used. The new id must not be
        // 0, which the last case shows does not count as registered.
        host.RestoreSuites();
        host.ClearFaults();
        host.Options().basicSuite = true;
        host.Options().aegpPluginId = 77;
        // How many registrations were already attempted depends on where the case failed, so the
        // retry is measured against this count and not a fixed number.
        const long before = host.CallCount(Call::RegisterWithAEGP);
        const CommandResult retried = host.GlobalSetup();
        ExpectBalanced(retried);
        EXPECT_EQ(retried.err, PF_Err_NONE);
        EXPECT_EQ(retried.out.out_flags, kOutFlags);
        EXPECT_EQ(host.CallCount(Call::RegisterWithAEGP), before + 1);

        ExpectBalanced(host.GlobalSetup());
        EXPECT_EQ(host.CallCount(Call::RegisterWithAEGP), before + 1);  // now it sticks
    }
}

// The smart-render handlers throw a missing handle suite as an integer; it must
// come out of the entry point as that command's error, message posted.
TEST_F(Entry, ThrownMissingSuiteIsTheCommandsError) {
    ExpectBalanced(host.GlobalSetup());
    ExpectBalanced(host.ParamsSetup());
    host.SetLayer(hostsim::Frame(8, 8, hostsim::Depth::k8));
    // Removed only after both setups have succeeded, so the error can come from the pre-render
    // alone.
    host.RemoveSuite("PF Handle Suite");
    hostsim::PreRender pre = host.SmartPreRender(0);
    ExpectBalanced(pre.result);
    EXPECT_EQ(pre.result.err, hostsim::values::kErrMissingSuite);
    EXPECT_TRUE(pre.result.out.out_flags & kDisplayErrorMessage);
    EXPECT_EQ(pre.result.Message(), kAcquireFailed);
}

TEST_F(Entry, DescriptionCallbackGetsTheTenArgumentsAndItsResultComesBack) {
    // Success, a host error and a negative value: the entry point must hand back whatever the
    // callback returned, not just zero or nonzero.
    for (PF_Err cbResult :
         std::initializer_list<PF_Err>{PF_Err_NONE, hostsim::values::kErrOutOfMemory, -1}) {
        SCOPED_TRACE("callback returns " + std::to_string(cbResult));
        const hostsim::Description d = host.Describe(cbResult);
        EXPECT_EQ(d.err, cbResult);
        EXPECT_EQ(d.calls, 1);
        EXPECT_TRUE(d.opaqueMatched);
        EXPECT_EQ(d.name, "Corvane");
        EXPECT_EQ(d.matchName, "Ostrel Corvane");
        EXPECT_EQ(d.category, "Ostrel");
        EXPECT_EQ(d.entryPoint, "EffectMain");
        // The first character sits in the highest byte, so the property list, stored low byte
        // first, holds the same number as "TKFe".
        EXPECT_EQ(d.kind, 0x65464B54);  // 'eFKT'
        // This and the subversion are the pair that the eSVR property stores as 13, 0, 28, 0.
        EXPECT_EQ(d.version, 13);
        EXPECT_EQ(d.subversion, 28);
        EXPECT_EQ(d.reservedInfo, 8);
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        EXPECT_EQ(d.supportUrl.rfind("https://", 0), 0u) << d.supportUrl;
    }
}

TEST(Exports, ModuleExportsExactlyTheTwoEntryPoints) {
#if defined(_WIN32)
    GTEST_SKIP() << "reads the ELF export table; tests/windows/check_pe.py reads the PE one";
#else
    // Standard error is merged into the output so that a failing nm explains itself in the message
    // of the exit status check below.
    const std::string cmd = "nm -D --defined-only '" + hostsim::DefaultModulePath() + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    // A line longer than the buffer arrives in pieces, which the loop appends in order, so text
    // still holds it whole.
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) text += buf;
    ASSERT_EQ(pclose(p), 0) << text;

    std::set<std::string> functions, others;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string addr, type, name;
        // A line such as "0000000000001139 T EffectMain" splits into address, type and name. A
        // line with fewer fields is reported and skipped, so the remaining symbols are still
        // sorted.
        if (!(fields >> addr >> type >> name)) {
            ADD_FAILURE() << "unexpected nm line: " << line;
            continue;
        }
        (type == "T" ? functions : others).insert(name);
    }
    EXPECT_EQ(functions, (std::set<std::string>{"EffectMain", "PluginDataEntryFunction2"}));
    // Catches exported data and weak symbols, which nm marks with letters other than T. The set is
    // dereferenced only on failure, when it has an element.
    EXPECT_TRUE(others.empty()) << *others.begin();
#endif
}

// ---------------------------------------------------------------------------
// The property list bytes. The layout: a 16-bit 1, a 32-bit list version 0, a
// 32-bit count, then per property vendor, key, id 0, length and data padded to
// four bytes; little endian, four-character codes as numbers (bytes reversed).

using Bytes = std::vector<unsigned char>;

Bytes Str(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Adds nothing when the size is already a multiple of four: 7 bytes become 8, and 8 stay 8.
Bytes Pad4(Bytes b) {
    while (b.size() % 4) b.push_back(0);
    return b;
}
// A length byte, the text, then padding: "Corvane" gives 1 + 7 = 8 bytes, "Ostrel Corvane" 1 + 14
// = 15, padded to 16. The cast keeps only the low eight bits, so the text must not exceed 255
// characters.
Bytes Pascal(const std::string& s) {
    return Pad4(Cat({static_cast<unsigned char>(s.size())}, Str(s)));
}

// length and data.size() may differ: eINF stores length 2 but is followed by four bytes.
struct PiPLProperty {
    const char* key;  // as written, first character first
    uint32_t length;  // the stored data length
    Bytes data;       // the bytes up to the next multiple of four
};

// A file that cannot be opened gives an empty result, which the caller has to check for.
Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Keeps a reference, so the bytes must outlive the reader. at is the next unread position; a Take
// that would pass the end changes neither it nor out.
struct Reader {
    const Bytes& b;
    size_t at = 0;
    bool Take(size_t n, Bytes& out) {
        if (at + n > b.size()) return false;
        out.assign(b.begin() + at, b.begin() + at + n);
        at += n;
        return true;
    }
};

// The bytes 20 06 08 00 (hex) give 0x00080620. The top byte is widened before its shift so that a
// value of 0x80 or more does not land in the sign bit of an int. There is no range check: four
// bytes from at must exist.
uint32_t Get32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

TEST(PiPL, BytesFollowTheLayoutAndAgreeWithGlobalSetup) {
    Host host;
    host.Options().throwOnImbalance = false;
    host.Load();
    const CommandResult setup = host.GlobalSetup();
    ExpectBalanced(setup);
    // Taken from the running module, so the expected eURL entry follows the address the module
    // itself reports.
    const std::string url = host.Describe().supportUrl;

    // The order is part of the check, since the loop reads the file in step with this list. Its 13
    // entries must match the count in the file's head.
    const std::vector<PiPLProperty> expected = {
        {"kind", 4, Str("TKFe")},
        {"name", 8, Pascal("Corvane")},
        {"catg", 8, Pascal("Ostrel")},
        {"8664", 12, Pad4(Str(std::string("EffectMain") + '\0'))},
        {"ePVR", 4, {2, 0, 0, 0}},
        {"eSVR", 4, {13, 0, 28, 0}},
        {"eVER", 4, {0x20, 0x06, 0x08, 0x00}},
        {"eINF", 2, {0, 0, 0, 0}},
        {"eGLO", 4, {0x00, 0x00, 0x00, 0x06}},
        {"eGL2", 4, {0x00, 0x14, 0x08, 0x08}},
        {"eMNA", 16, Pascal("Ostrel Corvane")},
        {"aeFL", 4, {0, 0, 0, 0}},
        {"eURL", static_cast<uint32_t>(Pascal(url).size()), Pascal(url)},
    };

    const Bytes file = ReadFile(CORVANE_PIPL_BIN);
    ASSERT_FALSE(file.empty()) << CORVANE_PIPL_BIN;
    Reader r{file};
    Bytes head;
    ASSERT_TRUE(r.Take(10, head));
    // Two bytes for the 1, four for the version 0 and four for the count, 13.
    EXPECT_EQ(head, (Bytes{1, 0, 0, 0, 0, 0, 13, 0, 0, 0}));

    for (const PiPLProperty& p : expected) {
        SCOPED_TRACE(p.key);
        Bytes header, data;
        // Vendor at 0, key at 4, id at 8 and length at 12. Failing here stops the test, because
        // later reads would be out of step.
        ASSERT_TRUE(r.Take(16, header));
        const std::string key(p.key);
        EXPECT_EQ(Bytes(header.begin(), header.begin() + 4), Str("MIB8"));
        // "kind" is stored as "dnik", hence the reversed iterators.
        EXPECT_EQ(Bytes(header.begin() + 4, header.begin() + 8), Str({key.rbegin(), key.rend()}));
        EXPECT_EQ(Get32(header, 8), 0u);  // property id
        ASSERT_EQ(Get32(header, 12), p.length);
        // Advances by the padded size and not the stored length, so the next header starts on a
        // four-byte boundary relative to this one.
        ASSERT_TRUE(r.Take(p.data.size(), data));
        EXPECT_EQ(data, p.data);

        // The flags and version the host reads here are those global setup reports.
        if (key == "eVER") {
            EXPECT_EQ(Get32(data, 0), setup.out.my_version);
        }
        if (key == "eGLO") {
            // The bytes 00 00 00 06 read as 0x06000000; the cast makes the signed flags comparable
            // with the unsigned result.
            EXPECT_EQ(Get32(data, 0), uint32_t(setup.out.out_flags));
        }
        if (key == "eGL2") {
            EXPECT_EQ(Get32(data, 0), uint32_t(setup.out.out_flags2));
        }
    }
    EXPECT_EQ(r.at, file.size()) << "bytes after the last property";
}

TEST(PiPL, ResourceScriptNamesTheBytesAsPIPL16000InUsEnglish) {
    std::ifstream f(CORVANE_PIPL_RC);
    ASSERT_TRUE(f) << CORVANE_PIPL_RC;
    const std::string rc((std::istreambuf_iterator<char>(f)), {});
    // The script must name the very path whose bytes the test above reads, with nothing before or
    // after these two lines.
    EXPECT_EQ(rc, std::string("LANGUAGE 9, 1\n16000 PIPL \"") + CORVANE_PIPL_BIN + "\"\n");
}

}  // namespace
