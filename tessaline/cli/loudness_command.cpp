#include "tessaline/cli/loudness_command.hpp"

#include <cmath>
#include <fmt/format.h>
#include <optional>

#include "tessaline-core/audio/audio_file.hpp"
#include "tessaline-core/loudness/levelling.hpp"
#include "tessaline-core/loudness/measures.hpp"
#include "tessaline/cli/json_text.hpp"
#include "tessaline/cli/utf8_text.hpp"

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

}  // namespace

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string file_name_text(const std::filesystem::path& path) {
  // The last named component: trailing separators and "." components do not count, ".." has none.
  std::string last;
  for (const auto& part : path) {
    const std::string& p = part.native();
    if (p.empty() || p == "." || p == "/") continue;
    last = p;
  }
  if (last == "..") return {};
  return lossy_utf8(last);
}

std::expected<void, std::string> measure_loudness(LoudnessArgs args, std::FILE* out) {
  nlohmann::json doc = nlohmann::json::array();
  for (const auto& path : args.files) {
    Measured m;
    {
      auto audio = tessaline_core::audio::read_audio_file(path);
      if (!audio) {
        // The reader's text already begins with the path: it is shown once, as text.
        const std::string& e = audio.error();
        const std::string raw = path.native() + ": ";
        return std::unexpected(path_text(path) + ": " + (e.starts_with(raw) ? e.substr(raw.size()) : e));
      }
      m.file = path_text(path);
      m.lufs = tessaline_core::loudness::integrated(audio->left, audio->right, audio->rate);
      m.true_peak = tessaline_core::loudness::true_peak_db(audio->left, audio->right);
      m.seconds = static_cast<double>(audio->left.size()) / audio->rate;
      if (args.to && std::isfinite(m.lufs))
        m.levelled = tessaline_core::loudness::level_to_at_most(audio->left, audio->right, audio->rate, *args.to,
                                                                -1.0, 12.0);
    }  // the decoded audio is released before the next file is read
    if (!args.json) {
      std::string text = fmt::format("{} {} LUFS   true peak {} dB   peak over loudness {} dB\n",
                                     left_in(file_name_text(path), 44), one_decimal(m.lufs, 6, false),
                                     one_decimal(m.true_peak, 5, true), one_decimal(m.true_peak - m.lufs, 4, false));
      if (m.levelled) text += std::string(45, ' ') + m.levelled->says() + "\n";
      std::fwrite(text.data(), 1, text.size(), out);
      std::fflush(out);
      continue;
    }
    nlohmann::json levelled = nullptr;
    if (m.levelled)
      levelled = {{"lufs", json_number(m.levelled->after)},
                  {"true_peak", json_number(m.levelled->peak)},
                  {"gain", json_number(m.levelled->gain)},
                  {"limited", json_number(m.levelled->most)},
                  {"limited_share", json_number(m.levelled->busy)}};
    doc.push_back({{"file", m.file},
                   {"lufs", json_number(m.lufs)},
                   {"true_peak", json_number(m.true_peak)},
                   {"seconds", json_number(m.seconds)},
                   {"levelled", std::move(levelled)}});
  }
  if (args.json) {
    const std::string text = json_text(doc);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
  }
  return {};
}

}  // namespace tessaline::cli
