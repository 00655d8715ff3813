#pragma once
// The Help box's table as the window draws it: three columns a row, the plug-in's editor without
// the rows about what only the stand-alone program does.
#include <string>
#include <string_view>
#include <vector>

namespace tessaline::live {

struct HelpRow3 {
  std::string_view key;
  std::string does;  // the "~" row names the sliders that take a curve
  std::string_view where;
};

// The 38 rows in order; `host` leaves out the 13 of the stand-alone program (25 are left).
std::vector<HelpRow3> help_rows(bool host);

}  // namespace tessaline::live
