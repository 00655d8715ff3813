#pragma once
// Cleans up after an interrupted render: while a guard lives, SIGINT, SIGTERM, SIGHUP and SIGXFSZ
// (those not ignored when it starts) first remove the part files (tessaline/files/part_file.hpp)
// that the file writers would be filling for the given paths, with every other guarded name
// (tessaline/files/guarded_names.hpp), then end the process as the signal would have. Completed
// files are never touched. A command that names its part files only once it is under way (the
// video) hands each to guard_file before making it.
// One guard at a time, on the main thread.
#include <csignal>
#include <filesystem>
#include <span>
#include <vector>

#include "tessaline/files/guarded_names.hpp"

namespace tessaline::cli {

class RenderGuard {
 public:
  static constexpr std::size_t kGuarded = 4;  // signals
  explicit RenderGuard(std::span<const std::filesystem::path> paths);
  ~RenderGuard();
  RenderGuard(const RenderGuard&) = delete;
  RenderGuard& operator=(const RenderGuard&) = delete;

  // `file` itself (not a part name made from it) is removed too when a signal ends the process.
  // Beyond the guard's room for four files, a file is not guarded.
  void guard_file(const std::filesystem::path& file);

 private:
  void add(const std::filesystem::path& name);

  std::vector<GuardedName> parts_;
  struct sigaction old_[kGuarded]{};
};

}  // namespace tessaline::cli
