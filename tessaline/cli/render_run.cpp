#include "tessaline/cli/render_run.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <bit>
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
#include "tessaline-core/loudness/limiter.hpp"
#include "tessaline-core/midi/parse.hpp"
#include "tessaline-core/stream/offline.hpp"
#include "platform/file_io.hpp"
#include "tessaline/cli/loudness_command.hpp"
#include "tessaline/cli/render_files.hpp"
#include "tessaline/cli/render_guard.hpp"
#include "tessaline/cli/same_file.hpp"
#include "tessaline/cli/sound_build.hpp"
#include "tessaline/cli/vary_trim.hpp"
#include "tessaline/files/part_file.hpp"

namespace tessaline::cli {
namespace {

using tessaline_core::render::Rendered;

void say(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

RenderFailure fail(std::string message) { return RenderFailure{1, std::move(message)}; }

// As the application's renders end a file that still sounds when its tail runs out.
constexpr double kEndingFadeSeconds = 4.0;

// The files the command writes, named as its messages name them.
struct Output {
  std::string_view what;
  const std::filesystem::path* path;
};
std::vector<Output> outputs_of(const RenderArgs& args) {
  std::vector<Output> outputs = {{"the output", &args.output}};
  if (args.report) outputs.push_back({"the report", &*args.report});
  if (args.load_report) outputs.push_back({"the load report", &*args.load_report});
  return outputs;
}

// The part files of one run's outputs, opened before the render and renamed into place together.
struct Outputs {
  enum Which { Audio, Report, LoadReport };
  const RenderArgs* args = nullptr;
  PartFile audio;
  std::optional<PartFile> report;
  std::optional<PartFile> load_report;

  // Status 2 with the message that names the file.
  RenderFailure failure(Which which, const std::string& why) const {
    switch (which) {
      case Report: return RenderFailure{2, fmt::format("cannot write report: {}", why)};
      case LoadReport: return RenderFailure{2, fmt::format("cannot write load report: {}", why)};
      case Audio: break;
    }
    return RenderFailure{2, fmt::format("cannot write {}: {}", path_text(args->output), why)};
  }

  std::expected<void, RenderFailure> commit() {
    std::vector<PartFile*> all = {&audio};
    std::vector<Which> which = {Audio};
    if (load_report) all.push_back(&*load_report), which.push_back(LoadReport);
    if (report) all.push_back(&*report), which.push_back(Report);
    if (auto c = commit_together(all); !c)
      return std::unexpected(failure(which[c.error().index], std::strerror(c.error().error)));
    return {};
  }
};

// Every destination is tried before any work, so one that cannot be written is refused at once.
std::expected<Outputs, RenderFailure> open_outputs(const RenderArgs& args) {
  auto audio = open_output(args.output);
  if (!audio) return std::unexpected(RenderFailure{2, fmt::format("cannot write {}", audio.error())});
  Outputs out{.args = &args, .audio = std::move(*audio), .report = {}, .load_report = {}};
  if (args.report) {
    auto f = open_output(*args.report);
    if (!f) return std::unexpected(out.failure(Outputs::Report, f.error()));
    out.report.emplace(std::move(*f));
  }
  if (args.load_report) {
    auto f = open_output(*args.load_report);
    if (!f) return std::unexpected(out.failure(Outputs::LoadReport, f.error()));
    out.load_report.emplace(std::move(*f));
  }
  return out;
}

// Writing over the input would destroy it; two outputs on one file would leave only the last.
std::expected<void, RenderFailure> check_paths(const RenderArgs& args) {
  const std::vector<Output> outputs = outputs_of(args);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const auto& [what, path] = outputs[i];
    if (is_same_file(args.input, *path))
      return std::unexpected(fail(fmt::format("{} {} is the input file {}: choose another path", what,
                                              path_text(*path), path_text(args.input))));
    for (std::size_t j = 0; j < i; ++j) {
      if (same_place(*path, *outputs[j].path))
        return std::unexpected(fail(
            fmt::format("{} {} is the same file as {}: choose another path", what, path_text(*path), outputs[j].what)));
    }
  }
  return {};
}

// Largest magnitude over both channels; NaN samples are passed over.
float peak_of(const Rendered& r) {
  float p = 0.0f;
  for (const auto* c : {&r.left, &r.right})
    for (float x : *c) p = std::fmax(p, std::fabs(x));
  return p;
}

double peak_db(float peak) {
  return peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak)) : -std::numeric_limits<double>::infinity();
}

void scale(Rendered& r, double gain) {
  for (auto* c : {&r.left, &r.right})
    for (float& x : *c) x = static_cast<float>(static_cast<double>(x) * gain);
}

