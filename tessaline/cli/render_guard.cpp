#include "tessaline/cli/render_guard.hpp"

#include <utility>
#include <unistd.h>

#include "tessaline/files/part_file.hpp"

namespace tessaline::cli {
namespace {

// A file-size limit (SIGXFSZ) ends a write as surely as the others end the run.
constexpr int kSignals[RenderGuard::kGuarded] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

constexpr std::size_t kMostParts = 4;

extern "C" void on_signal(int sig) {
  remove_guarded_names();
  std::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

RenderGuard::RenderGuard(std::span<const std::filesystem::path> paths) {
  for (const auto& p : paths) add(part_path(p));
  struct sigaction sa{};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (std::size_t i = 0; i < kGuarded; ++i) {
    ::sigaction(kSignals[i], nullptr, &old_[i]);
    // A signal ignored by whoever started us stays ignored (nohup; a write past a file-size limit
    // then fails with EFBIG and is reported like any failed write).
    if (old_[i].sa_handler != SIG_IGN) ::sigaction(kSignals[i], &sa, nullptr);
  }
}

void RenderGuard::guard_file(const std::filesystem::path& file) { add(file); }

void RenderGuard::add(const std::filesystem::path& name) {
  if (parts_.size() >= kMostParts) return;
  parts_.emplace_back(name);
}

RenderGuard::~RenderGuard() {
  for (std::size_t i = 0; i < kGuarded; ++i) ::sigaction(kSignals[i], &old_[i], nullptr);
}

}  // namespace tessaline::cli
