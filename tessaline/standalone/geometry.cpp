/*
 * Works out the first size and place of the window from the monitor's work area, in points of 1/96
 * inch.
 */
#include "tessaline/standalone/geometry.hpp"

#include <algorithm>

#include <GLFW/glfw3.h>

namespace tessaline {

Placement placement(const std::optional<WorkArea>& area) {
  if (!area) return {};
  const double s = std::max(area->dpi, 96.0) / 96.0;
  const double a = area->width / s - 16.0;
  const double b = area->height / s - 40.0;
  // Written as a negation so that NaN also falls back to the design size.
  if (!(a >= 100.0 && b >= 100.0)) return {};
  // For 1920 x 1080 at 144 DPI, s is 1.5, a 1264 and b 680; f is 680 / 992, about 0.685, giving
  // about 1097 x 680 at (84, 0).
  const double f = std::min({a / kDesignWidth, b / kDesignHeight, 1.0});
  Placement p{.width = kDesignWidth * f, .height = kDesignHeight * f, .position = {}};
  p.position = std::pair((a - p.width) / 2.0 + area->left / s, (b - p.height) / 2.0 + area->top / s);
  return p;
}

std::optional<WorkArea> monitor_work_area() {
  if (glfwInit() != GLFW_TRUE) return std::nullopt;
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (monitor == nullptr) return std::nullopt;
  WorkArea area;
  glfwGetMonitorWorkarea(monitor, &area.left, &area.top, &area.width, &area.height);
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  float sx = 1.0f;
  float sy = 1.0f;
  glfwGetMonitorContentScale(monitor, &sx, &sy);
  area.dpi = static_cast<double>(sx) * 96.0;
  return area;
}

}  // namespace tessaline
