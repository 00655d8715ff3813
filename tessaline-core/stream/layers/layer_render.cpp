// Rendering one block (or piece) of the layer mix: delayed events, rooms in use, gains, the
// engines (on the layer pool when several are busy), the rooms, and the clean-up of finished
// ringing layers and silent rooms.
#include <algorithm>
#include <chrono>

#include "tessaline-core/stream/layers/layer_mix.hpp"
#include "tessaline-core/util/ftz_guard.hpp"
#include "tessaline-core/util/insertion_sort.hpp"
#include "tessaline-core/util/numeric.hpp"

namespace tessaline_core::stream::layers {

namespace {

// out[i] += in[i] x a linear ramp from g0 (first sample) towards g1 (reached by the next block).
void add_ramped(std::span<float> out, std::span<const float> in, std::size_t n, float g0, float g1) noexcept {
  const float step = (g1 - g0) / static_cast<float>(n);
  for (std::size_t i = 0; i < n; ++i) out[i] += in[i] * (g0 + static_cast<float>(i) * step);
}

void scale(std::span<float> s, std::size_t n, float g) noexcept {
  for (std::size_t i = 0; i < n; ++i) s[i] *= g;
}

std::uint64_t now_ns() noexcept {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

}  // namespace

// Takes out the events due before `end`, in time order (equal times keep their order).
void LayerMix::deliver(Feed& feed, std::uint64_t end) {
  if (feed.delayed.empty()) return;
  taken_.clear();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < feed.delayed.size(); ++i) {
    if (feed.delayed[i].time < end) {
      taken_.push_back(feed.delayed[i]);
    } else {
      feed.delayed[kept++] = feed.delayed[i];
    }
  }
  feed.delayed.resize(kept);
  util::insertion_sort(std::span(taken_), [](const Timed& a, const Timed& b) { return a.time < b.time; });
  for (const Timed& t : taken_) feed.engine->event(t.time > clock_ ? static_cast<std::size_t>(t.time - clock_) : 0, t.kind);
}

void LayerMix::run_room(room::Room& room, std::span<float> left, std::span<float> right, bool timed) {
  const std::uint64_t t0 = timed ? now_ns() : 0;
  room.run(left, right, pieces_);
  if (timed) room_time_block_ += now_ns() - t0;
}

// One user's room on its own buffers: its output gain, which the engine no longer applies, comes
// after the room.
void LayerMix::room_in_place(std::span<float> left, std::span<float> right, const User& user, bool timed) {
  Hall& hall = *halls_[*user.room];
  const std::size_t n = left.size();
  if (user.output_gain != hall.gain) {
    const float g = user.output_gain / hall.gain;
    scale(left, n, g);
    scale(right, n, g);
  }
  if (hall.room) run_room(*hall.room, left, right, timed);
  scale(left, n, hall.gain);
  scale(right, n, hall.gain);
}

void LayerMix::render_engines(std::size_t n) {
  std::size_t busy = 0;
  for (const User& u : users_) {
    if (u.engine->active_voices() != 0) ++busy;
  }
  LayerPool* pool = pool_chosen_ ? pool_ : LayerPool::shared();
  last_spawned_ = 0;
  if (busy < 2 || !pieces_ || pool == nullptr) {
    for (std::size_t i = 0; i < users_.size(); ++i) {
      Pair& p = pairs_[i];
      if (pieces_) {
        users_[i].engine->process_piece(std::span(p.left).first(n), std::span(p.right).first(n));
      } else {
        users_[i].engine->process(p.left, p.right);
      }
    }
    return;
  }
  // The calling thread keeps the idle engines and the first busy one, so that a single busy
  // layer never waits for a hand-off.
  own_jobs_.clear();
  spawned_jobs_.clear();
  bool first_busy = true;
  for (std::size_t i = 0; i < users_.size(); ++i) {
    const LayerJob job{users_[i].engine, std::span(pairs_[i].left).first(n), std::span(pairs_[i].right).first(n)};
    if (users_[i].engine->active_voices() == 0 || first_busy) {
      if (users_[i].engine->active_voices() != 0) first_busy = false;
      own_jobs_.push_back(job);
    } else {
      spawned_jobs_.push_back(job);
    }
  }
  last_spawned_ = spawned_jobs_.size();
  pool->render(own_jobs_, spawned_jobs_);
}

// Delayed events due in this block, from present and ringing layers.
void LayerMix::deliver_due(std::size_t n) {
  const std::uint64_t end = clock_ + n;
  for (auto& layer : layers_) {
    if (layer) deliver(layer->feed, end);
  }
  for (auto& r : ringing()) deliver(r.feed, end);
  clock_ = end;
}

// Rooms in use: each layer's own, or the shared one. A layer whose room changes starts a fade
// of `fade_samples` from the room it leaves.
void LayerMix::choose_rooms(std::uint64_t fade_samples) {
  const bool room_slot_ok = room_slot_ < kSlots && ((shared_rooms_ >> room_slot_) & 1) && layers_[room_slot_] &&
                            layers_[room_slot_]->own_room.has_value();
  std::size_t sharers = 0;
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (layers_[i] && layers_[i]->own_room && ((shared_rooms_ >> i) & 1)) ++sharers;
  }
  const bool sharing = sharers >= 2 && room_slot_ok;
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (!layers_[i]) continue;
    Layer& layer = *layers_[i];
    const std::optional<std::size_t> target =
        sharing && ((shared_rooms_ >> i) & 1) ? layers_[room_slot_]->own_room : layer.own_room;
    if (layer.room_in_use && layer.own_room && target != layer.room_in_use) {
      layer.fading_room = RoomFade{*layer.room_in_use, fade_samples};
    }
    layer.room_in_use = layer.own_room ? target : std::nullopt;
  }
}

