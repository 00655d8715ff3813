#pragma once
// The render command's options, their record, and the checks the command makes on them before
// it reads anything.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaline/args/parser.hpp"
#include "tessaline/render/output_files.hpp"
#include "tessaline/sound/sound_args.hpp"

namespace tessaline::cli {

struct RenderArgs {
  std::filesystem::path input;
  std::filesystem::path output;
  SoundArgs sound;
  bool legacy = false;
  std::size_t threads = 2;
  std::uint32_t rate = 48000;
  render::Format format = render::Format::F32;
  std::optional<std::uint8_t> channel;  // 1 to 16
  std::optional<float> band_level_db;   // -60 to +12
  std::uint8_t vary = 0;                // 0 to 100
  std::optional<std::uint64_t> vary_seed;
  double max_tail = 15.0;
  std::optional<double> normalize;
  std::optional<double> loudness;
  std::optional<std::filesystem::path> report;
  std::optional<std::filesystem::path> load_report;
};

// The longest tail a render may ask for, seconds.
inline constexpr double kMaxTailLimit = 600.0;

// The band level as typed: blanks around it ignored, -60 to +12 dB inclusive.
std::expected<float, std::string> band_level_db(std::string_view text);

void add_render_args(std::vector<args::Arg>& args);
std::expected<RenderArgs, std::string> read_render_args(const args::Matches& m);

// The command's own checks, made before the input is read: the variation needs its seed (and
// is then handed to the sound options), the rate is one of three, the tail is at most 600 s.
// The tail as used afterwards: negative and NaN count as 0.
std::expected<void, render::RenderFailure> check_render_args(RenderArgs& args);
double tail_seconds(const RenderArgs& args);

}  // namespace tessaline::cli
