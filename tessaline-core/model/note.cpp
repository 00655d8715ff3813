#include "tessaline-core/model/model.hpp"
#include "tessaline-core/model/note_stages.hpp"

namespace tessaline_core::model {

NoteSpec Model::note(std::uint8_t note, std::uint8_t velocity, bool soft, const NoteOptions& opts,
                     std::uint64_t note_seed) const {
  using namespace note_detail;
  const std::size_t key = key_of_note(note).value_or(0);
  NoteBuild b(*this, NoteKnobs::read(params_of(key)), NoteKnobs::read(params), opts);
  auto settings = note_settings(*this, b.knobs, b.global, note, velocity, soft, opts, note_seed);
  if (!settings) return {};
  b.s = *settings;
  b.note_stream = util::SplitMix64(note_seed ^ 0x9e3779b97f4a7c15ULL);
  rule_partials(b);
  measured_voicing(b);
  ring_stage(b);
  tone_shaping(b);
  string_partials(b);
  finish_note(b);
  return std::move(b.spec);
}

}  // namespace tessaline_core::model
