// Shared pieces of the editing tests: a host running a private copy of the
// module, snapshots of every parameter value, and the ledger check that
// follows each command.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "RegionMaps.h"
#include "hostsim/hostsim.h"
#include "params/RegionParamMap.h"

namespace editing {

using hostsim::Call;
using hostsim::CommandResult;
using hostsim::Host;
using hostsim::HostOptions;
using hostsim::ParamValue;

using testsupport::MapOf;

// A host with the module loaded from a private copy of its file, so that the
// module's AEGP id starts at 0 whatever other tests did, then set up and its
// parameters declared. Ledger imbalances are reported, not thrown.
std::unique_ptr<Host> MakeHost(HostOptions options = {});

// Every parameter's value at `time` (index 0, the layer, included as given).
std::vector<ParamValue> Snapshot(const Host& host, A_long time = 0);

// Every index outside `allowed` holds the same value in both snapshots.
void ExpectOnlyChanged(const std::vector<ParamValue>& before, const std::vector<ParamValue>& after,
                       const std::set<PF_ParamIndex>& allowed);

// The command left the ledger balanced, and so did everything before it.
void ExpectBalanced(const Host& host, const CommandResult& r);

// The greyed bit last pushed for parameter `i` through PF_UpdateParamUI.
bool Disabled(const Host& host, PF_ParamIndex i);

// The scale controls the link rules out are greyed (Scale when unlinked,
// Scale X and Y when linked), the others not; ExpectHidden the same for the
// hidden flag set on their streams.
void ExpectGreyed(const Host& host, const corvane::RegionParamMap& m, bool linked);
void ExpectHidden(const Host& host, const corvane::RegionParamMap& m, bool linked);

}  // namespace editing
