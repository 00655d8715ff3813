#pragma once
// Up to five engines played at once as layers, each with its own level, delay, MIDI channels and
// octave shift. A replaced or removed layer rings on (it still gets releases and pedals) until its
// notes end, then fades. The rooms of the layer engines are taken out of them and run here, so
// that layers can share one room and a room's tail survives a preset change that keeps it.
//
// Thread: everything belongs to the thread that renders the mix (the sound thread live, a render
// thread offline). The control operations (set, mix, move_layer, clear, retire, silence,
// share_rooms) run between blocks; given a `Prepared` engine they allocate and free nothing, like
// the engine operations in steady state, and none of them takes a lock. What they need is made
// with the mix (room for the ringing layers, halls and scratch) or beside the engine, on the thread
// that built it (`prepare`).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <vector>

#include "tessaline-core/midi/event.hpp"
#include "tessaline-core/stream/engine.hpp"
#include "tessaline-core/stream/layers/layer_pool.hpp"
#include "tessaline-core/stream/layers/note_set.hpp"
#include "tessaline-core/stream/room/room.hpp"
#include "tessaline-core/util/disposal.hpp"

namespace tessaline_core::stream::layers {

inline constexpr std::size_t kSlots = 5;
// Channel byte: low four bits the MIDI channel; this bit: the event is for every layer.
inline constexpr std::uint8_t kEveryChannel = 0x80;
// The keyboard: moved notes must stay on it, and releasing everything covers it.
inline constexpr std::uint8_t kLowestNote = 21;
inline constexpr std::uint8_t kHighestNote = 108;
// Ringing layers kept at once. Past three they are cut to silence within 250 ms anyway; a burst of
// changes faster than that drops the least wanted one (see `retire`) instead of growing the list.
inline constexpr std::size_t kRingingCapacity = 16;

struct LayerSettings {
  float level = 0.0f;          // dB
  float delay = 0.0f;          // ms, used between 0 and 250
  std::uint16_t channels = 0;  // bit c: MIDI channel c is heard
  std::int8_t octave = 0;
  friend bool operator==(const LayerSettings&, const LayerSettings&) = default;
};

struct ChannelLevel {
  float gain = 1.0f;  // linear
  std::uint64_t stamp = 0;
};

class LayerMix final : public Engine {
 public:
  class Prepared;

  // Allocates everything the control operations and the blocks will use.
  explicit LayerMix(double sample_rate);
  ~LayerMix() override;

  // An engine made ready to enter a mix, off the thread that renders it: its room taken out as a
  // hall and the record it will ring out in once replaced. Allocates.
  static Prepared prepare(std::unique_ptr<Engine> engine);

  // Control operations (between blocks). Slots are 0 to 4; other indices do nothing.
  // The old layer of the slot rings out; the new one starts at its gain, with the pedals held on
  // its channels. What the slot does not use stays in `engine` (a hall whose room the slot already
  // runs), to be freed with it by its owner. An empty one retires the slot.
  void set(std::size_t slot, Prepared&& engine, LayerSettings settings);
  // Prepares here: allocates, so not for the sound thread.
  void set(std::size_t slot, std::unique_ptr<Engine> engine, LayerSettings settings);
  void mix(std::size_t slot, LayerSettings settings);
  void move_layer(std::size_t from, std::size_t to, LayerSettings settings);
  void clear(std::size_t slot) { retire(slot, true); }
  void retire(std::size_t slot, bool hard);
  void silence(std::size_t slot, bool on);
  // The slots (bit i = slot i) that play in the room of `room_slot`.
  void share_rooms(std::uint8_t slots, std::size_t room_slot) noexcept {
    shared_rooms_ = slots;
    room_slot_ = room_slot;
  }

  bool hears(std::uint8_t channel) const noexcept;
  std::uint8_t hearers(std::uint8_t channel) const noexcept;
  // The level of the channel among `channels` that was set last (1 when none ever was).
  static float band_level(const std::array<ChannelLevel, 16>& levels, std::uint16_t channels) noexcept;