// Users (present layers, then ringing ones) with their gains over the block.
void LayerMix::gather_users(std::size_t n, std::uint64_t fade_samples) {
  users_.clear();
  for (auto& slot : layers_) {
    if (!slot) continue;
    Layer& layer = *slot;
    User u;
    u.engine = layer.feed.engine.get();
    u.room = layer.room_in_use && hall_exists(*layer.room_in_use) ? layer.room_in_use : std::nullopt;
    u.output_gain = layer.output_gain;
    if (layer.fading_room) {
      const std::uint64_t r = layer.fading_room->left;
      u.fading = true;
      u.previous = layer.fading_room->previous;
      u.fade_start = static_cast<float>(r) / static_cast<float>(fade_samples);
      u.fade_end = static_cast<float>(r > n ? r - n : 0) / static_cast<float>(fade_samples);
      if (r <= n) {
        layer.fading_room.reset();
      } else {
        layer.fading_room->left = r - n;
      }
    }
    u.gain_start = layer.gain;
    u.gain_end = layer.silenced ? 0.0f : target_gain(layer.feed.settings);
    layer.gain = u.gain_end;
    users_.push_back(u);
  }
  for (auto& r : ringing()) {
    User u;
    u.engine = r.feed.engine.get();
    u.room = r.room && hall_exists(*r.room) ? r.room : std::nullopt;
    u.output_gain = r.output_gain;
    const bool life_over = r.life <= n;
    r.life = life_over ? 0 : r.life - n;
    if (life_over) {
      r.feed.held.reset();
      r.feed.sustain = false;
      r.feed.sostenuto = false;
    }
    const std::uint64_t old_left = r.fade_left;
    if (!r.feed.holding() && r.feed.delayed.empty()) r.fade_left = r.fade_left > n ? r.fade_left - n : 0;
    const double length = static_cast<double>(std::max<std::uint64_t>(1, r.fade_length));
    const float a = static_cast<float>(std::min(1.0, static_cast<double>(old_left) / length));
    const float b = static_cast<float>(std::min(1.0, static_cast<double>(r.fade_left) / length));
    const float t = r.silenced ? 0.0f : 1.0f;
    u.gain_start = a * r.gain * r.ratio;
    u.gain_end = b * t * r.gain;
    r.ratio = t;
    users_.push_back(u);
  }
}

// Hall usage: a hall fed by several users, or by one crossfading, mixes through its sends.
void LayerMix::count_hall_users() {
  hall_users_.assign(halls_.size(), 0);
  hall_shared_.assign(halls_.size(), 0);
  for (const User& u : users_) {
    if (!u.room) continue;
    if (++hall_users_[*u.room] >= 2 || u.fading) hall_shared_[*u.room] = 1;
    if (u.fading && hall_exists(u.previous)) {
      hall_users_[u.previous] += 1;
      hall_shared_[u.previous] = 1;
    }
  }
}

// A single user without a crossfade: straight into the output when its gain stays at one,
// else through its pair and a gain ramp.
void LayerMix::mix_single_user(std::span<float> left, std::span<float> right, std::size_t n, bool timed) {
  const User& u = users_[0];
  const bool direct_fits = pieces_ || (left.size() >= kBlock && right.size() >= kBlock);
  if (u.gain_start == 1.0f && u.gain_end == 1.0f && direct_fits) {
    if (pieces_) {
      u.engine->process_piece(left.first(n), right.first(n));
    } else {
      u.engine->process(left, right);
    }
    if (u.room) room_in_place(left.first(n), right.first(n), u, timed);
  } else {
    Pair& p = pairs_[0];
    if (pieces_) {
      u.engine->process_piece(std::span(p.left).first(n), std::span(p.right).first(n));
    } else {
      u.engine->process(p.left, p.right);
    }
    if (u.room) room_in_place(std::span(p.left).first(n), std::span(p.right).first(n), u, timed);
    add_ramped(left, p.left, n, u.gain_start, u.gain_end);
    add_ramped(right, p.right, n, u.gain_start, u.gain_end);
  }
}

