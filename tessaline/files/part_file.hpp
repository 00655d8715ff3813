#pragma once
// A file written beside its final name and renamed into place once whole, so that no reader sees
// it half written and a failed write leaves the old file as it was. One thread per file.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "tessaline/files/guarded_names.hpp"

namespace tessaline {

// "<path>.<pid>.part": the name a file is filled under, beside the file that a symbolic link at
// `path` names. The render guard removes these names when a signal ends the process.
std::filesystem::path part_path(const std::filesystem::path& path);

// create_file's refusals of what is at the path, beside the errno values: something that is not a
// regular file (a FIFO, a device, a socket), and a regular file with no write permission for
// anyone, which the user made read-only to keep it.
inline constexpr int kNotRegularFile = -1;
inline constexpr int kReadOnlyFile = -2;

// The words for an error of PartFile: the system's for an errno value.
std::string part_error_text(int error);

class PartFile {
 public:
  // Creates the part file afresh, never through a link, its name guarded (guarded_names.hpp)
  // until it is renamed or removed. Part files of the same final name left by
  // processes that no longer exist are removed first. A device or a FIFO at `path` is written
  // into directly instead (the command line writes to /dev/stdout or a FIFO on purpose), and the
  // open waits for a FIFO's reader; a folder there is refused with EISDIR. Errors are errno
  // values, for the caller to word.
  static std::expected<PartFile, int> create(const std::filesystem::path& path);

  // As create, for a file that must be a regular file: what is at `path` (after links) is looked
  // at through a descriptor that opens nothing, so that no FIFO or device is waited on or written
  // into. A folder gives EISDIR, anything else that is not a regular file kNotRegularFile, a
  // read-only file kReadOnlyFile; the part file is never written in place.
  static std::expected<PartFile, int> create_file(const std::filesystem::path& path);

  PartFile(PartFile&& other) noexcept;
  PartFile& operator=(PartFile&&) = delete;
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  // Without a commit the part file is removed.
  ~PartFile();

  // Appends at the end of what was written.
  std::expected<void, int> write(std::span<const std::byte> bytes);
  // Overwrites bytes already written, at `offset` from the start; not for a file written in place.
  std::expected<void, int> write_at(std::uint64_t offset, std::span<const std::byte> bytes);

  // True for a device or FIFO written into directly: it can only be appended to.
  bool in_place() const { return part_.empty(); }

  // Synced and closed, still under its part name; commit() does this when it has not been done.
  // On failure the part file is removed.
  std::expected<void, int> finish();

  // Finished, then renamed over the final name, then the folder is synced. On failure the part
  // file is removed and the old file stays.
  std::expected<void, int> commit();

  // Finished, then renamed to `name` only where nothing is (a file, a link, a folder), then the
  // folder is synced. EEXIST: the part file stays, finished, to be given another name; on any
  // other failure it is removed. Not for a file written in place (EINVAL).
  std::expected<void, int> commit_new(const std::filesystem::path& name);

  // Removes the part file unrenamed; the old file stays.
  void discard();

 private:
  PartFile(std::filesystem::path path, std::filesystem::path part, int fd);
  // The part file beside `target`, where a write lands.
  static std::expected<PartFile, int> create_part(std::filesystem::path target);

  std::filesystem::path path_;
  std::filesystem::path part_;
  GuardedName guard_;
  int fd_ = -1;
  bool finished_ = false;
  bool committed_ = false;
};

// Several files that replace their old ones together: every one is finished before any is
// renamed, so a failure to write any of them leaves every old file as it was. Gives the index of
// the file that failed, with its errno value; every part file not yet renamed is then removed.
struct CommitFailure {
  std::size_t index = 0;
  int error = 0;
};
std::expected<void, CommitFailure> commit_together(std::span<PartFile* const> files);

}  // namespace tessaline
