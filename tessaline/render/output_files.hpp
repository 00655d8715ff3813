#pragma once
// What a render writes: the audio file (FLAC or WAV by the output's extension), the render report
// and the load report. Every file is written under a part file beside its final name
// (tessaline/files/part_file.hpp), renamed into place once all are written, so a failed write
// leaves every old file untouched. The rendering thread; they allocate.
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
#include "tessaline/files/part_file.hpp"

namespace tessaline::render {

// Sample encoding of the written file: WAV as named, FLAC 16 bits for S16, else 24.
enum class Format : unsigned char { F32, S24, S16 };

// A failure of a render: its exit status with its text.
struct RenderFailure {
  int status = 1;
  std::string message;
};

// The output is FLAC when its file name's extension is "flac" in any letter case.
bool is_flac_path(const std::filesystem::path& path);

// The part file for `path`, made before any work so that a destination that cannot be written is
// refused at once (a missing folder, one that is not a folder or not writable, a folder at the
// path itself). The error names the path, then why.
std::expected<PartFile, std::string> open_output(const std::filesystem::path& path);

// As many frames as the shorter channel holds, FLAC or WAV by `path`'s extension, into the part
// file. Errors are the writer's own text, without the path.
std::expected<void, std::string> write_audio(PartFile& file, const std::filesystem::path& path,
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
std::expected<void, std::string> write_text(PartFile& file, const std::string& text);

// The part files of one render's outputs, all opened before the render so that a destination
// that cannot be written is refused at once, and renamed into place together. Failures have
// status 2 and name the file.
struct OutputFiles {
  enum Which { Audio, Report, LoadReport };
  std::filesystem::path audio_path;
  PartFile audio;
  std::optional<PartFile> report;
  std::optional<PartFile> load_report;

  static std::expected<OutputFiles, RenderFailure> open(const std::filesystem::path& audio,
                                                        const std::optional<std::filesystem::path>& report,
                                                        const std::optional<std::filesystem::path>& load_report);
  RenderFailure failure(Which which, const std::string& why) const;
  std::expected<void, RenderFailure> commit();
};

}  // namespace tessaline::render
