#include "tessaline/cli/render_guard.hpp"

#include <atomic>
#include <utility>
#include <unistd.h>

#include "tessaline/files/part_file.hpp"

namespace tessaline::cli {
namespace {

// A file-size limit (SIGXFSZ) ends a write as surely as the others end the run.
constexpr int kSignals[RenderGuard::kGuarded] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

// Read by the handler: set before the handlers go in, cleared after they come out.
constexpr std::size_t kMostParts = 4;
const char* g_parts[kMostParts] = {};
std::atomic<std::size_t> g_count{0};

extern "C" void on_signal(int sig) {
  const std::size_t n = g_count.load();
  for (std::size_t i = 0; i < n; ++i) ::unlink(g_parts[i]);
  std::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

RenderGuard::RenderGuard(std::span<const std::filesystem::path> paths) {
  // The handler holds pointers into these texts: never moved by a reallocation.
  parts_.reserve(kMostParts);
  for (const auto& p : paths) add(part_path(p).string());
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

void RenderGuard::guard_file(const std::filesystem::path& file) { add(file.string()); }

void RenderGuard::add(std::string name) {
  if (parts_.size() >= kMostParts) return;
  parts_.push_back(std::move(name));
  // The name is in place before the handler may read it.
  g_parts[parts_.size() - 1] = parts_.back().c_str();
  g_count.store(parts_.size());
}

RenderGuard::~RenderGuard() {
  for (std::size_t i = 0; i < kGuarded; ++i) ::sigaction(kSignals[i], &old_[i], nullptr);
  g_count.store(0);
}

}  // namespace tessaline::cli
