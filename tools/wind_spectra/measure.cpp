/*
 * Turns each entry of kRecordings into rows of harmonic levels. The loop in measure_recordings
 * narrows the keys to those near a sample, writes their note plan as a MIDI file, has the
 * fluidsynth program render it, and cuts the steady part of each note out of the audio for
 * analyse_harmonics. Only a note's index in the plan ties it to its sound: plan_file places note i
 * by it, and the measuring loop finds it again by the same arithmetic.
 */
#include "measure.hpp"

#include <fmt/format.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "harmonics.hpp"
#include "model.hpp"
#include "soundfont.hpp"
#include "tessaline-core/audio/audio_file.hpp"
#include "tessaline-core/midi/to_smf.hpp"
#include "tessaline-core/util/numeric.hpp"

extern char** environ;

namespace wind_spectra {

namespace {

namespace fs = std::filesystem;
namespace midi = tessaline_core::midi;
using tessaline_core::util::sat_cast;

constexpr double kFloorDb = -120.0;  // far below what the stored form keeps (90 dB down)

// The plan as a Standard MIDI File on channel 1, the program chosen before the first note.
std::vector<std::uint8_t> plan_file(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& plan, int program) {
  std::vector<midi::TakeEvent> take;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    // Note i sounds from 2.0 i to 2.0 i + 1.6 s, which leaves 0.4 s of release before the next one
    // starts.
    const double t = static_cast<double>(i) * kNoteEvery;
    take.push_back({t, 0, midi::NoteOn{plan[i].first, plan[i].second}});
    take.push_back({t + kHold, 0, midi::NoteOff{plan[i].first}});
  }
  std::vector<std::uint8_t> smf = midi::to_smf(take);
  // The writer has no program change: put one at the head of the track (header 14 bytes, then
  // "MTrk" and the track's length) and lengthen the track by it.
  const std::uint8_t change[] = {0x00, 0xC0, static_cast<std::uint8_t>(program & 0x7F)};
  // The length fills bytes 18 to 21, most significant first, so the events begin at byte 22. The
  // change has a delta time of 0, so the first note's own delta still counts from the start and no
  // note moves.
  smf.insert(smf.begin() + 22, std::begin(change), std::end(change));
  std::uint32_t len = static_cast<std::uint32_t>(smf[18]) << 24 | static_cast<std::uint32_t>(smf[19]) << 16 |
                      static_cast<std::uint32_t>(smf[20]) << 8 | smf[21];
  len += sizeof change;
  for (int i = 0; i < 4; ++i) smf[18 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(len >> (24 - 8 * i));
  return smf;
}

std::expected<void, std::string> run_fluidsynth(const fs::path& soundfont, const fs::path& mid, const fs::path& wav) {
  // The gain shifts a note's harmonics alike and drops out of the relative levels, but the silence
  // test in measure_recordings reads absolute levels and depends on it.
  std::vector<std::string> args = {"fluidsynth", "-n", "-i", "-q", "-R", "0", "-C", "0", "-r", fmt::format("{}", kRate),
                                   "-g", "0.3", "-O", "float", "-T", "wav", "-F", wav.string(), soundfont.string(),
                                   mid.string()};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must stay unchanged until the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t io;
  posix_spawn_file_actions_init(&io);
  posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, "fluidsynth", &io, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&io);
  if (err != 0) return std::unexpected("cannot run fluidsynth (install it with: tools/setup winds-data)");
  int status = 0;
  // Death by a signal counts as failure just as a nonzero exit status does.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::unexpected(fmt::format("fluidsynth failed rendering {}", mid.string()));
  return {};
}

}  // namespace

double key_hz(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }

std::vector<std::pair<std::uint8_t, std::uint8_t>> note_plan(int low, int high) {
  std::vector<std::pair<std::uint8_t, std::uint8_t>> plan;
  for (int k = low; k <= high; ++k) {
    // The velocities of one key stay together, soft to loud: measure_recordings takes the layer
    // from the index modulo 3.
    for (std::uint8_t v : kLayerVelocity) plan.emplace_back(static_cast<std::uint8_t>(k), v);
  }
  return plan;
}

std::expected<std::vector<MeasuredRow>, std::string> measure_recordings(const fs::path& soundfont, const fs::path& work) {
  std::vector<MeasuredRow> rows;
  for (const Recording& rec : kRecordings) {
    const auto roots = sample_roots(soundfont, 0, rec.program);
    if (!roots) return std::unexpected(roots.error());
    if (roots->empty()) return std::unexpected(fmt::format("{}: preset {} has no samples", soundfont.string(), rec.preset));
    // Each record named in kRecordings must also be in the model's table, since the result is
    // dereferenced untested.
    const SpectrumRange range = *model_range(rec.record);
    // Relies on the roots being in ascending order. With a lowest root of 58, a record starting at
    // key 52 is measured from key 55.
    const int low = std::max<int>(range.low, roots->front() - kRecordedReach);
    const int high = std::min<int>(range.high, roots->back() + kRecordedReach);
    std::fprintf(stderr, "%s (%s): keys %d-%d of %d-%d\n", std::string(rec.record).c_str(), std::string(rec.preset).c_str(),
                 low, high, range.low, range.high);
    if (low > high) continue;
    const auto plan = note_plan(low, high);
    const fs::path mid = work / fmt::format("{}.mid", rec.record), wav = work / fmt::format("{}.wav", rec.record);
    {
      // The block closes the stream, so the file is flushed before fluidsynth opens it.
      const auto bytes = plan_file(plan, rec.program);
      std::ofstream f(mid, std::ios::binary);
      f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!f) return std::unexpected(fmt::format("{}: cannot be written", mid.string()));
    }
    if (auto ok = run_fluidsynth(soundfont, mid, wav); !ok) return std::unexpected(ok.error());
    const auto audio = tessaline_core::audio::read_audio_file(wav);
    if (!audio) return std::unexpected(audio.error());
    std::vector<float> mono(audio->left.size());
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5f * (audio->left[i] + audio->right[i]);
    for (std::size_t i = 0; i < plan.size(); ++i) {
      const double t = static_cast<double>(i) * kNoteEvery;
      // At 48000 Hz note 1 (t = 2.0) gives samples 112800 to 170400, ending 0.05 s before its
      // release.
      const std::size_t from = sat_cast<std::size_t>((t + kSteadyFrom) * audio->rate);
      const std::size_t to = std::min(sat_cast<std::size_t>((t + kSteadyTo) * audio->rate), mono.size());
      if (from >= to) return std::unexpected(fmt::format("{}: the render ends before note {}", wav.string(), i + 1));
      const Levels l = analyse_harmonics(std::span<const float>(mono).subspan(from, to - from), audio->rate,
                                         key_hz(plan[i].first), kTopHz)
                           .levels;
      double top = -1e300;
      for (double v : l) top = tessaline_core::util::nan_max(top, v);
      if (top < -100.0) continue;  // silent: the preset does not sound this note
      Levels rel = relative_to_strongest(l);
      // A harmonic of zero amplitude has a level of minus infinity, which parse_measurements would
      // refuse; the floor makes it -120. NaN stays, to be written as "-".
      for (double& v : rel) v = std::isnan(v) ? v : std::max(v, kFloorDb);
      rows.push_back({std::string(rec.record), fmt::format("0:{} {}", rec.program, rec.preset), plan[i].first,
                      static_cast<std::uint8_t>(i % 3), plan[i].second, rel});
    }
  }
  return rows;
}

}  // namespace wind_spectra
