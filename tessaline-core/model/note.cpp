/*
 * Builds one note by running its stages in a fixed order over a shared NoteBuild. The result of
 * the first four is cached, while string partials and finishing run for every note.
 */
#include <memory>

#include "tessaline-core/model/model.hpp"
#include "tessaline-core/model/note_stages.hpp"

namespace tessaline_core::model {

NoteSpec Model::note(std::uint8_t note, std::uint8_t velocity, bool soft, const NoteOptions& opts,
                     std::uint64_t note_seed) const {
  using namespace note_detail;
  // A note off the keyboard borrows key 0 so that knobs can be read; note_settings receives the
  // note itself.
  const std::size_t key = key_of_note(note).value_or(0);
  NoteBuild b(*this, NoteKnobs::read(params_of(key)), NoteKnobs::read(params), opts);
  auto settings = note_settings(*this, b.knobs, b.global, note, velocity, soft, opts, note_seed);
  if (!settings) return {};
  b.s = *settings;
  b.note_stream = util::SplitMix64(note_seed ^ 0x9e3779b97f4a7c15ULL);
  // The stages up to tone shaping read no seed.
  const PreparedKey prepared{key, velocity, soft, opts.count, opts.strings, opts.full};
  if (const auto hit = prepared_cache.find(prepared)) {
    // Whatever the four stages write for later ones must be both stored and restored, or a hit
    // would sound unlike a miss.
    b.rules = hit->rules;
    b.mass = hit->mass;
    b.attack = hit->attack;
    b.slots = hit->slots;
    b.every_key = hit->every_key;
  } else {
    rule_partials(b);
    measured_voicing(b);
    ring_stage(b);
    tone_shaping(b);
    prepared_cache.insert(prepared,
                          std::make_shared<const PreparedNote>(PreparedNote{b.rules, b.mass, b.attack, b.slots, b.every_key}));
  }
  string_partials(b);
  finish_note(b);
  return std::move(b.spec);
}

}  // namespace tessaline_core::model
