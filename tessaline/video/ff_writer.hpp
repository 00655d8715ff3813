#pragma once
// Song videos encoded through FFmpeg's libraries: H.264 (libx264, or a graphics card's encoder
// when one actually opens) and AAC (FFmpeg's own encoder) written into an MP4 file. The writer
// leaves the index at the end and adds no edit list; the index step moves the index first.
// One thread per writer; encoders may use worker threads of their own.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessaline::video::ff {

// The FFmpeg encoder a video needs but these libraries lack ("libx264", "aac"), or nothing.
std::optional<std::string_view> missing_encoder();
inline bool encoders_present() { return !missing_encoder(); }

// "<phrase>: <FFmpeg's description of the error>", trailing white space removed.
std::string failed(std::string_view phrase, int error);

inline constexpr unsigned kFrameRate = 30;
inline constexpr unsigned kSoundRate = 48000;

class Writer {
 public:
  // Writes into `path` (a regular file, never through a link). Hardware: a graphics card's H.264
  // encoder first when one opens, else libx264, which `hardware_used()` then tells.
  static std::expected<Writer, std::string> open(const std::filesystem::path& path, unsigned width, unsigned height,
                                                 bool hardware);
  Writer(Writer&&) noexcept;
  Writer& operator=(Writer&&) noexcept;
  ~Writer();  // without finish() the file is left unusable

  bool hardware_used() const;
  // One NV12 picture (width x height luma, then interleaved chroma), the next frame in order.
  std::expected<void, std::string> picture(std::span<const std::uint8_t> nv12);
  // 16-bit stereo samples, interleaved, following those given before.
  std::expected<void, std::string> sound(std::span<const std::int16_t> interleaved);
  // Drains both encoders and writes the index.
  std::expected<void, std::string> finish();

 private:
  struct State;
  explicit Writer(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

}  // namespace tessaline::video::ff
