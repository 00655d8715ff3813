/*
 * Opens a render's outputs as part files, fills them with audio or JSON text and puts them in
 * place as a group. The calls go in the order OutputFiles::open, then the writers on its part
 * files, then commit. The two report builders touch no file; they only turn figures into text. The
 * writers' errors are bare reasons, to which OutputFiles::failure adds the file's role and exit
 * status 2.
 */
#include "tessaline/render/output_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "tessaline-core/util/ascii.hpp"
#include "tessaline/audio_out/wav_writer.hpp"
#include "tessaline/text/json_text.hpp"
#include "tessaline/text/path_text.hpp"
#include "tessaline/files/folders.hpp"
#include "tessaline/flac/write_flac.hpp"

namespace tessaline::render {
namespace {

using Json = nlohmann::ordered_json;

// JSON has no infinity or NaN; a silent render's peak of minus infinity, for one, is written as
// null.
Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

}  // namespace

bool is_flac_path(const std::filesystem::path& path) {
  // filename() of a path ending in ".." or "/" has no extension; ".flac" alone is a stem.
  return tessaline_core::util::ascii_iequals(path.filename().extension().string(), ".flac");
}

std::expected<PartFile, std::string> open_output(const std::filesystem::path& path) {
  auto file = PartFile::create(path);
  if (file) return std::move(*file);
  // The error is an errno value; only this one gets wording of its own, the others take the
  // system's.
  if (file.error() == EISDIR) return std::unexpected(fmt::format("{}: is a directory", text::path_text(path)));
  return std::unexpected(fmt::format("{}: {}", text::path_text(path), std::strerror(file.error())));
}

std::expected<void, std::string> write_audio(PartFile& file, const std::filesystem::path& path,
                                             const tessaline_core::render::Rendered& audio, Format format) {
  // Only S16 gives 16 bits, so F32 is written to FLAC as 24-bit samples.
  if (is_flac_path(path)) return write_flac_into(file, audio, format == Format::S16 ? 16 : 24);
  // Both views must have the same length, so the end of a longer channel is dropped.
  const std::size_t frames = std::min(audio.left.size(), audio.right.size());
  const std::span<const float> channels[2] = {std::span<const float>(audio.left).first(frames),
                                              std::span<const float>(audio.right).first(frames)};
  const audio_out::WavSpec spec{
      .channels = 2,
      .rate = audio.rate,
      .samples = format == Format::S16   ? audio_out::WavSamples::Int16
                 : format == Format::S24 ? audio_out::WavSamples::Int24
                                         : audio_out::WavSamples::Float32,
  };
  return audio_out::write_wav_into(file, spec, channels);
}

// The ordered JSON type keeps members as they were inserted, so the order of the assignments here
// is the order in the report.
std::string render_report_text(const ReportFigures& f) {
  Json params = Json::array();
  // Pairs in a list, [name, value], keep the parameters in the order that iter() gives them.
  for (const auto& [name, value] : f.params.iter()) params.push_back(Json::array({std::string(name), number(value)}));
  Json doc = Json::object();
  doc["input"] = f.input;
  doc["output"] = f.output;
  doc["preset"] = f.preset;
  doc["quality"] = f.quality;
  doc["sample_rate"] = f.sample_rate;
  doc["params"] = std::move(params);
  Json stats = Json::object();
  stats["notes"] = f.notes;
  stats["oscillators"] = f.oscillators;
  stats["duration_seconds"] = number(f.duration_seconds);
  stats["peak_dbfs"] = number(f.peak_dbfs);
  doc["stats"] = std::move(stats);
  doc["render_seconds"] = number(f.render_seconds);
  doc["realtime_factor"] = number(f.realtime_factor);
  // This member is there in every report, null when no gain was applied, whereas "vary" is left
  // out altogether without a variation.
  doc["normalized_gain_db"] = f.normalized_gain_db ? number(*f.normalized_gain_db) : Json(nullptr);
  if (f.vary) {
    Json vary = Json::object();
    vary["strength"] = f.vary->strength;
    vary["seed"] = f.vary->seed;
    vary["trim_db"] = number(f.vary->trim_db);
    doc["vary"] = std::move(vary);
  }
  doc["warnings"] = f.warnings;
  return text::json_dump(doc, 2);
}

std::string load_report_text(std::uint32_t rate, std::span<const tessaline_core::stream::BlockCost> costs) {
  Json blocks = Json::array();
  for (const auto& c : costs) {
    Json b = Json::object();
    b["load"] = number(static_cast<double>(c.load));
    b["note_ons"] = c.note_ons;
    b["voices"] = c.voices;
    blocks.push_back(std::move(b));
  }
  Json doc = Json::object();
  // Seconds of audio in a block of 1024 frames, about 0.0213 at 48000 Hz; `rate` must not be 0.
  doc["block_seconds"] = 1024.0 / static_cast<double>(rate);
  doc["blocks"] = std::move(blocks);
  return text::json_dump(doc, -1);
}

// Replaces the file by itself, outside the group that OutputFiles::commit puts in place.
std::expected<void, std::string> write_text(const std::filesystem::path& path, const std::string& text) {
  return replace_file(path, std::as_bytes(std::span<const char>(text)));
}

// Fills the part file only; the text appears under its final name after a commit.
std::expected<void, std::string> write_text(PartFile& file, const std::string& text) {
  if (auto w = file.write(std::as_bytes(std::span<const char>(text))); !w)
    return std::unexpected(std::strerror(w.error()));
  return {};
}

std::expected<OutputFiles, RenderFailure> OutputFiles::open(const std::filesystem::path& audio,
                                                            const std::optional<std::filesystem::path>& report,
                                                            const std::optional<std::filesystem::path>& load_report) {
  auto a = open_output(audio);
  // Built here and not by failure(), because open_output's error already names the path and
  // failure() would name it a second time.
  if (!a) return std::unexpected(RenderFailure{2, fmt::format("cannot write {}", a.error())});
  OutputFiles out{.audio_path = audio, .audio = std::move(*a), .report = {}, .load_report = {}};
  if (report) {
    auto f = open_output(*report);
    if (!f) return std::unexpected(out.failure(Report, f.error()));
    out.report.emplace(std::move(*f));
  }
  if (load_report) {
    auto f = open_output(*load_report);
    if (!f) return std::unexpected(out.failure(LoadReport, f.error()));
    out.load_report.emplace(std::move(*f));
  }
  return out;
}

// `why` comes without a path from the writers and from commit, so the audio message adds
// audio_path; the two reports are named by their role. Audio leaves the switch to reach the last
// return.
RenderFailure OutputFiles::failure(Which which, const std::string& why) const {
  switch (which) {
    case Report: return RenderFailure{2, fmt::format("cannot write report: {}", why)};
    case LoadReport: return RenderFailure{2, fmt::format("cannot write load report: {}", why)};
    case Audio: break;
  }
  return RenderFailure{2, fmt::format("cannot write {}: {}", text::path_text(audio_path), why)};
}

// To be called once every opened file has been written in full. `all` and `which` grow in step, so
// that the index in commit_together's error finds the role of the file that failed; a file added
// to one must be added to the other at the same place.
std::expected<void, RenderFailure> OutputFiles::commit() {
  std::vector<PartFile*> all = {&audio};
  std::vector<Which> which = {Audio};
  if (load_report) all.push_back(&*load_report), which.push_back(LoadReport);
  if (report) all.push_back(&*report), which.push_back(Report);
  if (auto c = commit_together(all); !c)
    return std::unexpected(failure(which[c.error().index], std::strerror(c.error().error)));
  return {};
}

}  // namespace tessaline::render
