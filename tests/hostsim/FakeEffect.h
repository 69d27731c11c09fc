// A small effect written against the host interface, so hostsim's services
// can be exercised without the real module.
#pragma once

#include <functional>

#include "hostsim/hostsim.h"

namespace fake {

// Its parameters, in declaration order after the host's input layer.
enum : PF_ParamIndex {
    kLayer = 0,
    kGroup = 1,   // "Stuff"
    kAmount = 2,  // float slider "Amount"
    kToggle = 3,  // checkbox "Toggle"
    kChoice = 4,  // popup "Choice"
    kSpot = 5,    // point "Spot"
    kMask = 6,    // path "Mask"
    kGroupEnd = 7,
    kTwin = 8,  // float slider "Amount" again, outside the group
    kCount = 9,
};

// PARAMS_SETUP declares the list above. RENDER and the smart pair fill the
// output with the value of "Amount" at the frame's time (in every channel),
// reading it by checkout and balancing everything they take. The pre-render
// keeps the value in a handle it hands over with a deletion function.
// USER_CHANGED_PARAM writes Amount = 42 and flags it.
PF_Err Main(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef* params[], PF_LayerDef* output,
            void* extra);

// A host running this effect, parameters declared.
void SetUp(hostsim::Host& host);

// The channel value a pixel of a frame of this depth gets for an Amount.
double ChannelFor(double amount, hostsim::Depth depth);

// An effect's answer to one command, with that command's records.
using RawBody = std::function<PF_Err(PF_InData* in, PF_OutData* out)>;

// Makes `body` the host's effect and sends it one PF_Cmd_COMPLETELY_GENERAL,
// with `output` if given. The host keeps the effect after the command, so it
// keeps its own copy of the body.
hostsim::CommandResult RunRaw(hostsim::Host& host, RawBody body, hostsim::Frame* output = nullptr);

// A suite from the command's basic suite; null when refused.
template <typename Suite>
const Suite* Acquire(PF_InData* in, const char* name, A_long version) {
    const void* p = nullptr;
    in->pica_basicP->AcquireSuite(name, version, &p);
    return static_cast<const Suite*>(p);
}

}  // namespace fake
