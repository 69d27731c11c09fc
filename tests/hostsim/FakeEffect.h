// A small effect written against the host interface, so hostsim's services
// can be exercised without the real module.
#pragma once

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

}  // namespace fake
