/*
 * Builds the player and takes it down again. Player::start makes the shared rings, channels and
 * clock, then follows one of two paths: for a host it wraps a Renderer in HostRender, which the
 * host drives itself; otherwise it opens an output, measures its callbacks to settle the lead, and
 * starts the sound thread last. Afterwards the application's calls reach the renderer as messages
 * on the command channel, not by touching the engine. Shared pointers keep the common state alive
 * for whichever thread still uses it.
 */
#include "tessaline/player/player.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/thread_priority.hpp"
#include "tessaline-core/stream/layers/layer_mix.hpp"
#include "tessaline-core/stream/layers/layer_pool.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/player/in_blocks.hpp"
#include "tessaline/player/sound_thread.hpp"
#include "tessaline/player/tap.hpp"

namespace tessaline::player {

namespace stream = tessaline_core::stream;
namespace midi = tessaline_core::midi;
using tessaline_core::util::sat_cast;

namespace {

// Engines' worker threads raise themselves through the process-wide start hook, to the render
// thread's level (the layers' workers render parts of its block; the note-prefetch workers step
// one below it themselves).
void raise_sound_thread() { (void)platform::raise_to_realtime(platform::render_priority()); }

constexpr std::size_t kTakeBlocks = 512;

}  // namespace

// Note-ons with a velocity above 0 must pass the pace limit and get the touch map; note-offs,
// zero-velocity note-ons and other events skip both, so a refused burst of notes cannot also lose
// releases. The event is due at the frames rendered so far plus the lead plus the offset within
// the host's buffer.
void HostRender::event(std::uint64_t offset, std::uint8_t channel, const midi::EventKind& kind) noexcept {
  midi::EventKind e = kind;
  if (auto* on = std::get_if<midi::NoteOn>(&e); on && on->velocity != 0) {
    if (!pace.take()) return renderer->refuse();
    on->velocity = touch->apply(on->velocity);
  }
  renderer->schedule(renderer->rendered() + lead + offset, channel, e);
}

// Handles the shorter of the two spans and leaves the rest of the longer one untouched. Waiting
// events are taken in once, before the first piece is rendered.
void HostRender::render(std::span<float> left, std::span<float> right) noexcept {
  const std::size_t n = std::min(left.size(), right.size());
  renderer->take();
  renderer->make_late_notes_at_once(offline);
  Stats& stats = renderer->stats();
  stats.callbacks.fetch_add(1, std::memory_order_relaxed);
  const float target = stats.mute.load(std::memory_order_relaxed) ? 0.0f : 1.0f;
  // The same 5 ms fade as in Fill: 1/240 per frame at 48000 Hz.
  const float step = 1.0f / static_cast<float>(renderer->rate() * 0.005);
  for (std::size_t index = 0; index < n;) {
    // A host buffer may be longer than a block: 2500 frames are rendered as 1024, 1024 and 452.
    const std::size_t m = std::min(n - index, stream::kBlock);
    renderer->render(m);
    const std::span<const float> l = renderer->left(), r = renderer->right();
    for (std::size_t i = 0; i < m; ++i) {
      if (gain < target) gain = std::min(gain + step, target);
      else if (gain > target) gain = std::max(gain - step, target);
      left[index + i] = l[i] * gain;
      right[index + i] = r[i] * gain;
    }
    renderer->done(m);
    index += m;
  }
  pace.add(n);
  clock->advance(n, std::chrono::steady_clock::now());
}

std::expected<std::unique_ptr<Player>, std::string> Player::start(std::unique_ptr<stream::Engine> engine,
                                                                  double latency, std::uint32_t kind_number,
                                                                  std::uint32_t host_rate) {
  // Set before the layers' workers are started below, so that they find the hook.
  stream::on_sound_thread_start(&raise_sound_thread);
  // Numbers above 3 fall back to the shared device.
  const auto kind = kind_number <= 3 ? static_cast<OutputKind>(kind_number) : OutputKind::Shared;
  auto rate = output_rate(static_cast<std::uint32_t>(kind), host_rate);
  if (!rate) return std::unexpected(rate.error());

  // A return with an error from here on destroys p, so the destructor has to cope with members
  // that are not set yet.
  std::unique_ptr<Player> p(new Player());
  const double floor_pieces = kind == OutputKind::Exclusive ? 0.015 : kind == OutputKind::Host ? 0.0 : 0.02;
  double floor = 0.045;
  // Only an engine that can render pieces gets the lower floor. Asked for 0.01 s on a shared
  // device at 48000 Hz, it gets 0.02 s, about 960 frames; an engine without pieces gets 0.045 s,
  // about 2160.
  if (latency < 0.06 && engine->pieces()) {
    p->pieces_ = true;
    floor = floor_pieces;
  }
  p->base_lead_ = sat_cast<std::uint64_t>(tessaline_core::util::nan_max(latency, floor) * *rate);
  // Start the layers' workers now, not inside the first block.
  if (engine->layers()) (void)stream::layers::LayerPool::shared();

  // Sized in floats, two per frame. The lead can still grow by 8192 frames (16384 floats) further
  // down, which leaves 8192 floats, or four blocks, to spare; raising that limit means raising
  // this size too.
  p->ring_ = std::make_shared<SampleRing>(2 * p->base_lead_ + 24576);
  p->clock_ = std::make_shared<PlayClock>(*rate, kind == OutputKind::Host);
  p->stats_ = std::make_shared<Stats>();
  p->stop_ = std::make_shared<std::atomic<bool>>(false);
  p->disposal_ = std::make_shared<tessaline_core::util::Disposal>();
  if (stream::layers::LayerMix* mix = engine->layers()) mix->use_disposal(p->disposal_.get());

  std::shared_ptr<SampleRing> tap_ring;
  const char* tap_path = std::getenv("TESSALINE_TAP_WAV");
  if (tap_path && *tap_path && (kind == OutputKind::Shared || kind == OutputKind::Exclusive)) {
    // Four seconds of stereo.
    tap_ring = std::make_shared<SampleRing>(2 * sat_cast<std::size_t>(4.0 * *rate));
    auto tap = TapThread::start(tap_path, *rate, tap_ring, p->stop_);
    if (tap) {
      p->tap_ = std::move(*tap);
    } else {
      std::fprintf(stderr, "the tap %s: %s\n", tap_path, tap.error().c_str());
      // Without a tap thread nothing would empty the ring, so Fill gets a null tap instead.
      tap_ring.reset();
    }
  }

  p->takes_ = std::make_shared<TakeChannel>(kTakeBlocks);
  p->events_ = std::make_shared<EventChannel>(kEventCapacity, p->stats_);
  p->commands_ = std::make_shared<CommandChannel>(kCommandCapacity, p->stats_);
  p->keys_ = std::make_shared<Keys>();
  p->key_take_ = std::make_shared<KeyTake>();
  p->touch_ = std::make_shared<TouchMap>();
  const Renderer::Links links{p->events_, p->commands_, p->stats_, p->keys_, p->takes_, p->disposal_};

  if (kind == OutputKind::Host) {
    // A host asks for buffers of its own length, so an engine of whole blocks is wrapped to serve
    // pieces.
    if (!engine->pieces()) engine = std::make_unique<InBlocks>(std::move(engine));
    // The host's lead is the plain latency, without the floor used for devices, and may be 0.
    p->lead_ = sat_cast<std::uint64_t>(std::round(tessaline_core::util::nan_max(latency, 0.0) * *rate));
    p->host_ = HostRender{std::make_unique<Renderer>(std::move(engine), links, *rate, true), p->clock_, p->lead_, 1.0f,
                          p->touch_};
    p->name_ = "the host";
    p->pieces_ = true;
    // This path has no output, no block call and no sound thread, which is why other methods test
    // call_ for null.
    return p;
  }

  p->call_ = std::make_shared<BlockCall>();
  auto fill = std::make_shared<Fill>(p->ring_, p->stats_, p->clock_, p->call_, tap_ring, *rate);
  p->lead_ = p->base_lead_;
  bool measure = true;
  if (kind == OutputKind::Silent) {
    p->output_ = start_silent(fill, *rate, p->clock_);
    p->name_ = "silent output";
  } else {
    auto opened = kind == OutputKind::Exclusive ? start_exclusive(fill, *rate, p->stats_) : keep_shared(fill, *rate, p->stats_);
    if (!opened) {
      p->stop_->store(true);
      return std::unexpected(opened.error());
    }
    p->output_ = std::move(opened->output);
    p->name_ = std::move(opened->name);
    measure = kind != OutputKind::Exclusive;
  }
  if (measure) {
    const auto t0 = std::chrono::steady_clock::now();
    // Waits for a sixth callback, so that several buffer sizes have been recorded, but no longer
    // than 400 ms in case the device is slow to begin.
    while (p->stats_->callbacks.load() <= 5 && std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(400)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::uint64_t cb = p->stats_->callback_frames.load();
    const auto ten = sat_cast<std::uint64_t>(std::round(0.01 * *rate));
    if (cb > ten) {
      const double floor_b = p->pieces_ ? floor_pieces : 0.045;
      const auto fb = sat_cast<std::uint64_t>(floor_b * *rate);
      // Buffers longer than 10 ms need more lead. On a shared device at 48000 Hz with pieces, cb =
      // 1024 gives 1024 + 960 - 480 = 1504 frames in place of a base lead of 960. The clamp never
      // goes below the base lead.
      p->lead_ = std::clamp(cb + (fb > ten ? fb - ten : 0), p->base_lead_, p->base_lead_ + 8192);
    }
    p->lead_raised_ = p->lead_ > p->base_lead_;
    if (p->lead_raised_) p->period_ = cb;
  }
  auto renderer = std::make_unique<Renderer>(std::move(engine), links, *rate, p->pieces_);
  // Started last because it receives the lead by value; a later change to lead_ would not reach
  // it.
  p->sound_thread_ =
      start_sound_thread(SoundThreadLinks{std::move(renderer), p->ring_, p->clock_, p->stop_, p->call_, p->stats_, p->lead_});
  return p;
}

// The order matters. The stop flag is set before the poke, so the woken sound thread sees it and
// can be joined; the output closes after that, then the tap. The disposal is collected at the end,
// when the sound thread and the host's renderer, which were both linked to it, are gone.
Player::~Player() {
  if (stop_) stop_->store(true);
  if (call_) call_->poke();
  if (sound_thread_.joinable()) sound_thread_.join();
  host_.reset();
  let_device_go();
  tap_.reset();
  if (disposal_) disposal_->collect();
}

std::optional<std::string> Player::output_lost() const {
  std::lock_guard g(output_lock_);
  return output_ ? output_->lost() : std::nullopt;
}

// A second call finds output_ empty and does nothing.
void Player::let_device_go() {
  std::unique_ptr<Output> gone;
  {
    std::lock_guard g(output_lock_);
    gone = std::move(output_);
  }
  // Closed outside the lock: stopping a device joins its threads.
  gone.reset();
}

bool Player::holds_device() const {
  std::lock_guard g(output_lock_);
  return output_ != nullptr;
}

void Player::panic() { (void)commands_->send(Panic{}); }

void Player::layers(LayersAction action) {
  (void)commands_->send(Layers{std::make_unique<LayersAction>(std::move(action))});
}

void Player::engine(std::unique_ptr<stream::Engine> e) {
  if (!e) return;
  // The renderer was told at the start whether it works in pieces, so a new engine has to fit that
  // choice.
  if (pieces_ && !e->pieces()) e = std::make_unique<InBlocks>(std::move(e));
  // Must come before the send, which gives the engine away.
  if (stream::layers::LayerMix* mix = e->layers()) mix->use_disposal(disposal_.get());
  (void)commands_->send(NewEngine{std::move(e)});
}

void Player::record(std::optional<double> limit, bool on) { (void)commands_->send(Record{limit, on}); }

// The state is tested before the time, so even a patience of zero gets one look.
bool Player::wait_recorder_off(std::chrono::nanoseconds patience) {
  const auto end = std::chrono::steady_clock::now() + patience;
  // Acquire: the recorder reads off only after the take's end is in the ring.
  while (stats_->record.load(std::memory_order_acquire) != 0) {
    if (std::chrono::steady_clock::now() >= end) return false;
    // A sound thread without a device wakes only every 50 ms by itself.
    if (call_) call_->poke();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// False means that patience ran out with the recorder still on; the commands already sent are not
// taken back.
bool Player::end_take_at_once(std::chrono::nanoseconds patience) {
  record(std::nullopt, false);
  record(std::nullopt, false);
  return wait_recorder_off(patience);
}

}  // namespace tessaline::player
