// What the settings writes had to say, onto the status line.
#include "tessaline/live/app.hpp"

namespace tessaline::live {

void App::take_settings_notes() {
  for (const KeptNote& note : session_.take_settings_notes()) {
    say(note.text);
    status_.keep_through_builds();  // a build landing meanwhile would clear it unread
  }
}

}  // namespace tessaline::live
