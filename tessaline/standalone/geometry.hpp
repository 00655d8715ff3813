#pragma once
// Where the window first shows: as large as the design size fits the desktop's work area, never
// larger, centred in it.
#include <optional>
#include <utility>

namespace tessaline {

inline constexpr double kDesignWidth = 1600.0;
inline constexpr double kDesignHeight = 992.0;

// The work area (the desktop less its panels) in pixels, and its dots per inch.
struct WorkArea {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  double dpi = 96.0;
};

// The window's size in points and its top-left corner, when it has one of its own.
struct Placement {
  double width = kDesignWidth;
  double height = kDesignHeight;
  std::optional<std::pair<double, double>> position;
};

// The placement in `area` (none: the design size, no position). A DPI below 96 counts as 96;
// 16 points are left for the borders and 40 for the title bar; an area under 100 points either
// way after that gives the design size and no position.
Placement placement(const std::optional<WorkArea>& area);

// The primary monitor's work area (GLFW's, its content scale times 96 as the DPI); none
// without a monitor.
std::optional<WorkArea> monitor_work_area();

}  // namespace tessaline
