#pragma once
// The names of files that a signal ending the process removes first: part files being filled,
// of which a signal handler can learn no other way. A fixed table of slots, one name each:
// taking a slot and giving it back never allocates, locks or waits, and the removal reads the
// table from a signal handler. Any thread.
#include <filesystem>
#include <mutex>
#include <vector>

namespace tessaline {

class GuardedName {
 public:
  GuardedName() = default;
  // A name too long for a slot, or a full table, is not guarded.
  explicit GuardedName(const std::filesystem::path& file);
  GuardedName(GuardedName&& other) noexcept;
  GuardedName& operator=(GuardedName&& other) noexcept;
  GuardedName(const GuardedName&) = delete;
  GuardedName& operator=(const GuardedName&) = delete;
  // The name is no longer removed.
  ~GuardedName() { release(); }
  void release() noexcept;

 private:
  int slot_ = -1;
};

// Several names guarded until it is dropped, added from any thread (the video's part files, named
// on the thread that makes them).
class GuardedNames {
 public:
  void add(const std::filesystem::path& file) {
    GuardedName name(file);
    std::lock_guard g(lock_);
    names_.push_back(std::move(name));
  }

 private:
  std::mutex lock_;
  std::vector<GuardedName> names_;
};

// Unlinks every guarded name; from here on no name is taken in. Async-signal-safe.
void remove_guarded_names() noexcept;

}  // namespace tessaline
