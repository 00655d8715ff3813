/*
 * Renders the mix of the newest engine and the older ones still fading, and feeds the recorder,
 * the key display and the statistics from it. A round is `take`, `render`, `done`: commands and
 * events come in, a heap holds the events until their frame, `render` dispatches those that are
 * due, mixes, records and limits, and `done` advances the clock. `engines_` runs from oldest to
 * newest and is never empty; `fades_[i]` belongs to `engines_[i]`, and the newest has no fade.
 * Vectors are reserved up front and retired objects go to the disposal, so that rendering need not
 * allocate or free.
 */
#include "tessaline/player/renderer.hpp"

#include <algorithm>
#include <cmath>

#include "tessaline-core/stream/layers/layer_mix.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/overload.hpp"
#include "tessaline/player/in_blocks.hpp"

namespace tessaline::player {

namespace midi = tessaline_core::midi;
namespace stream = tessaline_core::stream;
using tessaline_core::util::sat_cast;

namespace {

// The heap's order: the smallest (time, sequence) on top.
bool later(const Scheduled& a, const Scheduled& b) noexcept {
  // The standard heap functions keep the greatest element in front, hence the reversed comparison.
  // The sequence keeps events of the same frame in the order they were scheduled, so a release and
  // a new strike of one key are not swapped.
  return a.time != b.time ? a.time > b.time : a.sequence > b.sequence;
}

std::uint64_t ns_since(std::chrono::steady_clock::time_point t0) noexcept {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

float peak_of(std::span<const float> s) noexcept {
  float p = 0.0f;
  for (float x : s) p = tessaline_core::util::nan_max(p, std::fabs(x));
  return p;
}

// The order of `k` is that of the recorder's pedal table; new_engine reads that table with the
// same index.
midi::EventKind pedal(std::size_t k, std::uint8_t value) noexcept {
  return k == 0 ? midi::EventKind{midi::Sustain{value}}
         : k == 1 ? midi::EventKind{midi::Sostenuto{value}}
                  : midi::EventKind{midi::Soft{value}};
}

}  // namespace

// `engine` must not be null. The recorder and the gain are built from `links_`, so that member has
// to be declared before them. The gain starts at its target, which spares the first block a ramp.
Renderer::Renderer(std::unique_ptr<stream::Engine> engine, Links links, double rate, bool pieces)
    : links_(std::move(links)),
      recorder_(rate, links_.stats, links_.takes),
      limiter_(tessaline_core::loudness::Limiter::live(rate)),
      eng_left_(stream::kBlock, 0.0f),
      eng_right_(stream::kBlock, 0.0f),
      mix_left_(stream::kBlock, 0.0f),
      mix_right_(stream::kBlock, 0.0f),
      period_start_(std::chrono::steady_clock::now()),
      rate_(rate),
      gain_(std::pow(10.0f, (links_.stats->gain_db.load() + 6.0f) / 20.0f)),
      pieces_(pieces) {
  engines_.reserve(kEngineCapacity);
  fades_.reserve(kEngineCapacity);
  scheduled_.reserve(kScheduledCapacity);
  if (pieces_ && !engine->pieces()) engine = std::make_unique<InBlocks>(std::move(engine));
  engines_.push_back(std::move(engine));
}

// Closing both channels makes senders that outlive the renderer have their messages dropped
// instead of queued for nobody.
Renderer::~Renderer() {
  links_.events->close();
  links_.commands->close();
}

// Queues an event for its frame. An event from a song is flagged for every layer when the newest
// layer mix hears none of the channels in use, which includes the case of no channel in use.
void Renderer::schedule(std::uint64_t time, std::uint8_t channel, const midi::EventKind& kind) noexcept {
  std::uint8_t c = channel;
  if (channel & kFromSong) {
    c = channel & 0x0F;
    if (stream::layers::LayerMix* mix = newest().layers()) {
      const std::uint32_t used = links_.stats->channels_in_use.load(std::memory_order_relaxed);
      bool heard = false;
      for (std::uint8_t j = 0; j < 16 && !heard; ++j) {
        if (!((used >> j) & 1)) continue;
        heard = j == 15 ? mix->hears(15) : mix->hearers(j) != 0;
      }
      if (!heard) c = static_cast<std::uint8_t>(c | kEveryLayer);
    }
    // Remembers per key how the note-on was routed, so that its release goes the same way. If key
    // 60 started with the flag and a layer begins to hear the song before the release, the
    // note-off still gets the flag.
    auto& notes = broadcast_[c & 0x0F];
    if (const auto* on = std::get_if<midi::NoteOn>(&kind)) {
      notes.set(on->key & 0x7F, (c & kEveryLayer) != 0);
    } else if (const auto* off = std::get_if<midi::NoteOff>(&kind)) {
      if (notes.test(off->key & 0x7F)) {
        notes.reset(off->key & 0x7F);
        c = static_cast<std::uint8_t>(c | kEveryLayer);
      }
    }
  }
  // The newest engine learns of the note now, ahead of its frame; it is also the one engine that
  // dispatch gives note-ons to.
  if (const auto* on = std::get_if<midi::NoteOn>(&kind)) newest().prefetch_on(c, on->key, on->velocity);
  // A push beyond the reserved capacity would allocate, so the event is dropped and counted.
  if (scheduled_.size() == scheduled_.capacity()) {
    links_.stats->dropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  scheduled_.push_back(Scheduled{kind, time, sequence_++, c});
  std::push_heap(scheduled_.begin(), scheduled_.end(), later);
}

// The setting is kept as well as passed on, because new_engine hands it to engines that arrive
// later.
void Renderer::make_late_notes_at_once(bool on) noexcept {
  if (on == late_at_once_) return;
  late_at_once_ = on;
  for (auto& e : engines_) e->make_late_notes_at_once(on);
}

// Makes `e` the newest engine and starts the fade of the one before it. A null engine is ignored.
void Renderer::new_engine(std::unique_ptr<stream::Engine> e) noexcept {
  if (!e) return;
  // The owner wraps block-only engines before sending (wrapping allocates); this is the guard.
  if (pieces_ && !e->pieces()) {
    links_.stats->dropped.fetch_add(1, std::memory_order_relaxed);
    links_.disposal->give(std::move(e));
    return;
  }
  // Drops the oldest engine, cutting its fade short, so that the push below stays within the
  // reserved capacity.
  if (engines_.size() == engines_.capacity()) retire(0);
  // The newcomer missed the earlier events, so pedals that are down and the levels set so far are
  // repeated to it before its first note.
  for (std::uint8_t c = 0; c < 16; ++c) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (recorder_.pedals[c][k] != 0) e->event_on(0, c, pedal(k, recorder_.pedals[c][k]));
    }
  }
  for (std::size_t i = 0; i < level_count_; ++i) e->event_on(0, levels_[i].first, midi::Level{levels_[i].second});
  const std::uint64_t four = sat_cast<std::uint64_t>(4.0 * rate_);
  const std::uint64_t two = sat_cast<std::uint64_t>(2.0 * rate_);
  const std::uint64_t quarter = sat_cast<std::uint64_t>(0.25 * rate_);
  // This fade is for the engine that was newest until now. It ends in six seconds but is four
  // long, so the gain stays at 1 for two seconds and then falls in a line to 0.
  fades_.emplace_back(rendered_ + two + four, four);
  e->make_late_notes_at_once(late_at_once_);
  engines_.push_back(std::move(e));
  // From three fades on, all but the newest two are hurried to a quarter second, scaled by the
  // gain reached so that nothing jumps. At 48000 Hz with 96000 of 192000 frames left, r is 0.5 and
  // the new end is 6000 frames away; over the new length of 12000 that is again 0.5.
  if (fades_.size() >= 3) {
    for (std::size_t i = 0; i + 2 < fades_.size(); ++i) {
      auto& [end, length] = fades_[i];
      const double left = end > rendered_ ? static_cast<double>(end - rendered_) : 0.0;
      const double r = std::min(1.0, left / static_cast<double>(std::max<std::uint64_t>(length, 1)));
      const std::uint64_t e2 = rendered_ + sat_cast<std::uint64_t>(static_cast<double>(quarter) * r);
      if (e2 < end) {
        end = e2;
        length = quarter;
      }
    }
  }
}

// Releases keys and pedals on the fading engines too, and forgets queued events, including
// releases no longer needed. Levels and fades are kept.
void Renderer::panic() noexcept {
  for (auto& e : engines_) {
    for (std::uint8_t k = stream::layers::kLowestNote; k <= stream::layers::kHighestNote; ++k) e->event(0, midi::NoteOff{k});
    for (std::size_t k = 0; k < 3; ++k) e->event(0, pedal(k, 0));
    e->forget_announced();
  }
  scheduled_.clear();
  links_.keys->send({rendered_, 255, 0});
  recorder_.clear();
}

// Commands go first, so that the events are routed and prefetched with the newest engine and its
// current layers.
void Renderer::take() noexcept {
  Cmd cmd;
  while (links_.commands->receive(cmd)) {
    std::visit(tessaline_core::util::Overload{
                   [](std::monostate&) {},
                   [&](NewEngine& c) { new_engine(std::move(c.engine)); },
                   [&](Panic&) { panic(); },
                   [&](Record& c) { recorder_.command(c); },
                   [&](Layers& c) {
                     if (!c.action) return;
                     if (stream::layers::LayerMix* mix = newest().layers()) (*c.action)(*mix);
                     // The action goes to the disposal whether or not it ran, because destroying
                     // it here could free memory.
                     links_.disposal->give(std::move(c.action));
                   },
               },
               cmd);
    cmd = std::monostate{};
  }
  TimedEvent e;
  while (links_.events->receive(e)) schedule(e.time, e.channel, e.kind);
}

bool Renderer::shown(std::uint8_t channel) noexcept {
  stream::layers::LayerMix* mix = newest().layers();
  return !mix || mix->hears(channel);
}

// Sends one due event to the key display, the recorder and the engines. An event before `start` is
// late and acts at offset 0.
void Renderer::dispatch(const Scheduled& s, std::uint64_t start) noexcept {
  const std::size_t offset = s.time > start ? static_cast<std::size_t>(s.time - start) : 0;
  const std::uint64_t shown_at = std::max(s.time, start);
  const std::uint8_t c = s.channel;
  Keys& keys = *links_.keys;
  std::visit(tessaline_core::util::Overload{
                 [&](const midi::NoteOn& on) {
                   if (!shown(c)) return;
                   keys.send({shown_at, static_cast<std::uint8_t>(on.key & 0x7F), 1});
                   if (on.velocity == 0) return;
                   stream::layers::LayerMix* mix = newest().layers();
                   if (!mix) return;
                   const std::uint8_t slots = mix->hearers(c);
                   // One code per layer slot that hears the note: slots of binary 0101 send 210
                   // and 212.
                   for (std::uint8_t slot = 0; slot < 4; ++slot) {
                     if ((slots >> slot) & 1) keys.send({shown_at, static_cast<std::uint8_t>(210 + slot), 1});
                   }
                 },
                 [&](const midi::NoteOff& off) { keys.send({shown_at, static_cast<std::uint8_t>(off.key & 0x7F), 0}); },
                 [&](const midi::Sustain& p) {
                   // A pedal coming up is shown even on a channel that is no longer heard;
                   // otherwise it could stay down on the display after a layer change.
                   if (p.value == 0 || shown(c)) keys.send({shown_at, 200, p.value});
                 },
                 [&](const midi::Sostenuto& p) {
                   if (p.value == 0 || shown(c)) keys.send({shown_at, 201, p.value});
                 },
                 [&](const midi::Soft& p) {
                   if (p.value == 0 || shown(c)) keys.send({shown_at, 202, p.value});
                 },
                 [&](const midi::Level& l) {
                   // The channel's old entry is removed and the new one appended, so there are at
                   // most 16 and the last is the latest set. With entries for 0, 3 and 5, a level
                   // for 3 leaves 0, 5, 3. `render` uses that last entry.
                   const std::uint8_t ch = c & 0x0F;
                   std::size_t kept = 0;
                   for (std::size_t i = 0; i < level_count_; ++i) {
                     if (levels_[i].first != ch) levels_[kept++] = levels_[i];
                   }
                   levels_[kept] = {ch, l.db};
                   level_count_ = kept + 1;
                   links_.stats->levels[ch].store(l.db, std::memory_order_relaxed);
                 },
                 [](const auto&) {},
             },
             s.event);
  recorder_.on_event(s.time, start, c, s.event);
  // Notes start on the newest engine alone; other events reach the fading ones too, which may
  // still hold notes that need their release or pedal.
  if (std::holds_alternative<midi::NoteOn>(s.event)) {
    newest().event_on(offset, c, s.event);
  } else {
    for (auto& e : engines_) e->event_on(offset, c, s.event);
  }
}

// `i` must not be the newest engine, which has no fade to erase. The measurements are taken out
// before the engine is given away.
void Renderer::retire(std::size_t i) noexcept {
  accumulator_.parts.add(engines_[i]->take_parts());
  links_.disposal->give(std::move(engines_[i]));
  engines_.erase(engines_.begin() + static_cast<std::ptrdiff_t>(i));
  fades_.erase(fades_.begin() + static_cast<std::ptrdiff_t>(i));
}

// Does not move the clock: `done` must follow with the same count, or the next call covers the
// same frames again.
void Renderer::render(std::size_t n) noexcept {
  n = std::clamp<std::size_t>(n, 1, stream::kBlock);
  const std::uint64_t start = rendered_;
  Stats& stats = *links_.stats;
  // With start 48000 and n 256, an event at 48100 gets offset 100, one at 47990 is late, and one
  // at 48256 waits for the next block.
  while (!scheduled_.empty() && scheduled_.front().time < start + n) {
    std::pop_heap(scheduled_.begin(), scheduled_.end(), later);
    const Scheduled s = scheduled_.back();
    scheduled_.pop_back();
    if (s.time < start) stats.late.fetch_add(1, std::memory_order_relaxed);
    dispatch(s, start);
  }

  const auto t0 = std::chrono::steady_clock::now();
  const bool measuring = stream::measuring();
  std::fill_n(mix_left_.begin(), n, 0.0f);
  std::fill_n(mix_right_.begin(), n, 0.0f);
  block_parts_ = {};
  const std::size_t count = engines_.size();
  for (std::size_t i = 0; i < count; ++i) {
    stream::Engine& e = *engines_[i];
    if (pieces_) {
      e.process_piece(std::span(eng_left_).first(n), std::span(eng_right_).first(n));
    } else {
      // This path fills whole blocks of kBlock, while only the first n frames are mixed, so
      // without pieces the caller must ask for full blocks.
      e.process(eng_left_, eng_right_);
    }
    if (measuring) block_parts_.add(e.last_piece());
    float g0 = 1.0f, g1 = 1.0f;
    // Gains at the block's first frame and just past its last, so that successive blocks join
    // without a step. With a length of 192000, an end 288000 frames away is clamped to 1, and one
    // 96000 away gives 0.5.
    if (i + 1 < count) {
      const auto [end, length] = fades_[i];
      const auto len = static_cast<double>(std::max<std::uint64_t>(length, 1));
      g0 = static_cast<float>(std::min(1.0, static_cast<double>(end > start ? end - start : 0) / len));
      g1 = static_cast<float>(std::min(1.0, static_cast<double>(end > start + n ? end - start - n : 0) / len));
    }
    // An engine without layers gets the latest level, of whatever channel, as one gain on its
    // output; -6 dB is about 0.5.
    if (!e.layers()) {
      const float target = level_count_ == 0 ? 1.0f : std::pow(10.0f, levels_[level_count_ - 1].second / 20.0f);
      g0 *= engine_level_;
      g1 *= target;
      // Updated only at the last engine, so that the older ones in this block ramp from the same
      // starting level.
      if (i + 1 == count) engine_level_ = target;
    }
    const float step = (g1 - g0) / static_cast<float>(n);
    for (std::size_t j = 0; j < n; ++j) {
      const float g = g0 + step * static_cast<float>(j);
      mix_left_[j] += eng_left_[j] * g;
      mix_right_[j] += eng_right_[j] * g;
    }
  }
  for (std::size_t i = 0; i + 1 < engines_.size();) {
    // After a retirement the next engine has moved to index i, so i stays. The loop stops short of
    // the newest engine.
    if (engines_[i]->idle() || start >= fades_[i].first) {
      retire(i);
    } else {
      ++i;
    }
  }

  recorder_.on_block(std::span(mix_left_).first(n), std::span(mix_right_).first(n), start);

  // The setting has 6 dB added: 0 dB gives a factor of about 2, and -6 dB gives 1.
  const float target = std::pow(10.0f, (stats.gain_db.load(std::memory_order_relaxed) + 6.0f) / 20.0f);
  const auto tl = std::chrono::steady_clock::now();
  const float r = limiter_.process(std::span(mix_left_).first(n), std::span(mix_right_).first(n), gain_, target);
  if (measuring) accumulator_.limiter_ns += ns_since(tl);
  gain_ = target;
  // Gain factor to decibels of reduction: 0.5 gives about 6. The floor of 1e-6 keeps the logarithm
  // finite at zero.
  const float reduction = std::max(0.0f, -20.0f * std::log10(std::max(r, 1e-6f)));
  accumulator_.reduction_max = std::max(accumulator_.reduction_max, reduction);
  raise_to(stats.reduction_a, reduction);
  raise_to(stats.reduction_b, reduction);

  const std::uint64_t elapsed = ns_since(t0);
  processing_ns_ += elapsed;
  // Share of real time used: 1.6 ms for 256 frames at 48000 Hz, which last 5.33 ms, is 0.3.
  const double load = static_cast<double>(elapsed) * 1e-9 * rate_ / static_cast<double>(n);
  if (load > accumulator_.worst_load) {
    accumulator_.worst_load = load;
    accumulator_.worst_parts = block_parts_;
    accumulator_.worst_frames = n;
  }
  // The first second is left out of the worst block and the histogram; the last bucket takes all
  // longer times.
  if (static_cast<double>(start) >= rate_) {
    raise_to(stats.worst_block_ns, elapsed);
    const std::size_t bucket = std::min<std::uint64_t>(elapsed / Stats::kHistogramStepNs, stats.block_histogram.size() - 1);
    stats.block_histogram[bucket].fetch_add(1, std::memory_order_relaxed);
  }
  raise_to(stats.peak_left, peak_of(std::span(mix_left_).first(n)));
  raise_to(stats.peak_right, peak_of(std::span(mix_right_).first(n)));
}

void Renderer::done(std::size_t n) noexcept {
  Stats& stats = *links_.stats;
  rendered_ += n;
  period_frames_ += n;
  stats.rendered.store(rendered_, std::memory_order_relaxed);
  if (rendered_ >= 2048) stats.started.store(true, std::memory_order_relaxed);
  std::uint64_t voices = 0;
  for (const auto& e : engines_) voices += e->active_voices();
  stats.voices.store(voices, std::memory_order_relaxed);
  // The newest engine is not fading, and there is at least that one.
  stats.fading.store(engines_.size() - 1, std::memory_order_relaxed);
  if (std::chrono::steady_clock::now() - period_start_ >= std::chrono::seconds(1)) report();
}

void Renderer::report() noexcept {
  Stats& stats = *links_.stats;
  const double seconds = static_cast<double>(period_frames_) / rate_;
  // In thousandths of real time: 300 ms of work for one second of frames gives 300.
  const std::uint64_t load = sat_cast<std::uint64_t>(static_cast<double>(processing_ns_) * 1e-9 / std::max(seconds, 1e-9) * 1000.0);
  stats.load.store(load, std::memory_order_relaxed);
  const bool measuring = stream::measuring();
  if (measuring) {
    for (auto& e : engines_) accumulator_.parts.add(e->take_parts());
  }
  accumulator_.measured = measuring;
  accumulator_.load = load;
  accumulator_.seconds = seconds;
  accumulator_.processing_ns = processing_ns_;
  accumulator_.engines = engines_.size();
  // The sound thread must not wait for a reader. If the lock is taken, this period's figures are
  // lost, since the accumulator is cleared either way.
  if (std::unique_lock lock(stats.report_lock, std::try_to_lock); lock.owns_lock()) {
    stats.report = accumulator_;
    stats.report_fresh = true;
  }
  accumulator_ = {};
  processing_ns_ = 0;
  period_frames_ = 0;
  period_start_ = std::chrono::steady_clock::now();
}

}  // namespace tessaline::player
