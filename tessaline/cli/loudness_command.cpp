#include "tessaline/text/path_text.hpp"
#include "tessaline/cli/loudness_command.hpp"

#include <cmath>
#include <cstdint>
#include <fmt/format.h>
#include <limits>
#include <optional>
#include <span>

#include "tessaline-core/audio/audio_file.hpp"
#include "tessaline-core/loudness/levelling.hpp"
#include "tessaline-core/loudness/meters.hpp"
#include "tessaline/text/json_text.hpp"
#include "tessaline/text/utf8_text.hpp"

namespace tessaline::cli {
namespace {

// A number with one decimal, right-aligned in `width`; NaN is written "NaN", without a sign
// (a silent file's peak over loudness is -inf minus -inf).
std::string one_decimal(double v, int width, bool sign) {
  if (std::isnan(v)) return fmt::format("{:>{}}", "NaN", width);
  return sign ? fmt::format("{:>+{}.1f}", v, width) : fmt::format("{:>{}.1f}", v, width);
}

// Text padded with blanks to `width` characters (code points: a wide letter counts as one, as it
// does for a tool that counts characters), never cut.
std::string left_in(const std::string& text, std::size_t width) {
  std::size_t chars = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
  return chars >= width ? text : text + std::string(width - chars, ' ');
}

struct Measured {
  std::string file;
  double lufs;
  double true_peak;
  double seconds;
  std::optional<tessaline_core::loudness::Levelled> levelled;
};

// Measures the file as it is decoded; a pass after the first feeds the true-peak meter alone.
class Measuring final : public tessaline_core::audio::StereoSink {
 public:
  void start(std::uint32_t rate) override {
    rate_ = rate;
    if (!lufs_) lufs_.emplace(static_cast<double>(rate));
    frames_ = 0;
  }
  void take(std::span<const float> frames) override {
    const std::size_t n = frames.size() / 2;
    left_.resize(n);
    right_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      left_[i] = frames[2 * i];
      right_[i] = frames[2 * i + 1];
    }
    if (first_) lufs_->add(left_, right_);
    peak_.add(left_, right_);
    frames_ += n;
  }
  // Another pass over the same frames is needed.
  bool again() {
    if (first_) first_frames_ = frames_;
    first_ = false;
    return peak_.another_pass();
  }
  bool same_frames() const { return frames_ == first_frames_; }
  double lufs() const { return lufs_ ? lufs_->loudness() : -std::numeric_limits<double>::infinity(); }
  double true_peak() const { return peak_.db(); }
  double seconds() const { return static_cast<double>(first_frames_) / static_cast<double>(rate_); }

 private:
  std::optional<tessaline_core::loudness::IntegratedMeter> lufs_;
  tessaline_core::loudness::TruePeakMeter peak_;
  std::vector<float> left_;  // the piece being measured, split into its channels
  std::vector<float> right_;
  std::uint32_t rate_ = 0;
  std::uint64_t frames_ = 0;
  std::uint64_t first_frames_ = 0;
  bool first_ = true;
};

// The reader's text already begins with the path: it is shown once, as text.
std::string read_error(const std::filesystem::path& path, const std::string& e) {
  const std::string raw = path.native() + ": ";
  return text::path_text(path) + ": " + (e.starts_with(raw) ? e.substr(raw.size()) : e);
}

// The figures of one file, decoded piece by piece: memory does not follow its length. Levelling
// (--to) works on the whole audio and decodes the file once more for it.
std::expected<Measured, std::string> measure_file(const std::filesystem::path& path, std::optional<double> to) {
  Measuring meter;
  if (auto r = tessaline_core::audio::decode_into(path, meter); !r) return std::unexpected(read_error(path, r.error()));
  while (meter.again()) {
    if (auto r = tessaline_core::audio::decode_into(path, meter); !r)
      return std::unexpected(read_error(path, r.error()));
    if (!meter.same_frames()) return std::unexpected(text::path_text(path) + ": the file changed while it was measured");
  }
  Measured m{text::path_text(path), meter.lufs(), meter.true_peak(), meter.seconds(), std::nullopt};
  if (to && std::isfinite(m.lufs)) {
    auto audio = tessaline_core::audio::read_audio_file(path);
    if (!audio) return std::unexpected(read_error(path, audio.error()));
    m.levelled = tessaline_core::loudness::level_to_at_most(audio->left, audio->right, audio->rate, *to, -1.0, 12.0);
  }
  return m;
}

}  // namespace

std::expected<void, std::string> measure_loudness(LoudnessArgs args, std::FILE* out) {
  nlohmann::json doc = nlohmann::json::array();
  for (const auto& path : args.files) {
    auto measured = measure_file(path, args.to);
    if (!measured) return std::unexpected(measured.error());
    const Measured& m = *measured;
    if (!args.json) {
      std::string text = fmt::format("{} {} LUFS   true peak {} dB   peak over loudness {} dB\n",
                                     left_in(text::file_name_text(path), 44), one_decimal(m.lufs, 6, false),
                                     one_decimal(m.true_peak, 5, true), one_decimal(m.true_peak - m.lufs, 4, false));
      if (m.levelled) text += std::string(45, ' ') + m.levelled->says() + "\n";
      std::fwrite(text.data(), 1, text.size(), out);
      std::fflush(out);
      continue;
    }
    nlohmann::json levelled = nullptr;
    if (m.levelled)
      levelled = {{"lufs", text::json_number(m.levelled->after)},
                  {"true_peak", text::json_number(m.levelled->peak)},
                  {"gain", text::json_number(m.levelled->gain)},
                  {"limited", text::json_number(m.levelled->most)},
                  {"limited_share", text::json_number(m.levelled->busy)}};
    doc.push_back({{"file", m.file},
                   {"lufs", text::json_number(m.lufs)},
                   {"true_peak", text::json_number(m.true_peak)},
                   {"seconds", text::json_number(m.seconds)},
                   {"levelled", std::move(levelled)}});
  }
  if (args.json) {
    const std::string text = text::json_text(doc);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
  }
  return {};
}

}  // namespace tessaline::cli
