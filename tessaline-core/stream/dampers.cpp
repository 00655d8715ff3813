/*
 * Folds key and pedal events into state, from which damp derives a key's engagement on demand.
 */
#include "tessaline-core/stream/dampers.hpp"

#include <algorithm>
#include <cmath>

#include "tessaline-core/util/overload.hpp"

namespace tessaline_core::stream {

double pedal_damping(std::uint8_t sustain) noexcept {
  const double p = std::min<double>(sustain, 127.0);
  // Exponential in pedal travel, scaled to run from 1 to 0: position 64 gives (30.8 - 1) / 999,
  // about 0.03.
  return (std::pow(1000.0, 1.0 - p / 127.0) - 1.0) / 999.0;
}

void Dampers::apply(const midi::EventKind& event) noexcept {
  std::visit(util::Overload{
                 [&](const midi::NoteOn& e) {
                   if (auto k = model::key_of_note(e.key)) ++held[*k];
                 },
                 [&](const midi::NoteOff& e) {
                   // Presses are counted, so a key struck twice needs two releases; the zero check
                   // stops a stray release wrapping the unsigned count.
                   if (auto k = model::key_of_note(e.key); k && held[*k] > 0) --held[*k];
                 },
                 [&](const midi::Sustain& e) { sustain = std::min<std::uint8_t>(e.value, 127); },
                 [&](const midi::Sostenuto& e) {
                   const bool down = e.value >= 64;
                   if (!down) {
                     sostenuto.fill(false);
                   } else if (!sostenuto_down) {
                     // Caught only as the pedal goes down: a repeated down value must not catch
                     // keys struck since.
                     for (std::size_t k = 0; k < model::kKeys; ++k) sostenuto[k] = held[k] > 0;
                   }
                   sostenuto_down = down;
                 },
                 [&](const midi::Soft& e) { soft = e.value >= 64; },
                 [](const auto&) {},
             },
             event);
}

double Dampers::damp(std::size_t key) const noexcept {
  if (!free(key)) return 0.0;
  return pedal_damping(sustain);
}

}  // namespace tessaline_core::stream
