#pragma once
// What the render command writes: the audio file (FLAC or WAV by the output's extension), the
// render report and the load report. Every file goes through a temporary file beside its final
// name and is renamed into place, so a failed write leaves the old file, if any, untouched.
// The command's thread; they allocate.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tessaline-core/params/params.hpp"
#include "tessaline-core/render/rendered.hpp"
#include "tessaline-core/stream/engine.hpp"
#include "tessaline/cli/render_args.hpp"

namespace tessaline::cli {

// The output is FLAC when its file name's extension is "flac" in any letter case.
bool is_flac_path(const std::filesystem::path& path);

// As many frames as the shorter channel holds. Errors are the writer's own text, without the path.
std::expected<void, std::string> write_audio(const std::filesystem::path& path,
                                             const tessaline_core::render::Rendered& audio, Format format);

// The run's figures as the render report lists them.
struct ReportFigures {
  std::string input;
  std::string output;
  std::string preset;
  std::string quality;
  std::uint32_t sample_rate = 0;
  tessaline_core::params::Params params;
  std::size_t notes = 0;
  std::size_t oscillators = 0;
  double duration_seconds = 0.0;
  double peak_dbfs = 0.0;
  double render_seconds = 0.0;
  double realtime_factor = 0.0;
  std::optional<double> normalized_gain_db;
  struct Vary {
    std::uint8_t strength = 0;
    std::uint64_t seed = 0;
    double trim_db = 0.0;
  };
  std::optional<Vary> vary;
  std::vector<std::string> warnings;
};

// Indented by two blanks, members in the report's fixed order, no final newline.
std::string render_report_text(const ReportFigures& figures);

// Compact, no final newline.
std::string load_report_text(std::uint32_t rate, std::span<const tessaline_core::stream::BlockCost> costs);

// Replaces `path` with `text`; the folder must exist. The error is the system's text.
std::expected<void, std::string> write_text(const std::filesystem::path& path, const std::string& text);

}  // namespace tessaline::cli
