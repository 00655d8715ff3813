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
// Halls: every layer's own and the previous one of its room crossfade, every ringing layer's, and
// a few silent-to-be tails; past that an unneeded tail is cut for a new room.
constexpr std::size_t kHallCapacity = 2 * kSlots + kRingingCapacity + 4;

}  // namespace

LayerMix::LayerMix(double sample_rate) : sample_rate_(sample_rate) {
  taken_.reserve(kDelayedReserve);
  ringing_.reserve(kRingingCapacity);
  halls_.reserve(kHallCapacity);
  reserve_scratch();
}

LayerMix::~LayerMix() = default;

LayerMix::Prepared::Prepared() noexcept = default;
LayerMix::Prepared::Prepared(Prepared&&) noexcept = default;
LayerMix::Prepared& LayerMix::Prepared::operator=(Prepared&&) noexcept = default;
LayerMix::Prepared::~Prepared() = default;

LayerMix::Prepared LayerMix::prepare(std::unique_ptr<Engine> engine) {
  Prepared p;
  if (!engine) return p;
  if (auto handover = engine->take_room()) {
    p.output_gain_ = handover->gain;
    p.hall_ = std::make_unique<Hall>(Hall{std::move(handover->label), std::vector<float>(kBlock, 0.0f),
                                          std::vector<float>(kBlock, 0.0f), std::move(handover->room),
                                          handover->gain});
  }
  p.ringing_ = std::make_unique<Ringing>();
  p.delayed_.reserve(kDelayedReserve);
  p.engine_ = std::move(engine);
  return p;
}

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

// Every rendering scratch record sized for the most engines and halls there can be, so that the
// blocks only reuse them.
void LayerMix::reserve_scratch() {
  const std::size_t engines = kSlots + kRingingCapacity;
  users_.reserve(engines);
  own_jobs_.reserve(engines);
  spawned_jobs_.reserve(engines);
  while (pairs_.size() < engines) pairs_.push_back(Pair{std::vector<float>(kBlock, 0.0f), std::vector<float>(kBlock, 0.0f)});
  hall_users_.reserve(kHallCapacity);
  hall_shared_.reserve(kHallCapacity);
}

bool LayerMix::hall_needed(std::size_t index) const noexcept {
  for (const auto& layer : layers_) {
    if (layer && (layer->own_room == index || layer->room_in_use == index ||
                  (layer->fading_room && layer->fading_room->previous == index))) {
      return true;
    }
  }
  for (const auto& r : ringing()) {
    if (r.room == index) return true;
  }
  return false;
}

// Into the first free entry, else appended; with every entry taken, in place of a room that only
// rings out its tail.
std::size_t LayerMix::place_hall(std::unique_ptr<Hall> hall) {
  auto free = std::find_if(halls_.begin(), halls_.end(), [](const auto& h) { return h == nullptr; });
  if (free != halls_.end()) {
    *free = std::move(hall);
    return static_cast<std::size_t>(free - halls_.begin());
  }
  if (halls_.size() < kHallCapacity) {
    halls_.push_back(std::move(hall));
    return halls_.size() - 1;
  }
  std::size_t h = 0;
  while (h + 1 < halls_.size() && hall_needed(h)) ++h;
  dispose(std::move(halls_[h]));
  halls_[h] = std::move(hall);
  return h;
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
  Prepared p = prepare(std::move(engine));
  set(slot, std::move(p), settings);
}

void LayerMix::set(std::size_t slot, Prepared&& engine, LayerSettings settings) {
  if (slot >= kSlots) return;
  if (engine.empty()) {
    retire(slot, false);
    return;
  }
  if (pieces_) (void)engine.engine_->pieces();
  const bool was_silenced = layers_[slot] && layers_[slot]->silenced;
  const std::optional<std::size_t> old_room = layers_[slot] ? layers_[slot]->own_room : std::nullopt;
  retire(slot, false);

  Layer layer;
  if (engine.hall_) {
    layer.output_gain = engine.output_gain_;
    if (old_room && hall_exists(*old_room) && halls_[*old_room]->key == engine.hall_->key) {
      // Same room: the running room and its tail carry on; the new one stays with `engine`.
      layer.own_room = old_room;
    } else {
      layer.own_room = place_hall(std::move(engine.hall_));
    }
  }

  // Pedals already down on the layer's channels reach the new engine at once.
  Engine& e = *engine.engine_;
  std::array<bool, 3> down{};
  for (std::size_t p = 0; p < 3; ++p) {
    const Pedal* best = nullptr;
    for (std::size_t c = 0; c < 16; ++c) {
      if (!((settings.channels >> c) & 1)) continue;
      if (best == nullptr || pedals_[c][p].stamp >= best->stamp) best = &pedals_[c][p];
    }
    if (best == nullptr || best->value == 0 || best->stamp == 0) continue;
    const std::uint8_t v = best->value;
    if (p == 0) e.event(0, midi::Sustain{v});
    if (p == 1) e.event(0, midi::Sostenuto{v});
    if (p == 2) e.event(0, midi::Soft{v});
    down[p] = v >= 64;
  }
  layer.feed.sustain = down[0];
  layer.feed.sostenuto = down[1];

  layer.feed.engine = std::move(engine.engine_);
  layer.feed.engine->make_late_notes_at_once(late_at_once_);
  layer.feed.settings = settings;
  layer.feed.delayed = std::move(engine.delayed_);
  layer.ringing = std::move(engine.ringing_);
  layer.silenced = was_silenced;
  layer.gain = was_silenced ? 0.0f : target_gain(settings);
  layers_[slot] = std::move(layer);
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

  // A layer always comes with its record; one made here would allocate on the sound thread.
  std::unique_ptr<Ringing> box = layer.ringing ? std::move(layer.ringing) : std::make_unique<Ringing>();
  Ringing& r = *box;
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
  if (ringing_.size() >= kRingingCapacity) drop_least_ringing();
  ringing_.push_back(std::move(box));
  limit_ringing();
}

// The one that `limit_ringing` would cut first: the oldest not held, else the oldest.
void LayerMix::drop_least_ringing() {
  auto least = std::find_if(ringing_.begin(), ringing_.end(), [](const auto& r) { return !r->feed.holding(); });
  if (least == ringing_.end()) least = ringing_.begin();
  dispose(std::move(*least));
  ringing_.erase(least);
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