  // Finished ringing layers and rooms go to `disposal` (emptied by its owner's thread) instead
  // of being freed inside a block. Control operation.
  void use_disposal(util::Disposal* disposal) noexcept { disposal_ = disposal; }

  // Render with this pool instead of the process-wide one; nullptr renders serially (tests,
  // benchmarks).
  void use_pool(LayerPool* pool) noexcept {
    pool_ = pool;
    pool_chosen_ = true;
  }

  // Inspection (tests).
  std::size_t ringing_count() const noexcept { return ringing_.size(); }
  std::size_t hall_count() const noexcept;
  bool holds(std::size_t slot) const noexcept { return slot < kSlots && layers_[slot].has_value(); }
  // Engines of the last parallel scope that were handed to the pool (0 when rendered serially).
  std::size_t last_spawned() const noexcept { return last_spawned_; }

  // Engine.
  void event(std::size_t offset, const midi::EventKind& kind) override;
  void process(std::span<float> left, std::span<float> right) override;
  bool pieces() const override;
  void process_piece(std::span<float> left, std::span<float> right) override;
  bool idle() const override;
  std::size_t active_voices() const override;
  void prefetch(std::uint8_t key, std::uint8_t velocity) override;
  void forget_announced() override;
  std::size_t notes_ahead() const override;
  // Kept for the layers installed later too.
  void make_late_notes_at_once(bool on) override;
  Parts take_parts() override;
  Parts last_piece() const override;
  void prefetch_on(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) override;
  void event_on(std::size_t offset, std::uint8_t channel, const midi::EventKind& kind) override;
  LayerMix* layers() override { return this; }

 private:
  struct Timed {
    std::uint64_t time;
    midi::EventKind kind;
  };
  // What present and ringing layers share: the engine and the state that event routing keeps.
  struct Feed {
    std::unique_ptr<Engine> engine;
    LayerSettings settings;
    std::vector<Timed> delayed;  // waiting for the delay, in arrival order
    NoteSet held;                // moved notes that got a note-on and no release yet
    bool sustain = false;
    bool sostenuto = false;
    bool holding() const noexcept { return held.any() || sustain || sostenuto; }
  };
  struct RoomFade {
    std::size_t previous;
    std::uint64_t left;  // samples
  };
  struct Ringing;
  struct Layer {
    Feed feed;
    std::unique_ptr<Ringing> ringing;  // the record it rings out in once retired
    std::optional<std::size_t> own_room;
    std::optional<std::size_t> room_in_use;
    std::optional<RoomFade> fading_room;
    float output_gain = 1.0f;
    float gain = 0.0f;
    bool silenced = false;
  };
  struct Hall {
    std::string key;
    std::vector<float> send_left, send_right;
    std::optional<room::Room> room;
    float gain = 1.0f;
  };
  struct Ringing {
    Feed feed;
    std::optional<std::size_t> room;
    std::uint64_t life = 0;
    std::size_t slot = 0;
    std::uint64_t fade_left = 0;
    std::uint64_t fade_length = 0;
    float output_gain = 1.0f;
    float gain = 0.0f;
    float ratio = 1.0f;
    bool silenced = false;
  };
  struct Pedal {
    std::uint8_t value = 0;
    std::uint64_t stamp = 0;
  };
  // One engine's part in the block being rendered.
  struct User {
    Engine* engine = nullptr;
    std::optional<std::size_t> room;
    float output_gain = 1.0f;
    bool fading = false;
    std::size_t previous = 0;
    float fade_start = 0.0f, fade_end = 0.0f;
    float gain_start = 0.0f, gain_end = 0.0f;
  };
  struct Pair {
    std::vector<float> left, right;
  };

  // A layer with these settings hears events of this channel byte.
  static bool hears_channel(const LayerSettings& settings, std::uint8_t channel) noexcept {
    return (channel & kEveryChannel) || ((settings.channels >> (channel & 15)) & 1);
  }
  // A note-on that starts a note (velocity 0 is a release).
  static bool is_note_on(const midi::EventKind& kind) noexcept;

