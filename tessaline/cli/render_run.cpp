/*
 * Runs one render from its options to finished files. render_with checks the options, reads the
 * song and chooses the sound before it opens any output, then renders by one of three ways into a
 * Rendered record that the later steps change in place. The variation's trim comes first, then the
 * band level, then normalising or levelling, and the clipping check sees the peak they leave.
 * Warnings gather in one list that is both printed and put in the report. The files are filled as
 * parts and take their final names only in the last step, so an earlier failure returns before
 * that.
 */
#include "tessaline/cli/render_run.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "tessaline-core/loudness/file_level.hpp"
#include "tessaline-core/loudness/levelling.hpp"
#include "tessaline-core/midi/parse.hpp"
#include "tessaline-core/stream/offline.hpp"
#include "tessaline-core/util/parallel_for.hpp"
#include "platform/file_io.hpp"
#include "tessaline/cli/render_guard.hpp"
#include "tessaline/cli/render_legacy.hpp"
#include "tessaline/files/part_file.hpp"
#include "tessaline/files/same_file.hpp"
#include "tessaline/render/gain_steps.hpp"
#include "tessaline/render/output_files.hpp"
#include "tessaline/render/vary_trim.hpp"
#include "tessaline/sound/sound_build.hpp"
#include "tessaline/text/path_text.hpp"

