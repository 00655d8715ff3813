#pragma once
// Where this run of the program stands: the front end's capabilities, the home and recordings
// folders, the settings file and its writer, the window's wake, the host's name and the version.
//
// Thread: the window's. The settings writer writes on a thread of its own; the window's wake is
// woken from any thread but the sound thread.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaline/live/app_config.hpp"
#include "tessaline/live/settings_writer.hpp"
#include "tessaline/live/window_wake.hpp"

namespace tessaline::live {

class Session {
 public:
  Session() = default;
  // Files, renders and takes go under `home` (empty: the working folder); the choices are kept in
  // `settings` (none: nowhere, as in a host).
  Session(const Capabilities& capabilities, std::filesystem::path home, std::optional<std::filesystem::path> settings);

  const Capabilities& capabilities() const { return capabilities_; }
  const std::filesystem::path& home() const { return home_; }
  // "recordings" under the home.
  const std::filesystem::path& recordings_folder() const { return recordings_folder_; }
  // The file the choices are kept in, or none.
  const std::optional<std::filesystem::path>& settings_file() const { return settings_; }
  // Woken by each request the OSC server queues, so that it is answered at once.
  const std::shared_ptr<WindowWake>& window_wake() const { return window_wake_; }
  // The host's name as the host gave it, or none.
  const std::optional<std::string>& host_name() const { return host_name_; }
  // The program's version text, "1.0.0 (build {short hash})", which its entry sets.
  const std::string& version() const { return version_; }

  void set_version(std::string version) { version_ = std::move(version); }
  void host_said(std::string name) { host_name_ = std::move(name); }
  // From now on the choices are kept nowhere (what is queued is still written).
  void forget_settings_file() { settings_.reset(); }

  // Keeps `value` under `key` in the settings file (none: nothing), written off the window's
  // thread: a synced write costs a frame or more.
  void keep(std::string key, std::string value);
  // The value under `key`: the newest kept one when it is not written yet, else the file's.
  std::optional<std::string> kept(std::string_view key) const;
  // What the settings writes had to say since the last call (a damaged file started afresh,
  // choices that are not being kept).
  std::vector<KeptNote> take_settings_notes();
  // Waits up to `limit` until everything kept so far is written; true at once when nothing was.
  bool wait_written(std::chrono::milliseconds limit);

 private:
  Capabilities capabilities_;
  std::filesystem::path home_;
  std::filesystem::path recordings_folder_ = "recordings";
  std::optional<std::filesystem::path> settings_;
  // Started by the first write.
  std::unique_ptr<SettingsWriter> settings_writer_;
  std::shared_ptr<WindowWake> window_wake_ = std::make_shared<WindowWake>();
  std::optional<std::string> host_name_;
  std::string version_ = "1.0.0 (build unknown)";
};

}  // namespace tessaline::live
