#pragma once
// Cleans up after an interrupted render: while a guard lives, SIGINT, SIGTERM, SIGHUP and SIGXFSZ
// (those not ignored when it starts) first remove the part files (tessaline/files/part_file.hpp)
// that the file writers would be filling for the given paths, then end the process as the signal
// would have. Completed files are never touched.
// One guard at a time, on the main thread.
#include <csignal>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tessaline::cli {

class RenderGuard {
 public:
  static constexpr std::size_t kGuarded = 4;  // signals
  explicit RenderGuard(std::span<const std::filesystem::path> paths);
  ~RenderGuard();
  RenderGuard(const RenderGuard&) = delete;
  RenderGuard& operator=(const RenderGuard&) = delete;

 private:
  std::vector<std::string> parts_;
  struct sigaction old_[kGuarded]{};
};

}  // namespace tessaline::cli