namespace tessaline::cli {
namespace {

using render::OutputFiles;
using render::RenderFailure;
using tessaline_core::render::Rendered;
using text::path_text;

void say(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Gives a message the same code, 1, that the option checks use.
RenderFailure fail(std::string message) { return RenderFailure{1, std::move(message)}; }

// The files the command writes, named as its messages name them.
struct Output {
  // Opens a message, as in "the report x.json is the input file", and also names the earlier
  // output when two collide.
  std::string_view what;
  // Points into the RenderArgs it was made from, so that record must outlive the list and its
  // paths must not be moved meanwhile.
  const std::filesystem::path* path;
};
std::vector<Output> outputs_of(const RenderArgs& args) {
  std::vector<Output> outputs = {{"the output", &args.output}};
  if (args.report) outputs.push_back({"the report", &*args.report});
  if (args.load_report) outputs.push_back({"the load report", &*args.load_report});
  return outputs;
}

// Writing over the input would destroy it; two outputs on one file would leave only the last.
std::expected<void, RenderFailure> check_paths(const RenderArgs& args) {
  // The output comes first in the list, so when it and a report share a path, the message names
  // the report as the one to change.
  const std::vector<Output> outputs = outputs_of(args);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const auto& [what, path] = outputs[i];
    if (is_same_file(args.input, *path))
      return std::unexpected(fail(fmt::format("{} {} is the input file {}: choose another path", what,
                                              path_text(*path), path_text(args.input))));
    // Compares with the earlier outputs only, which meets every pair once: with three outputs, 1
    // with 0, then 2 with 0 and 1.
    for (std::size_t j = 0; j < i; ++j) {
      if (same_place(*path, *outputs[j].path))
        return std::unexpected(fail(
            fmt::format("{} {} is the same file as {}: choose another path", what, path_text(*path), outputs[j].what)));
    }
  }
  return {};
}

std::string quality_word(tessaline_core::render::QualityLevel q) {
  using tessaline_core::render::QualityLevel;
  // A level other than Draft and Regular reads as "final", so a new one needs its own word here.
  return q == QualityLevel::Draft ? "draft" : q == QualityLevel::Regular ? "regular" : "final";
}

// The options' own checks, made before anything is read.
std::expected<void, RenderFailure> check_options(RenderArgs& args) {
  // Must come first: it also fills in the sound's variation, which the later steps read from these
  // same args.
  if (auto r = check_render_args(args); !r) return r;
  if (args.legacy && args.load_report)
    return std::unexpected(fail("--load-report measures the streaming engine's blocks, which --legacy does not "
                                "use: render without --legacy for it"));
  // The whole command's worker pool: the exact render's notes, the streaming engine's responses.
  tessaline_core::util::set_worker_threads(args.threads);
  return check_paths(args);
}

std::expected<tessaline_core::midi::Performance, RenderFailure> read_song(const RenderArgs& args) {
  // Reads with the parser's own size limit, so an oversized file is refused here and not loaded
  // whole.
  auto bytes = platform::read_bounded(args.input, tessaline_core::midi::kFileLimit);
  if (!bytes)
    return std::unexpected(
        fail(fmt::format("cannot read {}: {}", path_text(args.input), platform::bounded_read_text(bytes.error()))));
  std::optional<std::uint8_t> channel;
  // Typed channels run from 1 to 16 and the parser's from 0 to 15: channel 10 becomes 9. Without
  // the option it stays empty, and no channel is singled out.
  if (args.channel) channel = static_cast<std::uint8_t>(*args.channel - 1);
  auto song = tessaline_core::midi::parse(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), channel);
  if (!song) return std::unexpected(fail(song.error()));
  return std::move(*song);
}

// The sound the options choose: its layers and the parameter record of the first.
struct Sound {
  ChosenLayers layers;
  tessaline_core::params::Params params;
};

// Finds everything that can be wrong with the sound, including what --legacy cannot render, while
// no output is open yet.
std::expected<Sound, RenderFailure> choose_sound(const RenderArgs& args) {
  auto layers = chosen(args.sound);
  if (!layers) return std::unexpected(fail(layers.error()));
  auto params = sound_params(args.sound, *layers);
  if (!params) return std::unexpected(fail(params.error()));
  if (args.legacy) {
    if (auto ok = check_legacy_sound(*layers, *params); !ok) return std::unexpected(fail(ok.error()));
  }
  return Sound{std::move(*layers), std::move(*params)};
}

// What the song itself warns of; a verbose run also says what it passed over.
std::vector<std::string> song_warnings(const tessaline_core::midi::Performance& song, bool verbose) {
  std::vector<std::string> warnings;
  if (song.dropped_notes > 0) warnings.push_back(fmt::format("{} notes outside A0-C8 were dropped", song.dropped_notes));
  if (song.note_count() == 0) warnings.emplace_back("no notes in input");
  // Said at once and kept out of the list, so it does not appear among the report's warnings.
  if (verbose && song.ignored_events > 0) say(fmt::format("ignored {} non-piano MIDI events", song.ignored_events));
  return warnings;
}

// The streaming engine's render, its load report written as it ends.
std::expected<Rendered, RenderFailure> render_streaming(const RenderArgs& args,
                                                        const tessaline_core::midi::Performance& song,
                                                        const Sound& sound, OutputFiles& files) {
  const double rate = static_cast<double>(args.rate);
  auto engine = sound_engine(args.sound, sound.layers, sound.params, rate);
  if (!engine) return std::unexpected(fail(engine.error()));
  // Filled only when the load report was asked for; otherwise the renderer gets a null pointer and
  // the vector stays empty.
  std::vector<tessaline_core::stream::BlockCost> costs;
  auto out = tessaline_core::stream::render_offline_timed_f32(**engine, song.events, rate, tail_seconds(args),
                                                              args.load_report ? &costs : nullptr);
  if (!out) return std::unexpected(fail(out.error()));
  engine->reset();  // its memory is not needed beside the render's
  if (args.load_report) {
    // files.load_report can be dereferenced because render_with opened the files with the same
    // args.load_report that is tested here. The text goes into the open part, which is not yet
    // under its final name.
    if (auto w = render::write_text(*files.load_report, render::load_report_text(args.rate, costs)); !w)
      return std::unexpected(files.failure(OutputFiles::LoadReport, w.error()));
  }
  // An empty song does get here when a load report is wanted, and back() needs an event to exist.
  const double last = song.events.empty() ? 0.0 : song.events.back().time;
  // The channels are moved, not copied, as a long song's samples are large. After this only
  // at_limit may be read from out. The peak is measured again below if the fade runs, since the
  // fade may have lowered the highest sample.
  Rendered rendered = tessaline_core::stream::package_f32(std::move(out->left), std::move(out->right), last,
                                                          song.note_count(), args.rate);
  // Cut off while still sounding (a pedal held at the end): faded, not clicked.
  if (out->at_limit && tessaline_core::loudness::fade_out_if_sounding(rendered.left, rendered.right, rate,
                                                                      render::kEndingFadeSeconds))
    rendered.peak_db = render::peak_db(render::peak_of(rendered));
  return rendered;
}

std::expected<Rendered, RenderFailure> render_audio(const RenderArgs& args,
                                                    const tessaline_core::midi::Performance& song,
                                                    const Sound& sound, OutputFiles& files) {
  // Tested first, so --legacy takes an empty song as well, and the shortcut to silence below
  // serves the streaming path alone.
  if (args.legacy) {
    auto out = render_legacy(song, sound.params, args.sound, tail_seconds(args), args.rate);
    if (!out) return std::unexpected(fail(out.error()));
    return std::move(*out);
  }
  // A song without events needs no engine, unless a load report is asked for, which needs blocks
  // that were really computed.
  if (!song.events.empty() || args.load_report) return render_streaming(args, song, sound, files);
  Rendered silent;
  silent.rate = args.rate;
  // Minus infinity is the level of a zero peak in dB. It also keeps the clipping check in
  // render_with from firing.
  silent.peak_db = -std::numeric_limits<double>::infinity();
  return silent;
}

// A variation is held at the preset's loudness.
std::expected<std::optional<render::ReportFigures::Vary>, RenderFailure> hold_variation(
    const SoundArgs& sound, const Sound& chosen_sound, const tessaline_core::midi::Performance& song,
    Rendered& rendered) {
  // Without a variation the samples are left as they are, and the report gets no vary entry.
  if (!sound.variation) return std::nullopt;
  // Measured from the sound and the song, not from the samples in rendered, and given in dB.
  auto trim = render::vary_trim(sound, chosen_sound.layers, song);
  if (!trim) return std::unexpected(fail(trim.error()));
  // Turns dB into a factor on the samples: a trim of -6 dB gives 10^(-0.3), about 0.5. The stored
  // peak no longer fits after that, hence the new measurement.
  render::scale(rendered, std::pow(10.0, *trim / 20.0));
  rendered.peak_db = render::peak_db(render::peak_of(rendered));
  if (sound.verbose)
    say(fmt::format("varied {} (seed {}), held at the preset's loudness by {:+.2f} dB", sound.variation->amount,
                    sound.variation->seed, *trim));
  return render::ReportFigures::Vary{sound.variation->amount, sound.variation->seed, *trim};
}

// The gain steps, each on the channels as the one before left them. Gives the gain that
// normalising or levelling applied, if any.
std::optional<double> apply_gain_steps(const RenderArgs& args, Rendered& rendered, std::vector<std::string>& warnings) {
  // Goes first, so that a normalising or levelling gain works on the part as the limiter left it,
  // and the limiter does not undo that gain.
  if (args.band_level_db) {
    const double took = render::band_level(rendered, *args.band_level_db);
    if (args.sound.verbose)
      say(fmt::format("band level {:+.1f} dB, the live limiter took at most {:.1f} dB", *args.band_level_db, took));
  }
  std::optional<double> normalized;
  if (args.normalize) {
    const float peak = render::peak_of(rendered);
    // Silence has no gain that would reach the level, and dividing by its zero peak would give
    // infinity. It is left alone and no gain is reported.
    if (peak > 0.0f) {
      // For --normalize -1 and a peak of 0.5 the target is 0.891, the gain 1.78, and the gain
      // reported about +5.0 dB.
      const double gain = std::pow(10.0, *args.normalize / 20.0) / static_cast<double>(peak);
      render::scale(rendered, gain);
      // The target is the new peak by construction, so it is stored without measuring again.
      rendered.peak_db = *args.normalize;
      normalized = 20.0 * std::log10(gain);
    }
  }
  if (args.loudness) {
    const auto lv = tessaline_core::loudness::level_to_at_most(rendered.left, rendered.right,
                                                               static_cast<double>(args.rate), *args.loudness, -1.0, 12.0);
    // Silence gives a warning and leaves the reported gain empty. Otherwise the peak and the gain
    // come from the leveller, and its summary is printed even without --verbose.
    if (lv.outcome == tessaline_core::loudness::Outcome::Silent) {
      warnings.emplace_back("silence: no loudness to bring anywhere");
    } else {
      rendered.peak_db = lv.peak;
      normalized = lv.gain;
      say(lv.says());
    }
  }
  return normalized;
}

// What the run says when the file is written: its warnings, and with --verbose its figures.
void say_finished(const RenderArgs& args, const Rendered& rendered, const std::vector<std::string>& warnings,
                  double render_seconds, double realtime) {
  // Runs before the report is built, because the report moves the warnings out of the list.
  for (const auto& w : warnings) say(fmt::format("\twarning: {}", w));
  if (args.sound.verbose)
    say(fmt::format("{} notes, {} oscillators, {:.1f}s audio in {:.2f}s ({:.1f}x realtime), peak {:.1f} dBFS",
                    rendered.notes, rendered.extra, rendered.seconds, render_seconds, realtime, rendered.peak_db));
}

}  // namespace

