#pragma once
// Settings writes off the window's thread. A synced write of the settings file takes about 10 ms
// on a disk, a frame's worth each while the musician drags a touch point; here one thread writes
// the keys in the order they were first queued, each with the newest value queued for it, and
// dropping the writer writes what is still queued first.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tessaline/live/settings.hpp"

namespace tessaline::live {

class SettingsWriter {
 public:
  // Starts the thread; a failure to start throws (and ends the program).
  explicit SettingsWriter(std::filesystem::path path);
  ~SettingsWriter();
  SettingsWriter(const SettingsWriter&) = delete;
  SettingsWriter& operator=(const SettingsWriter&) = delete;

  // Queues `value` for `key` (keep_setting's), replacing a value still queued for it. Waits on no
  // write.
  void keep(std::string key, std::string value);
  // The newest value queued or being written for `key`: newer than the file's.
  std::optional<std::string> pending(std::string_view key) const;
  // Waits until everything queued is in the file, at most `limit`; false when it is not.
  bool wait_written(std::chrono::milliseconds limit);
  // What the writes since the last call had to say, for the status line: each start afresh of a
  // damaged file, and the first of a run of writes that could not keep their value.
  std::vector<KeptNote> take_notes();

 private:
  void run();

  std::filesystem::path path_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::pair<std::string, std::string>> queue_;
  std::optional<std::pair<std::string, std::string>> writing_;
  std::vector<KeptNote> notes_;
  bool unkept_told_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace tessaline::live
