/*
 * Gives editing tests a host running its own copy of the module, with both setup commands already
 * sent and checked, plus the checks made around later commands. A test takes a Snapshot, sends a
 * command, takes a second Snapshot at the same time and passes both to ExpectOnlyChanged.
 * ExpectBalanced is used here after each setup command and suits any later one in the same way.
 */
#include "EditingHost.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace editing {

const corvane::RegionParamMap& MapOf(int region) {
    // Regions count from 1 and the table from 0, so region 1 reads entry 0.
    return corvane::kAllRegionMaps.at(region - 1);
}

std::unique_ptr<Host> MakeHost(HostOptions options) {
    namespace fs = std::filesystem;
    static std::atomic<int> serial{0};
    // Overrides the caller's choice, leaving imbalances to be reported by ExpectBalanced.
    options.throwOnImbalance = false;
    auto host = std::make_unique<Host>(options);

    // The loader shares one instance per file; a copy has its own globals.
    const fs::path original = hostsim::DefaultModulePath();
    // The process id keeps parallel test runs apart, and the serial keeps hosts within one process
    // apart.
    const fs::path copy =
        fs::temp_directory_path() / ("corvane_editing_" + std::to_string(::getpid()) + "_" +
                                     std::to_string(serial++) + original.extension().string());
    fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
    host->Load(copy.string());
    // Stays mapped while loaded. Windows refuses to remove a loaded module's
    // file, so there the copy stays behind in the temporary folder.
    std::error_code ignored;
    fs::remove(copy, ignored);

    const CommandResult setup = host->GlobalSetup();
    EXPECT_EQ(setup.err, PF_Err_NONE);
    ExpectBalanced(*host, setup);
    const CommandResult params = host->ParamsSetup();
    EXPECT_EQ(params.err, PF_Err_NONE);
    ExpectBalanced(*host, params);
    EXPECT_EQ(host->NumParams(), corvane::kNumParams);
    // Drops the setup calls, so a test's log holds only what its own commands did.
    host->ClearLog();
    return host;
}

std::vector<ParamValue> Snapshot(const Host& host, A_long time) {
    std::vector<ParamValue> values;
    for (PF_ParamIndex i = 0; i < host.NumParams(); ++i) values.push_back(host.ValueAt(i, time));
    return values;
}

void ExpectOnlyChanged(const std::vector<ParamValue>& before, const std::vector<ParamValue>& after,
                       const std::set<PF_ParamIndex>& allowed) {
    // The loop indexes both lists by the size of the first, so unequal sizes must stop here.
    ASSERT_EQ(before.size(), after.size());
    for (PF_ParamIndex i = 0; i < static_cast<PF_ParamIndex>(before.size()); ++i) {
        if (allowed.count(i)) continue;
        EXPECT_TRUE(before[i] == after[i]) << "parameter " << i << " changed";
    }
}

void ExpectBalanced(const Host& host, const CommandResult& r) {
    EXPECT_TRUE(r.balanced) << r.ledger;
    EXPECT_TRUE(host.LedgerBalanced()) << host.LedgerReport();
}

}  // namespace editing
