// The layer mix's control operations: placing, changing, moving, retiring and muting layers.
#include "tessaline-core/stream/layers/layer_mix.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tessaline-core/util/numeric.hpp"

namespace tessaline_core::stream::layers {

namespace {

// Room for the events a layer's delay holds back without growing (250 ms of a dense passage).
constexpr std::size_t kDelayedReserve = 512;

}  // namespace

LayerMix::LayerMix(double sample_rate) : sample_rate_(sample_rate) {
  taken_.reserve(kDelayedReserve);
  reserve_scratch();
}

LayerMix::~LayerMix() = default;

float LayerMix::band_level(const std::array<ChannelLevel, 16>& levels, std::uint16_t channels) noexcept {
  const ChannelLevel* best = nullptr;
  for (std::size_t c = 0; c < 16; ++c) {
    if (!((channels >> c) & 1)) continue;
    if (best == nullptr || levels[c].stamp >= best->stamp) best = &levels[c];
  }
  if (best == nullptr || best->stamp == 0) return 1.0f;
  return best->gain;
}

float LayerMix::target_gain(const LayerSettings& settings) const noexcept {
  return std::pow(10.0f, settings.level / 20.0f) * band_level(channel_levels_, settings.channels);
}

std::uint64_t LayerMix::delay_samples(float delay_ms) const noexcept {
  const double ms = std::isnan(delay_ms) ? 0.0 : std::clamp(static_cast<double>(delay_ms), 0.0, 250.0);
  return util::round_cast<std::uint64_t>(ms * 0.001 * sample_rate_);
}

std::size_t LayerMix::hall_count() const noexcept {
  return static_cast<std::size_t>(std::count_if(halls_.begin(), halls_.end(), [](const auto& h) { return h != nullptr; }));
}

// Every rendering scratch record sized for the engines and halls there are now, so that the next
// blocks only reuse them.
void LayerMix::reserve_scratch() {
  const std::size_t engines = kSlots + ringing_.size();
  users_.reserve(engines);
  own_jobs_.reserve(engines);
  spawned_jobs_.reserve(engines);
  while (pairs_.size() < engines) pairs_.push_back(Pair{std::vector<float>(kBlock, 0.0f), std::vector<float>(kBlock, 0.0f)});
  hall_users_.reserve(halls_.size());
  hall_shared_.reserve(halls_.size());
}

void LayerMix::release_all(Feed& feed) {
  for (std::uint8_t note = kLowestNote; note <= kHighestNote; ++note) feed.engine->event(0, midi::NoteOff{note});
  feed.engine->event(0, midi::Sustain{0});
  feed.engine->event(0, midi::Sostenuto{0});
  feed.engine->event(0, midi::Soft{0});
  feed.held.reset();
  feed.sustain = false;
  feed.sostenuto = false;
  feed.delayed.clear();
}

void LayerMix::set(std::size_t slot, std::unique_ptr<Engine> engine, LayerSettings settings) {
  if (slot >= kSlots) return;
  if (!engine) {
    retire(slot, false);
    return;
  }
  if (pieces_) (void)engine->pieces();
  const bool was_silenced = layers_[slot] && layers_[slot]->silenced;
  const std::optional<std::size_t> old_room = layers_[slot] ? layers_[slot]->own_room : std::nullopt;
  retire(slot, false);

  Layer layer;
  if (auto handover = engine->take_room()) {
    layer.output_gain = handover->gain;
    if (old_room && hall_exists(*old_room) && halls_[*old_room]->key == handover->label) {
      // Same room: the running room and its tail carry on; the new one is dropped.
      layer.own_room = old_room;
    } else {
      auto hall = std::make_unique<Hall>(Hall{std::move(handover->label), std::vector<float>(kBlock, 0.0f),
                                              std::vector<float>(kBlock, 0.0f), std::move(handover->room),
                                              handover->gain});
      auto free = std::find_if(halls_.begin(), halls_.end(), [](const auto& h) { return h == nullptr; });
      if (free != halls_.end()) {
        *free = std::move(hall);
        layer.own_room = static_cast<std::size_t>(free - halls_.begin());
      } else {
        halls_.push_back(std::move(hall));
        layer.own_room = halls_.size() - 1;
      }
    }
  }

  // Pedals already down on the layer's channels reach the new engine at once.
  std::array<bool, 3> down{};
  for (std::size_t p = 0; p < 3; ++p) {
    const Pedal* best = nullptr;
    for (std::size_t c = 0; c < 16; ++c) {
      if (!((settings.channels >> c) & 1)) continue;
      if (best == nullptr || pedals_[c][p].stamp >= best->stamp) best = &pedals_[c][p];
    }
    if (best == nullptr || best->value == 0 || best->stamp == 0) continue;
    const std::uint8_t v = best->value;
    if (p == 0) engine->event(0, midi::Sustain{v});
    if (p == 1) engine->event(0, midi::Sostenuto{v});
    if (p == 2) engine->event(0, midi::Soft{v});
    down[p] = v >= 64;
  }
  layer.feed.sustain = down[0];
  layer.feed.sostenuto = down[1];

  layer.feed.engine = std::move(engine);
  layer.feed.settings = settings;
  layer.feed.delayed.reserve(kDelayedReserve);
  layer.silenced = was_silenced;
  layer.gain = was_silenced ? 0.0f : target_gain(settings);
  layers_[slot] = std::move(layer);
  reserve_scratch();
}

void LayerMix::retire(std::size_t slot, bool hard) {
  if (slot >= kSlots || !layers_[slot]) return;
  Layer layer = std::move(*layers_[slot]);
  layers_[slot].reset();

  if (hard) {
    release_all(layer.feed);
  } else {
    // Waiting releases stay so that the ringing layer still ends its notes.
    std::erase_if(layer.feed.delayed, [](const Timed& t) { return is_note_on(t.kind); });
  }

  Ringing r;
  if (layer.silenced) {
    r.gain = target_gain(layer.feed.settings);
    r.ratio = layer.gain / std::max(r.gain, 1e-9f);
  } else {
    r.gain = layer.gain;
    r.ratio = 1.0f;
  }
  r.room = layer.room_in_use ? layer.room_in_use : layer.own_room;
  r.life = util::sat_cast<std::uint64_t>(60.0 * sample_rate_);
  r.slot = slot;
  r.fade_left = util::sat_cast<std::uint64_t>(4.0 * sample_rate_) + util::sat_cast<std::uint64_t>(2.0 * sample_rate_);
  r.fade_length = util::sat_cast<std::uint64_t>(4.0 * sample_rate_);
  r.output_gain = layer.output_gain;
  r.silenced = layer.silenced;
  r.feed = std::move(layer.feed);
  ringing_.push_back(std::make_unique<Ringing>(std::move(r)));
  limit_ringing();
  reserve_scratch();
}

// At most three ringing layers sound out at full length, held ones first, then the newest; the
// others are cut short from their current level to silence within 250 ms.
void LayerMix::limit_ringing() {
  if (ringing_.size() < 4) return;
  const std::size_t cut = ringing_.size() - 3;
  const std::uint64_t quarter = util::sat_cast<std::uint64_t>(0.25 * sample_rate_);
  std::size_t done = 0;
  for (int held_group = 0; held_group < 2 && done < cut; ++held_group) {
    for (auto& r : ringing()) {
      if (done == cut) break;
      if (r.feed.holding() != (held_group == 1)) continue;
      ++done;
      r.feed.held.reset();
      r.feed.sustain = false;
      r.feed.sostenuto = false;
      const double level = std::min(1.0, static_cast<double>(r.fade_left) /
                                             static_cast<double>(std::max<std::uint64_t>(1, r.fade_length)));
      const std::uint64_t m = util::sat_cast<std::uint64_t>(level * static_cast<double>(quarter));
      if (m < r.fade_left) {
        r.gain *= static_cast<float>(level);
        r.fade_left = m;
        r.fade_length = std::max<std::uint64_t>(1, m);
      }
    }
  }
}

void LayerMix::mix(std::size_t slot, LayerSettings settings) {
  if (slot >= kSlots || !layers_[slot]) return;
  Layer& layer = *layers_[slot];
  // Held notes would never be released once they are routed elsewhere.
  if (settings.channels != layer.feed.settings.channels || settings.octave != layer.feed.settings.octave) {
    release_all(layer.feed);
  }
  layer.feed.settings = settings;
}

void LayerMix::move_layer(std::size_t from, std::size_t to, LayerSettings settings) {
  if (from >= kSlots || to >= kSlots) return;
  if (from != to) {
    clear(to);
    layers_[to] = std::move(layers_[from]);
    layers_[from].reset();
  }
  mix(to, settings);
}

void LayerMix::silence(std::size_t slot, bool on) {
  if (slot >= kSlots) return;
  if (layers_[slot]) layers_[slot]->silenced = on;
  for (auto& r : ringing()) {
    if (r.slot == slot) r.silenced = on;
  }
}

bool LayerMix::hears(std::uint8_t channel) const noexcept {
  if (channel & kEveryChannel) return true;
  bool any = false;
  for (const auto& layer : layers_) {
    if (!layer) continue;
    any = true;
    if (hears_channel(layer->feed.settings, channel)) return true;
  }
  return !any;
}

std::uint8_t LayerMix::hearers(std::uint8_t channel) const noexcept {
  std::uint8_t slots = 0;
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (!layers_[i]) continue;
    if (hears_channel(layers_[i]->feed.settings, channel)) {
      slots = static_cast<std::uint8_t>(slots | (1u << i));
    }
  }
  return slots;
}

}  // namespace tessaline_core::stream::layers
