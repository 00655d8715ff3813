#include "tessaline/live/midi_choices.hpp"

#include <system_error>

namespace tessaline::live::midi_choices {

namespace fs = std::filesystem;

void walk(const fs::path& folder, Found& found, int depth) {
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code kind;
    // The entry's own type, a link not followed: a link to a folder could lead round in circles.
    const fs::file_status own = entry.symlink_status(kind);
    if (!kind && fs::is_directory(own)) {
      if (depth != 3) walk(entry.path(), found, depth + 1);
      continue;
    }
    if (entry.path().extension() != ".mid") continue;
    std::error_code time;
    fs::file_time_type changed = entry.last_write_time(time);
    if (time) changed = fs::file_time_type::min();
    found.emplace_back(changed, entry.path());
  }
}

}  // namespace tessaline::live::midi_choices
