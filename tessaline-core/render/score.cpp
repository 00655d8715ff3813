/*
 * Replays the events once through a small state of held keys and pedals and writes down what
 * changes. Each event first updates that state, which may add a note or a pedal change to the
 * score; then every key's damper is worked out afresh and compared with its last recorded
 * position. The events must be in time order, since the timelines and the end time take their
 * times as they come.
 */
#include "tessaline-core/render/score.hpp"

#include <variant>

#include "tessaline-core/util/overload.hpp"

namespace tessaline_core::render {
namespace {

constexpr std::uint8_t kPedalDown = 64;

// The pedals and held keys while the events are read.
struct Hands {
  // Note-ons not yet released, counted per key: after two note-ons a single note-off leaves the
  // key held.
  std::array<std::uint32_t, model::kKeys> held{};
  std::array<bool, model::kKeys> caught{};
  std::array<bool, model::kKeys> damped;
  bool sustain = false, sostenuto = false, soft = false;

  Hands() { damped.fill(true); }

  void apply(const midi::Event& e, Score& score) {
    std::visit(util::Overload{
                   [&](const midi::NoteOn& on) {
                     const auto key = model::key_of_note(on.key);
                     if (!key) return;
                     ++held[*key];
                     score.notes.push_back({e.time, on.key, on.velocity, soft});
                   },
                   [&](const midi::NoteOff& off) {
                     const auto key = model::key_of_note(off.key);
                     // A note-off without a note-on is dropped; the unsigned count would wrap
                     // below zero.
                     if (key && held[*key] > 0) --held[*key];
                   },
                   [&](const midi::Sustain& s) {
                     const bool down = s.value >= kPedalDown;
                     // Values 70 and then 90 are one press, so the recorded changes alternate,
                     // beginning with down.
                     if (down == sustain) return;
                     sustain = down;
                     score.pedal.push_back({e.time, down});
                   },
                   [&](const midi::Sostenuto& s) {
                     if (s.value >= kPedalDown) {
                       // Only a fresh press catches keys; those struck while the pedal stays down
                       // are not added.
                       if (sostenuto) return;
                       for (std::size_t k = 0; k < model::kKeys; ++k) caught[k] = held[k] > 0;
                       sostenuto = true;
                     } else {
                       caught.fill(false);
                       sostenuto = false;
                     }
                   },
                   [&](const midi::Soft& s) { soft = s.value >= kPedalDown; },
                   [](const auto&) {},
               },
               e.kind);
  }

  void note_dampers(double time, Score& score) {
    for (std::size_t k = 0; k < model::kKeys; ++k) {
      const bool now = !(held[k] > 0 || sustain) && !caught[k];
      if (now == damped[k]) continue;
      damped[k] = now;
      score.dampers[k].push_back({time, now});
    }
  }
};

}  // namespace

Score score_of(std::span<const midi::Event> events) {
  Score score;
  Hands hands;
  for (const midi::Event& e : events) {
    hands.apply(e, score);
    hands.note_dampers(e.time, score);
  }
  if (!events.empty()) score.end = events.back().time;
  return score;
}

}  // namespace tessaline_core::render