constexpr std::size_t kLimitBlock = 4096;  // samples the limiter takes at a time

// The part through the live limiter at its level in the band, brought back down by the limiter's
// own +6 dB. Returns the most gain reduction the limiter made, dB.
double band_level(Rendered& r, float db) {
  const float g = static_cast<float>(std::pow(10.0, static_cast<double>(db) / 20.0));
  const float gin = g * 1.9952624f;
  // By bit pattern, so that an infinite or NaN sample makes the peak not finite.
  std::uint32_t most = 0;
  for (const auto* c : {&r.left, &r.right})
    for (float x : *c) most = std::max(most, std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu);
  const float p = std::bit_cast<float>(most);
  if (std::isfinite(p) && p * gin <= 0.891f) {
    for (auto* c : {&r.left, &r.right})
      for (float& x : *c) x = 0.5011872f * (gin * x);
    r.peak_db = peak_db(p * gin * 0.5011872f);
    return 0.0;
  }
  // Through the limiter where the audio lies, its look-ahead's delay taken out.
  auto limiter = tessaline_core::loudness::Limiter::live(static_cast<double>(r.rate));
  float smallest = 1.0f;
  limiter.run_lined_up(r.left, r.right, gin, kLimitBlock,
                       [&](std::size_t first, std::span<const float> l, std::span<const float> rr, float got) {
                         smallest = std::fmin(smallest, got);
                         for (std::size_t i = 0; i < l.size(); ++i) {
                           r.left[first + i] = l[i] * 0.5011872f;
                           r.right[first + i] = rr[i] * 0.5011872f;
                         }
                       });
  r.peak_db = peak_db(peak_of(r));
  return std::fmax(0.0, -20.0 * std::log10(std::fmax(static_cast<double>(smallest), 0.000001)));
}

std::string quality_word(tessaline_core::render::QualityLevel q) {
  using tessaline_core::render::QualityLevel;
  return q == QualityLevel::Draft ? "draft" : q == QualityLevel::Regular ? "regular" : "final";
}

}  // namespace

