// The host's constants as numbers, written from the host's documentation and
// not taken from the declarations the module compiles against: hostsim
// produces and interprets them with these, and the tests expect them, so a
// wrong value in those declarations shows as a failure instead of passing
// with the module.
#pragma once

#include <cstdint>

namespace hostsim::values {

// Out flags.
inline constexpr std::int32_t kOutFlagDisplayErrorMessage = 0x100;  // bit 8
inline constexpr std::int32_t kOutFlagPixIndependent = 0x400;       // bit 10
inline constexpr std::int32_t kOutFlagRefreshUi = 0x20000;          // bit 17
inline constexpr std::int32_t kOutFlagForceRerender = 0x400000;     // bit 22
inline constexpr std::int32_t kGlobalOutFlags = 0x06000000;
inline constexpr std::int32_t kGlobalOutFlags2 = 0x08081400;

// Parameter user-interface flags and change flags.
inline constexpr std::int32_t kPuiDisabled = 0x20;
inline constexpr std::int32_t kPuiInvisible = 0x200;
inline constexpr std::int32_t kChangedValue = 1;

// Dynamic stream flags.
inline constexpr std::int32_t kDynStreamHidden = 2;

// Errors.
inline constexpr std::int32_t kErrOutOfMemory = 4;
inline constexpr std::int32_t kErrBadCallbackParam = 516;
inline constexpr std::int32_t kErrMissingSuite = 13;

// Applications.
inline constexpr std::int32_t kPremiereProApplId = 0x50724D72;  // 'PrMr'

// Pixel formats: four characters, the first in the lowest byte.
inline constexpr std::int32_t kPixelFormatArgb32 = 0x62677261;   // "argb"
inline constexpr std::int32_t kPixelFormatArgb64 = 0x36316561;   // "ae16"
inline constexpr std::int32_t kPixelFormatArgb128 = 0x32336561;  // "ae32"
inline constexpr std::int32_t kPixelFormatInvalid = 0x66646162;  // "badf"

}  // namespace hostsim::values
