/*
 * Keeps a static table of file names that a signal handler can unlink using only atomics and
 * system calls. A slot goes from free to filling to held and back to free: GuardedName moves it
 * along, and remove_guarded_names acts on held slots only.
 */
#include "tessaline/files/guarded_names.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include <unistd.h>

namespace tessaline {
namespace {

constexpr std::size_t kSlots = 32;

enum State : int { kFree = 0, kFilling = 1, kHeld = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  char name[PATH_MAX] = {};
};

std::array<Slot, kSlots> g_slots;
// Set by the removal: a name filled in after it began could be read half written.
std::atomic<bool> g_removing{false};

}  // namespace

GuardedName::GuardedName(const std::filesystem::path& file) {
  const std::string& text = file.native();
  if (text.empty() || text.size() >= PATH_MAX) return;
  for (std::size_t i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!g_slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    // Checked after the slot is claimed, not before: otherwise a removal could begin in between
    // and, having seen the slot held by its last owner, read the name while the copy below
    // overwrites it.
    if (g_removing.load()) {
      g_slots[i].state.store(kFree);
      return;
    }
    std::memcpy(g_slots[i].name, text.c_str(), text.size() + 1);
    g_slots[i].state.store(kHeld);
    slot_ = static_cast<int>(i);
    return;
  }
}

GuardedName::GuardedName(GuardedName&& other) noexcept : slot_(std::exchange(other.slot_, -1)) {}

GuardedName& GuardedName::operator=(GuardedName&& other) noexcept {
  if (this != &other) {
    release();
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

void GuardedName::release() noexcept {
  if (slot_ < 0) return;
  g_slots[static_cast<std::size_t>(slot_)].state.store(kFree);
  slot_ = -1;
}

void remove_guarded_names() noexcept {
  g_removing.store(true);
  // The code that the signal interrupted may be about to read errno.
  const int saved = errno;
  for (Slot& s : g_slots) {
    if (s.state.load() == kHeld) ::unlink(s.name);
  }
  errno = saved;
}

}  // namespace tessaline
