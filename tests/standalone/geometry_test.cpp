// Where the window first shows, from a work area and its DPI.
#include <gtest/gtest.h>

#include "tessaline/standalone/geometry.hpp"

namespace {

using tessaline::Placement;
using tessaline::WorkArea;

// Sizes are in points, pixels * 96 / DPI, with a DPI below 96 taken as 96. From the area 16 points
// of width and 40 of height are kept free, and the window shrinks in proportion to fit the rest.
// An area too small, or none, gives the design size and no position.
TEST(Geometry, TheWindowFitsTheWorkAreaCentredAndNeverGrowsPastTheDesignSize) {
  struct Case {
    const char* what;
    std::optional<WorkArea> area;
    double width, height;
    std::optional<std::pair<double, double>> position;
  };
  // First case: (1920 - 16 - 1600) / 2 = 152 and (1040 - 40 - 992) / 2 = 4. At 144 DPI a height of
  // 209 pixels is 139.3 points, just under the 140 needed.
  const Case cases[] = {
      {"1920 x 1040 at 96 DPI: the design size", WorkArea{0, 0, 1920, 1040, 96.0}, 1600, 992, std::pair(152.0, 4.0)},
      {"measured from the work area's corner", WorkArea{100, 30, 1920, 1040, 96.0}, 1600, 992,
       std::pair(252.0, 34.0)},
      {"2560 x 1400 at 144 DPI", WorkArea{0, 0, 2560, 1400, 144.0}, 1600 * (2800.0 / 3.0 - 40.0) / 992.0,
       2800.0 / 3.0 - 40.0, std::pair((2560 / 1.5 - 16.0 - 1600 * (2800.0 / 3.0 - 40.0) / 992.0) / 2.0, 0.0)},
      {"72 DPI counts as 96", WorkArea{0, 0, 1920, 1040, 72.0}, 1600, 992, std::pair(152.0, 4.0)},
      {"116 x 140 points: just large enough", WorkArea{0, 0, 116, 140, 96.0}, 1600.0 / 16.0, 992.0 / 16.0,
       std::pair(0.0, (100.0 - 62.0) / 2.0)},
      {"narrower than 116 points", WorkArea{0, 0, 115, 1040, 96.0}, 1600, 992, std::nullopt},
      {"lower than 140 points after scaling", WorkArea{0, 0, 1920, 209, 144.0}, 1600, 992, std::nullopt},
      {"no work area", std::nullopt, 1600, 992, std::nullopt},
  };
  for (const Case& c : cases) {
    const Placement p = tessaline::placement(c.area);
    EXPECT_NEAR(p.width, c.width, 1e-9) << c.what;
    EXPECT_NEAR(p.height, c.height, 1e-9) << c.what;
    ASSERT_EQ(p.position.has_value(), c.position.has_value()) << c.what;
    if (!c.position) continue;
    EXPECT_NEAR(p.position->first, c.position->first, 1e-9) << c.what;
    EXPECT_NEAR(p.position->second, c.position->second, 1e-9) << c.what;
  }
  // Repeats the 144 DPI case with plain numbers, as a check on the formulas in the table.
  const Placement hi = tessaline::placement(WorkArea{0, 0, 2560, 1400, 144.0});
  EXPECT_NEAR(hi.width, 1440.9, 0.05);
  EXPECT_NEAR(hi.height, 893.3, 0.05);
}

}  // namespace
