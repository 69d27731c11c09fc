// The values of the effect's "Composite Mode" and "Quality" popups, numbered
// from 1 in menu order as the host reports them.
#pragma once

namespace corvane {

inline constexpr int kOverOriginal = 1;
inline constexpr int kCutOriginalRegion = 2;
inline constexpr int kRegionsOnly = 3;

inline constexpr int kDraftQuality = 1;   // nearest stored pixel
inline constexpr int kNormalQuality = 2;  // bilinear
inline constexpr int kHighQuality = 3;    // bilinear, as Normal

}  // namespace corvane
