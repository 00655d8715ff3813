// The takes the App keeps: the audio take under way, the keyboard take and its playing, the
// screen key held and its releases.
#include "tessaline/live/takes.hpp"

#include <algorithm>

namespace tessaline::live {

void Takes::begin_audio(double rate) {
  // Emplacing over a take under way destroys its samples and events, so the new take starts empty.
  audio_.emplace();
  audio_->reserve_longest(rate);
}

void Takes::add_audio(std::span<const float> interleaved) {
  if (audio_) audio_->append(interleaved);
}

void Takes::add_event(const player::TimedEvent& event) {
  if (audio_) audio_->events.push_back(event);
}

std::optional<Take> Takes::end_audio() {
  // Moving out of an optional leaves it engaged; the exchange empties it, so collecting_audio
  // turns false.
  return std::exchange(audio_, std::nullopt);
}

void Takes::keep(player::KeyTakeSong take) {
  kept_ = std::make_shared<const player::KeyTakeSong>(std::move(take));
}

void Takes::play(player::TakeLinks links) {
  if (!kept_) return;
  links.take = kept_;
  links.loop = loops_;
  // The argument of emplace is evaluated before the old value goes, so without this reset the new
  // playing would start while the earlier one still exists.
  playing_.reset();
  playing_.emplace(player::play_take(std::move(links)));
}

void Takes::forget_played_out() {
  if (playing_ && playing_->done()) playing_.reset();
}

void Takes::strike_screen_key(std::uint8_t key) {
  // An entry left from an earlier release would still list the key as let go while it is held
  // again.
  std::erase_if(released_, [&](const auto& r) { return r.first == key; });
  screen_key_ = key;
}

void Takes::let_go_screen_key(std::uint64_t frame) {
  if (!screen_key_) return;
  released_.emplace_back(*screen_key_, frame);
  screen_key_.reset();
}

void Takes::forget_releases_heard(std::uint64_t frame) {
  // With releases at frames 1000 and 1500, a `frame` of 1000 drops the first and leaves the
  // second.
  std::erase_if(released_, [frame](const auto& r) { return r.second <= frame; });
}

}  // namespace tessaline::live
