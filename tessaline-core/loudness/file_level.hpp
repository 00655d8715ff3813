#pragma once
// The level and the ending given to rendered and recorded files. The thread that renders or
// saves the file; these allocate and are not for the sound thread.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline_core::loudness {

class FileLevel {
 public:
  enum class Kind : unsigned char { Lufs, Peak, Engine };

  static constexpr FileLevel lufs(double target) { return FileLevel(Kind::Lufs, target); }
  static constexpr FileLevel peak() { return FileLevel(Kind::Peak, 0.0); }
  static constexpr FileLevel engine() { return FileLevel(Kind::Engine, 0.0); }

  Kind kind() const { return kind_; }
  double target() const { return target_; }  // LUFS; meaningful for Lufs only

  // "-14 LUFS", "-16 LUFS", "-18 LUFS", "peak -1 dB", "engine level"; another target is "custom".
  std::string_view name() const;

  // Levels both channels in place and returns the line that tells what was done.
  std::string apply(std::vector<float>& left, std::vector<float>& right, double rate) const;

  bool operator==(const FileLevel&) const = default;

 private:
  constexpr FileLevel(Kind k, double t) : kind_(k), target_(t) {}
  Kind kind_;
  double target_;
};

struct FileLevelChoice {
  FileLevel level;
  std::string_view name;
  std::string_view description;
};

// The choices offered, in order.
extern const std::array<FileLevelChoice, 5> kFileLevelChoices;

enum class FileEnding : unsigned char { FadeOut, RingOut };

std::string_view name(FileEnding e);

struct FileEndingChoice {
  FileEnding ending;
  std::string_view name;
  std::string_view description;
};

extern const std::array<FileEndingChoice, 2> kFileEndingChoices;

// When the last 100 ms still sound (|x| >= 0.0001 or not a number in either channel), fades the
// last `seconds` (the whole file when it is shorter) to exactly zero on a raised cosine and
// returns true; otherwise changes nothing and returns false.
bool fade_out_if_sounding(std::span<float> left, std::span<float> right, double rate, double seconds);

}  // namespace tessaline_core::loudness