  float target_gain(const LayerSettings& settings) const noexcept;
  std::uint64_t delay_samples(float delay_ms) const noexcept;
  // The event as the feed's engine hears it (moved note, delay, book-keeping).
  void route(Feed& feed, std::size_t offset, const midi::EventKind& kind);
  void release_all(Feed& feed);
  void deliver(Feed& feed, std::uint64_t end);
  void limit_ringing();
  void drop_least_ringing();
  // Some layer, ringing layer or room crossfade still needs the hall.
  bool hall_needed(std::size_t index) const noexcept;
  std::size_t place_hall(std::unique_ptr<Hall> hall);
  bool hall_exists(std::size_t index) const noexcept { return index < halls_.size() && halls_[index] != nullptr; }
  void reserve_scratch();

  // One block, in stages called in order by run().
  void run(std::span<float> left, std::span<float> right, std::size_t n);
  void deliver_due(std::size_t n);
  void choose_rooms(std::uint64_t fade_samples);
  void gather_users(std::size_t n, std::uint64_t fade_samples);
  void count_hall_users();
  void mix_single_user(std::span<float> left, std::span<float> right, std::size_t n, bool timed);
  void mix_users(std::span<float> left, std::span<float> right, std::size_t n, bool timed);
  void run_halls(std::span<float> left, std::span<float> right, std::size_t n, bool timed);
  void retire_finished();
  void render_engines(std::size_t n);
  void room_in_place(std::span<float> left, std::span<float> right, const User& user, bool timed);
  void run_room(room::Room& room, std::span<float> left, std::span<float> right, bool timed);

  std::array<std::optional<Layer>, kSlots> layers_;
  bool late_at_once_ = false;
  std::uint8_t shared_rooms_ = 0;
  std::size_t room_slot_ = 0;
  std::array<std::array<Pedal, 3>, 16> pedals_{};
  std::array<ChannelLevel, 16> channel_levels_{};
  // Boxed, so that a finished one goes to the disposal whole instead of being freed mid-block.
  std::vector<std::unique_ptr<Ringing>> ringing_;
  std::vector<std::unique_ptr<Hall>> halls_;
  util::Disposal* disposal_ = nullptr;

  auto ringing() noexcept {
    return ringing_ | std::views::transform([](std::unique_ptr<Ringing>& p) -> Ringing& { return *p; });
  }
  auto ringing() const noexcept {
    return ringing_ | std::views::transform([](const std::unique_ptr<Ringing>& p) -> const Ringing& { return *p; });
  }
  // Frees `spent` through the disposal when there is one (live), else here (offline).
  template <class T>
  void dispose(std::unique_ptr<T> spent) noexcept {
    if (disposal_) {
      disposal_->give(std::move(spent));
    } else {
      spent.reset();
    }
  }

  // Scratch kept between blocks so that rendering allocates nothing.
  std::vector<User> users_;
  std::vector<std::uint64_t> hall_users_;
  std::vector<std::uint8_t> hall_shared_;
  std::vector<Pair> pairs_;
  std::vector<Timed> taken_;
  std::vector<LayerJob> own_jobs_, spawned_jobs_;

  std::uint64_t room_time_total_ = 0;
  std::uint64_t room_time_last_ = 0;
  std::uint64_t room_time_block_ = 0;
  double sample_rate_;
  std::uint64_t clock_ = 0;
  std::uint64_t pedal_stamp_ = 0;
  std::uint64_t level_stamp_ = 0;
  // Set by `pieces`, which the interface has as a query; it is asked once before playing.
  mutable bool pieces_ = false;
  LayerPool* pool_ = nullptr;
  bool pool_chosen_ = false;
  std::size_t last_spawned_ = 0;

 public:
  class Prepared {
   public:
    Prepared() noexcept;
    Prepared(Prepared&&) noexcept;
    Prepared& operator=(Prepared&&) noexcept;
    ~Prepared();
    bool empty() const noexcept { return engine_ == nullptr; }
    const Engine* engine() const noexcept { return engine_.get(); }

   private:
    friend class LayerMix;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<Hall> hall_;  // none when the engine gave no room
    std::unique_ptr<Ringing> ringing_;
    std::vector<Timed> delayed_;
    float output_gain_ = 1.0f;
  };
};

}  // namespace tessaline_core::stream::layers
