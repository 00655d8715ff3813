// The settings writes are queued to one writer thread so that no control waits on a synced write
// of the settings file.
#include "tessaline/live/session.hpp"

#include <utility>

#include "tessaline/live/settings.hpp"

namespace tessaline::live {

Session::Session(const Capabilities& capabilities, std::filesystem::path home,
                 std::optional<std::filesystem::path> settings)
    : capabilities_(capabilities),
      home_(std::move(home)),
      recordings_folder_(home_.empty() ? std::filesystem::path("recordings") : home_ / "recordings"),
      settings_(std::move(settings)) {}

void Session::keep(std::string key, std::string value) {
  // The writer takes its own copy of the path, so once forget_settings_file has run this returns
  // early while the writer still finishes its queue.
  if (!settings_) return;
  if (!settings_writer_) settings_writer_ = std::make_unique<SettingsWriter>(*settings_);
  settings_writer_->keep(std::move(key), std::move(value));
}

std::optional<std::string> Session::kept(std::string_view key) const {
  if (!settings_) return std::nullopt;
  if (settings_writer_) {
    // Asked before the file: a value leaves the writer only after its write attempt ends, so
    // reading the file first could miss one written in between.
    if (auto text = settings_writer_->pending(key)) return text;
  }
  return setting(*settings_, key);
}

std::vector<KeptNote> Session::take_settings_notes() {
  if (!settings_writer_) return {};
  return settings_writer_->take_notes();
}

bool Session::wait_written(std::chrono::milliseconds limit) {
  // Asks the writer, not settings_, so values queued before the settings file was forgotten are
  // still waited for.
  return !settings_writer_ || settings_writer_->wait_written(limit);
}

}  // namespace tessaline::live
