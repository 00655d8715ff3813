#pragma once
// Plain descriptor I/O shared by every file reader and writer, and the check for a name inside a
// folder.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// write(2) until every byte is out, retrying when a signal interrupts; false with errno set.
bool write_all(int fd, std::span<const std::byte> bytes);

// The whole file, read to its real end (a file that grows or shrinks meanwhile is read as it is),
// retrying when a signal interrupts; the error is the errno value.
std::expected<std::vector<std::byte>, int> read_all(const std::filesystem::path& path);

// Why read_regular gave no bytes.
enum class LimitedReadError {
  failed,       // could not be opened or read; errno says why
  not_regular,  // a folder, FIFO, device or socket
  too_large,    // more than the limit
};

// The whole regular file at `path` (links followed), at most `limit` bytes. It is opened without
// blocking and judged by the opened descriptor, so a FIFO or device put in a checked file's place
// never stalls the caller; never read past the limit (a file that grows beyond it meanwhile is too
// large).
std::expected<std::vector<std::byte>, LimitedReadError> read_regular(const std::filesystem::path& path,
                                                                     std::size_t limit);

// Why read_bounded gave no bytes, in a form a message can word.
struct BoundedReadError {
  LimitedReadError why = LimitedReadError::failed;
  int error = 0;          // the errno value when `why` is failed
  std::size_t limit = 0;  // the limit the file passed when `why` is too_large
};

// The whole file at `path`, at most `limit` bytes, from a regular file or a FIFO (a pipe such as
// /dev/stdin). A FIFO is read until its writer closes it, waiting for a writer as `cat` would; it
// is never read past the limit. A folder fails with EISDIR; a device or socket is not_regular, as
// a device may never end (/dev/zero) or never answer (a terminal). The path is opened once, so a
// file swapped in for another is checked as it was opened.
std::expected<std::vector<std::byte>, BoundedReadError> read_bounded(const std::filesystem::path& path,
                                                                     std::size_t limit);

// The reason in words: the system's description, "larger than 64 MiB", or "not a file or a FIFO".
std::string bounded_read_text(const BoundedReadError& e);

// Why read_regular failed, in words: the system's description for `error` (its errno),
// "larger than 64 MiB" for a limit of 64 MiB, "not a regular file".
std::string regular_read_text(LimitedReadError why, int error, std::size_t limit);

// One path component naming something inside a folder: not empty, not "." or "..", no '/', no NUL.
bool plain_name(std::string_view name);

}  // namespace platform
