/*
 * Remembers the preset last opened and works out its neighbours, caching the list and the arrows'
 * answers so that frequent calls seldom read the folder. check_steps runs order and then step in
 * both directions.
 */
#include "tessaline/live/preset_shown.hpp"

#include <system_error>
#include <utility>

#include "tessaline/live/preset_files.hpp"

namespace tessaline::live {

std::optional<std::string_view> PresetShown::id_while_shown(std::string_view shown_name) const {
  if (!last_ || last_->second != shown_name) return std::nullopt;
  return last_->first;
}

void PresetShown::opened(std::string id, std::string name) { last_.emplace(std::move(id), std::move(name)); }

std::vector<PresetEntry> PresetShown::order(const std::filesystem::path& home) const {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Taken before the listing, so that a change made during it is not stored as already seen.
  const auto changed = fs::last_write_time(presets_folder(home), ec);
  auto& cache = order_cache_;
  if (!ec && cache.settled && changed == cache.changed) return cache.order;
  const auto read_at = fs::file_time_type::clock::now();
  cache.order = preset_entries(home);
  cache.changed = changed;
  // A folder changed 0.4 s before the reading stays unsettled and is listed again next time; one
  // changed 5 s before is settled.
  cache.settled = !ec && read_at - changed > std::chrono::seconds(1);
  return cache.order;
}

std::optional<std::string> PresetShown::step(std::span<const PresetEntry> order, bool forward,
                                             std::string_view shown_name) const {
  return preset_step(order, forward, last_, shown_name);
}

void PresetShown::check_steps(Instant now, const std::filesystem::path& home, std::string_view shown_name) {
  // Checked at 10.0 s, the same name is still fresh at 10.6 s but not at 11.0 s; a time before the
  // last check counts as fresh.
  const bool fresh = steps_checked_at_ && shown_name == steps_checked_for_ &&
                     !(now >= *steps_checked_at_ && now - *steps_checked_at_ >= std::chrono::seconds(1));
  if (fresh) return;
  const auto list = order(home);
  has_previous_ = step(list, false, shown_name).has_value();
  has_next_ = step(list, true, shown_name).has_value();
  steps_checked_for_ = shown_name;
  steps_checked_at_ = now;
}

}  // namespace tessaline::live
