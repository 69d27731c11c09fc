// What the effect says about itself. The property-list resource, the
// description callback and global setup all take their facts from here.
#pragma once

#include <cstdint>

namespace corvane::info {

inline constexpr const char* kName = "Corvane";
inline constexpr const char* kMatchName = "Ostrel Corvane";
inline constexpr const char* kCategory = "Ostrel";
inline constexpr const char* kEntryPoint = "EffectMain";
inline constexpr const char* kDescription = "Mask-based motion pinning for After Effects.";
inline constexpr const char* kSupportUrl = "https://www.ostrel.com/corvane/support";

inline constexpr int kMajorVersion = 1;
inline constexpr int kMinorVersion = 0;
inline constexpr int kBugVersion = 0;
inline constexpr int kStageRelease = 3;
inline constexpr int kBuildVersion = 32;

// Packed as the host packs an effect version: major << 19 | minor << 15 |
// bug << 11 | stage << 9 | build.
inline constexpr uint32_t PackVersion(int major, int minor, int bug, int stage, int build) {
    return (static_cast<uint32_t>(major) << 19) | (static_cast<uint32_t>(minor) << 15) |
           (static_cast<uint32_t>(bug) << 11) | (static_cast<uint32_t>(stage) << 9) |
           static_cast<uint32_t>(build);
}
inline constexpr uint32_t kVersion =
    PackVersion(kMajorVersion, kMinorVersion, kBugVersion, kStageRelease, kBuildVersion);
static_assert(kVersion == 0x00080620);

// Global flags: deep colour aware, send update-params-UI. Not pixel
// independent: a moved, scaled or turned region samples pixels away from the
// one it draws, so the host must not fill the other field's lines with
// garbage during field rendering (which it may do for an effect that claims
// that flag).
inline constexpr uint32_t kOutFlags = (1u << 25) | (1u << 26);
// Smart render, float colour aware, depends on unreferenced masks, threaded rendering.
inline constexpr uint32_t kOutFlags2 = (1u << 10) | (1u << 12) | (1u << 19) | (1u << 27);
static_assert(kOutFlags == 0x06000000);
static_assert(kOutFlags2 == 0x08081400);

inline constexpr uint32_t kKindEffect = 0x65464B54;  // 'eFKT'
inline constexpr int kPiPLResourceId = 16000;

}  // namespace corvane::info
