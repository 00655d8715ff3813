#pragma once
// A file read from its start in pieces, so that a reader's memory does not follow the file's size.
// Move-only; the descriptor is closed when the object goes.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>

namespace platform {

class InputFile {
 public:
  // The error is the errno value.
  static std::expected<InputFile, int> open(const std::filesystem::path& path);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Up to out.size() bytes, fewer only at the end of the file (0 there), retrying when a signal
  // interrupts; the error is the errno value.
  std::expected<std::size_t, int> read(std::span<std::byte> out);

 private:
  explicit InputFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace platform
