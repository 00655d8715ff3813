#pragma once
// The bytes of an audio file, held in memory or read from disk in pieces, for the readers that
// decode as they go. Any thread but the sound thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "platform/input_file.hpp"

namespace tessaline_core::audio {

class ByteSource {
 public:
  // Bytes the caller keeps alive while the source is read.
  static ByteSource of(std::span<const std::byte> bytes);
  // The error is the system's description of the failure.
  static std::expected<ByteSource, std::string> open(const std::filesystem::path& path);

  // Up to out.size() bytes, fewer only at the end of the bytes (0 there). The error is the
  // system's description of a failed read.
  std::expected<std::size_t, std::string> read(std::span<std::byte> out);
  // Passes over up to n bytes; gives how many there were.
  std::expected<std::uint64_t, std::string> skip(std::uint64_t n);
  // Bytes just read (at most four) are read again first: so a file's kind can be told from its
  // first bytes without opening it twice.
  void unread(std::span<const std::byte> bytes);

 private:
  ByteSource() = default;
  std::span<const std::byte> memory_;
  std::size_t at_ = 0;
  std::optional<platform::InputFile> file_;
  std::array<std::byte, 4> back_{};
  std::size_t back_len_ = 0;
  std::size_t back_at_ = 0;
};

}  // namespace tessaline_core::audio