std::expected<void, RenderFailure> render_with(RenderArgs args) {
  // The options' own checks come before anything is read.
  if (auto r = check_render_args(args); !r) return r;
  if (args.legacy)
    return std::unexpected(
        fail("--legacy is not in this build (the whole-song renderers are left out): render "
             "without it, with the streaming engine"));
  if (auto r = check_paths(args); !r) return r;
  const SoundArgs& sound = args.sound;

  // The song.
  auto bytes = platform::read_all(args.input);
  if (!bytes)
    return std::unexpected(
        fail(fmt::format("cannot read {}: {}", path_text(args.input), std::strerror(bytes.error()))));
  std::optional<std::uint8_t> channel;
  if (args.channel) channel = static_cast<std::uint8_t>(*args.channel - 1);
  auto song = tessaline_core::midi::parse(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), channel);
  if (!song) return std::unexpected(fail(song.error()));
  bytes->clear();
  bytes->shrink_to_fit();

  // The sound.
  auto layers = chosen(sound);
  if (!layers) return std::unexpected(fail(layers.error()));
  auto params = sound_params(sound, *layers);
  if (!params) return std::unexpected(fail(params.error()));

  // The streaming engine renders on this thread; the worker pool only served the whole-song
  // renderers, which this build does not have.

  // First warnings.
  std::vector<std::string> warnings;
  if (song->dropped_notes > 0)
    warnings.push_back(fmt::format("{} notes outside A0-C8 were dropped", song->dropped_notes));
  const std::size_t note_ons = song->note_count();
  if (note_ons == 0) warnings.emplace_back("no notes in input");
  if (sound.verbose && song->ignored_events > 0)
    say(fmt::format("ignored {} non-piano MIDI events", song->ignored_events));

  // An interruption from here on takes every part file with it.
  std::vector<std::filesystem::path> written;
  for (const Output& o : outputs_of(args)) written.push_back(*o.path);
  const RenderGuard guard(written);
  auto files = open_outputs(args);
  if (!files) return std::unexpected(files.error());

  // Render.
  const double tail = tail_seconds(args);
  const auto started = std::chrono::steady_clock::now();
  const double rate = static_cast<double>(args.rate);
  Rendered rendered;
  if (!song->events.empty() || args.load_report) {
    auto engine = sound_engine(sound, *layers, *params, rate);
    if (!engine) return std::unexpected(fail(engine.error()));
    std::vector<tessaline_core::stream::BlockCost> costs;
    auto out = tessaline_core::stream::render_offline_timed_f32(**engine, song->events, rate, tail,
                                                                args.load_report ? &costs : nullptr);
    if (!out) return std::unexpected(fail(out.error()));
    engine->reset();  // its memory is not needed beside the render's
    if (args.load_report) {
      if (auto w = write_text(*files->load_report, load_report_text(args.rate, costs)); !w)
        return std::unexpected(files->failure(Outputs::LoadReport, w.error()));
    }
    const double last = song->events.empty() ? 0.0 : song->events.back().time;
    rendered =
        tessaline_core::stream::package_f32(std::move(out->left), std::move(out->right), last, note_ons, args.rate);
    // Cut off while still sounding (a pedal held at the end): faded, not clicked.
    if (out->at_limit &&
        tessaline_core::loudness::fade_out_if_sounding(rendered.left, rendered.right, rate, kEndingFadeSeconds))
      rendered.peak_db = peak_db(peak_of(rendered));
  } else {
    rendered.rate = args.rate;
    rendered.peak_db = -std::numeric_limits<double>::infinity();
  }

  // A variation is held at the preset's loudness.
  std::optional<ReportFigures::Vary> varied;
  if (sound.variation) {
    auto trim = vary_trim(sound, *layers, *song);
    if (!trim) return std::unexpected(fail(trim.error()));
    scale(rendered, std::pow(10.0, *trim / 20.0));
    rendered.peak_db = peak_db(peak_of(rendered));
    if (sound.verbose)
      say(fmt::format("varied {} (seed {}), held at the preset's loudness by {:+.2f} dB", sound.variation->amount,
                      sound.variation->seed, *trim));
    varied = ReportFigures::Vary{sound.variation->amount, sound.variation->seed, *trim};
  }

  // The render's time includes the variation's measuring renders.
  const double render_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // The gain steps, each on the channels as the one before left them.
  if (args.band_level_db) {
    const double took = band_level(rendered, *args.band_level_db);
    if (sound.verbose)
      say(fmt::format("band level {:+.1f} dB, the live limiter took at most {:.1f} dB", *args.band_level_db, took));
  }
  std::optional<double> normalized;
  if (args.normalize) {
    const float peak = peak_of(rendered);
    if (peak > 0.0f) {
      const double gain = std::pow(10.0, *args.normalize / 20.0) / static_cast<double>(peak);
      scale(rendered, gain);
      rendered.peak_db = *args.normalize;
      normalized = 20.0 * std::log10(gain);
    }
  }
  if (args.loudness) {
    const auto lv =
        tessaline_core::loudness::level_to_at_most(rendered.left, rendered.right, rate, *args.loudness, -1.0, 12.0);
    if (lv.outcome == tessaline_core::loudness::Outcome::Silent) {
      warnings.emplace_back("silence: no loudness to bring anywhere");
    } else {
      rendered.peak_db = lv.peak;
      normalized = lv.gain;
      say(lv.says());
    }
  }

  // Integer files clip above full scale.
  const bool integer_file = args.format != Format::F32 || is_flac_path(args.output);
  if (integer_file && rendered.peak_db > 0.0)
    warnings.push_back(fmt::format("output clips (peak {:+.1f} dBFS); consider --normalize -1", rendered.peak_db));

  if (auto w = write_audio(files->audio, args.output, rendered, args.format); !w)
    return std::unexpected(files->failure(Outputs::Audio, w.error()));
  rendered.left = {};  // the samples are in the file now
  rendered.right = {};

  for (const auto& w : warnings) say(fmt::format("\twarning: {}", w));
  const double realtime = rendered.seconds / std::max(render_seconds, 0.000000001);
  if (sound.verbose)
    say(fmt::format("{} notes, {} oscillators, {:.1f}s audio in {:.2f}s ({:.1f}x realtime), peak {:.1f} dBFS",
                    rendered.notes, rendered.extra, rendered.seconds, render_seconds, realtime, rendered.peak_db));

  if (args.report) {
    ReportFigures f{
        .input = path_text(args.input),
        .output = path_text(args.output),
        .preset = sound.preset,
        .quality = quality_word(sound.quality),
        .sample_rate = args.rate,
        .params = std::move(*params),
        .notes = rendered.notes,
        .oscillators = rendered.extra,
        .duration_seconds = rendered.seconds,
        .peak_dbfs = rendered.peak_db,
        .render_seconds = render_seconds,
        .realtime_factor = realtime,
        .normalized_gain_db = normalized,
        .vary = varied,
        .warnings = std::move(warnings),
    };
    if (auto w = write_text(*files->report, render_report_text(f)); !w)
      return std::unexpected(files->failure(Outputs::Report, w.error()));
  }
  // Every file is whole: now they replace their old ones together.
  return files->commit();
}

}  // namespace tessaline::cli
