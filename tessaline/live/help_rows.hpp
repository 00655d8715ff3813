#pragma once
// The Help box's table as the window draws it: three columns a row, the plug-in's editor without
// the rows about what only the stand-alone program does.
#include <string>
#include <string_view>
#include <vector>

#include "tessaline/live/app_config.hpp"

namespace tessaline::live {

struct HelpRow3 {
  std::string_view key;
  std::string does;  // the "~" row names the sliders that take a curve
  std::string_view where;
};

// The 38 rows in order but those of actions the front end cannot run (a host's: 25 are left).
std::vector<HelpRow3> help_rows(const Capabilities& can);

}  // namespace tessaline::live