// Takes the options by value: the checks write the variation into them, and the list of outputs
// points at their paths. The steps run from cheap to costly, so that a mistake in the options, the
// song or the sound shows before the long render.
std::expected<void, RenderFailure> render_with(RenderArgs args) {
  if (auto r = check_options(args); !r) return r;
  auto song = read_song(args);
  if (!song) return std::unexpected(song.error());
  auto sound = choose_sound(args);
  if (!sound) return std::unexpected(sound.error());
  std::vector<std::string> warnings = song_warnings(*song, args.sound.verbose);

  // An interruption from here on takes every part file with it.
  std::vector<std::filesystem::path> written;
  for (const Output& o : outputs_of(args)) written.push_back(*o.path);
  // Must be alive before the files are opened, so that a signal cannot fall between the making of
  // a part and its guarding. It needs a name, as a temporary would end at once. Being declared
  // before files, it is destroyed after them and still stands during the commit.
  const RenderGuard guard(written);
  // Opened before the render, so that a path that cannot be opened costs no rendering time.
  auto files = OutputFiles::open(args.output, args.report, args.load_report);
  if (!files) return std::unexpected(files.error());

  // A steady clock, so that a change of the system's time during a long render cannot distort the
  // figure.
  const auto started = std::chrono::steady_clock::now();
  auto rendered = render_audio(args, *song, *sound, *files);
  if (!rendered) return std::unexpected(rendered.error());
  // Comes before the gain steps, so that a requested level or loudness is reached on the trimmed
  // samples and not shifted afterwards.
  auto varied = hold_variation(args.sound, *sound, *song, *rendered);
  if (!varied) return std::unexpected(varied.error());
  // The render's time includes the variation's measuring renders.
  const double render_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  const std::optional<double> normalized = apply_gain_steps(args, *rendered, warnings);
  // Integer files clip above full scale.
  const bool integer_file = args.format != render::Format::F32 || render::is_flac_path(args.output);
  // FLAC counts as an integer file even with the format left at f32, so a peak of +1.2 dBFS warns
  // for song.flac but not for a 32-bit float song.wav. The warning must join the list before it is
  // printed and reported.
  if (integer_file && rendered->peak_db > 0.0)
    warnings.push_back(fmt::format("output clips (peak {:+.1f} dBFS); consider --normalize -1", rendered->peak_db));
  if (auto w = render::write_audio(files->audio, args.output, *rendered, args.format); !w)
    return std::unexpected(files->failure(OutputFiles::Audio, w.error()));
  rendered->left = {};  // the samples are in the file now
  rendered->right = {};

  // From here on only the record's figures are used, not its samples. The small floor keeps an
  // immeasurably short render from dividing by zero; 180 s of audio in 4.5 s gives 40.
  const double realtime = rendered->seconds / std::max(render_seconds, 0.000000001);
  say_finished(args, *rendered, warnings, render_seconds, realtime);
  // Built last, when the gain, the peak and the whole list of warnings are known. It takes the
  // parameters and warnings by move, so neither may be read after this.
  if (args.report) {
    render::ReportFigures f{
        .input = path_text(args.input),
        .output = path_text(args.output),
        .preset = args.sound.preset,
        .quality = quality_word(args.sound.quality),
        .sample_rate = args.rate,
        .params = std::move(sound->params),
        .notes = rendered->notes,
        .oscillators = rendered->extra,
        .duration_seconds = rendered->seconds,
        .peak_dbfs = rendered->peak_db,
        .render_seconds = render_seconds,
        .realtime_factor = realtime,
        .normalized_gain_db = normalized,
        .vary = *varied,
        .warnings = std::move(warnings),
    };
    if (auto w = render::write_text(*files->report, render::render_report_text(f)); !w)
      return std::unexpected(files->failure(OutputFiles::Report, w.error()));
  }
  // Every file is whole: now they replace their old ones together.
  return files->commit();
}

}  // namespace tessaline::cli
