#pragma once
// A file written beside its final name and renamed into place once whole, so that no reader sees
// it half written and a failed write leaves the old file as it was. One thread per file.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>

namespace tessaline {

// "<path>.<pid>.part": the name a file is filled under, beside the file that a symbolic link at
// `path` names. The render guard removes these names when a signal ends the process.
std::filesystem::path part_path(const std::filesystem::path& path);

class PartFile {
 public:
  // Creates the part file afresh, never through a link; a stale one of the same name is removed
  // first. A device or a FIFO at `path` is written into directly instead. Errors are errno
  // values, for the caller to word.
  static std::expected<PartFile, int> create(const std::filesystem::path& path);

  PartFile(PartFile&& other) noexcept;
  PartFile& operator=(PartFile&&) = delete;
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  // Without a commit the part file is removed.
  ~PartFile();

  std::expected<void, int> write(std::span<const std::byte> bytes);

  // Synced and renamed over the final name, then the folder is synced. On failure the part file
  // is removed and the old file stays.
  std::expected<void, int> commit();

 private:
  PartFile(std::filesystem::path path, std::filesystem::path part, int fd);
  void discard();

  std::filesystem::path path_;
  std::filesystem::path part_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace tessaline
