#pragma once
// The preset shown and the list previous and next walk: the identifier and name last opened or
// saved, the Preset list's order as last read, and whether the arrows have a preset to go to.
// The name shown is not kept here: it is the current slot's (App's preset_name), and the calls
// that need it are given it. Window's thread (the order reads the presets folder).
#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessaline/live/preset_list.hpp"

namespace tessaline::live {

class PresetShown {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  // The identifier and name of the preset last opened or saved; none when the sound shown came
  // from no listed preset (a start sound named on the command line, say).
  const std::optional<PresetEntry>& last() const { return last_; }
  // The identifier of `last` while its name is still `shown_name`: once the name shown differs
  // (another slot's sound, a preset of another name), the preset is known by that name alone.
  std::optional<std::string_view> id_while_shown(std::string_view shown_name) const;
  // A preset opened or saved under `id` and `name`.
  void opened(std::string id, std::string name);
  // No preset known by identifier: the one shown is found by its name alone.
  void forget() { last_.reset(); }

  // The Preset list's flat order for `home`, as preset_entries gives it. The tick and the
  // companion's choice each ask after every preset change and a folder of a thousand saved
  // presets takes milliseconds to list, so it is read again only when the folder may have changed.
  std::vector<PresetEntry> order(const std::filesystem::path& home) const;
  // The neighbour of the preset shown in `order`, as preset_step finds it.
  std::optional<std::string> step(std::span<const PresetEntry> order, bool forward, std::string_view shown_name) const;

  // Whether the previous and next arrows have a preset to go to, as last checked.
  bool has_previous() const { return has_previous_; }
  bool has_next() const { return has_next_; }
  // The arrows worked out again at once after a change of the name shown or a step, and once a
  // second otherwise, so that files changed behind the program's back show.
  void check_steps(Instant now, const std::filesystem::path& home, std::string_view shown_name);
  // The next check_steps works the arrows out whatever the time.
  void recheck_steps() { steps_checked_at_.reset(); }
  // When the arrows were last worked out and the name shown then; none before the first time and
  // after recheck_steps.
  const std::optional<Instant>& steps_checked_at() const { return steps_checked_at_; }
  const std::string& steps_checked_for() const { return steps_checked_for_; }

 private:
  std::optional<PresetEntry> last_;
  bool has_previous_ = false;
  bool has_next_ = true;
  std::optional<Instant> steps_checked_at_;
  std::string steps_checked_for_;
  // The order as last read, and the presets folder's change time it was read at: trusted only
  // once that time was more than a second old at the reading, so that a change within the file
  // system's timestamp step is never missed.
  struct OrderCache {
    std::filesystem::file_time_type changed{};
    bool settled = false;
    std::vector<PresetEntry> order;
  };
  mutable OrderCache order_cache_;
};

}  // namespace tessaline::live