// Several users: each engine into its pair, then into the output (dry, or through a room of its
// own) or into the sends of the shared halls it feeds, crossfading ones into both halls.
void LayerMix::mix_users(std::span<float> left, std::span<float> right, std::size_t n, bool timed) {
  while (pairs_.size() < users_.size()) {
    pairs_.push_back(Pair{std::vector<float>(kBlock, 0.0f), std::vector<float>(kBlock, 0.0f)});
  }
  render_engines(n);
  for (std::size_t h = 0; h < halls_.size(); ++h) {
    if (!hall_shared_[h]) continue;
    std::fill_n(halls_[h]->send_left.begin(), n, 0.0f);
    std::fill_n(halls_[h]->send_right.begin(), n, 0.0f);
  }
  for (std::size_t i = 0; i < users_.size(); ++i) {
    const User& u = users_[i];
    const std::span<float> pl = std::span(pairs_[i].left).first(n);
    const std::span<float> pr = std::span(pairs_[i].right).first(n);
    if (!u.room) {
      add_ramped(left, pl, n, u.gain_start, u.gain_end);
      add_ramped(right, pr, n, u.gain_start, u.gain_end);
    } else if (!hall_shared_[*u.room]) {
      room_in_place(pl, pr, u, timed);
      add_ramped(left, pl, n, u.gain_start, u.gain_end);
      add_ramped(right, pr, n, u.gain_start, u.gain_end);
    } else {
      Hall& hall = *halls_[*u.room];
      const float q = u.output_gain / hall.gain;
      const float wa = u.fading ? 1.0f - u.fade_start : 1.0f;
      const float wb = u.fading ? 1.0f - u.fade_end : 1.0f;
      add_ramped(hall.send_left, pl, n, wa * u.gain_start * q, wb * u.gain_end * q);
      add_ramped(hall.send_right, pr, n, wa * u.gain_start * q, wb * u.gain_end * q);
      if (u.fading && hall_exists(u.previous)) {
        Hall& prev = *halls_[u.previous];
        const float qp = u.output_gain / prev.gain;
        add_ramped(prev.send_left, pl, n, u.fade_start * u.gain_start * qp, u.fade_end * u.gain_end * qp);
        add_ramped(prev.send_right, pr, n, u.fade_start * u.gain_start * qp, u.fade_end * u.gain_end * qp);
      }
    }
  }
}

// Halls: shared ones mix their sends; unused ones ring out on silence while busy.
void LayerMix::run_halls(std::span<float> left, std::span<float> right, std::size_t n, bool timed) {
  for (std::size_t h = 0; h < halls_.size(); ++h) {
    if (!halls_[h]) continue;
    Hall& hall = *halls_[h];
    const std::uint64_t count = hall_users_[h];
    if (count == 1 && !hall_shared_[h]) continue;
    if (count == 0) {
      if (!hall.room || !hall.room->busy()) continue;
      std::fill_n(hall.send_left.begin(), n, 0.0f);
      std::fill_n(hall.send_right.begin(), n, 0.0f);
    }
    const std::span<float> sl = std::span(hall.send_left).first(n);
    const std::span<float> sr = std::span(hall.send_right).first(n);
    if (hall.room) run_room(*hall.room, sl, sr, timed);
    for (std::size_t i = 0; i < n; ++i) {
      left[i] += sl[i] * hall.gain;
      right[i] += sr[i] * hall.gain;
    }
  }
}

// Finished ringing layers go; then halls that nobody owns or uses and that are silent.
void LayerMix::retire_finished() {
  std::size_t kept = 0;
  for (auto& r : ringing_) {
    if (r->fade_left == 0 || (r->feed.engine->idle() && r->feed.delayed.empty())) {
      dispose(std::move(r));
    } else {
      ringing_[kept++] = std::move(r);
    }
  }
  ringing_.resize(kept);
  for (std::size_t h = 0; h < halls_.size(); ++h) {
    if (!halls_[h]) continue;
    bool used = false;
    for (const auto& layer : layers_) used = used || (layer && layer->own_room == h);
    for (const auto& r : ringing()) used = used || r.room == h;
    if (!used && (!halls_[h]->room || !halls_[h]->room->busy())) dispose(std::move(halls_[h]));
  }
}

void LayerMix::run(std::span<float> left, std::span<float> right, std::size_t n) {
  if (n == 0) return;
  util::FtzGuard ftz;
  deliver_due(n);
  const std::uint64_t fade_samples = std::max<std::uint64_t>(1, util::sat_cast<std::uint64_t>(0.04 * sample_rate_));
  choose_rooms(fade_samples);
  gather_users(n, fade_samples);
  count_hall_users();

  std::fill(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
  std::fill(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
  const bool timed = measuring();
  room_time_block_ = 0;
  if (users_.size() == 1 && !users_[0].fading) {
    mix_single_user(left, right, n, timed);
  } else if (!users_.empty()) {
    mix_users(left, right, n, timed);
  }
  run_halls(left, right, n, timed);
  room_time_last_ = room_time_block_;
  room_time_total_ += room_time_block_;
  retire_finished();
}

}  // namespace tessaline_core::stream::layers
