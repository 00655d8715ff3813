// The layer mix as an engine: routing events to the layers (channels, octave, delay), remembering
// pedals and levels for layers that come later, and the other engine operations summed over the
// layers and the ringing layers.
#include <algorithm>
#include <cmath>
#include <variant>

#include "tessaline-core/stream/layers/layer_mix.hpp"

namespace tessaline_core::stream::layers {

namespace {

// The note moved by the layer's octaves, or nothing when it leaves the keyboard.
std::optional<std::uint8_t> moved(std::uint8_t note, std::int8_t octave) noexcept {
  const int n = note + 12 * octave;
  if (n < kLowestNote || n > kHighestNote) return std::nullopt;
  return static_cast<std::uint8_t>(n);
}

}  // namespace

bool LayerMix::is_note_on(const midi::EventKind& kind) noexcept {
  const auto* on = std::get_if<midi::NoteOn>(&kind);
  return on != nullptr && on->velocity != 0;
}

void LayerMix::route(Feed& feed, std::size_t offset, const midi::EventKind& kind) {
  midi::EventKind ev = kind;
  if (auto* on = std::get_if<midi::NoteOn>(&ev)) {
    const auto note = moved(on->key, feed.settings.octave);
    if (!note) return;
    on->key = *note;
    if (on->velocity != 0) {
      feed.held.insert(*note);
    } else {
      feed.held.erase(*note);
    }
  } else if (auto* off = std::get_if<midi::NoteOff>(&ev)) {
    const auto note = moved(off->key, feed.settings.octave);
    if (!note) return;
    off->key = *note;
    feed.held.erase(*note);
  } else if (const auto* sustain = std::get_if<midi::Sustain>(&ev)) {
    feed.sustain = sustain->value >= 64;
  } else if (const auto* sostenuto = std::get_if<midi::Sostenuto>(&ev)) {
    feed.sostenuto = sostenuto->value >= 64;
  }
  const std::uint64_t d = delay_samples(feed.settings.delay);
  if (d == 0 && feed.delayed.empty()) {
    feed.engine->event(offset, ev);
  } else {
    // Behind anything still waiting, even without a delay now or after the delay was shortened:
    // an event never overtakes one queued before it (a release before its note would hang).
    std::uint64_t t = clock_ + offset + d;
    if (!feed.delayed.empty()) t = std::max(t, feed.delayed.back().time);
    feed.delayed.push_back(Timed{t, ev});
  }
}

void LayerMix::event_on(std::size_t offset, std::uint8_t channel, const midi::EventKind& kind) {
  const std::size_t c = channel & 15;
  switch (midi::tag(kind)) {
    case midi::EventTag::Sustain:
      pedals_[c][0] = Pedal{std::get<midi::Sustain>(kind).value, ++pedal_stamp_};
      break;
    case midi::EventTag::Sostenuto:
      pedals_[c][1] = Pedal{std::get<midi::Sostenuto>(kind).value, ++pedal_stamp_};
      break;
    case midi::EventTag::Soft:
      pedals_[c][2] = Pedal{std::get<midi::Soft>(kind).value, ++pedal_stamp_};
      break;
    case midi::EventTag::Level:
      // Reaches no engine: the layers ramp to it from the next block on.
      channel_levels_[c] = ChannelLevel{std::pow(10.0f, std::get<midi::Level>(kind).db / 20.0f), ++level_stamp_};
      return;
    default:
      break;
  }
  for (auto& layer : layers_) {
    if (layer && hears_channel(layer->feed.settings, channel)) route(layer->feed, offset, kind);
  }
  // New notes never reach ringing layers; everything else does, so that they release and pedal.
  if (is_note_on(kind)) return;
  for (auto& r : ringing()) {
    if (hears_channel(r.feed.settings, channel)) route(r.feed, offset, kind);
  }
}

void LayerMix::event(std::size_t offset, const midi::EventKind& kind) { event_on(offset, 0, kind); }

void LayerMix::process(std::span<float> left, std::span<float> right) { run(left, right, kBlock); }

void LayerMix::process_piece(std::span<float> left, std::span<float> right) {
  // Shorter right channels are taken as a shorter piece rather than written past.
  run(left, right, std::min({left.size(), right.size(), kBlock}));
}

bool LayerMix::pieces() const {
  pieces_ = true;
  // Parallel rendering only happens in pieces; start the workers now rather than in a block.
  if (!pool_chosen_) (void)LayerPool::shared();
  for (const auto& layer : layers_) {
    if (layer && !layer->feed.engine->pieces()) return false;
  }
  for (const auto& r : ringing()) {
    if (!r.feed.engine->pieces()) return false;
  }
  return true;
}

bool LayerMix::idle() const {
  for (const auto& layer : layers_) {
    if (layer && (!layer->feed.engine->idle() || !layer->feed.delayed.empty())) return false;
  }
  for (const auto& r : ringing()) {
    if (!r.feed.engine->idle()) return false;
  }
  for (const auto& hall : halls_) {
    if (hall && hall->room && hall->room->busy()) return false;
  }
  return true;
}

std::size_t LayerMix::active_voices() const {
  std::size_t n = 0;
  for (const auto& layer : layers_) {
    if (layer) n += layer->feed.engine->active_voices();
  }
  for (const auto& r : ringing()) n += r.feed.engine->active_voices();
  return n;
}

void LayerMix::prefetch(std::uint8_t key, std::uint8_t velocity) { prefetch_on(kEveryChannel, key, velocity); }

void LayerMix::prefetch_on(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) {
  for (auto& layer : layers_) {
    if (!layer || !hears_channel(layer->feed.settings, channel)) continue;
    if (const auto note = moved(key, layer->feed.settings.octave)) layer->feed.engine->prefetch(*note, velocity);
  }
}

void LayerMix::forget_announced() {
  for (auto& layer : layers_) {
    if (!layer) continue;
    std::erase_if(layer->feed.delayed, [](const Timed& t) { return is_note_on(t.kind); });
    layer->feed.engine->forget_announced();
  }
}

void LayerMix::make_late_notes_at_once(bool on) {
  late_at_once_ = on;
  for (auto& layer : layers_) {
    if (layer) layer->feed.engine->make_late_notes_at_once(on);
  }
}

std::size_t LayerMix::notes_ahead() const {
  std::size_t n = 0;
  for (const auto& layer : layers_) {
    if (layer) n += layer->feed.engine->notes_ahead();
  }
  return n;
}

Parts LayerMix::take_parts() {
  Parts parts;
  for (auto& layer : layers_) {
    if (layer) parts.add(layer->feed.engine->take_parts());
  }
  for (auto& r : ringing()) parts.add(r.feed.engine->take_parts());
  parts.room_ns += room_time_total_;
  room_time_total_ = 0;
  for (const auto& hall : halls_) {
    if (hall && hall->room && hall->room->busy()) parts.room_busy += 1;
  }
  return parts;
}

Parts LayerMix::last_piece() const {
  Parts parts;
  for (const auto& layer : layers_) {
    if (layer) parts.add(layer->feed.engine->last_piece());
  }
  for (const auto& r : ringing()) parts.add(r.feed.engine->last_piece());
  parts.room_ns += room_time_last_;
  return parts;
}

}  // namespace tessaline_core::stream::layers
