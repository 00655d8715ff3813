// The App's settings writes, queued to one writer thread so that no control waits on a synced
// write of the settings file.
#include "tessaline/live/app.hpp"
#include "tessaline/live/settings.hpp"

namespace tessaline::live {

void App::keep(std::string key, std::string value) {
  if (!settings) return;
  if (!settings_writer) settings_writer = std::make_unique<SettingsWriter>(*settings);
  settings_writer->keep(std::move(key), std::move(value));
}

std::optional<std::string> App::kept(std::string_view key) const {
  if (!settings) return std::nullopt;
  if (settings_writer) {
    if (auto text = settings_writer->pending(key)) return text;
  }
  return setting(*settings, key);
}

void App::take_settings_notes() {
  if (!settings_writer) return;
  for (const KeptNote& note : settings_writer->take_notes()) {
    say(note.text);
    status_.keep_through_builds();  // a build landing meanwhile would clear it unread
  }
}

}  // namespace tessaline::live
