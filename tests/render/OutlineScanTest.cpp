// The row scan against the plain inside test: every pixel the scan draws as
// part of a run has its centre inside the outline, every pixel it neither
// draws nor hands back for the exact test has its centre outside, and no
// pixel comes up twice.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "model/Polygon.h"
#include "render/OutlineScan.h"

namespace corvane {
namespace {

struct ScanCase {
    const char* what;
    Polygon outline;
};

// Vertices fall from 3 pixels outside the frame at the left and top to just under 3 outside at the
// right and bottom, so edges can cross the frame border. With onGrid a coordinate is floored and
// may then be moved by 0.5: 12.7 becomes 12 or 12.5, which puts vertices exactly on pixel edges
// and centres, where ties have to be decided.
Polygon RandomCloud(std::mt19937_64& rng, int n, int w, int h, bool onGrid) {
    Polygon p;
    for (int i = 0; i < n; ++i) {
        double x = -3 + double(rng() % 1000) * (w + 6) / 1000.0;
        double y = -3 + double(rng() % 1000) * (h + 6) / 1000.0;
        if (onGrid) {
            x = std::floor(x) + (rng() % 2 ? 0.5 : 0.0);
            y = std::floor(y) + (rng() % 2 ? 0.5 : 0.0);
        }
        p.push_back({x, y});
    }
    return p;
}

void CheckScan(const Polygon& outline, double margin, int w, int h, const std::string& what) {
    std::vector<int> seen(std::size_t(w) * h, 0);  // 0 untouched, 1 run, 2 exact test
    ScanScratch scratch(outline.size());
    ScanOutline(
        outline, margin, PixelRange{0, h}, PixelRange{0, w}, scratch,
        [&](A_long y, A_long begin, A_long end) {
            for (A_long x = begin; x < end; ++x) {
                // The index is not checked, so the scan must stay within the two ranges it was
                // given. A failed ASSERT returns from this lambda only; the scan itself carries
                // on.
                ASSERT_EQ(seen[std::size_t(y) * w + x], 0) << what << " (" << x << ", " << y << ")";
                seen[std::size_t(y) * w + x] = 1;
            }
        },
        [&](A_long y, A_long x) {
            ASSERT_EQ(seen[std::size_t(y) * w + x], 0) << what << " (" << x << ", " << y << ")";
            seen[std::size_t(y) * w + x] = 2;
        });
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int s = seen[std::size_t(y) * w + x];
            // A pixel handed back makes no claim either way, so only drawn and untouched pixels
            // are compared with the inside test.
            if (s == 2) continue;
            ASSERT_EQ(s == 1, PointInPolygon(outline, x + 0.5, y + 0.5))
                << what << ": pixel (" << x << ", " << y << ") " << (s == 1 ? "drawn" : "left out");
        }
    }
}

TEST(OutlineScan, RunsAgreeWithTheInsideTest) {
    const int w = 61, h = 37;
    std::vector<ScanCase> cases = {
        {"rectangle on pixel edges", {{3, 4}, {50, 4}, {50, 30}, {3, 30}}},
        {"rectangle on pixel centres", {{3.5, 4.5}, {50.5, 4.5}, {50.5, 30.5}, {3.5, 30.5}}},
        {"near-horizontal band", {{-2, 10.5}, {70, 10.5 + 1e-9}, {70, 12.5}, {-2, 12.5 - 1e-12}}},
        {"sliver under a pixel high", {{0, 20.2}, {60, 20.4}, {60, 20.6}}},
        {"bow tie", {{5, 5}, {55, 30}, {55, 5}, {5, 30}}},
        {"repeated vertices", {{5, 5}, {5, 5}, {40, 8}, {40, 8}, {20, 33}}},
        {"outside the frame", {{-40, -40}, {-10, -40}, {-10, -10}}},
    };
    // Seeds are fixed so the outlines repeat from run to run. Odd seeds snap to the half-pixel
    // grid and even ones do not; the vertex count runs from 3 to 42.
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        std::mt19937_64 rng(seed);
        cases.push_back({"random outline", RandomCloud(rng, 3 + int(rng() % 40), w, h, seed % 2)});
    }
    for (const ScanCase& c : cases) {
        for (double margin : {1e-9, 0.25}) {
            SCOPED_TRACE(testing::Message() << c.what << ", margin " << margin);
            CheckScan(c.outline, margin, w, h, c.what);
        }
    }
}

}  // namespace
}  // namespace corvane
