// The host's interface, as the effect sees it. A normal build takes our own
// declarations from sdk/; a build configured with CORVANE_HOST_SDK_DIR takes
// the vendor's kit instead. Everything below that include is ours: the effect
// names nothing that only one of the two provides.
#pragma once

#if defined(CORVANE_HOST_SDK)
#include "AE_Effect.h"
#include "AE_EffectCB.h"
#include "AE_EffectCBSuites.h"
#include "AE_EffectPixelFormat.h"
#include "AE_EffectSuites.h"
#include "AE_GeneralPlug.h"
#include "AE_PluginData.h"
#include "SPBasic.h"
#else
#include "pf_effect.h"
#endif

#if defined(_WIN32)
#define CORVANE_EXPORT __declspec(dllexport)
#else
#define CORVANE_EXPORT __attribute__((visibility("default")))
#endif

// The application ID under which Premiere Pro hosts the effect: 'PrMr'.
inline constexpr A_long kPremiereProApplId = 0x50724D72;

// A parameter definition without flags.
inline constexpr PF_ParamFlags kNoParamFlags = 0;

// The reserved information the effect hands the host's description callback.
inline constexpr A_long kPluginDataReservedInfo = 8;
